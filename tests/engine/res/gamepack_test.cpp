// Game packs and the game pack manager: the pack header and entry checks, lookups,
// listings, mounting and the pack-aware file loading.
#include "pkg_test_util.h"
#include "res_test_env.h"

#include "engine/core/gamefiles.h"
#include "engine/core/textconv.h"
#include "engine/res/gamepack.h"
#include "packwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

using namespace mwk::res;
using namespace mwk_test;
using mwk::respack::PackFile;

namespace {

// Writes a whole file and replaces what was there, which lets a test reuse one pack name for many
// images. A bare name such as "p.pack" has no parent path, so no folder is created for it.
void writeBytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a pack image in memory. Failure is reported with EXPECT because the ASSERT macros need a
// function returning void; the caller then goes on with empty bytes.
std::vector<unsigned char> packOf(const std::vector<PackFile>& files) {
    std::string error;
    std::vector<unsigned char> bytes = mwk::respack::WritePack(files, error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

// Copies the bytes by their size, so the data needs no terminating zero and the string stays valid
// after the file is freed.
std::string text(const mwk::core::CFileData& d) { return std::string(static_cast<const char*>(d.data), d.size); }

class GamePackTest : public ResFixture {
protected:
    // The manager is a single shared object, so the packs of an earlier test have to be dropped
    // here, or they would still be found by the next one.
    void SetUp() override {
        ResFixture::SetUp();
        ResetGamePackManagerForTests();
        rm()->Init(N("hd"), false);
    }
    GamePackManager* gpm() { return GamePackManager::GetInstance(); }
    // Loads through the manager; "" when nothing was found.
    std::string load(std::wstring path, mwk::core::CFileData* kept = nullptr) {
        // The path is taken by value because LoadFile may rewrite the string it is given. The text
        // is copied before the block is freed. A caller that passes kept receives the block
        // unfreed and has to hand it to FreeFile itself. An empty file also gives "", so the tests
        // use files with content.
        mwk::core::CFileData d;
        if (!gpm()->LoadFile(path, d)) return "";
        std::string t = text(d);
        if (kept) {
            *kept = d;
        } else {
            gpm()->FreeFile(d);
        }
        return t;
    }
};

}  // namespace

TEST_F(GamePackTest, PackSizeOffByOneIsRefusedWithItsLines) {
    std::vector<unsigned char> bytes = packOf({{"a.txt", "A"}});
    // The pack size field starts at byte 8, low byte first, so adding one to that byte makes the
    // header claim one byte more than the file has.
    bytes[8] = static_cast<unsigned char>(bytes[8] + 1);
    writeBytes("bad.pack", bytes);
    LogCapture log;
    gpm()->Init();
    EXPECT_FALSE(gpm()->HasPack(N("bad.pack")));
    std::string t = log.text();
    EXPECT_NE(t.find("[gamepack][3]: ./bad.pack is invalid"), std::string::npos) << t;
    // A refusal prints the header fields with their expected values, including those that are
    // right, so this line shows the same number twice.
    EXPECT_NE(t.find("[gamepack][3]: magic: 0x0250574D, expect: 0x0250574D"), std::string::npos);
    char sizes[128];
    std::snprintf(sizes, sizeof sizes, "[gamepack][3]: pack_size: 0x%08X, expect: 0x%08X",
                  static_cast<unsigned>(bytes.size() + 1), static_cast<unsigned>(bytes.size()));
    EXPECT_NE(t.find(sizes), std::string::npos) << t;
    EXPECT_NE(t.find("[gamepack][3]: char_size: 0x00000002, expect: 0x00000002"), std::string::npos);
    EXPECT_NE(t.find("[GamePackManager][3]: can't init gamepack ./bad.pack"), std::string::npos);
}

TEST_F(GamePackTest, DamagedPacksAreRefused) {
    const std::vector<unsigned char> good = packOf({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
    // Writes a 32-bit value low byte first, the byte order of the pack's fields.
    auto set32 = [](std::vector<unsigned char>& v, std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<unsigned char>(x >> (8 * i));
    };
    // The header takes 16 bytes and each entry 240, so the first entry spans bytes 16 to 255, with
    // its file size at 232 and its offset at 236 within it. Swapping two whole entries leaves each
    // one valid by itself and breaks only the order. The size 0xFFFFFFF0 plus any offset of 16 or
    // more wraps around in 32 bits to a small number, so a check built on such a sum would let it
    // pass.
    struct Damage {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> apply;
    } damages[] = {
        {"wrong magic", [](auto& v) { v[3] = 1; }},
        {"character size 4", [&](auto& v) { set32(v, 12, 4); }},
        {"entry count beyond the file", [&](auto& v) { set32(v, 4, 1000); }},
        {"file offset beyond the pack", [&](auto& v) { set32(v, 16 + 236, static_cast<std::uint32_t>(v.size())); }},
        {"file size beyond the pack", [&](auto& v) { set32(v, 16 + 232, 0xFFFFFFF0u); }},
        {"entries out of order", [](auto& v) { std::swap_ranges(v.begin() + 16, v.begin() + 256, v.begin() + 256); }},
        {"path hash wrong", [](auto& v) { v[20] ^= 1; }},
        {"too short for a header", [](auto& v) { v.resize(10); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Each round damages a new copy, so one fault can't hide behind the fault of an earlier
        // row.
        std::vector<unsigned char> bytes = good;
        d.apply(bytes);
        writeBytes("p.pack", bytes);
        CGamePack pack;
        EXPECT_FALSE(pack.Init(L"p.pack", false));
        // A refused file may not stay mapped, or the pack object would hold on to content that
        // failed its checks.
        EXPECT_FALSE(pack.IsMapped());
    }
    writeBytes("p.pack", good);
    CGamePack pack;
    // The undamaged image has to pass, which shows that the refusals above came from the damage.
    // The id is the file name without its folder.
    EXPECT_TRUE(pack.Init(L"./p.pack", true));
    EXPECT_EQ(pack.GetId().Str(), "p.pack");
    EXPECT_TRUE(pack.IsMapped());
}

TEST_F(GamePackTest, BinarySearchOverTheEntries) {
    writeBytes("one.pack", packOf({{"a.txt", "A"}}));
    // The files are handed over as c, a, b. The writer has to sort them, since Init refuses
    // entries out of order and the search halves a sorted range.
    writeBytes("three.pack", packOf({{"c", "C"}, {"a", "A"}, {"b", "B"}}));
    CGamePack one, three;
    ASSERT_TRUE(one.Init(L"one.pack", true));
    ASSERT_TRUE(three.Init(L"three.pack", true));
    EXPECT_NE(one.FindEntry(L"a.txt"), nullptr);
    EXPECT_EQ(one.FindEntry(L"b.txt"), nullptr);
    for (const wchar_t* p : {L"a", L"b", L"c"}) EXPECT_NE(three.FindEntry(p), nullptr) << p;
    EXPECT_EQ(three.FindEntry(L"d"), nullptr);
    EXPECT_EQ(three.FindEntry(L""), nullptr);
    // The lookup ignores case: "B" finds the entry written as "b".
    EXPECT_NE(three.FindEntry(L"B"), nullptr);
    mwk::core::CFileData d;
    ASSERT_TRUE(three.GetFile(L"b", d));
    EXPECT_EQ(text(d), "B");
    // The block is a view into the mapping and not a copy, so its data may not be read once the
    // pack is unmapped below.
    EXPECT_EQ(d.kind, mwk::core::CFileData::kView);
    three.Unmap();
    // After Unmap the lookups answer null and false instead of touching the entries, which lived
    // in the mapping.
    EXPECT_EQ(three.FindEntry(L"a"), nullptr);
    EXPECT_FALSE(three.HasFile(L"a"));
}

TEST(PackMatchTest, WildcardWithoutBacktracking) {
    struct {
        const char16_t* pattern;
        const char16_t* path;
        bool match;
    } cases[] = {
        {u"*.pkg", u"main.pkg", true},
        {u"*.pkg", u"packages/main.pkg", true},
        {u"*.pkg", u"ui.old.pkg", false},
        {u"*.pkg", u"main.pk", false},
        {u"levels/*.xml", u"levels/a.xml", true},
        {u"levels/*.xml", u"levels/sub/b.xml", true},
        {u"levels/*.xml", u"other/a.xml", false},
        {u"levels\\*.xml", u"levels/a.xml", true},
        {u"?.txt", u"a.txt", true},
        {u"?.txt", u"ab.txt", false},
        {u"a.txt", u"a.txt", true},
        {u"a.txt", u"a.txt2", false},
        {u"*", u"anything/at/all", true},
        {u"a*", u"abc", true},
    };
    for (auto& c : cases) EXPECT_EQ(pack::Match(c.pattern, c.path), c.match);
}

// Follows one loader through its sources: mounted packs first, then the program folder, then the
// common data folder. Files that exist in several places carry different text, so the returned
// text tells which source answered.
TEST_F(GamePackTest, LoadFilePrefersMountedPacks) {
    writeBytes("game.pack", packOf({{"Images/Logo.png", "PACKED"}, {"shared.txt", "GAME"}, {"only_pack.txt", "P"}}));
    writeBytes("addon.pack", packOf({{"shared.txt", "ADDON"}}));
    write("images/logo.png", "DISK");
    write("disk_only.txt", "D");
    write((CommonDataFolder() / "common_only.txt").string(), "C");
    // Init finds the packs and makes them known by id but mounts none, so their content stays out
    // of reach until MountPack is called.
    gpm()->Init();
    ASSERT_TRUE(gpm()->HasPack(N("game.pack")));
    ASSERT_TRUE(gpm()->HasPack(N("addon.pack")));
    EXPECT_EQ(mwk::core::GetGameFileLoader(), gpm());

    // Not mounted: the disk serves.
    EXPECT_EQ(load(L"images/logo.png"), "DISK");
    EXPECT_EQ(load(L"only_pack.txt"), "");

    ASSERT_TRUE(gpm()->MountPack(N("game.pack")));
    ASSERT_TRUE(gpm()->MountPack(N("addon.pack")));
    EXPECT_FALSE(gpm()->MountPack(N("none.pack")));
    std::wstring path = L"Images\\Logo.PNG";
    mwk::core::CFileData d;
    // LoadFile changes the caller's string: backslashes become slashes, while the case stays as
    // given. The pack still finds the entry, because its lookup ignores case.
    ASSERT_TRUE(gpm()->LoadFile(path, d));
    EXPECT_EQ(path, L"Images/Logo.PNG");
    EXPECT_EQ(text(d), "PACKED");
    EXPECT_EQ(d.kind, mwk::core::CFileData::kView);
    gpm()->FreeFile(d);
    // Freeing also clears the pointer, so the block can be used again for the next load.
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(load(L"shared.txt"), "ADDON");  // "addon.pack" comes before "game.pack"
    EXPECT_EQ(load(L"disk_only.txt"), "D");
    EXPECT_EQ(load(L"common_only.txt"), "C");
    EXPECT_EQ(load(L"nowhere.txt"), "");

    // Through the engine's loader, as the settings reader and packages call it.
    std::wstring viaCore = L"only_pack.txt";
    ASSERT_TRUE(mwk::core::GetGameFileLoader()->LoadFile(viaCore, d));
    EXPECT_EQ(text(d), "P");
    mwk::core::GetGameFileLoader()->FreeFile(d);

    // A path of 112 characters or more never looks into packs.
    std::string longName(112, 'x');
    writeBytes("long.pack", packOf({{"a.txt", "A"}}));
    std::wstring longPath(longName.begin(), longName.end());
    // The length limit concerns packs only. This first load finds nothing because no such file
    // exists yet; once it is written, the same path is served from disk.
    EXPECT_EQ(load(longPath), "");
    write(longName, "LONG");
    EXPECT_EQ(load(longPath), "LONG");

    gpm()->UnmountPack(N("game.pack"));
    // Unmounting takes the packed version away, and the same path is answered by the file on disk
    // again.
    EXPECT_EQ(load(L"images/logo.png"), "DISK");
}

TEST_F(GamePackTest, DuplicateIdsAndTheCommonFolderFirst) {
    writeBytes(CommonDataFolder() / "game.pack", packOf({{"who.txt", "COMMON"}}));
    // Packs are also found in subfolders, but the id is the bare file name, so this one clashes
    // with the pack in the common folder.
    writeBytes("sub/game.pack", packOf({{"who.txt", "PROGRAM"}}));
    LogCapture log;
    gpm()->Init();
    EXPECT_TRUE(log.contains("[res][3]: Gamepack 'game.pack' has non unique id"));
    ASSERT_TRUE(gpm()->MountPack(N("game.pack")));
    // The common folder is searched first and the first pack keeps the id; the later one is
    // reported and left out.
    EXPECT_EQ(load(L"who.txt"), "COMMON");
}

TEST_F(GamePackTest, FindFilesMergesSortsAndRemovesDuplicates) {
    writeBytes("game.pack", packOf({{"levels/a.xml", "1"}, {"levels/sub/b.xml", "2"}, {"levels/c.txt", "3"},
                                    {"top.xml", "4"}, {"levels/d.xml", "5"}}));
    // This path is in the pack as well, and the merged listing must show it once.
    write("levels/d.xml", "disk");
    write("levels/e.xml", "disk");
    write("levels/deep/f.xml", "disk");
    gpm()->Init();
    ASSERT_TRUE(gpm()->MountPack(N("game.pack")));
    auto names = [](const std::list<mwk::core::CFileManager::CFileEntry>& l) {
        std::vector<std::string> out;
        for (const auto& e : l) out.push_back(mwk::core::WideToUtf8(e.path));
        return out;
    };
    std::list<mwk::core::CFileManager::CFileEntry> all;
    std::wstring folder = L"levels", mask = L"*.xml";
    gpm()->FindFiles(all, folder, mask, true);
    // The order is by the whole path, so "levels/d.xml" comes before "levels/deep/f.xml" because a
    // point sorts before "e". The pack's c.txt fails the mask, and top.xml lies outside the
    // folder.
    EXPECT_EQ(names(all), (std::vector<std::string>{"levels/a.xml", "levels/d.xml", "levels/deep/f.xml",
                                                    "levels/e.xml", "levels/sub/b.xml"}));
    std::list<mwk::core::CFileManager::CFileEntry> flat;
    folder = L"levels\\";
    // Without recursion the files below sub and deep drop out. The star would cross slashes by
    // itself, so the flat search needs a check of its own for the pack's entries.
    gpm()->FindFiles(flat, folder, mask, false);
    // The folder is rewritten in place like the path in LoadFile, which is why it has to be a
    // variable.
    EXPECT_EQ(folder, L"levels/");
    EXPECT_EQ(names(flat), (std::vector<std::string>{"levels/a.xml", "levels/d.xml", "levels/e.xml"}));
    std::list<mwk::core::CFileManager::CFileEntry> here;
    folder = L".";
    gpm()->FindFiles(here, folder, mask, false);
    // Asking for "." must not bring up the pack's top-level file under its bare name.
    for (const std::string& n : names(here)) EXPECT_NE(n, "top.xml");
}

TEST_F(GamePackTest, SearchesDoNotFollowLinksToFolders) {
    // Links back up into the tree (twice: exponential if followed) and out of it, in the
    // program folder and in the common data folder.
    mwk_test::TempDir outside;
    // This pack lies outside both searched folders and can be reached only through the "elsewhere"
    // links, so finding it would prove that a link was followed.
    writeBytes(outside / "evil.pack", packOf({{"levels/evil.xml", "evil"}}));
    outside.write("levels/evil.xml", "evil");
    write("levels/a.xml", "a");
    write("levels/sub/b.xml", "b");
    // The target is relative to the folder holding the link, so both links lead from levels/sub
    // back to levels. Followed, each pass would offer two ways down again, and the number of paths
    // would double with every level.
    std::filesystem::create_symlink("..", dir / "levels/sub/up1");
    std::filesystem::create_symlink("..", dir / "levels/sub/up2");
    std::filesystem::create_symlink(outside.path(), dir / "levels/elsewhere");
    std::filesystem::create_symlink(outside.path(), dir / "elsewhere");
    std::filesystem::create_directories(CommonDataFolder() / "levels");
    std::ofstream(CommonDataFolder() / "levels/c.xml") << "c";
    std::filesystem::create_symlink("..", CommonDataFolder() / "levels/up");
    std::filesystem::create_symlink(outside.path(), CommonDataFolder() / "elsewhere");

    gpm()->Init();
    EXPECT_FALSE(gpm()->HasPack(N("evil.pack")));
    std::list<mwk::core::CFileManager::CFileEntry> found;
    std::wstring folder = L"levels", mask = L"*.xml";
    gpm()->FindFiles(found, folder, mask, true);
    // Counts each path, so comparing the maps catches a file listed twice as well as one that
    // should not be there.
    std::map<std::string, int> seen;
    for (const auto& e : found) ++seen[mwk::core::WideToUtf8(e.path)];
    // A file from the common folder is listed with that folder's full path, while those of the
    // program folder stay relative.
    const std::string common = CommonDataFolder().string() + "/levels/c.xml";
    EXPECT_EQ(seen, (std::map<std::string, int>{{"levels/a.xml", 1}, {"levels/sub/b.xml", 1}, {common, 1}}));
}

TEST_F(GamePackTest, MountingRegistersThePacksPackages) {
    std::vector<unsigned char> ui = SimplePkg("ui", {"u1", "u2"});
    std::vector<unsigned char> maps = SimplePkg("maps", {"m"});
    std::vector<unsigned char> old = SimplePkg("old", {"o"});
    // Four files with different fates: two good packages in different folders, "ui.old.pkg", which
    // the star rule does not match with "*.pkg", and "broken.pkg", whose three bytes are no
    // package. The broken one is logged and skipped, and mounting succeeds all the same.
    writeBytes("game.pack",
               packOf({{"packages/ui.pkg", std::string(ui.begin(), ui.end())},
                       {"maps.pkg", std::string(maps.begin(), maps.end())},
                       {"ui.old.pkg", std::string(old.begin(), old.end())},
                       {"broken.pkg", "MWG"}}));
    TestFactory items({N("Item")}, "items");
    gpm()->Init();
    LogCapture log;
    ASSERT_TRUE(gpm()->MountPack(N("game.pack")));
    EXPECT_TRUE(log.contains("[res][3]: Can not register package"));
    CGamePack* pack = gpm()->FindPack(N("game.pack"));
    std::vector<std::string> mounted;
    for (const auto& n : pack->MountedPackages()) mounted.push_back(n.Str());
    // The names are those of the packages and not of their files. They come in the order of the
    // pack's sorted entries, where "maps.pkg" stands before "packages/ui.pkg".
    EXPECT_EQ(mounted, (std::vector<std::string>{"maps", "ui"}));
    EXPECT_EQ(rm()->FindContainer(N("old"), false), rm()->GetPackages().end());
    auto list = std::make_shared<CPackagePrefetchCtx>();
    ASSERT_EQ(rm()->AcquirePackage(N("ui"), &list), kResultOk);
    // Acquiring only queues the loading; the package's Update then hands the items to the factory.
    list->m_Packages[0].lock()->Update();
    EXPECT_EQ(items.loaded, (std::vector<std::string>{"u1", "u2"}));

    // A package still loaded twice keeps the pack mapped under it.
    rm()->AcquirePackage(N("ui"), &list);
    // Unmounting is partial here: "maps" is not in use and goes, while "ui" can't be unregistered
    // after two acquires. The pack has to stay mapped, because the remaining package still reads
    // from its memory.
    gpm()->UnmountPack(N("game.pack"));
    EXPECT_TRUE(log.contains("[res][3]: Can not unregister package 'ui'"));
    EXPECT_TRUE(pack->IsMapped());
    EXPECT_EQ(rm()->FindContainer(N("maps"), false), rm()->GetPackages().end());
    ASSERT_NE(rm()->FindContainer(N("ui"), false), rm()->GetPackages().end());
    EXPECT_EQ((*rm()->FindContainer(N("ui"), false))->GetName().Str(), "ui");

    // Releasing everything ends the use of "ui", so a second unmount can finish what the first had
    // to leave: the package goes and the mapping is closed.
    rm()->ReleaseAllResources();
    gpm()->UnmountPack(N("game.pack"));
    EXPECT_FALSE(pack->IsMapped());
    EXPECT_TRUE(rm()->GetPackages().empty());
    EXPECT_TRUE(list->m_Packages[0].expired());
}

TEST_F(GamePackTest, ConfigurationDisablesPaths) {
    writeBytes("game.pack", packOf({{"a.txt", "PACK A"}, {"b.txt", "PACK B"}}));
    std::string error;
    // The configuration lies in the common data folder under the pack's file name with ".cfg"
    // added. It is written before Init, so it is in place when the pack is read.
    writeBytes(CommonDataFolder() / "game.pack.cfg", mwk::respack::WritePackConfig({"a.txt"}, error));
    write("a.txt", "DISK A");
    gpm()->Init();
    ASSERT_TRUE(gpm()->MountPack(N("game.pack")));
    CGamePack* pack = gpm()->FindPack(N("game.pack"));
    EXPECT_TRUE(pack->IsDisabled(L"a.txt"));
    EXPECT_FALSE(pack->HasFile(L"a.txt"));
    // A disabled path behaves as if the pack did not have it, so the search goes on to the disk.
    EXPECT_EQ(load(L"a.txt"), "DISK A");
    EXPECT_EQ(load(L"b.txt"), "PACK B");
    LogCapture log;
    mwk::core::CFileData d;
    // Asking the pack directly skips the manager's search, so there is no other source to turn to:
    // the call fails and logs the path.
    EXPECT_FALSE(pack->GetFile(L"a.txt", d));
    EXPECT_TRUE(log.contains("[CGamePack][3]: mapping disabled file [a.txt] from pack [./game.pack]"));
    std::list<mwk::core::CFileManager::CFileEntry> found;
    pack->FindFiles(found, L"*.txt");
    // Listings leave disabled entries out too, so a search does not offer a name that could not be
    // loaded from the pack.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().path, L"b.txt");
}

TEST_F(GamePackTest, PackWriterProgram) {
    write("content/Images/Logo.PNG", "LOGO");
    write("content/texts/en.xml", "EN");
    // Runs the writer as a separate program through the shell. Its output goes to writer.out,
    // which is printed when the exit code is not 0.
    std::string cmd = std::string(PACKWRITER_PATH) + " --root content --out out.pack --disable texts/en.xml" +
                      " --cfg " + (CommonDataFolder() / "out.pack.cfg").string() + " > writer.out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile("writer.out");
    gpm()->Init();
    ASSERT_TRUE(gpm()->MountPack(N("out.pack")));
    EXPECT_EQ(load(L"images/logo.png"), "LOGO");
    // The path is disabled in the pack, and on disk the file exists only below content/, so no
    // source has it.
    EXPECT_EQ(load(L"texts/en.xml"), "");
    EXPECT_TRUE(gpm()->FindPack(N("out.pack"))->IsDisabled(L"texts/en.xml"));

    std::string error;
    // An empty result means refusal. The writer turns down names that leave the root, absolute
    // names, two names that differ only in case, since the lookup could not tell them apart, and
    // names of 112 characters, the length from which LoadFile no longer looks into packs.
    EXPECT_TRUE(mwk::respack::WritePack({{"../escape", "x"}}, error).empty());
    EXPECT_TRUE(mwk::respack::WritePack({{"/abs", "x"}}, error).empty());
    EXPECT_TRUE(mwk::respack::WritePack({{"A.txt", "x"}, {"a.txt", "y"}}, error).empty());
    EXPECT_TRUE(mwk::respack::WritePack({{std::string(112, 'a'), "x"}}, error).empty());
}
