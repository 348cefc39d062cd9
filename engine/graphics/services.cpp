/*
 * Gives rendering its surface and shader services: the accessors return an installed factory when
 * there is one and otherwise a built-in object made on first use. The built-in graphics service
 * walks the live surfaces to drop textures, rebuilds a texture from the surface's memory copy, and
 * owns the surfaces it creates until they are queued for release. The built-in shader service
 * fills its slots on demand and restores a shader's device objects each time it hands one out.
 */
#include "engine/graphics/services.h"

#include "engine/graphics/builtinshaders.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/shader.h"
#include "engine/graphics/surface.h"

namespace mwk::graphics {

namespace {

CBuiltinGraphicsServices& BuiltinGraphics() {
    static CBuiltinGraphicsServices services;
    return services;
}

CBuiltinShadersServices& BuiltinShaders() {
    static CBuiltinShadersServices services;
    return services;
}

// Borrowed pointers: a factory has to be uninstalled before it is destroyed, because the accessors
// return whatever is stored here.
IGraphicsFactoryServices* g_Graphics = nullptr;
IShadersFactoryServices* g_Shaders = nullptr;

}  // namespace

IGraphicsFactoryServices* GraphicsFactoryServices() { return g_Graphics ? g_Graphics : &BuiltinGraphics(); }
IShadersFactoryServices* ShadersFactoryServices() { return g_Shaders ? g_Shaders : &BuiltinShaders(); }
void SetGraphicsFactoryServices(IGraphicsFactoryServices* services) { g_Graphics = services; }
void SetShadersFactoryServices(IShadersFactoryServices* services) { g_Shaders = services; }

void CBuiltinGraphicsServices::ReleaseTextures() {
    CSurface::ForEachSurface([](CSurface* s) { s->ReleaseTexture(); });
}

void CBuiltinGraphicsServices::ReleaseRenderTargets() {
    CSurface::ForEachSurface([](CSurface* s) {
        // Render targets are created in D3DPOOL_DEFAULT, which must be empty before a device
        // reset; managed textures survive one.
        if (s->GetFlags() & CSurface::FlagRenderTarget) s->ReleaseTexture();
    });
}

std::uint32_t CBuiltinGraphicsServices::RestoreSurface(CSurface* surface) {
    if (!surface) return 0x80000007u;
    std::uint32_t result = surface->CreateTexture();
    if (result != 0) return result;
    // CreateTexture also returns 0 without a device or when the device refuses, so the texture
    // itself is tested.
    if (surface->PeekTexture() && surface->GetPixels()) surface->Upload();
    return 0;
}

void CBuiltinGraphicsServices::QueueForRelease(CSurface* surface) {
    // Only a surface made by CreateSurface is found in the set; its pointer is gone from there
    // before the delete.
    if (m_Created.erase(surface) != 0) delete surface;
}

CSurface* CBuiltinGraphicsServices::CreateSurface(std::uint16_t width, std::uint16_t height, bool renderTarget) {
    auto* surface = new CSurface(width, height, renderTarget ? CSurface::FlagRenderTarget : 0, 1);
    surface->CreateTexture();
    // Without a device the bare surface is still returned and can get its texture later through
    // GetTexture.
    if (!surface->PeekTexture() && CD3D9Device::Instance()->GetDevice()) {
        delete surface;
        return nullptr;
    }
    m_Created.insert(surface);
    return surface;
}

std::shared_ptr<CShader> CBuiltinShadersServices::builtin(std::uint32_t index) {
    auto& slot = m_Builtins[index];
    if (!slot) slot = MakeBuiltinShader(static_cast<EBuiltinShader>(index));
    // Runs on each request, so a shader whose device objects were released gets them back here.
    slot->Restore();
    return slot;
}

std::shared_ptr<CShader> CBuiltinShadersServices::GetTexturedShader() { return builtin(0); }
std::shared_ptr<CShader> CBuiltinShadersServices::GetSimpleShader() { return builtin(1); }
std::shared_ptr<CShader> CBuiltinShadersServices::GetMaskShader() { return builtin(2); }
std::shared_ptr<CShader> CBuiltinShadersServices::GetGaussianBlurShader() { return builtin(3); }
std::shared_ptr<CShader> CBuiltinShadersServices::GetOutlineShader() { return builtin(4); }
std::shared_ptr<CShader> CBuiltinShadersServices::GetGrayscaleShader() { return builtin(5); }
std::shared_ptr<CShader> CBuiltinShadersServices::GetSaturationShader() { return builtin(6); }
std::shared_ptr<CShader> CBuiltinShadersServices::GetColorizeShader() { return builtin(7); }

std::weak_ptr<CShader> CBuiltinShadersServices::GetShader(const core::CFixedString<char, 88>& id) {
    if (id.IsEmpty()) return {};
    // Empty slots are skipped, not filled, so a lookup by id never creates a shader.
    for (const auto& s : m_Builtins) {
        if (s && s->GetId() == id) return s;
    }
    return {};
}

void CBuiltinShadersServices::Forget() {
    for (auto& s : m_Builtins) s.reset();
}

void CBuiltinShadersServices::ReleaseShaders(bool keepDevice) {
    CShader::ForEachShader([keepDevice](CShader* s) {
        if (keepDevice) {
            // The shader objects stay, but a reset loses the constants held by the device, so both
            // flags must fall.
            s->SetVertexConstantsSet(false);
            s->SetPixelConstantsSet(false);
        } else {
            s->ReleaseDeviceObjects();
        }
    });
}

}  // namespace mwk::graphics
