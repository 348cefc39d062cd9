/*
 * Keeps loaded GUI assets as parsed XML trees with their templates indexed by id, and fills
 * windows and widgets from them. OnNewResource builds an asset from two blocks, and the loading
 * methods then search all assets for a template id. A window loaded in the background waits in
 * m_Pending, and Update must be called repeatedly to carry it through package loading, template
 * application and prefetch to the requester's callback. Finding an asset's dependencies needs a
 * window maker set beforehand, because they are collected by building its windows.
 */
#include "engine/res/guifactory.h"

#include "engine/core/log.h"
#include "engine/res/packagesholder.h"
#include "engine/res/resourcemanager.h"

#include <new>

namespace mwk::res {

namespace {

CGuiFactory*& instance() {
    static CGuiFactory* factory = nullptr;
    return factory;
}

GuiWindowMaker& windowMaker() {
    static GuiWindowMaker maker;
    return maker;
}

const CFixedString88& guiName() {
    static const CFixedString88 n("GUI");
    return n;
}

// Groups named "gui_group" are only containers and are walked recursively; every other child is
// indexed by its "id". If an id occurs twice in one asset, the later element replaces the earlier.
void indexTemplates(const core::CSettingsGroup& group, CGuiAsset& asset) {
    static const CFixedString88 groupName("gui_group");
    for (const core::CSettingsGroupPtr& child : group.GetChildren()) {
        if (child->GetName().Equals(groupName)) {
            indexTemplates(*child, asset);
            continue;
        }
        asset.templates[CFixedString88(child->GetValue(CFixedString88("id")))] = child;
    }
}

void freeData(CAssetData* data) {
    if (!data) return;
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeAssetData(data, true);
        return;
    }
    // Without a manager only the program's own allocations can be released here.
    for (std::uint32_t i = 0; i < data->count && i < 2; ++i) {
        const core::CFileData& b = data->blocks[i];
        // The form of delete must match how the block was allocated; blocks of other kinds are
        // left alone.
        if (b.kind == core::CFileData::kHeap) ::operator delete(const_cast<void*>(b.data));
        if (b.kind == core::CFileData::kHeapArray) delete[] static_cast<const unsigned char*>(b.data);
    }
    delete data;
}

}  // namespace

const void* CGuiAssetDesc::GetObjectSize(std::uint32_t& size) const {
    size = sizeof(*this);
    return this;
}

bool CGuiAssetDesc::ReadTypeKeys(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                 const core::CStringRef& value, bool) {
    if (name == "file") {
        m_File = core::ToFixedString(value);
    } else if (name == "templates_file") {
        m_File2 = core::ToFixedString(value);
    }
    // Keys other than the two above are accepted and ignored.
    return true;
}

bool CGuiAssetDesc::Equals(const CXmlAssetDesc&) const { return true; }

// Repeated calls return the same factory. The result is null when memory runs out, so callers have
// to check it.
CGuiFactory* CGuiFactory::CreateInstance() {
    if (!instance()) instance() = new (std::nothrow) CGuiFactory();
    return instance();
}

void CGuiFactory::DestroyInstance() {
    delete instance();
    instance() = nullptr;
}

CGuiFactory* CGuiFactory::GetInstance() { return instance(); }

void CGuiFactory::SetWindowMaker(GuiWindowMaker maker) { windowMaker() = std::move(maker); }

CGuiFactory::CGuiFactory() : CResourceFactory(CFixedString88("Gui")) {}

CGuiFactory::~CGuiFactory() { ReleaseAll(); }

bool CGuiFactory::HasResource(const CFixedString88& id) { return m_Assets.find(id) != m_Assets.end(); }

const CGuiAsset* CGuiFactory::FindAsset(const CFixedString88& id) const {
    auto it = m_Assets.find(id);
    return it == m_Assets.end() ? nullptr : &it->second;
}

CXmlAssetDesc* CGuiFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                            const CFixedString88&) {
    return new (std::nothrow) CGuiAssetDesc(CFixedString88("Gui"), id, profile);
}

ResultCode CGuiFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    // Both arguments are released on every path, success included, since the asset keeps only the
    // parsed tree and a copy of the id. Neither may be used after finish.
    auto finish = [&](ResultCode r) {
        ReleaseAssetDesc(desc);
        freeData(data);
        return r;
    };
    if (!desc) return finish(kResultNoData);
    if (HasResource(desc->m_Id)) return finish(kResultDuplicate);
    if (desc->m_Type.View() != "Gui") {
        core::CLog::Instance()->LogMessage("res", 3, "CCGuiFactory::OnNewResource called with invalid asset: %s",
                                           desc->m_Id.c_str());
        return finish(kResultNotFound);
    }
    CGuiAsset asset;
    asset.root = std::make_unique<core::CSettingsGroup>();
    // Both blocks are required and go into the same root. A missing, empty or unreadable one
    // rejects the whole asset before anything is stored.
    for (std::uint32_t i = 0; i < 2; ++i) {
        const core::CFileData* block = data && i < data->count ? &data->blocks[i] : nullptr;
        if (!block || !block->data || block->size == 0 ||
            !asset.root->LoadXmlFromMemory(static_cast<const char*>(block->data), block->size))
            return finish(kResultBadData);
    }
    asset.templatesGroup = asset.root->FindChild(CFixedString88("GUITemplates"));
    if (!asset.templatesGroup) return finish(kResultNotFound);
    // Without a "GUI" element there is nothing to index.
    if (core::CSettingsGroupPtr gui = asset.root->FindChild(guiName())) indexTemplates(*gui, asset);
    m_Assets[desc->m_Id] = std::move(asset);
    return finish(kResultOk);
}

