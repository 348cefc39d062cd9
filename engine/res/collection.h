// Collections: folders "*.col" under "assets" with the index "collection.xml", one
// descriptor document per asset and the data files they name; and the project profiles
// file "project/assetprofiles.xml".
#pragma once

#include "engine/res/container.h"

#include <list>
#include <memory>
#include <optional>
#include <string>

namespace mwk::res {

class CXmlAssetCollectionEntry : public CXmlSelfLoadedData {
public:
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;

    CFixedString88 m_Id;
    CFixedString88 m_Type;  // empty until indexed
};

class CXmlAssetPackageEntry : public CXmlAssetCollectionEntry {
public:
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;

    std::optional<CFixedString88> m_Collection;  // the collection that holds the asset
};

class CXmlCollection : public CXmlSelfLoadedData {
public:
    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;

    CFixedString88 m_Id;
    std::list<CXmlAssetCollectionEntry> m_Entries;
};

class CCollection : public CAssetsContainer {
public:
    explicit CCollection(std::wstring folder) : m_Folder(std::move(folder)) {}

    ResultCode LoadFromData(const core::CFileData& data) override;
    ResultCode LoadFromXml(const core::CFileData& data) override;
    ResultCode GetAssetData(const CFixedString88& id, CAssetData** out, CXmlAssetDesc* desc) override;
    const CFixedString88& GetName() const override;

    ResultCode GetAssetType(const CFixedString88& id, CFixedString88& type) const;
    const std::wstring& GetFolder() const { return m_Folder; }

private:
    std::wstring m_Folder;
    std::unique_ptr<CXmlCollection> m_Index;
};

class CProjectProfiles {
public:
    static CProjectProfiles* GetInstance();  // read on first use, kept for the whole run
    ~CProjectProfiles();

    const CFixedString88& GetCurrentProfile() const;
    bool IsLoaded() const { return m_Loaded; }

    class CProjectProfilesImpl;

private:
    CProjectProfiles();
    std::unique_ptr<CProjectProfilesImpl> m_Impl;
    bool m_Loaded = false;
    friend void ReloadProjectProfilesForTests();
};

// Reads "project/assetprofiles.xml" again (tests change the current folder between cases).
void ReloadProjectProfilesForTests();

}  // namespace mwk::res
