#include "crawl.h"

#include "map_player.h"
#include "window_pairs.h"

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
#include "engine/gui/progressbarwidget.h"

#include "price_check.h"
#include "test_support.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <cstdlib>
#include <optional>
#include <regex>

namespace player_test {

namespace {

using crawl_rules::Box;
using mwk::gui::CBaseWidget;
using mwk::gui::CBaseWindow;

// The window classes of the code that no seed of the crawl reaches, each with why.
const std::map<std::string, std::string> kNotReached = {
    // What the local peers never bring about.
    {"CErrorDialog", "a request's error: the local server answers every request the crawl's presses make"},
    {"CWiFiDialog", "no network: the local peers stand on loopback"},
    {"CUpdateDialog", "a newer version: the local server names none"},
    {"CDownloadContentDialog", "content to download: the run folder holds every package"},
    // What minutes of play or the server's own clock bring, which the roads and the gallery reach.
    {"CMapCongratulationWindow", "a mission won whole: the road wins missions 1 to 3 and the levels road 4 to 10"},
    {"CTournamentEndWindow", "a tournament's end on the server's clock: the tournament road reaches it"},
    {"CTournamentSessionEndWindow", "a session's minutes played out: the tournament road plays one"},
    {"CMapDiscountWindow", "a discount the server starts: the gallery starts one and opens its window"},
    {"CMapNotificationWindow",
     "an upgrade finished on the server's clock while a house window stands: the gallery and the map tests show it"},
    {"CQuestWindow", "a quest under way, which a quest giver's talk starts after mission 10: the gallery opens it"},
    {"CReturnYesNoDialog", "the roulette's spin again, after a spin of three reels: the tournament road spins"},
    // Behind more presses than the default depth and breadth afford (PLAYER_CRAWL_DEPTH,
    // PLAYER_CRAWL_STATES): the map's first states are its buttons' windows.
    {"CMapHouseOutbuildingWindow", "a house of its kind, beyond the default breadth"},
    {"CMapHouseProductionPetWindow", "a house of its kind, beyond the default breadth"},
    {"CMapHouseTransportWindow", "a house of its kind, beyond the default breadth"},
    {"CMapHouseWillBeWindow", "a house still to be built, beyond the default breadth"},
    {"CMapLevelRequirementsWindow", "a locked mission's requirements, beyond the default breadth"},
    {"CMapLevelSelectWindow", "a won mission's levels, beyond the default breadth"},
};

// Controls the crawl leaves alone, by the end of their paths (a window's path starts at the
// window it was opened over), each with why.
const std::map<std::string, std::string> kNotPressed = {
    // The window mode is kept by the game's settings for the rest of the process: every world the
    // crawl makes after it would play at a window's size, not at the screen it was given.
    {"/options_dialog/fullscreen/check_fullscreen\"", "switches the screen mode for the rest of the run"},
};

bool NotPressed(const std::string& path) {
    for (const auto& [end, why] : kNotPressed)
        if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) return true;
    return false;
}

constexpr int kFrameMs = 16;
// Game time a press's answer from a peer is waited for at most.
constexpr int kPeersMs = 60000;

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

bool Gone(const CBaseWidget* w) { return w->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_REMOVE); }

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
    if (!w || (shownOnly && Gone(w)) || (w->GetFlags() & mwk::gui::WF_REMOVE)) return;
    if (IsControl(w)) out.push_back(w);
    for (const auto& child : w->GetChildren()) Buttons(child.Get(), shownOnly, out);
}

