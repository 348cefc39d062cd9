/*
 * Exercises the process-wide entry object, whose creations and destructions are counted: it exists
 * while the count is above zero. The entry makes its services on request, and at shutdown it logs
 * those that somebody else still holds. The tests read these reports through a log capture, so
 * what a test still holds when it calls DestroyKosu() decides which lines appear. The count is
 * shared by all tests in the process, so each one has to bring it back to zero.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "downloadmgr/DownloadManager.h"
#include "filedownloader/DownloadManager.h"
#include "kosu/entry_impl.h"
#include "kosu/env_info.h"
#include "kosu/filesystem/file_manager.h"
#include "leaderboard/service.h"
#include "log_capture.h"
#include "netlib/session_manager.h"
#include "profilelib/sync_server_client.h"

using kosu::DestroyKosu;
using kosu::GetKosu;
using kosu::detail::CreateKosu;
using kosu::detail::EntryHolderState;
using kosu::diag::LL_CHECK;
using kosu::diag::LL_ERROR;

namespace {

// The count may be negative, after more destroys than creates.
int Count() { return EntryHolderState().createCount.load(); }

TEST(EntryLifeCycle, CreateAndDestroyAreCountedInPairs) {
    kosu_test::LogCapture log;
    ASSERT_EQ(GetKosu(), nullptr);
    CreateKosu();
    // Only the raw address is kept. A shared pointer held across the last destroy would be
    // reported as an error, and the check for an empty error log below would fail.
    auto first = GetKosu().get();
    ASSERT_NE(first, nullptr);
    CreateKosu();
    EXPECT_EQ(GetKosu().get(), first);
    DestroyKosu();
    EXPECT_EQ(GetKosu().get(), first);
    DestroyKosu();
    EXPECT_EQ(GetKosu(), nullptr);
    EXPECT_TRUE(log.Records(LL_ERROR).empty());

    // Surplus destroys: the first is silent, the next one says so; creates first pay them back.
    DestroyKosu();
    EXPECT_EQ(Count(), -1);
    EXPECT_TRUE(log.Records(LL_ERROR).empty());
    // This takes the count from -1 to -2, and only now is an error logged.
    DestroyKosu();
    EXPECT_TRUE(log.Has("DestroyKosu() was called more times than CreateKosu()", LL_ERROR));
    CreateKosu();
    CreateKosu();
    // Two creates have brought the count from -2 back to 0, which is still no entry; the third
    // makes it 1 and creates one.
    EXPECT_EQ(GetKosu(), nullptr);
    CreateKosu();
    EXPECT_NE(GetKosu(), nullptr);
    DestroyKosu();
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(GetKosu(), nullptr);
}

TEST(EntryLifeCycle, ACopyHeldAcrossTheLastDestroyIsReportedAndOutlivesIt) {
    kosu_test::LogCapture log;
    CreateKosu();
    std::shared_ptr<kosu::Entry> held = GetKosu();
    // The session manager is requested so that it exists, then let go, which leaves the copy of
    // the entry as the only thing held across the destroy.
    auto manager = held->GetSessionManager();
    manager.reset();
    DestroyKosu();
    EXPECT_TRUE(log.Has("Destroying Kosu while holding pointer on it. Instance of Kosu will not be valid after this moment",
                        LL_ERROR));
    EXPECT_EQ(GetKosu(), nullptr);
    std::weak_ptr<kosu::Entry> watch = held;
    held.reset();
    // The test's copy was the last owner, so nothing else keeps a destroyed entry alive.
    EXPECT_TRUE(watch.expired());
    // A fresh start after a complete shut-down.
    CreateKosu();
    EXPECT_NE(GetKosu(), nullptr);
    DestroyKosu();
}

TEST(EntryServices, MadeOnFirstRequestAndKeptUntilShutdown) {
    kosu_test::LogCapture log;
    CreateKosu();
    {
        // The inner block drops the entry and every service pointer before DestroyKosu(). One of
        // them kept longer would be logged and break the last check.
        auto entry = GetKosu();
        EXPECT_EQ(entry->GetEnvInfo(), entry->GetEnvInfo());
        EXPECT_EQ(entry->GetFileManager(), entry->GetFileManager());
        EXPECT_EQ(entry->GetSessionManager(), entry->GetSessionManager());
        EXPECT_EQ(entry->GetLeaderboard(true), entry->GetLeaderboard(true));
        auto own1 = entry->GetFileDownloader(false);
        auto own2 = entry->GetFileDownloader(false);
        // With false each call gives a downloader of its own; with true the calls share one.
        EXPECT_NE(own1, own2);
        EXPECT_NE(own1, entry->GetFileDownloader(true));
        EXPECT_EQ(entry->GetFileDownloader(true), entry->GetFileDownloader(true));
        // The content download manager opens its session while the entry is making it.
        auto content = std::dynamic_pointer_cast<downloadmgr::DownloadManager>(entry->GetDownloadManager(true));
        // The cast gives access to GetContentListSession(), and a null result must stop the test
        // before it is used.
        ASSERT_TRUE(content);
        EXPECT_EQ(content, entry->GetDownloadManager(true));
        EXPECT_NE(entry->GetDownloadManager(false), content);
        ASSERT_TRUE(content->GetContentListSession());
        EXPECT_EQ(entry->GetSessionManager()->GetActiveHttpSession("ContentListManager"),
                  content->GetContentListSession());
    }
    DestroyKosu();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(log.Records(LL_CHECK).empty()) << log.Records(LL_CHECK).front().text;
}

TEST(EntryServices, ShutdownReportsServicesStillHeld) {
    kosu_test::LogCapture log;
    CreateKosu();
    // Three services stay held across the shutdown, one of each kind that is reported below; the
    // fourth is released first and must not appear.
    auto profile = GetKosu()->GetProfileLib(true);
    auto board = GetKosu()->GetLeaderboard(false);
    auto files = GetKosu()->GetFileManager();
    auto released = GetKosu()->GetProfileLib(false);
    released.reset();
    DestroyKosu();
    // "2 vs 1" are the owners: the entry and this test, where the entry alone is allowed.
    EXPECT_TRUE(log.Has("Profilelib singletone is not released (Expected: (m_ProfilelLibSingletone.use_count()) <= (1), "
                        "actual: 2 vs 1)",
                        LL_CHECK));
    EXPECT_TRUE(log.Has("FileManager singletone is not released (Expected: (m_FileManagerSingletone.use_count()) <= "
                        "(1), actual: 2 vs 1)",
                        LL_CHECK));
    // A per-call instance is checked by whether its weak pointer has expired, not by a count of
    // owners.
    EXPECT_TRUE(log.Has("Leaderboard instance is not released (Expected: itemIter->expired())", LL_CHECK));
    EXPECT_EQ(log.Records(LL_CHECK).size(), 3u);  // the released per-call client is not among them
    EXPECT_FALSE(log.Has("NetLib"));
    // What was held stays usable by its holder.
    EXPECT_EQ(profile.use_count(), 1);
    EXPECT_TRUE(files->IsExists("/"));
}

TEST(EntryServices, CurlContextComesBeforeTheSessionManagerAndGoesAfterIt) {
    kosu_test::LogCapture log;
    CreateKosu();
    std::shared_ptr<netlib::IHttpSession> session;  // outlives the manager
    {
        auto manager = GetKosu()->GetSessionManager();
        // The session is declared outside the block, so it is still alive when the manager pointer
        // goes at the end of the block.
        session = manager->CreateHttpSession("held");
        DestroyKosu();
        // The session and the manager were reported; the context was not held by anybody else.
        EXPECT_TRUE(log.Has("NetLib singletone is not released", LL_CHECK));
        EXPECT_FALSE(log.Has("NetLib global context is not released", LL_CHECK));
    }
    // Checked after the block, when the test has dropped its manager pointer but still holds the
    // session.
    EXPECT_TRUE(log.Has("HttpSession: 'held' is not released.", LL_CHECK));
}

// EXPECT_EXIT runs the block in a child process, so std::exit() does not end the test run and the
// parent's count is not touched.
TEST(EntryLifeCycleDeathTest, AnEntryNeverDestroyedIsShutDownAtExit) {
    EXPECT_EXIT(
        {
            kosu::diag::Logger::SinkInfo info;
            info.mask = LL_ERROR;
            info.sink = [](const kosu::diag::LoggerEvent&, const std::string& text) {
                // The expected text is matched against the child's stderr, so the sink has to
                // write the log there.
                std::fprintf(stderr, "%s\n", text.c_str());
            };
            kosu::diag::Logger::GetInstance()->AddSink(info, "exit-check");
            CreateKosu();
            GetKosu()->GetSessionManager();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "Kosu was not destroyed properly. Destroying it now");
}

}  // namespace
