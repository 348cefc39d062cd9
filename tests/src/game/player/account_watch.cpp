#include "account_watch.h"

#include "player_world.h"

#include "src/game/server/networkprofile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace player_test {

namespace {

using account_check::Quiet;
using account_check::Unquiet;

void Say(const std::string& line) {
    std::printf("[player] %s\n", line.c_str());
    std::fflush(stdout);
}

// A restart's login is the account's next session, which the server counts: the second session
// starts the day's bonus (its day goes from 0 to 1 on the count of sessions), and the map, showing
// the bonus, sets the days-in-a-row award to that day. Across the first restart in an account's
// life that is the start's own change, not a loss.
bool TheSecondSessionsBonus(const account_check::Difference& d) {
    return (d.field == "daily_bonus.day" || d.field == "awards[7].count") && d.first == "0" && d.second == "1";
}

// The other tables' places and scores of a tournament are the server's reckoning, which a new
// session reads whole while a running one keeps what its last session's end told it.
bool TheTournamentTablesReadAnew(const account_check::Difference& d) {
    return d.field.rfind("tournament.position[", 0) == 0 && d.field.rfind("tournament.position[0].", 0) != 0;
}

// The requests settle within a few frames; a step that leaves them going longer is not checked.
constexpr int kSettleMs = 10000;

}  // namespace

AccountWatch::AccountWatch(PlayerWorld& world, Wait wait) : m_World(world), m_Wait(std::move(wait)) {
    const char* mode = std::getenv("MWK_PLAYER_ACCOUNTS");
    const std::string m = mode ? mode : "";
    m_On = m == "report" || m == "fail";
    m_Fail = m == "fail";
}

void AccountWatch::Note(const std::string& key, const std::string& what, const std::string& step) {
    auto it = m_Findings.find(key);
    if (it == m_Findings.end()) {
        m_Findings[key] = Finding{what, step, 1};
        m_Order.push_back(key);
    } else {
        ++it->second.steps;
    }
}

account_check::Dump AccountWatch::Settled(std::string* why) {
    if (!Quiet()) m_Wait([] { return Quiet(); }, kSettleMs);
    if (const std::string still = Unquiet(); !still.empty()) {
        if (why) *why = still;
        return {};
    }
    return account_check::OfGame(*game::CNetworkProfile::GetInstance());
}

void AccountWatch::NotLooked(const std::string& what, const std::string& why, const std::string& step) {
    ++m_NotLooked;
    Note("not looked " + what + " " + step,
         what + ": the game did not settle within " + std::to_string(kSettleMs / 1000) + " s (" + why +
             "), so nothing was compared",
         step);
}

void AccountWatch::AtStepEnd(const std::string& step) {
    game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    // Before the first sign-in there is no account to compare.
    if (!m_On || !profile || !profile->HasUserId()) return;
    std::string why;
    const account_check::Dump game = Settled(&why);
    if (game.empty()) return NotLooked("at the step's end", why, step);
    ++m_Checked;
    game_server::GameServer& server = m_World.Server();
    const Json::Value account = server.Account(profile->GetUserId());
    const game::DictConstants& c = profile->GetConstants();
    const bool runs = account_check::TournamentRuns(server.AccountStore()->Schedule(), server.Now(), c.tournament_time,
                                                    c.tournament_delay);
    const account_check::Dump stored = account_check::OfStored(*profile, account, profile->GetServerTime(), runs);
    for (const account_check::Difference& d :
         account_check::Compare(game, stored, account_check::Against::kServer, profile->IsLevelRunning()))
        Note("server " + d.field, account_check::Describe(d), step);
}

void AccountWatch::BeforeRestart(const std::string& step) {
    if (!m_On) return;
    std::string why;
    m_BeforeRestart = Settled(&why);
    m_BeforeNow.clear();
    if (m_BeforeRestart.empty()) return NotLooked("before the restart", why, step);
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    m_StoredBefore = m_World.Server().Account(profile->GetUserId());
    m_BeforeTime = profile->GetServerTime();
}

bool AccountWatch::TournamentRunsAt(int serverTime) {
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    const game::DictConstants& c = profile->GetConstants();
    game_server::GameServer& server = m_World.Server();
    // The schedule is read on the server's own clock, which the game's reading may trail.
    const long long at = server.Now() - (profile->GetServerTime() - serverTime);
    return account_check::TournamentRuns(server.AccountStore()->Schedule(), at, c.tournament_time, c.tournament_delay);
}

