// The textures that videos and Flash movies paint into: by default a surface with a texture
// over it, drawn by the renderer; tests put memory textures in their place to read back
// what the players uploaded.
#pragma once

#include "engine/core/math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mwk::graphics {

class CRenderer;

class IVideoTexture {
public:
    virtual ~IVideoTexture() = default;
    // Copies width x height BGRA pixels into the texture.
    virtual bool UploadPixels(const std::uint32_t* pixels) = 0;
    // Draws the whole texture into {x, y, width, height}, modulated by the colour.
    virtual void Draw(CRenderer* renderer, float x, float y, float width, float height,
                      const misc::CColor& colour) = 0;
    virtual std::uint32_t GetWidth() const = 0;
    virtual std::uint32_t GetHeight() const = 0;
};

class IVideoTextureFactory {
public:
    virtual ~IVideoTextureFactory() = default;
    // A texture of width x height; `flags` are the surface flags. Null on failure.
    virtual std::unique_ptr<IVideoTexture> CreateVideoTexture(std::uint32_t width, std::uint32_t height,
                                                              std::uint8_t flags) = 0;
};

// A texture that keeps the last pixels uploaded and draws nothing.
class CMemoryVideoTexture : public IVideoTexture {
public:
    CMemoryVideoTexture(std::uint32_t width, std::uint32_t height)
        : m_Width(width), m_Height(height), m_Pixels(static_cast<std::size_t>(width) * height, 0) {}
    bool UploadPixels(const std::uint32_t* pixels) override;
    void Draw(CRenderer*, float, float, float, float, const misc::CColor&) override {}
    std::uint32_t GetWidth() const override { return m_Width; }
    std::uint32_t GetHeight() const override { return m_Height; }
    const std::vector<std::uint32_t>& GetPixels() const { return m_Pixels; }
    std::uint32_t GetUploadCount() const { return m_Uploads; }

private:
    std::uint32_t m_Width;
    std::uint32_t m_Height;
    std::vector<std::uint32_t> m_Pixels;
    std::uint32_t m_Uploads = 0;
};

class CMemoryVideoTextureFactory : public IVideoTextureFactory {
public:
    std::unique_ptr<IVideoTexture> CreateVideoTexture(std::uint32_t width, std::uint32_t height,
                                                      std::uint8_t flags) override;
};

class CSurface;
class CTexture;

// A surface of the video's size with a texture over it, drawn by the renderer.
class CSurfaceVideoTexture : public IVideoTexture {
public:
    CSurfaceVideoTexture(std::uint32_t width, std::uint32_t height, std::uint8_t flags);
    ~CSurfaceVideoTexture() override;
    bool UploadPixels(const std::uint32_t* pixels) override;
    void Draw(CRenderer* renderer, float x, float y, float width, float height, const misc::CColor& colour) override;
    std::uint32_t GetWidth() const override { return m_Width; }
    std::uint32_t GetHeight() const override { return m_Height; }
    CSurface* GetSurface() const { return m_Surface; }
    const CTexture* GetTexture() const { return m_Texture.get(); }

private:
    std::uint32_t m_Width;
    std::uint32_t m_Height;
    CSurface* m_Surface;
    std::unique_ptr<CTexture> m_Texture;
};

class CSurfaceVideoTextureFactory : public IVideoTextureFactory {
public:
    std::unique_ptr<IVideoTexture> CreateVideoTexture(std::uint32_t width, std::uint32_t height,
                                                      std::uint8_t flags) override;
};

// The factory in force; never null (surface textures until another is installed).
IVideoTextureFactory* VideoTextureFactory();
// Installs a factory (not owned); null goes back to surface textures.
void SetVideoTextureFactory(IVideoTextureFactory* factory);

}  // namespace mwk::graphics
