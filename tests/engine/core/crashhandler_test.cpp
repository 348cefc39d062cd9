// The engine's crash handler, crashing for real in a child process.
#include "engine/core/crashhandler.h"
#include "engine/core/textconv.h"

#include "../../compat/crash/frame_parse.h"
#include "core_test_env.h"
#include "crash/crash.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The raw waitpid status, to be decoded with the W* macros, and wall-clock times taken before the
// fork and after the wait. The two times bracket the moment of the crash.
struct ChildRun {
    int status = 0;
    std::time_t started = 0;
    std::time_t ended = 0;
};

// Runs a separate program through fork and exec and waits for it to end, so a real crash never
// touches the test process. The mode and user folder travel as arguments, the temporary folder
// through the environment.
ChildRun runChild(const std::string& mode, const std::string& userFolder, const std::string& tempFolder) {
    ChildRun run;
    run.started = std::time(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // A core limit of zero keeps the deliberate crashes from leaving core files. Limits and
        // environment survive the exec, and set after the fork they leave the parent unchanged.
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::setenv("MWK_TEMP_DIR", tempFolder.c_str(), 1);
        ::unsetenv("ASAN_OPTIONS");
        ::execl(CRASH_ENGINE_CHILD_PATH, CRASH_ENGINE_CHILD_PATH, mode.c_str(), userFolder.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Only the parent gets here: the child is replaced by exec, or leaves with 127, which no test
    // below accepts as a result.
    EXPECT_GT(pid, 0);
    ::waitpid(pid, &run.status, 0);
    run.ended = std::time(nullptr);
    return run;
}

// Looks at one level only. A folder that does not exist yields an empty list through the error
// code instead of an exception.
std::vector<fs::path> dumpsIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind("crashdump-", 0) == 0) found.push_back(entry.path());
    }
    return found;
}

// Local time down to the minute, zero-padded. tm_mon counts from 0, so 2 is printed as 03.
std::string dumpName(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::snprintf(name, sizeof name, "crashdump-%i-%02i-%02i-%02i-%02i.dmp", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return name;
}

// One crash and what its dump must say. The mode is also the test's name, so it must stay
// alphanumeric and unique.
struct EngineCrash {
    const char* mode;
    int signal;
    const char* header;
    const char* function;
    const char* detail;  // a line of the Crash section
};

// Details are prefixes, cut where the rest varies: a null dereference always faults at address 0,
// a division at an instruction address that differs. Two rows share SIGSEGV and are told apart by
// header.
const EngineCrash kCrashes[] = {
    {"null", SIGSEGV, "Exception 'EXCEPTION_ACCESS_VIOLATION' (code 0xc0000005)", "EngineNullDereference",
     "Signal 11 (SIGSEGV), code 1, fault address 0000000000000000"},
    {"divide", SIGFPE, "Exception 'EXCEPTION_INT_DIVIDE_BY_ZERO' (code 0xc0000094)", "EngineIntegerDivision",
     "Signal 8 (SIGFPE), code 1, fault address "},
    {"overflow", SIGSEGV, "Exception 'EXCEPTION_STACK_OVERFLOW' (code 0xc00000fd)", "EngineStackOverflow",
     "Signal 11 (SIGSEGV)"},
    {"throw", SIGABRT, "Unknown exception (code 0xe06d7363)", "EngineUncaughtException",
     "Uncaught C++ exception of type boost::wrapexcept<boost::bad_lexical_cast>: bad lexical cast"},
    {"breakpoint", SIGTRAP, "Exception 'EXCEPTION_BREAKPOINT' (code 0x80000003)", "EngineBreakpoint",
     "Signal 5 (SIGTRAP)"},
};

class EngineCrashChild : public ::testing::TestWithParam<EngineCrash> {};

}  // namespace

