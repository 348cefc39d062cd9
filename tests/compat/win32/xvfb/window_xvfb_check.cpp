// Opens a real window on an X server (run under Xvfb with -fbdir), draws one frame into memory
// the window lends and one through the Direct3D stand-in, and checks the server's own
// framebuffer (an XWD file): the window's client area must show each frame, held once in
// shared memory, and no OpenGL stack may be loaded for it. Exit 0 when all hold; 77 when
// there is no display.
#include <d3d9.h>
#include <d3d9/hooks.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct Screen {
    int width = 0, height = 0;
    std::uint32_t rmask = 0, gmask = 0, bmask = 0;
    std::vector<unsigned char> bytes;
    size_t pixels = 0, pitch = 0;
    bool lsbFirst = true;

    bool Read(const char* path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 100) return false;
        const unsigned char* h = bytes.data();
        const std::uint32_t headerSize = Be32(h), bpp = Be32(h + 44), ncolors = Be32(h + 76);
        width = static_cast<int>(Be32(h + 16));
        height = static_cast<int>(Be32(h + 20));
        lsbFirst = Be32(h + 28) == 0;
        pitch = Be32(h + 48);
        rmask = Be32(h + 56);
        gmask = Be32(h + 60);
        bmask = Be32(h + 64);
        pixels = headerSize + size_t(ncolors) * 12;
        return bpp == 32 && pixels + pitch * size_t(height) <= bytes.size();
    }

    // The pixel as 0xRRGGBB.
    std::uint32_t At(int x, int y) const {
        const unsigned char* p = bytes.data() + pixels + pitch * size_t(y) + size_t(x) * 4;
        std::uint32_t v = lsbFirst ? (p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24)) : Be32(p);
        auto channel = [v](std::uint32_t mask) {
            int shift = 0;
            while (mask && !(mask & 1)) mask >>= 1, ++shift;
            return (v >> shift) & 0xFF;
        };
        return (channel(rmask) << 16) | (channel(gmask) << 8) | channel(bmask);
    }
};

// The frame is drawn on the CPU: presenting it must not load an OpenGL stack.
bool OpenGlLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libGL") != std::string::npos || line.find("/libEGL") != std::string::npos ||
            line.find("_dri.so") != std::string::npos) {
            std::fprintf(stderr, "loaded: %s\n", line.c_str());
            return true;
        }
    }
    return false;
}

// The shared-memory (SysV) mappings of this process; `holding` is set when one of them holds
// `address`.
int SharedMappings(const void* address, bool* holding) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    if (holding) *holding = false;
    while (std::getline(maps, line)) {
        if (line.find("/SYSV") == std::string::npos) continue;
        ++count;
        unsigned long from = 0, to = 0;
        if (holding && std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 &&
            reinterpret_cast<unsigned long>(address) >= from && reinterpret_cast<unsigned long>(address) < to)
            *holding = true;
    }
    return count;
}

