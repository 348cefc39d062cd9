// The tournament as a player meets it once mission 10 is won: the map's tournament button, the
// begin window's Play, the roulette's spin, a buff upgraded for gems and Play, the tournament
// level played until its session ends by itself, the score, best and total read in the
// session's end window; then the player waits past the tournament's end (the local server's
// clock and the game's reading of it move on together) and meets the finished tournament's
// results with their prizes on the map, and after the pause the next tournament, new to the
// player: its roulette spun, a buff upgraded and left for later. Then the game and its local
// server end and start again on the same accounts: the keys, gems, stars and stickers are as
// the player left them, and so are the roulette's slots; the NEW badge stays gone and the
// promotion does not open again.
//
// The account holds missions 1 to 10 won (the results the game itself sends, event 110) and a
// pack of gems bought: the road test plays every level from a new account, and this road
// starts where it ends.
#include "field_player.h"
#include "lost_answers.h"
#include "map_player.h"
#include "player.h"

#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/tournamentsessionendwindow.h"
#include "src/game/live/roulettewindow.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/tournamentbegin.h"
#include "src/game/live/tournamentwindows.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/tableinfinitewidget.h"

#include "engine/core/textconv.h"
#include "engine/gui/labelwidget.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using player_test::AnswerTipWindow;
using player_test::FieldPlayer;
using player_test::LevelWindow;
using player_test::MapAnswers;
using player_test::Player;
using player_test::PlayerWorld;
using player_test::WonMissions;
using player_test::PressPlayOnTheMenu;
using player_test::ShownTipName;


// A number as a label shows it ("1 520"): its digits; -1 without any.
long long Digits(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits.empty() || digits.size() > 12 ? -1 : std::stoll(digits);
}

// A clock as a label shows it ("49:57", "01:02:05") in seconds; -1 when it is not one.
long long ClockSeconds(const std::string& text) {
    long long seconds = 0;
    int parts = 0;
    std::string part;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':') {
            if (part.empty() || part.size() > 2) return -1;
            seconds = seconds * 60 + std::stoll(part);
            part.clear();
            ++parts;
        } else if (text[i] >= '0' && text[i] <= '9') {
            part += text[i];
        } else {
            return -1;
        }
    }
    return parts >= 2 ? seconds : -1;
}

// The text of a shown label, a child at any depth ("" when hidden or none).
std::string ShownLabel(mwk::gui::CBaseWidget* parent, const char* name) {
    mwk::gui::CBaseWidget* w = parent ? parent->FindChild(std::string_view(name), true).Get() : nullptr;
    const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w);
    return label && Player::IsShown(w) ? mwk::core::WideToUtf8(label->GetText()) : std::string();
}

// Whether the leaderboard shows, in full view, the row of that place (counted from 1) marked as
// the player's; `rows` names the places in view.
bool PlayersRowShown(game::CTournamentResultsWindow* board, long long place, std::string& rows) {
    game::CTableInfiniteWidget* table = board ? board->GetTable() : nullptr;
    rows.clear();
    if (!table || !Player::IsShown(table)) return false;
    mwk::misc::CPoint2f top;
    table->GetAbsolutePos(top, true);
    bool found = false;
    for (const mwk::gui::CWidgetRef& cell : table->GetCells()) {
        mwk::misc::CPoint2f at;
        cell->GetAbsolutePos(at, true);
        if (!Player::IsShown(cell.Get()) || at.Y < top.Y - 0.5f ||
            at.Y + cell->GetSize().height > top.Y + table->GetSize().height + 0.5f)
            continue;
        const std::string shown = ShownLabel(cell.Get(), "current_pos");
        rows += (rows.empty() ? "" : ", ") + shown;
        if (Digits(shown) == place && Player::IsShown(cell->FindChild(std::string_view("back_player"), true).Get()))
            found = true;
    }
    return found;
}

