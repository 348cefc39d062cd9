/*
 * Owns the single resource manager, which finds asset sources and passes loaded assets to the
 * factory registered for their type. In live mode LoadAsset goes from id to collection and type,
 * has the factory create a descriptor, fills it with data and hands both over through
 * DeliverAsset. LoadAssetData only fetches data, from a collection in live mode and from a package
 * otherwise. Init starts by releasing everything through ReleaseAllResources, and Shutdown uses
 * the same path before it drops the sources.
 */
#include "engine/res/resourcemanager.h"

#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/res/hostlinks.h"

#include <new>

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }
core::CFileManager* fm() { return core::CFileManager::GetInstance(); }

// A plain pointer, so nothing is destroyed at program exit by itself; DestroyInstance has to be
// called. The reference lets the create and destroy functions assign to it.
CResourceManager*& instance() {
    static CResourceManager* manager = nullptr;
    return manager;
}

std::string utf8(const std::wstring& path) { return core::WideToUtf8(path); }

}  // namespace

// Gives null when memory for the manager cannot be allocated. Later calls return the existing one.
CResourceManager* CResourceManager::CreateInstance() {
    if (!instance()) instance() = new (std::nothrow) CResourceManager();
    return instance();
}

void CResourceManager::DestroyInstance() {
    CResourceManager* m = instance();
    if (!m) return;
    // The pointer is cleared only after the delete, because code that runs during Shutdown may
    // still ask GetInstance for the manager.
    delete m;
    instance() = nullptr;
}

CResourceManager* CResourceManager::GetInstance() { return instance(); }

CResourceManager::CResourceManager() = default;

CResourceManager::~CResourceManager() { Shutdown(); }

ResultCode CResourceManager::Init(const CFixedString88& profile, bool live) {
    if (ReleaseAllResources() != kResultOk) return kResultFail;
    CFixedString88 wanted = profile;
    // An empty or default name falls back to the project's current profile if project profiles are
    // loaded, else to the host's.
    if (wanted.IsEmpty() || wanted.View() == "__default_profile") {
        CProjectProfiles* profiles = CProjectProfiles::GetInstance();
        wanted = profiles->IsLoaded() ? profiles->GetCurrentProfile() : HostResourcesProfile();
    }
    m_Profile = wanted;
    m_Live = live;
    log()->LogMessage("res", 1, "Init resource system for profile '%s'.", m_Profile.c_str());
    if (m_Live) {
        log()->LogMessage("res", 1, "CResourceManager::SearchForCollections()");
        ResultCode r = SearchForCollections();
        log()->LogMessage("res", 1, "SearchForCollections returned: 0x%08X", r);
    }
    log()->LogMessage("res", 1, "CResourceManager::SearchForPackages()");
    ResultCode r = SearchForPackages();
    log()->LogMessage("res", 1, "SearchForPackages returned: 0x%08X", r);
    // Failed searches are only logged; Init itself fails only when the old resources cannot be
    // released.
    return kResultOk;
}

ResultCode CResourceManager::SearchForCollections() {
    // The scan is skipped while collections exist, so a second Init keeps them. Shutdown empties
    // the list and thereby allows a new scan.
    if (!m_Collections.empty()) return kResultOk;
    for (const auto& entry : fm()->FindFiles(L"assets", L"*.col", true, false)) {
        if (!entry.IsDirectory()) continue;
        core::CFileData file;
        if (!fm()->ReadWholeFile(core::JoinPath(entry.path, L"collection.xml"), file)) {
            log()->LogMessage("res", 3, "Can not load collection from '%s'", utf8(entry.path));
            continue;
        }
        auto collection = std::make_unique<CCollection>(entry.path);
        ResultCode r = collection->LoadFromXml(file);
        // Freed before the result is tested, so a collection that fails to parse does not leak its
        // file.
        fm()->FreeWholeFile(file);
        if (r != kResultOk) {
            log()->LogMessage("res", 3, "Can not load collection from '%s'", utf8(entry.path));
            continue;
        }
        if (FindCollection(collection->GetName())) {
            log()->LogMessage("res", 3, "Collection '%s' has non unique id", collection->GetName().c_str());
            // A duplicate name ends the whole scan, whereas an unreadable collection is just
            // skipped. Collections found earlier stay in the list.
            return kResultDuplicate;
        }
        m_Collections.push_back(std::move(collection));
    }
    return kResultOk;
}


CCollection* CResourceManager::FindCollection(const CFixedString88& name) const {
    for (const auto& c : m_Collections) {
        if (c->GetName() == name) return c.get();
    }
    return nullptr;
}

// The first collection that knows the id wins, so scan order decides when several hold it. `type`
// is set along the way.
CCollection* CResourceManager::findAssetCollection(const CFixedString88& id, CFixedString88& type) {
    for (const auto& c : m_Collections) {
        if (c->GetAssetType(id, type) == kResultOk) return c.get();
    }
    log()->LogMessage("res", 2, "Can not find asset '%s'", id.c_str());
    return nullptr;
}

