/*
 * Checks the download manager from outside: what its operations answer before Init, how posted
 * events reach a handler, what Init sets up, and how an entry hands out a substitute manager. In
 * the pump tests events go into a queue through PostEvent or the progress calls, and each Update
 * delivers at most one to the RecordingHandler and returns whether more are waiting. The same
 * Update also drives the item manager's tick unless progress is stopped. Except in the Init test,
 * the real manager is never initialized, so the pump is shown to work without Init.
 */
#include <gtest/gtest.h>

#include <functional>

#include "dm_test_support.h"
#include "downloadmgr/DownloadManager.h"
#include "log_capture.h"
#include "test_support.h"

using namespace downloadmgr;
using dm_test::RecordingHandler;
using kosu::diag::LL_CHECK;
using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;

namespace {

// The comma expression exists for its call; the true only gives the variable a value. Initializers
// in one file run in order, so the folders are switched before the tests below are even
// registered.
[[maybe_unused]] const bool g_download_manager_folders = (mwk_test::UsePrivateDataFolders(), true);

// The tests need the concrete class for PostEvent, GetItemManager and GetState. The cast gives
// null if the factory ever returns another type, and the first use in a test would then fail.
std::shared_ptr<DownloadManager> MakeManager() {
    return std::dynamic_pointer_cast<DownloadManager>(CreateDownloadManager());
}

// Records with the level and the operation's name.
std::vector<kosu_test::Record> RecordsOf(const kosu_test::LogCapture& log, int level, const std::string& function) {
    std::vector<kosu_test::Record> out;
    for (auto& r : log.Records(level))
        if (r.function == function) out.push_back(r);
    return out;
}

TEST(DownloadManagerGuards, OperationsBeforeInitLogAndGiveTheNeutralResult) {
    auto manager = MakeManager();
    struct Case {
        const char* operation;
        std::function<bool(IDownloadManager&)> neutral;  // runs the operation; true when its result is neutral
    };
    // Void operations have no result to judge, so their lambdas make the call and yield true after
    // the comma; for them only the log checks below count. DownloadUpdates and GetItemSize are
    // left out because they report differently and are checked after the loop.
    const Case cases[] = {
        {"DownloadItem", [](IDownloadManager& m) { return !m.DownloadItem("a"); }},
        {"InstallItem", [](IDownloadManager& m) { return !m.InstallItem("a"); }},
        {"CheckUpdates", [](IDownloadManager& m) { return m.CheckUpdates(), true; }},
        {"InstallUpdates", [](IDownloadManager& m) { return !m.InstallUpdates(); }},
        {"GetUpdatesSize", [](IDownloadManager& m) { return m.GetUpdatesSize() == 0; }},
        {"Cleanup", [](IDownloadManager& m) { return !m.Cleanup(); }},
        {"CancelItemDownloading", [](IDownloadManager& m) { return m.CancelItemDownloading("a", true), true; }},
        {"CancelAllDownloads", [](IDownloadManager& m) { return m.CancelAllDownloads(true), true; }},
        {"GetListOfDownloadedItems", [](IDownloadManager& m) { return m.GetListOfDownloadedItems().empty(); }},
        {"GetListOfInstalledItems", [](IDownloadManager& m) { return m.GetListOfInstalledItems().empty(); }},
        {"IsDownloadingCompleted", [](IDownloadManager& m) { return !m.IsDownloadingCompleted("a"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // A new capture for each operation keeps the counts below from including records of the
        // previous one.
        kosu_test::LogCapture log;
        EXPECT_TRUE(c.neutral(*manager));
        std::string function = std::string("downloadmgr::DownloadManager::") + c.operation;
        auto errors = RecordsOf(log, LL_ERROR, function);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, "Not initialized");
        // The error has to be the only record, so an operation that went on past its guard and
        // logged more would fail here.
        EXPECT_EQ(log.Records().size(), 1u);
    }
    kosu_test::LogCapture log;
    // Unlike the operations in the table, this one refuses without logging anything.
    EXPECT_FALSE(manager->DownloadUpdates());
    EXPECT_TRUE(log.Records().empty());

    EXPECT_EQ(manager->GetItemSize("x"), 0u);
    // GetItemSize reports through a failed check instead of an error. The text is searched for the
    // message and for the failed condition separately, so whatever else the check adds to it
    // doesn't matter.
    auto checks = RecordsOf(log, LL_CHECK, "downloadmgr::DownloadManager::GetItemSize");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_NE(checks[0].text.find("Can't work while not initialized"), std::string::npos);
    EXPECT_NE(checks[0].text.find("m_ItemManager.IsInitialized()"), std::string::npos);
}

TEST(DownloadManagerQueries, AnUnknownProcessTypeGivesNothing) {
    auto manager = MakeManager();
    // A value outside the process types the manager handles, to reach the fallback of each query.
    auto other = static_cast<ProcessType>(2);
    Progress progress = manager->GetProgress("", other);
    EXPECT_EQ(progress.progress, 0.0f);
    EXPECT_EQ(progress.done, 0u);
    EXPECT_EQ(progress.total, 0u);
    EXPECT_FALSE(manager->IsBusy(other));
    EXPECT_TRUE(manager->GetPendingItems(other).empty());
    std::uint32_t option = 7;
    manager->SetOption(option);
    EXPECT_EQ(manager->GetOption(), 7u);
}

TEST(DownloadManagerPump, InternalUpdateCodesReachTheHandlerAsPublicOnes) {
    auto manager = MakeManager();
    auto handler = std::make_shared<RecordingHandler>();
    manager->SetEventHandler(handler);
    struct Case {
        int posted;
        int delivered;
        // Whether the item id survives the translation. The three error codes arrive with an empty
        // id, while the content version and attribute pass through in every row.
        bool keepsItem;
    };
    const Case cases[] = {
        {MESSAGE_INTERNAL_UPDATE_DOWNLOAD_STARTED, MESSAGE_DOWNLOAD_STARTED, true},
        {MESSAGE_INTERNAL_UPDATE_DOWNLOAD_COMPLETED, MESSAGE_DOWNLOAD_COMPLETED, true},
        {MESSAGE_INTERNAL_UPDATE_DOWNLOAD_ERROR, ERROR_DOWNLOAD, false},
        {MESSAGE_INTERNAL_UPDATE_NOT_ENOUGH_FREE_SPACE, ERROR_NOT_ENOUGH_FREE_SPACE, false},
        {MESSAGE_INTERNAL_UPDATE_INSTALL_STARTED, MESSAGE_INSTALL_STARTED, true},
        {MESSAGE_INTERNAL_UPDATE_INSTALL_COMPLETED, MESSAGE_INSTALL_COMPLETED, true},
        {MESSAGE_INTERNAL_UPDATE_INSTALL_ERROR, ERROR_INSTALL, false},
        {MESSAGE_CUR_CONTENT_LIST_LOADED, MESSAGE_CUR_CONTENT_LIST_LOADED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EventCodeName(c.posted));
        // The manager and handler are shared by all rows, so the list is emptied for the size
        // check to count this row's event alone.
        handler->events.clear();
        manager->PostEvent(EventInfo{c.posted, "2", "X", "a"});
        // False because the single posted event was taken and the queue is empty again.
        EXPECT_FALSE(manager->Update());
        ASSERT_EQ(handler->events.size(), 1u);
        const auto& e = handler->events[0];
        EXPECT_EQ(e.code, c.delivered);
        EXPECT_EQ(e.contentVersion, "2");
        EXPECT_EQ(e.itemId, c.keepsItem ? "X" : "");
        EXPECT_EQ(e.attribute, "a");
        EXPECT_EQ(e.manager, manager.get());
    }
}

TEST(DownloadManagerPump, StoppedProgressDeliversItsEventsButDoesNotTick) {
    auto manager = MakeManager();
    auto handler = std::make_shared<RecordingHandler>();
    manager->SetEventHandler(handler);
    const ItemManager& items = manager->GetItemManager();

    // An empty queue still ticks.
    EXPECT_FALSE(manager->Update());
    EXPECT_EQ(items.GetTickCount(), 1u);
    EXPECT_TRUE(handler->events.empty());

    // Each call queues its own event even though progress is already stopped, so three calls need
    // three Updates, which return true, true and false.
    manager->StopProgress();
    manager->StopProgress();
    manager->StopProgress();
    EXPECT_TRUE(handler->events.empty());  // posting never delivers
    EXPECT_TRUE(manager->Update());
    EXPECT_TRUE(manager->Update());
    EXPECT_FALSE(manager->Update());
    EXPECT_EQ(handler->Codes(), (std::vector<int>{MESSAGE_PROGRESS_STOPPED, MESSAGE_PROGRESS_STOPPED,
                                                  MESSAGE_PROGRESS_STOPPED}));
    // Still 1 after three more Updates: events are delivered while stopped, but the tick is held
    // back.
    EXPECT_EQ(items.GetTickCount(), 1u);

    manager->ResumeProgress();
    // One call does both here: it delivers the resumed event and ticks again, taking the count
    // from 1 to 2. The next call finds no event and ticks to 3.
    EXPECT_FALSE(manager->Update());
    EXPECT_EQ(handler->events.back().code, MESSAGE_PROGRESS_RESUMED);
    EXPECT_EQ(items.GetTickCount(), 2u);
    EXPECT_FALSE(manager->Update());
    EXPECT_EQ(items.GetTickCount(), 3u);
}

TEST(DownloadManagerPump, OneEventPerCallInPostingOrderAndNoneLostToTheHandler) {
    auto manager = MakeManager();
    // Without a handler the event is consumed.
    manager->PostEvent(EventInfo{MESSAGE_DOWNLOAD_STARTED, "1", "lost", ""});
    EXPECT_FALSE(manager->Update());

    auto handler = std::make_shared<RecordingHandler>();
    // What the handler posts comes with the next call.
    handler->onEvent = [&](const std::shared_ptr<IDownloadManager>&) {
        // The size is 1 only during the first delivery, so "late" is posted once. The handler's
        // lock is held at this point, which works because PostEvent only queues.
        if (handler->events.size() == 1) manager->PostEvent(EventInfo{MESSAGE_INSTALL_STARTED, "1", "late", ""});
    };
    manager->SetEventHandler(handler);
    manager->PostEvent(EventInfo{MESSAGE_DOWNLOAD_STARTED, "1", "first", ""});
    manager->PostEvent(EventInfo{MESSAGE_DOWNLOAD_COMPLETED, "1", "second", ""});
    // Delivers "first", during which "late" joins the queue behind "second". That leaves two, then
    // one, then none, hence true, true, false. The earlier "lost" event doesn't show up, as it was
    // consumed before a handler was set.
    EXPECT_TRUE(manager->Update());
    ASSERT_EQ(handler->events.size(), 1u);
    EXPECT_TRUE(manager->Update());
    EXPECT_FALSE(manager->Update());
    ASSERT_EQ(handler->events.size(), 3u);
    EXPECT_EQ(handler->events[0].itemId, "first");
    EXPECT_EQ(handler->events[1].itemId, "second");
    EXPECT_EQ(handler->events[2].itemId, "late");
}

TEST(DownloadManagerInit, CreatesTheFoldersSetsTheStateFileAndLogsItsSettings) {
    mwk_test::TempDir dir;
    auto manager = MakeManager();
    // None of these folders or their parents exist yet, so Init has to create whole chains such as
    // a/b/download.
    Folders folders{(dir / "a/b/download").string(), (dir / "c/install").string(), (dir / "d/e/f/cache").string()};
    kosu_test::LogCapture log;
    manager->Init("http://127.0.0.1:1", ClientInfo{"pasturo", "en", "1.0.10"}, folders, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/download"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "c/install"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "d/e/f/cache"));
    // The state file and its temporary neighbour both belong in the download folder, not in the
    // install or cache one.
    EXPECT_EQ(manager->GetState().GetPath(), folders.downloadFolder.Join("config.xml"));
    EXPECT_EQ(manager->GetState().GetTmpPath(), folders.downloadFolder.Join("config.xml.tmp"));
    auto info = RecordsOf(log, LL_INFO, "downloadmgr::DownloadManager::Init");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].text,
              "(_url = http://127.0.0.1:1) (_clientInfo.clientName = pasturo) (_clientInfo.clientLocale = en) "
              "(_clientInfo.clientVersion = 1.0.10)");
    // Init was given 0 as its last argument, yet the count is 1.
    EXPECT_EQ(manager->GetItemManager().GetMaxBlocksCount(), 1u);  // at least one block
}

TEST(DownloadManagerEntry, ATestEntryHandsOutAFake) {
    auto fake = std::make_shared<dm_test::FakeDownloadManager>();
    // Must stay in scope while GetKosu is used; its end clears the holder, so the entry and its
    // hold on the fake don't outlast the test.
    dm_test::ScopedEntry entry(std::make_shared<dm_test::TestEntry>(nullptr, fake));
    std::shared_ptr<IDownloadManager> handed = kosu::GetKosu()->GetDownloadManager(true);
    ASSERT_EQ(handed, fake);
    // Set before the call, as gMock requires. WillOnce also demands exactly one call, which is
    // verified when the fake is destroyed.
    EXPECT_CALL(*fake, IsUpdateInProgress()).WillOnce(::testing::Return(true));
    EXPECT_TRUE(handed->IsUpdateInProgress());
}

}  // namespace
