// Packages: named groups of assets loaded and released as a whole. A binary package is a
// ".pkg" image (a file, or the same bytes inside a mounted game pack); an XML package
// (live mode) lists asset ids and the collections that hold them.
#pragma once

#include "engine/res/collection.h"
#include "engine/res/pkgformat.h"

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace mwk::res {

// The asset entry list of a package.
class CXmlPackage : public CXmlSelfLoadedData {
public:
    CXmlPackage(const CFixedString88& rootName, const core::CFileData* data);

    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;

    CFixedString88 m_Name;
    std::list<CXmlAssetPackageEntry> m_Entries;
};

using AssetCallback = std::function<ResultCode(CXmlAssetDesc*, CAssetData*)>;

class CPackage : public CAssetsContainer {
public:
    enum State : std::int32_t { kUnusable = -1, kRegistered = 0, kLoaded = 1, kLoading = 2, kReleasing = 3 };

    CPackage(const CFixedString88& profile, const std::wstring& path);
    ~CPackage() override;
    CPackage(const CPackage&) = delete;
    CPackage& operator=(const CPackage&) = delete;

    ResultCode LoadFromData(const core::CFileData& data) override;
    ResultCode LoadFromXml(const core::CFileData& data) override;
    ResultCode GetAssetData(const CFixedString88& id, CAssetData** out, CXmlAssetDesc* desc) override;
    const CFixedString88& GetName() const override;
    virtual ResultCode Open(const std::wstring& path);
    virtual ResultCode ChangeProfile(const CFixedString88& profile);

    ResultCode Load(const AssetCallback& callback, bool deferred);
    ResultCode Release(bool force, bool deferred);
    void Step();
    void Update();

    std::int32_t GetState() const { return m_State; }
    std::uint32_t GetLoadCount() const { return m_LoadCount; }
    const CFixedString88& GetProfile() const { return m_Profile; }
    bool IsMapped() const { return m_Image != nullptr; }
    const std::wstring& GetPath() const { return m_Path; }
    std::size_t GetTableIndex() const { return m_Table; }

protected:
    using Entry = std::list<CXmlAssetPackageEntry>::iterator;
    virtual ResultCode LoadBinaryEntry(const AssetCallback& callback, Entry position, std::uint32_t index);
    virtual void Map();
    virtual void Unmap();

private:
    bool isBinary() const { return m_Image || !m_Path.empty(); }
    bool isFilePackage() const { return !m_Path.empty(); }
    void loadXmlEntry(const AssetCallback& callback, CXmlAssetPackageEntry& entry);
    void releaseEntry(CXmlAssetPackageEntry& entry);
    void fillAssetData(std::uint32_t index, CAssetData& data) const;
    void freeFile();
    void bump() {
        if (m_LoadCount != UINT32_MAX) ++m_LoadCount;
    }
    bin::CReader image() const { return bin::CReader(m_Image, m_File.size); }

    const unsigned char* m_Image = nullptr;
    core::CFileData m_File;
    pkg::Layout m_Layout;
    std::size_t m_Table = 0;
    bool m_HasTable = false;
    std::wstring m_Path;
    std::unique_ptr<CXmlPackage> m_List;
    CFixedString88 m_Profile;
    CFixedString88 m_PendingProfile;
    std::uint32_t m_LoadCount = 0;  // 32-bit: loads that are never released must not wrap it
    std::int32_t m_State = kUnusable;
    std::uint32_t m_NextIndex = 0;
    Entry m_Cursor;
    AssetCallback m_Callback;
    bool m_Stepping = false;  // a delivery of this package is under way
};

// A package list: weak references in the order acquired.
struct CPackagePrefetchCtx {
    std::vector<std::weak_ptr<CPackage>> m_Packages;
};

}  // namespace mwk::res
