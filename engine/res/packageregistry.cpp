// Package search at initialisation, the package registry and the resource tick.
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/res/hostlinks.h"
#include "engine/res/packagesholder.h"
#include "engine/res/resourcemanager.h"

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }
core::CFileManager* fm() { return core::CFileManager::GetInstance(); }
std::string utf8(const std::wstring& path) { return core::WideToUtf8(path); }

// Both the pointer and the list handle it points to must be set.
bool hasList(CResourceManager::PrefetchList* list) { return list && *list; }

}  // namespace

// The callback captures the manager, and a deferred load keeps it in the package until stepping is
// over, so the manager must outlive that.
AssetCallback CResourceManager::deliver() {
    return [this](CXmlAssetDesc* desc, CAssetData* data) { return DeliverAsset(desc, data); };
}

// Gives the end iterator when nothing matches. With loadedOnly, a package of that name in another
// state also counts as not found; the search can stop there because registration refuses a second
// package of the same name.
CResourceManager::PackageList::iterator CResourceManager::FindContainer(const CFixedString88& name, bool loadedOnly) {
    for (auto it = m_Packages.begin(); it != m_Packages.end(); ++it) {
        if (*it && (*it)->GetName() == name) {
            if (loadedOnly && (*it)->GetState() != CPackage::kLoaded) return m_Packages.end();
            return it;
        }
    }
    return m_Packages.end();
}

// Looks for packages on disk only while none is registered. Otherwise it just passes the current
// profile to the registered ones and stops at the first that refuses, leaving those before it
// changed.
ResultCode CResourceManager::SearchForPackages() {
    if (!m_Packages.empty()) {
        for (const auto& package : m_Packages) {
            if (package->ChangeProfile(m_Profile) != kResultOk) {
                log()->LogMessage("res", 3, "Can not change profile for package '%s'", package->GetName().c_str());
                return kResultFail;
            }
        }
        return kResultOk;
    }
    if (m_Live) {
        log()->LogMessage("res", 1, "CResourceManager::SearchForXmlPackages()");
        return SearchForXmlPackages();
    }
    log()->LogMessage("res", 1, "CResourceManager::SearchForBinPackages()");
    return SearchForBinPackages();
}

ResultCode CResourceManager::SearchForXmlPackages() {
    for (const auto& entry : fm()->FindFiles(L"packages", L"*.xml", true, false)) {
        core::CFileData file;
        if (!fm()->ReadWholeFile(entry.path, file)) {
            log()->LogMessage("res", 3, "Can not load package from '%s'", utf8(entry.path));
            continue;
        }
        auto package = std::make_shared<CPackage>(m_Profile, std::wstring());
        ResultCode r = package->LoadFromXml(file);
        // Freed before the result is looked at, so good and bad files take the same path; the
        // package does not need the block after parsing.
        fm()->FreeWholeFile(file);
        if (r != kResultOk) {
            log()->LogMessage("res", 3, "Can not load package from '%s'", utf8(entry.path));
            continue;
        }
        if (FindContainer(package->GetName(), false) != m_Packages.end()) {
            log()->LogMessage("res", 3, "Package '%s' has non unique id", package->GetName().c_str());
            // A repeated name ends the XML search with an error, and packages found so far stay
            // registered. The binary search below skips the repeat and goes on.
            return kResultDuplicate;
        }
        m_Packages.push_back(std::move(package));
    }
    return kResultOk;
}

ResultCode CResourceManager::SearchForBinPackages() {
    std::vector<std::wstring> folders;
    std::wstring common = HostCommonDataFolder();
    // The common folder is searched first, so when both folders hold a package of the same name,
    // the one from the common folder is registered and the other is skipped.
    if (!common.empty()) folders.push_back(core::JoinPath(common, L"packages"));
    folders.push_back(L"packages");
    for (const std::wstring& folder : folders) {
        if (!fm()->IsDirectory(folder)) continue;
        for (const auto& entry : fm()->FindFiles(folder, std::wstring(L"*") + L".pkg", true, false)) {
            if (entry.IsDirectory()) continue;
            auto package = std::make_shared<CPackage>(m_Profile, entry.path);
            if (package->Open(entry.path) != kResultOk) {
                log()->LogMessage("res", 3, "Can not load package from '%s'", utf8(entry.path));
                continue;
            }
            if (FindContainer(package->GetName(), false) != m_Packages.end()) {
                log()->LogMessage("res", 3, "Package '%s' has non unique id", package->GetName().c_str());
                continue;
            }
            m_Packages.push_back(std::move(package));
        }
    }
    return kResultOk;
}

