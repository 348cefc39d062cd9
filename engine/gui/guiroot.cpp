/*
 * Routes input, updates and drawing to one root window and decides which window a press belongs
 * to. Window messages are converted to root coordinates, then go to the widgets and, for the left
 * button and moves, to the gesture recognisers, whose taps and drags come back through the same
 * two-pass delivery. BeginPress records the press and MouseUp settles it, leaving in m_TapAllowed
 * whether the tap that follows may pass. Handlers can close or replace windows at any moment, so
 * calls hold a local reference and look up the target again between passes.
 */
#include "engine/gui/guiroot.h"

#include "engine/core/keycodes.h"
#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/appservices.h"
#include "engine/gui/cursormanager.h"
#include "engine/gui/guienvironment.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace mwk::gui {

namespace {

// Either flag is enough to shut a window out of input; for the root it also stops drawing.
constexpr std::uint32_t kNoInput = WF_DISABLED | WF_REMOVE;

// The high bit says that the key is down now; the low bit of GetAsyncKeyState is ignored.
bool KeyDown(int key) { return (static_cast<unsigned short>(GetAsyncKeyState(key)) & 0x8000u) != 0; }

// Rounds toward zero, so -0.9 and 0.9 both give 0.
std::int32_t Trunc(float v) { return static_cast<std::int32_t>(std::trunc(v)); }

// Update stamps windows with this clock and Stands reads it again, so the two times can be
// subtracted.
std::int64_t Now() { return core::CTimeSystem::Instance()->GetTime(); }

// The release of a press that ended elsewhere, handed to the press's window far off every
// widget: a pressed button lets go without firing, the window's drag ends. A window shown over
// it meanwhile gets none of it: only the window's own widgets do.
void CancelPress(CBaseWindow& home, int button, std::uint32_t mods) {
    constexpr CPoint2i kFarOff{-1000000, -1000000};
    for (int pass = 0; pass < 2; ++pass) {
        // The qualified name switches off virtual dispatch: an override in the window's own class,
        // which could pass the release on to the child, does not run.
        if (home.GetChild())
            home.CBaseWidget::OnMouseUp(kFarOff, button, mods, pass);
        else
            home.OnMouseUp(kFarOff, button, mods, pass);
    }
}

}  // namespace

CGuiRoot::CGuiRoot() = default;
CGuiRoot::~CGuiRoot() = default;

// A window of another kind casts to null without setting m_RemovePending: the current root stays,
// but a pending window is forgotten.
void CGuiRoot::SetRootWindow(const core::CAppWindowRef& window) {
    m_PendingRoot = dynamic_cast<CBaseWindow*>(window.Get());
    m_RemovePending = !window;
}

core::CAppWindowRef CGuiRoot::GetRootWindow() const { return core::CAppWindowRef(m_Root.Get()); }

// Calls no OnClose, unlike the switch in Update.
void CGuiRoot::Clear() {
    m_Root = nullptr;
    m_PendingRoot = nullptr;
    m_RemovePending = false;
}

bool CGuiRoot::Usable() const { return m_Root && !(m_Root->GetFlags() & kNoInput); }

void CGuiRoot::Update() {
    // Iterates over a copy of the list, whose references keep the recognisers alive, so a callback
    // may add one without upsetting the loop. The touch methods do the same.
    for (const GestureRef& g : std::vector<GestureRef>(m_Gestures)) {
        if (!g->IsFinished()) g->Update();
    }
    if (m_PendingRoot || m_RemovePending) {
        // Runs before the pending window is taken, so a SetRootWindow call made inside OnClose
        // decides what this same Update shows.
        if (CBaseWindowRef old = m_Root) old->OnClose();
        m_Root = std::move(m_PendingRoot);
        // The request is cleared before OnShow, so that a SetRootWindow call made there survives
        // until the next Update.
        m_PendingRoot = nullptr;
        m_RemovePending = false;
        if (CBaseWindowRef root = m_Root) {
            // Starts the settle time that Stands measures.
            root->SetShownAt(Now());
            root->OnShow();
        }
    }
    // Reads m_Root again, since OnShow may have cleared it. A root marked for removal is released
    // without OnClose; a disabled one stays but is not updated.
    if (CBaseWindowRef root = m_Root) {
        if (root->GetFlags() & WF_REMOVE) {
            m_Root = nullptr;
        } else if (!(root->GetFlags() & WF_DISABLED)) {
            root->UpdateTree();
        }
    }
}

