// The item downloader inside a real content download manager, with nginx on loopback: which
// files an item needs, the free-space check, item events, progress, the state it saves and
// restores, and a download resumed by a new manager after an interruption.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "downloadmgr/DownloadManager.h"
#include "downloadmgr/ItemDownloader.h"
#include "item_test_support.h"
#include "log_capture.h"

using namespace downloadmgr;
using namespace dm_test;
using kosu::filesystem::Path;

namespace {

// Drives a content download manager tick by tick and judges the item downloader by its events, its
// records and the requests the server saw. The download tests hand an old and a new list to
// DownloadItem, then pump Update until a string such as 13:A:2 (event code, item, version of the
// new list) appears. Tests of progress and saved state inject records with SetItemsForTest
// instead. Restart tests stop the manager, leave saved state in the download folder and start
// another. The constant sets up private data folders during static initialisation; the comma
// expression merely gives it a value to hold.
[[maybe_unused]] const bool g_item_downloader_folders = (mwk_test::UsePrivateDataFolders(), true);

using ItemDownloaderTest = ManagerTest;

// A file needs fetching when the old list has no file with its target path and hash. The host is
// not compared, so A's move from h to other changes nothing, and B has no files in the new list at
// all. Both items still get a record, with an empty file list.
TEST_F(ItemDownloaderTest, AnItemWithNothingToFetchStartsAndCompletesOnTheNextTick) {
    DM_REQUIRE_NGINX();
    const ContentInfo v1 = List("1", {{"A", {File("packs", "http://h/a.pkg", "a")}}, {"B", {File("", "http://h/b.pkg", "b")}}});
    const ContentInfo v2 = List("2", {{"A", {File("packs", "http://other/a.pkg", "a")}}});
    EXPECT_TRUE(Downloader().DownloadItem("A", v1, v2)) << "same target path and hash";
    EXPECT_TRUE(Downloader().DownloadItem("B", v1, v2)) << "only in the old list";
    EXPECT_TRUE(Downloader().FindItem("A").files.empty());
    // Having nothing to fetch does not make the item complete inside DownloadItem; a later Update
    // has to mark it.
    EXPECT_FALSE(Downloader().IsItemDownloaded("A"));
    ASSERT_TRUE(Pump([&] { return ItemEvents().size() == 4; }));
    // Both start events (12) were posted by the DownloadItem calls before the first tick, so they
    // come ahead of the two completions (13).
    EXPECT_EQ(ItemEvents(), (std::vector<std::string>{"12:A:2", "12:B:2", "13:A:2", "13:B:2"}));
    EXPECT_TRUE(Downloader().IsItemDownloaded("A"));
    EXPECT_EQ(Downloader().GetCompletedItems(), (std::list<std::string>{"A", "B"}));

    // An id already held, complete or not, is refused silently.
    EXPECT_FALSE(Downloader().DownloadItem("A", v1, v2));
    // Extra ticks would deliver an event that the refused call had queued; the count staying at
    // four shows there was none.
    for (int i = 0; i < 5; ++i) manager->Update();
    EXPECT_EQ(ItemEvents().size(), 4u);
}

// Between the lists a.pkg changes its hash, b.pkg disappears, d.pkg stays the same and c.pkg is
// new, so a.pkg and c.pkg are what has to be fetched.
TEST_F(ItemDownloaderTest, AnUpdatedItemFetchesOnlyItsChangedAndAddedFiles) {
    DM_REQUIRE_NGINX();
    const std::string a1 = Bytes(3000, 1), a2 = Bytes(3100, 2), b = Bytes(100, 3), c = Bytes(4000, 4), d = Bytes(500, 5);
    // The files b.pkg and d.pkg get an address but are not put on the server. If the downloader
    // asked for either, the request would fail and the item with it.
    const ContentInfo v1 = List("1", {{"A", {File("packs", files.Put("a.pkg", a1), a1), File("packs", files.Url("b.pkg"), b),
                                              File("", files.Url("d.pkg"), d)}}});
    // Replaces the served bytes under the same name, so the download gets a2, while v1 has already
    // been built with the hash of a1.
    files.Put("a.pkg", a2);
    const ContentInfo v2 = List("2", {{"A", {File("packs", files.Url("a.pkg"), a2), File("", files.Url("d.pkg"), d),
                                              File("packs", files.Put("c.pkg", c), c, "x")}}});
    ASSERT_TRUE(Downloader().DownloadItem("A", v1, v2));
    ASSERT_TRUE(PumpUntilEvent("13:A:2"));

    ItemDownloadInfo record = Downloader().FindItem("A");
    ASSERT_EQ(record.files.size(), 2u);
    EXPECT_EQ(record.files.front().info.url, files.Url("a.pkg"));
    EXPECT_EQ(record.files.back().info.attr, "x");
    EXPECT_EQ(record.completed_count, 2u);
    // That is 3100 + 4000 = 7100 bytes. The unchanged d.pkg adds nothing to it.
    EXPECT_EQ(record.completed_size, a2.size() + c.size());
    for (const auto& f : record.files) EXPECT_EQ(Sha1(mwk_test::readFile(SystemPath(f.temp_file))), f.info.hash);
    std::vector<std::string> gets;
    // Keeps GET requests, since a download may also send a HEAD, and cuts the address at the
    // question mark because the downloader appends the hashed user id there.
    for (const auto& r : files.Requests())
        if (r.method == "GET" && r.uri.find(".pkg") != std::string::npos) gets.push_back(r.uri.substr(0, r.uri.find('?')));
    // The two files can be fetched at the same time, so the order in which their requests arrive
    // is not fixed.
    std::sort(gets.begin(), gets.end());
    EXPECT_EQ(gets, (std::vector<std::string>{"/a.pkg", "/c.pkg"}));
    EXPECT_EQ(ItemEvents(), (std::vector<std::string>{"12:A:2", "13:A:2"}));
}

TEST_F(ItemDownloaderTest, TheFreeSpaceOfBothDisksMustExceedWhatIsStillMissing) {
    DM_REQUIRE_NGINX();
    const std::string x = Bytes(1000, 6), y = Bytes(500, 7);
    const ContentInfo list = List("2", {{"A", {File("", files.Put("x.pkg", x), x), File("", files.Put("y.pkg", y), y)}}});
    // y is already there under its download name, so 1,000 bytes are needed.
    auto shared = kosu::GetKosu()->GetFileDownloader(true);
    std::filesystem::create_directories(Path_("dl"));
    std::ofstream(SystemPath(folders.downloadFolder.Join(shared->GetTempFileName(files.Url("y.pkg"))))) << y;

    // The comparison is strict: with 1000 bytes missing, exactly 1000 free on either disk is
    // refused and 1001 on both is enough. The last case also shows that y is counted as present,
    // because the full 1500 bytes would not fit in 1001.
    struct Case {
        std::uint64_t download, install;
        bool starts;
    } cases[] = {{1000, 5000, false}, {5000, 1000, false}, {1001, 1001, true}};
    // A refused start leaves no record, so the next case can use id A again. The case that starts
    // has to come last, because a held id would be refused whatever the free space.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.download) + " / " + std::to_string(c.install));
        disks->free[folders.downloadFolder.GetUtf8()] = c.download;
        disks->free[folders.installFolder.GetUtf8()] = c.install;
        // Without this, front() below would still show the event of the case before.
        handler->events.clear();
        EXPECT_EQ(Downloader().DownloadItem("A", ContentInfo(), list), c.starts);
        EXPECT_EQ(Downloader().FindItem("A").id.empty(), !c.starts);
        ASSERT_TRUE(Pump([&] { return !ItemEvents().empty(); }));
        // A start posts 12; too little space posts 15 and no 12 before it.
        EXPECT_EQ(ItemEvents().front(), c.starts ? "12:A:2" : "15:A:2");
    }
}

