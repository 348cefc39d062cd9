// The download controller: its idle answers in the delivered game, and each of its four
// states made current through the test seam, against a fake content download manager set in
// a test platform entry, with the trace captured and the engine clock replaced.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "dm_test_support.h"
#include "item_test_support.h"
#include "engine/core/timesystem.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/content/downloadcontrollerstates.h"
#include "test_support.h"
#include "win32/debug.h"
#include "win32/time.h"

using namespace game;
using namespace downloadmgr;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
namespace fs = std::filesystem;

namespace {

// Captures the debug trace for the scope.
class DownloadControllerTraceCapture {
public:
    DownloadControllerTraceCapture() {
        compat::SetDebugOutputHook([this](const char* text) { m_Lines.push_back(text); });
    }
    ~DownloadControllerTraceCapture() { compat::SetDebugOutputHook(nullptr); }
    // Searches for a part of a line, so callers can leave out whatever the trace puts around the
    // text they look for.
    bool Has(const std::string& text) const {
        for (const auto& line : m_Lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> m_Lines;
};

class ControllerTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the fake already exists when the entry takes it,
    // and the entry is in place before the controller is created. Destruction runs the other way,
    // and the controller goes first.
    ControllerTest() : entry(std::make_shared<dm_test::TestEntry>(nullptr, fake)) {}
    // Makes the state current directly, without the controller's own choice of the next state. The
    // packs are the list that the required packs and background states work through.
    void Enter(int id, const std::list<std::string>& packs = {}) { controller->SetCurrentStateForTest(id, packs); }
    // Sends an event as the manager would, with content version 2 and no attribute. An empty item
    // id means that the event concerns the update as a whole, not a single item.
    void Event(int code, const std::string& itemId = "") { controller->OnEvent(fake, code, "2", itemId, ""); }
    // Narrows character by character, which is enough for the ASCII messages compared here.
    std::string Error() const {
        std::wstring w = controller->GetErrorMessage();
        return std::string(w.begin(), w.end());
    }
    // Takes the same ids as Enter: 1 is initialization, 2 the update, 3 the required packs and 4
    // the background work. Tests tick the state it returns themselves, so each step happens at a
    // known point.
    std::shared_ptr<DownloadControllerState> State(int id) { return controller->GetState(id); }

    // NiceMock lets calls without an expectation pass silently, so a test fails only over the
    // calls it names. Unset results are gmock's defaults: false, zero or an empty list.
    std::shared_ptr<NiceMock<dm_test::FakeDownloadManager>> fake = std::make_shared<NiceMock<dm_test::FakeDownloadManager>>();
    dm_test::ScopedEntry entry;
    std::shared_ptr<DownloadController> controller = std::make_shared<DownloadController>();
};

TEST_F(ControllerTest, WithoutACurrentStateTheControllerGivesTheIdleAnswers) {
    DownloadControllerTraceCapture trace;
    EXPECT_FALSE(controller->IsDownloading());
    EXPECT_EQ(Error(), "");
    Progress p = controller->GetProgress();
    EXPECT_EQ(p.done, 0u);
    EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(p.progress, 0.0f);
    // With no state to pass the retry to, neither a check nor a download may be started.
    EXPECT_CALL(*fake, CheckUpdates()).Times(0);
    EXPECT_CALL(*fake, DownloadUpdates()).Times(0);
    controller->RetryAfterError();
    CVersion v = controller->GetContentVersion();
    EXPECT_EQ(v.major + v.minor + v.build + v.revision, 0);

    controller->OnEvent(fake, MESSAGE_UPDATE_AVAILABLE, "2", "", "");
    EXPECT_TRUE(trace.Has("DownloadController::OnEvent Incorrect logic in DownloadController (code = 1)"));
    EXPECT_TRUE(trace.Has("DownloadController::OnEvent active state = '', code = 'MESSAGE_UPDATE_AVAILABLE', "
                          "item id = '', version = '2', attr = ''"));

    controller->AddPack("p1");
    // Adding the same pack twice leaves one entry in the pending list.
    controller->AddPack("p1");
    EXPECT_EQ(controller->GetPendingPacks(), (std::list<std::string>{"p1"}));
    EXPECT_TRUE(controller->HasPendingPacks());
    controller->RequestReload();
    EXPECT_TRUE(controller->IsReloadRequested());
    // Finishing a reload clears the request but not the pending packs, which the last check of
    // this test confirms.
    controller->OnReloadDone();
    EXPECT_FALSE(controller->IsReloadRequested());
    EXPECT_TRUE(controller->HasPendingPacks());
}

TEST_F(ControllerTest, EnteringAStateTracesTheTransfer) {
    DownloadControllerTraceCapture trace;
    Enter(DownloadController::STATE_INITIALIZATION);
    // Entering the update state is what starts the check; no tick is needed for it.
    EXPECT_CALL(*fake, CheckUpdates());
    Enter(DownloadController::STATE_UPDATE_CONTENT);
    EXPECT_TRUE(trace.Has("DownloadController State transfer from 'Initialization' to 'Updating content'"));
    // No update means no work, so the state is finished by the event itself, unlike after an
    // installation, where it waits for a tick.
    Event(MESSAGE_UPDATE_NOT_AVAILABLE);
    EXPECT_TRUE(trace.Has("active state = 'Updating content', code = 'MESSAGE_UPDATE_NOT_AVAILABLE'"));
    EXPECT_TRUE(State(2)->IsFinished());
}

TEST_F(ControllerTest, InitializationReportsAnUnreachableServerAfterTwentyOneFailures) {
    const std::string unavailable = "Content downloading server is unavailable";
    // The limit is more than 20 failures, and both kinds add to one count: 11 + 10 = 21 reports
    // the error. A list that is not found is an error at the first event, unless the manager is
    // initialised already, in which case the state finishes without one.
    struct Case {
        const char* name;
        std::vector<int> codes;
        bool initialized;
        bool error;
    } cases[] = {
            {"20 failures", std::vector<int>(20, ERROR_LOAD_CONTENT_LIST_CACHE), false, false},
            {"21 failures of both kinds", [] {
                 std::vector<int> v(11, ERROR_LOAD_CONTENT_LIST_CACHE);
                 v.insert(v.end(), 10, ERROR_DOWNLOAD_CONTENT_LIST_CACHE);
                 return v;
             }(), false, true},
            {"not found but initialised", {ERROR_DOWNLOAD_CONTENT_LIST_CACHE_NOT_FOUND}, true, false},
            {"not found", {ERROR_DOWNLOAD_CONTENT_LIST_CACHE_NOT_FOUND}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller starts with a failure count of zero, so the cases do not add up. The
        // fake is shared, and its IsInitialized answer is set again for each case.
        controller = std::make_shared<DownloadController>();
        Enter(DownloadController::STATE_INITIALIZATION);
        ON_CALL(*fake, IsInitialized()).WillByDefault(Return(c.initialized));
        for (int code : c.codes) Event(code);
        EXPECT_EQ(Error(), "") << "reported on the next tick";
        // Events only record what happened; the tick decides between an error and a finished
        // state.
        State(1)->Tick();
        EXPECT_EQ(Error(), c.error ? unavailable : "");
        EXPECT_EQ(State(1)->IsFinished(), c.initialized);
    }
    // Retrying clears the count: one more failure is not enough again.
    controller->RetryAfterError();
    // The controller is still the one from the last case, which ended in an error, so this retry
    // starts from a failed state.
    EXPECT_EQ(std::static_pointer_cast<DCInitializationState>(State(1))->GetFailCount(), 0);
    ON_CALL(*fake, IsInitialized()).WillByDefault(Return(false));
    Event(ERROR_LOAD_CONTENT_LIST_CACHE);
    State(1)->Tick();
    EXPECT_EQ(Error(), "");
}

TEST_F(ControllerTest, TheUpdateStateMapsWholeUpdateErrorsToTheirCodes) {
    // Each whole-update error has its own number in the message. The download, free space and
    // install errors occur twice: without an item id they fail the update, while with item A they
    // leave the message empty.
    const struct {
        int code;
        const char* itemId;
        const char* error;
    } cases[] = {
            {ERROR_DOWNLOAD_CONTENT_VERSION, "", "Content updating error (code=1003)"},
            {ERROR_DOWNLOAD_CONTENT_VERSION_TIMEOUT, "", "Content updating error (code=1007)"},
            {ERROR_PARSE_CONTENT_VERSION, "", "Content updating error (code=1004)"},
            {ERROR_DOWNLOAD_CONTENT_LIST, "", "Content updating error (code=1005)"},
            {ERROR_PARSE_CONTENT_LIST, "", "Content updating error (code=1006)"},
            {ERROR_DOWNLOAD, "", "Content updating error (code=1101)"},
            {ERROR_NOT_ENOUGH_FREE_SPACE, "", "Content updating error (code=1103)"},
            {ERROR_INSTALL, "", "Content updating error (code=1102)"},
            {ERROR_DOWNLOAD, "A", ""},
            {ERROR_NOT_ENOUGH_FREE_SPACE, "A", ""},
            {ERROR_INSTALL, "A", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + c.itemId);
        controller = std::make_shared<DownloadController>();
        Enter(DownloadController::STATE_UPDATE_CONTENT);
        Event(c.code, c.itemId);
        EXPECT_EQ(Error(), c.error);
    }
}

TEST_F(ControllerTest, TheUpdateStateDrivesTheUpdateThroughTheManager) {
    // Until the manager has said whether there is an update, a retry has to repeat the check, as
    // there is nothing yet to download.
    EXPECT_CALL(*fake, CheckUpdates()).Times(2);  // entering, and a retry before any answer
    Enter(DownloadController::STATE_UPDATE_CONTENT);
    Event(ERROR_DOWNLOAD_CONTENT_VERSION);
    controller->RetryAfterError();
    ::testing::Mock::VerifyAndClearExpectations(fake.get());

    {
        // The order matters here: the state first asks whether the update is already downloaded,
        // and if not, cancels the running downloads before it starts those of the update.
        // Cancelling afterwards would stop the new ones too.
        InSequence order;
        EXPECT_CALL(*fake, IsUpdateDownloaded()).WillOnce(Return(false));
        EXPECT_CALL(*fake, CancelAllDownloads(false));
        EXPECT_CALL(*fake, DownloadUpdates());
    }
    Event(MESSAGE_UPDATE_AVAILABLE);
    ::testing::Mock::VerifyAndClearExpectations(fake.get());
    // An update that was downloaded earlier goes straight to the installation.
    EXPECT_CALL(*fake, IsUpdateDownloaded()).WillOnce(Return(true));
    EXPECT_CALL(*fake, InstallUpdates());
    Event(MESSAGE_UPDATE_AVAILABLE);
    ::testing::Mock::VerifyAndClearExpectations(fake.get());

    // The completion of item A alone must not start the installation; the one expected call
    // belongs to the second event, which has no item id.
    EXPECT_CALL(*fake, InstallUpdates()).Times(1);
    Event(MESSAGE_DOWNLOAD_COMPLETED, "A");
    Event(MESSAGE_DOWNLOAD_COMPLETED);
    ::testing::Mock::VerifyAndClearExpectations(fake.get());
    // Answered: a retry downloads again.
    Event(ERROR_DOWNLOAD);
    EXPECT_CALL(*fake, DownloadUpdates());
    controller->RetryAfterError();
    ::testing::Mock::VerifyAndClearExpectations(fake.get());

    // After the installation the next tick deletes stale packs and finishes.
    mwk_test::TempDir dir;
    dir.write("a.pkg", "a");
    dir.write("old.pkg", "o");
    // The clean-up deletes files, so it is pointed at the temporary folder before the installation
    // is reported complete.
    controller->SetInstallFolderForTest(dir.path().wstring());
    // The packs to keep are worked out from the installed items and their files: A owns a.pkg, so
    // old.pkg belongs to nobody and is deleted.
    ON_CALL(*fake, GetListOfInstalledItems()).WillByDefault(Return(std::list<std::string>{"A"}));
    ON_CALL(*fake, GetItemFiles("A", false))
            .WillByDefault(Return(std::list<kosu::filesystem::Path>{kosu::filesystem::Path("a.pkg")}));
    Event(MESSAGE_INSTALL_COMPLETED);
    EXPECT_FALSE(State(2)->IsFinished());
    EXPECT_FALSE(controller->IsDownloading());
    State(2)->Tick();
    EXPECT_TRUE(State(2)->IsFinished());
    EXPECT_TRUE(fs::exists(dir / "a.pkg"));
    EXPECT_FALSE(fs::exists(dir / "old.pkg"));
}

TEST_F(ControllerTest, TheRequiredPacksStateFetchesInstallsAndRegistersMissingPacks) {
    std::vector<std::wstring> registered;
    controller->SetPackRegistrar([&](const std::wstring& p) { registered.push_back(p); });
    controller->SetInstallFolderForTest(L"/inst");
    // The three packs stand for the three starting points: have is installed, done is downloaded
    // but not installed, and new is neither. Only new needs a download.
    ON_CALL(*fake, IsItemInstalled("have")).WillByDefault(Return(true));
    ON_CALL(*fake, IsDownloadingCompleted("done")).WillByDefault(Return(true));
    EXPECT_CALL(*fake, CancelAllDownloads(false));
    EXPECT_CALL(*fake, DownloadItem("new"));
    EXPECT_CALL(*fake, DownloadItem("have")).Times(0);
    EXPECT_CALL(*fake, DownloadItem("done")).Times(0);
    Enter(DownloadController::STATE_GET_REQUIRED_PACKS, {"have", "done", "new"});
    ::testing::Mock::VerifyAndClearExpectations(fake.get());
    ON_CALL(*fake, IsBusy(PROCESS_DOWNLOAD)).WillByDefault(Return(true));
    EXPECT_TRUE(controller->IsDownloading());

    // Although done could be installed now, nothing is installed until the last missing download,
    // new, is complete.
    EXPECT_CALL(*fake, InstallItem(_)).Times(0);
    State(3)->Tick();
    ::testing::Mock::VerifyAndClearExpectations(fake.get());
    ON_CALL(*fake, IsDownloadingCompleted("new")).WillByDefault(Return(true));
    // Each expectation allows one call, so a repeated request in the second tick would fail the
    // test.
    EXPECT_CALL(*fake, InstallItem("done"));
    EXPECT_CALL(*fake, InstallItem("new"));
    State(3)->Tick();
    State(3)->Tick();  // asked once
    ::testing::Mock::VerifyAndClearExpectations(fake.get());
    EXPECT_FALSE(State(3)->IsFinished());

    // This newer default takes precedence over the one for have, so the packs now count as
    // installed and the next tick can register their files.
    ON_CALL(*fake, IsItemInstalled(_)).WillByDefault(Return(true));
    // Of the four files only the first is registered. The match is on the ending .pkg in lower
    // case, so .pkg.bak, .txt and .PKG are passed over.
    ON_CALL(*fake, GetItemFiles("new", false))
            .WillByDefault(Return(std::list<kosu::filesystem::Path>{
                    kosu::filesystem::Path("packs\\new.pkg"), kosu::filesystem::Path("packs\\new.pkg.bak"),
                    kosu::filesystem::Path("readme.txt"), kosu::filesystem::Path("x.PKG")}));
    State(3)->Tick();
    EXPECT_TRUE(State(3)->IsFinished());
    // The fake still reports a busy download process, so the answer depends on the state being
    // finished and not on the manager alone.
    EXPECT_FALSE(controller->IsDownloading());
    ASSERT_EQ(registered.size(), 1u);
    // The registered path is the install folder joined with the item's relative path, with the
    // backslash turned into a slash.
    EXPECT_EQ(registered.front(), kosu::filesystem::Path("/inst/packs/new.pkg").GetWide());
}

TEST_F(ControllerTest, TheRequiredPacksStateReportsItsErrors) {
    // Download and free space errors cancel the remaining downloads, while an install error lets
    // them go on. The numbers belong to this state: 1007 is a failed download here but a version
    // timeout in the update state.
    const struct {
        int code;
        bool cancels;
        const char* error;
        const char* trace;
    } cases[] = {
            {ERROR_DOWNLOAD, true, "Content downloading error (code=1007)", "Item downloading error - p"},
            {ERROR_INSTALL, false, "Content downloading error (code=1008)", "Item installation error - p"},
            {ERROR_NOT_ENOUGH_FREE_SPACE, true, "Content downloading error: Not enough free space",
             "Not enough free space error - p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        controller = std::make_shared<DownloadController>();
        // Entering this state cancels downloads as well, so it happens before the expectation
        // below is set; otherwise that call would be counted as the reaction to the error.
        Enter(DownloadController::STATE_GET_REQUIRED_PACKS, {"p"});
        ::testing::Mock::VerifyAndClearExpectations(fake.get());
        DownloadControllerTraceCapture trace;
        EXPECT_CALL(*fake, CancelAllDownloads(false)).Times(c.cancels ? 1 : 0);
        Event(c.code, "p");
        ::testing::Mock::VerifyAndClearExpectations(fake.get());
        EXPECT_EQ(Error(), c.error);
        EXPECT_TRUE(trace.Has(c.trace));
    }
}

TEST_F(ControllerTest, BackgroundWorkChecksEveryThirtySecondsAndStopsForPendingPacks) {
    // Time moves only through advanceMs, and the engine sees it only after the time system's
    // Update, so each advance is followed by one before the tick.
    compat::ManualClock clock;
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    time->Update();
    // The first check is made at once instead of after a full interval. The tick at 29999 ms must
    // not add a second one.
    EXPECT_CALL(*fake, CheckUpdates()).Times(1);
    Enter(DownloadController::STATE_BACKGROUND_WORK, {"bg"});
    State(4)->Tick();
    clock.advanceMs(29999);
    time->Update();
    State(4)->Tick();
    ::testing::Mock::VerifyAndClearExpectations(fake.get());
    EXPECT_CALL(*fake, CheckUpdates()).Times(1);
    // This brings the time to exactly 30000 ms, so the interval counts as over when it is reached,
    // not only when it is passed.
    clock.advanceMs(1);
    time->Update();
    State(4)->Tick();
    ::testing::Mock::VerifyAndClearExpectations(fake.get());

    Event(MESSAGE_UPDATE_AVAILABLE);
    EXPECT_TRUE(controller->IsUpdateReady());
    // An installed entry goes to the controller, which then has a pending pack.
    ON_CALL(*fake, IsItemInstalled("bg")).WillByDefault(Return(true));
    // Finding bg installed hands it to the controller, and a pending pack ends the background
    // work: the state cancels its downloads and finishes in the same tick.
    EXPECT_CALL(*fake, CancelAllDownloads(false));
    State(4)->Tick();
    EXPECT_EQ(controller->GetPendingPacks(), (std::list<std::string>{"bg"}));
    EXPECT_TRUE(State(4)->IsFinished());
    auto background = std::static_pointer_cast<DCBackgroundWorkState>(State(4));
    EXPECT_EQ(background->GetExitReason(), DCBackgroundWorkState::EXIT_PENDING_PACKS);

    // The end of a reload resets both the exit reason and the flag that an update is ready, so the
    // old reason does not outlive the reload.
    controller->OnReloadDone();
    EXPECT_EQ(background->GetExitReason(), DCBackgroundWorkState::EXIT_RELOAD);
    EXPECT_FALSE(controller->IsUpdateReady());
}

TEST_F(ControllerTest, BackgroundWorkFetchesAndInstallsItsEntries) {
    ON_CALL(*fake, IsDownloadingCompleted("ready")).WillByDefault(Return(true));
    EXPECT_CALL(*fake, DownloadItem("fresh")).Times(1);
    // An install request is repeated while the pack is not yet installed, two over these two
    // ticks, whereas the required packs state asks once. The download of fresh is requested a
    // single time.
    EXPECT_CALL(*fake, InstallItem("ready")).Times(2);
    Enter(DownloadController::STATE_BACKGROUND_WORK, {"fresh", "ready"});
    State(4)->Tick();
    State(4)->Tick();
    EXPECT_FALSE(State(4)->IsFinished());
}

TEST_F(ControllerTest, StalePacksAreDeletedOnlyInsideASetInstallFolder) {
    mwk_test::TempDir dir;
    // Writes the three files again, since the first clean-up has removed one of them.
    auto lay = [&] {
        for (const char* name : {"a.pkg", "b.pkg", "x.txt"}) dir.write(name, "x");
    };
    lay();
    controller->SetInstallFolderForTest(dir.path().wstring());
    // The list names the packs to keep, as full paths from GetPackPath. Files without the .pkg
    // ending stay whether listed or not, and an empty list removes each pack in the folder.
    controller->DeleteStalePacks({controller->GetPackPath(kosu::filesystem::Path("a.pkg"))});
    EXPECT_TRUE(fs::exists(dir / "a.pkg"));
    EXPECT_FALSE(fs::exists(dir / "b.pkg"));
    EXPECT_TRUE(fs::exists(dir / "x.txt"));
    lay();
    controller->DeleteStalePacks({});
    EXPECT_FALSE(fs::exists(dir / "a.pkg"));
    EXPECT_FALSE(fs::exists(dir / "b.pkg"));
    EXPECT_TRUE(fs::exists(dir / "x.txt"));

    // Unset, the folder would be the program's; the program's data and packs folders are
    // not the install folder either: nothing goes.
    for (const char* sub : {"", "data", "packages"}) {
        fs::create_directories(dir / sub);
        for (const char* name : {"a.pkg", "b.pkg"}) dir.write((fs::path(sub) / name).string(), "x");
        const fs::path cwd = fs::current_path();
        // Makes the temporary folder the program's folder, so the guarded locations are inside it
        // and a failing guard could only delete the test's own files. The old directory is
        // restored before the checks.
        fs::current_path(dir.path());
        auto guarded = std::make_shared<DownloadController>();
        // The empty name is the case of a folder that was never set, so the setter is left out.
        if (*sub) guarded->SetInstallFolderForTest((dir / sub).wstring());
        DownloadControllerTraceCapture trace;
        guarded->DeleteStalePacks({});
        fs::current_path(cwd);
        EXPECT_TRUE(fs::exists(dir / sub / "a.pkg")) << sub;
        EXPECT_TRUE(fs::exists(dir / sub / "b.pkg")) << sub;
        EXPECT_TRUE(trace.Has("Stale packs are not deleted")) << sub;
    }
}

TEST(ControllerEndToEnd, TheRequiredPacksStateInstallsAndRegistersAServedPack) {
    DM_REQUIRE_NGINX();
    mwk_test::TempDir dir;
    dm_test::Files files;
    // The content list has to agree with these bytes: it states the size 50000 and the SHA-1
    // computed from the same body.
    const std::string body = dm_test::Bytes(50000, 51);
    const std::string url = files.Put("p1.pkg", body);
    files.Put("XML/ContentUpdate_pasturo_en_1.0.0.xml",
              "<downloadable_content version=\"1\" min_client=\"1\" user_data=\"\"><item id=\"p1\"><file rel_path=\"\" url=\"" +
                      url + "\" hash=\"" + dm_test::Sha1(body) + "\" size=\"50000\"/></item></downloadable_content>");
    // The manager opens its session through the entry, so the entry comes first and goes last.
    auto platform = std::make_shared<dm_test::DownloadEntry>();
    dm_test::ScopedEntry entry(platform);
    auto manager = CreateDownloadManager();
    platform->SetContent(manager);
    auto controller = std::make_shared<DownloadController>();
    std::vector<std::wstring> registered;
    controller->SetPackRegistrar([&](const std::wstring& p) { registered.push_back(p); });
    // The same folder is given to the manager below. The manager installs into it, and the
    // controller builds the registered paths from it, so the two must agree.
    controller->SetInstallFolderForTest((dir / "inst").wstring());
    // The handler is set ahead of Init, so events raised while the manager starts already reach
    // the controller.
    manager->SetEventHandler(controller);
    manager->Init(files.Base(), ClientInfo{"pasturo", "en", "1.0.0"},
                  Folders{(dir / "dl").string(), (dir / "inst").string(), (dir / "cache").string()}, 1);
    ASSERT_TRUE(dm_test::WaitUntil([&] {
        manager->Update();
        return manager->IsInitialized();
    }));

    // The state is entered only once the manager is initialised, because entering it requests the
    // download at once.
    controller->SetCurrentStateForTest(DownloadController::STATE_GET_REQUIRED_PACKS, {"p1"});
    auto state = controller->GetState(DownloadController::STATE_GET_REQUIRED_PACKS);
    // Both calls are needed in each round: Update moves the transfer and delivers its events, and
    // the tick turns a finished download into an installation and then a registration. Stopping on
    // an error as well lets the next check show the message instead of a timeout.
    ASSERT_TRUE(dm_test::WaitUntil([&] {
        manager->Update();
        state->Tick();
        return state->IsFinished() || state->HasError();
    }));
    EXPECT_EQ(controller->GetErrorMessage(), L"");
    EXPECT_EQ(mwk_test::readFile(dir / "inst" / "p1.pkg"), body);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered.front(), kosu::filesystem::Path((dir / "inst" / "p1.pkg").string()).GetWide());
    EXPECT_TRUE(manager->IsItemInstalled("p1"));
    // The manager and the controller, and the entry and the manager, are detached by hand before
    // the locals are destroyed, so that neither is called through the other during the teardown.
    manager->SetEventHandler(nullptr);
    platform->SetContent(nullptr);
}

}  // namespace
