// Image asset descriptors: which file (or atlas) holds an image, its pixel format, where
// the image sits inside its picture and, for an animated image, its frames and frame
// sequence. Filled from a descriptor document or a descriptor image, then validated into
// texture coordinates and animation timing.
#pragma once

#include "engine/core/math.h"
#include "engine/res/assetdesc.h"

#include <cstdint>

namespace mwk::res {

// Asset type names of images.
const CFixedString88& ImageTypeName();          // "Image"
const CFixedString88& AnimatedImageTypeName();  // "AnimatedImage"
const CFixedString88& AnimatedImage2TypeName(); // "AnimatedImage.2"
const CFixedString88& AtlasTypeName();          // "Atlas"

// Internal format code of a format text ("BGRA8" 1 ... "A8" 16); 0 for any other text.
std::int16_t InternalFormatFromName(std::string_view text);

// Decimal value as the descriptor keys read it: leading blanks, an optional sign, digits up
// to the first non-digit; 0 when there are none.
std::int32_t ParseDescNumber(std::string_view text);

struct CXmlSize : public CXmlSelfLoadedData {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;
    bool operator==(const CXmlSize& o) const { return width == o.width && height == o.height; }
};

struct CXmlPos : public CXmlSelfLoadedData {
    std::int16_t x = 0;
    std::int16_t y = 0;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;
    bool operator==(const CXmlPos& o) const { return x == o.x && y == o.y; }
};

struct CXmlAnimPart : public CXmlSelfLoadedData {
    std::int16_t x = 0, y = 0, width = 0, height = 0, draw_x = 0, draw_y = 0;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;
    bool operator==(const CXmlAnimPart& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height && draw_x == o.draw_x &&
               draw_y == o.draw_y;
    }
};

constexpr std::uint32_t kMaxAnimFrames = 64;
constexpr std::uint32_t kMaxSequenceItems = 256;

// The frame list: its element's size is the size of frames that declare none.
struct CXmlAnimPartsV2 : public CXmlSelfLoadedData {
    CXmlAnimPart frames[kMaxAnimFrames];
    misc::CRectF rects[kMaxAnimFrames];  // {left, top, right, bottom} in texture coordinates
    CXmlSize size;
    CXmlSize initial_frame_size;
    std::uint32_t count = 0;
    CXmlAssetDesc* owner = nullptr;  // whose document fails with an overlong list

    CXmlAnimPartsV2() = default;
    CXmlAnimPartsV2(const CXmlAnimPartsV2& o) { *this = o; }
    CXmlAnimPartsV2& operator=(const CXmlAnimPartsV2& o);
    void Clear();  // keeps initial_frame_size
    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;
};

struct CXmlAnimSequenceItem : public CXmlSelfLoadedData {
    std::int16_t number = 0;
    std::int16_t delay = 0;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;
    bool OnElementEnd() override;
};

struct CXmlAnimSequence : public CXmlSelfLoadedData {
    enum : std::uint16_t { Once = 1, Loop = 2, PingPong = 3, BackwardLoop = 4, BackwardPingPong = 5 };
    CXmlAnimSequenceItem items[kMaxSequenceItems];
    std::uint16_t type = Once;
    std::uint16_t count = 0;
    std::uint32_t total = 0;
    CXmlAssetDesc* owner = nullptr;  // whose document fails with a bad item

    CXmlAnimSequence() = default;
    CXmlAnimSequence(const CXmlAnimSequence& o) { *this = o; }
    CXmlAnimSequence& operator=(const CXmlAnimSequence& o);
    void Clear();
    bool Equals(const CXmlAnimSequence& o) const;
    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;
    bool OnChildEnd(const CChildEntry& child) override;
};

class CImageAssetDesc : public CXmlAssetDesc {
public:
    CImageAssetDesc() = default;
    CImageAssetDesc(const CFixedString88& type, const CFixedString88& id, const CFixedString88& profile)
        : CXmlAssetDesc(type, id, profile) {}
    CImageAssetDesc(const CImageAssetDesc& other);
    CImageAssetDesc& operator=(const CImageAssetDesc& other);

    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override;
    const void* GetObjectSize(std::uint32_t& size) const override;
    bool ReadTypeKeys(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                      const core::CStringRef& value, bool utf8) override;
    bool Equals(const CXmlAssetDesc& other) const override;
    bool ReadImage(const bin::CReader& image) override;
    void WriteImage(bin::CWriter& out) const override;

    virtual void Validate();
    bool IsValid() const { return m_Valid != 0; }
    // Whether this is the animated kind (its object is a CAnimImageAssetDescV2).
    virtual bool IsAnimated() const { return false; }
    // A new copy of the same class, owned by the caller.
    virtual CImageAssetDesc* Clone() const { return new CImageAssetDesc(*this); }

    CXmlSize image_size;
    CXmlSize logical_size;
    CXmlPos logical_pos;
    CXmlSize initial_size;
    misc::CRectF texRect;  // {left, top, right, bottom}
    std::int16_t internal_format = 0;
    std::int16_t flags = 0;
    std::uint32_t m_Valid = 0;
};

class CAnimImageAssetDescV2 : public CImageAssetDesc {
public:
    CAnimImageAssetDescV2() = default;
    CAnimImageAssetDescV2(const CFixedString88& type, const CFixedString88& id, const CFixedString88& profile)
        : CImageAssetDesc(type, id, profile) {}
    CAnimImageAssetDescV2(const CAnimImageAssetDescV2& other) = default;
    CAnimImageAssetDescV2& operator=(const CAnimImageAssetDescV2& other) = default;

    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override;
    const void* GetObjectSize(std::uint32_t& size) const override;
    bool Equals(const CXmlAssetDesc& other) const override;
    bool ReadImage(const bin::CReader& image) override;
    void WriteImage(bin::CWriter& out) const override;

    void Validate() override;
    bool IsValid() const { return m_Valid != 0 && m_AnimValid != 0; }
    bool HasFrameSizes() const { return m_HasFrameSizes != 0; }
    bool IsAnimated() const override { return true; }
    CImageAssetDesc* Clone() const override { return new CAnimImageAssetDescV2(*this); }

    CXmlAnimPartsV2 parts;
    CXmlAnimSequence sequence;
    std::uint32_t m_AnimValid = 0;
    std::uint32_t m_HasFrameSizes = 0;
};

// Byte offsets of the image descriptors' parts in a descriptor image (docs/formats.md).
namespace imagedescimage {
constexpr std::size_t kImageSize = descimage::kBaseSize;  // 496
constexpr std::size_t kImageEnd = kImageSize + 40;        // 536: end of a still image's record
constexpr std::size_t kFrames = kImageEnd;                // 64 x 12 bytes
constexpr std::size_t kFrameRects = kFrames + 64 * 12;    // 64 x 16 bytes
constexpr std::size_t kFramesSize = kFrameRects + 64 * 16;
constexpr std::size_t kInitialFrameSize = kFramesSize + 4;
constexpr std::size_t kFrameCount = kInitialFrameSize + 4;
constexpr std::size_t kSequence = kFrameCount + 4;        // 256 x 4 bytes
constexpr std::size_t kSequenceType = kSequence + 256 * 4;
constexpr std::size_t kSequenceCount = kSequenceType + 2;
constexpr std::size_t kSequenceTotal = kSequenceCount + 2;
constexpr std::size_t kAnimValid = kSequenceTotal + 4;
constexpr std::size_t kHasFrameSizes = kAnimValid + 4;
constexpr std::size_t kAnimEnd = kHasFrameSizes + 4;      // 3380
}  // namespace imagedescimage

}  // namespace mwk::res