// The file missing.pkg is never put on the server, so its download fails while good.pkg is still
// on its way from the slow path. The whole item is dropped at that point, without waiting for or
// cancelling its other file.
TEST_F(ItemDownloaderTest, AFailedFileDropsItsItemWhileTheOtherDownloadGoesOnUnclaimed) {
    DM_REQUIRE_NGINX();
    const std::string good = Bytes(200000, 8);
    const std::string goodUrl = files.Put("slow/good.pkg", good);
    files.Put("good.pkg", good);
    const ContentInfo list =
            List("3", {{"A", {File("", files.Url("missing.pkg"), "m"), File("", files.Url("slow/good.pkg"), good)}}});
    ASSERT_TRUE(Downloader().DownloadItem("A", ContentInfo(), list));
    ASSERT_TRUE(PumpUntilEvent("14:A:3"));
    EXPECT_TRUE(Downloader().FindItem("A").id.empty());
    EXPECT_NE(Downloader().GetFileDownloader()->FindFile(goodUrl), nullptr) << "still downloading";
    // Finished and taken by a tick, it completes no item.
    ASSERT_TRUE(Pump([&] { return Downloader().GetFileDownloader()->FindFile(goodUrl) == nullptr; }));
    for (int i = 0; i < 5; ++i) manager->Update();
    EXPECT_EQ(ItemEvents(), (std::vector<std::string>{"12:A:3", "14:A:3"}));
}

