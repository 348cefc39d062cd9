// The window as far as GUI templates need it for now: a widget that builds a child
// widget for every child element of a registered type, and one child window. The full
// window (packages, modal child, focus, dragging) comes with its own work.
#pragma once

#include "engine/gui/basewidget.h"

namespace mwk::gui {

class CBaseWindow : public CBaseWidget {
public:
    explicit CBaseWindow(std::string_view name = {}) : CBaseWidget(name) {}
    // The base keys, then one child widget per child element of a registered type.
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    void OnAfterLoad() override {}
    misc::CRefHandle<CBaseWindow> GetChildWindow() const { return m_ChildWindow; }

protected:
    misc::CRefHandle<CBaseWindow> m_ChildWindow;
};

}  // namespace mwk::gui
