// The item file downloader against nginx and a scripted server on loopback: the request
// addresses, the active limit, the hash check with its restarts and give-up, resumed whole
// files, cancelling, and a restart issued from inside the queue's completion callback.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "downloadmgr/ItemFileDownloader.h"
#include "item_test_support.h"
#include "log_capture.h"
#include "scripted_server.h"

using namespace dm_test;
using downloadmgr::ItemFileDownloader;
using filedownloader::IDownloadingFile;
using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;
using kosu::diag::LL_NOTICE;

namespace {

// Fails plain reads of files whose name ends with the given text, a number of times.
class UnreadableFiles : public kosu::filesystem::FileManager<1> {
public:
    // Returns null for a READ open whose path ends with the suffix, using up one failure each
    // time. Once the count is 0, or for other modes and paths, the real file manager answers, so
    // writing the download is not disturbed.
    std::shared_ptr<kosu::filesystem::File> Open(const kosu::filesystem::Path& path, int mode) override {
        if (mode == kosu::filesystem::READ && failures > 0 && path.GetUtf8().ends_with(suffix)) {
            --failures;
            return nullptr;
        }
        return FileManager<1>::Open(path, mode);
    }
    std::string suffix;
    std::atomic<int> failures{0};
};

// The entry is made in the constructor, so it is in place before SetUp creates the downloader and
// a derived fixture can pass in its own file manager. TearDown stops the transfers and drops the
// downloader while the entry and the folder still exist.
class ItemFileDownloaderTest : public ::testing::Test {
protected:
    explicit ItemFileDownloaderTest(std::shared_ptr<kosu::filesystem::FileManager<1>> files = nullptr)
        : m_Entry(std::make_shared<DownloadEntry>(std::move(files))) {}

    void SetUp() override {
        downloader = std::make_shared<ItemFileDownloader>();
        downloader->Init(1, kosu::filesystem::Path(folder.str()));
        ASSERT_NE(downloader->GetDownloader(), nullptr);
    }
    void TearDown() override {
        if (downloader) downloader->CancelAll(false);
        downloader.reset();
    }

    // GetCompleted hands a finished file over once, so the condition itself has to keep the list
    // it polled; a second call after the wait would come back empty. On a timeout the list is
    // empty, which is why callers check its size.
    std::list<kosu::filesystem::Path> WaitCompleted() {
        std::list<kosu::filesystem::Path> done;
        WaitUntil([&] { return !(done = downloader->GetCompleted()).empty(); });
        return done;
    }
    // Works as WaitCompleted does, for files the downloader has given up.
    std::list<kosu::filesystem::Path> WaitWithError() {
        std::list<kosu::filesystem::Path> failed;
        WaitUntil([&] { return !(failed = downloader->GetWithError()).empty(); });
        return failed;
    }

    ScopedEntry m_Entry;
    mwk_test::TempDir folder;
    std::shared_ptr<ItemFileDownloader> downloader;
};

TEST_F(ItemFileDownloaderTest, RequestsCarryTheHashedUidAndAThirdFileWaitsForAFreeSlot) {
    DM_REQUIRE_NGINX();
    Files files(512);
    const std::string body = Bytes(16384, 1);
    files.Put("f.pkg", body);
    files.Put("g.pkg", body);
    files.Put("h.pkg", body);
    const std::string f = files.Url("slow/f.pkg"), g = files.Url("slow/g.pkg?v=2"), h = files.Url("slow/h.pkg");
    for (const auto& url : {f, g, h}) EXPECT_FALSE(downloader->DownloadFile(url, Sha1(body)).IsEmpty());

    // The table is keyed by the address as given; the request adds the hashed user id.
    ASSERT_NE(downloader->FindFile(f), nullptr);
    EXPECT_EQ(downloader->FindFile(f)->GetRequest().url, f + "?hashed_uid=" + kUid);
    EXPECT_EQ(downloader->FindFile(g)->GetRequest().url, g + "?hashed_uid=" + kUid);
    EXPECT_EQ(downloader->FindFile(f + "?hashed_uid=" + kUid), nullptr);

    // Started and Downloading both occupy a slot. The address must still be in the table, because
    // the result of FindFile is used directly.
    auto running = [&](const std::string& url) {
        int s = downloader->FindFile(url)->GetState();
        return s == IDownloadingFile::Started || s == IDownloadingFile::Downloading;
    };
    // Both slots have to be seen in use first. Before that, h could be queued merely because
    // nothing had started yet.
    ASSERT_TRUE(WaitUntil([&] { return running(f) && running(g); }));
    EXPECT_EQ(downloader->FindFile(h)->GetState(), IDownloadingFile::Queued);

    // Cancelling with removeFiles takes the temporary file and its state along.
    const std::string temp = SystemPath(downloader->FindFile(f)->GetTempFilePath());
    // Waits for the state file to exist; otherwise the checks after Cancel could pass without
    // anything having been deleted.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(temp + ".fdstate"); }));
    downloader->Cancel(f, true);
    EXPECT_EQ(downloader->FindFile(f), nullptr);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_FALSE(std::filesystem::exists(temp + ".fdstate"));
    // Cancelling f frees its slot, and h moves up without a further call.
    EXPECT_TRUE(WaitUntil([&] { return running(h); }));
    EXPECT_TRUE(downloader->GetWithError().empty()) << "a cancelled entry is gone, not given up";

    downloader->CancelAll(true);
    EXPECT_EQ(downloader->FindFile(g), nullptr);
    EXPECT_EQ(downloader->FindFile(h), nullptr);
    // The folder held nothing but the downloader's own files, so whatever is still there was left
    // behind by CancelAll(true).
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) ADD_FAILURE() << "left: " << e.path();
}

