// The sample content of level play, checked through the real parts: the fixture's world
// (application, local game server, signed-in player), the shipped dictionaries read by the
// profile, the compiled level and its scene, the level packages and the string tables.
#include "level_fixture.h"

#include "engine/core/gamedescription.h"
#include "engine/core/settings.h"
#include "engine/core/textconv.h"
#include "engine/graphics/services.h"
#include "engine/misc/anim/clip.h"
#include "engine/res/animfactories.h"
#include "engine/res/resourcemanager.h"
#include "engine/res/strings.h"
#include "engine_log_capture.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/levelmanager.h"
#include "qe/scene.h"
#include "sound/openal/oggstream.h"
#include "sound/openal/soundsfactory.h"
#include "src/game/app/screens.h"
#include "src/game/app/splashwindow.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/airplane.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/levelobjects.h"
#include "src/game/level/product.h"
#include "src/game/level/questitem.h"
#include "src/game/level/well.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <functional>
#include <regex>
#include <set>

namespace {

using Id = qe::CScene::Id;

// Whether something accepts connections on the loopback port.
bool Listening(int port) {
    // Only the connect attempt is tested: nothing is sent, and the result is a refusal when no
    // socket listens on the port. A failed socket() gives -1, on which connect fails as well, so
    // that case also reads as not listening.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port and the address go into sockaddr_in in network byte order, hence htons and htonl;
    // without them a little-endian machine would probe another port at another address.
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The 26 packages a level may load, by what it shows.
const char* const kLevelPackages[] = {
    "chicken", "pig",   "cow",       "bee",       "cat",      "dog",    "bear",   "ferret", "butterfly",
    "powder",  "pasta", "lasagna",   "meatball",  "sousage",  "hotdog", "yogurt", "cheese", "cheesecake",
    "honey",   "candy", "cake",      "car",       "helicopter", "well", "depot",  "glades"};

// Loads every level package and waits until each is loaded.
void LoadLevelPackages(level_test::LevelWorld& world, game::CGameApplication::PackageList& list) {
    // The caller's list is replaced, not added to, so afterwards it holds just the packages
    // requested here: "game_level" first, then the 26 names. The entries are weak pointers, so
    // each is locked before use and an expired one is passed over; the package test below locks
    // them again and fails on an expired one.
    list = std::make_shared<mwk::res::CPackagePrefetchCtx>();
    world.App().LoadResourcePack(game::CGameApplication::PackId("game_level"), list);
    for (const char* name : kLevelPackages) world.App().LoadResourcePack(game::CGameApplication::PackId(name), list);
    for (const auto& weak : list->m_Packages)
        if (auto package = weak.lock()) package->Update();
}

TEST(LevelWorld, StartsAFreshSignedInPlayerAndLeavesNothingRunning) {
    int port = 0;
    {
        // The inner scope ends this world before the second one is built, so two worlds never
        // exist side by side in the process.
        level_test::LevelWorld world;
        ASSERT_TRUE(world.Start()) << world.Error();
        port = world.Server().Port();
        // This makes the check after Stop() worth something: the same probe on the same port must
        // first say yes, or a later no would prove nothing.
        EXPECT_TRUE(Listening(port));
        game::CNetworkProfile& profile = world.Profile();
        EXPECT_TRUE(profile.HasUserId());
        EXPECT_FALSE(profile.HasError());
        // The server's new account: five lives and no mission reached.
        EXPECT_EQ(profile.GetCounters().lives, 5);
        const game::MissionState* first = profile.GetMissionState(1);
        EXPECT_TRUE(!first || !first->levels[0].reached);
        // The cast brings both sides to the same base type, so the comparison is of one window's
        // address as an IAppWindow.
        EXPECT_EQ(world.App().GetRootWindow().Get(), static_cast<mwk::core::IAppWindow*>(&world.Root()));
        // The compiled level of the run folder was loaded at start-up.
        EXPECT_TRUE(qe::CLevelManager::GetInstance()->HasLevel("GameLevel"));
        // The test clock drives the application's timer group.
        const std::int32_t before = game::g_AppTimerGroup->m_Time;
        // Three frames of 100 ms each: m_Time must grow by 300 in all, while m_Delta keeps just
        // the last frame's 100.
        world.Frames(3, 100);
        EXPECT_EQ(game::g_AppTimerGroup->m_Time - before, 300);
        EXPECT_EQ(game::g_AppTimerGroup->m_Delta, 100);
        // Stop() is called by hand rather than left to the end of the scope, so that the checks
        // below see what it leaves behind. The profile reference taken above must not be used
        // after this line.
        world.Stop();
        EXPECT_EQ(game::CNetworkProfile::GetExisting(), nullptr);
        EXPECT_FALSE(Listening(port));
        EXPECT_FALSE(qe::CLevelManager::GetInstance()->HasLevel("GameLevel"));
    }
    // A second world in the same process starts from scratch, with a new player.
    level_test::LevelWorld again;
    ASSERT_TRUE(again.Start()) << again.Error();
    EXPECT_EQ(again.Profile().GetCounters().lives, 5);
    EXPECT_TRUE(qe::CLevelManager::GetInstance()->HasLevel("GameLevel"));
    EXPECT_NE(again.Login(), "");
    // Its clock runs too.
    const std::int32_t before = game::g_AppTimerGroup->m_Time;
    // Two frames of 50 ms give 100. The difference from the earlier reading is compared, not
    // m_Time itself, so whatever time Start() may have run up does not matter.
    again.Frames(2, 50);
    EXPECT_EQ(game::g_AppTimerGroup->m_Time - before, 100);
}

// Goes through missions 1 to 5 with levels 1 to 3 each, 15 records in all. A missing record stops
// the test because it is read right after, while a wrong value is reported and the loop goes on,
// so one run lists every bad level.
TEST(LevelContent, ShippedDictionariesReadThroughTheProfile) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    const game::CNetworkProfile& profile = world.Profile();
    for (int mission = 1; mission <= 5; ++mission) {
        for (int level = 1; level <= 3; ++level) {
            const game::LevelRecord* record = profile.GetMissionLevel(mission, level);
            ASSERT_NE(record, nullptr) << mission << "/" << level;
            EXPECT_GT(record->start_money, 0) << mission << "/" << level;
            EXPECT_GT(record->time, 0) << mission << "/" << level;
            EXPECT_FALSE(record->goals.empty()) << mission << "/" << level;
            for (const auto& house : record->houses) {
                // The twelve types 0 to 11 are the same range of house kinds for which the scene
                // test below looks up pictures, and the six positions 0 to 5 match the six glade
                // pictures it expects.
                EXPECT_GE(house.type, 0);
                EXPECT_LE(house.type, 11);
                EXPECT_GE(house.position, 0);
                EXPECT_LE(house.position, 5);
            }
            for (int pet : record->pets) EXPECT_TRUE(pet >= 0 && pet <= 3) << pet;
            // Houses stand on glades, whose package a level loads from mission 3 or level 2 on.
            if (!record->houses.empty()) {
                // Of the 15 levels this bars houses from (1, 1) and (2, 1) only: (1, 2) passes by
                // its level, (3, 1) by its mission. A house in a level that fails here would stand
                // on a glade whose pictures were not loaded.
                EXPECT_TRUE(mission > 2 || level > 1) << mission << "/" << level;
            }
        }
    }
    // The first level: no car trip, no houses, chickens only.
    const game::LevelRecord* first = profile.GetMissionLevel(1, 1);
    EXPECT_TRUE(first->houses.empty());
    // The whole list is compared, so a second entry fails as well, even another chicken.
    EXPECT_EQ(first->pets, std::vector<int>{0});
    // Some level has a house, the airplane and a bear.
    bool full = false;
    for (int mission = 1; mission <= 5; ++mission)
        for (int level = 1; level <= 3; ++level) {
            // No null check is needed here: the loop above has already stopped the test if any of
            // the same 15 records is missing.
            const game::LevelRecord* r = profile.GetMissionLevel(mission, level);
            bool bear = false;
            for (const auto& e : r->enemy_times) bear = bear || e.type == 0;
            // The three things must meet in one and the same level; bear starts at false for each
            // level, whereas full stays true once set.
            full = full || (!r->houses.empty() && !r->plane_product_ids.empty() && bear);
        }
    EXPECT_TRUE(full);

    const game::ServerDictionaries& dicts = profile.GetShops();
    // The scene test relies on the same count when it looks up a picture for each of the product
    // indices 0 to 28.
    ASSERT_EQ(dicts.products.size(), 29u);
    for (const auto& product : dicts.products) EXPECT_GT(product.box_capacity, 0) << product.id;

    const game::TournamentRecord* tournament = profile.GetTournament(1);
    ASSERT_NE(tournament, nullptr);
    EXPECT_EQ(tournament->targets.size(), 3u);
    EXPECT_FALSE(tournament->inc_time.empty());
    EXPECT_GT(tournament->start_money, 0);
    for (const auto& target : tournament->targets) EXPECT_FALSE(target.goals.empty()) << target.id;
}

// Loads the compiled level and looks up by name what the level code expects in it. Most lookups
// only record a failure, so a renamed or dropped object shows up together with all the others in
// one run; the test stops early only where the next step would read through a null pointer.
TEST(LevelContent, GameSceneHoldsEveryObjectTheLevelLooksUp) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    // The class keys are registered when the scene is made, as the application does.
    level_test::StandInCreators creators;
    // The capture starts before the level is loaded and lives to the end of the test, so messages
    // from loading, cloning, opening, closing and destroying the scene can all be searched in the
    // last three checks.
    mwk_test::LogCapture log;
    // The test owns the level, and the scene and the objects found in it are used only while it
    // lives; after level.reset() none of those pointers may be touched.
    std::unique_ptr<qe::CLevel> level(qe::CLevelManager::GetInstance()->LoadLevel("GameLevel", nullptr, nullptr));
    ASSERT_NE(level, nullptr);
    qe::CScene* scene = level->FindScene(qe::CLevel::Id("GameScene"));
    ASSERT_NE(scene, nullptr);

