// The player's local preferences and one-time flags, kept in "settings.xml" in the user data
// folder: one empty element whose attributes hold the values, written with the XML writer
// (values escaped, saved to a temporary file and renamed into place). Loading a file that
// lacks "first_launch" (or no file at all) counts as a first launch: the flag is cleared,
// the first-launch handler runs once (the application reports the installation through it)
// and the file is saved at once.
//
// Setters only store (the volumes also set their sound group, fullscreen also switches the
// screen mode); callers Save after a change. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace mwk::core {
class CXmlWriter;
}

namespace game {

class CGameSettings {
public:
    // A settings file longer than this is not read.
    static constexpr std::size_t kMaxFileBytes = 1u << 20;

    // The process-wide settings for the game description's user data folder ("\" turned
    // into "/" in the description's own copy too); created on first use, never destroyed.
    static CGameSettings* GetInstance();
    // The process-wide settings go; the next GetInstance makes them anew for the folder the
    // description names then. For tests between worlds: nothing may hold the old pointer.
    static void Release();

    // Defaults; makes the folder when it does not exist. An empty folder (no user folder):
    // nothing is read or written. Tests build their own.
    explicit CGameSettings(const std::wstring& folder);
    CGameSettings(const CGameSettings&) = delete;
    CGameSettings& operator=(const CGameSettings&) = delete;

    // Reads folder + "/settings.xml". A key that is absent leaves its field, except
    // "device_id", which is always replaced (empty when absent). A number that is not
    // decimal keeps the field's value, with a log line.
    void Load();
    // Run by Load on a first launch, before the file is saved; set before Load. The
    // settings stand below the profile and the store, so the application supplies it.
    void SetFirstLaunchHandler(std::function<void()> handler) { m_OnFirstLaunch = std::move(handler); }
    // Writes folder + "/settings.xml"; a failure is logged by the writer and the values
    // stay in memory.
    void Save();

    std::uint16_t GetMusicVolume() const { return m_MusicVolume; }
    std::uint16_t GetSoundVolume() const { return m_SoundVolume; }
    bool IsFullscreen() const { return m_Fullscreen; }
    bool IsFirstLaunch() const { return m_FirstLaunch; }
    bool IsNotificationsEnabled() const { return m_Notifications; }
    bool IsFacebookAutoLogin() const { return m_FacebookAutoLogin; }
    bool IsWifiDialog() const { return m_WifiDialog; }
    bool IsNoviceActionDialogShown() const { return m_NoviceActionDialog; }
    bool IsVipActionDialogShown() const { return m_VipActionDialog; }
    std::int32_t GetRateMe() const { return m_RateMe; }
    std::string GetDeviceId() const { return m_DeviceId; }
    const std::wstring& GetFolder() const { return m_Folder; }
    // folder + "/settings.xml"; empty without a folder.
    std::wstring GetFilePath() const;

    void SetNotificationsEnabled(bool enabled) { m_Notifications = enabled; }
    void SetWifiDialog(bool show) { m_WifiDialog = show; }
    void SetNoviceActionDialogShown() { m_NoviceActionDialog = true; }
    void SetVipActionDialogShown() { m_VipActionDialog = true; }
    // Clamp to at most 100, set the sound group "music" / "sound" to it, then store.
    void SetMusicVolume(std::uint16_t volume);
    void SetSoundVolume(std::uint16_t volume);
    // Stores the flag, then switches the current application's screen mode to it.
    void SetFullscreen(bool fullscreen);

    // The document Save writes.
    std::string ToXml() const;

private:
    void WriteTo(mwk::core::CXmlWriter& writer) const;

    std::wstring m_Folder;
    std::uint16_t m_MusicVolume = 100;
    std::uint16_t m_SoundVolume = 100;
    bool m_Fullscreen = true;
    bool m_FirstLaunch = true;
    bool m_Notifications = true;
    bool m_FacebookAutoLogin = false;
    bool m_WifiDialog = true;
    bool m_NoviceActionDialog = false;
    bool m_VipActionDialog = false;
    std::int32_t m_RateMe = 0;
    std::string m_DeviceId;
    std::function<void()> m_OnFirstLaunch;
};

}  // namespace game
