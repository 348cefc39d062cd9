// Vertices, texels and states from arbitrary bytes drawn through the CPU Direct3D device:
// whatever they hold, nothing is written or read outside the targets and textures. Every
// byte string is a valid draw list (there is no header to get past), so it needs no seed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "d3d9.h"
#include "d3d9/hooks.h"

namespace {

// Reads the input as one stream of choices. The first bytes set the raster thread count, the back
// buffer size, one filled texture and perhaps a render target; the rest are commands, run until
// the input is used up. State, texture and target commands change the device and stay in force for
// the draws after them, so one draw can meet any mix built up before it. Reading past the end
// gives 0, so a command cut short still runs with zeros for its missing bytes.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    compat::d3d9::SetRasterThreads(1 + in.byte() % 3);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1 + in.byte() % 64;
    pp.BackBufferHeight = 1 + in.byte() % 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* dev = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(1), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev) != D3D_OK) {
        d3d->Release();
        return 0;
    }
    static const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                                        D3DFMT_A4R4G4B4, D3DFMT_A8,       D3DFMT_DXT1,   D3DFMT_DXT3, D3DFMT_DXT5};
    IDirect3DTexture9* tex = nullptr;
    const UINT tw = 1 + in.byte() % 17, th = 1 + in.byte() % 17;
    if (dev->CreateTexture(tw, th, 1, 0, formats[in.byte() % 9], D3DPOOL_MANAGED, &tex, nullptr) == D3D_OK) {
        D3DLOCKED_RECT lr{};
        D3DSURFACE_DESC desc{};
        tex->GetLevelDesc(0, &desc);
        if (tex->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
            // A block-compressed level is locked as rows of 4x4 blocks, and Pitch spans one such
            // row: a height of 17 gives (17 + 3) / 4 = 5 rows, not 17. Counting texel rows there
            // would write past the level.
            const UINT rows = (desc.Format == D3DFMT_DXT1 || desc.Format == D3DFMT_DXT3 || desc.Format == D3DFMT_DXT5)
                                  ? (th + 3) / 4
                                  : th;
            for (UINT i = 0; i < rows * static_cast<UINT>(lr.Pitch); ++i) static_cast<std::uint8_t*>(lr.pBits)[i] = in.byte();
            tex->UnlockRect(0);
        }
    }
    IDirect3DTexture9* rt = nullptr;
    if (in.byte() & 1) {
        dev->CreateTexture(1 + in.byte() % 40, 1 + in.byte() % 40, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                           &rt, nullptr);
    }
    // These fields make a 32-byte vertex: 16 for the position with rhw, 4 for each of the two
    // colours and 8 for one texture coordinate pair. The stride given to DrawPrimitiveUP must
    // match it.
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    dev->BeginScene();
    // The command byte itself shortens the input, so the loop ends whatever the commands do.
    while (in.size > 0) {
        switch (in.byte() % 6) {
            case 0:
                dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(in.byte()), in.byte() % 12);
                break;
            case 1:
                dev->SetTextureStageState(in.byte() % 2, static_cast<D3DTEXTURESTAGESTATETYPE>(in.byte() % 12), in.byte() % 8);
                break;
            case 2:
                dev->SetSamplerState(in.byte() % 2, static_cast<D3DSAMPLERSTATETYPE>(in.byte() % 8), in.byte() % 4);
                break;
            case 3:
                // Either texture may be null here, when its creation failed or was not asked for;
                // the stage is then unbound.
                dev->SetTexture(in.byte() % 2, (in.byte() & 1) ? tex : (in.byte() & 1 ? rt : nullptr));
                break;
            case 4: {
                IDirect3DSurface9* s = nullptr;
                // GetSurfaceLevel hands over a reference, dropped once the device has the target.
                // No command restores the back buffer, so later draws stay on this texture, which
                // may also be bound as a source.
                if (rt && (in.byte() & 1) && rt->GetSurfaceLevel(0, &s) == D3D_OK) {
                    dev->SetRenderTarget(0, s);
                    s->Release();
                }
                break;
            }
            default: {
                const D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(1 + in.byte() % 6);
                const UINT count = 1 + in.byte() % 8;
                // Room for the hungriest type, a triangle list with three vertices per primitive:
                // a count of 8 needs 24 * 32 = 768 bytes and gets 960. Strips and fans need count
                // + 2 vertices, which fits even at a count of 1.
                std::vector<std::uint8_t> v(32 * (count + 2) * 3);
                for (auto& b : v) b = in.byte();
                dev->DrawPrimitiveUP(type, count, v.data(), 32);
                break;
            }
        }
    }
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    if (tex) tex->Release();
    if (rt) rt->Release();
    dev->Release();
    d3d->Release();
    return 0;
}
