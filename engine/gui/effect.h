// A widget effect: a small counted hook in a widget's effect list, told when it is
// attached, once per frame, and just before and after its widget draws itself. The
// widget owns the list (CBaseWidget::AddEffect) and releases an effect at its next
// update once the effect sets m_Finished. Main thread only.
#pragma once

#include "engine/core/refcounted.h"

#include <cstdint>

namespace mwk::graphics {
class CRenderer;
}

namespace mwk::gui {

class CBaseWidget;

class CEffect : public misc::CRefCountedObj {
public:
    CEffect() = default;
    CEffect(const CEffect& other) : misc::CRefCountedObj(other), m_Finished(other.m_Finished) {}

    virtual void Attach(CBaseWidget* widget) { (void)widget; }
    virtual void Update(CBaseWidget* widget) { (void)widget; }
    virtual void OnBeginRender(CBaseWidget* widget, graphics::CRenderer& renderer) {
        (void)widget;
        (void)renderer;
    }
    virtual void OnEndRender(CBaseWidget* widget, graphics::CRenderer& renderer) {
        (void)widget;
        (void)renderer;
    }
    // A new copy (count 0) for a cloned widget; null: the copy goes without this effect.
    virtual CEffect* Clone() const { return nullptr; }
    virtual void OnCloned(CEffect* source) { (void)source; }

    // Set by whoever runs the effect; the widget drops it at its next update.
    std::uint8_t m_Finished = 0;
};

using CEffectRef = misc::CRefHandle<CEffect>;

}  // namespace mwk::gui
