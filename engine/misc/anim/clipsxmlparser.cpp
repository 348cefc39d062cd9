/*
 * Builds the compiled clip in one zeroed buffer while the XML reader walks the document: a header,
 * then one variable-sized record per object, then a zero word. Compile hands a CScratch to the
 * reader, and the callbacks share it as their only state. A start event opens the clip, a record
 * or an item inside a record; attribute events write into whatever is open at their depth; an end
 * event closes it. A record counts towards the blob's size only once its element ends, so records
 * are built strictly one at a time.
 */
#include "engine/misc/anim/clipsxmlparser.h"

#include "engine/core/fixedstring.h"
#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/core/xmlparser.h"
#include "engine/misc/anim/clipblob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace mwk::misc::anim {

using namespace clipblob;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Includes the closing zero, so at most 1023 bytes of an attribute value are kept.
constexpr std::size_t kValueBuffer = 1024;

const char kTooManyKeyPoints[] = "ClipsXmlParser - clip can't have more than 255 keypoints, aborting";
const char kTooManySoundPoints[] = "ClipsXmlParser - clip can't have more than 255 soundpoints, aborting";
const char kTooManyPathPoints[] = "ClipsXmlParser - path can't have more than 255 points, aborting";

enum class EItem { kNone, kKeyPoint, kSoundPoint, kKeyPointId, kPathPoint };

void Log(const char* format, std::string_view what) {
    core::CLog::Instance()->LogMessage("anim", 3, format, what);
}

// The compiler's state: the scratch blob and what is open in it. Offsets stand in for
// pointers so that every write can be checked against the buffer.
struct CFree {
    // The buffer comes from calloc, so it has to go back through free, not delete.
    void operator()(unsigned char* p) const { std::free(p); }
};

struct CScratch {
    std::unique_ptr<unsigned char, CFree> buffer;  // zeroed when allocated
    std::size_t used = 0;   // bytes that may have been written since then
    std::size_t total = 0;  // bytes of the blob so far (mirrors the header's size field)
    bool clipOpen = false;
    bool clipDone = false;
    bool failed = false;
    // The three depths tie an attribute or end event to the element that opened the clip, record
    // or item. Events of unknown or ignored elements nested deeper match none of them and change
    // nothing.
    int clipDepth = -1;
    // Offset of the open record in the buffer, or kNone; item works the same way and is also
    // counted from the start of the buffer, not of the record.
    std::size_t record = kNone;
    int recordDepth = -1;
    std::uint32_t kind = 0;
    std::size_t item = kNone;
    int itemDepth = -1;
    EItem itemKind = EItem::kNone;
    char value[kValueBuffer];

    unsigned char* At(std::size_t offset) { return buffer.get() + offset; }
    unsigned char* Rec() { return At(record); }
    std::uint32_t RecordSize() { return ReadU32(Rec() + kRecSize); }

    // Whether the open record may grow by `more` bytes and still leave room for the
    // terminator; fails the compile when it may not.
    bool Room(std::size_t start, std::size_t size) {
        // The extra 4 bytes are for the terminator. With start 1048000, a size of 572 comes to
        // exactly 1048576 and fits; 573 is refused.
        if (start + size + 4 <= ClipsXmlParser::kScratchSize) {
            // The high-water mark tells the next Clip element how much of the buffer to zero
            // again, so it must be raised before anything is written there.
            used = std::max(used, start + size + 4);
            return true;
        }
        core::CLog::Instance()->LogMessage("anim", 3, "ClipsXmlParser - clip does not fit in %u bytes, not compiled",
                                           ClipsXmlParser::kScratchSize);
        failed = true;
        return false;
    }
};

// String field layout: length at 0, capacity at 2, hash at 4, text from 8, the first three as
// 16-bit values. Zeroed memory alone is not a valid empty field, because the capacity has to be
// written too.
void ClearString(unsigned char* field, std::uint16_t capacity) {
    std::memset(field, 0, 8u + capacity);
    WriteU16(field + 2, capacity);
}

// Stores `text` with its hash and a zero tail; a text that does not fit is cut at a
// character boundary, and the cut is logged.
void SetString(unsigned char* field, std::uint16_t capacity, std::string_view text) {
    // Equal length is already too long, since one byte must stay zero after the text.
    if (text.size() >= capacity) {
        Log("ClipsXmlParser - '%s' is too long for its field, cut", text);
        // Steps back while the first dropped byte is a UTF-8 continuation byte. With capacity 8
        // and a two-byte character at bytes 6 and 7, cut goes from 7 to 6 and the whole character
        // is dropped.
        std::size_t cut = capacity - 1u;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
        text = text.substr(0, cut);
    }
    // Clearing first wipes the tail of a longer earlier value when the same attribute is stored
    // again.
    ClearString(field, capacity);
    std::memcpy(field + 8, text.data(), text.size());
    WriteU16(field, static_cast<std::uint16_t>(text.size()));
    // The hash covers the text as stored, after any cut, so it agrees with the length and bytes in
    // the field.
    WriteU16(field + 4, core::HashText(text.data(), text.size()));
}

