/*
 * Keeps the drawing state of one shown image and turns it into a single renderer call. The texture
 * is only pointed to and never freed here, while the timer and the source rectangle belong to each
 * image and are duplicated on copy. Choosing a texture decides whether a timer is needed, and
 * drawing uses that timer's time to pick the frame.
 */
#include "engine/graphics/image.h"

#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"

#include <cmath>

namespace mwk::graphics {

namespace {

core::CTimeSystem* timeSystem() { return core::CTimeSystem::Instance(); }

const misc::CColor kWhite{255, 255, 255, 255};

}  // namespace

CImage::CImage(const res::CFixedString88& id) : m_Texture(GraphicsFactoryServices()->GetImage(id)) { Reset(); }

CImage::CImage(CTexture* texture) : m_Texture(texture) { Reset(); }

// The member initialisers leave the timer and source rectangle null, so the assignment finds
// nothing to release.
CImage::CImage(const CImage& other) : res::IAssetDependencies() { *this = other; }

CImage& CImage::operator=(const CImage& other) {
    if (this == &other) return *this;
    releaseTimer();
    // The clone gives the copy a clock of its own in the same timer group, so rewinding one image
    // does not move the other.
    if (other.m_Timer) m_Timer = other.m_Timer->Clone(other.m_Timer->m_Group);
    m_Texture = other.m_Texture;
    m_Rect = other.m_Rect;
    delete m_SourceRect;
    m_SourceRect = other.m_SourceRect ? new CSourceRect(*other.m_SourceRect) : nullptr;
    m_Transform = other.m_Transform;
    m_Scale = other.m_Scale;
    m_Color = other.m_Color;
    m_Flags = other.m_Flags;
    return *this;
}

CImage::~CImage() {
    delete m_SourceRect;
    releaseTimer();
}

void CImage::releaseTimer() {
    if (m_Timer) timeSystem()->ReleaseTimer(m_Timer);
    m_Timer = nullptr;
}

void CImage::ensureTimer() {
    if (!m_Timer) m_Timer = timeSystem()->CreateTimer(nullptr);
}

// Rewinds an existing timer instead of replacing it, so pointers handed out by GetTimer stay valid
// while the texture is animated. Without a texture only the timer goes; rectangle, colour and
// flags stay. The source rectangle is kept in either case.
void CImage::Reset() {
    if (m_Texture && m_Texture->IsAnimated()) {
        if (m_Timer) {
            m_Timer->m_Time = 0;
            m_Timer->m_Scale = 1.0f;
        } else {
            ensureTimer();
        }
    } else {
        releaseTimer();
    }
    if (m_Texture) {
        m_Transform.SetIdentity();
        m_Color = kWhite;
        m_Scale = 1.0f;
        // A zero rectangle makes SetRect take the texture's full size.
        SetRect(misc::CRectF{0, 0, 0, 0});
        m_Flags = 0;
    }
}

void CImage::SetTexture(const res::CFixedString88& id, bool reset) {
    SetTextureObject(GraphicsFactoryServices()->GetImage(id), reset);
}

// Without reset the drawing state and the running time carry over to the new texture. A timer left
// from an animated texture does no harm on a still one, because DrawInRect checks IsAnimated
// first.
void CImage::SetTextureObject(CTexture* texture, bool reset) {
    m_Texture = texture;
    if (reset) {
        Reset();
    } else if (m_Texture && m_Texture->IsAnimated()) {
        ensureTimer();
    }
}

void CImage::SetRect(const misc::CRectF& rect) {
    m_Rect = rect;
    if (!m_Texture) return;
    // Each zero side is filled in separately: {10, 20, 0, 50} with a 64 x 32 texture becomes 64
    // wide and 50 high.
    if (m_Rect.width == 0) m_Rect.width = m_Texture->GetWidth();
    if (m_Rect.height == 0) m_Rect.height = m_Texture->GetHeight();
}

void CImage::SetSourceRect(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height) {
    if (m_Texture && m_Texture->IsAnimated()) return;
    if (width == -1 || height == -1) {
        delete m_SourceRect;
        m_SourceRect = nullptr;
        return;
    }
    if (!m_SourceRect) m_SourceRect = new CSourceRect();
    *m_SourceRect = CSourceRect{x, y, width, height};
}

CSourceRect CImage::GetSourceRect() const {
    if (m_SourceRect) return *m_SourceRect;
    if (!m_Texture || !m_Texture->GetSurface()) return CSourceRect{};
    // Frame 0's texture coordinates are scaled to surface pixels and truncated. On a surface 256
    // wide, tu0 = 0.25 and tu1 = 0.5 give x = 64 and width = 64.
    const CTexRect r = m_Texture->GetFrameRect(0);
    const float W = static_cast<float>(m_Texture->GetSurface()->GetWidth());
    const float H = static_cast<float>(m_Texture->GetSurface()->GetHeight());
    return CSourceRect{static_cast<std::int16_t>(std::trunc(W * r.tu0)), static_cast<std::int16_t>(std::trunc(H * r.tv0)),
                       static_cast<std::int16_t>(std::trunc((r.tu1 - r.tu0) * W)),
                       static_cast<std::int16_t>(std::trunc((r.tv1 - r.tv0) * H))};
}

void CImage::GetImageSize(std::int32_t& width, std::int32_t& height) const {
    width = m_Texture ? m_Texture->GetWidth() : 0;
    height = m_Texture ? m_Texture->GetHeight() : 0;
}

void CImage::SetFrame(std::uint32_t position) {
    // The frame is set by moving the clock to its start time, so without a timer the call has no
    // effect.
    if (m_Timer && m_Texture) m_Timer->m_Time = m_Texture->GetFrameStartTime(position);
}

void CImage::SetPaused(bool paused) {
    if (m_Timer) m_Timer->SetPaused(paused);
}

void CImage::Draw(CRenderer* renderer) { DrawInRect(renderer, m_Rect); }

void CImage::DrawInRect(CRenderer* renderer, const misc::CRectF& rect) {
    if (!m_Texture || !renderer) return;
    // The scale changes the size only; x and y stay, so the image grows from its top left corner.
    misc::CRectF r{rect.x, rect.y, rect.width * m_Scale, rect.height * m_Scale};
    // Both early returns come before PushTransform, which keeps the push and pop balanced.
    if (r.width == 0 || r.height == 0) return;
    renderer->PushTransform();
    renderer->MultiplyTransform(m_Transform);
    if (m_Flags & FlagSnap) {
        // Snapping drops the fractions after scaling but before the transform is applied, so a
        // fractional transform can still place the image between pixels.
        r = misc::CRectF{std::trunc(r.x), std::trunc(r.y), std::trunc(r.width), std::trunc(r.height)};
    }
    const bool nine = (m_Flags & FlagNineSlice) != 0;
    // A source rectangle takes the place of frame selection. It may remain from an earlier still
    // texture, and then an animated one does not advance on screen.
    if (m_SourceRect) {
        const CSourceRect& s = *m_SourceRect;
        if (nine) renderer->DrawTexturePartNineSlice(m_Texture, r, s.x, s.y, s.width, s.height, m_Color);
        else renderer->DrawTexturePart(m_Texture, r, s.x, s.y, s.width, s.height, m_Color);
    } else {
        // A still image, or an animated one without a timer, draws frame 0.
        std::int32_t position = 0;
        if (m_Texture->IsAnimated() && m_Timer) position = m_Texture->GetFrameAt(m_Timer->m_Time);
        const auto frame = static_cast<std::uint32_t>(position);
        if (nine) renderer->DrawTextureFrameNineSlice(m_Texture, r, frame, m_Color);
        else renderer->DrawTextureFrame(m_Texture, r, frame, m_Color);
    }
    renderer->PopTransform();
}

res::ResultCode CImage::GetAssetDependencies(std::list<res::CFixedString88>& ids, const res::CFixedString88&) {
    if (m_Texture && m_Texture->GetDesc()) ids.push_back(m_Texture->GetDesc()->m_Id);
    return 0;
}

}  // namespace mwk::graphics
