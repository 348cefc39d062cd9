/*
 * Holds settings as a tree of groups, each with a name, child groups, optional aliases for them
 * and key/value pairs sorted by key. Value texts live once in a process-wide pool that counts
 * references and now and then drops the unused ones. The XML loaders go through parseInto, whose
 * callbacks build a staged tree that is handed to the target only after a complete parse. Find
 * lookups answer null on a miss, while their Get counterparts answer one shared empty group. The
 * pool has its own lock; the groups have none.
 */
#include "engine/core/settings.h"

#include "engine/core/filemanager.h"
#include "engine/core/gamefiles.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/core/xmlparser.h"
#include "win32/text.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdio>
#include <map>
#include <mutex>

namespace mwk::core {

// ---------------------------------------------------------------------------------------
// Value pool

struct CSettingsRefCountedConstString::Entry {
    // Points at the key inside the map node. Map nodes do not move, so it holds until the entry is
    // erased.
    const std::string* text;
    // An entry at 0 stays in the pool, ready for reuse, until a collection removes it.
    std::uint32_t count;
};

namespace {

// Each text is charged its length plus one byte. total covers all entries and live only the
// referenced ones, so total - live is what a collection would free. The methods expect the caller
// to hold the mutex.
struct ValuePool {
    std::mutex mutex;
    // Maps 0..15 hold texts of exactly that many characters, map 16 the longer ones.
    std::map<std::string, CSettingsRefCountedConstString::Entry> maps[17];
    std::uint64_t total = 0;
    std::uint64_t live = 0;

    // Finds or adds a text without counting a reference: "abc" goes to map 3 and adds 4 to total.
    // An entry still at 0 may be erased by the next collection, so a reference has to be taken
    // before the mutex is let go.
    CSettingsRefCountedConstString::Entry* intern(const std::string& text) {
        auto& map = maps[std::min<std::size_t>(text.size(), 16)];
        auto it = map.find(text);
        if (it == map.end()) {
            it = map.emplace(text, CSettingsRefCountedConstString::Entry{nullptr, 0}).first;
            it->second.text = &it->first;
            total += text.size() + 1;
        }
        return &it->second;
    }

    void addRef(CSettingsRefCountedConstString::Entry* e) {
        // The first reference makes the entry live, also when it had dropped to 0 and was waiting
        // for collection.
        if (e->count++ == 0) live += e->text->size() + 1;
    }

