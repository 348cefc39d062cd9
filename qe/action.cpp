/*
 * Runs timed actions on scene objects and widgets. CTarget hides which of the two is being
 * changed, CAction measures time on a timer group, and CActionList moves actions from pending to
 * active and drops them once cancelled or finished. An action has to be started before its elapsed
 * time means anything, either through Add or by a later call to Start.
 */
#include "qe/action.h"

#include "engine/gui/basewidget.h"
#include "qe/level.h"
#include "qe/scene.h"
#include "qe/sceneobject.h"

#include <algorithm>
#include <cmath>

namespace qe::actions {

mwk::core::CTimeSystem::CTimerGroup* ActionsTimerGroup() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    mwk::core::CTimeSystem::CTimerGroup* group = time->FindGroup("qe_actions");
    return group ? group : time->CreateGroup("qe_actions");
}

// Setters reach both the object and the widget when both are set, getters prefer the object, and
// an empty target does nothing.
void CTarget::SetPosition(const mwk::misc::CPoint2f& p) const {
    if (object) object->SetPosition(p.X, p.Y);
    if (widget) widget->SetPosXY(p.X, p.Y);
}

mwk::misc::CPoint2f CTarget::GetPosition() const {
    if (object) return object->GetPosition();
    if (widget) return widget->GetPos();
    return {};
}

void CTarget::SetAlpha(float alpha) const {
    if (object) object->SetAlpha(alpha);
    if (widget) {
        mwk::misc::CColor c = widget->GetColor();
        // Alpha 0.5 becomes 127. Values above 1 are kept, and the clamp only keeps the cast within
        // 16 bits: 200 gives 51000, stored as 32767.
        const double a = std::trunc(static_cast<double>(alpha) * 255.0);
        c.a = static_cast<std::int16_t>(std::isnan(a) ? 0.0 : std::clamp(a, -32768.0, 32767.0));
        widget->SetColor(c);
    }
}

void CTarget::SetSize(const mwk::misc::CPoint2f& size) const {
    if (object) object->SetSize(size.X, size.Y);
    if (widget) widget->SetSize(size.X, size.Y);
}

mwk::misc::CPoint2f CTarget::GetSize() const {
    if (object) return object->GetSize();
    if (widget) return {widget->GetSize().width, widget->GetSize().height};
    return {};
}

mwk::core::CTimeSystem::CTimerGroup* CTarget::TimerGroup() const {
    if (object && object->GetScene() && object->GetScene()->GetLevel() &&
        object->GetScene()->GetLevel()->GetTimerGroup())
        return object->GetScene()->GetLevel()->GetTimerGroup();
    return ActionsTimerGroup();
}

CAction::CAction(mwk::core::CTimeSystem::CTimerGroup* group) : m_Group(group ? group : ActionsTimerGroup()) {}

std::uint32_t CAction::GetTimerTime() const { return static_cast<std::uint32_t>(m_Group->m_Time); }

std::uint32_t CAction::Start(std::uint32_t time) {
    // Zero stands for the current time of the group.
    m_StartTime = time != 0 ? time : GetTimerTime();
    m_LastUpdate = m_StartTime;
    return m_StartTime;
}

void CAction::Finish() {
    m_Finished = 1;
    Apply();
}

void CAction::Update() {
    const std::uint32_t now = GetTimerTime();
    // Unsigned subtraction survives a timer wrap: from 0xFFFFFFF0 to 0x10 gives 32.
    m_Delta = static_cast<std::int32_t>(now - m_LastUpdate);
    m_LastUpdate = now;
}

std::int32_t CAction::GetElapsed() const { return static_cast<std::int32_t>(GetTimerTime() - m_StartTime); }

bool CAction::IsTimeOver() const {
    // In 64 bits: a duration of 0x7FFFFFFF must not wrap past now.
    return static_cast<std::uint64_t>(m_StartTime) + m_Duration < GetTimerTime();
}

ActionHandle CActionList::Add(CAction* action, CAction::Callback callback, std::uintptr_t userData, bool startNow) {
    ActionHandle handle(action);
    if (!action) return handle;
    action->SetCallback(std::move(callback), userData);
    m_Pending.push_back(handle);
    if (startNow) action->Start(0);
    return handle;
}

void CActionList::Update() {
    // Actions added by a callback during the loop wait in m_Pending until the next Update, so the
    // list being walked does not grow.
    m_Active.splice(m_Active.end(), m_Pending);
    for (auto it = m_Active.begin(); it != m_Active.end();) {
        const ActionHandle action = *it;  // held while it is handled
        // Cancelling wins over finishing: an action that is both gets Stop and no callback.
        if (action->IsCancelled()) {
            action->Stop();
            it = m_Active.erase(it);
        } else if (action->IsFinished()) {
            // User data of 0 means the callback is not called.
            if (action->GetCallback() && action->GetUserData() != 0) action->GetCallback()(action->GetUserData(), action);
            it = m_Active.erase(it);
        } else {
            // An action that finishes in this call is reported and removed on the next pass.
            action->Update();
            ++it;
        }
    }
}

}  // namespace qe::actions
