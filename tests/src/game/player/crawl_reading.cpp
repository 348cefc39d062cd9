#include "crawl_reading.h"

#include "crawl.h"
#include "field_player.h"

#include "src/game/level/airplane.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelview.h"
#include "src/game/level/well.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapmailbox.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/textconv.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/labelwidget.h"

#include "price_check.h"
#include "screen_reading.h"
#include "window_pairs.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace player_test {
namespace crawl_reading {

using crawl_rules::Box;
using mwk::gui::CBaseWidget;
using mwk::gui::CBaseWindow;

// Controls the crawl leaves alone, by the end of their paths (a window's path starts at the
// window it was opened over), each with why.
const std::map<std::string, std::string> kNotPressed = {
    // The window mode is kept by the game's settings for the rest of the process: every world the
    // crawl makes after it would play at a window's size, not at the screen it was given.
    {"/options_dialog/fullscreen/check_fullscreen\"", "switches the screen mode for the rest of the run"},
    // Yes to the quit question ends the game, and the world with it (the menu's tests quit).
    {"/yes_no_dialog_big/yes\"", "quits the game"},
};

bool NotPressed(const std::string& path) {
    for (const auto& [end, why] : kNotPressed)
        if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) return true;
    return false;
}

using screen_reading::BoxOf;

// The box a widget is drawn in, its own transform included (a tip's balloon on the right is its
// left one mirrored: it reaches left of its place).
Box DrawnBoxOf(const CBaseWidget* w) {
    mwk::misc::CPoint2f origin;
    if (w->GetParent()) w->GetParent()->GetAbsolutePos(origin, true);
    mwk::misc::CPoint2f corners[4];
    w->GetTransformedCorners(corners);
    Box b{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const auto& c : corners) {
        b.left = std::min(b.left, c.X);
        b.top = std::min(b.top, c.Y);
        b.right = std::max(b.right, c.X);
        b.bottom = std::max(b.bottom, c.Y);
    }
    return {origin.X + b.left, origin.Y + b.top, origin.X + b.right, origin.Y + b.bottom};
}

bool Contains(const Box& b, mwk::misc::CPoint2f p) { return b.Contains(p.X, p.Y); }

mwk::misc::CPoint2f Centre(const Box& b) { return {(b.left + b.right) / 2, (b.top + b.bottom) / 2}; }

bool IsControl(const CBaseWidget* w) {
    return dynamic_cast<const mwk::gui::CButtonWidget*>(w) || dynamic_cast<const mwk::gui::CCheckboxWidget*>(w);
}

bool Within(const CBaseWidget* w, const CBaseWidget* ancestor) {
    for (; w; w = w->GetParent())
        if (w == ancestor) return true;
    return false;
}

// Whether a press at the control's centre reaches it, routed as the engine routes a press: the
// widget it reaches lies within the control (a picture of its own). In front of it a fader,
// another control or another window takes it; outside a box that holds it (a shop's page not
// shown, beyond its table) nothing does.
bool Reaches(const CBaseWindow* top, const CBaseWidget* control, mwk::misc::CPoint2f at) {
    return Within(price_check::PressedAt(top, at.X, at.Y), control);
}

void Buttons(CBaseWidget* w, bool shownOnly, std::vector<CBaseWidget*>& out) {
    if (!w || (shownOnly && !screen_reading::Drawn(w)) || (w->GetFlags() & mwk::gui::WF_REMOVE)) return;
    if (IsControl(w)) out.push_back(w);
    for (const auto& child : w->GetChildren()) Buttons(child.Get(), shownOnly, out);
}

std::vector<CBaseWindow*> Chain(Player& player) {
    std::vector<CBaseWindow*> chain;
    for (CBaseWindow* w = player.RootWindow(); w; w = w->GetChild())
        if (screen_reading::Drawn(w)) chain.push_back(w);
    return chain;
}

Box ScreenBox(Player& player);

