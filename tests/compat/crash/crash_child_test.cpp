// Crashes for real: a child process installs the handler and crashes; the test reads its dump.
#include "crash/crash.h"

#include "frame_parse.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The status is waitpid's raw value, to be taken apart with WIFSIGNALED and its relatives. The two
// times bracket the child's life, so a dump named by the minute matches one of them as long as the
// run takes under a minute.
struct ChildResult {
    int status = 0;
    std::time_t started = 0;
    std::time_t ended = 0;
};

// Runs the child without a core file; `env` entries are added to the environment.
ChildResult runChild(const std::string& mode, const std::string& folder, const std::vector<std::string>& env = {}) {
    ChildResult result;
    result.started = std::time(nullptr);
    pid_t pid = ::fork();
    // This branch never returns into the test: either execl replaces the process or _exit(127)
    // ends it without the test program's exit handlers. A failed execl is thus a normal exit with
    // 127, which none of the tests accepts.
    if (pid == 0) {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        // putenv keeps the pointer instead of copying the text; the strings live in the forked
        // process until execl hands them to the new program.
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        // Keep the child's report of the sanitizers out of the way: it installs its own options.
        ::unsetenv("ASAN_OPTIONS");
        ::execl(CRASH_CHILD_PATH, CRASH_CHILD_PATH, mode.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    ::waitpid(pid, &result.status, 0);
    result.ended = std::time(nullptr);
    return result;
}

// The error code overload makes a folder that cannot be opened give an empty list instead of an
// exception. Searching backwards from position 0 can match only at the start of the name.
std::vector<fs::path> dumpsIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind("crashdump-", 0) == 0) found.push_back(entry.path());
    }
    return found;
}

// Local time without seconds, so crashes within one minute share a name. tm_year counts from 1900
// and tm_mon from 0: 124 and 2 are printed as 2024 and 03.
std::string dumpName(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::snprintf(name, sizeof name, "crashdump-%i-%02i-%02i-%02i-%02i.dmp", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return name;
}

// The mode is the child's first argument and also the base of the test's name; the signal is the
// one the parent must see in the wait status.
struct CrashCase {
    const char* mode;
    int signal;
    const char* header;    // the start of the first line
    const char* function;  // the function that crashed, among the first frames
};

// Some rows end by the same signal and differ only in the exception code: "null" and "overflow"
// both die by SIGSEGV, "throw" and "abort" both by SIGABRT.
const CrashCase kCases[] = {
    {"null", SIGSEGV, "Exception 'EXCEPTION_ACCESS_VIOLATION' (code 0xc0000005)", "CrashNullDereference"},
    {"member", SIGSEGV, "Exception 'EXCEPTION_ACCESS_VIOLATION' (code 0xc0000005)", "mwk_crash_child::Worker::Run"},
    {"divide", SIGFPE, "Exception 'EXCEPTION_INT_DIVIDE_BY_ZERO' (code 0xc0000094)", "CrashIntegerDivision"},
    {"overflow", SIGSEGV, "Exception 'EXCEPTION_STACK_OVERFLOW' (code 0xc00000fd)", "CrashStackOverflow"},
    {"throw", SIGABRT, "Unknown exception (code 0xe06d7363)", "CrashUncaughtException"},
    {"breakpoint", SIGTRAP, "Exception 'EXCEPTION_BREAKPOINT' (code 0x80000003)", "CrashBreakpoint"},
    {"illegal", SIGILL, "Exception 'EXCEPTION_ILLEGAL_INSTRUCTION' (code 0xc000001d)", "CrashIllegalInstruction"},
    {"abort", SIGABRT, "Unknown exception (code 0x40000015)", "CrashAbort"},
    {"thread", SIGSEGV, "Exception 'EXCEPTION_ACCESS_VIOLATION' (code 0xc0000005)", "CrashOnWorkerThread"},
    {"overflow-thread", SIGSEGV, "Exception 'EXCEPTION_STACK_OVERFLOW' (code 0xc00000fd)", "CrashStackOverflow"},
    {"race", SIGSEGV, "Exception 'EXCEPTION_ACCESS_VIOLATION' (code 0xc0000005)", "CrashTogether"},
};

class CrashChild : public ::testing::TestWithParam<CrashCase> {};

}  // namespace

