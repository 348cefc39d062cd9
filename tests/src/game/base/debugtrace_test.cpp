// The game's trace lines: time stamps from the tick count, the cut of long texts, the
// platform logger's records bridged under "KOSU", and the trace file's safety.
#include "src/game/base/debugtrace.h"

#include "kosu/diag/logger.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Checks the game's trace lines by catching what reaches the debugger output, or by reading the
// trace file back. A TraceCapture must be alive before the call under test, because its hook
// collects lines just while it lives. The output hook and the output path are process-wide, so the
// tests put them back. The comma expression lets this constant's initializer choose private data
// folders before a test runs.
[[maybe_unused]] const bool g_debugtrace_folders = (mwk_test::UsePrivateDataFolders(), true);

// Collects every debugger output text while it lives.
struct TraceCapture {
    // The hook runs on whichever thread writes a trace line, so both it and Take hold this lock
    // around lines.
    std::mutex lock;
    std::vector<std::string> lines;
    TraceCapture() {
        compat::SetDebugOutputHook([this](const char* text) {
            std::lock_guard<std::mutex> g(lock);
            lines.emplace_back(text);
        });
    }
    // The hook holds this object's address, so it has to be gone before the members are destroyed.
    ~TraceCapture() { compat::SetDebugOutputHook(nullptr); }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(lock);
        // Moving the vector out leaves lines empty, so a second Take returns just what arrived
        // since the first.
        return std::move(lines);
    }
};

TEST(DebugTrace, StampsHoursPastADayFromTheTickCount) {
    // 90061001 ms is 90000 s (25 hours) plus 61 s plus 1 ms; the hours run on past 24 instead of
    // wrapping to 01.
    EXPECT_EQ(game::FormatDebugTraceLine(90061001ul, "TAG", "text"), "25:01:01.001 TAG text\n");
    EXPECT_EQ(game::FormatDebugTraceLine(0, "A", ""), "00:00:00.000 A \n");

    std::vector<std::string> lines;
    {
        // The manual clock counts in microseconds, hence the tick count times 1000.
        compat::ManualClock clock(90061001ull * 1000);
        TraceCapture capture;
        game::DebugTrace("CNetworkProfile send:", "Request 0x1, command: 2");
        lines = capture.Take();
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "25:01:01.001 CNetworkProfile send: Request 0x1, command: 2\n");
}

TEST(DebugTrace, ATextPastTheLineIsCutWithoutFailing) {
    TraceCapture capture;
    std::string big(40000, 'x');
    game::DebugTrace("T", big.c_str());
    auto lines = capture.Take();
    ASSERT_EQ(lines.size(), 1u);
    // The cut takes the end of the line, newline included: the last characters are still text.
    EXPECT_EQ(lines[0].size(), 16383u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 5), "xxxxx");
}

TEST(DebugTrace, PlatformErrorsArriveUnderKosuAndMilderRecordsDoNot) {
    TraceCapture capture;
    ASSERT_TRUE(game::RegisterKosuLoggerSink());
    EXPECT_FALSE(game::RegisterKosuLoggerSink()) << "one bridge only";
    KOSU_LOG(kosu::diag::LL_ERROR, "Open").Write("Cannot open");
    KOSU_LOG(kosu::diag::LL_WARNING, "Open").Write("a warning");
    // A record that is never given a text still arrives, with nothing after the dash.
    KOSU_LOG(kosu::diag::LL_ERROR, "Open");
    auto lines = capture.Take();
    ASSERT_EQ(lines.size(), 2u);
    // The first 13 characters, "HH:MM:SS.mmm" and a space, vary with the time and are skipped.
    EXPECT_EQ(lines[0].substr(13), "KOSU Open - Cannot open\n");
    EXPECT_EQ(lines[1].substr(13), "KOSU Open - \n");
}

TEST(DebugTrace, TheTraceFileTakesWholeLinesFromManyThreadsAndNeverFollowsALink) {
    mwk_test::TempDir dir;
    compat::SetDebugOutputPath(compat::Utf8ToWide((dir / "trace.log").string()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            std::string text(200, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i) game::DebugTrace("T", text.c_str());
        });
    for (auto& th : threads) th.join();
    std::istringstream in(dir.read("trace.log"));
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        // 13 for the stamp and its space, 2 for "T ", 200 for the text; getline has dropped the
        // newline.
        ASSERT_EQ(line.size(), 13u + 2u + 200u) << line;
        // The text starts at 15 and repeats one letter per thread, so a second letter means two
        // lines were mixed.
        EXPECT_EQ(line.find_first_not_of(line.back(), 15), std::string::npos) << "interleaved: " << line;
    }
    EXPECT_EQ(count, 800);

    dir.write("target.txt", "keep");
    std::filesystem::create_symlink(dir / "target.txt", dir / "link.log");
    compat::SetDebugOutputPath(compat::Utf8ToWide((dir / "link.log").string()));
    game::DebugTrace("T", "through a link");
    EXPECT_EQ(dir.read("target.txt"), "keep");
    // The path outlives this test, so it is emptied before the temporary folder goes away.
    compat::SetDebugOutputPath(L"");
}

}  // namespace
