// Packages: the ".pkg" layout, profile tables, the checks of the reader, the load and
// release state machine and XML packages.
#include "pkg_test_util.h"
#include "res_test_env.h"

#include "engine/res/package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

using namespace mwk::res;
using namespace mwk_test;

namespace {

// Drives CPackage from raw image bytes to assets arriving in a factory. Each test builds an image
// or an XML list, hands it to a package with LoadFromData, Open or LoadFromXml, and then calls
// Load with a callback that passes every asset to the resource manager. The package and the test
// factory are never joined directly, so what the factory recorded shows what came through the
// manager. The fixture initialises the manager for profile "hd" before it creates the factory, and
// the tests then compare result codes, package state, load count, log text and the factory's
// records.
class PackageTest : public ResFixture {
protected:
    void SetUp() override {
        ResFixture::SetUp();
        rm()->Init(N("hd"), false);
        factory = std::make_unique<TestFactory>(std::vector<CFixedString88>{N("Item")}, "CItems", &journal);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the factory was created last, on top of the initialised
        // manager, so it goes before the base fixture is torn down.
        factory.reset();
        ResFixture::TearDown();
    }
    AssetCallback cb() {
        return [](CXmlAssetDesc* d, CAssetData* a) { return CResourceManager::GetInstance()->DeliverAsset(d, a); };
    }
    // Entries in blocks can outlive the asset they were recorded for, so each id is also checked
    // with HasResource. The result is the set loaded at this moment, not everything delivered so
    // far.
    std::set<std::string> loadedNow() const {
        std::set<std::string> s;
        for (const auto& [id, blocks] : factory->blocks) {
            if (factory->HasResource(CFixedString88(std::string_view(id)))) s.insert(id);
        }
        return s;
    }

    // Declared before factory because the factory is given its address. Members are destroyed in
    // reverse order, so the journal outlives the factory even if TearDown did not reset it.
    std::vector<std::string> journal;
    std::unique_ptr<TestFactory> factory;
};

void writeBytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
    // A bare name such as "main.pkg" has an empty parent path, which names no folder to create, so
    // "." stands in for it.
    std::filesystem::create_directories(p.parent_path().empty() ? "." : p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST_F(PackageTest, WrittenImageHasTheHeaderLayout) {
    mwk::respack::PkgContents c;
    c.name = "main";
    // Asset "a" has two data blocks here and "b" has none, so one table covers both set and unset
    // data offsets.
    c.tables.push_back({"hd", {Asset("Item", "a", std::string("AAAA"), std::string("B")), Asset("Item", "b")}});
    c.tables.push_back({"sd", {Asset("Item", "a", std::string("a")), Asset("Item", "b", std::string("b"))}});
    std::vector<unsigned char> img = Pkg(c);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.data()), 4), std::string("MWG\x01", 4));
    // d and a are the starts of the descriptor area and the data area. The offsets in the asset
    // records count from these two positions, not from the start of the image.
    std::uint32_t d = bin::U32(&img[4]), a = bin::U32(&img[8]);
    EXPECT_EQ(bin::U16(&img[12]), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[20]), 4), "main");
    EXPECT_EQ(bin::U16(&img[108]), 2u);
    EXPECT_EQ(img[110], 2u);
    EXPECT_EQ(img[111], 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[112 + 8]), 2), "hd");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[112 + 120 + 8]), 2), "sd");  // (2 + 8) * 12 bytes on
    // A table is 96 bytes of name fields followed by 12 bytes per asset, so with two assets it
    // takes 96 + 2 * 12 = 120 bytes. A record holds three 32-bit offsets: the descriptor at +0,
    // the first data block at +4 and the second at +8.
    const unsigned char* rec = &img[112 + 96];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[d + bin::U32(rec) + 108]), 4), "Item");
    // A data block starts with its 32-bit length, here 4 for "AAAA".
    EXPECT_EQ(bin::U32(&img[a + bin::U32(rec + 4)]), 4u);
    // rec + 12 is the record of "b"; with no data blocks, both of its data offsets hold the
    // marker.
    EXPECT_EQ(bin::U32(rec + 12 + 4), pkg::kNoBlock);
    EXPECT_EQ(bin::U32(rec + 12 + 8), pkg::kNoBlock);

    CPackage p(N("hd"), L"");
    ASSERT_EQ(p.LoadFromData(View(img)), kResultOk);
    EXPECT_EQ(p.GetState(), CPackage::kRegistered);
    EXPECT_EQ(p.GetName().Str(), "main");
    ASSERT_EQ(p.Load(cb(), false), kResultOk);
    EXPECT_EQ(factory->blocks["a"], (std::vector<std::string>{"AAAA", "B"}));
    EXPECT_TRUE(factory->blocks["b"].empty());
    CAssetData* data = nullptr;
    ASSERT_EQ(p.GetAssetData(N("a"), &data, nullptr), kResultOk);
    EXPECT_EQ(data->count, 2u);
    EXPECT_EQ(data->blocks[0].kind, mwk::core::CFileData::kView);
    rm()->FreeAssetData(data, true);
    EXPECT_EQ(p.GetAssetData(N("zz"), &data, nullptr), kResultNotFound);
    EXPECT_EQ(CountedDesc::live, 0);

    // A first offset of "none" gives no data even when the second is set.
    std::vector<unsigned char> patched = img;
    // rec still points into img, so this reads the untouched second offset. Only the first offset
    // is overwritten in the copy, and the assertion below makes sure the second one really is set.
    std::uint32_t second = bin::U32(rec + 8);
    for (int i = 0; i < 4; ++i) patched[112 + 96 + 4 + i] = 0xFF;
    ASSERT_NE(second, pkg::kNoBlock);
    EXPECT_EQ(p.Release(false, false), kResultOk);
    // Both packages deliver to the same factory. Without the release and this clear, the blocks
    // that p delivered could be mistaken for those of q.
    factory->blocks.clear();
    CPackage q(N("hd"), L"");
    ASSERT_EQ(q.LoadFromData(View(patched)), kResultOk);
    ASSERT_EQ(q.Load(cb(), false), kResultOk);
    // This check gives the next one its meaning: operator[] creates a missing entry, so
    // blocks["a"] would also be empty if the asset had never arrived.
    EXPECT_TRUE(factory->HasResource(N("a")));
    EXPECT_TRUE(factory->blocks["a"].empty());
    ASSERT_EQ(q.GetAssetData(N("a"), &data, nullptr), kResultOk);
    EXPECT_EQ(data->count, 0u);
    rm()->FreeAssetData(data, true);
}

