// A new player's road through the shipped game, played through the GUI root only: the
// splash, the main menu, Play, the intro, level (1, 1) with the tutorial on, the map.
//
// Steps that the game cannot pass yet stay out of the CI run: MWK_PLAYER_ROAD=full plays the
// whole road (make player), and the comment where CI stops says what stops it.
#include "player.h"

#include "src/game/app/mainmenuwindow.h"
#include "src/game/app/splashwindow.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/dropitem.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/enemy.h"
#include "src/game/level/house.h"
#include "src/game/level/salebox.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/product.h"
#include "src/game/level/productionpet.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/level/well.h"
#include "src/game/live/tipviews.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/maphousebasewidget.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/mapmailbox.h"
#include "src/game/map/mapobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/textconv.h"
#include "qe/scene.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace {

using player_test::Player;
using player_test::PlayerWorld;

bool FullRoad() {
    const char* road = std::getenv("MWK_PLAYER_ROAD");
    return road && std::strcmp(road, "full") == 0;
}

// The level window over the map, when a level is being played.
game::CGameWindow* LevelWindow(Player& player) {
    auto* map = player.Root<game::CMapWindow>();
    return map ? dynamic_cast<game::CGameWindow*>(map->GetChildWindow().Get()) : nullptr;
}

// The names of the tips the player has seen on screen.
std::set<std::string>& SeenTips() {
    static std::set<std::string> seen;
    return seen;
}
std::string ShownTipName() {
    game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
    const char* name = tutorial && tutorial->GetShownTip() ? tutorial->GetShownTip()->GetName() : nullptr;
    return name ? name : "";
}

// A tip window is on top: the player taps it away (it takes taps once its guard is over).
bool AnswerTipWindow(Player& player) {
    const std::string shown = ShownTipName();
    if (!shown.empty()) SeenTips().insert(shown);
    auto* tip = player.Top<game::CTipWindow>();
    if (!tip) return false;
    if (!tip->IsTapGuardOver()) return true;
    mwk::misc::CPoint2f at;
    tip->GetAbsolutePos(at, true);
    const auto& size = tip->GetActualSize();
    player.PressGui({at.X + size.width / 2, at.Y + size.height / 2});
    return true;
}

// What the player sees of the field and does about it, once per call: a tip window first,
// then a product on the ground, the well when it is dry, grass near a hungry animal, and an
// animal bought when there is money for it.
class FieldPlayer {
public:
    FieldPlayer(Player& player, game::CGameWindow& window) : m_Player(player), m_Window(window) {}

    // Only what the tips ask for: a player who lets the clock run out still answers them,
    // as a tip holds the level's clock.
    void AnswerTipsOnly() {
        if (AnswerTipWindow(m_Player)) return;
        if (m_Player.TopWindow() != static_cast<mwk::gui::CBaseWindow*>(&m_Window)) return;
        game::CLevelView& view = m_Window.GetLevelView();
        if (view.IsLevelEnded() || view.GetStartStage() < 2) return;
        const std::string tip = ShownTipName();
        if (!tip.empty() && !AnswerFieldTip(tip, view)) TapGrass(view);
    }

