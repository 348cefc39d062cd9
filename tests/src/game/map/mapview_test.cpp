// The world map view on the small map level: markers from the profile and the scene's
// placeholders, scrolling and zooming within the map, centring, tap mapping, houses and
// their upgrade bars, the player's and the friends' avatars, the ambient animations, maps
// with parts missing, and the map drawn through the CPU device.
#include "map_fixture.h"

#include "src/game/base/helpers.h"
#include "src/game/map/mapavatarobject.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapobject.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/downloaddialog.h"

#include "engine/gui/labelwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/gui/widget.h"
#include "qe/imageobject.h"

#include <cmath>

namespace {

using map_test::CPoint2f;
using map_test::Id;
using map_test::MapTest;

using MapViewTest = MapTest;

TEST_F(MapViewTest, MarkersStandOnThePlaceholdersOfTheProfilesMissionsAndFromMission100On) {
    Profile({1, 2});
    Open();
    for (int i : {1, 2, 3, 4, 5, 100, 180}) {
        SCOPED_TRACE(i);
        game::CMapMissionObject* marker = View().GetMarker(i);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->GetMission(), i);
        EXPECT_EQ(marker->GetFlags() & 3, 0) << "shown and tappable";
    }
    EXPECT_EQ(View().GetMarker(50), nullptr) << "below 100 without a profile record";
    EXPECT_EQ(View().GetMarker(6), nullptr) << "no placeholder";
    qe::CGroupObject* missions = Scene().GetGroup(Id("missions"));
    for (qe::CSceneObject* placeholder : missions->GetChildren()) EXPECT_EQ(placeholder->GetFlags() & 3, 3);
    EXPECT_EQ(View().GetMarker(4)->GetPosition(), CPoint2f(900, 420));

    // Each frame the markers follow the profile: done missions open, the next one current.
    Frame();
    const struct {
        int mission, state, stars;
    } kStates[] = {{1, 2, 1}, {2, 2, 1}, {3, 1, 0}, {4, 0, 0}, {5, 0, 0}, {100, 0, 0}, {180, 0, 0}};
    for (const auto& c : kStates) {
        SCOPED_TRACE(c.mission);
        EXPECT_EQ(View().GetMarker(c.mission)->GetState(), c.state);
        EXPECT_EQ(View().GetMarker(c.mission)->GetStars(), c.stars);
    }
}

TEST_F(MapViewTest, ScrollStaysOnTheMapAndTheCloudsDriftBehindAtHalfSpeed) {
    Profile({});
    Open();
    ASSERT_EQ(View().GetMapSize(), CPoint2f(2000, 1500));
    const struct {
        float x, want;
    } kCases[] = {{5, 0}, {-1500, -976}, {-500, -500}, {-976, -976}, {-977, -976}};
    for (const auto& c : kCases) {
        View().SetScroll(c.x, -100);
        EXPECT_EQ(View().GetScroll().X, c.want) << c.x;
    }
    View().SetScroll(-500, -800);
    EXPECT_EQ(View().GetScroll().Y, -732) << "768 - 1500";

    // Clouds first stood at (200, 100) (their first child): each axis keeps half of the
    // scroll's share of the map left beyond the view.
    View().SetScroll(-400, -200);
    const CPoint2f clouds = Scene().GetGroup(Id("clouds"))->GetPosition();
    EXPECT_FLOAT_EQ(clouds.X, (1.0f - 0.5f * -400.0f / (1024.0f - 2000.0f)) * 200.0f + 400.0f);
    EXPECT_FLOAT_EQ(clouds.Y, (1.0f - 0.5f * -200.0f / (768.0f - 1500.0f)) * 100.0f + 200.0f);

    // The scaled map width is truncated: at 0.7 the map is 1400 wide.
    View().SetZoom(0.7f, 0, 0);
    View().SetScroll(-1000, 0);
    EXPECT_EQ(View().GetScroll().X, 1024 - static_cast<int>(2000 * 0.7f));

    // Zoomed out to half, the map is 1000 wide: narrower than the screen, so no scroll.
    View().SetZoom(0.5f, 0, 0);
    View().SetScroll(-10, 0);
    EXPECT_EQ(View().GetScroll().X, 0);
    EXPECT_FLOAT_EQ(View().GetMinZoom(), 768.0f / 1500.0f);
    EXPECT_FLOAT_EQ(View().GetMaxZoom(), 2000.0f / 1024.0f);
}

