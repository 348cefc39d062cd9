// The crawl (crawl.h) from its seeds at the screen the world plays at: played by make player
// (MWK_PLAYER_CRAWL=report or fail; MWK_PLAYER_CRAWL_DEPTH and MWK_PLAYER_CRAWL_STATES for a
// deeper run) on the release build. The rules it judges presses by are tested here on small
// fixtures, in every build.
//
// The seeds' accounts are set up on the local server's account store before Play, as the other
// roads set up theirs: the road plays a new player's missions and the tournament road a session
// from the start, so the crawl starts where they have been, and what it reaches from there it
// reaches by presses.
#include "crawl.h"
#include "crawl_rules.h"
#include "field_player.h"
#include "map_player.h"

#include "src/game/level/continueleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelview.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tournamentbegin.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using crawl_rules::Press;
using crawl_rules::Shot;
using crawl_rules::Window;
using player_test::AnswerTipWindow;
using player_test::CrawlSeed;
using player_test::LevelWindow;
using player_test::MapAnswers;
using player_test::Player;
using player_test::PlayerWorld;

std::string Env(const char* name, const char* otherwise = "") {
    const char* v = std::getenv(name);
    return v && *v ? v : otherwise;
}

// ---- the seeds

// Missions 1 to 10 won, the tutorial done but the tournament's own steps.
bool MissionsTenWon(PlayerWorld& world) {
    const int userId = player_test::SignInWithMissionsWon(world, 10);
    if (userId < 0) return false;
    world.Server().AccountStore()->ApplyEvents(userId, player_test::TutorialDone());
    return true;
}

// The same with packs of gems bought before (a real pack, as the store's reply brings it).
bool MissionsTenWonRich(PlayerWorld& world) {
    if (!MissionsTenWon(world)) return false;
    game_server::Accounts* accounts = world.Server().AccountStore();
    const int userId = accounts->Login("unknown", "win_auto_" + std::to_string(world.UserId()), false);
    for (int i = 0; i < 2; ++i) {
        Json::Value pack, answer;
        pack["key"] = "gems-for-the-crawl-" + std::to_string(i);
        pack["dict_id"] = 6;
        pack["action"] = 0;
        if (accounts->ApplyPurchase(userId, pack, answer) != game_server::Accounts::Purchase::kAccepted) return false;
    }
    return true;
}

// From the main menu to the map standing idle, what it opens by itself answered without leaving it.
bool IdleMap(Player& player) {
    MapAnswers answers(player, false);
    return player_test::ComeToTheIdleMap(player, answers) != nullptr;
}

// From the idle map: mission 10's marker pressed until its start dialog shows.
bool MarkerTen(Player& player) {
    player.SetWhy("mission 10's marker opened no start dialog");
    for (int press = 0; press < 3; ++press) {
        if (!player_test::PressMissionMarker(player, 10)) continue;
        // The level's data loads behind a wait dialog first, slower with every core busy.
        if (player.WaitFor([&] { return player.Top<game::CStartLevelDialog>() != nullptr; }, 20000)) return true;
        player.PressedAgain(player.LastPressOn("mission 10's marker") + " opened no start dialog");
    }
    return false;
}

bool LevelStart(Player& player) { return IdleMap(player) && MarkerTen(player); }

bool PlayPressed(Player& player) {
    player.SetWhy("the start dialog's Play led to no level at play");
    return player.PressWidgetFor(Player::Usable(player.TopWindow(), "play"), "start the level", [&] {
        game::CGameWindow* level = LevelWindow(player);
        return level && level->GetLevelView().GetStartStage() >= 2 && player.TopWindow() == level;
    }, 30000);
}

bool LevelInPlay(Player& player) { return LevelStart(player) && PlayPressed(player); }

// The level left to run until its time is up: nothing is collected or sent, as a player who
// looks away. Frames of a quarter of a second: the level's clock counts a second at most a frame.
bool TimeRunsOut(Player& player) {
    player.SetWhy("the level's time did not run out");
    player.SetWaitFrameMs(250);
    const bool up = player.WaitFor([&] { return player.Top<game::CContinueLevelDialog>() != nullptr; }, 1800000,
                                   [&] { AnswerTipWindow(player); });
    player.SetWaitFrameMs(32);
    return up;
}

bool TimeIsUp(Player& player) { return LevelInPlay(player) && TimeRunsOut(player); }

bool TournamentButton(Player& player) {
    auto* map = player.Root<game::CMapWindow>();
    player.SetWhy("the map's tournament button did not open the tournament");
    return player.PressWidgetFor(Player::Usable(map, "tournament_button"), "open the tournament",
                                 [&] { return player.Top<game::CTournamentBeginWindow>() != nullptr; });
}

bool TournamentBegin(Player& player) { return IdleMap(player) && TournamentButton(player); }