ResultCode CResourceManager::LoadAsset(const CFixedString88& id) {
    if (!m_Live) return kResultWrongState;
    if (id.IsEmpty()) return kResultEmptyAssetId;
    CFixedString88 type;
    CCollection* collection = findAssetCollection(id, type);
    if (!collection) return kResultNotFound;
    CXmlAssetDesc* desc = CreateAssetDesc(type);
    if (!desc) {
        log()->LogMessage("res", 3, "Error loading asset '%s', unknown type '%s'", id.c_str(), type.c_str());
        return kResultNotFound;
    }
    log()->LogMessage("res", 1, "<res id=\"%s\" collection =\"%s\" />", id.c_str(), collection->GetName().c_str());
    CAssetData* data = nullptr;
    if (collection->GetAssetData(id, &data, desc) != kResultOk) {
        log()->LogMessage("res", 3, "Error loading asset '%s'", id.c_str());
        // Until DeliverAsset is called the descriptor belongs to this method, so a failed load
        // must release it here.
        ReleaseAssetDesc(desc);
        return kResultNotFound;
    }
    // A different id is only worth a warning; the asset is still delivered under the id in its
    // descriptor.
    if (!(desc->m_Id == id)) {
        log()->LogMessage("res", 2, "Asset name mismatch: wanted - \"%s\", got - \"%s\"", id.c_str(),
                          desc->m_Id.c_str());
    }
    return DeliverAsset(desc, data);
}

ResultCode CResourceManager::FindAssetCollection(const CFixedString88& id, CFixedString88& name) {
    if (!m_Live) return kResultWrongState;
    if (id.IsEmpty()) return kResultEmptyAssetId;
    CFixedString88 type;
    CCollection* collection = findAssetCollection(id, type);
    if (!collection) return kResultNotFound;
    name = collection->GetName();
    return kResultOk;
}

// Does not deliver the asset: the data goes to the caller. `*out` is cleared before the other
// checks, so an early failure leaves null there and not an old pointer.
ResultCode CResourceManager::LoadAssetData(CXmlAssetDesc* desc, CAssetData** out) {
    if (!out) return kResultWrongState;
    *out = nullptr;
    if (!desc) return kResultNoData;
    if (m_Live) {
        CCollection* collection = FindCollection(desc->m_Container);
        if (!collection) return kResultUnknownContainer;
        return collection->GetAssetData(desc->m_Id, out, desc);
    }
    return loadPackageAssetData(desc, out);
}

CResourceFactory* CResourceManager::FindFactory(const CFixedString88& type) const {
    auto it = m_Factories.find(type);
    return it == m_Factories.end() ? nullptr : it->second;
}

CXmlAssetDesc* CResourceManager::CreateAssetDesc(const CFixedString88& type) {
    CResourceFactory* factory = FindFactory(type);
    if (!factory) return nullptr;
    return factory->CreateAssetDesc(CFixedString88(), m_Profile, type);
}

// Ownership of both arguments passes to this call, whatever the result, so the caller must not use
// or free them afterwards.
ResultCode CResourceManager::DeliverAsset(CXmlAssetDesc* desc, CAssetData* data) {
    CResourceFactory* factory = desc ? FindFactory(desc->m_Type) : nullptr;
    if (!factory) {
        // Nobody takes the asset over: release what would otherwise be lost.
        ReleaseAssetDesc(desc);
        if (data) FreeAssetData(data, true);
        return desc ? kResultNotFound : kResultNoData;
    }
    return factory->OnNewResource(desc, data);
}

ResultCode CResourceManager::ReleaseResource(const CFixedString88& id, CResourceFactory* factory) {
    if (!factory) return kResultNoData;
    return factory->ReleaseResource(id);
}

// How a block is freed depends on how its memory was obtained, so `kind` must match its origin. A
// freed block is reset to empty, which makes a second call on it harmless. A block with data but a
// kind that does not fit is left unchanged and reported as kResultBadData.
ResultCode CResourceManager::FreeFileData(core::CFileData* block) {
    if (!block) return kResultNoData;
    if (!block->data) {
        *block = core::CFileData{};
        return kResultOk;
    }
    switch (block->kind) {
    case core::CFileData::kEmpty:
        return kResultBadData;
    case core::CFileData::kHeap:
        ::operator delete(const_cast<void*>(block->data));
        break;
    case core::CFileData::kMapped:
        fm()->FreeWholeFile(*block);
        break;
    // A view does not own its bytes, so nothing is freed and only the block is reset.
    case core::CFileData::kView:
        break;
    case core::CFileData::kHeapArray:
        delete[] static_cast<const unsigned char*>(block->data);
        break;
    case core::CFileData::kFileManager:
        fm()->ReleaseFileData(*block);
        break;
    default:
        return kResultBadData;  // a kind nobody made: leave it alone
    }
    *block = core::CFileData{};
    return kResultOk;
}

ResultCode CResourceManager::FreeAssetData(CAssetData* data, bool freeFiles) {
    if (!data) return kResultNoData;
    if (freeFiles) {
        // At most two blocks are visited, whatever `count` says: 5 is treated as 2. With
        // `freeFiles` false only the record goes, and the caller must already have dealt with the
        // blocks.
        std::uint32_t count = data->count < 2 ? data->count : 2;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (data->blocks[i].kind != core::CFileData::kEmpty) FreeFileData(&data->blocks[i]);
        }
    }
    delete data;
    return kResultOk;
}

ResultCode CResourceManager::ReleaseAllResources() {
    log()->LogMessage("res", 1, "CResourceManager::ReleaseAllResources()");
    HostStopAllAndClear();
    releasePackagesAndHolders();
    std::vector<CResourceFactory*> factories;
    // The pointers are copied first because ReleaseAll may change the factory table, which would
    // upset a loop over it. A factory with several type names appears once for each, so its
    // ReleaseAll must cope with repeated calls.
    for (auto& [name, factory] : m_Factories) factories.push_back(factory);
    for (CResourceFactory* factory : factories) {
        if (factory) factory->ReleaseAll();
    }
    return kResultOk;
}

// Resources go before the collections and packages they came from. The destructor calls this as
// well, so it has to work a second time on an emptied manager.
ResultCode CResourceManager::Shutdown() {
    if (ReleaseAllResources() != kResultOk) return kResultFail;
    m_Collections.clear();
    dropPackages();
    return kResultOk;
}


}  // namespace mwk::res
