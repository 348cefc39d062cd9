/*
 * Draws one picture as a quad whose placement is kept in m_Rect and whose screen corners are
 * cached in m_Corners. The setters for position, quad, angle and flags mark the cache dirty only
 * on a real change, and Render lays it out again before drawing. Colour and blending are read at
 * draw time, so they need no new layout. Tick advances a separate clock that picks the frame of an
 * animated picture.
 */
#include "engine/misc/anim/imageobject.h"

#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/misc/anim/clipblob.h"

#include <cmath>
#include <utility>

namespace mwk::misc::anim {

CImageObject::CImageObject(const core::CFixedString88& imageId) : CClipObject(nullptr) {
    // The picture must be set first, because ResetQuad takes its size from it.
    SetImage(imageId);
    ResetQuad();
}

void CImageObject::SetImage(const core::CFixedString88& imageId) {
    m_ImageId = imageId;
    m_Texture = imageId.IsEmpty() ? nullptr : graphics::GraphicsFactoryServices()->GetImage(imageId);
}

res::ResultCode CImageObject::GetAssetDependencies(std::list<core::CFixedString88>& ids,
                                                   const core::CFixedString88& filter) {
    // An id for which no picture was obtained is not reported as a dependency.
    if (m_Texture != nullptr && !m_ImageId.IsEmpty()) ids.push_back(m_ImageId);
    return CClipObject::GetAssetDependencies(ids, filter);
}

core::CFixedString88 CImageObject::GetResourceId() const {
    return m_Texture != nullptr ? m_ImageId : core::CFixedString88();
}

void CImageObject::Tick() {
    m_AnimationTime += core::CTimeSystem::Instance()->GetLastDelta();
}

void CImageObject::SetPosition(const CPoint2f& p) {
    // Compared with the stored position, not the last request, so slow motion is not lost:
    // requests at 0.04, 0.08 and 0.12 from it are skipped twice and applied the third time.
    if (std::fabs(p.X - m_Rect.x) < 0.1f && std::fabs(p.Y - m_Rect.y) < 0.1f) return;
    m_Rect.x = p.X;
    m_Rect.y = p.Y;
    m_Dirty = true;
}

void CImageObject::SetQuad(const CPoint2f corners[4]) {
    bool moved = false;
    // One corner that moved enough is sufficient; all four are then copied, including those that
    // moved less.
    for (int i = 0; i < 4 && !moved; ++i)
        moved = std::fabs(corners[i].X - m_Rect.c[i].X) >= 0.1f || std::fabs(corners[i].Y - m_Rect.c[i].Y) >= 0.1f;
    if (!moved) return;
    for (int i = 0; i < 4; ++i) m_Rect.c[i] = corners[i];
    m_Dirty = true;
}

void CImageObject::GetQuad(CPoint2f corners[4]) const {
    for (int i = 0; i < 4; ++i) corners[i] = m_Rect.c[i];
}

void CImageObject::ResetQuad() {
    if (m_Texture == nullptr) return;
    const float w = m_Texture->GetWidth(), h = m_Texture->GetHeight();
    // Corners run around the quad from (-w/2, -h/2); a 64 by 32 picture gives (-32,-16), (32,-16),
    // (32,16), (-32,16).
    const CPoint2f quad[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    SetQuad(quad);
}

void CImageObject::SetAngle(float radians) {
    if (std::fabs(radians - m_Rect.angle) <= 0.001f) return;
    m_Rect.angle = radians;
    m_Dirty = true;
}

void CImageObject::SetFlags(std::int32_t flags) {
    // Only the low 8 bits are kept, so 0x102 is stored as 2 and read back as 2.
    const auto byte = static_cast<std::uint8_t>(flags);
    if (byte == m_Flags) return;
    m_Flags = byte;
    m_Dirty = true;
}

void CImageObject::InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) {
    // The quad is not resized to the new picture here; the base class call that follows handles
    // the rest of the record.
    if (record != nullptr) SetImage(core::CFixedString88(clipblob::FixedText(record + clipblob::kImageId)));
    CClipObject::InitFromRecord(record, resolver);
}

void CImageObject::Play() {
    CClipObject::Play();
    m_AnimationTime = 0;
}

bool CImageObject::PrefetchResources() {
    // Called for its effect alone, as the result is dropped; an object without a picture still
    // reports success.
    if (m_Texture != nullptr && m_Texture->GetSurface() != nullptr) m_Texture->GetSurface()->GetTexture();
    return true;
}

void CImageObject::Layout() {
    m_Rect.GetCorners(m_Corners);
    // Swapping corners mirrors the picture inside an unchanged outline: bit 2 exchanges 0 with 3
    // and 1 with 2, bit 1 exchanges 0 with 1 and 2 with 3. With both set, the order becomes 2, 3,
    // 0, 1, a half turn.
    if (m_Flags & 2) {
        std::swap(m_Corners[0], m_Corners[3]);
        std::swap(m_Corners[1], m_Corners[2]);
    }
    if (m_Flags & 1) {
        std::swap(m_Corners[0], m_Corners[1]);
        std::swap(m_Corners[2], m_Corners[3]);
    }
    m_Dirty = false;
}

void CImageObject::Render(graphics::CRenderer& renderer) {
    if (!IsVisible() || m_Texture == nullptr) return;
    if (m_Dirty) Layout();
    if (m_Additive) {
        // The push must be matched by the pop below under the same condition, or additive blending
        // would leak into whatever is drawn next.
        renderer.PushBlendMode();
        renderer.SetBlendMode(graphics::BlendAdditive);
    }
    if (m_Texture->IsAnimated()) {
        const std::int32_t frame = m_Texture->GetFrameAt(m_AnimationTime);
        // A negative frame is drawn as frame 0, since the cast to unsigned would otherwise make it
        // a huge index.
        renderer.DrawTextureQuadFrame(m_Texture, m_Corners, static_cast<std::uint32_t>(frame < 0 ? 0 : frame), m_Color);
    } else {
        renderer.DrawTextureQuad(m_Texture, m_Corners, m_Texture->GetOwnRegion(), m_Color);
    }
    if (m_Additive) renderer.PopBlendMode();
}

}  // namespace mwk::misc::anim
