// The scripted player on the world map.
#include "map_player.h"

#include "field_player.h"

#include "src/game/app/mainmenuwindow.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/mapobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include "price_check.h"

#include "engine/core/textconv.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/labelwidget.h"
#include "qe/scene.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace player_test {

// Whatever the map puts over itself that a player answers to go on: a tip window is tapped
// away, the start-level dialog's Play is pressed, another window over the map is closed with
// Escape once it has stood a second.
class MapAnswers::Impl {
public:
    Impl(Player& player, bool leaveTheMap) : m_Player(player), m_LeaveTheMap(leaveTheMap) {}
    // True when something was answered.
    bool Act() {
        if (AnswerTipWindow(m_Player)) return true;
        mwk::gui::CBaseWindow* top = m_Player.TopWindow();
        if (auto* start = dynamic_cast<game::CStartLevelDialog*>(top)) {
            if (!m_LeaveTheMap) return false;
            m_Player.PressWidgetFor(Player::Usable(start, "play"), "start the level",
                                    [&] { return m_Player.TopWindow() != top; });
            return true;
        }
        if (m_LeaveTheMap && AnswerMapTip(top)) return true;
        if (!top || dynamic_cast<game::CMapWindow*>(top) || dynamic_cast<game::CGameWindow*>(top) ||
            dynamic_cast<game::CEndLevelDialog*>(top)) {
            m_Since = 0;
            return false;
        }
        if (++m_Since < 60) return false;
        m_Since = 0;
        // Its close button, as a person closes it; Escape when it shows none.
        for (const char* name : {"close", "button_close", "close_button"})
            if (mwk::gui::CBaseWidget* close = Player::Usable(top, name)) {
                m_Player.PressWidgetFor(close, "close the window", [&] { return m_Player.TopWindow() != top; });
                return true;
            }
        // A window that says "tap to continue" is tapped: it goes, or shows its next line.
        if (ShowsATapToContinue(top)) {
            mwk::misc::CPoint2f at;
            top->GetAbsolutePos(at, true);
            const auto& size = top->GetActualSize();
            const std::string text = Player::ShownText(top);
            m_Player.PressGuiFor({at.X + size.width / 2, at.Y + size.height / 2}, "window \"" + top->GetName().Str() + "\"",
                                 "go on", [&] { return m_Player.TopWindow() != top || Player::ShownText(top) != text; });
            return true;
        }
        m_Player.Key(VK_ESCAPE);
        // A window that stays over the map after Escape is met again a second later.
        if (!m_Player.WaitFor([&] { return m_Player.TopWindow() != top; }, 1000))
            m_Player.PressedAgain("Escape did not close window \"" + top->GetName().Str() + "\"");
        return true;
    }

private:
    // The map's tips that ask for a press: the house they name on the map, and in the house
    // window the button they name.
    bool AnswerMapTip(mwk::gui::CBaseWindow* top) {
        const std::string tip = ShownTipName();
        if (tip.empty()) return false;
        SeenTips().insert(tip);
        auto ends = [&](const char* tail) {
            const std::size_t n = std::strlen(tail);
            return tip.size() >= n && tip.compare(tip.size() - n, n, tail) == 0;
        };
        if (auto* map = dynamic_cast<game::CMapWindow*>(top); map && map->GetMapView()) {
            int house = 0;
            if (tip == "powder_production_map") house = 1;
            if (tip == "user_open_pasta_world_map") house = 2;
            if (house == 0) return false;
            // The map's tip comes again a moment after a tap that missed: a person taps again.
            if (PressHouse(m_Player, house) &&
                !m_Player.WaitFor([&] { return ShownTipName() != tip || m_Player.TopWindow() != top; }, 1000))
                m_Player.PressedAgain(m_Player.LastPressOn("house " + std::to_string(house)) + " as tip \"" + tip +
                                      "\" asks opened no window");
            return true;
        }
        if (auto* chain = dynamic_cast<game::CMapHouseProcessWindow*>(top)) {
            // A level bought with stars only shows the star button ("open") in place of "upgrade".
            const char* button = ends("_buy") ? "upgrade" : ends("_speed_up") ? "upgrade_speed_up" : nullptr;
            const auto answered = [&] { return ShownTipName() != tip || m_Player.TopWindow() != top; };
            if (tip.rfind("user_close_", 0) == 0)
                return m_Player.PressWidgetFor(Player::Usable(chain, "button_close"), "close the window as tip \"" + tip + "\" asks",
                                               answered);
            if (!button) return false;
            for (int n = 0; n < 3; ++n) {
                mwk::gui::CBaseWidget* target = Player::Usable(chain->GetHouse(n), button);
                if (!target && ends("_buy")) target = Player::Usable(chain->GetHouse(n), "open");
                if (!target) continue;
                m_Player.PressWidgetFor(target, std::string(ends("_buy") ? "buy" : "speed up") + " as tip \"" + tip + "\" asks",
                                        answered);
                return true;
            }
        }
        return false;
    }

