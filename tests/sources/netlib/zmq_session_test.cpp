/*
 * Runs ZeroMQ sessions against real peers on loopback and checks the events, log records and
 * messages that result. Connect starts a worker thread that sends what SendData queued and turns
 * received messages into events, which a test takes with ProcessNextEvent or gets through an
 * automatic handler. Status 0 means that the peer was heard, at first or again; status 1 that it
 * was lost or the session disconnected. Keep-alive runs on a clock that moves only when a test
 * advances it, while waits for delivery use real time. After moving the clock, a test that expects
 * nothing to happen must first let the worker finish its passes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// The session counts time in ticks of 100 ns, ten million to the second.
constexpr std::int64_t kSecond = 10000000;

std::string Text(const NetworkData& d) { return d.ToString(); }

// Turns an event into one comparable line: parts a and bb give "data a|bb".
std::string Describe(const ZmqEvent& e) {
    switch (e.type) {
        case ZmqEvent::kStatus: return "status " + std::to_string(e.status);
        case ZmqEvent::kError: return "error " + std::to_string(e.error);
        case ZmqEvent::kData: {
            std::string s = "data";
            // The length is 4 only while the text is still "data", so the first part gets a space
            // and later ones a bar.
            for (auto& b : e.data) s += (s.size() == 4 ? " " : "|") + Text(b);
            return s;
        }
        default: return "none";
    }
}

// Records automatic callbacks with the thread they ran on.
struct RecordingHandler : IZmqCallbacksHandler {
    // Called in this destructor because the mutex and vectors below are still alive here; a
    // callback after their destruction would use dead members. A handler can go before its session
    // does, as in the automatic handler test.
    ~RecordingHandler() override { LeaveAllRegistries(); }
    void OnStatusEvent(const int& status, ZmqSession*) override { Add("status " + std::to_string(status)); }
    void OnErrorEvent(const int& error, ZmqSession*) override { Add("error " + std::to_string(error)); }
    void OnDataEvent(const std::deque<NetworkData>& blocks, ZmqSession*) override {
        std::string s = "data";
        for (auto& b : blocks) s += (s.size() == 4 ? " " : "|") + Text(b);
        Add(s);
    }
    // Both vectors grow under one lock, so events[i] and threads[i] describe the same callback.
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(s);
        threads.push_back(std::this_thread::get_id());
        cv.notify_all();
    }
    // Counts from the handler's construction, not from the call, so events that came earlier
    // satisfy it at once. False after a minute.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return events.size() >= count; });
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
};

// A clock the test moves by hand.
struct ManualClock {
    // Starts at 10^13 ticks, a million seconds, far beyond the keep-alive times used here. Atomic
    // because the worker reads it while the test moves it.
    std::atomic<std::int64_t> now{1000 * kSecond * 1000};
    ZmqSession::Clock Function() {
        // Holds a bare pointer to this clock, which must therefore outlive the sessions using it.
        return [this] { return now.load(); };
    }
};

class ZmqSessionTest : public ::testing::Test {
protected:
    // Gives null when the manager refuses the session. The clock is put in before Connect, so the
    // worker never runs on another one.
    std::shared_ptr<ZmqSession> Make(const std::string& name, const std::string& address, int type) {
        auto s = std::dynamic_pointer_cast<ZmqSession>(manager.CreateZmqSession(name, address, type));
        if (s) s->SetClock(clock.Function());
        return s;
    }
    // The next event the session's user takes, waiting for it to arrive.
    ZmqEvent Next(IZmqSession& s) {
        // Real time, since the manual clock would never reach a deadline.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            ZmqEvent e = s.ProcessNextEvent();
            if (e.type != ZmqEvent::kNone) return e;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // On time-out the empty event reads as "none", so the caller's comparison fails with a
        // clear text.
        return ZmqEvent();
    }
    // Returns once the worker has finished two more passes: each marker it sends reaches the peer.
    void SyncWorker(ZmqSession& s, ZmqTestPeer& peer) {
        // The first marker may go out in a pass that began before the caller moved the clock. The
        // second is queued only once the first has arrived, so a later pass sends it.
        for (const char* marker : {"sync-1", "sync-2"}) {
            s.SendData(NetworkData(marker));
            Parts p;
            ASSERT_TRUE(peer.ReceiveSkippingPings(p));
            // Compares the last part, so an identity in front would not matter. A failed ASSERT
            // leaves this helper only, not the test that called it.
            ASSERT_EQ(p.back(), marker);
        }
    }
    bool Logged(const std::string& text) { return log.Has(text); }

    // Members are destroyed in reverse order: the manager goes first, while the clock and the log
    // its sessions use still exist.
    kosu_test::LogCapture log;
    ManualClock clock;
    SessionManager manager;
};

TEST_F(ZmqSessionTest, MultipartRoundTripWithAnsweringPeer) {
    ZmqTestPeer peer(ZMQ_ROUTER);
    peer.StartEcho();
    auto s = Make("dealer", peer.Address(), ZMQ_DEALER);
    ASSERT_TRUE(s);
    s->SetKeepAliveTime(3600 * kSecond);
    // ZeroMQ applies an identity to connections made afterwards, so it is set before Connect.
    ASSERT_TRUE(s->SetSocketId("client-1"));
    EXPECT_EQ(s->GetSocketId(), "client-1");
    // Queued before Connect: sent by the first passes after it.
    s->SendData(std::deque<NetworkData>{NetworkData("a"), NetworkData("bb"), NetworkData("ccc")});
    ASSERT_TRUE(s->Connect());

    EXPECT_EQ(Describe(Next(*s)), "status 0");
    EXPECT_EQ(Describe(Next(*s)), "data a|bb|ccc");
    auto echoed = peer.Echoed();
    ASSERT_FALSE(echoed.empty());
    // The router puts the sender's identity in front. On the way back that part picks the receiver
    // and is removed, so the session gets three parts again.
    EXPECT_EQ(echoed.front(), (Parts{"client-1", "a", "bb", "ccc"}));

    EXPECT_TRUE(log.Has("ZMQ dealer message not finished yet. blocks: 1"));
    EXPECT_TRUE(log.Has("ZMQ dealer message not finished yet. blocks: 2"));
    EXPECT_TRUE(log.Has("ZMQ dealer message fully received. blocks: 3"));
    EXPECT_TRUE(log.Has("ZMQ dealer sending data. block number: 2 / 3", kosu::diag::LL_TRACE));
    EXPECT_TRUE(log.Has("ZMQ dealer ::zmq::socket_t::connect " + peer.Address(), kosu::diag::LL_INFO));
    s->Disconnect();
    // Taken without waiting: Disconnect has queued its event by the time it returns.
    EXPECT_EQ(Describe(s->ProcessNextEvent()), "status 1");
    EXPECT_EQ(Describe(s->ProcessNextEvent()), "none");
}

TEST_F(ZmqSessionTest, OnlyAnExactSinglePartPingIsSwallowed) {
    ZmqTestPeer peer(ZMQ_PAIR);
    auto s = Make("pair", peer.Address(), ZMQ_PAIR);
    s->SetKeepAliveTime(3600 * kSecond);
    ASSERT_TRUE(s->Connect());
    peer.Send({"ping"});
    // The explicit length keeps the trailing zero byte. At five bytes this is no ping, which a
    // comparison as C strings would miss.
    peer.Send({std::string("ping\0", 5)});
    peer.Send({"ping", "x"});
    EXPECT_EQ(Describe(Next(*s)), "status 0");
    // The plain ping sent first left no data event before this one.
    ZmqEvent withZero = Next(*s);
    ASSERT_EQ(withZero.type, ZmqEvent::kData);
    ASSERT_EQ(withZero.data.size(), 1u);
    EXPECT_EQ(withZero.data[0].GetSize(), 5u);
    EXPECT_EQ(Describe(Next(*s)), "data ping|x");
    EXPECT_TRUE(log.Has("ZMQ pair got server ping"));
}

TEST_F(ZmqSessionTest, PingsWhenNothingWasSentForTheKeepAliveTime) {
    ZmqTestPeer peer(ZMQ_PAIR);
    auto s = Make("pinger", peer.Address(), ZMQ_PAIR);
    s->SetKeepAliveTime(30 * kSecond);
    ASSERT_TRUE(s->Connect());
    // Nothing was ever sent: the first pass queues a ping and the next one sends it.
    Parts p;
    ASSERT_TRUE(peer.Receive(p));
    EXPECT_EQ(p, (Parts{"ping"}));
    int pings = 0;
    SyncWorker(*s, peer);
    s->SendData(NetworkData("marker"));
    // Counts pings from here on; those that SyncWorker skipped are not included.
    ASSERT_TRUE(peer.ReceiveSkippingPings(p, 5000, &pings));
    EXPECT_EQ(p, (Parts{"marker"}));
    EXPECT_EQ(pings, 0) << "the clock stood still: no second ping";
    // A message back from the peer is taken in a later pass than the marker's send step, so
    // once it arrives the marker's send time is stored.
    peer.Send({"tick"});
    ZmqEvent tick = Next(*s);
    while (tick.type == ZmqEvent::kStatus) tick = Next(*s);
    EXPECT_EQ(Describe(tick), "data tick");

    // Exactly the keep-alive time after the last send is enough for a ping, whereas loss of the
    // peer needs more than its limit.
    clock.now += 30 * kSecond;
    ASSERT_TRUE(peer.Receive(p));
    EXPECT_EQ(p, (Parts{"ping"}));
}

TEST_F(ZmqSessionTest, PeerLostAfterKeepAlivePlusTimeoutAndBackOnTheNextMessage) {
    ZmqTestPeer peer(ZMQ_PAIR);
    auto s = Make("watch", peer.Address(), ZMQ_PAIR);
    s->SetKeepAliveTime(30 * kSecond);
    s->SetKeepAliveTimeout(10 * kSecond);
    ASSERT_TRUE(s->Connect());
    peer.Send({"hello"});
    EXPECT_EQ(Describe(Next(*s)), "status 0");
    EXPECT_EQ(Describe(Next(*s)), "data hello");

    // The limit is 30 + 10 = 40 seconds since the peer was last heard. What the session sends,
    // such as the sync markers, does not extend it.
    clock.now += 40 * kSecond;  // equal is not more
    SyncWorker(*s, peer);
    EXPECT_EQ(Describe(s->ProcessNextEvent()), "none");
    // One tick past the limit is enough.
    clock.now += 1;
    EXPECT_EQ(Describe(Next(*s)), "status 1");

    // The slow peer answers at last.
    peer.Send({"late"});
    EXPECT_EQ(Describe(Next(*s)), "status 0");
    EXPECT_EQ(Describe(Next(*s)), "data late");
}

TEST_F(ZmqSessionTest, VanishedPeerIsReportedLostAndFoundAgainWhenItReturns) {
    // Held through the test, so that nobody else takes the port while the peer is away.
    mwk_test::HeldPort held;
    const int port = held.port();
    // On the heap so that it can be destroyed mid-test and its port bound again.
    auto peer = std::make_unique<ZmqTestPeer>(ZMQ_ROUTER, port);
    peer->StartEcho();
    auto s = Make("client", peer->Address(), ZMQ_DEALER);
    s->SetKeepAliveTime(5 * kSecond);
    s->SetKeepAliveTimeout(5 * kSecond);
    ASSERT_TRUE(s->SetSocketId("c"));
    ASSERT_TRUE(s->Connect());
    s->SendData(NetworkData("one"));
    EXPECT_EQ(Describe(Next(*s)), "status 0");
    EXPECT_EQ(Describe(Next(*s)), "data one");

    peer->Vanish();
    peer.reset();
    // More than the 5 + 5 seconds allowed.
    clock.now += 11 * kSecond;
    EXPECT_EQ(Describe(Next(*s)), "status 1");

    ZmqTestPeer again(ZMQ_ROUTER, port);
    again.StartEcho();
    // Connect is not called again: ZeroMQ restores the connection by itself once something listens
    // on the port.
    s->SendData(NetworkData("two"));
    EXPECT_EQ(Describe(Next(*s)), "status 0");
    EXPECT_EQ(Describe(Next(*s)), "data two");
}

TEST_F(ZmqSessionTest, DefaultKeepAliveNeitherPingsEveryPassNorLosesTheFreshPeer) {
    ZmqTestPeer peer(ZMQ_PAIR);
    auto s = Make("defaults", peer.Address(), ZMQ_PAIR);
    EXPECT_EQ(s->GetKeepAliveTime(), 30 * kSecond);
    EXPECT_EQ(s->GetKeepAliveTimeout(), 10 * kSecond);
    ASSERT_TRUE(s->Connect());
    Parts p;
    ASSERT_TRUE(peer.Receive(p));
    EXPECT_EQ(p, (Parts{"ping"}));  // nothing was ever sent
    peer.Send({"m"});
    EXPECT_EQ(Describe(Next(*s)), "status 0");
    EXPECT_EQ(Describe(Next(*s)), "data m");
    // A single tick must cause neither a ping nor a loss.
    clock.now += 1;
    int pings = 0;
    SyncWorker(*s, peer);
    s->SendData(NetworkData("marker"));
    ASSERT_TRUE(peer.ReceiveSkippingPings(p, 5000, &pings));
    EXPECT_EQ(pings, 0);
    EXPECT_EQ(Describe(s->ProcessNextEvent()), "none");
    // Past the default limit of 30 + 10 seconds, and the peer has sent nothing since "m".
    clock.now += 41 * kSecond;
    EXPECT_EQ(Describe(Next(*s)), "status 1");
}

TEST_F(ZmqSessionTest, AutomaticHandlersRunOnTheWorkerAndDisconnectReportsOnTheCaller) {
    ZmqTestPeer peer(ZMQ_PAIR);
    auto s = Make("auto", peer.Address(), ZMQ_PAIR);
    s->SetKeepAliveTime(3600 * kSecond);
    RecordingHandler handler;
    // False means no manual processing: the worker calls the handler itself.
    s->AddEventHandler(&handler, false);
    EXPECT_TRUE(log.Has("ZMQ auto added callback handler. manual processing: false"));

    s->Disconnect();  // never connected: no event, and ZeroMQ's refusal is logged
    EXPECT_TRUE(handler.Events().empty());
    EXPECT_TRUE(log.Has("ZMQ auto ::zmq::disconnect", kosu::diag::LL_ERROR));

    ASSERT_TRUE(s->Connect());
    peer.Send({"x", "y"});
    ASSERT_TRUE(handler.WaitFor(2));
    s->Disconnect();
    ASSERT_TRUE(handler.WaitFor(3));
    EXPECT_EQ(handler.Events(), (std::vector<std::string>{"status 0", "data x|y", "status 1"}));
    EXPECT_NE(handler.threads[0], std::this_thread::get_id());
    // The last status comes from Disconnect, which calls the handler on the thread that called it.
    EXPECT_EQ(handler.threads[2], std::this_thread::get_id());
    s->Disconnect();
    // Disconnecting again adds no event.
    EXPECT_EQ(handler.Events().size(), 3u);
    // The queued copies wait for the session's user.
    EXPECT_EQ(Describe(s->ProcessNextEvent()), "status 0");
}

TEST_F(ZmqSessionTest, ASecondConnectIsRefusedAndABadAddressStartsNoWorker) {
    ZmqTestPeer peer(ZMQ_ROUTER);
    peer.StartEcho();
    auto s = Make("twice", peer.Address(), ZMQ_DEALER);
    s->SetKeepAliveTime(3600 * kSecond);
    ASSERT_TRUE(s->Connect());
    // The refusal leaves the session usable: it can still disconnect, connect anew and exchange
    // messages.
    EXPECT_FALSE(s->Connect());
    EXPECT_TRUE(log.Has("refused: already connected", kosu::diag::LL_ERROR));
    s->Disconnect();
    ASSERT_TRUE(s->Connect());
    s->SendData(NetworkData("after"));
    EXPECT_EQ(Describe(Next(*s)), "status 0");
    s->Disconnect();

    // Creation does not check the form of the address; the error appears when the socket connects.
    auto bad = Make("bad", "nonsense://here", ZMQ_PAIR);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->Connect());
    EXPECT_TRUE(log.Has("ZMQ bad ::zmq::socket_t::connect nonsense://here", kosu::diag::LL_ERROR));
    // The error value shows that there is no worker thread to ask.
    EXPECT_EQ(bad->GetWorkerThreadPriority().value, kosu::kThreadPriorityErrorReturn);
}

TEST_F(ZmqSessionTest, SubscriberLivesOnPublisherPingsAndNeverPings) {
    ZmqTestPeer publisher(ZMQ_PUB);
    auto s = Make("sub", publisher.Address(), ZMQ_SUB);
    ASSERT_TRUE(s->SetSubscribeFilter("news"));
    ASSERT_TRUE(s->Connect());
    // Subscriptions reach a publisher some time after the connection: publish until heard.
    ZmqEvent first;
    for (int i = 0; i < 12000 && first.type == ZmqEvent::kNone; ++i) {  // a guard against a hang
        publisher.Send({"ping"});
        publisher.Send({"other"});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        first = s->ProcessNextEvent();
    }
    // No "news" message was sent yet and "other" produced no data event, so it was the ping that
    // got through beside the filter.
    EXPECT_EQ(Describe(first), "status 0");
    publisher.Send({"news-1"});
    ZmqEvent e = Next(*s);
    while (e.type == ZmqEvent::kStatus) e = Next(*s);  // the clock stands still: no loss, but be lenient
    EXPECT_EQ(Describe(e), "data news-1");
    // A SUB socket cannot send messages, so it relies on hearing the publisher.
    EXPECT_FALSE(log.Has("ZMQ sub sending ping"));

    auto dealer = Make("notsub", publisher.Address(), ZMQ_DEALER);
    EXPECT_FALSE(dealer->SetSubscribeFilter("x"));
    EXPECT_TRUE(log.Has("ZMQ notsub ::zmq::socket_t::send", kosu::diag::LL_ERROR));
}

TEST_F(ZmqSessionTest, PullSessionReceivesAndNeverPings) {
    ZmqTestPeer pusher(ZMQ_PUSH);
    auto s = Make("pull", pusher.Address(), ZMQ_PULL);
    ASSERT_TRUE(s->Connect());
    pusher.Send({"work", "item"});
    EXPECT_EQ(Describe(Next(*s)), "status 0");
    EXPECT_EQ(Describe(Next(*s)), "data work|item");
    // A PULL socket can only receive. With the same default settings a PAIR session pings in its
    // first passes.
    EXPECT_FALSE(log.Has("ZMQ pull sending ping"));
}

TEST_F(ZmqSessionTest, KeepAliveSettingsAndWorkerPriority) {
    ZmqTestPeer peer(ZMQ_PAIR);
    auto s = Make("settings", peer.Address(), ZMQ_PAIR);
    s->SetKeepAliveTime(15000);
    EXPECT_EQ(s->GetKeepAliveTime(), 15000);
    // 15000 ticks are 1.5 ms: the log rounds down while the getter returns the full value.
    EXPECT_TRUE(log.Has("ZMQ settings setting keep alive to 1 ms", kosu::diag::LL_NOTICE));
    s->SetKeepAliveTimeout(25 * kSecond);
    EXPECT_TRUE(log.Has("ZMQ settings setting keep alive timeout to 25000 ms", kosu::diag::LL_NOTICE));
    EXPECT_EQ(Describe(s->ProcessNextEvent()), "none");

    // Zero reports failure, as no worker exists before Connect; the same call succeeds afterwards.
    EXPECT_EQ(s->SetWorkerThreadPriority(kosu::ThreadPriority{-1}), 0);
    ASSERT_TRUE(s->Connect());
    EXPECT_NE(s->SetWorkerThreadPriority(kosu::ThreadPriority{-1}), 0);
    EXPECT_EQ(s->GetWorkerThreadPriority().value, -1);
    s->Disconnect();
    ASSERT_TRUE(s->Connect());
    // The priority belongs to the worker thread, and the new Connect started another one, so it
    // has to be set again after each Connect.
    EXPECT_EQ(s->GetWorkerThreadPriority().value, 0);
}

}  // namespace