    for (const char* id : {"airplane", "car", "well", "depot", "balance", "background", "glade", "glade_tourn",
                           "product", "drop_item", "quest_item", "coin_fx", "grass1", "grass2", "grass3",
                           "progress_house", "progress_well", "upgrade_plate", "cage_bear", "cage_ferret", "parachute"})
        EXPECT_NE(scene->GetGroup(Id(id)), nullptr) << id;
    for (const char* id : {"back", "tournament_map_back", "enemy_arrow", "well_arrow", "car_arrow", "airplane_arrow",
                           "quest_item_arrow", "water_splashes"})
        EXPECT_NE(scene->GetImage(Id(id)), nullptr) << id;
    EXPECT_NE(scene->GetArea(Id("area_produce")), nullptr);
    for (const char* id : {"landing_effect", "landing_effect_house"}) EXPECT_NE(scene->GetClip(Id(id)), nullptr) << id;

    // Children the level objects look up by name.
    auto child = [&](const char* group, const std::string& id) {
        // A missing group gives null just as a missing child does, so a lost group is reported as
        // failed lookups of its children instead of crashing the test.
        qe::CGroupObject* g = scene->GetGroup(Id(group));
        return g ? g->GetChildImage(Id(id.c_str())) : nullptr;
    };
    for (int i = 1; i <= 6; ++i) {
        EXPECT_NE(child("background", "cloud_" + std::to_string(i)), nullptr) << i;
        // The numbering differs between the two groups: for i = 3 the ordinary field has
        // "glade_03", with a zero, and the tournament field "tournament_map_glade_3", without one.
        EXPECT_NE(child("glade", "glade_0" + std::to_string(i)), nullptr) << i;
        EXPECT_NE(child("glade_tourn", "tournament_map_glade_" + std::to_string(i)), nullptr) << i;
    }
    for (const char* id : {"water2", "water_fall"}) EXPECT_NE(child("background", id), nullptr) << id;
    for (const char* group : {"well", "depot", "car", "airplane"})
        for (int look = 1; look <= 3; ++look)
            EXPECT_NE(child(group, std::string(group) + "_0" + std::to_string(look)), nullptr) << group << look;
    for (int box = 1; box <= 9; ++box) EXPECT_NE(child("depot", "box_" + std::to_string(box)), nullptr) << box;
    EXPECT_NE(child("depot", "depot_arrow"), nullptr);
    EXPECT_NE(child("balance", "balance_arrow"), nullptr);
    for (const char* id : {"fx", "petcoin"}) EXPECT_NE(child("drop_item", id), nullptr) << id;
    for (const char* id : {"background", "bar", "gloss"}) EXPECT_NE(child("progress_house", id), nullptr) << id;
    for (const char* id : {"background", "bar", "money_back", "gamescreen_icons_water"})
        EXPECT_NE(child("progress_well", id), nullptr) << id;
    EXPECT_NE(child("upgrade_plate", "upgrade_plate_image"), nullptr);
    // Three groups of seven pictures, 21 lookups, such as "grass_5" in "grass2". The temporary
    // string behind c_str() lives until the end of the full expression, so the pointer stays valid
    // during the call.
    for (int g = 1; g <= 3; ++g)
        for (int i = 1; i <= 7; ++i)
            EXPECT_NE(child(("grass" + std::to_string(g)).c_str(), "grass_" + std::to_string(i)), nullptr) << g << i;

