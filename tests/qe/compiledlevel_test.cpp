// The compiled level and script images: record sizes and offsets of the writer, the
// validation pass over hand-assembled and corrupted images, and CCompiledLevel loading
// real files (compiled from XML, or prebuilt "_b_" images).
#include "qe/compiledlevel.h"
#include "qe/imagecheck.h"
#include "qe/imagewriter.h"
#include "qe/levelcompiler.h"
#include "qe_test_kit.h"

#include <gmock/gmock.h>

#include <cstring>

using qe::CBlockDesc;
using qe::CCommandDesc;
using qe::CLevelDesc;
using qe::CObjectDesc;
using qe::EBlockKind;
using qe::EObjectKind;

namespace {

using Bytes = std::vector<unsigned char>;

// Reads four bytes as a little-endian number. A position past the end records a test failure and
// yields 0, so the calling test goes on without reading outside the vector. The top byte is cast
// before its shift because a byte of 128 or more shifted by 24 does not fit a signed int.
std::uint32_t U32(const Bytes& b, std::size_t at) {
    EXPECT_LE(at + 4, b.size());
    if (at + 4 > b.size()) return 0;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// Has no length check of its own, unlike U32, so the caller must know that both bytes exist.
std::uint16_t U16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint64_t U64(const Bytes& b, std::size_t at) {
    return U32(b, at) | static_cast<std::uint64_t>(U32(b, at + 4)) << 32;
}

// Arguments get the keys k0, k1 and so on with the value "v"; the size tests depend on how many
// there are, not on their text.
CCommandDesc Named(const std::string& name, int args) {
    CCommandDesc c;
    c.name = name;
    for (int i = 0; i < args; ++i) c.arguments.push_back({"k" + std::to_string(i), "v"});
    return c;
}

CLevelDesc OneScene() {
    CLevelDesc l;
    l.id = "lvl";
    l.scenes.emplace_back();
    l.scenes[0].id = "s";
    return l;
}

// Passes the written image through the checker as well, so a test that builds its bytes here also
// shows that writer and checker agree on the layout.
Bytes Level(const CLevelDesc& l) {
    Bytes out;
    EXPECT_TRUE(qe::CompileLevelImage(l, out));
    EXPECT_TRUE(qe::CheckLevelImage(out.data(), out.size()));
    return out;
}

Bytes Script(const CLevelDesc& l) {
    Bytes out;
    EXPECT_TRUE(qe::CompileScriptImage(l, out));
    EXPECT_TRUE(qe::CheckScriptImage(out.data(), out.size()));
    return out;
}

// The one object of a one-scene level: its record length.
std::uint32_t ObjectLength(const CObjectDesc& o) {
    CLevelDesc l = OneScene();
    l.scenes[0].objects.push_back(o);
    Bytes b = Level(l);
    // 368 is the 8-byte file header plus the 360-byte level record, and 392 is where the scene
    // record keeps its own size. A scene without objects takes 396 bytes, so what remains belongs
    // to the one object.
    return U32(b, 368 + 392) - 396;
}

// The first block of a one-scene level: its record size.
std::uint32_t BlockSize(const CBlockDesc& blk) {
    CLevelDesc l = OneScene();
    l.scenes[0].blocks[static_cast<std::size_t>(blk.kind)].push_back(blk);
    Bytes b = Script(l);
    std::size_t scene = 4 + 108;
    std::size_t k = static_cast<std::size_t>(blk.kind);
    // Actions, kind 0, start right behind the 88-byte scene header. A later kind k has its count
    // at 4 + 8k and its offset at 8 + 8k: for or blocks, k = 8, these are 68 and 72.
    std::uint32_t at = k == 0 ? 88 : U32(b, scene + 8 + 8 * k);
    EXPECT_EQ(U32(b, scene + (k == 0 ? 8 : 4 + 8 * k)), 1u);
    // Offsets count from the start of the scene script, and a block record begins with its own
    // size.
    return U32(b, scene + at);
}

}  // namespace

TEST(CompiledImages, LevelImageHeaderAndEmptyScene) {
    CLevelDesc l = OneScene();
    l.packages = "p";
    l.scenes[0].guid = 0x1122334455667788ull;
    l.scenes[0].width = -5;
    Bytes b = Level(l);
    EXPECT_THAT(Bytes(b.begin(), b.begin() + 4), testing::ElementsAre(0x51, 0x53, 0x54, 0x02));
    EXPECT_EQ(U32(b, 4), b.size());  // script_offset: the level part's length
    EXPECT_EQ(b.size(), 8u + 360u + 396u);
    EXPECT_EQ(U32(b, 8 + 352), 1u);         // scene_count
    // Covers the level record and its scenes but not the 8 bytes in front, so it is 756 while the
    // script offset is 764.
    EXPECT_EQ(U32(b, 8 + 356), 360u + 396u);  // level size
    EXPECT_EQ(U16(b, 8), 3u);                 // id length
    EXPECT_EQ(U16(b, 8 + 2), 88u);            // capacity
    // The packages string follows the id, whose 88 text bytes and 8 bytes of string header take
    // 96. With a capacity of 248 it takes 256 itself, which puts the scene count at 352.
    EXPECT_EQ(U16(b, 8 + 96 + 2), 248u);
    EXPECT_EQ(U64(b, 368 + 352), 0x1122334455667788ull);
    EXPECT_EQ(static_cast<std::int32_t>(U32(b, 368 + 364)), -5);
    EXPECT_EQ(U32(b, 368 + 392), 396u);
}

TEST(CompiledImages, FixedStringsStoreLengthCapacityHashAndPadding) {
    CLevelDesc l = OneScene();
    l.id = "abc";
    Bytes b = Level(l);
    EXPECT_EQ(U16(b, 8), 3u);
    EXPECT_EQ(U16(b, 10), 88u);
    EXPECT_EQ(U16(b, 12), 0xB193u);
    EXPECT_EQ(U16(b, 14), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[16]), 3), "abc");
    // The 85 bytes between the three letters and the end of the field must be zero. The first of
    // them terminates the text; the rest must not carry leftover buffer contents into the image.
    for (std::size_t i = 19; i < 8 + 96; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST(CompiledImages, ObjectRecordLengths) {
    auto obj = [](EObjectKind kind) {
        CObjectDesc o;
        o.kind = kind;
        return o;
    };
    // 216 bytes are common to these kinds; an image adds 132, a clip or a video 140.
    EXPECT_EQ(ObjectLength(obj(EObjectKind::kImage)), 348u);
    EXPECT_EQ(ObjectLength(obj(EObjectKind::kClip)), 356u);
    EXPECT_EQ(ObjectLength(obj(EObjectKind::kVideo)), 356u);
    EXPECT_EQ(ObjectLength(obj(EObjectKind::kOther)), 216u);
    CObjectDesc withProps = obj(EObjectKind::kImage);
    withProps.properties = {{"a", "b"}, {"c", "d"}};
    // A property is two fixed strings of 96 bytes, 192 together.
    EXPECT_EQ(ObjectLength(withProps), 348u + 384u);
    struct Label {
        std::optional<std::string> text;
        std::uint32_t area;
    };
    // A label is stored with its terminator and rounded up to four bytes: "abcd" needs 5 and takes
    // 8, "abc" needs 4 and takes 4. An empty label still takes 4 while an absent one takes none,
    // so the two stay distinguishable.
    for (const Label& lb : {Label{"abcde", 8}, Label{"abcd", 8}, Label{"abc", 4}, Label{"", 4}, Label{std::nullopt, 0}}) {
        CObjectDesc o = obj(EObjectKind::kVideo);
        o.label = lb.text;
        EXPECT_EQ(ObjectLength(o), 356u + lb.area) << lb.text.value_or("(none)");
    }
    CObjectDesc area = obj(EObjectKind::kArea);
    area.points = {{1, 2}, {3, 4}, {5, 6}};
    EXPECT_EQ(ObjectLength(area), 216u + 24u + 24u);
    CObjectDesc group = obj(EObjectKind::kGroup);
    group.children = {obj(EObjectKind::kImage), area};
    // Children are stored whole inside the group's record, so its length covers them: 8 bytes for
    // the group itself, then the image's 348 and the area's 264.
    EXPECT_EQ(ObjectLength(group), 216u + 8u + 348u + 264u);
}

TEST(CompiledImages, ObjectFieldsAtTheirOffsets) {
    CObjectDesc o;
    o.kind = EObjectKind::kVideo;
    o.id = "tv";
    o.guid = 0xA1B2C3D4E5F60718ull;
    o.objectFlags = 6;
    o.label = "hey";
    o.assetId = "intro";
    o.color = mwk::misc::CColor(1, 2, 3, 4);
    o.offset = {1.5f, 2.5f};
    o.size = {10, 20};
    o.angle = 0.75f;
    o.animationFlags = 2;
    o.flipV = true;
    CLevelDesc l = OneScene();
    l.scenes[0].objects.push_back(o);
    Bytes b = Level(l);
    const std::size_t at = 368 + 396;
    EXPECT_EQ(U32(b, at + 192), 6u);
    EXPECT_EQ(U64(b, at + 196), 0xA1B2C3D4E5F60718ull);  // unaligned
    EXPECT_EQ(U32(b, at + 204), 4u);
    EXPECT_EQ(U32(b, at + 208), 5u);  // video
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 216])), "hey");
    // The kind's own part starts behind the label, and "hey" with its terminator takes four bytes
    // after the 216 common ones.
    const std::size_t part = at + 220;
    EXPECT_EQ(U16(b, part), 5u);  // video_id length
    EXPECT_EQ(U16(b, part + 96), 1u);  // r, g, b, a
    EXPECT_EQ(U16(b, part + 102), 4u);
    float f;
    std::memcpy(&f, &b[part + 104], 4);
    EXPECT_EQ(f, 1.5f);
    std::memcpy(&f, &b[part + 116], 4);
    EXPECT_EQ(f, 20.0f);
    // animationFlags is 2, so bit 0 (play) is clear and bit 1 (loop) is set; the image spreads
    // them over two separate words.
    EXPECT_EQ(U32(b, part + 120), 0u);  // autoplay bit
    EXPECT_EQ(U32(b, part + 124), 1u);  // loop bit
    std::memcpy(&f, &b[part + 128], 4);
    EXPECT_EQ(f, 0.75f);
    EXPECT_EQ(U32(b, part + 132), 0u);
    EXPECT_EQ(U32(b, part + 136), 1u);
}

