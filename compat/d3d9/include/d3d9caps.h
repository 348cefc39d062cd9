// Device capabilities: the renderer reads only the maximum texture size.
#pragma once

#include "d3d9types.h"

struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
};
