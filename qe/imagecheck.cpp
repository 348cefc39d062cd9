/*
 * Walks compiled level and script images from front to back and answers whether their structure
 * holds, without building objects from them. The level and script entry points set up a Check, a
 * reader with a sticky `ok` flag, and hand it down to one helper per record type. A record helper
 * gets a start and its parent's end and returns the record's length, or 0 when bad; the caller
 * adds that to its own position, which must finally equal the parent's end. A rejected record does
 * not always clear `ok`, so callers must test the returned length too.
 */
#include "qe/imagecheck.h"

#include "engine/res/binlayout.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qe {

namespace {

using mwk::res::bin::CReader;

// Bytes of one argument or property slot: two fixed strings, the second one starting at 96.
constexpr std::uint64_t kArgument = 192;

// `ok` only goes from true to false, so several reads can be made in a row and tested once
// afterwards. A failed read yields 0, so a value means nothing until `ok` or the result of Fits
// has been tested.
struct Check {
    CReader r;
    bool ok = true;
    std::uint64_t objects = 0;  // of the scene being checked

    std::uint32_t U32(std::uint64_t at) {
        std::uint32_t v = 0;
        if (!r.U32(static_cast<std::size_t>(at), v)) ok = false;
        return v;
    }
    std::uint16_t U16(std::uint64_t at) {
        std::uint16_t v = 0;
        if (!r.U16(static_cast<std::size_t>(at), v)) ok = false;
        return v;
    }
    // `count` floats from `at`, each finite and within the scene's range.
    void Numbers(std::uint64_t at, int count) {
        for (int i = 0; i < count && ok; ++i) {
            const std::uint32_t bits = U32(at + 4 * static_cast<std::uint64_t>(i));
            float v = 0;
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v) || std::fabs(v) > kMaxSceneNumber) ok = false;
        }
    }
    void Str(std::uint64_t at, std::uint16_t capacity) {
        std::string s;
        if (!r.FixedString(static_cast<std::size_t>(at), capacity, s)) ok = false;
    }
    // [at, at + count x each) within [at, end).
    bool Fits(std::uint64_t at, std::uint64_t count, std::uint64_t each, std::uint64_t end) {
        // The cap on `count` keeps the product inside 64 bits for the element sizes used here, and
        // testing `at > end` first keeps `end - at` from wrapping. With at 100, end 124 and each
        // 8, a count of 3 fits and 4 does not.
        if (count > (UINT64_C(1) << 32) || at > end || count * each > end - at) ok = false;
        return ok;
    }
};

// An object record at `at` inside [at, end); answers its length, 0 when bad.
std::uint64_t ObjectRecord(Check& c, std::uint64_t at, std::uint64_t end, int depth) {
    if (depth > kMaxImageNesting || !c.Fits(at, 1, 216, end)) return 0;
    if (++c.objects > kMaxSceneObjects) return 0;
    c.Str(at, 88);
    c.Str(at + 96, 88);
    const std::uint32_t labelSize = c.U32(at + 204);
    const std::uint32_t kind = c.U32(at + 208);
    const std::uint32_t properties = c.U32(at + 212);
    std::uint64_t p = at + 216;
    if (!c.ok || kind > 5 || !c.Fits(p, properties, kArgument, end)) return 0;
    for (std::uint32_t i = 0; i < properties && c.ok; ++i, p += kArgument) {
        c.Str(p, 88);
        c.Str(p + 96, 88);
    }
    if (labelSize % 4 != 0 || !c.Fits(p, labelSize, 1, end)) return 0;
    // The Fits above must come first: this byte is read directly, without the reader's bounds
    // test.
    if (labelSize && c.r.Data()[p + labelSize - 1] != 0) return 0;  // the text ends inside its area
    p += labelSize;
    switch (kind) {
    case 0:
        break;
    case 1: {  // group
        if (!c.Fits(p, 1, 8, end)) return 0;
        const std::uint32_t partSize = c.U32(p);
        const std::uint32_t children = c.U32(p + 4);
        // `partSize` includes its own 8-byte header. The children are then held to `partEnd`, so
        // none can run into what follows the group.
        if (partSize < 8 || !c.Fits(p, partSize, 1, end)) return 0;
        const std::uint64_t partEnd = p + partSize;
        std::uint64_t q = p + 8;
        // A huge child count cannot keep this loop running, because each accepted child uses up at
        // least 216 bytes.
        for (std::uint32_t i = 0; i < children; ++i) {
            std::uint64_t n = ObjectRecord(c, q, partEnd, depth + 1);
            if (!n) return 0;
            q += n;
        }
        if (q != partEnd) return 0;
        p = partEnd;
        break;
    }
    case 2: {  // area
        if (!c.Fits(p, 1, 24, end)) return 0;
        const std::uint32_t points = c.U32(p + 20);
        c.Numbers(p, 5);
        p += 24;
        // The limit is tested before the cast to int below; 4096 points make 8192 floats.
        if (points > kMaxAreaPoints || !c.Fits(p, points, 8, end)) return 0;
        c.Numbers(p, static_cast<int>(points) * 2);
        p += static_cast<std::uint64_t>(points) * 8;
        break;
    }
    default:  // image 132, clip and video 140
        if (!c.Fits(p, 1, kind == 3 ? 132 : 140, end)) return 0;
        c.Str(p, 88);
        // Kind 5 has four floats in a row and its fifth apart at 128; kinds 3 and 4 have all five
        // together.
        c.Numbers(p + 104, kind == 5 ? 4 : 5);
        if (kind == 5) c.Numbers(p + 128, 1);
        p += kind == 3 ? 132 : 140;
        break;
    }
    return c.ok ? p - at : 0;
}

