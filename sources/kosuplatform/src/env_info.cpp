#include "kosu/env_info.h"

#include <pthread.h>
#include <sched.h>

#include <map>
#include <mutex>

#include "kosu/diag/logger.h"
#include "kosu/digest.h"

namespace kosu {

std::string EnvInfoGeneric::GetAppId() {
    KOSU_LOG(diag::LL_CHECK, "kosu::EnvInfoGeneric::GetAppId") << "Not implemented";
    return "unknown appId";
}

std::string EnvInfoGeneric::GetDeviceId() {
    KOSU_LOG(diag::LL_CHECK, "kosu::EnvInfoGeneric::GetDeviceId") << "Not implemented";
    return "unknown deviceId";
}

std::string EnvInfoGeneric::GetHashedAppId() {
    std::string text = GetAppId();
    return Sha1Hex(text.data(), text.size());
}

std::string EnvInfoGeneric::GetHashedUid() {
    std::string text = GetDeviceId() + GetAppId();
    return Sha1Hex(text.data(), text.size());
}

// Linux has no per-thread priority numbers under the normal policy, so the Win32 number is
// mapped onto a scheduling policy (idle, batch, normal, round-robin for time-critical when
// allowed) and remembered per thread, so that a thread reads back what was set.
namespace {
std::mutex g_PriorityMutex;
std::map<pthread_t, int>& priorities() {
    static std::map<pthread_t, int> table;
    return table;
}
}  // namespace

int GetNativeThreadPriority(std::thread::native_handle_type& handle) {
    if (!handle) return kThreadPriorityErrorReturn;
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(handle, &policy, &param) != 0) return kThreadPriorityErrorReturn;
    {
        std::lock_guard<std::mutex> lock(g_PriorityMutex);
        auto it = priorities().find(handle);
        if (it != priorities().end()) return it->second;
    }
    if (policy == SCHED_RR || policy == SCHED_FIFO) return 15;
    if (policy == SCHED_IDLE) return -15;
    if (policy == SCHED_BATCH) return -2;
    return 0;
}

int SetNativeThreadPriority(std::thread::native_handle_type& handle, int& priority) {
    if (!handle) return 0;
    int policy = SCHED_OTHER;
    sched_param param{};
    if (priority >= 15) {
        policy = SCHED_RR;
        param.sched_priority = sched_get_priority_min(SCHED_RR);
    } else if (priority <= -15) {
        policy = SCHED_IDLE;
    } else if (priority < 0) {
        policy = SCHED_BATCH;
    }
    int rc = pthread_setschedparam(handle, policy, &param);
    if (rc != 0 && policy == SCHED_RR) {
        // Real-time scheduling needs privileges; time-critical runs under the normal policy then.
        sched_param normal{};
        rc = pthread_setschedparam(handle, SCHED_OTHER, &normal);
    }
    if (rc != 0) return 0;
    std::lock_guard<std::mutex> lock(g_PriorityMutex);
    priorities()[handle] = priority;
    return 1;
}

}  // namespace kosu
