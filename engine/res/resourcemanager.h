// The process-wide registry through which every asset is found and loaded: containers
// (collections, packages), the factory table, the package holders waiting for their
// packages, and the resources profile in force. Main thread only.
#pragma once

#include "engine/res/collection.h"
#include "engine/res/package.h"
#include "engine/res/resourcefactory.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace mwk::res {

class CPackagesHolder;

class CResourceManager {
public:
    static CResourceManager* CreateInstance();
    static void DestroyInstance();
    static CResourceManager* GetInstance();

    CResourceManager();
    ~CResourceManager();
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    ResultCode Init(const CFixedString88& profile, bool live);
    ResultCode SearchForCollections();
    ResultCode SearchForPackages();
    ResultCode SearchForXmlPackages();
    ResultCode SearchForBinPackages();

    CCollection* FindCollection(const CFixedString88& name) const;
    using PackageList = std::vector<std::shared_ptr<CPackage>>;
    // The registered package of that name; end() when none, or when `loadedOnly` and it is
    // not loaded.
    PackageList::iterator FindContainer(const CFixedString88& name, bool loadedOnly);
    const PackageList& GetPackages() const { return m_Packages; }
    bool IsLive() const { return m_Live; }
    const CFixedString88& GetProfile() const { return m_Profile; }

    ResultCode LoadAsset(const CFixedString88& id);
    ResultCode FindAssetCollection(const CFixedString88& id, CFixedString88& collection);
    ResultCode LoadAssetData(CXmlAssetDesc* desc, CAssetData** out);
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& type);
    ResultCode DeliverAsset(CXmlAssetDesc* desc, CAssetData* data);
    ResultCode ReleaseResource(const CFixedString88& id, CResourceFactory* factory);

    // Releases a block by its kind: 1 was allocated with ::operator new, 4 with new[] of
    // bytes, 2 is a file mapping, 3 a view (only cleared), 5 file manager memory.
    ResultCode FreeFileData(core::CFileData* data);
    ResultCode FreeAssetData(CAssetData* data, bool freeFiles);

    ResultCode ReleaseAllResources();
    ResultCode Shutdown();

    // The package registry and the tick. A list is given as a pointer to a shared pointer;
    // a null pointer or an empty shared pointer means no list.
    using PrefetchList = std::shared_ptr<CPackagePrefetchCtx>;
    ResultCode RegisterPackage(const std::wstring& path, CFixedString88& name, bool load, PrefetchList* list);
    ResultCode RegisterPackageFromData(const core::CFileData& data, CFixedString88& name, bool load,
                                       PrefetchList* list);
    ResultCode UnregisterPackage(const CFixedString88& name, bool force);
    ResultCode AcquirePackage(const CFixedString88& name, PrefetchList* list);
    void Update();

    // The registry of package holders waiting for their packages.
    void QueueHolderForUpdate(CPackagesHolder* holder);
    void QueueHolderForRemoval(CPackagesHolder* holder);
    void UnregisterHolder(CPackagesHolder* holder, bool immediate);
    const std::set<CPackagesHolder*>& GetHolders() const { return m_Holders; }

    // The factory table; factories enter and leave it themselves.
    using FactoryTable = std::map<CFixedString88, CResourceFactory*, FixedStringLess>;
    FactoryTable& GetFactories() { return m_Factories; }
    CResourceFactory* FindFactory(const CFixedString88& type) const;

private:
    CCollection* findAssetCollection(const CFixedString88& id, CFixedString88& type);
    ResultCode loadPackageAssetData(CXmlAssetDesc* desc, CAssetData** out);
    void releasePackagesAndHolders();
    void dropPackages();
    void updateHolders();

    bool m_Live = false;
    CFixedString88 m_Profile;
    ResultCode registerNew(std::shared_ptr<CPackage> package, CFixedString88& name, bool load, PrefetchList* list);
    AssetCallback deliver();

    std::vector<std::unique_ptr<CCollection>> m_Collections;
    PackageList m_Packages;
    std::set<CPackagesHolder*> m_Holders, m_HoldersToAdd, m_HoldersToRemove;
    FactoryTable m_Factories;
};

// Acquires the packages named in a text separated by spaces (an empty piece between two
// spaces is acquired, and refused, as well); answers 0 once a list is given.
ResultCode AcquirePackages(const CFixedString88& names, CResourceManager::PrefetchList* list);
ResultCode AcquirePackageList(const std::vector<CFixedString88>& names, CResourceManager::PrefetchList* list);

}  // namespace mwk::res
