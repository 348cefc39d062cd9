#include "engine/gui/widget.h"

namespace mwk::gui {

namespace {

const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

}  // namespace

void CBaseWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr&) {
    if (!element) return;
    for (std::uint32_t i = 0; i < element->GetValueCount(); ++i) {
        core::CName key = element->GetKeyAt(i);
        m_Values[key.Str()] = element->GetValue(CFixedString88(key.View()));
    }
    m_Name = GetValue("id");
}

const std::string& CBaseWidget::GetValue(const std::string& key) const {
    auto it = m_Values.find(key);
    return it == m_Values.end() ? emptyText() : it->second;
}

res::ResultCode CBaseWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) {
    for (const auto& child : m_Children) {
        if (child->GetAssetDependencies(ids, filter) != res::kResultOk) return res::kResultFail;
    }
    return res::kResultOk;
}

bool CBaseWidget::LoadTemplate(const CFixedString88& templateId) {
    res::CGuiFactory* factory = res::CGuiFactory::GetInstance();
    return factory && factory->LoadTemplateInto(templateId, this);
}

void CBaseWindow::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    CBaseWidget::Load(element, templates);
    if (!element) return;
    for (const core::CSettingsGroupPtr& child : element->GetChildren()) {
        misc::CRefHandle<CBaseWidget> widget = CWidgetTypeRegistry::Instance().Create(child->GetName().Str());
        if (!widget) continue;
        widget->Load(child, templates);
        m_Children.push_back(widget);
    }
}

CWidgetTypeRegistry& CWidgetTypeRegistry::Instance() {
    static CWidgetTypeRegistry registry;
    return registry;
}

void CWidgetTypeRegistry::Register(const std::string& type, WidgetCreator creator) {
    m_Creators[type] = std::move(creator);
}

misc::CRefHandle<CBaseWidget> CWidgetTypeRegistry::Create(const std::string& type) const {
    auto it = m_Creators.find(type);
    return it == m_Creators.end() ? misc::CRefHandle<CBaseWidget>() : it->second();
}

void RegisterWidgetTypes() {
    CWidgetTypeRegistry::Instance().Register("window", [] { return misc::CRefHandle<CBaseWidget>(new CWindow()); });
    res::CGuiFactory::SetWindowMaker([] { return res::GuiWidgetHandle(new CWindow()); });
}

}  // namespace mwk::gui
