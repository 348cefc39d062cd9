// The compiled clip blob: the flat little-endian form that clip XML compiles into and that
// packages store byte for byte (docs/formats.md, "Compiled clip blob").
//
// Offsets below are bytes from the start of the structure they name. CClipBlobView checks
// a whole blob once (sizes, kinds, counts, fixed strings) so that readers can then walk it
// without further checks; it never trusts the data it is given and reads it unaligned.
// Plain functions over caller-owned bytes: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mwk::misc::anim {

namespace clipblob {

inline constexpr std::uint32_t kHeaderSize = 24;
inline constexpr std::uint32_t kEmptySize = kHeaderSize + 4;  // header and terminator
inline constexpr std::uint32_t kMaxSize = 1048576;             // the compiler's scratch buffer

// Header.
inline constexpr std::size_t kTotalSize = 0;
inline constexpr std::size_t kFlags = 4;  // bit 0: absolute transform
inline constexpr std::size_t kRectX = 8;
inline constexpr std::size_t kRectY = 12;
inline constexpr std::size_t kRectW = 16;
inline constexpr std::size_t kRectH = 20;
inline constexpr std::uint32_t kFlagAbsoluteTransform = 1;

// Record kinds.
enum EKind : std::uint32_t { kPath = 1, kImage = 2, kParticle = 3, kNestedClip = 4, kText = 5 };

// Fixed strings: u16 length, u16 capacity, u16 hash, u16 0, characters zero-filled.
inline constexpr std::uint16_t kIdCapacity = 88;
inline constexpr std::uint16_t kTextCapacity = 56;
inline constexpr std::size_t kIdFieldSize = 8 + kIdCapacity;      // 96
inline constexpr std::size_t kTextFieldSize = 8 + kTextCapacity;  // 64

// Common record part.
inline constexpr std::size_t kRecSize = 0;
inline constexpr std::size_t kRecKind = 4;
inline constexpr std::size_t kRecId = 8;
inline constexpr std::size_t kRecPos = 104;
inline constexpr std::size_t kRecQuad = 112;
inline constexpr std::size_t kRecAngle = 144;
inline constexpr std::size_t kRecColor = 148;
inline constexpr std::size_t kRecFlip = 156;
inline constexpr std::size_t kRecUserFlags = 160;
inline constexpr std::size_t kRecLoopMode = 164;
inline constexpr std::size_t kRecDirection = 168;
inline constexpr std::size_t kRecPath = 172;
inline constexpr std::size_t kRecSnap = 268;
inline constexpr std::size_t kRecAdditive = 269;
inline constexpr std::size_t kRecVisible = 270;
inline constexpr std::size_t kRecKeyCount = 271;
inline constexpr std::size_t kRecSoundCount = 272;
inline constexpr std::size_t kRecKeyIdCount = 273;
inline constexpr std::size_t kCommonSize = 276;

// Kind parts (offsets from the record start) and fixed sizes.
inline constexpr std::size_t kPathClosed = 276;
inline constexpr std::size_t kPathPointCount = 277;
inline constexpr std::size_t kPathFixedSize = 280;
inline constexpr std::size_t kImageId = 276;
inline constexpr std::size_t kImageFixedSize = 372;
inline constexpr std::size_t kParticleId = 276;
inline constexpr std::size_t kParticleAdvTime = 372;
inline constexpr std::size_t kParticleFixEmit = 376;
inline constexpr std::size_t kParticleScale = 377;
inline constexpr std::size_t kParticleFixedSize = 380;
inline constexpr std::size_t kNestedClipId = 276;
inline constexpr std::size_t kNestedClipFixedSize = 372;
inline constexpr std::size_t kTextFont = 276;
inline constexpr std::size_t kTextFlags = 372;
inline constexpr std::size_t kTextBounds = 376;
inline constexpr std::size_t kTextBackground = 392;
inline constexpr std::size_t kTextBackgroundColor = 488;
inline constexpr std::size_t kTextInsets = 496;
inline constexpr std::size_t kTextText = 512;
inline constexpr std::size_t kTextFixedSize = 576;

// Appended items.
inline constexpr std::size_t kPathPointSize = 24;  // p1 at 0, p2 at 8, anchor at 16
inline constexpr std::size_t kKeyPointSize = 72;
inline constexpr std::size_t kSoundPointSize = 100;  // also a key-point id
inline constexpr std::uint32_t kMaxItems = 255;

// Key point.
inline constexpr std::size_t kKpTime = 0;
inline constexpr std::size_t kKpPos = 4;
inline constexpr std::size_t kKpParam = 12;
inline constexpr std::size_t kKpQuad = 16;
inline constexpr std::size_t kKpAngle = 48;
inline constexpr std::size_t kKpColor = 52;
inline constexpr std::size_t kKpFlags = 60;
inline constexpr std::size_t kKpSecondFlags = 64;
inline constexpr std::size_t kKpInterpolate = 68;

// Sound point and key-point id.
inline constexpr std::size_t kSdKey = 0;
inline constexpr std::size_t kSdId = 4;

// The fixed size of a kind's record; 0 for an unknown kind.
std::size_t FixedSizeOf(std::uint32_t kind);

// Unaligned little-endian reads and writes.
std::uint32_t ReadU32(const unsigned char* p);
std::uint16_t ReadU16(const unsigned char* p);
float ReadF32(const unsigned char* p);
void WriteU32(unsigned char* p, std::uint32_t v);
void WriteU16(unsigned char* p, std::uint16_t v);
void WriteF32(unsigned char* p, float v);

// The text of a fixed-string field (empty when damaged; the view checks fields first).
std::string_view FixedText(const unsigned char* field);
// A fixed-string field of this capacity: length below it, no 0 inside the text, a zero
// tail, and a hash that is unset (0) or right.
bool IsSoundFixedString(const unsigned char* field, std::uint16_t capacity);

}  // namespace clipblob