    void Act() {
        if (AnswerTipWindow(m_Player)) return;
        game::CLevelView& view = m_Window.GetLevelView();
        // A shipment dialog open (a tap reached the depot): loaded and sent, or closed.
        if (m_Player.Top<game::CShipmentDialog>()) {
            LoadAndSendTheCar(view);
            return;
        }
        if (m_Player.TopWindow() != static_cast<mwk::gui::CBaseWindow*>(&m_Window)) return;
        if (view.IsLevelEnded() || view.GetStartStage() < 2) return;
        const game::CSceneViewTransform& transform = view.GetViewTransform();
        // A tip over the field asks for something: the player does what its text says.
        const std::string tip = ShownTipName();
        if (!tip.empty()) {
            SeenTips().insert(tip);
            if (AnswerFieldTip(tip, view)) return;
        }
        // Products first: they are lost when they lie too long.
        for (game::CProduct* product : view.GetGroundProducts()) {
            if (product->IsCarried()) continue;
            m_Player.PressGui(transform.SceneToView(product->GetPosition()));
            return;
        }
        // Petcoins lying on the field are picked up.
        if (view.GetScene())
            for (qe::CSceneObject* object : view.GetScene()->GetLiveObjects()) {
                auto* coin = dynamic_cast<game::CDropItem*>(object);
                if (!coin || coin->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap)) continue;
                m_Player.PressGui(transform.SceneToView(coin->GetPosition()));
                return;
            }
        // Enemies on the field are tapped until they are caged.
        for (game::CEnemy* enemy : view.GetEnemies()) {
            // Taps cage it, and a caged one goes to the depot by a tap.
            const int state = enemy->GetState();
            if (state != game::CEnemy::kStateFerret && state != game::CEnemy::kStateBear &&
                state != game::CEnemy::kStateCaging && state != game::CEnemy::kStateStealing &&
                state != game::CEnemy::kStateCaught && state != game::CEnemy::kStateBreaking)
                continue;
            m_Player.PressGui(transform.SceneToView(enemy->GetPosition()));
            return;
        }
        // An empty house place is built on when the money allows.
        if (BuildAHouse(view, false)) return;
        // An idle house whose inputs are all in the depot is started.
        game::CDepot* depot = view.GetDepot();
        for (game::CHouse* house : view.GetHouses()) {
            if (house->GetState() != game::CHouse::kStateIdle || !depot) continue;
            bool inputs = true;
            for (int input : house->GetInputs()) inputs = inputs && depot->CountOf(input) > 0;
            if (!inputs || ++m_HouseTurn % 4 != 0) continue;
            m_Player.PressGui(transform.SceneToView(house->GetPosition()));
            return;
        }
        // The car takes what no goal needs to the city while money is a goal.
        if (depot && view.GetCar() && view.GetCar()->GetState() == game::CCar::kStateHome && NeedsMoney(view) && SaleableUnits(view) >= 2 &&
            ++m_CarTurn % 10 == 0) {
            m_Player.PressGui(transform.SceneToView(depot->GetPosition()));
            LoadAndSendTheCar(view);
            return;
        }
        const int money = view.GetLevelData() ? view.GetLevelData()->GetMoney() : 0;
        game::CWell* well = view.GetWell();
        const bool dry = well && !well->IsAutomatic() && well->GetWater() < well->GetWaterPerUse();
        if (dry && !well->IsRefilling() && money >= well->GetFillPrice()) {
            m_Player.PressGui(transform.SceneToView(well->GetPosition()));
            return;
        }
        // Grass near the first animal when the field has little.
        game::CAreaProduce* area = game::CAreaProduce::Get(view.GetScene());
        if (area && !dry && !view.GetProductionPets().empty() &&
            area->GetTufts().size() < view.GetProductionPets().size() + 2 && ++m_GrassTurn % 3 == 0) {
            TapGrass(view);
            return;
        }
        // An animal of the first kind the level sells, while there is money and few of them.
        const auto& buttons = m_Window.GetAnimalButtons();
        for (int kind = 0; kind < static_cast<int>(buttons.size()); ++kind) {
            const auto& button = buttons[static_cast<std::size_t>(kind)];
            // Money for one refill of the well stays in hand.
            const int reserve = well && !well->IsAutomatic() ? well->GetFillPrice() : 0;
            if (!button.button || button.price + reserve > money || view.CountProductionPets(kind) >= WantedAnimals(view, kind))
                continue;
            if (!m_Window.IsAnimalsPanelOpen()) {
                m_Player.PressWidget(player_test::Player::Usable(&m_Window, "button_animals"));
                m_Player.Frames(20);
            }
            if (m_Player.PressWidget(button.button)) return;
        }
    }

