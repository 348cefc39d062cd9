/*
 * Exercises the file manager and the path helpers on real files in a temporary folder for each
 * test. Most tests use the shared manager instance and compare its results with what
 * std::filesystem sees, while a log capture checks the error lines and their Windows-style codes.
 * Open hands out a record that goes back through Close, and ReadWholeFile fills a data block that
 * goes back through FreeWholeFile. The current folder belongs to the whole process, so tests that
 * change it put it back before they end.
 */
#include "engine/core/filemanager.h"

#include "core_test_env.h"
#include "test_support.h"
#include "win32/shell.h"
#include "win32/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

using mwk::core::CFileData;
using mwk::core::CFileManager;
using testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

std::wstring W(const fs::path& p) { return compat::Utf8ToWide(p.string()); }
CFileManager* fm() { return CFileManager::GetInstance(); }

// Reduces a listing to a sorted set, which makes the comparison independent of the order in which
// the file system returns entries. Folders are marked with a trailing slash.
std::set<std::string> paths(const std::list<CFileManager::CFileEntry>& entries) {
    std::set<std::string> out;
    for (const auto& e : entries) out.insert(compat::WideToUtf8(e.path) + (e.IsDirectory() ? "/" : ""));
    return out;
}

}  // namespace

TEST(FileManager, OpenReadWriteSeekAndSize) {
    mwk_test::TempDir dir;
    std::wstring path = W(dir / "data.bin");
    mwk_test::LogCapture log;
    // Without kCreate a missing file is not made: the result is null and the log names the path
    // with code 2.
    EXPECT_EQ(fm()->Open(path, CFileManager::kRead), nullptr);
    EXPECT_THAT(log.text(), HasSubstr("[CFileManager][3]: open \"" + (dir / "data.bin").string() + "\". GetLastError = 2\n"));

    auto* f = fm()->Open(path, CFileManager::kReadWrite | CFileManager::kCreate);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fm()->Write(f, "hello world", 11), 11u);
    EXPECT_EQ(fm()->GetSize(f), 11u);
    // The file holds 11 bytes, so 5 remain after offset 6. The read of 16 is cut short to 5 and
    // reports that count, and the zeroed buffer ends the string.
    EXPECT_TRUE(fm()->Seek(f, 6, CFileManager::kSeekBegin));
    char buf[16] = {};
    EXPECT_EQ(fm()->Read(f, buf, sizeof(buf)), 5u);
    EXPECT_STREQ(buf, "world");
    // 11 - 5 gives offset 6 again, and reading 2 bytes moves it to 8.
    EXPECT_TRUE(fm()->Seek(f, -5, CFileManager::kSeekEnd));
    EXPECT_EQ(fm()->Read(f, buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "wo");
    // 8 - 100 would lie before the start of the file, so the seek is refused.
    EXPECT_FALSE(fm()->Seek(f, -100, CFileManager::kSeekCurrent));
    fm()->Close(f);
    EXPECT_EQ(fm()->GetFileSizeByName(path), 11u);
    // A null record, as returned by a failed Open, is tolerated by the calls below: they report 0
    // or false, and Close does nothing harmful.
    EXPECT_EQ(fm()->Read(nullptr, buf, 1), 0u);
    EXPECT_EQ(fm()->Write(nullptr, buf, 1), 0u);
    EXPECT_FALSE(fm()->Seek(nullptr, 0, 0));
    fm()->Close(nullptr);
}

