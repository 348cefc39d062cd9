/*
 * Drives CLog through real files in temporary folders, with a hand-moved clock where exact times
 * matter, and compares file contents and captured standard error with the expected lines. The
 * cases follow a logger from opening its file, through the single move that Reopen grants, to
 * paths where no file can be opened. Lines below level 3 are read back only after Flush, while
 * level 3 lines are expected in the file and on standard error at once.
 */
#include "engine/core/log.h"

#include "core_test_env.h"
#include "test_support.h"
#include "win32/text.h"
#include "win32/time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using mwk::core::CLog;
using testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

std::wstring W(const fs::path& p) { return compat::Utf8ToWide(p.string()); }

}  // namespace

TEST(Log, PrefixCountsFromTheStartWithoutWrappingHours) {
    // 2003 ms is 2 s and 3 ms. In the next case 3723004 = 3600000 + 2 * 60000 + 3 * 1000 + 4, so
    // 01:02:03:004. Hours are padded to two digits but may grow to three, as 100 hours shows.
    EXPECT_EQ(CLog::FormatPrefix(2003, "log", 1), "[00:00:02:003][log][1]: ");
    EXPECT_EQ(CLog::FormatPrefix(3723004, "core", 3), "[01:02:03:004][core][3]: ");
    EXPECT_EQ(CLog::FormatPrefix(100u * 3600000u, "x", 0), "[100:00:00:000][x][0]: ");
}

TEST(Log, LinesCarryElapsedTimeAndErrorsGoToStandardError) {
    mwk_test::TempDir dir;
    compat::ManualClock clock;
    CLog log(W(dir / "a.mwklog"));
    // The clock moves after the logger is built, so the prefix must show the full 3723004 ms since
    // construction.
    clock.advanceMs(3723004);
    testing::internal::CaptureStderr();
    EXPECT_GT(log.LogMessage("core", 3, "bad %s %d", "thing", 7), 0);
    // In a narrow format %S takes a wide string. The line has level 0, so it must stay out of the
    // captured text, which the exact comparison of err below proves.
    log.LogMessage("core", 0, "quiet %S", std::wstring(L"wide"));
    log.LogMessageW("res", 3, L"wide %s", std::wstring(L"\u00E9"));
    std::string err = testing::internal::GetCapturedStderr();
    // Errors are flushed at once: the file holds them before any explicit flush.
    std::string file = dir.read("a.mwklog");
    EXPECT_THAT(file, HasSubstr("[01:02:03:004][core][3]: bad thing 7\n"));
    EXPECT_THAT(file, HasSubstr("[res][3]: wide \xC3\xA9\n"));
    EXPECT_EQ(err, "[01:02:03:004][core][3]: bad thing 7\n[01:02:03:004][res][3]: wide \xC3\xA9\n");
    log.Flush();
    EXPECT_THAT(dir.read("a.mwklog"), HasSubstr("[01:02:03:004][core][0]: quiet wide\n"));
}

TEST(Log, StartsInTheTemporaryFolderAndMovesOnce) {
    compat::ManualClock clock;
    CLog log;  // the startup log, as Instance() makes it
    fs::path startup = mwk_test::ProcessFolder() / "tmp" / "startup.mwklog";
    EXPECT_EQ(compat::WideToUtf8(log.GetPath()), startup.string());
    log.LogMessage("app", 1, "before");
    // These 5000 ms must not show in the new file: the line logged after the move reads
    // 00:00:02:003, so Reopen restarts the elapsed time.
    clock.advanceMs(5000);
    mwk_test::TempDir dir;
    EXPECT_TRUE(log.Reopen(W(dir / "log.mwklog")));
    clock.advanceMs(2003);
    log.LogMessage("app", 1, "after");
    // The one move is spent, so this call is refused, and it must not even create the second file.
    EXPECT_FALSE(log.Reopen(W(dir / "second.mwklog")));
    log.Flush();
    EXPECT_FALSE(fs::exists(dir / "second.mwklog"));
    EXPECT_EQ(dir.read("log.mwklog"), "[00:00:00:000][log][1]: log created\n[00:00:02:003][app][1]: after\n");
    EXPECT_THAT(mwk_test::readFile(startup), HasSubstr("][app][1]: before\n"));
}

