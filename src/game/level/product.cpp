/*
 * Carries a product from its creation to the depot or its loss. Init starts the lifetime, which
 * leads through StartExpiring and Blink to OnExpired; Collect, DropByParachute and FlyAway each
 * cut that chain off. m_LifeAction is the one handle for the wait, the warning and the flight to
 * the depot, so whoever starts the next stage must cancel the last. The level view is told of each
 * step: appearing, on the ground, collected or lost. The tutorial tip belongs to a step shared by
 * all products and moves on when its product goes.
 */
#include "src/game/level/product.h"

#include "src/game/level/pet.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/airplane.h"
#include "src/game/level/depot.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/levelview.h"
#include "src/game/level/pet.h"
#include "src/game/live/tutorialmanager.h"

#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

constexpr std::uint32_t kTipDelayMs = 1000;
constexpr std::uint32_t kHeldRetryMs = 500;  // how often a product held by a tip looks again
constexpr float kBlinkFrom = 1.0f, kBlinkTo = 0.4f;

mwk::core::CTimeSystem::CTimerGroup* LevelTimer() {
    const CLevelView* view = CLevelView::GetCurrent();
    return view ? view->GetLevelTimer() : nullptr;
}

// Milliseconds for an action, never below 0 and never past the action's range.
std::uint32_t ClampMs(double ms) { return static_cast<std::uint32_t>(std::clamp(std::trunc(ms), 0.0, 2147483647.0)); }

// Seconds from the record to milliseconds.
std::uint32_t SecondsToMs(double seconds) { return ClampMs(seconds * 1000.0); }

// The handle itself is not cleared; callers that test it later set it to null themselves.
void Cancel(qe::actions::ActionHandle& action) {
    if (action) action->Cancel();
}

// While a tip over the level's buttons waits for its answer the field takes no tap: a product
// left to run out then would vanish under the player's taps, uncounted. Its time waits instead.
// So it does under the products' own tip, which asks the player to tap one (an open panel may
// lie over it until the player closes the panel).
bool IsFieldHeldByTip() {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && (tutorial->IsShopTipShown() || tutorial->IsTipShown("product"));
}

}  // namespace

CProduct::CProduct(qe::CScene* scene) : CGameObject(scene) {}

// Only the base part is copied. A clone has its record, picture and actions still to come from
// Init.
CProduct::CProduct(const CProduct& other) : CGameObject(other) {}

CProduct::~CProduct() {
    m_Tip = nullptr;
    m_LifeAction = nullptr;
}

// Init runs before the product joins the scene, so it enters with its place and picture set.
// Standing on the ground is a separate step, PlaceOnGround.
CProduct* CProduct::Create(qe::CScene* scene, int kind, mwk::misc::CPoint2f point) {
    if (!scene) return nullptr;
    auto* product = dynamic_cast<CProduct*>(scene->CreateObject(qe::CScene::Id("product")));
    if (!product) return nullptr;
    product->Init(kind, point);
    scene->AddObject(product);
    return product;
}

int CProduct::GetKind() const { return m_Record ? m_Record->index : 0; }

void CProduct::Init(int kind, mwk::misc::CPoint2f point) {
    m_Record = &CGameConstants::GetInstance().GetProductConfig(kind);
    qe::CImageObject* picture = nullptr;
    if (FindChildImage(qe::CScene::Id(m_Record->game_name), picture)) m_Picture = picture;
    SetPosition(point.X, point.Y);
    // Clears all flags, among them hidden and no-tap, which a prototype may carry.
    SetFlags(0);
    if (m_Picture) m_Picture->SetFlags(0);
    // A record with no lifetime starts no timer, and the product then stays until something else
    // removes it.
    if (m_Record->life_time > 0) {
        m_LifeAction = RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(
                                     SecondsToMs(m_Record->life_time), LevelTimer())),
                                 [](CActionClient* c) { static_cast<CProduct*>(c)->StartExpiring(); });
    }
    // Depth follows the picture's lower edge: a centre at y 300 and a height of 40 give 320.
    // GetDepthOffset adds the same half height.
    if (m_Picture) SetZ(m_Picture->GetPosition().Y + m_Picture->GetSize().Y / 2.0f);
    if (!m_Tip) m_Tip = CTutorialTip::Create("product");
    // The handle is not kept, so the cancels elsewhere do not name this delay. ShowTip therefore
    // checks for itself whether the product still stands.
    if (!m_Tip->IsDone())
        RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(kTipDelayMs, LevelTimer())),
                  [](CActionClient* c) { static_cast<CProduct*>(c)->ShowTip(); });
}

