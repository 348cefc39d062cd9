/*
 * Drives the producing animals from creation to death on the level clock. The factory clones a
 * scene prototype, configures it and adds it to the scene; landing starts production, and from
 * then on each update compares the due time with the level time. Chickens, pigs and cows also run
 * a feeding state machine: updates drain satiety and pick grass, while finished walks and finished
 * timed actions move the animal on to the next bite, back to wandering or out of the level. Bees
 * skip all that and wait for a tap once their product is due.
 */
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/productionpet.h"

#include "src/game/level/areaproduce.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/petfood.h"
#include "src/game/level/productstandin.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/graphics/renderer.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"
#include "sound/openal/audiomanager.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

using mwk::misc::CPoint2f;

// Stored levels are clamped to 1 to 6 before indexing, so 0 reads the first record and 9 the
// sixth. Null without a profile or for a kind outside 0 to 3, so callers must check the result.
const ShopItem::Level* PetShopLevel(int shopKind) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || shopKind < 0 || shopKind >= 4) return nullptr;
    const int level = std::clamp(profile->GetShopStates().pets[shopKind].level, 1, 6);
    return &profile->GetShops().pets[shopKind].levels[level - 1];
}

bool TipOnScreen() {
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->HasShownTip();
}

bool LevelEnded() {
    CLevelView* view = CLevelView::GetCurrent();
    return view && view->IsLevelEnded();
}

float Distance(const CPoint2f& a, const CPoint2f& b) {
    const CPoint2f d = a - b;
    return std::sqrt(d.X * d.X + d.Y * d.Y);
}

void SetNoTap(qe::CSceneObject* object, bool on) {
    const std::uint16_t flags = object->GetFlags();
    object->SetFlags(static_cast<std::uint16_t>(on ? flags | qe::CSceneObject::FlagNoTap
                                                   : flags & ~qe::CSceneObject::FlagNoTap));
}

// The tutorial's step of that name; null for a name it does not know (it would answer its
// placeholder step).
TutorialStep* KnownStep(CTutorialManager* tutorial, const char* name) {
    TutorialStep* step = tutorial ? tutorial->GetStep(name) : nullptr;
    return step && step->GetName() == TutorialStep::Text(name) ? step : nullptr;
}

bool IsTournament() {
    const CLevelData* data = CLevelData::GetCurrent();
    return data && data->IsTournamentLevel();
}

CDeadProductionPet* Dead(CActionClient* client) { return static_cast<CDeadProductionPet*>(client); }

}  // namespace

// --- CProductionPet ---

int CProductionPet::GetGoalType() const { return m_Product ? m_Product->goal : CPet::GetGoalType(); }

void CProductionPet::SetConfig(const AnimalConfig* config) {
    CPet::SetConfig(config);
    const int kind = config ? config->type : -1;
    // The downcast is valid only because the kind was checked first. For other kinds the pointer
    // stays null, and sounds, goal type and laying all test it before use.
    m_Product = kind >= 0 && kind <= kBee ? static_cast<const ProductPetConfig*>(config) : nullptr;
    m_Tip = nullptr;
    if (config && KnownStep(CTutorialManager::GetExisting(), config->game_name.c_str())) {
        m_Tip = CTutorialTip::Create(config->game_name.c_str());
        // Update passes over a tip that is done, so completing the step here keeps the pig's tip
        // from being raised later.
        if (config->game_name == mwk::core::CFixedString88("pig")) {
            m_Tip->GetStep()->Complete();
            m_Tip->Hide();
        }
    }
    m_ShopKind = kind >= 0 && kind <= kBee ? kind : 4;
    const ShopItem::Level* level = PetShopLevel(m_ShopKind);
    // The period must be stored before ScheduleNextProduct, which reads it.
    m_ProductionPeriod = level ? level->production_period : 0;
    ScheduleNextProduct();
    SetNoTap(this, true);
}