// Every sticker the server's account holds.
int StickersHeld(PlayerWorld& world, int userId) {
    int n = 0;
    const Json::Value account = world.Server().Account(userId);
    for (const Json::Value& s : account["state"]["stickers"]) n += s["count"].asInt();
    return n;
}

// The scores of the session reports (event 130) the server received, in order.
std::vector<int> ReportedScores(PlayerWorld& world) {
    std::vector<int> scores;
    const std::vector<Json::Value> commands = world.Server().Commands();
    for (const Json::Value& c : commands)
        if (c["cmd"].asInt() == 3)
            for (const Json::Value& e : c["data"]["list"])
                if (e["cmd"].asInt() == 130) scores.push_back(e["data"]["score"].asInt());
    return scores;
}

// What a player holds, as the map's labels show it (keys, gems, stars), the game's own numbers
// behind them, the boosters in stock, the stickers of the album, and the progress of the
// awards the tournament advances (gems spent, sessions played).
struct Holdings {
    int keys = 0, gems = 0, stars = 0, stickers = 0, gemsSpent = 0, sessions = 0;
    std::string shown, boosters;
    bool operator==(const Holdings& o) const {
        return keys == o.keys && gems == o.gems && stars == o.stars && stickers == o.stickers &&
               gemsSpent == o.gemsSpent && sessions == o.sessions && shown == o.shown && boosters == o.boosters;
    }
    std::string Text() const {
        return shown + " (the game's keys " + std::to_string(keys) + ", gems " + std::to_string(gems) + ", stars " +
               std::to_string(stars) + "), boosters" + boosters + ", " + std::to_string(stickers) +
               " stickers, awards at " + std::to_string(gemsSpent) + " gems spent and " + std::to_string(sessions) +
               " sessions played";
    }
};

Holdings ReadHoldings(Player& player) {
    Holdings h;
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    const game::Counters& counters = profile->GetCounters();
    h.keys = counters.petcoins;
    h.gems = counters.real;
    h.stars = counters.stars;
    if (const game::AwardState* award = profile->GetAwardState(6)) h.gemsSpent = award->count;
    if (const game::AwardState* award = profile->GetAwardState(12)) h.sessions = award->count;
    for (int booster = 0; booster < 6; ++booster) h.boosters += " " + std::to_string(profile->GetBoosterStock(booster));
    if (const game::CStickersAlbum* album = game::CStickersAlbum::GetExisting())
        for (const auto& [id, sticker] : album->GetStickers()) h.stickers += sticker ? sticker->count : 0;
    auto* map = player.Root<game::CMapWindow>();
    h.shown = "keys \"" + ShownLabel(map, "user_petcoins") + "\", gems \"" + ShownLabel(map, "user_money") +
              "\", stars \"" + ShownLabel(map, "user_stars") + "\"";
    return h;
}

// The roulette's slots as its window shows them: the buff and level standing at the top of
// each reel, with the level texts and, where its Upgrade button offers one, the upgrade's price.
std::string SlotsShown(game::CRouletteWindow* roulette) {
    std::string out;
    for (int k = 0; k < 3; ++k) {
        const std::string n = std::to_string(k);
        const game::CRouletteRollWidgetBase* reel = roulette ? roulette->GetReel(k) : nullptr;
        const game::CRouletteRollItemWidget* head = reel ? reel->GetHead() : nullptr;
        const bool offered = Player::Usable(roulette, ("upgrade_" + n).c_str()) != nullptr;
        out += "slot " + n + ": buff " + std::to_string(head ? head->GetBuffType() : -1) + " level " +
               std::to_string(head ? head->GetLevel() : -1) + " \"" +
               ShownLabel(roulette, ("current_level_" + n).c_str()) + "\" -> \"" +
               ShownLabel(roulette, ("next_level_" + n).c_str()) + "\"" +
               (offered ? " for \"" + ShownLabel(roulette, ("upgrade_label_" + n).c_str()) + "\"" : "") + "; ";
    }
    return out;
}

