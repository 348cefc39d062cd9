/*
 * Turns a packed image or an XML list into a counted set of asset entries and hands their
 * descriptors and data to a callback. Loading from data or XML builds the entry list; Load then
 * delivers at once or leaves the work to Step, one entry a call. A deferred Release walks the same
 * cursor backwards, so a half-done load or release can be reversed from where it stands. A package
 * opened from a file drops its bytes in Unmap and reads them again in Map, and a new profile waits
 * in m_PendingProfile until Unmap takes it over.
 */
#include "engine/res/package.h"

#include "engine/core/gamefiles.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/res/resourcemanager.h"

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }

const CFixedString88 kDefaultProfile("__default_profile");

// Gives the block back through the resource manager while there is one, and straight to the game
// file loader otherwise, so a package can still free its image without a manager.
void freeBlock(core::CFileData& block) {
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeFileData(&block);
    } else {
        core::GetGameFileLoader()->FreeFile(block);
    }
}

}  // namespace

// With no data the list starts empty: LoadFromData uses this form and adds the name and entries
// itself.
CXmlPackage::CXmlPackage(const CFixedString88& rootName, const core::CFileData* data) {
    if (data && data->data) LoadFromXml(rootName, data);
}

bool CXmlPackage::OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) {
    if (records[depth].name == "res") {
        // The parser fills the new entry in place through out.object. A std::list keeps that
        // address, and later m_Cursor, valid while more entries are added.
        m_Entries.emplace_back();
        out.object = &m_Entries.back();
        out.name = CFixedString88("res");
    }
    return true;
}

bool CXmlPackage::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                              const core::CStringRef& value, bool) {
    if (name == "id") m_Name = core::ToFixedString(value);
    return true;
}

// The path argument is not stored: m_Path is set by Open once the image has been accepted, because
// a non-empty m_Path is what marks a file package.
CPackage::CPackage(const CFixedString88& profile, const std::wstring&) : m_Profile(profile) {}

CPackage::~CPackage() {
    // Forced and immediate, so assets still loaded go back to their factories whatever the load
    // count. It must come before the list is reset, since the entries hold the ids and types
    // needed for that.
    if (m_List) Release(true, false);
    m_List.reset();
    if (!m_PendingProfile.IsEmpty()) {
        m_Profile = m_PendingProfile;
        m_PendingProfile = CFixedString88();
    }
    if (m_Image || isFilePackage()) freeFile();
}

void CPackage::freeFile() {
    if (m_File.data) freeBlock(m_File);
    m_File = core::CFileData{};
    m_Image = nullptr;
}

// Registers a file package: the image is checked, its layout and entry count are kept, and the
// bytes are let go until the first Map.
ResultCode CPackage::Open(const std::wstring& path) {
    m_State = kUnusable;
    std::wstring where = path;
    core::CFileData block;
    if (!core::GetGameFileLoader()->LoadFile(where, block)) {
        log()->LogMessage("res", 3, "CPackage: can not map package: %s", core::WideToUtf8(path));
        return kResultFileMissing;
    }
    ResultCode r = LoadFromData(block);
    if (r == kResultOk) {
        // Set after LoadFromData, which clears m_Path. From here on Unmap may free the image, as
        // it can be read again from this path.
        m_Path = path;
    } else {
        // A rejected block was not stored in m_File, so it still belongs to this function.
        freeBlock(block);
    }
    Unmap();
    return r;
}

// On success the package takes over the block and later frees it through m_File; on any other
// result the block stays with the caller.
ResultCode CPackage::LoadFromData(const core::CFileData& block) {
    m_State = kUnusable;
    m_Path.clear();
    bin::CReader reader(block.data, block.data ? block.size : 0);
    pkg::Layout layout;
    std::string why;
    switch (pkg::ReadLayout(reader, layout, why)) {
    case pkg::Check::NoData:
        return kResultNoData;
    case pkg::Check::WrongMagic:
        log()->LogMessage("res", 3, "Package has wrong magic");
        return kResultBadData;
    case pkg::Check::Damaged:
        log()->LogMessage("res", 3, "Package '%s' is damaged: %s", layout.name, why);
        return kResultBadData;
    case pkg::Check::Empty:
        log()->LogMessage("res", 2, "Package '%s' is empty", layout.name);
        return kResultEmpty;
    case pkg::Check::NoProfiles:
        m_List = std::make_unique<CXmlPackage>(CFixedString88("package"), nullptr);
        log()->LogMessage("res", 2, "Package '%s' does not contains requested profile", layout.name);
        return kResultUnknownContainer;
    case pkg::Check::Ok:
        break;
    }
    m_List = std::make_unique<CXmlPackage>(CFixedString88("package"), nullptr);
    m_Layout = std::move(layout);
    m_Table = pkg::SelectTable(m_Layout, m_Profile.View());
    m_HasTable = true;
    m_Image = static_cast<const unsigned char*>(block.data);
    m_File = block;
    m_List->m_Name = CFixedString88(std::string_view(m_Layout.name));
    // Blank entries, one per record, so that position i in the list matches record i. Ids and
    // types are filled in when LoadBinaryEntry reads the descriptors.
    for (std::uint16_t i = 0; i < m_Layout.count; ++i) m_List->m_Entries.emplace_back();
    m_State = kRegistered;
    return kResultOk;
}

