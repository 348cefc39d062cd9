/*
 * Exercises the Win32 file calls and the path helpers beneath them against real files in a
 * temporary folder, which each test that touches the disk makes for itself. Files, links and pipes
 * are set up through the standard library or POSIX, then reached through the Win32 calls, with W
 * turning paths into wide strings. Failing calls are mostly checked twice: the return value first,
 * then GetLastError straight after, before another call can change it.
 */
#include "win32/files.h"
#include "win32/text.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::wstring W(const fs::path& p) { return compat::Utf8ToWide(p.string()); }

// Runs a test body inside a folder and comes back.
struct InFolder {
    // The old folder is saved in the initialiser list, before the body changes it. The current
    // folder belongs to the whole process, so tests using this must not run on parallel threads.
    explicit InFolder(const fs::path& p) : old(fs::current_path()) { fs::current_path(p); }
    ~InFolder() { fs::current_path(old); }
    fs::path old;
};

}  // namespace

TEST(Files, CaseInsensitiveLookupOfRelativePaths) {
    mwk_test::TempDir dir;
    dir.write("Assets/Images/Logo.PNG", "png");
    // Declared after dir, so it is destroyed first and the process has left the folder by the time
    // dir goes.
    InFolder in(dir.path());
    // Backslashes become slashes, and each part takes the spelling found on disk: images becomes
    // Images, logo.png becomes Logo.PNG.
    EXPECT_EQ(compat::NativePath(L"assets\\images\\logo.png"), "Assets/Images/Logo.PNG");
    EXPECT_EQ(compat::NativePath(L"./ASSETS/images/LOGO.png"), "./Assets/Images/Logo.PNG");
    // A new file keeps its own name inside the folder found ignoring case.
    EXPECT_EQ(compat::NativePath(L"assets/images/New.txt", true), "Assets/Images/New.txt");
    // Not there in any case: the path as written.
    EXPECT_EQ(compat::NativePath(L"assets/none/x.png"), "assets/none/x.png");
    // Absolute paths are taken as written.
    EXPECT_EQ(compat::NativePath(W(dir / "assets")), (dir / "assets").string());
    // The same lookup has to work through CreateFileW, not just through NativePath.
    HANDLE h = CreateFileW(L"ASSETS/IMAGES/LOGO.PNG", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8] = {};
    DWORD got = 0;
    // Asks for 8 bytes of a 3-byte file: a short read succeeds, and got says how much of buf is
    // valid.
    EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "png");
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));  // a stale handle is refused
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Files, MasksMatchIgnoringCase) {
    // The mask must cover the whole name, so *.xml refuses a.xmlx. A ? stands for one character:
    // a? takes ab but not abc. *.* also takes names without a dot, and case is ignored beyond
    // ASCII too.
    struct Case {
        const wchar_t* name;
        const wchar_t* mask;
        bool match;
    } cases[] = {
        {L"a.xml", L"*.xml", true},     {L"A.XML", L"*.xml", true},   {L"a.xmlx", L"*.xml", false},
        {L"README", L"*.*", true},      {L"ab", L"a?", true},         {L"abc", L"a?", false},
        {L"x.tar.gz", L"*.gz", true},   {L"Level1", L"level*", true}, {L"", L"*", true},
        {L"\u00C9t\u00E9", L"\u00E9T*", true},
    };
    for (const Case& c : cases) EXPECT_EQ(compat::MatchMask(c.name, c.mask), c.match) << compat::WideToUtf8(c.name);
}