TEST_F(MapViewTest, AMapNoWiderThanTheScreenNeverScrollsAndAMapOfTheViewsSizeKeepsItsClouds) {
    EditScene({{"offset=\"1000 750\" size=\"2000 1500\"", "offset=\"400 384\" size=\"800 768\""}});
    Profile({});
    Open();
    for (float x : {5.0f, -10.0f, -500.0f}) {
        View().SetScroll(x, -10);
        EXPECT_EQ(View().GetScroll(), CPoint2f(0, 0)) << x;
    }
    window = mwk::misc::CRefHandle<game::CMapWindow>();
    env.top = mwk::core::CAppWindowRef();

    // 1024 x 768, the size of the view: the parallax divides by 0 on both axes.
    EditScene({{"offset=\"400 384\" size=\"800 768\"", "offset=\"512 384\" size=\"1024 768\""}});
    Open();
    View().SetScroll(-10, -10);
    const CPoint2f clouds = Scene().GetGroup(Id("clouds"))->GetPosition();
    EXPECT_EQ(clouds, CPoint2f(200, 100)) << "no parallax, and no NaN";
}

TEST_F(MapViewTest, ZoomKeepsThePointUnderTheFingerAndCentringGoesBackToZoomOne) {
    // Every mission starred: the map window's guidance never re-centres the map here.
    Profile({1, 2, 3, 4, 5});
    Open();
    View().SetScroll(-300, -100);
    const auto under = [&](float x, float y) {
        const CPoint2f s = View().GetScroll();
        return CPoint2f((x - s.X) / View().GetZoom(), (y - s.Y) / View().GetZoom());
    };
    const CPoint2f before = under(300, 200);
    View().SetZoom(2, 300, 200);
    EXPECT_EQ(View().GetZoom(), 2.0f);
    EXPECT_EQ(under(300, 200), before);

    View().CenterOnMission(4);
    EXPECT_EQ(View().GetZoom(), 1.0f);
    EXPECT_EQ(View().GetScroll(), CPoint2f(512 - 900, 384 - 420));
    EXPECT_EQ(View().GetMissionPosition(4), CPoint2f(512, 384));
    View().CenterOnMission(1);
    EXPECT_EQ(View().GetScroll(), CPoint2f(0, 384 - 400)) << "clamped at the left edge";

    const CPoint2f kept = View().GetScroll();
    View().CenterOnMission(50);
    View().CenterOnMission(7);
    EXPECT_EQ(View().GetScroll(), kept) << "no marker holds them";
    EXPECT_EQ(View().GetMissionPosition(50), CPoint2f(0, 0));

    // A tap maps through the scroll and the zoom onto the marker under it.
    View().CenterOnMission(4);
    View().SetZoom(2, 100, 100);
    const CPoint2f at = View().GetMissionPosition(4);
    Frame();
    EXPECT_TRUE(View().OnTap(static_cast<int>(at.X), static_cast<int>(at.Y), ""));
    Frames(12);
    EXPECT_EQ(window->GetLastMissionTap(), 4);
    EXPECT_FALSE(View().OnTap(static_cast<int>(at.X) + 300, static_cast<int>(at.Y) + 300, "")) << "the bare map";
}

