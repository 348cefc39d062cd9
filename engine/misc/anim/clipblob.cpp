/*
 * Reads and writes the blob's little-endian fields, locates the items appended to a record, and
 * checks a whole blob before anyone walks it. Check follows the chain of records by their size
 * fields and passes each record of a known kind to CheckRecord, which tests the item counts
 * against the record's size and then the fixed strings. The record accessors do plain offset
 * arithmetic without bounds tests, so they depend on that check having passed.
 */
#include "engine/misc/anim/clipblob.h"

#include "engine/core/fixedstring.h"

#include <cstring>

namespace mwk::misc::anim {

namespace clipblob {

// The 0 for other kinds doubles as the test for a known kind, both in Check and in the record
// walk.
std::size_t FixedSizeOf(std::uint32_t kind) {
    switch (kind) {
    case kPath: return kPathFixedSize;
    case kImage: return kImageFixedSize;
    case kParticle: return kParticleFixedSize;
    case kNestedClip: return kNestedClipFixedSize;
    case kText: return kTextFixedSize;
    default: return 0;
    }
}

// Builds the value byte by byte, so neither the alignment of p nor the host's byte order matters:
// bytes 28, 0, 0, 0 give 28.
std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t ReadU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

float ReadF32(const unsigned char* p) {
    std::uint32_t bits = ReadU32(p);
    float v;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void WriteU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void WriteU16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void WriteF32(unsigned char* p, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    WriteU32(p, bits);
}

// The view points into the field and copies nothing, so it lasts only as long as the blob's bytes.
std::string_view FixedText(const unsigned char* field) {
    std::uint16_t length = ReadU16(field);
    std::uint16_t capacity = ReadU16(field + 2);
    if (length >= capacity) return {};
    return {reinterpret_cast<const char*>(field + 8), length};
}

// The length is tested against the capacity first, which keeps both loops and the hash inside the
// field. The caller must make sure that 8 + capacity bytes are readable.
bool IsSoundFixedString(const unsigned char* field, std::uint16_t capacity) {
    std::uint16_t length = ReadU16(field);
    if (ReadU16(field + 2) != capacity || length >= capacity) return false;
    const unsigned char* text = field + 8;
    for (std::size_t i = length; i < capacity; ++i)
        if (text[i] != 0) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == 0) return false;
    std::uint16_t hash = ReadU16(field + 4);
    return ReadU16(field + 6) == 0 &&
           (hash == 0 || hash == core::HashText(reinterpret_cast<const char*>(text), length));
}

}  // namespace clipblob

using namespace clipblob;

// Path points sit between the fixed part and the key points: a path with 3 points gives 280 + 3 *
// 24 = 352, while an image gives its fixed 372.
std::size_t CClipRecordView::KeyPointStart() const {
    return FixedSizeOf(kind) + kPathPointSize * PathPointCount();
}

const unsigned char* CClipRecordView::KeyPoint(std::uint32_t i) const {
    return data + KeyPointStart() + kKeyPointSize * i;
}

// The index is not tested and must be below SoundPointCount. For an image with 2 key points, sound
// point 0 is at 372 + 2 * 72 = 516.
const unsigned char* CClipRecordView::SoundPoint(std::uint32_t i) const {
    return data + KeyPointStart() + kKeyPointSize * KeyPointCount() + kSoundPointSize * i;
}

// Key-point ids follow the last sound point and have the same size. With 2 key points and 1 sound
// point in an image, id 0 is at 516 + 100 = 616.
const unsigned char* CClipRecordView::KeyPointId(std::uint32_t i) const {
    return data + KeyPointStart() + kKeyPointSize * KeyPointCount() + kSoundPointSize * (SoundPointCount() + i);
}

namespace {

// Returns false in every case, so a caller can report and leave in one statement; at is the
// record's offset in the blob.
bool Fail(std::string* why, const char* reason, std::size_t at) {
    if (why) *why = std::string(reason) + " at byte " + std::to_string(at);
    return false;
}

bool CheckRecord(const CClipRecordView& r, std::string* why, std::size_t at) {
    // The item counts lie inside the fixed part, so this size test must come before any of them is
    // read.
    const std::size_t fixed = FixedSizeOf(r.kind);
    if (r.size < fixed) return Fail(why, "record shorter than its kind", at);
    // Each count is a single byte, so the sum stays small and cannot overflow: for a path at most
    // 280 + 255 * 24 + 255 * 72 + 510 * 100 = 75760. Spare bytes after the items are accepted.
    const std::size_t needed = r.KeyPointStart() + kKeyPointSize * r.KeyPointCount() +
                               kSoundPointSize * (r.SoundPointCount() + r.KeyPointIdCount());
    if (r.size < needed) return Fail(why, "record shorter than its items", at);
    bool ok = IsSoundFixedString(r.data + kRecId, kIdCapacity) && IsSoundFixedString(r.data + kRecPath, kIdCapacity);
    switch (r.kind) {
    // These three kinds keep their asset id at the same offset, 276, so one test covers them.
    case kImage:
    case kParticle:
    case kNestedClip: ok = ok && IsSoundFixedString(r.data + kImageId, kIdCapacity); break;
    case kText:
        ok = ok && IsSoundFixedString(r.data + kTextFont, kIdCapacity) && IsSoundFixedString(r.data + kTextBackground, kIdCapacity) &&
             IsSoundFixedString(r.data + kTextText, kTextCapacity);
        break;
    default: break;
    }
    for (std::uint32_t i = 0; ok && i < r.SoundPointCount(); ++i)
        ok = IsSoundFixedString(r.SoundPoint(i) + kSdId, kIdCapacity);
    for (std::uint32_t i = 0; ok && i < r.KeyPointIdCount(); ++i)
        ok = IsSoundFixedString(r.KeyPointId(i) + kSdId, kIdCapacity);
    return ok || Fail(why, "damaged fixed string in the record", at);
}

}  // namespace

bool CClipBlobView::Check(const void* data, std::size_t size, std::string* why) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < kEmptySize) return Fail(why, "blob shorter than a header", 0);
    // The blob may be shorter than the buffer; from here on total, not size, is the limit.
    const std::uint32_t total = ReadU32(bytes);
    if (total < kEmptySize || total > size) return Fail(why, "size field outside the data", 0);
    // At each pass at least 4 bytes remain between at and total, because a record must leave room
    // for the terminator. The unsigned subtractions below therefore cannot wrap.
    std::size_t at = kHeaderSize;
    for (;;) {
        if (total - at < 4) return Fail(why, "chain runs past the end", at);
        const std::uint32_t recordSize = ReadU32(bytes + at);
        if (recordSize == 0) {
            // The terminator must be the last 4 bytes: an empty blob has total 28 and its 0 at
            // byte 24.
            if (at + 4 != total) return Fail(why, "chain ends before the end", at);
            return true;
        }
        // Room for the record and the terminator behind it.
        if (recordSize < 8 || recordSize > total - at - 4) return Fail(why, "record outside the blob", at);
        // A record has at least 8 bytes by now, so its kind at offset 4 can be read, and each step
        // moves forward, which ends the loop.
        CClipRecordView record{bytes + at, recordSize, ReadU32(bytes + at + kRecKind)};
        // For an unknown kind only the record's size is checked, which is enough to step over it.
        if (FixedSizeOf(record.kind) != 0 && !CheckRecord(record, why, at)) return false;
        at += recordSize;
    }
}

}  // namespace mwk::misc::anim
