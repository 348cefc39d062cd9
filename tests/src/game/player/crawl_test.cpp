// The crawl (crawl.h) from its seeds at the screen the world plays at: played by make player
// (MWK_PLAYER_CRAWL=report or fail; MWK_PLAYER_CRAWL_DEPTH and MWK_PLAYER_CRAWL_STATES for a
// deeper run) on the release build. The rules it judges presses by are tested here on small
// fixtures, in every build.
//
// The seeds (crawl_seeds.h) have their accounts set up on the local server's account store before
// Play, as the other roads set up theirs, and come to their states as a player does; what the
// crawl reaches from there it reaches by presses.
#include "crawl.h"
#include "crawl_reading.h"
#include "crawl_rules.h"
#include "map_player.h"
#include "player.h"
#include "player_world.h"

#include "src/game/map/maphousewindows.h"
#include "src/game/live/tipviews.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using crawl_rules::Press;
using crawl_rules::Shot;
using crawl_rules::Window;
using player_test::CrawlSeed;

std::string Env(const char* name, const char* otherwise = "") {
    const char* v = std::getenv(name);
    return v && *v ? v : otherwise;
}

TEST(PlayerCrawl, EveryControlOfEveryStateIsPressedAndJudged) {
    const std::string mode = Env("MWK_PLAYER_CRAWL");
    if (mode != "report" && mode != "fail") GTEST_SKIP() << "the crawl is run by make player (MWK_PLAYER_CRAWL)";
    const int depth = std::atoi(Env("MWK_PLAYER_CRAWL_DEPTH", "3").c_str());
    const int states = std::atoi(Env("MWK_PLAYER_CRAWL_STATES", "12").c_str());
    // MWK_PLAYER_CRAWL_SEEDS: the seeds whose names hold one of these words (comma-separated).
    const std::string only = Env("MWK_PLAYER_CRAWL_SEEDS");
    // A crawl in parts side by side: MWK_PLAYER_CRAWL_SHARD "i/n" crawls every n-th seed from the
    // i-th and saves its part to MWK_PLAYER_CRAWL_PART, judging nothing; MWK_PLAYER_CRAWL_PARTS
    // (files apart by spaces) crawls no seed and judges the parts together.
    const std::string shard = Env("MWK_PLAYER_CRAWL_SHARD"), part = Env("MWK_PLAYER_CRAWL_PART"),
                      parts = Env("MWK_PLAYER_CRAWL_PARTS");
    int shardIndex = 0, shards = 1;
    if (!shard.empty() && std::sscanf(shard.c_str(), "%d/%d", &shardIndex, &shards) != 2) shards = 1;
    std::string screen = Env("MWK_PLAYER_SCREEN", "present");
    const auto started = std::chrono::steady_clock::now();
    player_test::Crawl crawl(screen, depth, states, player_test::CrawlUnreachedClasses());
    if (!parts.empty()) {
        std::stringstream files(parts);
        for (std::string file; files >> file;) ASSERT_TRUE(crawl.LoadPart(file)) << "the crawl's part " << file << " is not whole";
    } else {
        int index = 0;
        for (const CrawlSeed& seed : player_test::CrawlSeeds()) {
            bool wanted = only.empty();
            std::stringstream words(only);
            for (std::string word; std::getline(words, word, ',');)
                wanted |= !word.empty() && seed.name.find(word) != std::string::npos;
            if (wanted && index++ % std::max(shards, 1) == shardIndex) crawl.Run(seed);
        }
    }
    if (!part.empty()) {
        ASSERT_TRUE(crawl.SavePart(part)) << "the crawl's part could not be saved to " << part;
        std::printf("[player] crawl part %s: %s (%.0f s)\n", shard.c_str(), crawl.Summary().c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        return;
    }
    const std::vector<std::string> findings = crawl.Findings();
    std::string report;
    for (const std::string& f : findings) report += "  " + f + "\n";
    std::printf("[player] %s (depth %d, at most %d states a seed, %.0f s)\n", crawl.Summary().c_str(), depth, states,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::printf("[player] %s\n", crawl.Details().c_str());
    for (const std::string& u : crawl.ListedUnreached()) std::printf("[player]   not reached: %s\n", u.c_str());
    for (const std::string& c : crawl.ControlsNotPressed()) std::printf("[player]   not pressed: %s\n", c.c_str());
    for (const std::string& f : findings) std::printf("[player]   found: %s\n", f.c_str());
    std::fflush(stdout);
    if (mode == "fail" && !findings.empty()) ADD_FAILURE() << "the crawl found (" << findings.size() << "):\n" << report;
}

// ---- the rules, on fixtures

Window W(int id, const char* cls, bool fullscreen = false, bool tip = false) {
    return {reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id)), cls, std::string(cls), fullscreen, tip, std::string()};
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
                 upgrade = W(9, "CMapHouseWindow"), menu = W(11, "CMainMenuWindow", true);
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
    const auto scene = [&](Shot before, Shot after) {
        Press p = press("house 3 (on the map)", std::move(before), std::move(after));
        p.onScene = true;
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
            {"the menu's Play: the map and the offer the map shows on arrival",
             press("\"main_menu/play\"", S({menu}), S({map, W(10, "CMapActionWindow")}, "b")), nullptr},
            // A window closed leaves its address to the next one made: it is another window.
            {"OK closed the congratulation, the promotion came in its place",
             press("\"congratulation/ok\"", S({map, W(12, "CMapCongratulationWindow")}, "x"),
                   S({map, W(12, "CTournamentSimpleWindow")}, "x")),
             nullptr},
            {"a page turned", press("\"shop/slide_right\"", S({map, house}, "p1"), S({map, house}, "p2")), nullptr},
            {"a press the tutorial holds while its tip shows what to press", [&] {
                 Shot before = S({map, house}, "x");
                 before.tips.push_back({"\"house/tip\"", {}, false, false, {}, false, ""});
                 Shot after = before;
                 return press("\"house/house_2/info\"", before, after);
             }(),
             nullptr},
            // A house on the map: the map dragged to bring it in moved everything, and nothing came.
            {"house 3 on the map, dragged in, opened nothing", scene(S({map}, "before the drag"), S({map}, "dragged")),
             "changed nothing a player can see"},
            {"a locked marker: its tip says why", [&] {
                 Shot after = S({map}, "dragged");
                 after.tips.push_back({"\"map/level_not_available\"", {}, false, false, {}, false, ""});
                 return scene(S({map}, "before the drag"), after);
             }(),
             nullptr},
            {"a house on the map opened its window", scene(S({map}), S({map, house}, "b")), nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> found = crawl_rules::JudgePress(c.press);
        if (c.found)
            EXPECT_TRUE(Has(found, c.found)) << c.what;
        else
            EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found.front());
    }
}