// From the idle map: the tournament button, the begin window's Play once it shows a running
// tournament, and the roulette the map opens then.
game::CRouletteWindow* OpenTheRoulette(Player& player) {
    auto* map = player.Root<game::CMapWindow>();
    game::CTournamentBeginWindow* begin = nullptr;
    player.SetWhy("the map's tournament button could not be pressed");
    if (!player.PressWidgetFor(Player::Usable(map, "tournament_button"), "open the tournament", [&] {
            return (begin = player.Top<game::CTournamentBeginWindow>()) != nullptr;
        }))
        return nullptr;
    // The window shows itself once the session's reply came, with the time left.
    player.SetWhy("the begin window never showed a running tournament's time and Play");
    if (!player.WaitFor([&] {
            return Player::IsShown(begin) && ClockSeconds(ShownLabel(begin, "tournament_time_label")) > 0 &&
                   Player::Usable(begin, "play_button");
        }, 10000))
        return nullptr;
    // The map opens the roulette once the begin window is gone.
    if (!player.PressWidgetFor(Player::Usable(begin, "play_button"), "close the begin window to play",
                               [&] { return player.TopWindow() != begin; }))
        return nullptr;
    player.SetWhy("the begin window's Play opened no roulette");
    game::CRouletteWindow* roulette = nullptr;
    player.WaitFor([&] { return (roulette = player.Top<game::CRouletteWindow>()) != nullptr; }, 5000);
    return roulette;
}

// The reels spun, then the first buff that has a next level upgraded: its price read beside
// its button, and exactly that many gems spent. When every reel landed a buff without levels
// (a cat, a dog), the player spins again for the gems the roulette's dialog asks. `paid` adds
// up the prices paid.
bool SpinAndUpgrade(Player& player, game::CRouletteWindow* roulette, int& paid) {
    auto gems = [] { return game::CNetworkProfile::GetInstance()->GetCounters().real; };
    player.SetWhy("the roulette has no spin button");
    if (!player.PressWidgetFor(Player::Usable(roulette, "turn_button"), "spin the reels",
                               [&] { return Player::Usable(roulette, "turn_button") == nullptr; }))
        return false;
    for (int spins = 1;; ++spins) {
        // Play shows and takes presses once the reels stand.
        player.SetWhy("the reels never stopped for Play");
        if (!player.WaitFor([&] { return Player::Usable(roulette, "play_button") != nullptr; }, 20000)) return false;
        for (int k = 0; k < 3; ++k) {
            const std::string n = std::to_string(k);
            mwk::gui::CBaseWidget* upgrade = Player::Usable(roulette, ("upgrade_" + n).c_str());
            const game::CRouletteRollWidgetBase* reel = roulette->GetReel(k);
            const game::CRouletteRollItemWidget* head = reel ? reel->GetHead() : nullptr;
            if (!upgrade || !head) continue;
            const long long price = Digits(ShownLabel(roulette, ("upgrade_label_" + n).c_str()));
            const int before = gems();
            player.SetWhy("the upgrade of reel " + n + " shows the price \"" +
                          ShownLabel(roulette, ("upgrade_label_" + n).c_str()) + "\" to a player with " +
                          std::to_string(before) + " gems");
            if (price <= 0 || price > before) return false;
            const int level = head->GetLevel();
            if (!player.PressWidgetFor(upgrade, "upgrade the buff for " + std::to_string(price) + " gems", [&] {
                    const game::CRouletteRollItemWidget* now = roulette->GetReel(k)->GetHead();
                    return now && now->GetLevel() == level + 1;
                }))
                return false;
            player.SetWhy("the upgrade for " + std::to_string(price) + " gems left " + std::to_string(gems()) +
                          " of " + std::to_string(before));
            paid += static_cast<int>(price);
            return gems() == before - price;
        }
        player.SetWhy("no reel offers an upgrade after " + std::to_string(spins) + " spins: " + SlotsShown(roulette));
        if (spins == 4) return false;
        mwk::gui::CBaseWindow* dialog = nullptr;
        if (!player.PressWidgetFor(Player::Usable(roulette, "return_button"), "ask to spin again",
                                   [&] { return (dialog = player.TopWindow()) != roulette; }))
            return false;
        const long long price = Digits(Player::Text(dialog, "return_cost"));
        const int before = gems();
        // The roulette hears the answer once the dialog is gone.
        if (!player.PressWidgetFor(Player::Usable(dialog, "yes"), "answer yes to spinning again",
                                   [&] { return player.TopWindow() != dialog; }))
            return false;
        player.Frames(2);
        player.SetWhy("spinning again for \"" + Player::Text(dialog, "return_cost") + "\" gems left " +
                      std::to_string(gems()) + " of " + std::to_string(before));
        if (price <= 0 || gems() != before - price) return false;
        paid += static_cast<int>(price);
        // The reels turn again: Play goes until they stand.
        player.SetWhy("the reels did not turn again");
        if (!player.WaitFor([&] { return Player::Usable(roulette, "play_button") == nullptr; }, 5000)) return false;
    }
}

