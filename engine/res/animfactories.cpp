/*
 * Turns loaded clip and particle data into blocks kept by asset id. Both factories run alike:
 * OnNewResource takes over descriptor and data, keeps a packaged block once it is checked or
 * converts XML, and stores the result in m_Resources, from which GetKeptBlock reads and
 * ReleaseResource frees. PrepareDataForPackaging runs the same conversion ahead of time and
 * prefixes the file name, which makes a later OnNewResource choose the packaged branch. Conversion
 * goes through the shared g_Links, so SetAnimationLinks has to run before the first XML arrives;
 * until then XML fails with kResultBadData.
 */
#include "engine/res/animfactories.h"

#include "engine/core/log.h"
#include "engine/res/binlayout.h"
#include "engine/res/resourcemanager.h"

#include <cstring>

namespace mwk::res {

namespace {

AnimationLinks g_Links;

const CFixedString88 kClipType("Clip");
const CFixedString88 kParticlesType("ParticlesSystem");

CResourceManager* Rm() {
    return CResourceManager::GetInstance();
}

// freeFiles decides whether the blocks go together with the CAssetData. Pass false once a block
// has been handed to m_Resources.
void FreeData(CAssetData* data, bool freeFiles) {
    if (data == nullptr) return;
    if (CResourceManager* rm = Rm()) {
        rm->FreeAssetData(data, freeFiles);
    } else {
        delete data;
    }
}

void FreeBlock(core::CFileData& block) {
    if (CResourceManager* rm = Rm()) rm->FreeFileData(&block);
}

const char* TextOf(const core::CFileData& block) {
    return static_cast<const char*>(block.data);
}

// Compiles clip XML into a kept block {blob, its size, array}.
bool CompileClip(const core::CFileData& xml, core::CFileData& out) {
    unsigned char* blob = nullptr;
    if (!g_Links.compileClip || xml.data == nullptr || !g_Links.compileClip(blob, TextOf(xml), xml.size) ||
        blob == nullptr)
        return false;
    // The blob starts with its own byte size, and the link reports it nowhere else. memcpy reads
    // it whatever the alignment of the array.
    std::uint32_t size = 0;
    std::memcpy(&size, blob, sizeof size);
    // The kind records how the memory was allocated, array new here and plain new in
    // ReadParticles, so that the later release can match it.
    out = {blob, size, core::CFileData::kHeapArray};
    return true;
}

// Reads particle XML into a kept block {description, 384, heap object} carrying the asset
// id, both strings with their tails zeroed and hashes computed.
bool ReadParticles(const core::CFileData& xml, const CFixedString88& id, core::CFileData& out) {
    void* description = nullptr;
    if (!g_Links.parseParticles || xml.data == nullptr ||
        !g_Links.parseParticles(description, TextOf(xml), xml.size) || description == nullptr)
        return false;
    auto* bytes = static_cast<unsigned char*>(description);
    // The id record covers bytes 0 to 95 and overwrites whatever the parser left there, so the
    // description carries the id of its descriptor.
    CFixedString88 name = id;
    name.ClearTailAndHash();
    std::memcpy(bytes, &name, sizeof name);
    // The texture name stays as parsed; it is taken out, normalised and put back at 288, where its
    // 96 bytes end exactly at 384.
    CFixedString88 texture;
    std::memcpy(&texture, bytes + kParticleTextureOffset, sizeof texture);
    texture.ClearTailAndHash();
    std::memcpy(bytes + kParticleTextureOffset, &texture, sizeof texture);
    out = {description, kParticleDescriptionSize, core::CFileData::kHeap};
    return true;
}

}  // namespace

// The whole set is replaced, so a link left empty in the argument is empty afterwards too.
// Conversion then fails, while a missing dependency walk adds no ids and still answers kResultOk.
void SetAnimationLinks(const AnimationLinks& links) {
    g_Links = links;
}

bool IsSoundClipBlob(const void* data, std::uint32_t size) {
    if (data == nullptr || size < 4) return false;
    std::uint32_t total = 0;
    std::memcpy(&total, data, sizeof total);
    // The size counts its own four bytes, so less than 4 is impossible. It may be smaller than the
    // block but not larger: in a block of 100 bytes, 80 goes on to the installed check and 120 is
    // refused.
    if (total < 4 || total > size) return false;
    return g_Links.checkClipBlob ? g_Links.checkClipBlob(data, size) : true;
}

bool IsSoundParticleDescription(const void* data, std::uint32_t size) {
    if (data == nullptr || size != kParticleDescriptionSize) return false;
    // ReadParticles copies these records as raw memory, so its copies and the offsets below hold
    // only while a record takes 96 bytes.
    static_assert(sizeof(CFixedString88) == 96, "a fixed-string record of capacity 88");
    const bin::CReader reader(data, size);
    std::string text;
    return reader.FixedString(0, 88, text) && reader.FixedString(kParticleTextureOffset, 88, text);
}

// ---- clips

CClipsFactory::CClipsFactory() : CResourceFactoryMap<CKeptBlock>(kClipType) {}

// The blocks are freed by this class's ReleaseResource, which can no longer be reached once the
// base destructor runs.
CClipsFactory::~CClipsFactory() {
    ReleaseAll();
}

ResultCode CClipsFactory::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) {
    if (key.IsEmpty()) return kResultWrongState;
    return g_Links.clipDependencies ? g_Links.clipDependencies(ids, key) : kResultOk;
}

