#include "updrift/Log.h"

#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

using namespace updrift;
using ::testing::ElementsAre;

namespace {

// Collects rendered lines so tests can read what a registered listener wrote.
class CollectingListener : public F2PBaseLogListener {
public:
    explicit CollectingListener(std::vector<int> layout) {
        SetLayout(std::move(layout));
        SetLevelThreshold(3);
        SetDetailThreshold(3);
    }
    ~CollectingListener() override { Detach(); }
    void Write(const std::string& text) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(text);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// True when `text` matches `pattern`, where '#' in the pattern stands for any digit.
bool MatchesDigits(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
    }
    return true;
}

F2PLogMessage Record(int level, const std::string& message) {
    F2PLogMessage r;
    r.level = level;
    r.message = message;
    r.sourceName = r.sourceDisplayName = "UnName_0";
    r.function = "Updrift::RunUpdate";
    r.location = "Updrift.cpp:12\n";
    r.time = 0;
    return r;
}

}  // namespace

TEST(UpdaterLog, UpdaterLayoutRendersLevelTimeSourceFunctionMessage) {
    CollectingListener l({5, 7, 0, 2, 9});
    std::string line = l.Render(Record(3, "Call update with A B"));
    EXPECT_TRUE(MatchesDigits(line, " INFO ##:##:## UnName_0 Updrift::RunUpdate Call update with A B\n"))
        << line;
    EXPECT_EQ(l.Render(Record(2, "x")).rfind(" WARN ", 0), 0u);
}

TEST(UpdaterLog, EveryLayoutCode) {
    F2PLogMessage r = Record(7, "msg");
    r.clock = 12345;
    r.sequence = 42;
    r.detail = 1;
    r.sourceName = "src";
    r.sourceDisplayName = "shown";
    CollectingListener l({0, 1, 2, 3, 4, 5, 8, 9, 10, 99});
    EXPECT_EQ(l.Render(r), " shown Updrift.cpp:12\n Updrift::RunUpdate src lvl=1 UNKNOWN ms:345 msg ID=42\n");
    CollectingListener date({6});
    EXPECT_TRUE(MatchesDigits(date.Render(r), " ####-##-##\n"));
}

TEST(UpdaterLog, ThresholdsDropDebugAndDetail) {
    CollectingListener l({9});
    l.ProcessMessage(Record(4, "debug"));
    F2PLogMessage detailed = Record(3, "detailed");
    detailed.detail = 4;
    l.ProcessMessage(detailed);
    l.ProcessMessage(Record(0, "crit"));
    EXPECT_THAT(l.lines(), ElementsAre(" crit\n"));
}

TEST(UpdaterLog, RecordsGoThroughTheManagerInOrder) {
    CollectingListener l({3, 2, 9});
    F2PLogManager::Get().Register(&l);
    F2PLogSource source("Tester");
    UPD_LOG(source, LOG_INFO, "first " << 1);
    UPD_LOG(source, LOG_WARN, "second");
    UPD_LOG(source, LOG_DEBUG, "hidden");
    AddLog("x.cpp:1\n", "third\n", F2PLogManager::Get().General(), LOG_INFO, "progress_cb_func");
    F2PLogManager::Get().Flush();
    EXPECT_THAT(l.lines(),
                ElementsAre(" Tester UpdaterLog_RecordsGoThroughTheManagerInOrder_Test::TestBody first 1\n",
                            " Tester UpdaterLog_RecordsGoThroughTheManagerInOrder_Test::TestBody second\n",
                            " General progress_cb_func third\n"));
}

TEST(UpdaterLog, UnnamedSourcesCountUpAndUninitialisedSourceComplains) {
    F2PLogSource a, b;
    auto number = [](const F2PLogSource& s) {
        EXPECT_EQ(s.name().rfind("UnName_", 0), 0u) << s.name();
        return std::stoi(s.name().substr(7));
    };
    EXPECT_EQ(number(b), number(a) + 1);
    EXPECT_EQ(a.displayName(), a.name());

    F2PLogSource none = F2PLogSource::Uninitialised("none");
    testing::internal::CaptureStdout();
    UPD_LOG(none, LOG_INFO, "dropped");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Call AddLog on uninitialized F2PLogSource ");
}

TEST(UpdaterLog, FileListenerAppendsCrLfAndABlankLine) {
    mwk_test::TempDir dir;
    std::string path = (dir / "updater.log").string();
    F2PFileLogListener file(path);
    file.SetLayout({5, 9});
    file.ProcessMessage(Record(3, "one"));
    file.ProcessMessage(Record(2, "two"));
    EXPECT_EQ(mwk_test::readFile(path), " INFO one\r\n\r\n WARN two\r\n\r\n");

    // A symbolic link in place of the log is not followed.
    std::string target = (dir / "elsewhere").string();
    std::string link = (dir / "linked.log").string();
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    F2PFileLogListener linked(link);
    linked.ProcessMessage(Record(3, "one"));
    struct stat st {};
    EXPECT_NE(stat(target.c_str(), &st), 0);
}

TEST(UpdaterLog, OverlongRecordIsCutWithAWarning) {
    CollectingListener l({9});
    testing::internal::CaptureStdout();
    l.ProcessMessage(Record(3, std::string(300000, 'a')));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " WARNING on render message ");
    ASSERT_EQ(l.lines().size(), 1u);
    EXPECT_EQ(l.lines()[0].size(), F2PBaseLogListener::kRenderBufferSize - 1);
}

TEST(UpdaterLog, QualifiedFunctionNames) {
    EXPECT_EQ(QualifiedFunctionName("bool Updrift::RunUpdate(const string&, const string&)"), "Updrift::RunUpdate");
    EXPECT_EQ(QualifiedFunctionName("int progress_cb_func(void*, double, double, double, double)"), "progress_cb_func");
    EXPECT_EQ(QualifiedFunctionName("std::__cxx11::basic_string<char> Updrift::GetUpdateFrom(std::string)"),
              "Updrift::GetUpdateFrom");
    EXPECT_EQ(QualifiedFunctionName("bool updrift::Updrift::RunUpdate(const string&)"), "Updrift::RunUpdate");
    EXPECT_EQ(LogLocation("/a/b/UpdriftCommonFunk.cpp", 77), "UpdriftCommonFunk.cpp:77\n");
}
