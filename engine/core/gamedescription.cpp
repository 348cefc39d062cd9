/*
 * Builds the game's description from XML and answers queries about its resources profiles. The
 * constructor works in a fixed order: it loads the first document, copies its settings into
 * members, derives the data folders from the company and product names, then looks in the common
 * folder for a document to put in the first one's place. Profile queries search the tree in m_Root
 * on every call, while names, version and debug level are copies made by readSettings. g_Instance
 * holds the shared description that GetInstance hands out.
 */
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
    // The result points at the string the entry hands out by reference, not at a copy, so use it
    // only while the group keeps that entry.
    return kv ? &kv->GetValue() : nullptr;
}

// "de_DE.UTF-8" -> "de"; empty for a text that names no language.
std::string languageOf(const char* locale) {
    if (!locale || !*locale) return std::string();
    std::string s(locale);
    // The prefix test also catches forms such as "C.UTF-8".
    if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return "en";
    // With none of these characters in the text, end is npos and substr keeps it whole. A list
    // such as "de:en" is cut to its first entry.
    std::size_t end = s.find_first_of("_.@:");
    s = s.substr(0, end);
    // Letters only, so "en-US" is refused as a whole because "-" is not one of the cut characters
    // above.
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::string();
    return s;
}

// A base folder the data folders may be made under: absolute and not the root itself.
bool usableBase(const std::wstring& folder) {
    if (IsRelativePath(folder)) return false;  // also the empty text
    return folder.find_first_not_of(L"/\\") != std::wstring::npos;
}

// The name as one folder name: separators and control characters become "_", and "." or
// ".." as a whole becomes "_", so that it cannot climb out of its parent. A changed name
// is logged.
std::wstring folderName(const std::wstring& name, const char* what) {
    std::wstring safe = name;
    for (wchar_t& c : safe)
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7f) c = L'_';
    if (safe == L"." || safe == L"..") safe = L"_";
    if (safe != name)
        CLog::Instance()->LogMessage("core", 2, "the %s name '%S' cannot be a folder name, '%S' is used", what, name,
                                     safe);
    return safe;
}

}  // namespace

bool GetUserUiLanguage(char* out, std::size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    // The first variable that names a language wins: LC_ALL=de_DE with LANG=en_US gives "de". An
    // LC_ALL of "C" counts as "en" and ends the search too.
    for (const char* name : {"MWK_UI_LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string lang = languageOf(std::getenv(name));
        if (lang.empty()) continue;
        // Room for the terminator is needed, so "de" takes a size of at least 3. When it does not
        // fit, `out` stays the empty string and later variables are not tried.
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
        // The pointer is set only after the constructor returns, so Exists is still false while
        // the files are being read. Code reached from the constructor must not call GetInstance,
        // which would start another construction.
        g_Instance = d;
    }
    return d;
}

bool CGameDescription::Exists() { return g_Instance.load() != nullptr; }

// The exchange clears the pointer before the delete, so the destructor finds nothing to reset.
void CGameDescription::ResetForTests() { delete g_Instance.exchange(nullptr); }

CGameDescription::CGameDescription() : m_Root(CSettingsGroup::Create()) {
    // Without this document the members keep their defaults and both data folders stay empty.
    if (!m_Root->LoadXmlFile(L"game.xml")) return;
    readSettings();

    CFileManager* fm = CFileManager::GetInstance();
    // The names must be read before this point, as they become folder names. m_Company and
    // m_Product themselves keep their original text: "A/B" stays in the member, and "A_B" goes
    // into the path.
    const std::wstring company = folderName(m_Company, "company");
    const std::wstring product = folderName(m_Product, "product");
    std::wstring appData = fm->GetAppDataFolder();
    if (!usableBase(appData)) {
        // No home: the private temporary folder, never a folder at the root or a relative one.
        const std::wstring temp = fm->GetTempFolder();
        appData = usableBase(temp) ? temp : std::wstring();
        CLog::Instance()->LogMessage("core", 2, "no user data folder was found, user files go to '%S'",
                                     appData.empty() ? std::wstring(L"(nowhere)") : appData);
    }
    if (!appData.empty()) {
        m_UserDataFolder = JoinPath(JoinPath(appData, company), product);
        // Access is granted on the company folder, and only when the product folder had to be
        // created, so later runs leave the permissions alone.
        if (!fm->IsDirectory(m_UserDataFolder)) {
            fm->CreateDirectoryTree(m_UserDataFolder);
            GrantEveryoneAccess(JoinPath(appData, company), true);
        }
        // Crash dumps go beside the user's other files from now on.
        if (!g_Instance.load()) diag::SetCrashDumpFolder(m_UserDataFolder);
    }
    const std::wstring commonData = fm->GetCommonAppDataFolder();
    if (!usableBase(commonData)) return;  // no common folder: nothing more to read
    m_CommonDataFolder = JoinPath(JoinPath(commonData, company), product);

    // The first of the two names that exists is used; the other is not read as well.
    std::wstring additional = JoinPath(m_CommonDataFolder, L"win.game.xml");
    if (!fm->Exists(additional)) additional = JoinPath(m_CommonDataFolder, L"game.xml");
    if (!fm->Exists(additional)) return;
    CLog::Instance()->LogMessage("core", 1, "Loading additional game.xml from '%s'", WideToUtf8(additional));
    // The document goes into a tree of its own, so a failed load leaves m_Root and the members as
    // the first document set them.
    CSettingsGroupPtr loaded = CSettingsGroup::Create();
    if (loaded->LoadXmlFile(additional)) {
        CSettingsGroupPtr fresh = CSettingsGroup::Create();
        loaded->CopyTo(*fresh);
        m_Root = fresh;
        // Only keys present in the new document overwrite members. If the first document has
        // version 3 and this one has none, m_Version stays 3 although the tree no longer holds it.
        // The data folders are not derived again.
        readSettings();
    }
}

CGameDescription::~CGameDescription() {
    // A separate description made by a tool or test must not clear the shared pointer when it
    // goes.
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
    // strtoll reports overflow through errno but does not clear it, hence the reset above. It
    // skips leading white space, so " 12" gives 12, while "12x" fails on the end check and
    // 2147483648 on the range check.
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

// An absent key leaves its member untouched, which lets the constructor run this once per
// document.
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
    // Callers dereference the result without a test, so a missing group is replaced by the empty
    // one.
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
        // This is a case-sensitive substring test: "de" matches a "lang" of "en,de". The first
        // matching child in tree order is taken.
        if (langs && langs->find(lang) != std::string::npos) return child;
    }
    return CSettingsGroupPtr();
}

CGameDescription::ProfileName CGameDescription::GetResourcesProfile(ProfileName& out) const {
    if (CSettingsGroupPtr profile = FindLanguageProfile()) {
        const std::string* id = findValue(*profile, "id");
        // A matching profile without an "id" gives an empty name; the default is used only when no
        // profile matches.
        out = ProfileName(id ? id->c_str() : "");
        return out;
    }
    return GetDefaultProfile(out);
}

bool CGameDescription::IsLive() const {
    const std::string* v = findValue(*GetProfilesGroup(), "live");
    return !v || *v == "true";
}

// Only the tree changes. readSettings does not run again, so m_Version and the other copied
// members keep their values, while IsLive and the profile queries see the new content.
bool CGameDescription::LoadXml(const std::wstring& path) { return m_Root->LoadXml(path); }

}  // namespace mwk::core
