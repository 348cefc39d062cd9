/*
 * Runs a bear or ferret through a level: it is created from its config record, dropped, wanders,
 * is caged by taps, and then is either delivered to the depot or breaks out and flees. m_State
 * decides what each call may do; OnLanded, OnTap, Catch, DeliverToDepot and Flee move it on, while
 * Update runs the timers that lead from caught to breaking to fleeing. Delivery and flight each
 * end in an action callback that takes the enemy off the field. The cage, the breaking sound and
 * the tutorial tips are shared by these steps, so leaving a state also means clearing what it
 * started.
 */
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/enemy.h"

#include "src/game/base/helpers.h"
#include "src/game/level/arrowpointer.h"
#include "src/game/level/bear.h"
#include "src/game/level/cage.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/ferret.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/playfield.h"
#include "src/game/level/product.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/log.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"
#include "sound/openal/audiomanager.h"

#include <algorithm>
namespace game {

namespace {

using mwk::misc::CPoint2f;

// The static action callbacks receive only the base client pointer. The cast is unchecked, so
// these callbacks must only be given to actions run by a CEnemy.
CEnemy* Self(CActionClient* client) { return static_cast<CEnemy*>(client); }

// Update asks this before letting a caged enemy flee, so a tip on screen holds the escape back.
bool TipOnScreen() {
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->HasShownTip();
}

// Tips are placed in view coordinates while enemies and the depot live in scene coordinates. With
// no current view the point comes back unconverted.
CPoint2f ToView(const CPoint2f& scene) {
    CLevelView* view = CLevelView::GetCurrent();
    return view ? view->GetViewTransform().SceneToView(scene) : scene;
}

// Returns null without a scene, without a config record, or when the scene's object of that name
// is not a T. The config is set before the object joins the scene, so it is never added
// unconfigured.
template <class T>
T* CreateEnemy(qe::CScene* scene, int record) {
    const EnemyConfig* config = CGameConstants::GetInstance().GetEnemyConfig(record);
    if (!scene || !config) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(qe::CSceneObject::Id(config->game_name.c_str()));
    auto* enemy = dynamic_cast<T*>(made);
    if (!enemy) {
        // The object has not been added to the scene yet, so it is still this function's to
        // delete; when nothing was made, deleting null does nothing.
        delete made;
        mwk::core::CLog::Instance()->LogMessage("level", 2, "the scene has no enemy prototype '%s'",
                                                config->game_name.c_str());
        return nullptr;
    }
    enemy->SetConfig(config);
    scene->AddObject(enemy);
    return enemy;
}

}  // namespace

// The record number and the class must agree: record 0 has to name a scene object that is a CBear,
// or the cast in CreateEnemy fails and null is returned.
CBear* CreateBear(qe::CScene* scene) { return CreateEnemy<CBear>(scene, 0); }

CFerret* CreateFerret(qe::CScene* scene) { return CreateEnemy<CFerret>(scene, 1); }

// --- CEnemy ---

CEnemy::CEnemy(const CEnemy& other) : CPet(other) { m_State = kStateStopped; }

// The sound is played apart from the object, so it is stopped here in case the enemy is destroyed
// while breaking out.
CEnemy::~CEnemy() { StopBreakingSound(); }

CPoint2f CEnemy::ViewPosition() const { return ToView(GetPosition()); }

// The downcast to EnemyConfig is made only for the two enemy kinds. For another kind or a null
// config m_Enemy stays null, which is why the other methods test it before use.
void CEnemy::SetConfig(const AnimalConfig* config) {
    CPet::SetConfig(config);
    const int kind = config ? config->type : -1;
    m_Enemy = kind == kBear || kind == kFerret ? static_cast<const EnemyConfig*>(config) : nullptr;
    // A negative radius becomes 0 here; converted straight to unsigned, -1 would turn into a huge
    // radius.
    m_ScareRadius = m_Enemy && m_Enemy->safe_radius > 0 ? static_cast<unsigned>(m_Enemy->safe_radius) : 0;
    m_OwnTip = CTutorialTip::Create(GetId().c_str());
    m_CatchTip = CTutorialTip::Create("catch_enemy");
    m_CagedTip = CTutorialTip::Create("caged_enemy");
    m_DepotTip = CTutorialTip::Create("depot_enemy");
    m_Arrow = nullptr;
    if (qe::CScene* scene = GetScene()) m_Arrow = dynamic_cast<CArrowPointer*>(scene->FindObject(Id("enemy_arrow")));
}

// Enemies land only on the positions their config lists; without a list the choice falls back to
// the pet's own rule.
IntPoint CEnemy::GetRandomFieldPoint() {
    if (!m_Enemy || m_Enemy->fall_positions.empty()) return CPet::GetRandomFieldPoint();
    const int n = static_cast<int>(m_Enemy->fall_positions.size());
    return m_Enemy->fall_positions[static_cast<std::size_t>(RandomInRange(0, n))];
}

// An enemy without fall positions is taken out of the scene instead of dropped, so the base drop
// never runs for it.
void CEnemy::StartDrop() {
    if (!m_Enemy || m_Enemy->fall_positions.empty()) {
        mwk::core::CLog::Instance()->LogMessage("level", 2, "enemy '%s' has no fall positions: not dropped",
                                                GetId().c_str());
        RemoveFromScene();
        return;
    }
    CPet::StartDrop();
}

void CEnemy::OnLanded() {
    CPet::OnLanded();
    // Taps are blocked until the landing; clearing the flag lets OnTap start the caging.
    SetFlags(static_cast<std::uint16_t>(GetFlags() & ~FlagNoTap));
    m_State = FieldState();
    Wander();
    std::int32_t w = 0, h = 0;
    if (GetScene()) GetScene()->GetSize(w, h);
    if (m_Arrow) m_Arrow->SetZ(static_cast<float>(h));
    // Dated back by one full interval so that a bear screams at its first update on the field.
    // With scream_time 8 and a landing at 20000 ms this stores 12000, and 12000 + 8000 is already
    // due.
    m_LastScream = LevelNow() - (m_Enemy ? m_Enemy->scream_time * 1000 : 0);
    const CPoint2f at = ViewPosition();
    if (m_OwnTip) m_OwnTip->ShowWidget(LevelTipParent(), at.X, at.Y, true, true);
}

// Only these two states pick a new walk here, so an enemy that was stopped, caught or sent fleeing
// does not start wandering again when a walk ends.
void CEnemy::OnWalkFinished() {
    CPet::OnWalkFinished();
    if (m_State == kStateBear || m_State == kStateCaging) Wander();
}

// The current walk is dropped first, as it was started at the old speed; the next one uses the
// restored speed.
void CEnemy::NormalSpeeds() {
    CancelWalk();
    SetWalkSpeed(GetSpeed());
    SetAnimationSpeed(1.0f);
}

// Switching off also freezes the animation and leaves the enemy in the stopped state, where OnTap
// ignores it. Switching on takes the state from FieldState, so an earlier caging or caught state
// is not resumed.
void CEnemy::SetWandering(bool on) {
    if (on) {
        m_State = FieldState();
        Wander();
        return;
    }
    CancelWalk();
    if (qe::CImageObject* image = GetCurrentImage()) image->SetAnimationPaused(1);
    m_State = kStateStopped;
}

void CEnemy::Update() {
    CPet::Update();
    if (!IsActive()) return;
    const int now = LevelNow();
    if (m_State == kStateBear && m_Enemy && now >= m_LastScream + m_Enemy->scream_time * 1000) {
        m_LastScream = now;
        PlayFieldSound(m_Enemy->scream_sound.c_str());
    }
    // The cage is a separate scene object, so it is moved along every update, one z step above the
    // enemy. A bear's cage is offset by kBearCageLift.
    if (m_Cage) {
        const CPoint2f p = GetPosition();
        m_Cage->SetPosition(p.X, GetKind() == kBear ? p.Y - kBearCageLift : p.Y);
        m_Cage->SetZ(GetZ() + 1.0f);
    }
    // The tips come in sequence: the catch tip waits until the enemy's own tip is done, and is
    // skipped if it was already done or is showing.
    if (m_OwnTip && m_OwnTip->IsDone() && m_CatchTip && !m_CatchTip->IsDoneOrShown()) {
        const CPoint2f at = ViewPosition();
        CWindow* parent = LevelTipParent();
        m_CatchTip->ShowWindow(parent, at.X, at.Y, false, false);
        if (m_Arrow) m_Arrow->Show(false);
    }
    if (m_CatchTip && m_CatchTip->IsShown()) m_CatchTip->MoveTo(ViewPosition());
    if (m_Arrow && m_Arrow->IsShown()) {
        if (m_CatchTip && m_CatchTip->IsDone()) m_Arrow->Hide();
        const CPoint2f p = GetPosition();
        const CPoint2f size = m_Arrow->GetSize();
        // The arrow is offset by a quarter of its size: an 80 by 60 arrow stands 20 right and 15
        // along y from the enemy's position.
        m_Arrow->SetPosition(p.X + size.X / 4.0f, p.Y + size.Y / 4.0f);
    }
    // Hold and break times run one after the other. Caught at 5000 ms with a hold of 10000 and a
    // break time of 3000, the enemy starts breaking at 15000 and flees from 18000 on.
    if (m_State == kStateCaught && now >= m_CagedStart + m_HoldMs) {
        m_State = kStateBreaking;
        m_BreakingSound = PlayFieldSound("cage_breaking");
        m_BreakingStart = now;
        if (qe::CImageObject* image = GetCurrentImage()) image->SetAnimationPaused(0);
    }
    // Tested after the step above, so with a break time of 0 the enemy can start breaking and flee
    // in the same update. If a tip delayed it past its time, it flees at the first update after
    // the tip is gone.
    if (m_State == kStateBreaking && !TipOnScreen() && now >= m_BreakingStart + m_BreakMs) Flee();
}

// A tap on a free enemy adds one cage part, creating the cage at the first tap; a tap on a caught
// one tries to deliver it. Stopped, delivering and fleeing enemies return false.
bool CEnemy::OnTap(const qe::CScenePoint& point) {
    switch (m_State) {
    case kStateFerret:
    case kStateBear:
    case kStateCaging:
    case kStateStealing:
        if (!m_Cage) m_Cage = CCage::Create(GetScene(), this);
        if (!m_Cage) {
            mwk::core::CLog::Instance()->LogMessage("level", 2, "enemy '%s' has no cage: the tap changes nothing",
                                                    GetId().c_str());
            return true;
        }
        m_State = kStateCaging;
        m_Cage->AddParts(1);
        return true;
    case kStateCaught:
    case kStateBreaking:
        if (m_CagedTip && m_CagedTip->IsShown()) m_CagedTip->CompleteAndHide();
        // When the depot takes nothing, the enemy stays caged with its timers running, and the tap
        // is passed to the well or grass beneath.
        if (!DeliverToDepot())
            if (CLevelView* view = CLevelView::GetCurrent()) view->TapWellOrGrass(point);
        return true;
    default:
        return false;
    }
}

// The pointer is cleared so that Update stops moving the removed cage and the next tap creates a
// new one.
void CEnemy::RemoveCage() {
    if (m_Cage) m_Cage->Remove();
    m_Cage = nullptr;
}

// Only a positive id is a playing sound. Resetting to -1 makes repeated calls harmless, which
// matters because several exits call this one after another.
void CEnemy::StopBreakingSound() {
    if (m_BreakingSound > 0)
        if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance())
            audio->Stop(m_BreakingSound, 0.0f);
    m_BreakingSound = -1;
}

