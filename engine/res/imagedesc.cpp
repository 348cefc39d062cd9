/*
 * Fills, checks, compares and stores the descriptors of still and animated images. While XML is
 * parsed, a descriptor answers a child element by resetting the matching record and handing it
 * over to receive that element's attributes. Validate then fills in missing sizes and turns pixel
 * positions into texture fractions; the comparisons refuse descriptors that have not been through
 * it. ReadImage and WriteImage carry the same state as a fixed-layout binary record, in which the
 * animated class appends its fields to those of the still image, so both must agree on order and
 * width.
 */
#include "engine/res/imagedesc.h"

#include "engine/core/log.h"

#include <cmath>
#include <cstring>

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }

// The index is the internal_format value that WriteImage stores, so reordering the names would
// change the meaning of records already written. Entry 0 stands for no known format.
constexpr const char* kFormatNames[17] = {"",       "BGRA8",  "RGBA8", "BGRA4", "RGBA4", "RGB565",
                                          "BGRA5551", "RGBA5551", "PVRTC4", "PVRTC2", "ETC1", "DXT1",
                                          "DXT2",   "DXT3",   "DXT4",  "DXT5",  "A8"};

// Only the low 16 bits survive the cast: 65535 becomes -1 here, while unum16 keeps it as 65535.
std::int16_t num16(const core::CStringRef& value) { return static_cast<std::int16_t>(ParseDescNumber(value.View())); }
std::uint16_t unum16(const core::CStringRef& value) {
    return static_cast<std::uint16_t>(ParseDescNumber(value.View()));
}

// Names the object that takes the child element's callbacks. It is a plain pointer into the
// descriptor, so the descriptor must stay in place while the element is parsed.
void claim(CXmlSelfLoadedData::CChildEntry& out, CXmlSelfLoadedData* object, const core::CStringRef& name) {
    out.object = object;
    out.name = CFixedString88(name.View());
}

bool finite(const misc::CRectF& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Texture rectangles are kept as {left, top, right, bottom} in the four fields of CRectF.
misc::CRectF ltrb(float l, float t, float r, float b) { return misc::CRectF{l, t, r, b}; }

// Stores the bit patterns of the floats, so readRect gets back exactly the same values.
void writeRect(bin::CWriter& w, const misc::CRectF& r) {
    for (float f : {r.x, r.y, r.width, r.height}) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        w.U32(u);
    }
}

bool readRect(const bin::CReader& in, std::size_t offset, misc::CRectF& r) {
    float f[4];
    for (int i = 0; i < 4; ++i) {
        std::uint32_t u = 0;
        if (!in.U32(offset + 4 * static_cast<std::size_t>(i), u)) return false;
        std::memcpy(&f[i], &u, 4);
    }
    r = misc::CRectF{f[0], f[1], f[2], f[3]};
    // NaN or infinity rejects the record. The rectangle has been overwritten by then, so it must
    // not be used after a false return.
    return finite(r);
}

bool readI16(const bin::CReader& in, std::size_t offset, std::int16_t& v) {
    std::uint16_t u = 0;
    if (!in.U16(offset, u)) return false;
    v = static_cast<std::int16_t>(u);
    return true;
}

bool readSize(const bin::CReader& in, std::size_t offset, CXmlSize& s) {
    return in.U16(offset, s.width) && in.U16(offset + 2, s.height);
}

// Flags take a full 32-bit word and are written as 0 or 1; another value means the record is
// damaged.
bool readFlag(const bin::CReader& in, std::size_t offset, std::uint32_t& v) { return in.U32(offset, v) && v <= 1; }

// Ending the parse alone would keep the profile matched: the descriptor counts as unread.
void failDocument(CXmlAssetDesc* owner) {
    if (owner) owner->m_Matched = 0;
}

}  // namespace

// A local static, as in the three functions below: it is built on first call, so other static
// initialisers can use the name, and the reference stays good afterwards.
const CFixedString88& ImageTypeName() {
    static const CFixedString88 name("Image");
    return name;
}
const CFixedString88& AnimatedImageTypeName() {
    static const CFixedString88 name("AnimatedImage");
    return name;
}
const CFixedString88& AnimatedImage2TypeName() {
    static const CFixedString88 name("AnimatedImage.2");
    return name;
}
const CFixedString88& AtlasTypeName() {
    static const CFixedString88 name("Atlas");
    return name;
}

