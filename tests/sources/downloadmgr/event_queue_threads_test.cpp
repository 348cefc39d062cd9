// The event queue as the hand-over point between a network worker and the pump's thread;
// also built with ThreadSanitizer (downloadmgr_tsan.cmake).
#include <gtest/gtest.h>

#include <thread>

#include "dm_test_support.h"
#include "downloadmgr/DownloadManager.h"

using namespace downloadmgr;

namespace {

TEST(DownloadManagerThreads, EventsPostedFromAnotherThreadArriveInPostingOrder) {
    auto manager = std::dynamic_pointer_cast<DownloadManager>(CreateDownloadManager());
    auto handler = std::make_shared<dm_test::RecordingHandler>();
    manager->SetEventHandler(handler);
    const int count = 2000;
    std::thread poster([&] {
        for (int i = 0; i < count; ++i) manager->PostEvent(EventInfo{MESSAGE_DOWNLOAD_STARTED, "1", std::to_string(i), ""});
    });
    // Version "1": an item event of the (empty) new list would be held back.
    while (handler->events.size() < static_cast<std::size_t>(count)) manager->Update();
    poster.join();
    EXPECT_FALSE(manager->Update());
    ASSERT_EQ(handler->events.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(handler->events[i].itemId, std::to_string(i));
}

}  // namespace