float CProduct::GetDepthOffset() const {
    const float height = m_Picture ? m_Picture->GetSize().Y : GetSize().Y;
    return CGameObject::GetDepthOffset() + height / 2.0f;
}

void CProduct::PlaceOnGround() {
    SetFlags(static_cast<std::uint16_t>(GetFlags() & ~qe::CSceneObject::FlagNoTap));
    // The level rolls its petcoin chance for every product that reaches the ground.
    if (CLevelView* view = CLevelView::GetCurrent()) view->OnProductDropped(this);
}

// While a tip holds the field, the product asks again every half second and the warning does not
// begin. The new delay goes into m_LifeAction, so Collect and RemoveFromScene can still stop it.
void CProduct::StartExpiring() {
    if (IsFieldHeldByTip()) {
        m_LifeAction = RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(kHeldRetryMs, LevelTimer())),
                                 [](CActionClient* c) { static_cast<CProduct*>(c)->StartExpiring(); });
        return;
    }
    m_Expiring = true;
    Blink(0);
}

// `elapsed` is the part of the warning already used, in milliseconds: a warning_time of 5 s and
// 2000 elapsed leave 3000. More than the whole warning gives 0 through ClampMs, not a negative
// time that would wrap.
void CProduct::Blink(std::int32_t elapsed) {
    Cancel(m_LifeAction);
    m_LifeAction = nullptr;
    if (!m_Record || !m_Picture) return;
    const double left = static_cast<double>(m_Record->warning_time) * 1000.0 - static_cast<double>(elapsed);
    m_LifeAction = RunAction(qe::actions::ActionHandle(new qe::actions::CAlphaAction(
                                 m_Picture, kBlinkFrom, kBlinkTo, ClampMs(left),
                                 SecondsToMs(m_Record->blink_time))),
                             [](CActionClient* c) { static_cast<CProduct*>(c)->OnExpired(); });
}

void CProduct::OnExpired() {
    if (IsFieldHeldByTip()) {
        Blink(0);  // the warning starts again once the player can tap it
        return;
    }
    // The loss is reported while the product is still in the scene and in the view's lists; the
    // removal comes after.
    if (CLevelView* view = CLevelView::GetCurrent()) view->OnProductLost(this);
    CProduct::RemoveFromScene();
}

bool CProduct::HitTest(const qe::CScenePoint& point) {
    if (HasAnyFlag(qe::CSceneObject::FlagHidden)) return false;
    // The setting is used as the full side of a square around the position, not as a radius: 60
    // reaches 30 units each way. The size of the picture plays no part.
    const float side = static_cast<float>(CGameConstants::GetInstance().tap_settings.product_tap_radius);
    const mwk::misc::CPoint2f p = GetPosition();
    const float x = static_cast<float>(point.x), y = static_cast<float>(point.y);
    return x >= p.X - side / 2.0f && x < p.X + side / 2.0f && y >= p.Y - side / 2.0f && y < p.Y + side / 2.0f;
}

bool CProduct::OnTap(const qe::CScenePoint& point) {
    (void)point;
    // A product that is flying off cannot be collected any more.
    if (m_Carried) return false;
    Collect();
    return true;
}

