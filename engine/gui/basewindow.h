// The window base: a widget tree root that holds the resource packages it needs while it
// lives and shows one modal child window on top of itself. While a child is shown every
// key and pointer event that reaches the window goes to the child (swallowed when the
// child is disabled or leaving), the child is drawn after the window's content and is
// updated only by the window, so a disabled window freezes its child. A hidden window
// still draws its child. Windows are counted once (the GUI root's window type and the
// template factory's widget type share the count). Main thread only.
#pragma once

#include "engine/core/appservices.h"
#include "engine/gui/basewidget.h"
#include "engine/res/packagesholder.h"

namespace mwk::gui {

class CBaseWindow;
using CBaseWindowRef = misc::CRefHandle<CBaseWindow>;

class CBaseWindow : public CBaseWidget, public res::CPackagesHolder, public core::IAppWindow {
public:
    explicit CBaseWindow(std::string_view name = {});
    // The widget copy with an empty packages holder, no owner, child or focus.
    CBaseWindow(const CBaseWindow& other);
    ~CBaseWindow() override;

    // Flag set: the owner's absolute position (flag set) plus this window's position; flag
    // clear: (0, 0), so positions inside a window are window-relative.
    void GetAbsolutePos(misc::CPoint2f& out, bool includeWindows) const override;
    // Form without the flag: window-relative.
    void GetAbsolutePos(misc::CPoint2f& out) const { GetAbsolutePos(out, false); }
    // Moves the key focus: OnFocus(false) to the old widget, OnFocus(true) to the new one
    // (each unless disabled or leaving). The focus is held counted.
    void RequestFocus(CBaseWidget* widget) override;
    CBaseWidget* GetFocusedWidget() const { return m_FocusedWidget.Get(); }

    bool OnChar(std::uint32_t ch, std::uint32_t modifiers, std::uint32_t keyData, int pass) override;
    bool OnKeyDown(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int pass) override;
    bool OnKeyUp(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int pass) override;
    bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnDoubleClick(CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseWheel(CPoint2i p, int lines, std::uint32_t modifiers, int pass) override;
    bool OnTap(CPoint2i p, int pass) override;
    bool OnGestureA(CPoint2i p, int pass) override;
    bool OnGestureB(CPoint2i p, int value, int pass) override;
    bool OnGestureC(CPoint2i p, int value, int pass) override;
    bool OnGestureD(CPoint2i p, float value, void* recogniser, int extra, int pass) override;
    bool OnGestureE(CPoint2i p, float value, int a, int b, int pass) override;
    bool OnDrag(CPoint2i p, float speed, int phase, int pass) override;

    // The content unless hidden, then the child window above it (outside the render effect).
    void Render(graphics::CRenderer& renderer) override;
    // Closes a child marked for removal (asking it every frame while it refuses), then
    // updates the child's subtree.
    void Update() override;
    // Windows are not copied by the subtree copy (see CloneWindow).
    CBaseWidget* Clone() const override { return nullptr; }

    // Shows the window as the modal child: the old child is asked OnClose (the answer is
    // ignored) and dropped; the new one gets this window as owner and OnShow. Null: nothing.
    virtual void ShowChildWindow(CBaseWindowRef window);
    // False without a child or when the child's OnClose refuses; else the child goes.
    virtual bool CloseChildWindow();
    virtual void OnShow() {}
    // False refuses closing by CloseChildWindow.
    virtual bool OnClose() { return true; }
    virtual CBaseWindow* CloneWindow() const { return new CBaseWindow(*this); }

    core::CAppWindowRef GetChildWindow() const override { return core::CAppWindowRef(m_ChildWindow.Get()); }
    CBaseWindow* GetChild() const { return m_ChildWindow.Get(); }
    CBaseWindow* GetOwner() const { return m_Owner; }
    // This window's own number, never given to another window of the process (a window made
    // later at this one's address, or a copy, gets its own).
    std::uint64_t GetSerial() const { return m_Serial; }
    // When it came on screen, on the time system's root clock (ms, which may be below 0): set as
    // it becomes a child window (not when shown again as the same child), as it is unhidden, or,
    // by the GUI root, the root window; kNeverShown: never.
    static constexpr std::int64_t kNeverShown = INT64_MIN;
    std::int64_t GetShownAt() const { return m_ShownAt; }
    void SetShownAt(std::int64_t ms) { m_ShownAt = ms; }
    // A window hidden and shown again comes on screen anew (the options under their quit
    // question): the player has not seen it since it went.
    void OnHiddenChanged(bool hidden) override;

    // The template factory's background loading: the window's packages, loaded deferred.
    res::CPackagesHolder* BeginPackages(const core::CSettingsGroupPtr& element,
                                        const core::CSettingsGroupPtr& templates) override;
    std::function<bool()> StartPrefetch() override;

protected:
    // "packages" of the window template and of the element, space-separated.
    static std::string PackageNamesOf(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates);
    // The element's window template (the shared empty group when none).
    static core::CSettingsGroupPtr WindowTemplateOf(const core::CSettingsGroupPtr& element,
                                                    const core::CSettingsGroupPtr& templates);
    // The focus is forgotten when the focused widget left this window's tree.
    void ForgetLostFocus();

    CBaseWindow* m_Owner = nullptr;
    CBaseWindowRef m_ChildWindow;
    CBaseWidgetRef m_FocusedWidget;

private:
    std::uint64_t m_Serial;
    std::int64_t m_ShownAt = kNeverShown;

    void DropChild();
    template <class Call>
    bool RoutePointer(CPoint2i p, Call call);
    template <class Call>
    bool RouteKey(Call call);
};

}  // namespace mwk::gui