// Ignored once the enemy is caught, being delivered or fleeing. A catch while it is breaking out
// does go through: the sound stops and the hold starts afresh.
void CEnemy::Catch() {
    if (m_State == kStateCaught || m_State == kStateDelivering || m_State == kStateFleeing) return;
    if (!m_Cage) m_Cage = CCage::Create(GetScene(), this);
    if (m_Cage) {
        // Both times must be read before RemoveCage below clears the cage. Without a cage both are
        // 0, so the enemy breaks free at the next update unless a tip is on screen.
        m_BreakMs = m_Cage->GetBreakTime();
        m_HoldMs = m_Cage->GetHoldTime();
    } else {
        mwk::core::CLog::Instance()->LogMessage("level", 2, "enemy '%s' caught without a cage: no hold or break time",
                                                GetId().c_str());
        m_BreakMs = m_HoldMs = 0;
    }
    RemoveCage();
    StopBreakingSound();
    m_CagedStart = LevelNow();
    CancelWalk();
    m_State = kStateCaught;
    ShowImageNamed("_caged");
    if (qe::CImageObject* image = GetCurrentImage()) {
        // The caged image is held on its first frame; Update lets it play once the break-out
        // starts.
        image->SetAnimationPaused(1);
        image->SetFrame(0);
    }
    if (CLevelView* view = CLevelView::GetCurrent()) view->CountCaughtEnemy(this);
    if (m_CatchTip && !m_CatchTip->IsDone()) m_CatchTip->CompleteAndHide();
    if (m_CagedTip && !m_CagedTip->IsDoneOrShown()) {
        const CPoint2f at = ViewPosition();
        m_CagedTip->ShowWindow(LevelTipParent(), at.X, at.Y, true, false);
    }
}