TEST(CompiledImages, ScriptRecordSizes) {
    CLevelDesc l = OneScene();
    Bytes empty = Script(l);
    EXPECT_THAT(Bytes(empty.begin(), empty.begin() + 4), testing::ElementsAre(0x51, 0x53, 0x43, 0x02));
    EXPECT_EQ(U32(empty, 4 + 104), 108u + 88u);

    auto block = [](EBlockKind kind) {
        CBlockDesc b;
        b.kind = kind;
        return b;
    };
    // Blocks without variable parts. An auto action block has a command record even when none was
    // given: 12 bytes, the same as a group command without its children.
    const std::pair<EBlockKind, std::uint32_t> fixed[] = {
        {EBlockKind::kAction, 316},      {EBlockKind::kEnvironment, 216}, {EBlockKind::kAutoAction, 116 + 12},
        {EBlockKind::kScene, 316},       {EBlockKind::kMinigame, 224},    {EBlockKind::kSceneEvent, 212},
        {EBlockKind::kGroup, 120},       {EBlockKind::kCycle, 124},       {EBlockKind::kOr, 112},
        {EBlockKind::kExternalEvent, 112},
    };
    for (const auto& [kind, size] : fixed) EXPECT_EQ(BlockSize(block(kind)), size) << qe::BlockTag(kind);

    // Named commands: the first argument slot is always there.
    for (const auto& [args, size] : {std::pair{0, 300u}, std::pair{1, 300u}, std::pair{3, 684u}}) {
        CBlockDesc a = block(EBlockKind::kAutoAction);
        a.commands = Named("hide", args);
        // A named command is 108 bytes plus 192 for an argument, so three arguments give 108 + 576
        // = 684.
        EXPECT_EQ(BlockSize(a), 116u + size) << args;
    }

    CBlockDesc ext = block(EBlockKind::kExternalEvent);
    ext.arguments = {{"a", "1"}, {"b", "2"}};
    ext.unblocks = {1, 2, 3};
    // 112 fixed bytes, two arguments of 192 and three guids of 8: 112 + 384 + 24.
    EXPECT_EQ(BlockSize(ext), 520u);
    CLevelDesc withExt = OneScene();
    withExt.scenes[0].blocks[9].push_back(ext);
    Bytes b = Script(withExt);
    const std::size_t at = 4 + 108 + U32(b, 4 + 108 + 80);
    EXPECT_EQ(U16(b, at + 108), 3u);
    EXPECT_EQ(U16(b, at + 110), 2u);
    EXPECT_EQ(U64(b, at + 112 + 384 + 16), 3u);  // the third unblock guid after the arguments
}