// The match is exact and case-sensitive: "DXT5" gives 15, "dxt5" gives 0. The search starts at 1,
// so an empty text falls through to 0 as well.
std::int16_t InternalFormatFromName(std::string_view text) {
    for (std::int16_t i = 1; i <= 16; ++i) {
        if (text == kFormatNames[i]) return i;
    }
    return 0;
}

// Reads leading blanks, one optional sign and then digits up to the first other character, and
// never fails: " -12px" gives -12, "px" gives 0.
std::int32_t ParseDescNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // 64 bits wide, so that a value already clamped to 0x7FFFFFFF can still be multiplied by ten
    // and take one more digit without overflowing.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;  // saturates; the fields are 16-bit anyway
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// ---- Small records -------------------------------------------------------------------------------

bool CXmlSize::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name, const core::CStringRef& value,
                           bool) {
    if (name == "width") width = unum16(value);
    else if (name == "height") height = unum16(value);
    return true;
}

bool CXmlPos::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name, const core::CStringRef& value,
                          bool) {
    if (name == "x") x = num16(value);
    else if (name == "y") y = num16(value);
    return true;
}

bool CXmlAnimPart::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                               const core::CStringRef& value, bool) {
    if (name == "x") x = num16(value);
    else if (name == "y") y = num16(value);
    else if (name == "width") width = num16(value);
    else if (name == "height") height = num16(value);
    else if (name == "draw_x") draw_x = num16(value);
    else if (name == "draw_y") draw_y = num16(value);
    return true;
}

// The owner is not copied: it names the descriptor being parsed, and a copied one would let a
// failure in this object unmatch the source's descriptor.
CXmlAnimPartsV2& CXmlAnimPartsV2::operator=(const CXmlAnimPartsV2& o) {
    for (std::uint32_t i = 0; i < kMaxAnimFrames; ++i) {
        frames[i] = o.frames[i];
        rects[i] = o.rects[i];
    }
    size = o.size;
    initial_frame_size = o.initial_frame_size;
    count = o.count;
    return *this;
}

// Leaves initial_frame_size alone. It comes from an element of its own, which may have been read
// before the frames element that triggers this call.
void CXmlAnimPartsV2::Clear() {
    for (std::uint32_t i = 0; i < kMaxAnimFrames; ++i) {
        frames[i] = CXmlAnimPart();
        rects[i] = misc::CRectF();
    }
    size = CXmlSize();
    count = 0;
}

bool CXmlAnimPartsV2::OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) {
    const core::CStringRef& name = records[depth].name;
    if (!(name == "frame")) return true;
    // Checked before the slot's address is taken. Too many frames fail the whole document instead
    // of cutting the list short.
    if (count >= kMaxAnimFrames) {
        log()->LogMessage("res", 3, "Too much frames, %d max", static_cast<int>(kMaxAnimFrames));
        failDocument(owner);
        return false;
    }
    frames[count] = CXmlAnimPart();
    claim(out, &frames[count], name);
    // Counted when the element starts, so a frame without attributes counts too; its zero size is
    // replaced by the shared one in Validate.
    ++count;
    return true;
}

// The width and height on the frames element itself are the shared size, used for frames that give
// none of their own.
bool CXmlAnimPartsV2::OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                                  const core::CStringRef& value, bool utf8) {
    return size.OnAttribute(records, depth, name, value, utf8);
}

bool CXmlAnimSequenceItem::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                       const core::CStringRef& value, bool) {
    if (name == "number") number = num16(value);
    else if (name == "delay") delay = num16(value);
    return true;
}

bool CXmlAnimSequenceItem::OnElementEnd() { return true; }

CXmlAnimSequence& CXmlAnimSequence::operator=(const CXmlAnimSequence& o) {
    for (std::uint32_t i = 0; i < kMaxSequenceItems; ++i) {
        items[i].number = o.items[i].number;
        items[i].delay = o.items[i].delay;
    }
    type = o.type;
    count = o.count;
    total = o.total;
    return *this;
}

