// The game window base, its dialogs and the child helpers, on windows built from GUI
// templates through the real templates factory.
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/keycodes.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/resourcemanager.h"

#include "gui_test_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using mwk::gui::CFixedString88;
using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

namespace {

// Window templates with details the tests depend on. The spinner and the ok box are larger than
// their windows, so layout changes the window size; fullscreen="yes" is a near miss for "true";
// and the nested twin stands before the direct one, so a plain walk in document order would find
// the wrong widget first.
const char* const kGui = R"(<?xml version="1.0"?>
<GUI>
  <window id="screen" fullscreen="true">
    <image_widget id="background_image"/>
    <box_widget id="close_me"/>
  </window>
  <window id="screen_yes" fullscreen="yes"/>
  <window id="popup" width="200" height="100" close_on_tap="true"/>
  <window id="popup_widget" width="200" height="100" close_on_tap="true" close_widget="close_me">
    <box_widget id="close_me"/>
  </window>
  <window id="wait_dialog" width="100" height="40"><box_widget id="spinner" width="160" height="60"/></window>
  <window id="error_dialog" width="300" height="120">
    <label_widget id="error"/><box_widget id="ok" width="400" height="100"/>
  </window>
  <window id="yes_no_dialog_big" width="300" height="120"><box_widget id="yes"/><box_widget id="no"/></window>
  <window id="helpers">
    <box_widget id="a"><box_widget id="deep"/><box_widget id="twin"/></box_widget>
    <box_widget id="twin"/>
    <label_widget id="count"/>
    <button_widget id="button"/>
  </window>
</GUI>)";

// The profile as the test sets it; counts the closings of the error dialog.
class FakeNetwork : public game::IWindowNetwork {
public:
    // Registers itself as the network that windows ask, and the destructor takes it out again.
    // There is one such slot, so two of these at a time would displace each other.
    FakeNetwork() { Install(this); }
    ~FakeNetwork() override { Install(nullptr); }
    bool HasError() override { return error; }
    bool IsReady() override { return ready; }
    bool HasPendingRequests() override { return pending; }
    std::wstring GetErrorText() override { return L"Server is down"; }
    // Clears the error as well as counting, otherwise the next update would open the dialog again.
    void OnErrorClosed() override {
        ++errorClosed;
        error = false;
    }
    const game::Counters* GetCounters() override { return nullptr; }
    // The starting values describe a profile at rest: no error, ready, nothing pending, so no
    // dialog is wanted until a test changes one.
    bool error = false;
    bool ready = true;
    bool pending = false;
    int errorClosed = 0;
};

// Fixture with the real templates factory, a fake network and a screen size the test can change.
// The network is a member, so it is installed before SetUp runs and stays until after TearDown.
class GameWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        mwk::res::CResourceManager::CreateInstance();
        factory = mwk::res::CGuiFactory::CreateInstance();
        // The types have to be known before any window is built, as the templates contain widgets
        // named by type.
        mwk::gui::RegisterWidgetTypes();
        ASSERT_EQ(gui_test::AddGuiAsset(*factory, "screens", kGui), mwk::res::kResultOk);
        // The source reads the member at each call, so a test that assigns sizes affects the next
        // window or Relayout. It captures this, hence its removal in TearDown before the fixture
        // dies.
        game::SetScreenSizeSource([this] { return sizes; });
    }
    void TearDown() override {
        game::SetScreenSizeSource(nullptr);
        mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CGuiFactory::SetWindowMaker(nullptr);
        mwk::res::CResourceManager::DestroyInstance();
    }
    // Reports a failed creation but still returns the empty handle, so the test goes on; the name
    // in the message tells which template was at fault.
    game::CWindowRef make(const char* name) {
        game::CWindowRef w = game::CreateTemplateWindow(CFixedString88(name));
        EXPECT_TRUE(w) << name;
        return w;
    }

    mwk::res::CGuiFactory* factory = nullptr;
    // The real screen first, then the size the layout was designed for. The default screen is
    // narrower than the design at equal height.
    game::ScreenSizes sizes{1024, 768, 1366, 768};
    FakeNetwork network;
};

