// The level's resource packages: which packages a level shows, the resources of its animals
// and of the fixed objects' first look loaded before play, and their release with the level.
#include "src/game/base/debugtrace.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/server/networkprofile.h"

#include "engine/res/package.h"
#include "qe/groupobject.h"
#include "qe/scene.h"

#include <cstdio>

namespace game {

namespace {

// These counts size the flag arrays and bound the loops in CollectLevelPackages, so they have to
// grow together with the name tables.
constexpr int kAnimalPackageCount = 9, kHousePackageCount = 12;
// These are positions in kAnimalPackages and in the animal flags, and the same numbers go to
// GetPetConfig as kinds.
constexpr int kChicken = 0, kPig = 1, kCow = 2, kBee = 3, kCat = 4, kDog = 5, kBear = 6, kFerret = 7, kButterfly = 8;

// Indexed by animal kind: kind 2 loads "cow". Reordering the names would give animals the wrong
// packages.
const char* const kAnimalPackages[kAnimalPackageCount] = {"chicken", "pig", "cow", "bee", "cat",
                                                   "dog", "bear", "ferret", "butterfly"};
// Indexed by the type in a house record, 0 to 11: type 3 loads "meatball".
const char* const kHousePackages[kHousePackageCount] = {"powder", "pasta",  "lasagna", "meatball", "sousage", "hotdog",
                                                 "yogurt", "cheese", "cheesecake", "honey", "candy", "cake"};

// An unknown value in a record is traced and left out, so the rest of the level still loads.
void SkipPackageValue(const char* what, int value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d skipped", what, value);
    DebugTrace("CLevelView::CollectLevelPackages", text);
}

bool ReachedFirstLevelOfMission5(const CNetworkProfile& profile) {
    const MissionState::Level* state = profile.GetMissionLevelState(5, 1);
    return state && state->reached;
}

// Loads the object's resources; one that is not drawn is shown for the load only.
void LoadShown(qe::CSceneObject* object) {
    // The whole flag word is kept and put back at the end, so the object comes out exactly as
    // hidden or excluded as it went in.
    const std::uint16_t flags = object->GetFlags();
    const std::uint16_t notDrawn = qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagExcluded;
    if (flags & notDrawn) object->SetFlags(static_cast<std::uint16_t>(flags & ~notDrawn));
    // A group passes the load on to its children, each of which shows and restores itself in the
    // same way, to any depth.
    if (auto* group = dynamic_cast<qe::CGroupObject*>(object))
        for (qe::CSceneObject* child : group->GetChildren()) LoadShown(child);
    else
        object->LoadResources();
    // Restored after the children have loaded, so a group stays shown for as long as anything
    // inside it is loading.
    object->SetFlags(flags);
}

}  // namespace

// Adds to both sets without clearing them: packages gets the names to load, objects the scene
// names that PreloadObjectResources looks up later. The sources first mark flags and the flags
// become names at the end, so an animal listed twice is handled once.
void CLevelView::CollectLevelPackages(int mission, int level, std::set<std::string>& packages,
                                      std::set<std::string>& objects) {
    bool animals[kAnimalPackageCount] = {};
    bool houses[kHousePackageCount] = {};
    // A tournament level takes every animal and house and needs neither the profile nor a level
    // record.
    if (mission == CLevelData::kTournamentMission) {
        packages.insert({"car", "helicopter", "well", "depot"});
        for (bool& flag : animals) flag = true;
        for (bool& flag : houses) flag = true;
    } else {
        const CNetworkProfile* profile = CNetworkProfile::GetExisting();
        // Without a profile there is no record either; the level then still gets its basic
        // packages and the four production animals.
        const LevelRecord* record = profile ? profile->GetMissionLevel(mission, level) : nullptr;
        const bool veteran = profile && ReachedFirstLevelOfMission5(*profile);
        if (veteran) packages.insert({"well", "depot"});
        if (!(mission == 1 && level == 1)) {
            packages.insert("car");
            // Mission 1 level 2 gets the car and the glades, mission 2 level 1 the car alone, and
            // mission 3 level 1 both again.
            if (mission > 2 || level > 1) packages.insert("glades");
        }
        if (!record) {
            char text[64];
            std::snprintf(text, sizeof text, "no record of mission %d level %d", mission, level);
            DebugTrace("CLevelView::CollectLevelPackages", text);
        } else {
            if (!record->plane_product_ids.empty()) packages.insert("helicopter");
            for (const EnemyTime& enemy : record->enemy_times) {
                // Enemy types are numbered apart from animal kinds: type 0 marks kind 6 and type 1
                // marks kind 7.
                if (enemy.type == 0)
                    animals[kBear] = true;
                else if (enemy.type == 1)
                    animals[kFerret] = true;
                else
                    SkipPackageValue("enemy type", enemy.type);
            }
            for (int helper : record->animals) {
                // Helpers have their own numbering too: 0 marks the dog, which is kind 5, and 1
                // the cat, which is kind 4.
                if (helper == 0)
                    animals[kDog] = true;
                else if (helper == 1)
                    animals[kCat] = true;
                else if (helper == 2)
                    animals[kButterfly] = true;
                else
                    SkipPackageValue("service animal", helper);
            }
            for (int kind : record->pets) {
                // The pets list holds animal kinds directly, so a range check is enough before the
                // value is used as an index.
                if (kind >= 0 && kind < kAnimalPackageCount)
                    animals[kind] = true;
                else
                    SkipPackageValue("animal kind", kind);
            }
            for (const LevelRecord::House& house : record->houses) {
                if (house.type < 0 || house.type >= kHousePackageCount) {
                    SkipPackageValue("house type", house.type);
                    continue;
                }
                houses[house.type] = true;
            }
        }
        // The animals panel sells the four production animals in every level, and one bought
        // must be drawn: their packages come whatever the level lists.
        animals[kChicken] = animals[kPig] = animals[kCow] = animals[kBee] = true;
    }

    const CGameConstants& constants = CGameConstants::GetInstance();
    for (int kind = 0; kind < kAnimalPackageCount; ++kind) {
        if (!animals[kind]) continue;
        // An animal without a config or a game name is left out of the preloading, but its package
        // is still added below.
        if (const AnimalConfig* config = constants.GetPetConfig(kind); config && !config->game_name.IsEmpty())
            objects.insert(config->game_name.c_str());
        packages.insert(kAnimalPackages[kind]);
    }
    for (int type = 0; type < kHousePackageCount; ++type)
        if (houses[type]) packages.insert(kHousePackages[type]);
}

std::set<std::string> CLevelView::GetLevelPackageNames(int mission, int level) {
    std::set<std::string> packages, objects;
    CollectLevelPackages(mission, level, packages, objects);
    return packages;
}

std::set<std::string> CLevelView::GetLevelPackages(int mission, int level) {
    return GetLevelPackageNames(mission, level);
}

// The level data has to exist by now for the car and the airplane to be included. Names that the
// scene does not have are passed over.
void CLevelView::PreloadObjectResources(qe::CScene* scene, const std::set<std::string>& objects) const {
    if (!scene) return;
    for (const std::string& name : objects)
        if (qe::CSceneObject* object = scene->FindObject(qe::CScene::Id(name.c_str()))) LoadShown(object);
    // The well and the depot are preloaded for every level, the vehicles just where the level uses
    // them.
    std::vector<const char*> fixed = {"well", "depot"};
    if (m_LevelData && m_LevelData->HasCar()) fixed.push_back("car");
    if (m_LevelData && m_LevelData->HasPlaneProducts()) fixed.push_back("airplane");
    for (const char* name : fixed)
        if (qe::CSceneObject* object = scene->FindObject(qe::CScene::Id(name)))
            PreloadLevelOneLook(object, (std::string(name) + "_0").c_str(), 1);
}

// An object that is no group is loaded whole. Of a group only the child for the given level is
// loaded: base "well_0" and level 1 give "well_01", and the looks of the other levels are left for
// later.
void CLevelView::PreloadLevelOneLook(qe::CSceneObject* object, const char* base, int level) {
    if (!object) return;
    auto* group = dynamic_cast<qe::CGroupObject*>(object);
    if (!group) {
        LoadShown(object);
        return;
    }
    char id[96];
    std::snprintf(id, sizeof id, "%s%d", base ? base : "", level);
    if (qe::CSceneObject* child = group->FindChild(qe::CScene::Id(id))) LoadShown(child);
}

// The constructor installs this as the deleter of m_Packages, so it runs when the last holder
// drops the list. The list refers to packages weakly; one that is already gone is skipped, and the
// list itself is deleted here.
void CLevelView::ReleasePackages(PackageRefs* refs) {
    if (!refs) return;
    for (const std::weak_ptr<mwk::res::CPackage>& weak : refs->m_Packages)
        if (std::shared_ptr<mwk::res::CPackage> package = weak.lock()) package->Release(false, true);
    delete refs;
}

}  // namespace game
