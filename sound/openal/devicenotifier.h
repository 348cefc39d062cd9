// Tells the source pool when the default playback device changes. This platform has no
// device enumerator and the OpenAL library reports no device changes, so nothing calls
// OnDefaultDeviceChanged in a running game; the notifications keep their contract, and a test
// delivers them from a thread of its own, as the system would.
//
// Threads: notifications arrive on a system thread; SetCallback waits for a callback that
// is running, so after SetCallback(nullptr) the old callback is never called again.
#pragma once

#include "engine/core/fixedstring.h"

#include <win32/mmdevice.h>
#include <win32/types.h>

#include <mutex>

namespace mwk::sound {

class DeviceChangeNotifier {
public:
    using Callback = void (*)(int);

    // The process-wide notifier, made on first use and never deleted.
    static DeviceChangeNotifier* GetInstance();

    void SetCallback(Callback callback);

    // A change of the default device for `flow` and `role` to the device `id` (null: none).
    // Only render changes to a new id call the callback (with 0); the role is not looked at,
    // so the three role notifications of one change make one call.
    HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, const wchar_t* id);
    HRESULT OnDeviceStateChanged(const wchar_t*, DWORD) { return S_OK; }
    HRESULT OnDeviceAdded(const wchar_t*) { return S_OK; }
    HRESULT OnDeviceRemoved(const wchar_t*) { return S_OK; }

    // Tests: delivers one notification on a new thread, as the system does, and waits for it.
    void DeliverFromSystemThread(EDataFlow flow, ERole role, const wchar_t* id);
    // Tests: forgets the last device id.
    void ResetLastDevice();

private:
    DeviceChangeNotifier() = default;

    std::mutex m_Mutex;
    Callback m_Callback = nullptr;
    core::CFixedString<wchar_t, 124> m_LastDevice;
};

}  // namespace mwk::sound
