// The map's small windows on the shipped layouts: the level select window and its level
// widgets, the level requirements window (house, stars, the pasta tip of the shipped
// tutorial, the way to the house window), and the pinch zoom on the map view, down to the
// map drawn through the CPU device.
#include "map_fixture.h"

#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/maplevelrequirementswindow.h"
#include "src/game/map/maplevelselectwindow.h"
#include "src/game/map/maplevelwidget.h"
#include "src/game/map/mapzoomgesture.h"
#include "src/game/ui/downloaddialog.h"

#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine_log_capture.h"

#include <cmath>

namespace {

using map_test::CPoint2f;
using map_test::Id;
using map_test::MapTest;

class MapLevelWindowsTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        const std::filesystem::path ui = mwk_test::sourceDir() / "content/assets/ui.col";
        ASSERT_EQ(gui_test::AddGuiAsset(*mwk::res::CGuiFactory::GetInstance(), "gui",
                                        mwk_test::readFile(ui / "layouts.gui"), mwk_test::readFile(ui / "templates.gui")),
                  mwk::res::kResultOk);
        mwk::gui::CWidgetFactory::Instance()->Register(
                Id("map_level_widget"), mwk::gui::CWidgetFactory::Creator([]() -> mwk::gui::CWidget* {
                    return new game::CMapLevelWidget();
                }));
        std::filesystem::create_directories(dir.path() / "project");
        std::filesystem::copy_file(mwk_test::sourceDir() / "data/project/tutorial.xml",
                                   dir.path() / "project/tutorial.xml",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Presses a widget as a button does: "pressed" to its parent.
    static int Press(mwk::gui::CBaseWidget* widget) { return widget->GetParent()->OnEvent("pressed", widget); }
    static mwk::gui::CWidget* Find(mwk::gui::CBaseWidget* in, const char* name) {
        return dynamic_cast<mwk::gui::CWidget*>(in->FindChild(name, true).Get());
    }
    static std::wstring Text(mwk::gui::CBaseWidget* in, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(in->FindChild(name, true).Get());
        return label ? label->GetText() : L"<none>";
    }
    static bool Shown(mwk::gui::CBaseWidget* in, const char* name) {
        mwk::gui::CWidget* w = Find(in, name);
        return w && (w->GetFlags() & mwk::gui::WF_HIDDEN) == 0;
    }

    // Missions 2 to 4 need: the dairy (record id 3) at level 3, nothing, the pasta house at level 1.
    void ProfileWithNeeds() {
        Profile({1}, "", [](int mission, Json::Value& m) {
            if (mission == 2) {
                m["need_building_id"] = 4;
                m["need_building_level"] = 3;
            } else if (mission == 3) {
                m["need_building_id"] = 0;
                m["need_building_level"] = 2;
            } else if (mission == 4) {
                m["need_building_id"] = 2;
                m["need_building_level"] = 1;
            }
        });
    }
};

TEST_F(MapLevelWindowsTest, LevelSelectShowsTheMissionAndItsLevelButtonsStartTheirLevel) {
    Profile({1});
    Open();
    game::CMapLevelSelectWindow* select = game::CMapLevelSelectWindow::Open(window.Get(), 7);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(window->GetChild(), select);
    EXPECT_EQ(Text(select, "title"), L"Mission 7");
    const auto& size = select->GetActualSize();
    EXPECT_FLOAT_EQ(select->GetPos().X, (window->GetActualSize().width - size.width) / 2) << "centred";

    const mwk_test::LogCapture log;
    for (int level = 1; level <= 3; ++level) {
        const std::string id = "level_" + std::to_string(level);
        auto* widget = dynamic_cast<game::CMapLevelWidget*>(Find(select, id.c_str()));
        ASSERT_NE(widget, nullptr) << id;
        mwk::gui::CWidget* button = Find(widget, "btn");
        ASSERT_NE(button, nullptr) << "from the template 'map_level'";
        EXPECT_EQ(Text(widget, "number"), L"Level " + std::to_wstring(level)) << "the element's own children too, saying what the number counts";
        EXPECT_EQ(Press(button), 1);
        EXPECT_TRUE(log.contains("map: level (7, " + std::to_string(level) + ")")) << level;
    }
    EXPECT_EQ(select->OnEvent("pressed", Find(select, "title")), 0) << "another sender";
    Frame();
    EXPECT_EQ(window->GetChild(), select);

    EXPECT_EQ(Press(Find(select, "button_close")), 1);
    Frame();
    // Gone (the map's first tip, to tap away, may take its place: the profile has mission 1 only).
    EXPECT_EQ(dynamic_cast<game::CTipWindow*>(window->GetChild()) ? nullptr : window->GetChild(), nullptr);
    EXPECT_EQ(game::CMapLevelSelectWindow::Open(nullptr, 7), nullptr);
}

// A parent that notes what reaches it.
class Recorder : public mwk::gui::CWidget {
public:
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override {
        events.emplace_back(name, sender);
        return 1;
    }
    std::vector<std::pair<std::string, mwk::gui::CBaseWidget*>> events;
};

TEST_F(MapLevelWindowsTest, ALevelWidgetPassesOnlyThePressOfItsButtonWithItselfAsSender) {
    mwk::misc::CRefHandle<game::CMapLevelWidget> orphan(new game::CMapLevelWidget());
    mwk::gui::CWidgetRef orphanButton(new mwk::gui::CWidget("btn"));
    EXPECT_EQ(orphan->OnEvent("pressed", orphanButton.Get()), 0) << "no parent";

    mwk::misc::CRefHandle<Recorder> parent(new Recorder());
    mwk::misc::CRefHandle<game::CMapLevelWidget> level(new game::CMapLevelWidget());
    parent->AddChild(mwk::gui::CWidgetRef(level.Get()));
    mwk::gui::CWidgetRef button(new mwk::gui::CWidget("btn"));
    mwk::gui::CWidgetRef other(new mwk::gui::CWidget("other"));
    EXPECT_EQ(level->OnEvent("pressed", button.Get()), 1);
    EXPECT_EQ(level->OnEvent("value_changed", button.Get()), 0);
    EXPECT_EQ(level->OnEvent("pressed", other.Get()), 0);
    EXPECT_EQ(level->OnEvent("pressed", nullptr), 0);
    ASSERT_EQ(parent->events.size(), 1u);
    EXPECT_EQ(parent->events[0].first, "pressed");
    EXPECT_EQ(parent->events[0].second, level.Get());
}

TEST_F(MapLevelWindowsTest, RequirementsShowTheHouseItsLevelAsStarsOrHideTheHousePartsWithoutOne) {
    ProfileWithNeeds();
    game::CGameConstants& constants = game::CGameConstants::GetInstance();
    constants.houses[3].name = L"Dairy";
    constants.houses[3].icon_image = Id("house_icon_");
    mwk::graphics::CTexture* icon = pictures.Add("house_icon_3", [](int, int) { return 0xFF123456u; });
    Open();

    EXPECT_TRUE(game::CMapLevelRequirementsWindow::IsLevelLocked(2, 1));
    EXPECT_FALSE(game::CMapLevelRequirementsWindow::IsLevelLocked(3, 1)) << "no house needed";
    EXPECT_FALSE(game::CMapLevelRequirementsWindow::IsLevelLocked(1, 1)) << "a house at level 0 of level 0";
    EXPECT_FALSE(game::CMapLevelRequirementsWindow::IsLevelLocked(9, 1)) << "no record";

    game::CMapLevelRequirementsWindow* needs = game::CMapLevelRequirementsWindow::Open(window.Get(), 2, 1);
    ASSERT_NE(needs, nullptr);
    EXPECT_EQ(window->GetChild(), needs);
    EXPECT_EQ(Text(needs, "need_title"), L"Dairy");
    EXPECT_EQ(Text(needs, "need_count"), L"3");
    auto* image = dynamic_cast<mwk::gui::CImageWidget*>(Find(needs, "need_image"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetImage().GetTexture(), icon);
    for (const char* part : {"need_image", "need_count", "need_pad", "need_star"}) EXPECT_TRUE(Shown(needs, part)) << part;
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Shown(needs, ("star" + std::to_string(n) + "_on").c_str()), n <= 3);
        EXPECT_EQ(Shown(needs, ("star" + std::to_string(n) + "_off").c_str()), n > 3);
    }
    EXPECT_EQ(Find(needs, "button_play")->GetFlags() & mwk::gui::WF_DISABLED, 0u);
    EXPECT_FALSE(game::CTutorialManager::GetInstance()->HasShownTip()) << "the tip is the pasta house's";
    EXPECT_EQ(Press(Find(needs, "button_close")), 1);
    Frame();
    // Gone (the map's first tip, to tap away, may take its place: the profile has mission 1 only).
    EXPECT_EQ(dynamic_cast<game::CTipWindow*>(window->GetChild()) ? nullptr : window->GetChild(), nullptr);

