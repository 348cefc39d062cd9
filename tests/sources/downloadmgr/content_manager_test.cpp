/*
 * Tests how the download manager obtains, caches, replaces and parses its content lists. A local
 * server answers the version and list addresses with whatever a test has scripted, and the fixture
 * pumps the manager's Update until the recording handler has seen enough events. A test therefore
 * prepares answers and cache files first, then starts the manager, then compares event codes,
 * request counts and the files on disk. The current list lives in cache/contentCache.xml and a
 * downloaded successor in dl/contentCache_tmp.xml until it is taken over. The parsing tests at the
 * end call the static parsers directly, without a server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "dm_test_support.h"
#include "downloadmgr/DownloadManager.h"
#include "log_capture.h"
#include "netlib/session_manager.h"
#include "scripted_server.h"
#include "test_support.h"

using namespace downloadmgr;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] const bool g_content_manager_folders = (mwk_test::UsePrivateDataFolders(), true);

// Both addresses are made from the client's name, language and version, so they must agree with
// the ClientInfo in the fixture's Start.
const char* const kVersionPath = "/XML/MaxContentVersion_pasturo_en_1.0.10.xml";
const char* const kListPath = "/XML/ContentUpdate_pasturo_en_1.0.10.xml";

// The user data follows the version (\"2\" gives \"u2\"), so a test can tell which list a value
// came from.
std::string ContentManagerList(const std::string& version, const std::string& items = "") {
    return "<?xml version=\"1.0\"?>\n<downloadable_content version=\"" + version +
           "\" min_client=\"1.0\" user_data=\"u" + version + "\">" + items + "</downloadable_content>\n";
}
// Item A totals 10 + 5 = 15 bytes in two folders; item B has an empty folder, so its file lies at
// the top.
const std::string kItems =
    "<item id=\"A\"><file rel_path=\"packs\" url=\"http://h/c/a.pkg\" hash=\"aa\" size=\"10\" attr=\"x\"/>"
    "<file rel_path=\"packs\\sub\" url=\"http://h/c/b.pkg\" hash=\"bb\" size=\"5\"/></item>"
    "<item id=\"B\"><file rel_path=\"\" url=\"http://h/c/c.pkg\" hash=\"cc\" size=\"7\"/></item>";

// One scripted answer per address: status, body and an optional delay before answering.
struct Answer {
    int status = 200;
    std::string body;
    int delayMs = 0;
};

// Serves the two addresses and counts their requests. Tests change the answers while the server's
// threads read them, hence the mutex; the counters are atomic and need no lock.
class ContentServer {
public:
    ContentServer() {
        Route(kVersionPath, m_Version, m_VersionCount);
        Route(kListPath, m_List, m_ListCount);
    }
    // The answers go after the server's threads.
    ~ContentServer() { m_Server.Stop(); }
    bool Start() { return m_Server.Start(); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Server.Port()); }
    void SetVersion(Answer a) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Version = std::move(a);
    }
    void SetList(Answer a) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_List = std::move(a);
    }
    int VersionRequests() const { return m_VersionCount; }
    int ListRequests() const { return m_ListCount; }

private:
    // The handler keeps references to the answer and the counter, so both must outlive the
    // server's threads.
    void Route(const char* path, Answer& answer, std::atomic<int>& count) {
        m_Server.Http().Get(path, [this, &answer, &count](const httplib::Request&, httplib::Response& res) {
            Answer a;
            {
                // The answer is copied under the lock and the lock given up before the delay, so a
                // stalled request does not block a test that sets the next answer.
                std::lock_guard<std::mutex> lock(m_Mutex);
                a = answer;
            }
            if (a.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
            res.status = a.status;
            res.set_content(a.body, "text/xml");
            // Counted after the delay, so a stalled request is not included while it is still
            // waiting.
            ++count;
        });
    }

    // Declared first and therefore destroyed last, after the answers its threads read; the
    // destructor has to stop it explicitly for that reason.
    netlib_test::ScriptedServer m_Server;
    std::mutex m_Mutex;
    Answer m_Version;
    Answer m_List;
    std::atomic<int> m_VersionCount{0};
    std::atomic<int> m_ListCount{0};
};

// Owns one server, one set of folders and one handler. The server runs from the start, but the
// manager is created by Start, so that a test can lay out files and answers beforehand.
struct ContentFixture : ::testing::Test {
    ContentFixture() {
        folders = Folders{(dir / "dl").string(), (dir / "inst").string(), (dir / "cache").string()};
        EXPECT_TRUE(server.Start());
    }
    // The manager goes while the server, the entry and the folders it uses still exist.
    ~ContentFixture() override { manager.reset(); }

    void Start() {
        // The cast to the concrete class gives the tests access to the item manager and the list
        // session.
        manager = std::dynamic_pointer_cast<DownloadManager>(CreateDownloadManager());
        // Set before Init, so that events from the initialisation are recorded too.
        manager->SetEventHandler(handler);
        manager->Init(server.Url(), ClientInfo{"pasturo", "en", "1.0.10"}, folders, 1);
    }
    // Pumps until the handler has seen `count` events; a stuck run ends after 60 s.
    bool PumpUntil(std::size_t count) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A false from Update means there was nothing to do, and the loop sleeps just then; while
        // there is work it pumps without a pause.
        while (handler->events.size() < count && std::chrono::steady_clock::now() < end)
            if (!manager->Update()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return handler->events.size() >= count;
    }
    // Starts with the served list cached as the current one.
    void StartLoaded(const std::string& list) {
        fs::create_directories(dir / "cache");
        dir.write("cache/contentCache.xml", list);
        Start();
        // A valid cache yields one event, the loaded message. It is cleared below, so a test's own
        // events begin at index 0.
        ASSERT_TRUE(PumpUntil(1));
        ASSERT_TRUE(manager->IsInitialized());
        handler->events.clear();
    }
    // The path is relative to the test's folder and names its subfolder too, so files under dl can
    // be read as well.
    std::string Cache(const char* rel) const { return mwk_test::readFile(dir / rel); }

    mwk_test::TempDir dir;
    std::shared_ptr<netlib::SessionManager> sessions = std::make_shared<netlib::SessionManager>();
    // The entry hands the session manager to the code under test, so `sessions` has to be declared
    // before it.
    dm_test::ScopedEntry entry{std::make_shared<dm_test::TestEntry>(nullptr, nullptr, sessions)};
    ContentServer server;
    Folders folders;
    std::shared_ptr<dm_test::RecordingHandler> handler = std::make_shared<dm_test::RecordingHandler>();
    std::shared_ptr<DownloadManager> manager;
};

TEST_F(ContentFixture, WithoutACacheTheListIsFetchedStoredAndLoaded) {
    // A comment behind the root element would be lost if the list were parsed and written out
    // again, so it shows that the received bytes are stored as they came.
    const std::string served = ContentManagerList("1", kItems) + "<!-- kept byte for byte -->\r\n";
    server.SetList({200, served});
    Start();
    const ContentManager& content = manager->GetItemManager().GetContentManager();
    EXPECT_EQ(content.GetVersionUrl(), server.Url() + kVersionPath);
    EXPECT_EQ(content.GetListUrl(), server.Url() + kListPath);
    // The list session is registered under this name, and the lookup must give the very session
    // the manager uses.
    EXPECT_EQ(kosu::GetKosu()->GetSessionManager()->GetActiveHttpSession("ContentListManager"),
              manager->GetContentListSession());
    // Three steps: the cache is missing, the list arrives and is stored, and the stored list is
    // loaded. No version is asked for along the way.
    ASSERT_TRUE(PumpUntil(3));
    EXPECT_EQ(handler->Codes(), (std::vector<int>{ERROR_LOAD_CONTENT_LIST_CACHE,
                                                  MESSAGE_INTERNAL_CUR_CONTENT_LIST_DOWNLOADED,
                                                  MESSAGE_CUR_CONTENT_LIST_LOADED}));
    EXPECT_TRUE(manager->IsInitialized());
    EXPECT_EQ(Cache("cache/contentCache.xml"), served);
    EXPECT_EQ(manager->GetContentVersion(), "1");
    EXPECT_EQ(manager->GetContentUserData(), "u1");
    EXPECT_EQ(server.ListRequests(), 1);
    EXPECT_EQ(server.VersionRequests(), 0);
}

TEST_F(ContentFixture, AValidCacheLoadsAtOnceAndTakesUpALeftOverNewList) {
    fs::create_directories(dir / "dl");
    dir.write("dl/contentCache_tmp.xml",
              ContentManagerList("2", "<item id=\"A\"><file rel_path=\"p\" url=\"h/a.pkg\" hash=\"h\" size=\"100\"/></item>"));
    StartLoaded(ContentManagerList("1", kItems));
    EXPECT_EQ(manager->GetNewContentVersion(), "2");
    EXPECT_EQ(manager->GetNewContentUserData(), "u2");
    // The left-over list is already known after loading, so there is nothing to pump, no event and
    // no request.
    EXPECT_FALSE(manager->Update());
    EXPECT_TRUE(handler->events.empty());
    EXPECT_EQ(server.ListRequests(), 0);
    // Only the current list counts.
    EXPECT_EQ(manager->GetItemSize("A"), 15u);
    EXPECT_EQ(manager->GetItemSize("C"), 0u);
    auto files = manager->GetItemFiles("A", false);
    ASSERT_EQ(files.size(), 2u);
    // A file's path is its rel_path, a backslash and the last part of its url. With an empty
    // rel_path, as for item B, the name stands alone.
    EXPECT_EQ(files.front().GetUtf8(), "packs\\a.pkg");
    EXPECT_EQ(files.back().GetUtf8(), "packs\\sub\\b.pkg");
    EXPECT_EQ(manager->GetItemFiles("B", false).front().GetUtf8(), "c.pkg");
    // True selects the waiting new list, where A has a single file in folder p; false selects the
    // current one.
    EXPECT_EQ(manager->GetItemFiles("A", true).front().GetUtf8(), "p\\a.pkg");
    EXPECT_TRUE(manager->GetItemFiles("C", true).empty());
}

TEST_F(ContentFixture, ACachedListThatLeavesTheInstallFolderIsDroppedAndFetchedAgain) {
    fs::create_directories(dir / "cache");
    dir.write("cache/contentCache.xml",
              ContentManagerList("1", "<item id=\"A\"><file rel_path=\"..\\..\" url=\"h/a.pkg\" hash=\"h\" size=\"1\"/></item>"));
    // The 404 means no new file can take the place of the refused one, so its absence below proves
    // that the cached list was deleted.
    server.SetList({404, ""});
    Start();
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ(handler->Codes(), (std::vector<int>{ERROR_LOAD_CONTENT_LIST_CACHE, ERROR_DOWNLOAD_CONTENT_LIST_CACHE_NOT_FOUND}));
    EXPECT_FALSE(fs::exists(dir / "cache/contentCache.xml"));
    EXPECT_FALSE(manager->IsInitialized());
}

TEST_F(ContentFixture, AVersionAnswerWithoutACurrentVersionDoesNothing) {
    server.SetVersion({200, "<version value=\"2\"/>"});
    // The list is valid although its version is empty. The answer \"2\" then has nothing to be
    // compared with, and neither an event nor a list request may follow.
    StartLoaded(ContentManagerList(""));
    manager->CheckUpdates();
    // The request count is polled first, because no event will come that a pump could wait for.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.VersionRequests() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(server.VersionRequests(), 1);
    // The answer has been sent; give the handler time to act on it, if it would.
    for (int i = 0; i < 100; ++i) {
        manager->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(handler->events.empty());
    EXPECT_EQ(server.ListRequests(), 0);
}

TEST_F(ContentFixture, NotFoundEndsTheFetchAndOtherFailuresRetryOnEveryPump) {
    server.SetList({404, "gone"});
    Start();
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ(handler->Codes(), (std::vector<int>{ERROR_LOAD_CONTENT_LIST_CACHE, ERROR_DOWNLOAD_CONTENT_LIST_CACHE_NOT_FOUND}));
    EXPECT_FALSE(manager->IsInitialized());
    // A missing list is final: no second request was made.
    EXPECT_EQ(server.ListRequests(), 1);

    handler->events.clear();
    server.SetList({500, "broken"});
    // The first manager must be gone before another one starts on the same folders.
    manager.reset();
    Start();
    // Every round tries the cache, fails, requests the list and fails again. Five events are two
    // full rounds and the start of a third.
    ASSERT_TRUE(PumpUntil(5));
    EXPECT_EQ(handler->Codes(), (std::vector<int>{ERROR_LOAD_CONTENT_LIST_CACHE, ERROR_DOWNLOAD_CONTENT_LIST_CACHE,
                                                  ERROR_LOAD_CONTENT_LIST_CACHE, ERROR_DOWNLOAD_CONTENT_LIST_CACHE,
                                                  ERROR_LOAD_CONTENT_LIST_CACHE}));
    // The count runs on from the first half: one request answered 404 and two answered 500 make 3.
    // A further one may already be under way.
    EXPECT_GE(server.ListRequests(), 3);
    EXPECT_FALSE(fs::exists(dir / "cache/contentCache.xml"));
}

TEST_F(ContentFixture, TheVersionAnswerDecidesWhatFollows) {
    struct ContentManagerCase {
        const char* name;
        Answer answer;
        int event;  // 0: a new-list request instead
    };
    // The status outranks the body: the server-error case carries a valid newer version and must
    // still fail. The stalled case stands last, so that its late answer cannot disturb another
    // case.
    const ContentManagerCase cases[] = {
        {"equal", {200, "<version value=\"1\"/>"}, MESSAGE_UPDATE_NOT_AVAILABLE},
        {"different", {200, "<version value=\"2\"/>"}, 0},
        {"no value", {200, "<version/>"}, ERROR_PARSE_CONTENT_VERSION},
        {"empty value", {200, "<version value=\"\"/>"}, ERROR_PARSE_CONTENT_VERSION},
        {"other root", {200, "<other value=\"2\"/>"}, ERROR_PARSE_CONTENT_VERSION},
        {"not xml", {200, "version=2"}, ERROR_PARSE_CONTENT_VERSION},
        {"server error", {500, "<version value=\"2\"/>"}, ERROR_DOWNLOAD_CONTENT_VERSION},
        {"stalled", {200, "<version value=\"2\"/>", 1500}, ERROR_DOWNLOAD_CONTENT_VERSION_TIMEOUT},
    };
    server.SetList({200, ContentManagerList("1", kItems)});
    StartLoaded(ContentManagerList("1", kItems));
    // The timeout is in units of 100 ns: 3,000,000 of them are 0.3 s, well below the stalled
    // answer's 1.5 s.
    manager->GetItemManager().GetContentManager().SetVersionTimeout(3000000);  // 0.3 s
    for (const ContentManagerCase& c : cases) {
        SCOPED_TRACE(c.name);
        handler->events.clear();
        server.SetVersion(c.answer);
        // The counter is never reset, so each case compares with its value before the check.
        int lists = server.ListRequests();
        manager->CheckUpdates();
        ASSERT_TRUE(PumpUntil(1));
        // Version 2 is announced, but the list served still says 1, the version already loaded.
        // The list is fetched once and the round ends as having no update.
        if (c.event == 0) {
            EXPECT_EQ(handler->events[0].code, MESSAGE_INTERNAL_NEW_CONTENT_LIST_DOWNLOADED);
            EXPECT_EQ(server.ListRequests(), lists + 1);
            ASSERT_TRUE(PumpUntil(2));  // the same version comes back: nothing to do
            EXPECT_EQ(handler->events[1].code, MESSAGE_UPDATE_NOT_AVAILABLE);
            continue;
        }
        EXPECT_EQ(handler->events[0].code, c.event);
        // The event names the version when the answer equals the current one; the failures carry
        // an empty string.
        EXPECT_EQ(handler->events[0].contentVersion, c.event == MESSAGE_UPDATE_NOT_AVAILABLE ? "1" : "");
        EXPECT_EQ(server.ListRequests(), lists);
    }
}

TEST_F(ContentFixture, ItemSizesPastFourGibibytesAreSummedWithoutWrapping) {
    StartLoaded(ContentManagerList(
        "1", "<item id=\"G\"><file rel_path=\"p\" url=\"h/g1.pkg\" hash=\"h\" size=\"3000000000\"/>"
             "<file rel_path=\"p\" url=\"h/g2.pkg\" hash=\"h\" size=\"3000000000\"/>"
             "<file rel_path=\"p\" url=\"h/g3.pkg\" hash=\"h\" size=\"4294967295\"/></item>"));
    // 3,000,000,000 twice plus 4,294,967,295. A sum kept in 32 bits would come out as
    // 1,705,032,703.
    EXPECT_EQ(manager->GetItemSize("G"), 10294967295ull);
}

TEST_F(ContentFixture, ANewListWithTheSameVersionReplacesTheCurrentOneWhenIdle) {
    // Same version as the cached list but different items, so the checks can tell whether the
    // content was really replaced.
    const std::string served = ContentManagerList("1", "<item id=\"N\"><file rel_path=\"p\" url=\"u/n.pkg\" hash=\"h\" size=\"3\"/></item>");
    server.SetVersion({200, "<version value=\"2\"/>"});
    server.SetList({200, served});
    StartLoaded(ContentManagerList("1", kItems));
    manager->CheckUpdates();
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ(handler->Codes(), (std::vector<int>{MESSAGE_INTERNAL_NEW_CONTENT_LIST_DOWNLOADED, MESSAGE_UPDATE_NOT_AVAILABLE}));
    // Empty here, unlike the case where the version answer itself equals the current version.
    EXPECT_EQ(handler->events[1].contentVersion, "");
    EXPECT_EQ(Cache("cache/contentCache.xml"), served);
    EXPECT_FALSE(fs::exists(dir / "dl/contentCache_tmp.xml"));
    EXPECT_EQ(manager->GetItemSize("N"), 3u);
    EXPECT_EQ(manager->GetItemSize("A"), 0u);
    // The list was taken over at once, so none is waiting any more.
    EXPECT_EQ(manager->GetNewContentVersion(), "");
}

TEST_F(ContentFixture, ANewVersionWhileAnItemIsInstalledIsOnlyAnnounced) {
    fs::create_directories(dir / "dl");
    // The stored configuration names A as an item of the manager, and that keeps the new list from
    // replacing the current one directly.
    dir.write("dl/config.xml", "<config><item_manager update_state=\"0\"><item id=\"A\"/></item_manager></config>");
    server.SetVersion({200, "<version value=\"2\"/>"});
    server.SetList({200, ContentManagerList("2", kItems)});
    StartLoaded(ContentManagerList("1", kItems));
    manager->CheckUpdates();
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ(handler->events[1].code, MESSAGE_UPDATE_AVAILABLE);
    EXPECT_EQ(handler->events[1].contentVersion, "2");
    // Both lists exist side by side: version 1 stays in force and in the cache, while version 2
    // waits in the download folder.
    EXPECT_EQ(manager->GetContentVersion(), "1");
    EXPECT_EQ(manager->GetNewContentVersion(), "2");
    EXPECT_EQ(Cache("dl/contentCache_tmp.xml"), ContentManagerList("2", kItems));
    EXPECT_EQ(Cache("cache/contentCache.xml"), ContentManagerList("1", kItems));
}

TEST_F(ContentFixture, AFailedOrUnreadableNewListIsReported) {
    server.SetVersion({200, "<version value=\"2\"/>"});
    // The root element is never closed. The download succeeds and gives the first event; parsing
    // fails and gives the second, and the temporary file is removed.
    server.SetList({200, "<downloadable_content version=\"2\">"});
    StartLoaded(ContentManagerList("1", kItems));
    manager->CheckUpdates();
    ASSERT_TRUE(PumpUntil(2));
    EXPECT_EQ(handler->events[1].code, ERROR_PARSE_CONTENT_LIST);
    EXPECT_FALSE(fs::exists(dir / "dl/contentCache_tmp.xml"));

    handler->events.clear();
    // After the failed parse a new check must still work. This time the download itself fails, so
    // a single event arrives and the current list stays.
    server.SetList({500, ContentManagerList("2")});
    manager->CheckUpdates();
    ASSERT_TRUE(PumpUntil(1));
    EXPECT_EQ(handler->events[0].code, ERROR_DOWNLOAD_CONTENT_LIST);
    EXPECT_EQ(manager->GetContentVersion(), "1");
}

// Writes the little-endian byte order mark and then a zero byte after every character, so \"A\"
// becomes 41 00. This is correct for ASCII input alone.
std::string Utf16WithBom(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST(ContentListParsing, ListsAreReadOrRefusedWhole) {
    auto file = [](const std::string& attrs) { return "<item id=\"A\"><file " + attrs + "/></item>"; };
    // Lacks the size, which the cases add in different forms or leave out.
    const std::string good = "rel_path=\"p\" url=\"h/a.pkg\" hash=\"h\" ";
    struct ContentManagerCase {
        const char* name;
        std::string text;
        bool ok;
        std::uint32_t size;  // of item A when ok
    };
    // A size is read up to the first character that is no digit (\"12abc\" gives 12) and held at
    // 4,294,967,295 when larger. A missing attribute refuses the whole list instead of skipping
    // one file. An item id that comes twice keeps the first entry's files and does not merge them.
    const ContentManagerCase cases[] = {
        {"plain", ContentManagerList("1", file(good + "size=\"12\"")), true, 12},
        {"digits then letters", ContentManagerList("1", file(good + "size=\"12abc\"")), true, 12},
        {"above 32 bits", ContentManagerList("1", file(good + "size=\"99999999999\"")), true, 4294967295u},
        {"no size", ContentManagerList("1", file(good)), false, 0},
        {"no url", ContentManagerList("1", file("rel_path=\"p\" hash=\"h\" size=\"1\"")), false, 0},
        {"no item id", ContentManagerList("1", "<item><file " + good + "size=\"1\"/></item>"), false, 0},
        {"no user_data", "<downloadable_content version=\"1\" min_client=\"1\"/>", false, 0},
        {"no version", "<downloadable_content min_client=\"1\" user_data=\"\"/>", false, 0},
        {"other root", "<content version=\"1\" min_client=\"1\" user_data=\"\"/>", false, 0},
        {"not xml", "downloadable_content", false, 0},
        {"utf-16", Utf16WithBom(ContentManagerList("1", file(good + "size=\"9\""))), true, 9},
        {"repeated id keeps the first", ContentManagerList("1", file(good + "size=\"3\"") + file(good + "size=\"4\"")), true, 3},
    };
    for (const ContentManagerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ContentInfo info;
        ASSERT_EQ(ContentManager::ParseContentList(c.text.data(), c.text.size(), info), c.ok);
        // After a refusal the contents of `info` are not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(info.contentVersion, "1");
        EXPECT_EQ(info.userData, "u1");
        // Checked before the lookups below, since operator[] would add an item A that the parser
        // had not found.
        ASSERT_EQ(info.items.size(), 1u);
        ASSERT_EQ(info.items["A"].size(), 1u);
        EXPECT_EQ(info.items["A"].front().size, c.size);
        // The attr attribute is optional: its absence gives an empty string, not a refusal.
        EXPECT_EQ(info.items["A"].front().attr, "");
        EXPECT_EQ(info.items["A"].front().downloaded, 0u);
    }
}

TEST(ContentListParsing, PathsThatLeaveTheInstallFolderRefuseTheList) {
    struct ContentManagerCase {
        const char* relPath;
        const char* url;
    };
    // Three groups: absolute paths and drive letters, with either slash; paths that climb above
    // their start, such as \"a/../..\", which goes down once and up twice; and urls whose last
    // part is empty or \"..\", which leaves no usable file name.
    const ContentManagerCase cases[] = {
        {"/abs", "h/a.pkg"},       {"\\abs", "h/a.pkg"},     {"C:\\games", "h/a.pkg"}, {"c:", "h/a.pkg"},
        {"..", "h/a.pkg"},         {"a/../..", "h/a.pkg"},   {"a\\..\\..\\b", "h/a.pkg"},
        {"p", "h/"},               {"p", "h/.."},            {"p", "h\\.."},           {"p", ""},
    };
    for (const ContentManagerCase& c : cases) {
        std::string text = ContentManagerList("1", std::string("<item id=\"A\"><file rel_path=\"") + c.relPath + "\" url=\"" + c.url +
                                         "\" hash=\"h\" size=\"1\"/></item>");
        ContentInfo info;
        EXPECT_FALSE(ContentManager::ParseContentList(text.data(), text.size(), info)) << c.relPath << " " << c.url;
    }
    // Two dots inside a name are harmless: \"b..c\" and \"..x\" are ordinary names, and the check
    // must look at whole path parts.
    std::string inside = ContentManagerList("1", "<item id=\"A\"><file rel_path=\"a/b..c\" url=\"h/..x\" hash=\"h\" size=\"1\"/></item>");
    ContentInfo info;
    EXPECT_TRUE(ContentManager::ParseContentList(inside.data(), inside.size(), info));
}

// A missing value, another root and broken XML all give an empty string, which the manager reports
// as a version it could not parse. The value is returned as text, so \"1.2\" stays as written.
TEST(ContentVersionParsing, OnlyTheRootsValueCounts) {
    const std::pair<std::string, std::string> cases[] = {
        {"<version value=\"1.2\"/>", "1.2"}, {"<version/>", ""}, {"<other value=\"2\"/>", ""}, {"<version", ""},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ContentManager::ParseContentVersion(text.data(), text.size()), value);
}

}  // namespace
