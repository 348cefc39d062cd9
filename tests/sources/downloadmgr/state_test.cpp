/*
 * Checks how State reads and writes config.xml and its twin config.xml.tmp, and how a
 * DownloadManager carries that state from one instance to the next. The fixture tests call Load
 * and Save on files in a temporary directory and judge the outcome by the parsed document, the
 * file bytes and the log. The later tests go through Init, SaveState and destruction of a manager
 * instead. A log capture has to exist before the load whose messages it checks.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dm_test_support.h"
#include "downloadmgr/DownloadManager.h"
#include "downloadmgr/State.h"
#include "kosu/entry_impl.h"
#include "log_capture.h"
#include "test_support.h"

using namespace downloadmgr;
using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;
namespace fs = std::filesystem;

namespace {

// Runs during static initialisation, so the private folders are set before main starts the tests.
// The comma expression only gives the call a value to initialise with.
[[maybe_unused]] const bool g_state_folders = (mwk_test::UsePrivateDataFolders(), true);

// Laid out byte for byte as Save writes a document: tabs, a space before "/>" and a final newline.
// The save test compares whole files with it, so whitespace matters here.
const char* const kValid =
    "<?xml version=\"1.0\"?>\n<config>\n\t<item_manager update_state=\"0\">\n\t\t<item id=\"A\" />\n"
    "\t</item_manager>\n</config>\n";
// Differs from kValid only in the item id, which is enough to tell old content from new.
const char* const kOther =
    "<?xml version=\"1.0\"?>\n<config>\n\t<item_manager update_state=\"0\">\n\t\t<item id=\"B\" />\n"
    "\t</item_manager>\n</config>\n";

struct StateFixture : ::testing::Test {
    StateFixture() { state.SetPath(dir.str() + "/config.xml"); }
    // pugixml hands back null nodes for missing children, so a document without items gives an
    // empty string rather than a crash.
    std::string FirstItem(const pugi::xml_document& doc) {
        return doc.child("config").child("item_manager").child("item").attribute("id").value();
    }

    mwk_test::TempDir dir;
    State state;
};

TEST_F(StateFixture, OnlyTheTmpCopyIsReadAfterTheMainFileFails) {
    dir.write("config.xml.tmp", kValid);
    kosu_test::LogCapture log;
    pugi::xml_document doc;
    state.Load(doc);
    EXPECT_EQ(FirstItem(doc), "A");
    EXPECT_TRUE(log.Has("Can't parse config.xml for download manager. Trying to parse config.xml.tmp", LL_ERROR));
    EXPECT_TRUE(log.Has("config.xml.tmp parse result", LL_INFO));
}

TEST_F(StateFixture, TheMainFileWinsAndADamagedTmpIsNeverRead) {
    dir.write("config.xml", kValid);
    dir.write("config.xml.tmp", "<config><item_manager");
    kosu_test::LogCapture log;
    pugi::xml_document doc;
    state.Load(doc);
    EXPECT_EQ(FirstItem(doc), "A");
    EXPECT_TRUE(log.Has("config.xml parsed successfuly", LL_INFO));
    // The tmp name must be absent from the log altogether, since the fallback message seen in the
    // previous test mentions it too.
    EXPECT_FALSE(log.Has("config.xml.tmp"));
}

TEST_F(StateFixture, DamagedFilesLeaveTheDocumentEmpty) {
    struct Case {
        const char* main;  // null: no file
        const char* tmp;
        const char* message;
        int level;
    };
    // An empty or truncated main file sends the load on to the tmp. In the last row the tmp is
    // missing, yet its parse result is still logged as an error; only when both are missing is the
    // message informational.
    const Case cases[] = {
        {nullptr, nullptr, "DownloadMgr config and temp config files not found", LL_INFO},
        {"", "<config>", "config.xml.tmp parse result", LL_ERROR},
        {"<config", nullptr, "config.xml.tmp parse result", LL_ERROR},
    };
    for (const Case& c : cases) {
        // Removing a missing file is not an error for fs::remove, so each row starts without the
        // files of the row before.
        fs::remove(dir / "config.xml");
        fs::remove(dir / "config.xml.tmp");
        if (c.main) dir.write("config.xml", c.main);
        if (c.tmp) dir.write("config.xml.tmp", c.tmp);
        kosu_test::LogCapture log;
        pugi::xml_document doc;
        state.Load(doc);
        // pugixml can keep the nodes it read before a parse error, so this makes sure no partial
        // tree reaches the caller.
        EXPECT_FALSE(doc.first_child()) << c.message;
        EXPECT_TRUE(log.Has(c.message, c.level)) << c.message;
    }
}

TEST_F(StateFixture, SaveWritesTabIndentedTwinFiles) {
    // Old content is put in place first, so the comparison below also proves that Save replaces
    // it.
    dir.write("config.xml", kOther);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(kValid));
    EXPECT_TRUE(state.Save(doc));
    std::string main = dir.read("config.xml");
    EXPECT_EQ(main, kValid);
    EXPECT_EQ(dir.read("config.xml.tmp"), main);
}

// Opens the ".tmp" file on a full device: unbuffered, every write fails; buffered, the
// writes pass and the close loses them.
class FullDisk : public kosu::filesystem::FileManager<1> {
public:
    explicit FullDisk(bool buffered) : m_Buffered(buffered) {}
    std::shared_ptr<kosu::filesystem::File> Open(const kosu::filesystem::Path& path, int mode) override {
        if (path.GetExtension().GetUtf8() != "tmp") return FileManager<1>::Open(path, mode);
        auto stream = std::make_unique<std::fstream>();
        // The buffer has to be turned off before the open to take effect.
        if (!m_Buffered) stream->rdbuf()->pubsetbuf(nullptr, 0);
        // /dev/full opens normally and refuses the data with "no space left", so the failure comes
        // from the write or the close and not from the open.
        stream->open("/dev/full", std::ios::out | std::ios::binary);
        return std::make_shared<kosu::filesystem::File>(stream);
    }

private:
    bool m_Buffered;
};

TEST_F(StateFixture, AFailedWriteOfTheTmpKeepsTheLastGoodState) {
    ASSERT_TRUE(fs::exists("/dev/full"));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(kValid));
    for (bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "lost at close" : "failed write");
        dir.write("config.xml", kOther);
        dm_test::ScopedEntry entry(std::make_shared<dm_test::TestEntry>(std::make_shared<FullDisk>(buffered)));
        EXPECT_FALSE(state.Save(doc));
        // Save has to notice the tmp's failure before it touches config.xml, even when the error
        // shows only at the close.
        EXPECT_EQ(dir.read("config.xml"), kOther);
    }
    // A tmp that can't be opened at all.
    fs::create_directory(dir / "config.xml.tmp");
    // A directory now holds the tmp's name, so opening it for writing fails.
    EXPECT_FALSE(state.Save(doc));
    EXPECT_EQ(dir.read("config.xml"), kOther);
}

TEST_F(StateFixture, RepeatedInstalledItemsRoundTripThroughTheManager) {
    dir.write("config.xml",
              "<config><item_manager update_state=\"0\"><downloader><item id=\"D\" version=\"1\" is_completed=\"true\" "
              "completed_count=\"0\" completed_size=\"0\"/></downloader>"
              "<installer /><item id=\"A\"/><item id=\"A\"/><item id=\"B\"/></item_manager></config>");
    {
        auto manager = std::dynamic_pointer_cast<DownloadManager>(CreateDownloadManager());
        manager->Init("http://127.0.0.1:1", ClientInfo{"pasturo", "en", "1.0.10"}, Folders{dir.str(), dir.str(), dir.str()},
                      1);
        EXPECT_TRUE(manager->IsItemInstalled("A"));
        EXPECT_TRUE(manager->IsItemInstalled("B"));
        EXPECT_FALSE(manager->IsItemInstalled("C"));
        // Duplicates and document order both survive: the list is not a set.
        EXPECT_EQ(manager->GetItemManager().GetListOfInstalledItems(), (std::list<std::string>{"A", "A", "B"}));
        EXPECT_FALSE(manager->IsUpdateInProgress());
        // The save and the manager's destruction both happen before the file is parsed again
        // below.
        manager->SaveState();
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "config.xml").c_str()));
    pugi::xml_node items = doc.child("config").child("item_manager");
    std::vector<std::string> ids;
    // Visits direct children only, so item D inside the downloader node is not collected.
    for (pugi::xml_node item : items.children("item")) ids.push_back(item.attribute("id").value());
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "A", "B"}));
    // The downloader's record goes back as it was read.
    EXPECT_STREQ(items.child("downloader").child("item").attribute("id").value(), "D");
}

TEST_F(StateFixture, AnUpdateInProgressIsRestored) {
    // The loop variable is the number put into update_state and hides the fixture's State member.
    // Value 0, the idle one, is covered by the test above.
    for (int state : {1, 2, 3}) {
        dir.write("config.xml", "<config><item_manager update_state=\"" + std::to_string(state) + "\"/></config>");
        auto manager = CreateDownloadManager();
        manager->Init("u", ClientInfo{}, Folders{dir.str(), dir.str(), dir.str()}, 1);
        EXPECT_TRUE(manager->IsUpdateInProgress()) << state;
    }
}

TEST(DownloadManagerLifecycle, TheEntrysManagerSavesAtDestructionAndTheNextOneReadsItBack) {
    mwk_test::TempDir dir;
    // Three different directories show that config.xml belongs to the first one.
    Folders folders{(dir / "dl").string(), (dir / "inst").string(), (dir / "cache").string()};
    dm_test::ScopedKosu platform;
    {
        // Nothing in this block calls SaveState, so the file read afterwards must come from the
        // manager's destruction.
        auto manager = kosu::GetKosu()->GetDownloadManager(false);
        manager->Init("http://127.0.0.1:1", ClientInfo{"pasturo", "en", "1.0.10"}, folders, 2);
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "dl/config.xml").c_str()));
    pugi::xml_node items = doc.child("config").child("item_manager");
    ASSERT_TRUE(items);
    EXPECT_STREQ(items.attribute("update_state").value(), "0");
    EXPECT_TRUE(items.child("downloader"));
    EXPECT_TRUE(items.child("installer"));
    EXPECT_EQ(mwk_test::readFile(dir / "dl/config.xml.tmp"), mwk_test::readFile(dir / "dl/config.xml"));

    // A state written by somebody else is what the next manager starts from.
    items.append_child("item").append_attribute("id").set_value("P");
    items.attribute("update_state").set_value(2);
    // Only the main file is changed; the tmp still holds the old state, so finding P proves which
    // one was read.
    ASSERT_TRUE(doc.save_file((dir / "dl/config.xml").c_str()));
    {
        kosu_test::LogCapture log;
        auto manager = kosu::GetKosu()->GetDownloadManager(false);
        manager->Init("http://127.0.0.1:1", ClientInfo{"pasturo", "en", "1.0.10"}, folders, 2);
        EXPECT_TRUE(log.Has("config.xml parsed successfuly", LL_INFO));
        EXPECT_TRUE(manager->IsItemInstalled("P"));
        EXPECT_TRUE(manager->IsUpdateInProgress());
    }
}

}  // namespace
