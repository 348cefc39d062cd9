// What rendering asks of the resource system's graphics and shaders factories. Those
// factories live in a higher layer, so they reach rendering through these interfaces;
// until one is installed, built-in services keep surfaces and shaders working on their
// own (textures restored from memory copies, the two built-in program-less shaders).
#pragma once

#include "engine/core/fixedstring.h"

#include <cstdint>
#include <memory>
#include <set>

namespace mwk::graphics {

class CSurface;
class CShader;
class CTexture;

class IGraphicsFactoryServices {
public:
    virtual ~IGraphicsFactoryServices() = default;
    // Releases the device texture of every surface (before a full device release).
    virtual void ReleaseTextures() = 0;
    // The same for render-target surfaces only (before a device reset).
    virtual void ReleaseRenderTargets() = 0;
    // Gives a surface without device texture its texture and pixels again; a result code.
    virtual std::uint32_t RestoreSurface(CSurface* surface) = 0;
    virtual void AddTextureMemory(std::uint32_t bytes) = 0;
    virtual void DecreaseTextureMemory(std::uint32_t bytes) = 0;
    // A surface whose last counted reference went; the factory deletes it later.
    virtual void QueueForRelease(CSurface* surface) = 0;
    // The loaded image of an asset id, loading it when the resources allow; null when none.
    virtual CTexture* GetImage(const core::CFixedString<char, 88>& /*id*/) { return nullptr; }
    // A new surface of the factory's own with its device texture made (null when a device
    // exists and refuses it); it goes back through QueueForRelease with its last reference.
    virtual CSurface* CreateSurface(std::uint16_t width, std::uint16_t height, bool renderTarget) = 0;
};

class IShadersFactoryServices {
public:
    virtual ~IShadersFactoryServices() = default;
    virtual std::shared_ptr<CShader> GetTexturedShader() = 0;
    virtual std::shared_ptr<CShader> GetSimpleShader() = 0;
    // keepDevice: only forget the constants written (device reset); else release every
    // shader's device objects (full device release).
    virtual void ReleaseShaders(bool keepDevice) = 0;
    // The other built-ins, made on first request.
    virtual std::shared_ptr<CShader> GetMaskShader() = 0;
    virtual std::shared_ptr<CShader> GetGaussianBlurShader() = 0;
    virtual std::shared_ptr<CShader> GetOutlineShader() = 0;
    virtual std::shared_ptr<CShader> GetGrayscaleShader() = 0;
    virtual std::shared_ptr<CShader> GetSaturationShader() = 0;
    virtual std::shared_ptr<CShader> GetColorizeShader() = 0;
    // A shader by asset id (built-ins by their ids once made); empty when there is none.
    virtual std::weak_ptr<CShader> GetShader(const core::CFixedString<char, 88>& id) = 0;
};

// The services in force; never null.
IGraphicsFactoryServices* GraphicsFactoryServices();
IShadersFactoryServices* ShadersFactoryServices();
// Installs a factory (not owned); null goes back to the built-in services.
void SetGraphicsFactoryServices(IGraphicsFactoryServices* services);
void SetShadersFactoryServices(IShadersFactoryServices* services);

// The built-in services, also usable as a base by callers that add to them.
class CBuiltinGraphicsServices : public IGraphicsFactoryServices {
public:
    void ReleaseTextures() override;
    void ReleaseRenderTargets() override;
    // Creates the texture and uploads the surface's memory copy when it has one.
    std::uint32_t RestoreSurface(CSurface* surface) override;
    void AddTextureMemory(std::uint32_t bytes) override { m_TextureMemory += bytes; }
    void DecreaseTextureMemory(std::uint32_t bytes) override { m_TextureMemory -= bytes; }
    // Surfaces made by CreateSurface are deleted here; others belong to whoever made them.
    void QueueForRelease(CSurface* surface) override;
    CSurface* CreateSurface(std::uint16_t width, std::uint16_t height, bool renderTarget) override;
    std::uint64_t GetTextureMemory() const { return m_TextureMemory; }

private:
    std::uint64_t m_TextureMemory = 0;
    std::set<CSurface*> m_Created;
};

class CBuiltinShadersServices : public IShadersFactoryServices {
public:
    std::shared_ptr<CShader> GetTexturedShader() override;
    std::shared_ptr<CShader> GetSimpleShader() override;
    // Walks every live shader.
    void ReleaseShaders(bool keepDevice) override;
    std::shared_ptr<CShader> GetMaskShader() override;
    std::shared_ptr<CShader> GetGaussianBlurShader() override;
    std::shared_ptr<CShader> GetOutlineShader() override;
    std::shared_ptr<CShader> GetGrayscaleShader() override;
    std::shared_ptr<CShader> GetSaturationShader() override;
    std::shared_ptr<CShader> GetColorizeShader() override;
    // Only the built-ins made so far.
    std::weak_ptr<CShader> GetShader(const core::CFixedString<char, 88>& id) override;
    // Drops the built-ins made so far (tests start over with them).
    void Forget();

private:
    std::shared_ptr<CShader> builtin(std::uint32_t index);
    std::shared_ptr<CShader> m_Builtins[8];
};

}  // namespace mwk::graphics
