#include "account_watch.h"

#include "player_world.h"

#include "src/game/server/networkprofile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace player_test {

namespace {

// A signed-in game with its account loaded and nothing left to send or answer: what the
// server holds is all the game told it.
bool Quiet() {
    const game::CNetworkProfile* p = game::CNetworkProfile::GetExisting();
    return p && p->HasUserId() && p->IsProfileLoaded() && !p->GetFlag(game::CNetworkProfile::FlagProfile) &&
           !p->HasPendingEvents() && !p->HasPendingRequests() && !p->IsRequestInFlight() && !p->HasError();
}

void Say(const std::string& line) {
    std::printf("[player] %s\n", line.c_str());
    std::fflush(stdout);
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

account_check::Dump AccountWatch::Settled() {
    if (!Quiet() && !m_Wait([] { return Quiet(); }, kSettleMs)) return {};
    return account_check::OfGame(*game::CNetworkProfile::GetInstance());
}

void AccountWatch::AtStepEnd(const std::string& step) {
    game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    // Before the first sign-in there is no account to compare.
    if (!m_On || !profile || !profile->HasUserId()) return;
    const account_check::Dump game = Settled();
    if (game.empty()) {
        ++m_Unsettled;
        return;
    }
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
    m_BeforeRestart = Settled();
    m_RestartStep = step;
}

void AccountWatch::AfterRestart(const std::string& step) {
    if (!m_On || m_BeforeRestart.empty()) return;
    ++m_Restarts;
    // The restarted game loads the account, its mailbox and the tournament's replies in turn.
    std::vector<account_check::Difference> differences;
    m_Wait([&] {
        if (!Quiet()) return false;
        const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
        differences = account_check::Compare(m_BeforeRestart, Settled(), account_check::Against::kRestart,
                                             profile && profile->IsLevelRunning());
        return differences.empty();
    }, kSettleMs);
    for (const account_check::Difference& d : differences)
        Note("restart " + d.field, "across the restart: " + account_check::Describe(d, "before", "after"), step);
    m_BeforeRestart.clear();
}

void AccountWatch::Finish() {
    if (!m_On) return;
    Say("account check: " + std::to_string(m_Checked) + " steps checked against the server, " +
        std::to_string(m_Restarts) + " restarts compared, " + std::to_string(m_Unsettled) +
        " steps left unchecked (requests still going after " + std::to_string(kSettleMs / 1000) + " s); " +
        std::to_string(m_Findings.size()) + " found");
    if (m_Findings.empty()) return;
    std::string report;
    for (const std::string& key : m_Order) {
        const Finding& f = m_Findings[key];
        report += "  " + f.what + " (first at step \"" + f.step + "\", " + std::to_string(f.steps) + " steps)\n";
    }
    const std::string message = "the game's account and the server's differ (" + std::to_string(m_Findings.size()) +
                                " fields):\n" + report;
    if (m_Fail)
        ADD_FAILURE() << message;
    else
        Say(message);
}

}  // namespace player_test
