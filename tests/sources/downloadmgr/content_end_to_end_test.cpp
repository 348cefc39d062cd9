// The content lists against a real web server on loopback, through the platform entry.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "NginxPeer.h"
#include "dm_test_support.h"
#include "downloadmgr/DownloadManager.h"
#include "kosu/entry_impl.h"
#include "test_support.h"

using namespace downloadmgr;

namespace {

// The comma expression runs the folder set-up before main and leaves true as the value.
[[maybe_unused]] const bool g_folders = (mwk_test::UsePrivateDataFolders(), true);

// A list with one item, A. The text is later compared with the cached file byte for byte, line
// ends included.
std::string ContentEndToEndList(const std::string& version, const std::string& files) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<downloadable_content version=\"" + version +
           "\" min_client=\"1.0.0\" user_data=\"\">\r\n  <item id=\"A\">" + files + "</item>\r\n</downloadable_content>\r\n";
}

// Pumps until the handler has received the code; a stuck run ends after 60 s.
bool PumpUntil(IDownloadManager& manager, const dm_test::RecordingHandler& handler, int code) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Searches all recorded events, so the code is found even when others came after it. The loop
    // sleeps when Update reports nothing done.
    auto seen = [&] {
        for (const auto& e : handler.events)
            if (e.code == code) return true;
        return false;
    };
    while (!seen() && std::chrono::steady_clock::now() < end)
        if (!manager.Update()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return seen();
}

TEST(ContentListsEndToEnd, AFreshManagerLoadsTheServedListAndAppliesTheNextVersion) {
    if (mwk_tools::NginxPeer::FindBinary().empty()) GTEST_SKIP() << "nginx is not installed";
    mwk_test::TempDir root, work, data;
    const std::string v1 = ContentEndToEndList("1", "<file rel_path=\"packs\" url=\"/files/a.pkg\" hash=\"aa\" size=\"10\"/>");
    const std::string v2 = ContentEndToEndList("2", "<file rel_path=\"packs\" url=\"/files/a.pkg\" hash=\"ab\" size=\"11\"/>"
                                     "<file rel_path=\"packs\" url=\"/files/b.pkg\" hash=\"bb\" size=\"4\"/>");
    // The served names contain the client's name, language and version, and must match the
    // ClientInfo given to Init below.
    root.write("XML/MaxContentVersion_pasturo_en_1.0.10.xml", "<version value=\"1\"/>");
    root.write("XML/ContentUpdate_pasturo_en_1.0.10.xml", v1);
    mwk_tools::NginxPeer::Options options;
    options.root = root.str();
    options.workDir = work.str();
    mwk_tools::NginxPeer nginx(options);
    ASSERT_TRUE(nginx.IsRunning()) << nginx.Error();

    dm_test::ScopedKosu platform;
    {
        // The manager and handler references held here go at the end of this block, before the
        // platform, the server and the folders.
        std::shared_ptr<IDownloadManager> manager = kosu::GetKosu()->GetDownloadManager(false);
        auto handler = std::make_shared<dm_test::RecordingHandler>();
        manager->SetEventHandler(handler);
        Folders folders{(data / "dl").string(), (data / "inst").string(), (data / "cache").string()};
        manager->Init(nginx.BaseUrl(), ClientInfo{"pasturo", "en", "1.0.10"}, folders, 2);
        // The data folder starts empty, so the list has to come from the server before it can be
        // loaded.
        ASSERT_TRUE(PumpUntil(*manager, *handler, MESSAGE_CUR_CONTENT_LIST_LOADED));
        EXPECT_TRUE(manager->IsInitialized());
        EXPECT_EQ(manager->GetContentVersion(), "1");
        EXPECT_EQ(data.read("cache/contentCache.xml"), v1);

        // Both files change while the server runs. Version 2 differs from the loaded 1, which
        // makes CheckUpdates go on to fetch the list.
        root.write("XML/MaxContentVersion_pasturo_en_1.0.10.xml", "<version value=\"2\"/>");
        root.write("XML/ContentUpdate_pasturo_en_1.0.10.xml", v2);
        // Leaves the second round's codes alone in the handler, so the whole sequence can be
        // compared.
        handler->events.clear();
        manager->CheckUpdates();
        ASSERT_TRUE(PumpUntil(*manager, *handler, MESSAGE_UPDATE_NOT_AVAILABLE));
        EXPECT_EQ(handler->Codes(), (std::vector<int>{MESSAGE_INTERNAL_NEW_CONTENT_LIST_DOWNLOADED,
                                                      MESSAGE_UPDATE_NOT_AVAILABLE}));
        // With no item installed the new list replaces the current one directly, and the closing
        // event carries no version.
        EXPECT_EQ(handler->events.back().contentVersion, "");
        EXPECT_EQ(manager->GetContentVersion(), "2");
        // 11 + 4 from the second list; the first would give 10.
        EXPECT_EQ(manager->GetItemSize("A"), 15u);
        EXPECT_EQ(data.read("cache/contentCache.xml"), v2);
        // The downloaded list waits under this name until it is taken over, so nothing may be left
        // of it.
        EXPECT_FALSE(std::filesystem::exists(data / "dl/contentCache_tmp.xml"));
    }
}

}  // namespace