// Records close callbacks as "context:result".
std::vector<std::string> g_Closed;
// The context has to be a zero-terminated char array that lives until the window is gone, which is
// why the tests pass static arrays. A plain function cannot capture, so the results go to a global
// that each user clears first.
void noteClosed(void* context, int result) {
    g_Closed.push_back(std::string(static_cast<const char*>(context)) + ":" + std::to_string(result));
}

// A window that declines the wait dialog, as a splash screen would.
class CNoWaitWindow : public game::CWindow {
public:
    bool ShowsWaitDialog() override { return false; }
};

}  // namespace

// The wait dialog opens when the profile is not ready or has requests pending, stays the same
// object while either lasts, and is closed by the update that finds neither.
TEST_F(GameWindowTest, WaitDialogFollowsTheProfileAndIsForgottenWhenItGoes) {
    game::CWindowRef screen = make("screen");
    ASSERT_TRUE(screen->IsFullscreen());
    network.ready = false;
    screen->UpdateTree();
    game::CWaitDialog* wait = screen->GetWaitDialog();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(screen->GetChild(), wait);
    // Centred over the 1024 x 768 screen by its template's 100 x 40, then laid out.
    EXPECT_EQ(wait->GetPos().X, 462.0f);
    EXPECT_EQ(wait->GetPos().Y, 364.0f);
    EXPECT_EQ(wait->GetSize(), (mwk::gui::CWidgetSize{160, 60}));
    screen->UpdateTree();
    EXPECT_EQ(screen->GetWaitDialog(), wait) << "one dialog while the wait lasts";

    network.ready = true;
    network.pending = true;
    screen->UpdateTree();
    EXPECT_EQ(screen->GetWaitDialog(), wait) << "pending requests still wait";
    network.pending = false;
    screen->UpdateTree();
    EXPECT_EQ(screen->GetWaitDialog(), nullptr);
    // The raw pointer is still good here, because a closed child is just flagged and its parent
    // keeps it until the following update. After that update it must not be used.
    EXPECT_TRUE(wait->GetFlags() & WF_REMOVE);
    screen->UpdateTree();
    EXPECT_EQ(screen->GetChild(), nullptr);
}

// Takes the conditions one by one: fullscreen, the window's own consent, and visibility. The
// profile is not ready throughout, so each missing dialog is due to the window.
TEST_F(GameWindowTest, WaitDialogOnlyOverVisibleFullscreenWindowsThatWantIt) {
    network.ready = false;
    game::CWindowRef popup = make("popup");
    popup->UpdateTree();
    EXPECT_EQ(popup->GetChild(), nullptr) << "not fullscreen";

    game::CWindowRef yes = make("screen_yes");
    EXPECT_FALSE(yes->IsFullscreen()) << "only exactly \"true\"";

    mwk::misc::CRefHandle<CNoWaitWindow> splash(new CNoWaitWindow());
    // CreateTemplateWindow would make the ordinary window class, so the derived one is built by
    // hand and the template is applied to it.
    ASSERT_TRUE(factory->ApplyTemplate(CFixedString88("screen"), mwk::res::GuiWidgetHandle(splash.Get())));
    splash->UpdateTree();
    EXPECT_EQ(splash->GetChild(), nullptr) << "the splash answers false";

    game::CWindowRef screen = make("screen");
    screen->UpdateTree();
    ASSERT_NE(screen->GetWaitDialog(), nullptr);
    screen->AddFlags(WF_HIDDEN);
    // The dialog was open, so this shows that hiding closes it, not merely that none is opened.
    screen->UpdateTree();
    EXPECT_EQ(screen->GetWaitDialog(), nullptr) << "a hidden window closes it";
}

