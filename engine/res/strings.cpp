/*
 * Loads localized strings by numeric id and packs them into the binary form used for packaging.
 * XML files are parsed into an id-to-text map, each map is packed into a table, and the tables of
 * several languages are joined into a bindump with an index. OnNewResource accepts either form,
 * and for a bindump picks the table of the current language or else the first one. Tables may be
 * views into a dump, which m_Sources keeps alive until the asset is released. GetString and
 * ExpandStringRefs then read from the loaded tables, after the external source if one is set.
 */
#include "engine/res/strings.h"

#include "engine/core/format.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/res/collection.h"
#include "engine/res/resourcemanager.h"
#include "win32/text.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }

// Returned by reference, so that CreateInstance and DestroyInstance can assign through it.
CStringsFactory*& instance() {
    static CStringsFactory* factory = nullptr;
    return factory;
}

std::function<std::uint32_t()>& debugSource() {
    static std::function<std::uint32_t()> source;
    return source;
}

constexpr std::size_t kIndexEntry = 104;  // language record (96), offset, size
constexpr std::size_t kLanguageRecord = 96;

// Leading blanks, an optional sign, digits; the first other character ends the number.
// Values beyond 32 bits saturate.
std::int32_t decimalPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Clamping at 2147483648 after each digit keeps the 64-bit value from overflowing however
        // long the number is. That is one above INT_MAX, so "-2147483648" still comes out exact,
        // while the positive value is cut to 2147483647 below.
        if (v > static_cast<std::int64_t>(INT_MAX) + 1) v = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<std::int32_t>(v);
}

// Carries the id from an attribute callback to the text callback that follows it. As -1 marks the
// idle state, text under id="-1" is not stored.
struct ParseState {
    StringMap* out;
    std::int64_t current = -1;  // -1: no id pending
};

bool onAttribute(void* user, core::CXmlParseRecord*, int, const core::CStringRef* name, const core::CStringRef* value,
                 bool) {
    auto* s = static_cast<ParseState*>(user);
    // The element's name is not looked at: an "id" on any element makes the next text its string.
    if (name->View() == "id") s->current = decimalPrefix(value->View());
    return true;
}

bool onText(void* user, core::CXmlParseRecord* records, int depth, bool) {
    auto* s = static_cast<ParseState*>(user);
    if (s->current == -1) return true;
    (*s->out)[static_cast<std::int32_t>(s->current)] = compat::Utf8ToWide(records[depth].text.View());
    // Each id takes one text; further text without a new id is dropped by the check above. A
    // repeated id overwrites the earlier string.
    s->current = -1;
    return true;
}

// Writes the low bytes first, whatever the host's byte order: 0x0041 in 2 bytes gives 41 00. The
// caller must have sized the buffer.
void putUnit(std::vector<unsigned char>& out, std::size_t at, std::uint32_t unit, unsigned bytes) {
    for (unsigned b = 0; b < bytes; ++b) out[at + b] = static_cast<unsigned char>(unit >> (8 * b));
}

std::string utf8(const std::wstring& w) { return core::WideToUtf8(w); }

// The kind decides how memory is given back, so it must match the way the block was allocated.
// Without a manager only the two heap kinds are freed here; other kinds are just cleared.
void freeBlock(core::CFileData& block) {
    if (!block.data) return;
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeFileData(&block);
    } else if (block.kind == core::CFileData::kHeap) {
        ::operator delete(const_cast<void*>(block.data));
    } else if (block.kind == core::CFileData::kHeapArray) {
        delete[] static_cast<const unsigned char*>(block.data);
    }
    // Clearing makes a second call on the same block harmless, but not one on another copy of it,
    // so a block must have a single owner.
    block = core::CFileData{};
}

void freeAssetData(CAssetData* data, bool withBlocks) {
    if (!data) return;
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeAssetData(data, withBlocks);
        return;
    }
    if (withBlocks) {
        // At most two blocks are visited, even if count says more.
        for (std::uint32_t i = 0; i < data->count && i < 2; ++i) freeBlock(data->blocks[i]);
    }
    delete data;
}