// Returns false, with the product left as it was, when there is no depot or the depot takes
// nothing. The tip is answered before that test, so trying with a full depot counts as well.
bool CProduct::Collect() {
    // The tip is the step's, whichever product it points at: collecting any product answers it.
    if (CTutorialTip::Handle shown = ShownProductTip()) {
        shown->CompleteAndHide();
    } else if (CTutorialManager* manager = CTutorialManager::GetExisting()) {
        if (TutorialStep* step = manager->GetStep("user_collect_second_egg")) step->Complete();
    }
    CLevelView* view = CLevelView::GetCurrent();
    CDepot* depot = view ? view->GetDepot() : nullptr;
    // The unit is booked here, before the flight; the flight to the depot only shows it. From this
    // point the product must not be collected or expire again, hence the no-tap flag and the
    // cancel that follow.
    if (!depot || depot->AddProduct(GetKind(), 1) == 0) return false;

    SetFlags(static_cast<std::uint16_t>(GetFlags() | qe::CSceneObject::FlagNoTap));
    Cancel(m_LifeAction);
    // The warning may have been stopped halfway through a blink, with the picture half faded.
    if (m_Picture) m_Picture->SetAlpha(1.0f);
    const mwk::misc::CPoint2f target = depot->GetPosition();
    // Still under its parachute: the landing is made up for first, so the view has the product on
    // the ground before RemoveProduct below takes it out. The drop is then cancelled, which keeps
    // OnParachuteLanded from placing it again.
    if (m_ParachuteDropAction) {
        view->PlaceProductOnGround(this);
        Cancel(m_ParachuteDropAction);
        m_ParachuteDropAction = nullptr;
    }
    // The descent also moves this object and would pull against the flight to the depot.
    Cancel(m_DescentAction);
    if (m_Parachute) {
        DiscardSceneObject(GetScene(), m_Parachute);
        m_Parachute = nullptr;
    }
    const float speed = m_Record ? m_Record->speed : 0.0f;
    m_LifeAction = RunAction(qe::actions::ActionHandle(new qe::actions::CMoveAction(this, target, speed)),
                             [](CActionClient* c) { static_cast<CProduct*>(c)->OnArrivedAtDepot(); });
    PlayFieldSound("product_take");
    view->RemoveProduct(this);
    return true;
}

void CProduct::OnArrivedAtDepot() {
    if (CLevelView* view = CLevelView::GetCurrent()) view->OnProductCollected(this);
    // The base version is called directly: Collect has already taken the product out of the view's
    // lists.
    CGameObject::RemoveFromScene();
}

// The tip is handed on first, while the view still has its ground products to choose from. Hiding
// comes before the view is told, so IsStanding is already false for this product.
void CProduct::RemoveFromScene() {
    LeaveTip();
    Cancel(m_LifeAction);
    SetFlags(static_cast<std::uint16_t>(GetFlags() | qe::CSceneObject::FlagHidden));
    if (CLevelView* view = CLevelView::GetCurrent()) view->RemoveProduct(this);
    CGameObject::RemoveFromScene();
}

void CProduct::ShowTip() {
    const CTutorialManager* manager = CTutorialManager::GetExisting();
    // Another tip on the screen has priority, and a product that is carried, hidden or not yet on
    // the ground gets none.
    if (!m_Tip || (manager && manager->HasShownTip()) || !IsStanding()) return;
    mwk::misc::CPoint2f at = GetPosition();
    // Tip windows are placed in the view's coordinates, the product in the scene's.
    if (const CLevelView* view = CLevelView::GetCurrent()) at = view->GetViewTransform().SceneToView(at);
    m_Tip->ShowWindow(LevelWindowWidget(), at.X, at.Y, true, false);
}

bool CProduct::IsStanding() const {
    const CLevelView* view = CLevelView::GetCurrent();
    if (!view || m_Carried || HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap)) return false;
    // The const_cast only matches the set's key type for the lookup; the product is not changed.
    return view->GetGroundProducts().count(const_cast<CProduct*>(this)) != 0;
}

// Products create their tips separately, so the steps are compared, not the tip objects. Null when
// the tip shown is of another step.
CTutorialTip::Handle CProduct::ShownProductTip() const {
    const CTutorialManager* manager = CTutorialManager::GetExisting();
    if (!manager || !m_Tip) return nullptr;
    CTutorialTip::Handle shown = manager->GetShownTip();
    return shown && shown->GetStep() == m_Tip->GetStep() ? shown : nullptr;
}

void CProduct::LeaveTip() {
    if (!m_Tip || !m_Tip->IsShown()) return;
    // The tip must not stay on a product that is gone: the level stands still under it.
    m_Tip->Hide();
    CLevelView* view = CLevelView::GetCurrent();
    // After the end of the level the tip is not passed on.
    if (!view || view->IsLevelEnded()) return;
    for (CProduct* other : view->GetGroundProducts())
        if (other != this && other->IsStanding()) {
            other->ShowTip();
            return;
        }
}

