// Which application and device the library set runs for, and hashed identifiers derived
// from them; the thread-priority helpers of the network library's workers.
#pragma once

#include <string>
#include <thread>

namespace kosu {

class EnvInfoGeneric {
public:
    virtual ~EnvInfoGeneric() = default;
    virtual std::string GetAppId();
    virtual std::string GetDeviceId();
    // Lower-case hexadecimal SHA-1 of the application identifier.
    virtual std::string GetHashedAppId();
    // Lower-case hexadecimal SHA-1 of the device identifier followed by the application identifier.
    virtual std::string GetHashedUid();
};

template <int Platform>
class EnvInfo;

// The desktop platform's environment information: both identifiers stay empty.
template <>
class EnvInfo<1> : public EnvInfoGeneric {
public:
    std::string GetAppId() override { return m_AppId; }
    std::string GetDeviceId() override { return m_DeviceId; }

private:
    std::string m_AppId;
    std::string m_DeviceId;
};

// A thread priority in the Win32 numbering: -15 idle, -2 lowest, -1 below normal,
// 0 normal, 1 above normal, 2 highest, 15 time-critical.
struct ThreadPriority {
    int value = 0;
};

constexpr int kThreadPriorityErrorReturn = 0x7FFFFFFF;

// The priority of a running thread; kThreadPriorityErrorReturn for a thread that is not running.
int GetNativeThreadPriority(std::thread::native_handle_type& handle);
// Non-zero on success.
int SetNativeThreadPriority(std::thread::native_handle_type& handle, int& priority);

}  // namespace kosu