// An error takes precedence over waiting. Closing the dialog reports back to the network once, and
// then the ordinary wait can appear.
TEST_F(GameWindowTest, ErrorDialogShowsTheErrorOnceAndClosingItClearsTheError) {
    game::CWindowRef screen = make("screen");
    network.error = true;
    // Both reasons for a dialog hold at once, to show which one wins.
    network.ready = false;
    screen->UpdateTree();
    game::CErrorDialog* dialog = screen->GetErrorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(screen->GetWaitDialog(), nullptr) << "no wait while an error stands";
    // Laid out first (the button widens it to 400), then centred by that size.
    EXPECT_EQ(dialog->GetSize().width, 400.0f);
    // Here layout comes before centring, the other way round from the wait dialog: (1024 - 400) /
    // 2 = 312 and (768 - 120) / 2 = 324.
    EXPECT_EQ(dialog->GetPos().X, 312.0f);
    EXPECT_EQ(dialog->GetPos().Y, 324.0f);
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(dialog->GetChildWidget("error"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), L"Server is down");
    screen->UpdateTree();
    EXPECT_EQ(screen->GetErrorDialog(), dialog);

    // The event name has to match in full: a capital letter or a trailing space leaves the dialog
    // open.
    dialog->OnEvent("Pressed", dialog->GetChildWidget("ok"));
    dialog->OnEvent("pressed ", dialog->GetChildWidget("ok"));
    EXPECT_FALSE(dialog->GetFlags() & WF_REMOVE) << "only exactly \"pressed\"";
    // Two presses in one frame close it once.
    dialog->OnEvent("pressed", dialog->GetChildWidget("ok"));
    // The sender may be null; the name alone closes the dialog.
    dialog->OnEvent("pressed", nullptr);
    EXPECT_TRUE(dialog->GetFlags() & WF_REMOVE);
    // This update lets the closed dialog go, and that is when the error is reported as closed.
    screen->UpdateTree();
    EXPECT_EQ(network.errorClosed, 1);
    EXPECT_EQ(screen->GetErrorDialog(), nullptr);
    // The error is gone; the profile is still not ready, so the wait follows.
    screen->UpdateTree();
    EXPECT_NE(screen->GetWaitDialog(), nullptr);
}

// A parent marked for removal counts as 0 x 0, so centring gives minus half the dialog's size: 100
// x 40 at (-50, -20), and the error dialog, already widened to 400, at (-200, -60).
TEST_F(GameWindowTest, DialogsOverAParentThatIsLeavingSitAtMinusHalfTheirSize) {
    game::CWindowRef screen = make("screen");
    screen->AddFlags(WF_REMOVE);
    game::CWaitDialog* wait = game::CWaitDialog::Show(screen.Get());
    EXPECT_EQ(wait->GetPos().X, -50.0f);
    EXPECT_EQ(wait->GetPos().Y, -20.0f);
    game::CErrorDialog* error = game::CErrorDialog::Show(screen.Get(), L"x");
    EXPECT_EQ(error->GetPos().X, -200.0f);
    EXPECT_EQ(error->GetPos().Y, -60.0f);
    // A window has one child slot, and the dialog shown last holds it.
    EXPECT_EQ(screen->GetChild(), error);
}

// The automatic dialogs wait for a free child slot, so neither a wait nor an error pushes out a
// window the player has open.
TEST_F(GameWindowTest, NoDialogOpensOverAnotherChildWindow) {
    game::CWindowRef screen = make("screen");
    game::CWindowRef popup = make("popup");
    screen->ShowChildWindow(mwk::gui::CBaseWindowRef(popup.Get()));
    network.ready = false;
    screen->UpdateTree();
    EXPECT_EQ(screen->GetWaitDialog(), nullptr);
    network.error = true;
    screen->UpdateTree();
    EXPECT_EQ(screen->GetErrorDialog(), nullptr);
    EXPECT_EQ(screen->GetChild(), popup.Get());
}