    game::CMapLevelRequirementsWindow* none = game::CMapLevelRequirementsWindow::Open(window.Get(), 3, 1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Text(none, "need_title"), L"");
    for (const char* part : {"need_image", "need_count", "need_pad", "need_star"}) EXPECT_FALSE(Shown(none, part)) << part;
    EXPECT_TRUE(Shown(none, "star2_on"));
    EXPECT_FALSE(Shown(none, "star3_on"));

    // Without a record the window stays empty and its play button stays off.
    game::CMapLevelRequirementsWindow* unknown = game::CMapLevelRequirementsWindow::Open(window.Get(), 9, 1);
    ASSERT_NE(unknown, nullptr);
    EXPECT_NE(Find(unknown, "button_play")->GetFlags() & mwk::gui::WF_DISABLED, 0u);
    EXPECT_EQ(game::CMapLevelRequirementsWindow::Open(nullptr, 2, 1), nullptr);
}

TEST_F(MapLevelWindowsTest, ThePastaTipPointsAtPlayOnceHoldsTheOtherButtonsAndPlayOpensTheHouseWindow) {
    ProfileWithNeeds();
    Open();
    ASSERT_TRUE(game::CMapLevelRequirementsWindow::IsLevelLocked(4, 1));
    game::CMapLevelRequirementsWindow* needs = game::CMapLevelRequirementsWindow::Open(window.Get(), 4, 1);
    ASSERT_NE(needs, nullptr);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    ASSERT_TRUE(tutorial->IsTipShown("pasta_required"));
    EXPECT_EQ(tutorial->GetShownTip(), needs->GetTip());
    needs->Fill();
    EXPECT_EQ(tutorial->GetShownTip(), needs->GetTip()) << "shown once";

    EXPECT_EQ(Press(Find(needs, "button_close")), 1);
    Frame();
    EXPECT_EQ(window->GetChild(), needs) << "held while the tip shows";

    EXPECT_EQ(Press(Find(needs, "button_play")), 1);
    Frame();
    auto* house = dynamic_cast<game::CMapHouseProcessWindow*>(window->GetChild());
    ASSERT_NE(house, nullptr) << "the house window's place";
    EXPECT_EQ(house->GetProductions()[1], 1) << "the pasta house's chain";
    EXPECT_FALSE(tutorial->IsTipShown("pasta_required")) << "the tip went with its window";
    window->CloseChildWindow();
    Frame();
    // Gone (the map's first tip, to tap away, may take its place: the profile has mission 1 only).
    EXPECT_EQ(dynamic_cast<game::CTipWindow*>(window->GetChild()) ? nullptr : window->GetChild(), nullptr);

    // Not done yet: the tip comes back with the window. Once another tip has taken the screen,
    // the buttons close the window again, and that other tip stays.
    needs = game::CMapLevelRequirementsWindow::Open(window.Get(), 4, 1);
    ASSERT_TRUE(tutorial->IsTipShown("pasta_required"));
    // Over the map as a widget: a tip window would take the requirements window's place.
    ASSERT_TRUE(tutorial->ShowTipWindow("description1_map", window.Get(), 0, 0, false, false));
    EXPECT_EQ(Press(Find(needs, "button_close")), 1);
    Frame();
    // Gone (the map's first tip, to tap away, may take its place: the profile has mission 1 only).
    EXPECT_EQ(dynamic_cast<game::CTipWindow*>(window->GetChild()) ? nullptr : window->GetChild(), nullptr);
    EXPECT_TRUE(tutorial->IsTipShown("description1_map"));
}

