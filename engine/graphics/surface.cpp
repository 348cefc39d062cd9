/*
 * Manages the Direct3D 9 textures behind surfaces: creating them, filling them from memory,
 * reading them back and reporting their size to the graphics service. GetTexture is the lazy path:
 * it asks the service for a missing texture, and the built-in service answers through
 * CreateTexture and Upload, with a flag against recursion. Each live surface is in one
 * process-wide set, and those with a texture are also linked in a list ordered by last use.
 * ReleaseTexture undoes the accounting, the link and, unless it is to be kept, the memory copy.
 */
#include "engine/graphics/surface.h"

#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/services.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace mwk::graphics {

namespace {

// D3DFMT_UNKNOWN marks a format without a device format of its own. For compressed formats the
// bits are an average over the block: DXT1 has 4 per texel, so a block of 4 x 4 texels takes 8
// bytes.
struct FormatInfo {
    D3DFORMAT d3d;
    std::uint32_t bits;
};

// Internal format codes 1..16.
constexpr FormatInfo kFormats[17] = {
    {D3DFMT_UNKNOWN, 0},    //
    {D3DFMT_A8R8G8B8, 32},  // 1 BGRA8
    {D3DFMT_UNKNOWN, 32},   // 2 RGBA8
    {D3DFMT_A4R4G4B4, 16},  // 3 BGRA4
    {D3DFMT_UNKNOWN, 16},   // 4 RGBA4
    {D3DFMT_R5G6B5, 16},    // 5 RGB565
    {D3DFMT_A1R5G5B5, 16},  // 6 BGRA5551
    {D3DFMT_UNKNOWN, 16},   // 7 RGBA5551
    {D3DFMT_UNKNOWN, 4},    // 8 PVRTC4
    {D3DFMT_UNKNOWN, 2},    // 9 PVRTC2
    {D3DFMT_UNKNOWN, 4},    // 10 ETC1
    {D3DFMT_DXT1, 4},       // 11 DXT1
    {D3DFMT_UNKNOWN, 8},    // 12 DXT2
    {D3DFMT_DXT3, 8},       // 13 DXT3
    {D3DFMT_UNKNOWN, 8},    // 14 DXT4
    {D3DFMT_DXT5, 8},       // 15 DXT5
    {D3DFMT_A8, 8},         // 16 A8
};

// The one nonzero result of CreateTexture: the surface is larger than the device allows.
constexpr std::uint32_t kBadData = 0x80000006u;

// The two ends belong to a list threaded through the surfaces' own m_Older and m_Newer, and both
// are null when it is empty. The maximum sizes are defaults until the device's caps are read.
struct SurfaceLists {
    std::set<CSurface*> all;
    CSurface* oldest = nullptr;
    CSurface* newest = nullptr;
    bool maxCached = false;
    std::uint32_t maxWidth = 2048;
    std::uint32_t maxHeight = 2048;
};

// Never destroyed: surfaces held by other statics may go after it at exit.
SurfaceLists& Lists() {
    static auto* lists = new SurfaceLists();
    return *lists;
}

IDirect3DDevice9* Device() { return CD3D9Device::Instance()->GetDevice(); }

void CacheMaxTextureSize() {
    SurfaceLists& l = Lists();
    if (l.maxCached) return;
    // Set before the device is tested, so a first call without one settles the limits too, until
    // ResetMaxTextureSizeCache clears the flag.
    l.maxCached = true;
    if (!Device()) return;  // 2048 x 2048 for the rest of the run
    l.maxWidth = CD3D9Device::Instance()->GetCaps().MaxTextureWidth;
    l.maxHeight = CD3D9Device::Instance()->GetCaps().MaxTextureHeight;
    core::CLog::Instance()->LogMessage("graphics", 1, "Max surface width: %d", l.maxWidth);
    core::CLog::Instance()->LogMessage("graphics", 1, "Max surface height: %d", l.maxHeight);
}

// Scales a channel of the given width to 0..255, rounding to nearest by adding half the divisor.
// With 5 bits the maximum is 31, so 31 gives 255 and 16 gives (4080 + 15) / 31 = 132.
std::uint32_t Expand(std::uint32_t value, std::uint32_t bits) {
    const std::uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

// One texel of an uncompressed texture format as 0xAARRGGBB.
std::uint32_t ToBgra(D3DFORMAT format, const unsigned char* p) {
    std::uint32_t v = 0;
    switch (format) {
        case D3DFMT_A8R8G8B8:
            // The bytes lie as B, G, R, A, which a little-endian load already turns into
            // 0xAARRGGBB.
            std::memcpy(&v, p, 4);
            return v;
        case D3DFMT_X8R8G8B8:
            std::memcpy(&v, p, 4);
            // This format has no alpha, so its unused byte is forced to opaque.
            return v | 0xFF000000u;
        case D3DFMT_R5G6B5: {
            std::uint16_t t;
            std::memcpy(&t, p, 2);
            // Shifts bind tighter than & and |, so each channel is moved down, masked, widened and
            // moved to its byte: 0xF800 becomes 0xFFFF0000.
            return 0xFF000000u | Expand(t >> 11 & 31, 5) << 16 | Expand(t >> 5 & 63, 6) << 8 | Expand(t & 31, 5);
        }
        case D3DFMT_A1R5G5B5: {
            std::uint16_t t;
            std::memcpy(&t, p, 2);
            // The single alpha bit gives either 0 or 255.
            return ((t & 0x8000) ? 0xFF000000u : 0u) | Expand(t >> 10 & 31, 5) << 16 | Expand(t >> 5 & 31, 5) << 8 |
                   Expand(t & 31, 5);
        }
        case D3DFMT_A4R4G4B4: {
            std::uint16_t t;
            std::memcpy(&t, p, 2);
            // For example, 0x8F00 has alpha 8 and red 15, which widen to 136 and 255: 0x88FF0000.
            return Expand(t >> 12 & 15, 4) << 24 | Expand(t >> 8 & 15, 4) << 16 | Expand(t >> 4 & 15, 4) << 8 |
                   Expand(t & 15, 4);
        }
        case D3DFMT_A8:
            // There is no colour in this format, so the texel reads as black with the stored
            // alpha.
            return static_cast<std::uint32_t>(p[0]) << 24;
        default:
            return 0;
    }
}

// Formats the device has no texture for are stored in the device format of the same size,
// with their channels moved: 2 RGBA8 bytes R, G, B, A; 4 RGBA4 and 7 RGBA5551 16-bit words
// with red in the top bits and alpha in the bottom ones.
std::uint32_t ConvertedFormat(std::uint32_t format) {
    // Zero means that no conversion is needed; creating, uploading and filling all branch on it.
    switch (format) {
        case 2: return 1;
        case 4: return 3;
        case 7: return 6;
        default: return 0;
    }
}

// Meant for the formats that ConvertedFormat maps: 2 has four bytes a texel, while 4 and 7 share
// the two-byte path. Source and destination texels have the same size, so one index serves both.
void ConvertTexels(std::uint32_t format, const unsigned char* src, unsigned char* dst, std::size_t texels) {
    for (std::size_t i = 0; i < texels; ++i) {
        if (format == 2) {
            const unsigned char* p = src + i * 4;
            unsigned char* q = dst + i * 4;
            const unsigned char bgra[4] = {p[2], p[1], p[0], p[3]};
            std::memcpy(q, bgra, 4);
            continue;
        }
        std::uint16_t v;
        std::memcpy(&v, src + i * 2, 2);
        // Moves alpha from the bottom bits to the top and shifts the colours down. RGBA4 0xF00A
        // becomes 0xAF00, and RGBA5551 0xF801 becomes 0xFC00.
        const auto out = static_cast<std::uint16_t>(format == 4 ? (v & 0xF) << 12 | v >> 4 : (v & 1) << 15 | v >> 1);
        std::memcpy(dst + i * 2, &out, 2);
    }
}

// Zero marks a format that ReadBack cannot take texel by texel. The formats listed here must match
// those ToBgra decodes, or texels would read as 0.
std::uint32_t BytesPerTexel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4: return 2;
        case D3DFMT_A8: return 1;
        default: return 0;
    }
}

}  // namespace