// The key goes to the innermost window first. The results start at 5 and 7, so the zeros
// afterwards come from the closing itself.
TEST_F(GameWindowTest, EscapeClosesWithResultZeroAndGoesToTheChildFirst) {
    game::CWindowRef screen = make("screen");
    game::CWindowRef popup = make("popup");
    screen->SetResult(5);
    popup->SetResult(7);
    screen->ShowChildWindow(mwk::gui::CBaseWindowRef(popup.Get()));
    // The screen reports the key as handled although its child is the one that closed.
    EXPECT_TRUE(screen->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1));
    EXPECT_TRUE(popup->GetFlags() & WF_REMOVE);
    EXPECT_EQ(popup->GetResult(), 0);
    EXPECT_FALSE(screen->GetFlags() & WF_REMOVE);

    // Drops the closed popup; until then it is still the child.
    screen->UpdateTree();
    // A key the window has no use for is reported as not handled, so the caller may pass it on.
    EXPECT_FALSE(screen->OnKeyDown(mwk::gui::kKeyEnter, 0, 0, 1));
    EXPECT_TRUE(screen->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1));
    EXPECT_TRUE(screen->GetFlags() & WF_REMOVE);
    EXPECT_EQ(screen->GetResult(), 0);
}

// Callbacks run when the window is destroyed, not when its result is set. Plain callbacks come
// first, in the order they were added, and each gets the result held at that time.
TEST_F(GameWindowTest, CloseCallbacksThenHandlersRunWithTheResultWhenTheWindowGoes) {
    g_Closed.clear();
    std::vector<int> handled;
    {
        game::CWindowRef popup = make("popup");
        static char first[] = "first";
        static char second[] = "second";
        popup->AddCloseCallback(&noteClosed, first);
        popup->AddCloseCallback(&noteClosed, second);
        // The handler captures the vector by reference, so the vector is declared outside the
        // inner scope and outlives the window.
        popup->AddCloseHandler([&](int r) { handled.push_back(r); });
        popup->SetResult(3);
        // The scope ends after this and drops the last handle; there is no call to Close.
        EXPECT_TRUE(g_Closed.empty());
    }
    EXPECT_EQ(g_Closed, (std::vector<std::string>{"first:3", "second:3"}));
    EXPECT_EQ(handled, std::vector<int>{3});
}

// A tap is ignored before the window's first update, so the tap that opened a window cannot close
// it again. A tap also leaves the window open while it has a child.
TEST_F(GameWindowTest, TapClosesOnlyAfterTheFirstUpdateAndWithoutAChild) {
    game::CWindowRef popup = make("popup");
    popup->SetResult(4);
    EXPECT_FALSE(popup->OnTap({10, 10}, 0)) << "before the first update";
    popup->UpdateTree();
    game::CWindowRef child = make("popup");
    popup->ShowChildWindow(mwk::gui::CBaseWindowRef(child.Get()));
    popup->OnTap({10, 10}, 0);
    EXPECT_FALSE(popup->GetFlags() & WF_REMOVE) << "the child window takes it";
    // With the child gone the same tap now closes the popup. Unlike Escape, a tap does not reset
    // the result.
    popup->CloseChildWindow();
    EXPECT_TRUE(popup->OnTap({10, 10}, 0));
    EXPECT_TRUE(popup->GetFlags() & WF_REMOVE);
    EXPECT_EQ(popup->GetResult(), 4) << "the result stays";

    // With a close widget the window's own handler gets "pressed" from it.
    struct CPressLog : game::CWindow {
        // Does not pass the event to the base class, so what is seen is just the notification. The
        // sender is read without a check and must not be null.
        int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override {
            seen = std::string(name) + ":" + sender->GetName().Str();
            return 1;
        }
        std::string seen;
    };
    mwk::misc::CRefHandle<CPressLog> press(new CPressLog());
    ASSERT_TRUE(factory->ApplyTemplate(CFixedString88("popup_widget"), mwk::res::GuiWidgetHandle(press.Get())));
    press->UpdateTree();
    // The tap is turned into a press of the widget named by close_widget. Closing is then up to
    // the window's handler, and as this one does nothing, the window stays.
    EXPECT_TRUE(press->OnTap({10, 10}, 0));
    EXPECT_EQ(press->seen, "pressed:close_me");
    EXPECT_FALSE(press->GetFlags() & WF_REMOVE);
}

