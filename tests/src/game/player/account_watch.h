// The scripted player's account check (tests/support/account_check.h) on its roads: at the end
// of every step, once the game's requests have settled, the whole account the game holds
// against what a new login would load from the local server's stored account at that server
// time; across every restart, the whole account before against after it. A difference is a
// finding, kept once per field with the step it was first seen at, both values and how many
// steps showed it. Where it could not look, that is a finding too, naming the step: a step
// whose requests never settle (events left unsent, an error kept), a game that does not settle
// before a restart or never becomes quiet after it (a failed load), and a run that compared
// nothing with the server. The findings fail the test at its end under MWK_PLAYER_ACCOUNTS=fail
// (make player's), are printed under report, and the check is skipped under off (or unset, as
// in the unit tests' road).
//
// Main thread only; it runs frames through the player's wait while the requests settle.
#pragma once

#include "account_check.h"

#include <functional>
#include <map>
#include <string>

namespace player_test {

class PlayerWorld;

class AccountWatch {
public:
    // `wait`: runs frames until `done` or `gameMs` of game time passed (the player's WaitFor).
    using Wait = std::function<bool(const std::function<bool()>& done, int gameMs)>;
    AccountWatch(PlayerWorld& world, Wait wait);

    bool On() const { return m_On; }
    // Steps whose game was compared with the server.
    int StepsChecked() const { return m_Checked; }
    // Restarts whose account before was compared with the one after.
    int RestartsCompared() const { return m_Restarts; }
    // The game against the server's stored account, at a step's end.
    void AtStepEnd(const std::string& step);
    // The whole account as the game holds it now, before a restart.
    void BeforeRestart(const std::string& step);
    // The restarted game's account against the one before: waits for it to load and settle.
    void AfterRestart(const std::string& step);
    // The account as the game holds it once settled; empty when it did not settle, with `why`
    // set to what it was still doing.
    account_check::Dump Settled(std::string* why = nullptr);
    // Prints what the check did and found; a failure of the test under fail.
    void Finish();
    // One world of many that a run makes (the crawl): a world that compared nothing is no finding
    // here, as the run judges what its worlds compared together.
    void SetOneWorldOfMany() { m_OneOfMany = true; }

private:
    struct Finding {
        std::string what, step;
        int steps = 0;
    };
    void Note(const std::string& key, const std::string& what, const std::string& step);
    // `what` ("at the step's end") could not be compared: the game was still doing `why`.
    void NotLooked(const std::string& what, const std::string& why, const std::string& step);

    // The account before the restart as the server's clock has moved it since (see .cpp).
    account_check::Dump BeforeRestartNow();
    bool TournamentRunsAt(int serverTime);

    PlayerWorld& m_World;
    Wait m_Wait;
    bool m_On = false, m_Fail = false, m_OneOfMany = false;
    int m_Checked = 0, m_NotLooked = 0, m_Restarts = 0;
    account_check::Dump m_BeforeRestart;
    Json::Value m_StoredBefore;  // the server's stored account at the time before the restart
    int m_BeforeTime = 0;        // that time (server seconds, as the game read it)
    account_check::Dump m_BeforeNow;  // BeforeRestartNow's last answer, at m_BeforeNowTime
    int m_BeforeNowTime = 0;
    std::map<std::string, Finding> m_Findings;
    std::vector<std::string> m_Order;
};

}  // namespace player_test
