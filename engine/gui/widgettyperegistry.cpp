/*
 * Maps type names to functions that build widgets, in one registry made on first use; a type must
 * be registered before Create can find it.
 */
#include "engine/gui/widgettyperegistry.h"

#include "engine/gui/window.h"

namespace mwk::gui {

CWidgetTypeRegistry& CWidgetTypeRegistry::Instance() {
    static CWidgetTypeRegistry registry;
    return registry;
}

void CWidgetTypeRegistry::Register(const std::string& type, WidgetCreator creator) {
    // A repeated name replaces the earlier creator.
    m_Creators[type] = std::move(creator);
}

CWidgetRef CWidgetTypeRegistry::Create(const std::string& type) const {
    auto it = m_Creators.find(type);
    return it == m_Creators.end() ? CWidgetRef() : it->second();
}

void RegisterWidgetTypes() {
    CWidgetTypeRegistry::Instance().Register("box_widget", [] { return CWidgetRef(new CWidget()); });
    res::CGuiFactory::SetWindowMaker([] { return res::GuiWidgetHandle(new CWindow()); });
}

}  // namespace mwk::gui