// The block is only parsed and not kept in m_File; SearchForXmlPackages frees it right after this
// call. A document without entries gives kResultEmpty and leaves the package unusable.
ResultCode CPackage::LoadFromXml(const core::CFileData& block) {
    m_State = kUnusable;
    if (!block.data) return kResultNoData;
    m_List = std::make_unique<CXmlPackage>(CFixedString88("package"), &block);
    if (m_List->m_Entries.empty()) return kResultEmpty;
    m_State = kRegistered;
    return kResultOk;
}

const CFixedString88& CPackage::GetName() const { return m_List ? m_List->m_Name : EmptyName(); }

// Describes up to two data blocks of a record as views into the image, without copying, so they
// must not be used after the image is freed. When the first block is kNoBlock, data is left
// untouched.
void CPackage::fillAssetData(std::uint32_t index, CAssetData& data) const {
    pkg::Record r = pkg::ReadRecord(image(), m_Layout, m_Table, index);
    if (r.block[0] == pkg::kNoBlock) return;
    for (int b = 0; b < 2 && r.block[b] != pkg::kNoBlock; ++b) {
        // Each block is a 32-bit byte count followed by the bytes. With dataArea 4096 and a block
        // offset of 128, the count is at 4224 and the view starts at 4228.
        std::size_t at = static_cast<std::size_t>(m_Layout.dataArea) + r.block[b];
        std::uint32_t count = 0;
        image().U32(at, count);
        data.blocks[b] = core::CFileData{m_Image + at + 4, count, core::CFileData::kView};
        data.count = static_cast<std::uint32_t>(b + 1);
    }
}

// Works only in state kLoaded, because a binary package's entries have no ids before delivery. The
// entry's place in the list doubles as its record index. On success the caller gets a new
// CAssetData; on failure *out is not written.
ResultCode CPackage::GetAssetData(const CFixedString88& id, CAssetData** out, CXmlAssetDesc*) {
    if (m_State != kLoaded || !m_List || !out) return kResultWrongState;
    std::uint32_t index = 0;
    bool found = false;
    for (const auto& entry : m_List->m_Entries) {
        if (entry.m_Id == id) {
            found = true;
            break;
        }
        ++index;
    }
    if (!found) return kResultNotFound;
    if (!m_HasTable || !m_Image) return kResultNoData;
    if (index >= m_Layout.count) return kResultNotFound;
    auto* data = new CAssetData();
    fillAssetData(index, *data);
    *out = data;
    return kResultOk;
}

ResultCode CPackage::ChangeProfile(const CFixedString88& profile) {
    if (m_State == kUnusable) return kResultWrongState;
    // An empty profile means the default one, so m_PendingProfile is never set empty here; empty
    // is how Unmap knows that no change is waiting.
    const CFixedString88& wanted = profile.IsEmpty() ? kDefaultProfile : profile;
    if (!isBinary()) {
        m_PendingProfile = wanted;
        return kResultOk;
    }
    if (m_State == kRegistered) Map();
    m_PendingProfile = wanted;
    // Unmap makes the pending profile current, so a package that is not loaded switches at once. A
    // loaded one keeps its profile until its release unmaps it.
    if (m_State == kRegistered) Unmap();
    return kResultOk;
}

// Reads a file package's image back in. It does nothing for packages without a path or with an
// image already present. On failure m_Image stays null, which is what Load tests.
void CPackage::Map() {
    if (!isFilePackage() || m_Image) return;
    std::wstring path = m_Path;
    core::CFileData block;
    if (!core::GetGameFileLoader()->LoadFile(path, block)) {
        log()->LogMessage("res", 3, "CPackage: can not map package: %s", core::WideToUtf8(m_Path));
        return;
    }
    // The file may have changed since it was registered: check it again.
    pkg::Layout layout;
    std::string why;
    pkg::Check check = pkg::ReadLayout(bin::CReader(block.data, block.data ? block.size : 0), layout, why);
    // The entry list was sized at registration and is indexed in step with the records, so a file
    // with another count or name is refused.
    if (check != pkg::Check::Ok || layout.count != m_Layout.count || layout.name != m_Layout.name) {
        log()->LogMessage("res", 3, "Package '%s' changed since it was registered: %s", GetName().c_str(),
                          core::WideToUtf8(m_Path));
        freeBlock(block);
        return;
    }
    m_Layout = std::move(layout);
    m_File = block;
    m_Image = static_cast<const unsigned char*>(block.data);
    // The table is chosen anew at each mapping, which is how a profile changed since the last one
    // takes effect.
    m_Table = pkg::SelectTable(m_Layout, m_Profile.View());
    m_HasTable = true;
}

