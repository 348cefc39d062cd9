// The quest object that a level with a quest drops on the field once its goals are reached:
// a clone of the scene prototype "quest_item" whose child "quest_item" shows the quest
// object's picture; it pulses to draw attention (and, for quest object 1, an arrow points
// at it). A tap picks it up: the item fades out, the quest item effect plays from its place,
// and when that ends the level is won. Main thread only.
//
//     game::CQuestItem::Drop(scene, area->GetCenter());
#pragma once

#include "src/game/level/gameobject.h"

#include "qe/action.h"

namespace qe {
class CImageObject;
}

namespace game {

class CLevelView;

class CQuestItem : public CGameObject {
public:
    // Plays the quest item effect from a view point; when it is over the level is won. The
    // level window sets its own; until then the default ends the level as won at once.
    using EffectPlayer = void (*)(CLevelView* view, const mwk::misc::CPoint2f& from);

    explicit CQuestItem(qe::CScene* scene) : CGameObject(scene) {}
    // The game object part; no picture, arrow or actions yet.
    CQuestItem(const CQuestItem& other) : CGameObject(other) {}

    qe::CSceneObject* Clone() const override { return new CQuestItem(*this); }
    // The square of side "product_tap_radius" around the item; nothing while hidden.
    bool HitTest(const qe::CScenePoint& point) override;
    // Picks the item up; always handled.
    bool OnTap(const qe::CScenePoint& point) override;
    // In front of the field objects.
    float GetDepthOffset() const override;
    void RemoveFromScene() override { Remove(); }

    // Clones the scene's "quest_item" at the point, adds it and registers it with the current
    // controller; null when the scene has no such prototype.
    static CQuestItem* Drop(qe::CScene* scene, mwk::misc::CPoint2f point);
    void Init(const mwk::misc::CPoint2f& point);
    void PickUp();
    // Stops, hides, unregisters and leaves the scene.
    void Remove();

    // The quest object of the level (its record's "object_id"), read by Init.
    int GetQuestObject() const { return m_QuestObject; }
    qe::CImageObject* GetPicture() const { return m_Picture; }
    qe::CImageObject* GetArrow() const { return m_Arrow; }
    bool IsPulsing() const { return static_cast<bool>(m_Action); }

    // Null: the default (the controller's won end at once).
    static void SetEffectPlayer(EffectPlayer player);

private:
    void Pulse();

    qe::CImageObject* m_Picture = nullptr;  // a child
    qe::actions::ActionHandle m_Action;      // the attention pulse
    qe::CImageObject* m_Arrow = nullptr;     // the scene's, not owned
    int m_QuestObject = 0;
};

}  // namespace game
