// The PC social profile against the local client-SDK host (zmq_peer in mode "sdk"), the real
// download queue and an HTTP server on loopback: when the record is filled, the avatar cache
// and its ".url" files, failed and unsafe avatar URLs, the avatar pictures and the fixed
// answers of the social-network operations.
#include "src/game/store/socialprofile.h"

#include "src/game/store/clientsdk.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "GameServer.h"
#include "kosu/entry_impl.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/texture.h"
#include "engine/res/graphicsfactory.h"
#include "filedownloader/IDownloadManager.h"
#include "NginxPeer.h"
#include "ZmqPeer.h"
#include "encoders.h"
#include "game_description_scope.h"
#include "local_peers.h"
#include "test_support.h"
#include "../../../sources/netlib/scripted_server.h"

#include <d3d9/testing.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Drives CSocialProfileWin by calling Update by hand and watches its record, its avatar folder and
// the requests that reach local servers. The SDK host supplies the user and the avatar URL; the
// tenth Update fills the record and may start a download, later ones see it end, and
// GetAvatarImage then loads the cached file. The fixture replaces the base folder and both picture
// loaders but keeps a real download queue. An SdkHost has to be made before the profile is
// stepped, because it points the process-wide SDK channel at its own port.
[[maybe_unused]] const bool g_socialprofile_folders = (mwk_test::UsePrivateDataFolders(), true);

namespace fs = std::filesystem;
using game::CSocialProfileWin;
using game::SocialImage;

// Polls on the calling thread, so done may itself do work such as calling Update. It is asked once
// more after the deadline, so a condition met during the last sleep still counts.
template <class F>
bool WaitFor(F done, int ms = 60000) {  // ms: a guard against a hang
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A missing file reads as an empty string, just like an empty one; tests that must tell them apart
// use fs::exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Png(std::uint32_t w, std::uint32_t h) {
    imagelib_test::PngSpec spec;
    spec.width = w;
    spec.height = h;
    // Four samples per pixel, all 200: a 4 by 3 picture needs 48. The cast comes first so the
    // product is computed in size_t.
    spec.samples.assign(static_cast<std::size_t>(w) * h * 4, 200);
    return imagelib_test::EncodePng(spec);
}

zmq_peer::Mode SdkMode() {
    zmq_peer::Mode m;
    EXPECT_TRUE(zmq_peer::Mode::Parse("sdk", m));
    return m;
}

// The local client-SDK host and a channel to it whose port file lives in a private folder.
struct SdkHost {
    mwk_test::TempDir dir;
    zmq_peer::Peer peer;
    explicit SdkHost(const zmq_peer::SdkOptions& options) : peer(SdkMode(), options) {
        // The port is known only once the peer is up, and the file has to be in place before the
        // channel is pointed at this folder.
        dir.write("VemiraSDKData.bin", std::to_string(peer.port()) + "\n");
        ResetClientSDKForTests(dir.str(), 1000);
    }
    // A destructor's body runs before its members are destroyed, so the channel is reset while the
    // host and its folder still exist.
    ~SdkHost() { ResetClientSDKForTests("", 1000); }
};

// A scripted HTTP server with the avatar files; counts what it serves and can hold an answer
// back until the test lets it go.
struct AvatarServer {
    netlib_test::ScriptedServer server;
    // Atomic because the server's threads count while the test thread reads.
    std::atomic<int> requests{0};
    std::mutex lock;
    std::condition_variable cv;
    // Guarded by lock; the handlers wait on cv until it is false.
    bool held = false;

    AvatarServer() {
        server.Http().Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the wait, so a test can see that a request has arrived while its
            // answer is still held back.
            ++requests;
            {
                std::unique_lock<std::mutex> l(lock);
                // Passes straight through when nothing is held, so tests that never call Hold
                // aren't slowed.
                cv.wait(l, [this] { return !held; });
            }
            // The match covers the path without its leading slash or query, so "/a.jpg?v=../../x"
            // is served as "a.jpg". Names not listed here, such as "gone.jpg", get a 404.
            if (req.matches[1] == "a.jpg") res.set_content("JPEG-BYTES-NEW", "image/jpeg");
            else if (req.matches[1] == "face.png") res.set_content(Png(4, 3), "image/png");
            else res.status = 404;
        });
        EXPECT_TRUE(server.Start());
    }
    // A handler still waiting would keep its server thread from finishing, so answers are let go
    // before the members are destroyed.
    ~AvatarServer() { Release(); }
    // Affects requests that reach the wait after this call, so call it before the profile starts
    // its download.
    void Hold() {
        std::lock_guard<std::mutex> l(lock);
        held = true;
    }
    // Changing the flag under the lock means a handler can't miss the wake-up between its check
    // and its wait.
    void Release() {
        {
            std::lock_guard<std::mutex> l(lock);
            held = false;
        }
        cv.notify_all();
    }
    std::string Url(const std::string& path) const { return server.Url(path); }
};

