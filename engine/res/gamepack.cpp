/*
 * Serves files out of pack archives and merges them with files on disk. A pack is opened once to
 * check its header, learn its entry table and read its list of disabled paths; its contents are
 * released until it is mounted. Mounting maps it again and registers the packages inside it with
 * the resource manager, and unmounting undoes this in reverse order. The manager installs itself
 * as the core file loader, so general file loads and listings pass through it and consult mounted
 * packs alongside the common data folder and the plain path. Data taken from a pack is a view into
 * its mapping, valid only while that mapping lasts.
 */
#include "engine/res/gamepack.h"

#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/res/hostlinks.h"
#include "engine/res/resourcemanager.h"
#include "win32/text.h"

#include <algorithm>

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }
core::CFileManager* fm() { return core::CFileManager::GetInstance(); }

std::wstring slashed(std::wstring s) {
    std::replace(s.begin(), s.end(), L'\\', L'/');
    return s;
}

// Entry paths are held as 16-bit units while the width of wchar_t depends on the platform, so a
// path is converted before it is compared with them.
std::u16string units(const std::wstring& s) { return compat::ToUtf16(s); }

}  // namespace

CGamePack::~CGamePack() { Unmap(); }

// Parses the header from the file passed in, because both callers run this before they set
// m_Header. A table that fails to parse is dropped whole, leaving no partly read entries to
// search. The log lines use m_Path, so it must be set first.
bool CGamePack::readTable(const core::CFileData& file) {
    bin::CReader reader(file.data, file.size);
    pack::Header h = pack::ReadHeader(reader);
    std::string why;
    if (!pack::ReadEntries(reader, h.count, m_Entries, why)) {
        log()->LogMessage("gamepack", 3, "%s is invalid", core::WideToUtf8(m_Path));
        log()->LogMessage("gamepack", 3, "entry table: %s", why);
        m_Entries.clear();
        return false;
    }
    return true;
}

// With keepMapped false the file contents are released at the end, but path, id, entries and
// disabled list stay, so Map() can bring the pack back later. A missing config does not make this
// fail.
bool CGamePack::Init(const std::wstring& path, bool keepMapped) {
    if (!fm()->ReadWholeFile(path, m_File)) return false;
    bin::CReader reader(m_File.data, m_File.size);
    pack::Header h = pack::ReadHeader(reader);
    // The recorded size must equal the real one, so a truncated or extended file is refused before
    // its table is read.
    if (h.magic != pack::kMagic || h.packSize != m_File.size || h.charSize != pack::kCharSize) {
        log()->LogMessage("gamepack", 3, "%s is invalid", core::WideToUtf8(path));
        log()->LogMessage("gamepack", 3, "magic: 0x%08X, expect: 0x%08X", h.magic, pack::kMagic);
        log()->LogMessage("gamepack", 3, "pack_size: 0x%08X, expect: 0x%08X", h.packSize, m_File.size);
        log()->LogMessage("gamepack", 3, "char_size: 0x%08X, expect: 0x%08X", h.charSize, pack::kCharSize);
        fm()->FreeWholeFile(m_File);
        m_File = core::CFileData{};
        return false;
    }
    m_Path = path;
    if (!readTable(m_File)) {
        fm()->FreeWholeFile(m_File);
        m_File = core::CFileData{};
        return false;
    }
    m_Header = static_cast<const unsigned char*>(m_File.data);
    // The id is the bare file name with its extension: "data/ui.pack" gives "ui.pack", and its
    // config is then looked up as "ui.pack.cfg".
    std::size_t cut = path.find_last_of(L"/\\");
    m_Id = CFixedString88(std::string_view(core::WideToAnsi(cut == std::wstring::npos ? path : path.substr(cut + 1))));
    if (!keepMapped) Unmap();
    m_Config.m_Name = core::AnsiToWide(m_Id.Str()) + L".cfg";
    readConfig();
    return true;
}