private:
    // The tip's text names a button or a tap on the field; false when it asks for nothing the
    // player knows (the ordinary play below goes on).
    bool AnswerFieldTip(const std::string& tip, game::CLevelView& view) {
        const auto press = [&](const char* name) { return m_Player.PressWidget(Player::Usable(&m_Window, name)); };
        const auto buy = [&](int kind) {
            if (!m_Window.IsAnimalsPanelOpen()) {
                press("button_animals");
                m_Player.Frames(20);
            }
            const auto& buttons = m_Window.GetAnimalButtons();
            return kind < static_cast<int>(buttons.size()) && m_Player.PressWidget(buttons[static_cast<std::size_t>(kind)].button);
        };
        if (tip == "buy_pets_button_1" || tip == "second_chicken_info" || tip == "new_animal_in_goals")
            return m_Window.IsAnimalsPanelOpen() ? buy(0) : press("button_animals");
        if (tip == "chicken" || tip == "second_chicken_buy" || tip == "buy_pets_button_2") return buy(0);
        if (tip == "select_pig" || tip == "buy_second_pig") return buy(1);
        if (tip == "use_bufs_button") return press("button_bafs");
        if (tip == "houseplace" || tip == "user_build_pasta_house") return BuildAHouse(view, true);
        if (tip == "catch_enemy" || tip == "caged_enemy") {
            for (game::CEnemy* enemy : view.GetEnemies()) {
                m_Player.PressGui(view.GetViewTransform().SceneToView(enemy->GetPosition()));
                return true;
            }
            return false;
        }
        if (tip == "depot2" || tip == "depot_sell_two_eggs_out" || tip == "depot_sell_chicken_out" ||
            tip == "depot_enemy") {
            if (!view.GetDepot()) return false;
            m_Player.PressGui(view.GetViewTransform().SceneToView(view.GetDepot()->GetPosition()));
            LoadAndSendTheCar(view);
            return true;
        }
        if (tip == "product") {
            // The product nearest to where the tip's arrow points.
            const mwk::misc::CPoint2f arrow = TipPointer();
            game::CProduct* nearest = nullptr;
            float best = 0.0f;
            for (game::CProduct* product : view.GetGroundProducts()) {
                const mwk::misc::CPoint2f at = view.GetViewTransform().SceneToView(product->GetPosition());
                const float d = (at.X - arrow.X) * (at.X - arrow.X) + (at.Y - arrow.Y) * (at.Y - arrow.Y);
                if (!nearest || d < best) nearest = product, best = d;
            }
            if (!nearest) return false;
            m_Player.PressGui(view.GetViewTransform().SceneToView(nearest->GetPosition()));
            return true;
        }
        if (tip == "first_start_level" || tip == "grass_feeding") {
            TapGrass(view);
            return true;
        }
        return false;
    }

    // A tap on the build plate of the first empty house place the player can pay for (any
    // with `always`: the tip asks for it).
    bool BuildAHouse(game::CLevelView& view, bool always) {
        const int money = view.GetLevelData() ? view.GetLevelData()->GetMoney() : 0;
        for (game::CHouse* house : view.GetHouses()) {
            if (house->GetState() != game::CHouse::kStateEmpty || !house->GetBuildPlate()) continue;
            if (!always && house->GetUpgradePrice() > money) continue;
            m_Player.PressGui(view.GetViewTransform().SceneToView(house->GetBuildPlate()->GetPosition()));
            return true;
        }
        return false;
    }

    // Goals the level shows: animals owned (types 1 to 4) want one more than the target; else four.
    static int WantedAnimals(game::CLevelView& view, int kind) {
        const game::CLevelData* data = view.GetLevelData();
        if (data)
            for (const game::CLevelGoal& goal : data->GetGoals())
                if (goal.GetType() == kind + 1) return std::max(4, goal.GetTarget() + 1);
        return 4;
    }
    // A money goal still open, or too little money for an animal the goals want.
    bool NeedsMoney(game::CLevelView& view) const {
        const game::CLevelData* data = view.GetLevelData();
        if (!data) return false;
        const auto& buttons = m_Window.GetAnimalButtons();
        for (int kind = 0; kind < static_cast<int>(buttons.size()); ++kind)
            if (buttons[static_cast<std::size_t>(kind)].button &&
                view.CountProductionPets(kind) < WantedAnimals(view, kind) &&
                buttons[static_cast<std::size_t>(kind)].price > data->GetMoney())
                return true;
        for (const game::CLevelGoal& goal : data->GetGoals())
            if (goal.GetType() == game::CLevelGoal::kMoney && data->GetGoalDisplayValue(goal.GetType()) < goal.GetTarget())
                return true;
        return false;
    }
    // A product a goal counts in the depot, or a house of the level takes in, is kept.
    static bool Kept(game::CLevelView& view, int product) {
        if (const game::CLevelData* data = view.GetLevelData())
            for (const game::CLevelGoal& goal : data->GetGoals())
                if (game::CLevelGoal::GetDepotProduct(goal.GetType()) == product &&
                    data->GetGoalDisplayValue(goal.GetType()) < goal.GetTarget())
                    return true;
        for (game::CHouse* house : view.GetHouses())
            for (int input : house->GetInputs())
                if (input == product) return true;
        return false;
    }
    static int SaleableUnits(game::CLevelView& view) {
        game::CDepot* depot = view.GetDepot();
        int units = 0;
        if (depot)
            for (const game::ProductItem& box : depot->GetBoxes())
                if (!Kept(view, box.GetProductIndex())) units += box.GetCount();
        return units;
    }
    // In the shipment dialog: what no goal keeps goes onto the car, then Send (or Close).
    void LoadAndSendTheCar(game::CLevelView& view) {
        game::CShipmentDialog* dialog = nullptr;
        if (!m_Player.WaitFor([&] { return (dialog = m_Player.Top<game::CShipmentDialog>()) != nullptr; }, 2000)) return;
        m_Player.Frames(30);
        // The dialog's own tips first: each names what the player presses next.
        for (int turn = 0; turn < 12 && m_Player.Top<game::CShipmentDialog>() == dialog; ++turn) {
            const std::string tip = ShownTipName();
            if (tip.empty()) break;
            SeenTips().insert(tip);
            mwk::gui::CBaseWidget* target = nullptr;
            const auto firstBoxOf = [&](int product) -> mwk::gui::CBaseWidget* {
                for (game::CSaleBoxWidget* box : dialog->GetDepotBoxes())
                    if (box->GetCount() > 0 && (product < 0 || box->GetItem().GetProductIndex() == product)) return box;
                return nullptr;
            };
            if (tip == "depot_sell_product_button") target = firstBoxOf(-1);
            else if (tip == "depot_sell_two_eggs_in") target = firstBoxOf(8);
            else if (tip == "depot_enemy_in") target = firstBoxOf(7);
            else if (tip == "depot_sell_chicken_in") target = Player::Usable(dialog, "button_sell_chicken");
            else if (tip == "car_send_to_city" || tip == "depot_sell_two_eggs_car" || tip == "depot_sell_chicken_car" ||
                     tip == "depot_enemy_car")
                target = Player::Usable(dialog, "button_send");
            if (!target || !m_Player.PressWidget(target)) break;
            m_Player.Frames(10);
        }
        if (m_Player.Top<game::CShipmentDialog>() != dialog) return;
        for (int press = 0; press < 20; ++press) {
            game::CSaleBoxWidget* pick = nullptr;
            for (game::CSaleBoxWidget* box : dialog->GetDepotBoxes())
                if (box->GetCount() > 0 && !Kept(view, box->GetItem().GetProductIndex()) && Player::IsShown(box)) pick = box;
            if (!pick || !m_Player.PressWidget(pick)) break;
            m_Player.Frames(4);
            if (m_Player.Top<game::CShipmentDialog>() != dialog) return;
        }
        const char* button = dialog->GetSaleTotal() > 0 ? "button_send" : "button_close";
        if (!m_Player.PressWidget(Player::Usable(dialog, button))) m_Player.Key(VK_ESCAPE);
        m_Player.Frames(10);
    }

    // The middle of the shown tip's arrow (or finger) on the screen; (0, 0) when none shows.
    static mwk::misc::CPoint2f TipPointer() {
        game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
        if (!tutorial || !tutorial->GetShownTip()) return {};
        auto* view = dynamic_cast<game::CTipWidget*>(tutorial->GetShownTip()->GetTipView());
        if (!view) return {};
        for (const char* name : {"arrow", "finger"}) {
            mwk::gui::CBaseWidget* pointer = view->FindChild(std::string_view(name), true).Get();
            if (!Player::IsShown(pointer)) continue;
            mwk::misc::CPoint2f at;
            pointer->GetAbsolutePos(at, true);
            return {at.X + pointer->GetActualSize().width / 2, at.Y + pointer->GetActualSize().height / 2};
        }
        return {};
    }

    // A tap on the grass area, near the first animal when there is one.
    void TapGrass(game::CLevelView& view) {
        game::CAreaProduce* area = game::CAreaProduce::Get(view.GetScene());
        if (!area) return;
        const float left = area->GetLeft(), top = area->GetTop();
        const float right = left + area->GetWidth(), bottom = top + area->GetHeight();
        mwk::misc::CPoint2f at{(left + right) / 2, (top + bottom) / 2};
        if (!view.GetProductionPets().empty()) {
            at = (*view.GetProductionPets().begin())->GetPosition();
            at.X += 40.0f;
            at.Y += 20.0f;
        }
        at.X = std::min(std::max(at.X, left + 10.0f), right - 10.0f);
        at.Y = std::min(std::max(at.Y, top + 10.0f), bottom - 10.0f);
        m_Player.PressGui(view.GetViewTransform().SceneToView(at));
    }

    Player& m_Player;
    game::CGameWindow& m_Window;
    int m_GrassTurn = 0;
    int m_HouseTurn = 0;
    int m_CarTurn = 0;
};