// One record of a checked blob.
struct CClipRecordView {
    const unsigned char* data = nullptr;  // the record's first byte
    std::uint32_t size = 0;
    std::uint32_t kind = 0;

    std::uint32_t KeyPointCount() const { return data[clipblob::kRecKeyCount]; }
    std::uint32_t SoundPointCount() const { return data[clipblob::kRecSoundCount]; }
    std::uint32_t KeyPointIdCount() const { return data[clipblob::kRecKeyIdCount]; }
    std::uint32_t PathPointCount() const { return kind == clipblob::kPath ? data[clipblob::kPathPointCount] : 0; }
    // Where the key points start: the fixed size, after the path points for a path.
    std::size_t KeyPointStart() const;
    const unsigned char* KeyPoint(std::uint32_t i) const;
    const unsigned char* SoundPoint(std::uint32_t i) const;
    const unsigned char* KeyPointId(std::uint32_t i) const;
    std::string_view Id() const { return clipblob::FixedText(data + clipblob::kRecId); }
};

// A checked view of a blob; records of unknown kinds are walked over, never handed out.
class CClipBlobView {
public:
    // False (with the reason in `why` when given) unless the blob is whole: a size field
    // from 28 to `size`, records that each fit their chain and hold their kind's fixed part
    // and items, sound fixed strings, and a u32 0 that ends the chain at the end.
    static bool Check(const void* data, std::size_t size, std::string* why = nullptr);

    // `data` must have passed Check.
    explicit CClipBlobView(const void* data) : m_Data(static_cast<const unsigned char*>(data)) {}

    std::uint32_t TotalSize() const { return clipblob::ReadU32(m_Data); }
    std::uint32_t Flags() const { return clipblob::ReadU32(m_Data + clipblob::kFlags); }
    float RectX() const { return clipblob::ReadF32(m_Data + clipblob::kRectX); }
    float RectY() const { return clipblob::ReadF32(m_Data + clipblob::kRectY); }
    float RectW() const { return clipblob::ReadF32(m_Data + clipblob::kRectW); }
    float RectH() const { return clipblob::ReadF32(m_Data + clipblob::kRectH); }

    // Calls f(CClipRecordView) for every record of a known kind, in order.
    template <class F>
    void ForEachRecord(F&& f) const {
        std::size_t at = clipblob::kHeaderSize;
        for (;;) {
            std::uint32_t size = clipblob::ReadU32(m_Data + at);
            if (size == 0) return;
            CClipRecordView record{m_Data + at, size, clipblob::ReadU32(m_Data + at + clipblob::kRecKind)};
            if (clipblob::FixedSizeOf(record.kind) != 0) f(record);
            at += size;
        }
    }

private:
    const unsigned char* m_Data;
};

}  // namespace mwk::misc::anim