void CXmlAnimSequence::Clear() {
    for (auto& item : items) item.number = item.delay = 0;
    type = Once;
    count = 0;
    total = 0;
}

// Slots past count are not compared, since they play no part in the sequence.
bool CXmlAnimSequence::Equals(const CXmlAnimSequence& o) const {
    if (type != o.type || count != o.count || total != o.total) return false;
    for (std::uint32_t i = 0; i < count && i < kMaxSequenceItems; ++i) {
        if (items[i].number != o.items[i].number || items[i].delay != o.items[i].delay) return false;
    }
    return true;
}

bool CXmlAnimSequence::OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) {
    const core::CStringRef& name = records[depth].name;
    if (!(name == "frame")) return true;
    if (count >= kMaxSequenceItems) {
        log()->LogMessage("res", 3, "Too much frames in the sequence, %d max", static_cast<int>(kMaxSequenceItems));
        failDocument(owner);
        return false;
    }
    // The slot is cleared first, so an attribute that the element leaves out reads as 0 and not as
    // an older value.
    items[count].number = items[count].delay = 0;
    claim(out, &items[count], name);
    ++count;
    return true;
}

// An unknown type is ignored and keeps the current one, which is Once after Clear.
bool CXmlAnimSequence::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                   const core::CStringRef& value, bool) {
    if (!(name == "type")) return true;
    const std::string_view v = value.View();
    if (v == "once") type = Once;
    else if (v == "loop") type = Loop;
    else if (v == "pingpong") type = PingPong;
    else if (v == "backward loop") type = BackwardLoop;
    else if (v == "backward pingpong") type = BackwardPingPong;
    return true;
}

// A frame number indexes the frame list: a negative one would reach before it.
bool CXmlAnimSequence::OnChildEnd(const CChildEntry& child) {
    // The number is known only once the frame's attributes have been read, hence the check at its
    // end. The pointer comparison picks out the item claimed last, and count > 0 keeps the index
    // in range. A missing number is 0 and passes.
    if (count > 0 && child.object == &items[count - 1] && items[count - 1].number < 0) {
        log()->LogMessage("res", 3, "Negative frame number in the sequence: %d",
                          static_cast<int>(items[count - 1].number));
        failDocument(owner);
        return false;
    }
    return true;
}

// ---- Still images -------------------------------------------------------------------------------

CImageAssetDesc::CImageAssetDesc(const CImageAssetDesc& other) : CXmlAssetDesc(other) { *this = other; }

// texRect and m_Valid travel together, so a copy of a validated descriptor is ready to use and its
// Validate returns at once.
CImageAssetDesc& CImageAssetDesc::operator=(const CImageAssetDesc& other) {
    if (this == &other) return *this;
    CXmlAssetDesc::operator=(other);
    image_size = other.image_size;
    logical_size = other.logical_size;
    logical_pos = other.logical_pos;
    initial_size = other.initial_size;
    texRect = other.texRect;
    internal_format = other.internal_format;
    flags = other.flags;
    m_Valid = other.m_Valid;
    return *this;
}

// Each record is reset when claimed, so a repeated element replaces the earlier one whole: a
// second image_size with only a width leaves the height at 0. Other names are left unclaimed
// without failing the document.
bool CImageAssetDesc::OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) {
    const core::CStringRef& name = records[depth].name;
    if (name == "image_size") {
        image_size = CXmlSize();
        claim(out, &image_size, name);
    } else if (name == "logical_size") {
        logical_size = CXmlSize();
        claim(out, &logical_size, name);
    } else if (name == "logical_pos") {
        logical_pos = CXmlPos();
        claim(out, &logical_pos, name);
    } else if (name == "initial_size") {
        initial_size = CXmlSize();
        claim(out, &initial_size, name);
    }
    return true;
}

// sizeof is that of this class, so a derived class with more fields needs its own override, as the
// animated one has.
const void* CImageAssetDesc::GetObjectSize(std::uint32_t& size) const {
    size = sizeof(*this);
    return this;
}

