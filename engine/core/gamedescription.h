// The process-wide description of the game: company and product names, window title,
// version, debug level, resources profiles, and the per-user and common data folders
// derived from the company and product names.
//
// It is read once, on first use, from "game.xml" in the current folder (the program's
// folder); "win.game.xml", or else "game.xml", of the common data folder replaces it as a
// whole when present. Further documents can be merged into the tree later (LoadXml).
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/settings.h"

#include <cstdint>
#include <string>

namespace mwk::core {

// The ISO 639 name of the user's UI language ("de" for de_DE.UTF-8) into `out` (at least
// 64 bytes). It comes from MWK_UI_LANGUAGE, else LC_ALL, LC_MESSAGES, LANG; the C and
// POSIX locales are English. False when none of them names a language.
bool GetUserUiLanguage(char* out, std::size_t size);

class CGameDescription {
public:
    using ProfileName = CFixedString<char, 88>;

    // The description, created (and read) on first use and never destroyed.
    static CGameDescription* GetInstance();
    // True once GetInstance created it.
    static bool Exists();
    // Test seam: deletes the process-wide description, so the next GetInstance reads the
    // files again (tests of one process each write their own game.xml).
    static void ResetForTests();

    // Reads the description files as GetInstance does; for tools and tests that need a
    // description of their own.
    CGameDescription();
    ~CGameDescription();
    CGameDescription(const CGameDescription&) = delete;
    CGameDescription& operator=(const CGameDescription&) = delete;

    // The "id" of the first profile whose "lang" holds the UI language, else "default",
    // else empty. The result is also written to `out`.
    ProfileName GetResourcesProfile(ProfileName& out) const;
    ProfileName GetResourcesProfile() const {
        ProfileName out;
        return GetResourcesProfile(out);
    }
    ProfileName GetDefaultProfile(ProfileName& out) const;
    CSettingsGroupPtr FindLanguageProfile() const;
    CSettingsGroupPtr GetProfilesGroup() const;
    // True when "live" is absent or exactly "true".
    bool IsLive() const;
    // Merges a further document into the tree (game packs first, then the disk).
    bool LoadXml(const std::wstring& path);

    CSettingsGroupPtr m_Root;
    std::wstring m_Company = L"Vemira Moonwick";
    std::wstring m_Product;
    std::int32_t m_Version = 0;
    std::wstring m_FullVersion;
    std::wstring m_WindowTitle;
    std::int32_t m_Debug = 0;
    std::wstring m_UserDataFolder;
    std::wstring m_CommonDataFolder;

private:
    void readSettings();
    void readInt(const CSettingsGroup& settings, const char* key, std::int32_t& member);
};

}  // namespace mwk::core
