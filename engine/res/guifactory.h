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

class CPackagesHolder;

// What the factory asks of a widget or a window. The count is a virtual base, shared with
// the application's root-window type.
class IGuiTemplateWidget : public virtual misc::CRefCountedObj {
public:
    // Reads the widget's keys from a template element; `templates` is the asset's
    // "GUITemplates" group, in which the widget resolves the shared templates it names.
    virtual void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) = 0;
    // Called once right after Load when a window is built from a template.
    virtual void OnCreated() {}
    // Background loading: names the packages that the element needs and starts loading
    // them deferred; the holder to watch, or null when the widget holds none.
    virtual CPackagesHolder* BeginPackages(const core::CSettingsGroupPtr& element,
                                           const core::CSettingsGroupPtr& templates) {
        (void)element;
        (void)templates;
        return nullptr;
    }
    // Background loading: starts making the device resources ready; the step to call once
    // per tick until it answers true (empty: nothing to do).
    virtual std::function<bool()> StartPrefetch() { return {}; }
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

    // Loads a window in the background: waits for the packages it names, loads it from the
    // template, calls OnCreated, makes its resources ready a step per tick and then hands
    // it to `done`. False (and nothing kept) for a null window or an unknown template.
    using GuiWindowReady = std::function<void(GuiWidgetHandle)>;
    bool LoadWindowInBackground(const CFixedString88& templateId, GuiWidgetHandle window, GuiWindowReady done);
    std::size_t GetPendingWindowCount() const { return m_Pending.size(); }
    // The factory's tick: one step of every window loading in the background.
    void Update() override;

private:
    struct CPendingWindow {
        CFixedString88 templateId;
        GuiWidgetHandle window;
        GuiWindowReady done;
        CPackagesHolder* holder = nullptr;
        std::function<bool()> prefetch;
        bool loaded = false;
    };

    const CGuiAsset* assetHolding(const CFixedString88& templateId) const;

    std::map<CFixedString88, CGuiAsset, FixedStringLess> m_Assets;
    std::vector<CPendingWindow> m_Pending;
};

}  // namespace mwk::res
