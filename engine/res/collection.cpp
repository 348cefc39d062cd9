/*
 * Opens asset collections, folders whose XML index lists asset ids, and reads the project's
 * current asset profile. CCollection needs its index from LoadFromXml before GetAssetType or
 * GetAssetData can find anything; loading also tries each asset's own descriptor to learn its
 * type. File names taken from the XML pass through pathBelow, which refuses those that would leave
 * the folder. CProjectProfiles is a separate singleton that reads its file once and keeps the
 * result until the reload function replaces it.
 */
#include "engine/res/collection.h"

#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/res/resourcemanager.h"

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }
core::CFileManager* fm() { return core::CFileManager::GetInstance(); }

CFixedString88 currentProfile() {
    CResourceManager* rm = CResourceManager::GetInstance();
    return rm ? rm->GetProfile() : CFixedString88();
}

// The folder joined with a name from data; empty when the name would leave the folder.
std::wstring pathBelow(const std::wstring& folder, const CFixedString88& name, const wchar_t* suffix) {
    if (!IsConfinedName(name.View())) return {};
    return core::JoinPath(folder, core::AnsiToWide(name.Str())) + suffix;
}

// An empty path is how pathBelow reports a refused name; it counts as a failed read here, so
// callers handle both cases alike.
bool readWhole(const std::wstring& path, core::CFileData& out) {
    return !path.empty() && fm()->ReadWholeFile(path, out);
}

}  // namespace

const CFixedString88& EmptyName() {
    // Kept for the rest of the run because callers hold references to it, as with GetName on a
    // collection without an index.
    static const CFixedString88 empty;
    return empty;
}

bool IsConfinedName(std::string_view name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    // Splits at either slash and compares whole steps: "a/../b" is refused at its second step,
    // while "a..b" passes. After a trailing slash the last pass starts at name.size(), where
    // substr still returns an empty step.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool CXmlAssetCollectionEntry::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                           const core::CStringRef& value, bool) {
    if (name == "id") m_Id = core::ToFixedString(value);
    return true;
}

bool CXmlAssetPackageEntry::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                        const core::CStringRef& value, bool) {
    if (name == "id") {
        m_Id = core::ToFixedString(value);
    } else if (name == "collection") {
        m_Collection = core::ToFixedString(value);
    }
    return true;
}

bool CXmlCollection::OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) {
    if (records[depth].name == "res") {
        // The entry lives in a list, whose elements do not move when more are added, so the
        // pointer given to the parser stays good.
        m_Entries.emplace_back();
        out.object = &m_Entries.back();
        out.name = CFixedString88("res");
    }
    return true;
}

bool CXmlCollection::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                 const core::CStringRef& value, bool) {
    if (name == "id") m_Id = core::ToFixedString(value);
    return true;
}

ResultCode CCollection::LoadFromData(const core::CFileData&) { return kResultWrongState; }

ResultCode CCollection::LoadFromXml(const core::CFileData& data) {
    if (!data.data) return kResultNoData;
    m_Index = std::make_unique<CXmlCollection>();
    m_Index->LoadFromXml(CFixedString88("collection"), &data);
    // The index is judged by its entries, not by the parse result. m_Index stays set on this path,
    // so GetName still answers from it.
    if (m_Index->m_Entries.empty()) return kResultEmpty;
    CFixedString88 profile = currentProfile();
    for (CXmlAssetCollectionEntry& entry : m_Index->m_Entries) {
        CCommonAssetDesc desc(CFixedString88(), entry.m_Id, profile);
        std::wstring path = pathBelow(m_Folder, entry.m_Id, L".xml");
        core::CFileData file;
        bool indexed = false;
        if (readWhole(path, file)) {
            indexed = CXmlAssetContainer::Load(file, &desc, true) == kResultOk;
            fm()->FreeWholeFile(file);
        }
        // A descriptor that is refused, missing or unreadable costs only this entry its type; the
        // type stays empty and the collection still loads.
        if (indexed) {
            entry.m_Type = desc.m_Type;
        } else {
            log()->LogMessage("res", 2, "Can not index type for asset '%s'", entry.m_Id.c_str());
        }
    }
    return kResultOk;
}

ResultCode CCollection::GetAssetType(const CFixedString88& id, CFixedString88& type) const {
    if (!m_Index) return kResultEmpty;
    for (const CXmlAssetCollectionEntry& entry : m_Index->m_Entries) {
        if (entry.m_Id == id) {
            type = entry.m_Type;
            return kResultOk;
        }
    }
    return kResultNotFound;
}