TEST(Files, DirectoriesAreNotOpenedAsFilesAndMappingsNeedContent) {
    mwk_test::TempDir dir;
    fs::create_directories(dir / "folder");
    dir.write("empty", "");
    EXPECT_EQ(CreateFileW(W(dir / "folder").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE h = CreateFileW(W(dir / "empty").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Sizes 0, 0 ask for a mapping as long as the file, which is empty here. Failure is a null
    // handle, unlike the INVALID_HANDLE_VALUE of CreateFileW.
    EXPECT_EQ(CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(W(dir / "folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    dir.write(".dot", "");
    // A leading dot in the name is what sets the hidden bit; the mask leaves other attributes out
    // of the check.
    EXPECT_EQ(GetFileAttributesW(W(dir / ".dot").c_str()) & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesW(W(dir / "gone").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Files, MoveAndCopyKeepTargetsUnlessAsked) {
    mwk_test::TempDir dir;
    dir.write("a", "new");
    dir.write("b", "old");
    // Without the replace flag an existing target makes the move fail, and b must keep its old
    // content.
    EXPECT_FALSE(MoveFileExW(W(dir / "a").c_str(), W(dir / "b").c_str(), 0));
    EXPECT_EQ(dir.read("b"), "old");
    EXPECT_TRUE(MoveFileExW(W(dir / "a").c_str(), W(dir / "b").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(dir.read("b"), "new");
    // A missing source must not leave an empty target behind.
    EXPECT_FALSE(CopyFileW(W(dir / "missing").c_str(), W(dir / "c").c_str(), TRUE));
    EXPECT_FALSE(fs::exists(dir / "c"));
    EXPECT_TRUE(CopyFileW(W(dir / "b").c_str(), W(dir / "c").c_str(), TRUE));
    // The final TRUE means fail if the target exists, and the copy just above has created c.
    EXPECT_FALSE(CopyFileW(W(dir / "b").c_str(), W(dir / "c").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST(Files, LinksAreMarkedAndRemovedAsLinks) {
    mwk_test::TempDir dir;
    dir.write("outside/keep.txt", "keep");
    dir.write("tree/file.txt", "f");
    // A relative link target is resolved from the folder holding the link, so ../outside seen from
    // tree is the outside folder beside it.
    fs::create_symlink("../outside", dir / "tree/folder_link");
    fs::create_symlink("../outside/keep.txt", dir / "tree/file_link");
    fs::create_symlink("nowhere", dir / "tree/dangling");

    std::map<std::string, DWORD> listed;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(dir / "tree/*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FindFirstFileW has already filled fd with the first entry, so it is stored before asking for
    // the next. The map makes the checks independent of listing order, and a name that was never
    // listed reads as 0, which matches none of the expected values.
    do listed[compat::WideToUtf8(fd.cFileName)] = fd.dwFileAttributes;
    while (FindNextFileW(h, &fd));
    FindClose(h);
    EXPECT_EQ(listed["file.txt"], FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(listed["folder_link"], FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(listed["file_link"], FILE_ATTRIBUTE_REPARSE_POINT);
    // With no target to look at, a dangling link is still listed, as a link without the directory
    // bit.
    EXPECT_EQ(listed["dangling"], FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(GetFileAttributesW(W(dir / "tree/folder_link").c_str()),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(GetFileAttributesW(W(dir / "tree").c_str()), FILE_ATTRIBUTE_DIRECTORY);

    // A link to a file is no folder; a link to a folder goes as a link, its target stays.
    EXPECT_FALSE(RemoveDirectoryW(W(dir / "tree/file_link").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_TRUE(RemoveDirectoryW(W(dir / "tree/folder_link").c_str()));
    // symlink_status looks at the link itself; a plain exists on the path would follow it to the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree/folder_link")));
    EXPECT_TRUE(DeleteFileW(W(dir / "tree/file_link").c_str()));
    EXPECT_TRUE(DeleteFileW(W(dir / "tree/dangling").c_str()));
    // Both links led to outside, so the file surviving there shows that only the links were
    // removed.
    EXPECT_EQ(mwk_test::readFile(dir / "outside/keep.txt"), "keep");
}

TEST(Files, SpecialFilesAreRefusedWithoutWaiting) {
    mwk_test::TempDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No other end is open: a blocking open would wait for ever.
    const struct {
        DWORD access, disposition;
    } opens[] = {{GENERIC_READ, OPEN_EXISTING},
                 {GENERIC_WRITE, OPEN_EXISTING},
                 {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
                 {GENERIC_WRITE, CREATE_ALWAYS}};
    // Covers reading, writing and both, including dispositions that could otherwise create or
    // truncate. Each must fail with the same error, whichever end of the pipe it asks for.
    for (const auto& o : opens) {
        EXPECT_EQ(CreateFileW(W(fifo).c_str(), o.access, 0, nullptr, o.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
    }
    // Character devices are refused like pipes, even one that would open at once.
    EXPECT_EQ(CreateFileW(L"/dev/null", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
    EXPECT_FALSE(CopyFileW(W(fifo).c_str(), W(dir / "copy").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
    dir.write("source", "abc");
    // FALSE allows overwriting, so the refusal comes from the kind of target and not from its
    // existence.
    EXPECT_FALSE(CopyFileW(W(dir / "source").c_str(), W(fifo).c_str(), FALSE));  // nor into one
    EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
    // After CREATE_ALWAYS and the overwriting copy, the pipe must not have been replaced by a
    // regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A regular file opened the same way still opens and reads.
    dir.write("plain", "abc");
    HANDLE h = CreateFileW(W(dir / "plain").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[4] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buf, 3, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "abc");
    CloseHandle(h);
}