void CEnemy::Release() {
    CancelWalk();
    SetWandering(true);
    RemoveCage();
}

// Returns false, leaving the state unchanged, when there is no depot or config or the depot
// accepts none of the product.
bool CEnemy::DeliverToDepot() {
    if (m_State == kStateDelivering) return false;
    CLevelView* view = CLevelView::GetCurrent();
    CDepot* depot = view ? view->GetDepot() : nullptr;
    // The product is stored here, before the flight to the depot; OnDelivered only shows its
    // arrival. The tests before AddProduct must stay first, since that call changes the depot.
    if (!depot || !m_Enemy || depot->AddProduct(m_Enemy->product, 1) == 0) return false;
    if (qe::CImageObject* image = GetCurrentImage()) image->SetAnimationPaused(1);
    // Leaving the caught and breaking states stops the timers in Update, so the enemy cannot flee
    // on its way to the depot.
    m_State = kStateDelivering;
    StopBreakingSound();
    PlayFieldSound("product_take");
    // Seconds to milliseconds: a depot_time of 2 gives 2000, and a negative one gives 0 instead of
    // wrapping to a huge unsigned duration.
    const auto ms = static_cast<std::uint32_t>(std::max(m_Enemy->depot_time, 0) * 1000);
    using namespace qe::actions;
    // Moving, scaling and turning run together over the same time, so they end together and
    // OnDeliveryFinished is called once.
    auto* carry = new CParallelAction(new CMoveAction(this, depot->GetPosition(), ms, 0.0f, 0.0f),
                                      new CScaleAction(this, kDeliveredScale, ms),
                                      new CRotateAction(this, kDeliveredAngle, static_cast<std::int32_t>(ms)));
    RunAction(ActionHandle(carry), &OnDeliveryFinished);
    return true;
}

