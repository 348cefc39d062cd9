/*
 * These scene objects have the scene draw whatever lies between them through an image mask. The
 * begin object owns one mask effect, made when its image loads and dropped on unload, and pushes
 * it when drawn; the end object only pops. CScene::Render looks at the stack after each object and
 * switches masks there, so neither object touches the renderer itself.
 */
#include "qe/maskobjects.h"

#include "engine/graphics/rendereffects.h"
#include "qe/objecttyperegistry.h"
#include "qe/scene.h"

namespace qe {

CMaskBeginObject::CMaskBeginObject(CScene* scene) : CImageObject(scene) {}

// The base copy runs first, so GetImage() already answers for the copy. The effect is never
// shared, since each destructor deletes its own; a copy of an unloaded source gets its effect from
// LoadResources.
CMaskBeginObject::CMaskBeginObject(const CMaskBeginObject& other) : CImageObject(other) {
    if (other.m_Mask) m_Mask = new mwk::graphics::CRenderMaskEffect(GetImage());
}

CMaskBeginObject::~CMaskBeginObject() { delete m_Mask; }

bool CMaskBeginObject::LoadResources() {
    if (!CImageObject::LoadResources()) return false;
    // Loading again replaces the effect, so the old one goes first; on the first load this deletes
    // null, which does nothing.
    delete m_Mask;
    m_Mask = new mwk::graphics::CRenderMaskEffect(GetImage());
    return true;
}

void CMaskBeginObject::UnloadResources() {
    delete m_Mask;
    m_Mask = nullptr;
}

void CMaskBeginObject::Render(mwk::graphics::CRenderer&) {
    // A null mask is pushed too: the matching end object then pops that null entry instead of the
    // mask of an enclosing pair.
    if (GetScene()) GetScene()->PushMask(m_Mask);
}

void CMaskBeginObject::RefreshMask() {
    if (!m_Mask) return;
    // The effect object is kept and only given the new image, so a pointer to it on the scene's
    // mask stack stays valid.
    m_Mask->SetMask(GetImage());
    m_Mask->UpdateShader();
}

bool CMaskBeginObject::SetImageId(const Id& id) {
    const bool ok = CImageObject::SetImageId(id);
    // Runs whatever the result was, so the mask follows the image the base class holds now.
    RefreshMask();
    return ok;
}

bool CMaskBeginObject::SetImage(mwk::graphics::CTexture* image) {
    const bool ok = CImageObject::SetImage(image);
    RefreshMask();
    return ok;
}

CMaskEndObject::CMaskEndObject(CScene* scene) : CImageObject(scene) {}

void CMaskEndObject::Render(mwk::graphics::CRenderer&) {
    if (GetScene()) GetScene()->PopMask();
}

CSceneObject* CreateMaskBeginObject(CScene* scene) { return new CMaskBeginObject(scene); }
CSceneObject* CreateMaskEndObject(CScene* scene) { return new CMaskEndObject(scene); }

void RegisterMaskTypes(bool force) {
    static bool registered = false;
    if (registered && !force) return;
    registered = true;
    ObjectTypeRegistry::GetInstance().Register("mask_begin", &CreateMaskBeginObject);
    ObjectTypeRegistry::GetInstance().Register("mask_end", &CreateMaskEndObject);
}

}  // namespace qe
