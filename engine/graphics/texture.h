// What the renderer draws from: a surface and which part of it an image is, with the
// frames and frame sequence of an animated image. Holds one counted reference on the
// surface.
#pragma once

#include "engine/core/math.h"

#include <cstdint>
#include <vector>

namespace mwk::graphics {

class CSurface;

// Texture coordinates {left, top, right, bottom}.
struct CTexRect {
    float tu0 = 0.0f;
    float tv0 = 0.0f;
    float tu1 = 1.0f;
    float tv1 = 1.0f;
};

class CTexture {
public:
    // The whole surface as a still image of the surface's size.
    explicit CTexture(CSurface* surface);
    ~CTexture();
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    CSurface* GetSurface() const { return m_Surface; }

    // The display size: the initial frame size of an animated image, else the initial size.
    misc::CPoint2f GetInitialSize() const { return m_InitialSize; }
    void SetInitialSize(float width, float height) { m_InitialSize = {width, height}; }
    const CTexRect& GetTextureRect() const { return m_TextureRect; }
    void SetTextureRect(const CTexRect& rect) { m_TextureRect = rect; }

    // Animated images: frame rectangles and the sequence of frame numbers.
    void SetFrames(std::vector<CTexRect> frames, std::vector<std::int16_t> sequence);
    bool IsAnimated() const { return !m_Frames.empty(); }
    // The texture rectangle, or the first frame's for an animated image.
    CTexRect GetOwnRegion() const;
    // Frame of sequence item `i` (item 0 past the end; frame 0 for a number out of range).
    CTexRect GetFrameRect(std::uint32_t i) const;

private:
    CSurface* m_Surface = nullptr;
    misc::CPoint2f m_InitialSize;
    CTexRect m_TextureRect;
    std::vector<CTexRect> m_Frames;
    std::vector<std::int16_t> m_Sequence;
};

}  // namespace mwk::graphics
