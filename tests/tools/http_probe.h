// A plain HTTP/1.1 client over a loopback socket for the tools' tests: it sends the request
// bytes exactly as given (no escaping, as the game's client sends them) and reads one answer.
#pragma once

#include <string>
#include <vector>
#include <utility>

namespace tools_test {

struct HttpAnswer {
    bool received = false;  // false: the connection closed or timed out before an answer
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent
    std::string body;
    std::string Header(const std::string& exactName) const;
};

HttpAnswer Get(int port, const std::string& target, int timeoutMs = 5000);
HttpAnswer Post(int port, const std::string& target, const std::string& body, bool gzip, int timeoutMs = 5000);
// Posts bytes that are already gzip as a gzip body.
HttpAnswer PostGzipped(int port, const std::string& target, const std::string& gzipped, int timeoutMs = 5000);

// One connection kept open for several requests, as a client that keeps its connections.
class KeptConnection {
public:
    explicit KeptConnection(int port);
    ~KeptConnection();
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
    HttpAnswer Get(const std::string& target, int timeoutMs = 5000);

private:
    int m_fd = -1;
};

}  // namespace tools_test
