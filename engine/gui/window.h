// The standard window; for now a base window with nothing of its own.
#pragma once

#include "engine/gui/basewindow.h"

namespace mwk::gui {

class CWindow : public CBaseWindow {
public:
    CWindow() = default;
    void OnAfterLoad() override {}
};

}  // namespace mwk::gui