// Frame memory that the window lends is X shared memory, and a frame drawn there is shown
// without a second copy for the window's surface (which would be a second shared mapping).
bool LentFrameIsShownWithoutACopy(HWND w, const char* fbPath) {
    void* lent = compat::AcquireWindowFrameMemory(w, 200, 150);
    if (!lent) {
        std::fprintf(stderr, "the window lent no frame memory\n");
        return false;
    }
    bool holding = false;
    SharedMappings(lent, &holding);
    auto* px = static_cast<std::uint32_t*>(lent);
    for (int i = 0; i < 200 * 150; ++i) px[i] = 0xFF3060C0u;
    bool shown = false;
    Screen screen;
    for (int attempt = 0; attempt < 1200 && !shown; ++attempt) {  // a guard against a hang
        MSG m{};
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (!compat::PresentToWindow(w, lent, 200, 150, 800)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = screen.Read(fbPath) && screen.At(40 + 5, 30 + 5) == 0x3060C0 && screen.At(40 + 199, 30 + 149) == 0x3060C0;
    }
    const int mappings = SharedMappings(nullptr, nullptr);
    compat::ReleaseWindowFrameMemory(lent);
    if (!holding || !shown || mappings != 1)
        std::fprintf(stderr, "lent frame: shared %d, shown %d, shared mappings %d\n", holding, shown, mappings);
    return holding && shown && mappings == 1 && SharedMappings(nullptr, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (!std::getenv("DISPLAY") || compat::IsHeadless()) {
        std::fprintf(stderr, "no display\n");
        return 77;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"XvfbCheck";
    if (!RegisterClassW(&wc)) return 3;
    HWND w = CreateWindowExW(0, L"XvfbCheck", L"check", WS_POPUP | WS_VISIBLE, 40, 30, 200, 150, nullptr, nullptr,
                             nullptr, nullptr);
    if (!w) return 4;

    if (!LentFrameIsShownWithoutACopy(w, argv[1])) return 7;

    // Present goes to the device window's SDL window by default.
    compat::d3d9::SetPresentSink(nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return 5;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 200;
    pp.BackBufferHeight = 150;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = w;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                 &device)))
        return 6;

    // Orange everywhere, a green block in the middle.
    const D3DRECT block{75, 50, 125, 100};
    bool ok = false;
    Screen screen;
    for (int attempt = 0; attempt < 1200 && !ok; ++attempt) {  // a guard against a hang: a minute or more
        MSG m{};
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF8000u, 1.0f, 0);
        device->Clear(1, &block, D3DCLEAR_TARGET, 0xFF00C000u, 1.0f, 0);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!screen.Read(argv[1])) continue;
        ok = screen.At(40 + 5, 30 + 5) == 0xFF8000 && screen.At(40 + 100, 30 + 75) == 0x00C000 &&
             screen.At(40 + 199, 30 + 149) == 0xFF8000 && screen.At(40 + 201, 30 + 151) != 0xFF8000;
    }
    // The device drew into memory that the window lent: one shared mapping, no window surface.
    const int deviceMappings = SharedMappings(nullptr, nullptr);
    if (deviceMappings != 1) std::fprintf(stderr, "device frame: shared mappings %d\n", deviceMappings);
    ok = ok && deviceMappings == 1;
    if (!ok && screen.width > 0)
        std::fprintf(stderr, "screen %dx%d: corner %06x centre %06x outside %06x\n", screen.width, screen.height,
                     screen.At(45, 35), screen.At(140, 105), screen.At(241, 181));

    // Full screen the engine's way: frameless, topmost, the desktop's size, the place kept.
    // The desktop shows it over the whole screen.
    bool full = false;
    if (ok) {
        SetWindowLongW(w, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_SYSMENU));
        const compat::DisplayMode desk = compat::GetDesktopMode();
        SetWindowPos(w, HWND_TOPMOST, 0, 0, static_cast<int>(desk.width), static_cast<int>(desk.height), SWP_NOMOVE);
        for (int attempt = 0; attempt < 1200 && !full; ++attempt) {  // a guard against a hang
            MSG m{};
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            device->BeginScene();
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2040E0u, 1.0f, 0);
            device->EndScene();
            const HRESULT hr = device->Present(nullptr, nullptr, nullptr, nullptr);
            if (FAILED(hr) && attempt == 0) std::fprintf(stderr, "present: %x\n", static_cast<unsigned>(hr));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!screen.Read(argv[1])) continue;
            full = screen.At(1, 1) == 0x2040E0 && screen.At(screen.width - 2, screen.height - 2) == 0x2040E0;
        }
        if (!full && screen.width > 0)
            std::fprintf(stderr, "full screen: corner %06x far corner %06x\n", screen.At(1, 1),
                         screen.At(screen.width - 2, screen.height - 2));
    }
    const bool noGl = !OpenGlLoaded();
    device->Release();
    d3d->Release();
    DestroyWindow(w);
    std::printf(ok ? "the frame is on the screen\n" : "the frame is not on the screen\n");
    std::printf(full ? "full screen covers the screen\n" : "full screen does not cover the screen\n");
    std::printf(noGl ? "no OpenGL stack was loaded\n" : "an OpenGL stack was loaded\n");
    return ok && full && noGl ? 0 : 1;
}
