// Our own Direct3D 9 stand-in: the interfaces, calls and constants the renderer uses,
// implemented over a CPU rasterizer (compat/d3d9/src). Conventions follow Direct3D 9:
// pixel centres at integer coordinates, texel centres at (i + 0.5) / size, top-left fill
// rule, pre-transformed vertices in pixels, COM-style reference counts.
//
// Runtime seams (present into a window, client size of a window, pixel programs) and
// test hooks live in d3d9/hooks.h and d3d9/testing.h.
#pragma once

#include "d3d9caps.h"
#include "d3d9types.h"

// Every interface derives from IUnknown (win32/types.h). Objects are deleted when the
// last reference held by the application and by the device (bindings, pending draws)
// goes. QueryInterface answers E_NOINTERFACE: the renderer never asks.

struct IDirect3DDevice9;
struct IDirect3DSurface9;
struct IDirect3DTexture9;

struct IDirect3D9 : IUnknown {
    // Display modes of the adapter for a format; the list is never empty for X8R8G8B8.
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    // A windowed 0 x 0 back buffer takes the client size of the focus window (or of
    // hDeviceWindow when set); the chosen size is written back into the parameters.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
};

// Only version 32 (D3D_SDK_VERSION) gives an object; any other gives null.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

struct IDirect3DResource9 : IUnknown {};

struct IDirect3DBaseTexture9 : IDirect3DResource9 {};

// A surface shares the reference count of its texture (the back buffer has its own).
struct IDirect3DSurface9 : IDirect3DResource9 {
    // No GDI on this platform: both answer D3DERR_INVALIDCALL.
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
};

// Textures have one level. DXT levels lock as rows of 4 x 4 blocks.
struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
};

struct IDirect3DVertexShader9 : IUnknown {};
struct IDirect3DPixelShader9 : IUnknown {};

// Drawing finishes before Present returns, so an event query is signalled at once.
struct IDirect3DQuery9 : IUnknown {
    virtual HRESULT Issue(DWORD flags) = 0;
    virtual HRESULT GetData(void* data, DWORD size, DWORD flags) = 0;
};

struct IDirect3DDevice9 : IUnknown {
    // D3D_OK, D3DERR_DEVICELOST, or D3DERR_DEVICENOTRESET (testing.h scripts a loss).
    virtual HRESULT TestCooperativeLevel() = 0;
    // Refused with D3DERR_INVALIDCALL while the application holds a default-pool
    // texture or the back buffer; resets states, bindings and the render target.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow, const RGNDATA* dirty) = 0;

    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;

    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;

    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;

    // Vertices of format 0x1C4 (32 bytes) in pixels; other formats are refused.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) = 0;

    virtual HRESULT CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    virtual HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) = 0;
    // The code is a token stream ending with the end token 0x0000FFFF; it is kept as it
    // stands. Drawing with a pixel shader bound runs it through the registered pixel
    // program runner (d3d9/hooks.h), or the fixed-function stages when there is none.
    virtual HRESULT CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    // 224 float4 registers.
    virtual HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) = 0;

    virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, HANDLE* sharedHandle) = 0;
};
