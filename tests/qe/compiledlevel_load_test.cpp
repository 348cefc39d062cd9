// CCompiledLevel on real files: the fixture level compiled from XML, prebuilt "_b_" images
// written from it, images assembled by hand from explicit offsets, and damaged images.
#include "qe/compiledlevel.h"
#include "qe/imagecheck.h"
#include "qe/levelcompiler.h"
#include "engine/core/textconv.h"
#include "qe_test_kit.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <sys/wait.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the low byte first: 88 becomes 58 00 in hex. The buffer must already be large enough,
// since nothing here grows it.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
// Low byte first as well, so the top byte of a magic number lands at offset 3: 0x02545351 is
// stored as 51 53 54 02. The version tests change just that byte.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// The low half comes first, which gives the same byte order as one 64-bit little-endian value.
void Put64(Bytes& b, std::size_t at, std::uint64_t v) {
    Put32(b, at, static_cast<std::uint32_t>(v));
    Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// A stored fixed string, its hash from the engine's own function.
void PutStr(Bytes& b, std::size_t at, const std::string& text, std::uint16_t capacity) {
    // Layout of a stored string: length at 0, capacity at 2, hash at 4, text from 8. With capacity
    // 88 it takes 8 + 88 = 96 bytes, hence the + 96 to the next string in the images below. Bytes
    // after the text are not written, so the buffer has to be zeroed beforehand.
    Put16(b, at, static_cast<std::uint16_t>(text.size()));
    Put16(b, at + 2, capacity);
    Put16(b, at + 4, mwk::core::HashText(text.data(), text.size()));
    std::memcpy(&b[at + 8], text.data(), text.size());
}

// Fixture around one loader object. Tests get valid bytes from Prebuilt, change them, and hand
// them to LoadBytes, which goes through a real file. Tests that need no loader call the check
// functions on the bytes directly.
class CompiledLevelTest : public qe_test::QeTest {
protected:
    void SetUp() override {
        QeTest::SetUp();
        CopyFixture("levels");
    }
    // The fixture level as one prebuilt file: level image, then script image.
    Bytes Prebuilt() {
        // A local loader that hides the member of the same name, so the fixture's own level stays
        // unloaded while the bytes are made. A failed load is reported with EXPECT, as ASSERT
        // cannot be used in a function that returns a value.
        qe::CCompiledLevel level;
        EXPECT_TRUE(level.Load(L"levels/test1/level.xml"));
        Bytes out(level.GetLevelImage(), level.GetLevelImage() + level.GetLevelImageSize());
        out.insert(out.end(), level.GetScriptImage(), level.GetScriptImage() + level.GetScriptImageSize());
        return out;
    }
    // The default name begins with "_b_", which makes the loader take the file as a prebuilt image
    // instead of compiling it as XML. Each call writes the file anew and loads into the same
    // member.
    bool LoadBytes(const Bytes& b, const std::string& name = "levels/_b_test1.xml") {
        dir.write(name, std::string(b.begin(), b.end()));
        return level.Load(mwk::core::Utf8ToWide(name));
    }
    qe::CCompiledLevel level;
};

}  // namespace

TEST_F(CompiledLevelTest, ConstructorMakesTheActionsTimerGroupOnce) {
    auto* time = mwk::core::CTimeSystem::Instance();
    // The fixture's level member has already been constructed at this point, so the group must
    // exist without any load.
    auto* group = time->FindGroup("qe_actions");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_Parent, time->GetRootGroup());
    // A second level must find the group and share it; a new one would change the pointer or leave
    // the root with another child.
    qe::CCompiledLevel another;
    EXPECT_EQ(time->FindGroup("qe_actions"), group);
    EXPECT_EQ(time->GetRootGroup()->m_ChildGroups.count(group), 1u);
}

