// The level's money: changes with the balance and the money goals in step, coin flights
// between the field and the balance, spending from the field and the animal purchases.
#include "src/game/base/debugtrace.h"
#include "src/game/level/arrowpointer.h"
#include "src/game/level/dropitem.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelobjects.h"
#include "src/game/level/levelview.h"

#include "src/game/level/dropitem.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/productionpet.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/random.h"
#include "qe/actions.h"
#include "qe/groupobject.h"
#include "qe/scene.h"

#include <algorithm>

namespace game {

namespace {

// Every flight has this many coins whatever the amount, so the coins are a picture of the payment
// and carry no value themselves.
constexpr int kCoins = 10;

// The shop's price of a production pet at the level the player holds (the first without one);
// a negative price costs nothing.
int ProductionPetPrice(const CNetworkProfile& profile, int kind) {
    // The kind indexes both tables below, so it has to be checked before they are read.
    if (kind < 0 || kind > 3) return 0;
    // The clamp keeps level - 1 within 0..5: a level of 0 reads levels[0], 3 reads levels[2] and 9
    // reads levels[5].
    const int level = std::clamp(profile.GetShopStates().pets[kind].level, 1, 6);
    return std::max(0, profile.GetShops().pets[kind].levels[level - 1].price);
}

void CompleteStep(const char* name) { CTutorialManager::GetInstance()->GetStep(name)->Complete(); }

bool IsStepDone(const char* name) { return CTutorialManager::GetInstance()->GetStep(name)->IsDone(); }

}  // namespace

// The coin variants below and the animal purchase all change the money through here, which keeps
// the data, the label and the goals together. A negative delta is a spending; the caller makes
// sure first that the money covers it, as TrySpend and BuyProductionPet do.
void CLevelView::ChangeMoney(int delta) {
    m_LevelData->AddMoney(delta);
    if (m_Window) m_Window->SetBalance(m_LevelData->GetMoney());
    // A zero delta still refreshes the label above, but it touches no goal and cannot end the
    // level.
    if (delta == 0) return;
    if (delta > 0) {
        m_LevelData->AddGoalProgress(CLevelGoal::kMoney, delta);
    } else {
        // Both goal calls take positive amounts, hence the changed sign: a delta of -30 takes 30
        // off kMoney and then adds 30 to kMoneySpent.
        m_LevelData->SubtractGoalProgress(CLevelGoal::kMoney, -delta);
        // RefreshGoals shows the pending goal changes and clears them, so this extra call shows
        // the loss on one goal apart from the gain on the other.
        RefreshGoals();
        m_LevelData->AddGoalProgress(CLevelGoal::kMoneySpent, -delta);
    }
    RefreshGoals();
    // Checked after both goals have moved, because a spending can itself reach a goal through
    // kMoneySpent. A tournament level does not end by its goals; RunLevelClock ends it when its
    // time runs out.
    if (!m_LevelData->IsTournamentLevel() && m_LevelData->AreAllGoalsReached()) CompleteLevel();
}

// The money changes at once, while the coins are still in the air, so a coin that cannot be made
// costs the player nothing.
void CLevelView::ChangeMoneyWithCoins(int delta, const qe::CSceneObject& object) {
    FlyCoins(delta, object.GetPosition());
    ChangeMoney(delta);
}

void CLevelView::ChangeMoneyWithCoinsAtView(int delta, mwk::misc::CPoint2f view) {
    FlyCoins(delta, m_Transform.ViewToScene(view));
    ChangeMoney(delta);
}

// Just the sign of delta matters here: a gain, or zero, flies from the scene point to the balance,
// and a payment flies the other way.
void CLevelView::FlyCoins(int delta, mwk::misc::CPoint2f scene) {
    // The balance label's middle: a point on the screen, taken into the scene the coins fly in.
    mwk::misc::CPoint2f balance;
    CWindow* window = m_Window ? m_Window->GetWindow() : nullptr;
    if (mwk::gui::CWidgetRef label = window ? window->FindChild("balance_label", true) : mwk::gui::CWidgetRef()) {
        label->GetAbsolutePos(balance, false);
        const mwk::gui::CWidgetSize& size = label->GetActualSize();
        // Half the label's size moves the point from its corner to its middle: a label at (100,
        // 20) of 80 by 30 gives (140, 35).
        balance = {balance.X + size.width / 2.0f, balance.Y + size.height / 2.0f};
    }
    balance = m_Transform.ViewToScene(balance);
    const mwk::misc::CPoint2f from = delta >= 0 ? scene : balance;
    const mwk::misc::CPoint2f to = delta >= 0 ? balance : scene;
    mwk::core::CRandom& random = mwk::core::CRandom::GetInstance();
    for (int i = 0; i < kCoins; ++i) {
        // Flights last 750 to 999 ms, so coins that leave together arrive spread out.
        const auto duration = static_cast<std::uint32_t>(750 + random.Rand() % 250);
        qe::CSceneObject* coin = CreateCoin(from, to, duration);
        // A size factor of 0.75 to 0.99: a coin 40 wide becomes 30 to 39.6 wide.
        const float f = static_cast<float>(75 + random.Rand() % 25) / 100.0f;
        if (coin) {
            const mwk::misc::CPoint2f size = coin->GetSize();
            coin->SetSize(size.X * f, size.Y * f);
        }
    }
}

// Returns null without a scene or when the scene cannot make the coin. The pointer is for
// adjusting the coin straight away, as FlyCoins does; it must not be kept, since the plain coin is
// removed when its move ends.
qe::CSceneObject* CLevelView::CreateCoin(mwk::misc::CPoint2f from, mwk::misc::CPoint2f to, std::uint32_t duration) {
    if (!m_Scene) return nullptr;
    qe::CSceneObject* coin = m_Scene->CreateObject(qe::CScene::Id("coin_fx"));
    if (!coin) return nullptr;
    // The game's coin flies its own zig-zag with a fade.
    if (auto* flying = dynamic_cast<CCoinObject*>(coin)) {
        m_Scene->AddObject(flying);
        flying->Fly(from, to, duration);
        return flying;
    }
    coin->SetPosition(from.X, from.Y);
    coin->SetFlags(static_cast<std::uint16_t>(coin->GetFlags() & ~qe::CSceneObject::FlagHidden));
    m_Scene->AddObject(coin);
    // The callback captures the scene and not the view, and gets the coin back as an integer, the
    // form in which actions carry their user data.
    qe::CScene* scene = m_Scene;
    m_Actions.Add(new qe::actions::CMoveAction(coin, from, to, duration, 0.0f, 0.0f),
                  [scene](std::uintptr_t object, const qe::actions::ActionHandle&) {
                      scene->RemoveObject(reinterpret_cast<qe::CSceneObject*>(object));
                  },
                  reinterpret_cast<std::uintptr_t>(coin), true);
    return coin;
}

// True means that the price has been taken. Before the starting objects are shown it refuses
// without a tip; later a refusal for lack of money points at the balance when there is a window.
bool CLevelView::TrySpend(int price, const qe::CSceneObject& object) {
    if (!AreStartingObjectsShown()) return false;
    // An exact match pays: 50 of money covers a price of 50 and leaves 0.
    if (m_LevelData->GetMoney() >= price) {
        ChangeMoneyWithCoins(-price, object);
        return true;
    }
    if (!m_Window) return false;
    // The tip stands by the balance on the screen; the arrow, a scene object, beside it.
    const mwk::misc::CPoint2f tip = m_Transform.ViewToScene(m_Window->ShowNotMoneyTip());
    auto* balance = dynamic_cast<qe::CGroupObject*>(m_Balance);
    if (qe::CSceneObject* arrow = balance ? balance->FindChild(qe::CScene::Id("balance_arrow")) : nullptr) {
        const mwk::misc::CPoint2f size = arrow->GetSize();
        // Half the arrow's width plus 20 puts it to the right of the tip: an arrow 60 wide stands
        // at tip.X + 50.
        arrow->SetPosition(tip.X + size.X / 2.0f + 20.0f, tip.Y + size.Y / 2.0f);
        // The arrow points a moment, then fades; a plain picture just shows.
        if (auto* pointer = dynamic_cast<CArrowPointer*>(arrow))
            pointer->Show(true);
        else
            arrow->SetFlags(static_cast<std::uint16_t>(arrow->GetFlags() & ~qe::CSceneObject::FlagHidden));
    }
    m_Window->ShowNotMoneyTip();
    return false;
}

// A refusal here is silent, with no tip and no coins, and everything that can refuse comes before
// the first change, so a failed purchase leaves the level as it was.
void CLevelView::BuyProductionPet(int kind) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !m_LevelData || !AreStartingObjectsShown()) return;
    if (kind < 0 || kind > 3) return;
    const int price = ProductionPetPrice(*profile, kind);
    if (m_LevelData->GetMoney() < price) return;
    // Made before it is paid for: an animal the scene cannot make costs nothing.
    CProductionPet* pet = CreateProductionPet(m_Scene, kind);
    if (!pet) return;
    // This can already complete the level, when the spending reaches the kMoneySpent goal, before
    // the pet starts its drop.
    ChangeMoney(-price);
    pet->StartDropAtOnce();
    m_LevelData->IncPetsBought(pet->GetKind());
    OnProductionPetBought(pet);
}

// The tutorial steps go by how many animals there are now, the arriving ones included, and not by
// which purchase this was.
void CLevelView::OnProductionPetBought(CPet* animal) {
    if (!animal || (animal->GetKind() != 0 && animal->GetKind() != 1)) return;
    const int mission = m_LevelData->GetMission();
    if (mission == 2) {
        const int chickens = CountAnimalsOfKind(0);
        // The two steps are completed as a pair: if just one of them is done, both are completed
        // here, and once both are done the branch is passed over.
        if (chickens == 2 && !(IsStepDone("second_chicken_info") && IsStepDone("second_chicken_buy"))) {
            CompleteStep("second_chicken_info");
            CompleteStep("second_chicken_buy");
        } else if (chickens == 3 && !IsStepDone("user_buy_third_chicken_second_level")) {
            CompleteStep("user_buy_third_chicken_second_level");
        }
    } else if (mission == 4) {
        if (CountAnimalsOfKind(1) == 1 && !(IsStepDone("new_animal_in_goals") && IsStepDone("select_pig"))) {
            CompleteStep("new_animal_in_goals");
            CompleteStep("select_pig");
        }
    }
}

}  // namespace game