// Does nothing while a parachute is already attached, or when none can be made. The parachute
// hangs half its height above the product: 80 high, with the product at y 100, it is placed at y
// 60.
void CProduct::DropByParachute(mwk::misc::CPoint2f from, mwk::misc::CPoint2f to, std::uint32_t delay) {
    if (m_Parachute) return;
    qe::CScene* scene = GetScene();
    if (!scene) return;
    m_Parachute = CParachute::Create(scene);
    if (!m_Parachute) return;
    const float parachuteHalf = m_Parachute->GetSize().Y / 2.0f;
    SetPosition(from.X, from.Y);
    m_Parachute->SetPosition(from.X, from.Y - parachuteHalf);
    // Depth is fixed for the whole fall at the value of the landing point, so the product does not
    // pass behind things higher up the field. Landing at y 400 with a height of 40 gives z 420,
    // and the parachute gets 419.
    SetAutoDepth(false);
    if (auto* z = dynamic_cast<CGameZObject*>(m_Parachute)) z->SetAutoDepth(false);
    const float height = m_Picture ? m_Picture->GetSize().Y : GetSize().Y;
    SetZ(to.Y + height / 2.0f);
    m_Parachute->SetZ(GetZ() - 1.0f);
    SetFlags(0);
    m_Parachute->SetFlags(0);
    Cancel(m_LifeAction);
    m_LifeAction = nullptr;
    // The lifetime starts over and is extended by the delay: 10 s and a delay of 500 give 10500
    // ms. The time of the fall itself is not added, so it counts against the lifetime.
    if (m_Record && m_Record->life_time > 0)
        m_LifeAction = RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(
                                     ClampMs(m_Record->life_time * 1000.0 + delay), LevelTimer())),
                                 [](CActionClient* c) { static_cast<CProduct*>(c)->StartExpiring(); });
    // Both moves cover the same distance at the same speed, so product and parachute stay
    // together. The product's own move is kept in a handle so that Collect can cancel it.
    m_DescentAction = qe::actions::ActionHandle(new qe::actions::CMoveAction(this, from, to, kParachuteSpeed));
    auto* chute = new qe::actions::CMoveAction(m_Parachute, mwk::misc::CPoint2f(from.X, from.Y - parachuteHalf),
                                               mwk::misc::CPoint2f(to.X, to.Y - parachuteHalf), kParachuteSpeed);
    m_ParachuteDropAction =
        RunActionDelayed(qe::actions::ActionHandle(new qe::actions::CParallelAction(m_DescentAction.Get(), chute)),
                         [](CActionClient* c) { static_cast<CProduct*>(c)->OnParachuteLanded(); }, delay);
    if (CLevelView* view = CLevelView::GetCurrent()) view->AddAppearingProduct(this);
}

void CProduct::OnParachuteLanded() {
    PlayFieldSound("product_landing");
    if (m_Parachute) {
        DiscardSceneObject(GetScene(), m_Parachute);
        m_Parachute = nullptr;
    }
    if (CLevelView* view = CLevelView::GetCurrent()) view->PlaceProductOnGround(this);
    // Null marks the landing as done; Collect reads this handle to tell whether the product is
    // still in the air.
    m_ParachuteDropAction = nullptr;
}

// The loss is reported at the start of the flight, not at its end. m_Carried is set first, so from
// here on taps are refused and the tip cannot come back to this product.
void CProduct::FlyAway() {
    m_Carried = true;
    LeaveTip();
    if (CLevelView* view = CLevelView::GetCurrent()) view->OnProductLost(this);
    SetFlags(static_cast<std::uint16_t>(GetFlags() | FlagNoTap));
    SetAutoDepth(false);
    // Otherwise the lifetime could run out during the flight, and OnExpired would report the same
    // product lost a second time.
    if (m_LifeAction) m_LifeAction->Cancel();
    m_LifeAction = nullptr;
    // The animals' flight; a product that cannot run actions leaves at once.
    if (!CLevelView::GetCurrent()) {
        CProduct::RemoveFromScene();
        return;
    }
    m_FlightAction = RunAction(qe::actions::ActionHandle(MakeFlyAwayAction(this)),
                               [](CActionClient* c) { static_cast<CProduct*>(c)->CProduct::RemoveFromScene(); });
}

}  // namespace game
