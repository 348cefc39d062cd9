/*
 * Takes an animal through its time on the field: the drop, the landing, walks to random points and
 * the flight away. StartDrop lists it with the level view as arriving, Fall brings its picture
 * down, and OnLanded moves it over to the view's animals. The stages follow one another through
 * the finish functions of their actions and share the single m_WalkAction slot, so starting one
 * cancels what ran there before. What is seen is a child image found by the object's id plus a
 * suffix, with m_Current pointing at the one shown.
 */
#include "src/game/level/pet.h"

#include "src/game/base/helpers.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/playfield.h"
#include "src/game/level/levelview.h"

#include "engine/core/timesystem.h"
#include "qe/actions.h"
#include "qe/clipobject.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace game {

namespace {

using mwk::misc::CPoint2f;

void SetHidden(qe::CSceneObject* object, bool hidden) {
    if (!object) return;
    const std::uint16_t flags = object->GetFlags();
    object->SetFlags(static_cast<std::uint16_t>(hidden ? flags | qe::CSceneObject::FlagHidden
                                                       : flags & ~qe::CSceneObject::FlagHidden));
}

// The finish lambdas capture nothing and get the animal back from their argument. The cast holds
// because they are passed only to a CPet's own action calls.
CPet* Self(CActionClient* client) { return static_cast<CPet*>(client); }

}  // namespace

// The order is fixed by DirectionOf, whose results are indices into this table.
const char* const CPet::kDirectionSuffixes[kDirections] = {"_up",      "_down",       "_left",      "_right",
                                                           "_up_left", "_up_right", "_down_left", "_down_right"};

// The config, the shown image and the running action are not taken over, so a copy needs its own
// SetConfig.
CPet::CPet(const CPet& other)
    : CGameObject(other), m_Kind(other.m_Kind), m_WalkSpeed(other.m_WalkSpeed), m_Direction(other.m_Direction) {
    SetLandingSound("pet_landing");
}

int CPet::LevelNow() {
    CLevelView* view = CLevelView::GetCurrent();
    mwk::core::CTimeSystem::CTimerGroup* timer = view ? view->GetLevelTimer() : nullptr;
    return timer ? static_cast<int>(timer->m_Time) : 0;
}

// Sets m_Attackable afresh from the config, so it has to come before Protect, not after. A null
// config only clears the pointer; speed and attackability stay as they were.
void CPet::SetConfig(const AnimalConfig* config) {
    m_Config = config;
    if (!config) return;
    m_Attackable = config->can_be_attacked;
    m_WalkSpeed = config->speed;
}

// The arc cosine gives the angle from straight right, 0 to pi, whatever the sign of dy; that sign
// then tells up from down, as y grows downwards. The limits are odd multiples of pi/8, so each
// direction covers 45 degrees. For (3, -4) the distance is 5 and the angle acos(0.6) = 0.927,
// between 0.393 and 1.178 with dy negative: 5, "_up_right".
int CPet::DirectionOf(float dx, float dy) {
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d == 0.0f) return 2;  // no direction: as the left of the table's last row
    const float a = std::acos(dx / d);
    const bool up = dy < 0.0f;
    if (a < 0.3926875f) return 3;
    if (a < 1.1780624f) return up ? 5 : 7;
    if (a < 1.9634376f) return up ? 0 : 1;
    if (a < 2.7488124f) return up ? 4 : 6;
    return 2;
}

int CPet::GetDirectionTo(float x, float y) const {
    const CPoint2f p = GetPosition();
    return DirectionOf(x - p.X, y - p.Y);
}

qe::CImageObject* CPet::FindImage(const char* suffix) const {
    // Child names repeat the object's id: id "hen" with "_left" looks for "hen_left". Changing the
    // id without renaming the children would lose the images.
    const std::string name = std::string(GetId().c_str()) + (suffix ? suffix : "");
    qe::CSceneObject* child = FindChild(Id(name.c_str()));
    return child && child->GetType() == TypeImage ? static_cast<qe::CImageObject*>(child) : nullptr;
}

qe::CImageObject* CPet::GetDirectionImage(int index) const {
    return index >= 0 && index < kDirections ? FindImage(kDirectionSuffixes[index]) : nullptr;
}