// A table with the exact profile name wins, and the first one if there are several. Failing that,
// the first alias with that name decides, and table 0 is used if nothing matches or the alias
// target is absent. For example, with tables sd, y, z and aliases x to z and x to y, profile "x"
// takes z, index 2.
TEST_F(PackageTest, ProfileTableSelection) {
    struct {
        const char* name;
        std::vector<std::string> tables;
        std::vector<std::pair<std::string, std::string>> aliases;
        // -1 keeps the flags byte as the writer set it; 3 is patched into the finished image.
        int flags;
        const char* profile;
        std::size_t table;
    } cases[] = {
        {"exact name", {"sd", "hd"}, {}, -1, "hd", 1},
        {"first of two with the name", {"sd", "hd", "hd"}, {}, -1, "hd", 1},
        {"no match: table 0", {"sd", "hd"}, {}, -1, "phone", 0},
        {"alias to a table", {"sd", "y"}, {{"x", "y"}}, -1, "x", 1},
        {"first matching alias", {"sd", "y", "z"}, {{"x", "z"}, {"x", "y"}}, -1, "x", 2},
        {"alias to a missing table", {"sd", "hd"}, {{"x", "y"}}, -1, "x", 0},
        {"a table name beats an alias", {"sd", "x", "y"}, {{"x", "y"}}, -1, "x", 1},
        {"flags 3 ignore the alias table", {"sd", "y"}, {{"x", "y"}}, 3, "x", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        mwk::respack::PkgContents contents;
        contents.name = "p";
        contents.aliases = c.aliases;
        for (const std::string& t : c.tables) contents.tables.push_back({t, {Asset("Item", "a", t)}});
        std::vector<unsigned char> img = Pkg(contents);
        if (c.flags == 3) img[pkg::kOffFlags] = 3;  // the alias table stays in the bytes
        CPackage p(N(c.profile), L"");
        ASSERT_EQ(p.LoadFromData(View(img)), kResultOk);
        EXPECT_EQ(p.GetTableIndex(), c.table);
    }
}

TEST_F(PackageTest, HeaderFaultsAndDamagedImagesAreRefused) {
    LogCapture log;
    std::vector<unsigned char> good = SimplePkg("good", {"a", "b"}, {"hd", "sd"});
    CPackage p(N("hd"), L"");
    // A default-constructed block has its own result, distinct from the one for bytes that are
    // present but wrong.
    EXPECT_EQ(p.LoadFromData(mwk::core::CFileData{}), kResultNoData);

    std::vector<unsigned char> magic = good;
    magic[3] = 2;
    EXPECT_EQ(p.LoadFromData(View(magic)), kResultBadData);
    EXPECT_TRUE(log.contains("[res][3]: Package has wrong magic"));

    std::vector<unsigned char> empty = good;
    // The asset count is a 16-bit value, so both of its bytes are cleared.
    empty[108] = empty[109] = 0;
    EXPECT_EQ(p.LoadFromData(View(empty)), kResultEmpty);
    EXPECT_TRUE(log.contains("[res][2]: Package 'good' is empty"));

    std::vector<unsigned char> noProfiles = good;
    noProfiles[110] = 0;
    EXPECT_EQ(p.LoadFromData(View(noProfiles)), kResultUnknownContainer);
    EXPECT_TRUE(log.contains("[res][2]: Package 'good' does not contains requested profile"));
    EXPECT_EQ(p.GetState(), CPackage::kUnusable);

    std::uint32_t d = bin::U32(&good[4]), a = bin::U32(&good[8]);
    // Stores a value with the lowest byte first, the order in which the image keeps its 32-bit
    // fields.
    auto set32 = [](std::vector<unsigned char>& v, std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<unsigned char>(x >> (8 * i));
    };
    // Offset 208, the record of the first asset in the first table, behind the 112-byte header and
    // the table's 96 bytes of name fields.
    const std::size_t rec0 = 112 + 96;
    // Each entry changes one thing in a sound image, so a refusal can be traced to one check. The
    // asset count becomes 0x7FFF, which would make a single table 96 + 32767 * 12 = 393300 bytes
    // long. The huge descriptor offset 0xFFFFFFF0 tests the arithmetic: added to d in 32 bits it
    // wraps round to d - 16, which lies inside the image, so a bounds check must not rely on the
    // wrapped sum.
    struct Damage {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> apply;
    } damages[] = {
        {"cut inside the header", [](auto& v) { v.resize(60); }},
        {"more profiles than bytes", [](auto& v) { v[110] = 200; }},
        {"asset count beyond the tables", [](auto& v) { v[108] = 0xFF; v[109] = 0x7F; }},
        {"alias count beyond the image", [&](auto& v) { v[111] = 1; set32(v, 112 + 2 * 120, 0x01000000); }},
        {"descriptor area before the tables", [&](auto& v) { set32(v, 4, 100); }},
        {"data area beyond the image", [&](auto& v) { set32(v, 8, static_cast<std::uint32_t>(v.size() + 1)); }},
        {"data area before the descriptors", [&](auto& v) { set32(v, 8, d - 4); }},
        {"descriptor offset outside", [&](auto& v) { set32(v, rec0, a - d - 8); }},
        {"descriptor offset huge", [&](auto& v) { set32(v, rec0, 0xFFFFFFF0u); }},
        {"data offset outside", [&](auto& v) { set32(v, rec0 + 4, static_cast<std::uint32_t>(v.size() - a)); }},
        {"data count beyond the image", [&](auto& v) { set32(v, a + bin::U32(&v[rec0 + 4]), 0x10000); }},
        {"second data offset outside", [&](auto& v) { set32(v, rec0 + 8, 0x7FFFFFFF); }},
        {"package name hash wrong", [](auto& v) { v[16] ^= 0x55; }},
        {"profile name too long", [](auto& v) { v[112] = 88; }},
        {"descriptor id hash wrong", [&](auto& v) { v[d + bin::U32(&v[rec0]) + 8] ^= 0x11; }},
        {"descriptor size beyond its area", [&](auto& v) { set32(v, d + bin::U32(&v[rec0]), a - d + 4); }},
    };
    for (const Damage& dmg : damages) {
        SCOPED_TRACE(dmg.name);
        std::vector<unsigned char> img = good;
        dmg.apply(img);
        // A new package for each case, so that kUnusable below comes from this image and not from
        // an earlier refusal.
        CPackage bad(N("hd"), L"");
        ResultCode r = bad.LoadFromData(View(img));
        EXPECT_TRUE(r == kResultBadData) << std::hex << r;
        EXPECT_EQ(bad.GetState(), CPackage::kUnusable);
    }
    EXPECT_TRUE(log.contains("[res][3]: Package 'good' is damaged: "));
}

// Runs scripted calls against a package of five assets and compares the whole visible state after
// each one. In the tables, state 0 means registered with nothing loaded, 1 loaded, 2 loading in
// steps and 3 releasing in steps.
TEST_F(PackageTest, StateMachine) {
    std::vector<unsigned char> img = SimplePkg("five", {"a", "b", "c", "d", "e"});
    enum Op { LoadNow, LoadLater, ReleaseNow, ReleaseLater, ForceRelease, StepOnce, UpdateAll };
    struct Expect {
        Op op;
        ResultCode result;
        std::int32_t state;
        std::uint32_t count;
        std::set<std::string> loaded;
    };
    const std::set<std::string> all = {"a", "b", "c", "d", "e"}, none;
    // Steps load assets in package order and release them from the end, so a change of direction
    // resumes where the last one stopped. In the partial release case two steps drop "e" and "d";
    // the deferred load then switches state 3 to 2 with count 1, and two more steps bring back "d"
    // and "e". The state settles in the same step that handles the last asset. A plain release
    // with other loads outstanding lowers the count and returns kResultInUse, while a forced one
    // drops every load at once.
    struct Case {
        const char* name;
        std::vector<Expect> steps;
    } cases[] = {
        {"load twice then release",
         {{LoadNow, kResultOk, 1, 1, all},
          {LoadNow, kResultOk, 1, 2, all},
          {ReleaseNow, kResultInUse, 1, 1, all},
          {ReleaseNow, kResultOk, 0, 0, none},
          {ReleaseNow, kResultWrongState, 0, 0, none}}},
        {"forced release of three loads",
         {{LoadNow, kResultOk, 1, 1, all},
          {LoadNow, kResultOk, 1, 2, all},
          {LoadLater, kResultOk, 1, 3, all},
          {ForceRelease, kResultOk, 0, 0, none}}},
        {"deferred release then load before the tick",
         {{LoadNow, kResultOk, 1, 1, all}, {ReleaseLater, kResultOk, 3, 0, all}, {LoadLater, kResultOk, 1, 1, all},
          {StepOnce, kResultOk, 1, 1, all}}},
        {"partial deferred release, then deferred load",
         {{LoadNow, kResultOk, 1, 1, all},
          {ReleaseLater, kResultOk, 3, 0, all},
          {StepOnce, kResultOk, 3, 0, {"a", "b", "c", "d"}},
          {StepOnce, kResultOk, 3, 0, {"a", "b", "c"}},
          {LoadLater, kResultOk, 2, 1, {"a", "b", "c"}},
          {StepOnce, kResultOk, 2, 1, {"a", "b", "c", "d"}},
          {StepOnce, kResultOk, 1, 1, all}}},
        {"deferred load by steps and update",
         {{LoadLater, kResultOk, 2, 1, none},
          {StepOnce, kResultOk, 2, 1, {"a"}},
          {LoadLater, kResultOk, 2, 2, {"a"}},
          {UpdateAll, kResultOk, 1, 2, all}}},
        {"immediate load finishes a deferred one",
         {{LoadLater, kResultOk, 2, 1, none}, {StepOnce, kResultOk, 2, 1, {"a"}}, {LoadNow, kResultOk, 1, 2, all}}},
        {"deferred release to the end",
         {{LoadNow, kResultOk, 1, 1, all},
          {ReleaseLater, kResultOk, 3, 0, all},
          {UpdateAll, kResultOk, 0, 0, none},
          {StepOnce, kResultOk, 0, 0, none}}},
        {"deferred release while loading",
         {{LoadLater, kResultOk, 2, 1, none},
          {StepOnce, kResultOk, 2, 1, {"a"}},
          {StepOnce, kResultOk, 2, 1, {"a", "b"}},
          {ReleaseLater, kResultOk, 3, 0, {"a", "b"}},
          {StepOnce, kResultOk, 3, 0, {"a"}},
          {StepOnce, kResultOk, 0, 0, none}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The factory is shared by all cases and some end with assets still loaded, which would
        // otherwise show up in the next case's loadedNow.
        factory->ReleaseAll();
        CPackage p(N("hd"), L"");
        ASSERT_EQ(p.LoadFromData(View(img)), kResultOk);
        int n = 0;
        for (const Expect& e : c.steps) {
            SCOPED_TRACE(n++);
            // Step and Update yield no result here, so r keeps this value; that is why their rows
            // in the tables list kResultOk.
            ResultCode r = kResultOk;
            switch (e.op) {
            case LoadNow: r = p.Load(cb(), false); break;
            case LoadLater: r = p.Load(cb(), true); break;
            case ReleaseNow: r = p.Release(false, false); break;
            case ReleaseLater: r = p.Release(false, true); break;
            case ForceRelease: r = p.Release(true, false); break;
            case StepOnce: p.Step(); break;
            case UpdateAll: p.Update(); break;
            }
            EXPECT_EQ(r, e.result);
            EXPECT_EQ(p.GetState(), e.state);
            EXPECT_EQ(p.GetLoadCount(), e.count);
            EXPECT_EQ(loadedNow(), e.loaded);
        }
    }
    EXPECT_EQ(CountedDesc::live, 0);
    // A package that was never given an image answers differently from a registered one: its
    // release gives kResultEmpty, whereas releasing a registered package with count 0 gives
    // kResultWrongState, as in the first case above.
    CPackage p(N("hd"), L"");
    EXPECT_EQ(p.Load(nullptr, false), kResultWrongState);
    EXPECT_EQ(p.Release(false, false), kResultEmpty);
}

TEST_F(PackageTest, LoadCountDoesNotWrap) {
    std::vector<unsigned char> img = SimplePkg("many", {"a"});
    CPackage p(N("hd"), L"");
    ASSERT_EQ(p.LoadFromData(View(img)), kResultOk);
    // 300 is beyond the range of 8 bits, where the count would come out as 300 - 256 = 44. The
    // loads are deferred and no step is run, which shows that the count follows the calls and not
    // the delivered assets.
    for (int i = 0; i < 300; ++i) p.Load(cb(), true);
    EXPECT_EQ(p.GetLoadCount(), 300u);
    EXPECT_EQ(p.Release(false, false), kResultInUse);
    EXPECT_EQ(p.GetLoadCount(), 299u);
}

TEST_F(PackageTest, FilePackageMapsOnlyWhileLoadedAndChecksItsFileAgain) {
    writeBytes("main.pkg", SimplePkg("main", {"a", "b"}, {"hd", "sd"}));
    CPackage p(N("hd"), L"main.pkg");
    // Open reads enough to learn the name and then lets go of the file; the mapping exists from
    // Load until the last release.
    ASSERT_EQ(p.Open(L"main.pkg"), kResultOk);
    EXPECT_FALSE(p.IsMapped());
    EXPECT_EQ(p.GetName().Str(), "main");
    ASSERT_EQ(p.Load(cb(), false), kResultOk);
    EXPECT_TRUE(p.IsMapped());
    // SimplePkg's data names its table and asset, so "hd:a" proves which profile table was used.
    EXPECT_EQ(factory->blocks["a"], std::vector<std::string>{"hd:a"});
    EXPECT_EQ(p.Release(false, false), kResultOk);
    EXPECT_FALSE(p.IsMapped());

    // A profile change takes effect at the next load of a file package.
    EXPECT_EQ(p.ChangeProfile(N("sd")), kResultOk);
    EXPECT_EQ(p.GetProfile().Str(), "sd");
    factory->blocks.clear();
    p.Load(cb(), false);
    EXPECT_EQ(factory->blocks["a"], std::vector<std::string>{"sd:a"});
    p.Release(false, false);

    // The file changed since it was registered: nothing is delivered.
    writeBytes("main.pkg", SimplePkg("other", {"x", "y"}));
    LogCapture log;
    factory->blocks.clear();
    EXPECT_NE(p.Load(cb(), false), kResultOk);
    // A failed load falls back to kRegistered instead of kUnusable, and the same holds below when
    // the file is gone.
    EXPECT_EQ(p.GetState(), CPackage::kRegistered);
    EXPECT_TRUE(factory->blocks.empty());
    EXPECT_TRUE(log.contains("Package 'main' changed since it was registered"));
    std::filesystem::remove("main.pkg");
    EXPECT_NE(p.Load(cb(), false), kResultOk);
    EXPECT_EQ(p.GetState(), CPackage::kRegistered);

    CPackage missing(N("hd"), L"nope.pkg");
    EXPECT_EQ(missing.Open(L"nope.pkg"), kResultFileMissing);
    EXPECT_TRUE(log.contains("[res][3]: CPackage: can not map package: nope.pkg"));
}

// The table of a memory image is picked in LoadFromData. A later profile change alters the
// reported name, but the data still comes from the "hd" table, unlike a file package, which
// chooses again at its next load.
TEST_F(PackageTest, MemoryImageKeepsItsTableAcrossProfileChanges) {
    std::vector<unsigned char> img = SimplePkg("mem", {"a"}, {"hd", "sd"});
    CPackage p(N("hd"), L"");
    ASSERT_EQ(p.LoadFromData(View(img)), kResultOk);
    EXPECT_EQ(p.ChangeProfile(N("sd")), kResultOk);
    EXPECT_EQ(p.GetProfile().Str(), "sd");
    p.Load(cb(), false);
    EXPECT_EQ(factory->blocks["a"], std::vector<std::string>{"hd:a"});
    EXPECT_EQ(p.ChangeProfile(N("")), kResultOk);  // waits for the next unmap
    // The package is loaded by now, so the change is accepted but the reported profile stays as it
    // was.
    EXPECT_EQ(p.GetProfile().Str(), "sd");
    CPackage unusable(N("hd"), L"");
    EXPECT_EQ(unusable.ChangeProfile(N("sd")), kResultWrongState);
}

TEST_F(PackageTest, XmlPackageSkipsEntriesItCannotLoad) {
    // Each id stops at a different stage: "notype" is listed but gets no descriptor file, and
    // "nodata" has a descriptor that points to a file that does not exist. "stranger", used in the
    // XML below, is not listed at all.
    writeCollection("c.col", "coll", {"good", "notype", "nodata"});
    writeDesc("c.col", "good", "Item", {"<profile id=\"hd\" file=\"g.bin\"/>"});
    writeDesc("c.col", "nodata", "Item", {"<profile id=\"hd\" file=\"missing.bin\"/>"});
    write("assets/c.col/g.bin", "G");
    // Initialised again, now with true and after the collection files are written, because the XML
    // package finds its assets through the collection "coll".
    rm()->Init(N("hd"), true);

    std::string xml =
        "<?xml version=\"1.0\"?><package id=\"ui\"><res id=\"nocoll\"/><res id=\"good\" collection=\"coll\"/>"
        "<res id=\"x\" collection=\"elsewhere\"/><res id=\"notype\" collection=\"coll\"/>"
        "<res id=\"stranger\" collection=\"coll\"/>"
        "<res id=\"nodata\" collection=\"coll\"/><other id=\"skip\"/></package>";
    // The block points into the string's own buffer, so xml must stay alive and unchanged while
    // the block is in use.
    mwk::core::CFileData block{xml.data(), static_cast<std::uint32_t>(xml.size()), 0};
    LogCapture log;
    CPackage p(N("hd"), L"");
    ASSERT_EQ(p.LoadFromXml(block), kResultOk);
    EXPECT_EQ(p.GetName().Str(), "ui");
    ASSERT_EQ(p.Load(cb(), false), kResultOk);
    // Five of the six res entries are skipped with a log message, yet the package still counts as
    // loaded. The first entry is one of those five, so "good" arriving shows that a skipped entry
    // does not end the loop.
    EXPECT_EQ(p.GetState(), CPackage::kLoaded);
    EXPECT_EQ(factory->loaded, std::vector<std::string>{"good"});
    EXPECT_TRUE(log.contains("[res][3]: Collection field for asset 'nocoll' does not set"));
    EXPECT_TRUE(log.contains("[res][3]: Can not find collection for asset 'x'"));
    EXPECT_TRUE(log.contains("[res][3]: Can not get type for asset 'stranger'"));
    EXPECT_TRUE(log.contains("[res][3]: Can not get asset data for 'notype'"));
    EXPECT_TRUE(log.contains("[res][3]: Can not get asset data for 'nodata'"));
    EXPECT_EQ(CountedDesc::live, 0);
    CAssetData* data = nullptr;
    EXPECT_EQ(p.GetAssetData(N("good"), &data, nullptr), kResultNoData);  // no table in an XML package
    EXPECT_EQ(p.Release(false, false), kResultOk);
    // Release reaches just the asset that was delivered; the skipped entries cause no release
    // calls.
    EXPECT_EQ(factory->released, std::vector<std::string>{"good"});

    // Well-formed XML without a single entry is refused, and the package is left unusable rather
    // than registered with nothing in it.
    std::string none = "<?xml version=\"1.0\"?><package id=\"empty\"/>";
    CPackage e(N("hd"), L"");
    EXPECT_EQ(e.LoadFromXml(mwk::core::CFileData{none.data(), static_cast<std::uint32_t>(none.size()), 0}),
              kResultEmpty);
    EXPECT_EQ(e.GetState(), CPackage::kUnusable);
}
