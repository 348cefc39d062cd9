// File names from addresses and content types, the MIME table, and the game's URL downloader.
#include <gmock/gmock.h>

#include <map>

#include "fd_test_support.h"
#include "filedownloader/MimeTypes.h"
#include "game/CDownloadManager.h"

using namespace fd_test;
using filedownloader::IDownloadingFile;

namespace {

TEST(MimeTableTest, HoldsTheListsTypesWithTheirFirstExtensions) {
    std::size_t rows = 0;
    std::map<std::string, int> byTop;
    std::map<std::string, int> byExtension;
    std::set<std::string> types;
    const filedownloader::MimeExtension* last = nullptr;
    for (const auto* row = filedownloader::kMimeExtensions; row->mimeType; ++row, ++rows) {
        std::string type = row->mimeType;
        ++byTop[type.substr(0, type.find('/'))];
        ++byExtension[row->extension];
        EXPECT_TRUE(types.insert(type).second) << type;
        last = row;
    }
    EXPECT_EQ(rows, 765u);
    EXPECT_EQ(byTop, (std::map<std::string, int>{{"application", 588}, {"audio", 32}, {"chemical", 6}, {"image", 46},
                                                 {"message", 1}, {"model", 12}, {"text", 40}, {"video", 39},
                                                 {"x-conference", 1}}));
    for (auto& [ext, n] : byExtension) EXPECT_EQ(n, ext == "sub" ? 2 : 1) << ext;
    EXPECT_STREQ(filedownloader::kMimeExtensions[0].mimeType, "application/andrew-inset");
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->mimeType, "x-conference/x-cooltalk");
    EXPECT_STREQ(last->extension, "ice");

    const std::map<std::string, std::string> telling = {
        {"application/andrew-inset", "ez"}, {"application/json", "json"}, {"application/octet-stream", "bin"},
        {"application/x-shockwave-flash", "swf"}, {"application/xml", "xml"}, {"application/zip", "zip"},
        {"audio/mpeg", "mpga"}, {"audio/ogg", "oga"}, {"image/jpeg", "jpeg"}, {"image/png", "png"},
        {"text/html", "html"}, {"text/plain", "txt"}, {"video/mp4", "mp4"}, {"video/webm", "webm"},
        {"x-conference/x-cooltalk", "ice"}};
    for (auto& [type, ext] : telling) {
        const char* found = filedownloader::GetExtensionForMimeType(type.c_str());
        ASSERT_NE(found, nullptr) << type;
        EXPECT_EQ(std::string(found), ext);
    }
    EXPECT_EQ(filedownloader::GetExtensionForMimeType("Text/Plain"), nullptr);
    EXPECT_EQ(filedownloader::GetExtensionForMimeType("text/plain; charset=utf-8"), nullptr);
    EXPECT_EQ(filedownloader::GetExtensionForMimeType(""), nullptr);
}

TEST(FileNamingTest, UrlPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://h/content/pack1.pkg?x=1", "content/pack1.pkg"},
        {"http://h", ""},
        {"http://h/", ""},
        {"http://h/a#frag", "a"},
        {"h/no/scheme", ""},
        {"http://h/a%20b", "a%20b"},
    };
    for (auto& [url, path] : cases) EXPECT_EQ(filedownloader::GetUrlPath(url), path) << url;
}

TEST(FileNamingTest, NamesComeFromTheAddressAndTheContentType) {
    netlib_test::ScriptedServer server;
    // The content type is taken from the query, which the name ignores.
    server.Http().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/old/place") return res.set_redirect("/new/place.bin?ct=image/png");
        res.set_content("x", req.get_param_value("ct").c_str());
    });
    ASSERT_TRUE(server.Start());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/content/pack1.pkg?ct=text/plain", "content\\pack1.pkg"},
        {"/", "index.html"},
        {"", "index.html"},
        {"/files/readme?ct=text/plain", "files\\readme.txt"},
        {"/files/readme?ct=text/plain;%20charset=utf-8", "files\\readme.bin"},
        {"/a//b/?ct=image/png", "a\\b.png"},
        {"/release.2/data?ct=application/zip", "release.2\\data.zip"},
        {"/old/place?ct=text/plain", "old\\place.png"},
    };
    for (auto& [path, name] : cases) {
        SCOPED_TRACE(path);
        mwk_test::TempDir dir;
        auto manager = filedownloader::CreateDownloadManager();
        filedownloader::DownloadRequest request;
        request.url = server.Url(path);
        request.parameters.tempDirectory = kosu::filesystem::Path(dir.str());
        auto file = manager->QueueDownload(request, {});
        ASSERT_TRUE(WaitFinished(file));
        ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
        EXPECT_EQ(file->GetFilePath().GetUtf8(), name);
    }
}

TEST(FileNamingTest, WithoutContentTypeTheExtensionIsBin) {
    netlib_test::RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx");
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    filedownloader::DownloadRequest request;
    request.url = peer.Url("/files/readme");
    request.parameters.tempDirectory = kosu::filesystem::Path(dir.str());
    auto file = manager->QueueDownload(request, {});
    ASSERT_TRUE(WaitFinished(file));
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(file->GetFilePath().GetUtf8(), "files\\readme.bin");
}

