// The settings tree read from XML: every element becomes a group, every attribute a
// key/value entry of its group. Lookups never fail hard: a missing group comes back as
// the shared empty group, a missing value as an empty text.
//
// The numeric getters raise boost::bad_lexical_cast for a text that is not a number;
// loaders of documents that come from outside (user settings, downloads) catch it, so
// that one bad number never stops the program.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace mwk::core {

// The process-wide pool of setting texts: each text is kept once with a reference count;
// unreferenced texts are collected when the pool holds more than 4,096 bytes of which
// more than 10 % are unreferenced.
class CSettingsRefCountedConstString {
public:
    struct Entry;  // {text, reference count}

    static Entry* Intern(const std::string& text);
    static void AddRef(Entry* entry);
    static void Release(Entry* entry);
    static const std::string& Text(const Entry* entry);
    static std::uint32_t RefCount(const Entry* entry);

    // Sums of length + 1 over all texts, and over the referenced ones.
    static std::uint64_t TotalBytes();
    static std::uint64_t LiveBytes();
};

class CSettingsGroup;
using CSettingsGroupPtr = boost::shared_ptr<CSettingsGroup>;

class CSettingsGroup {
public:
    using Key = CFixedString<char, 88>;

    // A key and its value; copies share the value text.
    class CKeyValue {
    public:
        CKeyValue();
        CKeyValue(CName key, const std::string& value);
        CKeyValue(const CKeyValue& other);
        CKeyValue& operator=(const CKeyValue& other);
        ~CKeyValue();
        CName GetKey() const { return m_Key; }
        const std::string& GetValue() const;

    private:
        CName m_Key;
        CSettingsRefCountedConstString::Entry* m_Value;
    };

    // A second, aliased reference to one of the group's own children.
    struct CNamedObject {
        CName alias;
        CSettingsGroupPtr group;
    };

    explicit CSettingsGroup(const Key& name = Key());
    ~CSettingsGroup();
    CSettingsGroup(const CSettingsGroup&) = delete;
    CSettingsGroup& operator=(const CSettingsGroup&) = delete;

    static CSettingsGroupPtr Create(const Key& name = Key());
    // The shared empty group that the Get... lookups answer when nothing is found.
    static const CSettingsGroupPtr& Empty();

    CName GetName() const { return m_Name; }
    CSettingsGroup* GetParent() const { return m_Parent; }
    const std::vector<CSettingsGroupPtr>& GetChildren() const { return m_Children; }
    const std::vector<CNamedObject>& GetNamedObjects() const { return m_NamedObjects; }

    void AddChild(const CSettingsGroupPtr& child, const Key& alias = Key());
    // Adds an entry (a key added twice is stored twice) and keeps the entries sorted.
    void SetValue(const Key& key, const std::string& value);
    void SetValue(const char* key, const char* value);
    // Deep copy into `target`: its name, then copies of the children (after its own),
    // then its values are replaced.
    void CopyTo(CSettingsGroup& target) const;

    CSettingsGroupPtr FindChild(const Key& name, bool recursive = false) const;
    CSettingsGroupPtr GetChild(const Key& name, bool recursive = false) const;
    CSettingsGroupPtr FindChildWithValue(const Key& name, const Key& key, const std::string& value,
                                         bool recursive = false) const;
    CSettingsGroupPtr GetChildWithValue(const Key& name, const Key& key, const std::string& value,
                                        bool recursive = false) const;
    CSettingsGroupPtr FindFirstChild() const;
    CSettingsGroupPtr GetFirstChild() const;
    CSettingsGroupPtr FindNamedObject(const Key& alias, bool recursive = false) const;
    CSettingsGroupPtr GetNamedObject(const Key& alias, bool recursive = false) const;
    CSettingsGroupPtr GetNextSibling() const;
    std::uint32_t CountChildren(const Key& name = Key()) const;
    std::uint32_t GetValueCount() const { return static_cast<std::uint32_t>(m_Values.size()); }
    CName GetKeyAt(std::uint32_t index) const;
    const CKeyValue* FindKeyValue(const Key& key) const;
    bool HasValue(const Key& key) const { return FindKeyValue(key) != nullptr; }
    const std::string& GetValue(const Key& key) const;

    std::string GetString(const Key& key) const;
    std::wstring GetWideString(const Key& key) const;  // from the ANSI code page
    int GetInt(const Key& key) const;
    void TryGetInt(const Key& key, int& out) const;
    float GetFloat(const Key& key) const;
    bool GetBool(const Key& key) const;  // true only for exactly "true"
    misc::CPoint2f GetPoint(const Key& key) const;

    // Reads a document into this group (its root element becomes a child). LoadXml goes
    // through the game file loader (packs, then the disk), LoadXmlFile reads the disk only.
    bool LoadXml(const std::wstring& path);
    bool LoadXmlFile(const std::wstring& path);
    bool LoadXmlFromMemory(const char* buffer, std::uint32_t length);

private:
    CName m_Name;
    CSettingsGroup* m_Parent = nullptr;
    std::vector<CSettingsGroupPtr> m_Children;
    std::vector<CNamedObject> m_NamedObjects;
    std::vector<CKeyValue> m_Values;  // sorted by key, unsigned bytes
};

template <class T>
T StringToValue(const std::string& text);
template <>
std::string StringToValue<std::string>(const std::string& text);
template <>
misc::CPoint2f StringToValue<misc::CPoint2f>(const std::string& text);

}  // namespace mwk::core
