// A level button of the level select window (type key "map_level_widget"): its look comes
// from the "gui" template "map_level" (a widget with the button "btn"), and a press of
// "btn" reaches the window as a press of the level widget itself, so the window tells the
// levels apart by the level widgets' ids. Main thread only.
#pragma once

#include "engine/gui/widget.h"

namespace game {

class CMapLevelWidget : public mwk::gui::CWidget {
public:
    CMapLevelWidget() = default;

    CBaseWidget* Clone() const override { return new CMapLevelWidget(*this); }
    // The template "map_level" first, then the element's own keys (its id among them).
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // "pressed" from "btn" goes to the parent with this widget as sender; nothing else does.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
};

}  // namespace game
