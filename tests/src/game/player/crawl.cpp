#include "crawl.h"

#include "crawl_reading.h"
#include "map_player.h"
#include "window_pairs.h"

#include "src/game/level/gameobject.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelview.h"
#include "src/game/live/tipviews.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewindow.h"

#include "engine/gui/progressbarwidget.h"

#include "price_check.h"
#include "screen_reading.h"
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

using mwk::gui::CBaseWidget;
using mwk::gui::CBaseWindow;
using namespace crawl_reading;

constexpr int kFrameMs = 16;
// Game time a press's answer from a peer is waited for at most.
constexpr int kPeersMs = 60000;

// The window stack part of a state's key.
std::string ChainKey(const std::string& key) { return key.substr(0, key.find('|')); }

// A finding's text with its hold time left out: the same fault found by two holds is one.
std::string Plain(const std::string& finding) {
    static const std::regex held("held [0-9]+ ms");
    return std::regex_replace(finding, held, "held");
}

}  // namespace

class Crawl::Impl {
public:
    Impl(std::string screen, int depth, int states, std::vector<CrawlUnreached> unreached)
        : m_Screen(std::move(screen)), m_Depth(depth), m_MaxStates(states), m_Unreached(std::move(unreached)),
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
    // The windows over the seed's left, as a person leaves them, down to the seed's windows; or
    // down to the map alone (a level left by its map or menu button). False when it did not get there.
    enum class Back { kToTheSeed, kToTheMap };
    bool GoBack(Back to);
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
    static std::string PathOf(const Node& node) {
        if (node.path.empty()) return "the seed";
        std::string out;
        for (const std::string& c : node.path) out += (out.empty() ? "" : " > ") + c;
        return "the seed's presses " + out;
    }

    // Reads the facts of the listed classes not reached, once, in a world on the map.
    void CheckFacts();
    const CrawlUnreached* Listed(const std::string& cls) const;

    std::string m_Screen;
    int m_Depth, m_MaxStates;
    std::vector<CrawlUnreached> m_Unreached;
    // Each listed class's fact as read: true it holds, false it no longer does.
    std::map<std::string, bool> m_Facts;
    window_pairs::Sources m_Sources;
    const CrawlSeed* m_Seed = nullptr;
    std::unique_ptr<PlayerWorld> m_World;
    std::unique_ptr<Player> m_Player;
    std::string m_SeedKey;
    std::size_t m_SeedWindows = 0;
    int m_States = 0, m_Presses = 0, m_Worlds = 0, m_NotAgain = 0, m_DeepestDepth = 0, m_Timed = 0;
    std::set<std::string> m_ClassesSeen, m_LayoutControls, m_HiddenControls, m_Pressed, m_PairsAgain;
    std::vector<std::string> m_Findings;
    std::set<std::string> m_FindingKeys;
    crawl_rules::WaysOut m_WaysOut;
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
        mwk::gui::CBaseWindow* top = m_Player->TopWindow();
        Find("seed " + m_Seed->name + ": its state was not reached: " + m_Player->Why() + " (\"" +
             (top ? top->GetName().Str() : std::string()) + "\" on top)" + Where());
        return false;
    }
    Settle();
    CheckFacts();
    const crawl_rules::Shot shot = Read();
    m_SeedKey = shot.Key();
    m_SeedWindows = shot.chain.size();
    return true;
}

void Crawl::Impl::CheckFacts() {
    for (const CrawlUnreached& u : m_Unreached)
        if (u.holds && !m_Facts.count(u.cls) && dynamic_cast<game::CMapWindow*>(m_Player->RootWindow())) {
            auto* map = static_cast<game::CMapWindow*>(m_Player->RootWindow());
            if (map->GetMapView() && map->GetMapView()->IsSceneOpen()) m_Facts[u.cls] = u.holds(*m_Player);
        }
}

const CrawlUnreached* Crawl::Impl::Listed(const std::string& cls) const {
    for (const CrawlUnreached& u : m_Unreached)
        if (u.cls == cls) return &u;
    return nullptr;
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
    // The controls of the windows reached: those shown in a state, and apart those only hidden.
    for (CBaseWidget* b : all) (screen_reading::Drawn(b) ? m_LayoutControls : m_HiddenControls).insert(Player::NameOf(b));
    for (const std::string& finding : crawl_rules::JudgeState(shot)) Find(finding + Where());
}

