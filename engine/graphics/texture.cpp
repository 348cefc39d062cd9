/*
 * Ties a counted surface to the descriptor that says which part of it is the image, and answers
 * questions about size, animation frames and single pixels. A time goes through GetFrameAt to a
 * sequence position, and frameAt turns that position into a frame number, from which the texture
 * rectangle and draw offset follow. For an animated image both descriptor pointers name one
 * object, so it is released once. Construction and assignment fill the surface first, then the
 * descriptors, then validate them.
 */
#include "engine/graphics/texture.h"

#include "engine/graphics/surface.h"

namespace mwk::graphics {

namespace {

// The descriptor keeps edges in its rectangle, so its width and height fields are taken over as
// the right and bottom coordinates.
CTexRect toTex(const misc::CRectF& r) { return CTexRect{r.x, r.y, r.width, r.height}; }

// Position of the first item whose delay makes the remaining time negative; -1 when the
// walk runs through every item.
std::int32_t walk(const res::CXmlAnimSequence& s, std::int64_t time, bool forward) {
    const std::int32_t count = s.count;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t i = forward ? k : count - 1 - k;
        // With delays 100, 50 and 150, time 120 gives position 1 forwards (120 - 100 = 20, 20 - 50
        // < 0) and position 2 backwards (120 - 150 < 0). A time equal to a delay already belongs
        // to the following item, since 0 is not negative.
        time -= static_cast<std::uint16_t>(s.items[i].delay);
        if (time < 0) return i;
    }
    return -1;
}

}  // namespace

CTexture::CTexture(CSurface* surface, res::CImageAssetDesc* desc, res::CAnimImageAssetDescV2* animDesc)
    : m_Surface(surface) {
    if (m_Surface) m_Surface->AddRef();
    if (desc) {
        m_Desc = desc;
        m_AnimDesc = animDesc;
    } else if (animDesc) {
        m_Desc = animDesc;
        m_AnimDesc = animDesc;
    } else {
        // adopt reads the surface size, so m_Surface has to be set by now.
        adopt(nullptr);
    }
    validate();
}

CTexture::~CTexture() { release(); }

void CTexture::release() {
    if (m_Surface) m_Surface->Release();
    // An animated image has the same object behind m_AnimDesc, so releasing that as well would
    // release it twice.
    res::ReleaseAssetDesc(m_Desc);
    m_Surface = nullptr;
    m_Desc = nullptr;
    m_AnimDesc = nullptr;
}

void CTexture::validate() {
    if (m_Desc && !m_Desc->IsValid()) m_Desc->Validate();
    if (m_AnimDesc && !m_AnimDesc->IsValid()) m_AnimDesc->Validate();
}

// The descriptors of `other`, or a default descriptor sized like the surface.
void CTexture::adopt(const CTexture* other) {
    // The descriptor pointers are overwritten without being released, so this may run only on a
    // new texture or after release().
    if (!other || !other->m_Desc) {
        auto* d = new res::CImageAssetDesc();
        if (m_Surface) {
            d->image_size.width = static_cast<std::uint16_t>(m_Surface->GetWidth());
            d->image_size.height = static_cast<std::uint16_t>(m_Surface->GetHeight());
        }
        m_Desc = d;
        m_AnimDesc = nullptr;
    } else if (!other->m_Desc->IsOwned()) {
        // A descriptor that is not owned can be shared, because no texture deletes it. An owned
        // one is copied below, so that each texture deletes its own.
        m_Desc = other->m_Desc;
        m_AnimDesc = other->m_AnimDesc;
    } else if (other->m_AnimDesc) {
        // Copied as the animated type and stored in both pointers; a copy made through m_Desc
        // would lose the frames and the sequence.
        auto* copy = new res::CAnimImageAssetDescV2(*other->m_AnimDesc);
        m_Desc = copy;
        m_AnimDesc = copy;
    } else {
        m_Desc = new res::CImageAssetDesc(*other->m_Desc);
        m_AnimDesc = nullptr;
    }
}

CTexture& CTexture::operator=(const CTexture& other) {
    if (this == &other) return *this;
    CSurface* surface = other.m_Surface;
    if (surface) surface->AddRef();  // before our release, in case both share the surface
    release();
    m_Surface = surface;
    adopt(&other);
    validate();
    return *this;
}

std::uint16_t CTexture::GetWidth() const {
    if (m_AnimDesc) return m_AnimDesc->parts.initial_frame_size.width;
    return m_Desc ? m_Desc->initial_size.width : 0;
}

std::uint16_t CTexture::GetHeight() const {
    if (m_AnimDesc) return m_AnimDesc->parts.initial_frame_size.height;
    return m_Desc ? m_Desc->initial_size.height : 0;
}

CTexRect CTexture::GetOwnRegion() const {
    if (m_AnimDesc) return toTex(m_AnimDesc->parts.rects[0]);
    return m_Desc ? toTex(m_Desc->texRect) : CTexRect{};
}