// The path is passed by reference and rewritten in place, so callers see their own variable
// change. Each call gets a fresh string with backslashes to prove that it does the rewriting
// itself.
TEST(FileManager, BackslashesAreTurnedIntoSlashesInTheCallersString) {
    mwk_test::TempDir dir;
    dir.write("sub/file.txt", "x");
    std::wstring path = W(dir.path()) + L"\\sub\\file.txt";
    EXPECT_TRUE(fm()->Exists(path));
    EXPECT_EQ(path, W(dir / "sub" / "file.txt"));
    std::wstring folder = W(dir.path()) + L"\\sub";
    EXPECT_TRUE(fm()->IsDirectory(folder));
    EXPECT_EQ(folder, W(dir / "sub"));
    std::wstring open = W(dir.path()) + L"\\sub\\file.txt";
    auto* f = fm()->Open(open, CFileManager::kRead);
    ASSERT_NE(f, nullptr);
    fm()->Close(f);
    EXPECT_EQ(open.find(L'\\'), std::wstring::npos);
    EXPECT_FALSE(fm()->IsDirectory(W(dir / "missing")));
    // Exists accepts folders as well as files.
    EXPECT_TRUE(fm()->Exists(W(dir / "sub")));
}

// Each part of the path differs in case from the name on disk, folders included, so an exact
// lookup on a case-sensitive file system would fail.
TEST(FileManager, RelativePathsAreFoundIgnoringCase) {
    mwk_test::TempDir dir;
    dir.write("Data/Sub/Level1.XML", "<x/>");
    // Kept in order to restore it at the end, since later tests in the same process depend on the
    // current folder.
    std::wstring cwd = fm()->GetCurrentDirectory();
    ASSERT_TRUE(fm()->SetCurrentDirectory(W(dir.path())));
    EXPECT_TRUE(fm()->Exists(L"data\\sub\\level1.xml"));
    CFileData data;
    EXPECT_TRUE(fm()->ReadWholeFile(L"DATA/SUB/level1.xml", data));
    fm()->FreeWholeFile(data);
    fm()->SetCurrentDirectory(cwd);
}

TEST(FileManager, ReadWholeFileMapsAndFrees) {
    mwk_test::TempDir dir;
    dir.write("blob.bin", std::string("\x01\x02\x03\x04", 4));
    dir.write("empty.bin", "");
    CFileData data;
    ASSERT_TRUE(fm()->ReadWholeFile(W(dir / "blob.bin"), data));
    // The contents are a file mapping, so they must be given back with FreeWholeFile. That call
    // also resets pointer, size and kind, which leaves the block ready for another read.
    EXPECT_EQ(data.kind, CFileData::kMapped);
    EXPECT_EQ(data.size, 4u);
    EXPECT_EQ(std::memcmp(data.data, "\x01\x02\x03\x04", 4), 0);
    fm()->FreeWholeFile(data);
    EXPECT_EQ(data.data, nullptr);
    EXPECT_EQ(data.size, 0u);
    EXPECT_EQ(data.kind, CFileData::kEmpty);

    mwk_test::LogCapture log;
    // A mapping of zero length cannot be made, so an empty file counts as a failure, with its own
    // code in the log, and not as zero bytes read.
    EXPECT_FALSE(fm()->ReadWholeFile(W(dir / "empty.bin"), data));
    EXPECT_THAT(log.text(), HasSubstr("[CFileManager][3]: mmap CreateFileMapping. GetLastError = 1006\n"));
    EXPECT_FALSE(fm()->ReadWholeFile(W(dir / "none.bin"), data));
    // After the failed reads the block holds nothing, and releasing it reports false.
    EXPECT_FALSE(fm()->ReleaseFileData(data));
}

