/*
 * Fills asset descriptors from a document or from a fixed-layout binary image, and writes such
 * images. For a document, CXmlAssetContainer::Load checks the root element against the type and
 * hands each profile element to the descriptor, which compares its id with m_Profile. That pointer
 * is the state of the search: it holds the wanted name until the match, then is freed while
 * m_Matched is set. The name must therefore be given, by constructor or SetProfile, before Load.
 * Images carry no profile name and pass through WriteDescImage, PeekDescImage and ReadImage
 * instead.
 */
#include "engine/res/assetdesc.h"

#include "engine/core/log.h"

#include <cstring>

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }

CFixedString88 fromView(std::string_view text) { return CFixedString88(text); }

bool sameText(const core::CStringRef& a, const CFixedString88& b) { return a.View() == b.View(); }

void logErrorLoading(const CFixedString88& id) {
    log()->LogMessage("res", 3, "Error loading \"%s\"", id.c_str());
}

}  // namespace

CXmlAssetDesc::CXmlAssetDesc() = default;

CXmlAssetDesc::CXmlAssetDesc(const CFixedString88& type, const CFixedString88& id, const CFixedString88& profile)
    : m_Id(id), m_Type(type), m_Profile(new CFixedString88(profile)) {}

// The default member initialisers run first, giving a null m_Profile and m_Owned of 1, so the
// assignment may delete the old profile here as well.
CXmlAssetDesc::CXmlAssetDesc(const CXmlAssetDesc& other) : CXmlSelfLoadedData() { *this = other; }

CXmlAssetDesc::CXmlAssetDesc(const CXmlAssetDesc* other) {
    if (other) *this = *other;
}

// Copies the descriptor's own fields only, not the state of the XML base class. The self check
// matters because the old profile is deleted before the other's is read.
CXmlAssetDesc& CXmlAssetDesc::operator=(const CXmlAssetDesc& other) {
    if (this == &other) return *this;
    m_Id = other.m_Id;
    m_Type = other.m_Type;
    m_File = other.m_File;
    m_File2 = other.m_File2;
    m_Container = other.m_Container;
    m_Matched = other.m_Matched;
    if (m_Owned) delete m_Profile;
    m_Profile = (other.m_Owned && other.m_Profile) ? new CFixedString88(*other.m_Profile) : nullptr;
    // A copy can always be released, even when its source is unowned; such a source just passes on
    // no profile name.
    m_Owned = 1;
    return *this;
}

CXmlAssetDesc::~CXmlAssetDesc() {
    if (m_Owned) {
        delete m_Profile;
    } else {
        log()->LogMessage("res", 3, "Error using CXmlAssetDesc");
    }
}

// Attributes other than "id" go to ReadTypeKeys whether or not the profile has matched, so a value
// read earlier stays until the same key is set again.
bool CXmlAssetDesc::OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                                const core::CStringRef& value, bool utf8) {
    if (name == "id") {
        if (!m_Profile) return false;  // a later profile element after the match
        if (sameText(value, *m_Profile)) {
            m_Matched = 1;
            delete m_Profile;
            m_Profile = nullptr;
        }
        return true;
    }
    return ReadTypeKeys(records, depth, name, value, utf8);
}

// OnProfileMatched runs at the end of the element rather than at the match, so a type sees the
// attributes that follow "id" too.
bool CXmlAssetDesc::OnElementEnd() {
    if (IsMatched()) OnProfileMatched();
    return !IsMatched();
}

bool CXmlAssetDesc::ReadTypeKeys(core::CXmlParseRecord*, int, const core::CStringRef&, const core::CStringRef&,
                                 bool) {
    return true;
}

bool CXmlAssetDesc::OnProfileMatched() { return true; }

// Everything is read into locals and checked before the first member changes, so a refused image
// leaves the descriptor as it was. The size field must equal the reader's size exactly; a larger
// image than kBaseSize is accepted to leave room for the fields of derived classes.
bool CXmlAssetDesc::ReadImage(const bin::CReader& image) {
    using namespace descimage;
    std::uint32_t size = 0, profile = 1, matched = 0, owned = 1;
    std::string id, type, file, file2, container;
    if (!image.U32(kSize, size) || size != image.Size() || size < kBaseSize) return false;
    if (!image.FixedString(kId, 88, id) || !image.FixedString(kType, 88, type) ||
        !image.FixedString(kFile, 88, file) || !image.FixedString(kFile2, 88, file2) ||
        !image.FixedString(kContainer, 88, container))
        return false;
    if (!image.U32(kProfile, profile) || !image.U32(kMatched, matched) || !image.U32(kOwned, owned)) return false;
    // The defaults of 1 for profile and owned are values that fail here, so these fields must
    // really have been read as 0.
    if (profile != 0 || owned != 0 || matched > 1) return false;
    m_Id = fromView(id);
    m_Type = fromView(type);
    m_File = fromView(file);
    m_File2 = fromView(file2);
    m_Container = fromView(container);
    m_Matched = matched;
    if (m_Owned) delete m_Profile;
    m_Profile = nullptr;  // an image carries no profile name
    return true;
}

// The order of the writes is the layout: four strings of 96 bytes after the size end at 388, the
// container starts at 392, and the last field ends at 496. Derived classes must append after this
// part.
void CXmlAssetDesc::WriteImage(bin::CWriter& out) const {
    out.U32(0);  // size, set by WriteDescImage
    out.FixedString(m_Id.View(), 88);
    out.FixedString(m_Type.View(), 88);
    out.FixedString(m_File.View(), 88);
    out.FixedString(m_File2.View(), 88);
    out.U32(0);
    out.FixedString(m_Container.View(), 88);
    out.U32(m_Matched ? 1u : 0u);
    out.U32(0);
}

