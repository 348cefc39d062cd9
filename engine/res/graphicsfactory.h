// The resource factory of images ("Image", "AnimatedImage", "AnimatedImage.2", "Atlas"):
// keeps one texture per loaded image asset, makes the surfaces other parts of the renderer
// draw into, restores the pixels of surfaces whose device texture went, and keeps device
// texture memory under a budget. Pixels are decoded on a surface's first use, not at load.
#pragma once

#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/res/imagedesc.h"
#include "engine/res/resourcefactory.h"

#include <memory>
#include <vector>

namespace mwk::misc::imagelib {
class CDecodedImage;
}

namespace mwk::graphics {
class CSurface;
}

namespace mwk::res {

class CGraphicsFactory : public CResourceFactory, public graphics::IGraphicsFactoryServices {
public:
    static constexpr std::uint32_t kTextureMemoryBudget = 100663296;  // 96 MiB: what a trim leaves
    static constexpr std::uint32_t kTextureMemoryLimit = 134217728;   // 128 MiB: where a trim starts

    // Registers under the four type names and becomes the renderer's graphics services.
    CGraphicsFactory();
    ~CGraphicsFactory() override;
    static CGraphicsFactory* GetInstance();

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& id) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    bool HasResource(const CFixedString88& id) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;
    ResultCode PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* data, bool flag) override;
    void Update() override;

    graphics::CTexture* GetImage(const CFixedString88& id) override;
    graphics::CSurface* CreateSurface(std::uint16_t width, std::uint16_t height, bool renderTarget) override;
    graphics::CSurface* CreateSurfaceFromDesc(const CImageAssetDesc& desc);
    graphics::CSurface* FindSurfaceByTexture(const IDirect3DTexture9* texture) const;

    void ReleaseTextures() override;
    void ReleaseRenderTargets() override;
    std::uint32_t RestoreSurface(graphics::CSurface* surface) override;
    void AddTextureMemory(std::uint32_t bytes) override;
    void DecreaseTextureMemory(std::uint32_t bytes) override;
    void TrimTextureMemory();
    void QueueForRelease(graphics::CSurface* surface) override;

    std::uint32_t GetTextureMemoryUsed() const { return m_TextureMemoryUsed; }
    // Texture bytes at which a trim starts, and what a trim leaves (bytes).
    void SetTextureMemoryLimits(std::uint32_t trigger, std::uint32_t target) {
        m_TextureMemoryLimit = trigger;
        m_TextureMemoryBudget = target;
    }
    std::uint32_t GetTextureMemoryLimit() const { return m_TextureMemoryLimit; }
    std::uint32_t GetTextureMemoryBudget() const { return m_TextureMemoryBudget; }
    const std::vector<std::shared_ptr<graphics::CTexture>>& GetImages() const { return m_Images; }
    const std::vector<graphics::CSurface*>& GetSurfaces() const { return m_Surfaces; }

    // Pictures decoded at run time copied into a surface: a new one when `surface` is null,
    // else the given one when its descriptor fits the picture. Null on failure.
    graphics::CSurface* MakeStillSurface(graphics::CSurface* surface, const misc::imagelib::CDecodedImage& picture,
                                         bool keep);
    graphics::CSurface* MakeAnimatedSurface(graphics::CSurface* surface,
                                            const misc::imagelib::CDecodedImage& picture, bool keep);

private:
    graphics::CSurface* newSurfaceFromDesc(CImageAssetDesc& desc);
    graphics::CSurface* addCreated(graphics::CSurface* surface);

    std::vector<std::shared_ptr<graphics::CTexture>> m_Images;
    std::vector<graphics::CSurface*> m_Surfaces;
    std::vector<graphics::CSurface*> m_PendingRelease;
    std::uint32_t m_TextureMemoryBudget = kTextureMemoryBudget;
    std::uint32_t m_TextureMemoryLimit = kTextureMemoryLimit;
    std::uint32_t m_TextureMemoryUsed = 0;
    bool m_Trimming = false;
};

// A still image descriptor over a rectangle {x, y, width, height} of a surface (not validated).
CImageAssetDesc* MakeImageAssetDesc(const graphics::CSurface* surface, const misc::CRectF& rect);
// Whether a surface of that size fits the device.
bool CheckSurfaceSize(std::uint32_t width, std::uint32_t height);
// A texture the caller owns over a picture file decoded now; null on failure. The graphics
// factory must exist.
graphics::CTexture* LoadTextureFromFile(const std::wstring& path);
// Whether a file name is a PVR container ("pvr", "pvrlzo" or "lzo", any case).
bool IsPvrFileName(const std::wstring& name);

}  // namespace mwk::res
