// Shared pieces of the downloader tests: file contents with their digests, a request log for
// scripted servers, nginx over a temporary root, and waiting with a limit.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NginxPeer.h"
#include "filedownloader/DownloadManager.h"
#include "filedownloader/IDownloadManager.h"
#include "netlib/network_data.h"
#include "scripted_server.h"
#include "test_support.h"

namespace fd_test {

constexpr std::int64_t kSecond = 10000000;

inline std::string Content(std::size_t size, unsigned seed = 7) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed + (i >> 12)) & 0xFF);
    return s;
}

inline std::string Sha1(const std::string& bytes) {
    return netlib::CalculateSha1(bytes.data(), static_cast<unsigned>(bytes.size())).ToHexString();
}

inline std::string FileSha1(const std::filesystem::path& p) { return Sha1(mwk_test::readFile(p)); }

// The file system path behind a downloader path ("\" separators inside).
inline std::filesystem::path SystemPath(const kosu::filesystem::Path& p) {
    std::string text = p.GetUtf8();
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// Waits for a file to finish, at most 30 seconds, so a fault fails the test instead of hanging.
inline bool WaitFinished(const std::shared_ptr<filedownloader::IDownloadingFile>& f) {
    return f && f->Wait(30 * kSecond);
}

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 20000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

struct LoggedRequest {
    std::string method;
    std::string target;
    std::string range;  // the Range header, empty when none
};

class RequestLog {
public:
    void Add(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back({req.method, req.target, req.get_header_value("Range")});
    }
    std::vector<LoggedRequest> All() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }
    std::vector<std::string> Ranges() const {
        std::vector<std::string> out;
        for (auto& r : All())
            if (!r.range.empty()) out.push_back(r.range);
        return out;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<LoggedRequest> m_Requests;
};

// Parses "bytes=b-e" or "bytes=b-" of a request; false when there is no range.
inline bool ParseRange(const std::string& header, std::size_t size, std::size_t& begin, std::size_t& end) {
    if (header.rfind("bytes=", 0) != 0) return false;
    std::size_t dash = header.find('-');
    begin = std::stoull(header.substr(6, dash - 6));
    std::string last = header.substr(dash + 1);
    end = last.empty() ? size : std::min<std::size_t>(std::stoull(last) + 1, size);
    return begin < end;
}

// Answers a request for `body` as a server with ranges does: the server library answers a
// Range request with 206 and its Content-Range by itself.
inline void ServeRanged(const httplib::Request&, httplib::Response& res, const std::string& body,
                        bool acceptRanges = true) {
    if (acceptRanges) res.set_header("Accept-Ranges", "bytes");
    res.set_content(body, "application/octet-stream");
}

// Answers the whole body with 200 even to a Range request.
inline void ServeWhole(const httplib::Request& req, httplib::Response& res, const std::string& body,
                       bool acceptRanges = false) {
    const_cast<httplib::Request&>(req).ranges.clear();
    if (acceptRanges) res.set_header("Accept-Ranges", "bytes");
    res.status = 200;
    res.set_content(body, "application/octet-stream");
}

// nginx serving a temporary folder.
class NginxFiles {
public:
    NginxFiles() {
        std::filesystem::create_directories(m_Dir / "root");
        std::filesystem::create_directories(m_Dir / "work");
        mwk_tools::NginxPeer::Options o;
        o.root = (m_Dir / "root").string();
        o.workDir = (m_Dir / "work").string();
        m_Peer = std::make_unique<mwk_tools::NginxPeer>(o);
    }
    bool Running() const { return m_Peer->IsRunning(); }
    std::string Error() const { return m_Peer->Error(); }
    std::string Put(const std::string& name, const std::string& bytes) {
        m_Dir.write("root/" + name, bytes);
        return m_Peer->BaseUrl() + "/" + name;
    }

private:
    mwk_test::TempDir m_Dir;
    std::unique_ptr<mwk_tools::NginxPeer> m_Peer;
};

}  // namespace fd_test