TEST(CompiledImages, ActionBlockVariablePartsAndSceneScriptHeader) {
    CBlockDesc act;
    act.kind = EBlockKind::kAction;
    act.guid = 77;
    act.ignoredByHint = true;
    act.conditions = {5};
    act.unblocks = {6, 7};
    act.correct = Named("show", 1);
    act.incorrect = CCommandDesc{CCommandDesc::EKind::kParallel, "", {}, {Named("a", 0), Named("b", 2)}};
    // "torch" takes 104 bytes and then its 300-byte command; "none" has no command and takes just
    // the 104.
    act.alternatives = {{"torch", Named("hide", 0)}, {"none", std::nullopt}};
    CBlockDesc orBlock;
    orBlock.kind = EBlockKind::kOr;
    CLevelDesc l = OneScene();
    l.scenes[0].guid = 99;
    l.scenes[0].blocks[0] = {act};
    l.scenes[0].blocks[8] = {orBlock, orBlock};
    Bytes b = Script(l);
    EXPECT_EQ(U32(b, 4 + 96), 1u);   // scene scripts
    EXPECT_EQ(U32(b, 4 + 100), 3u);  // blocks
    const std::size_t s = 4 + 108;
    EXPECT_EQ(U64(b, s), 99u);
    // 1952 in total: the fixed part, one condition, two unblocks, the correct command, the
    // parallel group with its two children, then the two alternatives.
    const std::uint32_t actSize = 316 + 8 + 16 + 300 + (12 + 300 + 492) + (104 + 300) + 104;
    EXPECT_EQ(U32(b, s + 88), actSize);
    EXPECT_EQ(U64(b, s + 88 + 4), 77u);
    EXPECT_EQ(U32(b, s + 88 + 308), 7u);  // flags: correct, incorrect, ignored by hint
    // The environment list is empty but still has an offset: 88 + 1952 = 2040, the same as the or
    // blocks further on.
    EXPECT_EQ(U32(b, s + 16), 88u + actSize);  // environment offset = end of the actions
    EXPECT_EQ(U32(b, s + 68), 2u);             // or count
    EXPECT_EQ(U32(b, s + 72), 88u + actSize);
    EXPECT_EQ(U32(b, s + 80), 88u + actSize + 224u);
    // No external events follow the or blocks, so their offset and the end of the scene script are
    // both 2040 + 224 = 2264.
    EXPECT_EQ(U32(b, s + 84), 88u + actSize + 224u);
}

