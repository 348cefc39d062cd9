#include "engine/core/gamedescription.h"

#include "engine/core/crashhandler.h"
#include "engine/core/filemanager.h"
#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/core/textconv.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace mwk::core {

namespace {

std::atomic<CGameDescription*> g_Instance{nullptr};

// A key's text when the key is present.
const std::string* findValue(const CSettingsGroup& group, const char* key) {
    const CSettingsGroup::CKeyValue* kv = group.FindKeyValue(CSettingsGroup::Key(key));
    return kv ? &kv->GetValue() : nullptr;
}

// "de_DE.UTF-8" -> "de"; empty for a text that names no language.
std::string languageOf(const char* locale) {
    if (!locale || !*locale) return std::string();
    std::string s(locale);
    if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return "en";
    std::size_t end = s.find_first_of("_.@:");
    s = s.substr(0, end);
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::string();
    return s;
}

}  // namespace

bool GetUserUiLanguage(char* out, std::size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    for (const char* name : {"MWK_UI_LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string lang = languageOf(std::getenv(name));
        if (lang.empty()) continue;
        if (lang.size() >= size) return false;
        std::memcpy(out, lang.c_str(), lang.size() + 1);
        return true;
    }
    return false;
}

CGameDescription* CGameDescription::GetInstance() {
    CGameDescription* d = g_Instance.load();
    if (!d) {
        d = new CGameDescription();
        g_Instance = d;
    }
    return d;
}

bool CGameDescription::Exists() { return g_Instance.load() != nullptr; }

CGameDescription::CGameDescription() : m_Root(CSettingsGroup::Create()) {
    if (!m_Root->LoadXmlFile(L"game.xml")) return;
    readSettings();

    CFileManager* fm = CFileManager::GetInstance();
    const std::wstring appData = fm->GetAppDataFolder();
    m_UserDataFolder = JoinPath(JoinPath(appData, m_Company), m_Product);
    if (!fm->IsDirectory(m_UserDataFolder)) {
        fm->CreateDirectoryTree(m_UserDataFolder);
        GrantEveryoneAccess(JoinPath(appData, m_Company), true);
    }
    m_CommonDataFolder = JoinPath(JoinPath(fm->GetCommonAppDataFolder(), m_Company), m_Product);
    // Crash dumps go beside the user's other files from now on.
    if (!g_Instance.load()) diag::SetCrashDumpFolder(m_UserDataFolder);

    std::wstring additional = JoinPath(m_CommonDataFolder, L"win.game.xml");
    if (!fm->Exists(additional)) additional = JoinPath(m_CommonDataFolder, L"game.xml");
    if (!fm->Exists(additional)) return;
    CLog::Instance()->LogMessage("core", 1, "Loading additional game.xml from '%s'", WideToUtf8(additional));
    CSettingsGroupPtr loaded = CSettingsGroup::Create();
    if (loaded->LoadXmlFile(additional)) {
        CSettingsGroupPtr fresh = CSettingsGroup::Create();
        loaded->CopyTo(*fresh);
        m_Root = fresh;
        readSettings();
    }
}

CGameDescription::~CGameDescription() {
    if (g_Instance.load() == this) g_Instance = nullptr;
}

void CGameDescription::readInt(const CSettingsGroup& settings, const char* key, std::int32_t& member) {
    const std::string* text = findValue(settings, key);
    if (!text) return;
    if (text->empty()) {
        member = 0;
        return;
    }
    // Strict decimal: a value that is not a plain integer is reported and the member kept.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text->c_str(), &end, 10);
    if (errno != 0 || end == text->c_str() || *end != '\0' || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        CLog::Instance()->LogMessage("core", 3, "game description: '%s' of '%s' is not a decimal integer, kept %i",
                                     *text, key, member);
        return;
    }
    member = static_cast<std::int32_t>(v);
}

void CGameDescription::readSettings() {
    CSettingsGroupPtr settings = m_Root->FindChild(CSettingsGroup::Key("settings"));
    if (!settings) return;
    readInt(*settings, "debug", m_Debug);
    if (const std::string* v = findValue(*settings, "company")) m_Company = AnsiToWide(*v);
    if (const std::string* v = findValue(*settings, "product")) m_Product = AnsiToWide(*v);
    if (const std::string* v = findValue(*settings, "window_title")) m_WindowTitle = AnsiToWide(*v);
    readInt(*settings, "version", m_Version);
    if (const std::string* v = findValue(*settings, "full_version")) m_FullVersion = AnsiToWide(*v);
}

CSettingsGroupPtr CGameDescription::GetProfilesGroup() const {
    CSettingsGroupPtr g = m_Root->FindChild(CSettingsGroup::Key("resources_profiles"), true);
    return g ? g : CSettingsGroup::Empty();
}

CGameDescription::ProfileName CGameDescription::GetDefaultProfile(ProfileName& out) const {
    CSettingsGroupPtr g = GetProfilesGroup();
    const std::string* v = findValue(*g, "default");
    out = ProfileName(v ? v->c_str() : "");
    return out;
}

CSettingsGroupPtr CGameDescription::FindLanguageProfile() const {
    char lang[64];
    if (!GetUserUiLanguage(lang, sizeof lang)) return CSettingsGroupPtr();
    CSettingsGroupPtr profiles = m_Root->FindChild(CSettingsGroup::Key("resources_profiles"), true);
    if (!profiles) return CSettingsGroupPtr();
    for (const CSettingsGroupPtr& child : profiles->GetChildren()) {
        const std::string* langs = findValue(*child, "lang");
        if (langs && langs->find(lang) != std::string::npos) return child;
    }
    return CSettingsGroupPtr();
}

CGameDescription::ProfileName CGameDescription::GetResourcesProfile(ProfileName& out) const {
    if (CSettingsGroupPtr profile = FindLanguageProfile()) {
        const std::string* id = findValue(*profile, "id");
        out = ProfileName(id ? id->c_str() : "");
        return out;
    }
    return GetDefaultProfile(out);
}

bool CGameDescription::IsLive() const {
    const std::string* v = findValue(*GetProfilesGroup(), "live");
    return !v || *v == "true";
}

bool CGameDescription::LoadXml(const std::wstring& path) { return m_Root->LoadXml(path); }

}  // namespace mwk::core