    // The prototypes the configuration names: one product picture per product, an animal
    // group per animal kind with its pictures, a house per house kind with its looks, the
    // cages by build name and level.
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    // The picture's name is taken from the configuration, so a game_name changed there without a
    // picture of that name in the scene fails here.
    for (int p = 0; p < 29; ++p)
        EXPECT_NE(child("product", constants.GetProductConfig(p).game_name.Str()), nullptr) << p;
    for (int kind = 0; kind <= 8; ++kind) {
        const game::AnimalConfig* animal = constants.GetPetConfig(kind);
        ASSERT_NE(animal, nullptr) << kind;
        const std::string name = animal->game_name.Str();
        // CreateObject hands the new object to the caller, so the unique_ptr destroys it at the
        // end of each round, while the scene still exists. The clone only proves that the kind can
        // be made; the pictures below are looked up in the prototype group.
        std::unique_ptr<qe::CSceneObject> clone(scene->CreateObject(Id(name.c_str())));
        ASSERT_NE(clone, nullptr) << name;
        for (const char* suffix : {"_up", "_down", "_left", "_right", "_up_left", "_up_right", "_down_left",
                                   "_down_right", "_pic", "_shadow"})
            EXPECT_NE(child(name.c_str(), name + suffix), nullptr) << name << suffix;
        // All nine kinds need the ten pictures above; these add to them by kind. Kind 1 is looked
        // up 10 + 3 = 13 times, kind 6 10 + 5 = 15 times, and kind 4 just 10 times.
        if (kind <= 2) {
            for (const char* suffix : {"_eat_left", "_eat_right", "_death"})
                EXPECT_NE(child(name.c_str(), name + suffix), nullptr) << name << suffix;
        }
        if (kind == 6 || kind == 7) {
            for (const char* suffix : {"_caged", "_look1_left", "_look2_left", "_look1_right", "_look2_right"})
                EXPECT_NE(child(name.c_str(), name + suffix), nullptr) << name << suffix;
        }
    }
    EXPECT_NE(child("bee", "bee_icon_ready"), nullptr);
    EXPECT_NE(child("dog", "dog_battle"), nullptr);
    for (int kind = 0; kind < 12; ++kind) {
        const std::string name = constants.GetHouseConfig(kind).game_name.Str();
        for (int look = 1; look <= 3; ++look)
            EXPECT_NE(child(name.c_str(), "level_0" + std::to_string(look)), nullptr) << name << look;
    }
    for (int cage = 0; cage < 2; ++cage) {
        // The build name serves twice: as the group's name and as the start of its pictures'
        // names, to which the level is added with no separator or leading zero.
        const std::string build = constants.GetCageConfig(cage).build_name.Str();
        for (int l = 1; l <= 3; ++l) EXPECT_NE(child(build.c_str(), build + std::to_string(l)), nullptr) << build << l;
    }