// The background is scaled by the larger of the two ratios. A 1280 x 800 design on 1920 x 1080 has
// 1.5 and 1.35, so it becomes 1920 x 1200 and sits at y = (1080 - 1200) / 2 = -60. A 1366 x 768
// design on 1024 x 768 keeps its size and sits at x = (1024 - 1366) / 2 = -171.
TEST_F(GameWindowTest, FullscreenWindowsFitTheScreenKeepingTheDesignAspect) {
    // The background keeps the design's aspect and covers the screen: cut at the sides of a
    // narrower screen, at the top and bottom of a wider one, never leaving a band.
    struct Case {
        game::ScreenSizes sizes;
        float bgWidth, bgHeight, bgX, bgY;
    };
    const Case cases[] = {
        {{1920, 1080, 1366, 768}, 1920.0f, 1080.0f, 0.0f, 0.0f},
        {{1920, 1080, 1280, 800}, 1920.0f, 1200.0f, 0.0f, -60.0f},
        {{1024, 768, 1366, 768}, 1366.0f, 768.0f, -171.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Set before the window is made, since the fitting happens at creation.
        sizes = c.sizes;
        game::CWindowRef screen = make("screen");
        mwk::gui::CWidget* bg = screen->GetChildWidget("background_image");
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->GetSize().width, c.bgWidth) << c.sizes.screenWidth << " " << c.sizes.designWidth;
        EXPECT_EQ(bg->GetSize().height, c.bgHeight) << c.sizes.screenWidth << " " << c.sizes.designWidth;
        EXPECT_EQ(bg->GetPos().X, c.bgX);
        EXPECT_EQ(bg->GetPos().Y, c.bgY);
        // The window itself takes the screen's size exactly; the background alone may stick out.
        EXPECT_EQ(screen->GetSize().width, static_cast<float>(c.sizes.screenWidth));
        EXPECT_EQ(screen->GetSize().height, static_cast<float>(c.sizes.screenHeight));
    }
}

// Changes the screen after both windows exist, as a resize would.
TEST_F(GameWindowTest, RelayoutFitsAgainAndCentresOverTheParent) {
    game::CWindowRef screen = make("screen");
    game::CWindowRef popup = make("popup");
    screen->ShowChildWindow(mwk::gui::CBaseWindowRef(popup.Get()));
    sizes = {1920, 1080, 1366, 768};
    // The parent goes first, because the popup is centred by its parent's size: (1920 - 200) / 2 =
    // 860 and (1080 - 100) / 2 = 490.
    screen->Relayout();
    popup->Relayout();
    EXPECT_EQ(screen->GetSize().width, 1920.0f);
    EXPECT_EQ(popup->GetSize().width, 200.0f) << "not fullscreen: left alone";
    EXPECT_EQ(popup->GetPos().X, 860.0f);
    EXPECT_EQ(popup->GetPos().Y, 490.0f);
}

// The parent is hidden as soon as the fullscreen child is shown, and comes back in the update that
// drops the closed child.
TEST_F(GameWindowTest, FullscreenChildHidesItsParentUntilItGoes) {
    game::CWindowRef popup = make("popup");
    game::CWindowRef screen = make("screen");
    popup->ShowChildWindow(mwk::gui::CBaseWindowRef(screen.Get()));
    EXPECT_TRUE(popup->GetFlags() & WF_HIDDEN);
    screen->Close();
    // Lets go of the test's own handle, so that the parent holds the last one.
    screen = game::CWindowRef();
    popup->UpdateTree();
    EXPECT_EQ(popup->GetChild(), nullptr);
    EXPECT_FALSE(popup->GetFlags() & WF_HIDDEN);
}