std::vector<CBaseWindow*> Chain(Player& player) {
    std::vector<CBaseWindow*> chain;
    for (CBaseWindow* w = player.RootWindow(); w; w = w->GetChild())
        if (!Gone(w)) chain.push_back(w);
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
        out.push_back({w, window_pairs::ClassOf(w), w->GetName().Str(),
                       (game && game->IsFullscreen()) || screen.Within(BoxOf(w)),
                       dynamic_cast<const game::CTipWindow*>(w) || dynamic_cast<const game::CWaitDialog*>(w)});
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

struct Control {
    std::string path;
    CBaseWidget* widget = nullptr;
    mwk::misc::CPoint2f at;
    bool tap = false;  // tapped where it stands (a tip's window, a message's cell)
};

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
    if (!w || Gone(w)) return;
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
    if (!top || Gone(top)) return out;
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
        out.push_back({Player::NameOf(tip) + " (tap)", tip, at, true});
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
        out.push_back({path, b, at});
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
        out.push_back({path, cell, at, true});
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
        for (int house = 1; house <= (firstHouseOnly ? 1 : game::CMapView::kHouses); ++house)
            if (view->GetHouse(house)) out.push_back({"house " + std::to_string(house) + " (on the map)", nullptr, {}});
        for (int mission : std::set<int>{1, view->GetAvatarMission(), view->GetAvatarMission() + 1})
            if (mission >= 1 && mission <= game::CMapView::kMissions && view->GetMarker(mission))
                out.push_back({"mission " + std::to_string(mission) + "'s marker (on the map)", nullptr, {}});
    }
    // The level's field: its depot, car, plane and well open windows of their own at a tap.
    if (auto* level = dynamic_cast<game::CGameWindow*>(top))
        for (const auto& [name, object] : FieldObjects(level->GetLevelView()))
            out.push_back({"the " + name + " (on the field)", nullptr, {}});
    return out;
}

std::string Rounded(float v) { return std::to_string(static_cast<int>(std::lround(v / 16))); }

// What a player sees of the widget and below it: shown names, places, texts, dimmed buttons.
void Seen(const CBaseWidget* w, std::string& out) {
    if (!w || Gone(w)) return;
    const Box b = BoxOf(w);
    out += w->GetName().Str() + "@" + Rounded(b.left) + "," + Rounded(b.top) + "," + Rounded(b.right - b.left) + "," +
           Rounded(b.bottom - b.top);
    if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w))
        out += "=" + mwk::core::WideToUtf8(label->GetText());
    if (Player::IsDimmed(w)) out += "!";
    out += ";";
    for (const auto& child : w->GetChildren()) Seen(child.Get(), out);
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
            if (Gone(fader) || fader->GetColor().a < 255 / 3 || children.empty() || children.front().Get() != fader) {
                tip.brightUnderWindow = true;
                tip.over = chain[i]->GetName().Str();
            }
            return;
        }
    };
    static const char* const kWidgetHints[] = {"tap_hint_left", "tap_hint_right"};
    static const char* const kWindowHints[] = {"tap_continue_left", "tap_continue_right"};
    std::function<void(CBaseWidget*, std::size_t)> walk = [&](CBaseWidget* w, std::size_t owner) {
        if (!w || Gone(w)) return;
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

// The window stack part of a state's key.
std::string ChainKey(const std::string& key) { return key.substr(0, key.find('|')); }

// A finding's text with its hold time left out: the same fault found by two holds is one.
std::string Plain(const std::string& finding) {
    static const std::regex held("held [0-9]+ ms");
    return std::regex_replace(finding, held, "held");
}

}  // namespace

crawl_rules::Shot ReadScreen(Player& player) {
    crawl_rules::Shot shot;
    shot.chain = ChainShot(player);
    for (const Control& c : ControlsOf(player)) shot.controls.push_back(c.path);
    for (const crawl_rules::Window& w : shot.chain) shot.seen += w.layout + ">";
    if (CBaseWindow* top = player.TopWindow()) Seen(top, shot.seen);
    shot.seen += Counters();
    shot.tips = TipsOf(player, Chain(player));
    shot.screen = ScreenBox(player);
    return shot;
}

class Crawl::Impl {
public:
    Impl(std::string screen, int depth, int states)
        : m_Screen(std::move(screen)), m_Depth(depth), m_MaxStates(states),
          m_Sources(window_pairs::Scan(mwk_test::sourceDir() / "src" / "game")) {}

    ~Impl() { EndWorld(); }