// ---- Formats ----------------------------------------------------------------------------------

std::uint32_t CSurface::BitsOf(std::uint32_t format) { return format >= 1 && format <= 16 ? kFormats[format].bits : 0; }

D3DFORMAT CSurface::D3DFormatOf(std::uint32_t format) {
    return format >= 1 && format <= 16 ? kFormats[format].d3d : D3DFMT_UNKNOWN;
}

bool CSurface::IsBlockFormat(std::uint32_t format) { return format >= 11 && format <= 15; }

// ---- Life ---------------------------------------------------------------------------------------

CSurface::CSurface(const res::CImageAssetDesc* descriptor, std::uint32_t width, std::uint32_t height,
                   std::uint8_t flags, std::uint32_t format)
    : m_Width(static_cast<std::uint16_t>(width)),
      m_Height(static_cast<std::uint16_t>(height)),
      m_Flags(flags),
      m_Format(format == 0 ? 1 : format),
      m_Descriptor(descriptor) {
    Lists().all.insert(this);
}

CSurface::CSurface(std::uint32_t width, std::uint32_t height, std::uint8_t flags, std::uint32_t format)
    : m_Width(static_cast<std::uint16_t>(width)),
      m_Height(static_cast<std::uint16_t>(height)),
      m_Flags(flags & ~(FlagFactoryManaged | FlagKeepPixels)),
      m_Format(format == 0 ? 1 : format) {
    Lists().all.insert(this);
}

