#include "sound/openal/soundtype.h"

#include "engine/core/gamefiles.h"
#include "engine/core/log.h"
#include "engine/core/xmlselfloaded.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace mwk::sound {

namespace {

CBaseAudioManager* g_Manager = nullptr;
std::unique_ptr<CAudioManager> g_Owned;

core::CTimeSystem::CTimerGroup* TimerGroup() {
    return g_Manager != nullptr ? g_Manager->GetTimerGroup() : nullptr;
}

// The custom groups: every "sound_group" element's "id" and "numeric_id".
class CCustomGroups : public res::CXmlSelfLoadedData {
public:
    bool OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name, const core::CStringRef& value,
                     bool) override {
        if (name == "id") m_Id = value.Str();
        if (name == "numeric_id") m_Number = static_cast<std::int32_t>(std::strtol(value.Str().c_str(), nullptr, 10));
        return true;
    }
    bool OnElementEnd() override {
        if (!m_Id.empty()) groups[m_Id] = m_Number;
        m_Id.clear();
        m_Number = 0;
        return true;
    }
    std::map<std::string, std::int32_t> groups;

private:
    std::string m_Id;
    std::int32_t m_Number = 0;
};

std::unique_ptr<CCustomGroups> g_Custom;

const CCustomGroups& CustomGroups() {
    if (!g_Custom) {
        g_Custom = std::make_unique<CCustomGroups>();
        std::wstring path = L"properties/custom_sound_groups.xml";
        core::CFileData file;
        core::IGameFileLoader* loader = core::GetGameFileLoader();
        if (loader->LoadFile(path, file)) {
            g_Custom->LoadFromXml(core::CFixedString<char, 88>("sound_group"), &file);
            loader->FreeFile(file);
        }
    }
    return *g_Custom;
}

}  // namespace

CSoundType::CSoundType() : m_Timer(core::CTimeSystem::NewTimer(TimerGroup())) {}

CSoundType::CSoundType(const CSoundType& other)
    : m_SoundGroup(other.m_SoundGroup),
      m_Volume(other.m_Volume),
      m_RepeatCount(other.m_RepeatCount),
      m_MaxConcurrentPlays(other.m_MaxConcurrentPlays),
      m_ConcurrentPlayDelay(other.m_ConcurrentPlayDelay),
      m_AssetData(other.m_AssetData),
      m_Timer(other.m_Timer != nullptr ? other.m_Timer->Clone() : nullptr) {}

CSoundType::~CSoundType() {
    if (m_Timer != nullptr) m_Timer->m_Group->GetTimeSystem()->ReleaseTimer(m_Timer);
}

CAudioManager::CAudioManager() {
    m_TimerGroup = core::CTimeSystem::Instance()->CreateGroup("audio");
}

CAudioManager* CAudioManager::Create() {
    if (!g_Owned) {
        g_Owned = std::make_unique<CAudioManager>();
        g_Manager = g_Owned.get();
    }
    return g_Owned.get();
}

void CAudioManager::Install(CBaseAudioManager* manager) {
    g_Manager = manager;
}

void CAudioManager::Destroy() {
    g_Owned.reset();
    g_Manager = nullptr;
}

CBaseAudioManager* CAudioManager::GetInstance() {
    return g_Manager;
}

void StopSoundTypeInstances(CSoundType* type) {
    if (g_Manager != nullptr) g_Manager->StopSoundTypeInstances(type);
}

std::int32_t SoundGroupFromName(const core::CFixedString<char, 88>& name) {
    const std::string_view text = name.View();
    if (text == "other") return 0;
    if (text == "sound") return 1;
    if (text == "music") return 2;
    if (text == "voice") return 3;
    const auto& groups = CustomGroups().groups;
    auto it = groups.find(std::string(text));
    if (it != groups.end()) return it->second;
    core::CLog::Instance()->LogMessage("sound", 3, "Can not find specified sound group '%s'", name.c_str());
    return 0;
}

void ResetCustomSoundGroups() {
    g_Custom.reset();
}

}  // namespace mwk::sound