// If several assets hold the same template id, the first one met in the walk wins. The pointer
// stays good only until that asset is released.
const CGuiAsset* CGuiFactory::assetHolding(const CFixedString88& templateId) const {
    for (const auto& [id, asset] : m_Assets) {
        if (asset.templates.count(templateId)) return &asset;
    }
    return nullptr;
}

bool CGuiFactory::ApplyTemplate(const CFixedString88& templateId, GuiWidgetHandle window) {
    if (!window) return false;
    const CGuiAsset* asset = assetHolding(templateId);
    if (!asset) return false;
    // The lookup cannot throw, because assetHolding has just found this id in the asset.
    window->Load(asset->templates.at(templateId), asset->templatesGroup);
    window->OnCreated();
    return true;
}

// Starts the package load and returns; the template itself is applied later by Update. When this
// returns false nothing was queued and the callback will not be called.
bool CGuiFactory::LoadWindowInBackground(const CFixedString88& templateId, GuiWidgetHandle window,
                                         GuiWindowReady done) {
    if (!window) return false;
    const CGuiAsset* asset = assetHolding(templateId);
    if (!asset) return false;
    CPendingWindow pending;
    // The id is stored, not the asset, so the asset may be released during the wait and Update
    // looks it up afresh.
    pending.templateId = templateId;
    pending.window = window;
    pending.done = std::move(done);
    pending.holder = window->BeginPackages(asset->templates.at(templateId), asset->templatesGroup);
    m_Pending.push_back(std::move(pending));
    return true;
}

void CGuiFactory::Update() {
    // Hand-overs run after the walk: a requester may start another background load.
    std::vector<CPendingWindow> ready;
    for (auto it = m_Pending.begin(); it != m_Pending.end();) {
        CPendingWindow& p = *it;
        // The flag makes the template apply once; later calls only poll the prefetch.
        if (!p.loaded) {
            // A null holder means there are no packages to wait for.
            if (p.holder && !p.holder->IsLoaded()) {
                ++it;
                continue;
            }
            if (!ApplyTemplate(p.templateId, p.window)) {
                // The asset went away while the packages loaded: the window is dropped.
                core::CLog::Instance()->LogMessage("res", 3, "CGuiFactory: template '%s' is gone, window dropped",
                                                   p.templateId.c_str());
                it = m_Pending.erase(it);
                continue;
            }
            p.loaded = true;
            p.prefetch = p.window->StartPrefetch();
        }
        // An empty prefetch function counts as finished, so a window with nothing to wait for is
        // handed over in a single Update.
        if (!p.prefetch || p.prefetch()) {
            ready.push_back(std::move(p));
            it = m_Pending.erase(it);
        } else {
            ++it;
        }
    }
    for (CPendingWindow& p : ready) {
        if (p.done) p.done(p.window);
    }
}

// Unlike ApplyTemplate, this does not call OnCreated on the widget.
bool CGuiFactory::LoadTemplateInto(const CFixedString88& templateId, IGuiTemplateWidget* widget) {
    if (!widget) return false;
    const CGuiAsset* asset = assetHolding(templateId);
    if (!asset) return false;
    widget->Load(asset->templates.at(templateId), asset->templatesGroup);
    return true;
}

bool CGuiFactory::FindTemplate(const CFixedString88& assetId, core::CSettingsGroupPtr& group,
                               core::CSettingsGroupPtr& templatesGroup, const CFixedString88& elementName,
                               const std::string& idText, bool recursive) {
    if (!HasResource(assetId)) {
        if (CResourceManager* rm = CResourceManager::GetInstance()) rm->LoadAsset(assetId);
    }
    const CGuiAsset* asset = FindAsset(assetId);
    if (!asset) return false;
    templatesGroup = asset->templatesGroup;
    core::CSettingsGroupPtr gui = asset->root->GetChild(guiName());
    group = gui->GetChildWithValue(elementName, CFixedString88("id"), idText, recursive);
    // True says that the asset was found, not the element, so the caller must check group itself.
    return true;
}

ResultCode CGuiFactory::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& assetId) {
    if (assetId.IsEmpty()) return kResultWrongState;
    if (!HasResource(assetId)) {
        CResourceManager* rm = CResourceManager::GetInstance();
        // A successful load is not enough: the asset must also be in this factory, or the at()
        // below would throw.
        if (!rm || rm->LoadAsset(assetId) != kResultOk || !HasResource(assetId)) return kResultFail;
    }
    // Copy the ids: applying a template never changes the assets, but keep the walk safe.
    std::vector<CFixedString88> templateIds;
    for (const auto& [id, group] : m_Assets.at(assetId).templates) templateIds.push_back(id);
    for (const CFixedString88& templateId : templateIds) {
        // Each template gets a temporary window of its own, which then reports what it uses. With
        // no maker set the call fails as soon as there is a template to build.
        GuiWidgetHandle window = windowMaker() ? windowMaker()() : GuiWidgetHandle();
        if (!window) return kResultFail;
        ApplyTemplate(templateId, window);
        if (window->GetAssetDependencies(ids, CFixedString88()) != kResultOk) return kResultFail;
    }
    return kResultOk;
}

ResultCode CGuiFactory::ReleaseResource(const CFixedString88& id) {
    auto it = m_Assets.find(id);
    if (it == m_Assets.end()) return kResultNotFound;
    it->second.templates.clear();
    m_Assets.erase(it);
    return kResultOk;
}

ResultCode CGuiFactory::ReleaseAll() {
    for (auto& [id, asset] : m_Assets) asset.templates.clear();
    // Background windows stay in m_Pending; Update drops those whose template was not applied yet
    // and can no longer be found.
    m_Assets.clear();
    return kResultOk;
}

}  // namespace mwk::res