// The type argument is ignored; the descriptor gets the exact type that OnNewResource later
// compares in full.
CXmlAssetDesc* CClipsFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                              const CFixedString88&) {
    return new CCommonAssetDesc(kClipType, id, profile);
}

// Takes over desc and data whatever the result, so a caller must not use either afterwards. An id
// that is already present is refused with kResultDuplicate and keeps its old block. Success sets
// data to null after releasing it, which leaves the FreeData at the end to the failures.
ResultCode CClipsFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    ResultCode result = kResultOk;
    // Copied by value because the block has to outlive the CAssetData. Missing data gives an empty
    // block, which then fails as kResultBadData in either branch.
    const core::CFileData first = (data != nullptr && data->count > 0) ? data->blocks[0] : core::CFileData{};
    if (desc == nullptr) {
        result = kResultWrongState;
    } else if (HasResource(desc->m_Id)) {
        result = kResultDuplicate;
    } else if (!(desc->m_Type == kClipType)) {
        core::CLog::Instance()->LogMessage("res", 3, "CClipsFactory::OnNewResource called with invalid asset: %s",
                                           desc->m_Id.c_str());
        result = kResultNotFound;
    } else if (IsBindumpName(desc->m_File)) {
        if (!IsSoundClipBlob(first.data, first.size)) {
            core::CLog::Instance()->LogMessage("res", 3, "Compiled clip '%s' is damaged", desc->m_Id.c_str());
            result = kResultBadData;
        } else {
            m_Resources[desc->m_Id] = CKeptBlock{first.data, first};
            // The map entry owns the block now, so only the CAssetData may go; passing true would
            // free the memory the entry points to.
            FreeData(data, false);
            data = nullptr;
        }
    } else {
        core::CFileData blob;
        if (!CompileClip(first, blob)) {
            result = kResultBadData;
        } else {
            // The blob is an allocation of its own, so the XML it was compiled from can be freed
            // with its holder.
            FreeData(data, true);
            data = nullptr;
            m_Resources[desc->m_Id] = CKeptBlock{blob.data, blob};
        }
    }
    // Must follow the branches above, which still read the id and file name from desc.
    ReleaseAssetDesc(desc);
    if (result != kResultOk) FreeData(data, true);
    return result;
}

// ReleaseAll passes a reference to the key inside the map, so id is dangling after the erase and
// must not be read below it.
ResultCode CClipsFactory::ReleaseResource(const CFixedString88& id) {
    auto found = m_Resources.find(id);
    if (found == m_Resources.end()) return kResultNotFound;
    // Copied out first, since the erase destroys the entry that holds it.
    core::CFileData block = found->second.block;
    m_Resources.erase(found);
    FreeBlock(block);
    return kResultOk;
}

ResultCode CClipsFactory::ReleaseAll() {
    while (!m_Resources.empty()) ReleaseResource(m_Resources.begin()->first);
    return kResultOk;
}

