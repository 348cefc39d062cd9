/*
 * Runs the file manager on real files in temporary folders and compares both the results and the
 * log lines. The fixture points the environment at those folders before a test builds its manager,
 * so ":appdata" and ":tmp" lead into them. FileManager<1> is the working implementation;
 * FileManagerGeneric is its base, whose operations are mostly stubs that log a check. Log records
 * are picked by level number: 2 for failures, 4 for the slow fallback, 32 for traces and 64 for
 * failed checks. Tests clear the capture before a step whose lines they count.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kosu/filesystem/file_manager.h"
#include "log_capture.h"
#include "test_support.h"

using namespace kosu::filesystem;
namespace fs = std::filesystem;

namespace {
// Test files are named by system paths, and the manager takes Path; this and the next function
// convert between the two.
Path pathOf(const fs::path& p) { return Path(p.string()); }
std::string sys(const Path& p) { return ToSystemPath(p); }

// Records the names of the generic operations the generic algorithms call.
class CountingManager : public FileManager<1> {
public:
    std::vector<std::uint64_t> writes;
};
}  // namespace

// The order of the members matters. The folders come first because the environment settings read
// their names, and being destroyed in reverse order, the settings end before the folders are
// removed.
class FileManagerTest : public ::testing::Test {
protected:
    mwk_test::TempDir dir;
    mwk_test::TempDir appdata;
    mwk_test::TempDir tmp;
    mwk_test::ScopedEnv xdg{"XDG_DATA_HOME", appdata.str()};
    mwk_test::ScopedEnv tmpdir{"TMPDIR", tmp.str()};
    kosu_test::LogCapture capture;
};

TEST_F(FileManagerTest, MappedRootsResolveIntoTheirFolders) {
    FileManager<1> fm;
    // ":appdata" and ":win32/appdata" name the same folder, and either separator is accepted after
    // the root.
    EXPECT_EQ(sys(fm.GetUnmappedPath(Path(std::string(":appdata\\x")))), appdata.str() + "/x");
    EXPECT_EQ(sys(fm.GetUnmappedPath(Path(std::string(":win32/appdata/x")))), appdata.str() + "/x");
    EXPECT_EQ(sys(fm.GetUnmappedPath(Path(std::string(":tmp")))), tmp.str());
    EXPECT_TRUE(capture.Records(64).empty());

    appdata.write("game/settings.txt", "hello");
    EXPECT_TRUE(fm.IsExists(Path(std::string(":appdata\\game\\settings.txt"))));
    EXPECT_EQ(fm.GetFileSize(Path(std::string(":appdata/game/settings.txt"))), 5u);
    auto bytes = fm.ReadFile(Path(std::string(":appdata/game/settings.txt")));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");

    // A path without ":" is used as it is and logs nothing while resolving.
    capture.Clear();
    Path plain(std::string("rel\\x"));
    EXPECT_EQ(fm.GetUnmappedPath(plain), plain);
    EXPECT_TRUE(capture.Records().empty());
}

TEST_F(FileManagerTest, UnknownRootIsLoggedAndRefused) {
    FileManager<1> fm;
    Path p(std::string(":nothing\\x"));
    // An empty Path is the sign of refusal, so callers must test for it before using the result.
    EXPECT_EQ(fm.GetUnmappedPath(p), Path());
    auto checks = capture.Records(64);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].function, "kosu::filesystem::FileManagerGeneric::UnmappedPath::UnmappedPath");
    EXPECT_EQ(checks[0].text,
              "Not found any appliable mapped path for: :nothing\\x (Expected: (foundMappedPathLength) != (0), actual: 0 vs 0)");
    // Asked after the records were copied, so a further log line from this call does not disturb
    // the count of one.
    EXPECT_FALSE(fm.IsExists(p));
}

TEST_F(FileManagerTest, MappedRootsMatchOnlyAWholeFirstElement) {
    FileManager<1> fm;
    // The root must match as a whole element: ":tmpX" begins with ":tmp" but is another name.
    // Climbing is judged over the whole path, so ":tmp/a/../../x" is refused because its second
    // ".." goes above the root.
    const struct {
        const char* given;
        std::string resolved;  // empty: refused
    } cases[] = {
        {":tmp", tmp.str()},
        {":tmp/a", tmp.str() + "/a"},
        {":tmp\\a\\b.txt", tmp.str() + "/a/b.txt"},
        {":appdata", appdata.str()},
        {":tmpX/a", ""},
        {":tmpX", ""},
        {":appdataEvil", ""},
        {":appdataEvil/x", ""},
        {":win32/tmpX", ""},
        {":tmp/../x", ""},
        {":tmp/a/../../x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const Path unmapped = fm.GetUnmappedPath(Path(std::string(c.given)));
        // A refused path is compared as empty text without being converted to a system path.
        EXPECT_EQ(unmapped.IsEmpty() ? std::string() : sys(unmapped), c.resolved);
    }
    // Refused paths reach no file: the folder beside the temporary folder stays untouched.
    const std::string sibling = tmp.str() + "X";
    // If only the prefix ":tmp" were replaced, ":tmpX/a" would turn into the temporary folder's
    // name followed by "X/a", which is the sibling checked here.
    EXPECT_FALSE(fm.CreateDirs(Path(std::string(":tmpX/a"))));
    EXPECT_FALSE(std::filesystem::exists(sibling));
    EXPECT_EQ(fm.Open(Path(std::string(":tmpX/a.txt")), WRITE | CREATE), nullptr);
    EXPECT_FALSE(std::filesystem::exists(sibling + "/a.txt"));
}

TEST_F(FileManagerTest, ARootThatStandsForAMissingRootIsRefused) {
    // Both variables are emptied, since HOME could otherwise supply the user folder when
    // XDG_DATA_HOME does not. These settings cover the fixture's until the test ends.
    mwk_test::ScopedEnv noXdg{"XDG_DATA_HOME", ""};
    mwk_test::ScopedEnv noHome{"HOME", ""};
    FileManager<1> fm;  // no user folder: ":win32/appdata" is not registered
    EXPECT_EQ(fm.GetUnmappedPath(Path(std::string(":appdata/x"))), Path());
    EXPECT_EQ(fm.GetUnmappedPath(Path(std::string(":appdata"))), Path());
    EXPECT_FALSE(fm.CreateDirs(Path(std::string(":appdata/game"))));
    // ":appdata" stands for ":win32/appdata". Were the half-resolved path let through, it would be
    // taken as a relative one and a folder named ":win32" would appear in the current directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / ":win32"));
    EXPECT_EQ(sys(fm.GetUnmappedPath(Path(std::string(":tmp/x")))), tmp.str() + "/x");
}

TEST_F(FileManagerTest, MappedPathsCannotClimbOutOfTheirRoot) {
    FileManager<1> fm;
    dir.write("secret.txt", "s");
    // The way from the mapped folder to a file outside it, for example "../other/secret.txt" when
    // the two folders are neighbours.
    fs::path rel = fs::relative(dir.path() / "secret.txt", appdata.path());
    Path escape(":appdata/" + rel.string());
    // Without ".." in the path, the refusals below would prove nothing.
    ASSERT_NE(escape.GetUtf8().find(".."), std::string::npos);
    // The file does exist, so false can only come from the refusal, not from a missing file.
    EXPECT_FALSE(fm.IsExists(escape));
    EXPECT_FALSE(fm.Open(escape, READ));
    EXPECT_TRUE(fm.ReadFile(escape).empty());
    EXPECT_FALSE(fm.DeleteFile(escape));
    // The refusal covers both ends of a copy: here the source climbs out, in the next line the
    // destination.
    EXPECT_FALSE(fm.CopyFile(escape, Path(std::string(":appdata\\copy.txt"))));
    EXPECT_FALSE(fm.CopyFile(pathOf(dir / "secret.txt"), Path(std::string(":appdata\\..\\..\\evil.txt"))));
    EXPECT_FALSE(fm.CreateDirs(Path(std::string(":tmp\\a\\..\\..\\b"))));
    EXPECT_TRUE(fs::exists(dir / "secret.txt"));
    EXPECT_TRUE(capture.Has("Path leaves its mapped root, refused:", 2));
}

TEST_F(FileManagerTest, OpenLogsPathAndModeAtTheRightLevel) {
    FileManager<1> fm;
    // 27 is 1 + 2 + 8 + 16, four flags and four names; 18 is 2 + 16, which leaves WRITE and
    // CREATE. No flags give empty text.
    EXPECT_EQ(OpenModeToString(27), "READ | WRITE | CREATE | APPEND");
    EXPECT_EQ(OpenModeToString(0), "");
    EXPECT_EQ(OpenModeToString(18), "WRITE | CREATE");

    Path missing = pathOf(dir / "missing.bin");
    EXPECT_FALSE(fm.Open(missing, READ));
    auto errors = capture.Records(2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].function, "kosu::filesystem::FileManagerGeneric::Open");
    EXPECT_EQ(errors[0].text, "(path = " + missing.GetAnsi() + ") (mode = READ)");

    capture.Clear();
    // The same path that failed for reading is now created. The line has the same form as before
    // but is logged at level 32 instead of 2.
    EXPECT_TRUE(fm.Open(missing, WRITE | CREATE));
    EXPECT_TRUE(fs::exists(dir / "missing.bin"));
    EXPECT_TRUE(capture.Has("(path = " + missing.GetAnsi() + ") (mode = WRITE | CREATE)", 32));
}

TEST_F(FileManagerTest, SpecialFilesAreNotOpenedAndDoNotBlock) {
    FileManager<1> fm;
    const fs::path fifo = dir / "state.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No process holds the other end: a stream opened on it would wait for ever.
    for (int mode : {int(READ), int(WRITE | CREATE), int(READ | WRITE)}) {
        capture.Clear();
        // The kind of file has to be found out before a stream is opened, because the opening
        // itself is what would block.
        EXPECT_FALSE(fm.Open(pathOf(fifo), mode)) << OpenModeToString(mode);
        auto errors = capture.Records(2);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, "Not a regular file, not opened: (path = " + pathOf(fifo).GetAnsi() +
                                      ") (mode = " + OpenModeToString(mode) + ")");
    }
    EXPECT_TRUE(fm.ReadFile(pathOf(fifo)).empty());
    EXPECT_FALSE(fm.AllocateFile(pathOf(fifo), 100));
    // The failed allocation must leave the pipe as it was and not put a regular file in its place.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fm.Open(pathOf(dir.path()), READ));  // a folder neither
}

TEST_F(FileManagerTest, ReadFileOfMissingOrEmptyFilesIsEmpty) {
    FileManager<1> fm;
    dir.write("empty", "");
    EXPECT_TRUE(fm.ReadFile(pathOf(dir / "empty")).empty());
    EXPECT_TRUE(fm.ReadFile(pathOf(dir / "none")).empty());
    // A missing file and an empty one both give size 0, so the size cannot tell whether a file
    // exists.
    EXPECT_EQ(fm.GetFileSize(pathOf(dir / "none")), 0u);
}

TEST_F(FileManagerTest, PathTypeAndItsLogLine) {
    FileManager<1> fm;
    dir.write("f.txt", "x");
    EXPECT_EQ(fm.GetPathType(pathOf(dir.path())), PT_DIRECTORY);
    EXPECT_EQ(fm.GetPathType(pathOf(dir / "f.txt")), PT_FILE);
    capture.Clear();
    Path missing = pathOf(dir / "nope");
    EXPECT_EQ(fm.GetPathType(missing), PT_NONE);
    auto traces = capture.Records(32);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].function, "kosu::filesystem::FileManager<1>::GetPathType");
    // PT_NONE is logged as an unsigned 32-bit number with all bits set, 2^32 - 1 = 4294967295.
    EXPECT_EQ(traces[0].text, "(path = " + missing.GetAnsi() + ") (ret = 4294967295)");
}

TEST_F(FileManagerTest, CreateDirsBuildsMissingParents) {
    FileManager<1> fm;
    fs::create_directory(dir / "a");
    // CreateDirs accepts a folder that is already there, whereas CreateDir further down fails on
    // the same one.
    EXPECT_TRUE(fm.CreateDirs(pathOf(dir / "a")));
    EXPECT_TRUE(fm.CreateDirs(pathOf(dir / "a" / "b" / "c")));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    // An empty path has nothing to build and counts as success.
    EXPECT_TRUE(fm.CreateDirs(Path()));
    // A file where a folder is needed stops the walk.
    dir.write("file", "x");
    EXPECT_FALSE(fm.CreateDirs(pathOf(dir / "file" / "sub")));
    EXPECT_TRUE(fm.CreateDirs(Path(std::string(":appdata\\game\\saves"))));
    EXPECT_TRUE(fs::is_directory(appdata.path() / "game" / "saves"));
    EXPECT_FALSE(fm.CreateDir(pathOf(dir / "a")));  // exists already
    // 183 is the Windows code for "already exists": the log uses Windows error numbers on this
    // platform too.
    EXPECT_TRUE(capture.Has("(GetLastError() = 183) (createResult = 0)", 2));
}

TEST_F(FileManagerTest, DeleteCopyMoveOfMissingSourcesFailSilently) {
    FileManager<1> fm;
    capture.Clear();
    Path missing = pathOf(dir / "missing");
    EXPECT_FALSE(fm.DeleteFile(missing));
    EXPECT_FALSE(fm.DeleteDir(missing));
    EXPECT_FALSE(fm.CopyFile(missing, pathOf(dir / "x")));
    EXPECT_FALSE(fm.MoveFile(missing, pathOf(dir / "x")));
    // The failures leave only trace lines. Asking for a file that is not there is not logged as an
    // error.
    for (const auto& r : capture.Records()) EXPECT_EQ(r.level, 32) << r.function << ": " << r.text;
    EXPECT_TRUE(capture.Records(2).empty());
}

TEST_F(FileManagerTest, CopyAndMoveReplaceTheDestination) {
    FileManager<1> fm;
    dir.write("src.txt", "new");
    dir.write("dst.txt", "old content");
    // The old text has 11 bytes and the new one 3, so a destination that was overwritten without
    // being cut would show the old tail.
    EXPECT_TRUE(fm.CopyFile(pathOf(dir / "src.txt"), pathOf(dir / "dst.txt")));
    EXPECT_EQ(mwk_test::readFile(dir / "dst.txt"), "new");
    EXPECT_TRUE(capture.Has("(GetLastError() = 0) (copyResult = 1)", 32));
    dir.write("moved.txt", "older");
    EXPECT_TRUE(fm.MoveFile(pathOf(dir / "src.txt"), pathOf(dir / "moved.txt")));
    EXPECT_FALSE(fs::exists(dir / "src.txt"));
    EXPECT_EQ(mwk_test::readFile(dir / "moved.txt"), "new");
    // Across folders under another mapped root (possibly another volume).
    EXPECT_TRUE(fm.MoveFile(pathOf(dir / "moved.txt"), Path(std::string(":tmp\\moved.txt"))));
    EXPECT_EQ(mwk_test::readFile(tmp.path() / "moved.txt"), "new");
    EXPECT_TRUE(fm.DeleteFile(Path(std::string(":tmp\\moved.txt"))));
    EXPECT_FALSE(fs::exists(tmp.path() / "moved.txt"));
}

TEST_F(FileManagerTest, SearchListsVisibleEntriesInOrder) {
    FileManager<1> fm;
    fs::path F = dir / "F";
    mwk_test::TempDir& d = dir;
    d.write("F/a.txt", "a");
    // The leading dot makes this file hidden; it is missing from each of the lists expected below.
    d.write("F/.h.txt", "h");
    d.write("F/d/b.txt", "b");
    d.write("F/d/c.pkg", "c");
    Path base = pathOf(F);
    // Reduces the entries to pairs of system path and type, which can be compared as a whole,
    // order included.
    auto list = [](const std::list<SearchEntry>& entries) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& e : entries) out.emplace_back(ToSystemPath(e.path), e.type);
        return out;
    };
    std::string f = F.string();
    // The first flag enters subfolders and the second leaves folders out of the result. A folder
    // comes before its contents: "d", then "d/b.txt".
    EXPECT_EQ(list(fm.Search(base, Path(std::string("*")), true, false)),
              (std::vector<std::pair<std::string, int>>{
                  {f + "/a.txt", PT_FILE}, {f + "/d", PT_DIRECTORY}, {f + "/d/b.txt", PT_FILE}, {f + "/d/c.pkg", PT_FILE}}));
    EXPECT_EQ(list(fm.Search(base, Path(std::string("*")), true, true)),
              (std::vector<std::pair<std::string, int>>{
                  {f + "/a.txt", PT_FILE}, {f + "/d/b.txt", PT_FILE}, {f + "/d/c.pkg", PT_FILE}}));
    EXPECT_EQ(list(fm.Search(base, Path(std::string("*")), false, false)),
              (std::vector<std::pair<std::string, int>>{{f + "/a.txt", PT_FILE}, {f + "/d", PT_DIRECTORY}}));
    // Masks are matched without regard to case, and subfolders are entered whether or not they match.
    EXPECT_EQ(list(fm.Search(base, Path(std::string("*.PKG")), true, true)),
              (std::vector<std::pair<std::string, int>>{{f + "/d/c.pkg", PT_FILE}}));
    EXPECT_TRUE(fm.Search(pathOf(dir / "missing"), Path(std::string("*")), true, false).empty());

    capture.Clear();
    // An empty mask is a caller's mistake and gives one check line, unlike the missing folder
    // above, which simply gives an empty list.
    fm.Search(base, Path(), false, false);
    auto checks = capture.Records(64);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].text, "Path and mask must be set (Expected: !_path.IsEmpty() && !_mask.IsEmpty())");
}

TEST_F(FileManagerTest, DeleteDirRecursiveKeepsHiddenFilesAndReportsIt) {
    FileManager<1> fm;
    dir.write("T/a.txt", "a");
    dir.write("T/x/y/z.txt", "z");
    dir.write("T/h/.hidden", "h");
    // Hidden files are not listed by the search, so ".hidden" stays, its folder "h" is not empty
    // and neither it nor "T" can be removed. The result is false, yet everything else has been
    // deleted: one failure does not stop the rest.
    EXPECT_FALSE(fm.DeleteDirRecursive(pathOf(dir / "T"), true));
    EXPECT_TRUE(fs::exists(dir / "T" / "h" / ".hidden"));
    EXPECT_FALSE(fs::exists(dir / "T" / "a.txt"));
    EXPECT_FALSE(fs::exists(dir / "T" / "x"));

    dir.write("U/a/b/c.txt", "c");
    // The second argument says whether the top folder goes too. With false only its contents are
    // deleted.
    EXPECT_TRUE(fm.DeleteDirRecursive(pathOf(dir / "U"), false));
    EXPECT_TRUE(fs::is_directory(dir / "U"));
    EXPECT_TRUE(fs::is_empty(dir / "U"));
    EXPECT_TRUE(fm.DeleteDirRecursive(pathOf(dir / "U"), true));
    EXPECT_FALSE(fs::exists(dir / "U"));
}

TEST_F(FileManagerTest, AllocateFileReservesTheSpaceWithoutWriting) {
    FileManager<1> fm;
    Path p = pathOf(dir / "big.bin");
    EXPECT_TRUE(fm.AllocateFile(p, 10485760));
    EXPECT_EQ(fs::file_size(dir / "big.bin"), 10485760u);
    struct stat st {};
    // st_blocks counts units of 512 bytes, so 10485760 bytes need at least 20480 of them. The file
    // system may take more, hence the lower bound.
    ASSERT_EQ(::stat((dir / "big.bin").c_str(), &st), 0);
    // The disk space is taken now, not when the bytes come; nothing was written.
    EXPECT_GE(static_cast<std::uint64_t>(st.st_blocks) * 512, 10485760u);
    EXPECT_EQ(fm.GetAllocatedSize(p), 10485760u);
    // The generic fallback logs at level 4, so an empty list shows that the platform's own
    // allocation was used.
    EXPECT_TRUE(capture.Records(4).empty());

    // A sparse file holds less than its size; a written one all of it.
    dir.write("sparse.bin", "");
    // Growing a file this way writes nothing and leaves a hole: the size is 10485760 while few or
    // no blocks are taken.
    fs::resize_file(dir / "sparse.bin", 10485760);
    EXPECT_LT(fm.GetAllocatedSize(pathOf(dir / "sparse.bin")), 10485760u);
    dir.write("small.bin", std::string(1000, 'x'));
    // Blocks are taken whole, so 1000 bytes may occupy 4096 on disk. The answer is limited to the
    // file's size.
    EXPECT_EQ(fm.GetAllocatedSize(pathOf(dir / "small.bin")), 1000u);
    EXPECT_EQ(fm.GetAllocatedSize(pathOf(dir / "missing.bin")), 0u);
}

TEST_F(FileManagerTest, GenericAllocateWritesZeroChunks) {
    FileManagerGeneric generic;
    Path p = pathOf(dir / "gen.bin");
    EXPECT_TRUE(generic.AllocateFile(p, 40000));
    EXPECT_EQ(fs::file_size(dir / "gen.bin"), 40000u);
    EXPECT_EQ(mwk_test::readFile(dir / "gen.bin"), std::string(40000, '\0'));
    EXPECT_TRUE(capture.Has("Using generic AllocateFile. May be slower than possible platform-specific implementation", 4));
    std::vector<std::string> sizes;
    // Collects the "(_size = N)" part of each write's trace line. 40000 bytes go out as two full
    // chunks of 16384 and a rest of 40000 - 32768 = 7232.
    for (const auto& r : capture.Records(32))
        if (r.function == "kosu::filesystem::File::Write" && r.text.find("_size") != std::string::npos)
            sizes.push_back(r.text.substr(r.text.find("(_size")));
    EXPECT_EQ(sizes, (std::vector<std::string>{"(_size = 16384)", "(_size = 16384)", "(_size = 7232)"}));
    // A folder in the way: the open fails and the failure is reported.
    EXPECT_FALSE(generic.AllocateFile(pathOf(dir.path()), 10));
    EXPECT_TRUE(capture.Has("Can't open file to allocate", 2));
}

TEST_F(FileManagerTest, LinuxAllocateFallsBackToGenericWhenItCannotCreate) {
    FileManager<1> fm;
    EXPECT_FALSE(fm.AllocateFile(pathOf(dir.path()), 10));
    // The folder cannot be opened as a file to write. 5 is the Windows code for "access denied";
    // after it the generic way is tried, which fails on the same folder.
    EXPECT_TRUE(capture.Has("(GetLastError() = 5)", 2));
    EXPECT_TRUE(capture.Has("Using generic AllocateFile", 4));
}

TEST_F(FileManagerTest, GenericStubsAnswerNeutrallyWithOneLogLineEach) {
    FileManagerGeneric generic;
    capture.Clear();
    Path p = pathOf(dir.path());
    EXPECT_EQ(generic.GetDiskFreeSpace(p), 0u);
    EXPECT_TRUE(generic.Search(p, Path(std::string("*")), true, false).empty());
    EXPECT_EQ(generic.GetPathType(p), PT_NONE);
    EXPECT_FALSE(generic.CreateDir(p));
    EXPECT_FALSE(generic.DeleteDir(p));
    EXPECT_FALSE(generic.DeleteFile(p));
    EXPECT_FALSE(generic.CopyFile(p, p));
    EXPECT_FALSE(generic.MoveFile(p, p));
    EXPECT_TRUE(generic.GetCurrentDir().IsEmpty());
    EXPECT_FALSE(generic.SetCurrentDir(p));
    auto checks = capture.Records(64);
    // Ten calls give ten lines in the order of the calls, so the first belongs to
    // GetDiskFreeSpace. A stub that gets a real implementation in the base changes this count.
    ASSERT_EQ(checks.size(), 10u);
    for (const auto& r : checks) EXPECT_EQ(r.text, "Not implemented");
    EXPECT_EQ(checks[0].function, "kosu::filesystem::FileManagerGeneric::GetDiskFreeSpace");
    // These two come after the records were read, so lines they may add stay out of the count.
    // With the path type stubbed, even an existing folder is reported as absent.
    EXPECT_FALSE(generic.IsExists(p));
    EXPECT_FALSE(generic.CreateDirs(pathOf(dir / "q")));
}

TEST_F(FileManagerTest, CurrentDirectoryRoundTripWithLongPaths) {
    FileManager<1> fm;
    // The current directory belongs to the whole process, so it is saved here and restored before
    // the temporary folder is removed.
    Path old = fm.GetCurrentDir();
    ASSERT_FALSE(old.IsEmpty());
    // Deeper than 260 characters.
    fs::path deep = dir.path();
    // Twelve names of 30 characters with their separators add 372 characters, while each single
    // name stays well within the usual limit of 255.
    for (int i = 0; i < 12; ++i) deep /= std::string(30, static_cast<char>('a' + i));
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 260u);
    // The trailing separator is accepted and does not come back from GetCurrentDir().
    EXPECT_TRUE(fm.SetCurrentDir(Path(deep.string() + "/")));
    EXPECT_EQ(sys(fm.GetCurrentDir()), deep.string());
    EXPECT_TRUE(fm.SetCurrentDir(old));
    EXPECT_FALSE(fm.SetCurrentDir(pathOf(dir / "missing")));
}

TEST_F(FileManagerTest, FreeSpaceOfTheTemporaryFolder) {
    FileManager<1> fm;
    std::uint64_t freeBytes = fm.GetDiskFreeSpace(Path(std::string(":tmp")));
    EXPECT_GT(freeBytes, 0u);
    // Other processes write to the same disk meanwhile: compare within 1 GiB.
    const std::uint64_t now = fs::space(tmp.path()).available;
    // The values are unsigned, so the smaller is taken from the larger; the other way round the
    // difference would wrap to a huge number.
    EXPECT_LT(freeBytes > now ? freeBytes - now : now - freeBytes, 1ull << 30);
    EXPECT_TRUE(capture.Has("Free space: " + std::to_string(freeBytes), 32));
    // A folder that does not exist gives 0, the same answer as a full disk.
    EXPECT_EQ(fm.GetDiskFreeSpace(pathOf(dir / "missing")), 0u);
}