// Integer steps on 64 bits, so the products cannot overflow. With a period of 10 s and factor 100,
// r = 0 gives 7500 ms and r = 49 gives 12400 ms; factor 50 with r = 25 gives 5000 ms. The clamp to
// half the int range leaves room for adding the level time.
void CProductionPet::ScheduleNextProduct() {
    const CLevelData* data = CLevelData::GetCurrent();
    const int factor = data ? data->GetTimeFactor() : 100;
    const int r = static_cast<int>(mwk::core::CRandom::GetInstance().Rand() % 50);
    std::int64_t d = static_cast<std::int64_t>(static_cast<double>(m_ProductionPeriod) * 1000.0);
    d = d * factor / 100;
    d = d * (r + 75) / 100;
    m_NextProduct = LevelNow() + static_cast<int>(std::clamp<std::int64_t>(d, INT32_MIN / 2, INT32_MAX / 2));
}

void CProductionPet::OnLanded() {
    CPet::OnLanded();
    if (m_Product) PlayFieldSound(m_Product->voice_sound.c_str());
    m_Producing = true;
    // The clock and the due time both restart at landing, so the time spent falling counts neither
    // as hunger nor towards the first product.
    m_LastUpdate = LevelNow();
    ScheduleNextProduct();
    Wander();
    SetNoTap(this, false);
}

void CProductionPet::Update() {
    CPet::Update();
    if (!m_Tip || !m_Producing || IsTournament() || m_Tip->IsDone() || m_Tip->IsShown()) return;
    CLevelView* view = CLevelView::GetCurrent();
    // The tip belongs to a window, not to the scene, so the animal's scene position is converted
    // to view coordinates first.
    const CPoint2f at = view ? view->GetViewTransform().SceneToView(GetPosition()) : GetPosition();
    m_Tip->ShowWidget(LevelTipParent(), at.X, at.Y, true, true);
}

// Each path returns true, so the tap is used up even when OnTapped decides to ignore it.
bool CProductionPet::OnTap(const qe::CScenePoint& point) {
    CLevelView* view = CLevelView::GetCurrent();
    if (view && view->TapEnemyAt(point)) return true;
    if (m_Tapped) {
        if (view) view->TapWellOrGrass(point);
        return true;
    }
    OnTapped();
    return true;
}

void CProductionPet::OnTapped() {
    if (m_Tapped) return;
    CancelWalk();
    StopHungrySound();
    // Set before AfterTap because the base AfterTap clears it again, while the walking animals
    // keep it set until their run ends in OnWalkFinished.
    m_Tapped = true;
    AfterTap();
}

// A handle of -1 means that no sound is held. A result of 0 is not stored, so a later call tries
// again, and a held handle keeps repeated calls from stacking sounds.
void CProductionPet::StartHungrySound() {
    if (m_HungrySound != -1 || !m_Product) return;
    const int handle = PlayFieldSound(m_Product->hungry_sound.c_str());
    if (handle != 0) m_HungrySound = handle;
}

void CProductionPet::StopHungrySound() {
    if (m_HungrySound == -1) return;
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance())
        audio->Stop(m_HungrySound, 0.0f);
    m_HungrySound = -1;
}

bool CProductionPet::LayProductAt(float x, float y) {
    if (!m_Product || m_Product->product < 0) return false;
    return LayProduct(GetScene(), m_Product->product, x, y) != nullptr;
}

// --- CDeadProductionPet ---

void CDeadProductionPet::SetConfig(const AnimalConfig* config) {
    // The base goes first: it sets the shop kind and the production record that the lines below
    // read.
    CProductionPet::SetConfig(config);
    if (const ShopItem::Level* level = PetShopLevel(GetShopKind())) {
        m_MaxSatiety = static_cast<float>(level->hungry_value);
        m_Threshold = static_cast<float>(level->hungry_threshold);
        m_HungerSpeed = level->hungry_speed;  // already per ms
    }
    // Must follow the reading of the maximum, so that the animal starts full.
    m_Satiety = m_MaxSatiety;
    if (m_Product) {
        m_BiteSize = m_Product->bite_size;
        m_DeathSound = m_Product->die_sound;
    }
    m_Bar.SetTexture(mwk::core::CFixedString88("scenes_game_UI_progress_animals"), true);
}