void CEnemy::OnDeliveryFinished(CActionClient* client) { Self(client)->OnDelivered(); }

void CEnemy::OnDelivered() {
    CLevelView* view = CLevelView::GetCurrent();
    CDepot* depot = view ? view->GetDepot() : nullptr;
    if (m_DepotTip && !m_DepotTip->IsDone()) {
        CCar* car = view ? view->GetCar() : nullptr;
        // A travelling car is brought to the end of its trip before the depot tip opens.
        if (car && car->GetState() == CCar::kStateTravelling) car->FinishTrip();
        if (depot) {
            const CPoint2f at = ToView(depot->GetPosition());
            m_DepotTip->ShowWindow(LevelTipParent(), at.X, at.Y, true, false);
        }
    }
    if (depot && m_Enemy) depot->ShowArrived(m_Enemy->product);
    RemoveFromScene();
}

void CEnemy::Flee() {
    m_State = kStateFleeing;
    StopBreakingSound();
    PlayFieldSound("cage_broke_enemy_flee");
    // Off the side of the field it stands on, past what the screen shows: the scene reaches
    // beyond a narrow screen, where a walk to the scene's edge would go on unseen.
    const FieldSpan shown = ShownField(GetScene());
    const CPoint2f p = GetPosition();
    // An enemy exactly on the middle line leaves to the left, as only a position beyond it counts
    // as right.
    const float x = p.X > PlayField(GetScene()).Middle() ? shown.right + kFleeMargin : shown.left - kFleeMargin;
    ShowImage(GetDirectionImage(GetDirectionTo(x, p.Y)));
    if (qe::CImageObject* image = GetCurrentImage()) image->SetAnimationPaused(0);
    const float speed = m_Enemy ? m_Enemy->runaway_speed : 0.0f;
    // The action is kept so that RemoveFromScene can cancel it if the enemy is taken away before
    // reaching the edge.
    m_FleeAction = RunAction(
            qe::actions::ActionHandle(new qe::actions::CMoveAction(this, p, CPoint2f(x, p.Y), speed)), &OnFleeFinished);
}

void CEnemy::OnFleeFinished(CActionClient* client) {
    // Cleared before Vanish, so that a removal from there on does not cancel an action that has
    // already finished.
    Self(client)->m_FleeAction = nullptr;
    Self(client)->Vanish();
}

// Everything the enemy started is ended before the base removal: cage, sound, tips and flight. A
// flight left running could still call OnFleeFinished on an enemy already removed.
void CEnemy::RemoveFromScene() {
    CancelWalk();
    RemoveCage();
    StopBreakingSound();
    if (m_CagedTip) m_CagedTip->Hide();
    if (m_CatchTip) m_CatchTip->Hide();
    if (m_FleeAction) m_FleeAction->Cancel();
    m_FleeAction = nullptr;
    CPet::RemoveFromScene();
}

}  // namespace game