// The tree mixes upper and lower case, nested folders and names that start with a dot. Dot names
// are left out of the listings, both the file .h.xml and everything inside .hidden.
TEST(FileManager, FindFilesListsWithCaseInsensitiveMasks) {
    mwk_test::TempDir dir;
    dir.write("x/a.xml", "");
    dir.write("x/B.XML", "");
    dir.write("x/c.txt", "");
    dir.write("x/sub/b.xml", "");
    dir.write("x/sub/deeper/d.Xml", "");
    dir.write("x/.hidden/c.xml", "");
    dir.write("x/.h.xml", "");
    // Stays empty to provoke the log line for a folder without a match.
    fs::create_directories(dir / "x" / "sub2");
    std::wstring x = W(dir / "x");
    std::string xs = (dir / "x").string();

    EXPECT_EQ(paths(fm()->FindFiles(x, L"*.xml", false, true)),
              (std::set<std::string>{xs + "/B.XML", xs + "/a.xml"}));
    mwk_test::LogCapture log;
    // The mask selects files but does not limit the descent: "sub" does not match "*.xml" and is
    // still searched, down to sub/deeper.
    EXPECT_EQ(paths(fm()->FindFiles(x, L"*.xml", true, true)),
              (std::set<std::string>{xs + "/B.XML", xs + "/a.xml", xs + "/sub/b.xml", xs + "/sub/deeper/d.Xml"}));
    // A folder without a match is normal: a debug line, kept off the console. A missing
    // folder is an error.
    EXPECT_THAT(log.text(),
                HasSubstr("[CFileManager][0]: FindFirstFileW for path and mask \"" + xs + "/sub2/*.xml\". GetLastError = 2"));
    // The code tells the two cases apart: 2 for no match in an existing folder, 3 for a folder
    // that does not exist.
    EXPECT_TRUE(fm()->FindFiles(W(dir / "none"), L"*.xml", false, true).empty());
    EXPECT_THAT(log.text(),
                HasSubstr("[CFileManager][3]: FindFirstFileW for path and mask \"" + (dir / "none").string() + "/*.xml\". GetLastError = 3"));
    EXPECT_EQ(paths(fm()->FindFiles(x, L"*", false, false)),
              (std::set<std::string>{xs + "/B.XML", xs + "/a.xml", xs + "/c.txt", xs + "/sub/", xs + "/sub2/"}));
    // An empty folder name searches "./".
    std::wstring cwd = fm()->GetCurrentDirectory();
    fm()->SetCurrentDirectory(x);
    // The result keeps the "./" prefix and the name as stored on disk, not the spelling of the
    // mask.
    EXPECT_EQ(paths(fm()->FindFiles(L"", L"*.TXT", false, true)), (std::set<std::string>{"./c.txt"}));
    fm()->SetCurrentDirectory(cwd);
}

TEST(FileManager, FoldersTreesAndCopies) {
    mwk_test::TempDir dir;
    std::wstring deep = W(dir / "a" / "b" / "c");
    // Makes all missing levels in one call. A second call on the finished tree succeeds as well.
    EXPECT_TRUE(fm()->CreateDirectoryTree(deep));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(fm()->CreateDirectoryTree(deep));  // already there

    dir.write("src.txt", "payload");
    // The destination comes first, the source second. The missing folders "new" and "folder" are
    // made on the way.
    EXPECT_TRUE(fm()->CopyFile(W(dir / "new" / "folder" / "dst.txt"), W(dir / "src.txt")));
    EXPECT_EQ(dir.read("new/folder/dst.txt"), "payload");
    dir.write("taken.txt", "keep");
    // An existing destination is never overwritten: the copy fails and the old contents stay.
    EXPECT_FALSE(fm()->CopyFile(W(dir / "taken.txt"), W(dir / "src.txt")));
    EXPECT_EQ(dir.read("taken.txt"), "keep");

    // A three-level tree goes completely, files and folders.
    dir.write("tree/one/two/three/f.txt", "1");
    dir.write("tree/one/g.txt", "2");
    dir.write("tree/other/h.txt", "3");
    // FindFiles leaves out dot names, but deletion has to remove them too, because a folder can
    // only be removed once it is empty.
    dir.write("tree/.hidden", "4");
    fs::create_directories(dir / "tree" / "one" / "empty");
    EXPECT_TRUE(fm()->DeleteTree(W(dir / "tree")));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    // A single file is accepted in place of a folder, while a missing path is a failure.
    EXPECT_TRUE(fm()->DeleteTree(W(dir / "src.txt")));
    EXPECT_FALSE(fs::exists(dir / "src.txt"));
    EXPECT_FALSE(fm()->DeleteTree(W(dir / "nothing")));

    // Relative trees are made below the current folder.
    std::wstring cwd = fm()->GetCurrentDirectory();
    fm()->SetCurrentDirectory(W(dir.path()));
    EXPECT_TRUE(fm()->CreateDirectoryTree(L"rel/tree"));
    fm()->SetCurrentDirectory(cwd);
    EXPECT_TRUE(fs::is_directory(dir / "rel" / "tree"));
}