// Serves assets from fully loaded packages only. While a package is still loading this gives
// kResultUnknownContainer, as its assets then arrive through the delivery callback.
ResultCode CResourceManager::loadPackageAssetData(CXmlAssetDesc* desc, CAssetData** out) {
    auto it = FindContainer(desc->m_Container, true);
    if (it == m_Packages.end() || !*it) return kResultUnknownContainer;
    return (*it)->GetAssetData(desc->m_Id, out, desc);
}

// The package enters the registry before it is loaded, so it stays registered under the returned
// name even if the load fails. With a list the load is deferred to Update and the package is noted
// in the list; without one everything is delivered before this returns.
ResultCode CResourceManager::registerNew(std::shared_ptr<CPackage> package, CFixedString88& name, bool load,
                                         PrefetchList* list) {
    m_Packages.push_back(package);
    name = package->GetName();
    if (!load) return kResultOk;
    if (hasList(list)) {
        ResultCode r = package->Load(deliver(), true);
        if (r == kResultOk) (*list)->m_Packages.push_back(package);
        return r;
    }
    return package->Load(deliver(), false);
}

ResultCode CResourceManager::RegisterPackage(const std::wstring& path, CFixedString88& name, bool load,
                                             PrefetchList* list) {
    if (!fm()->Exists(path)) return kResultFileMissing;
    auto package = std::make_shared<CPackage>(m_Profile, path);
    // Whatever reason Open gives, the caller sees kResultBadData; the log has the details.
    if (package->Open(path) != kResultOk) {
        log()->LogMessage("res", 3, "Can not load package from '%s'", utf8(path));
        return kResultBadData;
    }
    if (FindContainer(package->GetName(), false) != m_Packages.end()) {
        log()->LogMessage("res", 3, "Package from '%s' has non unique id", utf8(path));
        return kResultDuplicate;
    }
    return registerNew(std::move(package), name, load, list);
}

// Once LoadFromData accepts the block it belongs to the package, which gives it back when
// destroyed, even in the duplicate case below. A block it rejects stays with the caller. Having no
// path, the package keeps its image for as long as it lives.
ResultCode CResourceManager::RegisterPackageFromData(const core::CFileData& data, CFixedString88& name, bool load,
                                                     PrefetchList* list) {
    auto package = std::make_shared<CPackage>(m_Profile, std::wstring());
    if (package->LoadFromData(data) != kResultOk) {
        log()->LogMessage("res", 3, "Can not register package");
        return kResultBadData;
    }
    if (FindContainer(package->GetName(), false) != m_Packages.end()) {
        log()->LogMessage("res", 3, "Package '%s' has non unique id", package->GetName().c_str());
        return kResultDuplicate;
    }
    return registerNew(std::move(package), name, load, list);
}

ResultCode CResourceManager::UnregisterPackage(const CFixedString88& name, bool force) {
    if (name.IsEmpty()) return kResultNotRegistered;
    auto it = FindContainer(name, false);
    if (it == m_Packages.end()) {
        log()->LogMessage("res", 3, "Package '%s' is not registered", name.c_str());
        return kResultNotRegistered;
    }
    // Holds the package through the calls below, which may take it out of the registry.
    std::shared_ptr<CPackage> package = *it;
    if (package->GetState() == CPackage::kLoaded) {
        // Without force this gives back one load. If others remain, the result is kResultInUse and
        // the package stays registered with the lower count.
        ResultCode r = package->Release(force, false);
        if (r != kResultOk) {
            log()->LogMessage("res", 3, "Can not unregister package '%s'", name.c_str());
            return r;
        }
    } else {
        package->Update();
    }
    it = FindContainer(name, false);  // the work above may have changed the registry
    // If this was the last reference, the destructor releases whatever is still loaded, such as a
    // load that Update has just completed.
    if (it != m_Packages.end()) m_Packages.erase(it);
    return kResultOk;
}

ResultCode CResourceManager::AcquirePackage(const CFixedString88& name, PrefetchList* list) {
    if (!hasList(list)) return kResultWrongState;
    auto it = FindContainer(name, false);
    if (it == m_Packages.end()) {
        log()->LogMessage("res", 3, "Package '%s' is not registered", name.c_str());
        return kResultNotRegistered;
    }
    std::shared_ptr<CPackage> package = *it;
    ResultCode r = package->Load(deliver(), true);
    // The package is noted once per successful call. Acquired twice it is in the list twice,
    // matching the two loads it has counted.
    if (r == kResultOk) (*list)->m_Packages.push_back(package);
    return r;
}