// Builds a record without any download. A running file counts a quarter of its size as written, so
// 1000 gives 250. The completed size is taken from the caller, not summed from the files, so a
// test can give the two different values.
ItemDownloadInfo Record(const std::string& id, std::uint64_t completedSize, std::vector<std::pair<std::uint32_t, bool>> files) {
    ItemDownloadInfo r;
    r.id = id;
    r.version = "2";
    r.completed_size = completedSize;
    int n = 0;
    for (auto [size, completed] : files) {
        FileDownloadInfo f;
        f.info.rel_path = Path("packs");
        // The increment happens here, so the address and the temporary name differ by one: the
        // first file of A is A0.pkg with /dl/t1. The expected XML of the saved record relies on
        // this.
        f.info.url = "http://127.0.0.1:1/" + id + std::to_string(n++) + ".pkg";
        f.info.hash = "h";
        f.info.size = size;
        f.info.downloaded = completed ? size : size / 4;
        f.info.attr = "at";
        f.temp_file = Path("/dl/t" + std::to_string(n));
        f.completed = completed;
        if (completed) ++r.completed_count;
        r.files.push_back(f);
    }
    return r;
}

// A finished file counts once, through completed_size, and its own downloaded value is not added
// again: A has 5000 + 250 done, not 10250.
TEST_F(ItemDownloaderTest, ProgressSumsCompletedBytesAndWhatRunningFilesHaveWritten) {
    Downloader().SetItemsForTest({Record("A", 5000, {{5000, true}, {1000, false}}), Record("B", 0, {{400, false}})});
    Progress a = manager->GetProgress("A", PROCESS_DOWNLOAD);
    EXPECT_EQ(a.done, 5000u + 250u);
    EXPECT_EQ(a.total, 5000u + 1000u);
    // An empty id sums over all items: 5250 + 100 of 6000 + 400.
    Progress all = manager->GetProgress("", PROCESS_DOWNLOAD);
    EXPECT_EQ(all.done, 5250u + 100u);
    EXPECT_EQ(all.total, 6000u + 400u);
    EXPECT_FLOAT_EQ(all.progress, 5350.0f / 6400.0f);
    EXPECT_TRUE(manager->IsBusy(PROCESS_DOWNLOAD));
    EXPECT_EQ(manager->GetPendingItems(PROCESS_DOWNLOAD), (std::list<std::string>{"A", "B"}));
}

// One size of 4000000000 still fits in 32 bits, but two already do not. A holds two such files and
// B one, so both the sum inside an item and the sum across items must be 64 bits wide. Wrapped at
// 32 bits the result would be 3410065408.
TEST_F(ItemDownloaderTest, UpdateSizesPastFourGibibytesAreSummedWithoutWrapping) {
    FileInfo big = File("", "http://h/big.pkg", "b");
    big.size = 4000000000u;
    FileInfo other = big;
    // A different file name gives the second file its own target path, so the two entries of A are
    // distinct files.
    other.url = "http://h/other.pkg";
    const ContentInfo list = List("2", {{"A", {big, other}}, {"B", {big}}});
    EXPECT_EQ(Downloader().GetUpdatesSize({"A", "B"}, ContentInfo(), list), 12000000000ull);
}

