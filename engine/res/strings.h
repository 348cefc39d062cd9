// Localized string tables: the strings factory, the strings descriptor and the string
// file and bindump readers and writers.
//
// String files are XML, one per language; the bindump packs one table per language behind
// a small language index (layout in docs/formats.md). Tables keep UTF-16 in files and
// are decoded to wide text when they are read, so GetString hands out wchar_t texts.
#pragma once

#include "engine/res/resourcefactory.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mwk::res {

// A source of strings asked before the tables (the game's strings proxy).
class IExtStringsSource {
public:
    virtual ~IExtStringsSource() = default;
    // The text of `id`, null when the source has none.
    virtual const wchar_t* GetString(int id) = 0;
};

// Strings of one file: id -> text, in ascending id order.
using StringMap = std::map<std::int32_t, std::wstring>;

// Reads a string file. False when the XML reader rejects the document (no declaration);
// a document without strings gives true and an empty map.
bool ParseStringsXml(const char* text, std::uint32_t size, StringMap& out);

// The packed form of one table: T, the text area (units of `unitBytes` = 2 or 4 bytes,
// each string followed by 0), then the {id, offset} entries in ascending id order.
std::vector<unsigned char> PackStringTable(const StringMap& strings, unsigned unitBytes);

// A bindump: the language index, then the tables in the given order.
std::vector<unsigned char> PackStringsBindump(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& tables);

// The language of a string file: the text after the first "#" up to the next "."
// (texts#en.xml -> en); empty without "#".
std::string StringsFileLanguage(std::string_view fileName);

// One loaded table of one language. The block is the packed table it was read from.
class CStringTable {
public:
    core::CFileData block;
    StringMap strings;  // decoded texts by id

    // Checks and decodes a packed 16-bit table. An empty block gives a table with no
    // strings (and a warning); a damaged one is refused (false).
    bool Read(const core::CFileData& packed);
    const wchar_t* Find(std::int32_t id) const;
};

// The file list of a strings descriptor: (language, file name) pairs in the order added.
class CStringsContainerHelper : public CXmlSelfLoadedData {
public:
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;
    void AddFile(const CFixedString88& name);

    std::vector<std::pair<CFixedString88, CFixedString88>> files;
    std::uint32_t count = 0;
};

class CStringsAssetDesc : public CXmlAssetDesc {
public:
    using CXmlAssetDesc::CXmlAssetDesc;
    ~CStringsAssetDesc() override;

    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override;
    const void* GetObjectSize(std::uint32_t& size) const override;
    bool ReadTypeKeys(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                      const core::CStringRef& value, bool utf8) override;
    bool Equals(const CXmlAssetDesc& other) const override;
    bool ReadImage(const bin::CReader& image) override;
    void WriteImage(bin::CWriter& out) const override;

    void AddStringsFile(const CFixedString88& name);
    void DeleteFiles();

    CStringsContainerHelper* m_Files = nullptr;  // owned
};

class CStringsFactory : public CResourceFactory {
public:
    static CStringsFactory* CreateInstance();
    static void DestroyInstance();
    static CStringsFactory* GetInstance();

    CStringsFactory();
    ~CStringsFactory() override;

    const wchar_t* GetString(std::int32_t id);
    std::wstring ExpandStringRefs(const std::wstring& text);
    std::wstring ExpandStringRefsA(const std::string& text);
    void SetExtStringsSource(std::shared_ptr<IExtStringsSource> source);

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    bool HasResource(const CFixedString88& id) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;
    ResultCode PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* prepared, bool wide32) override;

    const CFixedString88& GetLanguage() const { return m_Language; }
    void SetLanguage(const CFixedString88& language) { m_Language = language; }
    bool GetSelfTest() const { return m_SelfTest; }
    void SetSelfTest(bool on) { m_SelfTest = on; }

    // Packs the files of a strings descriptor into a bindump (kind 1 block); an empty
    // block when the asset has no collection or file list, or a file fails.
    core::CFileData PackDesc(const CStringsAssetDesc& desc, bool wide32);

    // The language of the user interface from the environment (LANGUAGE, LC_ALL,
    // LC_MESSAGES, LANG): "de" for de_DE.UTF-8; empty for C and POSIX.
    static CFixedString88 SystemLanguage();
    // Where the game description's "debug" value comes from (the application installs it).
    static void SetDebugLevelSource(std::function<std::uint32_t()> source);

private:
    ResultCode loadBindump(const CFixedString88& id, const core::CFileData& dump);

    std::map<CFixedString88, CStringTable, FixedStringLess> m_Tables;
    std::map<CFixedString88, core::CFileData, FixedStringLess> m_Sources;
    CFixedString88 m_Language;
    bool m_SelfTest = false;
    std::shared_ptr<IExtStringsSource> m_ExtSource;
};

// Checked reading of a bindump's language index: each table's language, offset and size
// lie inside the dump. False (and `out` empty) for a damaged index or no table.
struct StringsBindumpEntry {
    std::string language;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};
bool ReadStringsBindumpIndex(const void* data, std::uint32_t size, std::vector<StringsBindumpEntry>& out);

}  // namespace mwk::res