void CPackage::Unmap() {
    if (!m_PendingProfile.IsEmpty()) {
        m_Profile = m_PendingProfile;
        m_PendingProfile = CFixedString88();
    }
    // An image given as data has no path to be read from again, so it stays until the package is
    // destroyed.
    if (isFilePackage()) freeFile();
}

// Delivers one record: reads its id and type from the descriptor into the list entry, builds a
// descriptor of that type and passes it on with the data views. Load and Step ignore the result,
// so one bad descriptor does not stop the rest.
ResultCode CPackage::LoadBinaryEntry(const AssetCallback& callback, Entry position, std::uint32_t index) {
    if (!m_Image || index >= m_Layout.count) return kResultWrongState;
    auto* data = new CAssetData();
    fillAssetData(index, *data);
    pkg::Record r = pkg::ReadRecord(image(), m_Layout, m_Table, index);
    bin::CReader descs = image().Sub(m_Layout.descArea, m_Layout.dataArea - m_Layout.descArea);
    std::uint32_t size = 0;
    std::string id, type;
    PeekDescImage(descs.Sub(r.desc, descs.Size() - r.desc), size, id, type);  // checked when read
    position->m_Id = CFixedString88(std::string_view(id));
    position->m_Type = CFixedString88(std::string_view(type));

    CResourceManager* rm = CResourceManager::GetInstance();
    CXmlAssetDesc* desc = rm ? rm->CreateAssetDesc(position->m_Type) : nullptr;
    // Without a manager, or for a type it makes no descriptor for, the common descriptor stands in
    // and the asset is still delivered.
    if (!desc) desc = new CCommonAssetDesc(position->m_Type, position->m_Id, m_Profile);
    if (!desc->ReadImage(descs.Sub(r.desc, size))) {
        log()->LogMessage("res", 3, "Package '%s' has a bad descriptor for asset '%s'", GetName().c_str(), id);
        ReleaseAssetDesc(desc);
        delete data;
        return kResultBadData;
    }
    return callback(desc, data);
}

// The XML counterpart of LoadBinaryEntry: type and data come from the collection the entry names.
// A failure at any stage is logged and skips just this asset.
void CPackage::loadXmlEntry(const AssetCallback& callback, CXmlAssetPackageEntry& entry) {
    const char* id = entry.m_Id.c_str();
    if (!entry.m_Collection) {
        log()->LogMessage("res", 3, "Collection field for asset '%s' does not set", id);
        return;
    }
    CResourceManager* rm = CResourceManager::GetInstance();
    CCollection* collection = rm ? rm->FindCollection(*entry.m_Collection) : nullptr;
    if (!collection) {
        log()->LogMessage("res", 3, "Can not find collection for asset '%s'", id);
        return;
    }
    CFixedString88 type;
    if (collection->GetAssetType(entry.m_Id, type) != kResultOk) {
        log()->LogMessage("res", 3, "Can not get type for asset '%s'", id);
        return;
    }
    CXmlAssetDesc* desc = rm->CreateAssetDesc(type);
    CAssetData* data = nullptr;
    if (!desc || collection->GetAssetData(entry.m_Id, &data, desc) != kResultOk) {
        log()->LogMessage("res", 3, "Can not get asset data for '%s'", id);
        ReleaseAssetDesc(desc);
        return;
    }
    // releaseEntry finds the factory by this type, so an entry whose XML gave none takes it from
    // the descriptor.
    if (entry.m_Type.IsEmpty()) entry.m_Type = desc->m_Type;
    callback(desc, data);
}

void CPackage::releaseEntry(CXmlAssetPackageEntry& entry) {
    CResourceManager* rm = CResourceManager::GetInstance();
    if (CResourceFactory* factory = rm ? rm->FindFactory(entry.m_Type) : nullptr) factory->ReleaseResource(entry.m_Id);
    if (isFilePackage()) {  // the names went with the image
        entry.m_Id = CFixedString88();
        entry.m_Type = CFixedString88();
    }
}

