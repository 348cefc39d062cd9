#include "crawl_impl.h"

#include "map_player.h"

#include "src/game/level/gameobject.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelview.h"
#include "src/game/live/tipviews.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewindow.h"

#include "price_check.h"
#include "screen_reading.h"

#include <windows.h>

#include <algorithm>

namespace player_test {

namespace {

using mwk::gui::CBaseWidget;
using mwk::gui::CBaseWindow;
using namespace crawl_reading;

constexpr int kFrameMs = 16;
// Game time a press's answer from a peer is waited for at most.
constexpr int kPeersMs = 60000;

}  // namespace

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
    m_OverlapsSaid = m_TextsSaid = 0;
    m_Player->SetOneWorldOfMany();
    m_Player->SetWaitFrameMs(32);
    // Every window the frames show counts as reached, the splash and the menu on the way included.
    m_World->SetFrameHook([this] {
        for (CBaseWindow* w : Chain(*m_Player)) {
            m_ClassesSeen.insert(window_pairs::ClassOf(w));
            m_WaitWhileHeld |= m_PressHeld && dynamic_cast<const game::CWaitDialog*>(w) != nullptr;
        }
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
    m_SeedCounters = shot.counters;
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
        // Those of the frames after the last judged press: on the way back to a state, or at its end.
        FindChecksSince("");
        m_AccountsOn |= m_Player->Accounts().On();
        m_AccountSteps += m_Player->Accounts().StepsChecked();
        m_RestsOn |= m_Player->Rests().On() && m_Seed && m_Seed->watchRests;
        m_RestsCompared += m_Player->Rests().RestsCompared();
        m_PricesOn |= m_Player->ChecksPrices();
        m_PricesJudged += m_Player->ChecksPrices() ? m_Player->Prices().PressesJudged() : 0;
        m_TextsOn |= m_Player->ChecksTexts();
        m_TextsCompared += m_Player->ChecksTexts() ? m_Player->Texts().Compared() : 0;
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
    // A control the crawl leaves alone (kNotPressed, with why) is no control it missed; one shown
    // only dimmed is counted apart, as one never shown is.
    for (CBaseWidget* b : all)
        if (!crawl_reading::NotPressed(Player::NameOf(b)))
            (!screen_reading::Drawn(b) ? m_HiddenControls : Player::IsDimmed(b) ? m_DimmedControls : m_LayoutControls)
                    .insert(LayoutKey(b));
    JudgeState(shot);
}

void Crawl::Impl::Settle(int maxMs) {
    // A tip tapped away: the tutorial's next tip comes a moment later in the same window, and the
    // state is the one it shows.
    if (m_TipTapped) {
        m_TipTapped = false;
        m_Player->WaitFor([&] { return dynamic_cast<game::CTipWindow*>(m_Player->TopWindow()) != nullptr; }, 1500);
    }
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
        // The map gliding back to its mission after a window closed: its scene's controls move.
        if (auto* map = dynamic_cast<game::CMapWindow*>(m_Player->RootWindow()); map && map->GetMapView())
            s += "map" + Rounded(map->GetMapView()->GetScroll().X) + Rounded(map->GetMapView()->GetScroll().Y);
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
    // The game's wait for a peer comes and goes on the peers' time: one that came up while the
    // hand was on its way took the press (it went down on the wait), as did one that came while a
    // press on the scene was held (its tap comes with the release, which the wait took). The press
    // meant nothing: a person presses again once the wait has gone.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!PressOnce(path, press)) return false;
        if (!press.waitCame) return true;
        if (m_Trace) m_Player->Say("crawl trace: " + press.how + ": the game's wait came up and took it");
        Settle();
        const crawl_rules::Shot now = Read();
        if (ChainKey(now.Key()) != ChainKey(press.before.Key()) ||
            std::find(now.controls.begin(), now.controls.end(), path) == now.controls.end())
            return true;
    }
    return true;
}

bool Crawl::Impl::PressOnce(const std::string& path, crawl_rules::Press& press) {
    press.control = path;
    press.leaves = crawl_rules::NamedToLeave(path);
    press.before = Read();
    for (const Control& c : ControlsOf(*m_Player)) {
        if (c.path != path) continue;
        const mwk::misc::CRefHandle<CBaseWidget> keep(c.widget);
        press.onScene = !c.widget;
        press.says = WordsOf(c.widget);
        m_WaitAtTheDown = m_WaitWhileHeld = false;
        m_Player->SetBeforeDown([&] {
            m_WaitAtTheDown = dynamic_cast<const game::CWaitDialog*>(m_Player->TopWindow()) != nullptr;
            m_PressHeld = true;
        });
        m_Player->SetBeforeRelease([&] { press.atRelease = ChainShot(*m_Player); });
        bool pressed = false;
        switch (c.kind) {
        case Control::Kind::kWidget: pressed = m_Player->PressWidget(c.widget); break;
        case Control::Kind::kTap:
            pressed = m_Player->PressGui(c.at);
            m_TipTapped = pressed && dynamic_cast<game::CTipWindow*>(c.widget);
            break;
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
        m_PressHeld = false;
        // What came after the down of a control may be the press's own doing (a box ticked on its
        // down asks a peer); on the scene nothing is done before the release.
        press.waitCame = m_WaitAtTheDown || (press.onScene && m_WaitWhileHeld);
        m_Player->SetBeforeDown({});
        m_Player->SetBeforeRelease({});
        if (!pressed) return false;
        ++m_Presses;
        press.how = m_Player->LastPressOn(path);
        return true;
    }
    return false;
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

bool Crawl::Impl::Reach(const Node& node, const std::string& control, bool* exact) {
    // The state itself, or its windows with the control to press; for the state as a whole ("*")
    // its windows alone only once a replay could not bring the state itself (its counters moved):
    // the controls read where the world stands are pressed there.
    bool replayed = false;
    const auto there = [&] {
        const crawl_rules::Shot now = Read();
        const bool same = now.Key() == node.key;
        if (exact) *exact = same;
        if (same) return true;
        return !control.empty() && ChainKey(now.Key()) == ChainKey(node.key) &&
               (control == "*" ? replayed
                               : std::find(now.controls.begin(), now.controls.end(), control) != now.controls.end());
    };
    const auto replay = [&] {
        replayed = true;
        return Replay(node.path);
    };
    // The presses are replayed from the seed's state itself: its windows alone are not it where a
    // press changed what stands in them (a level's panel left open).
    const auto atTheSeed = [&] {
        const crawl_rules::Shot seed = Read();
        if (seed.Key() != m_SeedKey) return false;
        m_SeedCounters = seed.counters;
        return true;
    };
    if (m_Player && !m_Player->Failed() && there()) return true;
    if (m_Player && GoBack(Back::kToTheSeed) && atTheSeed() && replay() && there()) return true;
    // The seed's state reached again from the map, in the same world.
    if (m_Player && m_Seed->again && GoBack(Back::kToTheMap) && m_Seed->again(*m_Player)) {
        Settle();
        if (GoBack(Back::kToTheSeed) && atTheSeed() && replay() && there()) return true;
    }
    if (m_Trace && m_Player)
        m_Player->Say("crawl trace: not reached again by going back: now " + Read().Key() + "\n  wanted " + node.key +
                      "\n  seed " + m_SeedKey);
    // The seed made again in a new world, and the presses replayed there.
    if (m_SeedLost || !MakeSeed()) {
        m_SeedLost = true;
        return false;
    }
    return replay() && there();
}

}  // namespace player_test