// A kind 1 block holding a copy of `bytes`.
core::CFileData heapBlock(const std::vector<unsigned char>& bytes) {
    core::CFileData block;
    if (bytes.empty()) return block;
    // Must be ::operator new, since kHeap blocks are released with ::operator delete.
    void* p = ::operator new(bytes.size(), std::nothrow);
    if (!p) return block;
    std::memcpy(p, bytes.data(), bytes.size());
    block.data = p;
    block.size = static_cast<std::uint32_t>(bytes.size());
    block.kind = core::CFileData::kHeap;
    return block;
}

}  // namespace

// ---- files and packed forms ----

bool ParseStringsXml(const char* text, std::uint32_t size, StringMap& out) {
    out.clear();
    ParseState state{&out};
    return core::ParseXml(text, size, &state, nullptr, onAttribute, nullptr, nullptr, onText) == 1;
}

// Layout: a u32 with the byte length of the text area, the zero-terminated strings, then 8 bytes
// per string with its id and its offset in units, not bytes. For {1: "ab", 2: "c"} in 2-byte units
// the text takes (3 + 2) * 2 = 10 bytes, the offsets are 0 and 3, and the whole is 4 + 10 + 16 =
// 30 bytes.
std::vector<unsigned char> PackStringTable(const StringMap& strings, unsigned unitBytes) {
    if (unitBytes != 4) unitBytes = 2;
    std::vector<std::pair<std::int32_t, std::vector<std::uint32_t>>> units;
    std::size_t total = 0;
    for (const auto& [id, text] : strings) {
        std::vector<std::uint32_t> u;
        if (unitBytes == 2) {
            // Lengths are counted after conversion, because a character outside the 16-bit range
            // takes two UTF-16 units.
            for (char16_t c : compat::ToUtf16(text)) u.push_back(c);
        } else {
            for (wchar_t c : text) u.push_back(static_cast<std::uint32_t>(c));
        }
        total += u.size() + 1;
        units.emplace_back(id, std::move(u));
    }
    const std::size_t textBytes = total * unitBytes;
    std::vector<unsigned char> out(4 + textBytes + 8 * units.size(), 0);
    putUnit(out, 0, static_cast<std::uint32_t>(textBytes), 4);
    std::size_t unit = 0, entry = 4 + textBytes;
    for (const auto& [id, u] : units) {
        putUnit(out, entry, static_cast<std::uint32_t>(id), 4);
        putUnit(out, entry + 4, static_cast<std::uint32_t>(unit), 4);
        entry += 8;
        for (std::uint32_t c : u) putUnit(out, 4 + unitBytes * unit++, c, unitBytes);
        ++unit;  // the terminator, already 0
    }
    return out;
}

std::vector<unsigned char> PackStringsBindump(
    const std::vector<std::pair<std::string, std::vector<unsigned char>>>& tables) {
    std::vector<unsigned char> out;
    bin::CWriter w(out);
    w.U32(static_cast<std::uint32_t>(tables.size()));
    // Offsets count from the start of the dump. With two tables the first starts at 4 + 2 * 104 =
    // 212, and if it is 30 bytes long the second starts at 242. The tables must be appended below
    // in the same order.
    std::size_t offset = 4 + kIndexEntry * tables.size();
    for (const auto& [language, table] : tables) {
        w.FixedString(language, 88);
        w.U32(static_cast<std::uint32_t>(offset));
        w.U32(static_cast<std::uint32_t>(table.size()));
        offset += table.size();
    }
    for (const auto& entry : tables) w.Bytes(entry.second.data(), entry.second.size());
    return out;
}