    // The application registered the game's classes before the scene loaded: the field's
    // fixed objects, the area and the prototypes the factories clone are of the game's classes.
    const std::pair<const char*, std::function<bool(qe::CSceneObject*)>> fixed[] = {
        {"well", [](qe::CSceneObject* o) { return dynamic_cast<game::CWell*>(o) != nullptr; }},
        {"car", [](qe::CSceneObject* o) { return dynamic_cast<game::CCar*>(o) != nullptr; }},
        {"airplane", [](qe::CSceneObject* o) { return dynamic_cast<game::CAirplane*>(o) != nullptr; }},
        {"depot", [](qe::CSceneObject* o) { return dynamic_cast<game::CDepot*>(o) != nullptr; }},
        {"balance", [](qe::CSceneObject* o) { return dynamic_cast<game::CBalance*>(o) != nullptr; }},
    };
    // dynamic_cast of a null pointer gives null, so an object that is missing altogether fails
    // this check instead of crashing it.
    for (const auto& [id, isClass] : fixed) EXPECT_TRUE(isClass(scene->GetGroup(Id(id)))) << id;
    EXPECT_NE(dynamic_cast<game::CAreaProduce*>(scene->GetArea(Id("area_produce"))), nullptr);
    const std::pair<const char*, std::function<bool(qe::CSceneObject*)>> prototypes[] = {
        {"product", [](qe::CSceneObject* o) { return dynamic_cast<game::CProduct*>(o) != nullptr; }},
        {"drop_item", [](qe::CSceneObject* o) { return dynamic_cast<game::CDropItem*>(o) != nullptr; }},
        {"quest_item", [](qe::CSceneObject* o) { return dynamic_cast<game::CQuestItem*>(o) != nullptr; }},
    };
    for (const auto& [id, isClass] : prototypes) {
        // The class is judged on a fresh clone, not on the prototype, because a clone is what ends
        // up on the field.
        std::unique_ptr<qe::CSceneObject> made(scene->CreateObject(Id(id)));
        EXPECT_TRUE(isClass(made.get())) << id;
    }
    EXPECT_TRUE(creators.made.empty());
    scene->Open();
    scene->Close(true);
    // The level is destroyed before the log is searched, so that messages from its teardown count
    // too.
    level.reset();
    EXPECT_FALSE(log.contains("Can't find object")) << log.text();
    EXPECT_FALSE(log.contains("object type is not registered")) << log.text();
    EXPECT_FALSE(log.contains("does not make an object of its record's kind")) << log.text();
}

