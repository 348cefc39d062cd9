/*
 * Runs the Win32 process calls on a real child: it is found in the process list, opened, named and
 * killed. The rights asked for in OpenProcess limit what the handle can do. The order matters, as
 * the child must have changed to its new program before it is named and be reaped before the last
 * checks.
 */
#include <windows.h>

#include "test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// Returns the child's id, or -1 if fork failed. The caller has to reap the child; 127 marks a
// failed exec.
pid_t StartSleeper() {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

TEST(Win32Process, ListOpenNameAndStop) {
    pid_t child = StartSleeper();
    ASSERT_GT(child, 0);
    // Wait until the child runs the new program.
    std::string exe;
    // Until exec is done the link still names the test program. The error code overload yields an
    // empty path instead of throwing.
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec).string();
        if (exe.find("sleep") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::vector<DWORD> ids(65536);
    DWORD bytes = 0;
    ASSERT_TRUE(EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes));
    ids.resize(bytes / sizeof(DWORD));
    EXPECT_NE(std::find(ids.begin(), ids.end(), GetCurrentProcessId()), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<DWORD>(child)), ids.end());

    HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(query, nullptr);
    HMODULE module = nullptr;
    DWORD needed = 0;
    // There is room for one module, and the first one is the program itself.
    ASSERT_TRUE(EnumProcessModules(query, &module, sizeof module, &needed));
    wchar_t name[MAX_PATH];
    ASSERT_GT(GetModuleBaseNameW(query, module, name, MAX_PATH), 0u);
    EXPECT_STREQ(name, L"sleep");
    wchar_t full[MAX_PATH];
    // Goes in as the buffer's capacity and comes back as the length without the terminator.
    DWORD size = MAX_PATH;
    ASSERT_TRUE(QueryFullProcessImageNameW(query, 0, full, &size));
    EXPECT_EQ(std::wstring(full, size), std::wstring(exe.begin(), exe.end()));
    // A query handle may not stop the process.
    EXPECT_FALSE(TerminateProcess(query, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(query));

    HANDLE stop = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(TerminateProcess(stop, 1));
    int status = 0;
    // Reaping frees the process id; until then the ended child would still hold it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // The handle's pidfd keeps naming the ended process, never a newcomer with its id.
    EXPECT_FALSE(TerminateProcess(stop, 1));
    CloseHandle(stop);

    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child)), nullptr);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
}