// A command record at `at` inside [at, end); its size, 0 when bad.
std::uint64_t Command(Check& c, std::uint64_t at, std::uint64_t end, int depth) {
    if (depth > kMaxImageNesting || !c.Fits(at, 1, 12, end)) return 0;
    const std::uint32_t size = c.U32(at);
    const std::uint32_t kind = c.U32(at + 4);
    if (size < 12 || !c.Fits(at, size, 1, end)) return 0;
    const std::uint64_t recordEnd = at + size;
    // Kinds 0 and 1 are containers: a 12-byte header, then child commands that end exactly at the
    // record's end. Kind 2 is a leaf.
    if (kind == 0 || kind == 1) {
        const std::uint32_t children = c.U32(at + 8);
        std::uint64_t q = at + 12;
        for (std::uint32_t i = 0; i < children; ++i) {
            std::uint64_t n = Command(c, q, recordEnd, depth + 1);
            if (!n) return 0;
            q += n;
        }
        return q == recordEnd && c.ok ? size : 0;
    }
    if (kind != 2 || size < 300) return 0;
    c.Str(at + 8, 88);
    const std::uint32_t args = c.U32(at + 104);
    // A command without arguments still occupies one slot, so the smallest leaf is 108 + 192 = 300
    // bytes, and two arguments make 108 + 384 = 492.
    const std::uint64_t slots = args == 0 ? 1 : args;
    if (slots > (UINT32_MAX - 108) / kArgument || size != 108 + kArgument * slots) return 0;
    for (std::uint32_t i = 0; i < args && c.ok; ++i) {
        c.Str(at + 108 + kArgument * i, 88);
        c.Str(at + 108 + kArgument * i + 96, 88);
    }
    return c.ok ? size : 0;
}

// Steps `p` past a list of 8-byte ids. Only the room is tested, the values are not read, and `p`
// stays put on failure.
bool Guids(Check& c, std::uint64_t& p, std::uint32_t count, std::uint64_t end) {
    if (!c.Fits(p, count, 8, end)) return false;
    p += static_cast<std::uint64_t>(count) * 8;
    return true;
}

bool Arguments(Check& c, std::uint64_t& p, std::uint32_t count, std::uint64_t end) {
    if (!c.Fits(p, count, kArgument, end)) return false;
    for (std::uint32_t i = 0; i < count && c.ok; ++i, p += kArgument) {
        c.Str(p, 88);
        c.Str(p + 96, 88);
    }
    return c.ok;
}

bool CommandAt(Check& c, std::uint64_t& p, std::uint64_t end) {
    std::uint64_t n = Command(c, p, end, 1);
    p += n;
    return n != 0;
}

// Each entry is a 104-byte header, followed by one command tree if the word at 100 is not 0. The
// stored size must match: 104 without a tree, 104 + 300 = 404 with a leaf command of one argument.
bool Alternatives(Check& c, std::uint64_t& p, std::uint32_t count, std::uint64_t end) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!c.Fits(p, 1, 104, end)) return false;
        c.Str(p, 88);
        const std::uint32_t size = c.U32(p + 96);
        const std::uint32_t has = c.U32(p + 100);
        if (size < 104 || !c.Fits(p, size, 1, end)) return false;
        std::uint64_t q = p + 104;
        if (has && !CommandAt(c, q, p + size)) return false;
        if (q != p + size) return false;
        p = q;
    }
    return c.ok;
}

const std::uint32_t kFixed[10] = {316, 216, 116, 316, 224, 212, 120, 124, 112, 112};