TEST_F(CompiledLevelTest, LevelFileCompilesAndBothImagesValidate) {
    EXPECT_EQ(level.GetId(), nullptr);
    ASSERT_TRUE(level.Load(L"levels/test1/level.xml"));
    EXPECT_STREQ(level.GetId(), "test1");
    EXPECT_TRUE(qe::CheckLevelImage(level.GetLevelImage(), level.GetLevelImageSize()));
    EXPECT_TRUE(qe::CheckScriptImage(level.GetScriptImage(), level.GetScriptImageSize()));
    std::uint32_t blocks;
    // The block count lies 100 bytes into the script record, which follows the 4-byte magic. It is
    // copied out with memcpy because the image is plain bytes, and read in the machine's own
    // order, so these tests expect a little-endian host.
    std::memcpy(&blocks, level.GetScriptImage() + 4 + 100, 4);
    EXPECT_EQ(blocks, 13u);
    // Release must bring the object back to its state before the load: no id and no script image.
    level.Release();
    EXPECT_EQ(level.GetId(), nullptr);
    EXPECT_EQ(level.GetScriptImage(), nullptr);
}

TEST_F(CompiledLevelTest, BrokenLevelFailsWithTheLoadLine) {
    qe_test::LogCapture log;
    EXPECT_FALSE(level.Load(L"levels/bad_number/level.xml"));
    EXPECT_TRUE(log.contains("[qe][3]: Can not load level data for path 'levels/bad_number/level.xml'")) << log.text();
    EXPECT_EQ(level.GetId(), nullptr);
}

TEST_F(CompiledLevelTest, PrebuiltImageLoadsInPlaceFromItsFile) {
    Bytes image = Prebuilt();
    ASSERT_TRUE(LoadBytes(image, "levels/_b_test1.xml"));
    EXPECT_STREQ(level.GetId(), "test1");
    std::uint32_t scriptOffset;
    // Bytes 4 to 7 of the file hold the offset of the script image. The level image ends exactly
    // there and the script image takes the rest, so the two sizes add up to the file's size.
    std::memcpy(&scriptOffset, image.data() + 4, 4);
    EXPECT_EQ(level.GetLevelImageSize(), scriptOffset);
    EXPECT_EQ(level.GetScriptImageSize(), image.size() - scriptOffset);
    // The "_b_" rule looks at the file name only: this one is compiled, and fails as XML.
    dir.write("levels/_b_dir/level.xml", std::string(image.begin(), image.end()));
    EXPECT_FALSE(level.Load(L"levels/_b_dir/level.xml"));
}

TEST_F(CompiledLevelTest, WrongVersionShowsTheBoxAndFails) {
    Bytes image = Prebuilt();
    // Byte 3 is the version in the level image's magic; the box must name the 3 found there beside
    // the supported 2.
    image[3] = 3;
    qe_test::LogCapture log;
    EXPECT_FALSE(LoadBytes(image));
    EXPECT_THAT(qe_test::Boxes(),
                testing::ElementsAre(qe_test::Box{"Error",
                                                  "quest level bindump is corrupted or has incompatible version. "
                                                  "Supported version 2, version in bindump 3.\n"}));
    EXPECT_TRUE(log.contains("[qe][3]: Can not load level data for path 'levels/_b_test1.xml'")) << log.text();
}

TEST_F(CompiledLevelTest, WrongScriptMagicShowsTheScriptBox) {
    Bytes image = Prebuilt();
    std::uint32_t scriptOffset;
    std::memcpy(&scriptOffset, image.data() + 4, 4);
    // The same version byte, but in the script image's magic. The level part is still valid, so
    // the load gets as far as the script and fails there, with one box and two log lines.
    image[scriptOffset + 3] = 7;
    qe_test::LogCapture log;
    EXPECT_FALSE(LoadBytes(image));
    ASSERT_EQ(qe_test::Boxes().size(), 1u);
    EXPECT_EQ(qe_test::Boxes()[0].text,
              "quest level script bindump is corrupted or has incompatible version. Supported version 2, version in "
              "bindump 7.\n");
    EXPECT_TRUE(log.contains("[qe][3]: Can not load script for level\n")) << log.text();
    EXPECT_TRUE(log.contains("Can not load level data for path")) << log.text();
}

