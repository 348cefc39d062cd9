// The marker of one mission on the world map: a group of images and clips cloned from the
// scene prototype "mission_state" that shows the mission closed ("close"), current ("new",
// then "current") or open ("open"), a star pair "star_k_m_off"/"star_k_m_on" for each of
// the mission's m levels, and, while open or current, the number label "mid_burd_<mission>" of the
// scene group "midle_burb". The map view sets its mission once and its state every frame;
// a change starts the animations, and the delayed ones only while the world map window is
// the root window. Main thread only.
#pragma once

#include "src/game/map/mapobject.h"
#include "src/game/ui/clipkeycallback.h"

namespace game {

class CMapMissionObject : public CMapObject {
public:
    enum State { StateClosed = 0, StateCurrent = 1, StateOpen = 2 };

    explicit CMapMissionObject(qe::CScene* scene);
    // A marker cloned from the prototype: its first refresh shows "current" at once.
    CMapMissionObject(const CMapMissionObject& other);
    ~CMapMissionObject() override;

    qe::CSceneObject* Clone() const override { return new CMapMissionObject(*this); }
    // Moves every child by the new point minus the close image's position.
    void SetPosition(float x, float y) override;
    // The close image's; zeros without one.
    mwk::misc::CPoint2f GetPosition() const override;
    mwk::misc::CPoint2f GetSize() const override;
    // Pulses "current" (state 1), "open" (state 2) or "close", then calls the tap callback;
    // a tap during the pulse is swallowed. True.
    bool OnTap(const qe::CScenePoint& point) override;
    // The group's loading; once loaded, the clips are placed against the close image as
    // they stand against "current" in the prototype, and (the scene opened again) an opening
    // still to finish plays anew while revealed stars keep their last pose.
    bool LoadResources() override;

    void SetTapCallback(TapCallback callback, void* user) {
        m_Callback = callback;
        m_User = user;
    }
    // Stores it and looks the number label up (silently).
    void SetMission(int mission);
    int GetMission() const { return m_Mission; }
    // Stars are capped at the level count; state 2 without stars is shown as current. A
    // change refreshes the marker; the same values again change nothing.
    void SetState(int state, int stars, int levelCount);
    int GetState() const { return m_State; }
    int GetStars() const { return m_Stars; }
    int GetLevelCount() const { return m_LevelCount; }

private:
    void Refresh();
    void ShowCurrent();
    // The "new" clip rewound, held on its first pose and bound to its key point.
    void HoldOpening();
    // The "new" clip played 500 ms later while the map is the root window (the key point then
    // shows "current").
    void StartOpeningLater();
    // The delayed reveal of star k of m.
    void RevealStar(int k, int m);
    bool OnPulseFinished();
    // Runs `what` after `ms` on the map window when it is the application's root window;
    // false when it is not.
    bool RunWhenMapIsRoot(int ms, std::function<void()> what);
    qe::CSceneObject* Child(const char* id) const { return FindChild(Id(id)); }
    // The child "close" (looked up for a marker made from a record rather than cloned).
    qe::CSceneObject* CloseImage() const { return m_Close ? m_Close : Child("close"); }

    TapCallback m_Callback = nullptr;
    CClipKeyCallback m_KeyCallback;
    void* m_User = nullptr;
    int m_State = -1;  // no state shown yet: the first SetState refreshes
    int m_Stars = 0;
    int m_LevelCount = 0;
    int m_Mission = 0;
    bool m_FirstRefresh = false;
    qe::CSceneObject* m_Close = nullptr;       // our child "close"
    qe::CSceneObjectHandle m_NumberLabel;  // a scene image, not ours
    qe::actions::ActionHandle m_Pulse;
};

}  // namespace game