CSurface::~CSurface() {
    ReleaseTexture();
    m_Flags &= ~(FlagFactoryManaged | FlagKeepPixels);
    // Freed directly, because ReleaseTexture does nothing without a texture and FreePixels leaves
    // kept pixels alone.
    std::free(m_Pixels);
    m_Pixels = nullptr;
    Unlink();
    Lists().all.erase(this);
}

void CSurface::visitAll(void (*fn)(CSurface*, void*), void* context) {
    std::set<CSurface*> copy = Lists().all;
    for (CSurface* s : copy) {
        // A visit may delete surfaces, so each entry of the copy is looked up in the live set
        // before it is used.
        if (Lists().all.count(s)) fn(s, context);
    }
}

void CSurface::SetOwnDescriptor(std::shared_ptr<res::CImageAssetDesc> desc) {
    m_OwnDescriptor = std::move(desc);
    // The raw pointer only views the descriptor that the shared pointer keeps alive; a null one
    // clears both.
    m_Descriptor = m_OwnDescriptor.get();
}

void CSurface::Release() {
    // An extra call at zero is ignored, so the surface is not queued twice.
    if (m_RefCount <= 0) return;
    if (--m_RefCount == 0) {
        m_Descriptor = nullptr;
        // The service may delete the surface inside this call, so no member may be touched after
        // it.
        GraphicsFactoryServices()->QueueForRelease(this);
    }
}

// ---- Maximum size ---------------------------------------------------------------------------------

std::uint32_t CSurface::MaxTextureWidth() {
    CacheMaxTextureSize();
    return Lists().maxWidth;
}

std::uint32_t CSurface::MaxTextureHeight() {
    CacheMaxTextureSize();
    return Lists().maxHeight;
}

void CSurface::ResetMaxTextureSizeCache() {
    Lists().maxCached = false;
    Lists().maxWidth = Lists().maxHeight = 2048;
}

// ---- Texture --------------------------------------------------------------------------------------