// With a settle time of 300 and a window shown at 1000, a press at 1299 is refused and one at 1300
// is taken. No window at all counts as standing, while one never shown does not unless the settle
// time is off.
bool CGuiRoot::Stands(const CBaseWindow* window) const {
    return m_SettleMs <= 0 || !window ||
           (window->GetShownAt() != CBaseWindow::kNeverShown && Now() - window->GetShownAt() >= m_SettleMs);
}

bool CGuiRoot::TargetSettled() const { return Stands(PointerTarget()); }

void CGuiRoot::LogDrop(const char* what, const CBaseWindow* window) const {
    core::CLog::Instance()->LogMessage("gui", 1, "press dropped: %s (window '%s', #%llu)", what,
                                       window ? window->GetName().Str().c_str() : "",
                                       static_cast<unsigned long long>(window ? window->GetSerial() : 0));
}

void CGuiRoot::Render(core::IAppRenderer& renderer) {
    // A renderer of another kind draws nothing.
    if (auto* app = dynamic_cast<graphics::CApplicationRenderer*>(&renderer)) RenderOn(app->GetRenderer());
}

void CGuiRoot::RenderOn(graphics::CRenderer& renderer) {
    if (CBaseWindowRef root = m_Root; root && !(root->GetFlags() & kNoInput)) root->RenderWidget(renderer);
}

void CGuiRoot::SetScreenMapping(const misc::CRectF& visible, const misc::CPoint2f& scale) {
    m_ScreenRect = visible;
    m_Scale = scale;
}

CPoint2i CGuiRoot::ScreenToGui(CPoint2i client) const {
    if (!m_Root) return client;
    // The origin is truncated before it is subtracted. With the area at x 100.5 and a scale of 2,
    // client x 301 gives 201 / 2 = 100.5, so 100, before the root's own transform.
    const CPoint2i g{Trunc(static_cast<float>(client.x - Trunc(m_ScreenRect.x)) / m_Scale.X),
                     Trunc(static_cast<float>(client.y - Trunc(m_ScreenRect.y)) / m_Scale.Y)};
    CPoint2i local;
    m_Root->ParentToLocal(local, g);
    return local;
}

// The points are in GUI units already, so the screen origin and scale are left out and just the
// root's transform applies.
CPoint2i CGuiRoot::FromGui(const misc::CPoint2f& p) const {
    const CPoint2i g{Trunc(p.X), Trunc(p.Y)};
    if (!m_Root) return g;
    CPoint2i local;
    m_Root->ParentToLocal(local, g);
    return local;
}

// ---- Widget entries ----

bool CGuiRoot::OnChar(std::uint32_t ch, std::uint32_t mods, std::uint32_t data) {
    if (!Usable()) return false;
    // The local reference keeps the root alive if its handler makes this object release it.
    CBaseWindowRef root = m_Root;
    return root->OnChar(ch, mods, data, 0);
}

bool CGuiRoot::OnKeyDown(std::uint32_t key, std::uint32_t mods, std::uint32_t data) {
    if (!Usable()) return false;
    CBaseWindowRef root = m_Root;
    return root->OnKeyDown(key, mods, data, 0);
}

bool CGuiRoot::OnKeyUp(std::uint32_t key, std::uint32_t mods, std::uint32_t data) {
    if (!Usable()) return false;
    CBaseWindowRef root = m_Root;
    return root->OnKeyUp(key, mods, data, 0);
}

template <class Call>
void CGuiRoot::BothPasses(Call call) {
    // Offers the event to the tree twice, telling the handlers which pass it is. The root is
    // checked and fetched again for the second pass, as the first may have closed or replaced it.
    for (int pass = 0; pass < 2; ++pass) {
        if (!Usable()) return;
        CBaseWindowRef root = m_Root;
        call(*root, pass);
    }
}

void CGuiRoot::MouseMove(CPoint2i p, std::uint32_t mods) {
    BothPasses([&](CBaseWindow& r, int pass) { r.OnMouseMove(p, mods, pass); });
}
// For a root whose child is closing and has a child of its own, the result is the closing one: the
// walk does not look past it.
CBaseWindow* CGuiRoot::PointerTarget() const {
    if (!Usable()) return nullptr;
    CBaseWindow* window = m_Root.Get();
    while (CBaseWindow* child = window->GetChild()) {
        window = child;
        if (window->GetFlags() & kNoInput) break;
    }
    return window;
}

// Comparing addresses is sound here because m_PressWindow holds a reference, so the address cannot
// have passed to a newer window.
bool CGuiRoot::PressAtHome() const {
    return m_PressTaken && m_PressWindow && PointerTarget() == m_PressWindow.Get() &&
           !(m_PressWindow->GetFlags() & kNoInput);
}

