/*
 * Moves a ferret between wandering, a look around and a run after a product. The end of a walk
 * starts the look, whose delay calls back and starts the next walk. GoForProduct breaks into this
 * cycle, and the end of its walk sends the product away. Target, state and look handle change
 * together, so a look is cancelled before a theft or a release takes over.
 */
#include "src/game/level/ferret.h"

#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/level/levelview.h"
#include "src/game/level/product.h"

#include "qe/actions.h"
#include "qe/imageobject.h"

#include <algorithm>

namespace game {

CFerret::~CFerret() { CancelLook(); }

void CFerret::CancelLook() {
    if (m_LookAction) m_LookAction->Cancel();
    m_LookAction = nullptr;
}

bool CFerret::GoForProduct(CProduct* product) {
    // States 4 to 7 are refused, from caught to fleeing; a ferret already stealing is turned away
    // by the target it holds.
    if (m_Target || !product || (m_State >= kStateCaught && m_State <= kStateFleeing)) return false;
    CancelWalk();
    CancelLook();
    m_State = kStateStealing;
    m_Target = product;
    const EnemyConfig* config = GetEnemyConfig();
    const float stealing = config ? config->stealing_speed : GetSpeed();
    SetWalkSpeed(stealing);
    // The animation keeps pace with the ground covered: a stealing speed of 3 against a normal 2
    // plays it at 1.5. A normal speed of 0 cannot be divided by, so it plays at 1.
    SetAnimationSpeed(GetSpeed() > 0.0f ? stealing / GetSpeed() : 1.0f);
    const mwk::misc::CPoint2f p = product->GetPosition();
    WalkTo(p.X, p.Y);
    return true;
}

void CFerret::OnProductGone(CProduct* product) {
    if (!product || product != m_Target) return;
    m_Target = nullptr;
    // In another state, such as being caged, the ferret only forgets the product and is not sent
    // walking.
    if (m_State != kStateStealing) return;
    m_State = kStateFerret;
    CancelLook();
    NormalSpeeds();
    Wander();
}

void CFerret::OnWalkFinished() {
    CPet::OnWalkFinished();
    if (m_State == kStateStealing) {
        // Target and state are cleared before FlyAway, so an OnProductGone for the same product
        // finds no match and starts no second walk.
        CProduct* stolen = m_Target;
        m_Target = nullptr;
        m_State = kStateFerret;
        if (stolen) stolen->FlyAway();
        NormalSpeeds();
        Wander();
        return;
    }
    if (m_State == kStateCaging) return;
    NormalSpeeds();
    const int direction = GetDirection();
    bool right = false;
    // Directions 2, 4 and 6 look left, 3, 5 and 7 look right; for 0 and 1 chance picks the side.
    if (direction == 2 || direction == 4 || direction == 6)
        right = false;
    else if (direction == 3 || direction == 5 || direction == 7)
        right = true;
    else
        right = RandomInRange(0, 2) == 1;
    const bool second = RandomInRange(0, 2) == 1;
    const char* suffix = right ? (second ? "_look2_right" : "_look1_right") : (second ? "_look2_left" : "_look1_left");
    ShowImageNamed(suffix);
    qe::CImageObject* picture = GetCurrentImage();
    // Without a picture the delay is 0 ms, so OnLookFinished is still called and the wandering
    // goes on.
    const std::int32_t length = picture ? std::max(picture->GetAnimationLength(), 0) : 0;
    if (picture) {
        picture->ResetAnimation();
        picture->SetAnimationPaused(0);
    }
    CancelLook();
    CLevelView* view = CLevelView::GetCurrent();
    m_LookAction = RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(
                                     static_cast<std::uint32_t>(length), view ? view->GetLevelTimer() : nullptr)),
                             [](CActionClient* c) { static_cast<CFerret*>(c)->OnLookFinished(); });
}

void CFerret::OnLookFinished() {
    m_LookAction = nullptr;
    if (m_State == kStateStealing || m_State == kStateFerret) Wander();
}

void CFerret::Release() {
    CancelLook();
    CEnemy::Release();
    m_Target = nullptr;
}

}  // namespace game
