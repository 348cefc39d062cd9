// The call-stack walkers, walking the running test's own stack.
#include "engine/core/callstack.h"

#include "../../compat/crash/frame_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <ucontext.h>
#include <vector>

using mwk::diag::CCustomStackWalker;
using mwk::diag::StackWalker;

namespace {

// Collects everything the base class reports.
class RecordingWalker : public StackWalker {
public:
    explicit RecordingWalker(int options) : StackWalker(options) {}
    std::vector<std::string> output;

protected:
    // Copies each text, so one report becomes one element and stays readable after the walker's
    // call returns.
    void OnOutput(const char* text) override { output.emplace_back(text); }
};

// Must stay out of line: the tests look for this function's name in the output, and inlining would
// remove its frame. The walk runs inside it, so the captured context still describes a live frame.
template <class Walk>
__attribute__((noinline)) void CallStackWalkFromHere(Walk&& walk) {
    ucontext_t here;
    ::getcontext(&here);
    walk(&here);
}

}  // namespace

// C linkage keeps the symbol unmangled, so tests can compare the name exactly, and noinline keeps
// it as the innermost frame with the test body directly above.
extern "C" __attribute__((noinline)) void CallStackTestInner(std::vector<char>& report, std::size_t* lines) {
    compat::crash::RefreshModules();
    // Writes straight into the caller's vector, whose size is the limit, so the report can still
    // be read after this function returns.
    compat::crash::TextBuffer text(report.data(), report.size());
    ucontext_t here;
    ::getcontext(&here);
    CCustomStackWalker walker(text);
    EXPECT_EQ(walker.GetOptions(), 63);
    EXPECT_TRUE(walker.ShowCallstack(&here, false));
    *lines = crash_test::splitLines(text.data()).size();
}

TEST(CallStack, CrashWalkerWritesOnlyFrameLinesIntoTheReport) {
    std::vector<char> report(65536);
    std::size_t lines = 0;
    CallStackTestInner(report, &lines);
    std::vector<std::string> all = crash_test::splitLines(report.data());
    ASSERT_GE(all.size(), 3u);
    // Each line has to parse as a frame, so a heading or an error message in the report would fail
    // the test.
    for (const std::string& line : all) {
        std::string module, function;
        EXPECT_TRUE(crash_test::parseFrame(line, module, function)) << line;
    }
    std::string module, function;
    ASSERT_TRUE(crash_test::parseFrame(all[0], module, function));
    EXPECT_EQ(function, "CallStackTestInner");
    EXPECT_EQ(module, "mwk_core_tests");
    ASSERT_TRUE(crash_test::parseFrame(all[1], module, function));
    // GoogleTest builds this class name from the suite and test names, so renaming the test means
    // changing this text.
    EXPECT_EQ(function, "CallStack_CrashWalkerWritesOnlyFrameLinesIntoTheReport_Test::TestBody");
}

TEST(CallStack, CrashWalkerStopsAtTheEndOfItsReport) {
    std::vector<char> report(100);
    std::size_t lines = 0;
    CallStackTestInner(report, &lines);
    std::string text = report.data();
    // 100 bytes hold 99 characters and the terminator.
    EXPECT_EQ(text.size(), 99u);
    // The first line whole, then what fits of the second.
    std::string module, function;
    ASSERT_TRUE(crash_test::parseFrame(crash_test::splitLines(text).at(0), module, function)) << text;
    EXPECT_EQ(function, "CallStackTestInner");
    // The cut-off piece of the second frame counts as a line.
    EXPECT_EQ(lines, 2u);
}

TEST(CallStack, BaseWalkerReportsModulesAndFramesAsText) {
    compat::crash::RefreshModules();
    RecordingWalker walker(StackWalker::OptionsAll);
    CallStackWalkFromHere([&](const CONTEXT* context) { EXPECT_TRUE(walker.ShowCallstack(context, false)); });
    bool module = false, frame = false;
    for (const std::string& text : walker.output) {
        // Searching backwards from position 0 can match only at the start, making this a prefix
        // test.
        if (text.rfind("mwk_core_tests:/", 0) == 0) module = true;
        // A template over a lambda keeps its mangled name, which still holds the function's.
        if (text.find("CallStackWalkFromHere") != std::string::npos) frame = true;
    }
    EXPECT_TRUE(module);
    EXPECT_TRUE(frame);

    RecordingWalker failing(StackWalker::OptionsAll);
    EXPECT_FALSE(failing.ShowCallstack(nullptr, false));
    ASSERT_EQ(failing.output.size(), 1u);
    // A null context gives false and a single message, delivered through the same OnOutput as the
    // frames.
    EXPECT_EQ(failing.output[0], "ERROR: ShowCallstack: no context\r\n");
}

TEST(CallStack, OptionsLeaveOutNamesThatWereNotAskedFor) {
    compat::crash::RefreshModules();
    RecordingWalker bare(StackWalker::RetrieveNone);
    CallStackWalkFromHere([&](const CONTEXT* context) { EXPECT_TRUE(bare.ShowCallstack(context, false)); });
    ASSERT_FALSE(bare.output.empty());
    for (const std::string& text : bare.output) {
        std::string module, function;
        // Drops the closing "\r\n" before parsing. With no options set, every text must be a
        // frame, so a module listing would fail here.
        ASSERT_TRUE(crash_test::parseFrame(text.substr(0, text.size() - 2), module, function)) << text;
        EXPECT_EQ(module, "(module-name not available)");
        EXPECT_EQ(function, "(function-name not available)");
    }
    // With symbols alone, the function is named while the module keeps its placeholder, showing
    // that the two are chosen separately.
    RecordingWalker symbols(StackWalker::RetrieveSymbol);
    CallStackWalkFromHere([&](const CONTEXT* context) { EXPECT_TRUE(symbols.ShowCallstack(context, false)); });
    std::string module, function;
    ASSERT_TRUE(crash_test::parseFrame(symbols.output.at(0).substr(0, symbols.output[0].size() - 2), module, function));
    EXPECT_EQ(module, "(module-name not available)");
    EXPECT_NE(function.find("CallStackWalkFromHere"), std::string::npos) << function;
}