void SetColor(unsigned char* field, std::int16_t r, std::int16_t g, std::int16_t b, std::int16_t a) {
    const std::int16_t c[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i) WriteU16(field + 2 * i, static_cast<std::uint16_t>(c[i]));
}

// Decimal only; text that does not begin with a number gives 0.
std::int32_t ToInt(const char* text) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtol(text, nullptr, 10)));
}

// A signed 0xAARRGGBB number as four channels r, g, b, a.
void StoreColor(unsigned char* field, const char* text) {
    // For example -16776961 is 0xFF0000FF, which is stored as r 0, g 0, b 255, a 255.
    const auto argb = static_cast<std::uint32_t>(ToInt(text));
    SetColor(field, static_cast<std::int16_t>((argb >> 16) & 0xFF), static_cast<std::int16_t>((argb >> 8) & 0xFF),
             static_cast<std::int16_t>(argb & 0xFF), static_cast<std::int16_t>(argb >> 24));
}

// Up to `count` floats separated by blanks; the fields that the text does not give keep
// their contents.
void StoreFloats(unsigned char* field, const char* text, int count) {
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        // strtof leaves end at p when it finds no number, which also covers the end of the text.
        // "10 20" with a count of 8 writes two fields, and "1,2" writes only the first because the
        // comma stops it.
        if (end == p) return;
        WriteF32(field + 4 * i, v);
        p = end;
    }
}

// Unlike StoreFloats, this overwrites the field even when the text holds no number; it then
// becomes 0.
void StoreFloat(unsigned char* field, const char* text) {
    WriteF32(field, static_cast<float>(std::atof(text)));
}

void StoreInt(unsigned char* field, const char* text) {
    WriteU32(field, static_cast<std::uint32_t>(ToInt(text)));
}

// Exact match: "True" and "1" count as false.
bool IsTrue(const char* text) {
    return std::strcmp(text, "true") == 0;
}

// Names are case-sensitive: "clip" is a nested-clip record, while "Clip" is the document's clip
// itself. A path opens a record only at depth 1.
bool IsObject(std::string_view name, int depth) {
    return name == "image" || name == "particle" || name == "clip" || name == "text" || (name == "path" && depth == 1);
}

// Appends a record at the current end of the blob with its fixed part set to defaults. The total
// stays put until OnElementEnd, when the final size is known.
void StartRecord(CScratch& s, std::string_view name, int depth) {
    std::uint32_t kind = kImage;
    if (name == "particle") kind = kParticle;
    else if (name == "clip") kind = kNestedClip;
    else if (name == "text") kind = kText;
    else if (name == "path") kind = kPath;
    const std::size_t fixed = FixedSizeOf(kind);
    // On refusal the record stays kNone, so later attributes and items find nothing to write into.
    if (!s.Room(s.total, fixed)) return;
    s.record = s.total;
    s.recordDepth = depth;
    s.kind = kind;
    unsigned char* r = s.Rec();
    std::memset(r, 0, fixed);
    WriteU32(r + kRecSize, static_cast<std::uint32_t>(fixed));
    WriteU32(r + kRecKind, kind);
    // Each string field needs its capacity even if the XML never sets it; colours start as opaque
    // white for the same reason, since zeroes would mean transparent black.
    ClearString(r + kRecId, kIdCapacity);
    ClearString(r + kRecPath, kIdCapacity);
    SetColor(r + kRecColor, 255, 255, 255, 255);
    if (kind == kText) {
        ClearString(r + kTextFont, kIdCapacity);
        ClearString(r + kTextBackground, kIdCapacity);
        SetColor(r + kTextBackgroundColor, 255, 255, 255, 255);
        ClearString(r + kTextText, kTextCapacity);
    } else if (kind != kPath) {
        ClearString(r + kImageId, kIdCapacity);
    }
}

