// A new player's road through the shipped game, played through the GUI root only: the
// splash, the main menu, Play, the intro, level (1, 1) with the tutorial on, the map.
//
// Under the sanitizers (the unit tests) the road stops after the restart; MWK_PLAYER_ROAD=full
// plays the rest, every shipped level from its marker (make player, on the release build, which
// CI runs after the unit tests).
#include "field_player.h"
#include "held_sources.h"
#include "map_player.h"
#include "player.h"

#include "src/game/app/mainmenuwindow.h"
#include "src/game/app/splashwindow.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/maphousebasewidget.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/mapmailbox.h"
#include "src/game/map/mapobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/textconv.h"
#include "engine/gui/checkboxwidget.h"
#include "qe/scene.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

using player_test::AnswerTipWindow;
using player_test::AskedMission;
using player_test::FieldPlayer;
using player_test::HeldSources;
using player_test::HouseBarShown;
using player_test::HouseLooksOpen;
using player_test::HouseWindowShowsLevel;
using player_test::LevelWindow;
using player_test::MapAnswers;
using player_test::Player;
using player_test::PlayerWorld;
using player_test::PlayLevelToItsEnd;
using player_test::PressHouse;
using player_test::PressMissionMarker;
using player_test::PressPlayOnTheMenu;
using player_test::SeenTips;
using player_test::ShownItemLevel;
using player_test::ShownItemUpgrading;
using player_test::ShownTipName;
using player_test::WaitForHeldSourcesAtMost;
using player_test::WinMissionsFromTheMap;

bool FullRoad() {
    const char* road = std::getenv("MWK_PLAYER_ROAD");
    return road && std::strcmp(road, "full") == 0;
}

}  // namespace

