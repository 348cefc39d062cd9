// The GUI root: holds the root window (and the one that replaces it at the next update),
// updates and draws it every frame, turns the window's input messages into widget input
// in GUI coordinates, counts the mouse captures and feeds the gesture recognisers, which
// come back with taps and drags. The renderer tells it where the game area lies
// (SetScreenMapping). Points of the per-event entries are in the root window's
// coordinates; those of the application's entries (the input replay) are GUI points
// before the root window's own position and transform.
//
// One press, one window: the window that a button-down reaches (the topmost of the root's
// child chain) keeps the press, and only while it is still there on top and takes input do its
// release and tap go to it. When it closed, was replaced or covered under the held press (a
// countdown's end, a server's answer, a tip coming up), or the down met a closing window, the
// release is handed to the press's window far off its widgets (a pressed button lets go without
// firing) and the rest of the press is dropped: no window that came meanwhile takes it. A release
// that closes or covers its own window goes no further.
//
// A window stands once it has been on screen for the settle time (SetSettleMs; 0, the default, at
// once) since it came (its own shown time, on the time system's clock), however it came (a press,
// a countdown, a server's answer). A press that goes down on a window that does not stand yet is
// dropped whole, down, release and tap, as it was aimed at what stood there before; a window that
// was on screen already and is uncovered stands and takes presses at once. The second press of a
// double press (a double-click message) belongs to the first's window, known by its serial number
// (never by address): on any other it is dropped whole too, so a window under one that the first
// press closed does not take it. Each drop is logged. Main thread only.
#pragma once

#include "engine/core/appservices.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/basewindow.h"
#include "engine/gui/gestures.h"

#include <memory>
#include <vector>

namespace mwk::gui {

class CGuiRoot : public core::IGuiRoot, public graphics::IScreenMappingTarget, public IGestureTarget {
public:
    using GestureRef = std::shared_ptr<gestures::CBaseGestureRecognizer>;

    CGuiRoot();
    ~CGuiRoot() override;

    // Switched to at the next Update; a pending window not yet shown is dropped. Windows
    // that are not toolkit windows are refused. Null removes the root window at the next
    // Update (OnClose, then released).
    void SetRootWindow(const core::CAppWindowRef& window) override;
    core::CAppWindowRef GetRootWindow() const override;
    CBaseWindow* GetRoot() const { return m_Root.Get(); }
    // Releases the root window, then the pending one.
    void Clear() override;
    void Update() override;
    void Render(core::IAppRenderer& renderer) override;
    void RenderOn(graphics::CRenderer& renderer);
    void OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    void SetScreenMapping(const misc::CRectF& visible, const misc::CPoint2f& scale) override;
    // Client pixels to the root window's coordinates (unchanged without a root window).
    CPoint2i ScreenToGui(CPoint2i client) const;

    // The widget entries: each does nothing without a usable root window.
    bool OnChar(std::uint32_t ch, std::uint32_t modifiers, std::uint32_t keyData) override;
    bool OnKeyDown(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t keyData) override;
    bool OnKeyUp(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t keyData) override;
    void MouseMove(CPoint2i p, std::uint32_t modifiers);
    void MouseDown(CPoint2i p, int button, std::uint32_t modifiers);
    void MouseUp(CPoint2i p, int button, std::uint32_t modifiers);
    void DoubleClick(CPoint2i p, std::uint32_t modifiers);
    void MouseWheel(CPoint2i p, int lines, std::uint32_t modifiers);
    void OnTapGesture(CPoint2i client) override;
    void OnDragGesture(CPoint2i client, float speed, int phase) override;

    // The application's entries (replayed input): GUI points, mapped into the root window.
    void OnMouseDown(const misc::CPoint2f& p, std::uint32_t button, std::uint32_t modifiers) override;
    void OnMouseUp(const misc::CPoint2f& p, std::uint32_t button, std::uint32_t modifiers) override;
    void OnMouseMove(const misc::CPoint2f& p, std::uint32_t modifiers) override;
    void OnDoubleClick(const misc::CPoint2f& p, std::uint32_t modifiers) override;
    void OnMouseWheel(const misc::CPoint2f& p, std::int32_t lines, std::uint32_t modifiers) override;

    // The window a pointer event would reach now: the end of the root's child chain, or the
    // first closing or disabled window on it (which swallows the event); null without a
    // usable root.
    CBaseWindow* PointerTarget() const;

    // How long a window is on screen before it takes a press (milliseconds of the time system's
    // root clock; 0: at once).
    void SetSettleMs(std::int32_t ms) { m_SettleMs = ms; }
    std::int32_t GetSettleMs() const { return m_SettleMs; }
    // A press now would be taken: the window where presses go stands (none: true).
    bool TargetSettled() const;

    // Pressed: +1, taking the mouse capture at 1; released: -1, letting it go at 0.
    void Capture(bool pressed);
    void ResetCapture() override;
    std::int32_t GetCaptureCount() const { return m_CaptureCount; }
    // Shift 1, Ctrl 2, Alt 4 from the key states.
    static std::uint32_t GetModifiers();
    // Shift and Ctrl from the message's mouse flags, Alt from the key state.
    static std::uint32_t ModifiersFromMouseFlags(WPARAM flags);

    // Appends a recogniser unless it is already there; it reports to this root.
    void AddGesture(const GestureRef& gesture);
    const std::vector<GestureRef>& GetGestures() const { return m_Gestures; }

private:
    bool Usable() const;
    CPoint2i FromGui(const misc::CPoint2f& p) const;
    void PointerMove(CPoint2i client, std::uint32_t mods);
    void TouchBegin(CPoint2i p, std::uint32_t time);
    void TouchMove(CPoint2i p, std::uint32_t time);
    void TouchEnd(CPoint2i p, std::uint32_t time);
    template <class Call>
    void BothPasses(Call call);
    // The press's window still on top and taking input.
    bool PressAtHome() const;
    void BeginPress(int button, bool secondOfDouble);
    // The window has been on screen for the settle time since it came (its own shown time).
    bool Stands(const CBaseWindow* window) const;
    // Logs a press (or the rest of one) that no window takes.
    void LogDrop(const char* what, const CBaseWindow* window) const;

    // The press in progress (m_PressButton -1: none): its window, and whether the down met
    // a window that takes input.
    CBaseWindowRef m_PressWindow;
    int m_PressButton = -1;
    bool m_PressTaken = false;
    // The press went down on a window that stood (false: dropped whole).
    bool m_PressSettled = true;
    // The tap of the release that just went: false drops it.
    bool m_TapAllowed = true;
    // The serial of the window that took the last press's down (0: none), whose the second
    // press of a double press is.
    std::uint64_t m_LastDownWindow = 0;
    std::int32_t m_SettleMs = 0;

    CBaseWindowRef m_PendingRoot;
    CBaseWindowRef m_Root;
    bool m_RemovePending = false;  // SetRootWindow(null) seen
    misc::CRectF m_ScreenRect;
    misc::CPoint2f m_Scale{1.0f, 1.0f};
    std::int32_t m_CaptureCount = 0;
    std::vector<GestureRef> m_Gestures;
};

}  // namespace mwk::gui