// Yes gives 1 and no gives 0, passed to the owner's callback once the dialog is dropped. Each
// round uses a new screen, so the answers cannot mix.
TEST_F(GameWindowTest, YesNoDialogAnswersByTheButtonAndReportsToItsOwner) {
    for (const char* button : {"yes", "no"}) {
        g_Closed.clear();
        game::CWindowRef screen = make("screen");
        game::CYesNoDialog* dialog = game::CYesNoDialog::Show(screen.Get(), CFixedString88("yes_no_dialog_big"));
        static char owner[] = "owner";
        dialog->AddCloseCallback(&noteClosed, owner);
        EXPECT_EQ(screen->GetChild(), dialog);
        // (1024 - 300) / 2 = 362.
        EXPECT_EQ(dialog->GetPos().X, 362.0f);
        // Other events from the same button are ignored; a press alone counts as an answer.
        dialog->OnEvent("value_changed", dialog->GetChildWidget(button));
        EXPECT_FALSE(dialog->GetFlags() & WF_REMOVE);
        dialog->OnEvent("pressed", dialog->GetChildWidget(button));
        screen->UpdateTree();
        EXPECT_EQ(screen->GetChild(), nullptr);
        EXPECT_EQ(g_Closed, std::vector<std::string>{std::string("owner:") + (button[0] == 'y' ? "1" : "0")});
    }
}

// The dialog can outlive the window that opened it, if something else holds a handle. It must then
// not report to that window when it finally goes.
TEST_F(GameWindowTest, AWindowThatGoesFirstIsNotCalledBackByItsDialog) {
    network.ready = false;
    game::CWindowRef screen = make("screen");
    screen->UpdateTree();
    // Someone else holds the wait dialog past the window's end.
    mwk::gui::CBaseWindowRef wait(screen->GetWaitDialog());
    ASSERT_TRUE(wait);
    // Destroys the window, which marks its dialog for removal on the way out.
    screen = game::CWindowRef();
    EXPECT_TRUE(wait->GetFlags() & WF_REMOVE);
    wait = mwk::gui::CBaseWindowRef();  // ASan reports a call into the freed window
}

