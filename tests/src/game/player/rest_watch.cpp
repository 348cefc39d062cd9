#include "rest_watch.h"

#include "account_check.h"
#include "field_player.h"
#include "map_player.h"
#include "player.h"

#include "src/game/level/startleveldialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace player_test {

namespace {

using account_check::Quiet;

// The map stands still this long (game time) before it is read.
constexpr int kStillMs = 1500;
// How long a step's end waits for the map to come to rest (a won level's stars and markers
// take a few seconds), and a fresh start for its map; frames while the server is asked do
// not count.
constexpr int kLiveRestMs = 15000, kFreshRestMs = 30000;

// The account's fields but its times and its count of sessions, which a start moves on, the
// current mission, which a load sets, and the tutorial's steps, which a start's tips may mark
// done (a tip changes nothing the map's dump reads): name -> value.
std::map<std::string, std::string> AccountFields() {
    std::map<std::string, std::string> out;
    if (game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting())
        for (const account_check::Line& l : account_check::OfGame(*profile))
            if (l.name.find("time") == std::string::npos && l.name.find("session_number") == std::string::npos &&
                l.name != "counters.current_mission" && l.name != "tutorial_steps")
                out[l.name] = l.value;
    return out;
}

std::string AccountKey(const std::map<std::string, std::string>& fields) {
    std::string key;
    for (const auto& [name, value] : fields) key += name + "=" + value + "\n";
    return key;
}
std::string AccountKey() { return AccountKey(AccountFields()); }

// What a fresh start of this account shows does not depend on the session's clocks: the
// account's fields but its times, with what the map shows.
std::string RestKey(const rest_check::Dump& live) {
    std::string key = AccountKey();
    for (const rest_check::Line& l : live) key += l.name + "=" + l.value + "\n";
    return key;
}

}  // namespace

RestWatch::RestWatch(Player& player) : m_Player(player) {
    const char* mode = std::getenv("MWK_PLAYER_RESTS");
    SetMode(mode ? mode : "");
}

void RestWatch::SetMode(const std::string& mode) {
    m_On = mode == "report" || mode == "fail";
    m_Fail = mode == "fail";
}

void RestWatch::Watch() { m_Watched = true; }

namespace {

// What stands over the map: nothing (a tip may point over it), the game's wait for its server,
// a window it answers as a person does (a tip window, what the map opened by itself), or a
// level or a level's start (the map moved on).
enum class Over { kNothing, kWait, kWindow, kLevel };

Over WhatIsOver(Player& player, const game::CMapWindow& map) {
    if (LevelWindow(player)) return Over::kLevel;
    mwk::gui::CBaseWindow* top = player.TopWindow();
    if (!map.GetChildWindow() && top == player.RootWindow()) return Over::kNothing;
    if (dynamic_cast<game::CStartLevelDialog*>(top)) return Over::kLevel;
    if (dynamic_cast<game::CWaitDialog*>(top)) return Over::kWait;
    return Over::kWindow;
}

}  // namespace