bool CImageAssetDesc::ReadTypeKeys(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                   const core::CStringRef& value, bool) {
    if (name == "file") m_File = core::ToFixedString(value);
    else if (name == "atlas") m_File2 = core::ToFixedString(value);
    else if (name == "internal_format") internal_format = InternalFormatFromName(value.View());
    return true;  // "flags" and anything else: recognised and ignored
}

// A descriptor that is not valid equals nothing, itself included. The cast also accepts derived
// classes, so the comparison of m_Type is what separates kinds of image.
bool CImageAssetDesc::Equals(const CXmlAssetDesc& o) const {
    const auto* other = dynamic_cast<const CImageAssetDesc*>(&o);
    if (!other || !IsValid() || !other->IsValid()) return false;
    return m_Type == other->m_Type && image_size == other->image_size && logical_size == other->logical_size &&
           logical_pos == other->logical_pos && initial_size == other->initial_size &&
           internal_format == other->internal_format && flags == other->flags;
}

// Works once; m_Valid makes later calls do nothing, so fields changed after the first call do not
// reach texRect.
void CImageAssetDesc::Validate() {
    if (m_Valid) return;
    if (logical_size.width != 0 && logical_size.height != 0) {
        const float w = image_size.width, h = image_size.height;
        // Read as unsigned to undo the narrowing on parsing: an x of 40000 is held as -25536 and
        // becomes 40000 again here.
        const auto x = static_cast<std::uint16_t>(logical_pos.x), y = static_cast<std::uint16_t>(logical_pos.y);
        // For a 256x128 image with a logical size of 64x32 at (32, 16), this gives left 0.125, top
        // 0.125, right 96/256 = 0.375 and bottom 48/128 = 0.375.
        texRect = ltrb(x / w, y / h, static_cast<float>(x + logical_size.width) / w,
                       static_cast<float>(y + logical_size.height) / h);
    } else {
        // Without both logical dimensions there is no part to place: a position is reported and
        // dropped, and the image is used whole. One zero dimension is enough to get here.
        if (logical_pos.x != 0 || logical_pos.y != 0) {
            log()->LogMessage("res", 3, "Error in resource declaration: \"%s\"", m_Id.c_str());
        }
        logical_size = image_size;
        logical_pos = CXmlPos();
        texRect = ltrb(0, 0, 1, 1);
    }
    // Must follow the block above, which may only now have given logical_size its value.
    if (initial_size.width == 0 || initial_size.height == 0) initial_size = logical_size;
    m_Valid = 1;
}

// Fields are overwritten as they are read, so after a false return the object is partly filled and
// must be dropped.
bool CImageAssetDesc::ReadImage(const bin::CReader& in) {
    using namespace imagedescimage;
    if (!CXmlAssetDesc::ReadImage(in)) return false;
    // Exactly the still image's record, unless a derived class reads more after it.
    if (!IsAnimated() && in.Size() != kImageEnd) return false;
    if (!in.Has(0, kImageEnd)) return false;
    std::uint16_t px = 0, py = 0;
    // The stored rectangle and m_Valid are taken as they are, so a record written after Validate
    // does not need it again.
    if (!readSize(in, kImageSize, image_size) || !readSize(in, kImageSize + 4, logical_size) ||
        !in.U16(kImageSize + 8, px) || !in.U16(kImageSize + 10, py) ||
        !readSize(in, kImageSize + 12, initial_size) || !readRect(in, kImageSize + 16, texRect) ||
        !readI16(in, kImageSize + 32, internal_format) || !readI16(in, kImageSize + 34, flags) ||
        !readFlag(in, kImageSize + 36, m_Valid))
        return false;
    logical_pos.x = static_cast<std::int16_t>(px);
    logical_pos.y = static_cast<std::int16_t>(py);
    // The value must be an index into kFormatNames.
    return internal_format >= 0 && internal_format <= 16;
}

// The order here is the layout that ReadImage expects. After the base part come four pairs of
// 16-bit values (16 bytes), the rectangle (16), format and flags (4) and m_Valid (4), 40 bytes in
// all; a change needs the matching offsets changed too.
void CImageAssetDesc::WriteImage(bin::CWriter& out) const {
    CXmlAssetDesc::WriteImage(out);
    out.U16(image_size.width);
    out.U16(image_size.height);
    out.U16(logical_size.width);
    out.U16(logical_size.height);
    out.U16(static_cast<std::uint16_t>(logical_pos.x));
    out.U16(static_cast<std::uint16_t>(logical_pos.y));
    out.U16(initial_size.width);
    out.U16(initial_size.height);
    writeRect(out, texRect);
    out.U16(static_cast<std::uint16_t>(internal_format));
    out.U16(static_cast<std::uint16_t>(flags));
    out.U32(m_Valid ? 1u : 0u);
}

