// The scripted player on the field.
#include "field_player.h"

#include "tests/support/tip_pointer.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/aim.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/dropitem.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/enemy.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/house.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/pet.h"
#include "src/game/level/questitem.h"
#include "src/game/level/product.h"
#include "src/game/level/productionpet.h"
#include "src/game/level/salebox.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/level/well.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"

#include "engine/gui/buttonwidget.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace player_test {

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
// The well's water and state, for the trace.
static std::string WellText(game::CLevelView& view) {
    game::CWell* well = view.GetWell();
    if (!well) return "";
    return ", well " + std::to_string(well->GetWater()) + " (a use " + std::to_string(well->GetWaterPerUse()) + ")" +
           (well->IsRefilling() ? " refilling" : "");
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
    // A tip linked to the next one shows that one's text in the same window. Held, so that a
    // window opened after it cannot take its address.
    const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keep(tip);
    const std::string text = Player::ShownText(tip);
    player.PressGuiFor({at.X + size.width / 2, at.Y + size.height / 2}, "tip window \"" + shown + "\"",
                       "close it or show the next tip", [&] {
                           return player.Top<game::CTipWindow>() != tip || ShownTipName() != shown ||
                                  Player::ShownText(tip) != text;
                       });
    return true;
}

bool TipPointsAt(mwk::misc::CPoint2f& target) { return tip_test::TipPointsAt(target); }

