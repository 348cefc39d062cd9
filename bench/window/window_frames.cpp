// The child that window_bench measures: a 1024 x 768 window with the CPU device presenting
// idle frames (a clear and a full-screen background) at 60 per second, as the game's loop
// does. Prints "first-frame" after the first Present and "closing" when it starts to tear
// down, each on its own flushed line, so that the parent can time both from outside.
//
// usage: window_frames [frames]   (default 300)
#include <d3d9.h>
#include <d3d9/hooks.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Builds a visible window, a device bound to it and one managed texture, then runs a paced loop
// that pumps messages, draws and presents, and finally releases everything in reverse order.
// WM_CLOSE is answered with PostQuitMessage and not passed on to DefWindowProcW, which would
// destroy the window at once. The window therefore outlives the device and goes only with
// DestroyWindow at the end. Exit codes 3, 4 and 5 tell which set-up step failed.
LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The field order must match the SetFVF flags, because the runtime reads the vertices as raw
// bytes: position with rhw, diffuse, specular, then one texture coordinate pair, 32 bytes in all.
struct Vtx {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    // atoi gives 0 for text that is not a number, so such an argument, like zero or a negative
    // count, falls back to 300.
    if (frames <= 0) frames = 300;
    constexpr int kWidth = 1024, kHeight = 768;

    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"WindowFrames";
    if (!RegisterClassW(&wc)) return 3;
    RECT rc{0, 0, kWidth, kHeight};
    // Grows the rectangle so that the client area, not the outer frame, measures 1024 x 768. Left
    // and top become negative, hence the differences passed as the size.
    AdjustWindowRectEx(&rc, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND w = CreateWindowExW(0, L"WindowFrames", L"frames", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20,
                             rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
    if (!w) return 4;

    compat::d3d9::SetPresentSink(nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = w;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                         &pp, &device)))
        return 5;

    // A background picture, drawn 1:1 every frame.
    IDirect3DTexture9* background = nullptr;
    device->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &background, nullptr);
    D3DLOCKED_RECT lr{};
    background->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < kHeight; ++y) {
        // Pitch counts bytes and may exceed 4 * kWidth, so the row is found on a byte pointer
        // before the cast.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        // Opaque pixels whose red and green repeat every 256: x = 300, y = 10 gives 0xFF2C0A40.
        for (int x = 0; x < kWidth; ++x) row[x] = 0xFF000000u | ((x & 255) << 16) | ((y & 255) << 8) | 0x40u;
    }
    background->UnlockRect(0);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    // The engine's texture stage: texture times diffuse, colour and alpha.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    device->SetTexture(0, background);
    // Direct3D 9 has pixel centres at whole coordinates, so edges at -0.5 and 1023.5 cover exactly
    // 1024 pixels and line texels up with them.
    const float r = kWidth - 0.5f, b = kHeight - 0.5f;
    const Vtx quad[6] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0, 0}, {r, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 1, 0},
                         {-0.5f, b, 0, 1, 0xFFFFFFFFu, 0, 0, 1},     {r, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 1, 0},
                         {r, b, 0, 1, 0xFFFFFFFFu, 0, 1, 1},         {-0.5f, b, 0, 1, 0xFFFFFFFFu, 0, 0, 1}};

    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(16667);
    auto next = Clock::now();
    bool quit = false;
    for (int f = 0; f < frames && !quit; ++f) {
        MSG m{};
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // The flag is tested by the for loop, so the current frame is still drawn and
            // presented.
            if (m.message == WM_QUIT) quit = true;
            DispatchMessageW(&m);
        }
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2E4A2Eu, 1.0f, 0);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vtx));
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        if (f == 0) {
            std::printf("first-frame\n");
            std::fflush(stdout);
        }
        // The deadline advances from the previous deadline, not from the present time, so small
        // delays do not add up.
        next += period;
        std::this_thread::sleep_until(next);
    }
    std::printf("closing\n");
    std::fflush(stdout);
    // Drops the device's own reference to the texture before ours is released.
    device->SetTexture(0, nullptr);
    background->Release();
    device->Release();
    d3d->Release();
    DestroyWindow(w);
    return 0;
}