std::uint32_t CSurface::CreateTexture() {
    IDirect3DDevice9* device = Device();
    if (device) {
        // The limits are known only with a device, so the check is skipped without one. It comes
        // before the release below, so a refused surface keeps the texture it has.
        if (m_Width > MaxTextureWidth() || m_Height > MaxTextureHeight()) {
            core::CLog::Instance()->LogMessage(
                "CSurface", 3, "Invalid surface '%s' parameters: width = %d, height = %d, format = %d, flags = %d",
                m_SourceText, static_cast<int>(m_Width), static_cast<int>(m_Height), m_Format,
                static_cast<int>(m_Flags));
            // Stops GetTexture and EnsureTexture from trying, and logging, the same failure on
            // each use.
            m_NoRestore = true;
            return kBadData;
        }
    }
    // With an old texture this also frees the memory copy, unless FlagKeepPixels is set. With none
    // it returns at once, so pixels waiting for RestoreSurface to upload survive.
    ReleaseTexture();

    D3DFORMAT format = D3DFormatOf(m_Format);
    // The device gets the mapped format, while m_Format keeps the original one so that UploadData
    // knows to convert.
    if (ConvertedFormat(m_Format) != 0) format = D3DFormatOf(ConvertedFormat(m_Format));
    if (format == D3DFMT_UNKNOWN) {
        core::CLog::Instance()->LogMessage("graphics", 3, "unknown format for windows texture: %d, using ARGB8 by default",
                                           m_Format);
        // Rewriting the member makes the later size calculations use 32 bits a texel, matching the
        // texture that is created.
        m_Format = 1;
        format = D3DFMT_A8R8G8B8;
    }
    if (!device) return 0;

    const bool target = (m_Flags & FlagRenderTarget) != 0;
    // One mip level. Direct3D 9 allows render targets only in the default pool, while managed
    // textures are kept by the runtime across a device loss.
    HRESULT hr = device->CreateTexture(m_Width, m_Height, 1, target ? D3DUSAGE_RENDERTARGET : 0, format,
                                       target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &m_Texture, nullptr);
    if (CD3D9Device::LogIfFailed(hr, "Create texture", 3)) {
        m_Texture = nullptr;
        // A refusal still returns 0; callers see it by the missing texture.
        return 0;
    }
    // Only a texture that exists is counted: its release gives the bytes back.
    m_TextureBytes = static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_Height) * BitsOf(m_Format) * m_Width / 8);
    // The amount is stored so that ReleaseTexture subtracts exactly what is added here: 256 x 128
    // at 16 bits counts 65536 bytes.
    GraphicsFactoryServices()->AddTextureMemory(m_TextureBytes);
    Touch();
    return 0;
}

IDirect3DTexture9* CSurface::GetTexture() {
    // Restoring may lead back to this method; the nested call then returns the texture as it
    // stands instead of starting another restore.
    if (!m_Restoring) {
        m_Restoring = true;
        if (!m_Texture && !m_NoRestore) GraphicsFactoryServices()->RestoreSurface(this);
        Touch();
        m_Restoring = false;
    }
    return m_Texture;
}

bool CSurface::EnsureTexture() {
    if (m_Texture) return true;
    GetTexture();
    // The service may restore nothing, so an empty texture is made directly to give uploads a
    // target. During a restore this is left to the outer call.
    if (!m_Texture && !m_NoRestore && !m_Restoring && Device()) CreateTexture();
    return m_Texture != nullptr;
}

void CSurface::ReleaseTexture() {
    if (!m_Texture) return;
    m_Texture->Release();
    m_Texture = nullptr;
    GraphicsFactoryServices()->DecreaseTextureMemory(m_TextureBytes);
    m_TextureBytes = 0;
    Unlink();
    // The memory copy goes with the texture unless FlagKeepPixels holds it for a later restore.
    FreePixels();
}

// ---- Pixels ---------------------------------------------------------------------------------------

void CSurface::AllocatePixels() {
    if (m_Pixels) return;
    // One 32-bit word per texel, whatever the format, is room enough for each format in the table.
    // An empty surface still gets one word, so a null pointer means that nothing is allocated.
    const std::size_t words = static_cast<std::size_t>(m_Width) * m_Height;
    m_Pixels = static_cast<std::uint32_t*>(std::calloc(words ? words : 1, sizeof(std::uint32_t)));
}

void CSurface::FreePixels() {
    if (m_Flags & FlagKeepPixels) return;
    std::free(m_Pixels);
    m_Pixels = nullptr;
}

void CSurface::SetPixelData(bool keep, const void* data, std::size_t byteCount) {
    if (!keep) {
        // Only the flags change here; the pixels themselves stay until the next FreePixels or the
        // destructor.
        m_Flags &= ~(FlagFactoryManaged | FlagKeepPixels);
        return;
    }
    if (m_Format == 0) return;
    m_Flags |= FlagKeepPixels;
    // The size has to match exactly: 64 x 64 in DXT1 needs 64 * 64 * 4 / 8 = 2048 bytes. On a
    // mismatch the keep flag stays set but nothing is copied.
    const std::size_t expected = static_cast<std::size_t>(m_Width) * m_Height * BitsOf(m_Format) / 8;
    if (!data || byteCount != expected) return;
    AllocatePixels();
    if (m_Pixels) std::memcpy(m_Pixels, data, std::min(byteCount, static_cast<std::size_t>(m_Width) * m_Height * 4));
}

bool CSurface::Upload() {
    if (!EnsureTexture() || !m_Pixels) return false;
    return UploadPixels(m_Pixels);
}