// A sequence that runs once shows its first position for negative times and its last from the
// total on. The repeating types work on the time as unsigned, so the remainder given to walk is
// never negative.
std::int32_t CTexture::GetFrameAt(std::int32_t time) const {
    if (!m_AnimDesc) return 0;
    const res::CXmlAnimSequence& s = m_AnimDesc->sequence;
    const std::uint32_t total = s.total;
    const auto t = static_cast<std::uint32_t>(time);
    switch (s.type) {
        case res::CXmlAnimSequence::Once:
            if (static_cast<std::int64_t>(time) >= static_cast<std::int64_t>(total)) return s.count - 1;
            return time < 0 ? 0 : walk(s, time, true);
        case res::CXmlAnimSequence::Loop:
            if (s.count == 0 || total == 0) return -1;
            return walk(s, t % total, true);
        case res::CXmlAnimSequence::PingPong:
        case res::CXmlAnimSequence::BackwardPingPong: {
            if (total == 0) return -1;
            // Rounds alternate in direction. With delays 100, 50 and 150 (total 300), PingPong at
            // time 400 is in round 1 with 100 left and walks backwards to position 2; at 700 it is
            // in round 2 and walks forwards to position 1. BackwardPingPong swaps the two
            // directions.
            const bool even = (t / total) % 2 == 0;
            const bool forward = (s.type == res::CXmlAnimSequence::PingPong) == even;
            return walk(s, t % total, forward);
        }
        case res::CXmlAnimSequence::BackwardLoop:
            if (total == 0) return -1;
            return walk(s, t % total, false);
        default:
            return 0;
    }
}

std::int32_t CTexture::GetFrameStartTime(std::uint32_t position) const {
    if (!m_AnimDesc || position >= m_AnimDesc->sequence.count) return 0;
    std::int32_t sum = 0;
    // Adds the delays in stored order, whatever the playing direction: with delays 100, 50 and
    // 150, position 2 starts at 150.
    for (std::uint32_t i = 0; i < position; ++i) sum += m_AnimDesc->sequence.items[i].delay;
    return sum;
}

// The frame a sequence position names: frame 0 for a number that is negative or beyond
// the frame list.
const res::CXmlAnimPart* CTexture::frameAt(std::uint32_t position, std::uint32_t* index) const {
    const res::CXmlAnimSequence& s = m_AnimDesc->sequence;
    // A position of -1 from GetFrameAt arrives here as the largest unsigned value and so falls
    // back to the first item. Callers have checked m_AnimDesc, and the sequence and the frame list
    // each need at least one entry.
    std::int32_t number = position < s.count ? s.items[position].number : s.items[0].number;
    if (number < 0 || static_cast<std::uint32_t>(number) >= m_AnimDesc->parts.count) number = 0;
    *index = static_cast<std::uint32_t>(number);
    return &m_AnimDesc->parts.frames[number];
}

CTexRect CTexture::GetFrameRect(std::uint32_t position) const {
    if (!m_AnimDesc) return m_Desc ? toTex(m_Desc->texRect) : CTexRect{};
    std::uint32_t index = 0;
    frameAt(position, &index);
    return toTex(m_AnimDesc->parts.rects[index]);
}

misc::CRectF CTexture::GetFrameDrawOffset(std::uint32_t position, float width, float height) const {
    if (!m_AnimDesc) return misc::CRectF{0, 0, 1, 1};
    std::uint32_t index = 0;
    const res::CXmlAnimPart* f = frameAt(position, &index);
    const res::CXmlAnimPartsV2& p = m_AnimDesc->parts;
    // The offset grows with the drawn size: draw_x 10 in an initial width of 200, drawn 400 wide,
    // gives 20. The scale is the frame's share of the full size: a frame 50 wide in a size of 200
    // gives 0.25.
    return misc::CRectF{width / p.initial_frame_size.width * f->draw_x,
                        height / p.initial_frame_size.height * f->draw_y,
                        static_cast<float>(f->width) / p.size.width, static_cast<float>(f->height) / p.size.height};
}

std::uint32_t* CTexture::GetPixel(std::uint32_t x, std::uint32_t y, std::int32_t position) const {
    if (!m_Surface || !m_Surface->GetPixels() || !m_Desc) return nullptr;
    if (position == -1) position = 0;
    const CTexRect r = GetFrameRect(static_cast<std::uint32_t>(position));
    if (x >= GetWidth() || y >= GetHeight()) return nullptr;
    const std::uint32_t W = m_Surface->GetWidth(), H = m_Surface->GetHeight();
    const std::uint32_t iw = m_Desc->initial_size.width, ih = m_Desc->initial_size.height;
    if (iw == 0 || ih == 0) return nullptr;
    // Scales the display position to texels and adds the region's start. With x 10, logical width
    // 64, initial width 128, a surface 256 wide and tu0 0.5, the column is 5 + 128 = 133.
    const std::int64_t column = static_cast<std::int64_t>(x) * m_Desc->logical_size.width / iw +
                                static_cast<std::int64_t>(static_cast<float>(W) * r.tu0);
    const std::int64_t row = static_cast<std::int64_t>(y) * m_Desc->logical_size.height / ih +
                             static_cast<std::int64_t>(static_cast<float>(H) * r.tv0);
    // A descriptor reaching beyond its picture must not read beyond the memory copy.
    if (column < 0 || row < 0 || column >= W || row >= H) return nullptr;
    return m_Surface->GetPixels() + (static_cast<std::size_t>(row) * W + static_cast<std::size_t>(column));
}

void CTexture::AllocatePixels() {
    if (m_Surface && !m_Surface->GetPixels()) m_Surface->AllocatePixels();
}

void CTexture::FreePixels() {
    if (m_Surface) m_Surface->FreePixels();
}

void CTexture::FetchPixels() {
    if (!m_Surface) return;
    m_Surface->GetTexture();  // restores a missing device texture and marks the surface used
    if (!m_Surface->PeekTexture()) return;
    // Reads back only into a memory copy that already exists, so AllocatePixels has to come first.
    // A surface flagged to keep its pixels is left as it is.
    if (!m_Surface->GetPixels() || (m_Surface->GetFlags() & CSurface::FlagKeepPixels)) return;
    m_Surface->ReadBack();
}

}  // namespace mwk::graphics