// Each test gets its own base folder, queue and link functions. A test may replace a link, but
// does so before it builds the profile that takes them.
class SocialProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        downloader = filedownloader::CreateDownloadManager();
        links.baseFolder = [this] { return base.path().wstring(); };
        links.downloader = [this] { return downloader; };
        links.builtInImage = [this](const std::string& asset) {
            assets.push_back(asset);
            // Makes a pointer that isn't null but owns nothing: it holds the address of assets and
            // no deleter ever runs. Tests may compare it but must not use it as a texture.
            return SocialImage(SocialImage(), reinterpret_cast<mwk::graphics::CTexture*>(&assets));
        };
        // Only a file whose content is exactly "good" counts as a picture. Failed tries are
        // recorded too, so loaded.size() counts attempts. The address differs from the one
        // builtInImage gives, which tells the two sources apart.
        links.loadImage = [this](const std::wstring& path) {
            loaded.push_back(path);
            return ReadFile(path) == "good" ? SocialImage(SocialImage(), reinterpret_cast<mwk::graphics::CTexture*>(&loaded))
                                            : SocialImage();
        };
    }

    zmq_peer::SdkOptions Options(const std::string& avatarUrl) {
        zmq_peer::SdkOptions o;
        o.userId = 12345;
        o.firstName = "Ann";
        o.lastName = "Lee";
        o.nickName = "annie";
        o.birthday = "02.03.1990";
        o.avatarUrl = avatarUrl;
        return o;
    }

    static void Step(CSocialProfileWin& profile, int times) {
        for (int i = 0; i < times; ++i) profile.Update();
    }
    // Updates until the avatar download is over.
    static bool Settle(CSocialProfileWin& profile) {
        // Returns true after one Update when no download is running, so a true result alone
        // doesn't show that one took place; tests check IsStarted or the request count as well.
        return WaitFor([&] {
            // Update comes first in each poll, so the profile can act on a finished transfer
            // before it is asked about it.
            profile.Update();
            return !profile.IsDownloading();
        });
    }

    fs::path Avatars() const { return base / "avatars"; }

    mwk_test::TempDir base;
    std::shared_ptr<filedownloader::IDownloadManager> downloader;
    game::SocialProfileLinks links;
    std::vector<std::string> assets;
    std::vector<std::wstring> loaded;
};

TEST_F(SocialProfileTest, TheRecordIsFilledOnTheTenthUpdateOnly) {
    SdkHost host(Options(""));
    CSocialProfileWin profile(links);
    // Nine updates are one short of the one that fills the record.
    Step(profile, 9);
    EXPECT_TRUE(profile.GetUserInfo().userId.empty());
    EXPECT_FALSE(fs::exists(Avatars())) << "nothing is made before the tenth update";
    profile.Update();
    const game::SocialUserInfo info = profile.GetUserInfo();
    EXPECT_EQ(info.userId, "12345");
    EXPECT_EQ(info.displayName, L"Ann Lee");
    EXPECT_EQ(info.nickName, "annie");
    EXPECT_EQ(info.birthday, "02.03.1990");
    EXPECT_EQ(info.filled1, 1);
    EXPECT_EQ(info.filled2, 1);
    // Both folders are made although this user has no avatar URL.
    EXPECT_TRUE(fs::is_directory(Avatars()));
    EXPECT_TRUE(fs::is_directory(base / "tmp"));
    EXPECT_EQ(profile.GetSocialId(), "12345");
    // Further updates leave the record as it was.
    Step(profile, 20);
    EXPECT_EQ(profile.GetUserInfo().userId, "12345");
}