std::string GoalsText(game::CGameWindow& window) {
    std::ostringstream out;
    const game::CLevelData* data = window.GetLevelView().GetLevelData();
    if (!data) return "no level data";
    for (const game::CLevelGoal& goal : data->GetGoals())
        out << " goal " << goal.GetType() << " " << data->GetGoalDisplayValue(goal.GetType()) << "/" << goal.GetTarget();
    out << "; money " << data->GetMoney() << ", " << window.GetLevelView().GetElapsedSeconds() << " s played";
    return out.str();
}

// Plays the level shown in the level window until its end-level dialog; true when won.
bool PlayLevelToItsEnd(Player& player, int mission, int level, bool& won) {
    game::CGameWindow* window = LevelWindow(player);
    if (!window || window->GetMission() != mission || window->GetLevelNumber() != level) {
        player.SetWhy("level (" + std::to_string(mission) + ", " + std::to_string(level) + ") is not shown");
        return false;
    }
    const std::uint64_t start = player.World().GameMs();
    FieldPlayer field(player, *window);
    int turn = 0;
    const int limitMs = (window->GetLevelView().GetLevelData()->GetTimeLimit() + 120) * 1000;
    // A level whose clock stands for a minute of game time with nothing over it is frozen.
    int lastSeconds = -1;
    std::uint64_t standingSince = player.World().GameMs();
    bool frozen = false;
    const bool ended = player.WaitFor(
            [&] { return frozen || dynamic_cast<game::CEndLevelDialog*>(player.TopWindow()) != nullptr; }, limitMs, [&] {
                if (++turn % 6 == 0) field.Act();
                const int seconds = window->GetLevelView().GetElapsedSeconds();
                if (seconds != lastSeconds || player.TopWindow() != static_cast<mwk::gui::CBaseWindow*>(window)) {
                    lastSeconds = seconds;
                    standingSince = player.World().GameMs();
                } else if (player.World().GameMs() - standingSince > 60000) {
                    frozen = true;
                }
            });
    if (frozen) {
        player.SetWhy("the level froze: its clock stood for a minute with tip \"" + ShownTipName() + "\" shown;" +
                      GoalsText(*window));
        return false;
    }
    if (!ended) {
        player.SetWhy("no end-level dialog;" + (LevelWindow(player) ? GoalsText(*LevelWindow(player)) : std::string()));
        return false;
    }
    won = window->GetLevelView().GetLevelData()->AreAllGoalsReached();
    const game::MissionState* state = game::CNetworkProfile::GetInstance()->GetMissionState(mission);
    if (won)
        player.Say("won level (" + std::to_string(mission) + ", " + std::to_string(level) + ") stars " +
                   std::to_string(state ? state->stars : 0) + " in " +
                   std::to_string((player.World().GameMs() - start) / 1000) + " s of game time");
    else
        player.SetWhy("the level was lost:" + GoalsText(*window));
    return true;
}