TEST_F(MapLevelWindowsTest, APinchZoomsFromItsStartZoomAboveTheSmallestAndUpToTheLargest) {
    Profile({1, 2, 3, 4});
    Open();
    game::CMapView& view = View();
    const float min = view.GetMinZoom(), max = view.GetMaxZoom();
    ASSERT_LT(min, 1.0f);
    ASSERT_GT(max, 1.0f);
    game::CMapZoomGesture pinch(&view);
    EXPECT_FALSE(pinch.IsActive());

    pinch.Begin({400, 300}, min);
    EXPECT_TRUE(pinch.IsActive());
    EXPECT_EQ(view.GetZoom(), 1.0f) << "exactly the smallest zoom is refused";
    pinch.Change({400, 300}, max);
    EXPECT_EQ(view.GetZoom(), max) << "exactly the largest is taken";
    pinch.Change({400, 300}, max * 1.01f);
    EXPECT_EQ(view.GetZoom(), max);
    pinch.Change({400, 300}, 0.9f);
    EXPECT_FLOAT_EQ(view.GetZoom(), 0.9f) << "from the zoom at the start, not the current one";
    pinch.End({400, 300}, 0.8f);
    EXPECT_FLOAT_EQ(view.GetZoom(), 0.8f);
    EXPECT_FALSE(pinch.IsActive());

    // The next pinch starts from 0.8; the scene point under the fingers stays put.
    view.SetScroll(-300, -200);
    const auto under = [&](float x, float y) {
        const CPoint2f s = view.GetScroll();
        return CPoint2f((x - s.X) / view.GetZoom(), (y - s.Y) / view.GetZoom());
    };
    const CPoint2f before = under(500, 350);
    pinch.Begin({500, 350}, 1.0f);
    pinch.Change({500, 350}, 1.5f);
    EXPECT_FLOAT_EQ(view.GetZoom(), 1.2f);
    EXPECT_NEAR(under(500, 350).X, before.X, 0.01f);
    EXPECT_NEAR(under(500, 350).Y, before.Y, 0.01f);
    pinch.End({500, 350}, 1.5f);

    game::CMapZoomGesture nothing(nullptr);
    nothing.Begin({0, 0}, 2.0f);
    nothing.End({0, 0}, 2.0f);
    EXPECT_FALSE(nothing.IsActive());
}

