// The game on every screen shape a player may have, 5:4 to 21:9, with the shipped content, a new
// account and the shipped tutorial: the main menu, the intro that Play starts, the map as a new
// and as a returning player sees it, and the start of every shipped level. On each, every button
// of the screen lies inside it and nothing else takes its press; the place a shown tip points at
// lies inside the screen and under no other widget; the field's buildings lie under none of the
// level's widgets; and the map covers the whole screen (the renderer letterboxes nothing, and the
// map's picture reaches every edge). On the drawn frames of the menu, the intro, the map and
// every level start neither screen edge is black; on the levels' the bars reach both edges in
// their own colours, the fader darkens every column outside the start dialog and the pause menu,
// and the goals tip's highlight frames the goals and lets their icons show. One world per screen
// size plays through all of them.
#include "drawn_frame.h"
#include "screen_world.h"

#include "src/game/app/mainmenuwindow.h"
#include "src/game/app/screens.h"
#include "src/game/app/splashwindow.h"
#include "src/game/level/depot.h"
#include "src/game/level/gamemenudialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/house.h"
#include "src/game/level/levelview.h"
#include "src/game/level/listboxwidget.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/level/well.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/clientsdk.h"

#include "engine/core/textconv.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/basewindow.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/imagewidget.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "ZmqPeer.h"

#include <gtest/gtest.h>
#include <win32/window.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace {

using mwk::gui::CBaseWidget;
using mwk::misc::CPoint2f;

using screen_test::Box;
using screen_test::BoxOf;
using screen_test::Frame;
using screen_test::Hidden;
using screen_test::PathOf;
using screen_test::PixelAt;

// A widget that puts pixels on the screen: not a plain container, a window or the goals strip,
// and not fully transparent. The pointers of a tip and the map's arrow point at a place, they
// do not cover it.
bool Draws(const CBaseWidget* w) {
    if (typeid(*w) == typeid(mwk::gui::CWidget) || dynamic_cast<const mwk::gui::CBaseWindow*>(w) ||
        dynamic_cast<const game::CListBoxWidget*>(w) || dynamic_cast<const game::CTipWidget*>(w))
        return false;
    if (auto* image = dynamic_cast<const mwk::gui::CImageWidget*>(w); image && !image->GetImage().GetTexture())
        return false;  // no picture (a window's empty background)
    // The goals' highlight frames them: what it lets show is looked at on the drawn frame.
    const std::string name = w->GetName().Str();
    return name != "arrow" && name != "finger" && name != "goals_tutor_fx" && w->GetColor().a != 0;
}

bool TakesPresses(const CBaseWidget* w) { return dynamic_cast<const mwk::gui::CButtonWidget*>(w) != nullptr; }

// The first widget in drawing order from the top (a parent's first child is drawn last) under
// the point that `counts`, within `root` and the windows over it; null when none.
const CBaseWidget* TopmostIn(const CBaseWidget* w, const CPoint2f& p, const std::function<bool(const CBaseWidget*)>& counts) {
    if (Hidden(w)) return nullptr;
    for (const auto& child : w->GetChildren())
        if (const CBaseWidget* hit = TopmostIn(child.Get(), p, counts)) return hit;
    return counts(w) && BoxOf(w).Contains(p) ? w : nullptr;
}

const CBaseWidget* Topmost(const mwk::gui::CBaseWindow* root, const CPoint2f& p,
                           const std::function<bool(const CBaseWidget*)>& counts) {
    std::vector<const mwk::gui::CBaseWindow*> chain;
    for (const mwk::gui::CBaseWindow* w = root; w && chain.size() < 100;
         w = dynamic_cast<const mwk::gui::CBaseWindow*>(w->GetChildWindow().Get()))
        chain.push_back(w);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (const CBaseWidget* hit = TopmostIn(*it, p, counts)) return hit;
        if (dynamic_cast<const game::CGameWindow*>(*it)) break;  // a level covers the map beneath
    }
    return nullptr;
}

