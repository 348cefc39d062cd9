/*
 * Checks how EventManager hands events to handlers and who deletes them. PostEvent calls automatic
 * handlers at once; if a manual handler is registered, the event is also queued until
 * TakeNextEvent passes it on. Handlers and registries know each other, so either may be destroyed
 * first. A live-event counter checked after each test shows leaks and double deletes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netlib/event_manager.h"

using netlib::helpers::EventHandlerRegistrations;
using netlib::helpers::EventManager;

namespace {

// Goes up on construction and down on destruction. It is atomic because one test posts from a
// second thread.
std::atomic<int> g_LiveEvents{0};

struct TestEvent {
    explicit TestEvent(int v) : value(v) { ++g_LiveEvents; }
    ~TestEvent() { --g_LiveEvents; }
    int value;
};

struct Handler : EventHandlerRegistrations {
    // Leaving has to happen in this destructor body, while name and seen still exist. In the base
    // destructor it would be too late: a dispatch on another thread could reach members already
    // destroyed.
    ~Handler() { LeaveAllRegistries(); }
    std::string name;
    std::vector<int> seen;
};

// A source whose dispatch records "<handler>:<value>" and returns the value (0 = none).
struct Source {
    Source() : registry(this) {}
    int RedirectEventToHandlers(const std::list<Handler*>& handlers, TestEvent* event) {
        for (Handler* h : handlers) {
            h->seen.push_back(event->value);
            calls.push_back(h->name + ":" + std::to_string(event->value));
        }
        // Since 0 also means that no event was taken, the tests post only nonzero values.
        return event->value;
    }
    std::vector<std::string> calls;
    // Declared last, so it is destroyed first, while calls still exists.
    EventManager<Handler, Source, int, TestEvent> registry;
};

class EventManagerTest : public ::testing::Test {
protected:
    void SetUp() override { g_LiveEvents = 0; }
    // Runs after the test's local objects are gone, so events still queued in a registry must have
    // been deleted along with it.
    void TearDown() override { EXPECT_EQ(g_LiveEvents, 0); }
};

TEST_F(EventManagerTest, AutomaticOnlyDispatchesOnceAndDeletes) {
    Source source;
    Handler a;
    a.name = "a";
    source.registry.AddHandler(&a, false);
    source.registry.PostEvent(new TestEvent(7));
    EXPECT_EQ(source.calls, (std::vector<std::string>{"a:7"}));
    EXPECT_EQ(g_LiveEvents, 0);
    // With no manual handler the event was not queued, so there is nothing to take.
    EXPECT_EQ(source.registry.TakeNextEvent(), 0);
    EXPECT_EQ(source.calls.size(), 1u);
}

TEST_F(EventManagerTest, ManualHandlersTakeQueuedEventsOldestFirst) {
    Source source;
    Handler a, m;
    a.name = "auto";
    m.name = "manual";
    source.registry.AddHandler(&a, false);
    source.registry.AddHandler(&m, true);
    source.registry.PostEvent(new TestEvent(1));
    source.registry.PostEvent(new TestEvent(2));
    // Both events have already been shown to the automatic handler but stay alive for the manual
    // one.
    EXPECT_EQ(g_LiveEvents, 2);
    EXPECT_EQ(source.registry.TakeNextEvent(), 1);
    EXPECT_EQ(source.registry.TakeNextEvent(), 2);
    EXPECT_EQ(source.registry.TakeNextEvent(), 0);
    EXPECT_EQ(source.calls, (std::vector<std::string>{"auto:1", "auto:2", "manual:1", "manual:2"}));
}

TEST_F(EventManagerTest, QueuedEventsWaitWhileNoManualHandlerIsLeft) {
    Source source;
    Handler m;
    source.registry.AddHandler(&m, true);
    source.registry.PostEvent(new TestEvent(3));
    source.registry.RemoveHandler(&m);
    EXPECT_EQ(m.RegistrationCount(), 0u);
    // Without a manual handler the event is neither delivered nor dropped.
    EXPECT_EQ(source.registry.TakeNextEvent(), 0);
    EXPECT_EQ(source.registry.QueuedEventCount(), 1u);
    source.registry.AddHandler(&m, true);
    EXPECT_EQ(source.registry.TakeNextEvent(), 3);
}

TEST_F(EventManagerTest, HandlerAndRegistryForgetEachOtherWhicheverGoesFirst) {
    auto first = std::make_unique<Source>();
    auto second = std::make_unique<Source>();
    {
        Handler h;
        h.name = "h";
        first->registry.AddHandler(&h, false);
        second->registry.AddHandler(&h, true);
        EXPECT_EQ(h.RegistrationCount(), 2u);
    }
    // Both registries dropped the destroyed handler: posting calls nobody.
    first->registry.PostEvent(new TestEvent(1));
    second->registry.PostEvent(new TestEvent(2));
    EXPECT_TRUE(first->calls.empty());
    EXPECT_TRUE(second->calls.empty());

    Handler survivor;
    first->registry.AddHandler(&survivor, false);
    second->registry.AddHandler(&survivor, false);
    first.reset();
    // The destroyed registry took itself off the handler's list, so the count goes from 2 to 1.
    EXPECT_EQ(survivor.RegistrationCount(), 1u);
    second->registry.PostEvent(new TestEvent(4));
    EXPECT_EQ(survivor.seen, (std::vector<int>{4}));
}

TEST_F(EventManagerTest, HandlerAddedTwiceIsCalledTwiceAndLeavesNoDanglingEntry) {
    Source source;
    {
        Handler h;
        h.name = "twice";
        source.registry.AddHandler(&h, false);
        source.registry.AddHandler(&h, false);
        // The count is of registries, not entries: two entries in one registry count once.
        EXPECT_EQ(h.RegistrationCount(), 1u);
        source.registry.PostEvent(new TestEvent(5));
        EXPECT_EQ(h.seen, (std::vector<int>{5, 5}));
    }
    // The destroyed handler had two entries; both are gone (a dispatch would touch freed memory).
    source.registry.PostEvent(new TestEvent(6));
    EXPECT_EQ(source.calls.size(), 2u);
}

TEST_F(EventManagerTest, RemoveTakesTheManualEntryFirstAndKeepsTheRegistrationWhileListed) {
    Source source;
    Handler h;
    h.name = "h";
    source.registry.AddHandler(&h, false);
    source.registry.AddHandler(&h, true);
    // Only the manual entry goes; the event posted next proves it by not being queued.
    source.registry.RemoveHandler(&h);
    EXPECT_EQ(h.RegistrationCount(), 1u);
    source.registry.PostEvent(new TestEvent(8));  // automatic entry still there, no manual: not queued
    EXPECT_EQ(source.registry.QueuedEventCount(), 0u);
    EXPECT_EQ(h.seen, (std::vector<int>{8}));
    source.registry.RemoveHandler(&h);
    EXPECT_EQ(h.RegistrationCount(), 0u);
    Handler stranger;
    source.registry.RemoveHandler(&stranger);  // unknown: nothing changes
}

TEST_F(EventManagerTest, HandlersComeAndGoWhileAnotherThreadPosts) {
    Source source;
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        int i = 1;
        while (!stop) source.registry.PostEvent(new TestEvent(i++));
    });
    for (int round = 0; round < 200; ++round) {
        // Destroyed at the end of each round while the other thread may be dispatching, so leaving
        // the registry must exclude a running dispatch. Odd rounds have two entries to clear.
        Handler h;
        source.registry.AddHandler(&h, false);
        if (round % 2) source.registry.AddHandler(&h, false);
    }
    // Must come before the join, as the poster loops until it sees the flag.
    stop = true;
    poster.join();
}

}  // namespace