    // A shown label of the window whose name starts "tap_to_continue".
    static bool ShowsATapToContinue(const mwk::gui::CBaseWidget* widget) {
        for (const auto& child : widget->GetChildren()) {
            const mwk::gui::CBaseWidget* c = child.Get();
            if (!Player::IsShown(c)) continue;
            if (c->GetName().Str().rfind("tap_to_continue", 0) == 0 || ShowsATapToContinue(c)) return true;
        }
        return false;
    }
    Player& m_Player;
    bool m_LeaveTheMap;
    int m_Since = 0;
};

MapAnswers::MapAnswers(Player& player, bool leaveTheMap) : m_Impl(std::make_unique<Impl>(player, leaveTheMap)) {}
MapAnswers::~MapAnswers() = default;
bool MapAnswers::Act() { return m_Impl->Act(); }

namespace {

// True when the GUI point lies on the widget or within `reach` of its edges.
bool WithinReach(const mwk::gui::CBaseWidget* widget, mwk::misc::CPoint2f point, float reach) {
    mwk::misc::CPoint2f at;
    widget->GetAbsolutePos(at, true);
    const auto& size = widget->GetActualSize();
    return point.X > at.X - reach && point.X < at.X + size.width + reach && point.Y > at.Y - reach &&
           point.Y < at.Y + size.height + reach;
}

// True when a shown button of the map window (an offer, the shop) lies over the GUI point
// within `reach`: a press there would reach the button, not the map.
bool CoveredByAButton(const mwk::gui::CBaseWidget* widget, mwk::misc::CPoint2f point, float reach) {
    for (const auto& child : widget->GetChildren()) {
        const mwk::gui::CBaseWidget* c = child.Get();
        if (!Player::IsShown(c)) continue;
        if (dynamic_cast<const mwk::gui::CButtonWidget*>(c) && WithinReach(c, point, reach)) return true;
        if (CoveredByAButton(c, point, reach)) return true;
    }
    return false;
}

// True when a window over the map (a tip) lies over the GUI point within `reach`: on a
// narrow screen a tip's box can stand over a house, and a press there reaches the tip.
bool CoveredByAWindow(Player& player, mwk::misc::CPoint2f point, float reach) {
    const mwk::gui::CBaseWindow* top = player.TopWindow();
    return top && top != player.RootWindow() && Player::IsShown(top) && WithinReach(top, point, reach);
}

// True when a press at the GUI point would be taken by a widget of the map window (a panel, a
// hidden button) before it reaches the map's scene, as the engine routes it.
bool TakenByAWidget(const game::CMapWindow& map, mwk::misc::CPoint2f point) {
    for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {-8.0f, 0.0f}, {8.0f, 0.0f}, {0.0f, -8.0f}, {0.0f, 8.0f}})
        if (price_check::PressedAt(&map, point.X + dx, point.Y + dy)) return true;
    return false;
}

// True when the GUI point lies well inside the map window, where a person presses.
bool WellInside(const game::CMapWindow& map, mwk::misc::CPoint2f point) {
    const float margin = 80.0f;
    const auto& size = map.GetActualSize();
    return point.X > margin && point.Y > margin && point.X < size.width - margin && point.Y < size.height - margin;
}

