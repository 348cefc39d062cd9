#include "win32/shell.h"
#include "win32/addressopen.h"
#include "win32/files.h"
#include "win32/text.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(Shell, FoldersFollowTheEnvironment) {
    mwk_test::TempDir dir;
    // The slash at the end is there on purpose: the data folder is expected back without it.
    mwk_test::ScopedEnv user("MWK_USER_DATA_DIR", (dir / "u").string() + "/");
    mwk_test::ScopedEnv common("MWK_COMMON_DATA_DIR", (dir / "c").string());
    mwk_test::ScopedEnv temp("MWK_TEMP_DIR", (dir / "t").string());
    wchar_t buf[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
    EXPECT_EQ(compat::WideToUtf8(buf), (dir / "u").string());
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
    EXPECT_EQ(compat::WideToUtf8(buf), (dir / "c").string());
    DWORD n = GetTempPathW(MAX_PATH, buf);
    // The temporary folder, unlike the data folders, ends with a slash, so callers can append a
    // file name directly.
    EXPECT_EQ(compat::WideToUtf8(std::wstring(buf, n)), (dir / "t").string() + "/");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "t").c_str(), &st), 0);
    // Nothing made this folder beforehand, so GetTempPathW created it, open to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A named folder whose parents are missing is made with them; a file in the way is no folder.
    mwk_test::ScopedEnv deep("MWK_TEMP_DIR", (dir / "a/b/t").string());
    EXPECT_EQ(compat::WideToUtf8(compat::TempFolder()), (dir / "a/b/t").string() + "/");
    ASSERT_EQ(::stat((dir / "a/b/t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    { std::ofstream((dir / "f").string()) << "x"; }
    mwk_test::ScopedEnv blocked("MWK_TEMP_DIR", (dir / "f/t").string());
    // "f" is a regular file, so "f/t" cannot be made, and an empty string stands for no folder.
    EXPECT_EQ(compat::TempFolder(), L"");
}

TEST(Shell, DefaultsAreXdgFoldersAndAPrivateTemporaryFolder) {
    mwk_test::TempDir dir;
    // An empty variable counts as unset, which brings the XDG defaults into play.
    mwk_test::ScopedEnv user("MWK_USER_DATA_DIR", "");
    mwk_test::ScopedEnv common("MWK_COMMON_DATA_DIR", "");
    mwk_test::ScopedEnv temp("MWK_TEMP_DIR", "");
    mwk_test::ScopedEnv data("XDG_DATA_HOME", (dir / "share").string());
    fs::create_directories(dir / "run");
    // The runtime folder is accepted only while it is private, so its mode is set explicitly and
    // not left to the umask.
    fs::permissions(dir / "run", fs::perms::owner_all);
    mwk_test::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    EXPECT_EQ(compat::WideToUtf8(compat::ShellFolder(CSIDL_APPDATA)), (dir / "share").string());
    EXPECT_EQ(compat::WideToUtf8(compat::ShellFolder(CSIDL_COMMON_APPDATA)), (dir / "share" / "common-data").string());
    EXPECT_EQ(compat::WideToUtf8(compat::TempFolder()), (dir / "run").string() + "/");
    // A runtime folder open to others is not used.
    fs::permissions(dir / "run", fs::perms::all);
    EXPECT_NE(compat::WideToUtf8(compat::TempFolder()), (dir / "run").string() + "/");
    std::string fallback = compat::WideToUtf8(compat::TempFolder());
    ASSERT_FALSE(fallback.empty());
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    // The fallback must belong to this user and give no rights to group or others, whatever its
    // name.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(Shell, RelativeOrRootFoldersAndAMissingHomeCountAsNoFolder) {
    mwk_test::TempDir dir;
    // Without these no home-based default is left that could hide a refused value.
    mwk_test::ScopedEnv home("HOME", "");
    mwk_test::ScopedEnv cache("XDG_CACHE_HOME", "");
    // The cases are an unset value, a relative path, and the root in two spellings.
    for (const char* bad : {"", "relative/share", "/", "//"}) {
        SCOPED_TRACE(bad);
        mwk_test::ScopedEnv user("MWK_USER_DATA_DIR", bad);
        mwk_test::ScopedEnv data("XDG_DATA_HOME", bad);
        mwk_test::ScopedEnv common("MWK_COMMON_DATA_DIR", bad);
        EXPECT_EQ(compat::ShellFolder(CSIDL_APPDATA), L"");
        EXPECT_EQ(compat::ShellFolder(CSIDL_COMMON_APPDATA), L"");
        EXPECT_EQ(compat::ShellFolder(CSIDL_PERSONAL), L"");
        wchar_t buf[MAX_PATH];
        EXPECT_NE(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, buf), S_OK);
    }
    // A temporary folder named "/" is not used either.
    mwk_test::ScopedEnv temp("MWK_TEMP_DIR", "/");
    EXPECT_NE(compat::TempFolder(), L"/");
    // An absolute $HOME is still the fallback for the data folder.
    mwk_test::ScopedEnv user("MWK_USER_DATA_DIR", "");
    mwk_test::ScopedEnv data("XDG_DATA_HOME", "");
    // This replaces the empty HOME from above. Its closing slash must not be doubled in the
    // result.
    mwk_test::ScopedEnv realHome("HOME", dir.str() + "/");
    EXPECT_EQ(compat::WideToUtf8(compat::ShellFolder(CSIDL_APPDATA)), dir.str() + "/.local/share");
}

TEST(Shell, CreateDirectoryExMakesEveryLevel) {
    mwk_test::TempDir dir;
    std::wstring deep = compat::Utf8ToWide((dir / "a" / "b" / "c").string());
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), static_cast<int>(ERROR_SUCCESS));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    // A second call on a complete path does no work and reports that it exists, so callers have to
    // accept this code as well as success.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), static_cast<int>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, L"relative/path", nullptr), static_cast<int>(ERROR_BAD_PATHNAME));
    dir.write("file", "x");
    std::wstring below = compat::Utf8ToWide((dir / "file" / "sub").string());
    // A regular file stands where a parent directory is needed, so the call has to fail.
    EXPECT_NE(SHCreateDirectoryExW(nullptr, below.c_str(), nullptr), static_cast<int>(ERROR_SUCCESS));
}

