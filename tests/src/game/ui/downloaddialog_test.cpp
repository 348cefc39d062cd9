// The download, update, notice and Wi-Fi dialogs on windows built from GUI templates through
// the real templates factory, on a manual clock; the content dialog also end to end over the
// download controller, a real content download manager and nginx on loopback.
#include "src/game/base/gamesettings.h"
#include "src/game/content/downloadcontroller.h"
#include "src/game/content/downloadcontrollerstates.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/downloaddialog.h"

#include "dm_test_support.h"
#include "engine/core/gamedescription.h"
#include "engine/core/keycodes.h"
#include "engine/core/timesystem.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/resourcemanager.h"
#include "item_test_support.h"
#include "manual_clock_start.h"
#include "test_support.h"

#include <win32/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using mwk::core::CTimeSystem;
using mwk::gui::CFixedString88;
using mwk::gui::WF_REMOVE;

namespace {

// The initializer runs before main, so the private folders are set before any test can touch user
// data. The comma expression just turns the call into a value, and nothing reads the variable.
[[maybe_unused]] const bool g_downloaddialog_folders = (mwk_test::UsePrivateDataFolders(), true);

// The dialogs and the tests find widgets by these ids. The status text "layout" differs from what
// a dialog writes, so an untouched label shows up, and the "other" boxes serve as senders that are
// not the ok button. The window sizes decide the centred positions checked below.
const char* const kDialogsGui = R"(<?xml version="1.0"?>
<GUI>
  <window id="screen" width="1000" height="800"/>
  <window id="download_dialog" width="400" height="200">
    <label_widget id="message" text="Downloading"/>
    <progress_bar_widget id="progress" width="300" height="20"/>
    <label_widget id="status" text="layout"/>
  </window>
  <window id="error_dialog" width="300" height="120"><label_widget id="error"/><box_widget id="ok"/></window>
  <window id="client_update_window" width="300" height="120"><box_widget id="ok"/><box_widget id="other"/></window>
  <window id="underconstruction_dialog" width="300" height="120"><box_widget id="ok"/><box_widget id="other"/></window>
  <window id="wifi_dialog" width="300" height="120"><checkbox_widget id="accept"/><box_widget id="ok"/></window>
</GUI>)";

// The same dialog without its bar.
const char* const kGuiWithoutBar = R"(<?xml version="1.0"?>
<GUI>
  <window id="download_dialog" width="400" height="200">
    <label_widget id="message" text="Downloading"/><label_widget id="status"/>
  </window>
</GUI>)";

using ui_test::NextClockStartUs;

