// The factory of sound assets ("Sound"): each asset becomes the audio system's sound type,
// its settings and data. Sound types load on demand; at most 1,000 of them and 1 GiB of
// sound data stay loaded, the least recently asked for going first.
#pragma once

#include "engine/res/resourcefactory.h"
#include "sound/openal/soundtype.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>

namespace mwk::res {

class CSoundAssetDesc : public CXmlAssetDesc {
public:
    // Byte layout of the class's part of a descriptor image (see docs/formats.md).
    static constexpr std::size_t kImageSize = descimage::kBaseSize + 12;

    using CXmlAssetDesc::CXmlAssetDesc;
    const void* GetObjectSize(std::uint32_t& size) const override;
    bool ReadTypeKeys(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                      const core::CStringRef& value, bool utf8) override;
    bool Equals(const CXmlAssetDesc& other) const override;
    bool ReadImage(const bin::CReader& image) override;
    void WriteImage(bin::CWriter& out) const override;

    std::uint8_t m_SoundGroup = 0;
    float m_Volume = 100.0f;
    std::uint8_t m_RepeatCount = 1;
    std::uint8_t m_MaxConcurrentPlays = 255;  // an asset without the key plays; 0 never plays
    float m_ConcurrentPlayDelay = 0.0f;
};

class CSoundsFactory : public CResourceFactory {
public:
    static constexpr std::size_t kMaxSoundTypes = 1000;
    static constexpr std::uint64_t kMaxDataBytes = 0x40000000;

    CSoundsFactory();
    ~CSoundsFactory() override;

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    bool HasResource(const CFixedString88& id) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;

    // The sound type of a sound asset, loading it when needed; null for an empty id or an
    // asset that cannot be had.
    sound::CSoundType* GetSoundType(const CFixedString88& id);

    // A caller that keeps a sound type across frames holds it, so that trimming passes it by.
    void HoldSoundType(sound::CSoundType* type);
    void ReleaseSoundTypeHold(sound::CSoundType* type);

    std::size_t GetCountedSoundTypes() const { return m_Index.size(); }
    // The loaded types in ascending id order.
    const auto& GetSoundTypes() const { return m_Types; }
    std::uint64_t GetTotalDataSize() const { return m_TotalSize; }

private:
    struct Use {
        sound::CSoundType* type;
        CAssetData* data;  // owned: freed after the type's instances are gone
        std::uint64_t size;
        CFixedString88 id;
        std::int32_t holds = 0;
    };
    void trim();

    // Held by pointer so that a sound type handed out stays where it is.
    std::map<CFixedString88, std::unique_ptr<sound::CSoundType>, FixedStringLess> m_Types;
    std::list<Use> m_Recent;  // most recently used first
    std::map<sound::CSoundType*, std::list<Use>::iterator> m_Index;
    std::uint64_t m_TotalSize = 0;
};

}  // namespace mwk::res
