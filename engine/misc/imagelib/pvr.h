// PVR (version 2) texture containers, as they are ("pvr") or packed with LZO1X ("pvrlzo",
// "lzo"): the header's size and format, and the top level's texel data handed to a surface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mwk::misc::imagelib {

// The top level of a container as a surface receives it.
struct CPvrTexelData {
    const void* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t format = 0;  // internal format code
};

// What a texture upload goes to: the graphics surface implements it.
class IPvrTextureTarget {
public:
    virtual ~IPvrTextureTarget() = default;
    // True when the surface took the data (its size must equal the surface's).
    virtual bool UploadPvrData(const CPvrTexelData& texels) = 0;
};

// Width, height and internal format from the header of `data` (when both data and size
// are given) or of the file at `path`. Out pointers may be null.
bool GetPvrInfo(const std::wstring& path, std::uint32_t* width, std::int32_t* height, std::int32_t* format,
                const void* data, std::uint32_t size);
// Hands the top level's texels to `surface`; false without one.
bool LoadPvrTexture(const std::wstring& path, IPvrTextureTarget* surface, const void* data, std::uint32_t size);

// The internal format of a pixel type (the low byte of the flags word); 0 when none.
std::int32_t PvrInternalFormat(std::uint32_t pixelType);
// True when the path's last extension is "pvrlzo" or "lzo" (ASCII case ignored).
bool IsPackedPvrPath(const std::wstring& path);

// Unpacking, exposed for the tests. A container of at most kPvrStaticBufferSize bytes
// goes into one shared buffer, valid until the next unpacking; a larger one into a heap
// block owned here. Trailers asking for more than kPvrMaxUnpackedSize are refused.
constexpr std::uint32_t kPvrStaticBufferSize = 262144;
constexpr std::uint32_t kPvrMaxUnpackedSize = 256u << 20;
struct CPvrUnpacked {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::unique_ptr<std::uint8_t[]> heap;
};
bool UnpackPvrLzo(const void* data, std::uint32_t size, CPvrUnpacked& out);
const std::uint8_t* PvrStaticBuffer();

}  // namespace mwk::misc::imagelib
