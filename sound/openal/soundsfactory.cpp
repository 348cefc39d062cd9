/*
 * Turns sound assets into CSoundType objects and keeps them as a cache in order of last use. A
 * descriptor is filled from XML keys or a binary image, and OnNewResource copies its settings into
 * a type that points into the loaded data. m_Types owns the types, m_Recent holds their order,
 * data and hold counts, and m_Index leads from a type to its place in m_Recent; the three and
 * m_TotalSize must change together. GetSoundType loads what is missing and first lets trim drop
 * the types unused for longest.
 */
#include "sound/openal/soundsfactory.h"

#include "engine/core/log.h"
#include "engine/res/resourcemanager.h"
#include "sound/openal/audiomanager.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mwk::res {

namespace {

const CFixedString88 kSoundType("Sound");

void FreeData(CAssetData* data, bool freeFiles) {
    if (data == nullptr) return;
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeAssetData(data, freeFiles);
    } else {
        delete data;
    }
}

// strtol in base 10, saturating, low 8 bits kept.
std::uint8_t LowByteOfInteger(const core::CStringRef& value) {
    const std::string text = value.Str();
    errno = 0;
    const long number = std::strtol(text.c_str(), nullptr, 10);
    // "300" is 0x12C and gives 44, "-1" gives 255, and text without a number gives 0.
    return static_cast<std::uint8_t>(static_cast<unsigned long>(number) & 0xFFu);
}

// Text that is no number gives 0, but atof also accepts "inf" and "nan", which OnNewResource turns
// down for the volume.
float Decimal(const core::CStringRef& value) {
    return static_cast<float>(std::atof(value.Str().c_str()));
}

// Copies the bits unchanged, so BitsFloat gets back exactly the same float: 1.0f is 0x3F800000.
std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

// ---- descriptor

const void* CSoundAssetDesc::GetObjectSize(std::uint32_t& size) const {
    size = sizeof(*this);
    return this;
}

bool CSoundAssetDesc::ReadTypeKeys(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                   const core::CStringRef& value, bool) {
    if (name == "file") {
        m_File = core::ToFixedString(value);
    } else if (name == "type") {
        CFixedString88 group = core::ToFixedString(value);
        std::string lower(group.View());
        // The cast to unsigned char is needed: tolower is undefined for the negative values that a
        // signed char can have.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m_SoundGroup = static_cast<std::uint8_t>(sound::GetSoundGroupNumber(CFixedString88(lower.c_str())));
    } else if (name == "volume") {
        m_Volume = Decimal(value);
    } else if (name == "repeat_count") {
        m_RepeatCount = LowByteOfInteger(value);
    } else if (name == "max_concurrent_sound_play") {
        m_MaxConcurrentPlays = LowByteOfInteger(value);
    } else if (name == "concurrent_sound_play_delay") {
        m_ConcurrentPlayDelay = Decimal(value);
    }
    // A key not listed above is skipped and does not fail the read.
    return true;
}

// Compares the type and the play settings; the file name takes no part. A NaN volume makes a
// descriptor unequal even to itself.
bool CSoundAssetDesc::Equals(const CXmlAssetDesc& other) const {
    const auto* sound = dynamic_cast<const CSoundAssetDesc*>(&other);
    return sound != nullptr && m_Type == other.m_Type && m_SoundGroup == sound->m_SoundGroup &&
           m_Volume == sound->m_Volume && m_RepeatCount == sound->m_RepeatCount &&
           m_MaxConcurrentPlays == sound->m_MaxConcurrentPlays &&
           m_ConcurrentPlayDelay == sound->m_ConcurrentPlayDelay;
}

bool CSoundAssetDesc::ReadImage(const bin::CReader& image) {
    if (image.Size() < kImageSize || !CXmlAssetDesc::ReadImage(image)) return false;
    std::uint32_t volume = 0, delay = 0;
    // After the base part come three single bytes at 0, 1 and 2, the volume at 4 and the delay at
    // 8, both as float bits. WriteImage must keep the same layout.
    if (!image.U8(descimage::kBaseSize, m_SoundGroup) || !image.U8(descimage::kBaseSize + 1, m_RepeatCount) ||
        !image.U8(descimage::kBaseSize + 2, m_MaxConcurrentPlays) || !image.U32(descimage::kBaseSize + 4, volume) ||
        !image.U32(descimage::kBaseSize + 8, delay))
        return false;
    m_Volume = BitsFloat(volume);
    m_ConcurrentPlayDelay = BitsFloat(delay);
    return true;
}

void CSoundAssetDesc::WriteImage(bin::CWriter& out) const {
    CXmlAssetDesc::WriteImage(out);
    out.U8(m_SoundGroup);
    out.U8(m_RepeatCount);
    out.U8(m_MaxConcurrentPlays);
    // Fills byte 3, so that the volume lands at offset 4, where ReadImage looks for it.
    out.U8(0);
    out.U32(FloatBits(m_Volume));
    out.U32(FloatBits(m_ConcurrentPlayDelay));
}

// ---- factory

CSoundsFactory::CSoundsFactory() : CResourceFactory(kSoundType) {}

CSoundsFactory::~CSoundsFactory() {
    // Destroying the maps alone would not free the asset data, which the types only point to.
    ReleaseAll();
}

ResultCode CSoundsFactory::GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88&) {
    return kResultOk;
}

bool CSoundsFactory::HasResource(const CFixedString88& id) {
    return m_Types.find(id) != m_Types.end();
}

CXmlAssetDesc* CSoundsFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                               const CFixedString88&) {
    return new CSoundAssetDesc(kSoundType, id, profile);
}