TEST(FileManager, EntryOrderIsAStrictWeakOrder) {
    using E = CFileManager::CFileEntry;
    // Covers the same path with different flags and one exact duplicate. Paths decide first, flags
    // second.
    std::vector<E> entries = {{L"b", 0}, {L"a", 1}, {L"a", 0}, {L"c", 1}, {L"b", 0}};
    std::sort(entries.begin(), entries.end(), CFileManager::EntryOrder);
    std::vector<std::pair<std::wstring, std::uint32_t>> got;
    for (const E& e : entries) got.emplace_back(e.path, e.flags);
    EXPECT_EQ(got, (std::vector<std::pair<std::wstring, std::uint32_t>>{
                       {L"a", 0}, {L"a", 1}, {L"b", 0}, {L"b", 0}, {L"c", 1}}));
    // After sorting, positions 2 and 3 hold the equal pair ("b", 0). std::sort requires false for
    // equals; a comparison that returned true would make its behaviour undefined.
    EXPECT_FALSE(CFileManager::EntryOrder(entries[2], entries[3]));  // irreflexive on equals
}

// The expected folders lie below the folder of this test process. Temporary and module folder end
// in a slash, while the application data folders and the current folder do not, so callers must
// add one there.
TEST(FileManager, SpecialFoldersComeFromTheEnvironment) {
    fs::path base = mwk_test::ProcessFolder();
    EXPECT_EQ(compat::WideToUtf8(fm()->GetAppDataFolder()), (base / "user").string());
    EXPECT_EQ(compat::WideToUtf8(fm()->GetCommonAppDataFolder()), (base / "common").string());
    EXPECT_EQ(compat::WideToUtf8(fm()->GetTempFolder()), (base / "tmp").string() + "/");
    std::wstring module = fm()->GetModuleFolder();
    EXPECT_EQ(module.back(), L'/');
    EXPECT_TRUE(fs::exists(compat::WideToUtf8(module) + "mwk_core_tests"));
    std::wstring cwd = fm()->GetCurrentDirectory();
    EXPECT_NE(cwd.back(), L'/');
    EXPECT_EQ(compat::WideToUtf8(cwd), fs::current_path().string());
    mwk_test::LogCapture log;
    EXPECT_FALSE(fm()->SetCurrentDirectory(std::wstring(L"/no/such/folder")));
    EXPECT_THAT(log.text(), HasSubstr("SetCurrentDirectoryW for path \"/no/such/folder\". GetLastError = 2"));
}

// Despite the name the call leaves the permission bits as they were, here owner only. It still
// turns the backslashes in the caller's string into slashes.
TEST(FileManager, GrantEveryoneAccessWidensNothing) {
    mwk_test::TempDir dir;
    fs::create_directories(dir / "data");
    fs::permissions(dir / "data", fs::perms::owner_all);
    std::wstring path = W(dir.path()) + L"\\data";
    fm()->GrantEveryoneAccess(path, true);
    EXPECT_EQ(path, W(dir / "data"));
    EXPECT_EQ(fs::status(dir / "data").permissions(), fs::perms::owner_all);
}