// A new player's first map, its tutorial's tips and all.
bool FirstMap(Player& player) {
    if (!player_test::PressPlayOnTheMenu(player)) return false;
    player.SetWhy("Play did not lead to the map");
    // The map's scene opens once the map is first drawn, and its first tip comes after.
    auto* map = static_cast<game::CMapWindow*>(nullptr);
    if (!player.WaitFor([&] {
            map = player.Root<game::CMapWindow>();
            return map && map->GetMapView() && map->GetMapView()->IsSceneOpen();
        }, 60000))
        return false;
    player.WaitFor([&] { return player.TopWindow() != player.RootWindow(); }, 5000);
    return true;
}

std::vector<CrawlSeed> Seeds() {
    return {
            {"a new player on the map", nullptr, FirstMap, nullptr, true},
            {"missions 1 and 2 won",
             [](PlayerWorld& w) { return player_test::SignInWithMissionsWon(w, 2) >= 0; }, IdleMap, nullptr, true},
            // A new account holds no gems and no keys: what it won holds the coins.
            // "Not enough stars" comes third: a house, its upgrade, the stars' "+".
            {"missions 1 to 10 won, poor", MissionsTenWon, IdleMap, nullptr, true, 1},
            {"missions 1 to 10 won, rich", MissionsTenWonRich, IdleMap, nullptr, true},
            {"a level at its start", MissionsTenWonRich, LevelStart, MarkerTen, false},
            {"a level in play", MissionsTenWonRich, LevelInPlay, [](Player& p) { return MarkerTen(p) && PlayPressed(p); },
             false},
            {"a level at \"Time is up!\"", MissionsTenWon, TimeIsUp,
             [](Player& p) { return MarkerTen(p) && PlayPressed(p) && TimeRunsOut(p); }, false},
            {"a tournament session", MissionsTenWonRich, TournamentBegin, TournamentButton, false},
    };
}

TEST(PlayerCrawl, EveryControlOfEveryStateIsPressedAndJudged) {
    const std::string mode = Env("MWK_PLAYER_CRAWL");
    if (mode != "report" && mode != "fail") GTEST_SKIP() << "the crawl is run by make player (MWK_PLAYER_CRAWL)";
    const int depth = std::atoi(Env("MWK_PLAYER_CRAWL_DEPTH", "2").c_str());
    const int states = std::atoi(Env("MWK_PLAYER_CRAWL_STATES", "12").c_str());
    // MWK_PLAYER_CRAWL_SEEDS: the seeds whose names hold one of these words (comma-separated).
    const std::string only = Env("MWK_PLAYER_CRAWL_SEEDS");
    std::string screen = Env("MWK_PLAYER_SCREEN", "present");
    const auto started = std::chrono::steady_clock::now();
    player_test::Crawl crawl(screen, depth, states);
    for (const CrawlSeed& seed : Seeds()) {
        bool wanted = only.empty();
        std::stringstream words(only);
        for (std::string word; std::getline(words, word, ',');) wanted |= !word.empty() && seed.name.find(word) != std::string::npos;
        if (wanted) crawl.Run(seed);
    }
    const std::vector<std::string> findings = crawl.Findings();
    std::string report;
    for (const std::string& f : findings) report += "  " + f + "\n";
    std::printf("[player] %s (depth %d, at most %d states a seed, %.0f s)\n", crawl.Summary().c_str(), depth, states,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::printf("[player] %s\n", crawl.Details().c_str());
    for (const std::string& u : crawl.ListedUnreached()) std::printf("[player]   not reached: %s\n", u.c_str());
    for (const std::string& f : findings) std::printf("[player]   found: %s\n", f.c_str());
    std::fflush(stdout);
    if (mode == "fail" && !findings.empty()) ADD_FAILURE() << "the crawl found (" << findings.size() << "):\n" << report;
}

// ---- the rules, on fixtures

Window W(int id, const char* cls, bool fullscreen = false, bool tip = false) {
    return {reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id)), cls, std::string(cls), fullscreen, tip};
}

Shot S(std::vector<Window> chain, std::string seen = "seen") {
    Shot s;
    s.chain = std::move(chain);
    s.seen = std::move(seen);
    s.screen = {0, 0, 1000, 600};
    return s;
}

bool Has(const std::vector<std::string>& findings, const std::string& part) {
    for (const std::string& f : findings)
        if (f.find(part) != std::string::npos) return true;
    return false;
}