// The config is a plain array of fixed-size path records without a header. No common folder, no
// file or a failed open each leave the list as it was, with nothing added.
void CGamePack::readConfig() {
    std::wstring common = HostCommonDataFolder();
    if (common.empty()) return;
    m_Config.m_Path = core::JoinPath(common, m_Config.m_Name);
    if (!fm()->Exists(m_Config.m_Path)) return;
    core::FileDescription* f = fm()->Open(m_Config.m_Path, core::CFileManager::kRead);
    if (!f) return;
    std::uint32_t size = fm()->GetSize(f);
    // Integer division drops an incomplete record at the end: two full records plus a few stray
    // bytes count as 2.
    std::uint32_t records = size / pack::kPathBytes;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(records) * pack::kPathBytes);
    // An empty config skips the read. A short read sets the count to 0, so a partial list is never
    // applied.
    if (!bytes.empty() && fm()->Read(f, bytes.data(), static_cast<std::uint32_t>(bytes.size())) != bytes.size()) {
        log()->LogMessage("res", 3, "Can not read config file");
        records = 0;
    }
    fm()->Close(f);
    bin::CReader reader(bytes.data(), bytes.size());
    for (std::uint32_t i = 0; i < records; ++i) {
        std::u16string path;
        if (reader.WideFixedString(i * pack::kPathBytes, pack::kPathCapacity, path))
            m_Config.m_Disabled.push_back(std::move(path));
    }
}

bool CGamePack::Map() {
    if (IsMapped()) return true;
    if (!fm()->ReadWholeFile(m_Path, m_File)) return false;
    // The file may have been replaced since it was opened: check it again.
    pack::Header h = pack::ReadHeader(bin::CReader(m_File.data, m_File.size));
    // The table is parsed only once the header fits, and it is read anew because offsets must
    // belong to the contents just loaded.
    if (h.magic != pack::kMagic || h.packSize != m_File.size || h.charSize != pack::kCharSize ||
        !readTable(m_File)) {
        log()->LogMessage("gamepack", 3, "%s is invalid", core::WideToUtf8(m_Path));
        fm()->FreeWholeFile(m_File);
        m_File = core::CFileData{};
        return false;
    }
    m_Header = static_cast<const unsigned char*>(m_File.data);
    return true;
}

// May be called repeatedly, and the destructor relies on that. Views handed out by GetFile() point
// into the memory freed here, so their users must be done first. The entry table is kept.
void CGamePack::Unmap() {
    if (m_File.data) fm()->FreeWholeFile(m_File);
    m_File = core::CFileData{};
    m_Header = nullptr;
}

