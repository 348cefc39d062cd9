// The map's scene objects and mission markers on the small map level: class keys, clones,
// the tap rectangle with the configured margins, the tap pulse on the manual clock, the
// houses' states, the markers' states, stars, "new" clip and number label.
#include "map_fixture.h"

#include "src/game/map/mapavatarobject.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapobject.h"
#include "src/game/ui/downloaddialog.h"

#include "qe/clipobject.h"
#include "qe/imageobject.h"

namespace {

using map_test::CPoint2f;
using map_test::Id;
using map_test::MapTest;

class MapObjectsTest : public MapTest {
protected:
    // A marker of our own in the scene (from the next frame), cloned from mission 100's and
    // past its first refresh; the view leaves its state alone.
    game::CMapMissionObject* OwnMarker() {
        auto* marker = static_cast<game::CMapMissionObject*>(View().GetMarker(100)->Clone());
        marker->SetState(0, 0, 1);
        Scene().AddObject(marker);
        Frame();
        return marker;
    }
    static qe::CClipObject* Clip(qe::CSceneObject* o) { return dynamic_cast<qe::CClipObject*>(o); }
};

TEST_F(MapObjectsTest, ClassKeysMakeTheMapClassesAndACloneKeepsItsTapCallbackAndCloseImage) {
    Profile({1, 2, 3, 4});
    Open();
    EXPECT_NE(View().GetHouse(1), nullptr);
    EXPECT_NE(View().GetStone(2), nullptr);
    EXPECT_NE(dynamic_cast<game::CMapCloudObject*>(Scene().GetGroup(Id("clouds"))), nullptr);
    EXPECT_NE(dynamic_cast<game::CMapAvatarObject*>(Scene().GetGroup(Id("avatar"))), nullptr);
    EXPECT_NE(dynamic_cast<game::CMapMissionObject*>(Scene().GetGroup(Id("mission_state"))), nullptr);

    game::CMapMissionObject* marker = View().GetMarker(4);
    auto* copy = dynamic_cast<game::CMapMissionObject*>(marker->Clone());
    ASSERT_NE(copy, nullptr);
    Scene().AddObject(copy);
    EXPECT_EQ(copy->GetPosition(), CPoint2f(900, 420)) << "the close image's";
    EXPECT_EQ(copy->GetSize(), CPoint2f(40, 40));
    EXPECT_EQ(copy->GetMission(), 4);
    EXPECT_TRUE(copy->OnTap({900, 420}));
    Frames(12);
    EXPECT_EQ(window->GetLastMissionTap(), 4) << "the view's callback came with the clone";
}

TEST_F(MapObjectsTest, TheTapRectangleTakesTheConfiguredMarginsAsHalfOpenIntervals) {
    game::CMapObject object(nullptr);
    auto* image = new qe::CImageObject(nullptr);
    image->SetSize(50, 40);
    image->SetPosition(125, 120);  // covers (100, 100) to (150, 140)
    object.AddChild(image);
    game::CGameConstants::Read(
        *gui_test::Group("<settings><config><constants><tap_settings map_tap_offsets=\"5 6 7 8\"/></constants></config></settings>"),
        game::CGameConstants::GetInstance());
    const struct {
        int x, y;
        bool hit;
    } kMargins[] = {{95, 94, true}, {94, 94, false}, {95, 93, false}, {156, 147, true}, {157, 147, false}, {156, 148, false}};
    for (const auto& c : kMargins) EXPECT_EQ(object.HitTest({c.x, c.y}), c.hit) << c.x << "," << c.y;

    object.SetFlags(qe::CSceneObject::FlagHidden);
    EXPECT_FALSE(object.HitTest({125, 120})) << "hidden";
    object.SetFlags(0);

    game::CGameConstants::Read(*gui_test::Group("<settings><config><constants><tap_settings/></constants></config></settings>"),
                               game::CGameConstants::GetInstance());
    const struct {
        int x, y;
        bool hit;
    } kBare[] = {{100, 100, true}, {99, 100, false}, {149, 139, true}, {150, 139, false}, {149, 140, false}};
    for (const auto& c : kBare) EXPECT_EQ(object.HitTest({c.x, c.y}), c.hit) << c.x << "," << c.y;

    // Moving the object moves its children by the difference.
    object.SetPosition(200, 220);
    EXPECT_EQ(image->GetPosition(), CPoint2f(200, 220));
}

TEST_F(MapObjectsTest, ATapPulsesAndTheCallbackRunsOnceThePulseIsOver) {
    Profile({1, 2});
    Open();
    Frame();
    game::CMapHouseObject* house = View().GetHouse(2);
    qe::CSceneObject* shown = house->GetShownChild();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetId().Str(), "level_1");
    EXPECT_TRUE(Hidden(Child(house, "level_0")));
    EXPECT_TRUE(house->OnTap({800, 900}));
    Frames(7, 10);
    EXPECT_EQ(shown->GetSize(), CPoint2f(120 * 1.3f, 100 * 1.3f)) << "grown at 70 ms";
    EXPECT_TRUE(house->OnTap({800, 900})) << "swallowed";
    Frames(7, 10);
    EXPECT_EQ(shown->GetSize(), CPoint2f(120, 100)) << "back at 140 ms";
    EXPECT_EQ(window->GetLastHouseTap(), 0) << "not before the pulse is over";
    Frames(5, 10);
    EXPECT_EQ(window->GetLastHouseTap(), 2);
    EXPECT_EQ(shown->GetSize(), CPoint2f(120, 100));

