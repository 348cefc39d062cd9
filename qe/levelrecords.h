// Read access to the records of a compiled level image (docs/formats.md, "Compiled
// levels"), in place. Every image has passed the level image check before it gets here, so
// these readers trust offsets, sizes and fixed strings; they only spare callers the byte
// arithmetic. Any thread.
#pragma once

#include "engine/core/fixedstring.h"

#include <cstdint>
#include <cstring>

namespace qe::records {

inline std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t I32(const unsigned char* p) { return static_cast<std::int32_t>(U32(p)); }
inline std::int16_t I16(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}
inline std::uint64_t U64(const unsigned char* p) { return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32; }
inline float F32(const unsigned char* p) {
    std::uint32_t bits = U32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// The text of a stored fixed string (NUL-terminated by the check).
inline const char* Text(const unsigned char* str) { return reinterpret_cast<const char*>(str + 8); }
inline mwk::core::CFixedString88 Str88(const unsigned char* str) { return mwk::core::CFixedString88(Text(str)); }

// Level record.
constexpr std::size_t kLevelId = 0;
constexpr std::size_t kLevelPackages = 96;
constexpr std::size_t kLevelSceneCount = 352;
constexpr std::size_t kLevelFixed = 360;

// Scene record.
constexpr std::size_t kSceneId = 0;
constexpr std::size_t kScenePackages = 96;
constexpr std::size_t kSceneGuid = 352;
constexpr std::size_t kSceneFlags = 360;
constexpr std::size_t kSceneWidth = 364;
constexpr std::size_t kSceneHeight = 368;
constexpr std::size_t kSceneWorkArea = 372;  // x, y, width, height
constexpr std::size_t kSceneObjectCount = 388;
constexpr std::size_t kSceneSize = 392;
constexpr std::size_t kSceneFixed = 396;

// Object record.
constexpr std::size_t kObjectId = 0;
constexpr std::size_t kObjectCtype = 96;
constexpr std::size_t kObjectFlags = 192;
constexpr std::size_t kObjectGuid = 196;
constexpr std::size_t kObjectLabelSize = 204;
constexpr std::size_t kObjectKind = 208;
constexpr std::size_t kObjectPropertyCount = 212;
constexpr std::size_t kObjectProperties = 216;
constexpr std::size_t kProperty = 192;  // str88 key, str88 value

enum Kind : std::uint32_t { KindOther = 0, KindGroup = 1, KindArea = 2, KindImage = 3, KindClip = 4, KindVideo = 5 };

inline std::uint32_t ObjectKind(const unsigned char* o) { return U32(o + kObjectKind); }
inline std::uint32_t PropertyCount(const unsigned char* o) { return U32(o + kObjectPropertyCount); }
inline const unsigned char* Property(const unsigned char* o, std::uint32_t i) {
    return o + kObjectProperties + kProperty * i;
}
// Where the kind part starts: after the properties and the label area.
inline const unsigned char* KindPart(const unsigned char* o) {
    return o + kObjectProperties + kProperty * PropertyCount(o) + U32(o + kObjectLabelSize);
}

// Group part: u32 part_size, u32 child_count, the child records.
constexpr std::size_t kGroupPartSize = 0;
constexpr std::size_t kGroupChildCount = 4;
constexpr std::size_t kGroupChildren = 8;
// Area part.
constexpr std::size_t kAreaPointCount = 20;
constexpr std::size_t kAreaPoints = 24;
// Image part.
constexpr std::size_t kImageId = 0;
constexpr std::size_t kImageColor = 96;  // i16 r, g, b, a
constexpr std::size_t kImageX = 104;
constexpr std::size_t kImageY = 108;
constexpr std::size_t kImageWidth = 112;
constexpr std::size_t kImageHeight = 116;
constexpr std::size_t kImageAngle = 120;
constexpr std::size_t kImageFlipH = 124;
constexpr std::size_t kImageFlipV = 128;
constexpr std::size_t kImagePart = 132;
// Clip part.
constexpr std::size_t kClipId = 0;
constexpr std::size_t kClipColor = 96;
constexpr std::size_t kClipX = 104;
constexpr std::size_t kClipY = 108;
constexpr std::size_t kClipWidth = 112;
constexpr std::size_t kClipHeight = 116;
constexpr std::size_t kClipAngle = 120;
constexpr std::size_t kClipUseAlpha = 124;
constexpr std::size_t kClipPlay = 128;
constexpr std::size_t kClipFlipH = 132;
constexpr std::size_t kClipFlipV = 136;
// Video part.
constexpr std::size_t kVideoId = 0;
constexpr std::size_t kVideoColor = 96;
constexpr std::size_t kVideoX = 104;
constexpr std::size_t kVideoY = 108;
constexpr std::size_t kVideoWidth = 112;
constexpr std::size_t kVideoHeight = 116;
constexpr std::size_t kVideoAutoplay = 120;
constexpr std::size_t kVideoLoop = 124;
constexpr std::size_t kVideoAngle = 128;
constexpr std::size_t kVideoFlipH = 132;
constexpr std::size_t kVideoFlipV = 136;
constexpr std::size_t kClipOrVideoPart = 140;

}  // namespace qe::records
