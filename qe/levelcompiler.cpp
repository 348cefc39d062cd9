/*
 * Writes records front to back and fills in sizes, counts and offsets once the nested parts are
 * out. A record's fixed part is staged from an empty buffer and flushed as a chunk; its index is
 * kept, the children are written, and the placeholder is patched with the difference of two
 * running totals. The helpers that write records must therefore leave the staging buffer empty
 * when they return. A failure is only remembered by the writer, so both entry points test for it
 * before they join the chunks into an image.
 */
#include "qe/levelcompiler.h"

#include "qe/imagewriter.h"

namespace qe {

namespace {

constexpr std::uint16_t kStr88 = 88;
constexpr std::uint16_t kStr248 = 248;

// ---- Level image ----

void WriteObject(CImageWriter& w, const CObjectDesc& o) {
    // The staging buffer must be empty here, because positions in it are used later as offsets
    // into the flushed chunk. Header, properties, label and the fixed fields of the kind part
    // share that chunk, so together they have to fit in 131,072 bytes.
    w.FixedString(o.id, kStr88);
    w.FixedString(o.ctype, kStr88);
    w.U32(o.objectFlags);
    w.U64(o.guid);  // at 196: not 8-aligned
    std::uint32_t labelSize = 0;
    if (o.label) {
        // Tested on the full size before the casts below, so that a huge label cannot wrap to a
        // small 32-bit value.
        if (o.label->size() > CImageWriter::kStagingSize) {
            w.Fail("a label does not fit in the writer's buffer");
            return;
        }
        // Rounds down to a multiple of 4 and adds 4, so the text ends in a NUL and the length
        // stays a multiple of 4: 3 bytes of text take 4, while 4 or 5 take 8. An empty label takes
        // 4 bytes and a missing one 0, which keeps the two apart.
        labelSize = static_cast<std::uint32_t>(o.label->size() / 4 * 4 + 4);  // 1 to 4 NULs
    }
    w.U32(labelSize);
    w.U32(static_cast<std::uint32_t>(o.kind));
    w.U32(static_cast<std::uint32_t>(o.properties.size()));
    for (const CKeyValueText& p : o.properties) {
        w.FixedString(p.key, kStr88);
        w.FixedString(p.value, kStr88);
    }
    if (o.label) {
        w.Bytes(o.label->data(), static_cast<std::uint32_t>(o.label->size()));
        w.Zeros(labelSize - static_cast<std::uint32_t>(o.label->size()));
    }
    // Where the kind part starts inside the header's chunk.
    const std::uint32_t partAt = w.Staged();
    switch (o.kind) {
    case EObjectKind::kOther:
        w.Flush();
        return;
    case EObjectKind::kGroup: {
        // The part size counts from its own field. Two plain children of 216 bytes each, without
        // properties or labels, give 8 + 432 = 440.
        const std::uint32_t before = w.Total() + partAt;
        w.U32(0);  // part_size, set below
        w.U32(static_cast<std::uint32_t>(o.children.size()));
        std::uint32_t chunk = w.Flush();
        for (const CObjectDesc& child : o.children) {
            WriteObject(w, child);
            if (!w.Ok()) return;
        }
        w.PatchU32(chunk, partAt, w.Total() - before);
        return;
    }
    case EObjectKind::kArea:
        w.F32(o.offset.X);
        w.F32(o.offset.Y);
        w.F32(o.size.X);
        w.F32(o.size.Y);
        w.F32(o.angle);
        w.U32(static_cast<std::uint32_t>(o.points.size()));
        w.Flush();
        // The list may be longer than the staging buffer and then spreads over several chunks,
        // which the join puts back to back. Without points nothing is staged and no empty chunk is
        // added.
        for (const auto& p : o.points) w.ListF32Pair(p.X, p.Y);
        if (w.Staged()) w.Flush();
        return;
    case EObjectKind::kImage:
    case EObjectKind::kClip:
    case EObjectKind::kVideo:
        w.FixedString(o.assetId, kStr88);
        w.I16(o.color.r);
        w.I16(o.color.g);
        w.I16(o.color.b);
        w.I16(o.color.a);
        w.F32(o.offset.X);
        w.F32(o.offset.Y);
        w.F32(o.size.X);
        w.F32(o.size.Y);
        // The angle stands at 120 for images and clips but at 128 for videos, whose two flags come
        // first. With animationFlags 2 a video gets autoplay 0 and loop 1; a clip keeps only the
        // lowest bit.
        if (o.kind == EObjectKind::kImage) {
            w.F32(o.angle);
        } else if (o.kind == EObjectKind::kClip) {
            w.F32(o.angle);
            w.U32(o.useAlpha ? 1 : 0);
            w.U32(o.animationFlags & 1u);
        } else {
            w.U32(o.animationFlags & 1u);
            w.U32((o.animationFlags >> 1) & 1u);
            w.F32(o.angle);
        }
        w.U32(o.flipH ? 1 : 0);
        w.U32(o.flipV ? 1 : 0);
        w.Flush();
        return;
    }
}

// ---- Script image ----

void WriteGuids(CImageWriter& w, const std::vector<std::uint64_t>& guids) {
    // ListU64 makes room by flushing, so the buffer's size does not limit the number of guids. An
    // empty list writes nothing and adds no chunk.
    for (std::uint64_t g : guids) w.ListU64(g);
    if (!guids.empty()) w.Flush();
}

void WriteArguments(CImageWriter& w, const std::vector<CKeyValueText>& args) {
    // Nothing is flushed between arguments: at 192 bytes each, 682 fit in the empty buffer and 683
    // fail the compile.
    for (const CKeyValueText& a : args) {
        w.FixedString(a.key, kStr88);
        w.FixedString(a.value, kStr88);
    }
    if (!args.empty()) w.Flush();
}

std::uint32_t Count(CImageWriter& w, std::size_t n) {
    // The cut-off value is still returned after a failure; the failed state keeps it out of a
    // finished image.
    if (n > UINT32_MAX) w.Fail("a count is too large");
    return static_cast<std::uint32_t>(n);
}

// Writes a command with everything below it. A container is 12 bytes (size, kind, child count)
// followed by its children; a named command is one flat record. Two named children of 300 bytes
// each make a container of 12 + 600 = 612. The first test cuts the recursion short once something
// has failed.
void WriteCommand(CImageWriter& w, const CCommandDesc& c) {
    if (!w.Ok()) return;
    const std::uint32_t before = w.Total() + w.Staged();
    if (c.kind != CCommandDesc::EKind::kNamed) {
        w.U32(0);  // size, set below
        w.U32(static_cast<std::uint32_t>(c.kind));
        w.U32(Count(w, c.children.size()));
        // The three fields just staged begin 12 bytes back. The position has to be taken before
        // the flush empties the buffer.
        const std::uint32_t at = w.Staged() - 12;
        std::uint32_t chunk = w.Flush();
        for (const CCommandDesc& child : c.children) WriteCommand(w, child);
        w.PatchU32(chunk, at, w.Total() - before);
        return;
    }
    // The first argument slot is always there.
    const std::size_t slots = c.arguments.empty() ? 1 : c.arguments.size();
    // The 108 bytes are size, kind, name and argument count (4 + 4 + 96 + 4). That leaves room for
    // (131,072 - 108) / 192 = 682 slots, and the limit also keeps the size computed below within
    // 32 bits.
    if (slots > (CImageWriter::kStagingSize - 108) / 192) {
        w.Fail("a command has too many arguments");
        return;
    }
    w.U32(static_cast<std::uint32_t>(108 + 192 * slots));
    w.U32(2);
    w.FixedString(c.name, kStr88);
    w.U32(Count(w, c.arguments.size()));
    // Without arguments one zeroed slot is written, so the record is 300 bytes long, just as with
    // one argument; the count of 0 tells them apart.
    if (c.arguments.empty()) w.Zeros(192);
    for (const CKeyValueText& a : c.arguments) {
        w.FixedString(a.key, kStr88);
        w.FixedString(a.value, kStr88);
    }
    w.Flush();
}

void WriteAlternatives(CImageWriter& w, const std::vector<CAlternativeDesc>& alts) {
    for (const CAlternativeDesc& a : alts) {
        // The size field stands at 96, behind the string, but counts from the start of the string:
        // 104 without a command, 404 with a named command of one argument.
        const std::uint32_t before = w.Total() + w.Staged();
        w.FixedString(a.activeObject, kStr88);
        w.U32(0);  // size, set below
        w.U32(a.command ? 1 : 0);
        const std::uint32_t at = w.Staged() - 8;
        std::uint32_t chunk = w.Flush();
        if (a.command) WriteCommand(w, *a.command);
        w.PatchU32(chunk, at, w.Total() - before);
    }
}

// Writes the head shared by all blocks (size, guid and id, 108 bytes), the fields of the kind,
// then the lists and commands. The counts sit in the header while the lists follow later, so a
// list is found by adding up what comes before it. The order of the calls in each case is
// therefore part of the format and must not change.
void WriteBlock(CImageWriter& w, const CBlockDesc& b) {
    const std::uint32_t before = w.Total();  // blocks start on a flushed boundary
    w.U32(0);  // size, set below
    w.U64(b.guid);
    w.FixedString(b.id, kStr88);
    std::uint32_t chunk = 0;
    switch (b.kind) {
    case EBlockKind::kAction: {
        w.FixedString(b.object, kStr88);
        w.FixedString(b.activeObject, kStr88);
        w.U32(Count(w, b.conditions.size()));
        w.U32(Count(w, b.unblocks.size()));
        // The values 1 and 2 tell which commands follow. Each command starts with its own size, so
        // the second is found by stepping over the first.
        w.U32((b.correct ? 1u : 0u) | (b.incorrect ? 2u : 0u) | (b.ignoredByHint ? 4u : 0u));
        w.U32(Count(w, b.alternatives.size()));
        chunk = w.Flush();
        WriteGuids(w, b.conditions);
        WriteGuids(w, b.unblocks);
        if (b.correct) WriteCommand(w, *b.correct);
        if (b.incorrect) WriteCommand(w, *b.incorrect);
        WriteAlternatives(w, b.alternatives);
        break;
    }
    case EBlockKind::kEnvironment:
        w.FixedString(b.object, kStr88);
        w.U32(Count(w, b.unblocks.size()));
        w.U32(Count(w, b.blocks.size()));
        w.U32(Count(w, b.alternatives.size()));
        chunk = w.Flush();
        WriteGuids(w, b.unblocks);
        WriteGuids(w, b.blocks);
        WriteAlternatives(w, b.alternatives);
        break;
    case EBlockKind::kAutoAction: {
        w.U32(Count(w, b.unblocks.size()));
        w.U32(b.commands ? 1u : 0u);
        chunk = w.Flush();
        // The record is always there; the reader never checks for it.
        CCommandDesc empty;
        // An empty sequence is 12 bytes with a child count of 0, while the flag above still says
        // that the block has no commands of its own.
        empty.kind = CCommandDesc::EKind::kSequence;
        WriteCommand(w, b.commands ? *b.commands : empty);
        WriteGuids(w, b.unblocks);
        break;
    }
    case EBlockKind::kScene: {
        w.FixedString(b.object, kStr88);
        w.FixedString(b.scene, kStr88);
        w.U32(Count(w, b.unblocks.size()));
        w.U32((b.preopen ? 1u : 0u) | (b.postopen ? 2u : 0u));
        w.U32(Count(w, b.blocks.size()));
        w.U32(0);  // post_open_offset, set below
        chunk = w.Flush();
        WriteGuids(w, b.unblocks);
        WriteGuids(w, b.blocks);
        if (b.preopen) WriteCommand(w, *b.preopen);
        if (b.postopen) {
            // 312 is the head of 108, two strings of 96 and three u32 fields. The offset counts
            // from the block's start: without guids and without preopen it is 316, the length of
            // the fixed part. Without postopen the field stays 0.
            w.PatchU32(chunk, 312, w.Total() - before);
            WriteCommand(w, *b.postopen);
        }
        break;
    }
    case EBlockKind::kMinigame:
        w.FixedString(b.minigame, kStr88);
        w.U32(Count(w, b.conditions.size()));
        w.U32(Count(w, b.unblocks.size()));
        w.U32(0);  // commands_offset, set below
        w.U32(Count(w, b.arguments.size()));
        w.U32((b.commands ? 1u : 0u) | (b.ignoredByHint ? 2u : 0u));
        chunk = w.Flush();
        WriteArguments(w, b.arguments);
        WriteGuids(w, b.conditions);
        WriteGuids(w, b.unblocks);
        if (b.commands) {
            // 212 is the head of 108, one string of 96 and two counts. With one argument, two
            // conditions and one unblock the commands start at 224 + 192 + 16 + 8 = 440.
            w.PatchU32(chunk, 212, w.Total() - before);
            WriteCommand(w, *b.commands);
        }
        break;
    case EBlockKind::kSceneEvent:
        w.FixedString("", kStr88);
        w.U32(Count(w, b.unblocks.size()));
        w.U32((b.commands ? 1u : 0u) | (b.eventOpen ? 2u : 0u));
        chunk = w.Flush();
        WriteGuids(w, b.unblocks);
        if (b.commands) WriteCommand(w, *b.commands);
        break;
    case EBlockKind::kGroup:
        w.U32(Count(w, b.unblocks.size()));
        w.U32(Count(w, b.blocks.size()));
        w.U32(Count(w, b.members.size()));
        chunk = w.Flush();
        WriteGuids(w, b.unblocks);
        WriteGuids(w, b.blocks);
        WriteGuids(w, b.members);
        break;
    case EBlockKind::kCycle:
        w.U32(Count(w, b.unblocks.size()));
        w.U32(Count(w, b.blocks.size()));
        w.U32(Count(w, b.loops.size()));
        w.U32(Count(w, b.members.size()));
        chunk = w.Flush();
        WriteGuids(w, b.unblocks);
        WriteGuids(w, b.blocks);
        WriteGuids(w, b.loops);
        WriteGuids(w, b.members);
        break;
    case EBlockKind::kOr:
        w.U32(Count(w, b.inputs.size()));
        chunk = w.Flush();
        WriteGuids(w, b.inputs);
        break;
    case EBlockKind::kExternalEvent:
        // Two 16-bit counts here.
        if (b.unblocks.size() > 0xFFFF || b.arguments.size() > 0xFFFF) {
            w.Fail("an external event block has more than 65535 inputs or arguments");
            return;
        }
        w.U16(static_cast<std::uint16_t>(b.unblocks.size()));
        w.U16(static_cast<std::uint16_t>(b.arguments.size()));
        chunk = w.Flush();
        // The arguments go first although their count is stored second.
        WriteArguments(w, b.arguments);
        WriteGuids(w, b.unblocks);
        break;
    }
    // Offset 0 is right because the block was staged from an empty buffer, which puts its size
    // field at the head of the chunk.
    w.PatchU32(chunk, 0, w.Total() - before);
}

}  // namespace

// The output is cleared first and assigned only after the last check, so a false result comes with
// an empty vector.
bool CompileLevelImage(const CLevelDesc& level, std::vector<unsigned char>& out) {
    out.clear();
    CImageWriter w;
    w.U32(kLevelImageMagic);
    w.U32(0);  // script_offset, set after the join
    w.Flush();
    const std::uint32_t levelStart = w.Total();
    w.FixedString(level.id, kStr88);
    w.FixedString(level.packages, kStr248);
    w.U32(0);  // scene_count
    w.U32(0);  // size
    const std::uint32_t levelChunk = w.Flush();
    std::uint32_t scenes = 0;
    for (const CSceneDesc& s : level.scenes) {
        const std::uint32_t before = w.Total();
        w.FixedString(s.id, kStr88);
        w.FixedString(s.packages, kStr248);
        w.U64(s.guid);
        w.U32(s.flags);
        w.I32(s.width);
        w.I32(s.height);
        w.I32(s.workX);
        w.I32(s.workY);
        w.I32(s.workWidth);
        w.I32(s.workHeight);
        w.U32(Count(w, s.objects.size()));
        w.U32(0);  // size
        const std::uint32_t sceneChunk = w.Flush();
        for (const CObjectDesc& o : s.objects) {
            WriteObject(w, o);
            if (!w.Ok()) return false;
        }
        // 392 is the last of the scene's fixed fields. The size includes the 396 fixed bytes and
        // all objects, which lets a reader step from scene to scene.
        w.PatchU32(sceneChunk, 392, w.Total() - before);
        ++scenes;
    }
    w.PatchU32(levelChunk, 352, scenes);
    // Counted from the level record, so the 8 bytes of magic and script offset ahead of it are
    // left out.
    w.PatchU32(levelChunk, 356, w.Total() - levelStart);
    if (!w.Ok()) return false;
    out = w.Join();
    const auto length = static_cast<std::uint32_t>(out.size());
    // Stored byte by byte, lowest first, so the machine's byte order does not matter. A level
    // without scenes is 8 + 360 = 368 bytes long and gets 70 01 00 00 (hex).
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(length >> (8 * i));
    return true;
}

bool CompileScriptImage(const CLevelDesc& level, std::vector<unsigned char>& out) {
    out.clear();
    CImageWriter w;
    w.U32(kScriptImageMagic);
    w.Flush();
    const std::uint32_t recordStart = w.Total();
    w.FixedString(level.id, kStr88);
    w.U32(0);  // scene_script_count
    w.U32(0);  // block_count
    w.U32(0);  // size
    const std::uint32_t levelChunk = w.Flush();
    std::uint32_t sceneScripts = 0;
    std::uint32_t blocks = 0;
    for (const CSceneDesc& s : level.scenes) {
        const std::uint32_t before = w.Total();
        w.U64(s.guid);
        w.Zeros(80);
        const std::uint32_t headerChunk = w.Flush();
        // The header holds a count for each block kind and, except for kind 0, the offset of its
        // first block from the start of the scene's record. Kind 0 has its count at 8 and its
        // blocks right behind the header at 88; kind 1 uses 12 and 16, kind 2 uses 20 and 24. Kind
        // 9 uses 76 and 80, just before the size at 84, so the 80 zeroed bytes have room for ten
        // kinds and no more.
        for (std::size_t k = 0; k < kBlockKindCount; ++k) {
            // Taken before the kind's blocks are written. A kind without blocks gets the same
            // offset as the kind after it.
            if (k > 0) w.PatchU32(headerChunk, static_cast<std::uint32_t>(8 + 8 * k), w.Total() - before);
            // The list index picks the place in the header, but the block's own kind picks its
            // layout, so a block has to be in the list of its kind.
            for (const CBlockDesc& b : s.blocks[k]) {
                WriteBlock(w, b);
                if (!w.Ok()) return false;
            }
            const auto count = Count(w, s.blocks[k].size());
            w.PatchU32(headerChunk, k == 0 ? 8u : static_cast<std::uint32_t>(4 + 8 * k), count);
            blocks += count;
        }
        w.PatchU32(headerChunk, 84, w.Total() - before);
        ++sceneScripts;
    }
    w.PatchU32(levelChunk, 96, sceneScripts);
    w.PatchU32(levelChunk, 100, blocks);
    w.PatchU32(levelChunk, 104, w.Total() - recordStart);
    if (!w.Ok()) return false;
    out = w.Join();
    return true;
}

}  // namespace qe