TEST_F(CompiledLevelTest, EveryTruncationIsRefused) {
    Bytes image = Prebuilt();
    std::uint32_t scriptOffset;
    std::memcpy(&scriptOffset, image.data() + 4, 4);
    // The whole image must pass first; otherwise the refusals below would say nothing about the
    // cuts.
    EXPECT_TRUE(qe::CheckPrebuiltImage(image.data(), image.size()));
    for (std::size_t n = 0; n < image.size(); ++n) {
        // Magic alone is a script image without records: a level without a script.
        if (n == scriptOffset + 4) continue;
        // Keeps the first n bytes, starting with none at all, so a cut falls inside every field of
        // both images.
        Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(qe::CheckPrebuiltImage(cut.data(), cut.size())) << n;
    }
    // The loader takes the same answer from its file.
    EXPECT_FALSE(LoadBytes(Bytes(image.begin(), image.end() - 1)));
    EXPECT_TRUE(LoadBytes(Bytes(image.begin(), image.begin() + scriptOffset + 4)));
}

TEST_F(CompiledLevelTest, DamagedFieldsAreRefused) {
    const Bytes image = Prebuilt();
    std::uint32_t so;
    std::memcpy(&so, image.data() + 4, 4);
    // Start of each record in the fixture image. The scene follows the 8-byte header and the
    // level's 360 bytes, at 368; its first object follows the scene's 396 fixed bytes, at 764. In
    // the script part the scene script comes after 4 bytes of magic and a 108-byte record.
    const std::size_t scene = 368, object = 368 + 396, script = so, sceneScript = so + 4 + 108;
    struct Case {
        const char* name;
        std::size_t at;
        int width;  // 2, 4 or 8 bytes
        std::uint64_t value;
    };
    // Many values sit just past a limit: a scene of 395 bytes where the fixed part needs 396, an
    // id length of 88 equal to its capacity, 12 blocks where the fixture has 13, a label size of
    // 6. The huge ones would make careless offset arithmetic wrap around.
    const Case cases[] = {
        {"script offset beyond the end", 4, 4, 0xFFFFFFF0},
        {"script offset inside the header", 4, 4, 6},
        {"level size 0", 8 + 356, 4, 0},
        {"scene count too large", 8 + 352, 4, 0xFFFFFFFF},
        {"scene size below its fixed part", scene + 392, 4, 395},
        {"scene size beyond its parent", scene + 392, 4, 0x7FFFFFFF},
        {"object count too large", scene + 388, 4, 1000},
        {"id length at capacity", 8, 2, 88},
        {"id with the wrong capacity", 8 + 2, 2, 87},
        {"id hash wrong", 8 + 4, 2, 1234},
        {"property count huge", object + 212, 4, 0x40000000},
        {"label size not a multiple of 4", object + 204, 4, 6},
        {"object kind unknown", object + 208, 4, 9},
        {"script record size 0", script + 4 + 104, 4, 0},
        {"block count off by one", script + 4 + 100, 4, 12},
        {"scene script size 0", sceneScript + 84, 4, 0},
        {"first block size 0", sceneScript + 88, 4, 0},
        {"environment offset off", sceneScript + 16, 4, 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the intact image each time, so a case damages one field and a refusal can be
        // put down to it.
        Bytes b = image;
        if (c.width == 2) Put16(b, c.at, static_cast<std::uint16_t>(c.value));
        else Put32(b, c.at, static_cast<std::uint32_t>(c.value));
        qe_test::ClearBoxes();
        EXPECT_FALSE(LoadBytes(b));
    }
}

TEST_F(CompiledLevelTest, EveryFlippedByteEndsInAnAnswer) {
    // Not every byte matters (padding, floats), but none may crash or hang the reader.
    const Bytes image = Prebuilt();
    std::vector<bool> refused(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        Bytes b = image;
        // XOR with a value other than zero changes the byte whatever it was, so no round tests the
        // intact image by accident.
        b[i] ^= 0xA5;
        refused[i] = !qe::CheckPrebuiltImage(b.data(), b.size());
    }
    // Magic, script offset and the level id's length, capacity and hash always matter.
    for (std::size_t i = 0; i < 14; ++i) EXPECT_TRUE(refused[i]) << i;
    // Padding after a fixed string's text does not.
    EXPECT_FALSE(refused[8 + 8 + 40]);
}

TEST_F(CompiledLevelTest, ImageAssembledFromExplicitOffsetsReadsBack) {
    // Level image: one scene "s" (guid 9) holding one image object "pic" with a 5-character label.
    Bytes lvl(8 + 360 + 396 + 216 + 8 + 132, 0);
    Put32(lvl, 0, 0x02545351);
    // The script offset equals the level image's size: 8 + 360 + 396 + 216 + 8 + 132 = 1120.
    Put32(lvl, 4, static_cast<std::uint32_t>(lvl.size()));
    PutStr(lvl, 8, "hand", 88);
    PutStr(lvl, 8 + 96, "pkgs", 248);
    Put32(lvl, 8 + 352, 1);
    // The level's own size leaves out the 8-byte header: 1120 - 8 = 1112.
    Put32(lvl, 8 + 356, static_cast<std::uint32_t>(lvl.size() - 8));
    const std::size_t s = 368;
    PutStr(lvl, s, "s", 88);
    PutStr(lvl, s + 96, "", 248);
    Put64(lvl, s + 352, 9);
    Put32(lvl, s + 388, 1);
    // A scene's size covers its fixed part and everything inside it: 396 + 216 + 8 + 132 = 752,
    // which reaches exactly to the end of the level image.
    Put32(lvl, s + 392, 396 + 216 + 8 + 132);
    const std::size_t o = s + 396;
    PutStr(lvl, o, "pic", 88);
    PutStr(lvl, o + 96, "", 88);
    // Eight different bytes, so a swapped half or a wrong byte order would show in the comparison
    // with the writer.
    Put64(lvl, o + 196, 0x0102030405060708ull);
    // The label's size is stored rounded up to a multiple of 4: 5 characters take 8 bytes, the
    // rest zero. The image's own part therefore starts at 216 + 8 = 224, where the asset id is
    // put.
    Put32(lvl, o + 204, 8);
    Put32(lvl, o + 208, 3);
    std::memcpy(&lvl[o + 216], "label", 5);
    PutStr(lvl, o + 224, "img", 88);
    // Script image: one level script record with one scene script holding one or block.
    Bytes scr(4 + 108 + 88 + 112 + 16, 0);
    Put32(scr, 0, 0x02435351);
    PutStr(scr, 4, "hand", 88);
    Put32(scr, 4 + 96, 1);
    Put32(scr, 4 + 100, 1);
    // The record's size leaves out the 4-byte magic: 328 - 4 = 324.
    Put32(scr, 4 + 104, static_cast<std::uint32_t>(scr.size() - 4));
    const std::size_t ss = 4 + 108;
    Put64(scr, ss, 9);
    // Nine pairs of count and offset, the offsets counted from the start of the scene script. The
    // one block belongs to the eighth pair, so pairs 1 to 8 point at 88, right behind the fixed
    // part, and the ninth points behind the block, at 88 + 128 = 216. Empty sections still need a
    // correct offset.
    for (int k = 1; k < 10; ++k) Put32(scr, ss + 8 + 8 * k, k <= 8 ? 88 : 88 + 128);
    Put32(scr, ss + 68, 1);  // or count
    Put32(scr, ss + 84, 88 + 128);
    // The block's size is 112 fixed bytes plus two inputs of 8 bytes each, 128 in all. The input
    // count stored at 108 has to agree with it.
    Put32(scr, ss + 88, 128);
    Put64(scr, ss + 88 + 4, 42);
    PutStr(scr, ss + 88 + 12, "either", 88);
    Put32(scr, ss + 88 + 108, 2);
    Put64(scr, ss + 88 + 112, 1);
    Put64(scr, ss + 88 + 120, 2);

    Bytes file = lvl;
    file.insert(file.end(), scr.begin(), scr.end());
    ASSERT_TRUE(LoadBytes(file, "levels/_b_hand.xml"));
    EXPECT_STREQ(level.GetId(), "hand");
    // The loader must hold the script bytes as they are in the file, unchanged by the load.
    EXPECT_EQ(std::memcmp(level.GetScriptImage(), scr.data(), scr.size()), 0);

    // The same level through the writer gives the same bytes.
    qe::CLevelDesc desc;
    desc.id = "hand";
    desc.packages = "pkgs";
    desc.scenes.emplace_back();
    desc.scenes[0].id = "s";
    desc.scenes[0].guid = 9;
    qe::CObjectDesc pic;
    pic.kind = qe::EObjectKind::kImage;
    pic.id = "pic";
    pic.guid = 0x0102030405060708ull;
    pic.label = "label";
    pic.assetId = "img";
    desc.scenes[0].objects.push_back(pic);
    qe::CBlockDesc either;
    either.kind = qe::EBlockKind::kOr;
    either.id = "either";
    either.guid = 42;
    either.inputs = {1, 2};
    desc.scenes[0].blocks[8].push_back(either);
    Bytes written;
    ASSERT_TRUE(qe::CompileLevelImage(desc, written));
    EXPECT_EQ(written, lvl);
    // Uses the same buffer again: the comparison with scr holds only if the writer replaces the
    // old contents instead of adding to them.
    ASSERT_TRUE(qe::CompileScriptImage(desc, written));
    EXPECT_EQ(written, scr);
}

TEST_F(CompiledLevelTest, FixtureLevelCompilesToTheGoldenImage) {
    // tests/fixtures/qe/prebuilt/_b_test1.xml was made by levelpack and reviewed field by field.
    std::string golden = mwk_test::readFile(qe_test::Fixtures() / "prebuilt/_b_test1.xml");
    ASSERT_FALSE(golden.empty());
    Bytes compiled = Prebuilt();
    EXPECT_EQ(std::string(compiled.begin(), compiled.end()), golden);
    // The golden bytes must also load, not just match the compiler's output.
    dir.write("levels/_b_test1.xml", golden);
    ASSERT_TRUE(level.Load(L"levels/_b_test1.xml"));
    EXPECT_STREQ(level.GetId(), "test1");
}

#ifdef LEVELPACK_PATH
TEST_F(CompiledLevelTest, LevelpackWritesThePrebuiltFile) {
    std::string golden = mwk_test::readFile(qe_test::Fixtures() / "prebuilt/_b_test1.xml");
    // The tool gets the data root, the level's path inside it and the output directory. Its output
    // is discarded; the test goes by the exit status and the file written.
    std::string command = std::string(LEVELPACK_PATH) + " " + dir.str() + " levels/test1/level.xml " + dir.str() +
                          "/out > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(mwk_test::readFile(dir.path() / "out/_b_test1.xml"), golden);
    command = std::string(LEVELPACK_PATH) + " " + dir.str() + " levels/bad_order/level.xml " + dir.str() +
              "/out > /dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0);
    // A refused level must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out/_b_bad_order.xml"));

    // A scene nested deeper than the XML reader goes fails the level: nothing is cut silently
    // (cut after its scripts, the rest of the scene would still compile).
    std::string deep;
    for (int i = 0; i < 70; ++i) deep += "<group>";
    for (int i = 0; i < 70; ++i) deep += "</group>";
    dir.write("levels/deep/level.xml", R"(<?xml version="1.0"?><level id="deep"><scenes><scene id="s"/></scenes></level>)");
    dir.write("levels/deep/s.xml", R"(<?xml version="1.0"?><scene id="s"><scripts/><objects>)" + deep + "</objects></scene>");
    command = std::string(LEVELPACK_PATH) + " " + dir.str() + " levels/deep/level.xml " + dir.str() + "/out > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    // Asks for exit status 1 and not just for a failure: a tool that crashed would come back
    // through the shell with a different status, and must not pass as a refusal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out/_b_deep.xml"));
}
#endif

TEST_F(CompiledLevelTest, EveryCorruptedVariantOfTheCorpusIsRefused) {
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(qe_test::Fixtures() / "corpus")) {
        SCOPED_TRACE(entry.path().filename().string());
        std::string bytes = mwk_test::readFile(entry.path());
        qe_test::ClearBoxes();
        EXPECT_FALSE(LoadBytes(Bytes(bytes.begin(), bytes.end()))) << entry.path();
        // A failed load must not leave a half-loaded level behind, whichever check refused the
        // file.
        EXPECT_EQ(level.GetId(), nullptr);
        ++seen;
    }
    // Guards the loop itself: with an empty or incomplete corpus directory it would pass without
    // having checked enough.
    EXPECT_GE(seen, 16);
}