// Records the press before any widget sees it. A press can be settled yet not taken, when its
// target is closing or there is none; an unsettled one is never taken.
void CGuiRoot::BeginPress(int button, bool secondOfDouble) {
    CBaseWindow* target = PointerTarget();
    m_PressWindow = target;
    m_PressButton = button;
    m_PressSettled = true;
    if (!Stands(target)) {
        m_PressSettled = false;
        LogDrop("it went down before the window stood", target);
    } else if (secondOfDouble && target && target->GetSerial() != m_LastDownWindow) {
        m_PressSettled = false;
        LogDrop("the second of a double press, on another window than the first's", target);
    }
    m_PressTaken = target && !(target->GetFlags() & kNoInput) && m_PressSettled;
    // A dropped press leaves the remembered serial alone, so it cannot make itself the first half
    // of a double press.
    if (m_PressSettled) m_LastDownWindow = target ? target->GetSerial() : 0;
    m_TapAllowed = true;
}

void CGuiRoot::MouseDown(CPoint2i p, int button, std::uint32_t mods) {
    BeginPress(button, false);
    // Tests m_PressSettled, not m_PressTaken: a down that meets a closing window is still
    // delivered, and MouseUp deals with its release.
    if (!m_PressSettled) return;
    BothPasses([&](CBaseWindow& r, int pass) { r.OnMouseDown(p, button, mods, pass); });
}
void CGuiRoot::MouseUp(CPoint2i p, int button, std::uint32_t mods) {
    m_TapAllowed = true;
    if (button != m_PressButton) {
        // A release without its press: nothing was pressed that it could complete.
        BothPasses([&](CBaseWindow& r, int pass) { r.OnMouseUp(p, button, mods, pass); });
        return;
    }
    // Must come before the move below, since PressAtHome reads m_PressWindow.
    const bool atHome = PressAtHome();
    const CBaseWindowRef home = std::move(m_PressWindow);
    // The press is forgotten before any handler runs, so a ResetCapture from inside one finds
    // nothing to cancel.
    m_PressWindow = nullptr;
    m_PressButton = -1;
    if (!m_PressSettled) {
        // Its down was dropped: nothing of it goes anywhere.
        m_TapAllowed = false;
        return;
    }
    if (!atHome) {
        // The press's window went, was covered, or the down met a closing one: the window on top
        // now did not stand when the press went down, or never took its down.
        const bool usable = home && !(home->GetFlags() & kNoInput);
        if (usable) CancelPress(*home, button, mods);
        m_TapAllowed = false;
        LogDrop(m_PressTaken ? "its window went or was covered while it was held; its release"
                             : "its down met a closing window; its release",
                home.Get());
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        // The release's own click may close or cover its window: the rest of it stays there.
        if (PointerTarget() != home.Get()) break;
        CBaseWindowRef root = m_Root;
        root->OnMouseUp(p, button, mods, pass);
    }
    // The tap comes after the release; if the click closed or covered its window, the tap would
    // land on another one.
    if (PointerTarget() != home.Get()) m_TapAllowed = false;
}
void CGuiRoot::DoubleClick(CPoint2i p, std::uint32_t mods) {
    BeginPress(0, true);
    if (!m_PressSettled) return;
    BothPasses([&](CBaseWindow& r, int pass) { r.OnDoubleClick(p, mods, pass); });
}
void CGuiRoot::MouseWheel(CPoint2i p, int lines, std::uint32_t mods) {
    BothPasses([&](CBaseWindow& r, int pass) { r.OnMouseWheel(p, lines, mods, pass); });
}
void CGuiRoot::OnTapGesture(CPoint2i client) {
    // The permission is used once and then restored, so one refused tap does not block later ones.
    const bool allowed = m_TapAllowed;
    m_TapAllowed = true;
    if (!allowed) return;
    // The point is mapped inside the call, once per pass, as the first pass may have moved the
    // root.
    BothPasses([&](CBaseWindow& r, int pass) { r.OnTap(ScreenToGui(client), pass); });
}
void CGuiRoot::OnDragGesture(CPoint2i client, float speed, int phase) {
    BothPasses([&](CBaseWindow& r, int pass) { r.OnDrag(ScreenToGui(client), speed, phase, pass); });
}