// Null hides the present image and leaves none shown. m_Current has to be set before RefreshTint,
// which colours whatever it points at.
void CPet::ShowImage(qe::CImageObject* image) {
    if (m_Current && m_Current != image) SetHidden(m_Current, true);
    m_Current = image;
    if (!image) return;
    SetHidden(image, false);
    image->SetAnimationSpeed(m_AnimationSpeed);
    RefreshTint();
}

// Depends on the image shown, so the depth can shift when ShowImage changes it.
float CPet::GetDepthOffset() const {
    const float base = CGameObject::GetDepthOffset();
    return m_Current ? base + m_Current->GetSize().Y / 2.0f : base;
}

// The colour sits on the image, not on the animal, so each newly shown image has to be tinted
// again. For a bee the alpha stays at 127, the value OnLanded gives it; a plain red would make it
// opaque.
void CPet::RefreshTint() {
    if (!IsProductionKind() || !m_Protected || !m_Current) return;
    mwk::misc::CColor color(255, 0, 0, 255);
    if (GetKind() == kBee) color.a = 127;
    m_Current->SetColor(color);
}

void CPet::Protect() {
    m_Attackable = false;
    m_Protected = true;
    RefreshTint();
}

void CPet::RunWalkAction(qe::actions::CAction* action, FinishFunction finish) {
    // A walk that is replaced must not finish later into the new one.
    if (m_WalkAction) m_WalkAction->Cancel();
    // WalkTo sets this again after the call. Drops and flights leave it false, which keeps
    // SetWalkSpeed from turning them into a walk to an old target.
    m_Walking = false;
    m_WalkAction = RunAction(qe::actions::ActionHandle(action), finish);
}

void CPet::CancelWalk() {
    if (m_WalkAction) m_WalkAction->Cancel();
    m_WalkAction = nullptr;
    m_Walking = false;
}

void CPet::OnWalkFinished() {
    m_WalkAction = nullptr;
    m_Walking = false;
}

void CPet::WalkTo(float x, float y) {
    if (m_Current) {
        SetHidden(m_Current, true);
        m_Current->SetAnimationSpeed(1.0f);
    }
    m_Direction = GetDirectionTo(x, y);
    // Cleared first, so a direction without an image leaves nothing current; the walk runs all the
    // same.
    m_Current = nullptr;
    if (qe::CImageObject* image = GetDirectionImage(m_Direction)) {
        ShowImage(image);
        image->SetAnimationPaused(0);
    }
    m_WalkTarget = {x, y};
    m_WalkStart = GetPosition();
    RunWalkAction(new qe::actions::CMoveAction2(this, m_WalkStart, m_WalkTarget, m_WalkSpeed, 0.0f),
                  [](CActionClient* c) { Self(c)->OnWalkFinished(); });
    // Has to follow RunWalkAction, which resets the flag.
    m_Walking = true;
}

// A move takes its speed when it is created, so a running walk is replaced by a new one from the
// present position.
void CPet::SetWalkSpeed(float speed) {
    m_WalkSpeed = speed;
    // The running walk goes on to its target at the new speed.
    if (m_WalkAction && m_Walking) WalkTo(m_WalkTarget.X, m_WalkTarget.Y);
}

// Without a produce area the answer is the animal's own position, cut to whole numbers, so callers
// get a usable point.
IntPoint CPet::GetRandomFieldPoint() {
    if (CAreaProduce* area = CAreaProduce::Get(GetScene())) {
        const CPoint2f p = area->GetRandomPoint();
        return {static_cast<int>(p.X), static_cast<int>(p.Y)};
    }
    const CPoint2f p = GetPosition();
    return {static_cast<int>(p.X), static_cast<int>(p.Y)};
}

IntPoint CPet::GetRandomUpperFieldPoint() {
    if (CAreaProduce* area = CAreaProduce::Get(GetScene())) {
        const CPoint2f p = area->GetRandomUpperPoint();
        return {static_cast<int>(p.X), static_cast<int>(p.Y)};
    }
    const CPoint2f p = GetPosition();
    return {static_cast<int>(p.X), static_cast<int>(p.Y)};
}

