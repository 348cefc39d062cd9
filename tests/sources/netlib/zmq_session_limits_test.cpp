// What a ZeroMQ session holds for an absent or flooding peer, against real peers on loopback:
// queued messages wait for the peer instead of being lost, drops are reported, received
// messages and undelivered events are bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "log_capture.h"
#include "netlib/session_manager.h"
#include "netlib/zmq_session.h"
#include "test_support.h"
#include "zmq_test_peer.h"

using namespace netlib;
using netlib_test::Parts;
using netlib_test::ZmqTestPeer;

namespace {

std::string Numbered(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "m%04d", i);
    return text;
}

class ZmqLimitsTest : public ::testing::Test {
protected:
    std::shared_ptr<ZmqSession> Make(const std::string& name, const std::string& address, int type) {
        auto s = std::dynamic_pointer_cast<ZmqSession>(manager.CreateZmqSession(name, address, type));
        // The clock stands still: keep-alive never fires on its own.
        if (s) s->SetClock([] { return std::int64_t{1} << 60; });
        return s;
    }
    std::size_t Count(const std::string& text) {
        std::size_t n = 0;
        for (const auto& r : log.Records())
            if (r.text.find(text) != std::string::npos) ++n;
        return n;
    }
    // Waits until the condition holds, for at most a minute (a guard against a hang).
    template <class Condition>
    bool Eventually(Condition condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    ZmqEvent Next(IZmqSession& s) {
        ZmqEvent e;
        Eventually([&] {
            e = s.ProcessNextEvent();
            return e.type != ZmqEvent::kNone;
        });
        return e;
    }

    kosu_test::LogCapture log;
    SessionManager manager;
};

TEST_F(ZmqLimitsTest, MessagesQueuedWhileThePeerIsAwayAllArriveWhenItComes) {
    // Held until the peer binds it, so that nobody else answers there meanwhile.
    mwk_test::HeldPort held;
    const int port = held.port();
    auto s = Make("away", "tcp://127.0.0.1:" + std::to_string(port), ZMQ_DEALER);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Connect());
    for (int i = 0; i < 1500; ++i) s->SendData(NetworkData(Numbered(i)));
    // ZeroMQ takes what its high-water mark allows; the rest would block and stays queued,
    // tried again on later passes.
    ASSERT_TRUE(Eventually([&] {
        return Count("ZMQ away sending data. blocks count: 1") > Count("ZMQ away sending data complete") + 3;
    }));

    ZmqTestPeer peer(ZMQ_DEALER, port);
    for (int i = 0; i < 1500; ++i) {
        Parts parts;
        ASSERT_TRUE(peer.ReceiveSkippingPings(parts)) << "message " << i;
        ASSERT_EQ(parts, (Parts{Numbered(i)}));
    }
    EXPECT_EQ(Count("send queue full"), 0u);
}

TEST_F(ZmqLimitsTest, AMessagePastTheQueuedBytesLimitIsDroppedAndReportedOnce) {
    mwk_test::HeldPort held;
    const int port = held.port();
    auto s = Make("full", "tcp://127.0.0.1:" + std::to_string(port), ZMQ_DEALER);
    ZmqSessionLimits limits;
    limits.maxQueuedSendBytes = 10 * 5;  // ten messages of five bytes
    s->SetLimits(limits);
    EXPECT_EQ(s->GetLimits().maxQueuedSendBytes, 50u);
    struct Errors : IZmqCallbacksHandler {
        ~Errors() override { LeaveAllRegistries(); }
        void OnStatusEvent(const int&, ZmqSession*) override {}
        void OnErrorEvent(const int& code, ZmqSession*) override { codes.push_back(code); }
        void OnDataEvent(const std::deque<NetworkData>&, ZmqSession*) override {}
        std::vector<int> codes;
    } automatic;
    s->AddEventHandler(&automatic, false);

    // Queued before Connect: nothing is sent yet, so the limit is met at the eleventh.
    for (int i = 0; i < 13; ++i) s->SendData(NetworkData(Numbered(i)));
    s->SendData(std::deque<NetworkData>{NetworkData("a"), NetworkData("b")});
    EXPECT_EQ(automatic.codes, (std::vector<int>{kZmqSendQueueFull, kZmqSendQueueFull, kZmqSendQueueFull,
                                                 kZmqSendQueueFull}));
    for (int i = 10; i < 13; ++i) {
        ZmqEvent e = s->ProcessNextEvent();
        EXPECT_EQ(e.type, ZmqEvent::kError);
        EXPECT_EQ(e.error, kZmqSendQueueFull);
        ASSERT_EQ(e.data.size(), 1u);
        EXPECT_EQ(e.data[0].ToString(), Numbered(i));
    }
    ZmqEvent pair = s->ProcessNextEvent();
    ASSERT_EQ(pair.data.size(), 2u);
    EXPECT_EQ(pair.data[1].ToString(), "b");
    EXPECT_EQ(s->ProcessNextEvent().type, ZmqEvent::kNone);
    EXPECT_EQ(Count("ZMQ full send queue full, message dropped"), 4u);

    ZmqTestPeer peer(ZMQ_DEALER, port);
    ASSERT_TRUE(s->Connect());
    for (int i = 0; i < 10; ++i) {
        Parts parts;
        ASSERT_TRUE(peer.ReceiveSkippingPings(parts));
        EXPECT_EQ(parts, (Parts{Numbered(i)}));
    }
    // Sent messages free their room.
    s->SendData(NetworkData("later"));
    Parts parts;
    ASSERT_TRUE(peer.ReceiveSkippingPings(parts));
    EXPECT_EQ(parts, (Parts{"later"}));
    s->Disconnect();
}