// Neither argument is released here, and a failure leaves both as they came in. Only block 0 is
// converted.
ResultCode CClipsFactory::PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* prepared, bool) {
    if (desc == nullptr || prepared == nullptr || prepared->count == 0) return kResultBadData;
    core::CFileData blob;
    // The old block can be freed only after this, because the compiler reads its text.
    if (!CompileClip(prepared->blocks[0], blob)) return kResultBadData;
    FreeBlock(prepared->blocks[0]);
    prepared->blocks[0] = blob;
    // "walk.xml" becomes "_b_walk.xml", the mark by which OnNewResource knows that block 0 is
    // already compiled.
    desc->m_File = MakeBindumpName(desc->m_File);
    return kResultOk;
}

// The pointer leads into the map entry, so it must not be used after the asset is released. An
// unknown id gives null.
const core::CFileData* CClipsFactory::GetKeptBlock(const CFixedString88& id) const {
    auto found = m_Resources.find(id);
    return found != m_Resources.end() ? &found->second.block : nullptr;
}

// ---- particles

CParticlesFactory::CParticlesFactory() : CResourceFactoryMap<CKeptBlock>(kParticlesType) {}

CParticlesFactory::~CParticlesFactory() {
    ReleaseAll();
}

ResultCode CParticlesFactory::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) {
    if (key.IsEmpty()) return kResultWrongState;
    return g_Links.particleDependencies ? g_Links.particleDependencies(ids, key) : kResultOk;
}

CXmlAssetDesc* CParticlesFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                                  const CFixedString88&) {
    return new CCommonAssetDesc(kParticlesType, id, profile);
}

// Ownership and the order of the checks follow the clip version. Here the XML branch also needs
// the id from desc before desc is released, since ReadParticles writes it into the description.
ResultCode CParticlesFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    ResultCode result = kResultOk;
    const core::CFileData first = (data != nullptr && data->count > 0) ? data->blocks[0] : core::CFileData{};
    if (desc == nullptr) {
        result = kResultWrongState;
    } else if (HasResource(desc->m_Id)) {
        result = kResultDuplicate;
    } else if (!(desc->m_Type == kParticlesType)) {
        core::CLog::Instance()->LogMessage("res", 3, "CCParticlesFactory::OnNewResource called with invalid asset: %s",
                                           desc->m_Id.c_str());
        result = kResultNotFound;
    } else if (IsBindumpName(desc->m_File)) {
        if (!IsSoundParticleDescription(first.data, first.size)) {
            core::CLog::Instance()->LogMessage("res", 3, "Packaged particle description '%s' is damaged",
                                               desc->m_Id.c_str());
            result = kResultBadData;
        } else {
            // Used in place; a block that came from a file of its own is still released
            // with its kind when the asset goes.
            m_Resources[desc->m_Id] = CKeptBlock{first.data, first};
            FreeData(data, false);
            data = nullptr;
        }
    } else {
        core::CFileData description;
        if (!ReadParticles(first, desc->m_Id, description)) {
            result = kResultBadData;
        } else {
            FreeData(data, true);
            data = nullptr;
            m_Resources[desc->m_Id] = CKeptBlock{description.data, description};
        }
    }
    ReleaseAssetDesc(desc);
    if (result != kResultOk) FreeData(data, true);
    return result;
}

ResultCode CParticlesFactory::ReleaseResource(const CFixedString88& id) {
    auto found = m_Resources.find(id);
    if (found == m_Resources.end()) return kResultNotFound;
    core::CFileData block = found->second.block;
    m_Resources.erase(found);
    FreeBlock(block);
    return kResultOk;
}

ResultCode CParticlesFactory::ReleaseAll() {
    while (!m_Resources.empty()) ReleaseResource(m_Resources.begin()->first);
    return kResultOk;
}

// The id is written into the description at this point; loading the packaged block later neither
// rewrites it nor compares it with the descriptor.
ResultCode CParticlesFactory::PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* prepared, bool) {
    if (desc == nullptr || prepared == nullptr || prepared->count == 0) return kResultBadData;
    core::CFileData description;
    if (!ReadParticles(prepared->blocks[0], desc->m_Id, description)) return kResultBadData;
    FreeBlock(prepared->blocks[0]);
    prepared->blocks[0] = description;
    desc->m_File = MakeBindumpName(desc->m_File);
    return kResultOk;
}

const core::CFileData* CParticlesFactory::GetKeptBlock(const CFixedString88& id) const {
    auto found = m_Resources.find(id);
    return found != m_Resources.end() ? &found->second.block : nullptr;
}

}  // namespace mwk::res
