// The game's window base: every screen, popup and dialog of the game derives from it. On
// top of the engine window it reads "fullscreen", "music", "close_on_tap" and
// "close_widget" from its template, keeps a dialog result and close callbacks that run with
// it when the window goes, closes on Escape (and on a tap no child takes, when asked to),
// fits fullscreen windows to the screen, hides its parent while it is fullscreen, and puts
// the wait and error dialogs over itself while the game-server profile is busy or reports
// an error. Its direct child "fader" darkens it, fading in, while a child window is open; a
// window that is not fullscreen and whose layout has none gets one over the whole screen when
// it first opens a child window, so a window opened over another window always dims it;
// the labels "user_money", "user_lives", "user_stars" and "user_petcoins" show the
// player's counters every frame. It also offers the child helpers by name (gamewidget.h)
// as members.
//
// Music passes along the chain of parent windows: a window with music silences the
// windows below it while it is shown, and the nearest one below with music starts again
// from the beginning when it goes.
//
// Each window has a timer group of its own (under the root group), paused while a child
// window is open and removed with the window; subclasses time their animations on it.
//
// When the window goes: its parent is shown again and the parent chain's music restarts
// (already when the parent lets it go), its wait and error dialogs close, its own music
// stops, the close callbacks and then the close handlers run with the result, the timer
// group is resumed, and its own child window closes.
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

#include "engine/core/timesystem.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/window.h"
#include "src/game/base/relayoutable.h"
#include "src/game/ui/tweenramp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mwk::gui {
class CImageWidget;
}  // namespace mwk::gui

namespace game {

class CWaitDialog;
class CErrorDialog;
struct Counters;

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
    // The player's counters; null without a profile.
    virtual const Counters* GetCounters() = 0;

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
    using MusicId = mwk::gui::CFixedString88;

    // The "damped_fader" effect of the game configuration; all 0 when it is missing.
    struct FaderValues {
        float time = 0.0f;            // seconds before the fade starts
        float time2 = 0.0f;           // seconds at which it ends
        float alphaHighBound = 0.0f;  // the alpha it starts from, 0..1
        float alphaLowBound = 0.0f;   // the alpha it ends at, 0..1
    };

    // The audio manager's handle of a window that plays nothing.
    static constexpr std::int32_t kNoMusic = -1;

    CWindow();
    ~CWindow() override;
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // The engine window's load, then "fullscreen" (only when present, exact "true"),
    // "music" (absent: none), "close_on_tap", "close_widget", the fader (the direct child
    // "fader", hidden at once), the counter labels (anywhere below), the fader effect and
    // the fit to the screen.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // The engine window's update, then the wait and error dialogs, the fader and the counters.
    void Update() override;
    // A shown fader raised over the other children first (see RaiseFader), then the engine's.
    void Render(mwk::graphics::CRenderer& renderer) override;
    // The engine's key handling first; an Escape it did not take closes the window.
    bool OnKeyDown(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int pass) override;
    // The engine's tap handling first; then, after the first update and with no child
    // window, a close-on-tap window closes (or presses its close widget).
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;
    // A fullscreen window hides its parent, a window with music silences the parent chain;
    // then its own music starts. The engine's open sound and effect are not run.
    void OnShow() override;
    // While the parent still knows it: a fullscreen window shows its parent again, a window
    // with music restarts the parent chain's music.
    bool OnClose() override;
    // Pauses the timer group for the child (once, however often a child is replaced).
    void ShowChildWindow(mwk::gui::CBaseWindowRef window) override;
    // Closes the child; once it is gone the timer group runs again.
    bool CloseChildWindow() override;

    virtual void UnlockFader();
    // While the lock count is above 0 the fader stays hidden (a tutorial tip over the window).
    virtual void LockFader();
    // The music id becomes `id` and it starts; when it plays, the parent chain's music stops.
    virtual void SetMusic(const MusicId& id);
    // Fit to the screen, the layout pass with absolutely placed children, then centring.
    // The application calls it on the windows after a change of screen mode.
    void Relayout() override;
    // Centres the window over its parent window; nothing without one.
    virtual void CenterInParent();
    // Result 0 and marked for removal.
    virtual void Close();
    // Whether the fader shows while a child window is open.
    virtual bool ShowsFaderUnderChild() { return true; }
    virtual bool ShowsWaitDialog() { return true; }
    virtual bool ShowsErrorDialog() { return true; }
    // Without the error dialog: whether the profile error is cleared at once.
    virtual bool ClearsErrorWithoutDialog() { return false; }
    // Whether the fader takes its final alpha at once instead of fading.
    virtual bool ShowsFaderWithoutFade() { return false; }
    virtual bool HandlesNetworkWhenNotFullscreen() { return false; }
    // Whether the wait dialog is wanted even while the profile is ready and idle.
    virtual bool ForcesWaitDialog() { return false; }
    // Reads "damped_fader" from the game configuration ("config", "tween_effects"): a value
    // that is missing, empty or not a number gives 0 (the last with a log line).
    virtual void LoadFaderEffect();
    // Builds the window's content; concrete windows call it from their constructor.
    virtual void Init() {}

