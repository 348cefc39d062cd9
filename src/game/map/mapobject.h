// The world map's scene objects beyond plain images and clips: the common base CMapObject
// (its running actions, the tap rectangle with the configured margins, the tap pulse) and
// the production houses, stones and the cloud layer. Markers (mapmissionobject.h) and
// avatars (mapavatarobject.h) derive from the same base. The scene makes them by class key
// (mapobjects.h); the map view (mapview.h) finds them by id, wires their taps and runs
// their actions on its own list. Main thread only.
#pragma once

#include "qe/action.h"
#include "qe/groupobject.h"

#include <functional>
#include <map>

namespace game {

class CMapObject : public qe::CGroupObject {
public:
    // Called with the object once an action started through RunAction has finished.
    using Completion = std::function<void(CMapObject*)>;
    // The tap callbacks the map view installs: (object, user data) -> consumed.
    using TapCallback = bool (*)(CMapObject* object, void* user);

    explicit CMapObject(qe::CScene* scene);
    // The children are cloned; running actions stay with the original.
    CMapObject(const CMapObject& other);
    // Cancels every running action, so none calls back into a deleted object.
    ~CMapObject() override;

    // Never for a hidden object (flag 2); else the rectangle of size and centre position,
    // widened by "tap_settings"/"map_tap_offsets" (left top right bottom), half-open.
    bool HitTest(const qe::CScenePoint& point) override;
    qe::CSceneObject* Clone() const override { return new CMapObject(*this); }
    // Moves every child by the new point minus the current position.
    void SetPosition(float x, float y) override;
    bool OnTap(const qe::CScenePoint&) override { return false; }

    // Runs the action on the map view's list and calls `done` with this object when it has
    // finished. Without a map view nothing runs and `done` is never called.
    qe::actions::ActionHandle RunAction(qe::actions::CAction* action, Completion done);
    // Grows the object to 1.3 times its size over 70 ms, then puts it back at its size and
    // holds it for another 70 ms.
    qe::actions::ActionHandle Pulse(Completion done);
    qe::actions::ActionHandle PulseChild(qe::CSceneObject* object, Completion done);
    // Cancels an action started through RunAction; its completion is never called.
    void CancelAction(const qe::actions::ActionHandle& action);
    std::size_t GetRunningActionCount() const { return m_Running.size(); }

protected:
    // The base rectangle test of any object against the configured margins.
    static bool HitRect(const qe::CSceneObject& object, const qe::CScenePoint& point);

private:
    struct Running {
        qe::actions::ActionHandle action;
        Completion done;
    };
    void OnActionFinished(const qe::actions::ActionHandle& action);

    std::map<qe::actions::CAction*, Running> m_Running;
};

// A production house: state children "level_0" (closed) and "level_1" (open); a tap
// pulses the shown child and calls the tap callback once the pulse is over.
class CMapHouseObject : public CMapObject {
public:
    explicit CMapHouseObject(qe::CScene* scene);
    CMapHouseObject(const CMapHouseObject& other);
    ~CMapHouseObject() override;

    qe::CSceneObject* Clone() const override { return new CMapHouseObject(*this); }
    // The shown state child's; false without one.
    bool HitTest(const qe::CScenePoint& point) override;
    // The shown state child's size; the group's without one.
    mwk::misc::CPoint2f GetSize() const override;
    // True; a tap during the pulse is swallowed. Without a shown child the callback runs at
    // once (a pulse of nothing would swallow the tap).
    bool OnTap(const qe::CScenePoint& point) override;

    // Stores them and makes the house tappable.
    void SetTapCallback(TapCallback callback, void* user);
    int GetNumber() const { return m_Number; }
    // Stores it and hides both state children (stopping a clip).
    void SetNumber(int number);
    // 0 closed, 1 open; the same state again changes nothing.
    void SetState(int state);
    int GetState() const { return m_State; }
    qe::CSceneObject* GetShownChild() const { return m_Shown; }

private:
    bool OnPulseFinished();

    TapCallback m_Callback = nullptr;
    void* m_User = nullptr;
    qe::CSceneObject* m_Shown = nullptr;  // one of our children, or null
    int m_Number = 0;
    int m_State = -1;
    qe::actions::ActionHandle m_Pulse;
};

// A stone that blocks the way: a tap pulses it and then calls the tap callback.
class CMapStoneObject : public CMapObject {
public:
    explicit CMapStoneObject(qe::CScene* scene);
    CMapStoneObject(const CMapStoneObject& other);
    ~CMapStoneObject() override;

    qe::CSceneObject* Clone() const override { return new CMapStoneObject(*this); }
    // True; a tap during the pulse is swallowed.
    bool OnTap(const qe::CScenePoint& point) override;
    void SetTapCallback(TapCallback callback, void* user) {
        m_Callback = callback;
        m_User = user;
    }
    int GetNumber() const { return m_Number; }
    void SetNumber(int number) { m_Number = number; }

private:
    bool OnPulseFinished();

    TapCallback m_Callback = nullptr;
    void* m_User = nullptr;
    int m_Number = 0;
    qe::actions::ActionHandle m_Pulse;
};

// The cloud layer: the map view moves it for the parallax.
class CMapCloudObject : public CMapObject {
public:
    explicit CMapCloudObject(qe::CScene* scene) : CMapObject(scene) {}
    qe::CSceneObject* Clone() const override { return new CMapCloudObject(*this); }
};

}  // namespace game
