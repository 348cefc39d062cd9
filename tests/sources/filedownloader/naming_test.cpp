// File names from addresses and content types, and the MIME table.
#include <gmock/gmock.h>

#include <map>

#include "fd_test_support.h"
#include "filedownloader/MimeTypes.h"

using namespace fd_test;
using filedownloader::IDownloadingFile;

namespace {

// The walk ends at the row whose mimeType is null, so that row must stay last: a null in the
// middle would hide all rows after it. The counts by top-level type add up to the total, 588 + 32
// + 6 + 46 + 1 + 12 + 40 + 39 + 1 = 765, so adding or removing a type means changing two numbers
// here.
TEST(MimeTableTest, HoldsTheListsTypesWithTheirFirstExtensions) {
    std::size_t rows = 0;
    std::map<std::string, int> byTop;
    std::map<std::string, int> byExtension;
    std::set<std::string> types;
    const filedownloader::MimeExtension* last = nullptr;
    for (const auto* row = filedownloader::kMimeExtensions; row->mimeType; ++row, ++rows) {
        std::string type = row->mimeType;
        // "audio/mpeg" is cut at index 5 and counted under "audio". A type without a slash would
        // be counted under its whole text and show up as an extra key in the comparison below.
        ++byTop[type.substr(0, type.find('/'))];
        ++byExtension[row->extension];
        // insert() returns false in its second member for a type already seen, so a type listed
        // twice fails here by name.
        EXPECT_TRUE(types.insert(type).second) << type;
        last = row;
    }
    EXPECT_EQ(rows, 765u);
    EXPECT_EQ(byTop, (std::map<std::string, int>{{"application", 588}, {"audio", 32}, {"chemical", 6}, {"image", 46},
                                                 {"message", 1}, {"model", 12}, {"text", 40}, {"video", 39},
                                                 {"x-conference", 1}}));
    // "sub" is the one extension two types may share; with 765 rows that leaves 764 distinct
    // extensions.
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
        // This must stop the test on null, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(found, nullptr) << type;
        EXPECT_EQ(std::string(found), ext);
    }
    // The lookup compares the text exactly: another case, a parameter after the type or an empty
    // type finds no row. The naming test below depends on this, since "text/plain; charset=utf-8"
    // ends there as ".bin".
    EXPECT_EQ(filedownloader::GetExtensionForMimeType("Text/Plain"), nullptr);
    EXPECT_EQ(filedownloader::GetExtensionForMimeType("text/plain; charset=utf-8"), nullptr);
    EXPECT_EQ(filedownloader::GetExtensionForMimeType(""), nullptr);
}

TEST(FileNamingTest, UrlPath) {
    // The path comes back without its leading slash, cut at "?" or "#", and with percent escapes
    // left as they are. An address without "://" has no path at all, even if it contains slashes.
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
        // The redirect target carries its own type. A request for /old/place?ct=text/plain
        // therefore ends as "old\\place.png": the name is from the address asked for, the
        // extension from the answer that finally brought the body.
        if (req.path == "/old/place") return res.set_redirect("/new/place.bin?ct=image/png");
        res.set_content("x", req.get_param_value("ct").c_str());
    });
    ASSERT_TRUE(server.Start());
    // An extension in the last element is kept whatever the type says, while the dot in the folder
    // "release.2" does not count as one. Empty elements vanish, so "/a//b/" gives "a\\b", and an
    // empty path becomes "index.html".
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
        // Each case gets its own folder and manager, so the two "/files/readme" cases cannot meet.
        // The folder is declared first and is therefore removed last, after the file and the
        // manager are gone.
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
    // The reply is written out by hand so that it has no Content-Type header at all; its
    // Content-Length of 1 matches the single "x".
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
        // Logged before the redirect is answered, so the log holds the request for /moved as well
        // as those for the target.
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
    // The target's "file.dat" does not reach the name; only the address asked for does.
    EXPECT_EQ(file->GetFilePath().GetUtf8(), "moved.bin");
    // The confirming HEAD may arrive after the wait for the file has returned, so the log is
    // polled. back() is valid here because a completed download has logged requests.
    ASSERT_TRUE(WaitUntil([&] { return log.All().back().method == "HEAD"; }));
    auto all = log.All();
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(all[0].target, "/moved");
    // rfind(prefix, 0) == 0 means "starts with", which also lets the "?ok" of the last request
    // pass. The check starts at index 2, behind the first requests, and no later one may go back
    // to /moved.
    for (std::size_t i = 2; i < all.size(); ++i) EXPECT_EQ(all[i].target.rfind("/target/file.dat", 0), 0u) << all[i].target;
    EXPECT_EQ(all.back().target, "/target/file.dat?ok");
}

}  // namespace
