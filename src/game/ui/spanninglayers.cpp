/*
 * Collects the widgets that span the layout's full width and later resizes them to their parents,
 * going by the design sizes that Find saw.
 */
#include "src/game/ui/spanninglayers.h"

#include "engine/gui/clipwidget.h"

namespace game {

void CSpanningLayers::Find(mwk::gui::CBaseWidget& window, float layoutWidth, float layoutHeight) {
    m_Layers.clear();
    FindIn(window, layoutWidth, layoutHeight);
}

void CSpanningLayers::FindIn(mwk::gui::CBaseWidget& parent, float layoutWidth, float layoutHeight) {
    for (const mwk::gui::CWidgetRef& child : parent.GetChildren()) {
        mwk::gui::CBaseWidget* w = child.Get();
        // A child that does not span is skipped with all its children.
        if (!w || w->GetPos().X != 0.0f || w->GetSize().width != layoutWidth) continue;
        if (dynamic_cast<mwk::gui::CClipWidget*>(w)) continue;
        const float height = w->GetSize().height;
        m_Layers.push_back({mwk::gui::CWidgetRef(child), w->GetPos().Y == 0.0f && height == layoutHeight});
        // Inside a layer, "tall" is judged against that layer's own height.
        FindIn(*w, layoutWidth, height);
    }
}

void CSpanningLayers::Fit() const {
    // Parents precede their children in the list, so a child reads a size already fitted.
    for (const Layer& layer : m_Layers)
        if (const mwk::gui::CBaseWidget* parent = layer.widget->GetParent()) {
            const mwk::gui::CWidgetSize& to = parent->GetActualSize();
            layer.widget->SetSize(to.width, layer.tall ? to.height : layer.widget->GetSize().height);
        }
}

}  // namespace game
