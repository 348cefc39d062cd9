// The PC social profile: identity from the client-SDK host, the avatar cache, and the fixed
// answers of the social-network operations.
#include "src/game/store/socialprofile.h"

#include "engine/core/textconv.h"
#include "engine/graphics/services.h"
#include "engine/graphics/texture.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/hostlinks.h"
#include "filedownloader/IDownloadManager.h"
#include "kosu/entry.h"
#include "filedownloader/DownloadManager.h"
#include "src/game/store/clientsdk.h"
#include "src/game/base/readfile.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace game {

namespace fs = std::filesystem;

namespace {

// Set by GetInstance and cleared by the destructor of the profile it points to. No lock guards it,
// so creation and release belong on one thread.
CSocialProfile* g_Instance = nullptr;

struct BuiltInAvatar {
    const char* id;
    const char* asset;
};
constexpr BuiltInAvatar kBuiltInAvatars[] = {
    {"fake_1", "avatar_cat"},    {"fake_2", "avatar_dog"},          {"fake_3", "avatar_squir"},
    {"fake_4", "avatar_bear"},   {"fake_5", "avatar_beaver"},       {"fake_6", "avatar_woodpecker"},
    {"fake_7", "avatar_professor"},
};

// Adds a slash only where one is needed: "data" and "tmp" give "data/tmp", "data/" and "tmp" give
// the same, and an empty first part gives "tmp".
std::wstring Join(const std::wstring& first, const std::wstring& second) {
    if (first.empty()) return second;
    if (first.back() == L'/' || first.back() == L'\\') return first + second;
    return first + L"/" + second;
}

// Copies byte by byte, which is right for ASCII only. CachePath passes it a printed number and an
// extension already limited to ASCII.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Whether `path` lies directly in `folder`, after resolving "." , ".." and links.
bool IsInFolder(const std::wstring& path, const std::wstring& folder) {
    // The weakly canonical form also works for a file that does not exist yet, as before the first
    // download. An error counts as outside, and so does a file in a subfolder, because its parent
    // is not the folder itself.
    std::error_code ec;
    const fs::path dir = fs::weakly_canonical(fs::path(folder), ec);
    if (ec) return false;
    const fs::path file = fs::weakly_canonical(fs::path(path), ec);
    if (ec) return false;
    return file.parent_path() == dir && file.has_filename();
}

}  // namespace

const char* BuiltInAvatarAsset(const std::string& avatarId) {
    for (const BuiltInAvatar& entry : kBuiltInAvatars)
        if (avatarId == entry.id) return entry.asset;
    return nullptr;
}

// ---- CSocialProfile -----------------------------------------------------------------------------

CSocialProfile* CSocialProfile::GetInstance() {
    if (!g_Instance) g_Instance = new CSocialProfileWin();
    return g_Instance;
}

CSocialProfile* CSocialProfile::PeekInstance() { return g_Instance; }

// The profile must have been made with new, and the caller must not touch it afterwards. The next
// GetInstance then makes a fresh one.
void CSocialProfile::Release() { delete this; }

CSocialProfile::~CSocialProfile() {
    // A profile built directly with its own links is not the shared one, so its end must leave the
    // pointer alone.
    if (g_Instance == this) g_Instance = nullptr;
}

// ---- CSocialProfileWin --------------------------------------------------------------------------

CSocialProfileWin::CSocialProfileWin(SocialProfileLinks links) : m_Links(std::move(links)) {}

CSocialProfileWin::~CSocialProfileWin() {
    // A download still running is stopped so that its worker does not outlive the profile.
    if (m_Download && !m_Download->IsFinished()) m_Download->Cancel(true);
    m_Download.reset();
    m_FileDownloader.reset();
}

std::wstring CSocialProfileWin::BaseFolder() const {
    return m_Links.baseFolder ? m_Links.baseFolder() : mwk::res::HostCommonDataFolder();
}

// Sets a flag that only GetLoginFlag reports; IsLoggedIn stays false on this platform.
void CSocialProfileWin::Login(int) { m_LoggedIn = true; }
void CSocialProfileWin::Logout() { m_LoggedIn = false; }