bool ReadStringsBindumpIndex(const void* data, std::uint32_t size, std::vector<StringsBindumpEntry>& out) {
    out.clear();
    bin::CReader r(data, data ? size : 0);
    std::uint32_t n = 0;
    if (!r.U32(0, n) || n == 0) return false;
    // Checked before the vector is sized, so a damaged count can't ask for a huge allocation.
    if (n > (r.Size() - 4) / kIndexEntry) return false;
    std::vector<StringsBindumpEntry> entries(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t at = 4 + kIndexEntry * i;
        StringsBindumpEntry& e = entries[i];
        // Each table has to lie inside the dump; loadBindump relies on this when it adds the
        // offset to the data pointer.
        if (!r.FixedString(at, 88, e.language) || !r.U32(at + kLanguageRecord, e.offset) ||
            !r.U32(at + kLanguageRecord + 4, e.size) || !r.Has(e.offset, e.size))
            return false;
    }
    // The output is filled only when the whole index is good; on failure it stays empty.
    out = std::move(entries);
    return true;
}

// Takes the part between '#' and the next dot: "texts#en.xml" gives "en", "texts#en" gives "en"
// too, and "texts.xml" gives an empty language. Dots before the '#' do not count.
std::string StringsFileLanguage(std::string_view name) {
    std::size_t hash = name.find('#');
    if (hash == std::string_view::npos) return {};
    std::size_t dot = name.find('.', hash);
    std::size_t end = dot == std::string_view::npos ? name.size() : dot;
    return std::string(name.substr(hash + 1, end - hash - 1));
}

bool CStringTable::Read(const core::CFileData& packed) {
    strings.clear();
    if (!packed.data || packed.size == 0) {
        log()->LogMessage("res", 2, "Strings container is empty.");
        // An empty container is a valid table without strings, not an error.
        block = packed;
        return true;
    }
    bin::CReader r(packed.data, packed.size);
    std::uint32_t t = 0;
    // The text area must fit, hold whole 2-byte units and be followed by whole 8-byte entries. For
    // the 30-byte example of PackStringTable, t is 10 and the remaining 16 bytes are two entries.
    if (!r.U32(0, t) || t > r.Size() - 4 || t % 2 != 0 || (r.Size() - 4 - t) % 8 != 0) {
        log()->LogMessage("res", 3, "Strings table is damaged.");
        return false;
    }
    const std::uint32_t units = t / 2;
    const unsigned char* area = r.Data() + 4;
    for (std::size_t at = 4 + t; at < r.Size(); at += 8) {
        std::uint32_t id = 0, offset = 0;
        r.U32(at, id);
        r.U32(at + 4, offset);
        // An entry must point at a string that ends inside the text area.
        std::u16string text;
        bool ended = false;
        // An offset at or past the end skips the loop and leaves the entry marked as damaged. One
        // bad entry costs only its own string, not the table.
        for (std::uint32_t u = offset; u < units; ++u) {
            char16_t c = static_cast<char16_t>(bin::U16(area + 2 * u));
            if (c == 0) {
                ended = true;
                break;
            }
            text.push_back(c);
        }
        if (!ended) {
            log()->LogMessage("res", 2, "String %d of a strings table is damaged and skipped.",
                              static_cast<std::int32_t>(id));
            continue;
        }
        strings[static_cast<std::int32_t>(id)] = compat::FromUtf16(text);
    }
    // The block is taken over only on success; after a false answer it still belongs to the
    // caller.
    block = packed;
    return true;
}

// The pointer leads into the map's string and lasts only as long as that entry does.
const wchar_t* CStringTable::Find(std::int32_t id) const {
    auto it = strings.find(id);
    return it == strings.end() ? nullptr : it->second.c_str();
}

// ---- descriptor ----

bool CStringsContainerHelper::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                          const core::CStringRef& value, bool) {
    if (name == "file") AddFile(core::ToFixedString(value));
    return true;
}

void CStringsContainerHelper::AddFile(const CFixedString88& name) {
    files.emplace_back(CFixedString88(StringsFileLanguage(name.View())), name);
    ++count;
}

CStringsAssetDesc::~CStringsAssetDesc() { DeleteFiles(); }

