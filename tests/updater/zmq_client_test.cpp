#include "updrift/ZMQClient.h"

#include "ZmqPeer.h"
#include "test_support.h"
#include "updater_test_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <zmq.hpp>

using namespace updrift;
using ::testing::ElementsAre;

namespace {
using Clock = std::chrono::steady_clock;
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}
// Polls until `pred` holds, at most ten seconds.
template <typename Pred>
bool fd_wait(Pred pred) {
    for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pred();
}
}  // namespace

TEST(ProgressChannel, MessagesCarryTheirTerminatingZero) {
    zmq_peer::Peer peer;
    ZMQClient client(peer.port());
    EXPECT_EQ(client.endpoint(), "tcp://localhost:" + std::to_string(peer.port()));
    // Time-outs that only guard against a hang: a loaded machine answers late, not never.
    client.SetSendTimeout(30000);
    client.SetReceiveTimeout(30000);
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
    client.SetReceiveTimeout(30000);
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
    // Three messages, each bounded by the two time-outs; far below a hang (the margin is a
    // loaded machine's).
    EXPECT_LT(MsSince(start), 3 * 600 + 15000);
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
    // The answers that follow come, however late a loaded machine makes them.
    client.SetReceiveTimeout(30000);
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
    client.SetReceiveTimeout(30000);
    EXPECT_TRUE(client.Request("completed"));
    EXPECT_EQ(peer.messages().size(), 2u);
}

TEST(ProgressChannel, NoPeerListeningOrPortZero) {
    // Held, not listening: connections are refused, and no test running beside this one can
    // take the port meanwhile (a port just freed can be).
    mwk_test::HeldPort held;
    ZMQClient client(held.port());
    client.SetSendTimeout(200);
    client.SetReceiveTimeout(200);
    EXPECT_FALSE(client.Request("DownloadFinish"));
    EXPECT_FALSE(client.Request("completed"));

    // An unusable endpoint is refused at construction with ZeroMQ's error type.
    EXPECT_THROW(ZMQClient bad(-1), zmq::error_t);
}

TEST(ProgressChannel, AfterAMissReportsGoWithoutWaitingUntilThePeerAnswersAgain) {
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("drop:1", mode));
    zmq_peer::Peer peer(mode);
    ZMQClient client(peer.port());
    client.SetReceiveTimeout(300);
    client.SetStopWaitingAfterMiss(2);
    EXPECT_FALSE(client.Request("progress 1 4"));  // waited, unanswered
    // Sent without waiting: nothing was heard yet.
    EXPECT_FALSE(client.Request("progress 2 4"));
    // Each later report is only sent, until the reply to the one before it shows the peer
    // is back.
    bool heard = false;
    for (int i = 0; i < 2000 && !heard; ++i) {
        heard = client.Request("progress 3 4");
        if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(heard);
    // From then on each report waits for its answer again
    // (the report sent with the reply just heard may reach the peer only now, before it),
    // however late a loaded machine makes it.
    client.SetReceiveTimeout(30000);
    EXPECT_TRUE(client.Request("completed"));
    // Reports sent without waiting went on sockets given up since, so one of them may still
    // reach the peer after "completed": it is counted, not looked for last.
    const auto messages = peer.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string("completed\0", 10)), 1);
}

TEST(ProgressChannel, ASilentPeerIsWaitedForAtMostTheBudget) {
    zmq_peer::Mode mode;
    ASSERT_TRUE(zmq_peer::Mode::Parse("silent", mode));
    zmq_peer::Peer peer(mode);
    ZMQClient client(peer.port());
    client.SetReceiveTimeout(200);
    client.SetStopWaitingAfterMiss(2);
    updater_test::CollectingListener listener;
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(client.Request("progress " + std::to_string(i) + " 50"));
    std::size_t waits = 0;
    for (const auto& line : listener.lines())
        if (line.find("no answer from the progress peer") != std::string::npos) ++waits;
    EXPECT_EQ(waits, 1u);
    // The reports still reach the peer.
    EXPECT_TRUE(fd_wait([&] { return peer.messages().size() == 50; }));
}