TEST_F(MapLevelWindowsTest, APinchScalesTheDrawnMapAboutThePinchPoint) {
    Profile({1, 2});
    // The map's guided steps done: no tip holds the pinch.
    for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                             "powder_production_map", "user_close_powder_window", "user_select_third_level",
                             "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
        game::CTutorialManager::GetInstance()->GetStep(step)->SetDone(true);
    Open();
    qe_test::RenderProbe probe(1024, 768);
    ASSERT_TRUE(probe.started());
    Frame();
    View().CenterOnMission(4);
    const auto draw = [&] {
        EXPECT_TRUE(probe.renderer().BeginFrame());
        window->Render(probe.renderer());
        return probe.Frame();
    };
    const CPoint2f marker = View().GetMissionPosition(4);  // the closed marker of mission 4, 40 x 40
    const auto before = draw();
    ASSERT_EQ(before.at(static_cast<int>(marker.X), static_cast<int>(marker.Y)) & 0xFFFFFFu,
              map_test::kMarkerClosed & 0xFFFFFFu);
    // A pinch 60 px left of the marker's middle, to 1.8 times the size, as the map window gets
    // it: a press on the bare map, then the gesture's begin, change and end.
    const mwk::gui::CPoint2i at{static_cast<int>(marker.X) - 60, static_cast<int>(marker.Y)};
    window->OnMouseDown(at, 0, 0, 0);
    ASSERT_FALSE(window->IsPressOnWidget());
    EXPECT_TRUE(window->OnGestureD(at, 1.0f, nullptr, 1, 0));
    EXPECT_TRUE(window->OnGestureD(at, 1.4f, nullptr, 2, 0));
    EXPECT_TRUE(window->OnGestureD(at, 1.8f, nullptr, 3, 0));
    ASSERT_FLOAT_EQ(View().GetZoom(), 1.8f);
    const auto after = draw();
    const auto colour = [](const auto& frame, float x, float y) {
        return frame.at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))) & 0xFFFFFFu;
    };
    // The marker's middle moved to 1.8 times its distance from the pinch point, and it is 1.8
    // times as wide (72 px): 30 px off its new middle is still the marker, where it was not before.
    const float mx = static_cast<float>(at.x) + 1.8f * 60.0f, my = marker.Y;
    EXPECT_EQ(colour(after, mx, my), map_test::kMarkerClosed & 0xFFFFFFu);
    EXPECT_EQ(colour(after, mx + 30, my), map_test::kMarkerClosed & 0xFFFFFFu);
    EXPECT_EQ(colour(after, mx - 30, my), map_test::kMarkerClosed & 0xFFFFFFu);
    EXPECT_NE(colour(before, marker.X + 30, marker.Y), map_test::kMarkerClosed & 0xFFFFFFu);
    EXPECT_EQ(colour(after, mx + 42, my), map_test::kBackground & 0xFFFFFFu);
    EXPECT_EQ(colour(after, static_cast<float>(at.x), my), colour(before, static_cast<float>(at.x), my))
            << "the pinch point keeps its pixel";
    EXPECT_NEAR(View().GetMissionPosition(4).X, mx, 0.01f);
    EXPECT_NEAR(View().GetMissionPosition(4).Y, my, 0.01f);
}

}  // namespace