TEST(CompiledImages, NestingDeeperThanTheLimitIsRefused) {
    // Builds from the inside out: starting with one image, each round wraps the object so far in a
    // new group, so depth 2 gives a group in a group around the image. The compile has to succeed
    // at any depth used here, because the refusal is the check's task.
    auto nested = [](int depth) {
        qe::CObjectDesc o;
        o.kind = qe::EObjectKind::kImage;
        for (int i = 0; i < depth; ++i) {
            qe::CObjectDesc g;
            g.kind = qe::EObjectKind::kGroup;
            g.children.push_back(std::move(o));
            o = std::move(g);
        }
        qe::CLevelDesc l;
        l.scenes.emplace_back();
        l.scenes[0].objects.push_back(std::move(o));
        Bytes b;
        EXPECT_TRUE(qe::CompileLevelImage(l, b));
        return qe::CheckLevelImage(b.data(), b.size());
    };
    EXPECT_TRUE(nested(qe::kMaxImageNesting - 1));
    EXPECT_FALSE(nested(qe::kMaxImageNesting + 1));

    // The same wrapping for commands: a sleep inside nested sequences, placed in an automatic
    // action block. Commands and objects share one nesting constant, but the depth expected to
    // pass here is one lower.
    auto commands = [](int depth) {
        qe::CCommandDesc c;
        c.name = "sleep";
        for (int i = 0; i < depth; ++i) {
            qe::CCommandDesc g;
            g.kind = qe::CCommandDesc::EKind::kSequence;
            g.children.push_back(std::move(c));
            c = std::move(g);
        }
        qe::CLevelDesc l;
        l.scenes.emplace_back();
        qe::CBlockDesc b;
        b.kind = qe::EBlockKind::kAutoAction;
        b.commands = std::move(c);
        l.scenes[0].blocks[2].push_back(std::move(b));
        Bytes out;
        EXPECT_TRUE(qe::CompileScriptImage(l, out));
        return qe::CheckScriptImage(out.data(), out.size());
    };
    EXPECT_TRUE(commands(qe::kMaxImageNesting - 2));
    EXPECT_FALSE(commands(qe::kMaxImageNesting + 1));
}