std::vector<crawl_rules::Window> ChainShot(Player& player) {
    std::vector<crawl_rules::Window> out;
    const Box screen = ScreenBox(player);
    for (CBaseWindow* w : Chain(player)) {
        const auto* game = dynamic_cast<const game::CWindow*>(w);
        // A window over the whole screen is a screen of its own (a level), left as its game goes.
        // The wait dialog stands while the game waits for its server: a press opens it no more than
        // a tip's window.
        const bool tipWindow = dynamic_cast<const game::CTipWindow*>(w) != nullptr;
        out.push_back({w, window_pairs::ClassOf(w), w->GetName().Str(),
                       (game && game->IsFullscreen()) || screen.Within(BoxOf(w)),
                       tipWindow || dynamic_cast<const game::CWaitDialog*>(w), tipWindow ? ShownTipName() : std::string()});
    }
    return out;
}

Box ScreenBox(Player& player) {
    const mwk::core::IAppRenderer* r = player.World().App().GetRenderer();
    const int w = r ? r->GetWidth() : 0, h = r ? r->GetHeight() : 0;
    const mwk::misc::CPoint2f a = player.ClientToGui({0, 0}), b = player.ClientToGui({w, h});
    return {a.X, a.Y, b.X, b.Y};
}

// The field's objects a tap opens a window for, by name: the depot and the car while the car is
// at home (they open the goods to send), the plane at home, a dry well (a well with water left
// takes no tap). While a tutorial tip shows, the field waits for what the tip asks, as a person
// does.
std::vector<std::pair<std::string, const game::CGameObject*>> FieldObjects(game::CLevelView& view) {
    std::vector<std::pair<std::string, const game::CGameObject*>> out;
    const game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
    if ((tutorial && tutorial->HasShownTip()) || view.IsLevelEnded()) return out;
    const auto home = [](const game::CTransport* t) -> const game::CGameObject* {
        return t && t->GetState() == game::CTransport::kStateHome && !t->HasAnyFlag(qe::CSceneObject::FlagNoTap) ? t
                                                                                                                : nullptr;
    };
    const game::CGameObject* car = home(view.GetCar());
    const game::CWell* well = view.GetWell();
    const bool dry = well && !well->IsAutomatic() && well->GetWater() == 0.0f && !well->IsRefilling();
    const std::pair<const char*, const game::CGameObject*> all[] = {{"depot", car ? view.GetDepot() : nullptr},
                                                                    {"car", car},
                                                                    {"plane", home(view.GetAirplane())},
                                                                    {"well", dry ? well : nullptr}};
    for (const auto& [name, object] : all)
        if (object && !object->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagExcluded))
            out.emplace_back(name, object);
    return out;
}



// Whether every box the widget lies in holds the point: a press there reaches the widget's
// place (a cell scrolled out of its table lies outside the table's box).
bool InsideItsBoxes(const CBaseWidget* w, mwk::misc::CPoint2f p) {
    for (; w; w = w->GetParent())
        if (!Contains(BoxOf(w), p)) return false;
    return true;
}

// The mailbox's cells that act on a tap and show no tick box to do it (news, a social reward,
// a sticker): a person taps the message, away from its buttons.
void MessageCells(CBaseWidget* w, std::vector<game::CMapMessage*>& out) {
    if (!w || !screen_reading::Drawn(w)) return;
    if (auto* cell = dynamic_cast<game::CMapMessage*>(w)) {
        if (!cell->IsSelectable()) out.push_back(cell);
        return;
    }
    for (const auto& child : w->GetChildren()) MessageCells(child.Get(), out);
}

