// One Direct3D texture with what is needed to make it again: size, pixel format, flags,
// an optional memory copy of the pixels, its source file and image descriptor. The
// texture is made on first use and may be dropped at any time (device loss, memory
// budget); surfaces with a texture sit in a process-wide most-recently-used list.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mwk::res {
class CImageAssetDesc;
}

namespace mwk::graphics {

class CSurface {
public:
    enum : std::uint8_t {
        FlagRenderTarget = 0x08,
        FlagFactoryManaged = 0x40,
        FlagKeepPixels = 0x80,
    };

    // Bits per texel of an internal format code (0 for an unknown code).
    static std::uint32_t BitsOf(std::uint32_t format);
    // The Direct3D format of an internal format code; D3DFMT_UNKNOWN when there is none.
    static D3DFORMAT D3DFormatOf(std::uint32_t format);
    static bool IsBlockFormat(std::uint32_t format);

    // From an image descriptor's size, flags and format (the caller reads them).
    CSurface(const res::CImageAssetDesc* descriptor, std::uint32_t width, std::uint32_t height, std::uint8_t flags,
             std::uint32_t format);
    CSurface(std::uint32_t width, std::uint32_t height, std::uint8_t flags, std::uint32_t format);
    ~CSurface();
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    // 0, or 0x80000006 when the size exceeds the device's maximum (never retried).
    std::uint32_t CreateTexture();
    // The texture, restored through the graphics factory when missing; may be null.
    IDirect3DTexture9* GetTexture();
    // Uploads the memory copy; false without texture or memory copy.
    bool Upload();
    bool UploadPixels(const std::uint32_t* pixels);
    // Copies at most `byteCount` bytes into the texture; without a texture the bytes are
    // kept in the memory copy (false), to reach the texture later.
    bool UploadData(const void* data, std::size_t byteCount, std::uint32_t width, std::uint32_t height);
    // For a 32-bit surface (texels stored as they are): locks the texture and lets `fill`
    // write width x height texels, rows `pitch` bytes apart, straight into it. False without
    // a texture or for another format (then nothing was called), or when `fill` fails.
    bool FillTexels(const std::function<bool(std::uint8_t* texels, std::size_t pitch)>& fill);
    void AllocatePixels();
    void FreePixels();
    void SetPixelData(bool keep, const void* data, std::size_t byteCount);
    // Reads the texels back into the memory copy as 32-bit BGRA; false for a surface
    // without texture or memory copy, a kept copy, or a block-compressed format.
    bool ReadBack();
    void ReleaseTexture();

    void AddRef() { ++m_RefCount; }
    // Drops a counted reference; the last one hands the surface to the factory.
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount; }

    void Touch();
    void Unlink();

    IDirect3DTexture9* PeekTexture() const { return m_Texture; }
    std::uint32_t* GetPixels() const { return m_Pixels; }
    std::uint32_t GetWidth() const { return m_Width; }
    std::uint32_t GetHeight() const { return m_Height; }
    std::uint8_t GetFlags() const { return m_Flags; }
    void SetFlags(std::uint8_t flags) { m_Flags = flags; }
    std::uint32_t GetFormat() const { return m_Format; }
    std::uint32_t GetTextureBytes() const { return m_TextureBytes; }
    std::uint32_t GetLastUse() const { return m_LastUse; }
    bool IsRestoring() const { return m_Restoring; }
    bool IsNoRestore() const { return m_NoRestore; }
    const std::wstring& GetFileName() const { return m_FileName; }
    void SetFileName(const std::wstring& name) { m_FileName = name; }
    const res::CImageAssetDesc* GetDescriptor() const { return m_Descriptor; }
    // Gives the surface its own descriptor to restore from, so that it outlives whoever
    // loaded it (an atlas part keeps the atlas's surface after the atlas goes).
    void SetOwnDescriptor(std::shared_ptr<res::CImageAssetDesc> desc);
    res::CImageAssetDesc* GetOwnDescriptor() const { return m_OwnDescriptor.get(); }
    // The descriptor's source file text, shown in the oversize log line.
    void SetSourceText(const std::string& text) { m_SourceText = text; }
    CSurface* GetNewer() const { return m_Newer; }
    CSurface* GetOlder() const { return m_Older; }

    // The most-recently-used list.
    static CSurface* Oldest();
    static CSurface* Newest();
    // Every live surface, in creation order of the calls (for the built-in services).
    template <class F>
    static void ForEachSurface(F&& fn);

    // The cached maximum texture size (2048 when no device exists at the first read).
    static std::uint32_t MaxTextureWidth();
    static std::uint32_t MaxTextureHeight();
    // Forgets the cached maximum (tests change the device's capabilities).
    static void ResetMaxTextureSizeCache();

private:
    bool EnsureTexture();
    static void visitAll(void (*fn)(CSurface*, void*), void* context);

    IDirect3DTexture9* m_Texture = nullptr;
    std::uint32_t* m_Pixels = nullptr;
    std::uint16_t m_Width = 0;
    std::uint16_t m_Height = 0;
    std::int32_t m_RefCount = 0;
    std::uint8_t m_Flags = 0;
    std::uint32_t m_Format = 1;
    std::uint32_t m_TextureBytes = 0;
    std::uint32_t m_LastUse = 0;
    bool m_Restoring = false;
    std::wstring m_FileName;
    bool m_NoRestore = false;
    const res::CImageAssetDesc* m_Descriptor = nullptr;
    std::shared_ptr<res::CImageAssetDesc> m_OwnDescriptor;
    std::string m_SourceText;
    CSurface* m_Newer = nullptr;
    CSurface* m_Older = nullptr;
    bool m_Listed = false;
};

template <class F>
void CSurface::ForEachSurface(F&& fn) {
    visitAll([](CSurface* s, void* c) { (*static_cast<F*>(c))(s); }, &fn);
}

}  // namespace mwk::graphics
