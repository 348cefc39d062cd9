// The game's window base: every screen, popup and dialog of the game derives from it. On
// top of the engine window it reads "fullscreen", "close_on_tap" and "close_widget" from
// its template, keeps a dialog result and close callbacks that run with it when the window
// goes, closes on Escape (and on a tap no child takes, when asked to), fits fullscreen
// windows to the screen, hides its parent while it is fullscreen, and puts the wait and
// error dialogs over itself while the game-server profile is busy or reports an error.
// It also offers the child helpers by name (gamewidget.h) as members.
//
// Main thread only: construction, template loading, input, update and destruction all
// happen inside the engine's frame.
//
//   class CMyWindow : public game::CWindow {
//   public:
//       CMyWindow() { Init(); }
//       void Init() override { LoadTemplate(CFixedString88("my_window")); }
//   };
#pragma once

#include "engine/gui/window.h"
#include "src/game/base/relayoutable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mwk::gui {
class CImageWidget;
class CLabelWidget;
}  // namespace mwk::gui

namespace game {

class CWaitDialog;
class CErrorDialog;

// What the window base asks of the game-server profile. The default answers from the
// profile when one exists (none: ready, idle, no error); tests install their own.
class IWindowNetwork {
public:
    virtual ~IWindowNetwork() = default;
    virtual bool HasError() = 0;
    virtual bool IsReady() = 0;
    virtual bool HasPendingRequests() = 0;
    virtual std::wstring GetErrorText() = 0;
    // The player closed the error dialog: the purchase front starts again, the error is cleared.
    virtual void OnErrorClosed() = 0;

    // The one in force: the installed one, else the default.
    static IWindowNetwork& Get();
    // Not owned; null goes back to the default.
    static void Install(IWindowNetwork* network);
};

// Screen size in pixels and design size, as fullscreen windows fit themselves.
struct ScreenSizes {
    int screenWidth = 0;
    int screenHeight = 0;
    int designWidth = 1366;
    int designHeight = 768;
};
// The application installs the resolution switcher's answers; the default reads the GUI
// environment's logical screen size and the base design mode 1366 x 768.
using ScreenSizeSource = std::function<ScreenSizes()>;
void SetScreenSizeSource(ScreenSizeSource source);
ScreenSizes GetScreenSizes();

class CWindow : public mwk::gui::CWindow, public IRelayoutable {
public:
    // Receives (context, result) when the window is destroyed.
    using CloseCallback = void (*)(void* context, int result);
    using CloseHandler = std::function<void(int result)>;

    CWindow();
    ~CWindow() override;

    // The engine window's load, then "fullscreen" (only when present, exact "true"),
    // "close_on_tap", "close_widget", and the fit to the screen.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // The engine window's update, then the wait and error dialogs.
    void Update() override;
    // The engine's key handling first; an Escape it did not take closes the window.
    bool OnKeyDown(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int pass) override;
    // The engine's tap handling first; then, after the first update and with no child
    // window, a close-on-tap window closes (or presses its close widget).
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;
    // A fullscreen window hides its parent. The engine's open sound and effect are not run.
    void OnShow() override;
    // A fullscreen window shows its parent again while the parent still knows it.
    bool OnClose() override;

    // Fit to the screen, the layout pass with absolutely placed children, then centring.
    // The application calls it on the windows after a change of screen mode.
    void Relayout() override;
    // Centres the window over its parent window; nothing without one.
    virtual void CenterInParent();
    // Result 0 and marked for removal.
    virtual void Close();
    virtual bool ShowsWaitDialog() { return true; }
    virtual bool ShowsErrorDialog() { return true; }
    // Without the error dialog: whether the profile error is cleared at once.
    virtual bool ClearsErrorWithoutDialog() { return false; }
    virtual bool HandlesNetworkWhenNotFullscreen() { return false; }
    // Whether the wait dialog is wanted even while the profile is ready and idle.
    virtual bool ForcesWaitDialog() { return false; }
    // Builds the window's content; concrete windows call it from their constructor.
    virtual void Init() {}

    // Fullscreen windows take the screen size; "background_image" keeps the design
    // aspect at full height, centred. Other windows are left alone.
    void FitToScreen();

    void AddCloseCallback(CloseCallback callback, void* context);
    // Drops every registration of the pair (an owner that goes before the dialog).
    void RemoveCloseCallback(CloseCallback callback, void* context);
    void AddCloseHandler(CloseHandler handler);
    void SetResult(int result) { m_Result = result; }
    int GetResult() const { return m_Result; }
    bool IsFullscreen() const { return m_Fullscreen; }
    bool IsUpdatedOnce() const { return m_UpdatedOnce; }
    CWaitDialog* GetWaitDialog() const { return m_WaitDialog; }
    CErrorDialog* GetErrorDialog() const { return m_ErrorDialog; }

    // Close callbacks of the dialogs this window opens; the context is the window.
    static void OnWaitDialogClosed(void* window, int result);
    static void OnErrorDialogClosed(void* window, int result);

    // The child helpers by name on this window's subtree (see gamewidget.h).
    mwk::gui::CWidget* GetChildWidget(std::string_view name) const;
    mwk::gui::CWidget* ShowChildWidget(std::string_view name);
    mwk::gui::CWidget* HideChildWidget(std::string_view name);
    mwk::gui::CWidget* EnableChildWidget(std::string_view name);
    mwk::gui::CWidget* DisableChildWidget(std::string_view name);
    // The text, or "$" + id of an external string, expanded by the label.
    mwk::gui::CLabelWidget* SetChildText(std::string_view name, const std::wstring& text);
    mwk::gui::CLabelWidget* SetChildTextUtf8(std::string_view name, const std::string& text);
    mwk::gui::CLabelWidget* SetChildNumber(std::string_view name, int value);
    mwk::gui::CImageWidget* SetChildImage(std::string_view name, const mwk::gui::CFixedString88& imageId);

private:
    void UpdateNetworkDialogs();
    void CloseWaitDialog();

    bool m_Fullscreen = false;
    bool m_CloseOnTap = false;
    bool m_UpdatedOnce = false;
    int m_Result = 0;
    std::string m_CloseWidget;
    CWaitDialog* m_WaitDialog = nullptr;    // not owned: our child window while open
    CErrorDialog* m_ErrorDialog = nullptr;  // not owned: our child window while open
    std::vector<std::pair<CloseCallback, void*>> m_CloseCallbacks;
    std::vector<CloseHandler> m_CloseHandlers;
};

using CWindowRef = mwk::misc::CRefHandle<CWindow>;

// A new plain game window to which the GUI factory applied the named template; null
// (with a log line) when no loaded asset has the template.
CWindowRef CreateTemplateWindow(const mwk::gui::CFixedString88& templateName);

// When the group has the key, its value read as "%i %i" (numbers that cannot be read
// are 0) replaces the pair; otherwise the pair is left as it was.
void ReadIntPair(const mwk::core::CSettingsGroupPtr& group, const char* key, std::pair<int, int>& out);

}  // namespace game
