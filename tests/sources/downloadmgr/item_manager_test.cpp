// The item manager inside a real content download manager, with nginx on loopback: refusals,
// the update procedure through its four states and their event filters, the start-up events,
// the state file, the cleanup of download leftovers, and a whole update from list v1 to v2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "downloadmgr/ItemInstaller.h"
#include "item_test_support.h"
#include "log_capture.h"

using namespace dm_test;
namespace fs = std::filesystem;

namespace {

// One file entry of a generated list. The name is its path on the test server and the bytes give
// only hash and size, so a test that wants the file fetched must also Put it there.
struct Served {
    std::string relPath, name, bytes;
};

// The inherited Start and Stop are called by hand here, because the folders must be filled before
// Init reads them; one test may start several managers in turn on the same folders.
class ItemManagerTest : public ManagerTest {
protected:
    void SetUp() override {}  // each test lays out its folders, then starts

    ItemManager& Items() { return manager->GetItemManager(); }
    // Builds a content list whose hash and size come from each file's bytes. The map yields items
    // in id order, so equal input gives equal text, and the whole update test can compare the
    // cached list byte for byte. Values are not XML-escaped.
    std::string ListXml(const std::string& version, const std::map<std::string, std::vector<Served>>& items) {
        std::string xml = "<?xml version=\"1.0\"?>\n<downloadable_content version=\"" + version +
                          "\" min_client=\"1.0.0\" user_data=\"\">\n";
        for (const auto& [id, list] : items) {
            xml += "  <item id=\"" + id + "\">\n";
            for (const Served& f : list)
                xml += "    <file rel_path=\"" + f.relPath + "\" url=\"" + files.Url(f.name) + "\" hash=\"" + Sha1(f.bytes) +
                       "\" size=\"" + std::to_string(f.bytes.size()) + "\"/>\n";
            xml += "  </item>\n";
        }
        return xml + "</downloadable_content>\n";
    }
    void Write(const std::string& rel, const std::string& text) {
        // An output stream does not create missing folders, so they are made first. Binary mode
        // keeps the bytes exact on every platform.
        fs::create_directories(fs::path(Path_(rel)).parent_path());
        std::ofstream(Path_(rel), std::ios::binary) << text;
    }
    // Cached lists and a state file, as an earlier run left them.
    void Lay(const std::string& current, const std::string& next = "", const std::string& itemManager = "") {
        // Call this before Start. An empty argument skips its file but does not delete one left by
        // an earlier round.
        Write("cache/contentCache.xml", current);
        if (!next.empty()) Write("dl/contentCache_tmp.xml", next);
        if (!itemManager.empty()) Write("dl/config.xml", "<config>" + itemManager + "</config>");
    }
    // Delivered events as "code:item:version", but the current list's loading.
    std::vector<std::string> All() const {
        // An event reads like "12::2": code 12, no item, version 2. Leaving out the current list's
        // loading lets tests compare the whole sequence exactly.
        std::vector<std::string> out;
        for (const auto& e : handler->events)
            if (e.code != MESSAGE_CUR_CONTENT_LIST_LOADED) out.push_back(std::to_string(e.code) + ":" + e.itemId + ":" + e.contentVersion);
        return out;
    }
    int Count(int code) const {
        // Counts over everything the current handler has recorded since it was made or last
        // cleared.
        int n = 0;
        for (const auto& e : handler->events) n += e.code == code;
        return n;
    }
    // Looks at the whole history, so it succeeds at once if the code was delivered earlier. Clear
    // the handler's events before waiting for the same code a second time.
    bool PumpUntilCode(int code) {
        return Pump([&] { return Count(code) > 0; });
    }
    // Extra updates after the awaited event give a duplicate or unwanted event the chance to
    // arrive, which makes the exact counts and sequences that follow meaningful.
    void Drain() {
        for (int i = 0; i < 20; ++i) manager->Update();
    }
    std::string Config() { return mwk_test::readFile(Path_("dl/config.xml")); }
};

// An idle state with A installed. DownloadUpdates refuses when no item is installed, so the update
// tests need at least one.
const std::string kInstalledA = R"(<item_manager update_state="0"><item id="A"/></item_manager>)";

// Each case lays out a state in which one operation must be refused, then looks for a warning that
// names both the function and the failed condition. The lists are cached, so no server is needed.
TEST_F(ItemManagerTest, RefusalsAreLoggedUnderTheOperationsName) {
    const std::map<std::string, std::vector<Served>> items = {{"A", {{"", "a.pkg", "a"}}}, {"B", {{"", "b.pkg", "b"}}}};
    struct Case {
        const char* name;
        std::string state;  // the item_manager element
        // Adds a cached list of version 2 beside the current version 1.
        bool newList;
        std::function<bool(DownloadManager&)> act;  // the operation's answer, true for void ones
        const char* function;
        std::string message;
    } cases[] = {
            {"update in progress", R"(<item_manager update_state="1"/>)", false,
             [](DownloadManager& m) { return m.DownloadItem("A"); }, "DownloadItem",
             "Can't download item: A (IsUpdateInProgress() = 1)"},
            {"installed, also with a newer list", kInstalledA, true,
             [](DownloadManager& m) { return m.DownloadItem("A"); }, "DownloadItem",
             "Can't download item: A (IsItemInstalled(id) = 1)"},
            {"not in the current list", "", true, [](DownloadManager& m) { return m.DownloadItem("Z"); },
             "DownloadItem", "Can't download item: Z (m_ContentManager.IsItemAvailable(id, false) = 0)"},
            {"not downloaded", "", false, [](DownloadManager& m) { return m.InstallItem("A"); }, "InstallItem",
             "Can't install item: A (m_Downloader.IsItemDownloaded(id) = 0)"},
            {"nothing installed", "", false, [](DownloadManager& m) { return m.DownloadUpdates(); },
             "DownloadUpdates",
             "Can't download updates (m_Downloader.IsDownloading() = 0) (m_Installer.IsInstalling() = 0) "
             "(IsUpdateInProgress() = 0) (m_InstalledItems.empty() = 1)"},
            {"install before the download", R"(<item_manager update_state="1"><item id="A"/></item_manager>)", false,
             [](DownloadManager& m) { return m.InstallUpdates(); }, "InstallUpdates",
             "Can't install updates (m_UpdateContext.state = 1)"},
            {"cancel in an update", R"(<item_manager update_state="1"/>)", false,
             [](DownloadManager& m) {
                 m.CancelItemDownloading("A", false);
                 // The call gives no answer to pass on, so false merely satisfies the shared check
                 // below; this case is really decided by the logged message.
                 return false;
             },
             "CancelItemDownloading", "Can't cancel item downloading while update in progress"},
            {"cleanup while installing",
             R"(<item_manager update_state="0"><installer><item id="A" is_completed="false" has_error="false" need_delete="false">)"
             R"(<file temp_name="" path="INST/x.pkg" attr="" need_delete="true" is_completed="false"/></item></installer></item_manager>)",
             false, [](DownloadManager& m) { return m.Cleanup(); }, "Cleanup", "Can't cleanup while installing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old manager has to go before its folders are deleted. In the first round there is
        // none and Stop does nothing.
        Stop();
        // Lay skips empty arguments, so without this a case with no state would start from the
        // previous case's config.xml.
        fs::remove_all(dir.path());
        std::string state = c.state;
        // The install folder lies in a temporary folder known only at run time, so the case table
        // holds the marker INST and the real path is put in here.
        if (auto p = state.find("INST"); p != std::string::npos) state.replace(p, 4, folders.installFolder.GetUtf8());
        Lay(ListXml("1", items), c.newList ? ListXml("2", items) : "", state);
        // Capturing starts anew for each case, before Start, so a warning from an earlier case
        // cannot satisfy this one.
        kosu_test::LogCapture log;
        Start();
        ASSERT_TRUE(manager->IsInitialized());
        EXPECT_FALSE(c.act(*manager));
        bool found = false;
        // Function and message must match in the same record; the message may be part of a longer
        // text.
        for (const auto& r : log.Records(kosu::diag::LL_WARNING))
            found |= r.function == std::string("downloadmgr::ItemManager::") + c.function && r.text.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.message;
    }
}

// Covers both sources of a new list with an unchanged version: the cached one leaves the update
// open without events, the downloaded one closes it.
TEST_F(ItemManagerTest, AnUpdateToTheSameVersionStartsNothing) {
    DM_REQUIRE_NGINX();
    const std::map<std::string, std::vector<Served>> items = {{"A", {{"", "a.pkg", "a"}}}};
    // A cached new list of the current version: accepted, and the update stays open.
    Lay(ListXml("1", items), ListXml("1", items), kInstalledA);
    kosu_test::LogCapture log;
    Start();
    EXPECT_TRUE(manager->DownloadUpdates());
    EXPECT_TRUE(log.Has("Content versions are the same (content.contentVersion = 1) (newContent.contentVersion = 1)",
                        kosu::diag::LL_INFO));
    Drain();
    EXPECT_TRUE(All().empty());
    EXPECT_TRUE(manager->IsUpdateInProgress());
    // Nothing else ends the update in this half, so it is cancelled explicitly.
    manager->CancelAllDownloads(false);
    EXPECT_FALSE(manager->IsUpdateInProgress());

    // Without a cached list the server's list of the same version ends it with 6.
    Stop();
    // With the cached new list gone, DownloadUpdates has to ask the server. The item state stays,
    // so A still counts as installed.
    fs::remove(Path_("dl/contentCache_tmp.xml"));
    files.Put("XML/ContentUpdate_pasturo_en_1.0.0.xml", ListXml("1", items));
    Start();
    EXPECT_TRUE(manager->DownloadUpdates());
    ASSERT_TRUE(PumpUntilCode(MESSAGE_UPDATE_NOT_AVAILABLE));
    EXPECT_FALSE(manager->IsUpdateInProgress());
}

// Two items finish at different times, yet the handler must see one start and one completion, both
// without an item id.
TEST_F(ItemManagerTest, WhileDownloadingAnUpdateItsItemEventsBecomeOneEvent) {
    DM_REQUIRE_NGINX();
    Files slow(64 * 1024);
    const std::string b2 = Bytes(40000, 31);
    // Stored as b.pkg but requested below as slow/b.pkg; the slow prefix selects the throttled
    // delivery of the same file.
    slow.Put("b.pkg", b2);
    const std::map<std::string, std::vector<Served>> v1 = {{"A", {{"", "a.pkg", "a"}}}, {"B", {{"", "b.pkg", "b"}}}};
    // A is the same in both lists and a.pkg is put on neither server, so A has to complete without
    // a fetch. B's hash changes and forces a download.
    std::string v2 = ListXml("2", {{"A", {{"", "a.pkg", "a"}}}, {"B", {{"", "b.pkg", b2}}}});
    // B's file comes slowly from the second server, so A completes well before B.
    const std::string from = files.Url("b.pkg"), to = slow.Url("slow/b.pkg");
    // Only the address is swapped. Hash and size still describe b2, which is what the slow server
    // delivers.
    v2.replace(v2.find(from), from.size(), to);
    Lay(ListXml("1", v1), v2, R"(<item_manager update_state="0"><item id="A"/><item id="B"/></item_manager>)");
    Start();
    ASSERT_TRUE(manager->DownloadUpdates());
    // Events that are not the update's own still arrive, and the state stays.
    manager->PostEvent({ERROR_DOWNLOAD_CONTENT_LIST, "", "", ""});
    manager->PostEvent({ERROR_PARSE_CONTENT_LIST, "", "", ""});
    ASSERT_TRUE(PumpUntilCode(MESSAGE_DOWNLOAD_COMPLETED));
    Drain();
    // Codes 12 and 13 are the update's start and completion with version 2 and no item; 10 and 11
    // are the two posted list errors, passed through unchanged.
    EXPECT_EQ(All(), (std::vector<std::string>{"12::2", "10::", "11::", "13::2"}));
    EXPECT_EQ(Items().GetUpdateState(), UPDATE_DOWNLOADED);
    EXPECT_TRUE(manager->IsUpdateDownloaded());
    // The new state is already on disk although the test never calls SaveState, so a restart at
    // this point would find it.
    EXPECT_NE(Config().find("<item_manager update_state=\"2\">"), std::string::npos) << Config();
}

TEST_F(ItemManagerTest, AFailedOrTooLargeUpdateDownloadEndsTheUpdateWithOneEvent) {
    DM_REQUIRE_NGINX();
    const std::map<std::string, std::vector<Served>> v1 = {{"A", {{"", "a.pkg", "a"}}}};
    // missing.pkg is never put on the server, while c.pkg is. One failing file must therefore also
    // stop the rest of the update.
    const std::map<std::string, std::vector<Served>> v2 = {{"A", {{"", "missing.pkg", "m"}, {"", "c.pkg", "cc"}}}};
    files.Put("c.pkg", "cc");
    struct Case {
        const char* name;
        std::uint64_t free;
        int code;
    } cases[] = {{"a file is missing", 1ull << 40, ERROR_DOWNLOAD}, {"no space", 1, ERROR_NOT_ENOUGH_FREE_SPACE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stop();
        // Set while no manager runs, under the same UTF-8 text that the lookup in Disks uses. One
        // free byte is less than the three bytes of the two files.
        disks->free[folders.downloadFolder.GetUtf8()] = c.free;
        // Rewrites both lists and the state, so the second round does not depend on what the first
        // one left.
        Lay(ListXml("1", v1), ListXml("2", v2), kInstalledA);
        Start();
        ASSERT_TRUE(manager->DownloadUpdates());
        ASSERT_TRUE(PumpUntilCode(c.code));
        Drain();
        EXPECT_EQ(Count(c.code), 1);
        for (const auto& e : handler->events)
            if (e.code == c.code) {
                // An empty item id marks the event as the update's own rather than that of a
                // single item.
                EXPECT_EQ(e.itemId, "");
            }
        EXPECT_FALSE(manager->IsUpdateInProgress());
        EXPECT_TRUE(Downloader().IsEmpty()) << "every update download was cancelled";
    }
}

// A failed installation must leave the old version current, the installer empty and the update
// closed.
TEST_F(ItemManagerTest, AFailedUpdateInstallReturnsToIdleWithTheOldList) {
    DM_REQUIRE_NGINX();
    const std::string a2 = Bytes(3000, 32);
    Lay(ListXml("1", {{"A", {{"", "a.pkg", "a"}}}}), ListXml("2", {{"A", {{"", "a2.pkg", a2}}}}), kInstalledA);
    files.Put("a2.pkg", a2);
    Start();
    ASSERT_TRUE(manager->DownloadUpdates());
    ASSERT_TRUE(PumpUntilCode(MESSAGE_DOWNLOAD_COMPLETED));
    // Removing the finished download before InstallUpdates is what makes the installation fail.
    // The path needs SystemPath because platform paths may hold backslashes.
    fs::remove(SystemPath(Downloader().FindItem("A").files.front().temp_file));
    ASSERT_TRUE(manager->InstallUpdates());
    ASSERT_TRUE(PumpUntilCode(ERROR_INSTALL));
    Drain();
    EXPECT_FALSE(manager->IsUpdateInProgress());
    EXPECT_EQ(manager->GetContentVersion(), "1");
    EXPECT_TRUE(Installer().IsEmpty());
    EXPECT_EQ(Count(ERROR_INSTALL), 1);
}

// Posts events by hand to test the idle filter alone: it depends on both the code and the version.
TEST_F(ItemManagerTest, InTheIdleStateItemEventsOfTheNewListAreHeldBack) {
    const std::map<std::string, std::vector<Served>> items = {{"A", {{"", "a.pkg", "a"}}}};
    for (bool newList : {true, false}) {
        SCOPED_TRACE(newList ? "new list 2" : "no new list");
        Stop();
        fs::remove_all(dir.path());
        Lay(ListXml("1", items), newList ? ListXml("2", items) : "");
        Start();
        // The version whose item events are held back is that of the new list, or the empty string
        // when there is no such list.
        const std::string held = newList ? "2" : "";
        for (int code : {12, 13, 17, 19}) {
            // The event's second field is the version and the third the item. With list 2, {12,
            // "2", "X"} is dropped while {12, "other", "X"} arrives as "12:X:other".
            manager->PostEvent({code, held, "X", ""});
            manager->PostEvent({code, "other", "X", ""});
        }
        // Carries the held version too, but is no item event and must get through, as "5::2" or
        // "5::".
        manager->PostEvent({MESSAGE_UPDATE_AVAILABLE, held, "", ""});
        Drain();
        EXPECT_EQ(All(), (std::vector<std::string>{"12:X:other", "13:X:other", "17:X:other", "19:X:other", "5::" + held}));
    }
}

// A stop may fall between the last item's completion and the update's own step. Start-up must
// notice that all items are done and take that step, without any new item event.
TEST_F(ItemManagerTest, AnUpdateInterruptedWithItsItemsCompleteGoesOnAtStartUp) {
    const std::map<std::string, std::vector<Served>> items = {{"A", {{"", "a.pkg", "a"}}}};
    const std::string downloaded =
            R"(<downloader><item id="A" version="2" is_completed="true" completed_count="0" completed_size="0"/></downloader>)";
    const std::string installed =
            R"(<installer><item id="A" is_completed="true" has_error="false" need_delete="false"/></installer>)";
    // State 1 with its only item already downloaded for version 2: starting must move on to state
    // 2 and report 13 once.
    Lay(ListXml("1", items), ListXml("2", items),
        R"(<item_manager update_state="1">)" + downloaded + R"(<item id="A"/></item_manager>)");
    Start();
    Drain();
    EXPECT_EQ(All(), (std::vector<std::string>{"13::2"}));
    EXPECT_EQ(Items().GetUpdateState(), UPDATE_DOWNLOADED);

    Stop();
    // State 3 with its only item already installed: starting must report 17, apply the new list
    // and return to idle.
    Lay(ListXml("1", items), ListXml("2", items), R"(<item_manager update_state="3">)" + installed + R"(<item id="A"/></item_manager>)");
    Start();
    Drain();
    EXPECT_EQ(All(), (std::vector<std::string>{"17::2"}));
    EXPECT_EQ(Items().GetUpdateState(), UPDATE_IDLE);
    EXPECT_EQ(manager->GetContentVersion(), "2") << "the new list was applied";
}

TEST_F(ItemManagerTest, CleanupDeletesDownloadLeftoversOnly) {
    DM_REQUIRE_NGINX();
    // Forty lower-case hex digits, the name form that Cleanup takes for a download file, alone or
    // with one of the two state suffixes.
    const std::string hex = "0123456789abcdef0123456789abcdef01234567";
    // A low rate against 100000 bytes keeps the download running until Cleanup is called.
    Files slow(1024);
    slow.Put("s.pkg", Bytes(100000, 33));
    Lay(ListXml("1", {{"S", {{"", "s.pkg", "x"}}}}));
    Start();
    EXPECT_TRUE(manager->Cleanup()) << "nothing to delete";
    // A running download is cancelled with its files.
    ASSERT_TRUE(Downloader().DownloadItem("S", ContentInfo(), List("1", {{"S", {File("", slow.Url("slow/s.pkg"), "x")}}})));
    const std::string temp = SystemPath(Downloader().FindItem("S").files.front().temp_file);
    // Waits until the download has really written to disk; otherwise the later checks that its
    // files are gone would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(temp + ".fdstate"); }));
    const std::vector<std::string> gone = {hex, hex + ".fdstate", hex + ".fdstate_tmp"};
    // Near misses that must survive: 39 digits, upper-case digits, a foreign suffix, and the
    // manager's own files, among them the cached new list.
    const std::vector<std::string> kept = {"config.xml.tmp", "contentCache_tmp.xml", "temp1", hex.substr(1),
                                           "0123456789ABCDEF0123456789ABCDEF01234567", hex + ".bak"};
    for (const auto& name : gone) Write("dl/" + name, "x");
    for (const auto& name : kept) Write("dl/" + name, "x");
    // Makes sure config.xml exists, so that its survival can be checked below.
    manager->SaveState();
    EXPECT_TRUE(manager->Cleanup());
    EXPECT_TRUE(Downloader().IsEmpty());
    for (const auto& name : gone) EXPECT_FALSE(fs::exists(Path_("dl/" + name))) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(Path_("dl/" + name))) << name;
    EXPECT_TRUE(fs::exists(Path_("dl/config.xml")));
    EXPECT_FALSE(fs::exists(temp)) << "the cancelled download's file is gone";
    EXPECT_FALSE(fs::exists(temp + ".fdstate"));
}

TEST_F(ItemManagerTest, AWholeUpdateFromTheServerFetchesInstallsAndAppliesTheNewList) {
    DM_REQUIRE_NGINX();
    const std::string a1 = Bytes(5000, 41), a2 = Bytes(6000, 42), b = Bytes(700, 43), c = Bytes(9000, 44);
    const std::string listPath = "XML/ContentUpdate_pasturo_en_1.0.0.xml";
    files.Put("v1/a.pkg", a1);
    files.Put("b.pkg", b);
    files.Put("a.pkg", a2);
    files.Put("c.pkg", c);
    // Both versions of a.pkg install to packs/a.pkg but have different addresses. Version 2 thus
    // replaces a.pkg, drops b.pkg and adds c.pkg.
    const std::string v1 = ListXml("1", {{"A", {{"packs", "v1/a.pkg", a1}, {"packs", "b.pkg", b}}}});
    const std::string v2 = ListXml("2", {{"A", {{"packs", "a.pkg", a2}, {"packs", "c.pkg", c}}}});
    files.Put(listPath, v1);
    Start();
    // No list is cached, so the manager is ready only after it has fetched one; hence the pumping
    // before the first operation.
    ASSERT_TRUE(Pump([&] { return manager->IsInitialized(); }));
    ASSERT_TRUE(manager->DownloadItem("A"));
    ASSERT_TRUE(PumpUntilCode(MESSAGE_DOWNLOAD_COMPLETED));
    ASSERT_TRUE(manager->InstallItem("A"));
    ASSERT_TRUE(PumpUntilCode(MESSAGE_INSTALL_COMPLETED));
    EXPECT_EQ(mwk_test::readFile(Path_("inst/packs/b.pkg")), b);
    EXPECT_NE(Config().find("<item id=\"A\" />"), std::string::npos) << Config();

    files.Put("XML/MaxContentVersion_pasturo_en_1.0.0.xml", "<version value=\"2\"/>");
    files.Put(listPath, v2);
    // The first installation already recorded completion events, and the waits and counts below
    // would take them for the update's.
    handler->events.clear();
    // Remembers the log position, so that only requests made from here on are compared.
    const std::size_t before = files.Requests().size();
    manager->CheckUpdates();
    ASSERT_TRUE(PumpUntilCode(MESSAGE_UPDATE_AVAILABLE));
    ASSERT_TRUE(manager->DownloadUpdates());
    EXPECT_EQ(Items().GetUpdateState(), UPDATE_DOWNLOADING);
    ASSERT_TRUE(PumpUntilCode(MESSAGE_DOWNLOAD_COMPLETED));
    Drain();
    EXPECT_EQ(Count(MESSAGE_DOWNLOAD_COMPLETED), 1);
    for (const auto& e : handler->events)
        if (e.code == MESSAGE_DOWNLOAD_COMPLETED) {
            EXPECT_EQ(e.itemId, "");
        }
    EXPECT_TRUE(manager->IsUpdateDownloaded());
    std::vector<std::string> fetched;
    auto requests = files.Requests();
    // Keeps the package requests and cuts off any query; without a '?' the whole address stays.
    // Sorting follows because the order of the downloads is not part of the check.
    for (std::size_t i = before; i < requests.size(); ++i)
        if (requests[i].method == "GET" && requests[i].uri.find(".pkg") != std::string::npos)
            fetched.push_back(requests[i].uri.substr(0, requests[i].uri.find('?')));
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"/a.pkg", "/c.pkg"}));

    ASSERT_TRUE(manager->InstallUpdates());
    EXPECT_EQ(Items().GetUpdateState(), UPDATE_INSTALLING);
    ASSERT_TRUE(PumpUntilCode(MESSAGE_INSTALL_COMPLETED));
    Drain();
    EXPECT_EQ(Count(MESSAGE_INSTALL_COMPLETED), 1);
    // The cached current list is now the served one, byte for byte.
    EXPECT_EQ(mwk_test::readFile(Path_("cache/contentCache.xml")), v2);
    // The new list no longer names b.pkg, so the update has to delete it from the install folder.
    EXPECT_FALSE(fs::exists(Path_("inst/packs/b.pkg")));
    EXPECT_EQ(mwk_test::readFile(Path_("inst/packs/a.pkg")), a2);
    EXPECT_EQ(mwk_test::readFile(Path_("inst/packs/c.pkg")), c);
    EXPECT_EQ(Items().GetUpdateState(), UPDATE_IDLE);
    EXPECT_FALSE(manager->IsUpdateInProgress());
    EXPECT_EQ(manager->GetContentVersion(), "2");
    EXPECT_NE(Config().find("<item_manager update_state=\"0\">"), std::string::npos) << Config();
}

}  // namespace
