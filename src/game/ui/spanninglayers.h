// The layers of a window's layout that lie across the whole layout (a fader, bars and their
// backs): laid out for one design width, they follow the window's width on every screen, and a
// layer as tall as the layout its height too. Found once on the layout as loaded, then fitted
// after every size change. The widgets are held, not owned. Main thread only.
#pragma once

#include "engine/gui/basewidget.h"

#include <vector>

namespace game {

class CSpanningLayers {
public:
    // The children of `window` (and theirs, parents first) that start at x 0 and are as wide
    // as the layout; clips keep the size they were made for. Replaces what was found before.
    void Find(mwk::gui::CBaseWidget& window, float layoutWidth, float layoutHeight);
    // Gives each layer its parent's width, and a tall one its height.
    void Fit() const;
    bool Empty() const { return m_Layers.empty(); }

private:
    struct Layer {
        mwk::gui::CWidgetRef widget;
        bool tall = false;
    };
    void FindIn(mwk::gui::CBaseWidget& parent, float layoutWidth, float layoutHeight);

    std::vector<Layer> m_Layers;
};

}  // namespace game