// "Level failed"'s hint: its press brings what its words say, naming what they name.
TEST(CrawlRules, AHintDoesWhatItsWordsSay) {
    const Window map = W(1, "CMapWindow", true), level = W(2, "CGameWindow", true), failed = W(3, "CEndLevelDialog"),
                 mill = W(4, "CMapHouseProcessWindow"), buy = W(5, "CBuyBufServicePetDialogNew"),
                 shop = W(6, "CMapMiniBillingWindow"), again = W(7, "CGameWindow", true), start = W(8, "CStartLevelDialog");
    const Shot atFailed = S({map, level, failed}, "failed");
    struct Case {
        const char* says;
        Shot after;
        const char* found;  // a part of the finding; null: none
    };
    const Case cases[] = {
            {"Upgrade Mill / A better house makes goods faster.", S({map, level, failed, mill}, "title=MILL;"), nullptr},
            {"Upgrade Dairy / A better house makes goods faster.", S({map, level, failed, mill}, "title=MILL;"),
             "does not name Dairy"},
            {"Upgrade Dairy / A better house makes goods faster.",
             S({map, level, failed, mill}, "title@1,1,1,1=Mill;open@1,1,1,1;alarm_title@2,1,1,1=Dairy;alarm_description@2,2,1,1=Build "
                                           "the house before it in the chain first.;"),
             "with its alarm"},
            {"Upgrade Mill / A better house makes goods faster.", S({map, level, failed, buy}, "x"),
             "brought \"CBuyBufServicePetDialogNew\""},
            {"Buy the booster Speed / A booster helps at the right time.", S({map, level, failed, buy}, "name=Speed;"),
             nullptr},
            {"Buy the booster Speed / A booster helps at the right time.", S({map, level, failed, buy}, "name=Storm;"),
             "does not name Speed"},
            // Held: the level is played anew and its start window takes it.
            {"Take the booster Speed / A booster helps at the right time.", S({map, again, start}, "start"), nullptr},
            {"Take the booster Speed / A booster helps at the right time.", S({map, level, failed, buy}, "name=Speed;"),
             "says \"Take the booster Speed\""},
            {"Get more from the shop / Extra help makes the level easier.", S({map, level, failed, shop}, "shop"), nullptr},
            {"Get more from the shop / Extra help makes the level easier.", S({map, level, failed}, "failed"),
             "brought no window"},
            // Words that are no hint: judged by the other rules alone.
            {"Replay", S({map, again, start}, "start"), nullptr},
    };
    for (const Case& c : cases) {
        Press p;
        p.control = "\"end_level_dialog/suggestion_widget\"";
        p.says = c.says;
        p.before = atFailed;
        p.atRelease = atFailed.chain;
        p.after = c.after;
        const std::vector<std::string> found = crawl_rules::JudgePress(p);
        if (c.found)
            EXPECT_TRUE(Has(found, c.found)) << c.says << ": " << (found.empty() ? "nothing found" : found.front());
        else
            EXPECT_TRUE(found.empty()) << c.says << ": " << (found.empty() ? "" : found.front());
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

TEST(CrawlRules, AWindowCanBeLeftWhenAnyOfItsStatesWasLeft) {
    const Window roulette = W(1, "CRouletteWindow"), stars = W(2, "CNoMoreStarsWindow");
    crawl_rules::WaysOut ways;
    // Mid-spin the roulette's close stands dimmed: only the gems' plus is pressed.
    ways.Pressed(roulette, {"\"roulette/add_real\""}, false, " (spin)");
    // After the spin its close leaves it.
    ways.Pressed(roulette, {"\"roulette/add_real\"", "\"roulette/close\""}, true, " (spun)");
    EXPECT_TRUE(ways.Findings().empty());
    // A window none of whose states was left has no way out, named with the controls pressed.
    ways.Pressed(stars, {"\"no_more_stars/buy_6\""}, false, " (poor)");
    ways.Pressed(stars, {"\"no_more_stars/buy_6\"", "\"no_more_stars/plus\""}, false, " (rich)");
    const std::vector<std::string> found = ways.Findings();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(Has(found, "CNoMoreStarsWindow")) << found.front();
    EXPECT_TRUE(Has(found, "no_more_stars/plus")) << found.front();
}

TEST(CrawlRules, AControlIsKnownToLeaveByItsName) {
    for (const char* leaves : {"\"a/close\"", "\"a/button_close\"", "\"a/no\"", "\"a/ok_button\"", "\"a/back\"", "\"a/skip_button\"", "\"a/map_button2\""})
        EXPECT_TRUE(crawl_rules::NamedToLeave(leaves)) << leaves;
    for (const char* stays : {"\"a/buy_6\"", "\"a/notice\"", "\"close_box/buy\"", "\"a/okay_go\"", "\"a/book\""})
        EXPECT_FALSE(crawl_rules::NamedToLeave(stays)) << stays;
}

// Mission 2 won, house 1's window: its tips tapped through, the Mill opened; the tutorial then
// points at the speed-up alone (a modal tip: its pointer, no balloon) and holds the other
// controls. The crawl reads that pointer as a tip on screen, which shows why a press elsewhere
// does nothing.
TEST(CrawlReading, AModalTipsPointerIsATipThatHoldsThePressesAndSaysWhy) {
    // What is judged here is the crawl's reading and its rule; the player's own checks have roads
    // of their own.
    mwk_test::ScopedEnv overlaps("MWK_PLAYER_OVERLAPS", "off");
    mwk_test::ScopedEnv prices("MWK_PLAYER_PRICES", "off");
    mwk_test::ScopedEnv texts("MWK_PLAYER_TEXTS", "off");
    mwk_test::ScopedEnv accounts("MWK_PLAYER_ACCOUNTS", "off");
    mwk_test::ScopedEnv rests("MWK_PLAYER_RESTS", "off");
    player_test::PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    ASSERT_GE(player_test::SignInWithMissionsWon(world, 2), 0);
    player_test::Player player(world);
    player.Rests().SetMode("off");
    player_test::MapAnswers answers(player, false);
    ASSERT_NE(player_test::ComeToTheIdleMap(player, answers), nullptr);
    ASSERT_TRUE(player_test::PressHouse(player, 1));
    game::CMapHouseProcessWindow* house = nullptr;
    const auto inStack = [&] {
        for (mwk::gui::CBaseWindow* w = player.RootWindow(); w; w = w->GetChild())
            if (auto* h = dynamic_cast<game::CMapHouseProcessWindow*>(w)) return h;
        return static_cast<game::CMapHouseProcessWindow*>(nullptr);
    };
    ASSERT_TRUE(player.WaitFor([&] { return (house = inStack()) != nullptr; }, 5000));
    // The house's first tips say "Tap to continue": tapped away as a person does.
    for (int tap = 0; tap < 6; ++tap) {
        // The next tip comes a moment after the last went.
        if (!player.WaitFor([&] {
                auto* tip = player.Top<game::CTipWindow>();
                return tip && tip->IsTapGuardOver();
            }, 1500))
            break;
        const std::vector<player_test::crawl_reading::Control> taps = player_test::crawl_reading::ControlsOf(player);
        ASSERT_EQ(taps.size(), 1u) << "a tip window is tapped anywhere";
        ASSERT_TRUE(player.PressGui(taps.front().at));
    }
    ASSERT_EQ(player.TopWindow(), house);
    mwk::gui::CBaseWidget* mill = player_test::Player::Usable(house, "house_1");
    ASSERT_NE(mill, nullptr);
    ASSERT_TRUE(player.WaitFor([&] { return player_test::Player::Usable(mill, "open") != nullptr; }, 3000))
            << player_test::ReadScreen(player).Key();
    ASSERT_TRUE(player.PressWidget(player_test::Player::Usable(mill, "open")));
    ASSERT_TRUE(player.WaitFor([&] { return !player_test::ReadScreen(player).tips.empty(); }, 5000))
            << "no tip read after the Mill opened";
    player.WaitFor([] { return false; }, 500);

    Press p;
    p.control = "\"bigmap_window/map_house_process_window/add_stars\"";
    p.before = player_test::ReadScreen(player);
    ASSERT_FALSE(p.before.tips.empty());
    ASSERT_TRUE(player.PressWidget(player_test::Player::Usable(house, "add_stars")));
    p.atRelease = p.before.chain;
    player.WaitFor([] { return false; }, 1000);
    p.after = player_test::ReadScreen(player);
    const std::vector<std::string> found = crawl_rules::JudgePress(p);
    EXPECT_TRUE(found.empty()) << found.front();
}

}  // namespace