TEST_F(ZmqLimitsTest, MessagesWithTooManyPartsOrBytesAreRefused) {
    ZmqTestPeer peer(ZMQ_DEALER);
    auto s = Make("big", peer.Address(), ZMQ_DEALER);
    ZmqSessionLimits limits;
    limits.maxMessageParts = 4;
    limits.maxMessageSize = 1000;
    s->SetLimits(limits);
    ASSERT_TRUE(s->Connect());
    peer.Send(Parts(10, "part"));
    peer.Send({std::string(600, 'x'), std::string(600, 'y')});
    peer.Send({"a", "b", "c", "d"});
    peer.Send({std::string(1000, 'z')});
    EXPECT_EQ(Next(*s).type, ZmqEvent::kStatus);
    ZmqEvent four = Next(*s);
    EXPECT_EQ(four.data.size(), 4u);
    ZmqEvent exact = Next(*s);
    ASSERT_EQ(exact.data.size(), 1u);
    EXPECT_EQ(exact.data[0].GetSize(), 1000u);
    EXPECT_EQ(Count("ZMQ big message refused: more than 4 parts or 1000 bytes"), 2u);
    s->Disconnect();
}

TEST_F(ZmqLimitsTest, AFloodingPeerIsHeldAtTheEventBoundAndNothingIsLost) {
    struct Case {
        std::uint32_t events;
        std::uint64_t bytes;
    };
    // Bound by count, then by bytes (20 messages of 1 KB).
    for (const Case& c : {Case{50, 64u << 20}, Case{100000, 20 * 1024}}) {
        log.Clear();
        ZmqTestPeer peer(ZMQ_DEALER);
        auto s = Make("flood", peer.Address(), ZMQ_DEALER);
        ZmqSessionLimits limits;
        limits.maxQueuedEvents = c.events;
        limits.maxQueuedEventBytes = c.bytes;
        s->SetLimits(limits);
        ASSERT_TRUE(s->Connect());
        constexpr int kMessages = 3000;
        std::thread sender([&] {
            for (int i = 0; i < kMessages; ++i) peer.Send({Numbered(i) + std::string(1019, '.')});
        });
        // The status event and 49 messages, or 20 messages of a KB.
        std::size_t bound = c.events == 50 ? 49 : 20;
        EXPECT_TRUE(Eventually([&] { return Count("ZMQ flood data event.") >= bound; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Count("ZMQ flood data event."), bound);

        int next = 0;
        while (next < kMessages) {
            ZmqEvent e = Next(*s);
            if (e.type == ZmqEvent::kStatus) continue;
            ASSERT_EQ(e.type, ZmqEvent::kData) << next;
            ASSERT_EQ(e.data[0].ToString().substr(0, 5), Numbered(next));
            ++next;
        }
        sender.join();
        s->Disconnect();
    }
}

}  // namespace