// The map on top with nothing left to send or answer: what the map opens by itself comes then.
bool MapQuiet(Player& player) {
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    return player.TopWindow() == player.RootWindow() && !profile->HasPendingEvents() && !profile->HasPendingRequests();
}

// Waits, answering the map, until it stands quiet two seconds; the tournament's promotion, when
// it opens, is read and closed by its OK (`promotion` then set).
bool WaitForTheIdleMap(Player& player, MapAnswers& answers, bool* promotion = nullptr) {
    int idle = 0;
    player.SetWhy("the map did not become idle for the tournament button");
    return player.WaitFor([&] { return (idle = MapQuiet(player) ? idle + 1 : 0) > 60; }, 60000, [&] {
        if (auto* promo = player.Top<game::CTournamentSimpleWindow>()) {
            if (player.PressWidgetFor(Player::Usable(promo, "ok_button"), "close the promotion",
                                      [&] { return player.TopWindow() != promo; }) &&
                promotion)
                *promotion = true;
        } else {
            answers.Act();
        }
    });
}

// Whether the tournament button wears its NEW badge.
bool NewBadgeShown(Player& player) {
    auto* map = player.Root<game::CMapWindow>();
    mwk::gui::CBaseWidget* button = map ? map->FindChild(std::string_view("tournament_button"), true).Get() : nullptr;
    return button && Player::IsShown(button->FindChild(std::string_view("new"), true).Get());
}

// Frames until the game has no request or event left to send or answer: what it sent has
// reached the server.
bool Settled(Player& player) {
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    return player.WaitFor([&] { return !profile->HasPendingEvents() && !profile->HasPendingRequests(); }, 120000);
}

// Played by make player on the release build: the session's minutes of play under the
// sanitizers would not fit the unit tests' budget.
bool TournamentRequested() {
    const char* road = std::getenv("MWK_PLAYER_TOURNAMENT");
    return road && std::string(road) == "1";
}

}  // namespace