TEST(CompiledImages, WriterFailsInsteadOfOverflowing) {
    qe_test::LogCapture log;
    CLevelDesc l = OneScene();
    CObjectDesc big;
    // The terminator comes on top of the text, so this label is larger than the writer's whole
    // staging buffer.
    big.label = std::string(qe::CImageWriter::kStagingSize, 'x');
    l.scenes[0].objects.push_back(big);
    Bytes out;
    EXPECT_FALSE(qe::CompileLevelImage(l, out));
    CLevelDesc s = OneScene();
    CBlockDesc a;
    a.kind = EBlockKind::kAutoAction;
    // At 108 + 700 * 192 = 134508 bytes this one command record is too large for the writer.
    a.commands = Named("many", 700);
    s.scenes[0].blocks[2].push_back(a);
    EXPECT_FALSE(qe::CompileScriptImage(s, out));
    EXPECT_EQ(log.count("[qe][3]: level compile failed"), 2u) << log.text();
    // Long guid lists flush on their own: far more than one buffer of them is fine.
    CBlockDesc orBlock;
    orBlock.kind = EBlockKind::kOr;
    orBlock.inputs.assign(40000, 5);
    // The oversized block has to go, or the compile below would fail again.
    s.scenes[0].blocks[2].clear();
    s.scenes[0].blocks[8].push_back(orBlock);
    Bytes many = Script(s);
    EXPECT_EQ(many.size(), 4u + 108u + 88u + 112u + 320000u);
}
