/*
 * Checks a SessionManager from outside, through the sessions it hands out, its getters and the
 * records it logs. Sessions are made by name and, for HTTP, by pool key; the tests follow how
 * names stay unique, how a key leads to one pool, and how ZeroMQ sockets share one context. Events
 * reach the test by polling the manager, and HTTP completion callbacks arrive on pool threads, so
 * what they collect is locked. Where log text matters, the capture is declared before the manager,
 * so it also sees the manager's destruction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "log_capture.h"
#include "netlib/session_manager.h"
#include "scripted_server.h"
#include "zmq_test_peer.h"

using namespace netlib;
using kosu::diag::LL_CHECK;
using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;
using kosu::diag::LL_NOTICE;
using netlib_test::ScriptedServer;
using netlib_test::ZmqTestPeer;

namespace {

std::string NameOf(const std::shared_ptr<IHttpSession>& s) { return s ? s->GetName() : "<none>"; }

TEST(SessionManagerTest, HttpSessionsGetUniqueNamesAndCountersFollowReleases) {
    kosu_test::LogCapture log;
    SessionManager manager;
    auto a = manager.CreateHttpSession("A");
    auto a1 = manager.CreateHttpSession("A");
    auto a2 = manager.CreateHttpSession("A");
    EXPECT_EQ(NameOf(a), "A");
    EXPECT_EQ(NameOf(a1), "A__n__1");
    EXPECT_EQ(NameOf(a2), "A__n__2");
    auto u = manager.CreateHttpSession("");
    auto u1 = manager.CreateHttpSession("");
    EXPECT_EQ(NameOf(u), "_unnamed_httpsession");
    EXPECT_EQ(NameOf(u1), "_unnamed_httpsession__n__1");

    // A released session is removed by the next creation and its base name's counter drops;
    // the number that the counter gives is still held by a live session, so the next one is
    // taken and both stay reachable.
    a.reset();
    // Three creations brought the counter for A to 3 and removing the first drops it to 2. A__n__2
    // still belongs to a2, so 3 is used.
    auto again = manager.CreateHttpSession("A");
    EXPECT_EQ(NameOf(again), "A__n__3");
    EXPECT_EQ(manager.GetActiveHttpSession("A__n__2"), a2);
    EXPECT_EQ(manager.GetActiveHttpSession("A__n__3"), again);
    // A name asked for with the separator in it does not take a live session's name either.
    auto asked = manager.CreateHttpSession("A__n__1");
    // The whole requested text acts as a base name here, so the suffix is appended to it instead
    // of raising the number it already ends with.
    EXPECT_EQ(NameOf(asked), "A__n__1__n__1");
    EXPECT_EQ(manager.GetActiveHttpSession("A__n__1"), a1);
    // The plain name is not handed on: its session is gone and the later one is called A__n__3.
    EXPECT_EQ(manager.GetActiveHttpSession("A"), nullptr);
    EXPECT_TRUE(log.Has("HTTP session with name A not found. Returning nullptr", LL_ERROR));
    EXPECT_TRUE(log.Has("Http session not found (name = A) (Expected: sessionIter != m_HttpSessions.end())", LL_CHECK));

    // Released but not yet removed: found, and empty.
    a1.reset();
    // Null here and null for an unknown name look the same to the caller; only the log tells them
    // apart.
    EXPECT_EQ(manager.GetActiveHttpSession("A__n__1"), nullptr);
    EXPECT_TRUE(log.Has("HTTP session with name A__n__1 found. Returning it", LL_INFO));
    EXPECT_EQ(manager.GetActiveHttpSession("_unnamed_httpsession"), u);
}

TEST(SessionManagerTest, OnePoolPerKeyEachWithItsOwnWorker) {
    ScriptedServer server;
    server.Http().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    ASSERT_TRUE(server.Start());
    SessionManager manager;
    int owner = 0;
    PoolKey ownKey = reinterpret_cast<PoolKey>(&owner);  // an address as the key: needs all its bits
    auto first = manager.CreateHttpSession("s", 0);
    auto second = manager.CreateHttpSession("s", 0);
    auto own = manager.CreateHttpSession("own", ownKey);
    ASSERT_NE(manager.GetCurlPool(0), nullptr);
    ASSERT_NE(manager.GetCurlPool(ownKey), nullptr);
    EXPECT_NE(manager.GetCurlPool(0), manager.GetCurlPool(ownKey));
    // Differs from ownKey in the lowest bit only. Null shows that the whole key is compared and
    // that this getter does not start a pool.
    EXPECT_EQ(manager.GetCurlPool(ownKey ^ 1), nullptr);

    std::mutex mutex;
    std::set<std::thread::id> defaultThreads, ownThreads;
    // The inner lambda's reference is bound to the caller's set, not to the parameter, so it stays
    // valid after recordInto returns. The sets and the mutex must outlive the operations that use
    // them.
    auto recordInto = [&](std::set<std::thread::id>& into) {
        return [&mutex, &into](const std::shared_ptr<IHttpOperation>&) {
            std::lock_guard<std::mutex> lock(mutex);
            into.insert(std::this_thread::get_id());
        };
    };
    HttpRequestParameters p;
    p.m_Url = server.Url("/x");
    auto op1 = first->CreateOperation(p, recordInto(defaultThreads));
    auto op2 = second->CreateOperation(p, recordInto(defaultThreads));
    auto op3 = own->CreateOperation(p, recordInto(ownThreads));
    for (auto& op : {op1, op2, op3}) {
        ASSERT_TRUE(op->Wait(10 * kTicksPerSecond));
        EXPECT_EQ(op->GetState(), kDoneHttpState);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Two sessions with key 0 leave a single thread id, so they share a worker. The sizes are
    // asserted because the comparison below dereferences begin().
    ASSERT_EQ(defaultThreads.size(), 1u);
    ASSERT_EQ(ownThreads.size(), 1u);
    EXPECT_NE(*defaultThreads.begin(), *ownThreads.begin());
}

// Asking for a priority has a side effect: key 7 has no pool until GetCurlThreadPriority starts
// one, so the null check must come first. Setting a priority works on the untouched key 8 too, and
// the value reads back.
TEST(SessionManagerTest, PriorityOperationsStartTheKeysPool) {
    SessionManager manager;
    EXPECT_EQ(manager.GetCurlPool(7), nullptr);
    EXPECT_EQ(manager.GetCurlThreadPriority(7).value, 0);
    EXPECT_NE(manager.GetCurlPool(7), nullptr);
    manager.SetCurlThreadPriority(kosu::ThreadPriority{-1}, 8);
    EXPECT_EQ(manager.GetCurlThreadPriority(8).value, -1);
}

TEST(SessionManagerTest, ZeroMqContextIsMadeWithTheFirstSocket) {
    kosu_test::LogCapture log;
    SessionManager manager;
    // The empty address is refused before any context exists, hence no version record. The log is
    // then cleared so that the order checked below begins with the first real socket.
    EXPECT_EQ(manager.CreateZmqSession("z", "", ZMQ_DEALER), nullptr);
    EXPECT_TRUE(log.Has("Address is empty", LL_ERROR));
    EXPECT_FALSE(log.Has("::zmq::version"));
    log.Clear();

    // Nothing has to listen at this address, since the sessions are created but never connected.
    auto z = manager.CreateZmqSession("z", "tcp://127.0.0.1:1", ZMQ_DEALER);
    auto z1 = manager.CreateZmqSession("z", "tcp://127.0.0.1:1", ZMQ_DEALER);
    ASSERT_TRUE(z && z1);
    EXPECT_EQ(std::dynamic_pointer_cast<ZmqSession>(z1)->GetName(), "z__n__1");
    // Built from the header's macros, so the expectation follows the ZeroMQ the test is compiled
    // with.
    std::string version = "::zmq::version " + std::to_string(ZMQ_VERSION_MAJOR) + " " +
                          std::to_string(ZMQ_VERSION_MINOR) + " " + std::to_string(ZMQ_VERSION_PATCH);
    auto records = log.Records();
    std::vector<std::string> order;
    // Keeps the records whose function name starts with this prefix (rfind at position 0 is a
    // starts-with test), so that records from elsewhere do not shift the indexes below.
    for (auto& r : records)
        if (r.function.rfind("netlib::SessionManager::CreateZmq", 0) == 0)
            order.push_back(std::to_string(r.level) + " " + r.text);
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "8 " + version);
    EXPECT_EQ(order[1], "8 ::zmq::context_t created");
    EXPECT_EQ(order[2], "16 ::zmq::socket_t()");
    EXPECT_EQ(order[3], "16 ::zmq::socket_t setsockopt ZMQ_LINGER 0");
    // Two sockets, one context: the second session reuses the first one's.
    EXPECT_EQ(std::count(order.begin(), order.end(), "8 ::zmq::context_t created"), 1);

    EXPECT_EQ(manager.GetActiveZmqSession("z"), z);
    EXPECT_EQ(manager.GetActiveZmqSession("y"), nullptr);
    EXPECT_TRUE(log.Has("ZMQ session with name y not found. Returning nullptr", LL_ERROR));
    EXPECT_TRUE(log.Has("Zmq session not found (name = y) (Expected: sessionIter != m_ZmqSessions.end())", LL_CHECK));
}

TEST(SessionManagerTest, HasZmqEventsGivesEachSessionOneTurn) {
    ZmqTestPeer peer(ZMQ_PAIR);
    SessionManager manager;
    EXPECT_FALSE(manager.HasZmqEvents());
    auto s = manager.CreateZmqSession("poll", peer.Address(), ZMQ_PAIR);
    // An hour, because this session runs on the real clock and a lost peer would add a status
    // event to the count.
    s->SetKeepAliveTime(3600LL * kTicksPerSecond);
    ASSERT_TRUE(s->Connect());
    peer.Send({"hi"});
    int events = 0;  // the status event, then the data event
    for (int i = 0; i < 60000 && events < 2; ++i) {  // a guard against a hang
        if (manager.HasZmqEvents())
            ++events;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(events, 2);
    s->Disconnect();
    s.reset();
    // Disconnect queues a status event of its own, but a released session no longer gets a turn.
    EXPECT_FALSE(manager.HasZmqEvents());
}

TEST(SessionManagerTest, SessionsStillHeldAtDestructionAreReportedAndZeroMqOnesDisconnected) {
    kosu_test::LogCapture log;
    ZmqTestPeer peer(ZMQ_PAIR);
    std::shared_ptr<IHttpSession> http;
    std::shared_ptr<IZmqSession> zmqSession;
    {
        SessionManager manager;
        http = manager.CreateHttpSession("kept");
        zmqSession = manager.CreateZmqSession("zkept", peer.Address(), ZMQ_PAIR);
        zmqSession->SetKeepAliveTime(3600LL * kTicksPerSecond);
        ASSERT_TRUE(zmqSession->Connect());
        // The returned pointer is dropped at once, so the destructor must not report this session.
        manager.CreateHttpSession("released");
    }
    // A count of 1 is accepted; the pointer the test still holds makes it 2.
    EXPECT_TRUE(log.Has("ZmqSession: 'zkept' is not released. You must disconnect and release all ZmqSessions before "
                        "destroying netlib (Expected: (session.use_count()) <= (1), actual: 2 vs 1)",
                        LL_CHECK));
    EXPECT_TRUE(log.Has("HttpSession: 'kept' is not released. You must release all HttpSessions before destroying "
                        "netlib (Expected: (session.use_count()) <= (1), actual: 2 vs 1)",
                        LL_CHECK));
    EXPECT_FALSE(log.Has("'released'"));
    // The test never calls Disconnect, so the worker started by Connect was ended by the manager's
    // destructor.
    EXPECT_TRUE(log.Has("ZMQ zkept working thread finished"));
    EXPECT_TRUE(log.Has("SessionManager dtor", LL_INFO));
    // The held HTTP session outlives its pool: its operations fail at once instead of hanging.
    HttpRequestParameters p;
    p.m_Url = "http://127.0.0.1:1/";
    auto op = http->CreateOperation(p, nullptr);
    // Read without a Wait: the operation has already failed when CreateOperation returns.
    EXPECT_EQ(op->GetState(), kFailedHttpState);
}

}  // namespace
