/*
 * Carries the money of one sale from departure to return. StartTrip stores the total, counts the
 * trip for the level goals and departs; OnTripDone credits that stored total and sets it back to
 * zero. The level view and level data are looked up afresh on each call, so the car keeps no
 * pointer to them.
 */
#include "src/game/level/car.h"

#include "src/game/level/depot.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/levelview.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/progressbar.h"

#include "engine/gui/widget.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

namespace game {

CCar* CCar::Find(qe::CScene* scene) {
    qe::CGroupObject* group = nullptr;
    if (!scene || !scene->TryGetGroup(qe::CScene::Id("car"), group)) return nullptr;
    return dynamic_cast<CCar*>(group);
}

void CCar::Init(ILevelWindow* window, int level, int maxLevel) {
    CTransport::Init(window, level, maxLevel);
    m_MoneySign = GetWindow() ? GetChildWidget(GetWindow(), "car_money") : nullptr;
}

void CCar::StartTrip(int money) {
    m_TripMoney = money;
    if (CLevelView* view = CLevelView::GetCurrent()) view->AddGoalProgress(CLevelGoal::kCarTrips, 1);
    if (GetWindow()) SetChildNumber(GetWindow(), "car_cost", money);
    if (m_MoneySign) m_MoneySign->SetFlags(m_MoneySign->GetFlags() & ~mwk::gui::WF_HIDDEN);
    Depart();
}

void CCar::OnTripDone() {
    CLevelView* view = CLevelView::GetCurrent();
    CLevelData* data = CLevelData::GetCurrent();
    // Without level data or a profile nothing changes: the state and the trip's total stay as they
    // were.
    if (!data || !CNetworkProfile::GetExisting()) return;
    m_State = kStateHome;
    if (m_MoneySign) m_MoneySign->SetFlags(m_MoneySign->GetFlags() | mwk::gui::WF_HIDDEN);
    // One branch pays, not both. The sales total below counts the same sum a second time,
    // separately from the spendable money.
    if (view) {
        view->ChangeMoneyWithCoins(m_TripMoney, *this);
    } else {
        data->AddMoney(m_TripMoney);
    }
    data->AddSalesMoney(m_TripMoney);
    // Cleared last, since both bookings above read it.
    m_TripMoney = 0;
    PlayFieldSound("car_came");
    SetHidden(GetTripBar(), true);
    if (GetImage()) GetImage()->SetAnimationPaused(0);
    ShowUpgradeButton(m_Level < m_MaxLevel);
}

bool CCar::OnTap(const qe::CScenePoint& point) {
    (void)point;
    CLevelView* view = CLevelView::GetCurrent();
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    // A tap that fails these tests is still reported as taken.
    if (m_State == kStateHome && !(tutorial && tutorial->HasShownTip()) && !(view && view->IsLevelEnded()))
        CShipmentDialog::Open(view ? view->GetDepot() : nullptr, this);
    return true;
}

}  // namespace game
