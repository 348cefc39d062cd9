/*
 * Reads PVR containers, plain or LZO-packed, and reports their header or passes the top level's
 * texels to a surface. Both GetPvrInfo and LoadPvrTexture open a CPvrSource, which settles where
 * the bytes come from and unpacks them when the path's extension asks for it, and then parse the
 * header with ReadHeader. The source must outlive every use of its pointer, since its destructor
 * gives back the file and the unpacked block. Small unpacked containers share one static buffer,
 * so a later unpacking overwrites them.
 */
#include "engine/misc/imagelib/pvr.h"

#include "engine/core/filemanager.h"
#include "engine/core/gamefiles.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>

namespace mwk::misc::imagelib {

namespace {

constexpr std::uint32_t kHeaderSize = 52;
// The last four of these bytes hold the unpacked size.
constexpr std::uint32_t kTrailerSize = 8;

std::uint8_t g_UnpackBuffer[kPvrStaticBufferSize];

// Assembles the value low byte first, whatever the host's byte order or the pointer's alignment:
// 34 00 00 00 (hex) gives 52.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Header {
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t pixelType;
    std::uint32_t dataSize;
    std::int32_t format;
};

// A pixel type without an internal format fails here too, although `out` is already filled by
// then.
bool ReadHeader(const std::uint8_t* data, std::uint32_t length, Header& out) {
    if (!data || length < kHeaderSize || std::memcmp(data + 44, "PVR!", 4) != 0) return false;
    out.height = ReadU32(data + 4);
    out.width = ReadU32(data + 8);
    out.pixelType = ReadU32(data + 16) & 0xFF;
    out.dataSize = ReadU32(data + 20);
    out.format = PvrInternalFormat(out.pixelType);
    return out.format != 0;
}

// Bytes the top level needs in its format, so that a surface never reads past the data.
std::uint64_t TopLevelBytes(const Header& h) {
    const std::uint64_t w = h.width, hh = h.height;
    // Block formats store whole 4x4 blocks, rounded up and at least one each way: 5x3 texels need
    // 2 * 1 blocks, 16 bytes in DXT1.
    const std::uint64_t blocks = std::max<std::uint64_t>((w + 3) / 4, 1) * std::max<std::uint64_t>((hh + 3) / 4, 1);
    switch (h.pixelType) {
        case 5:
        case 18:
            return w * hh * 4;
        case 64:
            return w * hh;
        case 32:
        case 54:
            return blocks * 8;
        case 34:
        case 36:
            return blocks * 16;
        default:
            return w * hh * 2;  // the 16-bit types
    }
}

// The container's bytes: the given data or the file through the game file loader (packs
// first), unpacked when the path says so.
class CPvrSource {
public:
    // The path's extension decides on unpacking even when the bytes are given directly.
    bool Open(const std::wstring& path, const void* data, std::uint32_t size) {
        if (data && size) {
            m_Data = static_cast<const std::uint8_t*>(data);
            m_Length = size;
        } else {
            m_Loader = core::GetGameFileLoader();
            std::wstring name = path;
            if (!m_Loader->LoadFile(name, m_File)) {
                // Keeps the destructor from freeing a file that was never loaded.
                m_Loader = nullptr;
                return false;
            }
            m_Data = static_cast<const std::uint8_t*>(m_File.data);
            m_Length = m_File.size;
        }
        if (IsPackedPvrPath(path)) {
            if (!UnpackPvrLzo(m_Data, m_Length, m_Unpacked)) return false;
            m_Data = m_Unpacked.data;
            m_Length = m_Unpacked.length;
        }
        return true;
    }
    ~CPvrSource() {
        if (m_Loader) m_Loader->FreeFile(m_File);
    }

    const std::uint8_t* m_Data = nullptr;
    std::uint32_t m_Length = 0;

private:
    core::IGameFileLoader* m_Loader = nullptr;
    core::CFileData m_File;
    CPvrUnpacked m_Unpacked;
};

}  // namespace

std::int32_t PvrInternalFormat(std::uint32_t pixelType) {
    switch (pixelType) {
        case 0: return 3;    // BGRA4
        case 1: return 6;    // BGRA5551
        case 2: return 5;    // RGB565
        case 5: return 1;    // BGRA8
        case 16: return 4;   // RGBA4
        case 17: return 7;   // RGBA5551
        case 18: return 2;   // RGBA8
        case 19: return 5;   // RGB565
        case 24: return 9;   // PVRTC2
        case 25: return 8;   // PVRTC4
        case 32: return 11;  // DXT1
        case 34: return 13;  // DXT3
        case 36: return 15;  // DXT5
        case 54: return 10;  // ETC1
        case 64: return 16;  // A8
        default: return 0;
    }
}