// Cuts each wide character down to one char, so the result is faithful for ASCII text alone, which
// is what the literals compared here contain.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Time moves when a test calls Step and not otherwise, so timed changes can be checked to the
// millisecond. A dialog can be built once LoadGui has filled the templates factory, which SetUp
// does before each test body.
class DownloadDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (CTimeSystem::Instance()->FindGroup("app") == nullptr) CTimeSystem::Instance()->CreateGroup("app");
        // Uses up that short step here, so the steps of a test count in full. The hint test
        // depends on it, as it tells 5999 ms from 6000.
        Step(100);  // the time system's first step after a clock change is short
        mwk::res::CResourceManager::CreateInstance();
        LoadGui(kDialogsGui);
    }
    void TearDown() override {
        game::SetScreenSizeSource(nullptr);
        // The factory goes before the resource manager, the reverse of the order in SetUp.
        mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CGuiFactory::SetWindowMaker(nullptr);
        mwk::res::CResourceManager::DestroyInstance();
        // Hands on the time this clock reached; the next fixture takes the start of its own clock
        // from NextClockStartUs.
        ui_test::ClockStoppedAt(clock.nowUs());
    }
    // A templates factory with only these layouts.
    void LoadGui(const std::string& gui) {
        // SetUp has already loaded one layout, so a test that calls this again must first drop
        // that factory. Otherwise the earlier windows would remain next to the new ones.
        if (mwk::res::CGuiFactory::GetInstance()) mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::CreateInstance();
        mwk::gui::RegisterWidgetTypes();
        const std::string templates = "<?xml version=\"1.0\"?>\n<GUITemplates/>";
        auto* data = new mwk::res::CAssetData();
        // The resource consists of two texts in a fixed order, first the windows and then the
        // templates, which are empty here.
        data->count = 2;
        const std::string* texts[] = {&gui, &templates};
        for (int i = 0; i < 2; ++i) {
            // The strings end with this call or belong to the caller, so each block gets its own
            // heap copy. kHeapArray records that it came from new[] and has to be released in the
            // matching way.
            auto* copy = new unsigned char[texts[i]->size()];
            std::memcpy(copy, texts[i]->data(), texts[i]->size());
            data->blocks[i] = {copy, static_cast<std::uint32_t>(texts[i]->size()), mwk::core::CFileData::kHeapArray};
        }
        ASSERT_EQ(factory->OnNewResource(factory->CreateAssetDesc(CFixedString88("dialogs"), CFixedString88("hd"),
                                                                  CFixedString88("Gui")),
                                         data),
                  mwk::res::kResultOk);
    }
    // One frame: the clock, the time system, the window tree.
    void Step(std::uint32_t ms, mwk::gui::CBaseWidget* tree = nullptr) {
        // The order matters: the time system reads the clock, and the widgets read the time
        // system. Updating the tree first would show it the time of the previous frame.
        clock.advanceMs(ms);
        CTimeSystem::Instance()->Update();
        if (tree) tree->UpdateTree();
    }
    // The parent for the dialogs under test, 1000 x 800. The caller must keep the handle as long
    // as it uses a dialog returned by Show, since the window tree holds that dialog.
    game::CWindowRef Screen() {
        game::CWindowRef w = game::CreateTemplateWindow(CFixedString88("screen"));
        EXPECT_TRUE(w);
        return w;
    }
    static std::string Text(game::CWindow* w, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(w->GetChildWidget(name));
        // A missing child and a child that is not a label both end up here, because dynamic_cast
        // of a null pointer stays null. The marker keeps them apart from a label with empty text.
        return label ? Narrow(label->GetText()) : "<none>";
    }

    // Being a member, the clock exists before SetUp makes its first step and still runs when
    // TearDown reads it.
    compat::ManualClock clock{NextClockStartUs()};
};

}  // namespace

TEST_F(DownloadDialogTest, StartsAtZeroWithTheLayoutMessage) {
    mwk::misc::CRefHandle<game::CDownloadDialog> dialog(new game::CDownloadDialog());
    // The layout says "layout", so the dialog must have written the 0% itself while it was being
    // built. The message, by contrast, stays as the layout has it until the first hint is due.
    EXPECT_EQ(Text(dialog.Get(), "status"), "0%");
    EXPECT_EQ(Text(dialog.Get(), "message"), "Downloading");
    ASSERT_NE(dialog->GetProgressBar(), nullptr);
    EXPECT_EQ(dialog->GetProgressBar()->GetProgress(), 0.0f);
    EXPECT_EQ(dialog->GetHintIndex(), 0);
}

TEST_F(DownloadDialogTest, HintsChangeEverySixSecondsSkipping169AndWrap) {
    mwk::misc::CRefHandle<game::CDownloadDialog> dialog(new game::CDownloadDialog());
    // One millisecond short of the six seconds; the next step of 1 ms completes them.
    Step(5999, dialog.Get());
    EXPECT_EQ(Text(dialog.Get(), "message"), "Downloading");
    std::vector<std::string> shown;
    Step(1, dialog.Get());
    shown.push_back(Text(dialog.Get(), "message"));
    // Each round repeats the check on both sides of the limit, so an interval that drifted by a
    // millisecond would be noticed.
    for (int i = 0; i < 16; ++i) {
        Step(5999, dialog.Get());
        EXPECT_EQ(Text(dialog.Get(), "message"), shown.back()) << "changed early after " << shown.back();
        Step(1, dialog.Get());
        shown.push_back(Text(dialog.Get(), "message"));
    }
    // The cycle has 16 hints, $160 to $168 and $170 to $176. It starts at index 0 but first shows
    // a hint after moving on, so $161 comes first and $160 appears at the sixteenth change.
    const std::vector<std::string> expected = {"$161", "$162", "$163", "$164", "$165", "$166", "$167", "$168", "$170",
                                               "$171", "$172", "$173", "$174", "$175", "$176", "$160", "$161"};
    EXPECT_EQ(shown, expected);
    // 17 changes in a cycle of 16 leave the index at 17 - 16 = 1.
    EXPECT_EQ(dialog->GetHintIndex(), 1);
}