// What the player sees of the field and does about it, once per call: a tip window first,
// then a product on the ground, the well when it is dry, grass near a hungry animal, and an
// animal bought when there is money for it.
class FieldPlayer::Impl {
public:
    Impl(Player& player, game::CGameWindow& window) : m_Player(player), m_Window(window) {}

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
        if (AnswerTipWindow(m_Player)) return Did("a tip window");
        game::CLevelView& view = m_Window.GetLevelView();
        // A shipment dialog open (a tap reached the depot): loaded and sent, or closed.
        if (m_Player.Top<game::CShipmentDialog>()) {
            LoadAndSendTheCar(view);
            return Did("the shipment dialog");
        }
        if (m_Player.TopWindow() != static_cast<mwk::gui::CBaseWindow*>(&m_Window)) return;
        if (view.IsLevelEnded() || view.GetStartStage() < 2) return;
        const game::CSceneViewTransform& transform = view.GetViewTransform();
        // A tip over the field asks for something: the player does what its text says.
        const std::string tip = ShownTipName();
        if (!tip.empty()) {
            SeenTips().insert(tip);
            if (AnswerFieldTip(tip, view)) return Did("tip " + tip);
        }
        // A tournament goal pays its points and time once its reached cell is pressed.
        if (RenewAReachedGoal(view)) return Did("a reached goal renewed");
        // Enemies on the field are tapped until they are caged, before anything else: a bear
        // scares every animal off the field and a ferret takes chickens while products wait.
        for (game::CEnemy* enemy : view.GetEnemies()) {
            // Taps cage it, and a caged one goes to the depot by a tap.
            const int state = enemy->GetState();
            if (state != game::CEnemy::kStateFerret && state != game::CEnemy::kStateBear &&
                state != game::CEnemy::kStateCaging && state != game::CEnemy::kStateStealing &&
                state != game::CEnemy::kStateCaught && state != game::CEnemy::kStateBreaking)
                continue;
            // Taps are how it is caught: a tap that leaves it as it was is no miss.
            m_Player.PressFollowing(OnTheField(view, enemy));
            return Did("an enemy in state " + std::to_string(state));
        }
        // Products first: they are lost when they lie too long. One the depot has no room for
        // stays (the depot shows it full): the car makes room when it is home.
        game::CDepot* depot = view.GetDepot();
        bool noRoom = false;
        for (game::CProduct* product : view.GetGroundProducts()) {
            if (product->IsCarried()) continue;
            if (depot && !depot->CanStore(product->GetKind(), 1)) {
                noRoom = true;
                continue;
            }
            // One that stays after a few taps lies where a tap does not reach it (under a bar).
            if (++m_ProductTaps[product] > 8) continue;
            game::CProduct* taken = product;
            TapFollowing(OnTheGround(view, product, taken), "a product", "pick it up",
                         [&] { return PickedUp(view, taken); });
            return Did("a product");
        }
        if (noRoom && depot && view.GetCar() && view.GetCar()->GetState() == game::CCar::kStateHome &&
            SaleableUnits(view) >= 1 && ++m_CarTurn % 10 == 0) {
            PressTheDepot(view);
            return Did("the car for room");
        }
        // A bee whose product is due shows its ready sign: a tap lays it.
        for (game::CProductionPet* pet : view.GetProductionPets()) {
            auto* bee = dynamic_cast<game::CBeeProductionPet*>(pet);
            if (!bee) continue;
            if (!bee->GetReadyIcon() || bee->GetReadyIcon()->HasAnyFlag(qe::CSceneObject::FlagHidden)) {
                m_BeeTaps.erase(bee);
                continue;
            }
            // A bee that a few taps did not reach (something in front of it takes them) is left
            // for a while.
            const int taps = ++m_BeeTaps[bee];
            if (taps > 8) {
                if (taps > 200) m_BeeTaps.erase(bee);
                continue;
            }
            const auto alive = [&] {
                const auto& pets = view.GetProductionPets();
                return std::find(pets.begin(), pets.end(), pet) != pets.end();
            };
            // An animal in front of the bee or a product lying over it takes the tap: the hand
            // aims at a free part of the bee, or waits.
            TapFollowing([&](mwk::misc::CPoint2f& at) {
                return alive() && ReachablePoint(view, bee->GetPosition(), bee, 15.0f, at);
            }, "a bee with its product due", "lay the product",
                [&] { return !alive() || bee->GetReadyIcon()->HasAnyFlag(qe::CSceneObject::FlagHidden); });
            return Did("a bee");
        }
        // Petcoins lying on the field are picked up.
        if (view.GetScene())
            for (qe::CSceneObject* object : view.GetScene()->GetLiveObjects()) {
                auto* coin = dynamic_cast<game::CDropItem*>(object);
                if (!coin || coin->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap)) continue;
                // One that a few taps did not reach (under a bar of the window) is left.
                if (++m_CoinTaps[coin] > 8) continue;
                // A product lying over it takes the tap first: the hand aims beside it, or waits.
                TapFollowing([&](mwk::misc::CPoint2f& at) {
                    return ReachablePoint(view, coin->GetPosition(), coin, 15.0f, at);
                }, "a petcoin", "pick it up", [&] {
                    const auto& live = view.GetScene()->GetLiveObjects();
                    return std::find(live.begin(), live.end(), object) == live.end() ||
                           coin->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap);
                });
                return Did("a petcoin");
            }
        // An empty house place is built on when the money allows.
        if (!SavingForGoalAnimals(view) && BuildAHouse(view, false)) return Did("a house built");
        // An idle house whose inputs are all in the depot is started.
        for (game::CHouse* house : view.GetHouses()) {
            if (house->GetState() != game::CHouse::kStateIdle || !depot) continue;
            bool inputs = true;
            for (int input : house->GetInputs()) inputs = inputs && depot->CountOf(input) > 0 && !TakesFromAGoal(view, input);
            if (!inputs || ++m_HouseTurn % 4 != 0) continue;
            TapFollowing([&](mwk::misc::CPoint2f& at) {
                return ReachablePoint(view, house->GetPosition(), house, 30.0f, at);
            }, "an idle house with its inputs in the depot", "start it",
                [&] { return house->GetState() != game::CHouse::kStateIdle; });
            return Did("a house started");
        }
        // The car takes what no goal needs to the city while money is a goal.
        if (depot && view.GetCar() && view.GetCar()->GetState() == game::CCar::kStateHome && (NeedsMoney(view) || SavingForGoalAnimals(view)) && SaleableUnits(view) >= 2 &&
            ++m_CarTurn % 10 == 0) {
            PressTheDepot(view);
            return Did("the car for money");
        }
        const int money = view.GetLevelData() ? view.GetLevelData()->GetMoney() : 0;
        game::CWell* well = view.GetWell();
        const bool dry = well && !well->IsAutomatic() && well->GetWater() < well->GetWaterPerUse();
        if (dry && !well->IsRefilling() && money >= well->GetFillPrice()) {
            Tap(transform.SceneToView(well->GetPosition()), "the dry well", "refill it",
                [&] { return well->IsRefilling() || well->GetWater() >= well->GetWaterPerUse(); });
            return Did("the well");
        }
        // A hungry animal with no grass to go to gets a tuft beside it (the player takes them
        // in turn, so that one it cannot reach does not starve the others).
        game::CAreaProduce* area = game::CAreaProduce::Get(view.GetScene());
        if (area && !dry && area->CanPlant()) {
            const auto& pets = view.GetProductionPets();
            const int count = static_cast<int>(pets.size());
            for (int i = 0; i < count; ++i) {
                auto* pet = dynamic_cast<game::CDeadProductionPet*>(*std::next(pets.begin(), (m_FeedTurn + i) % count));
                if (!pet || !pet->IsHungry() || pet->GetGrassTarget()) continue;
                m_FeedTurn = (m_FeedTurn + i + 1) % count;
                TapGrassNear(view, pet->GetPosition());
                return Did("grass for a hungry animal");
            }
        }
        // Grass near the first animal when the field has little.
        if (area && !dry && !view.GetProductionPets().empty() &&
            area->GetTufts().size() < view.GetProductionPets().size() + 2 && ++m_GrassTurn % 3 == 0) {
            TapGrass(view);
            return Did("grass");
        }
        // An animal of the first kind the level sells, while there is money and few of them.
        const auto& buttons = m_Window.GetAnimalButtons();
        for (int kind : ShoppingOrder(view)) {
            const auto& button = buttons[static_cast<std::size_t>(kind)];
            // Money for one refill of the well stays in hand.
            const int reserve = well && !well->IsAutomatic() ? well->GetFillPrice() : 0;
            if (!button.button || button.price + reserve > money || view.CountProductionPets(kind) >= WantedAnimals(view, kind))
                continue;
            if (Wasteful(view, kind)) continue;
            // The panel slides in first; the next turn presses the animal (the frames between may
            // end the level and take the window's buttons with it).
            if (!m_Window.IsAnimalsPanelOpen()) {
                OpenTheAnimalsPanel(view);
                return Did("the animals panel");
            }
            if (BuyAnAnimal(view, kind)) return Did("an animal of kind " + std::to_string(kind));
        }
        Did("nothing");
    }

    // The player's last few turns, for the trace of a lost level.
    const std::string& LastTurns() const { return m_LastTurns; }