// Takes names separated by single spaces. For "ui fonts" the space is at 2, so "ui" is acquired,
// start becomes 3 and the rest is "fonts". A trailing space adds nothing, but two spaces in a row
// make an empty name. Failures of single names are not returned.
ResultCode AcquirePackages(const CFixedString88& names, CResourceManager::PrefetchList* list) {
    CResourceManager* rm = CResourceManager::GetInstance();
    if (!hasList(list) || !rm) return kResultWrongState;
    std::string_view text = names.View();
    std::size_t start = 0;
    for (;;) {
        std::size_t space = text.find(' ', start);
        if (space == std::string_view::npos) {
            if (start < text.size()) rm->AcquirePackage(CFixedString88(text.substr(start)), list);
            break;
        }
        rm->AcquirePackage(CFixedString88(text.substr(start, space - start)), list);
        start = space + 1;
    }
    return kResultOk;
}

// Like AcquirePackages, but with one name per element; a name that fails does not stop those after
// it.
ResultCode AcquirePackageList(const std::vector<CFixedString88>& names, CResourceManager::PrefetchList* list) {
    CResourceManager* rm = CResourceManager::GetInstance();
    if (!hasList(list) || !rm) return kResultWrongState;
    for (const CFixedString88& name : names) rm->AcquirePackage(name, list);
    return kResultOk;
}

// One tick: packages first, then factories, then holders. Each package handles at most one entry
// here, which spreads a deferred load over many ticks.
void CResourceManager::Update() {
    // Walk copies: a package, factory or holder may leave from inside its own call.
    PackageList packages = m_Packages;
    for (const auto& package : packages) package->Step();

    std::vector<std::pair<CFixedString88, CResourceFactory*>> factories(m_Factories.begin(), m_Factories.end());
    for (const auto& [type, factory] : factories) {
        auto it = m_Factories.find(type);
        // Called only if the same factory is still registered for the type, since an earlier
        // Update may have removed or replaced it.
        if (it != m_Factories.end() && it->second == factory && factory) factory->Update();
    }
    updateHolders();
}

// Holders let go of their packages first; then every package is released by force, whatever its
// count, and only after that are holders told they are unregistered. The packages themselves stay
// in the registry until dropPackages.
void CResourceManager::releasePackagesAndHolders() {
    std::set<CPackagesHolder*> holders = m_Holders;
    for (CPackagesHolder* holder : holders) {
        if (m_Holders.count(holder)) holder->ReleasePackages();
    }
    PackageList packages = m_Packages;
    for (const auto& package : packages) package->Release(true, false);
    // Copied again because the releases above may have changed the set of holders.
    holders = m_Holders;
    for (CPackagesHolder* holder : holders) {
        if (m_Holders.count(holder)) holder->OnHolderUnregistered();
    }
    m_Holders.clear();
}

// The request takes effect in the next updateHolders. A holder waits in at most one of the two
// queues, so the later of two opposite requests wins.
void CResourceManager::QueueHolderForUpdate(CPackagesHolder* holder) {
    m_HoldersToRemove.erase(holder);
    m_HoldersToAdd.insert(holder);
}

void CResourceManager::QueueHolderForRemoval(CPackagesHolder* holder) {
    m_HoldersToAdd.erase(holder);
    m_HoldersToRemove.insert(holder);
}

// An immediate call takes the pointer out of all three sets without calling OnHolderUnregistered,
// so the holder may be destroyed afterwards. Otherwise the removal waits for updateHolders, which
// calls the hook.
void CResourceManager::UnregisterHolder(CPackagesHolder* holder, bool immediate) {
    m_HoldersToAdd.erase(holder);
    if (immediate) {
        m_Holders.erase(holder);
        m_HoldersToRemove.erase(holder);
    } else {
        m_HoldersToRemove.insert(holder);
    }
}

void CResourceManager::updateHolders() {
    // Hooks may destroy holders: each one is looked up again before it is called.
    std::set<CPackagesHolder*> adding = m_HoldersToAdd, removing = m_HoldersToRemove;
    for (CPackagesHolder* holder : adding) {
        if (!m_HoldersToAdd.count(holder)) continue;
        // The hook runs only when the holder is new to the set, so queueing a registered holder
        // again has no effect.
        if (m_Holders.insert(holder).second) holder->OnHolderRegistered();
    }
    for (CPackagesHolder* holder : removing) {
        if (!m_HoldersToRemove.count(holder)) continue;
        if (m_Holders.erase(holder)) holder->OnHolderUnregistered();
    }
    m_HoldersToAdd.clear();
    m_HoldersToRemove.clear();
    // Copied after both queues are applied: a holder added in this tick gets its first Update now,
    // and a removed one gets none.
    std::set<CPackagesHolder*> holders = m_Holders;
    for (CPackagesHolder* holder : holders) {
        if (m_Holders.count(holder)) holder->Update();
    }
}

// Drops the registry's references. A package held elsewhere lives on; the weak references in
// package lists do not keep one alive.
void CResourceManager::dropPackages() { m_Packages.clear(); }

}  // namespace mwk::res