TEST(PlayerTournament, AfterMissionTenASessionIsPlayedToItsEndAndTheTournamentsEndBringsItsPrizes) {
    if (!TournamentRequested()) GTEST_SKIP() << "the tournament is played by make player";
    PlayerWorld world;
    world.RunServerClockOnGameTime();
    ASSERT_TRUE(world.Start()) << world.Error();
    const int userId = SignInWithMissionsWon(world, 10);
    ASSERT_GE(userId, 0);
    game_server::Accounts* accounts = world.Server().AccountStore();
    // The account skips the road (the road test plays the tutorial from a new account), so it is
    // given the steps the road leaves done.
    const Json::Value steps = player_test::TutorialDone();
    ASSERT_GT(steps.size(), 50u);
    accounts->ApplyEvents(userId, steps);
    ASSERT_EQ(accounts->State(userId)["cash"]["stars"].asInt(), 30);
    // A pack of gems bought before (a real pack, base command 4).
    Json::Value pack, answer;
    pack["key"] = "gems-for-the-roulette";
    pack["dict_id"] = 6;
    pack["action"] = 0;
    ASSERT_EQ(accounts->ApplyPurchase(userId, pack, answer), game_server::Accounts::Purchase::kAccepted);
    ASSERT_GT(accounts->State(userId)["cash"]["real_money"].asInt(), 10);

    // MWK_PLAYER_LOSE_ANSWERS=1: every event batch's answer lost once (lost_answers.h).
    player_test::LostAnswers lost(world, "tournament");
    // What the play went through that its end account follows: the places its session reached
    // (their prizes), the gems it paid on the roulette and the slots' levels it saw there when
    // it left (its draws' prices and levels).
    int gemsPaid = 0, levelsSeen = -1;
    long long bestPlace = -1, totalPlace = -1;
    Player player(world);
    player.SetWaitFrameMs(32);
    player.Step("a player with missions 1 to 10 won comes to the map", [&] {
        if (!PressPlayOnTheMenu(player)) return false;
        player.SetWhy("Play did not lead to the map");
        return player.WaitFor([&] { return player.Root<game::CMapWindow>() != nullptr; }, 30000,
                              [&] { AnswerTipWindow(player); });
    });

    bool promotionSeen = false;
    player.Step("the tournament button opens the begin window, its Play the roulette", [&] {
        MapAnswers answers(player);
        // The map stands idle for two seconds first: what it opens by itself (the tournament's
        // promotion, offers) is answered.
        if (!WaitForTheIdleMap(player, answers, &promotionSeen)) return false;
        // A new tournament player meets its promotion on the idle map.
        player.SetWhy("the tournament's promotion did not open on the idle map");
        return promotionSeen && OpenTheRoulette(player) != nullptr;
    });
    // The map at rest against a fresh start from here on (MWK_PLAYER_RESTS): the steps before
    // count on the promotion the idle map opens by itself, which a fresh start's answers would
    // close first.
    player.Rests().Watch();

    player.Step("the roulette spun and a buff upgraded for gems, its Play opens the tournament level", [&] {
        auto* roulette = player.Top<game::CRouletteWindow>();
        if (!SpinAndUpgrade(player, roulette, gemsPaid)) return false;
        if (!player.PressWidgetFor(Player::Usable(roulette, "play_button"), "start the tournament level",
                                   [&] { return player.Top<game::CRouletteWindow>() == nullptr; }))
            return false;
        player.SetWhy("no tournament level after the roulette's Play");
        return player.WaitFor([&] {
            game::CGameWindow* level = LevelWindow(player);
            return level && level->GetMission() == game::CLevelData::kTournamentMission &&
                   level->GetLevelView().GetStartStage() >= 2;
        }, 60000, [&] { AnswerTipWindow(player); });
    });

    long long reached = -1;
    player.Step("the session played to its end shows the score reached", [&] {
        game::CGameWindow* level = LevelWindow(player);
        const game::CLevelData* data = level ? level->GetLevelView().GetLevelData() : nullptr;
        if (!data) return false;
        FieldPlayer field(player, *level);
        int turn = 0;
        game::CTournamentSessionEndWindow* end = nullptr;
        // The session ends by itself: the level's time runs out (or the tournament's). The
        // level's clock stands while a dialog of the field is open, and a clock that stood a
        // minute of game time is frozen.
        int lastSeconds = -1;
        std::uint64_t standingSince = world.GameMs();
        bool frozen = false;
        if (!player.WaitFor([&] { return frozen || (end = player.Top<game::CTournamentSessionEndWindow>()) != nullptr; },
                            data->GetTimeLimit() * 3000, [&] {
                                if (LevelWindow(player) == level && ++turn % 2 == 0) field.Act();
                                const int seconds = level->GetLevelView().GetElapsedSeconds();
                                if (seconds != lastSeconds) {
                                    lastSeconds = seconds;
                                    standingSince = world.GameMs();
                                } else {
                                    frozen = world.GameMs() - standingSince > 60000;
                                }
                            }) || frozen) {
            mwk::gui::CBaseWindow* top = player.TopWindow();
            player.SetWhy(std::string(frozen ? "the level's clock stood for a minute" : "the session did not end") +
                          " (its time " + std::to_string(data->GetTimeLimit()) +
                          " s): the level's clock at " + std::to_string(level->GetLevelView().GetElapsedSeconds()) +
                          " s, window \"" + (top ? top->GetName().Str() : std::string()) + "\" on top, tip \"" +
                          ShownTipName() + "\" shown; last turns: " + field.LastTurns());
            return false;
        }
        player.Frames(30);
        reached = Digits(ShownLabel(end, "scores"));
        int goals = 0;
        for (int kind = 0; kind < 4; ++kind) goals += data->GetCompletedTargets(kind);
        player.Say("tournament session: score " + std::to_string(reached) + " in " +
                   std::to_string(level->GetLevelView().GetElapsedSeconds()) + " s of the level's clock, " +
                   std::to_string(goals) + " goals renewed");
        // The goals start unmet: the first is won by play.
        player.SetWhy("the session ended with no goal renewed; last turns: " + field.LastTurns());
        if (goals == 0) return false;
        player.KeepPicture("tournament_session_end");
        player.SetWhy("the end window shows no score the player reached (\"" + ShownLabel(end, "scores") + "\")");
        if (reached <= 0) return false;
        // Once the next session's reply came, the best and total are the player's one session.
        player.SetWhy("the end window never showed the places of the best and total");
        if (!player.WaitFor([&] { return Player::IsShown(end->FindChild(std::string_view("best_place"), true).Get()); },
                            10000))
            return false;
        const std::string best = ShownLabel(end, "best_scores"), total = ShownLabel(end, "total_scores");
        player.SetWhy("after one session of " + std::to_string(reached) + " the end window says best \"" + best +
                      "\", total \"" + total + "\"");
        if (Digits(best) != reached || Digits(total) != reached) return false;
        // The game reported that score for the session as it ended.
        player.SetWhy("the game's requests never settled after the session");
        if (!Settled(player)) return false;
        const std::vector<int> scores = ReportedScores(world);
        player.SetWhy("the server was not told the session's score (" +
                      (scores.empty() ? std::string("no report") : "last " + std::to_string(scores.back())) + ")");
        if (scores.empty() || scores.back() != reached) return false;
        // The leaderboard from the end window opens at the player's row, at the place the end said.
        const long long place = Digits(ShownLabel(end, "best_place_text"));
        game::CTournamentResultsWindow* board = nullptr;
        if (!player.PressWidgetFor(Player::Usable(end, "show_result_button"), "see the leaderboard", [&] {
                return (board = dynamic_cast<game::CTournamentResultsWindow*>(end->GetChildWindow().Get())) != nullptr;
            }))
            return false;
        std::string rows;
        player.SetWhy("the leaderboard never showed the player's row at place " + std::to_string(place));
        if (!player.WaitFor([&] { return PlayersRowShown(board, place, rows) && player.Top<game::CTournamentResultsWindow>() == board; },
                            10000)) {
            player.SetWhy("the leaderboard opened at rows " + rows + ", not at the player's place " +
                          std::to_string(place) + " that the session end said");
            return false;
        }
        player.Say("tournament leaderboard: the player's row at place " + std::to_string(place));
        player.KeepPicture("tournament_leaderboard");
        if (!player.PressWidgetFor(Player::Usable(board, "close_button"), "close the leaderboard",
                                   [&] { return end->GetChildWindow().Get() == nullptr; }))
            return false;
        return player.PressWidgetFor(Player::Usable(end, "button_close"), "go back to the map", [&] {
            return !LevelWindow(player) && player.Root<game::CMapWindow>() != nullptr;
        }, 10000);
    });

    player.Step("past the tournament's end its results and prizes are shown", [&] {
        MapAnswers answers(player);
        auto* map = player.Root<game::CMapWindow>();
        mwk::gui::CBaseWidget* button = map ? Player::Usable(map, "tournament_button") : nullptr;
        // The player reads the time left on the tournament button and lets it pass.
        long long left = -1;
        player.SetWhy("the tournament button shows no time left");
        if (!button || !player.WaitFor([&] { return (left = ClockSeconds(ShownLabel(button, "timer"))) > 0; }, 10000,
                                       [&] { answers.Act(); }))
            return false;
        const int stickersBefore = StickersHeld(world, userId);
        world.PassTime(left + 10);
        int prizes = 0;
        for (const char* kind : {"best", "total"}) {
            game::CTournamentEndWindow* results = nullptr;
            player.SetWhy(std::string("no window of the finished tournament's ") + kind + " result on the map");
            if (!player.WaitFor([&] { return (results = player.Top<game::CTournamentEndWindow>()) != nullptr; }, 30000,
                                [&] { AnswerTipWindow(player); }))
                return false;
            player.Frames(10);
            const std::string reachedTop = ShownLabel(results, (std::string("reached_top_") + kind).c_str());
            for (int i = 0; i < 3; ++i)
                if (Player::IsShown(results->FindChild(std::string_view("prize_" + std::to_string(i)), true).Get()))
                    ++prizes;
            player.Say(std::string("tournament ") + kind + " result: \"" + reachedTop + "\"");
            player.KeepPicture(std::string("tournament_result_") + kind);
            player.SetWhy(std::string("the ") + kind + " result window names no place reached");
            if (Digits(reachedTop) <= 0) return false;
            (std::string(kind) == "best" ? bestPlace : totalPlace) = Digits(reachedTop);
            if (!player.PressWidgetFor(Player::Usable(results, "accept_button"), "take the prize",
                                       [&] { return player.Top<game::CTournamentEndWindow>() != results; }))
                return false;
        }
        player.SetWhy("the result windows showed no prize");
        if (prizes == 0) return false;
        // The prizes' stickers reached the account.
        player.SetWhy("the prizes' stickers did not reach the server's account (" + std::to_string(prizes) +
                      " prizes shown)");
        if (!Settled(player)) return false;
        return StickersHeld(world, userId) > stickersBefore;
    });

    player.Step("after the pause the next tournament runs", [&] {
        MapAnswers answers(player);
        // The pause and two minutes more, in which the game asks for the session again.
        const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        world.PassTime(profile->GetConstants().tournament_delay + 130);
        auto* map = player.Root<game::CMapWindow>();
        mwk::gui::CBaseWidget* button = map ? Player::Usable(map, "tournament_button") : nullptr;
        player.SetWhy("the tournament button shows no running tournament after the pause");
        return button && player.WaitFor([&] {
            return ClockSeconds(ShownLabel(button, "timer")) > profile->GetConstants().tournament_time - 300;
        }, 120000, [&] { answers.Act(); });
    });

    Holdings left;
    std::string slotsLeft;
    player.Step("the next tournament is new, its roulette spun, a buff upgraded and the roulette left", [&] {
        MapAnswers answers(player);
        if (!WaitForTheIdleMap(player, answers)) return false;
        player.SetWhy("the tournament button wears no NEW badge for the next tournament");
        if (!NewBadgeShown(player)) return false;
        game::CRouletteWindow* roulette = OpenTheRoulette(player);
        if (!roulette || !SpinAndUpgrade(player, roulette, gemsPaid)) return false;
        slotsLeft = SlotsShown(roulette);
        levelsSeen = 0;
        for (int k = 0; k < 3; ++k) {
            const game::CRouletteRollWidgetBase* reel = roulette->GetReel(k);
            const game::CRouletteRollItemWidget* head = reel ? reel->GetHead() : nullptr;
            levelsSeen += head ? head->GetLevel() : 0;
        }
        if (!player.PressWidgetFor(Player::Usable(roulette, "close_button"), "leave the roulette for later", [&] {
                return player.TopWindow() == player.RootWindow();
            }))
            return false;
        player.SetWhy("the NEW badge is still on the tournament button after the tournament was opened");
        if (NewBadgeShown(player)) return false;
        player.SetWhy("the game's requests never settled after the roulette");
        if (!Settled(player)) return false;
        player.Frames(2);
        left = ReadHoldings(player);
        player.Say("left: " + left.Text() + "; " + slotsLeft);
        return true;
    });

    player.Step("a restart of the game and its local server keeps what the player left", [&] {
        player.Accounts().BeforeRestart("a restart of the game and its local server");
        player.SetWhy("the game and its server did not start again: " + world.Error());
        if (!world.RestartAppAndServer()) return false;
        if (!PressPlayOnTheMenu(player)) return false;
        player.SetWhy("a returning player's Play did not lead to the map");
        if (!player.WaitFor([&] { return player.Root<game::CMapWindow>() != nullptr; }, 30000)) return false;
        player.Accounts().AfterRestart("a restart of the game and its local server");
        // The map shows the account as it was left, before the player does anything.
        Holdings now;
        player.WaitFor([&] {
            const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
            return profile->IsProfileLoaded() && (now = ReadHoldings(player)) == left;
        }, 10000);
        player.SetWhy("the player left " + left.Text() + "; the restarted game shows " + now.Text());
        if (!(now == left)) return false;
        // The map stands idle for four seconds once the tournament's time shows: the promotion,
        // read before, does not open again, and the tournament, opened before, is not new.
        MapAnswers answers(player);
        auto* map = player.Root<game::CMapWindow>();
        mwk::gui::CBaseWidget* button = map ? Player::Usable(map, "tournament_button") : nullptr;
        bool promotion = false;
        int idle = 0;
        player.SetWhy("the restarted map never became idle with the tournament's time on its button");
        if (!button || !player.WaitFor([&] {
                idle = MapQuiet(player) && ClockSeconds(ShownLabel(button, "timer")) > 0 ? idle + 1 : 0;
                return promotion || idle > 120;
            }, 60000, [&] {
                if (auto* simple = player.Top<game::CTournamentSimpleWindow>())
                    promotion = promotion || simple->GetKind() == game::CTournamentSimpleWindow::kPromo;
                else
                    answers.Act();
            }))
            return false;
        player.SetWhy("the tournament's promotion, read before, opened again after the restart");
        if (promotion) return false;
        player.SetWhy("the tournament button wears its NEW badge again after the restart");
        if (NewBadgeShown(player)) return false;
        game::CRouletteWindow* roulette = OpenTheRoulette(player);
        if (!roulette) return false;
        player.Frames(10);
        const std::string slots = SlotsShown(roulette);
        player.SetWhy("the roulette was left with " + slotsLeft + "after the restart it shows " + slots);
        if (slots != slotsLeft || Player::Usable(roulette, "turn_button")) return false;
        return player.PressWidgetFor(Player::Usable(roulette, "close_button"), "close the roulette",
                                     [&] { return player.TopWindow() == player.RootWindow(); });
    });
    if (!player.Failed())
        lost.AtRoadEnd(player, {{"road.best_place", std::to_string(bestPlace)},
                                {"road.total_place", std::to_string(totalPlace)},
                                {"road.gems_paid", std::to_string(gemsPaid)},
                                {"road.roulette_levels", std::to_string(levelsSeen)}});
    EXPECT_FALSE(player.Failed());
}