bool CSurface::UploadPixels(const std::uint32_t* pixels) {
    EnsureTexture();
    // The byte count is the size of a full memory copy and only an upper bound: for 64 x 64 at 16
    // bits UploadData stops after 8192 of the 16384 bytes.
    return UploadData(pixels, static_cast<std::size_t>(m_Width) * m_Height * 4, m_Width, m_Height);
}

bool CSurface::UploadData(const void* data, std::size_t byteCount, std::uint32_t width, std::uint32_t height) {
    // Nothing is scaled or cropped, so the data must have the surface's own size.
    if (width != m_Width || height != m_Height) return false;
    if (!data) return false;
    // Without a texture the data is put aside in the memory copy, where RestoreSurface finds it
    // later. The result is false because nothing reached the device.
    if (!EnsureTexture()) {
        AllocatePixels();
        // The caller may pass the memory copy itself, which must not be copied onto itself.
        if (m_Pixels && data != m_Pixels) {
            std::memcpy(m_Pixels, data, std::min(byteCount, static_cast<std::size_t>(m_Width) * m_Height * 4));
        }
        return false;
    }
    if (!Device()) return false;

    D3DLOCKED_RECT locked{};
    if (CD3D9Device::LogIfFailed(m_Texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK),
                                 "LockRect", 3)) {
        return false;
    }
    const auto* src = static_cast<const unsigned char*>(data);
    auto* dst = static_cast<unsigned char*>(locked.pBits);
    // A pitch that is not positive becomes 0, which makes the copies below come out empty.
    const std::size_t pitch = locked.Pitch > 0 ? static_cast<std::size_t>(locked.Pitch) : 0;
    std::size_t rowBytes;
    std::size_t rows;
    if (IsBlockFormat(m_Format)) {
        // Four texel rows at bits / 8 bytes a texel give width * bits / 2. In DXT5 a width of 64
        // gives 256 bytes, or 16 blocks of 16.
        rowBytes = static_cast<std::size_t>(m_Width) * BitsOf(m_Format) / 2;  // one row of 4 x 4 blocks
        // Rounded up, since a partly covered block is stored whole: a height of 10 has 3 block
        // rows.
        rows = (m_Height + 3u) / 4u;
    } else {
        rowBytes = static_cast<std::size_t>(m_Width) * BitsOf(m_Format) / 8;
        rows = m_Height;
    }
    // Never more than the caller's bytes, nor more than a texture row holds.
    if (ConvertedFormat(m_Format) != 0) {
        const std::size_t texel = BitsOf(m_Format) / 8;
        // Whole texels only, limited by the narrower of the source row and the texture row.
        const std::size_t columns = std::min(rowBytes, pitch) / texel;
        std::size_t remaining = byteCount;
        // Stops when less than one texel is left, so a short buffer fills only the first rows.
        for (std::size_t r = 0; r < rows && remaining >= texel; ++r) {
            ConvertTexels(m_Format, src, dst + r * pitch, std::min(columns, remaining / texel));
            src += std::min(rowBytes, remaining);
            remaining -= std::min(rowBytes, remaining);
        }
    } else if (pitch == rowBytes) {
        // Neither side has padding between rows, so one copy takes them all.
        std::memcpy(dst, src, std::min(rows * pitch, byteCount));
    } else {
        const std::size_t copy = std::min(rowBytes, pitch);
        std::size_t remaining = byteCount;
        for (std::size_t r = 0; r < rows && remaining > 0; ++r) {
            // The source is packed and the texture padded: with rows of 10 bytes and a pitch of
            // 16, the source moves on by 10 and the destination by 16. The last row may be cut
            // short by the remaining bytes.
            std::memcpy(dst + r * pitch, src, std::min(copy, remaining));
            src += std::min(rowBytes, remaining);
            remaining -= std::min(rowBytes, remaining);
        }
    }
    CD3D9Device::LogIfFailed(m_Texture->UnlockRect(0), "UnlockRect", 3);
    return true;
}