bool CStringsAssetDesc::OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) {
    // Only the matched profile's file list counts.
    if (records[depth].name == "string" && IsMatched()) {
        // Created at the first matching child and offered again for later ones, so all their files
        // gather in one list.
        if (!m_Files) m_Files = new CStringsContainerHelper();
        out.object = m_Files;
        out.name = CFixedString88("string");
    }
    return true;
}

const void* CStringsAssetDesc::GetObjectSize(std::uint32_t& size) const {
    size = sizeof(*this);
    return this;
}

bool CStringsAssetDesc::ReadTypeKeys(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                     const core::CStringRef& value, bool) {
    if (name == "file") m_File = core::ToFixedString(value);
    return true;
}

bool CStringsAssetDesc::Equals(const CXmlAssetDesc& other) const {
    if (!(m_Type == other.m_Type)) return false;
    const auto* o = dynamic_cast<const CStringsAssetDesc*>(&other);
    if (!o) return false;
    // Two descriptors without a list are equal, one with and one without are not. Lists must agree
    // in order as well as in content.
    if (!m_Files || !o->m_Files) return !m_Files && !o->m_Files;
    if (m_Files->files.size() != o->m_Files->files.size()) return false;
    for (std::size_t i = 0; i < m_Files->files.size(); ++i) {
        if (!(m_Files->files[i].first == o->m_Files->files[i].first) ||
            !(m_Files->files[i].second == o->m_Files->files[i].second))
            return false;
    }
    return true;
}

bool CStringsAssetDesc::ReadImage(const bin::CReader& image) {
    if (!CXmlAssetDesc::ReadImage(image)) return false;
    std::uint32_t list = 1;
    // Accepts exactly the base part and one zero word, which is what WriteImage produces. The
    // variable starts at 1 so that it can't pass as zero without having been read.
    if (image.Size() != descimage::kBaseSize + 4 || !image.U32(descimage::kBaseSize, list) || list != 0) return false;
    DeleteFiles();
    return true;
}

void CStringsAssetDesc::WriteImage(bin::CWriter& out) const {
    CXmlAssetDesc::WriteImage(out);
    out.U32(0);  // the file list never travels
}

void CStringsAssetDesc::AddStringsFile(const CFixedString88& name) {
    if (!m_Files) m_Files = new CStringsContainerHelper();
    m_Files->AddFile(name);
}

void CStringsAssetDesc::DeleteFiles() {
    delete m_Files;
    m_Files = nullptr;
}

// ---- factory ----

CStringsFactory* CStringsFactory::CreateInstance() {
    // Without memory this stays null, and a later call tries again.
    if (!instance()) instance() = new (std::nothrow) CStringsFactory();
    return instance();
}

void CStringsFactory::DestroyInstance() {
    // The pointer is cleared after the delete, so GetInstance still answers while the destructor
    // runs.
    delete instance();
    instance() = nullptr;
}

CStringsFactory* CStringsFactory::GetInstance() { return instance(); }

void CStringsFactory::SetDebugLevelSource(std::function<std::uint32_t()> source) {
    debugSource() = std::move(source);
}

// The first variable that is set and not empty decides, even if it yields no language.
// "en_US.UTF-8" gives "en", "de:en" gives "de", and "C.UTF-8" is cut to "C", which means none. An
// empty result matches only a table without a language, so loadBindump otherwise falls back to the
// first.
CFixedString88 CStringsFactory::SystemLanguage() {
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (!v || !*v) continue;
        std::string text(v, strnlen(v, 64));
        std::size_t end = text.find_first_of(":_.@-");
        text = text.substr(0, end);
        if (text == "C" || text == "POSIX") return CFixedString88();
        return CFixedString88(text);
    }
    return CFixedString88();
}

CStringsFactory::CStringsFactory()
    : CResourceFactory(std::vector<CFixedString88>{CFixedString88("Strings"), CFixedString88("Strings.2")}),
      m_Language(SystemLanguage()) {
    // The level is read once, here, so SetDebugLevelSource has an effect only if it is called
    // before the instance is created.
    if (debugSource()) m_SelfTest = debugSource()() >= 2;
}

