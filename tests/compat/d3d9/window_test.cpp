// The device over the window stand-in: client size, display modes and present.
#include <windows.h>

#include <cstdlib>

#include "fixture.h"
#include "test_support.h"

using namespace d3d9_test;

namespace {

// Never a real window, whatever display the machine has.
[[maybe_unused]] const bool kHeadless = [] {
    // Set as the namespace-scope constant is initialised, so it is in place before the test body
    // makes a window; the final 1 replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    return true;
}();

}  // namespace

TEST(DeviceOverWindow, BackBufferTakesTheClientSizeAndPresentReachesTheWindow) {
    mwk_test::TempDir runtime;
    mwk_test::ScopedEnv env("MWK_RUNTIME_DIR", runtime.str());
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"D3D9DeviceTest";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND hwnd = CreateWindowExW(0, L"D3D9DeviceTest", L"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    RECT rc{};
    ASSERT_TRUE(GetClientRect(hwnd, &rc));

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The adapter lists the window layer's modes.
    UINT expected = 0;
    // Each comparison adds 0 or 1, so this counts the 32-bit modes. With none listed, the adapter
    // is still expected to report one.
    for (const auto& m : compat::GetDisplayModes()) expected += m.bitsPerPixel == 32;
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), std::max(expected, 1u));

    D3DPRESENT_PARAMETERS pp = WindowedParams();
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    // CreateDevice writes the size it chose back into pp. The popup has no frame, so its client
    // area is the full 320 by 200.
    EXPECT_EQ(pp.BackBufferWidth, static_cast<UINT>(rc.right - rc.left));
    EXPECT_EQ(pp.BackBufferHeight, static_cast<UINT>(rc.bottom - rc.top));
    EXPECT_EQ(pp.BackBufferWidth, 320u);

    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 0, 0);
    dev->EndScene();
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The last pixel of a 320 by 200 image, so the clear must have covered it right to the far
    // corner.
    EXPECT_EQ(compat::d3d9::testing::LastPresented(dev).at(319, 199), 0xFF336699u);

    // The device goes before the d3d object and the window it presents to; both counts must end at
    // 0.
    EXPECT_EQ(dev->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    DestroyWindow(hwnd);
    UnregisterClassW(L"D3D9DeviceTest", nullptr);
}