TEST_F(DownloadDialogTest, ProgressShowsThePercentageAndTheBar) {
    // The percentage may pass 100 while the bar stops at 1: 3000 of 2000 gives 150% and a full
    // bar. The text has a limit too: 1,000,000,000,000 of 1 would be 100,000,000,000,000%, but
    // 1000000000% is shown. A total of 0 counts as 0% and avoids the division, and a negative
    // value on either side leaves the display as it was.
    const struct {
        const char* what;
        std::int64_t beforeDone, beforeTotal;  // shown first (-1: nothing more than the start)
        std::int64_t done, total;
        const char* status;  // "-": left as it was
        float bar;
    } cases[] = {
            {"a quarter", -1, -1, 512, 2048, "25%", 0.25f},
            {"total 0", 512, 2048, 0, 0, "0%", 0.0f},
            {"done of total 0", 512, 2048, 7, 0, "0%", 0.0f},
            {"the same values", 512, 2048, 512, 2048, "-", 0.25f},
            {"negative done", 512, 2048, -1, 2048, "-", 0.25f},
            {"negative total", 512, 2048, 512, -1, "-", 0.25f},
            {"done above total", -1, -1, 3000, 2000, "150%", 1.0f},
            {"done far above total", -1, -1, 1'000'000'000'000ll, 1, "1000000000%", 1.0f},
            {"all done", -1, -1, 2048, 2048, "100%", 1.0f},
            {"past 32 bits", -1, -1, 3'000'000'000ll, 6'000'000'000ll, "50%", 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mwk::misc::CRefHandle<game::CDownloadDialog> dialog(new game::CDownloadDialog());
        // Gives the dialog values to keep or replace; the cases with -1 go straight from the state
        // after construction.
        if (c.beforeDone >= 0) dialog->SetProgressValues(c.beforeDone, c.beforeTotal);
        // Overwrites the label behind the dialog's back. If the dash is still there after the
        // call, the dialog did not write the status again, as with repeated values.
        dialog->SetChildTextUtf8("status", "-");
        dialog->SetProgressValues(c.done, c.total);
        EXPECT_EQ(Text(dialog.Get(), "status"), c.status);
        EXPECT_FLOAT_EQ(dialog->GetProgressBar()->GetProgress(), c.bar);
    }
}

TEST_F(DownloadDialogTest, ALayoutWithoutTheBarStillShowsPercentageAndHints) {
    // Must come before the dialog is built, since the dialog takes its widgets from the layout
    // loaded at that time.
    LoadGui(kGuiWithoutBar);
    mwk::misc::CRefHandle<game::CDownloadDialog> dialog(new game::CDownloadDialog());
    EXPECT_EQ(dialog->GetProgressBar(), nullptr);
    // With no bar to move, the values must still reach the label: 1 of 4 is 25%.
    dialog->SetProgressValues(1, 4);
    EXPECT_EQ(Text(dialog.Get(), "status"), "25%");
    Step(6000, dialog.Get());
    EXPECT_EQ(Text(dialog.Get(), "message"), "$161");
}

TEST_F(DownloadDialogTest, TheDownloadDialogClosesWithResultZero) {
    game::CWindowRef screen = Screen();
    mwk::misc::CRefHandle<game::CDownloadDialog> dialog(new game::CDownloadDialog());
    screen->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    // Starts from a value other than 0, so the 0 below has to come from CloseDialog.
    dialog->SetResult(4);
    dialog->CloseDialog();
    // Closing just marks the window; it leaves its parent during a later update of the tree.
    EXPECT_TRUE(dialog->GetFlags() & WF_REMOVE);
    EXPECT_EQ(dialog->GetResult(), 0);
}

TEST_F(DownloadDialogTest, TheContentDialogIgnoresEscapeAndItsCloseKeepsTheResult) {
    game::CWindowRef screen = Screen();
    // Show creates the dialog and attaches it to the screen. The test keeps a plain pointer that
    // does not hold the dialog alive.
    game::CDownloadContentDialog* dialog = game::CDownloadContentDialog::Show(screen.Get());
    EXPECT_EQ(screen->GetChild(), dialog);
    EXPECT_EQ(dialog->GetPos().X, 300.0f);  // (1000 - 400) / 2
    EXPECT_EQ(dialog->GetPos().Y, 300.0f);  // (800 - 200) / 2
    EXPECT_EQ(dialog->GetResult(), 0);
    EXPECT_EQ(Text(dialog, "status"), "0%");  // the idle controller: nothing to fetch

    // Escape is tried both through the screen, as a key press would arrive, and on the dialog
    // itself, followed by a plain Close. None of the three may mark the dialog for removal;
    // CloseDialog is the way that works.
    screen->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1);
    dialog->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1);
    dialog->Close();
    EXPECT_FALSE(dialog->GetFlags() & WF_REMOVE);

    Step(16, screen.Get());
    // The result goes from 0 to 1 in the first update, when the dialog sees that the controller
    // reports no error.
    EXPECT_EQ(dialog->GetResult(), 1);  // no error
    dialog->CloseDialog();
    EXPECT_TRUE(dialog->GetFlags() & WF_REMOVE);
    // Differs from the plain download dialog, which resets its result to 0 on closing.
    EXPECT_EQ(dialog->GetResult(), 1);
    // This update takes the marked dialog out of the screen, so the pointer must not be used
    // afterwards.
    Step(16, screen.Get());
    EXPECT_EQ(screen->GetChild(), nullptr);
}

