// Every file the game reads, planted as a FIFO, a link to /dev/zero and a 5 GiB (sparse)
// file: each reader gives up at once with its answer for an unusable file, never waits on
// the FIFO and never reads without end.
#include "src/game/base/gamesettings.h"
#include "src/game/base/readfile.h"
#include "src/game/store/clientsdk.h"
#include "src/game/store/purchaseitem.h"
#include "src/game/store/socialprofile.h"

#include "engine/core/gamedescription.h"
#include "engine/core/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>

namespace {

[[maybe_unused]] const bool g_gamefiles_folders = (mwk_test::UsePrivateDataFolders(), true);

enum class Planted { Fifo, LinkToZero, Huge };

const char* NameOf(Planted kind) {
    switch (kind) {
    case Planted::Fifo: return "a FIFO";
    case Planted::LinkToZero: return "a link to /dev/zero";
    case Planted::Huge: return "a 5 GiB file";
    }
    return "";
}

void Plant(const std::filesystem::path& path, Planted kind) {
    std::filesystem::create_directories(path.parent_path());
    switch (kind) {
    case Planted::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Planted::LinkToZero: std::filesystem::create_symlink("/dev/zero", path); break;
    case Planted::Huge: {
        std::ofstream(path).put('<');
        std::filesystem::resize_file(path, 5ull << 30);
        break;
    }
    }
}

// Runs the reader with a deadline; a reader stuck on a FIFO is let go by opening its other end.
template <class T>
T Within(const std::filesystem::path& planted, std::function<T()> reader) {
    auto result = std::async(std::launch::async, reader);
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the reader waits on " << planted;
        int fd = ::open(planted.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    return result.get();
}

std::wstring Wide(const std::filesystem::path& p) { return p.wstring(); }

}  // namespace

TEST(GameFiles, AFifoALinkToDevZeroOrAHugeFileIsRefusedByEveryReader) {
    for (Planted kind : {Planted::Fifo, Planted::LinkToZero, Planted::Huge}) {
        SCOPED_TRACE(NameOf(kind));
        mwk_test::TempDir dir;
        std::filesystem::current_path(dir.path());

        // The client-SDK host's port file in the program folder.
        Plant(dir / "VemiraSDKData.bin", kind);
        EXPECT_EQ(Within<int>(dir / "VemiraSDKData.bin", [&] { return ReadClientSDKPort(dir.str()); }), 5555);

        // The player's settings: the defaults stand.
        Plant(dir / "user/settings.xml", kind);
        game::CGameSettings settings(Wide(dir / "user"));
        settings.SetNotificationsEnabled(false);
        Within<int>(dir / "user/settings.xml", [&] {
            settings.Load();
            return 0;
        });
        EXPECT_FALSE(settings.IsNotificationsEnabled()) << "nothing was read over the value";

        // A saved purchase.
        Plant(dir / "purchases/order1.purchase_save", kind);
        purchase::CPurchaseItem item("gems", {{purchase::kAttributeKeys[purchase::PurchaseId], "order1"}});
        EXPECT_FALSE(Within<bool>(dir / "purchases/order1.purchase_save",
                                  [&] { return item.Load((dir / "purchases").string()); }));

        // The avatar's cached address: stale, so it is fetched again.
        Plant(dir / "avatars/77.url", kind);
        game::CSocialProfileWin social;
        std::string url;
        ResetClientSDKForTests(dir.str(), 200);  // the port file above: nobody answers
        EXPECT_TRUE(Within<bool>(dir / "avatars/77.url",
                                 [&] { return social.IsAvatarStale(Wide(dir / "avatars"), "77", url); }));

        // The configuration and the billing catalogue among the game files.
        for (const char* name : {"project/config.xml", "project/billing.xml"}) {
            Plant(dir / name, kind);
            mwk::core::CSettingsGroup tree;
            EXPECT_FALSE(Within<bool>(dir / name, [&] {
                return game::LoadSmallXmlGameFile(tree, Wide(name), 4u << 20);
            })) << name;
        }
        ResetClientSDKForTests("", 1000);

        // The game description: no user folder.
        Plant(dir / "game.xml", kind);
        EXPECT_TRUE(Within<bool>(dir / "game.xml", [] {
            mwk::core::CGameDescription description;
            return description.m_UserDataFolder.empty();
        }));
    }
}
