/*
 * Makes a list of owned objects act as one scene object. InitFromRecord or AddChild fills
 * m_Children, and the overrides pass their work on to that list. Its order carries meaning: taps
 * are tried from front to back, drawing runs from back to front, resources load in list order, and
 * position, size and angle are read from the first child. The typed lookups search the same list
 * and fall back to a default object.
 */
#include "qe/groupobject.h"

#include "engine/core/shellservices.h"
#include "qe/clipobject.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/levelrecords.h"
#include "qe/scene.h"
#include "qe/sceneobjectstate.h"

namespace qe {

CGroupObject::CGroupObject(CScene* scene) : CSceneObject(scene) {}

CGroupObject::CGroupObject(const CGroupObject& other) : CSceneObject(other) {
    m_Children.reserve(other.m_Children.size());
    // Clone is virtual and allocates, so a copy keeps the child's own type and the two groups'
    // destructors delete different objects.
    for (const CSceneObject* child : other.m_Children) m_Children.push_back(child->Clone());
}

CGroupObject::~CGroupObject() {
    for (CSceneObject* child : m_Children) delete child;
}

void CGroupObject::InitFromRecord(const unsigned char* record) {
    CSceneObject::InitFromRecord(record);
    if (!record || !GetScene()) return;
    const unsigned char* part = records::KindPart(record);
    const std::uint32_t count = records::U32(part + records::kGroupChildCount);
    const unsigned char* cursor = part + records::kGroupChildren;
    m_Children.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The loop does not move cursor itself: CreateObjectFromRecord has to advance it to the
        // next nested record. A null result is left out, so m_Children can end up shorter than
        // count.
        if (CSceneObject* child = GetScene()->CreateObjectFromRecord(cursor)) m_Children.push_back(child);
    }
}

// The group's destructor deletes its entries, so a child must be added only once and to one group
// only.
void CGroupObject::AddChild(CSceneObject* child) {
    if (child) m_Children.push_back(child);
}

mwk::res::ResultCode CGroupObject::GetAssetDependencies(std::list<Id>& ids, const Id&) {
    for (CSceneObject* child : m_Children) {
        // Stops at the first failure; ids added before it stay in the list. The caller's filter is
        // not used.
        if (child->GetAssetDependencies(ids, Id()) != mwk::res::kResultOk) return 0x80000000u;
    }
    return mwk::res::kResultOk;
}

void CGroupObject::Update() {
    for (CSceneObject* child : m_Children) child->Update();
}

bool CGroupObject::HitTest(const CScenePoint& point) {
    // Runs in the opposite order to Render, so the topmost child is tried first. Having even one
    // of the three flags is enough to pass a child over.
    for (CSceneObject* child : m_Children) {
        if (!child->HasAnyFlag(FlagNoTap | FlagHidden | FlagExcluded) && child->HitTest(point)) return true;
    }
    return false;
}

void CGroupObject::SetPosition(float x, float y) {
    for (CSceneObject* child : m_Children) child->SetPosition(x, y);
}

void CGroupObject::SetSize(float width, float height) {
    for (CSceneObject* child : m_Children) child->SetSize(width, height);
}

void CGroupObject::SetAngle(float angle) {
    for (CSceneObject* child : m_Children) child->SetAngle(angle);
}

mwk::misc::CPoint2f CGroupObject::GetPosition() const {
    return m_Children.empty() ? mwk::misc::CPoint2f() : m_Children.front()->GetPosition();
}

mwk::misc::CPoint2f CGroupObject::GetSize() const {
    return m_Children.empty() ? mwk::misc::CPoint2f() : m_Children.front()->GetSize();
}

float CGroupObject::GetAngle() const { return m_Children.empty() ? 0.0f : m_Children.front()->GetAngle(); }

void CGroupObject::SaveState(CSceneObjectState& state) {
    CSceneObject::SaveState(state);
    for (CSceneObject* child : m_Children) {
        // Looking first lets a repeated save reuse the child's state instead of adding a second
        // one for the same guid.
        CSceneObjectState* childState = state.FindChildState(child->GetGuid());
        if (!childState) childState = state.AddChildState(child->GetGuid());
        child->SaveState(*childState);
    }
}

bool CGroupObject::LoadState(const CSceneObjectState& state) {
    if (!CSceneObject::LoadState(state)) return false;
    for (CSceneObject* child : m_Children) {
        const CSceneObjectState* childState = state.FindChildState(child->GetGuid());
        // A child without a saved state keeps its present one. A failure ends the loop with the
        // children before it already restored.
        if (childState && !child->LoadState(*childState)) return false;
    }
    return true;
}

bool CGroupObject::LoadResources() {
    const auto count = static_cast<std::int32_t>(m_Children.size());
    if (count == 0) return true;
    // Starts a round without loading anything. With two children that each load in one call, the
    // first call moves m_Cursor from -1 to 0, the second loads child 0, and the third loads child
    // 1, brings m_Cursor to 2 and returns true. A further call finds 2 out of range and starts
    // again.
    if (m_Cursor < 0 || m_Cursor >= count) {
        m_Cursor = 0;
        return false;
    }
    if (m_Children[static_cast<std::size_t>(m_Cursor)]->LoadResources()) {
        ++m_Cursor;
        return m_Cursor == count;
    }
    return false;
}

void CGroupObject::UnloadResources() {
    for (CSceneObject* child : m_Children) child->UnloadResources();
}

void CGroupObject::Render(mwk::graphics::CRenderer& renderer) {
    for (auto it = m_Children.rbegin(); it != m_Children.rend(); ++it) {
        if (!(*it)->HasAnyFlag(FlagHidden | FlagExcluded)) (*it)->Draw(renderer);
    }
}

CSceneObject* CGroupObject::FindChild(const Id& id) const {
    for (CSceneObject* child : m_Children) {
        if (child->GetId() == id) return child;
    }
    return nullptr;
}

void CGroupObject::ShowLookupError(const Id& id, const char* type) const {
    mwk::core::ShowMessageBoxF("Error",
                               "Can't find object or object has different type.\nId: '%s'  Type: '%s'  Scene: '%s'.",
                               id.c_str(), type, GetId().c_str());
}

bool CGroupObject::FindChildClip(const Id& id, CClipObject*& out) const {
    CSceneObject* child = FindChild(id);
    // The type test is what makes the static_cast valid. FindChild stops at the first match, so an
    // earlier child of another type with the same id hides a clip behind it.
    if (child && child->GetType() == TypeClip) {
        out = static_cast<CClipObject*>(child);
        return true;
    }
    out = DefaultObjectsOf(GetScene()).GetClip();
    return false;
}

CClipObject* CGroupObject::GetChildClip(const Id& id) const {
    CClipObject* out = nullptr;
    if (!FindChildClip(id, out)) ShowLookupError(id, "Clip");
    return out;
}

bool CGroupObject::FindChildImage(const Id& id, CImageObject*& out) const {
    CSceneObject* child = FindChild(id);
    if (child && child->GetType() == TypeImage) {
        out = static_cast<CImageObject*>(child);
        return true;
    }
    out = DefaultObjectsOf(GetScene()).GetImage();
    return false;
}

CImageObject* CGroupObject::GetChildImage(const Id& id) const {
    CImageObject* out = nullptr;
    // out is filled on failure too, so the caller gets the default image after the box.
    if (!FindChildImage(id, out)) ShowLookupError(id, "Image");
    return out;
}

}  // namespace qe
