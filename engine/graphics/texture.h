// One loaded image resource: a counted reference on the surface that holds the pixels and
// the image descriptor that says which part of the surface the image is and, for an
// animated image, its frames and frame sequence.
#pragma once

#include "engine/core/math.h"
#include "engine/res/imagedesc.h"

#include <cstdint>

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
    // `desc` is held (deleted with the texture only when it is owned); `animDesc` is null for
    // a still image and the same object as `desc` for an animated one. Without descriptors
    // the texture is the whole surface as a still image.
    explicit CTexture(CSurface* surface, res::CImageAssetDesc* desc = nullptr,
                      res::CAnimImageAssetDescV2* animDesc = nullptr);
    ~CTexture();
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture& other);

    CSurface* GetSurface() const { return m_Surface; }
    res::CImageAssetDesc* GetDesc() const { return m_Desc; }
    res::CAnimImageAssetDescV2* GetAnimDesc() const { return m_AnimDesc; }
    bool IsAnimated() const { return m_AnimDesc != nullptr; }

    // The display size: the initial frame size of an animated image, else the initial size.
    std::uint16_t GetWidth() const;
    std::uint16_t GetHeight() const;
    misc::CPoint2f GetInitialSize() const {
        return {static_cast<float>(GetWidth()), static_cast<float>(GetHeight())};
    }
    // The descriptor's texture rectangle, or frame 0's for an animated image.
    CTexRect GetOwnRegion() const;

    // Sequence position shown at `time` ms; 0 for a still texture, -1 when none.
    std::int32_t GetFrameAt(std::int32_t time) const;
    std::int32_t GetFrameStartTime(std::uint32_t position) const;
    // Texture coordinates of what a sequence position shows.
    CTexRect GetFrameRect(std::uint32_t position) const;
    // {dx, dy, sx, sy} placing a frame with its own size inside a width x height rectangle.
    misc::CRectF GetFrameDrawOffset(std::uint32_t position, float width, float height) const;
    // Address of the texel under display position (x, y), or null.
    std::uint32_t* GetPixel(std::uint32_t x, std::uint32_t y, std::int32_t position) const;

    void AllocatePixels();
    void FreePixels();
    // Reads the device texture back into the surface's memory copy.
    void FetchPixels();

private:
    void adopt(const CTexture* other);
    void release();
    void validate();
    const res::CXmlAnimPart* frameAt(std::uint32_t position, std::uint32_t* index) const;

    CSurface* m_Surface = nullptr;
    res::CImageAssetDesc* m_Desc = nullptr;
    res::CAnimImageAssetDescV2* m_AnimDesc = nullptr;
};

}  // namespace mwk::graphics