    // House 3 has no "level_1": open, it shows nothing, takes no hit, and a tap goes
    // through at once.
    game::CMapHouseObject* bare = View().GetHouse(3);
    bare->SetState(1);
    EXPECT_EQ(bare->GetShownChild(), nullptr);
    EXPECT_TRUE(Hidden(Child(bare, "level_0")));
    EXPECT_FALSE(bare->HitTest({1200, 900}));
    EXPECT_TRUE(bare->OnTap({1200, 900}));
    EXPECT_EQ(window->GetLastHouseTap(), 3);

    // Two quick taps on a stone: one under-construction dialog over the map.
    game::CMapStoneObject* stone = View().GetStone(1);
    EXPECT_TRUE(stone->OnTap({1600, 300}));
    Frame(30);
    EXPECT_TRUE(stone->OnTap({1600, 300}));
    Frames(12);
    auto* dialog = dynamic_cast<game::CUnderconstructionDialog*>(window->GetChild());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetChild(), nullptr) << "only one";
    EXPECT_EQ(Child(stone, "rock_1")->GetSize(), CPoint2f(80, 60));
}

TEST_F(MapObjectsTest, MarkerStatesCapStarsAndShowOnlyThePairsOfTheLevelCount) {
    Profile({1});
    Open();
    Frame();
    game::CMapMissionObject* marker = OwnMarker();
    const struct {
        int state, stars, levels, wantState, wantStars;
    } kStates[] = {{2, 5, 3, 2, 3}, {2, 0, 3, 1, 0}, {0, 4, 3, 0, 0}, {2, -1, 2, 1, 0}, {1, 2, 2, 1, 0}, {2, 1, 2, 2, 1}};
    for (const auto& c : kStates) {
        marker->SetState(c.state, c.stars, c.levels);
        EXPECT_EQ(marker->GetState(), c.wantState) << c.state << "," << c.stars << "," << c.levels;
        EXPECT_EQ(marker->GetStars(), c.wantStars) << c.state << "," << c.stars << "," << c.levels;
    }
    // Open with 1 star of 2: the first star appears 500 ms later, the second stays off.
    EXPECT_TRUE(Hidden(Child(marker, "star_1_2_on")));
    Frames(30);  // 480 ms
    EXPECT_TRUE(Hidden(Child(marker, "star_1_2_on")));
    Frames(4);
    EXPECT_FALSE(Hidden(Child(marker, "star_1_2_on")));
    EXPECT_TRUE(Clip(Child(marker, "star_1_2_on"))->IsPlaying());
    EXPECT_FALSE(Hidden(Child(marker, "star_2_2_off")));
    EXPECT_TRUE(Hidden(Child(marker, "star_2_2_on")));
    for (const char* other : {"star_1_1_off", "star_1_1_on", "star_1_3_off", "star_1_3_on", "star_2_3_off",
                              "star_2_3_on", "star_3_3_off", "star_3_3_on"})
        EXPECT_TRUE(Hidden(Child(marker, other))) << other;
    EXPECT_FALSE(Hidden(Child(marker, "open")));
    EXPECT_TRUE(Hidden(Child(marker, "close")));
    EXPECT_TRUE(Hidden(Child(marker, "new")));

    // The same values again refresh nothing: a star hidden meanwhile stays hidden.
    Child(marker, "star_1_2_on")->SetFlags(qe::CSceneObject::FlagHidden);
    marker->SetState(2, 1, 2);
    Frames(40);
    EXPECT_TRUE(Hidden(Child(marker, "star_1_2_on")));
}

