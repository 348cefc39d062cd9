/*
 * Turns a tap on a map object into a short pulse and then a call to the installed tap callback.
 * OnTap starts a scale sequence, RunAction files it in m_Running and passes it to the current map
 * view, and the view's finish report returns through OnActionFinished to OnPulseFinished. A set
 * m_Pulse marks a tap still being answered. The view holds the object as a plain address, so
 * m_Running must list whatever the destructor has to cancel. A house also swaps state children,
 * and the shown one gives its size, hit area and pulse target.
 */
#include "src/game/map/mapobject.h"

#include "src/game/base/gameconstants.h"
#include "src/game/map/mapview.h"

#include "qe/actions.h"
#include "qe/clipobject.h"

namespace game {

namespace {

using qe::actions::ActionHandle;

constexpr std::uint16_t kHideBits = qe::CSceneObject::FlagNoTap | qe::CSceneObject::FlagHidden;

// Hides a state child; a clip also stops.
void HideChild(qe::CSceneObject* child) {
    if (!child) return;
    child->SetFlags(child->GetFlags() | kHideBits);
    if (child->GetType() == qe::CSceneObject::TypeClip) static_cast<qe::CClipObject*>(child)->Stop();
}

}  // namespace

// ---- CMapObject

CMapObject::CMapObject(qe::CScene* scene) : qe::CGroupObject(scene) {}

CMapObject::CMapObject(const CMapObject& other) : qe::CGroupObject(other) {}

CMapObject::~CMapObject() {
    for (auto& [raw, running] : m_Running) running.action->Cancel();
    m_Running.clear();
}

bool CMapObject::HitRect(const qe::CSceneObject& object, const qe::CScenePoint& point) {
    if (object.HasAnyFlag(FlagHidden)) return false;
    const mwk::misc::CPoint2f size = object.GetSize();
    const mwk::misc::CPoint2f at = object.GetPosition();
    const int* margins = CGameConstants::GetInstance().tap_settings.map_tap_offsets;
    // Positions are centres, so half the size goes to each side. With size 100 x 60 at (200, 150)
    // and margins 10, 5, 10, 5, x runs from 140 up to but not including 260, and y from 115 to
    // 185.
    const float left = at.X - size.X / 2 - static_cast<float>(margins[0]);
    const float top = at.Y - size.Y / 2 - static_cast<float>(margins[1]);
    const float right = at.X + size.X / 2 + static_cast<float>(margins[2]);
    const float bottom = at.Y + size.Y / 2 + static_cast<float>(margins[3]);
    const float x = static_cast<float>(point.x), y = static_cast<float>(point.y);
    return left <= x && x < right && top <= y && y < bottom;
}

bool CMapObject::HitTest(const qe::CScenePoint& point) { return HitRect(*this, point); }

void CMapObject::SetPosition(float x, float y) {
    const mwk::misc::CPoint2f at = GetPosition();
    const float dx = x - at.X, dy = y - at.Y;
    for (qe::CSceneObject* child : GetChildren()) {
        const mwk::misc::CPoint2f p = child->GetPosition();
        child->SetPosition(p.X + dx, p.Y + dy);
    }
}

ActionHandle CMapObject::RunAction(qe::actions::CAction* action, Completion done) {
    ActionHandle handle(action);
    CMapView* view = CMapView::GetCurrent();
    if (!action || !view) return handle;
    // Filed before the view gets the action, so that a finish report finds its entry however early
    // it comes.
    m_Running[action] = Running{handle, std::move(done)};
    view->RunAction(action, [](std::uintptr_t self, const ActionHandle& finished) {
        reinterpret_cast<CMapObject*>(self)->OnActionFinished(finished);
    }, reinterpret_cast<std::uintptr_t>(this));
    return handle;
}

void CMapObject::OnActionFinished(const ActionHandle& action) {
    auto it = m_Running.find(action.Get());
    if (it == m_Running.end()) return;
    // The completion is moved out and its entry erased before the call, so it may start another
    // action on this object; no member is touched after it returns.
    Completion done = std::move(it->second.done);
    m_Running.erase(it);
    if (done) done(this);
}

void CMapObject::CancelAction(const ActionHandle& action) {
    if (!action) return;
    action->Cancel();
    // With the entry gone, a later finish report for this action is ignored.
    m_Running.erase(action.Get());
}

ActionHandle CMapObject::Pulse(Completion done) { return PulseChild(this, std::move(done)); }

ActionHandle CMapObject::PulseChild(qe::CSceneObject* object, Completion done) {
    // Both steps measure the size now: the second starts back at it and holds it.
    auto* grow = new qe::actions::CScaleAction(object, 1.3f, 70);
    auto* back = new qe::actions::CScaleAction(object, 1.0f, 70);
    return RunAction(new qe::actions::CSequenceAction(grow, back), std::move(done));
}

// ---- CMapHouseObject

CMapHouseObject::CMapHouseObject(qe::CScene* scene) : CMapObject(scene) {}

CMapHouseObject::CMapHouseObject(const CMapHouseObject& other)
    : CMapObject(other), m_Callback(other.m_Callback), m_User(other.m_User), m_Number(other.m_Number),
      m_State(other.m_State) {
    // The copy's own child in the place of the original's shown one.
    const auto& mine = GetChildren();
    const auto& theirs = other.GetChildren();
    // m_Shown of the original points at its own child, so the match goes by index: if theirs[1] is
    // shown, the copy takes mine[1]. Without a match it stays null.
    for (std::size_t i = 0; i < theirs.size() && i < mine.size(); ++i)
        if (theirs[i] == other.m_Shown) m_Shown = mine[i];
}

CMapHouseObject::~CMapHouseObject() { m_Pulse = ActionHandle(); }

bool CMapHouseObject::HitTest(const qe::CScenePoint& point) {
    if (HasAnyFlag(FlagHidden) || !m_Shown) return false;
    return m_Shown->HitTest(point);
}

mwk::misc::CPoint2f CMapHouseObject::GetSize() const {
    return m_Shown ? m_Shown->GetSize() : CMapObject::GetSize();
}

bool CMapHouseObject::OnTap(const qe::CScenePoint&) {
    // Set from the tap until OnPulseFinished, so one pulse gives one callback.
    if (m_Pulse) return true;
    if (!m_Shown) {
        OnPulseFinished();
        return true;
    }
    m_Pulse = PulseChild(m_Shown, [](CMapObject* self) { static_cast<CMapHouseObject*>(self)->OnPulseFinished(); });
    // Without a map view the pulse never runs: the tap goes through at once.
    if (!CMapView::GetCurrent()) OnPulseFinished();
    return true;
}

bool CMapHouseObject::OnPulseFinished() {
    // Cleared before the callback, so the house already takes taps again while the callback runs.
    m_Pulse = ActionHandle();
    return m_Callback ? m_Callback(this, m_User) : false;
}

void CMapHouseObject::SetTapCallback(TapCallback callback, void* user) {
    m_Callback = callback;
    m_User = user;
    SetFlags(GetFlags() & ~FlagNoTap);
}

void CMapHouseObject::SetNumber(int number) {
    m_Number = number;
    // m_State and m_Shown stay as they are, so set the number before the first state: repeating
    // the current state afterwards returns early and shows nothing.
    HideChild(FindChild(Id("level_0")));
    HideChild(FindChild(Id("level_1")));
}

void CMapHouseObject::SetState(int state) {
    if (state == m_State) return;
    m_State = state;
    HideChild(m_Shown);
    // Any state other than 1 picks "level_0".
    m_Shown = FindChild(Id(state == 1 ? "level_1" : "level_0"));
    if (!m_Shown) return;
    m_Shown->SetFlags(m_Shown->GetFlags() & ~kHideBits);
    if (m_Shown->GetType() == TypeClip) static_cast<qe::CClipObject*>(m_Shown)->Play();
}

// ---- CMapStoneObject

CMapStoneObject::CMapStoneObject(qe::CScene* scene) : CMapObject(scene) {}

CMapStoneObject::CMapStoneObject(const CMapStoneObject& other)
    : CMapObject(other), m_Callback(other.m_Callback), m_User(other.m_User), m_Number(other.m_Number) {}

CMapStoneObject::~CMapStoneObject() { m_Pulse = ActionHandle(); }

bool CMapStoneObject::OnTap(const qe::CScenePoint&) {
    if (m_Pulse) return true;
    // Pulses the whole group, since a stone has no state children to choose from.
    m_Pulse = Pulse([](CMapObject* self) { static_cast<CMapStoneObject*>(self)->OnPulseFinished(); });
    if (!CMapView::GetCurrent()) OnPulseFinished();
    return true;
}

bool CMapStoneObject::OnPulseFinished() {
    m_Pulse = ActionHandle();
    return m_Callback ? m_Callback(this, m_User) : false;
}

}  // namespace game