CStringsFactory::~CStringsFactory() {
    ReleaseAll();
    m_ExtSource.reset();
}

void CStringsFactory::SetExtStringsSource(std::shared_ptr<IExtStringsSource> source) {
    m_ExtSource = std::move(source);
}

// Never returns null: a missing id gives a readable message. Id 0 is reserved for the dollar sign,
// on which ExpandStringRefs depends.
const wchar_t* CStringsFactory::GetString(std::int32_t id) {
    static const wchar_t dollar[] = L"$";
    // One buffer shared by all misses; the next miss overwrites the text, so a caller that keeps
    // it must copy it.
    static wchar_t missing[255];
    if (id == 0) return dollar;
    if (m_ExtSource) {
        if (const wchar_t* s = m_ExtSource->GetString(id)) return s;
    }
    // If several tables hold the id, the first in the order of m_Tables wins.
    for (const auto& [assetId, table] : m_Tables) {
        if (const wchar_t* s = table.Find(id)) {
            if (m_SelfTest) log()->LogMessage("sre", 1, "String %d - OK.", id);
            return s;
        }
    }
    core::FormatStringW(missing, 255, L"! string %i is not found !", id);
    if (m_SelfTest) log()->LogMessage("sre", 1, "String %d - failed.", id);
    return missing;
}

// Replaces "$" and digits by the string of that number, and "$$" by a single dollar. "$12, $$5"
// becomes string 12 followed by ", $5". Inserted strings are not expanded again.
std::wstring CStringsFactory::ExpandStringRefs(const std::wstring& text) {
    std::wstring out;
    bool inRef = false;
    std::int64_t number = 0;
    auto endRef = [&] {
        out += GetString(static_cast<std::int32_t>(number));
        inRef = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (inRef) {
            if (c >= L'0' && c <= L'9') {
                number = number * 10 + (c - L'0');
                if (number > INT_MAX) number = INT_MAX;  // too many digits: saturate
                continue;
            }
            // The character that ends a number is still handled below, so "$1$2" gives two strings
            // in a row. A "$" without digits ends here with number 0, for which GetString returns
            // "$", so "$x" comes out unchanged.
            endRef();
        }
        if (c != L'$') {
            out += c;
        } else if (i + 1 < text.size() && text[i + 1] == L'$') {
            out += L'$';
            ++i;
        } else {
            inRef = true;
            number = 0;
        }
    }
    // A reference at the very end of the text has no following character to close it.
    if (inRef) endRef();
    return out;
}

std::wstring CStringsFactory::ExpandStringRefsA(const std::string& text) {
    return ExpandStringRefs(core::AnsiToWide(text));
}

ResultCode CStringsFactory::GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88&) {
    return kResultOk;
}

bool CStringsFactory::HasResource(const CFixedString88& id) { return m_Tables.find(id) != m_Tables.end(); }

CXmlAssetDesc* CStringsFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                                const CFixedString88&) {
    // The requested type is ignored: descriptors made here are "Strings.2".
    return new (std::nothrow) CStringsAssetDesc(CFixedString88("Strings.2"), id, profile);
}

// Reads every listed file from the folder of the asset's collection and joins the tables into a
// heap block that the caller must free. A single file that is refused, missing or unreadable makes
// the whole result empty, so no dump lacks a language unnoticed.
core::CFileData CStringsFactory::PackDesc(const CStringsAssetDesc& desc, bool wide32) {
    CResourceManager* rm = CResourceManager::GetInstance();
    if (!rm || !desc.m_Files) return {};
    CFixedString88 collectionName;
    if (rm->FindAssetCollection(desc.m_Id, collectionName) != kResultOk) return {};
    CCollection* collection = rm->FindCollection(collectionName);
    if (!collection) return {};
    std::vector<std::pair<std::string, std::vector<unsigned char>>> tables;
    core::CFileManager* fm = core::CFileManager::GetInstance();
    for (const auto& [language, file] : desc.m_Files->files) {
        if (!IsConfinedName(file.View())) {
            log()->LogMessage("strings", 3, "String file '%s' lies outside its collection.", file.c_str());
            return {};
        }
        std::wstring path = core::JoinPath(collection->GetFolder(), core::AnsiToWide(file.Str()));
        core::CFileData data;
        if (!fm->ReadWholeFile(path, data)) return {};
        StringMap strings;
        bool ok = ParseStringsXml(static_cast<const char*>(data.data), data.size, strings);
        // The parsed strings are copies, so the file can go at once, before the result is checked.
        fm->FreeWholeFile(data);
        if (!ok) {
            log()->LogMessage("strings", 3, "String file '%s' can not be read.", utf8(path));
            return {};
        }
        tables.emplace_back(language.Str(), PackStringTable(strings, wide32 ? 4 : 2));
    }
    return heapBlock(PackStringsBindump(tables));
}