TEST(Shell, ExecuteGoesThroughTheHookWithItsArguments) {
    std::wstring seenVerb, seenFile, seenParams;
    compat::SetShellExecuteHook([&](const std::wstring& v, const std::wstring& f, const std::wstring& p) {
        seenVerb = v, seenFile = f, seenParams = p;
        return true;
    });
    // ShellExecuteW reports through a fake handle: above 32 means success, and 32 or less is an
    // error code.
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"https://example.org/a b", L"--x", nullptr, 0));
    EXPECT_GT(r, 32);
    EXPECT_EQ(seenFile, L"https://example.org/a b");
    EXPECT_EQ(seenParams, L"--x");
    // The hook answers true to whatever it is given, so this refusal does not come from it.
    EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"print", L"x", nullptr, nullptr, 0)), 32);
    // The hook holds references to this test's local strings and must be gone before they are.
    compat::SetShellExecuteHook(nullptr);
    // Without the hook a missing document is reported, nothing is started.
    EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, L"/no/such/file", nullptr, nullptr, 0)), 32);
}

// The desktop's handler (a stand-in xdg-open first on PATH) gets the address as its one
// argument, and its exit status is kept: 0 opened, anything else failed. An address that is
// not a web page never reaches it.
TEST(Shell, OpenAddressKeepsWhetherTheHandlerTookThePage) {
    mwk_test::TempDir dir;
    const fs::path handler = dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/args\"\n"
                                                        "exit \"$(cat \"$(dirname \"$0\")/status\")\"\n");
    ASSERT_EQ(::chmod(handler.c_str(), 0755), 0);
    mwk_test::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    // OpenAddress may return while the handler is still running, so the state is polled, 2000
    // times 5 ms or about ten seconds at most. A state still Pending after that fails the
    // comparison.
    const auto answer = [](const compat::AddressOpenState& state) {
        // A guard against a hang only: the stand-in ends at once.
        for (int i = 0; i < 2000 && state->load() == compat::AddressOpen::Pending; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return state->load();
    };
    dir.write("bin/status", "0");
    // The space, semicolon and $(...) would split the address or run a command if a shell ever
    // read it. The expected "1|" shows that it stayed one argument.
    EXPECT_EQ(answer(compat::OpenAddress("https://example.org/a b;$(touch x)")), compat::AddressOpen::Opened);
    std::ifstream args(dir / "bin/args");
    std::string seen((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "1|https://example.org/a b;$(touch x)") << "one argument, no shell";
    dir.write("bin/status", "3");  // xdg-open: no tool could open it
    EXPECT_EQ(answer(compat::OpenAddress("HTTP://example.org/")), compat::AddressOpen::Failed);
    // The file left by the earlier runs is removed, so that finding it later could only mean that
    // the handler was started again.
    fs::remove(dir / "bin/args");
    EXPECT_EQ(answer(compat::OpenAddress("file:///etc/passwd")), compat::AddressOpen::Failed);
    EXPECT_EQ(answer(compat::OpenAddress("javascript:alert(1)")), compat::AddressOpen::Failed);
    EXPECT_FALSE(fs::exists(dir / "bin/args")) << "a page that is not a web page is not handed on";
}