ResultCode CCollection::GetAssetData(const CFixedString88& id, CAssetData** out, CXmlAssetDesc* desc) {
    if (!m_Index) return kResultEmpty;
    // A descriptor that is already matched is not read again; its file names are used as they
    // stand.
    if (desc && !desc->IsMatched()) {
        core::CFileData file;
        if (!readWhole(pathBelow(m_Folder, id, L".xml"), file)) {
            log()->LogMessage("res", 3, "Can not load asset desc '%s'", id.c_str());
            return kResultUnknownContainer;
        }
        ResultCode r = CXmlAssetContainer::Load(file, desc, false);
        fm()->FreeWholeFile(file);
        if (r != kResultOk) {
            log()->LogMessage("res", 3, "Can not load asset desc '%s'", id.c_str());
            return r;
        }
    }
    auto* data = new CAssetData();
    const CFixedString88* names[2] = {desc ? &desc->m_File : nullptr, desc ? &desc->m_File2 : nullptr};
    // The second file is read only if the first is named, and without a descriptor nothing is
    // read. count is raised after each success, so when the second read fails it is 1 and the
    // cleanup frees just blocks[0].
    for (int i = 0; i < 2 && names[i] && !names[i]->IsEmpty(); ++i) {
        if (!readWhole(pathBelow(m_Folder, *names[i], L""), data->blocks[i])) {
            for (std::uint32_t k = 0; k < data->count; ++k) fm()->FreeWholeFile(data->blocks[k]);
            delete data;
            log()->LogMessage("res", 3, "Can not load asset data '%s'", id.c_str());
            return kResultUnknownContainer;
        }
        data->count = static_cast<std::uint32_t>(i + 1);
    }
    if (desc) desc->m_Container = GetName();
    *out = data;
    return kResultOk;
}

// The reference points into m_Index and ends when LoadFromXml replaces the index.
const CFixedString88& CCollection::GetName() const { return m_Index ? m_Index->m_Id : EmptyName(); }

// One object receives the attributes of both the root and its profiles, and m_Filling tells them
// apart. Root attributes arrive before the first child, while m_Filling is still null, so
// "current_profile" is taken there; afterwards "name" goes to the latest profile.
class CProjectProfiles::CProjectProfilesImpl : public CXmlSelfLoadedData {
public:
    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override {
        if (records[depth].name == "profile") {
            m_Profiles.emplace_back();
            m_Filling = &m_Profiles.back();
            out.object = this;
            out.name = CFixedString88("profile");
        }
        return true;
    }
    bool OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name, const core::CStringRef& value,
                     bool) override {
        if (!m_Filling) {
            if (name == "current_profile") m_Current = core::ToFixedString(value);
        } else if (name == "name") {
            *m_Filling = core::ToFixedString(value);
        }
        return true;
    }

    CFixedString88 m_Current;
    std::list<CFixedString88> m_Profiles;
    CFixedString88* m_Filling = nullptr;
};

CProjectProfiles::CProjectProfiles() : m_Impl(std::make_unique<CProjectProfilesImpl>()) {
    core::CFileData file;
    if (fm()->ReadWholeFile(L"project/assetprofiles.xml", file)) {
        m_Impl->LoadFromXml(CFixedString88("Profiles"), &file);
        // Tells that the file was read, not that it held a valid document.
        m_Loaded = true;
        fm()->FreeWholeFile(file);
    } else {
        core::CFileData none;
        m_Impl->LoadFromXml(CFixedString88("Profiles"), &none);
    }
}

// Defined here because unique_ptr needs the complete CProjectProfilesImpl to delete it.
CProjectProfiles::~CProjectProfiles() = default;

namespace {
std::unique_ptr<CProjectProfiles>& profilesInstance() {
    static std::unique_ptr<CProjectProfiles> instance;
    return instance;
}
}  // namespace

CProjectProfiles* CProjectProfiles::GetInstance() {
    auto& p = profilesInstance();
    if (!p) p.reset(new CProjectProfiles());
    return p.get();
}

const CFixedString88& CProjectProfiles::GetCurrentProfile() const { return m_Impl->m_Current; }

// Pointers from GetInstance and references from GetCurrentProfile that were taken earlier are no
// longer valid after this call.
void ReloadProjectProfilesForTests() { profilesInstance().reset(new CProjectProfiles()); }

}  // namespace mwk::res