// Drags the map until the point `at` gives is well inside the screen and clear of the map
// window's buttons, then presses it.
bool PressOnTheMap(Player& player, const std::function<mwk::misc::CPoint2f(game::CMapView&)>& at) {
    for (int attempt = 0; attempt < 12; ++attempt) {
        auto* map = player.Root<game::CMapWindow>();
        if (!map || !map->GetMapView()) return false;
        // A person presses what stands: the map glides on after a drag, or moves to a mission.
        mwk::misc::CPoint2f point = at(*map->GetMapView());
        for (int still = 0, frame = 0; still < 6 && frame < 300; ++frame) {
            player.Frames(1);
            const mwk::misc::CPoint2f now = at(*map->GetMapView());
            still = std::fabs(now.X - point.X) < 1.0f && std::fabs(now.Y - point.Y) < 1.0f ? still + 1 : 0;
            point = now;
        }
        const auto& size = map->GetActualSize();
        if (point.X == 0 && point.Y == 0) return false;
        const bool inside = WellInside(*map, point);
        const bool underAWindow = CoveredByAWindow(player, point, 40.0f);
        if (inside && !CoveredByAButton(map, point, 40.0f) && !TakenByAWidget(*map, point) && !underAWindow) {
            // The hand follows the point should the map move on while it comes.
            return player.PressFollowing([&](mwk::misc::CPoint2f& now) {
                if (player.Root<game::CMapWindow>() != map || !map->GetMapView()) return false;
                now = at(*map->GetMapView());
                return true;
            });
        }
        // A tip's box over the point: a person taps the tip away first.
        if (underAWindow && player.Top<game::CTipWindow>()) {
            if (!AnswerTipWindow(player)) return false;
            player.Frames(10);
            continue;
        }
        // Drag the point a part of the way towards a spot of the screen: the middle, or, when
        // a button covers it there, a spot left or right of the middle in turn.
        const float spots[] = {0.5f, 0.3f, 0.7f};
        const mwk::misc::CPoint2f middle{size.width * spots[inside ? 1 + attempt % 2 : 0], size.height / 2};
        const float dx = std::max(-300.0f, std::min(300.0f, middle.X - point.X));
        const float dy = std::max(-200.0f, std::min(200.0f, middle.Y - point.Y));
        player.Drag(player.GuiToClient(middle), player.GuiToClient({middle.X + dx, middle.Y + dy}));
        player.Frames(30);
    }
    return false;
}

}  // namespace

// The mission's marker on the screen: the player drags the map until it is well inside.
bool PressMissionMarker(Player& player, int mission) {
    return PressOnTheMap(player, [mission](game::CMapView& view) { return view.GetMissionPosition(mission); });
}

bool OpenMissionFromItsMarker(Player& player, MapAnswers& answers, int mission) {
    // A press while the map still moves may miss the marker: a person presses again.
    for (int press = 0; press < 3; ++press) {
        player.SetWhy("the map did not become idle for a tap on mission " + std::to_string(mission));
        if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000, [&] { answers.Act(); }))
            return false;
        player.SetWhy("mission " + std::to_string(mission) + "'s marker cannot be pressed");
        if (!PressMissionMarker(player, mission)) return false;
        // Its start-level dialog is answered (Play) on the way.
        std::string tip;
        if (player.WaitFor([&] { return LevelWindow(player) != nullptr; }, 5000, [&] {
                if (player.Top<game::CTipWindow>() && tip.empty()) tip = ShownTipName();
                answers.Act();
            }))
            return true;
        player.PressedAgain(player.LastPressOn("mission " + std::to_string(mission) + "'s marker") +
                            " opened no level" +
                            (tip.empty() ? "" : ": tip window \"" + tip + "\" came up over the map and took it"));
    }
    player.SetWhy("three presses on mission " + std::to_string(mission) + "'s marker opened no level");
    return false;
}

bool PressHouse(Player& player, int house) {
    auto* map = player.Root<game::CMapWindow>();
    if (!map || !map->GetMapView() || !map->GetMapView()->GetHouse(house)) return false;
    return PressOnTheMap(player, [house](game::CMapView& view) { return view.GetHousePosition(house); });
}

bool PressStone(Player& player, int stone) {
    auto* map = player.Root<game::CMapWindow>();
    if (!map || !map->GetMapView() || !map->GetMapView()->GetStone(stone)) return false;
    return PressOnTheMap(player, [stone](game::CMapView& view) { return view.GetStonePosition(stone); });
}

bool HouseLooksOpen(Player& player, int house) {
    auto* map = player.Root<game::CMapWindow>();
    const game::CMapHouseObject* object = map && map->GetMapView() ? map->GetMapView()->GetHouse(house) : nullptr;
    const qe::CSceneObject* shown = object ? object->GetShownChild() : nullptr;
    return shown && shown->GetId().Str() == "level_1";
}

bool HouseBarShown(Player& player, int house) {
    auto* map = player.Root<game::CMapWindow>();
    if (!map) return false;
    const std::string name = "progressbar_house_" + std::to_string(house);
    return Player::IsShown(map->FindChild(std::string_view(name), false).Get());
}

int ShownItemLevel(mwk::gui::CBaseWidget* item) {
    if (!item || !Player::IsShown(item)) return -1;
    // The item's stars stand in its normal state, or in its green one while an upgrade runs.
    mwk::gui::CBaseWidget* group = item->FindChild(std::string_view("normal"), true).Get();
    if (!Player::IsShown(group)) group = item->FindChild(std::string_view("green"), true).Get();
    if (!Player::IsShown(group)) return -1;
    int lit = 0;
    for (int star = 1; star <= 6; ++star) {
        const std::string name = "star" + std::to_string(star) + "_on";
        if (Player::IsShown(group->FindChild(std::string_view(name), true).Get())) ++lit;
    }
    return lit;
}

