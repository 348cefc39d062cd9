// GUI templates: GUI assets read into settings trees, their templates indexed by id, and
// the ways in for the GUI toolkit and the game (apply a template, find one, list the
// assets that an asset's templates need).
//
// The GUI toolkit lies above the resource system, so the factory reaches widgets and
// windows through IGuiTemplateWidget and makes default windows through the maker that
// the toolkit installs.
#pragma once

#include "engine/core/refcounted.h"
#include "engine/core/settings.h"
#include "engine/res/resourcefactory.h"

#include <functional>
#include <map>
#include <memory>

namespace mwk::res {

// What the factory asks of a widget or a window.
class IGuiTemplateWidget : public misc::CRefCountedObj {
public:
    // Reads the widget's keys from a template element; `templates` is the asset's
    // "GUITemplates" group, in which the widget resolves the shared templates it names.
    virtual void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) = 0;
    // Called right after Load when a window is built from a template.
    virtual void OnAfterLoad() {}
    // Adds the ids of the assets the widget and its children need; 0 or 0x80000000.
    virtual ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) = 0;
};

using GuiWidgetHandle = misc::CRefHandle<IGuiTemplateWidget>;
// Makes a new default (empty) window; installed by the GUI toolkit.
using GuiWindowMaker = std::function<GuiWidgetHandle()>;

class CGuiAssetDesc : public CXmlAssetDesc {
public:
    using CXmlAssetDesc::CXmlAssetDesc;
    const void* GetObjectSize(std::uint32_t& size) const override;
    bool ReadTypeKeys(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                      const core::CStringRef& value, bool utf8) override;
    bool Equals(const CXmlAssetDesc& other) const override;
};

struct CGuiAsset {
    std::unique_ptr<core::CSettingsGroup> root;  // the two documents' root elements are its children
    core::CSettingsGroupPtr templatesGroup;      // the root's "GUITemplates" child
    std::map<CFixedString88, core::CSettingsGroupPtr, FixedStringLess> templates;
};

class CGuiFactory : public CResourceFactory {
public:
    static CGuiFactory* CreateInstance();
    static void DestroyInstance();
    static CGuiFactory* GetInstance();
    static void SetWindowMaker(GuiWindowMaker maker);

    CGuiFactory();
    ~CGuiFactory() override;

    bool ApplyTemplate(const CFixedString88& templateId, GuiWidgetHandle window);
    bool LoadTemplateInto(const CFixedString88& templateId, IGuiTemplateWidget* widget);
    bool FindTemplate(const CFixedString88& assetId, core::CSettingsGroupPtr& group,
                      core::CSettingsGroupPtr& templatesGroup, const CFixedString88& elementName,
                      const std::string& idText, bool recursive);

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& assetId) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    bool HasResource(const CFixedString88& id) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;

    const CGuiAsset* FindAsset(const CFixedString88& id) const;

private:
    const CGuiAsset* assetHolding(const CFixedString88& templateId) const;

    std::map<CFixedString88, CGuiAsset, FixedStringLess> m_Assets;
};

}  // namespace mwk::res