// The controls of the top window a press reaches, by path (a path met twice gets "#2").
std::vector<Control> ControlsOf(Player& player) {
    std::vector<Control> out;
    CBaseWindow* top = player.TopWindow();
    if (!top || !screen_reading::Drawn(top)) return out;
    const Box screen = ScreenBox(player);
    // A tip's window goes at a tap anywhere, as its "Tap to continue" asks.
    if (auto* tip = dynamic_cast<game::CTipWindow*>(top)) {
        // Before its guard is over a tap does nothing, as the tip means.
        if (!tip->IsTapGuardOver()) return out;
        CBaseWidget* hint = nullptr;
        for (const char* name : {"tap_continue_right", "tap_continue_left"})
            if (CBaseWidget* h = tip->FindChild(std::string_view(name), true).Get(); h && Player::IsShown(h)) hint = h;
        const Box b = BoxOf(hint ? hint : static_cast<CBaseWidget*>(tip));
        mwk::misc::CPoint2f at = Centre(b);
        at.X = std::clamp(at.X, screen.left + 2, screen.right - 2);
        at.Y = std::clamp(at.Y, screen.top + 2, screen.bottom - 2);
        out.push_back({Player::NameOf(tip) + " (tap)", Control::Kind::kTap, tip, at});
        return out;
    }
    std::vector<CBaseWidget*> buttons;
    Buttons(top, true, buttons);
    std::map<std::string, int> met;
    for (CBaseWidget* b : buttons) {
        if (!Player::IsShown(b) || Player::IsDimmed(b)) continue;
        const Box box = BoxOf(b);
        const mwk::misc::CPoint2f at = Centre(box);
        if (box.right - box.left < 4 || box.bottom - box.top < 4 || !Contains(screen, at) || !Reaches(top, b, at)) continue;
        std::string path = Player::NameOf(b);
        if (NotPressed(path)) continue;
        if (const int n = ++met[path]; n > 1) path += "#" + std::to_string(n);
        out.push_back({path, Control::Kind::kWidget, b, at});
    }
    std::vector<game::CMapMessage*> cells;
    MessageCells(top, cells);
    for (game::CMapMessage* cell : cells) {
        // A quarter in from its left edge: clear of its buttons on the right.
        const Box box = BoxOf(cell);
        const mwk::misc::CPoint2f at{box.left + (box.right - box.left) / 4, (box.top + box.bottom) / 2};
        const CBaseWidget* reached = price_check::PressedAt(top, at.X, at.Y);
        if (!Contains(screen, at) || !InsideItsBoxes(cell, at) || (reached && !Within(reached, cell))) continue;
        std::string path = Player::NameOf(cell) + " (tap)";
        if (const int n = ++met[path]; n > 1) path += "#" + std::to_string(n);
        out.push_back({path, Control::Kind::kTap, cell, at});
    }
    // The map's houses and the markers of the first, the current and the next mission lie in its
    // scene: a person presses them where they stand (the map dragged first to bring them in).
    auto* map = dynamic_cast<game::CMapWindow*>(top);
    game::CMapView* view = map ? map->GetMapView() : nullptr;
    if (view && view->IsSceneOpen()) {
        // While the tutorial's tip points at the first house, the map holds the others: a person
        // follows the tip.
        const game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
        const bool firstHouseOnly = tutorial && tutorial->IsTipShown("powder_production_map");
        // While a tip shows the map is not dragged: what lies off the screen is out of a hand's reach.
        const bool held = tutorial && tutorial->HasShownTip();
        const auto reach = [&](mwk::misc::CPoint2f at) {
            return !held || (at.X > screen.left + 80 && at.Y > screen.top + 80 && at.X < screen.right - 80 &&
                             at.Y < screen.bottom - 80);
        };
        for (int house = 1; house <= (firstHouseOnly ? 1 : game::CMapView::kHouses); ++house)
            if (view->GetHouse(house) && reach(view->GetHousePosition(house)))
                out.push_back({"house " + std::to_string(house) + " (on the map)", Control::Kind::kHouse, nullptr, {}, house});
        for (int mission : std::set<int>{1, view->GetAvatarMission(), view->GetAvatarMission() + 1})
            if (mission >= 1 && mission <= game::CMapView::kMissions && view->GetMarker(mission) &&
                reach(view->GetMissionPosition(mission)))
                out.push_back({"mission " + std::to_string(mission) + "'s marker (on the map)", Control::Kind::kMarker, nullptr,
                               {}, mission});
        for (int stone = 1; !firstHouseOnly && stone <= game::CMapView::kStones; ++stone)
            if (view->GetStone(stone) && reach(view->GetStonePosition(stone)))
                out.push_back({"stone " + std::to_string(stone) + " (on the map)", Control::Kind::kStone, nullptr, {}, stone});
    }
    // The level's field: its depot, car, plane and well open windows of their own at a tap.
    if (auto* level = dynamic_cast<game::CGameWindow*>(top)) {
        int n = 0;
        for (const auto& [name, object] : FieldObjects(level->GetLevelView()))
            out.push_back({"the " + name + " (on the field)", Control::Kind::kField, nullptr, {}, n++});
    }
    return out;
}