TEST(LevelContent, EveryLevelPackageIsRegisteredAndEveryScenePictureLoads) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    // Registration is checked before anything is loaded, so an unknown package is reported by its
    // name rather than as a wrong count or state further down.
    for (const char* name : kLevelPackages)
        EXPECT_TRUE(world.App().IsResourcePackRegistered(game::CGameApplication::PackId(name))) << name;
    game::CGameApplication::PackageList list;
    LoadLevelPackages(world, list);
    // The one extra entry is "game_level", which LoadLevelPackages requests before the 26 named
    // packages, so 27 are expected.
    ASSERT_EQ(list->m_Packages.size(), std::size(kLevelPackages) + 1);
    for (const auto& weak : list->m_Packages) {
        auto package = weak.lock();
        ASSERT_TRUE(package);
        EXPECT_EQ(package->GetState(), mwk::res::CPackage::kLoaded) << package->GetName().c_str();
    }

    // Every picture the scene's images name is an image of the loaded packages.
    level_test::StandInCreators creators;
    std::unique_ptr<qe::CLevel> level(qe::CLevelManager::GetInstance()->LoadLevel("GameLevel", nullptr, nullptr));
    ASSERT_NE(level, nullptr);
    qe::CScene* scene = level->FindScene(qe::CLevel::Id("GameScene"));
    ASSERT_NE(scene, nullptr);
    std::set<std::string> ids;
    // A std::function is used because the lambda calls itself, which it can do only through a
    // variable whose type is already known. It captures that variable by reference and walks depth
    // first: an image adds its id, a group passes each of its children on.
    std::function<void(const qe::CSceneObject*)> walk = [&](const qe::CSceneObject* o) {
        if (auto* image = dynamic_cast<const qe::CImageObject*>(o)) ids.insert(image->GetImageId().Str());
        if (auto* group = dynamic_cast<const qe::CGroupObject*>(o))
            for (const qe::CSceneObject* c : group->GetChildren()) walk(c);
    };
    for (const qe::CSceneObject* o : scene->GetPrototypes()) walk(o);
    // Guards the loop below, which would pass without checking anything if the walk found no
    // images.
    EXPECT_GT(ids.size(), 40u);
    // The counter-check: an unknown name must give null, otherwise the non-null results below
    // would not show that a picture exists.
    EXPECT_EQ(mwk::graphics::GraphicsFactoryServices()->GetImage(mwk::core::CFixedString<char, 88>("no_such_picture")),
              nullptr);
    for (const std::string& id : ids)
        EXPECT_NE(mwk::graphics::GraphicsFactoryServices()->GetImage(mwk::core::CFixedString<char, 88>(id.c_str())),
                  nullptr)
            << id;
    // The ids were copied into the set as strings and nothing from the scene is needed any more,
    // so the level can go before the clips are checked.
    level.reset();

    // The animals' clips, the landing dust and the coin burst (loaded with the packages).
    for (const char* id : {"clip_chicken", "clip_pig", "clip_cow", "clip_bee", "clip_cat", "clip_dog", "clip_bear",
                           "clip_ferret", "clip_butterfly", "landing_effect", "landing_effect_house"}) {
        mwk::misc::anim::CClip clip;
        EXPECT_TRUE(clip.Load(mwk::core::CFixedString<char, 88>(id))) << id;
        EXPECT_FALSE(clip.IsEmpty()) << id;
    }
    mwk::res::CResourceManager* manager = mwk::res::CResourceManager::GetInstance();
    // The cast gives null both when no factory has this name and when the factory found is of
    // another type; the assertion below catches either case.
    auto* particles = dynamic_cast<mwk::res::CParticlesFactory*>(
        manager->FindFactory(mwk::core::CFixedString<char, 88>("ParticlesSystem")));
    ASSERT_NE(particles, nullptr);
    EXPECT_NE(particles->GetKeptBlock(mwk::core::CFixedString<char, 88>("coin_burst")), nullptr);
}

