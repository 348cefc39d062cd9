#include "crawl_seeds.h"

#include "field_player.h"
#include "map_player.h"

#include "src/game/base/helpers.h"
#include "src/game/level/continueleveldialog.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelview.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/level/tournamentsessionendwindow.h"
#include "src/game/live/roulettewindow.h"
#include "src/game/live/tournamentbegin.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tournamentwindows.h"
#include "src/game/map/mapbonuswindows.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include <json/json.h>

#include <string_view>

namespace player_test {

namespace {

game_server::Accounts* AccountsOf(PlayerWorld& world) { return world.Server().AccountStore(); }

int UserOf(PlayerWorld& world) {
    return AccountsOf(world)->Login("unknown", "win_auto_" + std::to_string(world.UserId()), false);
}

// ---- accounts

// Missions 1 to 10 won, the tutorial done but the tournament's own steps.
bool MissionsTenWon(PlayerWorld& world) {
    const int userId = SignInWithMissionsWon(world, 10);
    if (userId < 0) return false;
    AccountsOf(world)->ApplyEvents(userId, TutorialDone());
    return true;
}

// The same with packs of gems bought before (a real pack, as the store's reply brings it).
bool MissionsTenWonRich(PlayerWorld& world) {
    if (!MissionsTenWon(world)) return false;
    game_server::Accounts* accounts = AccountsOf(world);
    const int userId = UserOf(world);
    for (int i = 0; i < 2; ++i) {
        Json::Value pack, answer;
        pack["key"] = "gems-for-the-crawl-" + std::to_string(i);
        pack["dict_id"] = 6;
        pack["action"] = 0;
        if (accounts->ApplyPurchase(userId, pack, answer) != game_server::Accounts::Purchase::kAccepted) return false;
    }
    return true;
}

// Quests under way, their givers' talks heard, as the quest giver's talk after a level leaves
// them: the building quests 2 and 5 (their windows show the house to build: a production house,
// the car's garage) and the task quest 3.
bool QuestsUnderWay(PlayerWorld& world) {
    if (!MissionsTenWon(world)) return false;
    const int userId = UserOf(world);
    for (int id : {2, 3, 5}) {
        Json::Value quest;
        quest["quest_id"] = id;
        for (int cmd : {118, 107, 121}) AccountsOf(world)->ApplyEvents(userId, GameEvent(cmd, quest));
    }
    return true;
}

// Quest 4, which asks for nothing more than its start after level (5, 1), started: the map tells
// the player it is done.
bool QuestDone(PlayerWorld& world) {
    if (!MissionsTenWon(world)) return false;
    Json::Value quest;
    quest["quest_id"] = 4;
    AccountsOf(world)->ApplyEvents(UserOf(world), GameEvent(107, quest));
    return true;
}

// A discount on the gem packs started by the server, as its offers start.
bool DiscountRunning(PlayerWorld& world) {
    if (!MissionsTenWon(world)) return false;
    Json::Value offer;
    offer["type"] = -1;
    offer["end_time"] = Json::Int64(world.ServerSeconds() + 86400);
    offer["before_type"] = -2;
    for (int pack = 1; pack <= 4; ++pack) {
        Json::Value p;
        p["real_id"] = pack;
        p["real"] = 15 * pack;
        offer["packs"].append(p);
    }
    return AccountsOf(world)->StartOffer(UserOf(world), offer);
}

// ---- arrivals

// From the main menu to the map standing idle, what it opens by itself answered without leaving it.
bool IdleMap(Player& player) {
    MapAnswers answers(player, false);
    return ComeToTheIdleMap(player, answers) != nullptr;
}

// The map alone on top for half a second, what it opens by itself meanwhile (the tournament's
// promotion, an offer) answered as a player does.
bool MapAlone(Player& player) {
    MapAnswers answers(player, false);
    int alone = 0;
    return player.WaitFor([&] {
        alone = player.Root<game::CMapWindow>() && player.TopWindow() == player.RootWindow() ? alone + 1 : 0;
        return alone > 15;
    }, 30000, [&] { answers.Act(); });
}

// The tournament's promotion, which the map opens by itself for a player who has not seen it:
// what the map opens before it answered as a player does, the promotion left standing.
bool TournamentPromotion(Player& player) {
    MapAnswers answers(player, false);
    if (!PressPlayOnTheMenu(player)) return false;
    const auto promotion = [&] {
        mwk::gui::CBaseWindow* top = player.TopWindow();
        return top && top->GetName().Str() == "tournament_promo_window" ? top : nullptr;
    };
    player.SetWhy("the map opened no tournament promotion");
    return player.WaitFor([&] { return promotion() && Player::IsShown(promotion()); }, 60000, [&] {
        if (player.Root<game::CMapWindow>() && !promotion()) answers.Act();
    });
}

// From the idle map: mission 10's marker pressed until its start dialog shows.
bool MarkerTen(Player& player) {
    player.SetWhy("mission 10's marker opened no start dialog");
    for (int press = 0; press < 3; ++press) {
        if (!MapAlone(player)) return false;
        if (!PressMissionMarker(player, 10)) continue;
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

// Play pressed, and the field's starting objects landed: until then the HUD's buttons stand dimmed
// and the field takes no tap, as a person sees before they play.
bool InPlay(Player& player) {
    if (!PlayPressed(player)) return false;
    player.SetWhy("the level's starting objects did not land");
    return player.WaitFor([&] {
        game::CGameWindow* level = LevelWindow(player);
        return level && level->GetLevelView().AreStartingObjectsShown();
    }, 15000);
}

bool LevelInPlay(Player& player) { return LevelStart(player) && InPlay(player); }

// The level left to run until `ended`: nothing is collected or sent, as a player who looks away.
// Frames of a quarter of a second: the level's clock counts a second at most a frame.
bool LookAwayUntil(Player& player, const std::function<bool()>& ended) {
    player.SetWaitFrameMs(250);
    const bool up = player.WaitFor(ended, 1800000, [&] { AnswerTipWindow(player); });
    player.SetWaitFrameMs(32);
    return up;
}

bool TimeRunsOut(Player& player) {
    player.SetWhy("the level's time did not run out");
    return LookAwayUntil(player, [&] { return player.Top<game::CContinueLevelDialog>() != nullptr; });
}

bool TimeIsUp(Player& player) { return LevelInPlay(player) && TimeRunsOut(player); }

// The map opens the tournament's promotion by itself once it stands idle, which may be as the hand
// goes to the button: the promotion answered, a person presses again.
bool TournamentButton(Player& player) {
    player.SetWhy("the map's tournament button did not open the tournament");
    for (int press = 0; press < 3; ++press) {
        if (!MapAlone(player)) return false;
        auto* map = player.Root<game::CMapWindow>();
        if (player.PressWidget(Player::Usable(map, "tournament_button")) &&
            player.WaitFor([&] { return player.Top<game::CTournamentBeginWindow>() != nullptr; }, 20000))
            return true;
        mwk::gui::CBaseWindow* top = player.TopWindow();
        player.PressedAgain(player.LastPressOn("the map's tournament button") + " opened no tournament (\"" +
                            (top ? top->GetName().Str() : std::string()) + "\" on top)");
    }
    return false;
}

bool TournamentBegin(Player& player) { return IdleMap(player) && TournamentButton(player); }

// The window of this class in the stack, under a tip's window or on top; null when none stands.
template <class T>
T* InStack(Player& player) {
    for (mwk::gui::CBaseWindow* w = player.RootWindow(); w; w = w->GetChild())
        if (auto* t = dynamic_cast<T*>(w)) return t;
    return nullptr;
}

// The begin window's Play once the session's reply shows it, the roulette spun to its stop (the
// tournament's tips, which a new tournament player meets, answered on the way).
bool RouletteSpun(Player& player) {
    if (!TournamentBegin(player)) return false;
    auto* begin = player.Top<game::CTournamentBeginWindow>();
    player.SetWhy("the tournament's begin window showed no Play");
    if (!player.WaitFor([&] { return Player::Usable(begin, "play_button") != nullptr; }, 20000,
                        [&] { AnswerTipWindow(player); }))
        return false;
    player.PressWidget(Player::Usable(begin, "play_button"));
    player.SetWhy("the begin window's Play opened no roulette");
    game::CRouletteWindow* roulette = nullptr;
    if (!player.WaitFor([&] { return (roulette = InStack<game::CRouletteWindow>(player)) != nullptr; }, 20000,
                        [&] { AnswerTipWindow(player); }))
        return false;
    const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keep(roulette);
    player.SetWhy("the roulette showed no spin");
    if (!player.WaitFor([&] { return player.TopWindow() == roulette && Player::Usable(roulette, "turn_button"); }, 20000,
                        [&] { AnswerTipWindow(player); }))
        return false;
    player.PressWidget(Player::Usable(roulette, "turn_button"));
    player.SetWhy("the roulette's spin did not come to a stop");
    return player.WaitFor([&] { return player.TopWindow() == roulette && Player::Usable(roulette, "play_button"); }, 30000,
                          [&] { AnswerTipWindow(player); });
}

// The roulette's Play, the session's level left to run out: the session's end with its places.
bool SessionOver(Player& player) {
    if (!RouletteSpun(player)) return false;
    player.SetWhy("the roulette's Play led to no tournament level");
    player.PressWidget(Player::Usable(player.TopWindow(), "play_button"));
    if (!player.WaitFor([&] {
            game::CGameWindow* level = LevelWindow(player);
            return level && level->GetLevelView().GetStartStage() >= 2;
        }, 60000, [&] { AnswerTipWindow(player); }))
        return false;
    player.SetWhy("the session's time did not run out");
    game::CTournamentSessionEndWindow* end = nullptr;
    if (!LookAwayUntil(player, [&] { return (end = InStack<game::CTournamentSessionEndWindow>(player)) != nullptr; }))
        return false;
    player.WaitFor([&] { return Player::IsShown(end->FindChild(std::string_view("best_place"), true).Get()); }, 10000);
    return true;
}

// After the session, back on the map, the tournament's time let pass: its results.
bool TournamentOver(Player& player) {
    if (!SessionOver(player)) return false;
    auto* end = InStack<game::CTournamentSessionEndWindow>(player);
    player.SetWhy("the session's end did not go back to the map");
    player.WaitFor([&] { return player.TopWindow() == end; }, 20000, [&] { AnswerTipWindow(player); });
    if (!player.PressWidgetFor(Player::Usable(end, "button_close"), "go back to the map",
                               [&] { return !LevelWindow(player) && player.Root<game::CMapWindow>() != nullptr; }, 20000))
        return false;
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    player.World().PassTime(profile->GetConstants().tournament_time + 10);
    // What else the map opens over itself meanwhile (the day's bonus) is answered as a player does.
    MapAnswers answers(player, false);
    player.SetWhy("no result of the finished tournament on the map");
    return player.WaitFor([&] { return player.Top<game::CTournamentEndWindow>() != nullptr; }, 60000,
                          [&] { answers.Act(); });
}

// From the menu: the map, where quest 4 done tells the player so.
bool QuestDoneShown(Player& player) {
    if (!PressPlayOnTheMenu(player)) return false;
    // What the map opens before it (an offer) is answered as a player does.
    MapAnswers answers(player, false);
    player.SetWhy("the map did not say the quest was done");
    return player.WaitFor([&] { return player.Top<game::CMapCongratulationWindow>() != nullptr; }, 60000,
                          [&] { answers.Act(); });
}

// The powder house's window from the idle map, an upgrade of it bought and the house window
// left standing until the upgrade is done: its word comes over the window.
bool UpgradeEndsInItsWindow(Player& player) {
    if (!IdleMap(player) || !MapAlone(player)) return false;
    player.SetWhy("the powder house opened no window");
    if (!PressHouse(player, 1) ||
        !player.WaitFor([&] { return player.Top<game::CMapHouseProcessWindow>() != nullptr; }, 10000))
        return false;
    auto* house = player.Top<game::CMapHouseProcessWindow>();
    player.SetWhy("no item of the powder house's window took an upgrade");
    bool started = false;
    for (int n = 0; n < 3 && !started; ++n)
        for (const char* button : {"upgrade", "open"}) {
            mwk::gui::CBaseWidget* item = house->GetHouse(n);
            mwk::gui::CBaseWidget* press = item ? Player::Usable(item, button) : nullptr;
            if (!press) continue;
            if (player.PressWidget(press) &&
                player.WaitFor([&] { return ShownItemUpgrading(house->GetHouse(n)) || player.TopWindow() != house; }, 5000) &&
                player.TopWindow() == house) {
                started = true;
                break;
            }
            if (player.TopWindow() != house) return false;
        }
    if (!started) return false;
    player.SetWhy("the upgrade's end said nothing over the house window");
    player.SetWaitFrameMs(250);
    const bool told = player.WaitFor([&] { return player.Top<game::CMapNotificationWindow>() != nullptr; }, 600000);
    player.SetWaitFrameMs(32);
    return told;
}

// A new player's first map, its tutorial's tips and all.
bool FirstMap(Player& player) {
    if (!PressPlayOnTheMenu(player)) return false;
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

// The new player's level (1, 1) won with its tips, and the end-level dialog's way to the map.
bool BackFromTheFirstLevel(Player& player) {
    if (!FirstMap(player)) return false;
    player.SetWhy("the new player's map did not start level (1, 1)");
    if (!player.WaitFor([&] {
            game::CGameWindow* level = LevelWindow(player);
            return level && level->GetMission() == 1 && level->GetLevelNumber() == 1 &&
                   level->GetLevelView().GetElapsedSeconds() >= 2;
        }, 60000, [&] { AnswerTipWindow(player); }))
        return false;
    bool won = false;
    if (!PlayLevelToItsEnd(player, 1, 1, won) || !won) return false;
    auto* dialog = player.Top<game::CEndLevelDialog>();
    player.SetWhy("no usable map button in the end-level dialog");
    mwk::gui::CBaseWidget* button = dialog ? Player::Usable(dialog, "map_button") : nullptr;
    if (!button && dialog) button = Player::Usable(dialog, "done_button");
    if (!player.PressWidgetFor(button, "leave the end-level dialog", [&] { return player.TopWindow() != dialog; }))
        return false;
    player.SetWhy("the map did not come back");
    if (!player.WaitFor([&] {
            auto* map = player.Root<game::CMapWindow>();
            return map && !LevelWindow(player) && map->GetMapView() && map->GetMapView()->IsSceneOpen();
        }, 30000))
        return false;
    // What the map opens by itself over the player back from the level (the new house's word) is
    // answered, as a player does, until the map has stood with its tip for a few seconds.
    MapAnswers answers(player, false);
    int standing = 0;
    player.WaitFor([&] {
        const bool mine = player.Top<game::CMapWindow>() || player.Top<game::CTipWindow>();
        standing = mine ? standing + 1 : 0;
        return standing > 150;
    }, 60000, [&] { if (!player.Top<game::CTipWindow>()) answers.Act(); });
    return true;
}

// ---- the facts that keep a class out of reach

game::CMapView* MapView(Player& player) {
    auto* map = player.Root<game::CMapWindow>();
    game::CMapView* view = map ? map->GetMapView() : nullptr;
    return view && view->IsSceneOpen() ? view : nullptr;
}

}  // namespace

std::vector<CrawlSeed> CrawlSeeds() {
    return {
            {"a new player on the map", nullptr, FirstMap, nullptr, true},
            {"a new player back from level (1, 1)", nullptr, BackFromTheFirstLevel, nullptr, true},
            // Houses 1 and 2 built, house 3 still to come.
            {"missions 1 and 2 won", [](PlayerWorld& w) { return SignInWithMissionsWon(w, 2) >= 0; }, IdleMap, nullptr, true},
            // A new account holds no gems and no keys: what it won holds the coins.
            // "Not enough stars" comes third: a house, its upgrade, the stars' "+".
            // House 3 still to be built, the tutorial's steps done: no tip holds the map.
            {"house 3 still to be built",
             [](PlayerWorld& w) {
                 const int userId = SignInWithMissionsWon(w, 2);
                 if (userId < 0) return false;
                 AccountsOf(w)->ApplyEvents(userId, TutorialDone());
                 return true;
             },
             IdleMap, nullptr, true, 0, 0},
            {"missions 1 to 10 won, poor", MissionsTenWon, IdleMap, nullptr, true, 1},
            {"missions 1 to 10 won, rich", MissionsTenWonRich, IdleMap, nullptr, true},
            {"quests under way", QuestsUnderWay, IdleMap, nullptr, true},
            {"a quest done", QuestDone, QuestDoneShown, nullptr, false, 0, 0},
            {"a discount running", DiscountRunning, IdleMap, nullptr, true},
            {"an upgrade ending in its house window", MissionsTenWonRich, UpgradeEndsInItsWindow, nullptr, false, 0, 0},
            {"a level at its start", MissionsTenWonRich, LevelStart, MarkerTen, false},
            {"a level in play", MissionsTenWonRich, LevelInPlay, [](Player& p) { return MarkerTen(p) && InPlay(p); },
             false},
            {"a level at \"Time is up!\"", MissionsTenWon, TimeIsUp,
             [](Player& p) { return MarkerTen(p) && PlayPressed(p) && TimeRunsOut(p); }, false},
            {"the tournament's promotion", MissionsTenWonRich, TournamentPromotion, nullptr, false},
            {"a tournament session", MissionsTenWonRich, TournamentBegin, TournamentButton, false},
            {"the roulette after a spin", MissionsTenWonRich, RouletteSpun, nullptr, false},
            {"a tournament session over", MissionsTenWonRich, SessionOver, nullptr, false, 0, 1},
            {"a tournament over", MissionsTenWonRich, TournamentOver, nullptr, false, 0, 0},
    };
}

std::vector<CrawlUnreached> CrawlUnreachedClasses() {
    return {
            // What the local peers never bring about.
            {"CWiFiDialog", "no network: the local peers stand on loopback", nullptr},
            {"CUpdateDialog", "a newer version: the local server names none", nullptr},
            {"CDownloadContentDialog", "content to download: the run folder holds every package", nullptr},
            // What the shipped content never opens.
            {"CMapHouseProductionPetWindow", "the pets' house opens from map house 6 alone: the map holds none",
             [](Player& p) {
                 game::CMapView* view = MapView(p);
                 return view && !view->GetHouse(6);
             }},
            {"CMapLevelRequirementsWindow", "a level locked by a building: no level of the dictionaries needs one",
             [](Player& p) {
                 const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
                 if (!profile || !MapView(p)) return false;
                 int levels = 0;
                 for (int mission = 1; mission <= game::CMapView::kMissions; ++mission)
                     for (int level = 1; level <= 3; ++level)
                         if (const game::LevelRecord* r = profile->GetMissionLevel(mission, level)) {
                             ++levels;
                             if (r->need_building_id >= 0 && r->need_building_id < 12 && r->need_building_level > 0) return false;
                         }
                 return levels > 0;
             }},
            {"CMapLevelSelectWindow", "a marker opens a mission's levels only for a user id given on the command line",
             [](Player& p) { return MapView(p) && game::g_CommandLineUserId <= 1; }},
    };
}

}  // namespace player_test