TEST_F(DownloadDialogTest, UpdateAndNoticeDialogsCloseOnTheirButtons) {
    // The update dialog wants both the event "pressed" and the sender "ok". The notice looks at
    // the event alone, so any sender closes it, even a null one.
    const struct {
        const char* what;
        bool update;  // the update dialog, else the notice
        const char* sender;
        const char* event;
        bool closes;
    } cases[] = {
            {"update: ok", true, "ok", "pressed", true},
            {"update: another sender", true, "other", "pressed", false},
            {"update: no sender", true, nullptr, "pressed", false},
            {"update: another event", true, "ok", "overed", false},
            {"notice: ok", false, "ok", "pressed", true},
            {"notice: another sender", false, "other", "pressed", true},
            {"notice: no sender", false, nullptr, "pressed", true},
            {"notice: another event", false, "ok", "overed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game::CWindowRef screen = Screen();
        // The two Show functions return different types, so the cast gives both branches the
        // common base that the conditional expression needs.
        game::CWindow* dialog = c.update ? static_cast<game::CWindow*>(game::CUpdateDialog::Show(screen.Get()))
                                         : game::CUnderconstructionDialog::Show(screen.Get());
        EXPECT_EQ(screen->GetChild(), dialog);
        // Centred on the screen: (1000 - 300) / 2 = 350.
        EXPECT_EQ(dialog->GetPos().X, 350.0f);
        // A value that neither dialog sets by itself, so a result of 0 afterwards can be told from
        // one left alone.
        dialog->SetResult(3);
        dialog->OnEvent(c.event, c.sender ? dialog->GetChildWidget(c.sender) : nullptr);
        EXPECT_EQ(static_cast<bool>(dialog->GetFlags() & WF_REMOVE), c.closes);
        // The update dialog answers 0; the notice keeps what it had.
        EXPECT_EQ(dialog->GetResult(), c.closes && c.update ? 0 : 3);
    }
}

TEST_F(DownloadDialogTest, TheWiFiDialogStoresTheChoiceAtOnce) {
    // Nothing else in this program makes the settings: they take this folder when there is no
    // game.xml naming one.
    std::wstring& folder = mwk::core::CGameDescription::GetInstance()->m_UserDataFolder;
    // A folder that is already set is kept; it has to be filled in before the first GetInstance of
    // the settings below.
    if (folder.empty()) {
        const std::filesystem::path user = mwk_test::UsePrivateDataFolders() / "wifi_user";
        std::filesystem::create_directories(user);
        folder = user.wstring();
    }
    game::CGameSettings* settings = game::CGameSettings::GetInstance();
    ASSERT_FALSE(settings->GetFilePath().empty());
    // Starts from the opposite of what the dialog will choose, so the false found after Show is
    // the dialog's doing and not an old value.
    settings->SetWifiDialog(true);
    game::CWindowRef screen = Screen();
    game::CWiFiDialog* dialog = game::CWiFiDialog::Show(screen.Get());
    mwk::gui::CCheckboxWidget* accept = dialog->GetAccept();
    ASSERT_NE(accept, nullptr);
    EXPECT_TRUE(accept->IsChecked());  // the platform does not ask for the warning
    // The setting is the reverse of the tick: a ticked box means that the warning is no longer
    // wanted.
    EXPECT_FALSE(settings->IsWifiDialog());
    EXPECT_FALSE(game::CWiFiDialog::IsRequired());

    // Reads the file again at each call, so every check sees what is on disk after the last click.
    // The test has not called Save by then, so the click itself must have written it.
    const auto saved = [&] { return mwk_test::readFile(std::string(Narrow(settings->GetFilePath()))); };
    accept->OnMouseDown({1, 1}, 0, 0, 0);  // untick
    EXPECT_FALSE(accept->IsChecked());
    EXPECT_TRUE(settings->IsWifiDialog());
    EXPECT_NE(saved().find("wifi_dialog=\"true\""), std::string::npos) << saved();
    accept->OnMouseDown({1, 1}, 0, 0, 0);  // tick again
    EXPECT_FALSE(settings->IsWifiDialog());
    EXPECT_NE(saved().find("wifi_dialog=\"false\""), std::string::npos) << saved();

    // The checkbox also sends "pressed", but the dialog closes for the ok button alone.
    dialog->OnEvent("pressed", accept);
    EXPECT_FALSE(dialog->GetFlags() & WF_REMOVE);
    dialog->SetResult(2);
    dialog->OnEvent("pressed", dialog->GetChildWidget("ok"));
    EXPECT_TRUE(dialog->GetFlags() & WF_REMOVE);
    EXPECT_EQ(dialog->GetResult(), 2);
    // The settings are shared by the process and kept in a file, so the test leaves them with the
    // warning switched on.
    settings->SetWifiDialog(true);
    settings->Save();
}

TEST_F(DownloadDialogTest, TheContentDialogPutsUpTheErrorAndRetriesWhenItCloses) {
    DM_REQUIRE_NGINX();
    mwk_test::TempDir dir;
    dm_test::Files files;
    // The list below gives the size and the SHA-1 of exactly these bytes, so the pack can be
    // accepted once it is put on the server.
    const std::string body = dm_test::Bytes(50000, 52);
    // The pack is listed but not on the server yet.
    files.Put("XML/ContentUpdate_pasturo_en_1.0.0.xml",
              "<downloadable_content version=\"1\" min_client=\"1\" user_data=\"\"><item id=\"p1\"><file rel_path=\"\" url=\"" +
                      files.Url("p1.pkg") + "\" hash=\"" + dm_test::Sha1(body) +
                      "\" size=\"50000\"/></item></downloadable_content>");
    // The manager opens its session through the entry, so the entry comes first and goes last.
    auto platform = std::make_shared<dm_test::DownloadEntry>();
    dm_test::ScopedEntry entry(platform);
    auto manager = downloadmgr::CreateDownloadManager();
    platform->SetContent(manager);
    std::shared_ptr<game::DownloadController> controller = game::DownloadController::GetInstance();
    std::vector<std::wstring> registered;
    // The callback refers to a local vector, so it has to be taken off the controller before the
    // test ends.
    controller->SetPackRegistrar([&](const std::wstring& p) { registered.push_back(p); });
    controller->SetInstallFolderForTest((dir / "inst").wstring());
    // Set before Init, so that events raised while the manager starts already reach the
    // controller.
    manager->SetEventHandler(controller);
    manager->Init(files.Base(), downloadmgr::ClientInfo{"pasturo", "en", "1.0.0"},
                  downloadmgr::Folders{(dir / "dl").string(), (dir / "inst").string(), (dir / "cache").string()}, 1);
    // The manager makes progress when it is updated, so the wait has to call Update itself instead
    // of just watching the flag.
    ASSERT_TRUE(dm_test::WaitUntil([&] {
        manager->Update();
        return manager->IsInitialized();
    }));

    game::CWindowRef screen = Screen();
    game::CDownloadContentDialog* dialog = game::CDownloadContentDialog::Show(screen.Get());
    // Puts the controller straight into the state that fetches packs, with p1 as the one it needs.
    controller->SetCurrentStateForTest(game::DownloadController::STATE_GET_REQUIRED_PACKS, {"p1"});
    auto state = controller->GetState(game::DownloadController::STATE_GET_REQUIRED_PACKS);
    // The order lets news travel through in one frame: the manager takes in the download's events,
    // the state acts on them, and the dialog then shows the outcome. Nothing else drives these
    // parts, so each wait below has to call this.
    const auto frame = [&] {
        manager->Update();
        state->Tick();
        Step(16, screen.Get());
    };

    ASSERT_TRUE(dm_test::WaitUntil([&] {
        frame();
        return dialog->GetControllerErrorDialog() != nullptr;
    }));
    // Kept so that the later checks can compare pointers: the same dialog has to stay, not be
    // replaced by a new one in each frame while the error lasts.
    game::CErrorDialog* error = dialog->GetControllerErrorDialog();
    EXPECT_EQ(dialog->GetChild(), error);
    EXPECT_EQ(Text(error, "error"), Narrow(controller->GetErrorMessage()));
    // The result stays 0 while an error is shown and becomes 1 once the error is gone.
    EXPECT_EQ(dialog->GetResult(), 0);
    for (int i = 0; i < 5; ++i) frame();  // the error stands: still the one dialog
    EXPECT_EQ(dialog->GetControllerErrorDialog(), error);
    EXPECT_EQ(dialog->GetChild(), error);
    EXPECT_EQ(dialog->GetResult(), 0);

    // The pack must be on the server before the error dialog is closed, because closing it starts
    // the retry.
    files.Put("p1.pkg", body);
    // Pressing ok closes the error dialog, but the content dialog learns of it in the next frame.
    error->OnEvent("pressed", error->GetChildWidget("ok"));
    frame();  // the error dialog goes: the controller retries
    EXPECT_EQ(dialog->GetControllerErrorDialog(), nullptr);
    EXPECT_EQ(controller->GetErrorMessage(), L"");
    // One more frame, in which the dialog finds no error and sets its result to 1.
    frame();
    EXPECT_EQ(dialog->GetResult(), 1);
    // The download runs over real HTTP, so the number of frames is not fixed; the test waits for
    // the status to arrive at 100%.
    EXPECT_TRUE(dm_test::WaitUntil([&] {
        frame();
        return Text(dialog, "status") == "100%";
    })) << Text(dialog, "status");
    EXPECT_EQ(dialog->GetChild(), nullptr);
    EXPECT_EQ(controller->GetErrorMessage(), L"");

    dialog->CloseDialog();
    frame();
    EXPECT_EQ(screen->GetChild(), nullptr);
    // The controller is shared by the process and outlives this test. It is therefore detached
    // from the manager, and its state, registrar and install folder are cleared so that nothing of
    // this test stays behind in it.
    manager->SetEventHandler(nullptr);
    platform->SetContent(nullptr);
    controller->SetCurrentStateForTest(game::DownloadController::STATE_NONE);
    controller->SetPackRegistrar(nullptr);
    controller->SetInstallFolderForTest(L"");
}

TEST_F(DownloadDialogTest, AContentDialogThatGoesUnderItsErrorDialogIsNotCalledBack) {
    // The controller reports an install error; without a download manager nothing retries.
    std::shared_ptr<game::DownloadController> controller = game::DownloadController::GetInstance();
    controller->SetCurrentStateForTest(game::DownloadController::STATE_GET_REQUIRED_PACKS, {"p"});
    // The event is passed in by hand, with a null first argument, so no server or manager is
    // needed to produce the error.
    controller->OnEvent(nullptr, downloadmgr::ERROR_INSTALL, "1", "p", "");
    ASSERT_FALSE(controller->GetErrorMessage().empty());

    game::CWindowRef screen = Screen();
    game::CDownloadContentDialog* dialog = game::CDownloadContentDialog::Show(screen.Get());
    Step(16, screen.Get());
    // One frame is enough: the error was there before the dialog was shown, and its first update
    // puts the error dialog up.
    ASSERT_NE(dialog->GetControllerErrorDialog(), nullptr);
    // Closes the parent while its error dialog is still open, the reverse of the usual order. The
    // close of the child must then not reach a dialog that is going away itself.
    dialog->CloseDialog();
    Step(16, screen.Get());  // both go; the error dialog's close does not reach the dialog
    EXPECT_EQ(screen->GetChild(), nullptr);
    // In the test before, closing the error dialog led to a retry that emptied this message. That
    // it still stands shows that the controller was not called.
    EXPECT_FALSE(controller->GetErrorMessage().empty());  // no retry was asked for
    // Takes the shared controller out of the failed state, so a later test does not begin with
    // this error.
    controller->SetCurrentStateForTest(game::DownloadController::STATE_NONE);
}
