/*
 * Runs the airplane's trip from order to delivery. StartFlight stores the order, charges for it,
 * shows the flight icon and departs; the end of the trip reaches OnFlightDone, which turns the
 * stored order into products falling on the field. m_Order links the two halves: the cost methods
 * and the drop both read it, so it has to be set before either runs. A tap at home opens the plane
 * dialog, and landing may bring up the airplane tip.
 */
#include "src/game/level/airplane.h"

#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/planedialog.h"
#include "src/game/level/product.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/progressbar.h"

#include "engine/gui/widget.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

namespace game {

namespace {
// New products appear at this height before their parachute takes them.
constexpr float kProductStartY = -50.0f;
constexpr int kMaxDropDelayMs = 1000;
}  // namespace

// A null scene, a missing group or a group of another class all give null, so callers need just
// one check.
CAirplane* CAirplane::Find(qe::CScene* scene) {
    qe::CGroupObject* group = nullptr;
    if (!scene || !scene->TryGetGroup(qe::CScene::Id("airplane"), group)) return nullptr;
    return dynamic_cast<CAirplane*>(group);
}

void CAirplane::Init(ILevelWindow* window, int level, int maxLevel) {
    CTransport::Init(window, level, maxLevel);
    // Without a window the icon stays null, and each later use of it tests for that.
    m_FlightIcon = GetWindow() ? GetChildWidget(GetWindow(), "plane_progress_icon") : nullptr;
}

// Special products are skipped here and counted by GetRealCost, so no item is charged twice: 3
// ordinary units at 10 and 2 special ones at 4 give 30 here and 8 there.
int CAirplane::GetMoneyCost() const {
    int cost = 0;
    for (const ProductItem& item : m_Order)
        if (!item.IsSpecialProduct()) cost += item.GetBuyPrice() * item.GetCount();
    return cost;
}

int CAirplane::GetRealCost() const {
    int cost = 0;
    for (const ProductItem& item : m_Order)
        if (item.IsSpecialProduct()) cost += item.GetBuyPrice() * item.GetCount();
    return cost;
}

void CAirplane::StartFlight(const std::vector<ProductItem>& order) {
    m_State = kStateFlying;
    // The order must be stored before the payment below, because both cost methods sum m_Order and
    // would otherwise charge for the previous flight.
    m_Order = order;
    // Money is taken through the level view when there is one, and directly from the level data
    // only without it, so the sum is never subtracted twice.
    if (CLevelView* view = CLevelView::GetCurrent())
        view->ChangeMoney(-GetMoneyCost());
    else if (CLevelData* data = CLevelData::GetCurrent())
        data->AddMoney(-GetMoneyCost());
    if (const int real = GetRealCost(); real > 0)
        if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) profile->SpendRealOnSpecialProduct(real);
    if (m_FlightIcon) m_FlightIcon->SetFlags(m_FlightIcon->GetFlags() & ~mwk::gui::WF_HIDDEN);
    Depart();
}

void CAirplane::OnFlightDone() {
    m_State = kStateHome;
    SetHidden(GetTripBar(), true);
    if (m_FlightIcon) m_FlightIcon->SetFlags(mwk::gui::WF_HIDDEN);
    const auto& area = CGameConstants::GetInstance().product_drop_positions_range;
    qe::CScene* scene = GetScene();
    for (const ProductItem& item : m_Order) {
        for (int unit = 0; unit < item.GetCount(); ++unit) {
            const int x0 = RandomInRange(area.from_x, area.to_x);
            CProduct* product = scene ? CProduct::Create(scene, item.GetProductIndex(),
                                                         mwk::misc::CPoint2f(static_cast<float>(x0), kProductStartY))
                                      : nullptr;
            // The landing x is drawn anew, apart from the creation x, and its range reaches 100
            // further to the right.
            const int x = RandomInRange(area.from_x, area.to_x + 100);
            const int delay = RandomInRange(0, kMaxDropDelayMs);
            const int y = RandomInRange(area.from_y, area.to_y);
            // The check comes after the draws, so a unit that could not be created makes the same
            // four RandomInRange calls as one that drops.
            if (!product) continue;
            // The fall starts one picture height above y = 0, or one object height without a
            // picture: a picture 80 high starts at -80.
            const float height = product->GetPicture() ? product->GetPicture()->GetSize().Y : product->GetSize().Y;
            product->DropByParachute(mwk::misc::CPoint2f(static_cast<float>(x), -height),
                                     mwk::misc::CPoint2f(static_cast<float>(x), static_cast<float>(y)),
                                     static_cast<std::uint32_t>(delay));
        }
    }
    PlayFieldSound("helicopter_flyin");
    ShowUpgradeButton(m_Level < m_MaxLevel);
}

bool CAirplane::OnTap(const qe::CScenePoint& point) {
    (void)point;
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    const bool tipAllows = !tutorial || !tutorial->HasShownTip() || tutorial->IsTipShown("airplane_buy_sause_out");
    // A tap during a flight, or while another tip is on screen, opens nothing but still counts as
    // handled.
    if (m_State == kStateHome && tipAllows) CPlaneDialog::Open(this);
    return true;
}

void CAirplane::OnLanded() {
    CTransport::OnLanded();
    const CLevelData* data = CLevelData::GetCurrent();
    if (data && data->IsTournamentLevel()) return;
    // The tip is placed in view coordinates; the scene position serves unchanged only when there
    // is no level view.
    mwk::misc::CPoint2f at = GetPosition();
    if (const CLevelView* view = CLevelView::GetCurrent()) at = view->GetViewTransform().SceneToView(at);
    CTutorialManager::GetInstance()->ShowTipWidget("airplane", LevelTipParent(), at.X, at.Y, true, true);
}

CParachute* CParachute::Create(qe::CScene* scene) {
    if (!scene) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(qe::CScene::Id("parachute"));
    auto* parachute = dynamic_cast<CParachute*>(made);
    if (!parachute) {
        // An object of another class was never added to the scene, so it is deleted here; deleting
        // null does nothing.
        delete made;
        return nullptr;
    }
    scene->AddObject(parachute);
    return parachute;
}

}  // namespace game