// Tries random targets until four points along the way all lie in the area; the space between them
// is not tested. From (100, 100) with height 40 to (180, 100) the step is (20, 2.5), so the tests
// fall on (120, 102), (140, 105), (160, 107) and (180, 110). If every try fails, the last target
// is used anyway.
void CPet::ChooseWalkTarget() {
    const CPoint2f p = GetPosition();
    const float h = GetSize().Y;
    CAreaProduce* area = CAreaProduce::Get(GetScene());
    IntPoint target{static_cast<int>(p.X), static_cast<int>(p.Y)};
    for (int attempt = 0; attempt < kWalkTargetTries; ++attempt) {
        target = GetRandomFieldPoint();
        const CPoint2f step((static_cast<float>(target.x) - p.X) / 4.0f,
                            (static_cast<float>(target.y) + h / 4.0f - p.Y) / 4.0f);
        bool clear = area != nullptr;
        for (int k = 1; k <= 4 && clear; ++k) {
            const CPoint2f q = p + step * static_cast<float>(k);
            clear = area->HitTest({static_cast<std::int32_t>(q.X), static_cast<std::int32_t>(q.Y)});
        }
        if (clear) break;
    }
    WalkTo(static_cast<float>(target.x), static_cast<float>(target.y));
}

// A bee gets no target here, so SetWandering(true) leaves it where it is.
void CPet::Wander() {
    if (GetKind() != kBee) ChooseWalkTarget();
}

void CPet::SetWandering(bool on) {
    if (on)
        Wander();
    else
        CancelWalk();
}

void CPet::StartDropAtOnce() {
    m_DropAtOnce = true;
    StartDrop();
}

void CPet::StartDrop() {
    const IntPoint landing = GetKind() == kBee ? GetRandomUpperFieldPoint() : GetRandomFieldPoint();
    qe::CImageObject* shadow = FindImage("_shadow");
    ShowImage(shadow);
    SetHidden(this, false);
    if (shadow) {
        // Only the shadow goes to the landing point; the animal's own position follows in
        // OnLanded. Until then its depth is set from the shadow's lower edge.
        shadow->SetPosition(static_cast<float>(landing.x), static_cast<float>(landing.y));
        SetZ(shadow->GetPosition().Y + shadow->GetSize().Y / 2.0f);
    }
    if (CLevelView* view = CLevelView::GetCurrent()) view->AddArrivingAnimal(this);
    // Dropping at once skips only the shadow's growth; the fall still runs. Without a shadow the
    // chosen landing point is unused and Fall takes the animal's own position.
    if (m_DropAtOnce || !shadow) {
        Fall();
        return;
    }
    RunWalkAction(new qe::actions::CScaleAction(shadow, 0.5f, 1.0f, kShadowGrowMs),
                  [](CActionClient* c) { Self(c)->Fall(); });
}

void CPet::Fall() {
    // The base version by name: an unqualified call would start this class's drop over again.
    CGameObject::StartDrop();
    qe::CImageObject* shadow = FindImage("_shadow");
    qe::CImageObject* pic = FindImage("_pic");
    if (!pic) {
        // A prototype without its falling picture lands where it is.
        OnLanded();
        return;
    }
    const CPoint2f base = shadow ? shadow->GetPosition() : GetPosition();
    const float h = pic->GetSize().Y;
    // The picture ends a quarter of its height above the shadow's position and starts one height
    // above zero: shadow at y 300 and height 80 give a fall from -80 to 280.
    const CPoint2f target(base.X, base.Y - h / 4.0f);
    pic->SetPosition(target.X, -h);
    SetHidden(pic, false);
    RunWalkAction(new qe::actions::CMoveAction2(pic, CPoint2f(target.X, -h), target, GetFallSpeed(), kFallAcceleration),
                  [](CActionClient* c) { Self(c)->OnLanded(); });
}