TEST_F(MapViewTest, HousesOpenWithTheirBuildingTypeAndTheUpgradeBarFollowsTheHouse) {
    Profile({1, 2});
    Open();
    // House 2's bar is there from the start; house 1's comes later.
    mwk::gui::CWidgetRef bar(new mwk::gui::CWidget("progressbar_house_2"));
    bar->SetSize(100, 20);
    bar->AddChild(mwk::gui::CWidgetRef(new mwk::gui::CLabelWidget(nullptr, L"", "time")));
    auto* progress = new mwk::gui::CProgressBarWidget("progress");
    bar->AddChild(mwk::gui::CWidgetRef(progress));
    window->AddChild(bar);
    struct Upgrade {
        int elapsed = 0, total = 0;
        bool running = false;
    } upgrades[11];
    game::CMapView::SetHouseUpgradeQuery([&](int n, int& elapsed, int& total) {
        elapsed = upgrades[n].elapsed;
        total = upgrades[n].total;
        return upgrades[n].running;
    });
    upgrades[0] = {10, 20, true};
    upgrades[1] = {30, 120, true};
    Frame();
    EXPECT_EQ(View().GetHouse(1)->GetState(), 1);
    EXPECT_EQ(View().GetHouse(2)->GetState(), 1);
    EXPECT_EQ(View().GetHouse(3)->GetState(), 0) << "mission 3 has no star: its building type is locked";
    EXPECT_EQ(View().GetHouse(4), nullptr);

    EXPECT_EQ(bar->GetFlags() & mwk::gui::WF_HIDDEN, 0u);
    const CPoint2f house = View().GetHousePosition(2);
    EXPECT_FLOAT_EQ(bar->GetPos().X, house.X - 50);
    EXPECT_FLOAT_EQ(bar->GetPos().Y, house.Y - 20 - 100 * 0.5f);
    EXPECT_FLOAT_EQ(progress->GetProgress(), 0.25f);
    EXPECT_EQ(static_cast<mwk::gui::CLabelWidget*>(bar->FindChild("time", false).Get())->GetText(),
              game::FormatDuration(90));

    // Where the bar stands as the map scrolls and zooms is judged on the drawn frame
    // (MapHouseBarTest).

    upgrades[1].running = false;
    Frame();
    EXPECT_NE(bar->GetFlags() & mwk::gui::WF_HIDDEN, 0u) << "idle";

    mwk::gui::CWidgetRef late(new mwk::gui::CWidget("progressbar_house_1"));
    window->AddChild(late);
    Frame();
    EXPECT_EQ(late->GetFlags() & mwk::gui::WF_HIDDEN, 0u) << "looked up again and shown";

    EXPECT_EQ(View().GetHousePosition(4), CPoint2f(0, 0)) << "no such house";
    EXPECT_EQ(View().GetHousePosition(0), CPoint2f(0, 0));
    EXPECT_EQ(View().GetHousePosition(12), CPoint2f(0, 0));
}