TEST_F(ItemFileDownloaderTest, AMatchingFileIsReturnedOnceWithItsCheckLogged) {
    DM_REQUIRE_NGINX();
    kosu_test::LogCapture log;
    Files files;
    const std::string body = Bytes(70000, 2);
    const std::string url = files.Put("f.pkg", body);
    kosu::filesystem::Path temp = downloader->DownloadFile(url, Sha1(body));

    auto done = WaitCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.front(), temp);
    EXPECT_EQ(mwk_test::readFile(SystemPath(temp)), body);
    // The log names the address with the user id added, while the table is searched by the plain
    // one.
    EXPECT_TRUE(log.Has("Hash valid " + url + "?hashed_uid=" + kUid + " (dfile.hash = " + Sha1(body) + ")", LL_INFO));
    // Collecting the file removed its entry, so neither a second call nor FindFile knows it any
    // more.
    EXPECT_TRUE(downloader->GetCompleted().empty());
    EXPECT_EQ(downloader->FindFile(url), nullptr);
    EXPECT_EQ(files.Gets("/f.pkg?hashed_uid=" + std::string(kUid)), 1);
}

TEST_F(ItemFileDownloaderTest, AFileThatNeverMatchesIsDownloadedSixTimesThenGivenUp) {
    DM_REQUIRE_NGINX();
    Files files;
    const std::string body = Bytes(5000, 3);
    // The second case has the right digest in the wrong letter case and is given up as well: the
    // comparison is exact, so lists must carry the hash in the case Sha1 produces.
    struct Case {
        const char* name;
        std::string hash;
    } cases[] = {{"another file's hash", Sha1("other")}, {"the right hash in upper case", Sha1(body)}};
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : cases[1].hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kosu_test::LogCapture log;
        // Each case gets its own file name, so the request count of the second does not include
        // the six of the first.
        const std::string name = "f" + std::to_string(n++) + ".pkg";
        const std::string url = files.Put(name, body);
        kosu::filesystem::Path temp = downloader->DownloadFile(url, c.hash);

        auto failed = WaitWithError();
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed.front(), temp);
        EXPECT_TRUE(downloader->GetCompleted().empty());
        int invalid = 0;
        for (const auto& r : log.Records(LL_ERROR))
            if (r.text.find("Hash invalid " + url + "?hashed_uid=" + kUid + " (dfile.hash = " + c.hash + ")") !=
                std::string::npos)
                ++invalid;
        // One first download and five restarts make six, and each ends in a failed check with its
        // own error line.
        EXPECT_EQ(invalid, 6);
        EXPECT_TRUE(log.Has("Stopping file download because restart count reached max value " + url, LL_NOTICE));
        EXPECT_TRUE(WaitUntil([&] { return files.Gets("/" + name) == 6; }));
    }
}

