/*
 * Joins windows into a chain in which each owner holds at most one child window, and routes input,
 * updates and drawing along it. While a child is present it takes all key and pointer events and
 * the owner's own widgets get none; without one, keys go to the focused widget and are then
 * broadcast, and pointer events go to the base dispatch. Showing a child sets its owner link and
 * closing it clears that link, so the link must be cut before the owner goes. The rest collects
 * the resource packages named by a window's element and template, and prefetches in steps.
 */
#include "engine/gui/basewindow.h"

#include "engine/core/timesystem.h"
#include "engine/graphics/renderpipeline.h"
#include "engine/gui/widget.h"
#include "engine/gui/widgetprefetcher.h"

#include <atomic>
#include <memory>

namespace mwk::gui {

namespace {

// WF_HIDDEN is left out on purpose: hidden widgets still get input.
constexpr std::uint32_t kNoInput = WF_DISABLED | WF_REMOVE;

// Windows may be made by the template factory's loading threads.
std::uint64_t NextSerial() {
    static std::atomic<std::uint64_t> last{0};
    // The increment comes first, so serials start at 1.
    return ++last;
}

}  // namespace

CBaseWindow::CBaseWindow(std::string_view name) : CBaseWidget(name), m_Serial(NextSerial()) {}

// A copy gets its own serial and an empty packages holder; only the base widget state is taken
// from the source.
CBaseWindow::CBaseWindow(const CBaseWindow& other)
    : misc::CRefCountedObj(), CBaseWidget(other), res::CPackagesHolder(), core::IAppWindow(),
      m_Serial(NextSerial()) {}

CBaseWindow::~CBaseWindow() {
    DropChild();
    m_FocusedWidget = nullptr;
    // The packages holder's destructor releases the packages.
}

void CBaseWindow::DropChild() {
    if (!m_ChildWindow) return;
    // A dropped child must not reach back to a window that may go before it.
    CBaseWindowRef old = std::move(m_ChildWindow);
    // The child may have been shown by another window since; that owner's link must stay.
    if (old->m_Owner == this) old->m_Owner = nullptr;
}

// Without windows the origin is (0, 0), so widget positions come out relative to their window.
// With them the owners' positions add up: an owner at (100, 50) and a child at (20, 10) give (120,
// 60). Transforms are not applied.
void CBaseWindow::GetAbsolutePos(misc::CPoint2f& out, bool includeWindows) const {
    if (!includeWindows) {
        out = misc::CPoint2f(0, 0);
        return;
    }
    if (!m_Owner) {
        out = m_Pos;
        return;
    }
    m_Owner->GetAbsolutePos(out, true);
    out = out + m_Pos;
}

void CBaseWindow::ForgetLostFocus() {
    if (!m_FocusedWidget) return;
    // The parent chain of a widget still in this window reaches the window; a chain that ends in
    // null means it was detached, and keys must no longer go to it.
    const CBaseWidget* w = m_FocusedWidget.Get();
    while (w && w != this) w = w->GetParent();
    if (!w) m_FocusedWidget = nullptr;
}

void CBaseWindow::RequestFocus(CBaseWidget* widget) {
    if (widget == m_FocusedWidget.Get()) return;
    // The handle keeps the old widget alive through its OnFocus call. m_FocusedWidget changes only
    // after both notifications, and it changes even when a disabled or marked widget was not
    // notified.
    CBaseWidgetRef old = m_FocusedWidget;
    if (old && !(old->GetFlags() & kNoInput)) {
        if (CWidget* w = dynamic_cast<CWidget*>(old.Get())) w->OnFocus(false);
    }
    if (widget && !(widget->GetFlags() & kNoInput)) {
        if (CWidget* w = dynamic_cast<CWidget*>(widget)) w->OnFocus(true);
    }
    m_FocusedWidget = widget;
}

template <class Call>
bool CBaseWindow::RouteKey(Call call) {
    if (m_ChildWindow) {
        // The handler may close the child, so a local handle holds it for the call.
        CBaseWindowRef child = m_ChildWindow;
        // A child that takes no input still swallows the event, so nothing reaches the window
        // beneath.
        if (!(child->GetFlags() & kNoInput)) call(*child, true);
        return true;
    }
    ForgetLostFocus();
    // The broadcast runs even when the focused widget handled the key. It must stay the left
    // operand below, or short-circuiting would skip it.
    bool handled = false;
    if (CBaseWidgetRef focused = m_FocusedWidget; focused && !(focused->GetFlags() & kNoInput))
        handled = call(*focused, true);
    // The broadcast to the children (the base's handler).
    return call(*this, false) || handled;
}

template <class Call>
bool CBaseWindow::RoutePointer(CPoint2i p, Call call) {
    if (!m_ChildWindow) return call(*this, p, false);
    CBaseWindowRef child = m_ChildWindow;
    if (child->GetFlags() & kNoInput) return true;
    CPoint2i local;
    // The result can be ignored: without an inverse the point is one no hit test takes. For an
    // untransformed child at (100, 50), the point (130, 70) becomes (30, 20).
    child->ParentToLocal(local, p);
    call(*child, local, true);
    return true;
}

bool CBaseWindow::OnChar(std::uint32_t ch, std::uint32_t mods, std::uint32_t data, int pass) {
    return RouteKey([&](CBaseWidget& w, bool own) {
        // The qualified base call avoids virtual dispatch, which would lead back into this
        // override and RouteKey without end.
        return own ? w.OnChar(ch, mods, data, pass) : CBaseWidget::OnChar(ch, mods, data, pass);
    });
}

bool CBaseWindow::OnKeyDown(std::uint32_t key, std::uint32_t mods, std::uint32_t data, int pass) {
    return RouteKey([&](CBaseWidget& w, bool own) {
        return own ? w.OnKeyDown(key, mods, data, pass) : CBaseWidget::OnKeyDown(key, mods, data, pass);
    });
}

bool CBaseWindow::OnKeyUp(std::uint32_t key, std::uint32_t mods, std::uint32_t data, int pass) {
    return RouteKey([&](CBaseWidget& w, bool own) {
        return own ? w.OnKeyUp(key, mods, data, pass) : CBaseWidget::OnKeyUp(key, mods, data, pass);
    });
}

// Each pointer handler: the child's handler with the mapped point, or the base dispatch.
#define MWK_ROUTE(call_child, call_base)                              \
    return RoutePointer(p, [&](CBaseWidget& w, CPoint2i q, bool own) { \
        return own ? w.call_child : CBaseWidget::call_base;           \
    })

// The macro picks up the parameter p by name; q is p mapped into the child, or p unchanged for the
// base.
bool CBaseWindow::OnMouseMove(CPoint2i p, std::uint32_t mods, int pass) {
    MWK_ROUTE(OnMouseMove(q, mods, pass), OnMouseMove(q, mods, pass));
}
bool CBaseWindow::OnMouseDown(CPoint2i p, int button, std::uint32_t mods, int pass) {
    MWK_ROUTE(OnMouseDown(q, button, mods, pass), OnMouseDown(q, button, mods, pass));
}
bool CBaseWindow::OnMouseUp(CPoint2i p, int button, std::uint32_t mods, int pass) {
    MWK_ROUTE(OnMouseUp(q, button, mods, pass), OnMouseUp(q, button, mods, pass));
}
bool CBaseWindow::OnDoubleClick(CPoint2i p, std::uint32_t mods, int pass) {
    MWK_ROUTE(OnDoubleClick(q, mods, pass), OnDoubleClick(q, mods, pass));
}
bool CBaseWindow::OnMouseWheel(CPoint2i p, int lines, std::uint32_t mods, int pass) {
    MWK_ROUTE(OnMouseWheel(q, lines, mods, pass), OnMouseWheel(q, lines, mods, pass));
}
bool CBaseWindow::OnTap(CPoint2i p, int pass) { MWK_ROUTE(OnTap(q, pass), OnTap(q, pass)); }
bool CBaseWindow::OnGestureA(CPoint2i p, int pass) { MWK_ROUTE(OnGestureA(q, pass), OnGestureA(q, pass)); }
bool CBaseWindow::OnGestureB(CPoint2i p, int value, int pass) {
    MWK_ROUTE(OnGestureB(q, value, pass), OnGestureB(q, value, pass));
}
bool CBaseWindow::OnGestureC(CPoint2i p, int value, int pass) {
    MWK_ROUTE(OnGestureC(q, value, pass), OnGestureC(q, value, pass));
}
bool CBaseWindow::OnGestureD(CPoint2i p, float value, void* recogniser, int extra, int pass) {
    MWK_ROUTE(OnGestureD(q, value, recogniser, extra, pass), OnGestureD(q, value, recogniser, extra, pass));
}
bool CBaseWindow::OnGestureE(CPoint2i p, float value, int a, int b, int pass) {
    MWK_ROUTE(OnGestureE(q, value, a, b, pass), OnGestureE(q, value, a, b, pass));
}
bool CBaseWindow::OnDrag(CPoint2i p, float speed, int phase, int pass) {
    MWK_ROUTE(OnDrag(q, speed, phase, pass), OnDrag(q, speed, phase, pass));
}

#undef MWK_ROUTE

void CBaseWindow::Render(graphics::CRenderer& renderer) {
    if (!(m_Flags & WF_HIDDEN)) CBaseWidget::Render(renderer);
    // The child window is drawn outside this window's render effect.
    if (m_RenderEffect && m_RenderEffect->IsBusy()) m_RenderEffect->EndRender(renderer);
    // Drawn last, the child lies on top, even when this window's own content is hidden.
    if (CBaseWindowRef child = m_ChildWindow) child->RenderWidget(renderer);
}

void CBaseWindow::Update() {
    // A child window is not in the child list, so its removal mark is handled here. If OnClose
    // refuses, the child stays, is updated, and is asked again next time.
    if (m_ChildWindow && (m_ChildWindow->GetFlags() & WF_REMOVE)) CloseChildWindow();
    if (CBaseWindowRef child = m_ChildWindow) child->UpdateTree();
}

void CBaseWindow::ShowChildWindow(CBaseWindowRef window) {
    if (!window) return;
    if (CBaseWindowRef old = m_ChildWindow) {
        // The answer is ignored: unlike in CloseChildWindow, a replaced child cannot refuse.
        old->OnClose();
        if (old == window) {
            // Shown again: stays the child.
            window->OnShow();
            return;
        }
        DropChild();
    }
    m_ChildWindow = window;
    // Owner and time are set before OnShow so that the handler can rely on them.
    window->m_Owner = this;
    window->m_ShownAt = core::CTimeSystem::Instance()->GetTime();
    window->OnShow();
}

void CBaseWindow::OnHiddenChanged(bool hidden) {
    CBaseWidget::OnHiddenChanged(hidden);
    // Unhiding restarts the shown time, but only for a window that has been shown before.
    if (!hidden && m_ShownAt != kNeverShown) m_ShownAt = core::CTimeSystem::Instance()->GetTime();
}

bool CBaseWindow::CloseChildWindow() {
    if (!m_ChildWindow) return false;
    CBaseWindowRef child = m_ChildWindow;
    if (!child->OnClose()) return false;
    // OnClose may already have dropped the child or shown another in its place, which must not be
    // dropped here.
    if (m_ChildWindow == child) DropChild();
    return true;
}

std::string CBaseWindow::PackageNamesOf(const core::CSettingsGroupPtr& element,
                                        const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroupPtr tmpl = WindowTemplateOf(element, templates);
    std::string names = tmpl->GetString("packages");
    // The space keeps the last template name apart from the element's first: "a b" and "c" give "a
    // b c".
    names += ' ';
    if (element) names += element->GetString("packages");
    return names;
}

core::CSettingsGroupPtr CBaseWindow::WindowTemplateOf(const core::CSettingsGroupPtr& element,
                                                      const core::CSettingsGroupPtr& templates) {
    if (!element || !templates || !element->HasValue("window_template")) return core::CSettingsGroup::Empty();
    return templates->GetChildWithValue("window_template", "id", element->GetValue("window_template"));
}

res::CPackagesHolder* CBaseWindow::BeginPackages(const core::CSettingsGroupPtr& element,
                                                 const core::CSettingsGroupPtr& templates) {
    AddPackageNames(PackageNamesOf(element, templates).c_str());
    // Null tells the caller that there are no packages to load.
    if (GetNames().empty()) return nullptr;
    LoadPackages(true);
    return this;
}

std::function<bool()> CBaseWindow::StartPrefetch() {
    // The returned function shares ownership of the prefetcher, which lives as long as any copy of
    // that function. Each call does one step and passes on its answer.
    auto prefetcher = std::make_shared<CWidgetPrefetcher>();
    prefetcher->Start(this);
    return [prefetcher] { return prefetcher->Step(); };
}

}  // namespace mwk::gui