TEST(LevelContent, EveryStringIdTheContentUsesResolves) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    // A set, because the same id may come from the layouts, the list, the goals and the
    // suggestions; each is then looked up once.
    std::set<int> ids;
    // "$<id>" references of the shipped layouts.
    const std::string layouts = mwk_test::readFile(world.SourceDir() / "content/assets/ui.col/layouts.gui");
    // Makes sure the file was really read: an empty text would hold no references, and the test
    // would pass without having looked at the layouts.
    ASSERT_NE(layouts.find("<GUI>"), std::string::npos);
    const std::regex reference("\\$([0-9]+)");
    // The default-constructed iterator "end" marks the end of the matches. Group 1 holds the
    // digits without the dollar sign, so "$167" adds 167. The iterators refer to the text and the
    // regex, so both must outlive the loop.
    for (std::sregex_iterator it(layouts.begin(), layouts.end(), reference), end; it != end; ++it)
        ids.insert(std::stoi((*it)[1].str()));
    // The ids the level's windows and cells show, the goals' texts and the suggestions'.
    for (int id : {2,   52,  53,  55,  56,  57,  58,  59,  60,  61,  63,  65,  107, 160, 161, 162, 163, 164, 165,
                   166, 167, 168, 170, 171, 172, 173, 174, 175, 176, 180, 208, 211, 220, 224, 225, 506, 527, 747,
                   748, 956, 957, 958, 967, 972})
        ids.insert(id);
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    // Formatting with 12 must put "12" at the very start of the text, since find has to return 0;
    // a text with words before the number gives a higher position and fails.
    for (int goal = 0; goal < 37; ++goal) {
        EXPECT_GT(constants.GetGoalConfig(goal).text_id, 0) << goal;
        ids.insert(constants.GetGoalConfig(goal).text_id);
        // A goal's text is a format of one number (the target, or the progress before "/%d").
        EXPECT_EQ(constants.FormatGoalText(goal, 12).find(L"12"), 0u) << goal;
    }
    const std::string suggestions = mwk_test::readFile(world.SourceDir() / "data/project/end_level_dialog_data.xml");
    ASSERT_NE(suggestions.find("suggestion_by_types"), std::string::npos);
    // Matches the attributes description_01 and description_02 when their value is a plain number:
    // description_02="167" adds 167, while an empty value or a description_03 is passed over.
    const std::regex description("description_0[12]=\"([0-9]+)\"");
    for (std::sregex_iterator it(suggestions.begin(), suggestions.end(), description), end; it != end; ++it)
        ids.insert(std::stoi((*it)[1].str()));

    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    ASSERT_NE(strings, nullptr);
    for (int id : ids) {
        // A lookup can fail in two visible ways, as null or as a text saying that the string is
        // not found, and both are checked. Null has to stop the test, because building a
        // std::wstring from it is undefined.
        const wchar_t* text = strings->GetString(id);
        ASSERT_NE(text, nullptr) << id;
        EXPECT_EQ(std::wstring(text).find(L"is not found"), std::wstring::npos) << id;
        EXPECT_FALSE(std::wstring(text).empty()) << id;
    }
    // The pack-size format takes one integer.
    EXPECT_NE(std::wstring(strings->GetString(958)).find(L"%d"), std::wstring::npos);
}

