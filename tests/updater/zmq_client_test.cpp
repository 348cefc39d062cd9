#include "updrift/ZMQClient.h"

#include "ZmqPeer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <zmq.hpp>

using namespace updrift;
using ::testing::ElementsAre;

namespace {
using Clock = std::chrono::steady_clock;
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}
}  // namespace

TEST(ProgressChannel, MessagesCarryTheirTerminatingZero) {
    zmq_peer::Peer peer;
    ZMQClient client(peer.port());
    EXPECT_EQ(client.endpoint(), "tcp://localhost:" + std::to_string(peer.port()));
    client.SetSendTimeout(2000);
    client.SetReceiveTimeout(2000);
    EXPECT_TRUE(client.Request("progress 512000 1.04858e+006"));
    EXPECT_TRUE(client.Request("DownloadFinish"));
    EXPECT_TRUE(client.Request("completed"));
    EXPECT_THAT(peer.messages(), ElementsAre(std::string("progress 512000 1.04858e+006\0", 29),
                                             std::string("DownloadFinish\0", 15), std::string("completed\0", 10)));
    EXPECT_EQ(ZMQClient::LastReplySize(), 2u);
    EXPECT_EQ(std::string(ZMQClient::ReplyBuffer(), 2), "ok");
}

TEST(ProgressChannel, LongReplyIsCutToTheBuffer) {
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("big:20000", mode));
    zmq_peer::Peer peer(mode);
    ZMQClient client(peer.port());
    client.SetReceiveTimeout(2000);
    EXPECT_TRUE(client.Request("DownloadFinish"));
    EXPECT_EQ(ZMQClient::LastReplySize(), ZMQClient::kReplyBufferSize);
}

TEST(ProgressChannel, SilentPeerCostsAtMostTheTimeOutPerMessage) {
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("silent", mode));
    zmq_peer::Peer peer(mode);
    ZMQClient client(peer.port());
    client.SetSendTimeout(300);
    client.SetReceiveTimeout(300);
    auto start = Clock::now();
    EXPECT_FALSE(client.Request("progress 1 2"));
    EXPECT_FALSE(client.Request("DownloadFinish"));
    EXPECT_FALSE(client.Request("completed"));
    // Three messages, each bounded by the two time-outs; far below a hang.
    EXPECT_LT(MsSince(start), 3 * 600 + 1500);
    // Every message still reached the peer: the socket was renewed after each miss.
    EXPECT_EQ(peer.messages().size(), 3u);
}

TEST(ProgressChannel, MissedReplyDoesNotWedgeLaterReports) {
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("drop:1", mode));
    zmq_peer::Peer peer(mode);
    ZMQClient client(peer.port());
    client.SetReceiveTimeout(300);
    EXPECT_FALSE(client.Request("progress 1 2"));
    EXPECT_TRUE(client.Request("DownloadFinish"));
    EXPECT_TRUE(client.Request("completed"));
}

TEST(ProgressChannel, LateReplyIsNotTakenForTheNextOne) {
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("slow:600", mode));
    zmq_peer::Peer peer(mode);
    ZMQClient client(peer.port());
    client.SetReceiveTimeout(200);
    EXPECT_FALSE(client.Request("progress 1 2"));
    client.SetReceiveTimeout(3000);
    EXPECT_TRUE(client.Request("completed"));
    EXPECT_EQ(peer.messages().size(), 2u);
}

TEST(ProgressChannel, NoPeerListeningOrPortZero) {
    int freePort;
    {
        zmq_peer::Peer gone;
        freePort = gone.port();
    }
    ZMQClient client(freePort);
    client.SetSendTimeout(200);
    client.SetReceiveTimeout(200);
    EXPECT_FALSE(client.Request("DownloadFinish"));
    EXPECT_FALSE(client.Request("completed"));

    // An unusable endpoint is refused at construction with ZeroMQ's error type.
    EXPECT_THROW(ZMQClient bad(-1), zmq::error_t);
}