    // Shows the fader under an open child (fading in from the high to the low bound) and
    // raises it, hides it otherwise, and advances a running fade by the "app" frame time.
    void UpdateFader();
    // A shown fader becomes the topmost child (the first, on the first child's layer), so
    // that a widget added over it since goes under it again; a hidden one stays where it is.
    void RaiseFader();
    // Starts the window's music unless it is leaving or has none; a failure is traced and
    // leaves the window silent.
    void TryPlayMusic();
    // From this window up: a window with music restarts it; with searchParents, goes on up
    // the chain until a music plays.
    void PlayMusic(bool searchParents);
    // Stops this window's music, or with searchParents the nearest parent's that plays;
    // false when nothing was stopped.
    bool StopMusic(bool searchParents);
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
    // Inside its destructor: what its children's close callbacks do runs no more on it.
    bool IsDestroying() const { return m_Destroying; }
    // Whether a tap outside the children closes the window ("close_on_tap" of the layout).
    // Off: the fader keeps its place among the children under a dialog, as a window built before
    // the fader was raised did (a test plants that fault for the check that finds it). On by default.
    void SetRaisesFader(bool raises) { m_RaisesFader = raises; }
    bool ClosesOnTap() const { return m_CloseOnTap; }
    void SetCloseOnTap(bool closes) { m_CloseOnTap = closes; }
    bool IsUpdatedOnce() const { return m_UpdatedOnce; }
    CWaitDialog* GetWaitDialog() const { return m_WaitDialog; }
    CErrorDialog* GetErrorDialog() const { return m_ErrorDialog; }
    mwk::core::CTimeSystem::CTimerGroup* GetTimerGroup() const { return m_TimerGroup; }
    mwk::gui::CWidget* GetFader() const { return m_Fader.Get(); }
    int GetFaderLockCount() const { return m_FaderLockCount; }
    // Null until LoadFaderEffect ran.
    const FaderValues* GetFaderValues() const { return m_FaderValues.get(); }
    const MusicId& GetMusicId() const { return m_MusicId; }
    std::int32_t GetMusicHandle() const { return m_MusicHandle; }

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
    using LabelRef = mwk::misc::CRefHandle<mwk::gui::CLabelWidget>;

    void UpdateNetworkDialogs();
    void CloseWaitDialog();
    void UpdateCounters();
    // A window over another window whose layout has no fader gets one: the screen's size, dark.
    void MakeFader();
    // The made fader stays over the whole screen wherever the window stands.
    void CoverScreen();
    // The parent gets back what OnShow took from it; once per showing.
    void LeaveParent();
    // The game window that is this one's parent, null when none or not a game window.
    CWindow* GetParentGameWindow() const;
    void StopOwnMusic();

    bool m_Fullscreen = false;
    bool m_CloseOnTap = false;
    bool m_UpdatedOnce = false;
    bool m_ParentLeft = true;        // nothing taken from a parent yet
    bool m_PausedForChild = false;   // the timer group holds one pause for the child window
    bool m_Destroying = false;
    int m_Result = 0;
    int m_FaderLockCount = 0;
    bool m_RaisesFader = true;
    bool m_FaderMade = false;        // the fader is MakeFader's, not the layout's
    std::int32_t m_MusicHandle = kNoMusic;
    MusicId m_MusicId;
    std::string m_CloseWidget;
    mwk::core::CTimeSystem::CTimerGroup* m_TimerGroup = nullptr;
    std::unique_ptr<FaderValues> m_FaderValues;
    std::unique_ptr<CTweenRamp> m_Fade;
    // Held, so that a child removed from the tree never leaves a dangling pointer here.
    mwk::gui::CWidgetRef m_Fader;
    LabelRef m_MoneyLabel;
    LabelRef m_LivesLabel;
    LabelRef m_StarsLabel;
    LabelRef m_PetcoinsLabel;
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
