// The packages a level loads, chosen from its server record through the real dictionaries
// parser and user-state reader, and the resources loaded before play: the named objects and
// the first look of the fixed objects, each shown only for its load.
#include "level_scene_fixture.h"

#include "qe/imageobject.h"

#include <set>

namespace {

using PackageNames = std::set<std::string>;

// Loads of probe images, "<id> <flags at the load>".
std::vector<std::string> g_ProbeLoads;

// Image that logs the flags it has at the moment its resources load. The flags left after a
// preload cannot show this, because they are put back. Scenes create it through the ctype
// "preload_probe".
class PreloadProbeImage : public qe::CImageObject {
public:
    explicit PreloadProbeImage(qe::CScene* scene) : qe::CImageObject(scene) {}
    // Cloning as the probe type keeps the override, so the load of a clone is logged too.
    qe::CSceneObject* Clone() const override { return new PreloadProbeImage(*this); }
    bool LoadResources() override {
        // Logged before the base class loads, so the entry holds the flags the caller had set for
        // the load, whatever the load then returns.
        g_ProbeLoads.push_back(std::string(GetId().c_str()) + " " + std::to_string(GetFlags()));
        return qe::CImageObject::LoadResources();
    }
};

class LevelPackagesTest : public level_test::LevelSceneTest {
protected:
    void SetUp() override {
        LevelSceneTest::SetUp();
        g_ProbeLoads.clear();
        // The type has to be registered before Scene() reads markup with this ctype. The registry
        // is shared, so TearDown takes the type out again.
        qe::ObjectTypeRegistry::GetInstance().Register("preload_probe", [](qe::CScene* s) { return new PreloadProbeImage(s); });
    }
    void TearDown() override {
        qe::ObjectTypeRegistry::GetInstance().Unregister("preload_probe");
        LevelSceneTest::TearDown();
    }
    // The level dictionaries with the records the table below needs.
    static void Records(Json::Value& d) {
        // House type 0 gives the "powder" of the row (1, 1). Type 15 and pet kind 9 are the ones
        // outside the tables, and that row expects nothing from them.
        d["missions"][0]["houses"] = Level(R"([{"type": 0, "position": 2, "upgrade": 1}, {"type": 15, "position": 1}])");
        d["missions"][0]["pets"] = Level("[0, 9]");
        // The records go behind missions[0], so that index keeps its meaning. Level 3 of mission 1
        // has a goal that level 2 lacks, yet both rows expect the same packages.
        for (const char* record : {
                     R"({"mission_id": 1, "level": 2, "time": 100})",
                     R"({"mission_id": 1, "level": 3, "time": 100, "goals": [{"type": 14, "val": 2}]})",
                     R"({"mission_id": 2, "level": 1, "time": 100, "animals": [1, 2, 3, 7]})",
                     R"({"mission_id": 2, "level": 2, "time": 100})"})
            d["missions"].append(Level(record));
    }
    // The names come from the loaded dictionaries and player state, so Profile() has to run first;
    // no view is needed. In a set, order and repeated names do not affect the comparison.
    static PackageNames Packages(int mission, int level) { return game::CLevelView::GetLevelPackageNames(mission, level); }
};

TEST_F(LevelPackagesTest, ALevelLoadsThePackagesOfWhatItShows) {
    Profile(&Records);
    const PackageNames animals = {"bear", "bee", "butterfly", "cat", "chicken", "cow", "dog", "ferret", "pig"};
    const PackageNames houses = {"cake",   "candy",  "cheese", "cheesecake", "honey", "hotdog",
                          "lasagna", "meatball", "pasta", "powder",   "sousage", "yogurt"};
    PackageNames tournament = {"car", "helicopter", "well", "depot"};
    tournament.insert(animals.begin(), animals.end());
    tournament.insert(houses.begin(), houses.end());
    // The animals panel sells the four producers in every level, so their packages come always.
    auto withProducers = [](PackageNames names) {
        // The set ignores a name it already holds. The row (1, 1) becomes bee, chicken, cow, pig
        // and powder.
        names.insert({"chicken", "pig", "cow", "bee"});
        return names;
    };
    const struct {
        int mission, level;
        PackageNames packages;
    } cases[] = {
            // Its house (a house type or pet kind outside the tables is skipped); no car, no glades.
            {1, 1, withProducers({"powder"})},
            {1, 2, withProducers({"car", "glades"})},
            {1, 3, withProducers({"car", "glades"})},
            // The service animals.
            {2, 1, withProducers({"car", "dog", "cat", "butterfly"})},
            {2, 2, withProducers({"car", "glades"})},
            // Enemies 1, 2, 5 (bear, ferret, skipped); houses 2, 3, 14; plane products.
            {3, 1, withProducers({"bear", "car", "ferret", "glades", "helicopter", "lasagna", "meatball"})},
            // No record: only what every such level has.
            {7, 1, withProducers({"car", "glades"})},
            {1000, 7, tournament},
    };
    for (const auto& c : cases) EXPECT_EQ(Packages(c.mission, c.level), c.packages) << c.mission << " " << c.level;
    EXPECT_EQ(Packages(1000, 99), tournament) << "every tournament level";
}

// The player's state alone makes the difference: well and depot raise (1, 1) from five packages to
// seven and (2, 1) from eight to ten.
TEST_F(LevelPackagesTest, APlayerPastTheFirstLevelOfMission5GetsWellDepotAndTheFourProducers) {
    Profile(&Records, R"({"missions": [{"mission_id": 5, "level": 1}]})");
    EXPECT_EQ(Packages(1, 1), (PackageNames{"bee", "chicken", "cow", "depot", "pig", "powder", "well"}));
    EXPECT_EQ(Packages(2, 1), (PackageNames{"bee", "butterfly", "car", "cat", "chicken", "cow", "depot", "dog", "pig", "well"}));
}

TEST_F(LevelPackagesTest, TheFirstLookOfAGroupLoadsShownAndIsHiddenAgain) {
    Profile();
    Scene(R"(<group id="probe_well" guid="pw"><image id="probe_well_01" ctype="preload_probe" object_flags="2" offset="0 0" size="10 10"/>
<image id="probe_well_02" ctype="preload_probe" object_flags="2" offset="0 0" size="10 10"/></group>
<group id="probe_animals" guid="pa"><image id="hen_a" ctype="preload_probe" object_flags="4" offset="0 0" size="10 10"/>
<image id="hen_b" ctype="preload_probe" offset="0 0" size="10 10"/></group>
<image id="probe_single" ctype="preload_probe" object_flags="2" offset="0 0" size="10 10"/>)");
    game::CLevelView& v = Make(2, 1);
    qe::CScene* scene = v.GetScene();
    // Drops anything logged while the scene and the view were built, so the entries below come
    // from the preload call.
    g_ProbeLoads.clear();

    // Prefix and level number form the child's id: "probe_well_0" and 1 give "probe_well_01", so
    // probe_well_02 stays unloaded. The load sees flags 0 although the markup sets 2, and 2 is
    // back after the call.
    game::CLevelView::PreloadLevelOneLook(scene->FindObject(qe::CScene::Id("probe_well")), "probe_well_0", 1);
    EXPECT_EQ(g_ProbeLoads, std::vector<std::string>{"probe_well_01 0"}) << "the child of level 1 only, shown for it";
    const auto* group = static_cast<qe::CGroupObject*>(scene->FindObject(qe::CScene::Id("probe_well")));
    EXPECT_EQ(group->FindChild(qe::CScene::Id("probe_well_01"))->GetFlags(), 2) << "hidden again";

    g_ProbeLoads.clear();
    game::CLevelView::PreloadLevelOneLook(scene->FindObject(qe::CScene::Id("probe_single")), "probe_single_0", 1);
    EXPECT_EQ(g_ProbeLoads, std::vector<std::string>{"probe_single 0"}) << "an object that is no group loads itself";
    EXPECT_EQ(scene->FindObject(qe::CScene::Id("probe_single"))->GetFlags(), 2);

    g_ProbeLoads.clear();
    // A name the scene does not have is passed over and the next one is still handled. hen_a gets
    // its 4 back rather than the 2 of the wells, so the old value is restored, not a fixed one.
    v.PreloadObjectResources(scene, {"nothing_by_that_name", "probe_animals"});
    EXPECT_EQ(g_ProbeLoads, (std::vector<std::string>{"hen_a 0", "hen_b 0"})) << "every child of a named group";
    const auto* animals = static_cast<qe::CGroupObject*>(scene->FindObject(qe::CScene::Id("probe_animals")));
    EXPECT_EQ(animals->FindChild(qe::CScene::Id("hen_a"))->GetFlags(), 4) << "its flags as they were";
}

}  // namespace
