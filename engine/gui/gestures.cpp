/*
 * Runs two small state machines over touch points, one for drags and one for taps. The drag
 * recogniser reports to its target straight from the touch calls, while the tap recogniser hands
 * them to an inner core and hears back through delegate calls, copying the core's state into its
 * own. Both need a begin from the possible state to report anything, and once finished they wait
 * for Reset.
 */
#include "engine/gui/gestures.h"

#include <cmath>

namespace mwk::gui::gestures {

namespace {

// Coordinates are widened before the subtraction, so the differences cannot overflow. Callers
// compare with squared limits and need no root: (0, 0) to (6, 8) gives 100, which is not yet
// beyond a limit of 100.
std::int64_t SquaredDistance(CPoint2i a, CPoint2i b) {
    const std::int64_t dx = static_cast<std::int64_t>(a.x) - b.x, dy = static_cast<std::int64_t>(a.y) - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

// ---- Drag ----

void CDragGestureRecognizer::Reset() {
    m_State = GS_POSSIBLE;
    m_Start = m_Last = CPoint2i();
    m_LastTime = 0;
    m_Speed = 0.0f;
}

// A failed recogniser falls to the default and so reports phase 0, a cancelled drag.
int CDragGestureRecognizer::Phase() const {
    switch (m_State) {
        case 1: return 1;
        case 2:
        case 6: return 2;
        case 3: return 3;
        default: return 0;
    }
}

void CDragGestureRecognizer::Report(float speed) {
    if (m_Target) m_Target->OnDragGesture(m_Last, speed, Phase());
}

// Must see the old m_Last and m_LastTime, so both are replaced at the end. Two events with the
// same time keep the previous speed instead of dividing by zero. 30 pixels in 10 ms give sqrt(900
// / 100) = 3.
void CDragGestureRecognizer::UpdateSpeed(CPoint2i p, std::uint32_t time) {
    if (time != m_LastTime) {
        // In 64-bit and floating point: a long gap gives a small finite speed.
        const double dt = static_cast<double>(static_cast<std::int64_t>(time) - static_cast<std::int64_t>(m_LastTime));
        m_Speed = static_cast<float>(std::sqrt(static_cast<double>(SquaredDistance(m_Last, p)) / (dt * dt)));
    }
    m_Last = p;
    m_LastTime = time;
}

void CDragGestureRecognizer::OnTouchBegin(const CPoints& points, std::uint32_t time) {
    // A begin during an unfinished drag fails it without a report; being finished, it is then
    // reset by the root at the next begin.
    if (points.size() != 1 || m_State != GS_POSSIBLE) {
        m_State = GS_FAILED;
        return;
    }
    m_Start = m_Last = points[0];
    m_LastTime = time;
    m_Speed = 0.0f;
    m_State = GS_BEGAN;
    Report(0.0f);
}

void CDragGestureRecognizer::OnTouchMove(const CPoints& points, std::uint32_t time) {
    if (points.size() != 1) {
        m_State = GS_FAILED;
    } else {
        // Measured from the press point, not the last one, and never undone: a drag that returns
        // to its start is still moving.
        if (m_State == GS_BEGAN && SquaredDistance(m_Start, points[0]) > m_Threshold) m_State = GS_MOVING;
        UpdateSpeed(points[0], time);
    }
    // Moves without a press, in the possible state, refresh the speed but are not reported.
    if (m_State != GS_POSSIBLE && m_State != GS_BEGAN) Report(m_Speed);
}

void CDragGestureRecognizer::OnTouchEnd(const CPoints& points, std::uint32_t time) {
    const std::int32_t old = m_State;
    if (points.size() == 1) {
        m_State = GS_ENDED;
        UpdateSpeed(points[0], time);
    } else {
        m_State = GS_FAILED;
    }
    // An end without a begin is silent. A press that never passed the threshold still reports its
    // end, to match the phase 1 sent at the press.
    if (old != GS_POSSIBLE) Report(m_Speed);
}

// ---- Tap core ----

namespace _private {

void CTapRecognizer::Changed() {
    if (m_Delegate) m_Delegate->OnStateChanged(this);
}

// Each point is measured against its nearest start point. Without start points nothing counts as
// too far, so moves before a press do not fail the core.
bool CTapRecognizer::MovedTooFar(const CPoints& points) const {
    for (const CPoint2i& p : points) {
        const CPoint2i* nearest = nullptr;
        std::int64_t best = 0;
        for (const CPoint2i& s : m_StartPoints) {
            const std::int64_t d = SquaredDistance(s, p);
            if (!nearest || d < best) {
                nearest = &s;
                best = d;
            }
        }
        if (nearest && best > m_MaxDistance) return true;
    }
    return false;
}

void CTapRecognizer::OnTouchBegin(const CPoints& points, std::int32_t time) {
    m_StartPoints = points;
    m_StartTime = time;
    m_State = GS_BEGAN;
    Changed();
}

void CTapRecognizer::OnTouchMove(const CPoints& points, std::int32_t time) {
    const std::int64_t elapsed = static_cast<std::int64_t>(time) - m_StartTime;
    if (elapsed > m_MaxDuration || MovedTooFar(points)) {
        m_State = GS_FAILED;
        Changed();
    }
}

void CTapRecognizer::OnTouchEnd(const CPoints& points, std::int32_t time) {
    const std::int64_t elapsed = static_cast<std::int64_t>(time) - m_StartTime;
    m_State = (elapsed > m_MaxDuration || points.empty() || MovedTooFar(points)) ? GS_FAILED : GS_MOVING;
    Changed();
    // The state is read again because the delegate may have changed it during Changed.
    if (m_State == GS_MOVING && m_Delegate) m_Delegate->OnRecognized(this, m_StartPoints, time);
}

// Leaves m_State as it is; the owner sets it separately.
void CTapRecognizer::Reset() {
    m_StartTime = -1;
    m_StartPoints.clear();
}

}  // namespace _private

// ---- Tap ----

CTapGestureRecognizer::CTapGestureRecognizer() : CBaseGestureRecognizer("CTapGestureRecognizer", 2) {
    m_Core.SetDelegate(this);
}

void CTapGestureRecognizer::OnTouchBegin(const CPoints& points, std::uint32_t) { m_Core.OnTouchBegin(points, 0); }
void CTapGestureRecognizer::OnTouchMove(const CPoints& points, std::uint32_t) { m_Core.OnTouchMove(points, 0); }
void CTapGestureRecognizer::OnTouchEnd(const CPoints& points, std::uint32_t) { m_Core.OnTouchEnd(points, 0); }

void CTapGestureRecognizer::Reset() {
    m_State = GS_POSSIBLE;
    m_Core.Reset();
    m_Core.SetState(GS_POSSIBLE);
}

// Mirrors the core's state, so that IsFinished on the outer recogniser also sees a failure found
// by the core.
void CTapGestureRecognizer::OnStateChanged(_private::CTapRecognizer* core) {
    if (core == &m_Core) m_State = core->GetState();
}

void CTapGestureRecognizer::OnRecognized(_private::CTapRecognizer* core, const CPoints& startPoints, std::int32_t) {
    if (core != &m_Core) return;
    // An end without a begin arrives here with no start points, and then no tap is reported.
    if (m_Target && !startPoints.empty()) m_Target->OnTapGesture(startPoints[0]);
    m_State = GS_ENDED;
    // SetState does not notify the delegate, so the outer state and the core's are each set to
    // ended.
    m_Core.SetState(GS_ENDED);
}

}  // namespace mwk::gui::gestures