CAreaProduce* CDeadProductionPet::Area() const { return CAreaProduce::Get(GetScene()); }

// Keeps one feeding action at a time: the earlier one is cancelled before the new handle replaces
// it.
void CDeadProductionPet::RunFeeding(qe::actions::CAction* action, FinishFunction finish) {
    DropFeeding();
    m_FeedingAction = RunAction(qe::actions::ActionHandle(action), finish);
}

void CDeadProductionPet::DropFeeding() {
    if (m_FeedingAction) m_FeedingAction->Cancel();
    m_FeedingAction = nullptr;
}

// m_Hungry is left alone, so an animal that is still hungry looks for grass again in its next
// update.
void CDeadProductionPet::BackToWandering() {
    m_Target = nullptr;
    m_LastUpdate = LevelNow();
    m_Feeding = kWandering;
    Wander();
}

void CDeadProductionPet::Update() {
    CProductionPet::Update();
    if (!IsProducing()) return;
    const int now = LevelNow();
    const int dt = now - m_LastUpdate;
    m_LastUpdate = now;
    const bool held = TipOnScreen() || LevelEnded();
    // Moving the due time along with the clock freezes the remaining wait: with 200 ms to go, a
    // held step of 16 ms still leaves 200 ms. Satiety is frozen by the same flag below.
    if (held) m_NextProduct += dt;
    if (m_NextProduct < now) {
        const CPoint2f p = GetPosition();
        LayProductAt(p.X, p.Y);
        ScheduleNextProduct();
    }
    CAreaProduce* area = Area();
    // Satiety drains only in these two states; walking to grass and eating cost nothing. At a
    // speed of 0.01 per ms, a step of 16 ms takes 0.16.
    if (m_Feeding == kWandering || m_Feeding == kRunning) {
        if (!held) m_Satiety = std::max(0.0f, m_Satiety - static_cast<float>(dt) * m_HungerSpeed);
        const CLevelData* data = CLevelData::GetCurrent();
        // In level 1, up to mission 2, an animal stays at satiety 0 and goes on looking for grass
        // instead of dying.
        const bool spared = data && data->GetLevel() == 1 && data->GetMission() <= 2;
        if (m_Satiety <= 0.0f && !spared) {
            // Without a death picture Die removes the animal from the scene right away, so nothing
            // more may run in this update.
            Die();
            return;
        }
        // The m_Hungry flag makes this a single switch to double speed rather than one on each
        // update.
        if (m_Satiety < m_Threshold && !m_Hungry) {
            CancelWalk();
            m_Hungry = true;
            SetWalkSpeed(2.0f * GetSpeed());
            SetAnimationSpeed(2.0f);
            Wander();
        }
    }
    if (m_Feeding == kGoingToGrass) {
        // The tuft may have gone since the last update, so the pointer is looked up in the area's
        // list before it is dereferenced below.
        if (!area || !area->HasTuft(m_Target)) m_Target = nullptr;
        CPetFood* nearest = area ? area->GetNearestTuft(GetPosition()) : nullptr;
        if (nearest && nearest != m_Target) {
            if (!m_Target) {
                GoToTuft(nearest);
            } else {
                const float toTarget = Distance(m_Target->GetPosition(), GetPosition());
                const float toNearest = Distance(nearest->GetPosition(), GetPosition());
                const CPoint2f size = GetSize();
                // Changes course only for a clear gain, so the animal does not waver between
                // similar tufts. For a size of 60 x 40, distances 300 and 150 switch (300 > 225
                // and 150 > 100), while 180 and 100 do not, as the gain of 80 is below 100.
                if (toTarget > 1.5f * toNearest && toTarget - toNearest > size.X + size.Y) GoToTuft(nearest);
            }
        }
        if (!m_Target) {
            BackToWandering();
            return;
        }
    }
    if ((m_Feeding == kWandering || m_Feeding == kRunning) && m_Hungry) {
        m_Target = area ? area->GetNearestTuft(GetPosition()) : nullptr;
        if (m_Target) {
            // The state is set before the walk starts, because OnWalkFinished chooses its next
            // step by it.
            m_Feeding = kGoingToGrass;
            // With no tuft left, only an animal at or below the threshold complains. One that has
            // eaten its way above it stops being hungry, though it is not full.
            GoToTuft(m_Target);
        } else if (m_Satiety <= m_Threshold) {
            ShowHungryTip();
            StartHungrySound();
        } else {
            m_Hungry = false;
        }
    }
    if (qe::CImageObject* picture = GetCurrentImage()) {
        std::int32_t w = 0, h = 0;
        if (m_Bar.GetTexture()) m_Bar.GetImageSize(w, h);
        const CPoint2f at = picture->GetPosition();
        // Centres the bar across the picture and lines up their lower edges: a picture at y 100
        // with height 80 and a bar 10 high give a top of 130 and a bottom of 140.
        m_BarRect = {at.X - static_cast<float>(w) / 2.0f, at.Y + picture->GetSize().Y / 2.0f - static_cast<float>(h),
                     static_cast<float>(w), static_cast<float>(h)};
    }
}