// Opens an item of `size` bytes at `offset` from the record; the record grows by it.
void OpenItem(CScratch& s, EItem kind, std::size_t offset, std::size_t size, int depth) {
    // Nothing is moved to make room: the caller passes the offset, and the record's size grows by
    // the item's size. The size field is written only after Room agrees.
    const std::uint32_t recordSize = s.RecordSize();
    if (!s.Room(s.record, recordSize + size)) return;
    WriteU32(s.Rec() + kRecSize, static_cast<std::uint32_t>(recordSize + size));
    s.item = s.record + offset;
    s.itemKind = kind;
    s.itemDepth = depth;
}

bool TooMany(CScratch& s, unsigned char count, const char* message) {
    // The counts are single bytes in the record, so the limit also keeps them from wrapping to 0.
    if (count < kMaxItems) return false;
    core::ShowMessageBox("Message", message);
    s.failed = true;
    return true;
}

void StartItem(CScratch& s, std::string_view name, int depth) {
    const bool kp = name == "kp", sd = name == "sd", kpid = name == "kpid", p = name == "p";
    if (!(kp || sd || kpid || p)) return;
    // An item inside another item is ignored as well.
    if (s.record == kNone || s.item != kNone) return;  // items belong to an open record
    unsigned char* r = s.Rec();
    const std::size_t points = s.kind == kPath ? r[kPathPointCount] : 0;
    // Items lie in a fixed order after the fixed part: path points, key points, sound points,
    // key-point ids. Offsets come from the counts so far; in a path with 2 points and 3 key
    // points, the next key point goes 2 path points and 3 key points past the fixed part.
    const std::size_t keyStart = FixedSizeOf(s.kind) + kPathPointSize * points;
    const std::size_t keys = r[kRecKeyCount], sounds = r[kRecSoundCount], ids = r[kRecKeyIdCount];
    if (kp) {
        if (TooMany(s, r[kRecKeyCount], kTooManyKeyPoints)) return;
        OpenItem(s, EItem::kKeyPoint, keyStart + kKeyPointSize * keys, kKeyPointSize, depth);
        // Counted only once the item is really open, so a refused item leaves the count matching
        // the contents.
        if (s.item != kNone) ++s.Rec()[kRecKeyCount];
    } else if (sd || kpid) {
        const std::size_t count = sd ? sounds : ids;
        // Key-point ids share the layout, the limit and the message of sound points.
        if (TooMany(s, static_cast<unsigned char>(count), kTooManySoundPoints)) return;
        // Ids follow all the sounds: with 2 sounds and 1 id present, the next id takes slot 3,
        // counting from 0.
        const std::size_t offset =
            keyStart + kKeyPointSize * keys + kSoundPointSize * (sd ? count : sounds + count);
        OpenItem(s, sd ? EItem::kSoundPoint : EItem::kKeyPointId, offset, kSoundPointSize, depth);
        if (s.item == kNone) return;
        ClearString(s.At(s.item) + kSdId, kIdCapacity);
        ++s.Rec()[sd ? kRecSoundCount : kRecKeyIdCount];
    } else {
        if (s.kind != kPath) return;  // path points only inside a path
        if (TooMany(s, r[kPathPointCount], kTooManyPathPoints)) return;
        OpenItem(s, EItem::kPathPoint, kPathFixedSize + kPathPointSize * points, kPathPointSize, depth);
        if (s.item != kNone) ++s.Rec()[kPathPointCount];
    }
}

bool OnElementStart(void* user, core::CXmlParseRecord* records, int depth) {
    CScratch& s = *static_cast<CScratch*>(user);
    const std::string_view name = records[depth].name.View();
    // Every Clip element starts the blob over, so an earlier result is dropped. The failed flag is
    // not reset: once a limit is broken, a later clip cannot make the compile succeed.
    if (name == "Clip") {
        // The whole buffer reads as zero again; only what was written needs clearing.
        std::memset(s.buffer.get(), 0, std::max<std::size_t>(s.used, kHeaderSize));
        // The header and terminator count as used from the start, because closing a clip without
        // records writes them without calling Room.
        s.used = kEmptySize;
        s.total = kHeaderSize;
        WriteU32(s.At(kTotalSize), kHeaderSize);
        s.clipOpen = true;
        s.clipDone = false;
        s.clipDepth = depth;
        s.record = s.item = kNone;
        s.itemKind = EItem::kNone;
        return true;
    }
    if (!s.clipOpen) return true;  // nothing counts before the clip
    if (IsObject(name, depth)) {
        if (s.record != kNone) {
            Log("ClipsXmlParser - '%s' inside another object ignored", name);
        } else {
            StartRecord(s, name, depth);
        }
    } else {
        StartItem(s, name, depth);
    }
    return !s.failed;
}

