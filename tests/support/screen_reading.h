// The checks' one reading of the game's screen: where a widget lies, whether it is drawn, whether a
// press would reach it, the drawn widgets of a window in drawing order, a widget's path and a
// window's class. The price, rest, account-tied and overlap checks, the window-pair rule and the
// scripted player's crawl read the screen through these, so that what one calls drawn the others do.
// Main thread only (it reads the game's widgets).
//
//   for (const mwk::gui::CBaseWindow* w : screen_reading::Stack(root))
//       for (const mwk::gui::CBaseWidget* d : screen_reading::DrawnBelow(w))
//           if (screen_reading::BoxOf(d).Contains(x, y)) say(screen_reading::NameOf(d));
#pragma once

#include "engine/gui/basewidget.h"
#include "engine/gui/basewindow.h"
#include "engine/gui/widget.h"

#include <cxxabi.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace screen_reading {

// A rectangle in design units.
struct Box {
    float left = 0, top = 0, right = 0, bottom = 0;
    // Boxes that only touch do not overlap; a rounding of half a unit is no overlap either.
    bool Overlaps(const Box& o) const {
        constexpr float kSlack = 0.5f;
        return left < o.right - kSlack && o.left < right - kSlack && top < o.bottom - kSlack && o.top < bottom - kSlack;
    }
    // Inside `o`, give or take `slack` on each side.
    bool Within(const Box& o, float slack = 0.5f) const {
        return left >= o.left - slack && top >= o.top - slack && right <= o.right + slack && bottom <= o.bottom + slack;
    }
    bool Contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
};

inline std::ostream& operator<<(std::ostream& out, const Box& r) {
    return out << "(" << r.left << "," << r.top << " - " << r.right << "," << r.bottom << ")";
}

// Where the widget lies on the screen, as laid out.
inline Box BoxOf(const mwk::gui::CBaseWidget* w) {
    mwk::misc::CPoint2f at;
    w->GetAbsolutePos(at, true);
    const mwk::gui::CWidgetSize& size = w->GetActualSize();
    return {at.X, at.Y, at.X + size.width, at.Y + size.height};
}

// Drawn: neither it nor a widget it lies in is hidden or on its way out.
inline bool Drawn(const mwk::gui::CBaseWidget* w) {
    for (const mwk::gui::CBaseWidget* p = w; p; p = p->GetParent())
        if (p->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_REMOVE)) return false;
    return w != nullptr;
}

// Usable: drawn and neither it nor a widget it lies in disabled (a press would be taken).
inline bool Usable(const mwk::gui::CBaseWidget* w) {
    for (const mwk::gui::CBaseWidget* p = w; p; p = p->GetParent())
        if (p->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED | mwk::gui::WF_REMOVE)) return false;
    return w != nullptr;
}

// Every drawn widget below `w` (itself included), in drawing order, appended to `out`.
inline void Collect(const mwk::gui::CBaseWidget* w, std::vector<const mwk::gui::CBaseWidget*>& out) {
    if (!w || (w->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_REMOVE))) return;
    out.push_back(w);
    for (const auto& child : w->GetChildren()) Collect(child.Get(), out);
}
inline std::vector<const mwk::gui::CBaseWidget*> DrawnBelow(const mwk::gui::CBaseWidget* w) {
    std::vector<const mwk::gui::CBaseWidget*> out;
    Collect(w, out);
    return out;
}

// The windows from `root` up its child windows, the screen's window first.
inline std::vector<mwk::gui::CBaseWindow*> Stack(mwk::gui::CBaseWindow* root) {
    std::vector<mwk::gui::CBaseWindow*> out;
    for (mwk::gui::CBaseWindow* w = root; w; w = w->GetChild()) out.push_back(w);
    return out;
}

// The widget's path of names from the screen's window down ("map/house_window/upgrade"): a
// window's path goes on through the window that owns it.
inline std::string NameOf(const mwk::gui::CBaseWidget* widget) {
    std::string name;
    for (const mwk::gui::CBaseWidget* w = widget; w;) {
        const std::string part = w->GetName().Str();
        if (!part.empty()) name = name.empty() ? part : part + "/" + name;
        const mwk::gui::CBaseWidget* up = w->GetParent();
        if (!up)
            if (const auto* window = dynamic_cast<const mwk::gui::CBaseWindow*>(w)) up = window->GetOwner();
        w = up;
    }
    return name.empty() ? std::string("(an unnamed widget)") : name;
}

// A window's class name without its namespace ("CMapHouseProcessWindow").
inline std::string ClassOf(const mwk::gui::CBaseWindow* window) {
    if (!window) return {};
    const char* raw = typeid(*window).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : raw;
    std::free(demangled);
    const std::size_t last = name.rfind("::");
    return last == std::string::npos ? name : name.substr(last + 2);
}

}  // namespace screen_reading
