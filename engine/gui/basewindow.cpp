#include "engine/gui/basewindow.h"

#include "engine/gui/widget.h"
#include "engine/gui/widgettyperegistry.h"

namespace mwk::gui {

void CBaseWindow::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    CBaseWidget::Load(element, templates);
    if (!element) return;
    for (const core::CSettingsGroupPtr& child : element->GetChildren()) {
        CWidgetRef widget = CWidgetTypeRegistry::Instance().Create(child->GetName().Str());
        if (!widget) continue;
        widget->Load(child, templates);
        AddChild(widget);
    }
}

}  // namespace mwk::gui
