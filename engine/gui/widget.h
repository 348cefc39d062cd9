// Widgets and windows as far as GUI templates need them: a widget reads its keys from a
// template element, a window also builds its child widgets, by element name, through the
// widget type registry.
#pragma once

#include "engine/core/refcounted.h"
#include "engine/res/guifactory.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mwk::gui {

using res::CFixedString88;

class CBaseWidget : public res::IGuiTemplateWidget {
public:
    // Reads the widget's name (the "id" key) and its values; the templates group is where
    // shared templates are looked up.
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    // The dependencies of the child widgets; 0, or 0x80000000 when one of them fails.
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;
    // Loads this widget from a template of the loaded GUI assets.
    bool LoadTemplate(const CFixedString88& templateId);

    const std::string& GetName() const { return m_Name; }
    const std::string& GetValue(const std::string& key) const;
    const std::vector<misc::CRefHandle<CBaseWidget>>& GetChildren() const { return m_Children; }

protected:
    std::string m_Name;
    std::map<std::string, std::string> m_Values;
    std::vector<misc::CRefHandle<CBaseWidget>> m_Children;
};

class CBaseWindow : public CBaseWidget {
public:
    // Also builds a child widget for every child element of a registered type.
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    void OnAfterLoad() override {}
    misc::CRefHandle<CBaseWindow> GetChildWindow() const { return m_ChildWindow; }

protected:
    misc::CRefHandle<CBaseWindow> m_ChildWindow;
};

class CWindow : public CBaseWindow {
public:
    CWindow() = default;
    void OnAfterLoad() override {}
};

using WidgetCreator = std::function<misc::CRefHandle<CBaseWidget>()>;

// Widget creators by type name (the element names of GUI templates).
class CWidgetTypeRegistry {
public:
    static CWidgetTypeRegistry& Instance();
    void Register(const std::string& type, WidgetCreator creator);
    bool Has(const std::string& type) const { return m_Creators.count(type) != 0; }
    // A new widget of that type, null for an unknown one.
    misc::CRefHandle<CBaseWidget> Create(const std::string& type) const;

private:
    std::map<std::string, WidgetCreator> m_Creators;
};

// Registers the toolkit's built-in widget types and lets the GUI templates factory make
// default windows.
void RegisterWidgetTypes();

}  // namespace mwk::gui
