/*
 * Checks which finished operations are reported to handlers registered on an
 * HttpSessionEventWrapper. Operations are created through the wrapper, run in the fixture's
 * session against a local server, and their final states are collected by CompletionHandler, which
 * the test thread waits on. The /hold route keeps an operation running until Release() is called,
 * so a test can cancel it or drop the wrapper meanwhile.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "netlib/http_session_events.h"
#include "scripted_server.h"

using namespace netlib;
using netlib_test::ScriptedServer;

namespace {

struct CompletionHandler : IHttpEventsHandler {
    // Leaves the registries here, while the mutex and the state list still exist; in the base
    // destructor an event could already meet destroyed members.
    ~CompletionHandler() override { LeaveAllRegistries(); }
    void OnHttpSessionEvent(const std::shared_ptr<IHttpOperation>& operation, IHttpSession* s) override {
        // The event may come from another thread. State and session are stored under the lock
        // before the wake-up, so a test that returned from WaitFor sees both.
        std::lock_guard<std::mutex> lock(mutex);
        states.push_back(operation->GetState());
        session = s;
        cv.notify_all();
    }
    // Counts all events since the handler was made, not new ones: after WaitFor(1) the next event
    // needs WaitFor(2).
    bool WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return states.size() >= n; });
    }
    std::vector<int> States() {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> states;
    IHttpSession* session = nullptr;
};

class HttpSessionEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Http().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
        server.Http().Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(holdMutex);
            // The flag is checked as well as the signal, so a Release() that comes before the
            // request still lets it through.
            holdCv.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
            res.set_content("late", "text/plain");
        });
        ASSERT_TRUE(server.Start());
        pool = std::make_shared<CurlPool>();
        session = std::make_shared<HttpSession>("events", pool);
    }
    void TearDown() override {
        // Comes first so that a request still held by /hold can finish and does not delay stopping
        // the server.
        Release();
        session.reset();
        pool.reset();
        server.Stop();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(holdMutex);
        released = true;
        holdCv.notify_all();
    }
    HttpRequestParameters Get(const std::string& url) {
        HttpRequestParameters p;
        p.m_Url = url;
        return p;
    }

    ScriptedServer server;
    std::shared_ptr<CurlPool> pool;
    std::shared_ptr<HttpSession> session;
    std::mutex holdMutex;
    std::condition_variable holdCv;
    bool released = false;
};

TEST_F(HttpSessionEventsTest, EachAutomaticHandlerHearsOfEveryFinishedOperationOnce) {
    HttpSessionEventWrapper wrapper(session);
    CompletionHandler a, b;
    wrapper.AddEventHandler(&a, false);
    wrapper.AddEventHandler(&b, false);

    auto ok = wrapper.CreateOperation(Get(server.Url("/ok")));
    ASSERT_TRUE(a.WaitFor(1));
    ASSERT_TRUE(b.WaitFor(1));
    // Nothing is expected to listen on port 1, so this operation fails. Both handlers heard of the
    // first one before it was created, which fixes the order of the two states.
    auto failed = wrapper.CreateOperation(Get("http://127.0.0.1:1/closed"));
    ASSERT_TRUE(a.WaitFor(2));
    ASSERT_TRUE(b.WaitFor(2));
    ASSERT_TRUE(failed->Wait(10 * kTicksPerSecond));

    EXPECT_EQ(a.States(), (std::vector<int>{kDoneHttpState, kFailedHttpState}));
    EXPECT_EQ(b.States(), (std::vector<int>{kDoneHttpState, kFailedHttpState}));
    EXPECT_EQ(a.session, session.get());
}

TEST_F(HttpSessionEventsTest, CancelledOperationsAndAbsentHandlersHearNothing) {
    HttpSessionEventWrapper wrapper(session);
    auto unheard = wrapper.CreateOperation(Get(server.Url("/ok")));  // no handler yet
    ASSERT_TRUE(unheard->Wait(10 * kTicksPerSecond));

    CompletionHandler handler;
    wrapper.AddEventHandler(&handler, false);
    auto running = wrapper.CreateOperation(Get(server.Url("/hold")));
    auto queued = wrapper.CreateOperation(Get(server.Url("/ok")));  // waits behind the first
    queued->Cancel();
    running->Cancel();
    Release();
    ASSERT_TRUE(running->Wait(10 * kTicksPerSecond));
    EXPECT_EQ(running->GetState(), kCancelledHttpState);
    EXPECT_EQ(queued->GetState(), kCancelledHttpState);
    // A later operation still reports: the cancelled ones simply left no event before it.
    wrapper.CreateOperation(Get(server.Url("/ok")));
    ASSERT_TRUE(handler.WaitFor(1));
    // The single entry also shows that the operation finished before the handler was added was not
    // reported to it afterwards.
    EXPECT_EQ(handler.States(), (std::vector<int>{kDoneHttpState}));
}

TEST_F(HttpSessionEventsTest, OperationsMayFinishAfterTheWrapperIsGone) {
    CompletionHandler handler;
    std::shared_ptr<IHttpOperation> op;
    {
        HttpSessionEventWrapper wrapper(session);
        wrapper.AddEventHandler(&handler, false);
        op = wrapper.CreateOperation(Get(server.Url("/hold")));
    }
    // Destroying the wrapper has removed the registration from the handler too. The operation
    // lives on, because the session belongs to the fixture, and ends without an event.
    EXPECT_EQ(handler.RegistrationCount(), 0u);
    Release();
    ASSERT_TRUE(op->Wait(10 * kTicksPerSecond));
    EXPECT_EQ(op->GetState(), kDoneHttpState);
    EXPECT_TRUE(handler.States().empty());
}

}  // namespace
