// Stand-ins for the few engine pieces the purchase front calls, so that its ThreadSanitizer
// run compiles only the store's sources and the thread pool. The catalogue never loads here
// (the run makes its items itself), the log swallows its lines, the front runs on a clock
// of its own, so the time system is never asked, and without a game description it keeps no
// purchases on disk.
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/core/textconv.h"
#include "engine/core/timesystem.h"

namespace mwk::core {

CLog::CLog() {}
CLog::~CLog() {}
CLog* CLog::Instance() {
    static CLog log;
    return &log;
}
int CLog::LogMessageV(const char*, int, const char*, FormatArgs) { return 0; }

CSettingsGroup::CSettingsGroup(const Key&) {}
CSettingsGroup::~CSettingsGroup() {}
CSettingsGroup::CKeyValue::~CKeyValue() {}
bool CSettingsGroup::LoadXml(const std::wstring&) { return false; }
bool CSettingsGroup::LoadXmlFile(const std::wstring&) { return false; }
CSettingsGroupPtr CSettingsGroup::FindChild(const Key&, bool) const { return {}; }
CName CSettingsGroup::GetKeyAt(std::uint32_t) const { return {}; }
std::string CSettingsGroup::GetString(const Key&) const { return {}; }

CTimeSystem* CTimeSystem::Instance() { return nullptr; }

std::wstring Utf8ToWide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

bool CGameDescription::Exists() { return false; }
CGameDescription* CGameDescription::GetInstance() { return nullptr; }

}  // namespace mwk::core

// The bounded XML readers read nothing here, as the settings stand-ins above.
namespace game {
bool LoadSmallXmlFile(mwk::core::CSettingsGroup&, const std::wstring&, std::size_t) { return false; }
bool LoadSmallXmlGameFile(mwk::core::CSettingsGroup&, const std::wstring&, std::size_t) { return false; }
}  // namespace game