    bool Run(const CrawlSeed& seed);
    std::string Summary() const;
    std::string Details() const {
        return "crawl: " + std::to_string(m_DeepestDepth) + " presses deep at most, " + std::to_string(m_Timed) +
               " presses timed into a window's frames or a countdown's end, " + std::to_string(m_Worlds) +
               " worlds made for the seeds, " + std::to_string(m_NotAgain) + " states not reached again; the checks over " +
               "all worlds: " + std::to_string(m_AccountSteps) + " steps against the server, " +
               std::to_string(m_RestsCompared) + " map rests against a fresh start, " + std::to_string(m_PricesJudged) +
               " presses against their prices";
    }
    std::vector<std::string> Findings() const;
    std::vector<std::string> ListedUnreached() const;

private:
    struct Node {
        std::vector<std::string> path;
        std::string key;
        int depth = 0;
    };

    bool MakeSeed();
    void EndWorld();
    crawl_rules::Shot Read();
    void Note(const crawl_rules::Shot& shot);
    void Settle(int maxMs = 4000);
    // Presses the control of the top window; false when it is not there or the press did not
    // land (a window came up while the hand moved).
    bool PressControl(const std::string& path, crawl_rules::Press& press);
    bool BackToSeed();
    // The windows over the map left, a level left by its menu: the map alone on top.
    bool BackToTheMap();
    bool Replay(const std::vector<std::string>& path);
    // The node's state, or one of its window stack where `control` stands (the press before may
    // have turned a page or ticked a box: the state's other controls are pressed from there).
    // ("*": any control).
    bool Reach(const Node& node, const std::string& control = "");
    void Find(const std::string& what);
    void Judge(const crawl_rules::Press& press);
    void PressThrough(const Node& node, std::deque<Node>& queue);
    void PressAgainAtOnce(const Node& node, const std::string& control);
    void PressAsCountdownEnds(const Node& node);
    std::string Where() const { return " (" + m_Seed->name + ", " + m_Screen + ")"; }

    std::string m_Screen;
    int m_Depth, m_MaxStates;
    window_pairs::Sources m_Sources;
    const CrawlSeed* m_Seed = nullptr;
    std::unique_ptr<PlayerWorld> m_World;
    std::unique_ptr<Player> m_Player;
    std::string m_SeedKey;
    std::size_t m_SeedWindows = 0;
    int m_States = 0, m_Presses = 0, m_Worlds = 0, m_NotAgain = 0, m_DeepestDepth = 0, m_Timed = 0;
    std::set<std::string> m_ClassesSeen, m_LayoutControls, m_Pressed, m_PairsAgain;
    std::vector<std::string> m_Findings;
    std::set<std::string> m_FindingKeys;
    std::set<std::string> m_NoWayOut;
    // MWK_CRAWL_TRACE=1: why a state was not reached again.
    bool m_Trace = std::getenv("MWK_CRAWL_TRACE") != nullptr;
    // The seed could not be made again: its states left are not reached.
    bool m_SeedLost = false;
    // What the checks compared over all the crawl's worlds: a check that was on and compared
    // nothing in the whole crawl proved nothing of it.
    bool m_AccountsOn = false, m_RestsOn = false, m_PricesOn = false;
    int m_AccountSteps = 0, m_RestsCompared = 0, m_PricesJudged = 0;
};

bool Crawl::Impl::MakeSeed() {
    EndWorld();
    ++m_Worlds;
    m_World = std::make_unique<PlayerWorld>();
    // Offers and the day's bonus run on the server's clock, which follows the game's.
    m_World->RunServerClockOnGameTime();
    if (!m_World->Start()) {
        Find("seed " + m_Seed->name + ": the world did not start: " + m_World->Error() + Where());
        return false;
    }
    if (m_Seed->account && !m_Seed->account(*m_World)) {
        Find("seed " + m_Seed->name + ": its account could not be set up" + Where());
        return false;
    }
    m_Player = std::make_unique<Player>(*m_World);
    m_Player->SetOneWorldOfMany();
    m_Player->SetWaitFrameMs(32);
    // Every window the frames show counts as reached, the splash and the menu on the way included.
    m_World->SetFrameHook([this] {
        for (CBaseWindow* w : Chain(*m_Player)) m_ClassesSeen.insert(window_pairs::ClassOf(w));
    });
    if (m_Seed->watchRests) m_Player->Rests().Watch();
    // Not a step of the player's: a seed not reached is the crawl's finding, not the test's failure.
    if (!m_Seed->arrive(*m_Player)) {
        Find("seed " + m_Seed->name + ": its state was not reached" + Where());
        return false;
    }
    Settle();
    const crawl_rules::Shot shot = Read();
    m_SeedKey = shot.Key();
    m_SeedWindows = shot.chain.size();
    return true;
}