TEST_P(CrashChild, LeavesADumpAndEndsByTheOriginalSignal) {
    const CrashCase& c = GetParam();
    mwk_test::TempDir dir;
    ChildResult run = runChild(c.mode, dir.str());
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), c.signal);

    std::vector<fs::path> dumps = dumpsIn(dir.path());
    // This holds for "race" too, where the main thread and four workers fault together. It must be
    // an ASSERT, as dumps[0] is read next.
    ASSERT_EQ(dumps.size(), 1u);
    std::string name = dumps[0].filename().string();
    EXPECT_TRUE(name == dumpName(run.started) || name == dumpName(run.ended)) << name;

    std::string dump = mwk_test::readFile(dumps[0]);
    // A length of 0 means the header did not match; otherwise it is also the offset at which the
    // stack's lines begin.
    std::size_t headerLength = crash_test::matchHeader(dump, c.header);
    ASSERT_GT(headerLength, 0u) << dump.substr(0, 200);

    // The crashing function is among the first frames (an exception's report starts in the
    // runtime's throw, one frame above it).
    std::vector<std::string> lines = crash_test::splitLines(dump.substr(headerLength));
    ASSERT_GE(lines.size(), 3u);
    bool named = false;
    for (std::size_t i = 0; i < 4 && i < lines.size(); ++i) {
        std::string module, function;
        ASSERT_TRUE(crash_test::parseFrame(lines[i], module, function)) << lines[i];
        if (function == c.function) {
            EXPECT_EQ(module, "crash_child");
            named = true;
            break;
        }
    }
    EXPECT_TRUE(named) << dump.substr(0, 2000);

    // The other sections: the crash, the registers and the modules.
    EXPECT_NE(dump.find("\r\n\r\nCrash:\r\n"), std::string::npos);
    EXPECT_NE(dump.find("\r\n\r\nRegisters:\r\nRAX="), std::string::npos);
    EXPECT_NE(dump.find("\r\nModules:\r\n"), std::string::npos);
    // The search starts at the modules heading, so that an earlier mention of the program's path
    // cannot match. From there the preceding line break, plus its two characters, gives the start
    // of the line.
    std::size_t self = dump.find("/crash_child\r\n", dump.find("\r\nModules:\r\n"));
    ASSERT_NE(self, std::string::npos);
    std::size_t lineStart = dump.rfind("\r\n", self) + 2;
    // The line opens with two 16-digit hexadecimal numbers joined by a hyphen, at offsets 0 and
    // 17. The second ends at 33, and after one more character a third number starts at 34.
    EXPECT_EQ(crash_test::hexRun(dump, lineStart, 16, 16), 16u);
    EXPECT_EQ(dump[lineStart + 16], '-');
    EXPECT_EQ(crash_test::hexRun(dump, lineStart + 17, 16, 16), 16u);
    EXPECT_EQ(crash_test::hexRun(dump, lineStart + 34, 16, 16), 16u);
    // A read of address 0: kind 0 (read), address 0.
    if (c.mode == std::string("null")) {
        EXPECT_NE(dump.find("Exception code 0xc0000005, parameters 0, 0\r\n"), std::string::npos);
    }
    // An uncaught exception is described by its type and message. The other modes, "abort"
    // included, must name the signal instead, such as "Signal 11 (" for SIGSEGV on Linux.
    if (c.signal == SIGABRT && std::string(c.mode) == "throw") {
        EXPECT_NE(dump.find("Uncaught C++ exception of type std::runtime_error: nobody catches this\r\n"),
                  std::string::npos);
    } else {
        EXPECT_NE(dump.find("Signal " + std::to_string(c.signal) + " ("), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashChild, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                             // GoogleTest takes only letters, digits and underscores here, so
                             // "overflow-thread" becomes "overflow_thread".
                             std::string name = info.param.mode;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

TEST(CrashChildFolders, NoFolderWritesToTheTemporaryFolder) {
    mwk_test::TempDir dir;
    std::string temp = (dir / "tmp").string();
    std::string envTemp = "MWK_TEMP_DIR=" + temp;
    // The test does not create "tmp" itself, so finding a dump there also shows that the child's
    // side made the folder.
    ChildResult run = runChild("null", "", {envTemp});
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    EXPECT_EQ(dumpsIn(temp).size(), 1u);
}

TEST(CrashChildFolders, AMissingFolderWritesNothingAndStillEndsByTheSignal) {
    mwk_test::TempDir dir;
    ChildResult run = runChild("divide", (dir / "not-there").string());
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGFPE);
    // Unlike the temporary folder above, a folder that was asked for by name is not created when
    // it is missing.
    EXPECT_FALSE(fs::exists(dir / "not-there"));
    EXPECT_TRUE(dumpsIn(dir.path()).empty());
}

TEST(CrashChildFolders, ACrashInsideTheFilterEndsTheProcessAtOnce) {
    mwk_test::TempDir dir;
    // The mode first divides by zero, which alone would end in SIGFPE. Its filter then reads
    // through null, so SIGSEGV below shows that the filter was really entered.
    ChildResult run = runChild("filter-crash", dir.str());
    ASSERT_TRUE(WIFSIGNALED(run.status));
    // The second crash ends it, by its own signal, without waiting for anything.
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    EXPECT_TRUE(dumpsIn(dir.path()).empty());
}

TEST(CrashChildFolders, AProgramThatDoesNotCrashLeavesNoDump) {
    mwk_test::TempDir dir;
    ChildResult run = runChild("none", dir.str());
    // Installing the handler must neither change a normal exit nor create a file ahead of a crash.
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_TRUE(dumpsIn(dir.path()).empty());
}
