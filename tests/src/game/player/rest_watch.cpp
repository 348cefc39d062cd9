#include "rest_watch.h"

#include "account_check.h"
#include "field_player.h"
#include "map_player.h"
#include "player.h"

#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace player_test {

namespace {

// The account loaded and nothing of it on its way to or from the server.
bool Quiet() {
    const game::CNetworkProfile* p = game::CNetworkProfile::GetExisting();
    return p && p->HasUserId() && p->IsProfileLoaded() && !p->HasPendingEvents() && !p->HasPendingRequests() &&
           !p->IsRequestInFlight();
}

// The map stands still this long (game time) before it is read.
constexpr int kStillMs = 1500;
// How long a step's end waits for the map to come to rest, and a fresh start for its map.
constexpr int kLiveRestMs = 4000, kFreshRestMs = 30000;

// What a fresh start of this account shows does not depend on the session's clocks: the
// account's fields but its times, with what the map shows.
std::string RestKey(const rest_check::Dump& live) {
    std::string key;
    if (game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting())
        for (const account_check::Line& l : account_check::OfGame(*profile))
            if (l.name.find("time") == std::string::npos) key += l.name + "=" + l.value + "\n";
    for (const rest_check::Line& l : live) key += l.name + "=" + l.value + "\n";
    return key;
}

}  // namespace

RestWatch::RestWatch(Player& player) : m_Player(player) {
    const char* mode = std::getenv("MWK_PLAYER_RESTS");
    const std::string m = mode ? mode : "";
    m_On = m == "report" || m == "fail";
    m_Fail = m == "fail";
}

void RestWatch::Watch() { m_Watched = true; }

rest_check::Dump RestWatch::MapAtRest(int gameMs, bool answer) {
    rest_check::Dump last;
    std::uint64_t stillSince = 0;
    bool rested = false;
    MapAnswers answers(m_Player);
    m_Player.WaitFor([&] {
        auto* map = m_Player.Root<game::CMapWindow>();
        const game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
        const bool covered = !map || map->GetChildWindow() || m_Player.TopWindow() != m_Player.RootWindow() ||
                             (tutorial && tutorial->HasShownTip());
        if (covered || !Quiet() || !rest_check::MapIsIdle(*map)) {
            last.clear();
            // A step's map that moves on (a window, a tip, a level) is no rest; a fresh start's
            // is answered until it rests. The avatar walking and requests on their way are
            // waited for.
            return covered && !answer;
        }
        rest_check::Dump now = rest_check::OfMap(*map);
        const std::uint64_t at = m_Player.World().GameMs();
        bool same = now.size() == last.size();
        for (std::size_t i = 0; same && i < now.size(); ++i) same = now[i].name == last[i].name && now[i].value == last[i].value;
        if (!same || last.empty()) {
            last = std::move(now);
            stillSince = at;
            return false;
        }
        rested = at - stillSince >= kStillMs;
        return rested;
    }, gameMs, [&] {
        if (answer) answers.Act();
    });
    return rested ? last : rest_check::Dump();
}

bool RestWatch::StartAgain(rest_check::Dump& fresh, std::string& why) {
    PlayerWorld& world = m_Player.World();
    if (!world.RestartApp()) {
        why = "the game did not start again: " + world.Error();
        return false;
    }
    if (!PressPlayOnTheMenu(m_Player)) {
        why = "Play could not be pressed on the started game's menu";
        return false;
    }
    if (!m_Player.WaitFor([&] { return m_Player.Root<game::CMapWindow>() != nullptr; }, 30000,
                          [&] { AnswerTipWindow(m_Player); })) {
        why = "the started game's Play did not lead to the map";
        return false;
    }
    fresh = MapAtRest(kFreshRestMs, true);
    if (fresh.empty()) why = "the started game's map did not come to rest within " + std::to_string(kFreshRestMs / 1000) + " s";
    return !fresh.empty();
}

void RestWatch::AtStepEnd(const std::string& step) {
    if (!m_On || !m_Watched || m_Player.Failed()) return;
    auto* map = m_Player.Root<game::CMapWindow>();
    // Only a game signed in and on its map with nothing over it (a level, a window or a tip
    // over it: no rest of the map).
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    if (!map || !profile || !profile->IsProfileLoaded()) return;
    if (map->GetChildWindow() || m_Player.TopWindow() != m_Player.RootWindow()) {
        ++m_Covered;
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const rest_check::Dump live = MapAtRest(kLiveRestMs, false);
    if (live.empty()) {
        ++m_Moved;
        return;
    }
    ++m_Rests;
    const std::string key = RestKey(live);
    rest_check::Dump fresh;
    if (auto known = m_Fresh.find(key); known != m_Fresh.end()) {
        fresh = known->second;
        ++m_Known;
    } else {
        std::string why;
        ++m_Restarts;
        if (!StartAgain(fresh, why)) {
            Note("(start)", "a fresh start could not be compared: " + why, step);
            m_Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            return;
        }
        m_Fresh[key] = fresh;
    }
    for (const rest_check::Difference& d : rest_check::Compare(live, fresh)) Note(d.field, rest_check::Describe(d), step);
    m_Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void RestWatch::Note(const std::string& field, const std::string& what, const std::string& step) {
    auto it = m_Findings.find(field);
    if (it == m_Findings.end()) {
        m_Findings[field] = Finding{what, step, 1};
        m_Order.push_back(field);
    } else {
        ++it->second.rests;
    }
}

void RestWatch::Finish() {
    if (!m_On || !m_Watched) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", m_Seconds);
    m_Player.Say("rest check: " + std::to_string(m_Rests) + " map rests compared with a fresh start, " +
                 std::to_string(m_Restarts) + " started again, " + std::to_string(m_Known) + " known, " + seconds +
                 " s (steps ending on the map under a window or level: " + std::to_string(m_Covered) +
                 ", moving on before it rested: " + std::to_string(m_Moved) + "); " + std::to_string(m_Findings.size()) +
                 " found");
    if (m_Findings.empty()) return;
    std::string report;
    for (const std::string& field : m_Order) {
        const Finding& f = m_Findings[field];
        report += "  " + f.what + " (first at step \"" + f.step + "\", " + std::to_string(f.rests) + " rests)\n";
    }
    const std::string message = "the map at rest differs from a fresh start's (" + std::to_string(m_Findings.size()) +
                                " fields):\n" + report;
    if (m_Fail)
        ADD_FAILURE() << message;
    else
        m_Player.Say(message);
}

}  // namespace player_test