// A block record of `kind` at `at` inside [at, end); its size, 0 when bad.
std::uint64_t Block(Check& c, std::uint32_t kind, std::uint64_t at, std::uint64_t end) {
    // `kind` indexes the table before the switch could reject it, so it must be 0 to 9, as
    // SceneScript passes it.
    if (!c.Fits(at, 1, kFixed[kind], end)) return 0;
    const std::uint32_t size = c.U32(at);
    if (size < kFixed[kind] || !c.Fits(at, size, 1, end)) return 0;
    const std::uint64_t e = at + size;
    c.Str(at + 12, 88);
    std::uint64_t p = at + kFixed[kind];
    bool ok = c.ok;
    switch (kind) {
    case 0: {  // action
        c.Str(at + 108, 88);
        c.Str(at + 204, 88);
        const std::uint32_t flags = c.U32(at + 308);
        // The order of this chain is the order of the lists in the record, since each step moves
        // `p` to where the next list begins. Two ids, then one id, with flags 0 and no
        // alternatives, end at 316 + 16 + 8 = 340, which `size` must equal.
        ok = c.ok && Guids(c, p, c.U32(at + 300), e) && Guids(c, p, c.U32(at + 304), e) &&
             (!(flags & 1) || CommandAt(c, p, e)) && (!(flags & 2) || CommandAt(c, p, e)) &&
             Alternatives(c, p, c.U32(at + 312), e);
        break;
    }
    case 1:  // environment
        c.Str(at + 108, 88);
        ok = c.ok && Guids(c, p, c.U32(at + 204), e) && Guids(c, p, c.U32(at + 208), e) &&
             Alternatives(c, p, c.U32(at + 212), e);
        break;
    case 2:  // auto action: the command record is always there
        ok = CommandAt(c, p, e) && Guids(c, p, c.U32(at + 108), e);
        break;
    case 3: {  // scene
        c.Str(at + 108, 88);
        c.Str(at + 204, 88);
        const std::uint32_t flags = c.U32(at + 304);
        ok = c.ok && Guids(c, p, c.U32(at + 300), e) && Guids(c, p, c.U32(at + 308), e) &&
             (!(flags & 1) || CommandAt(c, p, e));
        // The second command also has a stored offset from the block's start, which must name the
        // place the walk has reached. With only two ids before it, that is 316 + 16 = 332.
        if (ok && (flags & 2)) ok = c.U32(at + 312) == p - at && CommandAt(c, p, e);
        break;
    }
    case 4: {  // minigame
        c.Str(at + 108, 88);
        const std::uint32_t flags = c.U32(at + 220);
        // The arguments lie before both id lists, although their count is stored after the id
        // counts.
        ok = c.ok && Arguments(c, p, c.U32(at + 216), e) && Guids(c, p, c.U32(at + 204), e) &&
             Guids(c, p, c.U32(at + 208), e);
        if (ok && (flags & 1)) ok = c.U32(at + 212) == p - at && CommandAt(c, p, e);
        break;
    }
    case 5: {  // scene event
        c.Str(at + 108, 88);
        const std::uint32_t flags = c.U32(at + 208);
        ok = c.ok && Guids(c, p, c.U32(at + 204), e) && (!(flags & 1) || CommandAt(c, p, e));
        break;
    }
    case 6:  // group
        ok = Guids(c, p, c.U32(at + 108), e) && Guids(c, p, c.U32(at + 112), e) && Guids(c, p, c.U32(at + 116), e);
        break;
    case 7:  // cycle
        ok = Guids(c, p, c.U32(at + 108), e) && Guids(c, p, c.U32(at + 112), e) &&
             Guids(c, p, c.U32(at + 116), e) && Guids(c, p, c.U32(at + 120), e);
        break;
    case 8:  // or
        ok = Guids(c, p, c.U32(at + 108), e);
        break;
    case 9:  // external event: two 16-bit counts
        ok = Arguments(c, p, c.U16(at + 110), e) && Guids(c, p, c.U16(at + 108), e);
        break;
    default:
        return 0;
    }
    return ok && c.ok && p == e ? size : 0;
}

// A scene script record at `at` inside [at, end); its size, 0 when bad. Adds its blocks.
std::uint64_t SceneScript(Check& c, std::uint64_t at, std::uint64_t end, std::uint64_t& blocks) {
    if (!c.Fits(at, 1, 88, end)) return 0;
    const std::uint32_t size = c.U32(at + 84);
    if (size < 88 || !c.Fits(at, size, 1, end)) return 0;
    const std::uint64_t e = at + size;
    std::uint64_t p = at + 88;
    for (std::uint32_t k = 0; k < 10; ++k) {
        // Kind 0 has only a count, as its blocks start right at 88. The others have a count and an
        // offset: at 12 and 16 for kind 1, up to 76 and 80 for kind 9. The offset must match even
        // when the count is 0.
        const std::uint32_t count = c.U32(at + (k == 0 ? 8 : 4 + 8 * k));
        if (k > 0 && c.U32(at + 8 + 8 * k) != p - at) return 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint64_t n = Block(c, k, p, e);
            if (!n) return 0;
            p += n;
        }
        blocks += count;
    }
    return c.ok && p == e ? size : 0;
}

}  // namespace