void CDeadProductionPet::ShowHungryTip() {
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    // Only while no other tip holds the screen, so that two tips never take turns.
    if (!tutorial || IsTournament() || tutorial->HasShownTip()) return;
    TutorialStep* step = KnownStep(tutorial, "pets_hungry");
    if (!step || step->IsDone()) return;
    CWindow* window = LevelTipParent();
    const float w = window ? window->GetSize().width : 0.0f, h = window ? window->GetSize().height : 0.0f;
    tutorial->ShowTipWidget("pets_hungry", window, w / 2.0f, h / 2.0f + 100.0f, true, true);
}

void CDeadProductionPet::GoToTuft(CPetFood* tuft) {
    CancelWalk();
    m_Target = tuft;
    const CPoint2f t = tuft->GetPosition();
    const CPoint2f ts = tuft->GetSize();
    // The walking picture must be shown first, since its height enters the eating point below.
    ShowImage(GetDirectionImage(GetDirectionTo(t.X, t.Y)));
    const float pictureHeight = GetCurrentImage() ? GetCurrentImage()->GetSize().Y : 0.0f;
    // Puts the picture's lower edge level with the tuft's. A tuft at y 600 with height 20 and a
    // picture of height 80 give 570; a tuft at 560 would give 530, which is raised to 550.
    const float y = std::max(t.Y - (pictureHeight - ts.Y) / 2.0f, kLowestEatingY);
    const CPoint2f a(t.X - ts.X / 2.0f, y), b(t.X + ts.X / 2.0f, y);
    const CPoint2f p = GetPosition();
    // Of the tuft's left and right edges the nearer one is taken, the left one on a tie.
    m_EatingPoint = Distance(a, p) <= Distance(b, p) ? a : b;
    WalkTo(m_EatingPoint.X, m_EatingPoint.Y);
}

void CDeadProductionPet::OnWalkFinished() {
    CProductionPet::OnWalkFinished();
    switch (m_Feeding) {
    case kGoingToGrass: {
        StopHungrySound();
        CAreaProduce* area = Area();
        // Another animal may have finished the tuft during the walk, so it is checked again on
        // arrival.
        if (area && area->HasTuft(m_Target))
            TakeBite();
        else
            BackToWandering();
        break;
    }
    case kRunning:
        // The run is over, so the animal itself reacts to taps again instead of passing them on.
        m_Tapped = false;
        m_LastUpdate = LevelNow();
        m_Feeding = kWandering;
        Wander();
        break;
    case kWandering:
        if (m_Hungry) StartHungrySound();
        Wander();
        break;
    default:
        Wander();
        break;
    }
}

