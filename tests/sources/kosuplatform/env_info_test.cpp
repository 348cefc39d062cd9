/*
 * Checks the identifiers and hashes of the desktop environment against those of the generic base,
 * which answers with placeholders and logs a check. It also sets and reads native thread
 * priorities, on a live thread and on a handle that stands for no thread.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "kosu/env_info.h"
#include "log_capture.h"

TEST(EnvInfo, DesktopIdentifiersAreEmptyAndHashAsEmptyText) {
    kosu::EnvInfo<1> env;
    EXPECT_EQ(env.GetAppId(), "");
    EXPECT_EQ(env.GetDeviceId(), "");
    EXPECT_EQ(env.GetHashedAppId(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(env.GetHashedUid(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(EnvInfo, GenericBaseUsesPlaceholdersAndLogsTheCheck) {
    kosu_test::LogCapture capture;
    kosu::EnvInfoGeneric env;
    EXPECT_EQ(env.GetAppId(), "unknown appId");
    EXPECT_EQ(env.GetDeviceId(), "unknown deviceId");
    // SHA-1 of "unknown deviceIdunknown appId".
    EXPECT_EQ(env.GetHashedUid(), "5317756b1aaefdffb089d66b665b3a1210e8cea9");
    // Records come in call order. Only the two from the direct getter calls are compared;
    // computing the hash may add more.
    auto checks = capture.Records(64);
    ASSERT_GE(checks.size(), 2u);
    EXPECT_EQ(checks[0].function, "kosu::EnvInfoGeneric::GetAppId");
    EXPECT_EQ(checks[0].text, "Not implemented");
    EXPECT_EQ(checks[1].function, "kosu::EnvInfoGeneric::GetDeviceId");
}

TEST(ThreadPriority, SetAndGetOnARunningThreadAndFailOnAnUnstartedOne) {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    // The worker sleeps until told to stop, so its handle stays valid while the priority is
    // changed.
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stop; });
    });
    auto handle = worker.native_handle();
    EXPECT_EQ(kosu::GetNativeThreadPriority(handle), 0);
    int lowest = -2;
    // Setting returns nonzero on success and 0 on failure.
    EXPECT_NE(kosu::SetNativeThreadPriority(handle, lowest), 0);
    EXPECT_EQ(kosu::GetNativeThreadPriority(handle), -2);
    int normal = 0;
    EXPECT_NE(kosu::SetNativeThreadPriority(handle, normal), 0);
    EXPECT_EQ(kosu::GetNativeThreadPriority(handle), 0);
    {
        // The flag is set under the mutex, so the worker cannot miss the wake-up between its test
        // and its wait.
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    cv.notify_all();
    worker.join();

    std::thread unstarted;
    auto none = unstarted.native_handle();
    EXPECT_EQ(kosu::GetNativeThreadPriority(none), kosu::kThreadPriorityErrorReturn);
    int highest = 2;
    EXPECT_EQ(kosu::SetNativeThreadPriority(none, highest), 0);
}
