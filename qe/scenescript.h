// What a scene asks of its script: the script runtime implements these hooks for each
// scene of a level and hands the scene its script (CScene::SetScript). Main thread only.
#pragma once

namespace mwk::graphics {
class CRenderer;
}

namespace qe {
class CSceneObject;
struct CScenePoint;
}  // namespace qe

namespace qe::scripts {

class CSceneScript {
public:
    virtual ~CSceneScript() = default;
    // True when a block of the script takes the tap on `object`.
    virtual bool OnObjectTap(CSceneObject* object, const char* tag) = 0;
    // The scene opened (true) or closed (false).
    virtual void OnSceneEvent(bool opened) = 0;
    // Draws the hint overlay.
    virtual void RenderCheats(mwk::graphics::CRenderer& renderer) = 0;
    // The hint overlay's hit test: false while it is disabled; a hit hint runs its block.
    virtual bool HitTestCheats(const CScenePoint& point) = 0;
};

}  // namespace qe::scripts