ResultCode CPackage::Load(const AssetCallback& callback, bool deferred) {
    if (!callback) return kResultWrongState;
    // Further loads only raise the count. The exception is an immediate load during a deferred
    // one: it goes on below and delivers what is left before returning.
    if (m_LoadCount != 0 && !(m_State == kLoading && !deferred)) {
        bump();
        return kResultOk;
    }
    if (!m_List) return kResultEmpty;
    auto& entries = m_List->m_Entries;
    if (!isBinary()) {
        // The deferred release has not given back any entry yet, so the package is whole again
        // without a new delivery.
        if (m_State == kReleasing && m_Cursor == entries.end()) {
            bump();
            m_State = kLoaded;
            return kResultOk;
        }
        if (deferred && (m_State == kRegistered || m_State == kReleasing)) {
            if (m_State == kRegistered) m_Cursor = entries.begin();
            m_Callback = callback;
            m_State = kLoading;
            bump();
            return kResultOk;
        }
        // In both states the entries before m_Cursor are loaded and those from it on are not, so
        // delivery resumes there.
        Entry from = (m_State == kLoading || m_State == kReleasing) ? m_Cursor : entries.begin();
        for (Entry e = from; e != entries.end(); ++e) loadXmlEntry(callback, *e);
        bump();
        m_State = kLoaded;
        return kResultOk;
    }

    Map();
    if (!m_Image) return kResultFileMissing;  // the file is gone or changed: nothing is delivered
    if (m_State == kReleasing && m_Cursor == entries.end()) {
        bump();
        m_State = kLoaded;
        return kResultOk;
    }
    std::uint32_t first = 0;
    if (m_State == kLoading) {
        first = m_NextIndex;
    } else if (m_State == kReleasing) {
        // Releasing moves m_Cursor but not m_NextIndex, so the index is counted afresh. With 10
        // entries and two released, the cursor is at 8 and records 8 and 9 are delivered again.
        first = static_cast<std::uint32_t>(std::distance(entries.begin(), m_Cursor));
    }
    Entry position = first != 0 ? m_Cursor : entries.begin();
    if (deferred && (m_State == kRegistered || m_State == kReleasing)) {
        m_NextIndex = first;
        m_Cursor = position;
        m_Callback = callback;
        m_State = kLoading;
        bump();
        return kResultOk;
    }
    for (std::uint32_t i = first; i < m_Layout.count && position != entries.end(); ++i, ++position) {
        LoadBinaryEntry(callback, position, i);
    }
    bump();
    m_State = kLoaded;
    return kResultOk;
}

ResultCode CPackage::Release(bool force, bool deferred) {
    if (!m_List) return kResultEmpty;
    // Brings the count to 1 so that the decrement below reaches zero. It also covers a deferred
    // release, whose count is already 0, and makes it finish now. For example, after three loads a
    // plain release leaves 2 and returns kResultInUse, while a forced one releases everything.
    if (force && (m_LoadCount != 0 || m_State == kReleasing)) m_LoadCount = 1;
    if (m_LoadCount == 0) return kResultWrongState;
    if (--m_LoadCount > 0) return kResultInUse;
    if (deferred && (m_State == kLoaded || m_State == kLoading)) {
        // Step releases backwards from the cursor. After a full load that is the end; in a
        // half-done load the cursor already stands behind the last entry handled.
        if (m_State == kLoaded) m_Cursor = m_List->m_Entries.end();
        m_State = kReleasing;
        return kResultOk;
    }
    for (auto& entry : m_List->m_Entries) releaseEntry(entry);
    if (isFilePackage() && m_Image) Unmap();
    m_State = kRegistered;
    return kResultOk;
}

void CPackage::Step() {
    if (!m_List) return;
    auto& entries = m_List->m_Entries;
    if (m_State == kLoading) {
        if (m_Cursor == entries.end()) {
            m_State = kLoaded;
            return;
        }
        Entry at = m_Cursor;
        std::uint32_t index = m_NextIndex;
        // The cursor moves on before the delivery, so a callback that loads or releases this
        // package finds the current entry already counted as handled.
        ++m_Cursor;
        ++m_NextIndex;
        m_Stepping = true;
        if (isBinary()) {
            LoadBinaryEntry(m_Callback, at, index);
        } else {
            loadXmlEntry(m_Callback, *at);
        }
        m_Stepping = false;
        // The delivery may have released or reloaded the package meanwhile.
        if (m_State == kLoading && m_Cursor == entries.end()) m_State = kLoaded;
    } else if (m_State == kReleasing) {
        if (m_Cursor != entries.begin()) {
            --m_Cursor;
            releaseEntry(*m_Cursor);
        }
        // Tested in the same call as the last release, so the package becomes registered, and its
        // file image is dropped, without one more Step. An empty list gets here at once.
        if (m_Cursor == entries.begin()) {
            m_State = kRegistered;
            if (isFilePackage() && m_Image) Unmap();
        }
    }
}

// Runs the current phase to its end in one go. The loop stops when the state changes, so a release
// started by a delivery is left for later steps.
void CPackage::Update() {
    if (m_Stepping) return;  // called from inside one of our own deliveries
    std::int32_t state = m_State;
    if (state != kLoading && state != kReleasing) return;
    while (m_State == state) Step();
}

}  // namespace mwk::res