std::string CSocialProfileWin::AvatarExtension(const std::string& url) {
    std::size_t start = 0;
    if (StartsWithNoCase(url, "http://")) start = 7;
    else if (StartsWithNoCase(url, "https://")) start = 8;
    else return {};
    std::string rest = url.substr(start);
    // The query goes first, so a slash or dot inside it cannot pass for part of the file name.
    // After the scheme, "host/a/me.JPG?s=1" becomes "host/a/me.JPG", then the segment "me.JPG",
    // and the result is "JPG" with its case kept.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.find('/');
    // Without a slash there is only a host name, whose last dot must not be read as the start of
    // an extension.
    if (slash == std::string::npos) return {};
    const std::string path = rest.substr(slash);
    const std::string segment = path.substr(path.rfind('/') + 1);
    const std::size_t dot = segment.rfind('.');
    if (dot == std::string::npos) return {};
    const std::string ext = segment.substr(dot + 1);
    if (ext.empty() || ext.size() > 5) return {};
    for (char c : ext)
        if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 127) return {};
    return ext;
}

// For user id 42 and "png" this gives avatars/42.png under the base folder. An empty result means
// there is no usable cache name, and callers then neither download nor store. It is also empty
// until Refresh has filled in the user id.
std::wstring CSocialProfileWin::CachePath(const std::string& extension) const {
    if (extension.empty() || m_UserInfo.userId.empty()) return {};
    const std::wstring folder = Join(BaseFolder(), L"avatars");
    const std::wstring path = Join(folder, Widen(m_UserInfo.userId) + L"." + Widen(extension));
    return IsInFolder(path, folder) ? path : std::wstring();
}

// Meant to be called regularly: it drives the start countdown and polls the download, so finishing
// work runs on the caller's thread.
void CSocialProfileWin::Update() {
    if (!m_Started) Refresh();
    if (m_Download && m_Download->IsFinished()) FinishDownload();
}

// Needs a finished download. In any state but Completed it just drops both handles and leaves the
// avatar path as it was.
void CSocialProfileWin::FinishDownload() {
    if (m_Download->GetState() == filedownloader::IDownloadingFile::Completed) {
        const std::string& url = m_Download->GetRequest().url;
        const std::wstring target = CachePath(AvatarExtension(url));
        if (!target.empty()) {
            std::error_code ec;
            // The copy below uses copy_options::none, which reports an error rather than
            // overwrite, so an older picture has to go first.
            fs::remove(fs::path(target), ec);
            // The queue keeps the bytes in its temporary file; the copy in the cache is what
            // counts, so the temporary file goes and cannot be resumed from later.
            kosu::filesystem::Path temp = m_Download->GetTempFilePath();
            temp.ConvertSlashes('/');
            const fs::path downloaded(temp.GetUtf8());
            fs::copy_file(downloaded, fs::path(target), fs::copy_options::none, ec);
            fs::remove(downloaded, ec);
            WriteUrlFile(Join(BaseFolder(), L"avatars"), m_UserInfo.userId, url);
            m_AvatarPath = target;
            // Makes the next GetAvatarImage load from the new path; images already handed out stay
            // valid through their own references.
            m_AvatarImage.reset();
        }
    }
    m_Download.reset();
    m_FileDownloader.reset();
}

