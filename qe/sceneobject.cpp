/*
 * The common part of scene objects: identity read from the level record, saved flags and z, and
 * the frame around drawing. Draw sets up colour and the object's render effect, then calls the
 * class's own Render. The record is only pointed to and must outlive the object, as guid and ctype
 * are read from it on each call.
 */
#include "qe/sceneobject.h"

#include "engine/graphics/renderer.h"
#include "engine/graphics/renderpipeline.h"
#include "engine/graphics/rendereffectsregistry.h"
#include "qe/levelrecords.h"
#include "qe/sceneobjectstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qe {

CSceneObject::CSceneObject(CScene* scene) : m_Scene(scene) {}

// The effect is cloned because each object deletes its own. The record pointer is shared, so a
// copy has the same guid as its source.
CSceneObject::CSceneObject(const CSceneObject& other)
    : m_Flags(other.m_Flags),
      m_Alpha(other.m_Alpha),
      m_Scene(other.m_Scene),
      m_Z(other.m_Z),
      m_Record(other.m_Record),
      m_Id(other.m_Id),
      m_RenderEffect(other.m_RenderEffect ? other.m_RenderEffect->Clone() : nullptr) {}

CSceneObject::~CSceneObject() { delete m_RenderEffect; }

void CSceneObject::SetRenderEffect(mwk::graphics::CRenderPipelineControl* effect) {
    // The object owns its effect; without this test, setting the same one again would delete it
    // and keep a dangling pointer.
    if (effect == m_RenderEffect) return;
    delete m_RenderEffect;
    m_RenderEffect = effect;
}

void CSceneObject::InitFromRecord(const unsigned char* record) {
    m_Record = record;
    if (!record) return;
    m_Id = records::Str88(record + records::kObjectId);
    // Only the low 16 bits of the record's flags are kept.
    m_Flags = static_cast<std::uint16_t>(records::U32(record + records::kObjectFlags));
    const std::uint32_t count = records::PropertyCount(record);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* p = records::Property(record, i);
        if (std::strcmp(records::Text(p), "render_effect") != 0) continue;
        SetRenderEffect(mwk::graphics::CRenderEffectsRegistry::GetInstance()->GetEffect(records::Str88(p + 96)));
        // The first property with this name wins.
        break;
    }
}

CSceneObject::Id CSceneObject::GetCtype() const {
    return m_Record ? records::Str88(m_Record + records::kObjectCtype) : Id();
}

std::uint64_t CSceneObject::GetGuid() const { return m_Record ? records::U64(m_Record + records::kObjectGuid) : 0; }

void CSceneObject::Draw(mwk::graphics::CRenderer& renderer) {
    renderer.PushColor();
    // An alpha of -1 or less leaves the inherited colour as it is.
    if (m_Alpha > -1.0f) {
        mwk::misc::CColor c = renderer.GetColor();
        // In double and bounded before the casts, so a wild alpha cannot overflow them.
        const double scaled = std::trunc(static_cast<double>(m_Alpha) * 255.0);
        // Alpha 0.5 scales to 127, and an inherited alpha of 200 becomes 200 * 127 / 255, cut to
        // 99.
        double a = std::trunc(c.a * scaled / 255.0);
        // An infinite alpha times a colour alpha of 0 is NaN, which clamp would let through to the
        // cast.
        if (std::isnan(a)) a = 0.0;
        c.a = static_cast<std::int16_t>(std::clamp(a, -32768.0, 32767.0));
        c.Clamp();
        renderer.SetColor(c);
    }
    if (m_RenderEffect) {
        m_RenderEffect->BeginRender(renderer);
        Render(renderer);
        m_RenderEffect->EndRender(renderer);
    } else {
        Render(renderer);
    }
    renderer.PopColor();
}

void CSceneObject::SaveState(CSceneObjectState& state) {
    state.SetFlags(m_Flags);
    state.SetZ(m_Z);
}

bool CSceneObject::LoadState(const CSceneObjectState& state) {
    // A state with another guid changes nothing; objects without a record all have guid 0.
    if (state.GetGuid() != GetGuid()) return false;
    m_Flags = static_cast<std::uint16_t>(state.GetFlags() & 0xFFFF);
    m_Z = state.GetZ();
    return true;
}

bool CSceneObject::OnTap(const CScenePoint&) { return false; }

}  // namespace qe