void Crawl::Impl::EndWorld() {
    if (m_Player) {
        // The price check's findings join the crawl's.
        if (m_Player->ChecksPrices()) {
            m_Player->Prices().Settle();
            for (const price_check::Finding& f : m_Player->Prices().Findings())
                Find("price: " + price_check::Describe(f) + Where());
        }
        for (const overlap_check::Finding& f : m_Player->OverlapFindings()) Find("overlap: " + overlap_check::Describe(f) + Where());
        m_AccountsOn |= m_Player->Accounts().On();
        m_AccountSteps += m_Player->Accounts().StepsChecked();
        m_RestsOn |= m_Player->Rests().On() && m_Seed && m_Seed->watchRests;
        m_RestsCompared += m_Player->Rests().RestsCompared();
        m_PricesOn |= m_Player->ChecksPrices();
        m_PricesJudged += m_Player->ChecksPrices() ? m_Player->Prices().PressesJudged() : 0;
        m_World->SetFrameHook({});
        m_Player.reset();
    }
    m_World.reset();
}

crawl_rules::Shot Crawl::Impl::Read() {
    crawl_rules::Shot shot = ReadScreen(*m_Player);
    Note(shot);
    return shot;
}

void Crawl::Impl::Note(const crawl_rules::Shot& shot) {
    for (const crawl_rules::Window& w : shot.chain) m_ClassesSeen.insert(w.cls);
    std::vector<CBaseWidget*> all;
    for (CBaseWindow* w : Chain(*m_Player)) Buttons(w, false, all);
    for (CBaseWidget* b : all) m_LayoutControls.insert(Player::NameOf(b));
    for (const std::string& finding : crawl_rules::JudgeState(shot)) Find(finding + Where());
}

void Crawl::Impl::Settle(int maxMs) {
    // Frames until the window stack, its faders and the top's controls stood for a quarter of a
    // second with nothing on its way to a peer.
    const auto state = [&] {
        std::string s;
        for (CBaseWindow* w : Chain(*m_Player)) {
            s += std::to_string(reinterpret_cast<std::uintptr_t>(w)) + ":";
            if (const auto* g = dynamic_cast<const game::CWindow*>(w); g && g->GetFader() && !Gone(g->GetFader()))
                s += std::to_string(g->GetFader()->GetColor().a);
            s += ";";
        }
        for (const Control& c : ControlsOf(*m_Player)) s += c.path + Rounded(c.at.X) + Rounded(c.at.Y) + ",";
        return s;
    };
    std::string last = state();
    const auto waiting = [&] {
        CBaseWindow* top = m_Player->TopWindow();
        const auto* tip = dynamic_cast<const game::CTipWindow*>(top);
        return dynamic_cast<const game::CWaitDialog*>(top) != nullptr || (tip && !tip->IsTapGuardOver());
    };
    // A purchase's record comes with the game's poll of the client-SDK host on the wall clock:
    // under load many more frames of the manual clock go by before it than a window needs to settle.
    const auto inTime = [&](int ms) { return ms < maxMs || (ms < kPeersMs && m_World->AwaitingPeers()); };
    for (int ms = 0, still = 0; inTime(ms) && (still < 16 || m_World->AwaitingPeers() || waiting()); ms += kFrameMs) {
        m_Player->Frames(1, kFrameMs);
        std::string now = state();
        still = now == last ? still + 1 : 0;
        last = std::move(now);
    }
}

