/*
 * Remembers the last render device id and calls the installed callback when a notification brings
 * a different one. One mutex covers the callback pointer and the remembered id and stays held
 * while the callback runs, so a callback must not call back into these methods.
 */
#include "sound/openal/devicenotifier.h"

#include "sound/openal/alreport.h"

#include <string>
#include <thread>

namespace mwk::sound {

DeviceChangeNotifier* DeviceChangeNotifier::GetInstance() {
    static DeviceChangeNotifier* notifier = new DeviceChangeNotifier();
    return notifier;
}

void DeviceChangeNotifier::SetCallback(Callback callback) {
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_Callback = callback;
}

HRESULT DeviceChangeNotifier::OnDefaultDeviceChanged(EDataFlow flow, ERole, const wchar_t* id) {
    // Ids longer than the stored text are compared by their first 123 characters.
    const core::CFixedString<wchar_t, 124> device(id != nullptr ? id : L"");
    std::lock_guard<std::mutex> hold(m_Mutex);
    // Other flows return before the id is stored, so they cannot hide a later render change.
    if (flow != eRender || device.View() == m_LastDevice.View()) return S_OK;
    m_LastDevice = device;
    if (m_Callback != nullptr) m_Callback(0);
    return S_OK;
}

void DeviceChangeNotifier::DeliverFromSystemThread(EDataFlow flow, ERole role, const wchar_t* id) {
    const std::wstring copy = id != nullptr ? id : L"";
    const bool none = id == nullptr;
    std::thread system([this, flow, role, copy, none] {
        MarkAudioWorkerThread();
        OnDefaultDeviceChanged(flow, role, none ? nullptr : copy.c_str());
    });
    // After the join the callback, if one was due, has returned.
    system.join();
}

void DeviceChangeNotifier::ResetLastDevice() {
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_LastDevice = core::CFixedString<wchar_t, 124>();
}

}  // namespace mwk::sound
