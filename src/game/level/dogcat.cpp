/*
 * Runs two service animals as small state machines on top of CPet: the dog, which catches an
 * assigned enemy, and the cat, which fetches a product. Attack and Fetch start from idle and
 * accept one target at a time. The dog checks its target's distance in Update and re-aims as the
 * enemy moves, while the cat takes the end of its walk as arrival. When the job ends or the target
 * is lost, the target is cleared, the state goes back to idle, and the normal speeds are restored
 * before Wander starts the next walk.
 */
#include "src/game/level/cat.h"
#include "src/game/level/dog.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/enemy.h"
#include "src/game/level/levelview.h"
#include "src/game/level/product.h"

#include "engine/core/log.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <cmath>

namespace game {

namespace {

// The record number picks the config, and its game_name picks the prototype to clone. Until
// AddObject the clone belongs to this function, so one of the wrong class is deleted here. The
// config is set before the scene and the level view receive the animal.
template <class T>
T* CreateServiceAnimal(qe::CScene* scene, int record) {
    const AnimalConfig* config = CGameConstants::GetInstance().GetHelperPetConfig(record);
    if (!scene || !config) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(qe::CSceneObject::Id(config->game_name.c_str()));
    auto* animal = dynamic_cast<T*>(made);
    if (!animal) {
        delete made;
        mwk::core::CLog::Instance()->LogMessage("level", 2, "the scene has no service animal prototype '%s'",
                                                config->game_name.c_str());
        return nullptr;
    }
    animal->SetConfig(config);
    scene->AddObject(animal);
    if (CLevelView* view = CLevelView::GetCurrent()) view->AddArrivingAnimal(animal);
    return animal;
}

float Distance(const mwk::misc::CPoint2f& a, const mwk::misc::CPoint2f& b) {
    const mwk::misc::CPoint2f d = a - b;
    return std::sqrt(d.X * d.X + d.Y * d.Y);
}

}  // namespace

CDog* CreateDog(qe::CScene* scene) { return CreateServiceAnimal<CDog>(scene, 0); }

CCat* CreateCat(qe::CScene* scene) { return CreateServiceAnimal<CCat>(scene, 1); }

// --- CDog ---

CDog::~CDog() {
    // The action's callback calls into this dog, so a fight still under way is cancelled before
    // the dog is gone.
    if (m_FightAction) m_FightAction->Cancel();
}

// The type is checked first because static_cast checks nothing itself. On null, Attack falls back
// to the normal speed and Update to a radius of 0.
const DogConfig* CDog::GetDogConfig() const {
    const AnimalConfig* config = GetConfig();
    return config && config->type == kDog ? static_cast<const DogConfig*>(config) : nullptr;
}

void CDog::SetConfig(const AnimalConfig* config) { CPet::SetConfig(config); }

// Undoes the speeds set by Attack. It also drops the current walk, so callers follow it with
// Wander.
void CDog::NormalSpeeds() {
    CancelWalk();
    SetWalkSpeed(GetSpeed());
    SetAnimationSpeed(1.0f);
}

void CDog::StartDrop() {
    m_State = kStateArriving;
    CPet::StartDrop();
}

void CDog::OnLanded() {
    CPet::OnLanded();
    SetAutoDepth(true);
    m_State = kStateIdle;
    NormalSpeeds();
    Wander();
}

void CDog::OnWalkFinished() {
    CPet::OnWalkFinished();
    Wander();
}

void CDog::SetWandering(bool on) {
    if (on) {
        SetAutoDepth(true);
        m_State = kStateIdle;
        NormalSpeeds();
        Wander();
        return;
    }
    m_State = kStateStopped;
    CancelWalk();
    if (qe::CImageObject* image = GetCurrentImage()) image->SetAnimationPaused(1);
}

bool CDog::Attack(CEnemy* enemy) {
    if (m_Target || !enemy || m_State != kStateIdle) return false;
    CancelWalk();
    m_Target = enemy;
    m_State = kStateChasing;
    m_LastReaim = LevelNow();
    const DogConfig* config = GetDogConfig();
    const float attack = config ? config->attack_speed : GetSpeed();
    SetWalkSpeed(attack);
    // The animation keeps pace with the walk: a normal speed of 100 and an attack speed of 150
    // give 1.5. A normal speed of 0 keeps 1 instead of dividing by zero.
    SetAnimationSpeed(GetSpeed() > 0.0f ? attack / GetSpeed() : 1.0f);
    if (config) PlayFieldSound(config->bay_sound.c_str());
    const mwk::misc::CPoint2f p = enemy->GetPosition();
    WalkTo(p.X, p.Y);
    return true;
}

void CDog::GiveUp() {
    m_Target = nullptr;
    SetAutoDepth(true);
    m_State = kStateIdle;
    NormalSpeeds();
    Wander();
}

void CDog::OnEnemyGone(CEnemy* enemy) {
    if (!enemy || m_Target != enemy) return;
    // The running fight action still ends in OnFightFinished, which returns the dog to idle, so
    // GiveUp here would cut the fight short.
    if (m_State == kStateFighting) {
        m_Target = nullptr;  // the fight ends on its own
        return;
    }
    GiveUp();
}

void CDog::Update() {
    CPet::Update();
    if (m_State != kStateChasing) return;
    if (!m_Target || !m_Target->IsCatchable()) {
        GiveUp();
        return;
    }
    const DogConfig* config = GetDogConfig();
    const float radius = config ? config->attack_radius : 0.0f;
    // The comparison is strict, so with no config the radius of 0 starts no fight.
    if (Distance(GetPosition(), m_Target->GetPosition()) < radius) {
        Fight();
        return;
    }
    const int now = LevelNow();
    // Seconds become milliseconds: a retrack_time of 1.5 after an aim at 10000 allows the next one
    // from 11501.
    const int retrack = config ? static_cast<int>(config->retrack_time * 1000.0f) : 0;
    if (now > m_LastReaim + retrack) {
        m_LastReaim = now;
        const mwk::misc::CPoint2f p = m_Target->GetPosition();
        WalkTo(p.X, p.Y);
    }
}

void CDog::Fight() {
    CancelWalk();
    SetZ(GetZ() + kFightLift);
    // Automatic depth goes off so that it does not replace the lifted Z.
    SetAutoDepth(false);
    m_State = kStateFighting;
    const mwk::misc::CPoint2f p = m_Target->GetPosition();
    MoveTo(p.X, p.Y);
    ShowImageNamed("_battle");
    if (const DogConfig* config = GetDogConfig()) PlayFieldSound(config->fight_sound.c_str());
    qe::CImageObject* picture = GetCurrentImage();
    if (picture) {
        picture->ResetAnimation();
        picture->SetAnimationPaused(0);
    }
    // The fight lasts as long as the battle animation; a missing picture or a negative length
    // counts as 0.
    const std::int32_t length = picture ? std::max(picture->GetAnimationLength(), 0) : 0;
    CLevelView* view = CLevelView::GetCurrent();
    if (m_FightAction) m_FightAction->Cancel();
    m_FightAction = RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(
                                      static_cast<std::uint32_t>(length), view ? view->GetLevelTimer() : nullptr)),
                              [](CActionClient* c) { static_cast<CDog*>(c)->OnFightFinished(); });
    // Comes last, with the state already fighting: if Catch leads back to OnEnemyGone, the dog
    // just drops its target and the fight goes on.
    m_Target->Catch();
}