// Whatever the map puts over itself that a player answers to go on: a tip window is tapped
// away, the start-level dialog's Play is pressed, another window over the map is closed with
// Escape once it has stood a second.
class MapAnswers {
public:
    explicit MapAnswers(Player& player) : m_Player(player) {}
    // True when something was answered.
    bool Act() {
        if (AnswerTipWindow(m_Player)) return true;
        mwk::gui::CBaseWindow* top = m_Player.TopWindow();
        if (auto* start = dynamic_cast<game::CStartLevelDialog*>(top)) {
            m_Player.PressWidget(Player::Usable(start, "play"));
            return true;
        }
        if (AnswerMapTip(top)) return true;
        if (!top || dynamic_cast<game::CMapWindow*>(top) || dynamic_cast<game::CGameWindow*>(top) ||
            dynamic_cast<game::CEndLevelDialog*>(top)) {
            m_Since = 0;
            return false;
        }
        if (++m_Since < 60) return false;
        m_Since = 0;
        m_Player.Key(VK_ESCAPE);
        return true;
    }

private:
    // The map's tips that ask for a press: the house they name on the map, and in the house
    // window the button they name.
    bool AnswerMapTip(mwk::gui::CBaseWindow* top) {
        const std::string tip = ShownTipName();
        if (tip.empty()) return false;
        SeenTips().insert(tip);
        auto ends = [&](const char* tail) {
            const std::size_t n = std::strlen(tail);
            return tip.size() >= n && tip.compare(tip.size() - n, n, tail) == 0;
        };
        if (auto* map = dynamic_cast<game::CMapWindow*>(top); map && map->GetMapView()) {
            int house = 0;
            if (tip == "powder_production_map") house = 1;
            if (tip == "user_open_pasta_world_map") house = 2;
            if (house == 0) return false;
            m_Player.PressGui(map->GetMapView()->GetHousePosition(house));
            m_Player.Frames(20);
            return true;
        }
        if (auto* chain = dynamic_cast<game::CMapHouseProcessWindow*>(top)) {
            const char* button = ends("_buy") ? "upgrade" : ends("_speed_up") ? "upgrade_speed_up" : nullptr;
            if (tip.rfind("user_close_", 0) == 0) return m_Player.PressWidget(Player::Usable(chain, "button_close"));
            if (!button) return false;
            for (int n = 0; n < 3; ++n)
                if (m_Player.PressWidget(Player::Usable(chain->GetHouse(n), button))) {
                    m_Player.Frames(20);
                    return true;
                }
        }
        return false;
    }