// Cuts at the first dot, so "Sound.Loop" gives "Sound"; a type without a dot is returned whole.
CFixedString88 CXmlAssetDesc::GetBaseType() const {
    std::string_view t = m_Type.View();
    std::size_t dot = t.find('.');
    return fromView(dot == std::string_view::npos ? t : t.substr(0, dot));
}

void CXmlAssetDesc::SetProfile(const CFixedString88& name) {
    if (m_Owned) delete m_Profile;
    m_Profile = new CFixedString88(name);
}

// sizeof uses this class, not the dynamic type, so a derived class with fields of its own has to
// override it.
const void* CCommonAssetDesc::GetObjectSize(std::uint32_t& size) const {
    size = sizeof(*this);
    return this;
}

// "file" and "file1" fill the same field, so the later of the two wins. Unknown keys are accepted
// without effect.
bool CCommonAssetDesc::ReadTypeKeys(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                    const core::CStringRef& value, bool) {
    if (name == "file" || name == "file1") {
        m_File = core::ToFixedString(value);
    } else if (name == "file2") {
        m_File2 = core::ToFixedString(value);
    }
    return true;
}

// There are no type settings to compare, and the base fields are not looked at.
bool CCommonAssetDesc::Equals(const CXmlAssetDesc&) const { return true; }

// Works in two steps told apart by m_Inside: the first element must carry the base type, and its
// children are then sorted by name.
bool CXmlAssetContainer::OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) {
    const core::CStringRef& name = records[depth].name;
    if (!m_Inside) {
        // In index mode the type is not known beforehand and is taken from the element itself.
        if (m_IndexMode) m_Desc->m_Type = core::ToFixedString(name);
        if (!sameText(name, m_Desc->GetBaseType())) {
            logErrorLoading(m_Desc->m_Id);
            return false;
        }
        m_Inside = true;
        out.object = this;
        out.name = m_Desc->m_Type;
        return true;
    }
    if (name == "profile") {
        out.object = m_Desc;
        out.name = fromView("profile");
    } else if (name == "reference") {
        out.object = this;
        out.name = fromView("reference");
    } else {
        // An unknown child is logged, but the answer stays true and no object is set for it.
        logErrorLoading(m_Desc->m_Id);
    }
    return true;
}

// This object reads both the asset element and a reference, so an id on either replaces the one in
// the descriptor.
bool CXmlAssetContainer::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                     const core::CStringRef& value, bool) {
    if (name == "id") m_Desc->m_Id = core::ToFixedString(value);
    return true;
}

bool CXmlAssetContainer::OnElementEnd() { return !m_Desc->IsMatched(); }

bool CXmlAssetContainer::OnChildEnd(const CChildEntry&) { return !m_Desc->IsMatched(); }

ResultCode CXmlAssetContainer::Load(const core::CFileData& data, CXmlAssetDesc* desc, bool indexMode) {
    if (!desc) return kResultNoData;
    CXmlAssetContainer container(desc, indexMode);
    ResultCode r = container.LoadFromXml(CFixedString88(), &data);
    // A clean parse is not enough, since the document may lack the wanted profile. After a failure
    // the descriptor may already hold an id, type or file names from the document.
    if (r != kResultOk || !desc->IsMatched()) return kResultNotFound;
    return kResultOk;
}

// After true the pointer is dead. Unowned descriptors are refused because their memory is not this
// function's to delete.
bool ReleaseAssetDesc(CXmlAssetDesc* desc) {
    if (!desc || !desc->IsOwned()) return false;
    delete desc;
    return true;
}

CFixedString88 MakeBindumpName(const CFixedString88& name) {
    CFixedString88 out("_b_");
    out.Append(name);
    return out;
}

// Looks only at the very start, so "levels/_b_x.xml" is no match here, unlike in IsBindumpPath.
bool IsBindumpName(const CFixedString88& name) { return name.Length() >= 3 && name.View().substr(0, 3) == "_b_"; }

bool IsBindumpPath(const std::wstring& path) {
    // The file-name part decides ("\\" counts as "/"): "levels/_b_x.xml" is a prebuilt dump.
    std::size_t slash = path.find_last_of(L"/\\");
    std::size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    // A path ending in a slash puts start at its length, which compare allows; the empty rest then
    // differs from the prefix and gives false.
    return path.compare(start, 3, L"_b_") == 0;
}

std::vector<unsigned char> WriteDescImage(const CXmlAssetDesc& desc) {
    std::vector<unsigned char> bytes;
    bin::CWriter w(bytes);
    desc.WriteImage(w);
    // The total is known only after the virtual WriteImage has appended everything, including what
    // a derived class adds.
    w.PatchU32(descimage::kSize, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

// Unlike ReadImage, this accepts a reader longer than the image, so the size can be learned first
// and a reader of exactly that length made for ReadImage. The outputs may be partly filled when it
// answers false.
bool PeekDescImage(const bin::CReader& image, std::uint32_t& size, std::string& id, std::string& type) {
    if (!image.U32(descimage::kSize, size) || size < descimage::kBaseSize || !image.Has(0, size)) return false;
    return image.FixedString(descimage::kId, 88, id) && image.FixedString(descimage::kType, 88, type);
}

}  // namespace mwk::res