// The helpers find a widget by name, change it and hand it back, or give null if there is none.
// Buttons carry a disabled state besides the flag, and the two have to move together.
TEST_F(GameWindowTest, ChildHelpersWorkByNameOnTheFirstMatch) {
    game::CWindowRef w = make("helpers");
    mwk::gui::CWidget* twin = w->GetChildWidget("twin");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetParent(), w.Get()) << "the direct child wins";

    // Hiding also disables, and showing undoes both, so a hidden widget does not take input.
    EXPECT_EQ(w->HideChildWidget("deep"), w->GetChildWidget("deep"));
    EXPECT_EQ(w->GetChildWidget("deep")->GetFlags() & (WF_HIDDEN | WF_DISABLED), WF_HIDDEN | WF_DISABLED);
    w->ShowChildWidget("deep");
    EXPECT_EQ(w->GetChildWidget("deep")->GetFlags() & (WF_HIDDEN | WF_DISABLED), 0u);
    w->DisableChildWidget("deep");
    // Compares all flags, so disabling must not hide the widget as well.
    EXPECT_EQ(w->GetChildWidget("deep")->GetFlags(), WF_DISABLED);
    w->EnableChildWidget("deep");
    EXPECT_EQ(w->GetChildWidget("deep")->GetFlags(), 0u);

    // A button also takes or leaves its disabled state (and look).
    auto* button = dynamic_cast<mwk::gui::CButtonWidget*>(w->GetChildWidget("button"));
    ASSERT_NE(button, nullptr);
    w->HideChildWidget("button");
    EXPECT_TRUE(button->IsButtonDisabled());
    w->ShowChildWidget("button");
    EXPECT_FALSE(button->IsButtonDisabled());
    EXPECT_EQ(button->GetFlags() & (WF_HIDDEN | WF_DISABLED), 0u);
    w->DisableChildWidget("button");
    EXPECT_TRUE(button->IsButtonDisabled());
    w->EnableChildWidget("button");
    EXPECT_FALSE(button->IsButtonDisabled());

    // Timed refreshes call these on a button the player may be holding: one that stays usable
    // keeps its press (the release then fires); hiding it, even for a moment, ends the press.
    button->SetSize(100, 40);
    const struct {
        const char* refresh;
        // A plain function pointer; the lambdas below capture nothing and convert to it.
        void (*apply)(game::CWindow&);
        bool keeps;
    } refreshes[] = {
        {"show", [](game::CWindow& in) { in.ShowChildWidget("button"); }, true},
        {"enable", [](game::CWindow& in) { game::EnableChildWidget(&in, "button"); }, true},
        {"set enabled", [](game::CWindow& in) { game::SetWidgetDisabled(in.GetChildWidget("button"), false); }, true},
        {"hide, then show", [](game::CWindow& in) { in.HideChildWidget("button"); in.ShowChildWidget("button"); }, false},
    };
    for (const auto& r : refreshes) {
        SCOPED_TRACE(r.refresh);
        button->OnMouseDown({5, 5}, 0, 0, 0);
        // Checks the press took hold, since the row proves nothing if the button was never
        // pressed.
        ASSERT_EQ(button->GetState(), mwk::gui::CButtonWidget::STATE_PRESSED);
        r.apply(*w);
        EXPECT_EQ(button->GetState() == mwk::gui::CButtonWidget::STATE_PRESSED, r.keeps);
        // Releases the button, so the next row starts from an unpressed one.
        button->OnMouseUp({5, 5}, 0, 0, 0);
    }

    EXPECT_EQ(w->HideChildWidget("nobody"), nullptr);
    EXPECT_EQ(w->SetChildText("nobody", L"x"), nullptr);
    // The widget exists here; the null says its type cannot take a text.
    EXPECT_EQ(w->SetChildText("a", L"x"), nullptr) << "not a label";

    ASSERT_NE(w->SetChildNumber("count", 1000), nullptr);
    auto* count = dynamic_cast<mwk::gui::CLabelWidget*>(w->GetChildWidget("count"));
    EXPECT_EQ(count->GetText(), L"1 000");
    // The four bytes are UTF-8 for two Cyrillic letters, so the helper has to decode them into two
    // wide characters and not copy byte by byte.
    w->SetChildTextUtf8("count", "\xD0\xB4\xD0\xB0");
    EXPECT_EQ(count->GetText(), L"\x0434\x0430");

    EXPECT_FALSE(game::RemoveChildWidget(w.Get(), "deep", false)) << "a grandchild needs the recursive flag";
    EXPECT_TRUE(game::RemoveChildWidget(w.Get(), "deep", true));
    // Removal sets a flag, so the widget can still be found by name until an update takes it out.
    EXPECT_TRUE(w->GetChildWidget("deep")->GetFlags() & WF_REMOVE);
}

TEST_F(GameWindowTest, TemplateWindowsAndIntPairs) {
    game::CWindowRef w = game::CreateTemplateWindow(CFixedString88("popup"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetName().Str(), "popup");
    // An unknown template name gives an empty handle, which callers can test.
    EXPECT_FALSE(game::CreateTemplateWindow(CFixedString88("no_such_window")));

    using Key = mwk::core::CSettingsGroup::Key;
    struct Case {
        const char* text;
        std::pair<int, int> expected;
    };
    // A missing second number reads as 0, a 0x prefix is read as hexadecimal, and text without a
    // number gives zeros.
    const Case cases[] = {{"800", {800, 0}}, {"1600 900", {1600, 900}}, {"0x10 7", {16, 7}}, {"abc", {0, 0}}};
    for (const Case& c : cases) {
        auto group = mwk::core::CSettingsGroup::Create();
        group->SetValue(Key("size"), c.text);
        // Starts from -1, a value no row expects, so a pair left untouched would show up.
        std::pair<int, int> got{-1, -1};
        game::ReadIntPair(group, "size", got);
        EXPECT_EQ(got, c.expected) << c.text;
    }
    std::pair<int, int> kept{3, 4};
    // A missing key, unlike an unreadable value, leaves the caller's pair alone, so defaults can
    // be set beforehand.
    game::ReadIntPair(mwk::core::CSettingsGroup::Create(), "missing", kept);
    EXPECT_EQ(kept, std::make_pair(3, 4));
}