TEST_F(MapViewTest, TheAvatarJumpsWhenIdleOnlyWithoutAChildWindowAndWalksToANewMission) {
    Profile({1, 2});
    Open();
    game::CMapAvatarObject* avatar = View().GetPlayerAvatar();
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(View().GetAvatarMission(), 3);
    const CPoint2f home(700, 380 - 0.75f * 48);
    // The view alone: the map window would settle the changed quest list at once.
    const auto viewFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            qe_test::Tick(16);
            View().Update();
        }
    };
    viewFrames(50);  // the first jump is over
    EXPECT_EQ(avatar->GetPosition(), home);
    EXPECT_FALSE(Hidden(avatar));

    // While the quest list has changed (as read with the user state) the avatar waits.
    ASSERT_TRUE(profile->HasQuestListChanged());
    viewFrames(400);
    EXPECT_EQ(avatar->GetPosition(), home);
    profile->ClearQuestListChanged();

    // Idle, it jumps every 5 seconds: the first frame past 4999 ms starts the next jump.
    auto nextJump = [&] {
        for (int i = 0; i < 400; ++i) {
            Frame();
            if (avatar->GetPosition().Y != home.Y) return mwk::core::CTimeSystem::Instance()->FindGroup("app")->m_Time;
        }
        return -1;
    };
    const std::int32_t first = nextJump();
    ASSERT_GT(first, 0);
    Frames(50);
    const std::int32_t second = nextJump();
    EXPECT_GE(second - first, 5000);
    EXPECT_LE(second - first, 5000 + 2 * 16);
    Frames(50);

    // With a dialog over the map nothing starts.
    game::CWindowRef dialog(new game::CWindow());
    window->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    for (int i = 0; i < 400; ++i) {
        Frame();
        ASSERT_EQ(avatar->GetPosition(), home) << "frame " << i;
    }
    window->CloseChildWindow();
    Frame();

    View().SelectMission(2, false);
    Frame();
    EXPECT_TRUE(View().IsAvatarMoving());
    EXPECT_EQ(View().GetAvatarMission(), 2);
    Frames(70);
    EXPECT_FALSE(View().IsAvatarMoving());
    EXPECT_EQ(avatar->GetPosition(), CPoint2f(500, 420 - 0.75f * 48));

    View().SelectMission(1, true);
    EXPECT_EQ(avatar->GetPosition(), CPoint2f(300, 400 - 0.75f * 48)) << "at once";
    EXPECT_EQ(View().GetAvatarMission(), 1);
}

TEST_F(MapViewTest, FriendsStandOnTheirMissionsSpreadAndLiftedWithBuiltInPictures) {
    Profile({1, 2},
            R"([{"fid":"3","mission_id":2,"type":1},{"fid":"8","mission_id":2,"type":1},
                {"fid":"t","mission_id":1000,"type":0},{"fid":"z","mission_id":0,"type":0},
                {"fid":"a","mission_id":3,"type":0},{"fid":"b","mission_id":3,"type":0},
                {"fid":"c","mission_id":3,"type":0},{"fid":"d","mission_id":3,"type":0},
                {"fid":"e","mission_id":3,"type":0},{"fid":"f","mission_id":3,"type":0}])");
    Open();
    Frame();
    const auto& friends = View().GetFriendAvatars();
    ASSERT_EQ(friends.size(), 10u);
    auto find = [&](const std::string& id) -> const game::CMapView::FriendAvatar& {
        for (const auto& f : friends)
            if (f.id == id) return f;
        ADD_FAILURE() << id;
        return friends.front();
    };
    ASSERT_NE(find("3").avatar, nullptr);
    EXPECT_EQ(find("3").avatar->GetKind(), game::CMapAvatarObject::KindFakeFriend);
    EXPECT_EQ(find("3").avatar->GetPhotoId(), "fake_3");
    EXPECT_EQ(find("8").avatar->GetKind(), game::CMapAvatarObject::KindFriend);
    EXPECT_EQ(find("8").avatar->GetPhotoId(), "");
    EXPECT_TRUE(Hidden(find("t").avatar)) << "the tournament's mission has no marker";
    EXPECT_TRUE(Hidden(find("z").avatar));

    // Mission 2 lies below the player's highest open mission (3): lifted 25 more.
    std::vector<float> onTwo;
    for (const char* id : {"3", "8"}) onTwo.push_back(find(id).avatar->GetPosition().X);
    std::sort(onTwo.begin(), onTwo.end());
    EXPECT_EQ(onTwo, (std::vector<float>{500, 510}));
    for (const char* id : {"3", "8"}) {
        const CPoint2f p = find(id).avatar->GetPosition();
        EXPECT_FLOAT_EQ(p.Y, 420 - 36 - (p.X - 500) - 25);
    }
    // On the player's own mission: one step for the player, at most five in all.
    std::vector<float> onThree;
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) {
        const CPoint2f p = find(id).avatar->GetPosition();
        onThree.push_back(p.X - 700);
        EXPECT_FLOAT_EQ(p.Y, 380 - 36 - (p.X - 700));
    }
    std::sort(onThree.begin(), onThree.end());
    EXPECT_EQ(onThree, (std::vector<float>{10, 20, 30, 40, 50, 50}));

    // Dropped avatars leave the scene; the next frame makes them again.
    View().ResetAvatarPhotos(true);
    EXPECT_TRUE(View().GetFriendAvatars().empty());
    Frame();
    EXPECT_EQ(View().GetFriendAvatars().size(), 10u);
    Frame();
    int inScene = 0;
    for (qe::CSceneObject* o : Scene().GetLiveObjects())
        if (auto* a = dynamic_cast<game::CMapAvatarObject*>(o); a && a->GetKind() >= game::CMapAvatarObject::KindFriend)
            ++inScene;
    EXPECT_EQ(inScene, 10);

    // Dropped again before the new ones are in the scene: nothing is left behind.
    View().ResetAvatarPhotos(true);
    Frame();
    View().ResetAvatarPhotos(true);
    Frames(2);
    EXPECT_EQ(View().GetFriendAvatars().size(), 10u);
}

