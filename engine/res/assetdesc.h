// Asset descriptors: which data files make up an asset for the profile in force, and the
// settings of its type. Filled from a descriptor document (live mode) or from a
// descriptor image inside a binary package.
#pragma once

#include "engine/core/filemanager.h"
#include "engine/core/fixedstring.h"
#include "engine/core/resultcode.h"
#include "engine/core/xmlselfloaded.h"
#include "engine/res/binlayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mwk::res {

using CFixedString88 = core::CFixedString<char, 88>;

// Strict order of fixed strings (unsigned bytes, like strcmp), for ordered maps.
struct FixedStringLess {
    template <class S>
    bool operator()(const S& a, const S& b) const {
        return a.Compare(b) < 0;
    }
};

// The loaded data of one asset: up to two blocks, block 0 for `file`, block 1 for `file2`.
struct CAssetData {
    std::uint32_t count = 0;
    core::CFileData blocks[2];
};

// Byte layout of the base part of a descriptor image (see docs/formats.md).
namespace descimage {
constexpr std::size_t kSize = 0;        // u32: byte size of the whole image
constexpr std::size_t kId = 4;          // fixed strings of capacity 88, 96 bytes each
constexpr std::size_t kType = 100;
constexpr std::size_t kFile = 196;
constexpr std::size_t kFile2 = 292;
constexpr std::size_t kProfile = 388;   // u32: always 0
constexpr std::size_t kContainer = 392;
constexpr std::size_t kMatched = 488;   // u32
constexpr std::size_t kOwned = 492;     // u32: always 0
constexpr std::size_t kBaseSize = 496;
}  // namespace descimage

class CXmlAssetDesc : public CXmlSelfLoadedData {
public:
    CXmlAssetDesc();
    CXmlAssetDesc(const CFixedString88& type, const CFixedString88& id, const CFixedString88& profile);
    CXmlAssetDesc(const CXmlAssetDesc& other);
    explicit CXmlAssetDesc(const CXmlAssetDesc* other);  // an empty descriptor when null
    CXmlAssetDesc& operator=(const CXmlAssetDesc& other);
    ~CXmlAssetDesc() override;

    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;
    bool OnElementEnd() override;

    // The start of the descriptor object; `size` receives the byte size of its class.
    virtual const void* GetObjectSize(std::uint32_t& size) const = 0;
    // One attribute of the type's own settings; the base accepts and ignores every key.
    virtual bool ReadTypeKeys(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                              const core::CStringRef& value, bool utf8);
    virtual bool OnProfileMatched();
    virtual bool Equals(const CXmlAssetDesc& other) const = 0;

    // Descriptor images. ReadImage fills the descriptor from a checked image (the base part
    // here, derived classes read theirs after calling it) and answers false for an image
    // too short for the class or with a bad field. WriteImage appends the image; the size
    // field at offset 0 is set by WriteDescImage.
    virtual bool ReadImage(const bin::CReader& image);
    virtual void WriteImage(bin::CWriter& out) const;

    CFixedString88 GetBaseType() const;
    bool IsMatched() const { return m_Matched != 0; }
    void SetProfile(const CFixedString88& name);
    const CFixedString88* GetProfileName() const { return m_Profile; }
    bool IsOwned() const { return m_Owned != 0; }

    CFixedString88 m_Id;
    CFixedString88 m_Type;
    CFixedString88 m_File;
    CFixedString88 m_File2;
    CFixedString88* m_Profile = nullptr;  // owned; freed when the profile is matched
    CFixedString88 m_Container;
    std::uint32_t m_Matched = 0;
    std::uint32_t m_Owned = 1;
};

// The generic descriptor: "file"/"file1" and "file2", nothing of its own.
class CCommonAssetDesc : public CXmlAssetDesc {
public:
    using CXmlAssetDesc::CXmlAssetDesc;
    const void* GetObjectSize(std::uint32_t& size) const override;
    bool ReadTypeKeys(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                      const core::CStringRef& value, bool utf8) override;
    bool Equals(const CXmlAssetDesc& other) const override;
};

// Reads one descriptor document into one descriptor.
class CXmlAssetContainer : public CXmlSelfLoadedData {
public:
    CXmlAssetContainer(CXmlAssetDesc* desc, bool indexMode) : m_Desc(desc), m_IndexMode(indexMode) {}

    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;
    bool OnElementEnd() override;
    bool OnChildEnd(const CChildEntry& child) override;

    // 0 when the wanted profile was matched; 0x80000004 when the parse failed or no profile
    // matched; 0x80000002 without a descriptor.
    static ResultCode Load(const core::CFileData& data, CXmlAssetDesc* desc, bool indexMode);

private:
    CXmlAssetDesc* m_Desc;
    bool m_Inside = false;
    bool m_IndexMode;
};

// Deletes an owned descriptor (true); a null or unowned one is left alone (false).
bool ReleaseAssetDesc(CXmlAssetDesc* desc);

CFixedString88 MakeBindumpName(const CFixedString88& name);
bool IsBindumpName(const CFixedString88& name);
bool IsBindumpPath(const std::wstring& path);

// A descriptor image of `desc` with its size field set.
std::vector<unsigned char> WriteDescImage(const CXmlAssetDesc& desc);
// The size field, id and type of an image, checked; false for a damaged base part.
bool PeekDescImage(const bin::CReader& image, std::uint32_t& size, std::string& id, std::string& type);

}  // namespace mwk::res