// Scene objects are outside data: a scene past the object limit, an area past the point
// limit, and numbers that are not finite or far out of range are refused by the one check
// that both the compile (levelpack) and the prebuilt load run.
TEST(CompiledImages, SceneObjectsAndNumbersOutsideTheLimitsAreRefused) {
    // Lets the caller fill a single scene, compiles it and returns the check's answer. The compile
    // must succeed even for bad data, so a false result always comes from the check.
    auto check = [](const std::function<void(qe::CSceneDesc&)>& fill) {
        qe::CLevelDesc l;
        l.scenes.emplace_back();
        fill(l.scenes[0]);
        Bytes b;
        EXPECT_TRUE(qe::CompileLevelImage(l, b));
        return qe::CheckLevelImage(b.data(), b.size());
    };
    // Returns a filler that makes exactly count objects: the group counts as one, so it gets count
    // - 1 children. For 3 that is a group with two images. Most objects sit below the top level,
    // so a check that counted the scene's direct objects alone would miss them.
    auto images = [](unsigned count) {
        return [count](qe::CSceneDesc& s) {
            qe::CObjectDesc g;
            g.kind = qe::EObjectKind::kGroup;
            qe::CObjectDesc image;
            image.kind = qe::EObjectKind::kImage;
            g.children.assign(count - 1, image);
            s.objects.push_back(std::move(g));
        };
    };
    EXPECT_TRUE(check(images(qe::kMaxSceneObjects)));
    EXPECT_FALSE(check(images(qe::kMaxSceneObjects + 1))) << "group children count";

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (qe::EObjectKind kind : {qe::EObjectKind::kImage, qe::EObjectKind::kClip, qe::EObjectKind::kVideo,
                                 qe::EObjectKind::kArea}) {
        // Infinity and NaN are not finite; -2e6 is an ordinary number but out of range. Each is
        // tried in size, offset and angle in turn, so a field left out of the check for one kind
        // is named by the trace.
        for (float bad : {inf, nan, -2e6f}) {
            for (int field = 0; field < 3; ++field) {
                SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " " + std::to_string(bad) + " " +
                             std::to_string(field));
                EXPECT_FALSE(check([&](qe::CSceneDesc& s) {
                    qe::CObjectDesc o;
                    o.kind = kind;
                    (field == 0 ? o.size.X : field == 1 ? o.offset.Y : o.angle) = bad;
                    s.objects.push_back(o);
                }));
            }
        }
    }
    // The allowed edge: sizes of 1e6 in either direction and exactly the largest number of points
    // must pass, so the limits themselves are still valid.
    EXPECT_TRUE(check([](qe::CSceneDesc& s) {
        qe::CObjectDesc o;
        o.kind = qe::EObjectKind::kArea;
        o.size = {1e6f, -1e6f};
        o.points.assign(qe::kMaxAreaPoints, {3.5f, -7.0f});
        s.objects.push_back(o);
    }));
    EXPECT_FALSE(check([](qe::CSceneDesc& s) {
        qe::CObjectDesc o;
        o.kind = qe::EObjectKind::kArea;
        o.points.assign(qe::kMaxAreaPoints + 1, {0.0f, 0.0f});
        s.objects.push_back(o);
    }));
    // The bad number sits in a point of the area, while the object's own fields keep their
    // defaults; points have to be checked one by one too.
    EXPECT_FALSE(check([&](qe::CSceneDesc& s) {
        qe::CObjectDesc o;
        o.kind = qe::EObjectKind::kArea;
        o.points.assign(2, {0.0f, nan});
        s.objects.push_back(o);
    }));
}

#ifdef LEVELPACK_PATH
// The map's background as a scene file may give it: levelpack refuses the level.
TEST_F(CompiledLevelTest, LevelpackRefusesNumbersThatAreNotFinite) {
    // 1e39 is a valid decimal number but larger than a float can hold (about 3.4e38), so it must
    // be refused like a written nan. The three texts put the bad number in both places, in the
    // first and in the second.
    for (const char* size : {"1e39 nan", "nan 10", "10 1e39"}) {
        SCOPED_TRACE(size);
        dir.write("levels/big/level.xml", R"(<?xml version="1.0"?><level id="big"><scenes><scene id="s"/></scenes></level>)");
        dir.write("levels/big/s.xml", std::string(R"(<?xml version="1.0"?><scene id="s"><scripts/><objects>)") +
                                          R"(<image id="background" image_id="bg" size=")" + size +
                                          R"("/></objects></scene>)");
        const std::string command =
                std::string(LEVELPACK_PATH) + " " + dir.str() + " levels/big/level.xml " + dir.str() + "/out > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        // As with the nested scene, exit status 1 is asked for, so that a crash does not count as
        // a refusal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out/_b_big.xml"));
    }
}
#endif