void CGuiRoot::OnMouseDown(const misc::CPoint2f& p, std::uint32_t button, std::uint32_t mods) {
    MouseDown(FromGui(p), static_cast<int>(button), mods);
}
void CGuiRoot::OnMouseUp(const misc::CPoint2f& p, std::uint32_t button, std::uint32_t mods) {
    MouseUp(FromGui(p), static_cast<int>(button), mods);
}
void CGuiRoot::OnMouseMove(const misc::CPoint2f& p, std::uint32_t mods) { MouseMove(FromGui(p), mods); }
void CGuiRoot::OnDoubleClick(const misc::CPoint2f& p, std::uint32_t mods) { DoubleClick(FromGui(p), mods); }
void CGuiRoot::OnMouseWheel(const misc::CPoint2f& p, std::int32_t lines, std::uint32_t mods) {
    MouseWheel(FromGui(p), lines, mods);
}

// ---- Capture and modifiers ----

void CGuiRoot::Capture(bool pressed) {
    // Counts buttons, so the capture lasts until the last one is up: left down 1, right down 2,
    // left up 1, right up 0. The test of pressed below keeps the fall from 2 to 1 from capturing
    // again.
    m_CaptureCount += pressed ? 1 : -1;
    if (m_CaptureCount == 1 && pressed) {
        core::CSystemIntegration* system = CGuiEnvironment::Get().GetSystemIntegration();
        SetCapture(system ? system->GetWindowHandle() : nullptr);
    } else if (m_CaptureCount == 0) {
        ReleaseCapture();
    }
}

void CGuiRoot::ResetCapture() {
    m_CaptureCount = 0;
    // The application lost the pointer: the press in progress ends without its release.
    if (const CBaseWindowRef home = std::move(m_PressWindow); home && m_PressButton >= 0 &&
                                                               !(home->GetFlags() & kNoInput))
        CancelPress(*home, m_PressButton, 0);
    m_PressWindow = nullptr;
    // With no button recorded, a release that still arrives is treated in MouseUp as one without
    // its press.
    m_PressButton = -1;
    ReleaseCapture();
}

std::uint32_t CGuiRoot::GetModifiers() {
    return (KeyDown(VK_SHIFT) ? 1u : 0u) | (KeyDown(VK_CONTROL) ? 2u : 0u) | (KeyDown(VK_MENU) ? 4u : 0u);
}

// The mouse flags carry no Alt bit, so Alt has to be read from the keyboard.
std::uint32_t CGuiRoot::ModifiersFromMouseFlags(WPARAM flags) {
    return ((flags & MK_SHIFT) ? 1u : 0u) | ((flags & MK_CONTROL) ? 2u : 0u) | (KeyDown(VK_MENU) ? 4u : 0u);
}

// ---- Gestures ----

void CGuiRoot::AddGesture(const GestureRef& gesture) {
    // Null and repeated recognisers are ignored; a repeated one would receive each touch twice.
    if (!gesture || std::find(m_Gestures.begin(), m_Gestures.end(), gesture) != m_Gestures.end()) return;
    gesture->SetTarget(this);
    m_Gestures.push_back(gesture);
    if (core::CSystemIntegration* system = CGuiEnvironment::Get().GetSystemIntegration())
        system->ConfigureGesture(gesture->GetKind(), 0);
}

void CGuiRoot::TouchBegin(CPoint2i p, std::uint32_t time) {
    const gestures::CPoints points{p};
    for (const GestureRef& g : std::vector<GestureRef>(m_Gestures)) {
        // A finished recogniser is reset here and not at its end, so its last state can be read
        // until the next press.
        if (g->IsFinished()) g->Reset();
        if (!g->IsFinished()) g->OnTouchBegin(points, time);
    }
}

void CGuiRoot::TouchMove(CPoint2i p, std::uint32_t time) {
    const gestures::CPoints points{p};
    for (const GestureRef& g : std::vector<GestureRef>(m_Gestures)) {
        if (!g->IsFinished()) g->OnTouchMove(points, time);
    }
}

void CGuiRoot::TouchEnd(CPoint2i p, std::uint32_t time) {
    const gestures::CPoints points{p};
    for (const GestureRef& g : std::vector<GestureRef>(m_Gestures)) {
        if (!g->IsFinished()) g->OnTouchEnd(points, time);
    }
}

// ---- Messages ----