TEST(LevelContent, TheLevelMusicAndActionSoundsDecode) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    auto* sounds = dynamic_cast<mwk::res::CSoundsFactory*>(
        mwk::res::CResourceManager::GetInstance()->FindFactory(mwk::core::CFixedString<char, 88>("Sound")));
    ASSERT_NE(sounds, nullptr);
    struct Expected {
        const char* id;
        std::uint8_t group;  // 1 sound, 2 music
    };
    for (const Expected& e : {Expected{"game", 2}, Expected{"helicopter_flyin", 1}, Expected{"car_came", 1},
                              Expected{"house_click", 1}, Expected{"house_landing", 1}, Expected{"house_board_landing", 1},
                              Expected{"pet_landing", 1}, Expected{"action_well_fish", 1}, Expected{"fool_action", 1},
                              Expected{"action_well_auto", 1}, Expected{"action_upgrade", 1},
                              Expected{"action_grass_feeding", 1}}) {
        // The type is found by its id; its group tells music from sounds, and its data is then
        // opened as a stream straight from memory.
        mwk::sound::CSoundType* type = sounds->GetSoundType(mwk::core::CFixedString<char, 88>(e.id));
        ASSERT_NE(type, nullptr) << e.id;
        EXPECT_EQ(type->m_SoundGroup, e.group) << e.id;
        mwk::sound::COggStream stream(4096);
        ASSERT_TRUE(stream.Open(type->m_Data, type->m_DataSize)) << e.id;
        // Counts decoded bytes. Half of them is the number of two-byte samples, so at a rate of
        // 44100 at least 8820 samples, or 17640 bytes, are needed to pass.
        std::size_t bytes = 0;
        // n starts at 1 only to enter the loop. Each round stores the size of the read in n and
        // then adds it, so the final read of 0 adds nothing and ends the loop. The null buffer
        // means the samples are counted but not kept.
        for (std::size_t n = 1; n > 0;) bytes += n = stream.Read(nullptr, 1 << 16);
        // A short tone of at least a fifth of a second.
        EXPECT_GE(bytes / 2, static_cast<std::size_t>(stream.GetSampleRate() / 5)) << e.id;
    }
}