private:
    // Keeps what the turn did (the last three turns) for the trace.
    void Did(const std::string& what) {
        m_LastTurns = what + (m_LastTurns.empty() ? "" : " < ") + m_LastTurns.substr(0, m_LastTurns.find(" < ", m_LastTurns.find(" < ") + 1));
    }

    // The tip's text names a button or a tap on the field; false when it asks for nothing the
    // player knows (the ordinary play below goes on).
    bool AnswerFieldTip(const std::string& tip, game::CLevelView& view) {
        const auto press = [&](const char* name) {
            return PressOnTheLevel(Player::Usable(&m_Window, name), "answer tip \"" + tip + "\"",
                                   [&] { return ShownTipName() != tip || view.IsLevelEnded(); }, true);
        };
        const auto buy = [&](int kind) {
            if (!m_Window.IsAnimalsPanelOpen()) {
                OpenTheAnimalsPanel(view, true);
                m_Player.Frames(20);
            }
            return BuyAnAnimal(view, kind, true);
        };
        if (tip == "buy_pets_button_1" || tip == "second_chicken_info" || tip == "new_animal_in_goals")
            return m_Window.IsAnimalsPanelOpen() ? buy(0) : OpenTheAnimalsPanel(view, true);
        if (tip == "chicken" || tip == "second_chicken_buy" || tip == "buy_pets_button_2") return buy(0);
        if (tip == "select_pig" || tip == "buy_second_pig") return buy(1);
        if (tip == "use_bufs_button") return press("button_bafs");
        if (tip == "well_empty" && view.GetWell()) {
            game::CWell* well = view.GetWell();
            Tap(view.GetViewTransform().SceneToView(well->GetPosition()), "the empty well tip \"" + tip + "\" names",
                "refill it", [&] { return ShownTipName() != tip || well->IsRefilling() || view.IsLevelEnded(); });
            return true;
        }
        if (tip == "houseplace" || tip == "user_build_pasta_house") return BuildAHouse(view, true);
        if (tip == "catch_enemy" || tip == "caged_enemy") {
            for (game::CEnemy* enemy : view.GetEnemies()) {
                // Taps are how it is caught: one that leaves it as it was is no miss.
                m_Player.PressFollowing(OnTheField(view, enemy));
                return true;
            }
            return false;
        }
        if (tip == "depot2" || tip == "depot_sell_two_eggs_out" || tip == "depot_sell_chicken_out" ||
            tip == "depot_enemy") {
            if (!view.GetDepot()) return false;
            PressTheDepot(view);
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
            game::CProduct* taken = nearest;
            TapFollowing(OnTheGround(view, nearest, taken), "the product tip \"" + tip + "\" points at", "pick it up",
                         [&] { return PickedUp(view, taken); });
            return true;
        }
        if (tip == "first_start_level" || tip == "grass_feeding") {
            TapGrass(view);
            return true;
        }
        // Any other tip: the player taps what its finger or arrow points at.
        mwk::misc::CPoint2f target;
        if (!TipPointsAt(target)) return false;
        Tap(target, "what tip \"" + tip + "\" points at", "answer it",
            [&] { return ShownTipName() != tip || view.IsLevelEnded(); });
        return true;
    }

    // The cell of a reached tournament goal pressed: the goal goes and the next one comes.
    bool RenewAReachedGoal(game::CLevelView& view) {
        const game::CLevelData* data = view.GetLevelData();
        mwk::gui::CWidget* table = m_Window.GetAimTable();
        if (!data || !data->IsTournamentLevel() || !table || !ShownTipName().empty()) return false;
        const mwk::gui::CBaseWidget::ChildList cells = table->GetChildren();
        for (const mwk::gui::CWidgetRef& cell : cells) {
            auto* aim = dynamic_cast<game::CAim*>(cell.Get());
            const game::CLevelGoal* goal = aim ? aim->GetGoal() : nullptr;
            if (!goal || !goal->IsReached() || !Player::IsShown(aim)) continue;
            const int id = goal->GetId();
            const bool renewed = PressOnTheLevel(aim, "renew reached goal " + std::to_string(id), [&view, id] {
                const game::CLevelData* now = view.GetLevelData();
                if (!now || view.IsLevelEnded()) return true;
                for (const game::CLevelGoal& g : now->GetGoals())
                    if (g.GetId() == id) return false;
                return true;
            });
            if (renewed) m_Player.Say("tournament goal " + std::to_string(id) + " renewed");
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
            // A plate not shown yet, or still coming down, takes no taps; while the level's
            // objects still come down nothing is bought (the buy buttons show it dimmed).
            if (house->GetBuildPlate()->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap) ||
                !view.AreStartingObjectsShown())
                continue;
            if (!always && house->GetUpgradePrice() > money) continue;
            Tap(view.GetViewTransform().SceneToView(house->GetBuildPlate()->GetPosition()), "an empty house place's build plate",
                "build the house", [&] {
                    return house->GetState() != game::CHouse::kStateEmpty || view.IsLevelEnded() ||
                           m_Player.TopWindow() != static_cast<mwk::gui::CBaseWindow*>(&m_Window);
                });
            return true;
        }
        return false;
    }

    // The animal kind the level sells whose product earns the most at the car for the
    // animal's price (a pig's meat pays for the pig in two sales); -1 without a car.
    int BestEarner(game::CLevelView& view) const {
        if (!view.GetCar()) return -1;
        const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        const auto& buttons = m_Window.GetAnimalButtons();
        int best = -1;
        double bestRatio = 0.0;
        for (int kind = 0; kind < static_cast<int>(buttons.size()); ++kind) {
            const auto* pet = static_cast<const game::ProductPetConfig*>(game::CGameConstants::GetInstance().GetPetConfig(kind));
            if (!buttons[static_cast<std::size_t>(kind)].button || !pet || pet->product < 0 || !profile) continue;
            int sell = 0;
            for (const auto& product : profile->GetShops().products)
                if (product.id == pet->product + 1) sell = product.price_sell;
            const double ratio = static_cast<double>(sell) / std::max(1, buttons[static_cast<std::size_t>(kind)].price);
            if (ratio > bestRatio) best = kind, bestRatio = ratio;
        }
        return best;
    }
    // An animal goal (types 1 to 4) not reached yet.
    static bool GoalWantsAnimals(game::CLevelView& view, int kind) {
        const game::CLevelData* data = view.GetLevelData();
        if (data)
            for (const game::CLevelGoal& goal : data->GetGoals())
                if (goal.GetType() == kind + 1 && view.CountProductionPets(kind) < goal.GetTarget()) return true;
        return false;
    }
    // The order the player buys in: the best earner while a goal still wants animals it cannot
    // pay for yet, then the kinds the goals want, then the rest.
    std::vector<int> ShoppingOrder(game::CLevelView& view) const {
        const int kinds = static_cast<int>(m_Window.GetAnimalButtons().size());
        std::vector<int> order;
        const int earner = BestEarner(view);
        if (earner >= 0 && SavingForGoalAnimals(view)) order.push_back(earner);
        for (int kind = 0; kind < kinds; ++kind)
            if (GoalWantsAnimals(view, kind) && kind != earner) order.push_back(kind);
        for (int kind = 0; kind < kinds; ++kind)
            if (std::find(order.begin(), order.end(), kind) == order.end()) order.push_back(kind);
        return order;
    }
    // A goal wants animals the money does not reach yet.
    bool SavingForGoalAnimals(game::CLevelView& view) const {
        const game::CLevelData* data = view.GetLevelData();
        const auto& buttons = m_Window.GetAnimalButtons();
        if (!data) return false;
        int cost = 0;
        for (int kind = 0; kind < static_cast<int>(buttons.size()); ++kind)
            for (const game::CLevelGoal& goal : data->GetGoals())
                if (goal.GetType() == kind + 1 && buttons[static_cast<std::size_t>(kind)].button)
                    cost += std::max(0, goal.GetTarget() - view.CountProductionPets(kind)) *
                            buttons[static_cast<std::size_t>(kind)].price;
        return cost > data->GetMoney();
    }
    // While goal animals wait for money, an animal no goal wants that does not earn its price
    // back (the best earner, up to four) is not bought.
    bool Wasteful(game::CLevelView& view, int kind) const {
        if (!SavingForGoalAnimals(view) || GoalWantsAnimals(view, kind)) return false;
        return kind != BestEarner(view) || view.CountProductionPets(kind) >= 4;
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
    // An open goal counts the product: by the depot's stock, or, in a tournament, as it is
    // stored (a goal whose type the product carries; one taken out again counts it down).
    static bool GoalCounts(game::CLevelView& view, int product) {
        const game::CLevelData* data = view.GetLevelData();
        if (!data) return false;
        const int stored = data->IsTournamentLevel() ? game::CGameConstants::GetInstance().GetProductConfig(product).goal : -1;
        for (const game::CLevelGoal& goal : data->GetGoals())
            if ((game::CLevelGoal::GetDepotProduct(goal.GetType()) == product || goal.GetType() == stored) &&
                data->GetGoalDisplayValue(goal.GetType()) < goal.GetTarget())
                return true;
        return false;
    }
    // In a tournament a house does not take in what an open goal counts.
    static bool TakesFromAGoal(game::CLevelView& view, int input) {
        return view.GetLevelData() && view.GetLevelData()->IsTournamentLevel() && GoalCounts(view, input);
    }
    // A product a goal counts, or a house of the level takes in, is kept.
    static bool Kept(game::CLevelView& view, int product) {
        if (GoalCounts(view, product)) return true;
        // A house's input is kept up to a box of it: the rest would fill the depot.
        game::CDepot* depot = view.GetDepot();
        for (game::CHouse* house : view.GetHouses())
            for (int input : house->GetInputs())
                if (input == product) return !depot || depot->CountOf(product) <= kKeptInputs;
        return false;
    }
    static constexpr int kKeptInputs = 5;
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
        game::CShipmentDialog* dialog = m_Player.Top<game::CShipmentDialog>();
        if (!dialog) return;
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
            // A box gives a unit to the car a press: a tip that wants two stays for the second.
            auto* box = dynamic_cast<game::CSaleBoxWidget*>(target);
            const int units = box ? box->GetCount() : 0;
            if (!target || !m_Player.PressWidgetFor(target, "answer tip \"" + tip + "\"", [&] {
                    return ShownTipName() != tip || m_Player.Top<game::CShipmentDialog>() != dialog ||
                           (box && box->GetCount() < units);
                }))
                break;
            m_Player.Frames(10);
        }
        if (m_Player.Top<game::CShipmentDialog>() != dialog) return;
        for (int press = 0; press < 20; ++press) {
            game::CSaleBoxWidget* pick = nullptr;
            for (game::CSaleBoxWidget* box : dialog->GetDepotBoxes())
                if (box->GetCount() > 0 && !Kept(view, box->GetItem().GetProductIndex()) && Player::IsShown(box)) pick = box;
            if (!pick) break;
            const int count = pick->GetCount();
            if (!m_Player.PressWidgetFor(pick, "load a unit onto the car",
                                         [&] { return m_Player.Top<game::CShipmentDialog>() != dialog || pick->GetCount() < count; }))
                return;
            m_Player.Frames(4);
            if (m_Player.Top<game::CShipmentDialog>() != dialog) return;
        }
        const bool send = dialog->GetSaleTotal() > 0;
        mwk::gui::CBaseWidget* button = Player::Usable(dialog, send ? "button_send" : "button_close");
        const auto closed = [&] { return m_Player.Top<game::CShipmentDialog>() != dialog; };
        if (!button) m_Player.Key(VK_ESCAPE);
        else m_Player.PressWidgetFor(button, send ? "send the car" : "close the shipment dialog", closed);
        m_Player.Frames(10);
    }

    // A tap on the field meant to cause something: when nothing came of it, a person taps again
    // on a later turn, and the player says so.
    void Tap(mwk::misc::CPoint2f at, const std::string& target, const std::string& meant,
             const std::function<bool()>& caused) {
        TapFollowing([at](mwk::misc::CPoint2f& p) { return p = at, true; }, target, meant, caused);
    }
    // The same on a moving target, which the hand follows (a target gone first is no tap).
    void TapFollowing(const std::function<bool(mwk::misc::CPoint2f&)>& where, const std::string& target,
                      const std::string& meant, const std::function<bool()>& caused) {
        if (m_Player.PressFollowing(where) && !caused())
            m_Player.PressedAgain(m_Player.LastPressOn(target, "tap") + " did not " + meant);
    }
    // What a tap at this GUI point reaches first, in the order the level hands a press on:
    // a button of the level window over the field, a quest item, a product on the ground, a
    // petcoin, then the frontmost animal or the object itself. A person sees what stands in
    // front of the thing they mean to tap.
    const void* TakerAt(game::CLevelView& view, mwk::misc::CPoint2f gui, const void* target) {
        if (const void* button = ButtonAt(&m_Window, gui)) return button;
        const qe::CScenePoint point =
                view.GetViewTransform().ViewToScenePoint({static_cast<int>(gui.X), static_cast<int>(gui.Y)});
        for (game::CQuestItem* item : view.GetQuestItems())
            if (item->HitTest(point)) return item;
        for (game::CProduct* product : view.GetGroundProducts())
            if (product->HitTest(point)) return product;
        if (!view.GetScene()) return nullptr;
        for (qe::CSceneObject* object : view.GetScene()->GetLiveObjects()) {
            if (object->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap) ||
                !object->HitTest(point))
                continue;
            if (object == target || dynamic_cast<game::CDropItem*>(object) || dynamic_cast<game::CPet*>(object))
                return object;
        }
        return nullptr;
    }
    static const void* ButtonAt(mwk::gui::CBaseWidget* parent, mwk::misc::CPoint2f gui) {
        for (const auto& child : parent->GetChildren()) {
            mwk::gui::CBaseWidget* widget = child.Get();
            if (!widget || (widget->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_REMOVE))) continue;
            if (dynamic_cast<mwk::gui::CButtonWidget*>(widget)) {
                mwk::misc::CPoint2f at;
                widget->GetAbsolutePos(at, true);
                const auto& size = widget->GetActualSize();
                if (gui.X >= at.X && gui.Y >= at.Y && gui.X < at.X + size.width && gui.Y < at.Y + size.height)
                    return widget;
            }
            if (const void* inside = ButtonAt(widget, gui)) return inside;
        }
        return nullptr;
    }
    // A point of the object, near the scene point, where a tap reaches it and nothing in front
    // takes it; false when every point the hand tries is covered (the player waits).
    bool ReachablePoint(game::CLevelView& view, mwk::misc::CPoint2f scene, const void* target, float reach,
                        mwk::misc::CPoint2f& at) {
        static const float kSteps[][2] = {{0, 0}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (const auto& step : kSteps) {
            const mwk::misc::CPoint2f gui =
                    view.GetViewTransform().SceneToView({scene.X + step[0] * reach, scene.Y + step[1] * reach});
            if (TakerAt(view, gui, target) == target) {
                at = gui;
                return true;
            }
        }
        return false;
    }
    // Where a product on the ground is, while it is there.
    // A product lying on another takes its taps: the hand taps the pile, and the one on top
    // goes (`taken`). One under a button of the window is not tapped.
    std::function<bool(mwk::misc::CPoint2f&)> OnTheGround(game::CLevelView& view, game::CProduct* product,
                                                          game::CProduct*& taken) {
        taken = product;
        return [this, &view, product, &taken](mwk::misc::CPoint2f& at) {
            if (!view.GetGroundProducts().count(product)) return false;
            const float side =
                    static_cast<float>(game::CGameConstants::GetInstance().tap_settings.product_tap_radius) / 3.0f;
            if (ReachablePoint(view, product->GetPosition(), product, side, at)) {
                taken = product;
                return true;
            }
            // Lying exactly under another product: the tap takes the one on top.
            at = view.GetViewTransform().SceneToView(product->GetPosition());
            const void* taker = TakerAt(view, at, product);
            for (game::CProduct* other : view.GetGroundProducts())
                if (other == taker && !other->IsCarried() &&
                    (!view.GetDepot() || view.GetDepot()->CanStore(other->GetKind(), 1))) {
                    taken = other;
                    return true;
                }
            return false;
        };
    }
    static bool PickedUp(game::CLevelView& view, game::CProduct* product) {
        return !view.GetGroundProducts().count(product) || product->IsCarried();
    }
    // Where an enemy is, while the field has it.
    static std::function<bool(mwk::misc::CPoint2f&)> OnTheField(game::CLevelView& view, game::CEnemy* enemy) {
        return [&view, enemy](mwk::misc::CPoint2f& at) {
            const auto& enemies = view.GetEnemies();
            if (std::find(enemies.begin(), enemies.end(), enemy) == enemies.end()) return false;
            at = view.GetViewTransform().SceneToView(enemy->GetPosition());
            return true;
        };
    }
    // The depot tapped: its shipment dialog opens, and the car is loaded and sent.
    void PressTheDepot(game::CLevelView& view) {
        // With the car on the road the depot opens no dialog: a person taps again later.
        const bool home = view.GetCar() && view.GetCar()->GetState() == game::CCar::kStateHome;
        const auto opened = [&] { return m_Player.Top<game::CShipmentDialog>() != nullptr || view.IsLevelEnded(); };
        const mwk::misc::CPoint2f at = view.GetViewTransform().SceneToView(view.GetDepot()->GetPosition());
        if (home) {
            if (!m_Player.PressGuiFor(at, "the depot with the car home", "open the shipment dialog", opened, 2000)) return;
        } else {
            Tap(at, "the depot with the car away", "open the shipment dialog", opened);
            if (!opened()) return;
        }
        LoadAndSendTheCar(view);
    }
    bool OpenTheAnimalsPanel(game::CLevelView& view, bool askedByTheTip = false) {
        return PressOnTheLevel(Player::Usable(&m_Window, "button_animals"), "open the animals panel",
                               [&] { return m_Window.IsAnimalsPanelOpen() || view.IsLevelEnded(); }, askedByTheTip);
    }
    // A press on a button of the level window. A window that comes over the level meanwhile (a
    // tip) takes the press: the player answers it and presses again, and says so.
    bool PressOnTheLevel(mwk::gui::CBaseWidget* widget, const std::string& meant, const std::function<bool()>& caused,
                         bool askedByTheTip = false) {
        const std::string name = Player::NameOf(widget);
        const auto covered = [&] { return m_Player.TopWindow() != static_cast<mwk::gui::CBaseWindow*>(&m_Window); };
        // A tip over the field that waits for something else holds the level's buttons: a
        // press there is answered by nothing, and a person does as the tip says, then presses
        // again.
        const std::string tip = ShownTipName();
        if (!tip.empty() && !askedByTheTip) {
            if (!m_Player.PressWidget(widget)) return false;
            if (m_Player.WaitFor([&] { return caused() || covered(); }, 2000) && caused()) return true;
            m_Player.PressedAgain(m_Player.LastPressOn(name) + " did not " + meant + " while tip \"" + tip +
                                  "\" holds the level");
            return false;
        }
        // A tip that comes up during the press takes the level's buttons as well.
        const auto tipCame = [&] { return !askedByTheTip && ShownTipName() != tip; };
        if (!m_Player.PressWidgetFor(widget, meant, [&] { return caused() || covered() || tipCame(); })) return false;
        if (caused()) return true;
        if (!covered()) {
            m_Player.PressedAgain(m_Player.LastPressOn(name) + " was taken by tip \"" + ShownTipName() +
                                  "\" that came up over the level");
            return false;
        }
        mwk::gui::CBaseWindow* top = m_Player.TopWindow();
        m_Player.PressedAgain(m_Player.LastPressOn(name) + " was taken by window \"" +
                              (top ? top->GetName().Str() : std::string()) + "\" that came over the level");
        return false;
    }
    // The animal's button pressed: one more of the kind, or less money (it is on its way).
    bool BuyAnAnimal(game::CLevelView& view, int kind, bool askedByTheTip = false) {
        const auto& buttons = m_Window.GetAnimalButtons();
        if (kind >= static_cast<int>(buttons.size())) return false;
        const int before = view.CountProductionPets(kind);
        const int money = view.GetLevelData() ? view.GetLevelData()->GetMoney() : 0;
        return PressOnTheLevel(buttons[static_cast<std::size_t>(kind)].button,
                                       "buy an animal of kind " + std::to_string(kind) + " with " + std::to_string(money) + " money",
                                       [&] {
                                           return view.CountProductionPets(kind) > before || view.IsLevelEnded() ||
                                                  (view.GetLevelData() && view.GetLevelData()->GetMoney() < money);
                                       }, askedByTheTip);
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
        mwk::misc::CPoint2f at{area->GetLeft() + area->GetWidth() / 2, area->GetTop() + area->GetHeight() / 2};
        if (!view.GetProductionPets().empty()) at = (*view.GetProductionPets().begin())->GetPosition();
        TapGrassNear(view, at);
    }
    // A tap on the grass area a little beside the scene point.
    void TapGrassNear(game::CLevelView& view, mwk::misc::CPoint2f at) {
        game::CAreaProduce* area = game::CAreaProduce::Get(view.GetScene());
        if (!area) return;
        const float left = area->GetLeft(), top = area->GetTop();
        const float right = left + area->GetWidth(), bottom = top + area->GetHeight();
        at.X += 40.0f;
        at.Y += 20.0f;
        at.X = std::min(std::max(at.X, left + 10.0f), right - 10.0f);
        at.Y = std::min(std::max(at.Y, top + 10.0f), bottom - 10.0f);
        m_Player.PressGui(view.GetViewTransform().SceneToView(at));
    }

    Player& m_Player;
    game::CGameWindow& m_Window;
    std::map<const game::CProduct*, int> m_ProductTaps;
    std::map<const game::CDropItem*, int> m_CoinTaps;
    std::string m_LastTurns;
    std::map<const game::CProductionPet*, int> m_BeeTaps;
    int m_GrassTurn = 0;
    int m_FeedTurn = 0;
    int m_HouseTurn = 0;
    int m_CarTurn = 0;
};