TEST_F(SocialProfileTest, TheUserIdIsPrintedAsASigned32BitNumber) {
    zmq_peer::SdkOptions o = Options("");
    // Above 2147483647, so as a signed 32-bit number it wraps: 3000000000 - 4294967296 =
    // -1294967296.
    o.userId = 3000000000u;
    o.firstName = "Jörg";
    SdkHost host(o);
    CSocialProfileWin profile(links);
    Step(profile, 10);
    EXPECT_EQ(profile.GetUserInfo().userId, "-1294967296");
    // The host's UTF-8 name has become wide text, with the two-byte letter as one character.
    EXPECT_EQ(profile.GetUserInfo().displayName, L"J\u00f6rg Lee");
}

TEST_F(SocialProfileTest, AnUnavailableHostLeavesTheRecordEmptyAndFetchesNothing) {
    AvatarServer web;
    // The avatar URL is one the server would answer, so zero requests means the profile never
    // asked.
    zmq_peer::SdkOptions o = Options(web.Url("/a.jpg"));
    o.available = false;
    SdkHost host(o);
    CSocialProfileWin profile(links);
    // Three times the updates a working host needs.
    Step(profile, 30);
    EXPECT_TRUE(profile.GetUserInfo().userId.empty());
    EXPECT_EQ(profile.GetUserInfo().filled1, 0);
    EXPECT_FALSE(fs::exists(Avatars()));
    EXPECT_FALSE(profile.IsDownloading());
    EXPECT_EQ(web.requests.load(), 0);
    EXPECT_EQ(profile.GetAvatarImage("12345"), nullptr);
}

TEST_F(SocialProfileTest, AMatchingUrlFileUsesTheCachedPictureWithoutADownload) {
    AvatarServer web;
    const std::string url = web.Url("/a.jpg");
    // The file's text equals the host's URL exactly, which makes the picture beside it current.
    base.write("avatars/12345.url", url);
    base.write("avatars/12345.jpg", "OLD");
    SdkHost host(Options(url));
    CSocialProfileWin profile(links);
    Step(profile, 10);
    EXPECT_FALSE(profile.IsDownloading());
    EXPECT_EQ(fs::path(profile.GetAvatarPath()), Avatars() / "12345.jpg");
    Step(profile, 10);
    EXPECT_EQ(web.requests.load(), 0);
    // The server would have sent other bytes, so "OLD" proves the cached file was kept.
    EXPECT_EQ(ReadFile(Avatars() / "12345.jpg"), "OLD");
}

TEST_F(SocialProfileTest, AMissingOrDifferentUrlFileDownloadsOnceAndReplacesThePicture) {
    // The empty entry means that no ".url" file is written; the other stands for a picture fetched
    // from a different address.
    for (const char* stored : {"", "http://elsewhere/old.jpg"}) {
        SCOPED_TRACE(stored);
        mwk_test::TempDir fresh;
        // Points the profile at this round's folder, so the files of the first round can't serve
        // the second.
        links.baseFolder = [&] { return fresh.path().wstring(); };
        if (*stored) fresh.write("avatars/12345.url", stored);
        fresh.write("avatars/12345.jpg", "OLD");
        AvatarServer web;
        const std::string url = web.Url("/a.jpg");
        SdkHost host(Options(url));
        CSocialProfileWin profile(links);
        Step(profile, 10);
        EXPECT_TRUE(profile.IsStarted());
        ASSERT_TRUE(Settle(profile));
        // Extra updates after the end give a second download the chance to start; the count of 1
        // shows that none does.
        Step(profile, 20);
        EXPECT_EQ(web.requests.load(), 1);
        EXPECT_EQ(ReadFile(fresh / "avatars/12345.jpg"), "JPEG-BYTES-NEW");
        EXPECT_EQ(ReadFile(fresh / "avatars/12345.url"), url) << "the URL's bytes only";
        EXPECT_EQ(fs::path(profile.GetAvatarPath()), fresh / "avatars/12345.jpg");
    }
}