void CGuiRoot::PointerMove(CPoint2i client, std::uint32_t mods) {
    CGuiEnvironment& env = CGuiEnvironment::Get();
    const misc::CRectF& r = m_ScreenRect;
    const float x = static_cast<float>(client.x), y = static_cast<float>(client.y);
    const bool outside =
        env.IsFullscreen() && (x < r.x || x > r.x + r.width || y < r.y || y > r.y + r.height);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, even if the area has a negative size.
    const CPoint2i q{Trunc(std::clamp(x, r.x, std::max(r.x, r.x + r.width))),
                     Trunc(std::clamp(y, r.y, std::max(r.y, r.y + r.height)))};
    if (outside) {
        // In full screen the cursor is put back on the edge of the game area and this move is not
        // delivered. SetCursorPos takes screen coordinates, so this relies on client and screen
        // coordinates being the same there.
        SetCursorPos(q.x, q.y);
        return;
    }
    CCursorManager& cursors = CCursorManager::Instance();
    // The cursor manager gets GUI coordinates without the root's own transform, while the widgets
    // get them with it. Apply comes after the widgets have handled the move.
    cursors.SetMousePos({Trunc(static_cast<float>(q.x - Trunc(r.x)) / m_Scale.X),
                         Trunc(static_cast<float>(q.y - Trunc(r.y)) / m_Scale.Y)});
    MouseMove(ScreenToGui(q), mods);
    cursors.Apply();
    core::CSystemIntegration* system = env.GetSystemIntegration();
    // The recognisers work in client pixels, so they get the clamped point before mapping.
    TouchMove(q, system ? system->GetLastMessageTime() : 0);
}

void CGuiRoot::OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    CGuiEnvironment& env = CGuiEnvironment::Get();
    // Live input is ignored during a replay, so that it cannot mix with the recorded events.
    if (env.IsReplayingInput()) return;
    const CPoint2i point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Meaningful for mouse messages, whose wParam holds the key flags; the keyboard cases use
    // GetModifiers, as their wParam is a key or character.
    const std::uint32_t mods = ModifiersFromMouseFlags(wParam);
    core::CSystemIntegration* system = env.GetSystemIntegration();
    const std::uint32_t time = system ? system->GetLastMessageTime() : 0;
    const std::uint32_t data = static_cast<std::uint32_t>(lParam);
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            OnKeyDown(gui::VirtualKeyToKeyCode(static_cast<std::uint32_t>(wParam)), GetModifiers(), data);
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            OnKeyUp(gui::VirtualKeyToKeyCode(static_cast<std::uint32_t>(wParam)), GetModifiers(), data);
            break;
        case WM_CHAR: OnChar(static_cast<std::uint32_t>(wParam), GetModifiers(), data); break;
        case WM_MOUSEMOVE: PointerMove(point, mods); break;
        case WM_LBUTTONDOWN:
            Capture(true);
            MouseDown(ScreenToGui(point), 0, mods);
            TouchBegin(point, time);
            break;
        case WM_LBUTTONUP:
            Capture(false);
            // Must precede TouchEnd: MouseUp sets m_TapAllowed, which the tap raised by TouchEnd
            // reads.
            MouseUp(ScreenToGui(point), 0, mods);
            TouchEnd(point, time);
            break;
        // Windows sends this in place of the second down. There is no TouchBegin, so recognisers
        // finished by the first click stay finished and the second release gives no further tap or
        // drag.
        case WM_LBUTTONDBLCLK:
            Capture(true);
            DoubleClick(ScreenToGui(point), mods);
            break;
        case WM_RBUTTONDOWN:
        // A double press of the right button counts as an ordinary press.
        case WM_RBUTTONDBLCLK:
            Capture(true);
            MouseDown(ScreenToGui(point), 1, mods);
            break;
        case WM_RBUTTONUP:
            Capture(false);
            MouseUp(ScreenToGui(point), 1, mods);
            break;
        case WM_MBUTTONDOWN:
            Capture(true);
            MouseDown(ScreenToGui(point), 2, mods);
            break;
        case WM_MBUTTONUP:
            Capture(false);
            MouseUp(ScreenToGui(point), 2, mods);
            break;
        case WM_MOUSEWHEEL: {
            // Screen pixels, signed like the other mouse messages (a second monitor left of
            // or above the first gives negative coordinates).
            core::CIntPoint screen{point.x, point.y};
            // The wheel message carries screen coordinates, unlike the other mouse messages, so
            // they are converted first.
            if (system) system->ScreenToClient(screen);
            // One notch is 120: 240 gives 2 lines and -120 gives -1, while a partial step of 60
            // gives 0 and is still sent.
            const int lines = GET_WHEEL_DELTA_WPARAM(wParam) / 120;
            // The high word of wParam holds the wheel delta, so the flags are taken from the low
            // word.
            MouseWheel(ScreenToGui({screen.x, screen.y}), lines, ModifiersFromMouseFlags(LOWORD(wParam)));
            break;
        }
        default: break;
    }
}

}  // namespace mwk::gui