TEST_F(ItemDownloaderTest, SavedRecordsKeepTheirAttributeOrderAndTheLow32BitsOfTheSize) {
    // 4294967301 is 2^32 + 5, so the saved completed_size is 5.
    ItemDownloadInfo r = Record("A", 4294967301ull, {{5000, true}});
    r.is_completed = false;
    Downloader().SetItemsForTest({r});
    pugi::xml_document doc;
    Downloader().SaveState(doc.append_child("downloader"));
    std::ostringstream text;
    // Raw output without a declaration puts everything on one line, so the string comparison also
    // fixes the order of the attributes.
    doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    EXPECT_EQ(text.str(),
              "<downloader><item id=\"A\" version=\"2\" is_completed=\"false\" completed_count=\"1\" completed_size=\"5\">"
              "<file rel_path=\"packs\" url=\"http://127.0.0.1:1/A0.pkg\" hash=\"h\" size=\"5000\" downloaded=\"5000\" "
              "attr=\"at\" temp_file=\"" + Path("/dl/t1").GetUtf8() + "\" completed=\"true\"/></item></downloader>");
}

TEST_F(ItemDownloaderTest, RestoredStateIsAppliedOnlyWhenComplete) {
    const std::string temp = folders.downloadFolder.Join("0123").GetUtf8();
    const std::string item = R"(<item id="A" version="2" is_completed="false" completed_count="0" completed_size="0">)";
    // Builds a file element with every attribute except the named one; an empty name leaves none
    // out. The attr value is empty yet present, and the complete case is accepted with it, so the
    // messages about an empty attribute concern one that is absent.
    auto file = [&](const std::string& skip, const std::string& tempFile = "") {
        std::string f = "<file";
        const std::pair<const char*, std::string> attrs[] = {{"rel_path", "packs"}, {"url", "http://127.0.0.1:1/f.pkg"},
                                                             {"hash", "h"}, {"size", "10"}, {"downloaded", "3"},
                                                             {"attr", ""}, {"temp_file", tempFile.empty() ? temp : tempFile}};
        for (const auto& [name, value] : attrs)
            if (skip != name) f += std::string(" ") + name + "=\"" + value + "\"";
        return f + "/>";
    };
    // A file without url or rel_path, or with a temp_file outside the download folder, costs the
    // whole item. A missing downloaded value is reported too, but the item keeps both files. The
    // messages name the file by its rel_path, so the one about a missing rel_path can name the
    // item alone.
    struct Case {
        const char* name;
        std::string xml;
        std::string message;  // level 2; empty: none
        std::size_t files;    // of A when kept; npos: nothing kept
    } cases[] = {
            {"complete", item + file("") + file("") + "</item>", "", 2},
            {"no completed_size", R"(<item id="A" version="2" is_completed="false" completed_count="0">)" + file("") + "</item>",
             "completed_size attribute is empty. State for item A can not be applied", std::string::npos},
            {"no id", R"(<item version="2" is_completed="false" completed_count="0" completed_size="0"/>)",
             "id attribute is empty. State for item can not be applied", std::string::npos},
            {"no url", item + file("url") + "</item>", "url attribute is empty. State for file packs in item A can not be applied",
             std::string::npos},
            {"no rel_path", item + file("rel_path") + "</item>",
             "rel_path attribute is empty. State for file in item A can not be applied", std::string::npos},
            {"no downloaded", item + file("downloaded") + file("") + "</item>",
             "downloaded attribute is empty. State for file packs in item A can not be applied", 2},
            {"temp_file elsewhere", item + file("", "/etc/passwd") + "</item>",
             "temp_file attribute is outside the download folder. State for file packs in item A can not be applied",
             std::string::npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stop();
        // The capture has to exist before Start, because the state is read and its errors are
        // logged while the new manager starts.
        kosu_test::LogCapture log;
        std::filesystem::create_directories(Path_("dl"));
        std::ofstream(Path_("dl/config.xml")) << "<config><item_manager><downloader>" + c.xml +
                                                         "</downloader></item_manager></config>";
        Start();
        ItemDownloadInfo a = Downloader().FindItem("A");
        if (c.files == std::string::npos) {
            EXPECT_TRUE(a.id.empty());
            EXPECT_EQ(Downloader().GetFileDownloader()->FindFile("http://127.0.0.1:1/f.pkg"), nullptr) << "nothing restarted";
        } else {
            EXPECT_EQ(a.files.size(), c.files);
            // Restoring an unfinished item also puts its files back into the downloader, without a
            // new DownloadItem call.
            EXPECT_NE(Downloader().GetFileDownloader()->FindFile("http://127.0.0.1:1/f.pkg"), nullptr);
        }
        if (!c.message.empty()) {
            EXPECT_TRUE(log.Has(c.message, kosu::diag::LL_ERROR)) << c.message;
        }
        std::filesystem::remove(Path_("dl/config.xml"));
        std::filesystem::remove(Path_("dl/config.xml.tmp"));
    }
}

TEST_F(ItemDownloaderTest, AnInterruptedItemIsResumedByTheNextManager) {
    DM_REQUIRE_NGINX();
    Stop();
    Files slow(400 * 1024);
    std::list<FileInfo> list;
    std::vector<std::string> bodies;
    for (int i = 0; i < 3; ++i) {
        // The seeds 10, 11 and 12 give three different bodies, so a resumed file that got another
        // file's bytes fails the hash comparison below.
        bodies.push_back(Bytes(1 << 20, 10 + i));
        slow.Put("f" + std::to_string(i) + ".pkg", bodies.back());
        list.push_back(File("packs", slow.Url("slow/f" + std::to_string(i) + ".pkg"), bodies.back()));
    }
    Start();
    ASSERT_TRUE(Downloader().DownloadItem("A", ContentInfo(), List("7", {{"A", list}})));
    // Wait until two files have saved a position past their start, then drop the manager.
    auto saved = [&] {
        int n = 0;
        for (const auto& f : Downloader().FindItem("A").files) {
            std::ifstream in(SystemPath(f.temp_file) + ".fdstate");
            std::string text((std::istreambuf_iterator<char>(in)), {});
            if (text.find("\"written\" : 0\n") == std::string::npos && !text.empty()) ++n;
        }
        return n;
    };
    ASSERT_TRUE(Pump([&] { return saved() >= 2; }));
    // Saves the item's record before the manager goes; the next manager finds A and its three
    // files through it.
    manager->SaveState();
    manager.reset();
    // Taken after the old manager is gone, so requests from this index on belong to the new one.
    const std::size_t before = slow.Requests().size();

    Start();
    ASSERT_EQ(Downloader().FindItem("A").files.size(), 3u);
    ASSERT_TRUE(PumpUntilEvent("13:A:7"));
    ItemDownloadInfo record = Downloader().FindItem("A");
    int n = 0;
    for (const auto& f : record.files) EXPECT_EQ(Sha1(mwk_test::readFile(SystemPath(f.temp_file))), Sha1(bodies[n++]));
    int resumed = 0;
    auto requests = slow.Requests();
    // A GET counts as resumed when its range starts past the first byte: bytes=65536- counts,
    // while bytes=0- and bytes=0-1048575 are downloads from the start.
    for (std::size_t i = before; i < requests.size(); ++i)
        if (requests[i].method == "GET" && requests[i].range.rfind("bytes=", 0) == 0 && requests[i].range != "bytes=0-" &&
            requests[i].range.rfind("bytes=0-", 0) != 0)
            ++resumed;
    // Two files were known to have a saved position. The third may have had one as well, and one
    // file may take several requests, so this is a lower bound.
    EXPECT_GE(resumed, 2);
}

}  // namespace