bool Crawl::Impl::PressControl(const std::string& path, crawl_rules::Press& press) {
    press.control = path;
    press.leaves = crawl_rules::NamedToLeave(path);
    press.before = Read();
    for (const Control& c : ControlsOf(*m_Player)) {
        if (c.path != path) continue;
        const mwk::misc::CRefHandle<CBaseWidget> keep(c.widget);
        m_Player->SetBeforeRelease([&] { press.atRelease = ChainShot(*m_Player); });
        bool pressed = false;
        if (!c.widget && path.find("(on the field)") != std::string::npos) {
            game::CGameWindow* level = dynamic_cast<game::CGameWindow*>(m_Player->TopWindow());
            for (const auto& [name, object] : level ? FieldObjects(level->GetLevelView())
                                                    : std::vector<std::pair<std::string, const game::CGameObject*>>())
                if (path == "the " + name + " (on the field)")
                    pressed = m_Player->PressGui(level->GetLevelView().GetViewTransform().SceneToView(object->GetPosition()));
        } else if (!c.widget) {
            const int n = std::atoi(path.c_str() + path.find(' ') + 1);
            pressed = path.rfind("house ", 0) == 0 ? PressHouse(*m_Player, n) : PressMissionMarker(*m_Player, n);
        } else {
            pressed = c.tap ? m_Player->PressGui(c.at) : m_Player->PressWidget(c.widget);
        }
        m_Player->SetBeforeRelease({});
        if (!pressed) return false;
        ++m_Presses;
        m_Pressed.insert(path);
        press.how = m_Player->LastPressOn(path);
        return true;
    }
    return false;
}

void Crawl::Impl::Find(const std::string& what) {
    // The same fault met from two seeds is one finding, named with the first.
    const std::string plain = Plain(what);
    if (m_FindingKeys.insert(plain.substr(0, plain.rfind(" ("))).second) {
        m_Findings.push_back(what);
        if (m_Player) m_Player->Say("crawl found: " + what);
    }
}

void Crawl::Impl::Judge(const crawl_rules::Press& press) {
    for (const std::string& f : crawl_rules::JudgePress(press)) Find(f + Where());
}

bool Crawl::Impl::BackToSeed() {
    if (!m_Player || m_Player->Failed()) return false;
    for (int tries = 0; tries < 10; ++tries) {
        const crawl_rules::Shot shot = Read();
        if (ChainKey(shot.Key()) == ChainKey(m_SeedKey)) return true;
        if (shot.chain.size() <= m_SeedWindows) return false;
        CBaseWindow* top = m_Player->TopWindow();
        const mwk::misc::CRefHandle<CBaseWidget> keep(top);
        const auto gone = [&] { return m_Player->TopWindow() != top; };
        bool left = false;
        // A person leaves a window by its own close, back, no or OK, and taps a tip away.
        for (const Control& c : ControlsOf(*m_Player)) {
            if (!dynamic_cast<game::CTipWindow*>(top) && !crawl_rules::NamedToLeave(c.path)) continue;
            crawl_rules::Press press;
            if (!PressControl(c.path, press)) continue;
            if (m_Player->WaitFor(gone, 3000)) {
                left = true;
                break;
            }
        }
        if (!left) {
            m_Player->Key(VK_ESCAPE);
            if (!m_Player->WaitFor(gone, 2000)) return false;
        }
        Settle();
    }
    return false;
}

bool Crawl::Impl::BackToTheMap() {
    if (!m_Player || m_Player->Failed()) return false;
    for (int tries = 0; tries < 12; ++tries) {
        Settle();
        CBaseWindow* top = m_Player->TopWindow();
        if (dynamic_cast<game::CMapWindow*>(m_Player->RootWindow()) && top == m_Player->RootWindow()) return true;
        const mwk::misc::CRefHandle<CBaseWidget> keep(top);
        const auto moved = [&] { return m_Player->TopWindow() != top; };
        bool left = false;
        for (const Control& c : ControlsOf(*m_Player)) {
            if (!dynamic_cast<game::CTipWindow*>(top) && !crawl_rules::NamedToLeave(c.path) &&
                c.path.find("map_button") == std::string::npos && c.path.find("menu_button") == std::string::npos)
                continue;
            crawl_rules::Press press;
            if (PressControl(c.path, press) && m_Player->WaitFor(moved, 3000)) {
                left = true;
                break;
            }
        }
        if (!left) {
            m_Player->Key(VK_ESCAPE);
            m_Player->WaitFor(moved, 2000);
        }
    }
    return false;
}