TEST(CrawlRules, APressIsJudgedByWhatItOpenedClosedAndChanged) {
    const Window map = W(1, "CMapWindow", true), house = W(2, "CMapHouseWindow"), stars = W(3, "CNoMoreStarsWindow"),
                 level = W(4, "CGameWindow", true), offer = W(5, "CContinueLevelDialog"), failed = W(6, "CEndLevelDialog"),
                 buy = W(7, "CBuyBufServicePetDialogNew"), tip = W(8, "CTipWindow", false, true),
                 upgrade = W(9, "CMapHouseWindow");
    struct Case {
        const char* what;
        Press press;
        const char* found;  // a part of the finding; null: none
    };
    const auto press = [](const char* control, Shot before, Shot after, std::vector<Window> atRelease = {}) {
        Press p;
        p.control = control;
        p.leaves = crawl_rules::NamedToLeave(control);
        p.atRelease = atRelease.empty() ? before.chain : std::move(atRelease);
        p.before = std::move(before);
        p.after = std::move(after);
        return p;
    };
    const Case cases[] = {
            {"a window opened", press("\"map/shop\"", S({map}), S({map, house}, "b")), nullptr},
            {"a window closed by its close", press("\"h/close\"", S({map, house}), S({map}, "b")), nullptr},
            {"a tip came with the window", press("\"map/shop\"", S({map}), S({map, house, tip}, "b")), nullptr},
            {"No, thanks: Level failed and a Buy window over it",
             press("\"offer/skip_button\"", S({map, level, offer}), S({map, level, failed, buy}, "b")),
             "opened 2 windows at once"},
            {"a countdown ran out under the held press, Upgrade Mill over Level failed",
             press("\"offer/continue_button\"", S({map, level, offer}), S({map, level, failed, upgrade}, "b"),
                   {map, level, failed}),
             "came up under the held press and took its release"},
            {"a window that came under the press and stood",
             press("\"offer/continue_button\"", S({map, level, offer}), S({map, level, failed}, "b"), {map, level, failed}),
             nullptr},
            {"Buy 6: two windows closed, nothing said",
             press("\"no_more_stars/buy_6\"", S({map, house, stars}), S({map}, "b")), "closed 2 windows"},
            {"Back closing two windows is a way back",
             press("\"no_more_stars/back\"", S({map, house, stars}), S({map}, "b")), nullptr},
            {"Help: nothing a player sees", press("\"options/help\"", S({map, house}, "x"), S({map, house}, "x")),
             "changed nothing a player can see"},
            {"No, thanks pressed again at once: Upgrade Mill from Level failed still coming up",
             [&] {
                 Press p = press("\"level_continue_dialog/skip_button\" (pressed again at once)", S({map, level, failed}, ""),
                                 S({map, level, failed, upgrade}, "b"));
                 p.onOpening = true;
                 return p;
             }(),
             "took it in its opening frames"},
            {"a page turned", press("\"shop/slide_right\"", S({map, house}, "p1"), S({map, house}, "p2")), nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> found = crawl_rules::JudgePress(c.press);
        if (c.found)
            EXPECT_TRUE(Has(found, c.found)) << c.what;
        else
            EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found.front());
    }
}

TEST(CrawlRules, ATipStandsWholeWithItsHintAndUnderTheDimming) {
    Shot s = S({W(1, "CMapWindow", true)});
    crawl_rules::Tip whole{"\"map/tip\"", {100, 100, 400, 300}, true, true, {300, 260, 390, 290}, false, ""};
    crawl_rules::Tip low = whole;
    low.box.bottom = 650;
    low.tapBox = {300, 610, 390, 640};
    crawl_rules::Tip noHint = whole;
    noHint.tapHint = false;
    crawl_rules::Tip bright = whole;
    bright.brightUnderWindow = true;
    bright.over = "options";
    s.tips = {whole};
    EXPECT_TRUE(crawl_rules::JudgeState(s).empty());
    s.tips = {low};
    EXPECT_TRUE(Has(crawl_rules::JudgeState(s), "runs off the screen"));
    s.tips = {noHint};
    EXPECT_TRUE(Has(crawl_rules::JudgeState(s), "no \"Tap to continue\""));
    // An overlay the game takes away itself asks for no tap.
    noHint.tapped = false;
    s.tips = {noHint};
    EXPECT_TRUE(crawl_rules::JudgeState(s).empty());
    s.tips = {bright};
    EXPECT_TRUE(Has(crawl_rules::JudgeState(s), "stays bright over \"options\""));
}

TEST(CrawlRules, AControlIsKnownToLeaveByItsName) {
    for (const char* leaves : {"\"a/close\"", "\"a/button_close\"", "\"a/no\"", "\"a/ok_button\"", "\"a/back\"", "\"a/skip_button\"", "\"a/map_button2\""})
        EXPECT_TRUE(crawl_rules::NamedToLeave(leaves)) << leaves;
    for (const char* stays : {"\"a/buy_6\"", "\"a/notice\"", "\"close_box/buy\"", "\"a/okay_go\"", "\"a/book\""})
        EXPECT_FALSE(crawl_rules::NamedToLeave(stays)) << stays;
}

}  // namespace
