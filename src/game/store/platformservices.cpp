/*
 * Answers platform questions from the game description and the client SDK, and opens web pages.
 * Settings are looked up through GetDescriptionSetting, which turns a missing description, root or
 * group into an empty text. OpenHelpDesk builds its address from a setting and goes through
 * OpenUrl, so the scheme check there covers it too.
 */
#include "src/game/store/platformservices.h"

#include "src/game/store/clientsdk.h"

#include "engine/core/filemanager.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace game {

std::string GetDescriptionSetting(const char* key) {
    auto* description = mwk::core::CGameDescription::GetInstance();
    if (!description || !description->m_Root) return {};
    auto settings = description->m_Root->FindChild(mwk::core::CSettingsGroup::Key("settings"));
    return settings ? settings->GetValue(key) : std::string();
}

namespace {
std::string Setting(const char* key) { return GetDescriptionSetting(key); }
}  // namespace

CVersion GetApplicationVersion() {
    auto* description = mwk::core::CGameDescription::GetInstance();
    std::string text = description ? mwk::core::WideToAnsi(description->m_FullVersion) : std::string();
    return CVersion(text.empty() ? "1.0.10" : text.c_str());
}

std::string GetServerUrlSetting() { return Setting("network_profile_url_ad"); }

std::string GetPlatformUserId() {
    std::uint32_t id = GetClientSDK()->GetUserId();
    return id == 0 ? std::string() : "win_auto_" + std::to_string(id);
}

namespace {
// A static inside a function is built on first use, so the opener can be set at any point of
// start-up.
std::function<void(const std::string&)>& UrlOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}
}  // namespace

void SetUrlOpenerForTests(std::function<void(const std::string&)> opener) { UrlOpener() = std::move(opener); }

namespace {
// Wraps an answer known at once in the shared state that callers also get from a real browser
// launch.
compat::AddressOpenState Answered(compat::AddressOpen answer) {
    return std::make_shared<std::atomic<compat::AddressOpen>>(answer);
}
}  // namespace

compat::AddressOpenState OpenUrl(const std::string& utf8Address) {
    std::string scheme = utf8Address.substr(0, utf8Address.find(':'));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "not a web address, not opened: %s", utf8Address);
        return Answered(compat::AddressOpen::Failed);
    }
    if (UrlOpener()) {
        UrlOpener()(utf8Address);
        return Answered(compat::AddressOpen::Opened);
    }
    return compat::OpenAddress(utf8Address);
}

compat::AddressOpenState OpenHelpDesk() {
    std::string page = Setting("help_desk_url");
    if (page.empty()) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "no help desk address in the game description");
        return Answered(compat::AddressOpen::Failed);
    }
    // An unknown language falls back to English. The query is simply appended, so the setting has
    // to be an address without one.
    char language[64] = {};
    bool known = mwk::core::GetUserUiLanguage(language, sizeof language);
    return OpenUrl(page + (known && std::strcmp(language, "ru") == 0 ? "?l=ru" : "?l=en"));
}

}  // namespace game