void CPet::OnLanded() {
    m_WalkAction = nullptr;
    m_Walking = false;
    CLevelView* view = CLevelView::GetCurrent();
    if (view) view->RemoveArrivingAnimal(this);
    qe::CImageObject* pic = FindImage("_pic");
    // A bee keeps its falling picture, half transparent, as its current image, and ShowImage hides
    // the shadow. Others hide both and have no current image until WalkTo picks one for the
    // direction.
    if (GetKind() == kBee) {
        ShowImage(pic);
        if (pic) {
            mwk::misc::CColor color = pic->GetColor();
            color.a = 127;
            pic->SetColor(color);
        }
    } else {
        SetHidden(FindImage("_shadow"), true);
        SetHidden(pic, true);
        m_Current = nullptr;
    }
    // The animal takes over the place where its picture came down, before AddAnimal hands it to
    // the view.
    if (pic) {
        const CPoint2f at = pic->GetPosition();
        SetPosition(at.X, at.Y);
    }
    m_Landed = true;
    if (view) view->AddAnimal(this);
    CGameObject::OnLanded();

    qe::CScene* scene = GetScene();
    // The effect is a clone of a clip kept in the scene; if that is missing or of another type,
    // the landing goes without dust.
    qe::CSceneObject* found = scene ? scene->FindObject(Id("landing_effect")) : nullptr;
    if (found && found->GetType() == TypeClip) {
        auto* dust = static_cast<qe::CClipObject*>(found->Clone());
        scene->AddObject(dust);
        const CPoint2f p = GetPosition();
        dust->SetPosition(p.X, p.Y);
        dust->SetFlags(0);
        dust->SetZ(GetZ() + 1.0f);
        // Run apart from the walk slot, so the first walk doesn't cut the dust short.
        RunAction(qe::actions::ActionHandle(new qe::actions::CPlayClipAction(dust, false, 500)), nullptr);
    }
}

// Removal can come during the drop or after landing, so the animal is taken off both lists;
// otherwise the view could keep a pointer to it.
void CPet::RemoveFromScene() {
    if (CLevelView* view = CLevelView::GetCurrent()) {
        view->RemoveArrivingAnimal(this);
        view->RemoveAnimal(this);
    }
    CGameObject::RemoveFromScene();
}

void CPet::FlyAway() {
    m_Attackable = false;
    SetWandering(false);
    SetAutoDepth(false);
    ShowImageNamed("_pic");
    // It leaves the view's animals as the flight starts, not when it ends, while the picture is
    // still on screen.
    if (CLevelView* view = CLevelView::GetCurrent()) view->RemoveAnimal(this);
    if (m_Config) PlayFieldSound(m_Config->flyout_sound.c_str());

    RunWalkAction(MakeFlyAwayAction(this), [](CActionClient* c) { Self(c)->Vanish(); });
}

qe::actions::CAction* MakeFlyAwayAction(qe::CSceneObject* object) {
    // Taken on the field, not the scene: the scene reaches past the field to fill wide screens.
    const FieldSpan field = PlayField(object->GetScene());
    const int w = static_cast<int>(field.Width());
    const float middle = field.Middle();
    const CPoint2f p = object->GetPosition();
    // The flight ends on the side of the middle where it began, a sixth to a quarter of the
    // field's width away. With width 1000 and middle 500, a start at x 600 ends between 666 and
    // 750; a start exactly in the middle goes left.
    const int r = RandomInRange(w / 6, w / 4);
    const float endX = p.X > middle ? middle + static_cast<float>(r) : middle - static_cast<float>(r);
    const float topY = static_cast<float>(100 - RandomInRange(50, 75));
    // Under 2 ms the halves would be empty and the accelerations divide by zero.
    const int total = std::max(CGameConstants::GetInstance().attacked_pet_anim_time, 2);
    // Whole division: a total of 1001 gives halves of 500, so the moves end 1 ms before the
    // scaling and the rotation.
    const int half = total / 2;
    const float halfSq2 = 2.0f * static_cast<float>(half) * static_cast<float>(half);
    // Height difference over twice the half time squared: from y 500 with halves of 500 ms it is
    // 400 / 500000 = 0.0008. A start above y 100 makes it negative.
    const float ay1 = (p.Y - 100.0f) / halfSq2;
    const float ay2 = (100.0f - topY) / halfSq2;

    using namespace qe::actions;
    // The first half covers the whole sideways way while rising to topY, which lies between 25 and
    // 50; the second drops straight down to y 100.
    auto* moves = new CSequenceAction(
            new CMoveAction(object, p, CPoint2f(endX, topY), static_cast<std::uint32_t>(half), 0.0f, ay1),
            new CMoveAction(object, CPoint2f(endX, topY), CPoint2f(endX, 100.0f), static_cast<std::uint32_t>(half), 0.0f,
                            ay2));
    auto* flight = new CParallelAction(new CScaleAction(object, 0.01f, static_cast<std::uint32_t>(total)),
                                       new CRotateAction(object, 1600, total), moves);
    return flight;
}

}  // namespace game