// Stores the attributes common to all kinds first, then those of the record's own kind. Unknown
// names are ignored, and a repeated name overwrites the earlier value.
void RecordAttribute(CScratch& s, std::string_view name, const char* v) {
    unsigned char* r = s.Rec();
    if (name == "id") SetString(r + kRecId, kIdCapacity, v);
    else if (name == "p") StoreFloats(r + kRecPos, v, 2);
    else if (name == "py") StoreFloats(r + kRecQuad, v, 8);
    else if (name == "a") StoreFloat(r + kRecAngle, v);
    else if (name == "c") StoreColor(r + kRecColor, v);
    else if (name == "add_b") r[kRecAdditive] = IsTrue(v);
    else if (name == "flip") StoreInt(r + kRecFlip, v);
    else if (name == "uflags") StoreInt(r + kRecUserFlags, v);
    else if (name == "vis") r[kRecVisible] = IsTrue(v);
    else if (name == "at") StoreInt(r + kRecLoopMode, v);
    else if (name == "ad") StoreInt(r + kRecDirection, v);
    else if (name == "path") SetString(r + kRecPath, kIdCapacity, v);
    else if (name == "snap") r[kRecSnap] = IsTrue(v);
    switch (s.kind) {
    case kImage:
        if (name == "i_id") SetString(r + kImageId, kIdCapacity, v);
        break;
    case kParticle:
        if (name == "p_id") SetString(r + kParticleId, kIdCapacity, v);
        else if (name == "adv_time") StoreInt(r + kParticleAdvTime, v);
        else if (name == "fix_emit") r[kParticleFixEmit] = IsTrue(v);
        else if (name == "scale") r[kParticleScale] = IsTrue(v);
        break;
    case kNestedClip:
        if (name == "clip_id") SetString(r + kNestedClipId, kIdCapacity, v);
        break;
    case kText:
        if (name == "ft") SetString(r + kTextFont, kIdCapacity, v);
        else if (name == "tx_fl") StoreInt(r + kTextFlags, v);
        else if (name == "bnd") StoreFloats(r + kTextBounds, v, 4);
        else if (name == "bk") SetString(r + kTextBackground, kIdCapacity, v);
        else if (name == "bk_c") StoreColor(r + kTextBackgroundColor, v);
        else if (name == "ins") StoreFloats(r + kTextInsets, v, 4);
        else if (name == "tx") SetString(r + kTextText, kTextCapacity, v);  // the ANSI code page is UTF-8
        break;
    case kPath:
        // This flag is a number, unlike the others: "1" sets it, but "true" reads as 0 and clears
        // it.
        if (name == "closed") r[kPathClosed] = ToInt(v) != 0;
        break;
    default: break;
    }
}

// The same name can differ by item: "k" is a float on a key point but an integer on a sound point,
// and "a" is one float on a key point but two on a path point.
void ItemAttribute(CScratch& s, std::string_view name, const char* v) {
    unsigned char* i = s.At(s.item);
    switch (s.itemKind) {
    case EItem::kKeyPoint:
        if (name == "t") StoreInt(i + kKpTime, v);
        else if (name == "p") StoreFloats(i + kKpPos, v, 2);
        else if (name == "k") StoreFloat(i + kKpParam, v);
        else if (name == "py") StoreFloats(i + kKpQuad, v, 8);
        else if (name == "a") StoreFloat(i + kKpAngle, v);
        else if (name == "c") StoreColor(i + kKpColor, v);
        else if (name == "fl") StoreInt(i + kKpFlags, v);
        else if (name == "cf") StoreInt(i + kKpSecondFlags, v);
        else if (name == "itpl") i[kKpInterpolate] = IsTrue(v);
        break;
    case EItem::kSoundPoint:
    case EItem::kKeyPointId:
        if (name == "k") StoreInt(i + kSdKey, v);
        else if (name == "id") SetString(i + kSdId, kIdCapacity, v);
        break;
    case EItem::kPathPoint:
        // Three pairs of 4-byte floats, at 0, 8 and 16.
        if (name == "p1") StoreFloats(i, v, 2);
        else if (name == "p2") StoreFloats(i + 8, v, 2);
        else if (name == "a") StoreFloats(i + 16, v, 2);
        break;
    default: break;
    }
}