std::string LayoutKey(const CBaseWidget* widget) {
    const CBaseWidget* window = widget ? widget->GetParent() : nullptr;
    while (window && !dynamic_cast<const CBaseWindow*>(window)) window = window->GetParent();
    const std::string full = screen_reading::NameOf(widget);
    if (!window) return "\"" + full + "\"";
    const std::string above = screen_reading::NameOf(window);
    const std::string within = full.compare(0, above.size(), above) == 0 ? full.substr(above.size()) : "/" + full;
    return "\"" + window->GetName().Str() + within + "\"";
}

std::string LayoutKey(const Control& control) {
    if (!control.widget) return control.path;
    const std::string suffix = control.path.size() > 2 && control.path.back() == ')' ? control.path.substr(control.path.rfind(" (")) : "";
    return LayoutKey(control.widget) + suffix;
}

std::string Rounded(float v) { return std::to_string(static_cast<int>(std::lround(v / 16))); }

// What a player sees of the widget and below it: shown names, places, texts, dimmed buttons.
void Seen(const CBaseWidget* w, std::string& out) {
    if (!w || !screen_reading::Drawn(w)) return;
    const Box b = BoxOf(w);
    out += w->GetName().Str() + "@" + Rounded(b.left) + "," + Rounded(b.top) + "," + Rounded(b.right - b.left) + "," +
           Rounded(b.bottom - b.top);
    if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w))
        out += "=" + mwk::core::WideToUtf8(label->GetText());
    if (Player::IsDimmed(w)) out += "!";
    out += ";";
    for (const auto& child : w->GetChildren()) Seen(child.Get(), out);
}

std::string WordsOf(const CBaseWidget* w) {
    std::string out;
    const std::function<void(const CBaseWidget*)> walk = [&](const CBaseWidget* at) {
        if (!at || !screen_reading::Drawn(at)) return;
        if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(at)) {
            const std::string text = mwk::core::WideToUtf8(label->GetText());
            if (!text.empty()) out += (out.empty() ? "" : " / ") + text;
        }
        for (const auto& child : at->GetChildren()) walk(child.Get());
    };
    walk(w);
    return out;
}

