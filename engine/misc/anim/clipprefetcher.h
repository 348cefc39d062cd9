// Spreads the resource loading of a clip over several frames: Start collects every object
// of the clip and of its nested clips (depth first, each nested clip's objects right after
// it), and each Step asks one object to get its resources ready. The objects are not owned:
// the clip must outlive the walk and keep its objects. Main thread only.
#pragma once

#include <cstddef>
#include <vector>

namespace mwk::misc::anim {

class CClip;
class CClipObject;

class CClipPrefetcher {
public:
    // Collects the objects; true when there is nothing to do.
    bool Start(CClip& clip);
    // True once every object is ready. An object that is not ready yet is asked again at
    // the next step; false before Start.
    bool Step();
    bool IsDone() const { return m_Done; }
    // The collected objects in visit order (emptied when done).
    const std::vector<CClipObject*>& GetPending() const { return m_Objects; }

private:
    void Collect(CClip& clip);

    std::vector<CClipObject*> m_Objects;
    std::size_t m_Cursor = 0;
    bool m_Done = false;
};

}  // namespace mwk::misc::anim
