/*
 * Start flattens a clip tree into one list, and Step moves a cursor through it by at most one
 * object per call, staying put until PrefetchResources succeeds.
 */
#include "engine/misc/anim/clipprefetcher.h"

#include "engine/misc/anim/clipviewobject.h"

#include <cstring>

namespace mwk::misc::anim {

void CClipPrefetcher::Collect(CClip& clip) {
    for (const std::unique_ptr<CClipObject>& object : clip.GetObjects()) {
        m_Objects.push_back(object.get());
        if (std::strcmp(object->GetTypeName(), "clip") != 0) continue;
        if (auto* nested = dynamic_cast<CClipViewObject*>(object.get())) Collect(nested->GetClip());
    }
}

bool CClipPrefetcher::Start(CClip& clip) {
    m_Objects.clear();
    Collect(clip);
    m_Cursor = 0;
    m_Done = m_Objects.empty();
    return m_Done;
}

bool CClipPrefetcher::Step() {
    if (m_Done) return true;
    if (m_Cursor >= m_Objects.size()) return false;
    if (!m_Objects[m_Cursor]->PrefetchResources()) return false;
    // Success on the last object ends the walk in the same call; clearing the list drops pointers
    // the clip may later invalidate.
    if (++m_Cursor < m_Objects.size()) return false;
    m_Objects.clear();
    m_Done = true;
    return true;
}

}  // namespace mwk::misc::anim
