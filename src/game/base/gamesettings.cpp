/*
 * Holds the player's preferences as fields of one object and moves them to and from the attributes
 * of a single XML element. GetInstance only builds the object with its defaults; values come from
 * the file once Load runs, so a first-launch handler has to be in place before that. Load fills
 * the fields directly and leaves the sound groups and the screen mode alone, which only the volume
 * and fullscreen setters change. WriteTo produces the document for both Save and ToXml, and its
 * attribute names must match the keys Load asks for.
 */
#include "src/game/base/gamesettings.h"

#include "engine/core/filemanager.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/core/xmlwriter.h"
#include "sound/openal/audiomanager.h"
#include "src/game/base/readfile.h"
#include "src/game/base/screenmode.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace game {

namespace {

using Key = mwk::core::CSettingsGroup::Key;

// The file says UTF-8, and its reader decodes it as such: a byte that starts no well-formed
// sequence (a device id is outside text) is written as '?', so the file reads back as saved.
std::string WellFormedUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        // The lead byte alone fixes the sequence length. Continuation bytes (0x80 to 0xBF), 0xC0
        // and 0xC1 (which could only begin overlong forms) and everything above 0xF4 get 0,
        // meaning no valid start.
        std::size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                           : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // The size check comes first because the loop below reads up to length - 1 bytes past i; a
        // sequence cut off by the end of the text fails here without those reads.
        bool ok = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) ok = (byte(i + k) & 0xC0) == 0x80;
        if (ok && length >= 3) {
            const unsigned char next = byte(i + 1);
            if (c == 0xE0) ok = next >= 0xA0;        // overlong
            else if (c == 0xED) ok = next < 0xA0;    // surrogates
            else if (c == 0xF0) ok = next >= 0x90;   // overlong
            else if (c == 0xF4) ok = next < 0x90;    // past U+10FFFF
        }
        // Only one byte is given up, so the bytes after it are examined again as possible starts:
        // 0xE2 followed by "A" becomes "?A", and the "A" is not lost.
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// A decimal number into `field`; an empty text is 0. Anything else (letters, a number the
// field cannot hold) keeps the field and is logged.
template <class T>
void ReadNumber(const mwk::core::CSettingsGroup& group, const char* key, T& field) {
    const mwk::core::CSettingsGroup::CKeyValue* entry = group.FindKeyValue(Key(key));
    if (!entry) return;
    const std::string& text = entry->GetValue();
    if (text.empty()) {
        field = 0;
        return;
    }
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // The whole text must be consumed, so "12px" is refused, as are a leading space or plus sign,
    // which from_chars does not accept. Parsing into a long long first lets the range check see
    // the real number: for a 16-bit unsigned field, 70000 and -1 are refused here instead of
    // wrapping in the cast below.
    if (error != std::errc() || at != end || value < std::numeric_limits<T>::min() ||
        value > std::numeric_limits<T>::max()) {
        mwk::core::CLog::Instance()->LogMessage("settings", 3, "settings.xml: \"%s\" is not a number: \"%s\"", key,
                                                text.c_str());
        return;
    }
    field = static_cast<T>(value);
}

// Only the exact text "true" gives true; "1", "TRUE" or an empty value give false. An absent key
// leaves the field as it was.
void ReadBool(const mwk::core::CSettingsGroup& group, const char* key, bool& field) {
    if (const mwk::core::CSettingsGroup::CKeyValue* entry = group.FindKeyValue(Key(key)))
        field = entry->GetValue() == "true";
}

const char* BoolText(bool value) { return value ? "true" : "false"; }

// Without an audio manager nothing is set here, yet the calling setter still stores its value.
void SetGroupVolume(const char* group, std::uint16_t volume) {
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance())
        audio->SetGroupVolume(mwk::sound::CFixedString88(group), static_cast<float>(volume));
}

}  // namespace

namespace {
// GetInstance and Release share this one pointer by reference, so the null that Release writes is
// what makes the next GetInstance build a new object.
CGameSettings*& instanceSlot() {
    static CGameSettings* instance = nullptr;
    return instance;
}
}  // namespace

CGameSettings* CGameSettings::GetInstance() {
    CGameSettings*& instance = instanceSlot();
    if (!instance) {
        std::wstring& folder = mwk::core::CGameDescription::GetInstance()->m_UserDataFolder;
        std::replace(folder.begin(), folder.end(), L'\\', L'/');
        instance = new CGameSettings(folder);
    }
    return instance;
}

// Values changed since the last Save are lost, since destruction writes nothing. A call with no
// instance has no effect, because deleting null does nothing.
void CGameSettings::Release() {
    delete instanceSlot();
    instanceSlot() = nullptr;
}