    Player& m_Player;
    int m_Since = 0;
};

// The mission's marker on the screen: the player drags the map until it is well inside.
bool PressMissionMarker(Player& player, int mission) {
    for (int attempt = 0; attempt < 12; ++attempt) {
        auto* map = player.Root<game::CMapWindow>();
        if (!map || !map->GetMapView()) return false;
        const mwk::misc::CPoint2f at = map->GetMapView()->GetMissionPosition(mission);
        const auto& size = map->GetActualSize();
        if (at.X == 0 && at.Y == 0) return false;
        const float margin = 80.0f;
        if (at.X > margin && at.Y > margin && at.X < size.width - margin && at.Y < size.height - margin) {
            player.PressGui(at);
            return true;
        }
        // Drag the marker a part of the way towards the middle.
        const mwk::misc::CPoint2f middle{size.width / 2, size.height / 2};
        const mwk::misc::CPoint2f to{middle.X + (middle.X - at.X) * 0.0f, middle.Y};
        const float dx = std::max(-300.0f, std::min(300.0f, middle.X - at.X));
        const float dy = std::max(-200.0f, std::min(200.0f, middle.Y - at.Y));
        player.Drag(player.GuiToClient(middle), player.GuiToClient({middle.X + dx, middle.Y + dy}));
        (void)to;
        player.Frames(30);
    }
    return false;
}

// From the map: the level's marker, its start-level dialog, the level won, back to the map.
// The mission a player taps next: the one the map's tip asks for, else the first of
// 1..`last` with a level left to win; 0 when every level of 1..`last` is won.
// The mission the shown tip asks the player to tap; 0 for none.
int AskedMission() {
    const std::pair<const char*, int> asks[] = {{"second_level", 2},
                                                {"user_select_third_level", 3},
                                                {"user_select_fourth_level", 4},
                                                {"user_select_fifth_level", 5}};
    const std::string tip = ShownTipName();
    for (const auto& [name, mission] : asks)
        if (tip == name) return mission;
    return 0;
}

int NextMission(int last) {
    if (const int asked = AskedMission()) return asked;
    game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    for (int mission = 1; mission <= last; ++mission) {
        const game::MissionState* state = profile ? profile->GetMissionState(mission) : nullptr;
        if (state && state->stars < 3) return mission;
    }
    return 0;
}

bool WinLevelFromTheMap(Player& player, int mission, int level);

// Missions up to `last` from the map, a level a step, in the order the map's tips and the
// missions' stars give.
void WinMissionsFromTheMap(Player& player, int last) {
    for (int played = 0; played < 3 * last + 3 && !player.Failed(); ++played) {
        MapAnswers answers(player);
        player.WaitFor([&] { return player.TopWindow() == player.RootWindow() && player.Root<game::CMapWindow>(); },
                       30000, [&] { answers.Act(); });
        // The map's tips come a moment after it is back: the player answers them for a few
        // seconds, or until one asks for a mission.
        player.WaitFor([] { return AskedMission() != 0; }, 4000, [&] { answers.Act(); });
        const int mission = NextMission(last);
        if (mission == 0) return;
        const game::MissionState* state = game::CNetworkProfile::GetInstance()->GetMissionState(mission);
        const int level = std::min(3, (state ? state->stars : 0) + 1);
        player.Step("level (" + std::to_string(mission) + ", " + std::to_string(level) + ") won from the map",
                    [&] { return WinLevelFromTheMap(player, mission, level); });
    }
}

bool WinLevelFromTheMap(Player& player, int mission, int level) {
    MapAnswers answers(player);
    player.SetWhy("the map did not become idle for a tap on mission " + std::to_string(mission));
    if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow() && player.Root<game::CMapWindow>(); },
                        30000, [&] { answers.Act(); }))
        return false;
    player.Frames(30);
    player.SetWhy("mission " + std::to_string(mission) + "'s marker cannot be pressed");
    if (!PressMissionMarker(player, mission)) return false;
    player.SetWhy("the marker did not open level (" + std::to_string(mission) + ", " + std::to_string(level) + ")");
    if (!player.WaitFor([&] {
            game::CGameWindow* w = LevelWindow(player);
            return w && w->GetLevelView().GetStartStage() >= 2 && !dynamic_cast<game::CStartLevelDialog*>(player.TopWindow());
        }, 60000, [&] { answers.Act(); }))
        return false;
    bool won = false;
    if (!PlayLevelToItsEnd(player, mission, level, won) || !won) return false;
    auto* dialog = player.Top<game::CEndLevelDialog>();
    mwk::gui::CBaseWidget* button = Player::Usable(dialog, "map_button");
    if (!button) button = Player::Usable(dialog, "done_button");
    player.SetWhy("no usable map button in the end-level dialog");
    if (!player.PressWidget(button)) return false;
    player.SetWhy("the map did not come back");
    return player.WaitFor([&] { return player.Root<game::CMapWindow>() && !LevelWindow(player); }, 20000,
                          [&] { answers.Act(); });
}

}  // namespace

