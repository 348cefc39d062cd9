/*
 * Takes a quest item from its drop to its pick-up. Drop clones the prototype, has Init set
 * picture, depth and arrow, and then adds the item to the scene and registers it with the current
 * level view. Pulse renews itself through m_Action until PickUp or Remove cancels it. PickUp hands
 * the view and a start point to the shared effect player and then removes the item.
 */
#include "src/game/level/questitem.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"

#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

namespace game {

namespace {

using mwk::misc::CPoint2f;

constexpr float kFrontDepth = 10000.0f;

void EndAtOnce(CLevelView* view, const CPoint2f& from) {
    (void)from;
    if (view) view->FinishWithQuestItem();
}

CQuestItem::EffectPlayer g_PlayEffect = &EndAtOnce;

// 0 when the level data, the profile or the level's record is missing; Init then keeps the
// prototype's own picture, since it looks up numbers from 1 on.
int LevelQuestObject() {
    const CLevelData* data = CLevelData::GetCurrent();
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const LevelRecord* record = data && profile ? profile->GetMissionLevel(data->GetMission(), data->GetLevel()) : nullptr;
    return record ? record->object_id : 0;
}

}  // namespace

// Null puts the default back, so PickUp can call the player without a check.
void CQuestItem::SetEffectPlayer(EffectPlayer player) { g_PlayEffect = player ? player : &EndAtOnce; }

CQuestItem* CQuestItem::Drop(qe::CScene* scene, CPoint2f point) {
    if (!scene) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(Id("quest_item"));
    auto* item = dynamic_cast<CQuestItem*>(made);
    if (!item) {
        // The object is not in the scene yet, so one of another type has to be freed here.
        delete made;
        return nullptr;
    }
    item->Init(point);
    scene->AddObject(item);
    if (CLevelView* view = CLevelView::GetCurrent()) view->AddQuestItem(item);
    return item;
}

void CQuestItem::Init(const CPoint2f& point) {
    qe::CSceneObject* child = FindChild(Id("quest_item"));
    m_Picture = child && child->GetType() == TypeImage ? static_cast<qe::CImageObject*>(child) : nullptr;
    m_QuestObject = LevelQuestObject();
    if (m_Picture && m_QuestObject >= 1 && m_QuestObject <= CGameConstants::kQuestItems)
        m_Picture->SetImageId(CGameConstants::GetInstance().GetQuestItemConfig(m_QuestObject).game_icon_image);
    MoveTo(point.X, point.Y);
    // Clears the flags the clone brought along, so a hidden prototype still gives a visible item
    // that takes taps.
    SetFlags(0);
    if (m_Picture) {
        m_Picture->SetFlags(0);
        // Sorted by the picture's Y plus half its height: Y 300 and height 40 give 320.
        SetZ(m_Picture->GetPosition().Y + m_Picture->GetSize().Y / 2.0f);
    }
    qe::CScene* scene = GetScene();
    qe::CSceneObject* arrow = scene ? scene->FindObject(Id("quest_item_arrow")) : nullptr;
    m_Arrow = arrow && arrow->GetType() == TypeImage ? static_cast<qe::CImageObject*>(arrow) : nullptr;
    if (m_Arrow && m_QuestObject == 1) {
        m_Arrow->SetFlags(static_cast<std::uint16_t>(m_Arrow->GetFlags() & ~FlagHidden));
        m_Arrow->SetAlpha(-1.0f);
        m_Arrow->SetZ(kFrontDepth);
        if (m_Picture) {
            const CPoint2f p = m_Picture->GetPosition(), s = m_Picture->GetSize();
            m_Arrow->SetPosition(p.X + s.X, p.Y - s.Y);
        }
    }
    Pulse();
}

// One cycle grows for 250 ms, shrinks for 250 ms and waits 2000 ms, the wait on the level timer if
// there is a view; its end calls Pulse again. Cancelling first keeps two cycles from scaling the
// picture together.
void CQuestItem::Pulse() {
    if (m_Action) m_Action->Cancel();
    m_Action = nullptr;
    if (!m_Picture) return;
    CLevelView* view = CLevelView::GetCurrent();
    using namespace qe::actions;
    auto* pulse = new CSequenceAction(new CScaleAction(m_Picture, 1.0f, 1.5f, 250),
                                      new CScaleAction(m_Picture, 1.5f, 1.0f, 250),
                                      new CDelayAction(2000, view ? view->GetLevelTimer() : nullptr));
    m_Action = RunAction(ActionHandle(pulse), [](CActionClient* c) { static_cast<CQuestItem*>(c)->Pulse(); });
}

bool CQuestItem::HitTest(const qe::CScenePoint& point) {
    if (HasAnyFlag(FlagHidden)) return false;
    // The setting is the full side of the square, with the right and lower edges left out: 60
    // around x 100 accepts 70 up to, but not including, 130.
    const float r = static_cast<float>(CGameConstants::GetInstance().tap_settings.product_tap_radius);
    const CPoint2f p = GetPosition();
    const float x = static_cast<float>(point.x), y = static_cast<float>(point.y);
    return x >= p.X - r / 2.0f && x < p.X + r / 2.0f && y >= p.Y - r / 2.0f && y < p.Y + r / 2.0f;
}

float CQuestItem::GetDepthOffset() const {
    const float height = m_Picture ? m_Picture->GetSize().Y : GetSize().Y;
    return CGameObject::GetDepthOffset() + height / 2.0f + kFrontDepth;
}

bool CQuestItem::OnTap(const qe::CScenePoint& point) {
    (void)point;
    PickUp();
    return true;
}

void CQuestItem::PickUp() {
    // Set before the tutorial and the effect player run, so that the item is already closed to
    // further taps.
    SetFlags(static_cast<std::uint16_t>(GetFlags() | FlagNoTap));
    if (m_QuestObject == 1)
        if (CTutorialManager* tutorial = CTutorialManager::GetExisting())
            if (TutorialStep* step = tutorial->GetStep("user_take_ring")) step->Complete();
    if (m_Action) m_Action->Cancel();
    m_Action = nullptr;
    if (m_Picture) m_Picture->SetAlpha(0.0f);
    if (m_Arrow) m_Arrow->SetFlags(static_cast<std::uint16_t>(m_Arrow->GetFlags() | FlagHidden));
    CLevelView* view = CLevelView::GetCurrent();
    CPoint2f from = GetPosition();
    // Half the size back from the picture's position: (200, 100) with size 40 by 20 gives (180,
    // 90), then turned into view coordinates for the player.
    if (m_Picture) from = m_Picture->GetPosition() - m_Picture->GetSize() * 0.5f;
    if (view) from = view->GetViewTransform().SceneToView(from);
    g_PlayEffect(view, from);
    PlayFieldSound("product_take");
    Remove();
}

void CQuestItem::Remove() {
    if (m_Action) m_Action->Cancel();
    m_Action = nullptr;
    SetFlags(static_cast<std::uint16_t>(GetFlags() | FlagHidden));
    if (CLevelView* view = CLevelView::GetCurrent()) view->RemoveQuestItem(this);
    // Called by its qualified name because this class's RemoveFromScene calls Remove, which would
    // recurse without end.
    CGameObject::RemoveFromScene();
}

}  // namespace game