// From the splash through the intro into level (1, 1), won with the tutorial on, and back to
// the map; a level of mission 2 lost and replayed; the powder house built on the map; the shop
// and the mailbox; a restart. With MWK_PLAYER_ROAD=full the road goes on: missions 1 to 3 from
// the map and every other shipped level.
TEST(PlayerRoad, ANewPlayerWinsTheFirstLevelWithTheTutorialAndComesToTheMap) {
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    Player player(world);
    // Every rest on the map against a fresh start of the account (MWK_PLAYER_RESTS).
    player.Rests().Watch();

    player.Step("splash", [&] {
        player.SetWhy("no splash window after start-up");
        return player.Root<game::CSplashWindow>() != nullptr ||
               player.WaitFor([&] { return player.Root<game::CSplashWindow>() != nullptr; }, 1000);
    });
    game::CMainMenuWindow* menu = nullptr;
    player.Step("main menu", [&] {
        player.SetWhy("the splash did not hand over to the main menu");
        return player.WaitFor([&] { return (menu = player.Root<game::CMainMenuWindow>()) != nullptr; }, 30000);
    });
    player.Step("Play", [&] {
        player.SetWhy("the Play button is not usable");
        mwk::gui::CBaseWidget* play = nullptr;
        // The player presses once the menu has stood alone for half a second (the wait dialog of
        // the start-up requests takes the presses while it shows).
        int alone = 0;
        if (!player.WaitFor([&] {
                alone = player.TopWindow() == menu ? alone + 1 : 0;
                return alone > 30 && (play = Player::Usable(menu, "play")) != nullptr;
            }, 30000))
            return false;
        const bool started = player.PressWidgetFor(play, "sign in and start the intro",
                                                   [&] { return player.Root<game::CStartWindow>() != nullptr; }, 30000);
        if (auto* still = player.Root<game::CMainMenuWindow>())
            player.SetWhy("Play did not lead to the intro (play step " + std::to_string(still->GetPlayStep()) +
                          ", profile error \"" +
                          mwk::core::WideToUtf8(game::CNetworkProfile::GetInstance()->GetErrorText()) + "\")");
        else
            player.SetWhy("Play did not lead to the intro");
        return started;
    });
    player.Step("intro", [&] {
        auto* start = player.Root<game::CStartWindow>();
        player.SetWhy("the intro is not playing");
        if (!start || !start->IsIntroPlaying()) return false;
        // The player watches a second of it and taps it away.
        player.Frames(60);
        return player.PressGuiFor({400, 300}, "the intro", "give way to the map",
                                  [&] { return player.Root<game::CMapWindow>() != nullptr; }, 10000);
    });
    player.Step("level (1, 1) starts", [&] {
        player.SetWhy("the new player's map did not start level (1, 1)");
        if (!player.WaitFor([&] { return LevelWindow(player) != nullptr; }, 20000)) return false;
        game::CGameWindow* level = LevelWindow(player);
        player.SetWhy("level (" + std::to_string(level->GetMission()) + ", " + std::to_string(level->GetLevelNumber()) +
                      ") instead of (1, 1)");
        if (level->GetMission() != 1 || level->GetLevelNumber() != 1) return false;
        // The level's clock runs once the player has answered the first tips.
        player.SetWhy("the level's clock did not start");
        return player.WaitFor([&] { return LevelWindow(player)->GetLevelView().GetElapsedSeconds() >= 2; }, 60000,
                              [&] { AnswerTipWindow(player); });
    });
    bool won = false;
    player.Step("level (1, 1) won", [&] { return PlayLevelToItsEnd(player, 1, 1, won) && won; });
    player.Step("end-level dialog to the map", [&] {
        auto* dialog = player.Top<game::CEndLevelDialog>();
        player.SetWhy("no usable map button in the end-level dialog");
        if (!dialog) return false;
        mwk::gui::CBaseWidget* button = Player::Usable(dialog, "map_button");
        if (!button) button = Player::Usable(dialog, "done_button");
        if (!player.PressWidgetFor(button, "leave the end-level dialog", [&] { return player.TopWindow() != dialog; }))
            return false;
        player.SetWhy("the map did not come back with nothing over it");
        return player.WaitFor([&] { return player.Root<game::CMapWindow>() && !LevelWindow(player); }, 20000,
                              [&] { AnswerTipWindow(player); });
    });
    // The map asks for the second mission: its first level is lost by waiting, replayed and won.
    const int lostMission = std::max(2, AskedMission());
    player.Step("level (" + std::to_string(lostMission) + ", 1) lost by the clock, replayed and won", [&] {
        MapAnswers answers(player);
        if (!player_test::OpenMissionFromItsMarker(player, answers, lostMission)) return false;
        // The player only answers tips and watches the clock run out.
        player.SetWhy("the clock ran out without the end-level dialog");
        FieldPlayer idle(player, *LevelWindow(player));
        int turn = 0;
        if (!player.WaitFor([&] { return player.Top<game::CEndLevelDialog>() != nullptr; },
                            (LevelWindow(player)->GetLevelView().GetLevelData()->GetTimeLimit() + 60) * 1000, [&] {
                                if (answers.Act()) return;
                                if (++turn % 30 == 0) idle.AnswerTipsOnly();
                            }))
            return false;
        game::CGameWindow* lost = LevelWindow(player);
        player.SetWhy("the level was won by waiting");
        if (lost->GetLevelView().GetLevelData()->AreAllGoalsReached()) return false;
        player.SetWhy("Replay cannot be pressed");
        mwk::gui::CBaseWindow* dialog = player.TopWindow();
        if (!player.PressWidgetFor(Player::Usable(dialog, "replay_button"), "leave the end-level dialog for the level",
                                   [&] { return player.TopWindow() != dialog; }))
            return false;
        player.SetWhy("Replay did not start the level again");
        if (!player.WaitFor([&] {
                game::CGameWindow* again = LevelWindow(player);
                return again && again != lost && again->GetMission() == lostMission && again->GetLevelNumber() == 1 &&
                       again->GetLevelView().GetStartStage() >= 2 &&
                       !dynamic_cast<game::CStartLevelDialog*>(player.TopWindow());
            }, 30000, [&] { answers.Act(); }))
            return false;
        // The replayed level is won this time, and the player goes back to the map.
        bool won = false;
        if (!PlayLevelToItsEnd(player, lostMission, 1, won) || !won) return false;
        player.SetWhy("no usable map button in the end-level dialog");
        dialog = player.TopWindow();
        if (!player.PressWidgetFor(Player::Usable(dialog, "map_button"), "leave the end-level dialog",
                                   [&] { return player.TopWindow() != dialog; }))
            return false;
        return player.WaitFor([&] { return player.Root<game::CMapWindow>() && !LevelWindow(player); }, 20000,
                              [&] { answers.Act(); });
    });

    // The powder house, the first production: the map's tip points at it after mission 2,
    // its window's tips lead through building it and finishing it at once.
    const int houseLevel = game::CNetworkProfile::GetInstance()->GetShopStates().productions[0].level + 1;
    player.Step("a house upgrade bought, sped up and shown", [&] {
        MapAnswers answers(player);
        game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        const int before = houseLevel - 1;
        auto level = [&] { return profile->GetShopStates().productions[0].level; };
        // The map's tip taps the house (MapAnswers); without a tip the player taps it once the
        // map has stood idle for two seconds.
        game::CMapHouseProcessWindow* chain = nullptr;
        int idle = 0;
        player.SetWhy("no production chain window for the powder house");
        if (!player.WaitFor([&] { return (chain = player.Top<game::CMapHouseProcessWindow>()) != nullptr; }, 60000, [&] {
                if (answers.Act()) return;
                idle = player.TopWindow() == player.RootWindow() ? idle + 1 : 0;
                if (idle > 120) {
                    idle = 0;
                    if (PressHouse(player, 1) &&
                        !player.WaitFor([&] { return player.TopWindow() != player.RootWindow(); }, 1000))
                        player.PressedAgain(player.LastPressOn("the powder house") + " opened no window");
                }
            }))
            return false;
        if (!player.WaitFor([&] { return ShownItemLevel(chain->GetHouse(0)) == before; }, 2000, [&] { answers.Act(); })) {
            player.SetWhy("the powder house's window shows level " + std::to_string(ShownItemLevel(chain->GetHouse(0))) +
                          " before the upgrade, the account " + std::to_string(before));
            return false;
        }
        // Bought as the buy tip asks (MapAnswers), or by its button when no tip asks.
        idle = 0;
        if (!player.WaitFor([&] { return profile->GetShopStates().productions[0].target_level > before; }, 30000, [&] {
                if (answers.Act() || !ShownTipName().empty()) return;
                if (++idle < 120) return;
                idle = 0;
                mwk::gui::CBaseWidget* buy = Player::Usable(chain->GetHouse(0), "upgrade");
                player.PressWidgetFor(buy ? buy : Player::Usable(chain->GetHouse(0), "open"), "buy the upgrade", [&] {
                    return profile->GetShopStates().productions[0].target_level > before || player.TopWindow() != chain;
                });
            })) {
            player.SetWhy("the upgrade was not bought (tip \"" + ShownTipName() + "\" shown)");
            return false;
        }
        bool running = false;
        // Sped up as the speed-up tip asks, or by its button.
        idle = 0;
        if (!player.WaitFor([&] { return level() == houseLevel; }, 30000, [&] {
                running = running || ShownItemUpgrading(chain->GetHouse(0));
                if (answers.Act() || !ShownTipName().empty()) return;
                if (++idle < 120) return;
                idle = 0;
                player.PressWidgetFor(Player::Usable(chain->GetHouse(0), "upgrade_speed_up"), "speed the upgrade up",
                                      [&] { return level() == houseLevel || player.TopWindow() != chain; });
            })) {
            player.SetWhy("the upgrade did not finish (tip \"" + ShownTipName() + "\" shown)");
            return false;
        }
        player.SetWhy("the house window never showed the upgrade running");
        if (!running) return false;
        if (!player.WaitFor([&] {
                return ShownItemLevel(chain->GetHouse(0)) == houseLevel && !ShownItemUpgrading(chain->GetHouse(0));
            }, 2000)) {
            player.SetWhy("the house window shows level " + std::to_string(ShownItemLevel(chain->GetHouse(0))) +
                          " after the upgrade, not " + std::to_string(houseLevel));
            return false;
        }
        // Closed as the close tip asks, or by its button.
        player.SetWhy("the house window did not close");
        idle = 0;
        if (!player.WaitFor([&] { return !player.Top<game::CMapHouseProcessWindow>() && !player.Top<game::CTipWindow>(); },
                            30000, [&] {
                                if (answers.Act()) return;
                                if (++idle < 120) return;
                                idle = 0;
                                mwk::gui::CBaseWindow* top = player.TopWindow();
                                player.PressWidgetFor(Player::Usable(top, "button_close"), "close the window",
                                                      [&] { return player.TopWindow() != top; });
                            }))
            return false;
        player.SetWhy("the map shows the powder house closed or still upgrading");
        if (!player.WaitFor([&] { return HouseLooksOpen(player, 1) && !HouseBarShown(player, 1); }, 2000)) return false;
        // The server's account holds the finished level (event 112 completes the item).
        const game::ShopItem& record = profile->GetShops().productions[0];
        Json::Value held;
        if (player.WaitFor([&] {
                held = Json::Value();
                const Json::Value account = world.Server().Account(profile->GetUserId());
                for (const Json::Value& item : account["state"]["purchased_items"]["productions"])
                    if (item["dict_id"].asInt() == record.id) held = item;
                return held["level"].asInt() == houseLevel && held["completed"].asInt() == 1;
            }, 10000, [&] { answers.Act(); }))
            return true;
        player.SetWhy("the server's account holds the powder house as " + held.toStyledString() + "not level " +
                      std::to_string(houseLevel) + " finished");
        return false;
    });
    // A map tip that asks for a mission holds the map, and its balloon can stand over the
    // powder house (on a 4:3 screen the house lies off the screen too). A person then picks the
    // mission as the tip asks and looks at the house when back on the map: the full road does,
    // after that mission; the unit tests' road stops before it, so the window is not read there
    // and the step's line says so.
    bool houseAfterTheTip = false;
    auto houseWindowNowOrAfterTheTip = [&](MapAnswers& answers) {
        bool held = false;
        if (HouseWindowShowsLevel(player, answers, 1, 0, houseLevel, &held)) return true;
        if (!held) return false;
        houseAfterTheTip = true;
        player.LeftUnchecked("house 1's window not read: tip \"" + ShownTipName() +
                             "\" holds the map with the house out of reach; " +
                             (FullRoad() ? "read after the mission the tip asks for"
                                         : "left to the full road, MWK_PLAYER_ROAD=full (make player)"));
        return true;
    };
    player.Step("the upgraded house's window shows its level", [&] {
        MapAnswers answers(player);
        player.SetWhy("the map did not become idle for a tap on the powder house");
        if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000, [&] { answers.Act(); }))
            return false;
        return houseWindowNowOrAfterTheTip(answers);
    });

    player.Step("the shop opens and closes", [&] {
        MapAnswers answers(player);
        auto* map = player.Root<game::CMapWindow>();
        player.SetWhy("the shop button cannot be pressed");
        if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000, [&] { answers.Act(); }) ||
            !player.PressWidgetFor(Player::Usable(map, "shop"), "open the shop",
                                   [&] { return player.TopWindow() != player.RootWindow(); }))
            return false;
        game::CMapBillingWindow* shop = nullptr;
        player.SetWhy("no shop window");
        if (!player.WaitFor([&] { return (shop = player.Top<game::CMapBillingWindow>()) != nullptr; }, 5000,
                            [&] { AnswerTipWindow(player); }))
            return false;
        // Its first tip is tapped away; then the close button closes it.
        player.SetWhy("the shop's tip stays over it");
        if (!player.WaitFor([&] { return player.TopWindow() == shop && ShownTipName().empty(); }, 10000,
                            [&] { AnswerTipWindow(player); }))
            return false;
        player.SetWhy("the shop's close button cannot be pressed");
        return player.PressWidgetFor(Player::Usable(shop, "button_close"), "close the shop",
                                     [&] { return player.TopWindow() == player.RootWindow(); });
    });

    player.Step("the mailbox's gifts accepted", [&] {
        MapAnswers answers(player);
        game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        auto* map = player.Root<game::CMapWindow>();
        player.SetWhy("the mailbox button cannot be pressed");
        if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000, [&] { answers.Act(); }) ||
            !player.PressWidgetFor(Player::Usable(map, "messages_manager_button"), "open the mailbox",
                                   [&] { return player.TopWindow() != player.RootWindow(); }))
            return false;
        game::CMapMessagesManagerWindow* mailbox = nullptr;
        player.SetWhy("no mailbox window");
        if (!player.WaitFor([&] { return (mailbox = player.Top<game::CMapMessagesManagerWindow>()) != nullptr; }, 5000,
                            [&] { AnswerTipWindow(player); }))
            return false;
        // The gifts the mailbox lists, and what they give.
        std::set<int> gifts;
        int petcoins = 0, crystals = 0, lives = 0;
        player.SetWhy("the new account's mailbox lists no gift");
        if (!player.WaitFor([&] {
                gifts.clear();
                petcoins = crystals = lives = 0;
                for (game::CMapMessage* cell : mailbox->GetCells()) {
                    const game::MessageInfo& message = cell->GetMessage();
                    if (message.type != game::CMapMessage::kGift || !Player::IsShown(cell)) continue;
                    gifts.insert(message.id);
                    (message.contentType == 1 ? petcoins : message.contentType == 2 ? crystals : lives) += message.data;
                }
                return !gifts.empty();
            }, 5000, [&] { AnswerTipWindow(player); }))
            return false;
        const int petcoinsBefore = profile->GetCounters().petcoins, crystalsBefore = profile->GetCounters().real;
        player.SetWhy("the mailbox's tick-all box cannot be pressed");
        auto* all = dynamic_cast<mwk::gui::CCheckboxWidget*>(Player::Usable(mailbox, "checkbox_all"));
        if (!player.PressWidgetFor(all, "tick every message", [&] { return all->IsChecked(); })) return false;
        player.SetWhy("the mailbox's accept button cannot be pressed");
        if (!player.PressWidgetFor(Player::Usable(mailbox, "accept_button"), "accept the gifts and close the mailbox",
                                   [&] { return player.TopWindow() != mailbox; }))
            return false;
        player.SetWhy("the mailbox did not close on accept");
        if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 5000, [&] { AnswerTipWindow(player); }))
            return false;
        player.SetWhy("the gifts' petcoins and crystals did not reach the counters (" + std::to_string(petcoins) +
                      " petcoins, " + std::to_string(crystals) + " crystals)");
        if (profile->GetCounters().petcoins != petcoinsBefore + petcoins ||
            profile->GetCounters().real != crystalsBefore + crystals)
            return false;
        // The server's mailbox no longer holds them.
        player.SetWhy("the server's mailbox still holds an accepted gift");
        return player.WaitFor([&] {
            const Json::Value account = world.Server().Account(profile->GetUserId());
            for (const Json::Value& message : account["messages"])
                if (gifts.count(message["id"].asInt())) return false;
            return true;
        }, 10000, [&] { answers.Act(); });
    });

    player.Step("restart on the same account", [&] {
        // The steps the player saw and finished in the first session.
        std::set<std::string> seen;
        for (const std::string& tip : SeenTips()) {
            const game::TutorialStep* step = game::CTutorialManager::GetInstance()->GetStep(tip.c_str());
            if (step && step->IsDone()) seen.insert(tip);
        }
        const int starsBefore = game::CNetworkProfile::GetInstance()->GetMissionState(1)->stars;
        player.Accounts().BeforeRestart("restart on the same account");
        player.SetWhy("the application did not start again: " + world.Error());
        if (!world.RestartApp()) return false;
        if (!PressPlayOnTheMenu(player)) return false;
        player.SetWhy("a returning player's Play did not lead to the map");
        if (!player.WaitFor([&] { return player.Root<game::CMapWindow>() != nullptr; }, 30000)) return false;
        player.Accounts().AfterRestart("restart on the same account");
        const game::MissionState* mission1 = game::CNetworkProfile::GetInstance()->GetMissionState(1);
        player.SetWhy("the map does not show the first session's stars");
        if (!mission1 || mission1->stars != starsBefore) return false;
        player.SetWhy("the account's powder house is level " +
                      std::to_string(game::CNetworkProfile::GetInstance()->GetShopStates().productions[0].level) +
                      " after the restart, not " + std::to_string(houseLevel));
        if (game::CNetworkProfile::GetInstance()->GetShopStates().productions[0].level != houseLevel) return false;
        player.SetWhy("the map shows the powder house closed or upgrading after the restart");
        if (!player.WaitFor([&] { return HouseLooksOpen(player, 1) && !HouseBarShown(player, 1); }, 5000)) return false;
        // Ten seconds on the map: no step seen in the first session comes again.
        std::string repeated;
        player.WaitFor([&] {
            const std::string tip = ShownTipName();
            if (!tip.empty() && seen.count(tip)) repeated = tip;
            return !repeated.empty();
        }, 10000, [&] { MapAnswers(player).Act(); });
        player.SetWhy("the done tutorial step \"" + repeated + "\" was shown again");
        if (!repeated.empty()) return false;
        MapAnswers answers(player);
        player.SetWhy("the map did not become idle for a tap on the powder house");
        if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000, [&] { answers.Act(); }))
            return false;
        return houseWindowNowOrAfterTheTip(answers);
    });

    // The unit tests stop here: under the sanitizers the rest takes about 450 s on two loaded
    // cores, against about 30 s of the release build (make player). A house window that a
    // tip kept out of reach above was not read in this road (those steps' lines say so).
    if (!FullRoad()) return;
    // What a fresh map holds: the restarted application's map (sounds of its last steps that
    // are still in flight count too, so this is the most a map holds).
    const int freshMapSources = HeldSources();
    // Every other level of missions 1 to 3, each won from its marker (and levels (4, 1) and
    // (5, 1) on the way: the map's tips ask for them and open no other mission meanwhile).
    WinMissionsFromTheMap(player, 3);
    if (houseAfterTheTip)
        player.Step("the upgraded house's window shows its level after the tip's mission", [&] {
            MapAnswers answers(player);
            player.SetWhy("the map did not become idle for a tap on the powder house");
            if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000,
                                [&] { answers.Act(); }))
                return false;
            return HouseWindowShowsLevel(player, answers, 1, 0, houseLevel);
        });

    // The rest of the shipped levels, each won from its marker.
    WinMissionsFromTheMap(player, 10);

    // Every level was left: none of their sounds may keep its source.
    player.Step("no sound keeps its source after the road", [&] {
        return WaitForHeldSourcesAtMost(player, freshMapSources, "back on the map after every level");
    });
}