// ---- Animated images ------------------------------------------------------------------------------

bool CAnimImageAssetDescV2::OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) {
    const core::CStringRef& name = records[depth].name;
    if (name == "frames") {
        parts.Clear();
        // Set each time because neither Clear nor assignment does it. Through it a frame list that
        // overflows can mark this descriptor as unread; the sequence below works the same way.
        parts.owner = this;
        claim(out, &parts, name);
    } else if (name == "sequence") {
        sequence.Clear();
        sequence.owner = this;
        claim(out, &sequence, name);
    } else if (name == "initial_frame_size") {
        // Kept inside parts although the element stands beside frames, so the two may come in
        // either order.
        parts.initial_frame_size = CXmlSize();
        claim(out, &parts.initial_frame_size, name);
    } else {
        return CImageAssetDesc::OnChildElement(records, depth, out);
    }
    return true;
}

const void* CAnimImageAssetDescV2::GetObjectSize(std::uint32_t& size) const {
    size = sizeof(*this);
    return this;
}

bool CAnimImageAssetDescV2::Equals(const CXmlAssetDesc& o) const {
    const auto* other = dynamic_cast<const CAnimImageAssetDescV2*>(&o);
    if (!other || !m_AnimValid || !other->m_AnimValid) return false;
    if (!IsOwned() || !other->IsOwned()) return false;
    if (!CImageAssetDesc::Equals(o)) return false;
    // m_HasFrameSizes is compared on its own: a frame that spells out the shared size differs from
    // one that inherits it, even though Validate leaves both with the same numbers.
    if (m_HasFrameSizes != other->m_HasFrameSizes || parts.count != other->parts.count) return false;
    for (std::uint32_t i = 0; i < parts.count && i < kMaxAnimFrames; ++i) {
        if (!(parts.frames[i] == other->parts.frames[i])) return false;
    }
    return sequence.Equals(other->sequence);
}

void CAnimImageAssetDescV2::Validate() {
    if (m_AnimValid) return;
    // The still part has its own flag and returns early when already done. It runs first, as the
    // base does in reading and writing.
    CImageAssetDesc::Validate();
    if (parts.initial_frame_size.width == 0 || parts.initial_frame_size.height == 0) {
        parts.initial_frame_size = parts.size;
    }
    // Only reported: the descriptor still becomes valid with fewer than two frames or steps.
    if (parts.count < 2 || sequence.count < 2) {
        log()->LogMessage("res", 3, "Animated texture has incomplete declaration: \"%s\"", m_Id.c_str());
    }
    const float w = image_size.width, h = image_size.height;
    for (std::uint32_t i = 0; i < parts.count && i < kMaxAnimFrames; ++i) {
        CXmlAnimPart& f = parts.frames[i];
        // Both dimensions are needed. A frame that gives only one of them takes the shared size
        // for both and does not set m_HasFrameSizes.
        if (f.width != 0 && f.height != 0) {
            m_HasFrameSizes = 1;
        } else {
            f.width = static_cast<std::int16_t>(parts.size.width);
            f.height = static_cast<std::int16_t>(parts.size.height);
        }
        // Must come after the size is settled. With an image 256 wide, a frame at x 64 with width
        // 32 gets left 0.25 and right 96/256 = 0.375.
        parts.rects[i] = ltrb(f.x / w, f.y / h, static_cast<float>(f.x + f.width) / w,
                              static_cast<float>(f.y + f.height) / h);
    }
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < sequence.count && i < kMaxSequenceItems; ++i) {
        // Taken as unsigned, so a delay of 40000, held as a negative 16-bit value, adds 40000 to
        // the total.
        total += static_cast<std::uint16_t>(sequence.items[i].delay);
    }
    sequence.total = total;
    // The total must not stay zero, as it serves as a divisor later. The first step gets the whole
    // replacement time, so the sum of the delays still matches the total; slot 0 exists even when
    // the sequence is empty.
    if (total == 0) {
        log()->LogMessage("res", 3, "Animated texture has wrong animation time: \"%s\"", m_Id.c_str());
        sequence.total = 100;
        sequence.items[0].delay = 100;
    }
    m_AnimValid = 1;
}