FieldPlayer::FieldPlayer(Player& player, game::CGameWindow& window) : m_Impl(std::make_unique<Impl>(player, window)) {}
FieldPlayer::~FieldPlayer() = default;
void FieldPlayer::AnswerTipsOnly() { m_Impl->AnswerTipsOnly(); }
void FieldPlayer::Act() { m_Impl->Act(); }
const std::string& FieldPlayer::LastTurns() const { return m_Impl->LastTurns(); }

namespace {

std::string GoalsText(game::CGameWindow& window) {
    std::ostringstream out;
    const game::CLevelData* data = window.GetLevelView().GetLevelData();
    if (!data) return "no level data";
    for (const game::CLevelGoal& goal : data->GetGoals())
        out << " goal " << goal.GetType() << " " << data->GetGoalDisplayValue(goal.GetType()) << "/" << goal.GetTarget();
    out << "; money " << data->GetMoney() << ", " << window.GetLevelView().GetElapsedSeconds() << " s played";
    return out.str();
}


// The stars the end-level dialog shows lit: a star that stands, or one flying in (its clip).
int DialogStars(Player& player) {
    auto* dialog = player.Top<game::CEndLevelDialog>();
    if (!dialog) return 0;
    int lit = 0;
    for (const char* family : {"star_", "level2_star_"})
        for (int star = 1; star <= 3; ++star) {
            const std::string name = family + std::to_string(star);
            const std::string clip = name + "_clip";
            if (Player::IsShown(dialog->FindChild(std::string_view(name), true).Get()) ||
                Player::IsShown(dialog->FindChild(std::string_view(clip), true).Get()))
                ++lit;
        }
    return lit;
}

// A chicken, pig or cow walking on the field moves no faster than a walk looks: a quarter of
// its own width a tenth of a second (its run after a tap or to grass, at twice its walk, is
// half that). Looked at once a frame; the first animal seen faster is described.
class PaceWatch {
public:
    std::string Look(game::CLevelView& view, std::uint64_t nowMs) {
        std::map<const game::CProductionPet*, Seen> now;
        std::string fast;
        for (game::CProductionPet* pet : view.GetProductionPets()) {
            const qe::CImageObject* picture = pet->GetCurrentImage();
            if (pet->GetKind() > 2 || !pet->IsWalking() || !picture) continue;
            const Seen seen{pet->GetPosition(), nowMs};
            now[pet] = seen;
            const auto before = m_Seen.find(pet);
            if (before == m_Seen.end() || nowMs <= before->second.ms || !fast.empty()) continue;
            const float moved = std::hypot(seen.at.X - before->second.at.X, seen.at.Y - before->second.at.Y);
            const float ms = static_cast<float>(nowMs - before->second.ms);
            const float pace = 0.25f * picture->GetSize().X * ms / 100.0f;
            if (moved > pace + 1.0f)
                fast = "a " + std::string(pet->GetConfig() ? pet->GetConfig()->game_name.c_str() : "animal") +
                       " walked " + std::to_string(static_cast<int>(moved)) + " units in " +
                       std::to_string(static_cast<int>(ms)) + " ms, faster than its kind may (" +
                       std::to_string(static_cast<int>(pace)) + ")";
        }
        m_Seen = std::move(now);
        return fast;
    }

private:
    struct Seen {
        mwk::misc::CPoint2f at;
        std::uint64_t ms = 0;
    };
    std::map<const game::CProductionPet*, Seen> m_Seen;
};

}  // namespace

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
    // A level whose clock stands for a minute of game time is frozen, whatever window is on
    // top: the player answers every window it meets, so none may hold the clock that long.
    int lastSeconds = -1;
    std::uint64_t standingSince = player.World().GameMs();
    bool frozen = false;
    bool gone = false;
    PaceWatch paces;
    std::string tooFast;
    const char* traceSetting = std::getenv("MWK_PLAYER_TRACE");
    const bool trace = traceSetting && std::string(traceSetting) == "1";
    const bool ended = player.WaitFor(
            [&] {
                return frozen || gone || !tooFast.empty() ||
                       dynamic_cast<game::CEndLevelDialog*>(player.TopWindow()) != nullptr;
            },
            limitMs, [&] {
                if (LevelWindow(player) != window) {
                    gone = true;
                    return;
                }
                // A person presses about three times a second: a turn every other frame, and a
                // press takes some 300 ms of it.
                if (++turn % 2 == 0) field.Act();
                if (LevelWindow(player) != window) {
                    gone = true;
                    return;
                }
                tooFast = paces.Look(window->GetLevelView(), player.World().GameMs());
                const int seconds = window->GetLevelView().GetElapsedSeconds();
                // MWK_PLAYER_TRACE=1: the goals every 20 s of the level, for a reader of a lost level.
                if (trace && seconds != lastSeconds && seconds % 20 == 0)
                    player.Say("level (" + std::to_string(mission) + ", " + std::to_string(level) + "):" +
                               GoalsText(*window) + "; " + std::to_string(window->GetLevelView().GetProductionPets().size()) +
                               " animals, " + std::to_string(window->GetLevelView().GetEnemies().size()) + " enemies" +
                               WellText(window->GetLevelView()) + "; last turns: " + field.LastTurns());
                if (seconds != lastSeconds) {
                    lastSeconds = seconds;
                    standingSince = player.World().GameMs();
                } else if (player.World().GameMs() - standingSince > 60000) {
                    frozen = true;
                }
            });
    if (gone) {
        player.SetWhy("the level window went away before the level's end");
        return false;
    }
    if (!tooFast.empty()) {
        player.SetWhy("level (" + std::to_string(mission) + ", " + std::to_string(level) + "): " + tooFast);
        return false;
    }
    if (frozen) {
        mwk::gui::CBaseWindow* top = player.TopWindow();
        player.SetWhy("the level froze: its clock stood at " + std::to_string(lastSeconds) +
                      " s for a minute with tip \"" + ShownTipName() + "\" shown and " +
                      (top ? (top == static_cast<mwk::gui::CBaseWindow*>(window) ? std::string("the level window")
                                                                                 : "window \"" + top->GetName().Str() + "\"")
                           : std::string("no window")) +
                      " on top;" + GoalsText(*window));
        return false;
    }
    if (!ended) {
        player.SetWhy("no end-level dialog;" + (LevelWindow(player) ? GoalsText(*LevelWindow(player)) : std::string()));
        return false;
    }
    won = window->GetLevelView().GetLevelData()->AreAllGoalsReached();
    if (won) {
        // The stars as the end-level dialog shows them, once its star has flown in.
        int stars = 0;
        player.WaitFor([&] { return (stars = DialogStars(player)) > 0; }, 3000);
        player.Say("won level (" + std::to_string(mission) + ", " + std::to_string(level) + ") stars " +
                   std::to_string(stars) + " in " + std::to_string((player.World().GameMs() - start) / 1000) +
                   " s of game time");
        player.SetWhy("the end-level dialog of a won level shows " + std::to_string(stars) + " stars");
        if (stars < 1 || stars > 3) return false;
    } else
        player.SetWhy("the level was lost:" + GoalsText(*window));
    return true;
}

}  // namespace player_test