void CDeadProductionPet::TakeBite() {
    CancelWalk();
    qe::CImageObject* old = GetCurrentImage();
    // The animal stands at one edge of the tuft and faces its middle.
    qe::CImageObject* eating = FindImage(m_Target->GetPosition().X > m_EatingPoint.X ? "_eat_right" : "_eat_left");
    if (eating) {
        const float oldY = old ? old->GetPosition().Y : GetPosition().Y;
        const float oldH = old ? old->GetSize().Y : eating->GetSize().Y;
        // Keeps the lower edge in place when the heights differ: from y 500 and height 80 to a
        // picture of height 100, the new y is 490 and both end at 540.
        eating->SetPosition(GetPosition().X, oldY - (eating->GetSize().Y - oldH) / 2.0f);
        ShowImage(eating);
    }
    m_Feeding = kEating;
    CLevelView* view = CLevelView::GetCurrent();
    const std::int32_t length = eating ? std::max(eating->GetAnimationLength(), 0) : 0;
    // A bite lasts one length of the eating animation, or 0 ms without that picture, and is timed
    // by the level timer when there is a view.
    RunFeeding(new qe::actions::CDelayAction(static_cast<std::uint32_t>(length), view ? view->GetLevelTimer() : nullptr),
               [](CActionClient* c) { Dead(c)->OnBiteFinished(); });
    if (eating) eating->ResetAnimation();
    const int amount = m_Target->GetAmount();
    // With a bite of 10, an amount of 25 leaves 15 and feeds 10; an amount of 7 leaves 0 and feeds
    // only 7.
    const int rest = amount - m_BiteSize >= 1 ? amount - m_BiteSize : 0;
    m_Satiety += static_cast<float>(amount - rest);
    CPetFood* target = m_Target;
    // A used-up tuft is forgotten before its amount is set to 0, so m_Target does not point at it
    // while SetAmount runs; the local pointer serves that last call.
    if (rest == 0) m_Target = nullptr;
    target->SetAmount(rest);
}

void CDeadProductionPet::OnBiteFinished() {
    m_FeedingAction = nullptr;
    // Ignores a bite whose meal has already been left for another state.
    if (m_Feeding != kEating) return;
    // Eating goes on past the hunger threshold up to the maximum. The last bite may overshoot, so
    // satiety is cut back to it.
    if (m_Satiety >= m_MaxSatiety) {
        m_Hungry = false;
        m_Satiety = m_MaxSatiety;
        SetWalkSpeed(GetSpeed());
        SetAnimationSpeed(1.0f);
        BackToWandering();
        return;
    }
    CAreaProduce* area = Area();
    if (area && area->HasTuft(m_Target))
        TakeBite();
    else
        BackToWandering();
}

void CDeadProductionPet::Die() {
    StopHungrySound();
    CancelWalk();
    // The dying state keeps Update out of the starvation check, so death starts only once.
    m_Feeding = kDying;
    ShowImageNamed("_death");
    qe::CImageObject* picture = GetCurrentImage();
    if (picture) picture->ResetAnimation();
    const std::int32_t length = picture ? std::max(picture->GetAnimationLength(), 0) : 0;
    if (picture)
        RunFeeding(new qe::actions::CAlphaAction(picture, 1.0f, 0.0f, static_cast<std::uint32_t>(length), 0),
                   [](CActionClient* c) { Dead(c)->OnDeathFinished(); });
    PlayFieldSound(m_DeathSound.c_str());
    if (!picture) OnDeathFinished();
}

void CDeadProductionPet::OnDeathFinished() {
    m_FeedingAction = nullptr;
    // The view is told while the animal is still in the scene; removal comes last.
    if (CLevelView* view = CLevelView::GetCurrent()) view->OnProductionPetLost(this);
    RemoveFromScene();
}

