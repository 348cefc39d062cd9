// The item installer inside a real content download manager on temporary folders: the work
// list (deletions first), the events and their ticks, failures, the folder checks, its
// progress and state, and an item downloaded from nginx and then installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "downloadmgr/ItemInstaller.h"
#include "item_test_support.h"
#include "log_capture.h"

using namespace dm_test;
namespace fs = std::filesystem;

namespace {

// Feeds hand-made download records to the item installer and checks the files on disk, the events,
// the log and the saved state. InstallItem queues the work: deletions for files the new list
// dropped, then one move for each file of the record. Update carries it out, so a test ticks once
// to look at a stage, or calls Drain to let everything finish. Downloaded puts real bytes where
// the record's temp_file points, and Record wraps such files as a completed item. Installed and
// Shown give the same target, one for file access and one as events and logs spell it.
class ItemInstallerTest : public ManagerTest {
protected:
    // A downloaded file of the record: its bytes lie in the download folder.
    FileDownloadInfo Downloaded(const std::string& relPath, const std::string& name, const std::string& bytes,
                                const std::string& attr = "") {
        FileDownloadInfo f;
        f.info = File(relPath, "http://h/" + name, bytes, attr);
        // The file lies in the download folder because the installer refuses a source from
        // elsewhere.
        f.temp_file = folders.downloadFolder.Join("t_" + name);
        f.completed = true;
        fs::create_directories(Path_("dl"));
        std::ofstream(SystemPath(f.temp_file), std::ios::binary) << bytes;
        return f;
    }
    ItemDownloadInfo Record(const std::string& id, std::list<FileDownloadInfo> files) {
        ItemDownloadInfo r;
        r.id = id;
        // This version is what the install events carry as contentVersion.
        r.version = "2";
        r.files = std::move(files);
        r.is_completed = true;
        return r;
    }
    std::string Installed(const std::string& rel) { return Path_("inst/" + rel); }
    std::string Shown(const std::string& rel) { return Path(Installed(rel)).GetUtf8(); }
    void Put(const std::string& rel, const std::string& bytes) {
        fs::create_directories(fs::path(Installed(rel)).parent_path());
        std::ofstream(Installed(rel), std::ios::binary) << bytes;
    }
    // Events 16 to 19 as "code:item:attribute".
    std::vector<std::string> InstallEvents() const {
        std::vector<std::string> out;
        // The codes are 16 for a started item, 17 for a completed one, 18 for an installed file
        // and 19 for a failure. For 18 the itemId field holds the target path, not the id of the
        // item.
        for (const auto& e : handler->events)
            if (e.code >= MESSAGE_INSTALL_STARTED && e.code <= ERROR_INSTALL)
                out.push_back(std::to_string(e.code) + ":" + e.itemId + ":" + e.attribute);
        return out;
    }
    // An item's files are handled in one tick and its completion in the next, so ten ticks leave
    // room for late events and would also show unwanted ones.
    void Drain() {
        for (int i = 0; i < 10; ++i) manager->Update();
    }
};

TEST_F(ItemInstallerTest, DroppedFilesAreDeletedFirstThenDownloadsMovedAndTheItemCompletesATickLater) {
    kosu_test::LogCapture log;
    Put("packs/a.pkg", "old a");
    Put("packs/b.pkg", "old b");
    // Against v2, b.pkg is dropped and has to be deleted. The target a.pkg is in both lists, so it
    // is replaced by a move and gets no deletion of its own.
    const ContentInfo v1 = List("1", {{"A", {File("packs", "http://h/a.pkg", "old a"), File("packs", "http://h/b.pkg", "old b")}}});
    const ContentInfo v2 = List("2", {{"A", {File("packs", "http://h/a.pkg", "new a"), File("packs", "http://h/c.pkg", "c")}}});
    ItemDownloadInfo record = Record("A", {Downloaded("packs", "a.pkg", "new a"), Downloaded("packs", "c.pkg", "c", "x")});
    ASSERT_TRUE(Installer().InstallItem(record, v1, v2));
    // One deletion (b.pkg) and two moves (a.pkg and c.pkg).
    ASSERT_EQ(Installer().GetItems().front().files.size(), 3u);
    EXPECT_TRUE(Installer().GetItems().front().files.front().need_delete);

    manager->Update();  // one tick: every file of the item
    const ItemInstallInfo& item = Installer().GetItems().front();
    // The files are done, but the item is marked complete by the following tick. Between the two
    // it still counts as pending.
    EXPECT_FALSE(item.is_completed);
    for (const auto& f : item.files) EXPECT_TRUE(f.is_completed);
    EXPECT_FALSE(fs::exists(Installed("packs/b.pkg")));
    EXPECT_EQ(mwk_test::readFile(Installed("packs/a.pkg")), "new a") << "the move replaces the target";
    EXPECT_EQ(mwk_test::readFile(Installed("packs/c.pkg")), "c");
    EXPECT_FALSE(fs::exists(SystemPath(record.files.front().temp_file)));
    manager->Update();
    EXPECT_TRUE(Installer().GetItems().front().is_completed);
    Drain();
    // Deleting b.pkg posts no event of its own; the attribute x of c.pkg travels with its 18.
    EXPECT_EQ(InstallEvents(), (std::vector<std::string>{"16:A:", "18:" + Shown("packs/a.pkg") + ":",
                                                         "18:" + Shown("packs/c.pkg") + ":x", "17:A:"}));
    for (const auto& e : handler->events)
        if (e.code >= MESSAGE_INSTALL_STARTED) {
            EXPECT_EQ(e.contentVersion, "2");
        }

    std::vector<std::string> infos;
    // The search text fits both the delete and the install message, so the order of the three
    // lines shows that the deletion ran first.
    for (const auto& r : log.Records(kosu::diag::LL_INFO))
        if (r.text.find("file succeeded:") != std::string::npos) infos.push_back(r.text);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_NE(infos[0].find("Delete file succeeded: " + Shown("packs/b.pkg")), std::string::npos) << infos[0];
    EXPECT_NE(infos[1].find("Install file succeeded: " + Shown("packs/a.pkg")), std::string::npos) << infos[1];
    EXPECT_TRUE(manager->IsItemInstalled("A"));
}

// The record has no files and the new list no item B, so the work consists of two deletions taken
// from the old list. The file a.pkg was never put on disk, yet its deletion succeeds and the item
// completes.
TEST_F(ItemInstallerTest, AnItemTheNewListDroppedOnlyDeletesAndAnAbsentFileCountsAsDeleted) {
    Put("b.pkg", "b");
    const ContentInfo v1 = List("1", {{"B", {File("", "http://h/a.pkg", "a"), File("", "http://h/b.pkg", "b")}}});
    ASSERT_TRUE(Installer().InstallItem(Record("B", {}), v1, List("2", {})));
    Drain();
    EXPECT_FALSE(fs::exists(Installed("b.pkg")));
    EXPECT_EQ(InstallEvents(), (std::vector<std::string>{"16:B:", "17:B:"}));
}

TEST_F(ItemInstallerTest, AFailedMoveFailsTheItemInItsTickAndKeepsWhatWasMoved) {
    kosu_test::LogCapture log;
    ItemDownloadInfo record = Record("A", {Downloaded("", "a.pkg", "a"), Downloaded("", "c.pkg", "c")});
    // Takes away the source of the second file, so the first move succeeds before the item fails.
    fs::remove(SystemPath(record.files.back().temp_file));
    // Both lists are empty here: without an old list there is nothing to delete, and the moves
    // come from the record, not from the new list.
    ASSERT_TRUE(Installer().InstallItem(record, ContentInfo(), List("2", {})));
    manager->Update();
    // A failure does not wait for another tick as a completion does. The move of a.pkg is not
    // undone.
    EXPECT_TRUE(Installer().GetItems().empty()) << "removed in the same tick";
    EXPECT_EQ(mwk_test::readFile(Installed("a.pkg")), "a");
    EXPECT_TRUE(log.Has("Install file failed: " + Shown("c.pkg"), kosu::diag::LL_ERROR));
    Drain();
    EXPECT_EQ(InstallEvents(), (std::vector<std::string>{"16:A:", "18:" + Shown("a.pkg") + ":", "19:A:"}));
    EXPECT_FALSE(manager->IsItemInstalled("A"));

    // A failed and reported id may be installed again.
    record = Record("A", {Downloaded("", "c.pkg", "c")});
    EXPECT_TRUE(Installer().InstallItem(record, ContentInfo(), List("2", {})));
}

TEST_F(ItemInstallerTest, TargetsOutsideTheInstallFolderAndSourcesOutsideTheDownloadFolderAreRefused) {
    // The target resolves to inst/../x.pkg, one level above the install folder.
    ItemDownloadInfo escaping = Record("A", {Downloaded("..", "x.pkg", "x")});
    ItemDownloadInfo foreign = Record("B", {Downloaded("", "y.pkg", "y")});
    std::ofstream(Path_("elsewhere.pkg")) << "y";
    foreign.files.front().temp_file = Path(Path_("elsewhere.pkg"));
    // InstallItem accepts both records; the folder checks take place when a tick handles the file.
    // That is why a 16 comes before each 19.
    ASSERT_TRUE(Installer().InstallItem(escaping, ContentInfo(), List("2", {})));
    ASSERT_TRUE(Installer().InstallItem(foreign, ContentInfo(), List("2", {})));
    Drain();
    EXPECT_EQ(InstallEvents(), (std::vector<std::string>{"16:A:", "16:B:", "19:A:", "19:B:"}));
    EXPECT_FALSE(fs::exists(Path_("x.pkg")));
    EXPECT_TRUE(fs::exists(SystemPath(escaping.files.front().temp_file))) << "nothing was touched";
    EXPECT_TRUE(fs::exists(Path_("elsewhere.pkg")));
    EXPECT_FALSE(fs::exists(Installed("y.pkg")));
}

TEST_F(ItemInstallerTest, ALinkInsideTheFoldersNeverCarriesAMoveOrADeletionOutside) {
    kosu_test::LogCapture log;
    for (const char* out : {"out/a", "out/b", "out/c"}) fs::create_directories(Path_(out));
    std::ofstream(Path_("out/b/b.pkg")) << "theirs";
    std::ofstream(Path_("out/c/secret")) << "secret";
    fs::create_directories(Path_("inst/deep"));
    // A folder on the way to a target leads outside.
    fs::create_directory_symlink(Path_("out/a"), Path_("inst/deep/packs"));
    // The backslash has to act as a separator, so that the target lies in inst/deep/packs and its
    // path passes through the link.
    ItemDownloadInfo a = Record("A", {Downloaded("deep\\packs", "a.pkg", "a")});
    // The folder of a file the new list dropped leads outside.
    fs::create_directory_symlink(Path_("out/b"), Path_("inst/old"));
    const ContentInfo v1 = List("1", {{"B", {File("old", "http://h/b.pkg", "theirs")}}});
    // The downloaded file is a link to a file outside.
    ItemDownloadInfo c = Record("C", {Downloaded("", "c.pkg", "c")});
    // The real file has to go first, because create_symlink fails when the name is already taken.
    fs::remove(SystemPath(c.files.front().temp_file));
    fs::create_symlink(Path_("out/c/secret"), SystemPath(c.files.front().temp_file));

    ASSERT_TRUE(Installer().InstallItem(a, ContentInfo(), List("2", {})));
    // The deletion is for inst/old/b.pkg, which is out/b/b.pkg behind the link. It fails the item
    // instead of counting as done.
    ASSERT_TRUE(Installer().InstallItem(Record("B", {}), v1, List("2", {})));
    ASSERT_TRUE(Installer().InstallItem(c, ContentInfo(), List("2", {})));
    Drain();
    EXPECT_EQ(InstallEvents(), (std::vector<std::string>{"16:A:", "16:B:", "16:C:", "19:A:", "19:B:", "19:C:"}));
    EXPECT_FALSE(fs::exists(Path_("out/a/a.pkg")));
    EXPECT_TRUE(fs::exists(SystemPath(a.files.front().temp_file))) << "the download is kept";
    EXPECT_EQ(mwk_test::readFile(Path_("out/b/b.pkg")), "theirs");
    // A plain exists would follow a link and report on its target. The status of the link itself
    // also shows if the link had been moved into the install folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Installed("c.pkg"))));
    EXPECT_EQ(mwk_test::readFile(Path_("out/c/secret")), "secret");
    EXPECT_TRUE(log.Has("File reached through a link", kosu::diag::LL_ERROR));
}

// The check for links covers the path below the install folder, not the folder itself, so an
// installation may live behind a link. The file then arrives in real/packs.
TEST_F(ItemInstallerTest, AnInstallFolderThatIsItselfALinkIsTrusted) {
    fs::create_directories(Path_("real"));
    // The name inst must be free before the link can be created under it.
    fs::remove_all(Path_("inst"));
    fs::create_directory_symlink(Path_("real"), Path_("inst"));
    ASSERT_TRUE(Installer().InstallItem(Record("A", {Downloaded("packs", "a.pkg", "a")}), ContentInfo(), List("2", {})));
    Drain();
    EXPECT_EQ(InstallEvents(), (std::vector<std::string>{"16:A:", "18:" + Shown("packs/a.pkg") + ":", "17:A:"}));
    EXPECT_EQ(mwk_test::readFile(Path_("real/packs/a.pkg")), "a");
}

TEST_F(ItemInstallerTest, RepeatedIdsProgressAndTheListOfFinishedRecords) {
    ASSERT_TRUE(Installer().InstallItem(Record("A", {Downloaded("", "a.pkg", "a"), Downloaded("", "b.pkg", "b")}),
                                        ContentInfo(), List("2", {})));
    ASSERT_TRUE(Installer().InstallItem(Record("B", {Downloaded("", "c.pkg", "c")}), ContentInfo(), List("2", {})));
    EXPECT_FALSE(Installer().InstallItem(Record("A", {}), ContentInfo(), List("2", {}))) << "pending";
    Progress none = manager->GetProgress("", PROCESS_INSTALL);
    EXPECT_EQ(none.done, 0u);
    // Install progress counts files, not bytes: two of A and one of B.
    EXPECT_EQ(none.total, 3u);
    EXPECT_TRUE(manager->IsBusy(PROCESS_INSTALL));
    EXPECT_EQ(manager->GetPendingItems(PROCESS_INSTALL), (std::list<std::string>{"A", "B"}));
    manager->Update();
    // After one tick the files of A are at 2 of 2 although the item is not marked complete yet.
    Progress a = manager->GetProgress("A", PROCESS_INSTALL);
    EXPECT_EQ(a.done, 2u);
    EXPECT_EQ(a.total, 2u);
    EXPECT_FLOAT_EQ(a.progress, 1.0f);
    manager->Update();
    // The second tick completed both items, so nothing is pending even though their records are
    // still in the list.
    EXPECT_FALSE(manager->IsBusy(PROCESS_INSTALL));
    // A new item once every record is complete starts a fresh list.
    ASSERT_TRUE(Installer().InstallItem(Record("E", {}), ContentInfo(), List("2", {})));
    ASSERT_TRUE(Installer().InstallItem(Record("D", {Downloaded("", "d.pkg", "d")}), ContentInfo(), List("2", {})));
    // Adding E dropped the finished records of A and B. Adding D did not drop E, which was still
    // pending, so the list holds two.
    EXPECT_EQ(Installer().GetItems().size(), 2u);
    // E (no files) completes in one tick while D waits for the next: E stays refused.
    manager->Update();
    EXPECT_EQ(manager->GetPendingItems(PROCESS_INSTALL), (std::list<std::string>{"D"}));
    EXPECT_FALSE(Installer().InstallItem(Record("E", {}), ContentInfo(), List("2", {}))) << "installed without error";
}

TEST_F(ItemInstallerTest, SavedRecordsKeepTheirAttributeOrder) {
    // No tick runs before the save, so the saved state shows untouched work: the deletion of
    // old.pkg first, with an empty temp_name, then the move of a.pkg.
    ASSERT_TRUE(Installer().InstallItem(Record("A", {Downloaded("p", "a.pkg", "a", "x")}),
                                        List("1", {{"A", {File("p", "http://h/old.pkg", "o")}}}), List("2", {})));
    pugi::xml_document doc;
    Installer().SaveState(doc.append_child("installer"));
    std::ostringstream text;
    doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    const std::string inst = folders.installFolder.GetUtf8(), temp = folders.downloadFolder.Join("t_a.pkg").GetUtf8();
    EXPECT_EQ(text.str(), "<installer><item id=\"A\" is_completed=\"false\" has_error=\"false\" need_delete=\"false\">"
                          "<file temp_name=\"\" path=\"" + Path(inst).Join("p\\old.pkg").GetUtf8() +
                                  "\" attr=\"\" need_delete=\"true\" is_completed=\"false\"/>"
                                  "<file temp_name=\"" + temp + "\" path=\"" + Path(inst).Join("p\\a.pkg").GetUtf8() +
                                  "\" attr=\"x\" need_delete=\"false\" is_completed=\"false\"/></item></installer>");
}

TEST_F(ItemInstallerTest, RestoredStateIsAppliedOnlyWhenComplete) {
    const std::string temp = folders.downloadFolder.Join("t_a.pkg").GetUtf8();
    const std::string target = folders.installFolder.Join("a.pkg").GetUtf8();
    // Builds a file element without the named attribute; an empty name leaves none out. The path
    // falls back to a target inside the install folder unless a case supplies another.
    auto file = [&](const std::string& skip, std::string path = "") {
        if (path.empty()) path = target;
        std::string f = "<file";
        const std::pair<const char*, std::string> attrs[] = {
                {"temp_name", temp}, {"path", path}, {"attr", "x"}, {"need_delete", "false"}, {"is_completed", "false"}};
        for (const auto& [name, value] : attrs)
            if (skip != name) f += std::string(" ") + name + "=\"" + value + "\"";
        return f + "/>";
    };
    const std::string item = R"(<item id="A" is_completed="false" has_error="false" need_delete="false">)";
    // An incomplete or misplaced file costs the whole item. The messages name a file by its
    // temp_name, so the one about a missing temp_name can name the item alone. In the last case
    // the file lacks its path, but the item is already completed: its files are skipped, nothing
    // is logged and the record stays with none.
    struct Case {
        const char* name;
        std::string xml;
        std::string message;  // level 2; empty: none
        std::size_t files;    // of A when kept; npos: nothing kept
    } cases[] = {
            {"complete", item + file("") + "</item>", "", 1},
            {"no has_error", R"(<item id="A" is_completed="false" need_delete="false">)" + file("") + "</item>",
             "has_error attribute is empty. State for item A can not be applied", std::string::npos},
            {"no temp_name", item + file("temp_name") + "</item>",
             "temp_name attribute is empty. State for file in item A can not be applied", std::string::npos},
            {"no path", item + file("path") + "</item>",
             "path attribute is empty. State for file " + Path(temp).GetUtf8() + " in item A can not be applied",
             std::string::npos},
            {"path elsewhere", item + file("", "/etc/passwd") + "</item>",
             "path attribute is outside the install folder", std::string::npos},
            {"completed: files not read",
             R"(<item id="A" is_completed="true" has_error="false" need_delete="false">)" + file("path") + "</item>", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stop();
        // Capturing begins before Start, since the state is read and its errors are logged there.
        kosu_test::LogCapture log;
        fs::create_directories(Path_("dl"));
        std::ofstream(Path_("dl/config.xml")) << "<config><item_manager><installer>" + c.xml +
                                                         "</installer></item_manager></config>";
        Start();
        // Fetched after Start, because the list belongs to the manager just created.
        const auto& items = Installer().GetItems();
        if (c.files == std::string::npos) {
            EXPECT_TRUE(items.empty());
        } else {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items.front().files.size(), c.files);
        }
        if (!c.message.empty()) {
            EXPECT_TRUE(log.Has(c.message, kosu::diag::LL_ERROR)) << c.message;
        }
        fs::remove(Path_("dl/config.xml"));
        fs::remove(Path_("dl/config.xml.tmp"));
    }

    // Events of a restored record carry no version (delivered in the idle state because a
    // new list of another version is loaded).
    Stop();
    auto list = [](const char* version) {
        return std::string("<downloadable_content version=\"") + version +
               "\" min_client=\"1\" user_data=\"\"><item id=\"A\"><file rel_path=\"\" url=\"/a.pkg\" hash=\"aa\" "
               "size=\"1\"/></item></downloadable_content>";
    };
    fs::create_directories(Path_("cache"));
    std::ofstream(Path_("cache/contentCache.xml")) << list("1");
    std::ofstream(Path_("dl/contentCache_tmp.xml")) << list("9");
    // The restored move needs its source on disk, under the name saved as temp_name.
    std::ofstream(Path_("dl/t_a.pkg")) << "a";
    std::ofstream(Path_("dl/config.xml")) << "<config><item_manager><installer>" + item + file("") +
                                                     "</item></installer></item_manager></config>";
    Start();
    Drain();
    // There is no 16 here: a restored item goes on with its files and does not announce its start
    // again. The attribute x comes from the saved file element.
    EXPECT_EQ(InstallEvents(), (std::vector<std::string>{"18:" + Path(target).GetUtf8() + ":x", "17:A:"}));
    for (const auto& e : handler->events)
        if (e.code >= MESSAGE_INSTALL_STARTED) {
            EXPECT_EQ(e.contentVersion, "");
        }
}

// Runs both halves together: the record the downloader completed goes to the installer unchanged,
// so its temporary paths, target folders and version have to suit both sides.
TEST_F(ItemInstallerTest, AnItemDownloadedFromTheServerIsInstalled) {
    DM_REQUIRE_NGINX();
    const std::string a = Bytes(150000, 21), b = Bytes(7000, 22);
    const ContentInfo list = List("5", {{"A", {File("packs", files.Put("a.pkg", a), a), File("", files.Put("b.pkg", b), b)}}});
    ASSERT_TRUE(Downloader().DownloadItem("A", ContentInfo(), list));
    // The record must be complete before it is handed over; until then its temporary files may
    // still be partly written.
    ASSERT_TRUE(PumpUntilEvent("13:A:5"));
    ASSERT_TRUE(Installer().InstallItem(Downloader().FindItem("A"), ContentInfo(), list));
    ASSERT_TRUE(PumpUntilEvent("17:A:5"));
    EXPECT_EQ(mwk_test::readFile(Installed("packs/a.pkg")), a);
    EXPECT_EQ(mwk_test::readFile(Installed("b.pkg")), b);
    // The moves take the downloads away, and their state files must be gone too. What may remain
    // is the manager's own config.xml and names that begin with it, which is what the rfind at
    // position 0 tests.
    for (const auto& e : fs::directory_iterator(Path_("dl"))) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.rfind("config.xml", 0) == 0) << "left in the download folder: " << name;
    }
}

}  // namespace