bool OnAttribute(void* user, core::CXmlParseRecord*, int depth, const core::CStringRef* attrName,
                 const core::CStringRef* attrValue, bool) {
    CScratch& s = *static_cast<CScratch*>(user);
    if (!s.clipOpen) return true;
    const std::string_view name = attrName->View();
    std::string_view value = attrValue->View();
    if (value.size() >= kValueBuffer) {
        Log("ClipsXmlParser - value of '%s' is 1024 characters or longer, cut", name);
        value = value.substr(0, kValueBuffer - 1);
    }
    // The reader's value is a view with a length, while the number parsers need a closing zero,
    // hence the copy.
    std::memcpy(s.value, value.data(), value.size());
    s.value[value.size()] = 0;
    const char* v = s.value;
    // The clip's own attributes go to the header, and only while no record is open.
    if (depth == s.clipDepth && s.record == kNone) {
        if (name == "x") StoreFloat(s.At(kRectX), v);
        else if (name == "y") StoreFloat(s.At(kRectY), v);
        else if (name == "w") StoreFloat(s.At(kRectW), v);
        else if (name == "h") StoreFloat(s.At(kRectH), v);
        else if (name == "absolute_transform" && IsTrue(v)) s.At(kFlags)[0] |= kFlagAbsoluteTransform;
    } else if (s.item != kNone) {
        // While an item is open, attributes at other depths are dropped rather than passed on to
        // the record.
        if (depth == s.itemDepth) ItemAttribute(s, name, v);
    } else if (s.record != kNone && depth == s.recordDepth) {
        RecordAttribute(s, name, v);
    }
    return true;
}

// A sound point or key-point id that a later key point or path point wrote over would
// leave a broken name behind; it reads as an empty one instead.
void MendNames(CScratch& s) {
    const CClipRecordView r{s.Rec(), s.RecordSize(), s.kind};
    // Key-point ids directly follow the sound points in the same layout, so one index runs through
    // both. This has to wait until the record closes, when no further item can be written.
    for (std::uint32_t i = 0; i < r.SoundPointCount() + r.KeyPointIdCount(); ++i) {
        unsigned char* field = const_cast<unsigned char*>(r.SoundPoint(i)) + kSdId;
        if (!IsSoundFixedString(field, kIdCapacity)) ClearString(field, kIdCapacity);
    }
}

bool OnElementEnd(void* user, core::CXmlParseRecord* records, int depth) {
    CScratch& s = *static_cast<CScratch*>(user);
    if (!s.clipOpen) return true;
    const std::string_view name = records[depth].name.View();
    // The item is tested first because it is the innermost thing open; its end leaves the record
    // open for more items.
    if (s.item != kNone && depth == s.itemDepth) {
        s.item = kNone;
        s.itemKind = EItem::kNone;
    } else if (s.record != kNone && depth == s.recordDepth && IsObject(name, depth)) {
        MendNames(s);
        // Moves the end of the blob past the finished record, which is where the next one will
        // start.
        s.total += s.RecordSize();
        WriteU32(s.At(kTotalSize), static_cast<std::uint32_t>(s.total));
        s.record = kNone;
        s.item = kNone;
    } else if (name == "Clip" && depth == s.clipDepth) {
        WriteU32(s.At(s.total), 0);  // Room() kept these 4 bytes free
        s.total += 4;
        WriteU32(s.At(kTotalSize), static_cast<std::uint32_t>(s.total));
        // From here on, events are ignored until another Clip element begins.
        s.clipOpen = false;
        s.clipDone = true;
    }
    return true;
}

}  // namespace

bool ClipsXmlParser::Compile(unsigned char*& blob, const char* text, std::uint32_t size) {
    auto scratch = std::unique_ptr<CScratch>(new (std::nothrow) CScratch);
    if (!scratch) return false;
    // calloc leaves untouched pages unmapped: a small clip costs a few pages, not 1 MB.
    scratch->buffer.reset(static_cast<unsigned char*>(std::calloc(kScratchSize, 1)));
    if (!scratch->buffer) return false;
    const int read = core::ParseXml(text, size, scratch.get(), &OnElementStart, &OnAttribute, nullptr,
                                    &OnElementEnd, nullptr);
    if (read == 0 || scratch->failed || !scratch->clipDone) {
        // A broken limit has already been reported where it happened, so the general message is
        // only for the other cases.
        if (!scratch->failed)
            core::CLog::Instance()->LogMessage("anim", 3, "ClipsXmlParser - no whole clip in the XML, not compiled");
        return false;
    }
    auto* out = new (std::nothrow) unsigned char[scratch->total];
    if (out == nullptr) return false;
    std::memcpy(out, scratch->buffer.get(), scratch->total);
    // Assigned last, so every failing path leaves the caller's pointer as it was.
    blob = out;
    return true;
}

}  // namespace mwk::misc::anim