TEST_F(MapViewTest, TapCallbacksGiveWayToTutorialTipsAndTheAvatarsTapIsNeverConsumed) {
    std::filesystem::create_directories(dir.path() / "project");
    std::filesystem::copy_file(mwk_test::fixture("game/tutorial_done.xml"), dir.path() / "project/tutorial.xml",
                               std::filesystem::copy_options::overwrite_existing);
    Profile({1, 2});
    Open();
    Frame();
    game::CMapView& view = View();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    // The fixture's file has every step done; a done step shows no tip.
    tutorial->GetStep("description1_map")->Reset();
    tutorial->GetStep("powder_production_map")->Reset();

    ASSERT_TRUE(tutorial->ShowTipWidgetAt("description1_map", window.Get(), 0, 0, false));
    EXPECT_FALSE(game::CMapView::OnHouseTap(view.GetHouse(2), &view)) << "another tip: not consumed";
    EXPECT_FALSE(game::CMapView::OnStoneTap(view.GetStone(1), &view));
    EXPECT_NE(dynamic_cast<game::CTipWindow*>(window->GetChild()), nullptr) << "no dialog while a tip is shown";
    EXPECT_EQ(window->GetLastHouseTap(), 0);
    ASSERT_TRUE(tutorial->ShowTipWidgetAt("powder_production_map", window.Get(), 0, 0, false));
    EXPECT_TRUE(game::CMapView::OnHouseTap(view.GetHouse(2), &view));
    EXPECT_EQ(window->GetLastHouseTap(), 2);
    tutorial->GetShownTip()->Hide();
    window->CloseChildWindow();  // a tip window goes by the player or its parent

    EXPECT_TRUE(game::CMapView::OnStoneTap(view.GetStone(1), &view));
    EXPECT_NE(dynamic_cast<game::CUnderconstructionDialog*>(window->GetChild()), nullptr);
    window->CloseChildWindow();

    EXPECT_FALSE(game::CMapView::OnAvatarTap(view.GetPlayerAvatar(), &view)) << "never consumed";
    EXPECT_EQ(window->GetLastMissionTap(), 3) << "the avatar's mission";
}