namespace {

account_check::Line* Find(account_check::Dump& dump, const std::string& name) {
    for (account_check::Line& l : dump)
        if (l.name == name) return &l;
    return nullptr;
}

// An upgrade whose time is up waits, finished, for its notice, which applies the level: the same
// account as the level applied. Before and after a restart it is read as applied, as the
// restarted map's notice may or may not have told it yet.
void AsApplied(account_check::Dump& dump) {
    const std::string suffix = ".finished";
    for (std::size_t i = 0; i < dump.size(); ++i) {
        const std::string& name = dump[i].name;
        if (dump[i].value != "1" || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string record = name.substr(0, name.size() - suffix.size());
        account_check::Line *unfinished = Find(dump, record + ".unfinished"), *level = Find(dump, record + ".level"),
                            *target = Find(dump, record + ".target_level");
        if (!unfinished || unfinished->value != "1" || !level || !target) continue;
        level->value = target->value;
        unfinished->value = dump[i].value = "0";
    }
}

}  // namespace

account_check::Dump AccountWatch::BeforeRestartNow() {
    // What the server's clock did to the account while the game restarted (an upgrade's end, a
    // life back, an offer over) is the account's own change: the fields that moved between the
    // stored account at the time before and now take their values of now. Worked out once a
    // server second, as the wait after the restart asks every frame.
    game::CNetworkProfile& profile = *game::CNetworkProfile::GetInstance();
    const int now = profile.GetServerTime();
    if (!m_BeforeNow.empty() && now == m_BeforeNowTime) return m_BeforeNow;
    account_check::Dump before = m_BeforeRestart;
    if (now > m_BeforeTime) {
        const account_check::Dump then = account_check::OfStored(profile, m_StoredBefore, m_BeforeTime, TournamentRunsAt(m_BeforeTime));
        account_check::Dump later = account_check::OfStored(profile, m_StoredBefore, now, TournamentRunsAt(now));
        for (const account_check::Difference& moved : account_check::Compare(then, later, account_check::Against::kRestart)) {
            account_check::Line* value = Find(later, moved.field);
            account_check::Line* at = Find(before, moved.field);
            if (!value) {
                if (at) before.erase(before.begin() + (at - before.data()));
            } else if (at) {
                at->value = value->value;
            } else {
                before.push_back(*value);
            }
        }
    }
    AsApplied(before);
    m_BeforeNow = before;
    m_BeforeNowTime = now;
    return before;
}

void AccountWatch::AfterRestart(const std::string& step) {
    // Not looked before it: said so there.
    if (!m_On || m_BeforeRestart.empty()) return;
    // The restarted game loads the account, its mailbox and the tournament's replies in turn.
    auto differences = [&](account_check::Dump after) {
        AsApplied(after);
        std::vector<account_check::Difference> out = account_check::Compare(
                BeforeRestartNow(), after, account_check::Against::kRestart, game::CNetworkProfile::GetInstance()->IsLevelRunning());
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [](const account_check::Difference& d) {
                                     return TheSecondSessionsBonus(d) || TheTournamentTablesReadAnew(d);
                                 }),
                  out.end());
        return out;
    };
    m_Wait([&] { return Quiet() && differences(Settled()).empty(); }, kSettleMs);
    // The verdict is the settled game's: one that never became quiet may hold a half-loaded
    // account, and what it was compared with on the way is none.
    std::string why;
    const account_check::Dump after = Settled(&why);
    if (after.empty()) {
        m_BeforeRestart.clear();
        return NotLooked("after the restart", why, step);
    }
    ++m_Restarts;
    const std::vector<account_check::Difference> found = differences(after);
    m_BeforeRestart.clear();
    for (const account_check::Difference& d : found)
        Note("restart " + d.field, "across the restart: " + account_check::Describe(d, "before", "after"), step);
}

void AccountWatch::Finish() {
    if (!m_On) return;
    // A run that never compared the game with the server proved nothing of it.
    if (m_Checked == 0 && !m_OneOfMany)
        Note("nothing compared", "no step ended with the game signed in and settled: nothing was compared", "");
    Say("account check: " + std::to_string(m_Checked) + " steps checked against the server, " +
        std::to_string(m_Restarts) + " restarts compared, " + std::to_string(m_NotLooked) +
        " times the game did not settle; " + std::to_string(m_Findings.size()) + " found");
    if (m_Findings.empty()) return;
    std::string report;
    for (const std::string& key : m_Order) {
        const Finding& f = m_Findings[key];
        report += "  " + f.what;
        if (!f.step.empty()) report += " (first at step \"" + f.step + "\", " + std::to_string(f.steps) + " steps)";
        report += "\n";
    }
    const std::string message = "the account check found " + std::to_string(m_Findings.size()) +
                                " (the game's account against the server's, and where it could not look):\n" + report;
    if (m_Fail)
        ADD_FAILURE() << message;
    else
        Say(message);
}

}  // namespace player_test
