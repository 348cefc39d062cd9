/*
 * Turns loaded asset data into playable videos and raw file records, keyed by asset id. Data
 * arrives through OnNewResource, while GetVideo and GetFile look an id up and, on a miss, ask
 * LoadMissingAsset and then look again. Videos that opened are also tracked in m_Recent, m_Index
 * and m_TotalSize, which must change together because trim relies on them to drop the least
 * recently used ones. The video side keeps the whole asset data for as long as the video lives;
 * the file side keeps just the first block.
 */
#include "engine/res/videosfactory.h"

#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/graphics/videowebm.h"
#include "engine/res/resourcemanager.h"

#include <cstring>

namespace mwk::res {

namespace {

core::CLog* Log() {
    return core::CLog::Instance();
}

void FreeData(CAssetData* data, bool freeFiles) {
    if (data == nullptr) return;
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeAssetData(data, freeFiles);
    } else {
        delete data;
    }
}

void ShowError(const char* text) {
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    core::ShowMessageBoxF("Error", "%s", text);
}

const CFixedString88 kVideoType("Video");
const CFixedString88 kFileType("File");

}  // namespace

// ---- descriptor

const void* CVideoAssetDesc::GetObjectSize(std::uint32_t& size) const {
    // The base size is enough because this class adds no fields of its own.
    size = sizeof(CXmlAssetDesc);
    return this;
}

bool CVideoAssetDesc::ReadTypeKeys(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                   const core::CStringRef& value, bool) {
    if (name == "file") {
        m_File = core::ToFixedString(value);
    } else if (name == "mask") {
        m_File2 = core::ToFixedString(value);
    }
    // Attributes with other names are passed over and still count as read.
    return true;
}

bool CVideoAssetDesc::Equals(const CXmlAssetDesc&) const {
    return true;
}

// ---- videos factory

CVideosFactory::CVideosFactory() : CResourceFactory(kVideoType) {}

CVideosFactory::~CVideosFactory() {
    ReleaseAll();
}

ResultCode CVideosFactory::GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88&) {
    return kResultOk;
}

// True also for an asset whose video did not open, since its entry stays in the map with a null
// video.
bool CVideosFactory::HasResource(const CFixedString88& id) {
    return m_Videos.find(id) != m_Videos.end();
}

CXmlAssetDesc* CVideosFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                               const CFixedString88&) {
    return new CVideoAssetDesc(kVideoType, id, profile);
}

// Reports failure in two ways: an .ogv name gives null, while data that fails to open gives a
// video object with `opened` at 0. The caller owns whatever comes back and has to delete it in the
// second case too.
graphics::CVideo* CVideosFactory::CreateVideo(const CFixedString88& fileName, const void* data, std::uint32_t size,
                                              const void* maskData, std::uint32_t maskSize, std::int32_t& opened) {
    opened = 1;
    // A null or zero-sized mask means an opaque video.
    const bool translucent = maskData != nullptr && maskSize != 0;
    if (fileName.View().find(".ogv") != std::string_view::npos) {
        Log()->LogMessage("graphics", 3, "Video format is not supported: %s", fileName.c_str());
        opened = 0;
        return nullptr;
    }
    if (translucent) {
        auto* video = new graphics::CWebMTranslucentVideo();
        if (!video->OpenWithAlpha(data, size, maskData, maskSize)) {
            ShowError("Can't load translucent video");
            opened = 0;
        }
        return video;
    }
    auto* video = new graphics::CWebMOpaqueVideo();
    // Checked now, decoded when it first plays: its package loads long before that.
    if (!video->OpenResting(data, size)) {
        ShowError("Can't load opaque video");
        opened = 0;
    }
    return video;
}

