// The process-wide registry through which every asset is found and loaded: containers
// (collections, packages), the factory table, the package holders waiting for their
// packages, and the resources profile in force. Main thread only.
#pragma once

#include "engine/res/collection.h"
#include "engine/res/resourcefactory.h"

#include <map>
#include <memory>
#include <vector>

namespace mwk::res {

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

    CCollection* FindCollection(const CFixedString88& name) const;
    bool IsLive() const { return m_Live; }
    const CFixedString88& GetProfile() const { return m_Profile; }

    ResultCode LoadAsset(const CFixedString88& id);
    ResultCode FindAssetCollection(const CFixedString88& id, CFixedString88& collection);
    ResultCode LoadAssetData(CXmlAssetDesc* desc, CAssetData** out);
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& type);
    ResultCode DeliverAsset(CXmlAssetDesc* desc, CAssetData* data);
    ResultCode ReleaseResource(const CFixedString88& id, CResourceFactory* factory);

    ResultCode FreeFileData(core::CFileData* data);
    ResultCode FreeAssetData(CAssetData* data, bool freeFiles);

    ResultCode ReleaseAllResources();
    ResultCode Shutdown();

    // The factory table; factories enter and leave it themselves.
    using FactoryTable = std::map<CFixedString88, CResourceFactory*, FixedStringLess>;
    FactoryTable& GetFactories() { return m_Factories; }
    CResourceFactory* FindFactory(const CFixedString88& type) const;

private:
    CCollection* findAssetCollection(const CFixedString88& id, CFixedString88& type);
    ResultCode loadPackageAssetData(CXmlAssetDesc* desc, CAssetData** out);
    void releasePackagesAndHolders();
    void dropPackages();

    bool m_Live = false;
    CFixedString88 m_Profile;
    std::vector<std::unique_ptr<CCollection>> m_Collections;
    FactoryTable m_Factories;
};

}  // namespace mwk::res