bool Within(const CBaseWidget* w, const CBaseWidget* ancestor) {
    for (; w; w = w->GetParent())
        if (w == ancestor) return true;
    return false;
}

void CollectButtons(const CBaseWidget* w, std::vector<const CBaseWidget*>& out) {
    if (Hidden(w) || (w->GetFlags() & mwk::gui::WF_DISABLED)) return;
    if (auto* button = dynamic_cast<const mwk::gui::CButtonWidget*>(w)) {
        if (!button->IsButtonDisabled()) out.push_back(w);
        return;
    }
    if (dynamic_cast<const game::CTipWidget*>(w)) return;  // a tip's own parts go with the tip
    for (const auto& child : w->GetChildren()) CollectButtons(child.Get(), out);
}

// Where a building stands: the middle of its largest shown part (a group's own place is
// that of its first part, which need not be shown); false when nothing of it shows.
bool PlaceOf(const qe::CSceneObject* object, CPoint2f& at, float& area) {
    if (object->HasAnyFlag(qe::CSceneObject::FlagHidden)) return false;
    bool found = false;
    if (auto* group = dynamic_cast<const qe::CGroupObject*>(object)) {
        for (const qe::CSceneObject* child : group->GetChildren()) found = PlaceOf(child, at, area) || found;
        return found;
    }
    const CPoint2f size = object->GetSize();
    if (size.X * size.Y <= area) return false;
    area = size.X * size.Y;
    at = object->GetPosition();
    return true;
}

