// Direct3D 9 types and constants used by the renderer, with their real numeric values
// (the engine and its data store some of them). Only what the renderer calls is here.
#pragma once

#include "win32/gdi.h"
#include "win32/types.h"

using D3DCOLOR = DWORD;

#define D3D_SDK_VERSION 32u
#define D3DADAPTER_DEFAULT 0u

// Success is zero, while the error codes have the top bit set and so are negative as a signed
// HRESULT. A sign test is enough to tell them apart.
#define D3D_OK (static_cast<HRESULT>(0))
#define D3DERR_WASSTILLDRAWING (static_cast<HRESULT>(0x8876021Cu))
#define D3DERR_OUTOFVIDEOMEMORY (static_cast<HRESULT>(0x8876017Cu))
#define D3DERR_DEVICELOST (static_cast<HRESULT>(0x88760868u))
#define D3DERR_DEVICENOTRESET (static_cast<HRESULT>(0x88760869u))
#define D3DERR_NOTAVAILABLE (static_cast<HRESULT>(0x8876086Au))
#define D3DERR_INVALIDCALL (static_cast<HRESULT>(0x8876086Cu))

// Packs the first character into the lowest byte, so 'D', 'X', 'T', '1' gives 0x31545844, which
// reads "DXT1" in little-endian memory. Going through unsigned char keeps a negative char from
// spreading its sign into the higher bytes. It must stay constexpr because enumerators below are
// built from it.
constexpr DWORD MakeD3DFourCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<unsigned char>(a)) |
           (static_cast<DWORD>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<DWORD>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<DWORD>(static_cast<unsigned char>(d)) << 24);
}

// The fixed DWORD base gives the four-character codes room and keeps the field at 32 bits in the
// structures that hold a format.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_DXT1 = MakeD3DFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT3 = MakeD3DFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT5 = MakeD3DFourCC('D', 'X', 'T', '5'),
};

enum D3DDEVTYPE : DWORD {
    D3DDEVTYPE_HAL = 1,
};

#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020u

enum D3DSWAPEFFECT : DWORD {
    D3DSWAPEFFECT_DISCARD = 1,
};

enum D3DMULTISAMPLE_TYPE : DWORD {
    D3DMULTISAMPLE_NONE = 0,
};

#define D3DPRESENT_INTERVAL_DEFAULT 0x00000000u
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000u

// The pool matters for Reset, which is refused while the application holds a default-pool texture;
// managed textures may stay.
enum D3DPOOL : DWORD {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
};

enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
};

#define D3DUSAGE_RENDERTARGET 0x00000001u

#define D3DLOCK_READONLY 0x00000010u
#define D3DLOCK_NOSYSLOCK 0x00000800u
#define D3DLOCK_DISCARD 0x00002000u

#define D3DCLEAR_TARGET 0x00000001u

// The values are sparse identifiers, running from 7 to 137, so a table indexed directly by state
// needs at least 138 entries.
enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
};

// Source alpha with inverse source alpha gives the usual mix: source 200 over target 100 at alpha
// 0.25 becomes 200 * 0.25 + 100 * 0.75 = 125.
enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
};

enum D3DCULL : DWORD {
    D3DCULL_NONE = 1,
};

enum D3DZBUFFERTYPE : DWORD {
    D3DZB_FALSE = 0,
};

enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
};

// Modulate multiplies both arguments as 0..1 fractions, so 0.5 and 0.5 give 0.25. The select
// operations pass one argument through.
enum D3DTEXTUREOP : DWORD {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
};

// Argument sources for the stage states. Current means the result of the previous stage; at stage
// 0 it reads as diffuse.
#define D3DTA_DIFFUSE 0x00000000u
#define D3DTA_CURRENT 0x00000001u
#define D3DTA_TEXTURE 0x00000002u

enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};

// At coordinate 1.25, wrap samples at 0.25 while clamp stays on the edge texel.
enum D3DTEXTUREADDRESS : DWORD {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_CLAMP = 3,
};

enum D3DTEXTUREFILTERTYPE : DWORD {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
};

// Flexible vertex format bits of the engine's vertex (0x1C4): x, y, z, rhw, diffuse,
// specular, one pair of texture coordinates.
#define D3DFVF_XYZRHW 0x004u
#define D3DFVF_DIFFUSE 0x040u
#define D3DFVF_SPECULAR 0x080u
// This is a count of coordinate sets stored from bit 8 up, here one, and not an independent flag.
// Together the four values add up to 0x1C4, and the vertex takes 16 + 4 + 4 + 8 = 32 bytes.
#define D3DFVF_TEX1 0x100u

// Draw calls count primitives, not vertices: two triangles read 6 vertices as a list but 4 as a
// strip or fan.
enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DQUERYTYPE : DWORD {
    D3DQUERYTYPE_EVENT = 8,
};

// Both flags are bit 0 without clashing, because the first goes to a query's Issue and the second
// to its GetData.
#define D3DISSUE_END (1u << 0)
#define D3DGETDATA_FLUSH (1u << 0)

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

// Pitch is the distance in bytes between rows and can exceed the pixel data of a row, so step by
// it and not by the width: with a pitch of 1024, row 3 starts at byte 3072. For DXT formats a row
// is a row of 4 x 4 blocks.
struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

// The right and bottom edges are exclusive: (0, 0, 64, 32) covers 64 x 32 pixels.
struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

// A declaration is enough, since Present takes this type only by pointer.
struct RGNDATA;