void CDeadProductionPet::OnTapped() {
    if (m_Feeding == kDying || m_Hungry) return;
    DropFeeding();
    CProductionPet::OnTapped();
    // AfterTap of this class leaves the tapped flag set, so the state becomes kRunning and lasts
    // until the walk ends.
    m_Feeding = IsTapped() ? kRunning : kWandering;
}

void CDeadProductionPet::AfterTap() {
    SetWalkSpeed(2.0f * GetSpeed());
    SetAnimationSpeed(2.0f);
    m_LastUpdate = LevelNow();
    Wander();
}

void CDeadProductionPet::Render(mwk::graphics::CRenderer& renderer) {
    CProductionPet::Render(renderer);
    if (!IsProducing() || !m_Bar.GetTexture() || m_MaxSatiety <= 0.0f) return;
    const mwk::misc::CRectF& r = m_BarRect;
    // Clamped because SetSatiety takes values outside the range. The full image is drawn and
    // clipped, not squeezed: satiety 30 of 100 on a bar 50 wide shows the left 15.
    const float right = r.x + r.width * std::clamp(m_Satiety / m_MaxSatiety, 0.0f, 1.0f);
    const mwk::misc::CPoint2f corners[4] = {{r.x, r.y}, {right, r.y}, {right, r.y + r.height}, {r.x, r.y + r.height}};
    renderer.PushState();
    renderer.ClipToQuad(corners);
    m_Bar.SetRect(r);
    m_Bar.Draw(&renderer);
    renderer.PopState();
}

// --- CBeeProductionPet ---

void CBeeProductionPet::Update() {
    CProductionPet::Update();
    if (!IsProducing()) return;
    const int now = LevelNow();
    m_LastUpdate = now;
    if (m_NextProduct < now) {
        // The icon is looked up when first needed and then kept; the type check makes the cast
        // valid.
        if (!m_ReadyIcon) {
            qe::CSceneObject* child = FindChild(Id("bee_icon_ready"));
            if (child && child->GetType() == TypeImage) m_ReadyIcon = static_cast<qe::CImageObject*>(child);
        }
        if (m_ReadyIcon) {
            SetHidden(m_ReadyIcon, false);
            const CPoint2f p = GetPosition();
            m_ReadyIcon->SetPosition(p.X, p.Y);
        }
    }
}

bool CBeeProductionPet::OnTap(const qe::CScenePoint& point) {
    (void)point;
    // Matches the strict comparison in Update: at exactly the due time the bee is not ready yet
    // and the tap goes on.
    if (m_NextProduct >= LevelNow()) return false;
    const CPoint2f p = GetPosition();
    LayProductAt(p.X, p.Y + 50.0f);
    // Sets the next due time, so the icon hidden below stays hidden until then.
    ScheduleNextProduct();
    SetHidden(m_ReadyIcon, true);
    return true;
}

// --- factory ---

CProductionPet* CreateProductionPet(qe::CScene* scene, int kind) {
    mwk::core::CLog* log = mwk::core::CLog::Instance();
    if (kind < 0 || kind > CPet::kBee) {
        log->LogMessage("level", 2, "production pet kind %i is not one of 0 to 3: nothing created", kind);
        return nullptr;
    }
    const AnimalConfig* config = CGameConstants::GetInstance().GetPetConfig(kind);
    if (!scene || !config) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(qe::CSceneObject::Id(config->game_name.c_str()));
    auto* pet = dynamic_cast<CProductionPet*>(made);
    if (!pet) {
        // The object is not in the scene yet and still belongs to this function, so one of the
        // wrong type is deleted here.
        delete made;
        log->LogMessage("level", 2, "the scene has no production pet prototype '%s'", config->game_name.c_str());
        return nullptr;
    }
    // Configured before it joins the scene, so its first update there already finds its record and
    // period.
    pet->SetConfig(config);
    scene->AddObject(pet);
    return pet;
}

}  // namespace game
