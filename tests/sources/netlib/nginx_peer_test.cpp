// The nginx peer that the download tests stand on serves its own folder even when the port
// it picked is held by another program (a test running beside this one) by the time nginx
// binds it: it leaves that port and starts on another.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "NginxPeer.h"
#include "scripted_server.h"
#include "test_support.h"

namespace {

// Takes connections into its backlog and never answers.
class SilentListener {
public:
    SilentListener() {
        m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_Fd, 16) == 0 &&
            ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_Port = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(m_Fd); }
    int Port() const { return m_Port; }

private:
    int m_Fd = -1;
    int m_Port = 0;
};

}  // namespace

TEST(NginxPeer, APortAnotherProgramHoldsIsLeftForANewOneWhereTheOwnFilesAreServed) {
    mwk_test::TempDir root, work;
    root.write("a.txt", "the peer's own file");
    netlib_test::ScriptedServer answering;
    answering.Http().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("someone else's answer", "text/plain");
    });
    ASSERT_TRUE(answering.Start());
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);

    for (int held : {answering.Port(), silent.Port()}) {
        SCOPED_TRACE(held == answering.Port() ? "a server answers on the port" : "a listener never answers");
        mwk_tools::NginxPeer::Options o;
        o.root = root.str();
        o.workDir = work.str();
        o.accessLog = true;
        o.firstPort = held;
        mwk_tools::NginxPeer peer(o);
        ASSERT_TRUE(peer.IsRunning()) << peer.Error();
        EXPECT_NE(peer.Port(), held);
        httplib::Client client("127.0.0.1", peer.Port());
        client.set_read_timeout(10, 0);
        auto got = client.Get("/a.txt");
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->body, "the peer's own file");
        // Only what the caller asked shows in the log its tests read. nginx writes the line
        // after the answer has gone.
        std::vector<mwk_tools::NginxPeer::Request> requests;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((requests = peer.Requests()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].uri, "/a.txt");
    }
}