bool CSurface::FillTexels(const std::function<bool(std::uint8_t* texels, std::size_t pitch)>& fill) {
    // Only format 1 passes: format 2 also has 32 bits, but its texture stores the channels in
    // another order than the surface's format.
    if (BitsOf(m_Format) != 32 || ConvertedFormat(m_Format) != 0 || IsBlockFormat(m_Format)) return false;
    if (!EnsureTexture() || !Device()) return false;
    D3DLOCKED_RECT locked{};
    if (CD3D9Device::LogIfFailed(m_Texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK),
                                 "LockRect", 3)) {
        return false;
    }
    // The pointer is valid only while the texture is locked, so the callback must not keep it, and
    // it has to step rows by the pitch. The texture is unlocked whether the callback succeeds or
    // not.
    const bool ok = locked.Pitch > 0 && fill(static_cast<std::uint8_t*>(locked.pBits), static_cast<std::size_t>(locked.Pitch));
    CD3D9Device::LogIfFailed(m_Texture->UnlockRect(0), "UnlockRect", 3);
    return ok;
}

bool CSurface::ReadBack() {
    EnsureTexture();
    // The caller must have allocated the pixels. Kept ones are not overwritten: they hold data in
    // the surface's own format for restoring, while this writes 0xAARRGGBB words.
    if (!m_Texture || !m_Pixels || (m_Flags & FlagKeepPixels)) return false;
    D3DSURFACE_DESC desc{};
    // The texture is asked for its format because m_Format may name one that was converted.
    if (m_Texture->GetLevelDesc(0, &desc) < 0) return false;
    const std::uint32_t texel = BytesPerTexel(desc.Format);
    if (texel == 0) return false;  // block-compressed: no texels to read one by one
    D3DLOCKED_RECT locked{};
    if (CD3D9Device::LogIfFailed(m_Texture->LockRect(0, &locked, nullptr, 0), "LockRect", 3)) return false;
    const std::size_t pitch = locked.Pitch > 0 ? static_cast<std::size_t>(locked.Pitch) : 0;
    const std::uint32_t width = std::min<std::uint32_t>(m_Width, desc.Width);
    // Clipped to the surface, the texture and the pitch, so neither buffer is overrun; words
    // outside the clipped area keep their old values.
    const std::uint32_t columns = std::min<std::uint32_t>(width, static_cast<std::uint32_t>(pitch / texel));
    const std::uint32_t rows = std::min<std::uint32_t>(m_Height, desc.Height);
    const auto* src = static_cast<const unsigned char*>(locked.pBits);
    for (std::uint32_t y = 0; y < rows; ++y) {
        for (std::uint32_t x = 0; x < columns; ++x) {
            m_Pixels[static_cast<std::size_t>(y) * m_Width + x] = ToBgra(desc.Format, src + y * pitch + x * texel);
        }
    }
    CD3D9Device::LogIfFailed(m_Texture->UnlockRect(0), "UnlockRect", 3);
    return true;
}

// ---- Most-recently-used list -----------------------------------------------------------------------

CSurface* CSurface::Oldest() { return Lists().oldest; }
CSurface* CSurface::Newest() { return Lists().newest; }

void CSurface::Touch() {
    if (!m_Texture) return;
    const auto now = static_cast<std::uint32_t>(core::CTimeSystem::Instance()->GetApplicationTime());
    // Further uses at the same application time keep the surface's place and save the relinking,
    // so such surfaces stay in the order of their first use. At time 0 this shortcut is off and
    // each use moves the surface.
    if (m_LastUse == now && now != 0 && m_Listed) return;
    m_LastUse = now;
    // Taken out and then added at the newest end: with A, B, C from oldest to newest, touching A
    // gives B, C, A.
    Unlink();
    SurfaceLists& l = Lists();
    m_Older = l.newest;
    m_Newer = nullptr;
    if (l.newest) l.newest->m_Newer = this;
    l.newest = this;
    // In an empty list the surface becomes both ends.
    if (!l.oldest) l.oldest = this;
    m_Listed = true;
}

void CSurface::Unlink() {
    if (!m_Listed) return;
    SurfaceLists& l = Lists();
    // The neighbours are joined first and the ends moved next; this surface's own links are still
    // needed for both, so they are cleared last. Removing the only entry leaves both ends null.
    if (m_Older) m_Older->m_Newer = m_Newer;
    if (m_Newer) m_Newer->m_Older = m_Older;
    if (l.oldest == this) l.oldest = m_Newer;
    if (l.newest == this) l.newest = m_Older;
    m_Newer = m_Older = nullptr;
    m_Listed = false;
}

}  // namespace mwk::graphics
