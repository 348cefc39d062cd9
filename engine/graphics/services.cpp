#include "engine/graphics/services.h"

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
        if (s->GetFlags() & CSurface::FlagRenderTarget) s->ReleaseTexture();
    });
}

std::uint32_t CBuiltinGraphicsServices::RestoreSurface(CSurface* surface) {
    if (!surface) return 0x80000007u;
    std::uint32_t result = surface->CreateTexture();
    if (result != 0) return result;
    if (surface->PeekTexture() && surface->GetPixels()) surface->Upload();
    return 0;
}

std::shared_ptr<CShader> CBuiltinShadersServices::GetTexturedShader() {
    if (!m_Textured) m_Textured = std::make_shared<CD3D9Shader>("__default_textured_shader__", false);
    return m_Textured;
}

std::shared_ptr<CShader> CBuiltinShadersServices::GetSimpleShader() {
    if (!m_Simple) m_Simple = std::make_shared<CD3D9Shader>("__default_simple_shader__", false);
    return m_Simple;
}

void CBuiltinShadersServices::ReleaseShaders(bool keepDevice) {
    CShader::ForEachShader([keepDevice](CShader* s) {
        if (keepDevice) {
            s->SetVertexConstantsSet(false);
            s->SetPixelConstantsSet(false);
        } else {
            s->ReleaseDeviceObjects();
        }
    });
}

}  // namespace mwk::graphics
