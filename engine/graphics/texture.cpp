#include "engine/graphics/texture.h"

#include "engine/graphics/surface.h"

namespace mwk::graphics {

CTexture::CTexture(CSurface* surface) : m_Surface(surface) {
    if (m_Surface) {
        m_Surface->AddRef();
        m_InitialSize = {static_cast<float>(m_Surface->GetWidth()), static_cast<float>(m_Surface->GetHeight())};
    }
}

CTexture::~CTexture() {
    if (m_Surface) m_Surface->Release();
}

void CTexture::SetFrames(std::vector<CTexRect> frames, std::vector<std::int16_t> sequence) {
    m_Frames = std::move(frames);
    m_Sequence = std::move(sequence);
}

CTexRect CTexture::GetOwnRegion() const { return IsAnimated() ? m_Frames[0] : m_TextureRect; }

CTexRect CTexture::GetFrameRect(std::uint32_t i) const {
    if (!IsAnimated()) return m_TextureRect;
    std::int32_t n = 0;
    if (i < m_Sequence.size()) {
        n = m_Sequence[i];
    } else if (!m_Sequence.empty()) {
        n = m_Sequence[0];
    }
    // A negative or too large frame number shows frame 0.
    if (n < 0 || static_cast<std::size_t>(n) >= m_Frames.size()) n = 0;
    return m_Frames[static_cast<std::size_t>(n)];
}

}  // namespace mwk::graphics