bool Crawl::Impl::Replay(const std::vector<std::string>& path) {
    for (const std::string& control : path) {
        crawl_rules::Press press;
        if (!PressControl(control, press)) return false;
        Settle();
    }
    return true;
}

bool Crawl::Impl::Reach(const Node& node, const std::string& control) {
    const auto there = [&] {
        const crawl_rules::Shot now = Read();
        if (now.Key() == node.key) return true;
        return !control.empty() && ChainKey(now.Key()) == ChainKey(node.key) &&
               (control == "*" || std::find(now.controls.begin(), now.controls.end(), control) != now.controls.end());
    };
    if (m_Player && !m_Player->Failed() && there()) return true;
    if (m_Player && BackToSeed() && Replay(node.path) && there()) return true;
    // The seed's state reached again from the map, in the same world.
    if (m_Player && m_Seed->again && BackToTheMap() && m_Seed->again(*m_Player)) {
        Settle();
        if (BackToSeed() && Replay(node.path) && there()) return true;
    }
    if (m_Trace && m_Player)
        m_Player->Say("crawl trace: not reached again by going back: now " + Read().Key() + "\n  wanted " + node.key +
                      "\n  seed " + m_SeedKey);
    // The seed made again in a new world, and the presses replayed there.
    if (m_SeedLost || !MakeSeed()) {
        m_SeedLost = true;
        return false;
    }
    return Replay(node.path) && there();
}

void Crawl::Impl::PressThrough(const Node& node, std::deque<Node>& queue) {
    const crawl_rules::Shot first = Read();
    const crawl_rules::Window* top = first.Top();
    const bool leavable = top && !top->fullscreen && !top->tip;
    bool left = false;
    for (const std::string& control : first.controls) {
        if (!Reach(node, control)) {
            ++m_NotAgain;
            m_Player->Say("crawl: the state after " + std::to_string(node.path.size()) +
                          " presses was not reached again for " + control);
            continue;
        }
        crawl_rules::Press press;
        bool pressed = false;
        m_Player->Step("crawl press: " + control, [&] {
            pressed = PressControl(control, press);
            if (pressed) {
                Settle();
                press.after = Read();
            }
            return true;
        });
        if (!pressed) continue;
        if (m_Trace) m_Player->Say("crawl trace: " + press.how + ": " + ChainKey(press.before.Key()) + " -> " +
                                   ChainKey(press.after.Key()));
        Judge(press);
        // Left by a control of its own that says so (close, back, no, OK): another control that
        // takes the window away (a purchase, "Ask friends") is no way out a player reads.
        if (top && !press.after.Holds(top->id) && crawl_rules::NamedToLeave(control)) left = true;
        const std::string key = press.after.Key();
        const bool changedChain = press.after.chain.size() != press.before.chain.size() ||
                                  (press.after.Top() && press.before.Top() && press.after.Top()->id != press.before.Top()->id);
        // The same control pressed twice at once: the second press lands in the frames of the window
        // the first opened or closed.
        if (changedChain && m_PairsAgain.insert(m_Seed->name + (top ? top->layout : "") + control).second)
            PressAgainAtOnce(node, control);
        if (node.depth + 1 <= m_Depth + m_Seed->deeper) {
            Node next{node.path, key, node.depth + 1};
            next.path.push_back(control);
            queue.push_back(std::move(next));
        }
    }
    if (leavable && !left && !first.controls.empty() && m_NoWayOut.insert(top->layout).second)
        Find(crawl_rules::NoWayOut(*top, first.controls) + Where());
    PressAsCountdownEnds(node);
}

