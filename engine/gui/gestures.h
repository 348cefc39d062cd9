// Gesture recognisers: the left button and the pointer, as one touch point in client
// pixels with the message time in milliseconds, turned into taps and drags. The GUI root
// feeds them and is called back (IGestureTarget) with the point, which it maps into GUI
// coordinates and sends down the widget tree. A tap is reported at the press point when
// the button comes up (within 10 pixels; the tap core is given time 0, so a long hold is
// still a tap); a drag reports phase 1 at the press, 2 on each move beyond 10 pixels and
// 3 at the release. Main thread only.
#pragma once

#include "engine/gui/basewidget.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mwk::gui {

// Where recognisers report (the GUI root); points in client pixels.
class IGestureTarget {
public:
    virtual ~IGestureTarget() = default;
    virtual void OnTapGesture(CPoint2i point) = 0;
    // speed in pixels per millisecond; phase 1 began, 2 moved, 3 ended, 0 cancelled
    virtual void OnDragGesture(CPoint2i point, float speed, int phase) = 0;
};

namespace gestures {

using CPoints = std::vector<CPoint2i>;

enum EGestureState : std::int32_t {
    GS_POSSIBLE = 0,
    GS_BEGAN = 1,
    GS_ENDED = 3,
    GS_FAILED = 5,
    GS_MOVING = 6,  // a drag beyond its threshold, or a tap recognised and not yet reported
};

class CBaseGestureRecognizer {
public:
    CBaseGestureRecognizer(std::string name, std::int32_t kind) : m_Name(std::move(name)), m_Kind(kind) {}
    virtual ~CBaseGestureRecognizer() = default;
    virtual void OnTouchBegin(const CPoints& points, std::uint32_t time) {
        (void)points;
        (void)time;
    }
    virtual void OnTouchMove(const CPoints& points, std::uint32_t time) {
        (void)points;
        (void)time;
    }
    virtual void OnTouchEnd(const CPoints& points, std::uint32_t time) {
        (void)points;
        (void)time;
    }
    virtual void Update() {}
    virtual void Reset() { m_State = GS_POSSIBLE; }

    std::int32_t GetState() const { return m_State; }
    // 3, 4 and 5: no move, end or update until the next touch begin resets it.
    bool IsFinished() const { return m_State == 3 || m_State == 4 || m_State == 5; }
    const std::string& GetName() const { return m_Name; }
    std::int32_t GetKind() const { return m_Kind; }
    void SetTarget(IGestureTarget* target) { m_Target = target; }

protected:
    std::int32_t m_State = GS_POSSIBLE;
    std::string m_Name;
    std::int32_t m_Kind;
    IGestureTarget* m_Target = nullptr;  // the GUI root that owns the recogniser
};

class CDragGestureRecognizer : public CBaseGestureRecognizer {
public:
    CDragGestureRecognizer() : CBaseGestureRecognizer("CDragGestureRecognizer", 4) {}
    void OnTouchBegin(const CPoints& points, std::uint32_t time) override;
    void OnTouchMove(const CPoints& points, std::uint32_t time) override;
    void OnTouchEnd(const CPoints& points, std::uint32_t time) override;
    void Reset() override;
    float GetSpeed() const { return m_Speed; }

private:
    void UpdateSpeed(CPoint2i p, std::uint32_t time);
    int Phase() const;
    void Report(float speed);

    CPoint2i m_Start;
    CPoint2i m_Last;
    std::uint32_t m_LastTime = 0;
    float m_Speed = 0.0f;
    std::int32_t m_Threshold = 100;  // squared pixels
};

namespace _private {

// The tap core: decides whether a touch was a tap and tells its delegate.
class CTapRecognizer {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void OnRecognized(CTapRecognizer* core, const CPoints& startPoints, std::int32_t time) {
            (void)core;
            (void)startPoints;
            (void)time;
        }
        virtual void OnStateChanged(CTapRecognizer* core) { (void)core; }
    };

    virtual ~CTapRecognizer() = default;
    virtual void OnTouchBegin(const CPoints& points, std::int32_t time);
    virtual void OnTouchMove(const CPoints& points, std::int32_t time);
    virtual void OnTouchEnd(const CPoints& points, std::int32_t time);
    virtual void Reset();

    void SetDelegate(Delegate* d) { m_Delegate = d; }
    std::int32_t GetState() const { return m_State; }
    void SetState(std::int32_t state) { m_State = state; }

private:
    bool MovedTooFar(const CPoints& points) const;
    void Changed();

    Delegate* m_Delegate = nullptr;
    std::int32_t m_State = GS_POSSIBLE;
    CPoints m_StartPoints;
    std::int32_t m_StartTime = -1;
    std::int32_t m_MaxDuration = 100;  // ms
    std::int32_t m_MaxDistance = 100;  // squared pixels
};

}  // namespace _private

class CTapGestureRecognizer : public CBaseGestureRecognizer, public _private::CTapRecognizer::Delegate {
public:
    CTapGestureRecognizer();
    void OnTouchBegin(const CPoints& points, std::uint32_t time) override;
    void OnTouchMove(const CPoints& points, std::uint32_t time) override;
    void OnTouchEnd(const CPoints& points, std::uint32_t time) override;
    void Update() override {}
    void Reset() override;
    void OnRecognized(_private::CTapRecognizer* core, const CPoints& startPoints, std::int32_t time) override;
    void OnStateChanged(_private::CTapRecognizer* core) override;

private:
    _private::CTapRecognizer m_Core;
};

}  // namespace gestures
}  // namespace mwk::gui
