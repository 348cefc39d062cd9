// The player's social identity: name, id and avatar picture, taken from the client-SDK host
// on the PC edition, with the avatar cached on disk under the common data folder and the
// fake players' pictures served from the game's own images. The social-network operations
// (login, invitations, sharing) have fixed answers here because the platform offers none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mwk::graphics {
class CTexture;
}
namespace filedownloader {
class IDownloadManager;
class IDownloadingFile;
}  // namespace filedownloader

namespace game {

struct SocialUserInfo {
    std::string userId;        // the SDK user id printed with "%d"
    std::wstring displayName;  // first name, a space, last name
    std::string nickName;
    std::string spare1;
    std::string spare2;
    std::string birthday;
    std::string spare3;
    std::uint8_t filled1 = 0;
    std::uint8_t filled2 = 0;
};

using SocialImage = std::shared_ptr<mwk::graphics::CTexture>;

class CSocialProfile {
public:
    static CSocialProfile* GetInstance();
    // The live profile or null; never creates one.
    static CSocialProfile* PeekInstance();

    virtual void Release();
    virtual void Update() = 0;
    virtual bool IsLoggedIn() { return false; }
    virtual bool IsSocialNetworkAvailable() { return true; }
    virtual void Login(int mode) = 0;
    virtual void Logout() = 0;
    virtual SocialUserInfo GetUserInfo() = 0;
    virtual std::string GetNameById(const std::string& id) = 0;
    virtual const void* GetFriendById(const std::string& id) = 0;
    virtual void GetFriendIds(std::vector<std::string>& out) = 0;
    virtual void OnFirstLaunch() {}
    virtual void Share(int mission, int level, bool won) = 0;
    virtual void AskFriendsForResource(int resource) = 0;
    virtual void ShareHouse(int houseIndex) = 0;
    virtual void OnLevelStarted(int level) = 0;
    virtual void OnLevelCompleted(int level) = 0;
    virtual std::int32_t GetLoginState() = 0;
    virtual SocialImage GetAvatarImage(const std::string& avatarId) = 0;
    virtual void InviteFriends() {}
    virtual void SendFriendsRequest(std::string title, std::string message, std::vector<std::string> friendIds,
                                    std::function<void(bool)> done) = 0;
    virtual ~CSocialProfile();
    virtual bool CanShare() = 0;
    // The record's user id text.
    std::string GetSocialId() { return GetUserInfo().userId; }

protected:
    CSocialProfile() = default;
    CSocialProfile(const CSocialProfile&) = delete;
    CSocialProfile& operator=(const CSocialProfile&) = delete;
};

// What the PC profile takes from its surroundings; an empty member uses the program's own
// (the common data folder, the platform entry's file downloader, the graphics factory).
struct SocialProfileLinks {
    std::function<std::wstring()> baseFolder;
    std::function<std::shared_ptr<filedownloader::IDownloadManager>()> downloader;
    std::function<SocialImage(const std::string& assetId)> builtInImage;
    std::function<SocialImage(const std::wstring& path)> loadImage;
};

class CSocialProfileWin : public CSocialProfile {
public:
    static constexpr int kStartCountdown = 10;

    explicit CSocialProfileWin(SocialProfileLinks links = {});
    ~CSocialProfileWin() override;

    void Update() override;
    bool IsLoggedIn() override { return false; }
    bool IsSocialNetworkAvailable() override { return false; }
    void Login(int mode) override;
    void Logout() override;
    SocialUserInfo GetUserInfo() override { return m_UserInfo; }
    std::string GetNameById(const std::string&) override { return {}; }
    const void* GetFriendById(const std::string&) override { return nullptr; }
    void GetFriendIds(std::vector<std::string>&) override {}
    void Share(int, int, bool) override {}
    void AskFriendsForResource(int) override {}
    void ShareHouse(int) override {}
    void OnLevelStarted(int) override {}
    void OnLevelCompleted(int) override {}
    std::int32_t GetLoginState() override { return 0; }
    SocialImage GetAvatarImage(const std::string& avatarId) override;
    void SendFriendsRequest(std::string, std::string, std::vector<std::string>, std::function<void(bool)>) override {}
    bool CanShare() override { return false; }

    void Refresh();
    // Whether the cached picture of `userId` in `folder` came from another URL than the one
    // the SDK host gives now (or has no ".url" file); `url` gets the current URL.
    bool IsAvatarStale(const std::wstring& folder, const std::string& userId, std::string& url);
    static void WriteUrlFile(const std::wstring& folder, const std::string& userId, const std::string& url);

    // The extension of a picture URL's file name, or empty when the URL is not http(s) or its
    // file name has no plain extension of 1 to 5 letters or digits.
    static std::string AvatarExtension(const std::string& url);

    bool GetLoginFlag() const { return m_LoggedIn; }
    bool IsStarted() const { return m_Started; }
    const std::wstring& GetAvatarPath() const { return m_AvatarPath; }
    bool IsDownloading() const { return m_Download != nullptr; }
    std::wstring BaseFolder() const;

private:
    void FinishDownload();
    // base/avatars/<id>.<ext>, or empty when that would leave the avatars folder.
    std::wstring CachePath(const std::string& extension) const;

    SocialProfileLinks m_Links;
    bool m_LoggedIn = false;
    bool m_Started = false;
    int m_StartCountdown = kStartCountdown;
    std::wstring m_AvatarPath;
    std::shared_ptr<filedownloader::IDownloadManager> m_FileDownloader;
    std::shared_ptr<filedownloader::IDownloadingFile> m_Download;
    SocialImage m_AvatarImage;
    SocialUserInfo m_UserInfo;
};

// The built-in picture of a fake player's avatar id, or null for any other id.
const char* BuiltInAvatarAsset(const std::string& avatarId);

}  // namespace game