void Crawl::Impl::PressAgainAtOnce(const Node& node, const std::string& control) {
    if (!Reach(node, control)) return;
    crawl_rules::Press press;
    if (!PressControl(control, press)) return;
    // The hand presses again where it is as soon as it can, while the window opens or closes.
    crawl_rules::Press again;
    again.control = control + " (pressed again at once)";
    again.before = Read();
    const mwk::gui::CPoint2i here = m_Player->PointerAt();
    bool pressed = false;
    m_Player->SetBeforeRelease([&] { again.atRelease = ChainShot(*m_Player); });
    m_Player->SetPressAtOnce(true);
    for (int tries = 0; tries < 4 && !pressed; ++tries) pressed = m_Player->Press(here);
    m_Player->SetPressAtOnce(false);
    m_Player->SetBeforeRelease({});
    if (!pressed) return;
    ++m_Presses;
    ++m_Timed;
    again.how = m_Player->LastPressOn(control + " pressed again at once");
    Settle();
    again.after = Read();
    if (m_Trace)
        m_Player->Say("crawl trace: " + again.how + ": " + ChainKey(again.before.Key()) + " -> " + ChainKey(again.after.Key()));
    // The second press is a press of its own: the rules that need its state at rest judge it.
    again.before.seen.clear();
    // It went down on a window that came up as the first press closed its own: a press meant for
    // the closing window.
    const crawl_rules::Window* closing = press.before.Top();
    again.onOpening = closing && !again.before.Holds(closing->id) && again.before.Top() && !again.before.Top()->tip &&
                      !press.before.Holds(again.before.Top()->id);
    Judge(again);
}

void Crawl::Impl::PressAsCountdownEnds(const Node& node) {
    // A countdown: a shown progress bar of the top window that moves by itself.
    const auto bar = [&]() -> mwk::gui::CProgressBarWidget* {
        CBaseWindow* top = m_Player->TopWindow();
        std::vector<CBaseWidget*> all;
        std::function<void(CBaseWidget*)> walk = [&](CBaseWidget* w) {
            if (!w || Gone(w)) return;
            if (dynamic_cast<mwk::gui::CProgressBarWidget*>(w)) all.push_back(w);
            for (const auto& c : w->GetChildren()) walk(c.Get());
        };
        walk(top);
        for (CBaseWidget* w : all) {
            auto* b = static_cast<mwk::gui::CProgressBarWidget*>(w);
            const float before = b->GetProgress();
            m_Player->Frames(2, kFrameMs);
            if (std::fabs(b->GetProgress() - before) > 1e-4f) return b;
        }
        return nullptr;
    };
    if (!Reach(node, "*") || !bar()) return;
    const std::vector<std::string> controls = Read().controls;
    for (const std::string& control : controls) {
        // The hand sets off so that the button goes down in the countdown's last tenth of a second.
        for (int leadMs : {120, 200, 320}) {
            if (!Reach(node, control)) return;
            mwk::gui::CProgressBarWidget* b = bar();
            if (!b) return;
            const mwk::misc::CRefHandle<CBaseWidget> keep(b);
            float last = b->GetProgress();
            bool ready = false;
            for (int frame = 0; frame < 2000 && !ready && !Gone(b) && b->GetParent(); ++frame) {
                m_Player->Frames(1, kFrameMs);
                const float now = b->GetProgress(), step = std::fabs(now - last);
                const float left = now < last ? now : 1.0f - now;
                ready = step > 1e-5f && left / step * kFrameMs <= static_cast<float>(leadMs);
                last = now;
            }
            if (!ready) return;
            crawl_rules::Press press;
            if (!PressControl(control, press)) continue;
            ++m_Timed;
            press.how += " as the countdown ran out";
            Settle();
            press.after = Read();
            if (m_Trace)
                m_Player->Say("crawl trace: " + press.how + ": " + ChainKey(press.before.Key()) + " / at its release " +
                              std::to_string(press.atRelease.size()) + " windows, top " +
                              (press.atRelease.empty() ? std::string() : press.atRelease.back().layout) + " -> " +
                              ChainKey(press.after.Key()));
            Judge(press);
            break;
        }
    }
}

