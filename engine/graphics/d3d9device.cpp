/*
 * Owns the Direct3D object, the device and the back-buffer surface as raw COM references, released
 * in the reverse order of their creation. CreateOrReset makes whatever is lacking, resets a device
 * that already exists, then reads the capabilities and takes the back buffer again.
 */
#include "engine/graphics/d3d9device.h"

#include "engine/core/log.h"

namespace mwk::graphics {

CD3D9Device* CD3D9Device::Instance() {
    static CD3D9Device device;
    return &device;
}

// Windows needs COM initialised for Direct3D; nothing to do for the stand-in.
CD3D9Device::CD3D9Device() : m_D3D(Direct3DCreate9(D3D_SDK_VERSION)) {}

CD3D9Device::~CD3D9Device() { Release(false); }

bool CD3D9Device::LogIfFailed(HRESULT result, const char* operation, int level) {
    // Failure codes are negative, so S_FALSE (1) counts as success; a lost device is logged as
    // 88760868.
    if (result >= 0) return false;
    core::CLog::Instance()->LogMessage("graphics", level, "%s failed, result: %x", operation,
                                       static_cast<std::uint32_t>(result));
    return true;
}

IDirect3D9* CD3D9Device::GetOrCreateD3D() {
    if (!m_D3D) m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
    return m_D3D;
}

bool CD3D9Device::CreateOrReset(HWND window, std::uint32_t width, std::uint32_t height, bool fullscreen) {
    if (!GetOrCreateD3D()) return false;

    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = fullscreen ? width : 0;
    pp.BackBufferHeight = fullscreen ? height : 0;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = fullscreen ? FALSE : TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // Stored before the call because Direct3D may write actual values into pp; for a windowed
    // device the copy keeps its zero sizes.
    m_PresentParameters = pp;

    if (m_Device) {
        // The device refuses a reset while the back buffer is still held.
        if (m_BackBuffer) {
            m_BackBuffer->Release();
            m_BackBuffer = nullptr;
        }
        // The window is used only on creation. A failed reset keeps m_Device, so the next call
        // tries a reset again.
        if (LogIfFailed(m_Device->Reset(&pp), "Reset D3D device", 3)) return false;
    } else {
        if (LogIfFailed(m_D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, kBehaviorFlags, &pp, &m_Device),
                        "Create D3D device", 3)) {
            m_Device = nullptr;
            return false;
        }
    }

    if (LogIfFailed(m_D3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &m_Caps), "Get device capabilities", 3)) {
        return false;
    }
    if (m_BackBuffer) m_BackBuffer->Release();
    m_BackBuffer = nullptr;
    // GetRenderTarget adds a reference that this class must release. Failing here does not fail
    // the call; the pointer is just null.
    if (m_Device->GetRenderTarget(0, &m_BackBuffer) < 0) m_BackBuffer = nullptr;
    return true;
}

void CD3D9Device::Release(bool keepDevice) {
    if (m_BackBuffer) {
        m_BackBuffer->Release();
        m_BackBuffer = nullptr;
    }
    if (keepDevice) return;
    if (m_Device) {
        m_Device->Release();
        m_Device = nullptr;
    }
    if (m_D3D) {
        m_D3D->Release();
        m_D3D = nullptr;
    }
}

}  // namespace mwk::graphics