std::vector<crawl_rules::Tip> TipsOf(Player& player, const std::vector<CBaseWindow*>& chain) {
    std::vector<crawl_rules::Tip> tips;
    const auto balloon = [](CBaseWidget* view, const char* const* hints) {
        crawl_rules::Tip tip;
        tip.name = Player::NameOf(view);
        bool any = false;
        for (const char* name : {"dialog_balloon_left", "dialog_balloon_right"})
            if (CBaseWidget* b = view->FindChild(std::string_view(name), true).Get(); b && Player::IsShown(b)) {
                tip.box = DrawnBoxOf(b);
                any = true;
            }
        // A modal tip shows its pointer alone: the arrow or the finger at what it asks for.
        if (!any)
            for (const char* name : {"arrow", "finger"})
                if (CBaseWidget* pointer = view->FindChild(std::string_view(name), true).Get(); pointer && Player::IsShown(pointer)) {
                    tip.box = DrawnBoxOf(pointer);
                    return std::optional<crawl_rules::Tip>(tip);
                }
        if (!any) return std::optional<crawl_rules::Tip>();
        for (int i = 0; i < 2; ++i)
            if (CBaseWidget* h = view->FindChild(std::string_view(hints[i]), true).Get(); h && Player::IsShown(h)) {
                tip.tapHint = true;
                tip.tapBox = DrawnBoxOf(h);
                tip.box.left = std::min(tip.box.left, tip.tapBox.left);
                tip.box.top = std::min(tip.box.top, tip.tapBox.top);
                tip.box.right = std::max(tip.box.right, tip.tapBox.right);
                tip.box.bottom = std::max(tip.box.bottom, tip.tapBox.bottom);
            }
        return std::optional<crawl_rules::Tip>(tip);
    };
    // The window the tip belongs to is dimmed under a window opened over it: its fader shown, dark
    // and drawn over the rest of it, the tip included.
    const auto bright = [&](std::size_t owner, crawl_rules::Tip& tip) {
        for (std::size_t i = owner + 1; i < chain.size(); ++i) {
            if (dynamic_cast<const game::CTipWindow*>(chain[i])) continue;
            const auto* window = dynamic_cast<const game::CWindow*>(chain[owner]);
            const CBaseWidget* fader = window ? window->GetFader() : nullptr;
            if (!fader) return;  // a screen without a fader: what opens over it is judged alone
            const auto& children = chain[owner]->GetChildren();
            if (!screen_reading::Drawn(fader) || fader->GetColor().a < 255 / 3 || children.empty() || children.front().Get() != fader) {
                tip.brightUnderWindow = true;
                tip.over = chain[i]->GetName().Str();
            }
            return;
        }
    };
    static const char* const kWidgetHints[] = {"tap_hint_left", "tap_hint_right"};
    static const char* const kWindowHints[] = {"tap_continue_left", "tap_continue_right"};
    std::function<void(CBaseWidget*, std::size_t)> walk = [&](CBaseWidget* w, std::size_t owner) {
        if (!w || !screen_reading::Drawn(w)) return;
        if (auto* view = dynamic_cast<game::CTipWidget*>(w)) {
            if (auto tip = balloon(view, kWidgetHints)) {
                bright(owner, *tip);
                tips.push_back(*tip);
            }
            return;
        }
        for (const auto& child : w->GetChildren())
            if (!dynamic_cast<CBaseWindow*>(child.Get())) walk(child.Get(), owner);
    };
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (auto* window = dynamic_cast<game::CTipWindow*>(chain[i])) {
            if (auto tip = balloon(window, kWindowHints)) {
                tip->tapped = true;
                bright(i, *tip);
                tips.push_back(*tip);
            }
            continue;
        }
        walk(chain[i], i);
    }
    (void)player;
    return tips;
}

std::string Counters() {
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    if (!profile) return {};
    const auto& c = profile->GetCounters();
    return "lives " + std::to_string(c.lives) + " stars " + std::to_string(c.stars) + " keys " +
           std::to_string(c.petcoins) + " gems " + std::to_string(c.real);
}

}  // namespace crawl_reading

crawl_rules::Shot ReadScreen(Player& player) {
    using namespace crawl_reading;
    crawl_rules::Shot shot;
    shot.chain = ChainShot(player);
    for (const Control& c : ControlsOf(player)) {
        shot.controls.push_back(c.path);
        shot.layoutKeys.push_back(LayoutKey(c));
    }
    for (const crawl_rules::Window& w : shot.chain) shot.seen += w.layout + ">";
    if (CBaseWindow* top = player.TopWindow()) Seen(top, shot.seen);
    shot.counters = Counters();
    shot.seen += shot.counters;
    shot.tips = TipsOf(player, Chain(player));
    shot.screen = ScreenBox(player);
    return shot;
}

}  // namespace player_test