class ScreenFitTest : public level_test::ScreenDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScreenDesktopTest::SetUp());
        world.KeepShippedTutorial();
        ASSERT_TRUE(world.Start()) << world.Error();
        // The platform's client-SDK host: it gives the player's identity, which Play signs in
        // with.
        zmq_peer::Mode mode;
        ASSERT_TRUE(zmq_peer::Mode::Parse("sdk", mode));
        sdk = std::make_unique<zmq_peer::Peer>(mode);
        std::ofstream(world.RunDir() / "VemiraSDKData.bin") << sdk->port() << "\n";
        ResetClientSDKForTests(world.RunDir().string(), 1000);
        auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
        ASSERT_NE(app, nullptr);
        renderer = &app->GetRenderer();
        ExpectScreen(true);
    }
    void TearDown() override {
        ScreenDesktopTest::TearDown();
        sdk.reset();
        ResetClientSDKForTests("", 1000);
    }
    void ExpectScreen(bool fullscreen) {
        ASSERT_EQ(renderer->IsFullscreen(), fullscreen);
        ASSERT_EQ(renderer->GetWidth(), static_cast<std::uint32_t>(GetParam().width));
        ASSERT_EQ(renderer->GetHeight(), static_cast<std::uint32_t>(GetParam().height));
        screen = {0.0f, 0.0f, static_cast<float>(renderer->GetSourceWidth()),
                  static_cast<float>(renderer->GetSourceHeight())};
    }

    mwk::gui::CBaseWindow* Root() {
        return dynamic_cast<mwk::gui::CBaseWindow*>(world.App().GetRootWindow().Get());
    }
    bool OnScreen(const Box& b) const {
        constexpr float kSlack = 0.5f;  // rounding of anchored places
        return b.left >= screen.left - kSlack && b.top >= screen.top - kSlack && b.right <= screen.right + kSlack &&
               b.bottom <= screen.bottom + kSlack;
    }

    // Every button of the window taking the presses lies on the screen, and its middle takes
    // its press: no other button or window lies over it.
    void CheckButtons(const std::string& where) {
        std::vector<const CBaseWidget*> buttons;
        mwk::gui::CBaseWindow* top = Innermost();
        ASSERT_NE(top, nullptr) << where;
        CollectButtons(top, buttons);
        for (const CBaseWidget* button : buttons) {
            const Box b = BoxOf(button);
            EXPECT_TRUE(OnScreen(b)) << where << ": " << PathOf(button) << " at " << b.left << "," << b.top << " - "
                                     << b.right << "," << b.bottom << " off the screen";
            const CPoint2f middle{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
            const CBaseWidget* hit = Topmost(Root(), middle, [](const CBaseWidget* w) {
                return TakesPresses(w) || dynamic_cast<const mwk::gui::CBaseWindow*>(w) != nullptr;
            });
            // The window itself answers where nothing else does; a window over it does not.
            const bool ownWindow = hit == top;
            EXPECT_TRUE(ownWindow || Within(hit, button))
                    << where << ": " << PathOf(button) << " lies under " << (hit ? PathOf(hit) : "nothing");
        }
    }
    // The place a shown tip points at lies on the screen, with no drawn widget over it (its
    // own target, when that is a button or given as `target`, excepted).
    void CheckTip(const std::string& where, bool expectPointer, const CBaseWidget* target = nullptr) {
        game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
        const game::CTutorialTip::Handle tip = tutorial ? tutorial->GetShownTip() : game::CTutorialTip::Handle();
        CPoint2f p;
        if (!tip || !tip->GetPointedAt(p)) {
            EXPECT_FALSE(expectPointer) << where << ": no tip points anywhere";
            return;
        }
        const std::string name = std::string(where) + ", tip " + tip->GetName();
        EXPECT_TRUE(screen.Contains(p)) << name << ": points at " << p.X << "," << p.Y << " off the screen";
        const CBaseWidget* over = Topmost(Root(), p, &Draws);
        const CBaseWidget* button = over;
        while (button && !TakesPresses(button)) button = button->GetParent();
        if (target && over && Within(over, target)) button = target;
        EXPECT_TRUE(!over || button) << name << ": its place " << p.X << "," << p.Y << " lies under " << PathOf(over);
        if (over && !button) DrawFrame(std::string("covered-tip-") + tip->GetName());
    }
    // The level's buildings lie under none of its own widgets (a tip's place is CheckTip's).
    // A level paused by a tip may hold them in the air of their drop: looked at in play only.
    void CheckField(game::CGameWindow& level, const std::string& where) {
        game::CLevelView& view = level.GetLevelView();
        if (view.IsPaused() || view.GetStartStage() < 2) return;
        std::vector<const qe::CSceneObject*> buildings;
        for (const game::CHouse* house : view.GetHouses()) buildings.push_back(house);
        buildings.push_back(view.GetWell());
        buildings.push_back(view.GetDepot());
        for (const qe::CSceneObject* object : buildings) {
            CPoint2f place;
            float area = 0.0f;
            if (!object || !PlaceOf(object, place, area)) continue;
            const CPoint2f at = view.GetViewTransform().SceneToView(place);
            EXPECT_TRUE(screen.Contains(at)) << where << ": " << object->GetId().c_str() << " off the screen";
            const CBaseWidget* over = TopmostIn(&level, at, [](const CBaseWidget* w) {
                for (const CBaseWidget* up = w; up; up = up->GetParent())
                    if (dynamic_cast<const game::CTipWidget*>(up)) return false;
                return Draws(w);
            });
            EXPECT_EQ(over, nullptr) << where << ": " << object->GetId().c_str() << " at " << at.X << "," << at.Y
                                     << " lies under " << PathOf(over);
        }
    }
    // The renderer fills the window, and the map's picture every edge of the screen.
    void CheckMapCovers(game::CMapWindow& map, const std::string& where) {
        const mwk::misc::CRectF visible = renderer->GetVisibleRect();
        EXPECT_EQ(visible.x, 0.0f) << where << ": a band left and right";
        EXPECT_EQ(visible.y, 0.0f) << where << ": a band at the top and the bottom";
        game::CMapView* view = map.GetMapView();
        ASSERT_NE(view, nullptr);
        const CPoint2f scroll = view->GetScroll(), size = view->GetMapViewSize() * view->GetZoom();
        EXPECT_LE(scroll.X, screen.left) << where;
        EXPECT_LE(scroll.Y, screen.top) << where;
        EXPECT_GE(scroll.X + size.X, screen.right) << where << ": the map ends short of the right edge";
        EXPECT_GE(scroll.Y + size.Y, screen.bottom) << where << ": the map ends short of the bottom";
    }

    // The frame as a player sees it, drawn now; with MWK_SCREENFIT_FRAMES set to a folder it is
    // kept there as <size>-<what>.png, for a person to look at.
    Frame DrawFrame(const std::string& what) { return drawn.Draw(Size() + "-" + what); }
    void KeepFrame(const std::string& what) {
        if (const char* folder = std::getenv("MWK_SCREENFIT_FRAMES"); folder && *folder) DrawFrame(what);
    }

    // While the goals tip shows, its highlight frames the goal table, and each goal's icon looks
    // as it does without the highlight.
    void CheckGoalsSeen(game::CGameWindow& level, const std::string& where) {
        CBaseWidget* fx = level.GetChildWidget("goals_tutor_fx");
        CBaseWidget* table = level.GetChildWidget("aim_table");
        ASSERT_TRUE(fx && table) << where;
        ASSERT_FALSE(Hidden(fx)) << where << ": the goals tip shows no highlight";
        std::vector<const CBaseWidget*> icons;
        for (const auto& cell : table->GetChildren())
            if (!Hidden(cell.Get()))
                if (const auto* icon = dynamic_cast<const mwk::gui::CImageWidget*>(cell->FindChild(std::string_view("image"), false).Get());
                    icon && !Hidden(icon) && icon->GetImage().GetTexture())
                    icons.push_back(icon);
        ASSERT_FALSE(icons.empty()) << where << ": no goal shows";
        const Frame with = DrawFrame("goals-tip");
        fx->AddFlags(mwk::gui::WF_HIDDEN);
        const Frame without = DrawFrame("goals-tip-unlit");
        fx->SetFlags(fx->GetFlags() & ~mwk::gui::WF_HIDDEN);
        for (const CBaseWidget* icon : icons) {
            const Box b = BoxOf(icon);
            int covered = 0, seen = 0;
            for (int y = drawn.PixelY(with, b.top) + 2; y < drawn.PixelY(with, b.bottom) - 2; y += 2)
                for (int x = drawn.PixelX(with, b.left) + 2; x < drawn.PixelX(with, b.right) - 2; x += 2, ++seen)
                    covered += PixelAt(with, x, y).Near(PixelAt(without, x, y), 4) ? 0 : 1;
            EXPECT_LT(covered, seen / 10) << where << ": the goals tip's highlight covers " << covered << " of " << seen
                                          << " sampled pixels of the goal icon " << PathOf(icon);
        }
        // The highlight encloses the table: going out from each side of the table's box, across
        // most of that side, the frame differs from the unlit one close to it (the tip's pointer
        // may cross a side).
        const Box t = BoxOf(table);
        constexpr float kReach = 30.0f;  // design units
        constexpr int kLines = 9;
        struct Side {
            const char* name;
            float dx, dy;  // outward
        };
        for (const Side& side : {Side{"top", 0, -1}, Side{"bottom", 0, 1}, Side{"left", -1, 0}, Side{"right", 1, 0}}) {
            int enclosed = 0;
            for (int line = 1; line <= kLines; ++line) {
                const float f = static_cast<float>(line) / (kLines + 1);
                const float x = side.dx < 0 ? t.left : side.dx > 0 ? t.right : t.left + (t.right - t.left) * f;
                const float y = side.dy < 0 ? t.top : side.dy > 0 ? t.bottom : t.top + (t.bottom - t.top) * f;
                bool lit = false;
                for (float out = 2.0f; out <= kReach && !lit; out += 1.0f) {
                    const int px = drawn.PixelX(with, x + side.dx * out), py = drawn.PixelY(with, y + side.dy * out);
                    lit = !PixelAt(with, px, py).Near(PixelAt(without, px, py), 4);
                }
                enclosed += lit ? 1 : 0;
            }
            EXPECT_GT(enclosed, kLines / 2) << where << ": the goals tip's highlight shows beside the " << side.name
                                            << " side of the goal table on " << enclosed << " of " << kLines
                                            << " lines out from it";
        }
    }

    // The level's start as a player meets it: the dark-in and the field filling, the start
    // dialog (checked, then its Play pressed), and each tip in turn (one that points checked
    // first) seen to, until none is left and the level plays; a tip `awaited` comes later in the
    // start, which is played on until it has shown. With `drawDialog` the start dialog is looked
    // at on the drawn frame.
    void PlayTheStart(const std::string& where, std::string_view awaited = {}, bool drawDialog = false) {
        world.Frames(150);
        game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
        bool seen = awaited.empty();
        for (int round = 0; round < 20; ++round) {
            const game::CTutorialTip::Handle tip = tutorial ? tutorial->GetShownTip() : game::CTutorialTip::Handle();
            CPoint2f p;
            if (auto* dialog = dynamic_cast<game::CStartLevelDialog*>(Innermost())) {
                CheckButtons(where + " start dialog");
                if (tip) {
                    CheckTip(where + " start dialog", false);
                    tip->CompleteAndHide();
                    world.Frames(30);
                    continue;
                }
                if (drawDialog) {
                    const Frame frame = DrawFrame("start-dialog");
                    drawn.CheckEdgesDrawn(frame, where + " start dialog");
                    drawn.CheckFaderCovers(frame, dialog, where + " start dialog");
                    drawn.CheckFieldReachesBottom(frame, where + " start dialog");
                }
                ASSERT_TRUE(level_test::HoldPress(world, dialog->GetChildWidget("play"), 130)) << where;
                world.Frames(250);  // the buildings drop in once play starts
                continue;
            }
            if (!tip) {
                if (seen) return;
                world.Frames(250);
                continue;
            }
            seen = seen || awaited == tip->GetName();
            // A tip that points is checked, then done as the player does it; one that talks is
            // read. A tip window goes as the player's tap closes it (the level it paused resumes).
            if (std::string_view(tip->GetName()) == "level_goals") {
                // It points at the goals themselves, which its highlight must let show.
                game::CGameWindow* level = nullptr;
                for (mwk::gui::CBaseWindow* w = Root(); w && !level;
                     w = dynamic_cast<mwk::gui::CBaseWindow*>(w->GetChildWindow().Get()))
                    level = dynamic_cast<game::CGameWindow*>(w);
                ASSERT_NE(level, nullptr) << where << ": the goals tip shows over no level";
                CheckTip(where, true, level->GetChildWidget("aim_table"));
                CheckGoalsSeen(*level, where);
                ++goalTipsSeen;
            } else if (tip->GetPointedAt(p)) {
                CheckTip(where, true);
            }
            if (auto* window = dynamic_cast<game::CTipWindow*>(Innermost()))
                static_cast<game::CWindow*>(window)->Close();
            else
                tip->CompleteAndHide();
            world.Frames(250);
        }
    }
    game::CGameWindow* LevelOver(game::CMapWindow* map) {
        return dynamic_cast<game::CGameWindow*>(map->GetChildWindow().Get());
    }

    std::unique_ptr<zmq_peer::Peer> sdk;
    screen_test::DrawnFrame drawn{world};
    int goalTipsSeen = 0;
    mwk::graphics::CRenderer* renderer = nullptr;
    Box screen{};
};