TEST_F(SocialProfileTest, AFailedDownloadIsReleasedAndNeitherRetriedNorDeletesAnything) {
    AvatarServer web;
    base.write("avatars/12345.url", "http://elsewhere/old.jpg");
    base.write("avatars/12345.jpg", "OLD");
    // The server answers this name with 404.
    SdkHost host(Options(web.Url("/gone.jpg")));
    CSocialProfileWin profile(links);
    Step(profile, 10);
    ASSERT_TRUE(Settle(profile));
    Step(profile, 30);
    EXPECT_EQ(web.requests.load(), 1);
    // Still true after the failure, while the request count stays at 1 over thirty more updates.
    EXPECT_TRUE(profile.IsStarted());
    // The old picture is on disk, but its ".url" names another address, so it isn't offered as the
    // avatar.
    EXPECT_TRUE(profile.GetAvatarPath().empty());
    EXPECT_EQ(ReadFile(Avatars() / "12345.jpg"), "OLD");
    EXPECT_EQ(ReadFile(Avatars() / "12345.url"), "http://elsewhere/old.jpg");
    EXPECT_EQ(profile.GetAvatarImage("12345"), nullptr);
}

TEST_F(SocialProfileTest, UnsafeOrUnusableAvatarUrlsStartNoDownloadAndTouchNothing) {
    AvatarServer web;
    const std::string port = std::to_string(web.server.Port());
    struct Case {
        // In the first URL the text after the last dot is "/f", which is no plain extension, so
        // nothing is fetched. In the last one the dots and slashes sit in the query, which is
        // dropped before the extension is looked for.
        std::string url;
        bool fetched;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/x.j/../../../f", false},
        {"file:///etc/hosts", false},
        {"", false},
        {"http://127.0.0.1:" + port + "/a.jpg?v=../../x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        mwk_test::TempDir fresh;
        // The base lies one level below the watched folder, so a path that climbed out of it would
        // show up in fresh.
        links.baseFolder = [&] { return (fresh / "base").wstring(); };
        fresh.write("f", "KEEP");
        fresh.write("base/f", "KEEP");
        fresh.write("base/avatars/12345.url", "http://elsewhere/old.jpg");
        fresh.write("base/avatars/12345.jpg", "OLD");
        // All rounds share one server, so each compares the growth of the count and not the count
        // itself.
        const int before = web.requests.load();
        SdkHost host(Options(c.url));
        CSocialProfileWin profile(links);
        Step(profile, 10);
        // For URLs that are refused this ends after one update, with nothing to wait for.
        ASSERT_TRUE(Settle(profile));
        EXPECT_EQ(web.requests.load() - before, c.fetched ? 1 : 0);
        EXPECT_EQ(ReadFile(fresh / "f"), "KEEP");
        EXPECT_EQ(ReadFile(fresh / "base/f"), "KEEP");
        EXPECT_FALSE(fs::exists(fresh / "x"));
        EXPECT_FALSE(fs::exists(fresh / "base/x"));
        if (c.fetched) {
            EXPECT_EQ(ReadFile(fresh / "base/avatars/12345.jpg"), "JPEG-BYTES-NEW");
            // The stored text is the whole URL with its query, though the extension came from the
            // path alone.
            EXPECT_EQ(ReadFile(fresh / "base/avatars/12345.url"), c.url);
        } else {
            EXPECT_FALSE(profile.IsStarted());
            EXPECT_EQ(ReadFile(fresh / "base/avatars/12345.jpg"), "OLD");
            EXPECT_EQ(ReadFile(fresh / "base/avatars/12345.url"), "http://elsewhere/old.jpg");
        }
    }
}

TEST(SocialProfileUrls, TheCachedExtensionIsAPlainNameAfterTheLastDot) {
    struct Case {
        const char* url;
        const char* ext;
    } cases[] = {
        {"http://h/a.jpg", "jpg"},          {"HTTPS://h/p/b.JPEG?x=1#f", "JPEG"}, {"http://h/a.b.png", "png"},
        {"http://h/a.jpg?v=../../x", "jpg"}, {"http://h/x.j/../../../f", ""},     {"http://h/a.jpeg12", ""},
        {"http://h/a.", ""},                 {"http://h/a", ""},                  {"http://h.com", ""},
        {"ftp://h/a.jpg", ""},               {"file:///etc/hosts", ""},           {"", ""},
        {"http://h/a.j%2F", ""},             {"http://h/a.j\\x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CSocialProfileWin::AvatarExtension(c.url), c.ext) << c.url;
}

TEST_F(SocialProfileTest, BuiltInAvatarsAnswerWhateverTheSdkState) {
    // No SDK host is set up and Update is never called, so these answers can't depend on the
    // record.
    CSocialProfileWin profile(links);
    // The record's own userId is still empty here, and an empty id must not pass for the player's.
    EXPECT_EQ(profile.GetAvatarImage(""), nullptr);
    const char* ids[] = {"fake_1", "fake_2", "fake_3", "fake_4", "fake_5", "fake_6", "fake_7"};
    for (const char* id : ids) EXPECT_NE(profile.GetAvatarImage(id), nullptr) << id;
    // The ids map to the assets by number, one request each, in the order they were asked for.
    EXPECT_EQ(assets, (std::vector<std::string>{"avatar_cat", "avatar_dog", "avatar_squir", "avatar_bear",
                                                "avatar_beaver", "avatar_woodpecker", "avatar_professor"}));
    EXPECT_EQ(profile.GetAvatarImage("fake_8"), nullptr);
    EXPECT_EQ(profile.GetAvatarImage("other"), nullptr);
    EXPECT_EQ(profile.GetAvatarImage(""), nullptr);
    // Still seven: unknown and empty ids ask for no asset, and none of them falls back to loading
    // a file.
    EXPECT_EQ(assets.size(), 7u);
    EXPECT_TRUE(loaded.empty());
}

TEST_F(SocialProfileTest, TheOwnAvatarAppearsAfterItsDownloadAndIsLoadedOnce) {
    AvatarServer web;
    // Held before the first update, so the download can't finish before the test has looked at it.
    web.Hold();
    SdkHost host(Options(web.Url("/a.jpg")));
    CSocialProfileWin profile(links);
    Step(profile, 10);
    // Once the server has counted the request, the transfer is under way and stays stuck until
    // Release.
    ASSERT_TRUE(WaitFor([&] { return web.requests.load() == 1; }));
    Step(profile, 5);
    EXPECT_TRUE(profile.IsDownloading());
    EXPECT_EQ(profile.GetAvatarImage("12345"), nullptr) << "nothing while downloading";
    EXPECT_TRUE(loaded.empty());
    web.Release();
    ASSERT_TRUE(Settle(profile));
    // The served bytes are no picture: null, and the next request tries the file again.
    EXPECT_EQ(profile.GetAvatarImage("12345"), nullptr);
    // The failed try counts as one load.
    EXPECT_EQ(loaded.size(), 1u);
    // Replaces the cached file with the text that the fixture's loader accepts as a picture.
    base.write("avatars/12345.jpg", "good");
    const SocialImage image = profile.GetAvatarImage("12345");
    EXPECT_NE(image, nullptr);
    EXPECT_EQ(profile.GetAvatarImage("12345"), image);
    // One failed try and one good one; the request after that got the held picture without
    // touching the file.
    EXPECT_EQ(loaded.size(), 2u) << "held once loaded";
    EXPECT_EQ(profile.GetAvatarImage("54321"), nullptr) << "another player's id";
    // The address of assets shows that a built-in id still goes to the built-in source when the
    // player's own picture is loaded.
    EXPECT_EQ(profile.GetAvatarImage("fake_2"), SocialImage(SocialImage(), reinterpret_cast<mwk::graphics::CTexture*>(&assets)));
}

TEST(SocialProfilePc, TheSocialNetworkOperationsHaveFixedAnswers) {
    mwk_test::TempDir base;
    game::SocialProfileLinks links;
    // Only the base folder is linked, which is enough because this test never calls Update or asks
    // for a picture.
    links.baseFolder = [&] { return base.path().wstring(); };
    CSocialProfileWin profile(links);
    game::CSocialProfile& social = profile;
    bool called = false;
    // The callback isn't run at all, not even with false, so a caller must not wait for it.
    social.SendFriendsRequest("t", "m", {"1", "2"}, [&](bool) { called = true; });
    social.Share(1, 2, true);
    social.AskFriendsForResource(3);
    social.ShareHouse(1);
    social.OnLevelStarted(4);
    social.OnLevelCompleted(4);
    social.OnFirstLaunch();
    social.InviteFriends();
    std::vector<std::string> friends;
    social.GetFriendIds(friends);
    EXPECT_FALSE(called);
    EXPECT_TRUE(friends.empty());
    EXPECT_FALSE(social.IsLoggedIn());
    EXPECT_FALSE(social.IsSocialNetworkAvailable());
    EXPECT_FALSE(social.CanShare());
    EXPECT_EQ(social.GetLoginState(), 0);
    EXPECT_EQ(social.GetNameById("12345"), "");
    EXPECT_EQ(social.GetFriendById("12345"), nullptr);
    // Login only sets a flag, which IsLoggedIn doesn't read; Logout clears it again.
    social.Login(0);
    EXPECT_TRUE(profile.GetLoginFlag());
    EXPECT_FALSE(social.IsLoggedIn()) << "the flag is not the answer";
    social.Logout();
    EXPECT_FALSE(profile.GetLoginFlag());
}

TEST(SocialProfileInstance, GetInstanceMakesOneProfileAndReleaseForgetsIt) {
    // Needs a process in which no profile is left over, so a test that calls GetInstance has to
    // release what it made.
    EXPECT_EQ(game::CSocialProfile::PeekInstance(), nullptr);
    game::CSocialProfile* first = game::CSocialProfile::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(game::CSocialProfile::GetInstance(), first);
    EXPECT_NE(dynamic_cast<CSocialProfileWin*>(first), nullptr);
    first->Release();
    // PeekInstance never makes a profile, so it can show that the shared one is gone.
    EXPECT_EQ(game::CSocialProfile::PeekInstance(), nullptr);
}

// The whole road: the local SDK host names a PNG on nginx, the real download queue fetches it
// and the graphics factory decodes the cached copy.
TEST(SocialProfileEndToEnd, TheAvatarComesFromNginxOnceAndIsDecodedFromTheCache) {
    if (mwk_tools::NginxPeer::FindBinary().empty()) GTEST_SKIP() << "nginx is not installed";
    // Separate folders for what nginx serves, for its working files and for the avatar cache.
    mwk_test::TempDir root, work, base;
    // Unequal sides would reveal swapped width and height; the bytes are kept to compare with the
    // cached file.
    const std::string png = Png(5, 4);
    root.write("pics/face.png", png);
    mwk_tools::NginxPeer::Options options;
    options.root = root.str();
    options.workDir = work.str();
    options.accessLog = true;
    mwk_tools::NginxPeer nginx(options);
    ASSERT_TRUE(nginx.IsRunning()) << nginx.Error();

    namespace t9 = compat::d3d9::testing;
    t9::ResetHooks();
    // The handle is a number cast to HWND, with no window behind it. The device comes before the
    // factory that decodes pictures on it.
    ASSERT_TRUE(mwk::graphics::CD3D9Device::Instance()->CreateOrReset(
        reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5152)), 64, 48, true));
    auto factory = std::make_unique<mwk::res::CGraphicsFactory>();

    // The picture loaders are left unset, unlike in the fixture, so the profile loads the file in
    // its own way.
    game::SocialProfileLinks links;
    links.baseFolder = [&] { return base.path().wstring(); };
    auto queue = filedownloader::CreateDownloadManager();
    links.downloader = [&] { return queue; };
    // The local client-SDK host program, as the game meets it.
    mwk_test::TempDir peersDir;
    mwk_test::LocalPeersOptions peerOptions;
    // Only the SDK host is needed from the local peers here.
    peerOptions.startServer = false;
    peerOptions.sdkArgs = {"--user-id", "12345", "--avatar-url", nginx.BaseUrl() + "/pics/face.png"};
    mwk_test::LocalPeers peers(peersDir.path(), peerOptions);
    std::string peerError;
    ASSERT_TRUE(peers.Start(&peerError)) << peerError;
    // Uses the folder that was handed to LocalPeers, after its host has started.
    ResetClientSDKForTests(peersDir.str(), 1000);
    {
        // The block ends this profile, so the next one has nothing to go by but the files on disk.
        CSocialProfileWin profile(links);
        for (int i = 0; i < 10; ++i) profile.Update();
        ASSERT_TRUE(profile.IsDownloading());
        ASSERT_TRUE(WaitFor([&] {
            profile.Update();
            return !profile.IsDownloading();
        }));
        EXPECT_EQ(ReadFile(base / "avatars/12345.png"), png);
        SocialImage image = profile.GetAvatarImage("12345");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), 5);
        EXPECT_EQ(image->GetHeight(), 4);
        // nginx logs a request after answering it, so the entry can appear later than the
        // downloaded file.
        ASSERT_TRUE(WaitFor([&] { return nginx.Requests().size() == 1; }));
        EXPECT_EQ(nginx.Requests()[0].uri, "/pics/face.png");
        EXPECT_EQ(nginx.Requests()[0].status, 200);
    }
    {
        // Same links and same folder: the ".url" file written by the first run matches, so twenty
        // updates start no download.
        CSocialProfileWin again(links);
        for (int i = 0; i < 20; ++i) again.Update();
        EXPECT_FALSE(again.IsStarted());
        EXPECT_NE(again.GetAvatarImage("12345"), nullptr);
    }
    EXPECT_EQ(nginx.Requests().size(), 1u) << "the second run sends nginx nothing";
    ResetClientSDKForTests("", 1000);
    // The pictures went with the blocks above; the factory goes next and the device last.
    factory.reset();
    mwk::graphics::CD3D9Device::Instance()->Release(false);
    t9::ResetHooks();
}