// In CI: from the splash through the intro into level (1, 1), won with the tutorial on, and
// back to the map. With MWK_PLAYER_ROAD=full the road goes on: missions 1 to 3 from the map,
// a level lost and replayed, a house upgrade, the shop, the mailbox, a restart, and every
// other shipped level.
TEST(PlayerRoad, ANewPlayerWinsTheFirstLevelWithTheTutorialAndComesToTheMap) {
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    Player player(world);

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
        player.PressWidget(play);
        const bool started = player.WaitFor([&] { return player.Root<game::CStartWindow>() != nullptr; }, 30000);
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
        player.Press(player.GuiToClient({400, 300}));
        player.SetWhy("the tapped intro did not give way to the map");
        return player.WaitFor([&] { return player.Root<game::CMapWindow>() != nullptr; }, 10000);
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
        if (!player.PressWidget(button)) return false;
        player.SetWhy("the map did not come back with nothing over it");
        return player.WaitFor([&] { return player.Root<game::CMapWindow>() && !LevelWindow(player); }, 20000,
                              [&] { AnswerTipWindow(player); });
    });
    // The map asks for the second mission: its first level is lost by waiting, replayed and won.
    const int lostMission = std::max(2, AskedMission());
    player.Step("level (" + std::to_string(lostMission) + ", 1) lost by the clock, replayed and won", [&] {
        MapAnswers answers(player);
        player.SetWhy("mission " + std::to_string(lostMission) + "'s marker cannot be pressed");
        if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000, [&] { answers.Act(); }) ||
            !PressMissionMarker(player, lostMission))
            return false;
        player.SetWhy("no level window for mission " + std::to_string(lostMission));
        if (!player.WaitFor([&] { return LevelWindow(player) != nullptr; }, 30000, [&] { answers.Act(); })) return false;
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
        if (!player.PressWidget(Player::Usable(player.TopWindow(), "replay_button"))) return false;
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
        if (!player.PressWidget(Player::Usable(player.TopWindow(), "map_button"))) return false;
        return player.WaitFor([&] { return player.Root<game::CMapWindow>() && !LevelWindow(player); }, 20000,
                              [&] { answers.Act(); });
    });

    player.Step("restart on the same account", [&] {
        // The steps the player saw and finished in the first session.
        std::set<std::string> seen;
        for (const std::string& tip : SeenTips()) {
            const game::TutorialStep* step = game::CTutorialManager::GetInstance()->GetStep(tip.c_str());
            if (step && step->IsDone()) seen.insert(tip);
        }
        const int starsBefore = game::CNetworkProfile::GetInstance()->GetMissionState(1)->stars;
        player.SetWhy("the application did not start again: " + world.Error());
        if (!world.RestartApp()) return false;
        player.SetWhy("no main menu after the restart");
        game::CMainMenuWindow* again = nullptr;
        if (!player.WaitFor([&] { return (again = player.Root<game::CMainMenuWindow>()) != nullptr; }, 30000))
            return false;
        mwk::gui::CBaseWidget* play = nullptr;
        int alone = 0;
        if (!player.WaitFor([&] {
                alone = player.TopWindow() == again ? alone + 1 : 0;
                return alone > 30 && (play = Player::Usable(again, "play")) != nullptr;
            }, 30000))
            return false;
        player.PressWidget(play);
        player.SetWhy("a returning player's Play did not lead to the map");
        if (!player.WaitFor([&] { return player.Root<game::CMapWindow>() != nullptr; }, 30000)) return false;
        const game::MissionState* mission1 = game::CNetworkProfile::GetInstance()->GetMissionState(1);
        player.SetWhy("the map does not show the first session's stars");
        if (!mission1 || mission1->stars != starsBefore) return false;
        // Ten seconds on the map: no step seen in the first session comes again.
        std::string repeated;
        player.WaitFor([&] {
            const std::string tip = ShownTipName();
            if (!tip.empty() && seen.count(tip)) repeated = tip;
            return !repeated.empty();
        }, 10000, [&] { MapAnswers(player).Act(); });
        player.SetWhy("the done tutorial step \"" + repeated + "\" was shown again");
        return repeated.empty();
    });

    // CI stops here: the powder house's tip on the map asks for an upgrade that a new player
    // cannot pay for yet (10 keys against 1), and holds the map.
    if (!FullRoad()) return;
    WinMissionsFromTheMap(player, 3);

    player.Step("a house upgrade bought, finished and shown", [&] {
        MapAnswers answers(player);
        player.SetWhy("the map did not become idle");
        if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000, [&] { answers.Act(); }))
            return false;
        auto* map = player.Root<game::CMapWindow>();
        game::CMapHouseObject* house = map->GetMapView()->GetHouse(1);
        player.SetWhy("the map has no house 1");
        if (!house) return false;
        const qe::CSceneObject* lookBefore = house->GetShownChild();
        player.PressGui(map->GetMapView()->GetHousePosition(1));
        game::CMapHouseProcessWindow* chain = nullptr;
        player.SetWhy("a tap on house 1 opened no production chain window");
        if (!player.WaitFor([&] { return (chain = player.Top<game::CMapHouseProcessWindow>()) != nullptr; }, 5000,
                            [&] { AnswerTipWindow(player); }))
            return false;
        player.Frames(20);
        game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        const int before = profile->GetShopStates().productions[0].level;
        player.SetWhy("the first house's upgrade cannot be pressed");
        if (!player.PressWidget(Player::Usable(chain->GetHouse(0), "upgrade"))) return false;
        player.Frames(10);
        player.SetWhy("the upgrade was not bought");
        if (!profile->GetShopStates().productions[0].unfinished) return false;
        // Sped up when the player has crystals for it, else waited out on the clock.
        if (profile->GetCounters().real > 0) player.PressWidget(Player::Usable(chain->GetHouse(0), "upgrade_speed_up"));
        player.SetWhy("the upgrade did not finish");
        if (!player.WaitFor([&] { return profile->GetProductionUpgradeTimeLeft(0) == 0; }, 48 * 3600 * 1000, [&] {
                player.Frames(1, 1000);
            }))
            return false;
        player.Frames(60);
        player.SetWhy("the house window does not show the new level");
        if (profile->GetShopStates().productions[0].level != before + 1) return false;
        player.PressWidget(Player::Usable(chain, "button_close"));
        player.Frames(30);
        player.SetWhy("the map's house shows no other look");
        if (house->GetShownChild() == lookBefore) return false;
        player.SetWhy("the server was not told the upgrade finished (event 112)");
        return player.WaitFor([&] {
            for (const Json::Value& command : world.Server().Commands())
                if (command.toStyledString().find("112") != std::string::npos) return true;
            return false;
        }, 10000);
    });

    player.Step("the shop opens and closes", [&] {
        MapAnswers answers(player);
        auto* map = player.Root<game::CMapWindow>();
        player.SetWhy("the shop button cannot be pressed");
        if (!player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000, [&] { answers.Act(); }) ||
            !player.PressWidget(Player::Usable(map, "shop")))
            return false;
        game::CMapBillingWindow* shop = nullptr;
        player.SetWhy("no shop window");
        if (!player.WaitFor([&] { return (shop = player.Top<game::CMapBillingWindow>()) != nullptr; }, 5000)) return false;
        player.Frames(30);
        AnswerTipWindow(player);
        player.Frames(30);
        player.SetWhy("the shop's close button cannot be pressed");
        if (!player.PressWidget(Player::Usable(player.TopWindow(), "button_close"))) return false;
        player.SetWhy("the shop did not close");
        return player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 5000);
    });

    player.Step("the mailbox's gifts accepted", [&] {
        auto* map = player.Root<game::CMapWindow>();
        player.SetWhy("the mailbox button cannot be pressed");
        if (!player.PressWidget(Player::Usable(map, "messages_manager_button"))) return false;
        game::CMapMessagesManagerWindow* mailbox = nullptr;
        player.SetWhy("no mailbox window");
        if (!player.WaitFor([&] { return (mailbox = player.Top<game::CMapMessagesManagerWindow>()) != nullptr; }, 5000))
            return false;
        player.Frames(30);
        const std::size_t messages = game::CNetworkProfile::GetInstance()->GetMessages().size();
        player.PressWidget(Player::Usable(mailbox, "checkbox_all"));
        player.SetWhy("the mailbox's accept button cannot be pressed");
        if (!player.PressWidget(Player::Usable(mailbox, "accept_button"))) return false;
        player.SetWhy("the gifts were not accepted (" + std::to_string(messages) + " messages before)");
        return player.WaitFor([&] {
            return player.TopWindow() == player.RootWindow() &&
                   (messages == 0 || game::CNetworkProfile::GetInstance()->GetMessages().size() < messages);
        }, 10000);
    });

    // The rest of the shipped levels, each won from its marker.
    WinMissionsFromTheMap(player, 10);
}