TEST(LevelContent, TheStartWindowPlaysTheIntroVideoThenTheMapFollows) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    game::CScreens::GetInstance().ShowStartWindow();
    world.Frame();
    // The window is taken from the application after one frame, so this checks what is really the
    // root and not merely what was asked for.
    auto* start = dynamic_cast<game::CStartWindow*>(world.App().GetRootWindow().Get());
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->IsIntroPlaying());
    // Two seconds of video: still playing after one, over after three.
    world.Frames(10, 100);
    // Checked before start is used again: the pointer may be followed only while its window is
    // still the root.
    EXPECT_EQ(world.App().GetRootWindow().Get(), static_cast<mwk::core::IAppWindow*>(start));
    EXPECT_TRUE(start->IsIntroPlaying());
    // Brings the time to about three seconds. From here start may point to a destroyed window, so
    // the root is fetched afresh and start is not touched again.
    world.Frames(20, 100);
    // The map window (its layout comes with the world map).
    auto* root = dynamic_cast<game::CWindow*>(world.App().GetRootWindow().Get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dynamic_cast<game::CStartWindow*>(root), nullptr);
}

TEST(LevelContent, ProjectFilesCarryTheLevelSettings) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    // Each step down the settings tree is asserted before the next, so a missing node is reported
    // where it is missing and is never read through a null pointer.
    mwk::core::CSettingsGroupPtr config = mwk::core::CGameDescription::GetInstance()->m_Root->FindChild("config");
    ASSERT_TRUE(config);
    mwk::core::CSettingsGroupPtr effects = config->FindChild("tween_effects");
    ASSERT_TRUE(effects);
    for (const char* id : {"damped_fader", "damped_timer", "lives_timer", "damped_sale_box", "damped_arrow"}) {
        mwk::core::CSettingsGroupPtr effect = effects->FindChildWithValue("effect", "id", id);
        ASSERT_TRUE(effect) << id;
        // Each effect runs for a while ("time2" is the fader's and the arrow's second phase).
        const std::string second = effect->GetValue("time2");
        // std::stof throws on an empty text, so an absent "time2" counts as 0. The sum is tested,
        // not each part: a "time" of 0 with a "time2" of 0.5 passes.
        EXPECT_GT(std::stof(effect->GetValue("time")) + (second.empty() ? 0.0f : std::stof(second)), 0.0f) << id;
    }
    mwk::core::CSettingsGroupPtr plate = config->FindChild("upgrade_plate");
    ASSERT_TRUE(plate);
    mwk::core::CSettingsGroupPtr label = plate->FindChild("label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->GetValue("font"), "main_font");

    // The run folder's tutorial (the fixture) has every step of the shipped one, all done.
    mwk::core::CSettingsGroup shipped, done;
    ASSERT_TRUE(shipped.LoadXml(mwk::core::Utf8ToWide((world.SourceDir() / "data/project/tutorial.xml").string())));
    ASSERT_TRUE(done.LoadXml(L"project/tutorial.xml"));
    mwk::core::CSettingsGroupPtr shippedTips = shipped.FindChild("tutorial")->FindChild("tips");
    mwk::core::CSettingsGroupPtr doneTips = done.FindChild("tutorial")->FindChild("tips");
    ASSERT_TRUE(shippedTips && doneTips);
    // Equal counts together with the search by name below rule out both a step missing from the
    // fixture and an extra one left in it.
    ASSERT_EQ(shippedTips->GetChildren().size(), doneTips->GetChildren().size());
    for (const auto& step : shippedTips->GetChildren()) {
        const std::string name = step->GetName().c_str();
        mwk::core::CSettingsGroupPtr twin = doneTips->FindChild(mwk::core::CSettingsGroup::Key(name.c_str()));
        ASSERT_TRUE(twin) << name;
        // The step value must agree as well, so a step renumbered in only one of the two files is
        // caught.
        EXPECT_EQ(twin->GetValue("step"), step->GetValue("step")) << name;
        if (name != "dummy") {
            // "count" is the mark of a finished step: it has to be "true" in the fixture and
            // anything else in the shipped file, where a "true" would mean a step already done for
            // a new player. "dummy" is left out of both rules.
            EXPECT_EQ(twin->GetValue("count"), "true") << name;
            EXPECT_NE(step->GetValue("count"), "true") << name;
        }
    }
    // These names are required outright, because the comparison above would not notice a step
    // dropped from both files at once. "key", for one, is the step that the key tip test fetches
    // by name.
    for (const char* step : {"dummy", "first_start_level", "grass_feeding", "product", "key", "well_empty"})
        EXPECT_TRUE(shippedTips->FindChild(step)) << step;
}

}  // namespace