// Takes over both arguments whatever the result: the descriptor is released on the way out, and
// the data either moves into the new entry or is freed when the asset is refused.
ResultCode CVideosFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    ResultCode result = kResultOk;
    if (desc == nullptr) {
        result = kResultWrongState;
    } else if (HasResource(desc->m_Id)) {
        result = kResultDuplicate;
    } else if (!(desc->m_Type == kVideoType)) {
        Log()->LogMessage("res", 3, "CCVideosFactory::OnNewResource called with invalid asset: %s", desc->m_Id.c_str());
        result = kResultNotFound;
    } else {
        // Block 0 is the colour video and block 1 the mask; a block that is absent stays empty,
        // which makes CreateVideo choose the opaque kind.
        core::CFileData first, second;
        if (data != nullptr) {
            if (data->count > 0) first = data->blocks[0];
            if (data->count > 1) second = data->blocks[1];
        }
        std::int32_t opened = 0;
        graphics::CVideo* video =
            CreateVideo(desc->m_File, first.data, first.size, second.data, second.size, opened);
        // A video that did not open is not kept: its asset stays known, without a video.
        if (video != nullptr && opened == 0) {
            delete video;
            video = nullptr;
        }
        // The entry is stored even with a null video, so the id then counts as a duplicate and
        // GetVideo returns null without loading again until ReleaseResource removes it. Such an
        // entry is not counted below, so trim cannot reach it.
        m_Videos[desc->m_Id] = Entry{video, data};
        if (video != nullptr) {
            // Widened before adding: two blocks of 3,000,000,000 bytes give 6,000,000,000 here,
            // where a 32-bit sum would wrap to 1,705,032,704.
            const std::uint64_t size = static_cast<std::uint64_t>(first.size) + second.size;
            m_Recent.push_front(Use{video, size, desc->m_Id});
            m_Index[video] = m_Recent.begin();
            m_TotalSize += size;
        }
        data = nullptr;
    }
    ReleaseAssetDesc(desc);
    if (result != kResultOk) FreeData(data, true);
    return result;
}

// Walks from the least recently used end towards the front until both limits are met or the list
// runs out. With 1001 small videos and the oldest one held, it skips that one, releases the second
// oldest and stops at 1000. If enough videos are held, the totals stay above the limits.
void CVideosFactory::trim() {
    auto it = m_Recent.end();
    while ((m_Index.size() > kMaxVideos || m_TotalSize > kMaxDataBytes) && it != m_Recent.begin()) {
        --it;
        if (it->holds > 0) continue;  // still in a caller's hands
        // ReleaseResource erases this list node, so the id is copied and the iterator moved to the
        // following node first; the next decrement then lands on the node before the erased one.
        const CFixedString88 id = it->id;
        it = std::next(it);
        ReleaseResource(id);
    }
}

graphics::CVideo* CVideosFactory::GetVideo(const CFixedString88& id) {
    auto found = m_Videos.find(id);
    if (found == m_Videos.end()) {
        // Room is made before the load, so the new video cannot be the one dropped, and the totals
        // may pass a limit until the next miss. This can delete a video returned earlier, which is
        // why callers that keep one must hold it.
        trim();
        if (!LoadMissingAsset(id)) return nullptr;
        found = m_Videos.find(id);
        if (found == m_Videos.end()) return nullptr;
    }
    graphics::CVideo* video = found->second.video;
    if (video == nullptr) return nullptr;
    if (m_Recent.size() > 1) {
        auto use = m_Index.find(video);
        // Splicing moves the node without invalidating iterators, so m_Index needs no update.
        if (use != m_Index.end()) m_Recent.splice(m_Recent.begin(), m_Recent, use->second);
    }
    video->Seek(0);
    return video;
}

// Holds are counted, so each one needs its own ReleaseVideoHold. They only stop trim;
// ReleaseResource deletes a held video all the same. A video that is not tracked is ignored.
void CVideosFactory::HoldVideo(graphics::CVideo* video) {
    auto use = m_Index.find(video);
    if (use != m_Index.end()) ++use->second->holds;
}

void CVideosFactory::ReleaseVideoHold(graphics::CVideo* video) {
    auto use = m_Index.find(video);
    if (use != m_Index.end() && use->second->holds > 0) --use->second->holds;
}

