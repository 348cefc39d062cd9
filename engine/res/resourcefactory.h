// The base of every resource factory and the interface through which objects report the
// assets they need.
#pragma once

#include "engine/res/assetdesc.h"

#include <list>
#include <map>
#include <vector>

namespace mwk::res {

class IAssetDependencies {
public:
    virtual ~IAssetDependencies() = default;
    // Appends the ids of the assets the object needs (for a factory: the assets that the
    // resource of `key` needs).
    virtual ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) = 0;
};

// A factory registers itself in the resource manager under its type names while it lives.
// The resource manager must exist before a factory is constructed.
class CResourceFactory : public IAssetDependencies {
public:
    explicit CResourceFactory(const CFixedString88& typeName);
    explicit CResourceFactory(const std::vector<CFixedString88>& typeNames);
    ~CResourceFactory() override;
    CResourceFactory(const CResourceFactory&) = delete;
    CResourceFactory& operator=(const CResourceFactory&) = delete;

    // Takes over `desc` (released in every outcome) and `data` (consumed).
    virtual ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) = 0;
    virtual bool HasResource(const CFixedString88& id) = 0;
    virtual CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                           const CFixedString88& type) = 0;
    virtual ResultCode ReleaseResource(const CFixedString88& id) = 0;
    virtual ResultCode ReleaseAll() = 0;
    virtual ResultCode PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* prepared, bool flag);
    virtual void Update();

    const std::list<CFixedString88>& GetTypeNames() const { return m_TypeNames; }

protected:
    // Asks the resource manager to load a missing asset (live mode); true when it did.
    static bool LoadMissingAsset(const CFixedString88& id);

private:
    void registerName(const CFixedString88& name);
    std::list<CFixedString88> m_TypeNames;
};

// A factory whose resources live in an ordered map from asset id to a record whose
// `resource` member is what GetResource hands out.
template <class Record>
class CResourceFactoryMap : public CResourceFactory {
public:
    using CResourceFactory::CResourceFactory;
    using ResourcePtr = decltype(Record::resource);

    bool HasResource(const CFixedString88& id) override { return m_Resources.find(id) != m_Resources.end(); }

    ResourcePtr GetResource(const CFixedString88& id) {
        auto it = m_Resources.find(id);
        if (it == m_Resources.end()) {
            if (!LoadMissingAsset(id)) return nullptr;
            it = m_Resources.find(id);
            if (it == m_Resources.end()) return nullptr;
        }
        return it->second.resource;
    }

protected:
    std::map<CFixedString88, Record, FixedStringLess> m_Resources;
};

}  // namespace mwk::res