TEST_F(MapViewTest, AmbientAnimationsRunOnTheirOwnDrawnSchedulesAndAMissingImageIsReported) {
    Profile({1});
    Open();
    qe_test::Tick(13000);  // the "app" time is past the longest pause
    // The first frame finds every entry overdue by far: rescheduled only, nothing looked up.
    mwk::core::CRandom::GetInstance().Script({0, 1, 2, 3, 4, 5, 6, 7, 100, 200, 300, 1000});
    Frame();
    const auto& ambient = View().GetAmbientAnimations();
    ASSERT_EQ(ambient.size(), 12u);
    const std::int32_t now = mwk::core::CTimeSystem::Instance()->FindGroup("app")->m_Time;
    const std::int32_t kDelay[] = {3000, 3001, 3002, 3003, 3004, 3005, 3006, 3007, 6100, 6200, 5300, 10000};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(ambient[i].nextTime, now + kDelay[i]) << ambient[i].imageId.Str();
    EXPECT_TRUE(qe_test::Boxes().empty());

    // "fish_ef_2" is not in the scene: when it is due the scene says so, and the map goes on.
    for (int i = 0; i < 700 && qe_test::Boxes().empty(); ++i) Frame();
    ASSERT_FALSE(qe_test::Boxes().empty());
    EXPECT_NE(qe_test::Boxes().front().text.find("fish_ef_2"), std::string::npos) << qe_test::Boxes().front().text;
    for (const auto& a : ambient) {
        EXPECT_GT(a.nextTime, mwk::core::CTimeSystem::Instance()->FindGroup("app")->m_Time - 16) << a.imageId.Str();
        EXPECT_LT(a.nextTime, mwk::core::CTimeSystem::Instance()->FindGroup("app")->m_Time + 12000);
    }
    Frames(5);
}

TEST_F(MapViewTest, AMapWithoutAvatarPrototypesOrMarkersForItsMissionsStillRuns) {
    EditScene({{"<group id=\"avatar\" ctype=\"map_avatar_class\"", "<group id=\"no_avatar\" ctype=\"map_avatar_class\""},
               {"<group id=\"avatar_friend\" ctype=\"map_avatar_class\"", "<group id=\"no_friend\" ctype=\"map_avatar_class\""},
               {"<group id=\"mission_state\"", "<group id=\"no_state\""}});
    Profile({1, 2}, R"([{"fid":"a","mission_id":2,"type":0}])");
    Open();
    EXPECT_EQ(View().GetPlayerAvatar(), nullptr);
    EXPECT_EQ(View().GetMarker(1), nullptr);
    Frames(10);
    ASSERT_EQ(View().GetFriendAvatars().size(), 1u) << "a record without an avatar, made once";
    EXPECT_EQ(View().GetFriendAvatars()[0].avatar, nullptr);
    View().SelectMission(2, true);
    View().CenterOnCurrentMission();
    EXPECT_FALSE(View().IsAvatarMoving());
}

TEST_F(MapViewTest, TheMapDrawnThroughTheDeviceShowsMarkerOneOnItsPlaceholder) {
    Profile({1, 2});
    Open();
    qe_test::RenderProbe probe(1024, 768);
    ASSERT_TRUE(probe.started());
    Frame();
    View().CenterOnMission(1);
    ASSERT_EQ(View().GetScroll(), CPoint2f(0, -16));
    ASSERT_TRUE(probe.renderer().BeginFrame());
    window->Render(probe.renderer());
    const auto frame = probe.Frame();
    // Marker 1 (open) covers its placeholder at (300, 400) - 16 in y, under the avatar's foot.
    EXPECT_EQ(frame.at(300, 400 - 16 + 10) & 0xFFFFFFu, map_test::kMarkerOpen & 0xFFFFFFu);
    EXPECT_EQ(frame.at(900, 420 - 16) & 0xFFFFFFu, map_test::kMarkerClosed & 0xFFFFFFu) << "mission 4, closed";
    EXPECT_EQ(frame.at(1000, 40) & 0xFFFFFFu, map_test::kBackground & 0xFFFFFFu);
    EXPECT_EQ(frame.at(1000, 700) & 0xFFFFFFu, map_test::kBackground & 0xFFFFFFu);

    // Scrolled 400 to the left, mission 4's marker has moved with the map.
    View().SetScroll(-400, -16);
    ASSERT_TRUE(probe.renderer().BeginFrame());
    window->Render(probe.renderer());
    const auto scrolled = probe.Frame();
    EXPECT_EQ(scrolled.at(500, 420 - 16) & 0xFFFFFFu, map_test::kMarkerClosed & 0xFFFFFFu);
}

}  // namespace