TEST(Log, FailedReopenKeepsTheCurrentFile) {
    mwk_test::TempDir dir;
    CLog log(W(dir / "first.mwklog"));
    testing::internal::CaptureStderr();
    // The parent folder does not exist, and the logger is expected to refuse rather than create
    // it.
    EXPECT_FALSE(log.Reopen(W(dir / "missing" / "log.mwklog")));
    EXPECT_FALSE(log.Reopen(L"/log.mwklog"));  // never a log at the file-system root
    testing::internal::GetCapturedStderr();
    log.LogMessage("app", 1, "still here");
    log.Flush();
    EXPECT_EQ(compat::WideToUtf8(log.GetPath()), (dir / "first.mwklog").string());
    EXPECT_THAT(dir.read("first.mwklog"), HasSubstr("still here"));
    EXPECT_FALSE(fs::exists("/log.mwklog"));
    // The refusal did not use up the one move.
    EXPECT_TRUE(log.Reopen(W(dir / "final.mwklog")));
}

TEST(Log, DoesNotFollowSymbolicLinks) {
    mwk_test::TempDir dir;
    fs::path victim = dir.write("victim.txt", "precious");
    fs::create_symlink(victim, dir / "log.mwklog");
    CLog log(W(dir / "log.mwklog"));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.LogMessage("app", 3, "x"), 0);  // no file: nothing written, 0
    EXPECT_EQ(dir.read("victim.txt"), "precious");
}

TEST(Log, AFifoInPlaceOfTheLogIsNotWaitedFor) {
    mwk_test::TempDir dir;
    // Opening a FIFO for writing normally blocks until a reader appears, so a logger that waited
    // would hang here. Both the constructor and Reopen are tried on it.
    ASSERT_EQ(::mkfifo((dir / "log.mwklog").c_str(), 0600), 0);
    CLog log(W(dir / "log.mwklog"));
    EXPECT_FALSE(log.IsOpen());
    CLog other(W(dir / "startup.mwklog"));
    ASSERT_TRUE(other.IsOpen());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(other.Reopen(W(dir / "log.mwklog")));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(compat::WideToUtf8(other.GetPath()), (dir / "startup.mwklog").string());
}

TEST(Log, WithoutAFileErrorsStillReachStandardError) {
    mwk_test::TempDir dir;
    dir.write("file", "x");
    CLog log(W(dir / "file" / "log.mwklog"));  // below a file: cannot be made
    ASSERT_FALSE(log.IsOpen());
    testing::internal::CaptureStderr();
    EXPECT_EQ(log.LogMessage("app", 3, "lost %i", 1), 0);
    EXPECT_EQ(log.LogMessageW("app", 3, L"wide %i", 2), 0);
    // Level 2 has no file to go to and is not an error, so it leaves no trace anywhere.
    EXPECT_EQ(log.LogMessage("app", 2, "a warning"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // No manual clock runs here, so only the part of the prefix down to whole seconds is matched.
    // The next check spans the end of one line and the start of the other, which shows that
    // nothing is printed between them.
    EXPECT_THAT(err, testing::StartsWith("[00:00:00:"));
    EXPECT_THAT(err, HasSubstr("][app][3]: lost 1\n[00:00:00:"));
    EXPECT_THAT(err, testing::EndsWith("][app][3]: wide 2\n"));
    EXPECT_THAT(err, testing::Not(HasSubstr("a warning")));
    EXPECT_EQ(compat::WideToUtf8(log.GetPath()), "");
}

TEST(Log, InstanceIsOneLoggerInThePrivateTemporaryFolder) {
    CLog* a = CLog::Instance();
    EXPECT_EQ(a, CLog::Instance());
    EXPECT_TRUE(a->IsOpen());
    struct stat st {};
    ASSERT_EQ(::stat((mwk_test::ProcessFolder() / "tmp").c_str(), &st), 0);
    // The mask 077 keeps the group and other permission bits; zero means that only the owner has
    // access.
    EXPECT_EQ(st.st_mode & 077, 0u);
}