// Takes ownership of the dump only when it returns kResultOk; after any other result the caller
// still has to free it.
ResultCode CStringsFactory::loadBindump(const CFixedString88& id, const core::CFileData& dump) {
    std::vector<StringsBindumpEntry> index;
    if (!ReadStringsBindumpIndex(dump.data, dump.size, index)) {
        log()->LogMessage("strings", 3, "Strings bindump of '%s' is damaged.", id.c_str());
        return kResultBadData;
    }
    // The first table is the fallback when no entry carries the current language.
    const StringsBindumpEntry* chosen = &index.front();
    for (const StringsBindumpEntry& e : index) {
        if (e.language == m_Language.View()) {
            chosen = &e;
            break;
        }
    }
    // The table gets a view, not a copy, so that releasing it does not free memory in the middle
    // of the dump.
    core::CFileData view{static_cast<const unsigned char*>(dump.data) + chosen->offset, chosen->size,
                         core::CFileData::kView};
    if (chosen->size == 0) view.data = nullptr;
    CStringTable table;
    if (!table.Read(view)) return kResultBadData;
    m_Tables[id] = std::move(table);
    // The dump has to outlive the view in the table, so it is filed under the same id and released
    // with it.
    m_Sources[id] = dump;
    return kResultOk;
}

ResultCode CStringsFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    if (!desc) {
        // The data is released even when there is no descriptor to go with it.
        freeAssetData(data, true);
        return kResultNoData;
    }
    // Every exit below goes through this exactly once. Blocks still in the record are freed, so a
    // block that is to be kept must be taken out of the record first.
    auto finish = [&](ResultCode r) {
        ReleaseAssetDesc(desc);
        freeAssetData(data, true);
        return r;
    };
    if (HasResource(desc->m_Id)) return finish(kResultDuplicate);
    const CFixedString88 id = desc->m_Id;
    const bool bindump = IsBindumpName(desc->m_File);
    if (desc->m_Type.View() == "Strings.2") {
        core::CFileData dump;
        if (bindump) {
            if (!data || data->count == 0 || !data->blocks[0].data || data->blocks[0].size == 0)
                return finish(kResultNotFound);
            dump = data->blocks[0];
            // The local copy is now the only owner; left in the record, the memory would be freed
            // by finish while the table still points into it.
            data->blocks[0] = core::CFileData{};
        } else {
            auto* sdesc = dynamic_cast<CStringsAssetDesc*>(desc);
            if (!desc->IsMatched() || !sdesc) {
                log()->LogMessage("strings", 3, "Can not create strings asset '%s' from bindump without data.",
                                  id.c_str());
                return finish(kResultNotFound);
            }
            // A loaded block means the descriptor's own file exists, so it joins the list.
            // PackDesc reads it again by name; the block itself is not used.
            if (data && data->count > 0) sdesc->AddStringsFile(desc->m_File);
            // Two-byte units, because loadBindump reads the table back with CStringTable::Read,
            // which expects them.
            dump = PackDesc(*sdesc, false);
            sdesc->DeleteFiles();
            if (!dump.data || dump.size == 0) return finish(kResultNotFound);
        }
        ResultCode r = loadBindump(id, dump);
        if (r != kResultOk) freeBlock(dump);
        return finish(r);  // releases the descriptor and whatever is left of the record
    }
    if (desc->m_Type.View() == "Strings") {
        CStringTable table;
        if (bindump) {
            core::CFileData block = data && data->count > 0 ? data->blocks[0] : core::CFileData{};
            if (!table.Read(block)) return finish(kResultBadData);
            // The table holds the block from here on. When Read fails the block stays in the
            // record, and finish frees it.
            if (data) data->blocks[0] = core::CFileData{};
        } else {
            const core::CFileData* file = data && data->count > 0 ? &data->blocks[0] : nullptr;
            StringMap strings;
            if (!file || !ParseStringsXml(static_cast<const char*>(file->data), file->size, strings))
                return finish(kResultBadData);
            // A file without strings is still a valid asset; its table simply has no block.
            if (!strings.empty()) {
                std::vector<unsigned char> packed = PackStringTable(strings, 2);
                auto* bytes = new unsigned char[packed.size()];
                std::memcpy(bytes, packed.data(), packed.size());
                // The kind must name the array form, to match the new[] above.
                table.block = {bytes, static_cast<std::uint32_t>(packed.size()), core::CFileData::kHeapArray};
            }
            table.strings = std::move(strings);
        }
        m_Tables[id] = std::move(table);
        return finish(kResultOk);
    }
    log()->LogMessage("res", 3, "CCStringsFactory::OnNewResource called with invalid asset: %s", id.c_str());
    return finish(kResultNotFound);
}