TEST_P(EngineCrashChild, DumpInTheUserFolderThenTheOriginalSignal) {
    const EngineCrash& c = GetParam();
    mwk_test::TempDir dir;
    fs::create_directories(dir / "user");
    ChildRun run = runChild(c.mode, (dir / "user").string(), (dir / "tmp").string());
    // Must stop here on failure, because WTERMSIG has a meaning only for a child killed by a
    // signal.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), c.signal);

    std::vector<fs::path> dumps = dumpsIn(dir / "user");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(dumpsIn(dir / "tmp").empty());
    std::string name = dumps[0].filename().string();
    // The child may run across a minute change: started at 10:59:59 and ended at 11:00:01, either
    // minute is right.
    EXPECT_TRUE(name == dumpName(run.started) || name == dumpName(run.ended)) << name;

    std::string dump = mwk_test::readFile(dumps[0]);
    // The result is used as the offset where the stack frames begin, so 0 stands for no match.
    std::size_t header = crash_test::matchHeader(dump, c.header);
    ASSERT_GT(header, 0u) << dump.substr(0, 200);
    std::vector<std::string> lines = crash_test::splitLines(dump.substr(header));
    // Among the first frames: an exception's stack starts in the runtime's throw and the
    // conversion's own helpers.
    bool named = false;
    for (std::size_t i = 0; i < 5 && i < lines.size(); ++i) {
        std::string module, function;
        ASSERT_TRUE(crash_test::parseFrame(lines[i], module, function)) << lines[i];
        if (function == c.function) {
            EXPECT_EQ(module, "crash_engine_child");
            named = true;
        }
    }
    EXPECT_TRUE(named) << dump.substr(0, 1500);
    // Joining heading and detail demands that the detail directly follows the heading, with CRLF
    // line ends.
    EXPECT_NE(dump.find(std::string("\r\nCrash:\r\n") + c.detail), std::string::npos) << dump.substr(0, 3000);
    EXPECT_NE(dump.find("\r\nRegisters:\r\n"), std::string::npos);
    EXPECT_NE(dump.find("/crash_engine_child\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Crashes, EngineCrashChild, ::testing::ValuesIn(kCrashes),
                         [](const ::testing::TestParamInfo<EngineCrash>& info) { return std::string(info.param.mode); });

// The empty argument stands for a user folder not set yet.
TEST(EngineCrashHandler, ACrashBeforeTheUserFolderIsKnownWritesToTheTemporaryFolder) {
    mwk_test::TempDir dir;
    ChildRun run = runChild("null", "", (dir / "tmp").string());
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    ASSERT_EQ(dumpsIn(dir / "tmp").size(), 1u);
    // Never at the file-system root.
    EXPECT_FALSE(fs::exists("/" + dumpName(run.started)));
    EXPECT_FALSE(fs::exists("/" + dumpName(run.ended)));
}

TEST(EngineCrashHandler, NoCrashNoDump) {
    mwk_test::TempDir dir;
    fs::create_directories(dir / "user");
    ChildRun run = runChild("none", (dir / "user").string(), (dir / "tmp").string());
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_TRUE(dumpsIn(dir / "user").empty());
}

// Runs in the test process itself and only checks the stored folder: backslash turned into a
// slash, accented letter kept as UTF-8.
TEST(EngineCrashHandler, DumpFolderIsPreparedFromTheWideUserFolder) {
    mwk_test::TempDir dir;
    std::wstring folder = mwk::core::Utf8ToWide(dir.str()) + L"\\Ferme d'été";
    ASSERT_TRUE(mwk::diag::SetCrashDumpFolder(folder));
    EXPECT_EQ(compat::crash::DumpFolder(), dir.str() + "/Ferme d'été");

    mwk_test::LogCapture log;
    // 5001 characters, beyond Linux's PATH_MAX of 4096.
    std::wstring tooLong = L"/" + std::wstring(5000, L'x');
    EXPECT_FALSE(mwk::diag::SetCrashDumpFolder(tooLong));
    EXPECT_TRUE(log.contains("[core][3]: crash dumps cannot be written to \"/xxxx")) << log.text();
    // A refused folder also drops the earlier one, so the setting ends up empty.
    EXPECT_EQ(compat::crash::DumpFolder(), "");
}