    // Drops a reference and runs the collection test; answers the totals to log.
    bool release(CSettingsRefCountedConstString::Entry* e, std::uint64_t& before, std::uint64_t& after) {
        if (e->count > 0 && --e->count == 0) live -= e->text->size() + 1;
        if (total <= 4096) return false;
        // Collects only above 4096 bytes in total and with more than 10 percent unused, in whole
        // percent. With total 5000, a live count of 4500 gives 10 and waits, while 4400 gives 12
        // and collects.
        if ((total - live) * 100 / total <= 10) return false;
        before = total;
        for (auto& map : maps) {
            for (auto it = map.begin(); it != map.end();) {
                if (it->second.count == 0) {
                    // live needs no change here: it was lowered when the count reached 0.
                    total -= it->first.size() + 1;
                    it = map.erase(it);
                } else {
                    ++it;
                }
            }
        }
        after = total;
        return true;
    }
};

ValuePool& pool() {
    static auto* p = new ValuePool();  // outlives every group, also at exit
    return *p;
}

// Gives lookups that miss something to return by reference; it is never destroyed, so the
// reference stays valid.
const std::string& emptyText() {
    static const std::string* e = new std::string();
    return *e;
}

}  // namespace

CSettingsRefCountedConstString::Entry* CSettingsRefCountedConstString::Intern(const std::string& text) {
    std::lock_guard<std::mutex> lock(pool().mutex);
    return pool().intern(text);
}

void CSettingsRefCountedConstString::AddRef(Entry* entry) {
    std::lock_guard<std::mutex> lock(pool().mutex);
    pool().addRef(entry);
}

// The entry may be erased in here, so the caller must not use it afterwards unless it holds
// another reference.
void CSettingsRefCountedConstString::Release(Entry* entry) {
    std::uint64_t before = 0, after = 0;
    bool collected;
    {
        std::lock_guard<std::mutex> lock(pool().mutex);
        collected = pool().release(entry, before, after);
    }
    // Logging takes the log's own mutex and may write to a file, so it waits until the pool is
    // unlocked.
    if (collected) {
        CLog::Instance()->LogMessage("core", 0, "CSettingsRefCountedConstString strings gc start. bytes: %u", before);
        CLog::Instance()->LogMessage("core", 0, "CSettingsRefCountedConstString strings gc end. bytes: %u", after);
    }
}

// Needs no lock, because a text does not change once interned; the entry must be referenced while
// the result is in use.
const std::string& CSettingsRefCountedConstString::Text(const Entry* entry) { return *entry->text; }

std::uint32_t CSettingsRefCountedConstString::RefCount(const Entry* entry) {
    std::lock_guard<std::mutex> lock(pool().mutex);
    return entry->count;
}

std::uint64_t CSettingsRefCountedConstString::TotalBytes() {
    std::lock_guard<std::mutex> lock(pool().mutex);
    return pool().total;
}

std::uint64_t CSettingsRefCountedConstString::LiveBytes() {
    std::lock_guard<std::mutex> lock(pool().mutex);
    return pool().live;
}

namespace {

// Interns and references in one step, so that no collection can come in between.
CSettingsRefCountedConstString::Entry* acquire(const std::string& text) {
    std::lock_guard<std::mutex> lock(pool().mutex);
    auto* e = pool().intern(text);
    pool().addRef(e);
    return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Key/value entries

CSettingsGroup::CKeyValue::CKeyValue() : m_Value(acquire(std::string())) {}

CSettingsGroup::CKeyValue::CKeyValue(CName key, const std::string& value) : m_Key(key), m_Value(acquire(value)) {}

// Copies share the pooled text and only raise its count.
CSettingsGroup::CKeyValue::CKeyValue(const CKeyValue& other) : m_Key(other.m_Key), m_Value(other.m_Value) {
    CSettingsRefCountedConstString::AddRef(m_Value);
}

CSettingsGroup::CKeyValue& CSettingsGroup::CKeyValue::operator=(const CKeyValue& other) {
    if (this != &other) {
        CSettingsRefCountedConstString::AddRef(other.m_Value);
        CSettingsRefCountedConstString::Release(m_Value);
        m_Key = other.m_Key;
        m_Value = other.m_Value;
    }
    return *this;
}

CSettingsGroup::CKeyValue::~CKeyValue() { CSettingsRefCountedConstString::Release(m_Value); }

const std::string& CSettingsGroup::CKeyValue::GetValue() const { return *m_Value->text; }

// ---------------------------------------------------------------------------------------
// Groups

CSettingsGroup::CSettingsGroup(const Key& name) : m_Name(CName::Intern(name)) {}

CSettingsGroup::~CSettingsGroup() = default;

CSettingsGroupPtr CSettingsGroup::Create(const Key& name) { return CSettingsGroupPtr(new CSettingsGroup(name)); }

const CSettingsGroupPtr& CSettingsGroup::Empty() {
    static auto* group = new CSettingsGroup();
    // The deleter does nothing, so handles to this group can come and go without destroying it. It
    // is shared by all missed lookups, so callers must not write to it: a value set here would
    // show up in each later miss.
    static const CSettingsGroupPtr* ptr = new CSettingsGroupPtr(group, [](CSettingsGroup*) {});
    return *ptr;
}

void CSettingsGroup::AddChild(const CSettingsGroupPtr& child, const Key& alias) {
    if (!child) return;
    // The link to the parent does not own it, while the parent's list keeps the child alive. A
    // child added to a second group points to that one from then on.
    child->m_Parent = this;
    m_Children.push_back(child);
    if (!alias.IsEmpty()) m_NamedObjects.push_back(CNamedObject{CName::Intern(alias), child});
}

// Adds an entry and never replaces one: setting the same key twice keeps both values.
void CSettingsGroup::SetValue(const Key& key, const std::string& value) {
    CKeyValue entry(CName::Intern(key), value);
    // Inserting behind the equal keys keeps the vector sorted (unsigned bytes) and makes
    // the order of duplicates the order they were added.
    auto pos = std::upper_bound(m_Values.begin(), m_Values.end(), entry, [](const CKeyValue& a, const CKeyValue& b) {
        // FindKeyValue searches with the same comparison, so the two must change together.
        return CName::CompareText(a.GetKey().View(), b.GetKey().View()) < 0;
    });
    m_Values.insert(pos, entry);
}

void CSettingsGroup::SetValue(const char* key, const char* value) {
    SetValue(Key(key ? key : ""), std::string(value ? value : ""));
}

// The name and the values replace those of the target, but the child copies are appended to the
// children it already has. The groups are copied in depth; the value texts stay shared through the
// pool.
void CSettingsGroup::CopyTo(CSettingsGroup& target) const {
    target.m_Name = m_Name;
    for (const CSettingsGroupPtr& child : m_Children) {
        Key alias;
        // Aliases are kept in a list apart from the children, so the one belonging to this child
        // is found by comparing pointers.
        for (const CNamedObject& n : m_NamedObjects)
            if (n.group == child) {
                alias.AssignN(n.alias.c_str(), n.alias.Length());
                break;
            }
        CSettingsGroupPtr copy = Create();
        child->CopyTo(*copy);
        target.AddChild(copy, alias);
    }
    target.m_Values = m_Values;
}

// Searches depth first: everything below one child is looked at before the next child. With
// children A and X, where A also holds an X, a recursive search for X answers the one inside A.
CSettingsGroupPtr CSettingsGroup::FindChild(const Key& name, bool recursive) const {
    for (const CSettingsGroupPtr& child : m_Children) {
        if (child->m_Name.Equals(name)) return child;
        if (recursive && !child->m_Children.empty())
            if (CSettingsGroupPtr found = child->FindChild(name, true)) return found;
    }
    return {};
}

CSettingsGroupPtr CSettingsGroup::GetChild(const Key& name, bool recursive) const {
    CSettingsGroupPtr found = FindChild(name, recursive);
    return found ? found : Empty();
}

CSettingsGroupPtr CSettingsGroup::FindChildWithValue(const Key& name, const Key& key, const std::string& value,
                                                     bool recursive) const {
    for (const CSettingsGroupPtr& child : m_Children) {
        if (child->m_Name.Equals(name)) {
            // A child of the right name but with another value, or without the key, does not end
            // the search.
            const CKeyValue* kv = child->FindKeyValue(key);
            if (kv && kv->GetValue() == value) return child;
        }
        if (recursive && !child->m_Children.empty())
            if (CSettingsGroupPtr found = child->FindChildWithValue(name, key, value, true)) return found;
    }
    return {};
}

CSettingsGroupPtr CSettingsGroup::GetChildWithValue(const Key& name, const Key& key, const std::string& value,
                                                    bool recursive) const {
    CSettingsGroupPtr found = FindChildWithValue(name, key, value, recursive);
    return found ? found : Empty();
}

CSettingsGroupPtr CSettingsGroup::FindFirstChild() const {
    return m_Children.empty() ? CSettingsGroupPtr() : m_Children.front();
}

CSettingsGroupPtr CSettingsGroup::GetFirstChild() const {
    return m_Children.empty() ? Empty() : m_Children.front();
}

CSettingsGroupPtr CSettingsGroup::FindNamedObject(const Key& alias, bool recursive) const {
    for (const CNamedObject& n : m_NamedObjects) {
        if (n.alias.Equals(alias)) return n.group;
        // Descends only through groups that have an alias themselves; an alias below a plain child
        // is not reached from here.
        if (recursive && !n.group->m_Children.empty())
            if (CSettingsGroupPtr found = n.group->FindNamedObject(alias, true)) return found;
    }
    return {};
}

CSettingsGroupPtr CSettingsGroup::GetNamedObject(const Key& alias, bool recursive) const {
    CSettingsGroupPtr found = FindNamedObject(alias, recursive);
    return found ? found : Empty();
}

CSettingsGroupPtr CSettingsGroup::GetNextSibling() const {
    // A group without a parent or without a name answers null, as does the last child. The
    // position is not stored, so each call scans the parent's list.
    if (!m_Parent || m_Name.IsEmpty()) return {};
    const auto& siblings = m_Parent->m_Children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return i + 1 < siblings.size() ? siblings[i + 1] : CSettingsGroupPtr();
    return {};
}

std::uint32_t CSettingsGroup::CountChildren(const Key& name) const {
    // An empty name counts all children.
    if (name.IsEmpty()) return static_cast<std::uint32_t>(m_Children.size());
    std::uint32_t n = 0;
    for (const CSettingsGroupPtr& child : m_Children)
        if (child->m_Name.Equals(name)) ++n;
    return n;
}

CName CSettingsGroup::GetKeyAt(std::uint32_t index) const {
    // The index follows the sorted order of the keys, not the order in which they were set.
    return index < m_Values.size() ? m_Values[index].GetKey() : CName();
}

// A binary search over the sorted entries. Among equal keys it answers the one the midpoint hits
// first: of two the first, of three the second. The pointer leads into m_Values, so a later
// SetValue can make it invalid.
const CSettingsGroup::CKeyValue* CSettingsGroup::FindKeyValue(const Key& key) const {
    std::int64_t n = static_cast<std::int64_t>(m_Values.size());
    std::int64_t lo = 0;
    if (n >= 2) {
        // The bounds are signed because hi becomes -1 when the key sorts before all entries.
        std::int64_t hi = n - 1;
        while (hi >= lo) {
            std::int64_t mid = (lo + hi) / 2;
            CName k = m_Values[static_cast<std::size_t>(mid)].GetKey();
            if (k.Equals(key)) return &m_Values[static_cast<std::size_t>(mid)];
            if (CName::CompareText(k.View(), key.View()) <= 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
    }
    // A single entry skips the loop and is tested here with lo = 0; an empty group fails lo < n.
    if (lo < n && m_Values[static_cast<std::size_t>(lo)].GetKey().Equals(key))
        return &m_Values[static_cast<std::size_t>(lo)];
    return nullptr;
}

// The reference leads into the pool and is good as long as an entry still holds that value.
const std::string& CSettingsGroup::GetValue(const Key& key) const {
    const CKeyValue* kv = FindKeyValue(key);
    return kv ? kv->GetValue() : emptyText();
}

std::string CSettingsGroup::GetString(const Key& key) const { return StringToValue<std::string>(GetValue(key)); }

std::wstring CSettingsGroup::GetWideString(const Key& key) const { return AnsiToWide(GetValue(key)); }

int CSettingsGroup::GetInt(const Key& key) const {
    const std::string& v = GetValue(key);
    // An absent key and an empty value both give 0. Other text must be a number as a whole: "12px"
    // makes lexical_cast throw.
    return v.empty() ? 0 : boost::lexical_cast<int>(v);
}

void CSettingsGroup::TryGetInt(const Key& key, int& out) const {
    const CKeyValue* kv = FindKeyValue(key);
    // An absent key leaves out as it was, so the caller can put a default there first; a key with
    // an empty value still sets 0.
    if (!kv) return;
    out = kv->GetValue().empty() ? 0 : boost::lexical_cast<int>(kv->GetValue());
}

float CSettingsGroup::GetFloat(const Key& key) const {
    const std::string& v = GetValue(key);
    return v.empty() ? 0.0f : boost::lexical_cast<float>(v);
}

// Only the exact text "true" counts; "True", "1" and an absent key are all false.
bool CSettingsGroup::GetBool(const Key& key) const { return GetValue(key) == "true"; }

misc::CPoint2f CSettingsGroup::GetPoint(const Key& key) const {
    return StringToValue<misc::CPoint2f>(GetValue(key));
}

template <>
std::string StringToValue<std::string>(const std::string& text) {
    return text;
}

template <>
misc::CPoint2f StringToValue<misc::CPoint2f>(const std::string& text) {
    misc::CPoint2f p(0.0f, 0.0f);
    // Numbers that cannot be read keep their 0: "3" gives (3, 0).
    std::sscanf(text.c_str(), "%f %f", &p.X, &p.Y);
    return p;
}

// ---------------------------------------------------------------------------------------
// Reading XML into a group

namespace {

// The slice carries its own length, so that is compared first. Only ASCII capitals are folded, and
// the second argument must already be in lower case.
bool equalsIgnoringCase(const CStringRef& s, const char* lower) {
    std::size_t n = std::strlen(lower);
    if (s.length != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s.text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower[i]) return false;
    }
    return true;
}

// State of one parse, with one slot for each nesting depth. The group pointers do not own
// anything; the tree under target keeps the groups alive.
struct TreeLoad {
    CSettingsGroup* target;
    struct Level {
        CSettingsGroup* group = nullptr;
        bool namedObject = false;
        std::string alias;
    } levels[kXmlMaxDepth];
};

bool treeStart(void* user, CXmlParseRecord* records, int depth) {
    auto* s = static_cast<TreeLoad*>(user);
    TreeLoad::Level& level = s->levels[depth];
    // Elements that follow one another at the same depth use the same slot, so what the previous
    // one left must go first.
    level = TreeLoad::Level();
    if (equalsIgnoringCase(records[depth].name, "named_object")) {
        // A named_object element makes no group. It lends its name as alias to the groups directly
        // inside it, which attach to the group outside: in an element a, a named_object called x
        // around b makes b a child of a with alias x.
        level.namedObject = true;
        return true;
    }
    CSettingsGroup* parent = s->target;
    std::string alias;
    if (depth > 0) {
        const TreeLoad::Level& up = s->levels[depth - 1];
        if (!up.namedObject) {
            parent = up.group;
        } else {
            // Filled by treeAttribute, so the attributes of an element have to arrive before its
            // first child starts.
            alias = up.alias;
            // The group two levels up; a named object at the root or inside another one
            // attaches to the nearest group there is (the load target at worst).
            parent = s->target;
            for (int d = depth - 2; d >= 0; --d)
                if (s->levels[d].group) {
                    parent = s->levels[d].group;
                    break;
                }
        }
    }
    CSettingsGroupPtr group = CSettingsGroup::Create(ToFixedString(records[depth].name));
    parent->AddChild(group, CSettingsGroup::Key(std::string_view(alias.substr(0, 87))));
    level.group = group.get();
    return true;
}

bool treeAttribute(void* user, CXmlParseRecord*, int depth, const CStringRef* name, const CStringRef* value, bool) {
    auto* s = static_cast<TreeLoad*>(user);
    TreeLoad::Level& level = s->levels[depth];
    // Attributes of a group become its values. Of a named_object only the name is used, and its
    // other attributes are dropped.
    if (level.group) {
        level.group->SetValue(ToFixedString(*name), value->Str());
    } else if (level.namedObject && equalsIgnoringCase(*name, "name")) {
        level.alias = value->Str();  // copied now: the slice dies with the callback
    }
    return true;
}

// The document is read into a group of its own first: one that is refused (cut short, say)
// leaves the target as it was.
int parseInto(CSettingsGroup& group, const char* data, std::uint32_t size) {
    CSettingsGroupPtr staged = CSettingsGroup::Create();
    auto state = std::make_unique<TreeLoad>();
    state->target = staged.get();
    const int result = ParseXml(data, size, state.get(), treeStart, treeAttribute, nullptr, nullptr, nullptr);
    if (result != 1) return result;
    // The root element arrives as a child of the staged group, so it becomes a child of the target
    // and not the target itself. Loading twice adds a second set of children.
    for (const CSettingsGroupPtr& child : staged->GetChildren()) {
        CSettingsGroup::Key alias;
        for (const auto& named : staged->GetNamedObjects())
            if (named.group == child) {
                alias.AssignN(named.alias.c_str(), named.alias.Length());
                break;
            }
        // This also points the child's parent link at the final group, which has to happen before
        // the staged one is destroyed on return.
        group.AddChild(child, alias);
    }
    return result;
}

}  // namespace

bool CSettingsGroup::LoadXml(const std::wstring& path) {
    std::string utf8 = compat::WideToUtf8(path);
    CLog::Instance()->LogMessage("core", 0, "CSettings::LoadXml loading %s", utf8);
    IGameFileLoader* loader = GetGameFileLoader();
    std::wstring p = path;
    CFileData data;
    bool ok = false;
    if (loader->LoadFile(p, data)) {
        ok = parseInto(*this, static_cast<const char*>(data.data), data.size) == 1;
        // Names are interned and values copied during the parse, so the buffer can go at once,
        // also after a refused document.
        loader->FreeFile(data);
    }
    if (!ok) CLog::Instance()->LogMessage("core", 3, "CSettings::LoadXml failed on file %s", utf8);
    return ok;
}

// Differs from LoadXml in its source: the file manager reads the absolute path directly, without
// the game file loader.
bool CSettingsGroup::LoadXmlFile(const std::wstring& path) {
    std::string utf8 = compat::WideToUtf8(path);
    CLog::Instance()->LogMessage("core", 0, "CSettings::LoadXml loading %s", utf8);
    CFileManager* fm = CFileManager::GetInstance();
    CFileData data;
    bool ok = false;
    if (fm->ReadWholeFile(MakeAbsolutePath(path), data)) {
        ok = parseInto(*this, static_cast<const char*>(data.data), data.size) == 1;
        fm->FreeWholeFile(data);
    }
    if (!ok) CLog::Instance()->LogMessage("core", 3, "CSettings::LoadXml failed on file %s", utf8);
    return ok;
}

// The buffer stays the caller's, and a failure is reported only through the result, without a log
// line.
bool CSettingsGroup::LoadXmlFromMemory(const char* buffer, std::uint32_t length) {
    return parseInto(*this, buffer, length) == 1;
}

}  // namespace mwk::core