bool ShownItemUpgrading(mwk::gui::CBaseWidget* item) {
    return item && Player::IsShown(item->FindChild(std::string_view("green"), true).Get());
}

bool TipKeepsHouseOutOfReach(Player& player, int house) {
    if (AskedMission() == 0) return false;
    auto* map = player.Root<game::CMapWindow>();
    if (!map || !map->GetMapView() || !map->GetMapView()->GetHouse(house)) return false;
    const mwk::misc::CPoint2f point = map->GetMapView()->GetHousePosition(house);
    if (!WellInside(*map, point)) return true;
    game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
    auto* view = tutorial && tutorial->GetShownTip()
                         ? dynamic_cast<mwk::gui::CBaseWidget*>(tutorial->GetShownTip()->GetTipView())
                         : nullptr;
    return view && Player::IsShown(view) && WithinReach(view, point, 40.0f);
}

bool HouseWindowShowsLevel(Player& player, MapAnswers& answers, int house, int item, int level, bool* heldByTip) {
    const std::string name = "house " + std::to_string(house);
    if (heldByTip && TipKeepsHouseOutOfReach(player, house)) {
        *heldByTip = true;
        return false;
    }
    player.SetWhy(name + " cannot be pressed on the map");
    game::CMapHouseProcessWindow* window = nullptr;
    // A tip that comes up during the press takes it; on a narrow screen its box can then stand
    // over the house, and a person moves the map and presses again.
    for (int press = 0;; ++press) {
        if (!PressHouse(player, house)) return false;
        player.SetWhy("a tap on " + name + " opened no production chain window");
        std::string tip;
        if (player.WaitFor([&] { return (window = player.Top<game::CMapHouseProcessWindow>()) != nullptr; }, 5000,
                           [&] {
                               const std::string shown = ShownTipName();
                               if (player.Top<game::CTipWindow>() && !shown.empty()) tip = shown;
                               AnswerTipWindow(player);
                           }))
            break;
        if (heldByTip && TipKeepsHouseOutOfReach(player, house)) {
            *heldByTip = true;
            return false;
        }
        // A press on a map that had just come to rest may miss: a person presses again, once.
        if (press > 0) return false;
        player.PressedAgain(player.LastPressOn(name) + (tip.empty() ? std::string(" opened no window")
                                                                     : " was taken by tip \"" + tip +
                                                                               "\" that came up over the map"));
    }
    if (!player.WaitFor([&] {
            return ShownItemLevel(window->GetHouse(item)) == level && !ShownItemUpgrading(window->GetHouse(item));
        }, 2000)) {
        player.SetWhy(name + "'s window shows level " + std::to_string(ShownItemLevel(window->GetHouse(item))) +
                      (ShownItemUpgrading(window->GetHouse(item)) ? " upgrading" : "") + ", not " +
                      std::to_string(level));
        return false;
    }
    player.SetWhy(name + "'s window cannot be closed by its button");
    if (!player.PressWidgetFor(Player::Usable(window, "button_close"), "close the window",
                               [&] { return player.TopWindow() != window; }))
        return false;
    return player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 5000, [&] { answers.Act(); });
}

// The mission the shown tip asks the player to tap; 0 for none.
int AskedMission() {
    const std::pair<const char*, int> asks[] = {{"second_level", 2},
                                                {"user_select_third_level", 3},
                                                {"user_select_fourth_level", 4},
                                                {"user_select_fifth_level", 5}};
    const std::string tip = ShownTipName();
    for (const auto& [name, mission] : asks)
        if (tip == name) return mission;
    return 0;
}

namespace {

// The mission a player taps next: the one the map's tip asks for, else the first of
// 1..`last` with a level left to win; 0 when every level of 1..`last` is won.
int NextMission(int last) {
    if (const int asked = AskedMission()) return asked;
    game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    for (int mission = 1; mission <= last; ++mission) {
        const game::MissionState* state = profile ? profile->GetMissionState(mission) : nullptr;
        if (state && state->stars < 3) return mission;
    }
    return 0;
}

}  // namespace