rest_check::Dump RestWatch::MapAtRest(int gameMs) {
    rest_check::Dump last;
    std::uint64_t stillSince = 0;
    bool rested = false, movedOn = false;
    MapAnswers answers(m_Player, false);
    const mwk::gui::CBaseWindow* answered = nullptr;
    m_Player.WaitFor([&] {
        auto* map = m_Player.Root<game::CMapWindow>();
        const Over over = map ? WhatIsOver(m_Player, *map) : Over::kLevel;
        if (over == Over::kLevel) movedOn = true;
        if (over != Over::kNothing || !Quiet() || !rest_check::MapIsIdle(*map)) {
            last.clear();
            return movedOn;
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
        auto* map = m_Player.Root<game::CMapWindow>();
        if (!map || WhatIsOver(m_Player, *map) != Over::kWindow) return;
        mwk::gui::CBaseWindow* top = m_Player.TopWindow();
        const std::string name = top ? top->GetName().Str() : std::string();
        if (answers.Act() && top != answered) {
            answered = top;
            ++m_Answered;
            if (std::getenv("MWK_REST_TRACE")) m_Player.Say("rest check answered " + name);
        }
    });
    return rested && !movedOn ? last : rest_check::Dump();
}

bool RestWatch::StartAgain(rest_check::Dump& fresh, std::string& why) {
    PlayerWorld& world = m_Player.World();
    // The account across the restart, as the road's restarts are.
    m_Player.Accounts().BeforeRestart("the rest check's start");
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
    m_Player.Accounts().AfterRestart("the rest check's start");
    fresh = MapAtRest(kFreshRestMs);
    if (fresh.empty()) why = "the started game's map did not come to rest within " + std::to_string(kFreshRestMs / 1000) + " s";
    return !fresh.empty();
}

void RestWatch::AtStepEnd(const std::string& step) {
    if (!m_On || !m_Watched || m_Player.Failed()) return;
    auto* map = m_Player.Root<game::CMapWindow>();
    // Only a game signed in and on its map.
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    if (!map || !profile || !profile->IsProfileLoaded()) return;
    const auto started = std::chrono::steady_clock::now();
    auto count = [&](int& what) {
        ++what;
        m_Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    switch (WhatIsOver(m_Player, *map)) {
    case Over::kLevel:
        return count(m_InLevel);
    case Over::kWindow:
        // A window the step left open, other than a tip window: the next step goes on in it.
        if (!m_Player.Top<game::CTipWindow>()) return count(m_Covered);
        break;
    case Over::kNothing:
    case Over::kWait:
        break;
    }
    rest_check::Dump live = MapAtRest(kLiveRestMs);
    if (std::getenv("MWK_REST_TRACE")) m_Player.Say("rest check at '" + step + "': " + (live.empty() ? "moved" : "rested"));
    if (live.empty()) return count(m_Moved);
    if (m_Plant) {
        m_Plant(*m_Player.Root<game::CMapWindow>());
        m_Plant = nullptr;
        live = rest_check::OfMap(*m_Player.Root<game::CMapWindow>());
    }
    Compare(live, step);
    m_Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void RestWatch::Compare(const rest_check::Dump& live, const std::string& step) {
    ++m_Rests;
    const std::string key = RestKey(live);
    if (auto known = m_Fresh.find(key); known != m_Fresh.end()) {
        ++m_Known;
        for (const rest_check::Difference& d : rest_check::Compare(live, known->second))
            Note(d.field, rest_check::Describe(d), step);
        return;
    }
    const std::map<std::string, std::string> account = AccountFields();
    rest_check::Dump fresh;
    std::string why;
    ++m_Restarts;
    if (!StartAgain(fresh, why)) {
        Note("(start)", "a fresh start could not be compared: " + why, step);
        return;
    }
    const std::map<std::string, std::string> started = AccountFields();
    if (started == account) {
        m_Fresh[key] = fresh;
        for (const rest_check::Difference& d : rest_check::Compare(live, fresh)) Note(d.field, rest_check::Describe(d), step);
        return;
    }
    // The start changed the account on its way to rest (a new session's bonus of the day, taken
    // as a person takes it): what that change moves on the map is not the running game's to
    // show. The rest is compared without those fields alone, and the started game at rest, a
    // map after a window closed, is compared in full with a start of its own.
    ++m_StartChanged;
    const std::set<std::string> moved = rest_check::MovedOnTheMap(account, started);
    if (std::getenv("MWK_REST_TRACE")) {
        for (const auto& [name, value] : account)
            if (const auto it = started.find(name); it == started.end() || it->second != value)
                m_Player.Say("  the start changed " + name + ": " + value.substr(0, 200) + " -> " +
                             (it == started.end() ? std::string("(none)") : it->second.substr(0, 200)));
        for (const std::string& m : moved) m_Player.Say("  left out of this rest: " + m);
    }
    for (const rest_check::Difference& d : rest_check::Compare(live, fresh, moved))
        Note(d.field, rest_check::Describe(d), step);
    if (m_StartChanged <= 3) Compare(fresh, step + " (its fresh start, the account changed by the start)");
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

std::vector<std::string> RestWatch::Findings() const {
    std::vector<std::string> out;
    for (const std::string& field : m_Order) out.push_back(m_Findings.at(field).what);
    return out;
}

void RestWatch::Finish() {
    if (!m_On || !m_Watched || m_Finished) return;
    m_Finished = true;
    // A watched road that never rested on its map proved nothing of it.
    if (m_Rests == 0 && !m_OneOfMany) Note("(no rest)", "no step ended with the map at rest: nothing was compared with a fresh start", "");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", m_Seconds);
    m_Player.Say("rest check: " + std::to_string(m_Rests) + " map rests compared with a fresh start, " +
                 std::to_string(m_Restarts) + " started again, " + std::to_string(m_Known) + " known, " +
                 std::to_string(m_StartChanged) + " whose start changed the account, " + seconds +
                 " s, " + std::to_string(m_Answered) + " windows answered on the way (steps ending in a level: " +
                 std::to_string(m_InLevel) + ", under a window the step left open: " + std::to_string(m_Covered) +
                 ", moving on before the map rested: " + std::to_string(m_Moved) + "); " +
                 std::to_string(m_Findings.size()) + " found");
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

