/*
 * Drives the process-wide logger through its sinks and macros and compares what arrives with the
 * expected level, function, text and order. Levels are single bits, and a record reaches a sink
 * when its bit is in the sink's mask. Several tests therefore use high bits of their own, from 256
 * up, which the default LogCapture mask of 127 doesn't cover. Sinks that write to a test's local
 * records are removed again when that test ends, while the LogCapture sink is meant to stay. The
 * remaining tests look at single events, failed checks, the version banner and the state before an
 * entry exists.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kosu/diag/logger.h"
#include "kosu/entry.h"
#include "log_capture.h"

using kosu::diag::Logger;
using kosu::diag::LoggerEvent;

namespace {

struct SinkLog {
    std::vector<std::tuple<int, std::string, std::string, int, std::string>> records;  // level, fn, file, line, text
};

// The sink keeps the bare pointer, so the log must stay alive for as long as a record can still
// reach the sink. No formatter is set here; a test that needs one adds it to the returned info.
Logger::SinkInfo recordingSink(int mask, SinkLog* log) {
    Logger::SinkInfo info;
    info.mask = mask;
    info.sink = [log](const LoggerEvent& e, const std::string& text) {
        log->records.emplace_back(e.GetLevel(), e.GetFunction(), e.GetFile(), e.GetLine(), text);
    };
    return info;
}

// The logger is one for the process: each test removes the sinks it registered when it ends,
// since they write to the test's own records.
class LoggerSinks : public ::testing::Test {
protected:
    void TearDown() override { Logger::GetInstance()->RemoveSinksAfter(m_Before); }

private:
    // Read while the fixture is constructed, before the test body, so RemoveSinksAfter drops just
    // the sinks added since. Don't create the first LogCapture of the process in such a test: it
    // registers its sink only once, and TearDown would remove that sink for the rest of the run.
    std::size_t m_Before = Logger::GetInstance()->GetSinkCount();
};

}  // namespace

TEST(Logger, StatementOfADisabledLevelEvaluatesNothing) {
    kosu_test::LogCapture capture;  // mask 127: bit 128 stays off
    int evaluated = 0;
    // Counts its own calls, which shows whether the macro skips the whole streamed expression for
    // a disabled level or merely throws the result away.
    auto piece = [&] {
        ++evaluated;
        return 1;
    };
    KOSU_LOG(128, "test::Disabled") << piece();
    EXPECT_EQ(evaluated, 0);
    KOSU_LOG(2, "test::Enabled") << piece();
    EXPECT_EQ(evaluated, 1);
    ASSERT_EQ(capture.Records(2).size(), 1u);
    EXPECT_EQ(capture.Records(2)[0].function, "test::Enabled");
    EXPECT_EQ(capture.Records(2)[0].text, "1");
}

TEST_F(LoggerSinks, CombinedMaskIsTheUnionAndNamesAreUnique) {
    Logger* logger = Logger::GetInstance();
    SinkLog a, b, c;
    // Sinks registered earlier may already contribute bits, so the masks below are compared
    // relative to this value.
    int before = logger->GetMask();
    ASSERT_TRUE(logger->AddSink(recordingSink(256, &a), "unique-a"));
    EXPECT_EQ(logger->GetMask(), before | 256);
    // Same non-empty name again: refused, mask unchanged, sink never called.
    EXPECT_FALSE(logger->AddSink(recordingSink(512, &b), "unique-a"));
    EXPECT_EQ(logger->GetMask(), before | 256);
    // Empty names never collide.
    EXPECT_TRUE(logger->AddSink(recordingSink(1024, &c), ""));
    EXPECT_TRUE(logger->AddSink(recordingSink(1024, &c), ""));
    EXPECT_EQ(logger->GetMask(), before | 256 | 1024);
    KOSU_LOG(512, "test::Refused") << "x";
    EXPECT_TRUE(b.records.empty());
    KOSU_LOG(1024, "test::Twice") << "y";
    // Both unnamed sinks write to c, so one statement leaves two records.
    EXPECT_EQ(c.records.size(), 2u);
}

TEST_F(LoggerSinks, BannerGoesOnlyToTheNewSinkWithTheNoticeBit) {
    Logger* logger = Logger::GetInstance();
    SinkLog notice, errors;
    // Mask 3 is 1 | 2 and lacks the banner's level 8, while 15 is 1 | 2 | 4 | 8 and includes it.
    ASSERT_TRUE(logger->AddSink(recordingSink(3, &errors), "banner-errors"));
    EXPECT_TRUE(errors.records.empty());
    ASSERT_TRUE(logger->AddSink(recordingSink(15, &notice), "banner-notice"));
    // Nothing has been logged yet; this record comes from AddSink itself.
    ASSERT_EQ(notice.records.size(), 1u);
    auto [level, fn, file, line, text] = notice.records[0];
    EXPECT_EQ(level, 8);
    EXPECT_EQ(fn, "");
    EXPECT_EQ(file, "");
    EXPECT_EQ(line, 0);
    EXPECT_EQ(text, kosu::GetVersionString());
    EXPECT_TRUE(errors.records.empty());
    KOSU_LOG(2, "test::After") << "e";
    // Level 2 is in both masks: the notice sink now holds the banner plus this record, the error
    // sink this record alone.
    EXPECT_EQ(notice.records.size(), 2u);
    EXPECT_EQ(errors.records.size(), 1u);
}

TEST(Logger, RemovedSinksGetNothingAndTheirNamesAndLevelsAreFree) {
    Logger* logger = Logger::GetInstance();
    const std::size_t before = logger->GetSinkCount();
    const int mask = logger->GetMask();
    // The bit must be free at the start, otherwise the mask could not show that removal gives it
    // back.
    ASSERT_EQ(mask & 8192, 0);
    SinkLog kept, removed;
    ASSERT_TRUE(logger->AddSink(recordingSink(8192, &removed), "removed-once"));
    ASSERT_TRUE(logger->AddSink(recordingSink(8192, &removed), ""));
    logger->RemoveSinksAfter(before);
    EXPECT_EQ(logger->GetSinkCount(), before);
    EXPECT_EQ(logger->GetMask(), mask);
    KOSU_LOG(8192, "test::Gone") << "x";
    EXPECT_TRUE(removed.records.empty());
    ASSERT_TRUE(logger->AddSink(recordingSink(8192, &kept), "removed-once")) << "the name is free again";
    KOSU_LOG(8192, "test::Kept") << "y";
    EXPECT_EQ(kept.records.size(), 1u);
    EXPECT_TRUE(removed.records.empty());
    // There is no fixture to clean up here, and the last sink points at the local kept.
    logger->RemoveSinksAfter(before);
}

TEST(Logger, VersionBannerHasTheLibrarySetForm) {
    std::string banner = kosu::GetVersionString();
    const std::string head = "VemiraPlatformLibs v2.2.6.0 (";
    ASSERT_EQ(banner.compare(0, head.size(), head), 0) << banner;
    auto at = banner.find(" @ ");
    auto close = banner.find("). Built on: ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    EXPECT_GT(at, head.size());  // a branch name
    // The 3 skips " @ ", leaving what stands before the closing bracket: seven lowercase hex
    // digits.
    std::string commit = banner.substr(at + 3, close - at - 3);
    EXPECT_EQ(commit.size(), 7u);
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string::npos) << commit;
    // "). Built on: " is 13 characters long, so this starts at the first digit of the year.
    std::string when = banner.substr(close + 13);
    ASSERT_EQ(when.size(), 19u) << when;  // YYYY-MM-DD hh:mm:ss
    for (std::size_t i : {4u, 7u}) EXPECT_EQ(when[i], '-');
    EXPECT_EQ(when[10], ' ');
    for (std::size_t i : {13u, 16u}) EXPECT_EQ(when[i], ':');
}

TEST_F(LoggerSinks, FormatterResultIsTheSinkText) {
    SinkLog log;
    Logger::SinkInfo info = recordingSink(2048, &log);
    info.formatter = [](const LoggerEvent& e) { return std::string(e.GetFunction()) + " - " + e.GetText(); };
    ASSERT_TRUE(Logger::GetInstance()->AddSink(info, "formatted"));
    // Write adds no blank, while << puts one before the 5. The formatter sees the finished text,
    // and what it returns is what the sink receives.
    KOSU_LOG(2048, "ns::Cls::Fn").Write("Cannot open") << 5;
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(std::get<4>(log.records[0]), "ns::Cls::Fn - Cannot open 5");
}

TEST_F(LoggerSinks, RecordLoggedFromInsideASinkIsDroppedButOtherThreadsAreDelivered) {
    SinkLog log;
    std::atomic<bool> inner{false};
    std::thread other;
    Logger::SinkInfo info;
    info.mask = 4096;
    info.sink = [&](const LoggerEvent& e, const std::string& text) {
        log.records.emplace_back(e.GetLevel(), e.GetFunction(), "", 0, text);
        // Only the outer record may take this branch. If "other" took it too, a new thread would
        // be assigned over one that is still joinable, which terminates the process.
        if (text == "outer") {
            KOSU_LOG(4096, "test::Inner") << "inner";  // same thread: dropped
            inner = true;
            other = std::thread([] { KOSU_LOG(4096, "test::Other") << "other"; });
        }
    };
    ASSERT_TRUE(Logger::GetInstance()->AddSink(info, "reentrant"));
    KOSU_LOG(4096, "test::Outer") << "outer";
    // The thread starts after "outer" is stored and is joined before the records are read, so the
    // vector needs no lock and the order is fixed. The join stays outside the sink so that the
    // outer call never waits for a thread that is itself logging.
    other.join();
    // Shows that the nested statement was reached, so its missing record means it was dropped.
    ASSERT_TRUE(inner);
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(std::get<4>(log.records[0]), "outer");
    EXPECT_EQ(std::get<4>(log.records[1]), "other");
}

TEST(Logger, PiecesAreSeparatedByOneBlankOnlyAfterText) {
    LoggerEvent a(2, "f", "file", 1);
    a << "x" << 1 << -2 << 3u << 4LL;
    EXPECT_EQ(a.GetText(), "x 1 -2 3 4");

    LoggerEvent b(2, "f", "file", 1);
    b.Write("");
    // An empty piece doesn't count as text, so the next << adds no leading blank.
    EXPECT_FALSE(b.HasText());
    b << "first";
    EXPECT_EQ(b.GetText(), "first");

    LoggerEvent c(2, "f", "file", 1);
    // Write glues its pieces together, and true comes out as 1: "glued", "text", "7", "1". Only
    // the << after it brings a blank.
    c.Write("glued").Write("text").Write(7).Write(true);
    c << "sep";
    EXPECT_EQ(c.GetText(), "gluedtext71 sep");

    // A moved record keeps its text and its state.
    LoggerEvent d(std::move(c));
    EXPECT_EQ(d.GetText(), "gluedtext71 sep");
    EXPECT_TRUE(d.HasText());
}

TEST(Logger, FailedChecksHaveTheExpectedForms) {
    kosu_test::LogCapture capture;
    int res = 0;
    // A failed comparison logs the message, both operands as written in the source and then their
    // values, here 0 vs 0.
    KOSU_CHECK_CMP(res, >, 0, "test::Cmp", "MultiByteToWideChar return must be greater than 0");
    bool ready = false;
    KOSU_CHECK(ready, "test::Plain", "Not ready");
    int fine = 3;
    KOSU_CHECK_CMP(fine, >, 0, "test::Holds", "never logged");
    auto checks = capture.Records(64);
    // Two of the three checks fail; 3 > 0 holds and logs nothing.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].function, "test::Cmp");
    EXPECT_EQ(checks[0].text, "MultiByteToWideChar return must be greater than 0 (Expected: (res) > (0), actual: 0 vs 0)");
    EXPECT_EQ(checks[1].text, "Not ready (Expected: ready)");
}

TEST(Logger, RecordTimeIsTheSystemClockIn100NanosecondTicks) {
    // The two clock readings enclose the constructor, which shows that an event takes its time
    // when it is created.
    auto before = kosu::diag::SystemTimeTicks();
    LoggerEvent e(2, "f", "file", 1);
    auto after = kosu::diag::SystemTimeTicks();
    EXPECT_GE(e.GetTime(), before);
    EXPECT_LE(e.GetTime(), after);
    // 2020-01-01 00:00 UTC in ticks since 1970.
    EXPECT_GT(e.GetTime(), 15778368000000000LL);
}

TEST(Entry, GetKosuIsEmptyBeforeAnEntryExists) {
    // Both checks rely on nothing in this process having created an entry before this test runs.
    EXPECT_EQ(kosu::GetKosu(), nullptr);
    EXPECT_EQ(kosu::detail::EntryHolderState().createCount.load(), 0);
}