void CDog::OnFightFinished() {
    m_FightAction = nullptr;
    m_Target = nullptr;
    SetAutoDepth(true);
    m_State = kStateIdle;
    NormalSpeeds();
    Wander();
}

// --- CCat ---

void CCat::NormalSpeeds() {
    CancelWalk();
    SetWalkSpeed(GetSpeed());
    SetAnimationSpeed(1.0f);
}

void CCat::OnLanded() {
    CPet::OnLanded();
    m_State = kStateIdle;
    NormalSpeeds();
    Wander();
}

// Aims once, at the product's present position; nothing here re-aims the walk as the dog's Update
// does.
bool CCat::Fetch(CProduct* product) {
    if (m_Target || !product || m_State != kStateIdle) return false;
    CancelWalk();
    m_Target = product;
    m_State = kStateFetching;
    const AnimalConfig* config = GetConfig();
    const float collecting =
            config && config->type == kCat ? static_cast<const CatConfig*>(config)->collecting_speed : GetSpeed();
    SetWalkSpeed(collecting);
    SetAnimationSpeed(GetSpeed() > 0.0f ? collecting / GetSpeed() : 1.0f);
    const mwk::misc::CPoint2f p = product->GetPosition();
    WalkTo(p.X, p.Y);
    return true;
}

void CCat::OnWalkFinished() {
    CPet::OnWalkFinished();
    if (m_State == kStateIdle) {
        Wander();
        return;
    }
    if (m_State != kStateFetching) return;
    CancelWalk();
    m_State = kStateHandingOver;
    CProduct* product = m_Target;
    // Cleared before Collect, so that an OnProductGone call arriving from inside it finds no match
    // and returns. Otherwise the cat would start wandering in the middle of the hand-over.
    m_Target = nullptr;
    if (product) product->Collect();
    m_State = kStateIdle;
    NormalSpeeds();
    Wander();
}

void CCat::OnProductGone(CProduct* product) {
    if (!product || product != m_Target) return;
    m_Target = nullptr;
    m_State = kStateIdle;
    NormalSpeeds();
    Wander();
}

void CCat::SetWandering(bool on) {
    if (on) {
        m_State = kStateIdle;
        NormalSpeeds();
        Wander();
        return;
    }
    m_State = kStateStopped;
    CancelWalk();
    if (qe::CImageObject* image = GetCurrentImage()) image->SetAnimationPaused(1);
}

}  // namespace game