TEST(FileNamingTest, RedirectTargetServesEveryLaterBlock) {
    std::string body = Content(200000, 21);
    RequestLog log;
    netlib_test::ScriptedServer server;
    server.Http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        log.Add(req);
        if (req.path == "/moved") return res.set_redirect("/target/file.dat");
        ServeRanged(req, res, body);
    });
    ASSERT_TRUE(server.Start());
    mwk_test::TempDir dir;
    auto manager = filedownloader::CreateDownloadManager();
    filedownloader::DownloadRequest request;
    request.url = server.Url("/moved");
    request.parameters.tempDirectory = kosu::filesystem::Path(dir.str());
    request.parameters.maxBlocksCount = 4;
    request.parameters.confirmCompletion = true;
    auto file = manager->QueueDownload(request, {});
    ASSERT_TRUE(WaitFinished(file));
    ASSERT_EQ(file->GetState(), IDownloadingFile::Completed);
    EXPECT_EQ(FileSha1(SystemPath(file->GetTempFilePath())), Sha1(body));
    EXPECT_EQ(file->GetFilePath().GetUtf8(), "moved.bin");
    ASSERT_TRUE(WaitUntil([&] { return log.All().back().method == "HEAD"; }));
    auto all = log.All();
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(all[0].target, "/moved");
    for (std::size_t i = 2; i < all.size(); ++i) EXPECT_EQ(all[i].target.rfind("/target/file.dat", 0), 0u) << all[i].target;
    EXPECT_EQ(all.back().target, "/target/file.dat?ok");
}

struct Delivery {
    std::string body;
    std::uint32_t size;
    int status;
    int tag;
};

std::vector<Delivery>* g_Deliveries = nullptr;

void Record(const unsigned char* data, std::uint32_t size, int status, void* context) {
    g_Deliveries->push_back({data ? std::string(reinterpret_cast<const char*>(data), size) : std::string(), size, status,
                             *static_cast<int*>(context)});
}

TEST(GameDownloadManagerTest, DeliversOnePerUpdateInCallOrder) {
    netlib_test::ScriptedServer server;
    std::atomic<int> answered{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    server.Http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/slow") {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
            res.set_content("slow body", "text/plain");
        } else if (req.path == "/missing") {
            res.status = 404;
            res.set_content("no such page", "text/html");
        } else if (req.path == "/empty") {
            res.set_content("", "text/plain");
        } else {
            res.set_content("fast body", "text/plain");
        }
        ++answered;
    });
    ASSERT_TRUE(server.Start());
    std::vector<Delivery> deliveries;
    g_Deliveries = &deliveries;
    int tags[] = {0, 1, 2, 3, 4};
    game::CDownloadManager* manager = game::CDownloadManager::GetInstance();
    EXPECT_EQ(game::CDownloadManager::GetInstance(), manager);
    EXPECT_FALSE(manager->Download(nullptr, &Record, &tags[0]));
    EXPECT_FALSE(manager->Download(server.Url("/x").c_str(), nullptr, &tags[0]));
    ASSERT_TRUE(manager->Download(server.Url("/slow").c_str(), &Record, &tags[0]));
    ASSERT_TRUE(manager->Download(server.Url("/fast").c_str(), &Record, &tags[1]));
    ASSERT_TRUE(manager->Download(server.Url("/missing").c_str(), &Record, &tags[2]));
    ASSERT_TRUE(manager->Download(server.Url("/empty").c_str(), &Record, &tags[3]));
    ASSERT_TRUE(manager->Download("http://127.0.0.1:1/refused", &Record, &tags[4]));

    // The unfinished first request holds nobody back; the others come one per update, in
    // call order once they have all ended.
    ASSERT_TRUE(WaitUntil([&] { return manager->GetFinishedCount() == 4; }));
    ASSERT_TRUE(WaitUntil([&] {
        std::size_t had = deliveries.size();
        manager->Update();
        EXPECT_LE(deliveries.size(), had + 1);
        return deliveries.size() == 4;
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitUntil([&] {
        manager->Update();
        return deliveries.size() == 5;
    }));
    ASSERT_EQ(deliveries.size(), 5u);
    EXPECT_EQ(deliveries[0].tag, 1);
    EXPECT_EQ(deliveries[0].body, "fast body");
    EXPECT_EQ(deliveries[0].status, 200);
    EXPECT_EQ(deliveries[1].tag, 2);
    EXPECT_EQ(deliveries[1].status, 404);
    EXPECT_EQ(deliveries[1].body, "no such page");
    EXPECT_EQ(deliveries[2].tag, 3);
    EXPECT_EQ(deliveries[2].size, 0u);
    EXPECT_EQ(deliveries[2].status, 200);
    EXPECT_EQ(deliveries[3].tag, 4);
    EXPECT_EQ(deliveries[3].status, -1);
    EXPECT_EQ(deliveries[3].size, 0u);
    EXPECT_EQ(deliveries[4].tag, 0);
    EXPECT_EQ(deliveries[4].body, "slow body");

    // Two finished in the same frame come in two updates, in call order.
    int before = answered;
    ASSERT_TRUE(manager->Download(server.Url("/a").c_str(), &Record, &tags[1]));
    ASSERT_TRUE(manager->Download(server.Url("/b").c_str(), &Record, &tags[2]));
    ASSERT_TRUE(WaitUntil([&] { return answered == before + 2 && manager->GetFinishedCount() == 2; }));
    manager->Update();
    ASSERT_EQ(deliveries.size(), 6u);
    EXPECT_EQ(deliveries[5].tag, 1);
    manager->Update();
    ASSERT_EQ(deliveries.size(), 7u);
    EXPECT_EQ(deliveries[6].tag, 2);

    // Deleting drops what was not delivered; the next instance starts empty.
    ASSERT_TRUE(manager->Download(server.Url("/c").c_str(), &Record, &tags[3]));
    delete manager;
    game::CDownloadManager* fresh = game::CDownloadManager::GetInstance();
    EXPECT_EQ(fresh->GetPendingCount(), 0u);
    fresh->Update();
    EXPECT_EQ(deliveries.size(), 7u);
    delete fresh;
    g_Deliveries = nullptr;
}

}  // namespace
