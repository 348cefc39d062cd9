// The process-wide Direct3D 9 device: the Direct3D object, the device, its capabilities
// and the back-buffer surface. Created on first use; creates, resets and releases the
// device for the renderer, and is how surfaces and shaders reach it.
#pragma once

#include <d3d9.h>

#include <cstdint>

namespace mwk::graphics {

class CD3D9Device {
public:
    static CD3D9Device* Instance();

    CD3D9Device();
    ~CD3D9Device();
    CD3D9Device(const CD3D9Device&) = delete;
    CD3D9Device& operator=(const CD3D9Device&) = delete;

    // Creates the device (or resets the existing one) for a window; a windowed device
    // takes the window's client size. False after a logged failure.
    bool CreateOrReset(HWND window, std::uint32_t width, std::uint32_t height, bool fullscreen);
    // Releases the back-buffer surface and, unless keepDevice, the device and the
    // Direct3D object too.
    void Release(bool keepDevice);

    IDirect3D9* GetD3D() const { return m_D3D; }
    // The Direct3D object, made again after a full release; null when that fails.
    IDirect3D9* GetOrCreateD3D();
    IDirect3DDevice9* GetDevice() const { return m_Device; }
    const D3DCAPS9& GetCaps() const { return m_Caps; }
    IDirect3DSurface9* GetBackBuffer() const { return m_BackBuffer; }
    // The parameters sent with the last creation or reset.
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_PresentParameters; }

    // For a failed result logs "<operation> failed, result: <hex>" (tag "graphics") at
    // `level` and answers true; false for a success.
    static bool LogIfFailed(HRESULT result, const char* operation, int level);

    static constexpr DWORD kBehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

private:
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
    D3DCAPS9 m_Caps{};
    IDirect3DSurface9* m_BackBuffer = nullptr;
    D3DPRESENT_PARAMETERS m_PresentParameters{};
};

}  // namespace mwk::graphics
