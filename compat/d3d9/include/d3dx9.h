// Our own D3DX stand-in: compiling HLSL pixel programs and setting their constants.
// The compiler accepts the subset described in hlsl/hlsl.h; its code runs on the CPU
// device through the pixel-program runner (d3dx9/hooks.h), which every successful
// D3DXCompileShader registers with the device layer.
#pragma once

#include "d3d9.h"

typedef const char* D3DXHANDLE;

struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};

// Include handlers are accepted for the signature only: the compiler has no #include.
struct ID3DXInclude;
typedef ID3DXInclude* LPD3DXINCLUDE;

struct D3DXVECTOR4 {
    float x = 0, y = 0, z = 0, w = 0;
    D3DXVECTOR4() = default;
    D3DXVECTOR4(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}
};

enum D3DXREGISTER_SET { D3DXRS_BOOL = 0, D3DXRS_INT4 = 1, D3DXRS_FLOAT4 = 2, D3DXRS_SAMPLER = 3 };

enum D3DXPARAMETER_CLASS {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER2D = 12,
};

struct D3DXCONSTANT_DESC {
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    LPCVOID DefaultValue;  // RegisterCount float4 values, or null without an initialiser
};

struct ID3DXBuffer : IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// The constants of one pixel program. Setters write the device's pixel shader constant
// registers; they fail with D3DERR_INVALIDCALL for a null device or a handle that is not
// one of this table's (an unknown name gives a null handle). Floats fill a constant in
// its component order: array elements, then rows, then columns (so a float3x3 takes
// nine floats row by row, and weights float3[169] takes 507).
struct ID3DXConstantTable : IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
    // Only top-level constants: `parent` must be null.
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) = 0;
    // One description per handle; `*count` is set to 1.
    virtual HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) = 0;
    // Writes every initialised constant's initial value.
    virtual HRESULT SetDefaults(IDirect3DDevice9* device) = 0;
    virtual HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE constant, INT n) = 0;
    virtual HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, float f) = 0;
    virtual HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXVECTOR4* vector) = 0;
    virtual HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE constant, const float* values, UINT count) = 0;
};
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

// Compiles `function` of the source for `profile` ("ps_3_0"; ps_2_0, ps_2_a and ps_2_b
// are taken as the same; vertex profiles are refused). `srcDataLen` bytes are read (a
// zero byte ends the text earlier). On failure the result is E_FAIL and, when asked
// for, `errorMsgs` holds a zero-terminated text with one line per error, each naming
// the line: "(12,5): error: ...". Macro definitions are refused; `flags` are ignored.
HRESULT D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                          LPCSTR functionName, LPCSTR profile, DWORD flags, LPD3DXBUFFER* shader,
                          LPD3DXBUFFER* errorMsgs, LPD3DXCONSTANTTABLE* constantTable);
