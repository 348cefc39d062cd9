/*
 * Implements the two kinds of texture that players upload pixels to, one held in memory and one
 * backed by a surface, and the choice of the factory that makes them. A player asks
 * VideoTextureFactory() for a factory, creates a texture from it, then uploads and draws through
 * the common interface.
 */
#include "engine/graphics/videotexture.h"

#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"

#include <algorithm>

namespace mwk::graphics {

bool CMemoryVideoTexture::UploadPixels(const std::uint32_t* pixels) {
    if (pixels == nullptr) return false;
    // Reads width x height pixels whatever the caller holds, so the source buffer has to be at
    // least that large.
    std::copy(pixels, pixels + m_Pixels.size(), m_Pixels.begin());
    ++m_Uploads;
    return true;
}

std::unique_ptr<IVideoTexture> CMemoryVideoTextureFactory::CreateVideoTexture(std::uint32_t width,
                                                                              std::uint32_t height, std::uint8_t) {
    return std::make_unique<CMemoryVideoTexture>(width, height);
}

CSurfaceVideoTexture::CSurfaceVideoTexture(std::uint32_t width, std::uint32_t height, std::uint8_t flags)
    : m_Width(width), m_Height(height), m_Surface(new CSurface(width, height, flags, 1)) {
    // The texture takes its own counted reference on the surface, while m_Surface stays a plain
    // pointer.
    m_Texture = std::make_unique<CTexture>(m_Surface);
}

CSurfaceVideoTexture::~CSurfaceVideoTexture() {
    // Has to go first, because the texture's destructor calls Release on the surface, which must
    // still exist then.
    m_Texture.reset();
    // The last reference went with the texture: a graphics factory takes the surface
    // over; without one the surface is ours to delete.
    if (dynamic_cast<CBuiltinGraphicsServices*>(GraphicsFactoryServices()) != nullptr) delete m_Surface;
}

bool CSurfaceVideoTexture::UploadPixels(const std::uint32_t* pixels) {
    return pixels != nullptr && m_Surface->UploadPixels(pixels);
}

void CSurfaceVideoTexture::Draw(CRenderer* renderer, float x, float y, float width, float height,
                                const misc::CColor& colour) {
    if (renderer != nullptr) renderer->DrawTextureFrame(m_Texture.get(), misc::CRectF{x, y, width, height}, 0xFFFFFFFFu, colour);
}

std::unique_ptr<IVideoTexture> CSurfaceVideoTextureFactory::CreateVideoTexture(std::uint32_t width,
                                                                               std::uint32_t height,
                                                                               std::uint8_t flags) {
    return std::make_unique<CSurfaceVideoTexture>(width, height, flags);
}

namespace {
CSurfaceVideoTextureFactory g_SurfaceFactory;
IVideoTextureFactory* g_Factory = nullptr;
}  // namespace

IVideoTextureFactory* VideoTextureFactory() {
    return g_Factory != nullptr ? g_Factory : &g_SurfaceFactory;
}

void SetVideoTextureFactory(IVideoTextureFactory* factory) {
    // Affects only textures created from now on. The installed factory has to stay alive while it
    // is in force.
    g_Factory = factory;
}

}  // namespace mwk::graphics