bool Crawl::Impl::Run(const CrawlSeed& seed) {
    m_Seed = &seed;
    m_SeedLost = false;
    if (!MakeSeed()) {
        EndWorld();
        return false;
    }
    std::set<std::string> done;
    std::deque<Node> queue;
    queue.push_back({{}, m_SeedKey, 0});
    int states = 0;
    while (!queue.empty() && states < m_MaxStates) {
        Node node = std::move(queue.front());
        queue.pop_front();
        if (!done.insert(node.key).second) continue;
        if (!Reach(node, "*")) {
            ++m_NotAgain;
            continue;
        }
        if (m_Trace) m_Player->Say("crawl trace: state " + node.key);
        ++states;
        ++m_States;
        m_DeepestDepth = std::max(m_DeepestDepth, node.depth);
        PressThrough(node, queue);
    }
    int left = 0;
    for (const Node& n : queue) left += done.count(n.key) ? 0 : 1;
    if (m_Player)
        m_Player->Say("crawl: seed " + seed.name + ": " + std::to_string(states) + " states pressed through, " +
                      std::to_string(left) + " reached and left for a deeper run (PLAYER_CRAWL_DEPTH)");
    EndWorld();
    return true;
}

std::string Crawl::Impl::Summary() const {
    std::set<std::string> classes;
    int reached = 0;
    for (const window_pairs::Pair& p : m_Sources.pairs) {
        classes.insert(p.opener);
        classes.insert(p.opened.begin(), p.opened.end());
    }
    for (const std::string& c : classes)
        for (const std::string& seen : m_ClassesSeen)
            if (m_Sources.IsA(seen, c)) {
                ++reached;
                break;
            }
    int pressed = 0;
    for (const std::string& c : m_LayoutControls) pressed += m_Pressed.count(c) ? 1 : 0;
    return "crawl: " + std::to_string(m_States) + " states, " + std::to_string(m_Presses) + " presses, " +
           std::to_string(reached) + " of " + std::to_string(classes.size()) + " window classes reached, " +
           std::to_string(pressed) + " of " + std::to_string(m_LayoutControls.size()) + " controls pressed; " +
           std::to_string(Findings().size()) + " found";
}

std::vector<std::string> Crawl::Impl::Findings() const {
    std::vector<std::string> out = m_Findings;
    std::set<std::string> classes;
    for (const window_pairs::Pair& p : m_Sources.pairs) {
        classes.insert(p.opener);
        classes.insert(p.opened.begin(), p.opened.end());
    }
    for (const std::string& c : classes) {
        bool reached = false;
        for (const std::string& seen : m_ClassesSeen) reached |= m_Sources.IsA(seen, c);
        if (!reached && !kNotReached.count(c)) out.push_back("window class " + c + " was not reached (" + m_Screen + ")");
    }
    const auto nothing = [&](bool on, int compared, const std::string& what) {
        if (on && compared == 0) out.push_back("the " + what + " compared nothing in the whole crawl (" + m_Screen + ")");
    };
    nothing(m_AccountsOn, m_AccountSteps, "account check");
    nothing(m_RestsOn, m_RestsCompared, "rest check");
    nothing(m_PricesOn, m_PricesJudged, "price check");
    return out;
}

std::vector<std::string> Crawl::Impl::ListedUnreached() const {
    std::vector<std::string> out;
    for (const auto& [c, why] : kNotReached) {
        bool reached = false;
        for (const std::string& seen : m_ClassesSeen) reached |= m_Sources.IsA(seen, c);
        if (!reached) out.push_back(c + ": " + why);
    }
    return out;
}

Crawl::Crawl(std::string screen, int depth, int states) : m_Impl(std::make_unique<Impl>(std::move(screen), depth, states)) {}
Crawl::~Crawl() = default;
bool Crawl::Run(const CrawlSeed& seed) { return m_Impl->Run(seed); }
std::string Crawl::Summary() const { return m_Impl->Summary(); }
std::string Crawl::Details() const { return m_Impl->Details(); }
std::vector<std::string> Crawl::Findings() const { return m_Impl->Findings(); }
std::vector<std::string> Crawl::ListedUnreached() const { return m_Impl->ListedUnreached(); }

}  // namespace player_test