// Missions up to `last` from the map, a level a step, in the order the map's tips and the
// missions' stars give.
void WinMissionsFromTheMap(Player& player, int last) {
    for (int played = 0; played < 3 * last + 3 && !player.Failed(); ++played) {
        MapAnswers answers(player);
        player.WaitFor([&] { return player.TopWindow() == player.RootWindow() && player.Root<game::CMapWindow>(); },
                       30000, [&] { answers.Act(); });
        // The map's tips come a moment after it is back: the player answers them for a few
        // seconds, or until one asks for a mission (the map opens no other one then, so the
        // asked one is played even past `last`).
        player.WaitFor([] { return AskedMission() != 0; }, 10000, [&] { answers.Act(); });
        const int mission = NextMission(last);
        if (mission == 0) return;
        const game::MissionState* state = game::CNetworkProfile::GetInstance()->GetMissionState(mission);
        const int level = std::min(3, (state ? state->stars : 0) + 1);
        player.Step("level (" + std::to_string(mission) + ", " + std::to_string(level) + ") won from the map",
                    [&] { return WinLevelFromTheMap(player, mission, level); });
    }
}

bool WaitForAnIdleMap(Player& player, MapAnswers& answers, int mission) {
    player.SetWhy("the map did not become idle for a tap on mission " + std::to_string(mission));
    if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow() && player.Root<game::CMapWindow>(); },
                        30000, [&] { answers.Act(); }))
        return false;
    player.Frames(30);
    return true;
}

bool WinLevelFromTheMap(Player& player, int mission, int level) {
    MapAnswers answers(player);
    if (!WaitForAnIdleMap(player, answers, mission)) return false;
    if (!OpenMissionFromItsMarker(player, answers, mission)) return false;
    return WinTheOpenedLevel(player, answers, mission, level);
}

bool WinTheOpenedLevel(Player& player, MapAnswers& answers, int mission, int level) {
    player.SetWhy("the marker did not open level (" + std::to_string(mission) + ", " + std::to_string(level) + ")");
    if (!player.WaitFor([&] {
            game::CGameWindow* w = LevelWindow(player);
            return w && w->GetLevelView().GetStartStage() >= 2 && !dynamic_cast<game::CStartLevelDialog*>(player.TopWindow());
        }, 60000, [&] { answers.Act(); }))
        return false;
    bool won = false;
    if (!PlayLevelToItsEnd(player, mission, level, won) || !won) return false;
    auto* dialog = player.Top<game::CEndLevelDialog>();
    mwk::gui::CBaseWidget* button = Player::Usable(dialog, "map_button");
    if (!button) button = Player::Usable(dialog, "done_button");
    player.SetWhy("no usable map button in the end-level dialog");
    if (!player.PressWidgetFor(button, "leave the end-level dialog", [&] { return player.TopWindow() != dialog; }))
        return false;
    player.SetWhy("the map did not come back");
    return player.WaitFor([&] { return player.Root<game::CMapWindow>() && !LevelWindow(player); }, 20000,
                          [&] { answers.Act(); });
}

bool PressPlayOnTheMenu(Player& player) {
    game::CMainMenuWindow* menu = nullptr;
    player.SetWhy("no main menu");
    if (!player.WaitFor([&] { return (menu = player.Root<game::CMainMenuWindow>()) != nullptr; }, 30000))
        return false;
    // The player presses once the menu has stood alone for half a second (the wait dialog of
    // the start-up requests takes the presses while it shows).
    mwk::gui::CBaseWidget* play = nullptr;
    int alone = 0;
    player.SetWhy("the Play button is not usable");
    if (!player.WaitFor([&] {
            alone = player.TopWindow() == menu ? alone + 1 : 0;
            return alone > 30 && (play = Player::Usable(menu, "play")) != nullptr;
        }, 30000))
        return false;
    return player.PressWidgetFor(play, "sign in", [&] { return !player.Root<game::CMainMenuWindow>() || player.TopWindow() != menu; },
                                 30000);
}

game::CMapWindow* ComeToTheIdleMap(Player& player, MapAnswers& answers) {
    game::CMapWindow* map = nullptr;
    if (!PressPlayOnTheMenu(player)) return nullptr;
    player.SetWhy("Play did not lead to the map");
    if (!player.WaitFor([&] { return (map = player.Root<game::CMapWindow>()) != nullptr; }, 30000,
                        [&] { AnswerTipWindow(player); }))
        return nullptr;
    player.SetWhy("the map did not stand idle for two seconds");
    int idle = 0;
    if (!player.WaitFor([&] { return (idle = player.TopWindow() == map ? idle + 1 : 0) > 120; }, 60000,
                        [&] { answers.Act(); }))
        return nullptr;
    return map;
}

}  // namespace player_test