TEST_F(MapObjectsTest, TheNewClipIsHeldThenStartedOnlyWhileTheMapIsTheRootWindowAndTurnsIntoCurrent) {
    Profile({1, 2});
    Open();
    Frame();
    // Mission 3 is current on its marker's first refresh: "current" at once.
    game::CMapMissionObject* three = View().GetMarker(3);
    ASSERT_EQ(three->GetState(), 1);
    EXPECT_FALSE(Hidden(Child(three, "current")));
    EXPECT_TRUE(Hidden(Child(three, "new")));
    EXPECT_TRUE(Hidden(Child(three, "close")));

    game::CMapMissionObject* marker = OwnMarker();
    marker->SetState(1, 0, 1);
    qe::CClipObject* fresh = Clip(Child(marker, "new"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(Hidden(fresh));
    EXPECT_FALSE(fresh->IsPlaying()) << "held at its start";
    EXPECT_TRUE(Hidden(Child(marker, "current")));
    EXPECT_TRUE(Hidden(Child(marker, "close")));
    Frames(30);  // 480 ms
    EXPECT_FALSE(fresh->IsPlaying());
    Frames(4);
    EXPECT_TRUE(fresh->IsPlaying());
    EXPECT_TRUE(Hidden(Child(marker, "current")));
    Frames(25);  // past its key point "callback" at 300 ms
    EXPECT_FALSE(Hidden(Child(marker, "current")));
    EXPECT_TRUE(Hidden(fresh));

    // Open before its 500 ms are over: the clip never starts, "current" never shows.
    marker->SetState(0, 0, 1);
    marker->SetState(1, 0, 1);
    Frames(10);
    marker->SetState(2, 1, 1);
    Frames(40);
    EXPECT_FALSE(fresh->IsPlaying());
    EXPECT_TRUE(Hidden(Child(marker, "current")));
    EXPECT_FALSE(Hidden(Child(marker, "open")));

    // No window of the map's on the screen (the map is not the root window): the clip waits at
    // its start.
    marker->SetState(0, 0, 1);
    env.top = mwk::core::CAppWindowRef();
    marker->SetState(1, 0, 1);
    Frames(70);
    EXPECT_FALSE(fresh->IsPlaying());
    EXPECT_FALSE(Hidden(fresh));
    EXPECT_TRUE(Hidden(Child(marker, "current")));
}

TEST_F(MapObjectsTest, TheNumberLabelShowsWhileTheMissionIsOpenOrCurrent) {
    Profile({1, 2});
    Open();
    Frame();
    qe::CGroupObject* labels = Scene().GetGroup(Id("midle_burb"));
    EXPECT_FALSE(Hidden(labels->FindChild(Id("mid_burd_1"))));
    EXPECT_FALSE(Hidden(labels->FindChild(Id("mid_burd_2"))));
    EXPECT_FALSE(Hidden(labels->FindChild(Id("mid_burd_3")))) << "current: the marker a player plays next is numbered";
    EXPECT_TRUE(Hidden(labels->FindChild(Id("mid_burd_4")))) << "closed";
}

}  // namespace