bool IsPackedPvrPath(const std::wstring& path) {
    std::wstring ext = core::GetFileExtension(path);
    for (wchar_t& c : ext)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return ext == L"pvrlzo" || ext == L"lzo";
}

const std::uint8_t* PvrStaticBuffer() { return g_UnpackBuffer; }

bool UnpackPvrLzo(const void* data, std::uint32_t size, CPvrUnpacked& out) {
    // A function-local static, so lzo_init runs once, on the first call, and its result holds for
    // every later one.
    static const bool initialised = lzo_init() == LZO_E_OK;
    out = CPvrUnpacked{};
    if (!initialised || !data || size < kTrailerSize) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The limits below are checked before anything is allocated. For 108 packed bytes the last one
    // allows (108 - 8) * 256 + 1024 = 26624.
    const std::uint32_t unpackedSize = ReadU32(bytes + size - 4);
    // Too small to hold a header, or more than any texture needs.
    if (unpackedSize < kHeaderSize || unpackedSize > kPvrMaxUnpackedSize) return false;
    // Nor more than the packed bytes can give: LZO1X makes at most about 255 bytes of one.
    if (unpackedSize > static_cast<std::uint64_t>(size - kTrailerSize) * 256 + 1024) return false;
    std::uint8_t* target = g_UnpackBuffer;
    if (unpackedSize > kPvrStaticBufferSize) {
        out.heap.reset(new (std::nothrow) std::uint8_t[unpackedSize]);
        if (!out.heap) return false;
        target = out.heap.get();
    }
    // Passes the target's capacity in and brings the number of bytes written back.
    lzo_uint produced = unpackedSize;
    const int result = lzo1x_decompress_safe(bytes, size - kTrailerSize, target, &produced, nullptr);
    // Output shorter than the trailer announced is accepted if a header fits in it; `length` then
    // takes the real count.
    if (result != LZO_E_OK || produced < kHeaderSize) {
        out = CPvrUnpacked{};
        return false;
    }
    out.data = target;
    out.length = static_cast<std::uint32_t>(produced);
    return true;
}

bool GetPvrInfo(const std::wstring& path, std::uint32_t* width, std::int32_t* height, std::int32_t* format,
                const void* data, std::uint32_t size) {
    CPvrSource source;
    Header header{};
    if (!source.Open(path, data, size) || !ReadHeader(source.m_Data, source.m_Length, header)) return false;
    if (width) *width = header.width;
    if (height) *height = static_cast<std::int32_t>(header.height);
    if (format) *format = header.format;
    return true;
}

bool LoadPvrTexture(const std::wstring& path, IPvrTextureTarget* surface, const void* data, std::uint32_t size) {
    if (!surface) return false;
    CPvrSource source;
    Header header{};
    if (!source.Open(path, data, size) || !ReadHeader(source.m_Data, source.m_Length, header)) return false;

    std::uint64_t length = header.dataSize;
    // For PVRTC the length is worked out from the dimensions and the header's data size is
    // ignored. Blocks are 8 bytes, with at least two each way: type 25 at 256x256 gives 64 * 64 *
    // 8 = 32768.
    if (header.pixelType == 24 || header.pixelType == 25) {
        const std::uint64_t rows = header.height < 8 ? 2 : header.height / 4;
        const std::uint64_t columns = std::max<std::uint64_t>(header.width / (header.pixelType == 25 ? 4 : 8), 2);
        length = columns * rows * 8;
    } else if (length < TopLevelBytes(header)) {
        return false;  // less data than the size says
    }
    // ReadHeader has refused anything shorter than the header, so the subtraction cannot wrap.
    if (length > source.m_Length - kHeaderSize) return false;  // beyond the bytes present

    // Points into the source's bytes without a copy, so the surface has to finish with them before
    // UploadPvrData returns.
    CPvrTexelData texels;
    texels.data = source.m_Data + kHeaderSize;
    texels.length = static_cast<std::uint32_t>(length);
    texels.width = header.width;
    texels.height = header.height;
    texels.format = header.format;
    return surface->UploadPvrData(texels);
}

}  // namespace mwk::misc::imagelib