CGameSettings::CGameSettings(const std::wstring& folder) : m_Folder(folder) {
    if (m_Folder.empty()) {
        // No user folder (no game description): never a file at the root or in the current folder.
        mwk::core::CLog::Instance()->LogMessage("settings", 2, "no user data folder: the settings stay in memory");
        return;
    }
    mwk::core::CFileManager* files = mwk::core::CFileManager::GetInstance();
    if (!files->IsDirectory(m_Folder)) {
        files->CreateDirectoryTree(m_Folder);
        // Logs only: data folders keep their default rights.
        std::wstring path = m_Folder;
        // Reached only for a folder that was just created; the rights of an existing folder are
        // not touched. The call gets a local copy, so m_Folder stays as it is.
        files->GrantEveryoneAccess(path, false);
    }
}

std::wstring CGameSettings::GetFilePath() const { return m_Folder.empty() ? std::wstring() : m_Folder + L"/settings.xml"; }

void CGameSettings::Load() {
    mwk::core::CSettingsGroupPtr document = mwk::core::CSettingsGroup::Create();
    // With no folder the document stays empty: the readers below find no keys and the number and
    // flag fields keep their values.
    if (!m_Folder.empty()) LoadSmallXmlFile(*document, GetFilePath(), kMaxFileBytes);
    const mwk::core::CSettingsGroupPtr root = document->GetFirstChild();
    ReadNumber(*root, "music_volume", m_MusicVolume);
    ReadNumber(*root, "sound_volume", m_SoundVolume);
    ReadBool(*root, "fullscreen", m_Fullscreen);
    ReadBool(*root, "first_launch", m_FirstLaunch);
    ReadBool(*root, "notifications", m_Notifications);
    ReadBool(*root, "facebook_autologin", m_FacebookAutoLogin);
    ReadBool(*root, "wifi_dialog", m_WifiDialog);
    ReadBool(*root, "novice_action_dialog", m_NoviceActionDialog);
    ReadBool(*root, "vip_action_dialog", m_VipActionDialog);
    ReadNumber(*root, "rate_me", m_RateMe);
    m_DeviceId = root->GetString(Key("device_id"));

    if (m_FirstLaunch) {
        // Saved at once, so the installation is reported only once.
        m_FirstLaunch = false;
        // The flag is already cleared, so the handler sees IsFirstLaunch() as false, and any
        // setting it changes goes out with the Save that follows. Without a folder that Save
        // writes nothing, so a newly built object counts as a first launch again.
        if (m_OnFirstLaunch) m_OnFirstLaunch();
        Save();
    }
}

// Numbers go out as plain decimals and flags as "true" or "false", the forms ReadNumber and
// ReadBool accept. An attribute renamed here but not in Load would read as absent, and the field
// would silently keep its default.
void CGameSettings::WriteTo(mwk::core::CXmlWriter& writer) const {
    mwk::core::CXmlWriter::CElement element(writer, "GameSettings");
    element.AddAttribute("music_volume", std::to_string(m_MusicVolume).c_str());
    element.AddAttribute("sound_volume", std::to_string(m_SoundVolume).c_str());
    element.AddAttribute("fullscreen", BoolText(m_Fullscreen));
    element.AddAttribute("first_launch", BoolText(m_FirstLaunch));
    element.AddAttribute("notifications", BoolText(m_Notifications));
    element.AddAttribute("facebook_autologin", BoolText(m_FacebookAutoLogin));
    element.AddAttribute("wifi_dialog", BoolText(m_WifiDialog));
    element.AddAttribute("novice_action_dialog", BoolText(m_NoviceActionDialog));
    element.AddAttribute("vip_action_dialog", BoolText(m_VipActionDialog));
    element.AddAttribute("rate_me", std::to_string(m_RateMe).c_str());
    element.AddAttribute("device_id", WellFormedUtf8(m_DeviceId).c_str());
    element.Close();
}

std::string CGameSettings::ToXml() const {
    mwk::core::CXmlWriter writer;
    WriteTo(writer);
    return writer.GetText();
}

void CGameSettings::Save() {
    if (m_Folder.empty()) return;
    mwk::core::CXmlWriter writer;
    WriteTo(writer);
    writer.SaveToFile(GetFilePath());
}

void CGameSettings::SetMusicVolume(std::uint16_t volume) {
    // Clamping comes before both uses so that the sound group and the stored field agree: 250
    // becomes 100 in each. The type is unsigned, so no lower bound is needed.
    volume = std::min<std::uint16_t>(volume, 100);
    SetGroupVolume("music", volume);
    m_MusicVolume = volume;
}

void CGameSettings::SetSoundVolume(std::uint16_t volume) {
    volume = std::min<std::uint16_t>(volume, 100);
    SetGroupVolume("sound", volume);
    m_SoundVolume = volume;
}

// The screen mode call is made even when the flag already had this value.
void CGameSettings::SetFullscreen(bool fullscreen) {
    m_Fullscreen = fullscreen;
    SetScreenMode(fullscreen);
}

}  // namespace game