// Binary search over the table, which must be sorted in the order of pack::Compare. The key is
// lowered first, so the table's paths have to be lower case to be found. Returns null while the
// pack is not mapped; the pointer is good until the table is reloaded.
const pack::Entry* CGamePack::FindEntry(const std::wstring& path) const {
    if (!IsMapped() || m_Entries.empty()) return nullptr;
    std::u16string key = pack::Lower(units(path));
    if (key.size() >= pack::kPathCapacity) return nullptr;
    int lo = 0, hi = static_cast<int>(m_Entries.size()) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = pack::Compare(m_Entries[mid].path, key);
        if (c == 0) return &m_Entries[mid];
        if (c > 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    // Here lo is the insertion point. With entries a, c, e and key d: mid 1 (c) moves lo to 2, mid
    // 2 (e) moves hi to 1, and entry 2 is not d, so the result is null.
    if (lo < static_cast<int>(m_Entries.size()) && m_Entries[lo].path == key) return &m_Entries[lo];
    return nullptr;
}

bool CGamePack::IsDisabled(const std::wstring& path) const {
    if (m_Config.m_Disabled.empty()) return false;
    std::u16string u = units(path);
    return std::find(m_Config.m_Disabled.begin(), m_Config.m_Disabled.end(), u) != m_Config.m_Disabled.end();
}

// A disabled file counts as absent, which lets a lookup move on to other packs or to the disk
// without a log line.
bool CGamePack::HasFile(const std::wstring& path) const { return !IsDisabled(path) && FindEntry(path); }

bool CGamePack::GetFile(const std::wstring& path, core::CFileData& out) const {
    if (IsDisabled(path)) {
        log()->LogMessageW("CGamePack", 3, L"mapping disabled file [%ls] from pack [%ls]", path, slashed(m_Path));
        return false;
    }
    const pack::Entry* e = FindEntry(path);
    if (!e) return false;
    // Nothing is copied: the result points into the mapping and is marked kView so that FreeFile()
    // does not try to release it.
    out = core::CFileData{m_Header + e->offset, e->size, core::CFileData::kView};
    return true;
}

void CGamePack::FindFiles(std::list<core::CFileManager::CFileEntry>& out, const std::wstring& pattern) const {
    if (!IsMapped()) return;
    std::u16string p = units(pattern);
    for (const pack::Entry& e : m_Entries) {
        std::wstring path = compat::FromUtf16(e.path);
        if (IsDisabled(path) || !pack::Match(p, e.path)) continue;
        out.push_back(core::CFileManager::CFileEntry{path, 0});
    }
}

namespace {
// Returning a reference to the pointer lets the same accessor read, set and clear the single
// instance.
GamePackManager*& instance() {
    static GamePackManager* manager = nullptr;
    return manager;
}
}  // namespace

GamePackManager* GamePackManager::GetInstance() {
    if (!instance()) {
        instance() = new GamePackManager();
        core::SetGameFileLoader(instance());
    }
    return instance();
}

GamePackManager::~GamePackManager() {
    // Removes only itself: a loader installed later by someone else stays in place.
    if (core::GetGameFileLoader() == this) core::SetGameFileLoader(nullptr);
}

void ResetGamePackManagerForTests() {
    delete instance();
    // Must be cleared after the delete, or GetInstance() would hand back the destroyed manager.
    // The new one knows no packs until Init() runs.
    instance() = nullptr;
    GamePackManager::GetInstance();
}

// The common folder is scanned before the current directory, and the first pack with a given id
// wins. As ids are file names, "ui.pack" in the common folder hides one of the same name in the
// current directory. Packs are left unmapped here.
void GamePackManager::Init() {
    std::vector<std::wstring> folders;
    std::wstring common = HostCommonDataFolder();
    if (!common.empty()) folders.push_back(common);
    folders.push_back(L".");
    for (const std::wstring& folder : folders) {
        if (!fm()->IsDirectory(folder)) continue;
        for (const auto& entry : fm()->FindFiles(folder, L"*.pack", true, false)) {
            if (entry.IsDirectory()) continue;
            auto pack = std::make_unique<CGamePack>();
            if (!pack->Init(entry.path, false)) {
                log()->LogMessage("GamePackManager", 3, "can't init gamepack %s", core::WideToAnsi(slashed(entry.path)));
                continue;
            }
            if (m_Packs.count(pack->GetId())) {
                log()->LogMessage("res", 3, "Gamepack '%s' has non unique id", pack->GetId().c_str());
                continue;
            }
            CFixedString88 id = pack->GetId();
            m_Packs.emplace(id, std::move(pack));
        }
    }
}

bool GamePackManager::HasPack(const CFixedString88& id) const { return m_Packs.count(id) != 0; }

CGamePack* GamePackManager::FindPack(const CFixedString88& id) const {
    auto it = m_Packs.find(id);
    return it == m_Packs.end() ? nullptr : it->second.get();
}

// Fails only for an unknown id or a pack that cannot be mapped. A package that does not register
// is passed over and the mount still succeeds.
bool GamePackManager::MountPack(const CFixedString88& id) {
    CGamePack* pack = FindPack(id);
    if (!pack || !pack->Map()) return false;
    std::list<core::CFileManager::CFileEntry> packages;
    pack->FindFiles(packages, L"*.pkg");
    CResourceManager* rm = CResourceManager::GetInstance();
    for (const auto& entry : packages) {
        if (entry.IsDirectory() || !rm) continue;
        std::wstring path = slashed(entry.path);
        core::CFileData block;
        if (!pack->GetFile(path, block)) continue;
        CFixedString88 name;
        // Only names that registered are remembered, so unmounting does not touch packages this
        // pack did not bring in.
        if (rm->RegisterPackageFromData(block, name, false, nullptr) == kResultOk)
            pack->MountedPackages().push_back(name);
    }
    return true;
}

void GamePackManager::UnmountPack(const CFixedString88& id) {
    CGamePack* pack = FindPack(id);
    if (!pack) return;
    std::deque<CFixedString88>& names = pack->MountedPackages();
    std::deque<CFixedString88> inUse;
    CResourceManager* rm = CResourceManager::GetInstance();
    while (!names.empty()) {
        CFixedString88 name = names.front();
        names.pop_front();
        ResultCode r = rm ? rm->UnregisterPackage(name, false) : kResultNotRegistered;
        // A package that is already gone needs no more work; any other failure means it may still
        // read from the mapping.
        if (r != kResultOk && r != kResultNotRegistered) inUse.push_back(name);
    }
    if (!inUse.empty()) {
        // Those packages read their images from the pack: it stays mapped under them.
        log()->LogMessage("res", 3, "Gamepack '%s' stays mounted: %u of its packages are still in use",
                          pack->GetId().c_str(), static_cast<unsigned>(inUse.size()));
        // The names left over become the new list, so a later call retries just these and unmaps
        // once none remain.
        names = std::move(inUse);
        return;
    }
    pack->Unmap();
}

// Looks in mounted packs in id order, then, for a relative path, in the common folder, and finally
// at the path itself. The caller's string has its backslashes replaced unless it is too long for a
// pack entry, in which case packs are skipped.
bool GamePackManager::LoadFile(std::wstring& path, core::CFileData& out) {
    if (path.size() < pack::kPathCapacity) {
        std::replace(path.begin(), path.end(), L'\\', L'/');
        for (const auto& [id, pack] : m_Packs) {
            if (pack->IsMapped() && pack->HasFile(path)) return pack->GetFile(path, out);
        }
    }
    if (core::IsRelativePath(path)) {
        std::wstring common = HostCommonDataFolder();
        if (!common.empty()) {
            std::wstring inCommon = core::JoinPath(common, path);
            if (fm()->Exists(inCommon) && fm()->ReadWholeFile(inCommon, out)) return true;
        }
    }
    return fm()->ReadWholeFile(path, out);
}

// A view belongs to its pack, so it is merely reset; only a mapping made by the file manager is
// given back to it.
void GamePackManager::FreeFile(core::CFileData& data) {
    if (data.kind == core::CFileData::kMapped) {
        fm()->FreeWholeFile(data);
    } else if (data.kind == core::CFileData::kView) {
        data = core::CFileData{};
    }
}

void GamePackManager::FindFiles(std::list<core::CFileManager::CFileEntry>& out, std::wstring& folder,
                                std::wstring& mask, bool recursive) {
    // Listed with "/" and without a trailing separator, so that the same file found on
    // disk and in a pack compares equal.
    std::replace(folder.begin(), folder.end(), L'\\', L'/');
    std::replace(mask.begin(), mask.end(), L'\\', L'/');
    std::wstring base = folder;
    if (!base.empty() && base.back() == L'/') base.pop_back();
    std::wstring common = HostCommonDataFolder();
    if (!common.empty()) {
        std::wstring inCommon = core::JoinPath(common, base);
        if (fm()->IsDirectory(inCommon)) out.splice(out.end(), fm()->FindFiles(inCommon, mask, recursive, false));
    }
    // Skipped when the current directory is the common folder, which has just been listed.
    if (slashed(fm()->GetCurrentDirectory()) != slashed(common) && fm()->IsDirectory(base.empty() ? L"." : base)) {
        out.splice(out.end(), fm()->FindFiles(base, mask, recursive, false));
    }
    for (const auto& [id, pack] : m_Packs) {
        std::wstring pattern = (!base.empty() && base != L".") ? base + L"/" + mask : mask;
        std::list<core::CFileManager::CFileEntry> found;
        pack->FindFiles(found, pattern);
        for (auto& entry : found) {
            // The pattern is matched against full entry paths, so without recursion the parent
            // folder must equal base: for "ui", "ui/a.png" stays and "ui/icons/a.png" is dropped.
            if (!recursive) {
                std::size_t cut = entry.path.find_last_of(L"/\\");
                std::wstring part = cut == std::wstring::npos ? std::wstring() : entry.path.substr(0, cut);
                if (part != base) continue;
            }
            out.push_back(std::move(entry));
        }
    }
    // unique() removes only neighbours, so the sort has to come first. Entries with equal paths
    // but different flags are both kept.
    out.sort(core::CFileManager::EntryOrder);
    out.unique([](const auto& a, const auto& b) { return a.path == b.path && a.flags == b.flags; });
}

}  // namespace mwk::res
