/*
 * Checks that errno values turn into the expected Win32 codes, and that a last error set on one
 * thread is not seen on another.
 */
#include <windows.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

TEST(Win32Error, ErrnoMapsToWin32Codes) {
    struct Case { int err; DWORD code; } cases[] = {
        {0, ERROR_SUCCESS}, {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED}, {EEXIST, ERROR_ALREADY_EXISTS}, {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    };
    for (const auto& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.err), c.code) << c.err;
}

TEST(Win32Error, LastErrorIsPerThread) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Starts at 1 so that the 0 below can only come from the new thread.
    DWORD other = 1;
    std::thread([&] { other = GetLastError(); SetLastError(ERROR_ACCESS_DENIED); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}