TEST_P(ScreenFitTest, MenuMapAndEveryLevelStartFitTheScreen) {
    const std::string size = Size();
    game::CScreens& screens = game::CScreens::GetInstance();

    // The main menu: centred, drawn to both edges, its buttons reachable.
    screens.ShowMainMenu();
    world.Frames(5);
    auto* menu = dynamic_cast<game::CMainMenuWindow*>(Root());
    ASSERT_NE(menu, nullptr) << size;
    for (const char* name : {"logo_en", "play"}) {
        const Box b = BoxOf(menu->GetChildWidget(name));
        EXPECT_NEAR((b.left + b.right) / 2, screen.right / 2, 1.0f) << size << ": " << name << " off-centre";
    }
    drawn.CheckEdgesDrawn(DrawFrame("menu"), size + " main menu");
    CheckButtons(size + " main menu");

    // Play, pressed as a person presses it, starts a new player's intro: the video over the
    // menu's background, drawn to both edges.
    ASSERT_TRUE(world.PumpUntil([&] { return Innermost() == menu; })) << size << ": a window stays over the main menu";
    ASSERT_TRUE(level_test::HoldPress(world, menu->GetChildWidget("play"), 130)) << size;
    ASSERT_TRUE(world.PumpUntil([&] { return dynamic_cast<game::CStartWindow*>(Root()) != nullptr; }, 30000))
            << size << ": Play did not lead to the intro" << [&] {
                   const auto* still = dynamic_cast<game::CMainMenuWindow*>(Root());
                   return still ? " (play step " + std::to_string(still->GetPlayStep()) + ", profile error \"" +
                                          mwk::core::WideToUtf8(world.Profile().GetErrorText()) + "\")"
                                : std::string();
               }();
    world.Frames(30);  // half a second of the video
    ASSERT_TRUE(dynamic_cast<game::CStartWindow*>(Root()) && dynamic_cast<game::CStartWindow*>(Root())->IsIntroPlaying())
            << size << ": the intro is not playing";
    drawn.CheckEdgesDrawn(DrawFrame("intro"), size + " intro");

    // Once the video has played the map follows, and takes the new player straight into the
    // first level, its first tip up.
    ASSERT_TRUE(world.PumpUntil([&] { return dynamic_cast<game::CMapWindow*>(Root()) != nullptr; }))
            << size << ": the intro did not give way to the map";
    auto* map = dynamic_cast<game::CMapWindow*>(Root());
    ASSERT_TRUE(world.PumpUntil([&] { return LevelOver(map) != nullptr; })) << size;
    world.Frames(150);  // the dark-in and the field filling
    KeepFrame("new-player-level-1-1");
    CheckButtons(size + " level (1, 1) of a new player");
    CheckTip(size + " level (1, 1) of a new player", false);
    CheckField(*LevelOver(map), size + " level (1, 1) of a new player");

    // The start of every shipped level, each over the map as the map starts it.
    game::CNetworkProfile& profile = world.Profile();
    for (int mission = 1; mission <= 180; ++mission) {
        const game::MissionRecord* record = profile.GetMission(mission);
        if (!record || record->level_count <= 0) continue;
        for (int level = 1; level <= record->level_count; ++level) {
            const std::string where = size + " level (" + std::to_string(mission) + ", " + std::to_string(level) + ")";
            // The level before ends first, as a player leaves it for the map (the levels share
            // the scene), and whatever the map opens for it is closed.
            if (game::CGameWindow* before = LevelOver(map)) before->ExitToMap(before->GetMission(), before->GetLevelNumber());
            for (int i = 0; i < 30 && map->GetChildWindow(); ++i) {
                if (auto* w = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get());
                    w && !dynamic_cast<game::CGameWindow*>(w))
                    w->Close();
                world.Frame();
            }
            map->StartLevel(mission, level);
            if (mission == 1 && level == 1) {
                // The goals tip follows the depot's, which shows once the player has carried
                // products in: marked seen here, after the start's own tips (the last of them
                // the hungry animals'), and played through by the scripted player's road.
                PlayTheStart(where, "pets_hungry");
                game::CTutorialManager::GetInstance()->GetStep("depot1")->SetDone(true);
            }
            // The levels share the start dialog and the field: the dialog is looked at on the
            // drawn frame at each mission's first level.
            PlayTheStart(where, mission == 1 && level == 1 ? "level_goals" : "", level == 1);
            game::CGameWindow* window = LevelOver(map);
            ASSERT_NE(window, nullptr) << where;
            const Frame frame = DrawFrame("level-" + std::to_string(mission) + "-" + std::to_string(level));
            drawn.CheckEdgesDrawn(frame, where);
            drawn.CheckBarsReachEdges(frame, *window, where);
            CheckButtons(where);
            CheckTip(where, false);
            CheckField(*window, where);
            // The pause menu over the level of the third mission, as the player opens it.
            if (mission == 3 && level == 1) {
                ASSERT_TRUE(world.PumpUntil([&] { return !window->IsTipShown() && !window->GetLevelView().IsPaused(); }))
                        << where << ": a tip holds the level";
                ASSERT_TRUE(level_test::HoldPress(world, window->GetChildWidget("menu_button"), 130)) << where;
                auto* menu = dynamic_cast<game::CGameMenuDialog*>(Innermost());
                ASSERT_NE(menu, nullptr) << where << ": the menu button opened no pause menu";
                world.Frames(30);  // the fader's fade
                const Frame paused = DrawFrame("pause-menu");
                drawn.CheckEdgesDrawn(paused, where + " pause menu");
                drawn.CheckFaderCovers(paused, menu, where + " pause menu");
                ASSERT_TRUE(level_test::HoldPress(world, menu->GetChildWidget("continue"), 130)) << where;
                ASSERT_EQ(Innermost(), window) << where << ": the pause menu's continue left it open";
            }
            // Won, as the player who goes on to the next one has: it opens the next.
            ASSERT_TRUE(profile.CompleteMissionLevel(mission, level, true, 0, {})) << where;
        }
    }

    EXPECT_GT(goalTipsSeen, 0) << size << ": no level start showed the goals tip";

    // A returning player: the first mission won and the map's first steps seen, the map opened
    // again. Its powder house tip points at the house, which must be in view and free.
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    if (const game::CTutorialTip::Handle& tip = tutorial->GetShownTip()) tip->Hide();
    map->CloseChildWindow();
    ASSERT_TRUE(profile.CompleteMissionLevel(1, 1, true, 0, {})) << size;
    for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level"})
        tutorial->GetStep(step)->SetDone(true);
    screens.ShowMapWindow(false);
    world.Frames(3);
    map = dynamic_cast<game::CMapWindow*>(Root());
    ASSERT_NE(map, nullptr) << size;
    // The windows the map opens by itself (the daily bonus, notices) are closed as they come.
    auto closeOthers = [&] {
        if (auto* w = dynamic_cast<game::CWindow*>(map->GetChildWindow().Get())) w->Close();
    };
    ASSERT_TRUE(world.PumpUntil([&] {
        closeOthers();
        return tutorial->IsTipShown("powder_production_map");
    })) << size;
    world.Frames(2);
    KeepFrame("map-powder-tip");
    CheckTip(size + " returning player's map", true);
    CheckMapCovers(*map, size + " returning player's map");

    // Every step seen: the idle map, each of its buttons within reach.
    for (const char* step : {"powder_production_map", "user_close_powder_window", "user_select_third_level",
                             "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
        tutorial->GetStep(step)->SetDone(true);
    if (const game::CTutorialTip::Handle& tip = tutorial->GetShownTip()) tip->Hide();
    ASSERT_TRUE(world.PumpUntil([&] {
        closeOthers();
        return !profile.HasPendingRequests() && !profile.HasPendingEvents() && !map->GetChildWindow() &&
               !tutorial->HasShownTip();
    })) << size;
    world.Frames(2);
    drawn.CheckEdgesDrawn(DrawFrame("map-idle"), size + " idle map");
    CheckButtons(size + " idle map");
    CheckMapCovers(*map, size + " idle map");

    // The same map in a window of that size: laid out again for it.
    world.App().ChangeScreenMode(false, true, GetParam().width, GetParam().height);
    world.Frames(2);
    ExpectScreen(false);
    CheckButtons(size + " idle map in a window");
    CheckMapCovers(*map, size + " idle map in a window");
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFitTest, ::testing::ValuesIn(level_test::kPlayerScreens),
                         level_test::SizeCaseName);

}  // namespace