TEST(FileManager, TheRecordPoolWarnsOnceWhenItGrows) {
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // The test needs 1025 files open at once besides those the process already holds, hence the
    // margin up to 1200. Only the soft limit is raised, no further than the hard limit allows.
    if (lim.rlim_cur < 1200) {
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < 1200) GTEST_SKIP() << "not enough file descriptors";
    mwk_test::TempDir dir;
    dir.write("f.txt", "x");
    // A manager of its own, so its records are independent of files opened through the shared
    // instance.
    CFileManager manager;
    mwk_test::LogCapture log;
    std::vector<mwk::core::FileDescription*> open;
    // All files stay open during the loop. Closing them in between would return the records, and
    // the pool would never have to grow.
    for (int i = 0; i < 1025; ++i) {
        open.push_back(manager.Open(W(dir / "f.txt"), CFileManager::kRead));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    std::string text = log.text();
    const std::string warning =
        "[StaticElementContainer][2]: no free element for type \"struct mwk::core::FileDescription\", consider "
        "resize StaticElementContainer for this type. Now creating element manually\n";
    EXPECT_THAT(text, HasSubstr(warning));
    // First and last occurrence are the same, so the warning was written exactly once.
    EXPECT_EQ(text.find(warning), text.rfind(warning));
    for (auto* f : open) manager.Close(f);
    mwk_test::LogCapture again;
    for (int i = 0; i < 1025; ++i) open[static_cast<size_t>(i)] = manager.Open(W(dir / "f.txt"), CFileManager::kRead);
    EXPECT_EQ(again.text(), "");  // the pool kept its grown size
    for (auto* f : open) manager.Close(f);
}

TEST(FileManager, ShellOpenOpensOnlyWebAddresses) {
    std::vector<std::wstring> launched;
    // The hook takes the place of the real launch and records what would have been opened.
    compat::SetShellExecuteHook([&](const std::wstring&, const std::wstring& file, const std::wstring&) {
        launched.push_back(file);
        return true;
    });
    mwk::core::ShellOpen(L"https://example.org/page?a=1");
    mwk::core::ShellOpen(L"HTTP://example.org/");
    // A file address and a plain path must not reach the hook, while the upper-case HTTP above
    // must.
    mwk::core::ShellOpen(L"file:///etc/passwd");
    mwk::core::ShellOpen(L"/usr/bin/xterm");
    // Removed before the test ends, because the lambda refers to the local list.
    compat::SetShellExecuteHook(nullptr);
    EXPECT_EQ(launched, (std::vector<std::wstring>{L"https://example.org/page?a=1", L"HTTP://example.org/"}));
}

TEST(PathHelpers, JoinSplitAndExtensions) {
    using namespace mwk::core;
    EXPECT_EQ(JoinPath(L"a\\", L"b"), L"a/b");
    // A slash already there is not doubled, and a backslash at the end counts as one.
    EXPECT_EQ(JoinPath(L"a/", L"b"), L"a/b");
    EXPECT_EQ(JoinPath(L"a", L"b"), L"a/b");
    // An empty folder still gets the separator, so the result is a path from the root and not a
    // relative one.
    EXPECT_EQ(JoinPath(L"", L"b"), L"/b");
    EXPECT_EQ(GetFileExtension(L"name.tar.gz"), L"gz");
    // A name without a dot comes back whole, not as an empty extension.
    EXPECT_EQ(GetFileExtension(L"README"), L"README");
    EXPECT_EQ(GetFileNameFromPath(L"a/b\\c.txt"), L"c.txt");
    EXPECT_EQ(GetFileNameFromPath(L"c.txt"), L"c.txt");
    EXPECT_TRUE(IsRelativePath(L"data/x"));
    EXPECT_FALSE(IsRelativePath(L"/data/x"));
    EXPECT_EQ(MakeAbsolutePath(L"/abs"), L"/abs");
    // The current folder has no slash at its end, so one is put in between.
    EXPECT_EQ(MakeAbsolutePath(L"rel"), CFileManager::GetInstance()->GetCurrentDirectory() + L"/rel");
}
