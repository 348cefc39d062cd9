// Texture formats: storage sizes and decoding to 32-bit B, G, R, A pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d9types.h"

namespace compat::d3d9::detail {

bool IsSupportedFormat(D3DFORMAT f);
bool IsBlockFormat(D3DFORMAT f);
// Bytes of one row of texels (of 4 x 4 blocks for DXT formats) and the number of rows.
std::size_t RowBytes(D3DFORMAT f, UINT width);
UINT StorageRows(D3DFORMAT f, UINT height);
std::size_t BlockBytes(D3DFORMAT f);
UINT BytesPerTexel(D3DFORMAT f);  // 0 for DXT

// Decodes width x height texels from `raw` (rows `pitch` bytes apart) into `out`
// (width x height pixels, no padding).
void DecodeToBgra(D3DFORMAT f, const std::uint8_t* raw, std::size_t pitch, UINT width, UINT height,
                  std::uint32_t* out);

}  // namespace compat::d3d9::detail