bool CheckLevelImage(const unsigned char* data, std::size_t size) {
    if (!data) return false;
    Check c{CReader(data, size)};
    if (!c.Fits(0, 1, 8 + 360, size)) return false;
    const std::uint64_t levelAt = 8;
    c.Str(levelAt, 88);
    c.Str(levelAt + 96, 248);
    const std::uint32_t scenes = c.U32(levelAt + 352);
    const std::uint32_t levelSize = c.U32(levelAt + 356);
    if (!c.ok || levelSize < 360 || !c.Fits(levelAt, levelSize, 1, size)) return false;
    const std::uint64_t levelEnd = levelAt + levelSize;
    std::uint64_t p = levelAt + 360;
    for (std::uint32_t i = 0; i < scenes; ++i) {
        if (!c.Fits(p, 1, 396, levelEnd)) return false;
        c.Str(p, 88);
        c.Str(p + 96, 248);
        // Width, height and the work area: the view's fit subtracts and divides them.
        constexpr auto kExtent = static_cast<std::int32_t>(kMaxSceneNumber);
        for (int k = 0; k < 6; ++k) {
            const auto v = static_cast<std::int32_t>(c.U32(p + 364 + 4 * static_cast<std::uint64_t>(k)));
            if (v < -kExtent || v > kExtent) c.ok = false;
        }
        const std::uint32_t objects = c.U32(p + 388);
        const std::uint32_t sceneSize = c.U32(p + 392);
        if (!c.ok || sceneSize < 396 || !c.Fits(p, sceneSize, 1, levelEnd)) return false;
        const std::uint64_t sceneEnd = p + sceneSize;
        std::uint64_t q = p + 396;
        c.objects = 0;
        for (std::uint32_t j = 0; j < objects; ++j) {
            std::uint64_t n = ObjectRecord(c, q, sceneEnd, 1);
            if (!n) return false;
            q += n;
        }
        if (q != sceneEnd) return false;
        p = sceneEnd;
    }
    return c.ok && p == levelEnd;
}

bool CheckPrebuiltImage(const unsigned char* data, std::size_t size) {
    if (!data || size < 8) return false;
    CReader r(data, size);
    std::uint32_t magic = 0, scriptOffset = 0, scriptMagic = 0;
    r.U32(0, magic);
    r.U32(4, scriptOffset);
    // `size - 4` cannot wrap, as at least 8 bytes are present. These limits also guarantee room
    // for the script's magic, so the result of the next read need not be tested.
    if (magic != 0x02545351 || scriptOffset < 8 || scriptOffset > size - 4) return false;
    r.U32(scriptOffset, scriptMagic);
    // The level check gets `scriptOffset` as its size, so a level record cannot reach into the
    // script.
    return scriptMagic == 0x02435351 && CheckLevelImage(data, scriptOffset) &&
           CheckScriptImage(data + scriptOffset, size - scriptOffset);
}

bool CheckScriptImage(const unsigned char* data, std::size_t size) {
    if (!data) return false;
    Check c{CReader(data, size)};
    if (!c.Fits(0, 1, 4, size)) return false;
    std::uint64_t p = 4;
    // Each pass advances by at least 108 bytes. An image of just the 4-byte magic passes, holding
    // no records.
    while (p < size) {
        if (!c.Fits(p, 1, 108, size)) return false;
        c.Str(p, 88);
        const std::uint32_t sceneScripts = c.U32(p + 96);
        const std::uint32_t blockCount = c.U32(p + 100);
        const std::uint32_t recordSize = c.U32(p + 104);
        if (!c.ok || recordSize < 108 || !c.Fits(p, recordSize, 1, size)) return false;
        const std::uint64_t e = p + recordSize;
        std::uint64_t q = p + 108;
        std::uint64_t blocks = 0;
        for (std::uint32_t i = 0; i < sceneScripts; ++i) {
            std::uint64_t n = SceneScript(c, q, e, blocks);
            if (!n) return false;
            q += n;
        }
        if (q != e || blocks != blockCount) return false;
        p = e;
    }
    return c.ok;
}

}  // namespace qe
