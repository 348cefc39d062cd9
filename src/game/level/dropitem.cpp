/*
 * Gives the small field objects their behaviour: a petcoin that pulses until it is tapped and then
 * flies to the depot, a coin that flies, fades and removes itself, and lookups for the balance
 * group. The petcoin and the coin are clones of scene prototypes. Their timing comes from actions
 * whose callbacks lead back into the object: Pulse starts itself again at the end of its sequence,
 * and a finished flight removes its object. The petcoin's pulse is therefore cancelled when it is
 * tapped, removed or destroyed.
 */
#include "src/game/level/dropitem.h"

#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/level/depot.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/ui/sinusmoveaction.h"

#include "engine/core/random.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <cmath>

namespace game {

namespace {

using mwk::misc::CPoint2f;
using namespace qe::actions;

// The type is checked before the static_cast; a missing child or one of another kind gives null,
// which callers have to test.
qe::CImageObject* ImageChild(const qe::CGroupObject& group, const char* id) {
    qe::CSceneObject* child = group.FindChild(qe::CSceneObject::Id(id));
    return child && child->GetType() == qe::CSceneObject::TypeImage ? static_cast<qe::CImageObject*>(child) : nullptr;
}

}  // namespace

// --- CDropItem ---

CDropItem::~CDropItem() {
    if (m_Pulse) m_Pulse->Cancel();
}

CDropItem* CDropItem::Create(qe::CScene* scene, CPoint2f point) {
    if (!scene) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(qe::CSceneObject::Id("drop_item"));
    auto* item = dynamic_cast<CDropItem*>(made);
    if (!item) {
        // The clone has not been added to the scene yet, so it is freed here.
        delete made;
        return nullptr;
    }
    item->Init(point);
    scene->AddObject(item);
    return item;
}

void CDropItem::Init(CPoint2f point) {
    qe::CImageObject* fx = ImageChild(*this, "fx");
    m_Picture = ImageChild(*this, "petcoin");
    m_Tip = CTutorialTip::Create("key");
    SetPosition(point.X, point.Y);
    SetFlags(0);
    if (m_Picture) {
        m_Picture->SetFlags(0);
        // Read after SetPosition has moved the children, so this is the picture's final place. The
        // Z is half its height below its position: Y 300 and height 40 give 320.
        SetZ(m_Picture->GetPosition().Y + m_Picture->GetSize().Y / 2.0f);
    }
    if (fx) {
        fx->SetFlags(0);
        fx->SetAnimationPaused(0);
        fx->ResetAnimation();
        fx->SetFrame(0);
    }
    Pulse();
}

// Starts one round of two sequences side by side, alpha and scale, each 250 + 250 + 2000 = 2500 ms
// long. m_Pulse holds just the scale sequence, whose callback starts the next round; the alpha one
// has no callback and runs out by itself. Without a picture there is no pulse.
void CDropItem::Pulse() {
    if (m_Pulse) m_Pulse->Cancel();
    m_Pulse = nullptr;
    if (!m_Picture) return;
    CLevelView* view = CLevelView::GetCurrent();
    mwk::core::CTimeSystem::CTimerGroup* timer = view ? view->GetLevelTimer() : nullptr;
    RunAction(ActionHandle(new CSequenceAction(new CAlphaAction(m_Picture, 1.0f, 0.8f, kPulseStepMs, 0),
                                               new CAlphaAction(m_Picture, 0.8f, 1.0f, kPulseStepMs, 0),
                                               new CDelayAction(kPulsePauseMs, timer))),
              nullptr);
    m_Pulse = RunAction(ActionHandle(new CSequenceAction(new CScaleAction(m_Picture, 1.0f, 1.5f, kPulseStepMs),
                                                         new CScaleAction(m_Picture, 1.5f, 1.0f, kPulseStepMs),
                                                         new CDelayAction(kPulsePauseMs, timer))),
                        [](CActionClient* c) { static_cast<CDropItem*>(c)->Pulse(); });
}

bool CDropItem::HitTest(const qe::CScenePoint& point) {
    if (HasAnyFlag(FlagHidden | FlagNoTap)) return false;
    // The setting is used as the full side of the square: 60 around x = 100 accepts 70 up to, but
    // not including, 130.
    const float side = static_cast<float>(CGameConstants::GetInstance().tap_settings.product_tap_radius);
    const CPoint2f p = GetPosition();
    const float x = static_cast<float>(point.x), y = static_cast<float>(point.y);
    return x >= p.X - side / 2.0f && x < p.X + side / 2.0f && y >= p.Y - side / 2.0f && y < p.Y + side / 2.0f;
}

void CDropItem::SetPosition(float x, float y) {
    // The step is worked out once, before any child moves, so all children shift equally and keep
    // their layout. Going from (100, 50) to (130, 40) adds 30 and -10 to each.
    const CPoint2f p = GetPosition();
    const float dx = x - p.X, dy = y - p.Y;
    for (qe::CSceneObject* child : GetChildren()) {
        const CPoint2f c = child->GetPosition();
        child->SetPosition(c.X + dx, c.Y + dy);
    }
}

bool CDropItem::OnTap(const qe::CScenePoint& point) {
    (void)point;
    // A further tap is still taken as handled, but the coin is not counted twice.
    if (m_Collected) return true;
    m_Collected = true;
    if (m_Tip && m_Tip->IsShown()) m_Tip->CompleteAndHide();
    // Takes the coin out of HitTest while it flies.
    SetFlags(static_cast<std::uint16_t>(GetFlags() | FlagNoTap));
    if (m_Pulse) m_Pulse->Cancel();
    m_Pulse = nullptr;
    CLevelView* view = CLevelView::GetCurrent();
    if (m_Picture) {
        // The tap may come in the middle of a pulse, with the picture partly faded.
        m_Picture->SetAlpha(1.0f);
        CDepot* depot = view ? view->GetDepot() : nullptr;
        // With no depot the picture "moves" to where it already is, so the action still runs and
        // its callback still removes the item.
        const CPoint2f to = depot ? depot->GetPosition() : m_Picture->GetPosition();
        RunAction(ActionHandle(new CMoveAction(m_Picture, to, 100, 0.0f, 0.0f)),
                  [](CActionClient* c) { static_cast<CDropItem*>(c)->RemoveFromScene(); });
    } else {
        RemoveFromScene();
    }
    PlayFieldSound("product_take");
    if (view) view->OnDropItemCollected(this);
    return true;
}

void CDropItem::Update() {
    CGameObject::Update();
    // The cheap checks come first, and a tip already done or on screen ends the call, so the tip
    // is not opened again on later frames.
    if (HasAnyFlag(FlagHidden) || m_Collected || !m_Tip || m_Tip->IsDoneOrShown()) return;
    const CLevelData* data = CLevelData::GetCurrent();
    if (!data || data->GetMission() != 5 || data->IsTournamentLevel()) return;
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    if (tutorial && tutorial->HasShownTip()) return;
    CLevelView* view = CLevelView::GetCurrent();
    CWindow* parent = view && view->GetGameWindow() ? view->GetGameWindow()->GetWindow() : nullptr;
    // The tip is a window, so the scene position is converted to view coordinates.
    const CPoint2f at = view ? view->GetViewTransform().SceneToView(GetPosition()) : GetPosition();
    m_Tip->ShowWindow(parent, at.X, at.Y, true, false);
}

// Adds half the height, so depth is taken near the lower edge, in line with the Z set in Init.
float CDropItem::GetDepthOffset() const {
    return CGameObject::GetDepthOffset() + GetSize().Y / 2.0f;
}

void CDropItem::RemoveFromScene() {
    // Without the cancel, the pulse's callback would start another round on a removed item.
    if (m_Pulse) m_Pulse->Cancel();
    m_Pulse = nullptr;
    SetFlags(static_cast<std::uint16_t>(GetFlags() | FlagHidden));
    CGameObject::RemoveFromScene();
}

// --- CCoinObject ---

CCoinObject* CCoinObject::Create(qe::CScene* scene, CPoint2f from, CPoint2f to, std::uint32_t duration) {
    if (!scene) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(qe::CSceneObject::Id("coin_fx"));
    auto* coin = dynamic_cast<CCoinObject*>(made);
    if (!coin) {
        delete made;
        return nullptr;
    }
    scene->AddObject(coin);
    coin->Fly(from, to, duration);
    return coin;
}

void CCoinObject::Fly(CPoint2f from, CPoint2f to, std::uint32_t duration) {
    SetFlags(static_cast<std::uint16_t>(GetFlags() & ~FlagHidden));
    SetPosition(from.X, from.Y);
    // The fade takes 1 + 3 + 2 sixths of the flight. For a duration of 1000, d is 166 and the fade
    // lasts 996, so rounding lets it end just before the flight does.
    const std::uint32_t d = duration / 6;
    const CPoint2f size = GetSize();
    // The swing grows with the coin's size: 20 by 45 gives the root of 900, which is 30.
    const auto amplitude = static_cast<std::int32_t>(std::sqrt(size.X * size.Y));
    mwk::core::CRandom& random = mwk::core::CRandom::GetInstance();
    const std::uint32_t period = 2000 + random.Rand() % 1000;
    // Gives a turn from -360 to 359, so coins spin either way: a draw of 1000 leaves 280 and turns
    // by -80.
    const std::int32_t angle = static_cast<std::int32_t>(random.Rand() % 720) - 360;
    CLevelView* view = CLevelView::GetCurrent();
    auto* fade = new CSequenceAction(new CAlphaAction(this, 0.0f, 1.0f, d, 0),
                                     new CDelayAction(3 * d, view ? view->GetLevelTimer() : nullptr),
                                     new CAlphaAction(this, 1.0f, 0.0f, 2 * d, 0));
    auto* flight = new CParallelAction(new CSinusMoveAction(this, from, to, amplitude, period, duration),
                                       new CRotateAction(this, angle, static_cast<std::int32_t>(duration)), fade);
    m_Flight = RunAction(ActionHandle(flight), [](CActionClient* c) { static_cast<CCoinObject*>(c)->OnFlightFinished(); });
}

void CCoinObject::OnFlightFinished() {
    // The action has ended, so its handle is dropped before the coin leaves the scene.
    m_Flight = nullptr;
    RemoveFromScene();
}

// --- CBufFx ---

void CBufFx::RemoveFromScene() {
    if (qe::CScene* scene = GetScene()) scene->RemoveObject(this);
}

// --- CBalance ---

CBalance* CBalance::Get(qe::CScene* scene) {
    qe::CGroupObject* group = nullptr;
    if (!scene || !scene->TryGetGroup(qe::CSceneObject::Id("balance"), group)) return nullptr;
    return dynamic_cast<CBalance*>(group);
}

qe::CImageObject* CBalance::GetArrow() {
    // A failed lookup is not remembered, so a missing arrow is searched for again on the next
    // call.
    if (!m_Arrow) m_Arrow = ImageChild(*this, "balance_arrow");
    return m_Arrow;
}

}  // namespace game
