#include "engine/graphics/videotexture.h"

#include <algorithm>

namespace mwk::graphics {

bool CMemoryVideoTexture::UploadPixels(const std::uint32_t* pixels) {
    if (pixels == nullptr) return false;
    std::copy(pixels, pixels + m_Pixels.size(), m_Pixels.begin());
    ++m_Uploads;
    return true;
}

namespace {

class CMemoryVideoTextureFactory : public IVideoTextureFactory {
public:
    std::unique_ptr<IVideoTexture> CreateVideoTexture(std::uint32_t width, std::uint32_t height,
                                                      std::uint8_t) override {
        return std::make_unique<CMemoryVideoTexture>(width, height);
    }
};

CMemoryVideoTextureFactory g_MemoryFactory;
IVideoTextureFactory* g_Factory = nullptr;

}  // namespace

IVideoTextureFactory* VideoTextureFactory() {
    return g_Factory != nullptr ? g_Factory : &g_MemoryFactory;
}

void SetVideoTextureFactory(IVideoTextureFactory* factory) {
    g_Factory = factory;
}

}  // namespace mwk::graphics