void Crawl::Impl::Settle(int maxMs) {
    // Frames until the window stack, its faders and the top's controls stood for a quarter of a
    // second with nothing on its way to a peer.
    const auto state = [&] {
        std::string s;
        for (CBaseWindow* w : Chain(*m_Player)) {
            s += std::to_string(reinterpret_cast<std::uintptr_t>(w)) + ":";
            if (const auto* g = dynamic_cast<const game::CWindow*>(w); g && g->GetFader() && screen_reading::Drawn(g->GetFader()))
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
        press.onScene = !c.widget;
        m_Player->SetBeforeRelease([&] { press.atRelease = ChainShot(*m_Player); });
        bool pressed = false;
        switch (c.kind) {
        case Control::Kind::kWidget: pressed = m_Player->PressWidget(c.widget); break;
        case Control::Kind::kTap: pressed = m_Player->PressGui(c.at); break;
        case Control::Kind::kHouse: pressed = PressHouse(*m_Player, c.number); break;
        case Control::Kind::kMarker: pressed = PressMissionMarker(*m_Player, c.number); break;
        case Control::Kind::kStone: pressed = PressStone(*m_Player, c.number); break;
        case Control::Kind::kField: {
            auto* level = dynamic_cast<game::CGameWindow*>(m_Player->TopWindow());
            const auto objects = level ? FieldObjects(level->GetLevelView())
                                       : std::vector<std::pair<std::string, const game::CGameObject*>>();
            if (c.number < static_cast<int>(objects.size()))
                pressed = m_Player->PressGui(
                        level->GetLevelView().GetViewTransform().SceneToView(objects[static_cast<std::size_t>(c.number)].second->GetPosition()));
            break;
        }
        }
        m_Player->SetBeforeRelease({});
        if (!pressed) return false;
        ++m_Presses;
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
    // Pressed is what a judged press reached: the presses that replay a path to a state count not.
    m_Pressed.insert(press.control);
    for (const std::string& f : crawl_rules::JudgePress(press)) Find(f + Where());
}

bool Crawl::Impl::GoBack(Back to) {
    if (!m_Player || m_Player->Failed()) return false;
    const bool toTheMap = to == Back::kToTheMap;
    for (int tries = 0; tries < 12; ++tries) {
        Settle();
        const crawl_rules::Shot shot = Read();
        CBaseWindow* top = m_Player->TopWindow();
        if (toTheMap ? dynamic_cast<game::CMapWindow*>(m_Player->RootWindow()) && top == m_Player->RootWindow()
                     : ChainKey(shot.Key()) == ChainKey(m_SeedKey))
            return true;
        if (!toTheMap && shot.chain.size() <= m_SeedWindows) return false;
        const mwk::misc::CRefHandle<CBaseWidget> keep(top);
        const auto moved = [&] { return m_Player->TopWindow() != top; };
        bool left = false;
        // A person leaves a window by its own close, back, no or OK, and taps a tip away; a level
        // for the map by its map or menu button.
        for (const Control& c : ControlsOf(*m_Player)) {
            const bool way = dynamic_cast<game::CTipWindow*>(top) || crawl_rules::NamedToLeave(c.path) ||
                             (toTheMap && (c.path.find("map_button") != std::string::npos ||
                                           c.path.find("menu_button") != std::string::npos));
            crawl_rules::Press press;
            if (way && PressControl(c.path, press) && m_Player->WaitFor(moved, 3000)) {
                left = true;
                break;
            }
        }
        // Escape where no control takes it away, as a person tries.
        if (!left) {
            m_Player->Key(VK_ESCAPE);
            if (!m_Player->WaitFor(moved, 2000) && !toTheMap) return false;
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
    if (m_Player && GoBack(Back::kToTheSeed) && Replay(node.path) && there()) return true;
    // The seed's state reached again from the map, in the same world.
    if (m_Player && m_Seed->again && GoBack(Back::kToTheMap) && m_Seed->again(*m_Player)) {
        Settle();
        if (GoBack(Back::kToTheSeed) && Replay(node.path) && there()) return true;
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
            Find("the state after " + PathOf(node) + " was not reached again to press " + control + Where());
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
        if (!pressed) {
            Find("a press on " + control + " after " + PathOf(node) + " did not land (a window came up as the hand moved, or it was gone)" +
                 Where());
            continue;
        }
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
    if (leavable) m_WaysOut.Pressed(*top, first.controls, left, Where());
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
            if (!w || !screen_reading::Drawn(w)) return;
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
        bool landed = false;
        for (int leadMs : {120, 200, 320}) {
            if (!Reach(node, control)) return;
            mwk::gui::CProgressBarWidget* b = bar();
            if (!b) return;
            const mwk::misc::CRefHandle<CBaseWidget> keep(b);
            float last = b->GetProgress();
            bool ready = false;
            for (int frame = 0; frame < 2000 && !ready && screen_reading::Drawn(b) && b->GetParent(); ++frame) {
                m_Player->Frames(1, kFrameMs);
                const float now = b->GetProgress(), step = std::fabs(now - last);
                const float left = now < last ? now : 1.0f - now;
                ready = step > 1e-5f && left / step * kFrameMs <= static_cast<float>(leadMs);
                last = now;
            }
            if (!ready) return;
            crawl_rules::Press press;
            if (!PressControl(control, press)) continue;
            landed = true;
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
        if (!landed)
            Find("a press on " + control + " as the countdown of the state after " + PathOf(node) +
                 " ran out gave up: none of its three tries landed" + Where());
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
            Find("the state after " + PathOf(node) + " was not reached again" + Where());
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
    int pressed = 0, hidden = 0;
    for (const std::string& c : m_LayoutControls) pressed += m_Pressed.count(c) ? 1 : 0;
    for (const std::string& c : m_HiddenControls) hidden += m_LayoutControls.count(c) ? 0 : 1;
    return "crawl: " + std::to_string(m_States) + " states, " + std::to_string(m_Presses) + " presses, " +
           std::to_string(reached) + " of " + std::to_string(classes.size()) + " window classes reached, " +
           std::to_string(pressed) + " of " + std::to_string(m_LayoutControls.size()) + " controls pressed (" +
           std::to_string(hidden) + " more never shown); " + std::to_string(Findings().size()) + " found";
}

std::vector<std::string> Crawl::Impl::Findings() const {
    std::vector<std::string> out = m_Findings;
    for (const std::string& f : m_WaysOut.Findings()) out.push_back(f);
    std::set<std::string> classes;
    for (const window_pairs::Pair& p : m_Sources.pairs) {
        classes.insert(p.opener);
        classes.insert(p.opened.begin(), p.opened.end());
    }
    for (const std::string& c : classes) {
        bool reached = false;
        for (const std::string& seen : m_ClassesSeen) reached |= m_Sources.IsA(seen, c);
        const CrawlUnreached* listed = Listed(c);
        if (!reached && !listed) out.push_back("window class " + c + " was not reached (" + m_Screen + ")");
        // A reason is a fact the crawl read, not a word: one it could not read, or that no
        // longer holds, is no reason.
        if (!reached && listed && listed->holds && !m_Facts.count(c))
            out.push_back("window class " + c + " was not reached, and the fact of its reason was never read (" +
                          listed->why + ") (" + m_Screen + ")");
        if (!reached && listed && m_Facts.count(c) && !m_Facts.at(c))
            out.push_back("window class " + c + " was not reached, and its reason no longer holds (" + listed->why + ") (" +
                          m_Screen + ")");
        if (reached && listed)
            out.push_back("window class " + c + " was reached, but is listed as out of reach (" + listed->why + ") (" +
                          m_Screen + ")");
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
    for (const CrawlUnreached& u : m_Unreached) {
        bool reached = false;
        for (const std::string& seen : m_ClassesSeen) reached |= m_Sources.IsA(seen, u.cls);
        const auto fact = m_Facts.find(u.cls);
        if (!reached)
            out.push_back(u.cls + ": " + u.why +
                          (!u.holds ? std::string(" (the peers')")
                                    : fact == m_Facts.end() ? " (its fact not read)"
                                                            : fact->second ? " (its fact read: it holds)" : " (its fact does not hold)"));
    }
    return out;
}

Crawl::Crawl(std::string screen, int depth, int states, std::vector<CrawlUnreached> unreached)
    : m_Impl(std::make_unique<Impl>(std::move(screen), depth, states, std::move(unreached))) {}
Crawl::~Crawl() = default;
bool Crawl::Run(const CrawlSeed& seed) { return m_Impl->Run(seed); }
std::string Crawl::Summary() const { return m_Impl->Summary(); }
std::string Crawl::Details() const { return m_Impl->Details(); }
std::vector<std::string> Crawl::Findings() const { return m_Impl->Findings(); }
std::vector<std::string> Crawl::ListedUnreached() const { return m_Impl->ListedUnreached(); }

}  // namespace player_test