// `id` may refer to the map's own key, as it does when called from ReleaseAll, so it must not be
// read after the entry is erased.
ResultCode CVideosFactory::ReleaseResource(const CFixedString88& id) {
    auto found = m_Videos.find(id);
    if (found == m_Videos.end()) return kResultNotFound;
    Entry entry = found->second;
    if (entry.video != nullptr) {
        auto use = m_Index.find(entry.video);
        if (use != m_Index.end()) {
            // The size recorded at load time is subtracted, so the total returns exactly to what
            // it was before this video. The node is read and erased before the index entry that
            // points to it.
            m_TotalSize -= use->second->size;
            m_Recent.erase(use->second);
            m_Index.erase(use);
        }
    }
    // The video reads the data in place: it goes first.
    delete entry.video;
    FreeData(entry.data, true);
    m_Videos.erase(found);
    return kResultOk;
}

ResultCode CVideosFactory::ReleaseAll() {
    while (!m_Videos.empty()) ReleaseResource(m_Videos.begin()->first);
    return kResultOk;
}

// ---- files factory

CFilesFactory::CFilesFactory() : CResourceFactoryMap<CFileRecord>(kFileType) {}

CFilesFactory::~CFilesFactory() {
    ReleaseAll();
}

ResultCode CFilesFactory::GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88&) {
    return kResultOk;
}

CXmlAssetDesc* CFilesFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                              const CFixedString88& type) {
    // Unlike the video factory, this one refuses a foreign type with null.
    if (!(type == kFileType)) return nullptr;
    return new CCommonAssetDesc(kFileType, id, profile);
}

ResultCode CFilesFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    ResultCode result = kResultOk;
    if (desc == nullptr) {
        result = kResultWrongState;
    } else if (HasResource(desc->m_Id)) {
        result = kResultDuplicate;
    } else if (!(desc->m_Type == kFileType)) {
        Log()->LogMessage("res", 3, "CFilesFactory::OnNewResource called with invalid asset: %s", desc->m_Id.c_str());
        result = kResultNotFound;
    } else {
        CFileRecord record;
        // Without data or blocks the record is still stored, with an empty block.
        if (data != nullptr && data->count > 0) record.block = data->blocks[0];
        record.resource = record.block.data;
        record.fileName = desc->m_File;
        m_Resources[desc->m_Id] = record;
        // The second block, if any, is not kept.
        if (data != nullptr && data->count > 1 && data->blocks[1].kind != core::CFileData::kEmpty)
            if (CResourceManager* rm = CResourceManager::GetInstance()) rm->FreeFileData(&data->blocks[1]);
        // The files are left alone here because the record still uses the first block;
        // ReleaseResource frees it later.
        FreeData(data, false);
        data = nullptr;
    }
    ReleaseAssetDesc(desc);
    if (result != kResultOk) FreeData(data, true);
    return result;
}

ResultCode CFilesFactory::ReleaseResource(const CFixedString88& id) {
    auto found = m_Resources.find(id);
    if (found == m_Resources.end()) return kResultNotFound;
    // Copied out because erasing the entry destroys the record that holds it.
    core::CFileData block = found->second.block;
    m_Resources.erase(found);
    if (CResourceManager* rm = CResourceManager::GetInstance()) rm->FreeFileData(&block);
    return kResultOk;
}

ResultCode CFilesFactory::ReleaseAll() {
    while (!m_Resources.empty()) ReleaseResource(m_Resources.begin()->first);
    return kResultOk;
}

// The result points into m_Resources, so it must not be used after the asset is released.
const CFileRecord* CFilesFactory::GetFile(const CFixedString88& id) {
    auto found = m_Resources.find(id);
    if (found == m_Resources.end()) {
        if (!LoadMissingAsset(id)) return nullptr;
        found = m_Resources.find(id);
        if (found == m_Resources.end()) return nullptr;
    }
    return &found->second;
}

}  // namespace mwk::res