// The restart limit is applied after the hash check, so the last permitted download can still
// succeed. Both bodies are 3000 bytes long, so it is the hash and not the length that tells them
// apart.
TEST_F(ItemFileDownloaderTest, ASixthDownloadThatMatchesIsCompletedNotGivenUp) {
    const std::string good = Bytes(3000, 4), bad = Bytes(3000, 5);
    // Declared before the server, so the counter outlives the handler that refers to it.
    std::atomic<int> gets{0};
    netlib_test::ScriptedServer server;
    server.Http().Get("/f.pkg", [&](const httplib::Request& req, httplib::Response& res) {
        // Each download is one whole-file request; the completion check is a HEAD.
        if (req.method == "GET") ++gets;
        // GET 1 to 5 receive the bad body and the sixth the good one. A HEAD does not count, so it
        // describes the same body as the GET before it.
        res.set_content(gets <= 5 ? bad : good, "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());
    kosu::filesystem::Path temp = downloader->DownloadFile(server.Url("/f.pkg"), Sha1(good));

    auto done = WaitCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.front(), temp);
    EXPECT_EQ(mwk_test::readFile(SystemPath(temp)), good);
    EXPECT_EQ(gets.load(), 6);
    EXPECT_TRUE(downloader->GetWithError().empty());
}

TEST_F(ItemFileDownloaderTest, MissingFilesAndUnknownAddresses) {
    DM_REQUIRE_NGINX();
    Files files;
    const std::string missing = files.Url("nothing.pkg");
    // A file the server does not have ends in the same list as one whose hash never matched, and
    // its path is the one DownloadFile returned.
    kosu::filesystem::Path temp = downloader->DownloadFile(missing, Sha1(""));
    auto failed = WaitWithError();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front(), temp);

    // An unknown address gives a progress of zeros, and cancelling it has to return without doing
    // anything.
    auto zero = downloader->GetProgress("http://unknown/x.pkg");
    EXPECT_EQ(zero.written, 0);
    EXPECT_EQ(zero.length, 0);
    EXPECT_EQ(zero.speed, 0.0f);
    downloader->Cancel("http://unknown/x.pkg", true);
}

TEST_F(ItemFileDownloaderTest, ASecondDownloadOfOneAddressReplacesTheFirst) {
    DM_REQUIRE_NGINX();
    Files files(4096);
    const std::string body = Bytes(10000, 6);
    files.Put("f.pkg", body);
    const std::string url = files.Url("slow/f.pkg");
    downloader->DownloadFile(url, Sha1(body));
    // Holding the pointer keeps the replaced entry alive, so its state can be read after the table
    // has dropped it.
    auto first = downloader->FindFile(url);
    // The second call must meet a transfer that is running, not one still waiting in the queue.
    ASSERT_TRUE(WaitUntil([&] { return first->GetState() == IDownloadingFile::Downloading; }));
    kosu::filesystem::Path temp = downloader->DownloadFile(url, Sha1(body));
    auto second = downloader->FindFile(url);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetState(), IDownloadingFile::Cancelled) << "one temporary file has one writer";

    auto done = WaitCompleted();
    // The cancelled first download appears neither here nor among the failed files; one address
    // gives one result.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.front(), temp);
    EXPECT_EQ(mwk_test::readFile(SystemPath(temp)), body);
    EXPECT_TRUE(downloader->GetWithError().empty());
}

TEST_F(ItemFileDownloaderTest, AWholeFileFromAnEarlierRunIsCheckedWithoutADataRequest) {
    DM_REQUIRE_NGINX();
    Files files;
    const std::string body = Bytes(9000, 7);
    const std::string url = files.Put("f.pkg", body);
    const std::string requestUrl = url + "?hashed_uid=" + kUid;
    // The temporary name comes from the address with the user id. A name made from the plain
    // address would not be the one DownloadFile looks for.
    const std::string name = downloader->GetDownloader()->GetTempFileName(requestUrl).GetUtf8();
    folder.write(name, body);
    // The state lists no open blocks and has written equal to length, 9000 of 9000, so nothing is
    // left to fetch and the hash check can follow at once.
    folder.write(name + ".fdstate", R"({"blocks":[],"length":9000,"url":")" + requestUrl +
                                            R"(","version":1,"written":9000})");

    kosu::filesystem::Path temp = downloader->DownloadFile(url, Sha1(body));
    EXPECT_EQ(SystemPath(temp), (folder / name).string());
    auto done = WaitCompleted();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.front(), temp);
    EXPECT_EQ(files.Gets("/f.pkg"), 0);
}

class UnreadableFileTest : public ItemFileDownloaderTest {
protected:
    UnreadableFileTest() : ItemFileDownloaderTest(std::make_shared<UnreadableFiles>()) {}
    // The cast is valid because this fixture's constructor put an UnreadableFiles into the entry.
    UnreadableFiles& Manager() { return static_cast<UnreadableFiles&>(*kosu::GetKosu()->GetFileManager()); }
};

TEST_F(UnreadableFileTest, AFileThatCantBeOpenedForTheCheckIsDownloadedAgain) {
    DM_REQUIRE_NGINX();
    kosu_test::LogCapture log;
    Files files;
    const std::string body = Bytes(4000, 8);
    const std::string url = files.Put("f.pkg", body);
    // The suffix is set while failures is still 0, so no open is refused before the name is
    // complete.
    Manager().suffix = downloader->GetDownloader()->GetTempFileName(url + "?hashed_uid=" + kUid).GetUtf8();
    // One refusal hits the first hash check. It is handled like a wrong hash: the file is fetched
    // again, and the second check can open it, which makes two GETs in all.
    Manager().failures = 1;
    downloader->DownloadFile(url, Sha1(body));

    ASSERT_EQ(WaitCompleted().size(), 1u);
    EXPECT_TRUE(log.Has("Can't open file to check hash", LL_ERROR));
    EXPECT_TRUE(WaitUntil([&] { return files.Gets("/f.pkg") == 2; }));
}

}  // namespace