// The server profile reports the filled record's id as the social login information.
TEST(SocialProfileServer, TheServerProfileSendsTheRecordsIdOnceTheRecordIsFilled) {
    mwk_test::TempDir dir;
    game_server::Options so;
    so.dataDir = mwk_test::sourceDir() / "data";
    so.signingValue = "00000000000000000000000000000001";
    so.logEventToken = "t";
    game_server::GameServer server(so);
    ASSERT_TRUE(server.Start());
    // The signing key given to the game is the same value the server was started with.
    dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings company=\"c\" product=\"p\" network_profile_url_ad=\"127.0.0.1:" +
                              std::to_string(server.Port()) + "\" network_profile_sig_key=\"" + so.signingValue + "\"/>");
    const fs::path oldCwd = fs::current_path();
    // The game description is read from the current folder, so the test moves to where game.xml
    // lies.
    fs::current_path(dir.path());
    zmq_peer::SdkOptions sdk;
    sdk.userId = 12345;
    {
        mwk_test::ScopedGameDescription description;  // this test's server, not an earlier one's
        SdkHost host(sdk);
        game::CSocialProfile* social = game::CSocialProfile::GetInstance();
        // Fills the record before the server profile is made, so the id is there to be sent.
        for (int i = 0; i < 10; ++i) social->Update();
        ASSERT_EQ(social->GetSocialId(), "12345");
        kosu::detail::CreateKosu();
        auto* profile = game::CNetworkProfile::GetInstance();
        // Neither object has a thread of its own here: both need Update to make progress. At 1000
        // rounds of 5 ms it gives up after about five seconds.
        auto pump = [&](auto done) {
            for (int i = 0; i < 1000 && !done(); ++i) {
                game::CNetworkClient::GetInstance()->Update();
                profile->Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return done();
        };
        ASSERT_TRUE(pump([&] { return profile->IsReady(); }));
        // Waits for the first command 11 to arrive; the loop below relies on there being at least
        // one.
        ASSERT_TRUE(pump([&] {
            for (const auto& c : server.Commands())
                if (c["cmd"] == 11) return true;
            return false;
        }));
        // Goes through each command 11 received, so a repeated one must carry the same id.
        for (const auto& c : server.Commands()) {
            if (c["cmd"] != 11) continue;
            EXPECT_EQ(c["data"]["type"].asString(), "facebook");
            EXPECT_EQ(c["data"]["value"].asString(), "12345");
        }
        EXPECT_FALSE(profile->GetFlag(game::CNetworkProfile::FlagFriendList)) << "version 0 is the stored one";
        // Taken down in this order while the server and the description are still alive: profile,
        // client, kosu, then the social profile, which later tests expect to find gone.
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        kosu::DestroyKosu();
        social->Release();
    }
    // Moves out of the temporary folder before dir is destroyed at the end of the test.
    fs::current_path(oldCwd);
}

}  // namespace