// Takes over both arguments whatever the result: the descriptor is released at the end, and the
// data is either kept in m_Recent or freed on failure.
ResultCode CSoundsFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    ResultCode result = kResultOk;
    if (desc == nullptr) {
        result = kResultWrongState;
    } else if (HasResource(desc->m_Id)) {
        result = kResultDuplicate;
    } else if (!(desc->m_Type == kSoundType)) {
        core::CLog::Instance()->LogMessage("res", 3, "CCSoundsFactory::OnNewResource called with invalid asset: %s",
                                           desc->m_Id.c_str());
        result = kResultNotFound;
    } else if (const auto* bad = dynamic_cast<const CSoundAssetDesc*>(desc);
               bad != nullptr && !(std::isfinite(bad->m_Volume) && bad->m_Volume >= 0.0f)) {
        // Every play turns the volume into a gain: only a finite, non-negative one can be.
        core::CLog::Instance()->LogMessage("res", 3, "Sound '%s' has the volume %g, which is not a finite number of 0 or more",
                                           desc->m_Id.c_str(), static_cast<double>(bad->m_Volume));
        result = kResultBadData;
    } else {
        auto type = std::make_unique<sound::CSoundType>();
        if (const auto* sound = dynamic_cast<const CSoundAssetDesc*>(desc)) {
            type->m_SoundGroup = sound->m_SoundGroup;
            type->m_Volume = sound->m_Volume;
            type->m_RepeatCount = sound->m_RepeatCount;
            type->m_MaxConcurrentPlays = sound->m_MaxConcurrentPlays;
            type->m_ConcurrentPlayDelay = sound->m_ConcurrentPlayDelay;
        }
        const std::uint64_t size = (data != nullptr && data->count > 0) ? data->blocks[0].size : 0;
        if (size > 0) {
            // Not a copy: the type reads from block 0, so the data must live until ReleaseResource
            // frees it.
            type->m_Data = static_cast<const std::uint8_t*>(data->blocks[0].data);
            type->m_DataSize = static_cast<std::size_t>(size);
        }
        sound::CSoundType* raw = type.get();
        m_Types[desc->m_Id] = std::move(type);
        m_Recent.push_front(Use{raw, data, size, desc->m_Id});
        m_Index[raw] = m_Recent.begin();
        m_TotalSize += size;
        // The entry in m_Recent has the data now.
        data = nullptr;
    }
    ReleaseAssetDesc(desc);
    if (result != kResultOk) FreeData(data, true);
    return result;
}

// Walks from the least recently used end until both limits are met. If the remaining types are
// held, it stops at the front with a limit still exceeded.
void CSoundsFactory::trim() {
    auto it = m_Recent.end();
    while ((m_Index.size() > kMaxSoundTypes || m_TotalSize > kMaxDataBytes) && it != m_Recent.begin()) {
        --it;
        if (it->holds > 0) continue;  // still in a caller's hands
        // A copy, because ReleaseResource erases the entry that holds the id.
        const CFixedString88 id = it->id;
        // Steps off the entry before it is erased. With A, B, C in the list and C released, `it`
        // is the end, and the next --it reaches B.
        it = std::next(it);
        ReleaseResource(id);
    }
}

sound::CSoundType* CSoundsFactory::GetSoundType(const CFixedString88& id) {
    if (id.IsEmpty()) return nullptr;
    auto found = m_Types.find(id);
    if (found == m_Types.end()) {
        // Makes room before the load and not after it, so the new type cannot be dropped before it
        // is returned. The limits may therefore be exceeded until the next miss.
        trim();
        if (!LoadMissingAsset(id)) return nullptr;
        found = m_Types.find(id);
        if (found == m_Types.end()) return nullptr;
    }
    sound::CSoundType* type = found->second.get();
    if (m_Recent.size() > 1) {
        auto use = m_Index.find(type);
        // splice moves the entry without invalidating iterators, so m_Index stays right.
        if (use != m_Index.end()) m_Recent.splice(m_Recent.begin(), m_Recent, use->second);
    }
    return type;
}

// A hold protects from trim only; ReleaseResource does not look at it. A type not in m_Index is
// ignored.
void CSoundsFactory::HoldSoundType(sound::CSoundType* type) {
    auto use = m_Index.find(type);
    if (use != m_Index.end()) ++use->second->holds;
}

void CSoundsFactory::ReleaseSoundTypeHold(sound::CSoundType* type) {
    auto use = m_Index.find(type);
    if (use != m_Index.end() && use->second->holds > 0) --use->second->holds;
}

ResultCode CSoundsFactory::ReleaseResource(const CFixedString88& id) {
    auto found = m_Types.find(id);
    if (found == m_Types.end()) return kResultNotFound;
    sound::CSoundType* type = found->second.get();
    // The instances read the data: they stop before it goes.
    if (sound::CBaseAudioManager* audio = sound::CAudioManager::GetInstance()) audio->OnTypeReleased(type);
    type->m_Data = nullptr;
    type->m_DataSize = 0;
    auto use = m_Index.find(type);
    if (use != m_Index.end()) {
        // The entry's data and size are read before it is erased, and its list node goes before
        // the index entry that leads to it.
        FreeData(use->second->data, true);
        m_TotalSize -= use->second->size;
        m_Recent.erase(use->second);
        m_Index.erase(use);
    }
    // `id` may refer to the key inside this very entry, as in ReleaseAll, so it must not be used
    // after this.
    m_Types.erase(found);
    return kResultOk;
}

ResultCode CSoundsFactory::ReleaseAll() {
    while (!m_Types.empty()) ReleaseResource(m_Types.begin()->first);
    return kResultOk;
}

}  // namespace mwk::res
