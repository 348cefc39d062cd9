// The window as far as GUI templates need it for now: a widget tree root loaded from a
// template (its layout box makes the child widgets) with one child window. The full
// window (packages, modal child, focus, dragging) comes with its own work.
#pragma once

#include "engine/gui/basewidget.h"

namespace mwk::gui {

class CBaseWindow : public CBaseWidget {
public:
    explicit CBaseWindow(std::string_view name = {}) : CBaseWidget(name) {}
    void OnAfterLoad() override {}
    misc::CRefHandle<CBaseWindow> GetChildWindow() const { return m_ChildWindow; }

protected:
    misc::CRefHandle<CBaseWindow> m_ChildWindow;
};

}  // namespace mwk::gui
