// Image masks over runs of scene objects: a mask-begin object placed before the objects
// pushes a mask effect built from its image onto the scene's mask stack when the scene draws
// it, and a mask-end object after them pops it, so the scene draws exactly the objects in
// between through the mask (their alpha times the mask's). Both are image objects that draw
// nothing themselves, made through the object-type registry as "mask_begin" and "mask_end".
// Main thread only.
#pragma once

#include "qe/imageobject.h"

namespace mwk::graphics {
class CRenderMaskEffect;
}

namespace qe {

class CMaskBeginObject : public CImageObject {
public:
    explicit CMaskBeginObject(CScene* scene);
    // A source with a mask effect gives the copy its own, built from the copy's image.
    CMaskBeginObject(const CMaskBeginObject& other);
    ~CMaskBeginObject() override;

    CSceneObject* Clone() const override { return new CMaskBeginObject(*this); }
    // The image's loading, then a new mask effect from the image.
    bool LoadResources() override;
    // Drops the mask effect; the image stays bound.
    void UnloadResources() override;
    // Pushes the mask effect (null before loading) onto the scene's mask stack.
    void Render(mwk::graphics::CRenderer& renderer) override;
    bool SetImageId(const Id& id) override;
    bool SetImage(mwk::graphics::CTexture* image) override;

    mwk::graphics::CRenderMaskEffect* GetMaskEffect() const { return m_Mask; }

private:
    void RefreshMask();

    mwk::graphics::CRenderMaskEffect* m_Mask = nullptr;
};

class CMaskEndObject : public CImageObject {
public:
    explicit CMaskEndObject(CScene* scene);
    CSceneObject* Clone() const override { return new CMaskEndObject(*this); }
    // Pops the scene's mask stack (never its frame's first entry).
    void Render(mwk::graphics::CRenderer& renderer) override;
};

CSceneObject* CreateMaskBeginObject(CScene* scene);
CSceneObject* CreateMaskEndObject(CScene* scene);
// Registers "mask_begin" and "mask_end" once (again with `force`).
void RegisterMaskTypes(bool force);

}  // namespace qe