void CSocialProfileWin::Refresh() {
    // With a start value of 10, the first nine calls return here and the tenth goes on. Later
    // calls take the counter below zero and return too.
    if (--m_StartCountdown != 0) return;
    vemira::F2PClientSDK* sdk = GetClientSDK();
    if (!sdk || !sdk->IsAvailable()) return;

    m_UserInfo.birthday = sdk->GetBirthdayDate();
    m_UserInfo.spare1.clear();
    m_UserInfo.spare2.clear();
    m_UserInfo.spare3.clear();
    m_UserInfo.filled1 = 1;
    // The longest value, "-2147483648", takes 11 characters and a NUL, so 16 bytes are enough.
    char id[16];
    std::snprintf(id, sizeof(id), "%d", static_cast<std::int32_t>(sdk->GetUserId()));
    m_UserInfo.userId = id;
    m_UserInfo.filled2 = 1;
    m_UserInfo.displayName =
        mwk::core::Utf8ToWide(sdk->GetFirstName() + " " + sdk->GetLastName());
    m_UserInfo.nickName = sdk->GetNickName();

    const std::wstring base = BaseFolder();
    const std::wstring avatars = Join(base, L"avatars");
    const std::wstring tmp = Join(base, L"tmp");
    std::error_code ec;
    // Both folders must exist before the download, since copying a file does not create its target
    // folder. A folder already there is no error.
    fs::create_directories(fs::path(avatars), ec);
    fs::create_directories(fs::path(tmp), ec);

    std::string url;
    if (!IsAvatarStale(avatars, m_UserInfo.userId, url)) {
        m_AvatarPath = CachePath(AvatarExtension(url));
        return;
    }
    // A URL whose file name gives no safe cache name is not fetched at all.
    if (CachePath(AvatarExtension(url)).empty()) return;
    std::shared_ptr<filedownloader::IDownloadManager> downloader;
    if (m_Links.downloader) downloader = m_Links.downloader();
    else if (auto entry = kosu::GetKosu()) downloader = entry->GetFileDownloader(false);
    if (!downloader) return;
    filedownloader::DownloadRequest request;
    request.url = url;
    request.parameters.tempDirectory = kosu::filesystem::Path(tmp.c_str());
    request.parameters.connectTimeout = 0;
    request.parameters.maxBlocksCount = 1;
    request.parameters.confirmCompletion = false;
    m_FileDownloader = downloader;
    m_Download = downloader->QueueDownload(request, nullptr);
    if (!m_Download) m_FileDownloader.reset();
    // Stops Update from calling Refresh again.
    m_Started = true;
}

bool CSocialProfileWin::IsAvatarStale(const std::wstring& folder, const std::string& userId, std::string& url) {
    // The current address is filled in for both results, because Refresh needs it either to name
    // the cached file or to start the download.
    url.clear();
    if (vemira::F2PClientSDK* sdk = GetClientSDK()) url = sdk->GetAvatar("180x180").url;
    std::string stored;
    // An address file longer than any address is stale.
    if (!game::ReadSmallFile(Join(folder, Widen(userId) + L".url"), 8192, stored)) return true;
    // Compares addresses, not pictures: a new picture behind an unchanged address does not count
    // as stale.
    return stored != url;
}

void CSocialProfileWin::WriteUrlFile(const std::wstring& folder, const std::string& userId, const std::string& url) {
    // Binary mode keeps the bytes unchanged for the exact comparison in IsAvatarStale, and
    // truncation removes the tail of a longer old address.
    std::ofstream out(fs::path(Join(folder, Widen(userId) + L".url")), std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(url.data(), static_cast<std::streamsize>(url.size()));
}

// Built-in ids are tried first, then the player's own id; any other id gives null.
SocialImage CSocialProfileWin::GetAvatarImage(const std::string& avatarId) {
    if (avatarId.empty()) return nullptr;
    if (const char* asset = BuiltInAvatarAsset(avatarId)) {
        if (m_Links.builtInImage) return m_Links.builtInImage(asset);
        // The graphics services in force (the factory, once there is one) own their images:
        // a handle that does not own.
        mwk::graphics::CTexture* image = mwk::graphics::GraphicsFactoryServices()->GetImage(mwk::res::CFixedString88(asset));
        if (!image) return nullptr;
        // Sharing ownership with an empty pointer gives a handle that never deletes the image, so
        // it must not be used after the graphics services drop it.
        return SocialImage(SocialImage(), image);
    }
    if (avatarId != m_UserInfo.userId || m_AvatarPath.empty()) return nullptr;
    // Loaded on first request and then kept. A failed load leaves this null, so the next request
    // tries again.
    if (!m_AvatarImage) {
        if (m_Links.loadImage) m_AvatarImage = m_Links.loadImage(m_AvatarPath);
        else m_AvatarImage.reset(mwk::res::LoadTextureFromFile(m_AvatarPath));
    }
    return m_AvatarImage;
}

}  // namespace game