ResultCode CStringsFactory::ReleaseResource(const CFixedString88& id) {
    auto it = m_Tables.find(id);
    if (it == m_Tables.end()) return kResultNotFound;
    // For a table from a bindump this block is a view and is only cleared; the memory behind it is
    // freed with the entry in m_Sources below.
    freeBlock(it->second.block);
    m_Tables.erase(it);
    auto src = m_Sources.find(id);
    if (src != m_Sources.end()) {
        freeBlock(src->second);
        m_Sources.erase(src);
    }
    return kResultOk;
}

ResultCode CStringsFactory::ReleaseAll() {
    // Views are dropped before the dumps they point into.
    for (auto& [id, table] : m_Tables) freeBlock(table.block);
    for (auto& [id, block] : m_Sources) freeBlock(block);
    m_Tables.clear();
    m_Sources.clear();
    return kResultOk;
}

// Replaces the loaded XML block with a packed bindump of all languages and renames the
// descriptor's file to match. The descriptor stays with the caller; the new block belongs to the
// prepared record.
ResultCode CStringsFactory::PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* prepared, bool wide32) {
    auto* sdesc = dynamic_cast<CStringsAssetDesc*>(desc);
    if (!desc || !prepared) return kResultWrongState;
    if (desc->m_Type.View() != "Strings.2" || !sdesc) {
        log()->LogMessage("strings", 3, "Incompatible type for asset '%s'", desc->m_Type.c_str());
        return kResultNotFound;
    }
    if (prepared->count > 0) sdesc->AddStringsFile(desc->m_File);
    // The source text is no longer needed, since PackDesc reads the files itself, and the slot is
    // about to be reused.
    freeBlock(prepared->blocks[0]);
    core::CFileData dump = PackDesc(*sdesc, wide32);
    // The list has served its purpose, and WriteImage would not write it anyway.
    sdesc->DeleteFiles();
    if (!dump.data || dump.size == 0) return kResultBadData;
    prepared->blocks[0] = dump;
    prepared->count = 1;
    // Id "texts" under profile "pc" gives "texts_pc.xml", which MakeBindumpName then turns into
    // the final name. The profile keeps the names of different profiles apart.
    CFixedString88 name = desc->m_Id;
    name.AppendCStr("_");
    if (CResourceManager* rm = CResourceManager::GetInstance()) name.Append(rm->GetProfile());
    name.AppendCStr(".xml");
    desc->m_File = MakeBindumpName(name);
    return kResultOk;
}

}  // namespace mwk::res