bool CAnimImageAssetDescV2::ReadImage(const bin::CReader& in) {
    using namespace imagedescimage;
    // The exact size is tested here because the base class skips its own test for animated images.
    if (in.Size() != kAnimEnd || !CImageAssetDesc::ReadImage(in)) return false;
    // Every slot is stored, used or not, which keeps the offsets fixed: frame 3 starts at kFrames
    // + 36 and its rectangle at kFrameRects + 48.
    for (std::uint32_t i = 0; i < kMaxAnimFrames; ++i) {
        CXmlAnimPart& f = parts.frames[i];
        const std::size_t o = kFrames + 12 * static_cast<std::size_t>(i);
        if (!readI16(in, o, f.x) || !readI16(in, o + 2, f.y) || !readI16(in, o + 4, f.width) ||
            !readI16(in, o + 6, f.height) || !readI16(in, o + 8, f.draw_x) || !readI16(in, o + 10, f.draw_y) ||
            !readRect(in, kFrameRects + 16 * static_cast<std::size_t>(i), parts.rects[i]))
            return false;
    }
    // A count above the array size is refused, so loops up to parts.count stay inside the arrays.
    if (!readSize(in, kFramesSize, parts.size) || !readSize(in, kInitialFrameSize, parts.initial_frame_size) ||
        !in.U32(kFrameCount, parts.count) || parts.count > kMaxAnimFrames)
        return false;
    for (std::uint32_t i = 0; i < kMaxSequenceItems; ++i) {
        const std::size_t o = kSequence + 4 * static_cast<std::size_t>(i);
        if (!readI16(in, o, sequence.items[i].number) || !readI16(in, o + 2, sequence.items[i].delay)) return false;
    }
    // The count is tested before the loop below uses it as its bound.
    if (!in.U16(kSequenceType, sequence.type) || !in.U16(kSequenceCount, sequence.count) ||
        !in.U32(kSequenceTotal, sequence.total) || sequence.count > kMaxSequenceItems ||
        !readFlag(in, kAnimValid, m_AnimValid) || !readFlag(in, kHasFrameSizes, m_HasFrameSizes))
        return false;
    for (std::uint32_t i = 0; i < sequence.count; ++i) {
        if (sequence.items[i].number < 0) return false;  // would index before the frame list
    }
    // A validated sequence never has a zero total: GetFrameAt divides by it.
    return !(m_AnimValid && sequence.total == 0);
}

// Writes whole arrays, not just the used entries, since ReadImage demands one exact size.
void CAnimImageAssetDescV2::WriteImage(bin::CWriter& out) const {
    CImageAssetDesc::WriteImage(out);
    for (const CXmlAnimPart& f : parts.frames) {
        for (std::int16_t v : {f.x, f.y, f.width, f.height, f.draw_x, f.draw_y}) {
            out.U16(static_cast<std::uint16_t>(v));
        }
    }
    // The rectangles form a block of their own after all the frames; they are not interleaved with
    // them.
    for (const misc::CRectF& r : parts.rects) writeRect(out, r);
    out.U16(parts.size.width);
    out.U16(parts.size.height);
    out.U16(parts.initial_frame_size.width);
    out.U16(parts.initial_frame_size.height);
    out.U32(parts.count);
    for (const CXmlAnimSequenceItem& item : sequence.items) {
        out.U16(static_cast<std::uint16_t>(item.number));
        out.U16(static_cast<std::uint16_t>(item.delay));
    }
    out.U16(sequence.type);
    out.U16(sequence.count);
    out.U32(sequence.total);
    // Written as exactly 0 or 1, because readFlag refuses anything else.
    out.U32(m_AnimValid ? 1u : 0u);
    out.U32(m_HasFrameSizes ? 1u : 0u);
}

}  // namespace mwk::res
