// A field object that runs timed scene actions and can be dropped into the level from above:
// StartDrop puts it in front of everything standing (drop state 1), the class then moves it
// down and calls OnLanded, which plays its landing sound and puts it back into depth order
// (drop state 2). An object placed by the scene file stays in state 0 and never counts as
// landed. A copy starts with the defaults (fall speed 1, "house_landing", state 0).
// Objects leave through RemoveFromScene; the scene deletes them at its next update.
// Main thread only.
#pragma once

#include "src/game/level/gamezobject.h"
#include "src/game/ui/actionclient.h"

#include "engine/core/fixedstring.h"

namespace game {

class CGameObject : public CGameZObject, public CActionClient {
public:
    enum DropState : int { kPlaced = 0, kFalling = 1, kLanded = 2 };

    explicit CGameObject(qe::CScene* scene) : CGameZObject(scene) {}
    // The group with its children; the drop fields start over.
    CGameObject(const CGameObject& other) : CGameZObject(other), CActionClient() {}

    qe::CSceneObject* Clone() const override { return new CGameObject(*this); }

    virtual void MoveTo(float x, float y) { SetPosition(x, y); }
    // Auto depth off, state 1, z above everything standing on the field.
    virtual void StartDrop();
    // State 2, auto depth on, the landing sound (an empty name plays nothing).
    virtual void OnLanded();
    // Queued: the scene deletes the object at its next update (also one whose insert is
    // still queued).
    virtual void RemoveFromScene();
    // OnLanded without the landing sound: for an object that stood there all along.
    void LandQuietly();
    virtual bool IsLanded() const { return m_DropState == kLanded; }

    int GetDropState() const { return m_DropState; }
    float GetFallSpeed() const { return m_FallSpeed; }
    void SetFallSpeed(float speed) { m_FallSpeed = speed; }
    const mwk::core::CFixedString88& GetLandingSound() const { return m_LandingSound; }
    void SetLandingSound(const char* sound) { m_LandingSound.Assign(sound ? sound : ""); }

private:
    float m_FallSpeed = 1.0f;  // scene units per ms at the start of the fall
    mwk::core::CFixedString88 m_LandingSound{"house_landing"};
    int m_DropState = kPlaced;
};

// Plays a sound of the game with every optional setting at its default; an empty name or a
// missing audio manager plays nothing. The handle, 0 when nothing plays.
int PlayFieldSound(const char* id);

}  // namespace game
