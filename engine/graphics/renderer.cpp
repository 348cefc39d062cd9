/*
 * Draws textured quads, fills, lines and text in 2D on a Direct3D 9 device. Most drawing takes one
 * path: leave if nothing would be visible, multiply the colour with the current one, build
 * vertices, let the state stack transform and clip them, bind shader, blend mode and textures, and
 * pass the vertices to the backend. Text goes to a separate text renderer that shares the state
 * stack. The class also fits the source picture to the screen and keeps the device alive:
 * BeginFrame checks or rebuilds the device and resets the state, so draw only after it returned
 * true.
 */
#include "engine/graphics/renderer.h"

#include "engine/core/log.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/services.h"
#include "engine/graphics/shader.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/textrender.h"

#include <algorithm>
#include <cmath>

namespace mwk::graphics {

namespace {

using misc::CColor;
using misc::CPoint2f;
using misc::CRectF;

// Stands in while no application is set, so the device code can call it without null tests.
// GetClientSize returns false, which makes InitGraphics keep the size it already has.
class CNoApplication : public IRendererApplication {
public:
    HWND GetWindowHandle() override { return nullptr; }
    bool GetClientSize(std::uint32_t&, std::uint32_t&) override { return false; }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return 0; }
    std::uint32_t GetStoredHeight() override { return 0; }
};

CNoApplication& NoApplication() {
    static CNoApplication app;
    return app;
}

CD3D9Device* DeviceWrapper() { return CD3D9Device::Instance(); }

// Keeps a channel within its 8 bits; a larger or negative value would spill into the neighbouring
// channels when ModulateColor packs them.
std::uint32_t ClampChannel(int c) { return static_cast<std::uint32_t>(std::clamp(c, 0, 255)); }

CRenderVertex Vertex(float x, float y, float u, float v, std::uint32_t diffuse) {
    CRenderVertex r;
    r.x = x;
    r.y = y;
    r.diffuse = diffuse;
    r.u = u;
    r.v = v;
    return r;
}

}  // namespace

CRenderer::CRenderer()
    : m_StateStack(std::make_unique<CRenderStateStack>()),
      m_TextRender(std::make_unique<CTextRender>()),
      m_Backend(std::make_unique<CD3D9Renderer>()) {}

// Defined here because destroying the unique_ptr members needs their complete types, which this
// file includes.
CRenderer::~CRenderer() = default;

// The pointer is kept but not owned, so the application must outlive the renderer or be replaced
// by null before it goes.
void CRenderer::SetApplication(IRendererApplication* application) { m_Application = application; }

bool CRenderer::DrawText(const CFont* font, const wchar_t* text, const std::int32_t rect[4], std::uint32_t flags,
                         std::int32_t length, const misc::CColor* textColor, const misc::CColor* lineBackColor,
                         const misc::CColor* selTextColor, const misc::CColor* selBackColor, std::int32_t selFirst,
                         std::int32_t selLast) {
    return m_TextRender->RenderText(this, m_StateStack.get(), font, text, rect, flags, length, textColor,
                                    lineBackColor, selTextColor, selBackColor, selFirst, selLast);
}

void CRenderer::DrawTextAt(const CFont* font, const std::wstring& text, float x, float y, std::int32_t hAlign,
                           std::int32_t vAlign, const misc::CColor* textColor, const misc::CColor* lineBackColor) {
    if (!font || text.empty()) return;
    float left = x, top = y;
    std::uint32_t flags = 0;
    // The text is laid out in a box of 1000 by 1000 that is moved so that the anchor falls on its
    // middle or far edge. For x = 300, hAlign 0 gives a box from -200 to 800, centred on 300, and
    // hAlign 1 gives one from -700 to 300. Other values leave the box starting at the anchor. The
    // vertical direction works the same way.
    if (hAlign == 0) {
        left = x - 500.0f;
        flags = 64;
    } else if (hAlign == 1) {
        left = x - 1000.0f;
        flags = 128;
    }
    if (vAlign == 0) {
        top = y - 500.0f;
        flags += 512;
    } else if (vAlign == 1) {
        top = y - 1000.0f;
        flags += 1024;
    }
    const std::int32_t box[4] = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), 1000, 1000};
    m_TextRender->RenderText(this, m_StateStack.get(), font, text.c_str(), box, flags, 0, textColor, lineBackColor,
                             nullptr, nullptr, -1, -1);
}
// Only stores the target. It gets its first mapping at the next Refit, not here.
void CRenderer::SetScreenMappingTarget(IScreenMappingTarget* target) { m_ScreenMapping = target; }

// ---- Fit ------------------------------------------------------------------------------------------

void CRenderer::CalcAspect(CPoint2f& scale, CPoint2f& offset, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                           std::uint32_t targetWidth, std::uint32_t targetHeight, bool keepAspect) {
    scale = CPoint2f(1.0f, 1.0f);
    offset = CPoint2f(0.0f, 0.0f);
    // A source with a zero side has no aspect to keep and would divide by zero.
    if (sourceWidth == 0 || sourceHeight == 0) return;
    if (sourceWidth == targetWidth && sourceHeight == targetHeight) return;
    // A target without area, such as a minimized window, keeps the neutral scale of 1 and no
    // offset.
    if (targetWidth == 0 || targetHeight == 0) return;

    // Single precision on purpose: the fitted size is truncated, and doubles truncate
    // some quotients one pixel lower.
    const float sw = static_cast<float>(sourceWidth);
    const float sh = static_cast<float>(sourceHeight);
    float tw = static_cast<float>(targetWidth);
    float th = static_cast<float>(targetHeight);
    if (keepAspect) {
        const float a = sw / sh;
        const float t = tw / th;
        // A target wider than the source gets bars left and right, a taller one gets them above
        // and below. For 800x600 on 1920x1080 the ratios are 1.333 and 1.778, so the width becomes
        // 1440, offset.X is 240 and both scales are 1.8. Ratios within 0.001 of each other count
        // as equal, so rounding does not produce thin bars.
        if (t - a > 0.001f) {
            const float nw = std::trunc(th * a);
            offset.X = (tw - nw) * 0.5f;
            tw = nw;
        } else if (a - t > 0.001f) {
            const float nh = std::trunc(tw / a);
            offset.Y = (th - nh) * 0.5f;
            th = nh;
        }
    }
    scale.X = tw / sw;
    scale.Y = th / sh;
}

CRectF CRenderer::GetVisibleRect() const {
    CRectF r;
    r.x = m_AspectOffset.X;
    r.y = m_AspectOffset.Y;
    // The offset is taken off twice because the bars are the same on both sides: 1920 - 2 * 240
    // leaves 1440.
    r.width = static_cast<float>(m_Width) - 2.0f * m_AspectOffset.X;
    r.height = static_cast<float>(m_Height) - 2.0f * m_AspectOffset.Y;
    return r;
}

void CRenderer::Refit() {
    // The state stack and the mapping target both hold results of this calculation, so any change
    // to the source size, the screen size or the aspect flag has to come through here, or drawing
    // and mapping drift apart.
    CalcAspect(m_AspectK, m_AspectOffset, m_SourceWidth, m_SourceHeight, m_Width, m_Height, m_KeepAspect);
    m_StateStack->SetScreenTransform(m_AspectK, m_AspectOffset);
    if (m_ScreenMapping) m_ScreenMapping->SetScreenMapping(GetVisibleRect(), m_AspectK);
}

void CRenderer::SetSourceSize(std::uint32_t width, std::uint32_t height) {
    m_SourceWidth = width;
    m_SourceHeight = height;
    Refit();
}

void CRenderer::SetKeepAspect(bool keep) {
    m_KeepAspect = keep;
    Refit();
}

// ---- Device -----------------------------------------------------------------------------------------

bool CRenderer::InitGraphics() {
    IRendererApplication* app = m_Application ? m_Application : &NoApplication();
    // The state stack goes first because it refers to shaders and surfaces that the next lines
    // release. Direct3D 9 refuses to reset a device while resources in its default pool, such as
    // render targets, are still alive.
    m_StateStack->Reset();
    GraphicsFactoryServices()->ReleaseRenderTargets();
    ShadersFactoryServices()->ReleaseShaders(true);
    DeviceWrapper()->Release(true);

    // In a window the real client area decides the size. In fullscreen the requested size stands,
    // as it names the display mode.
    if (!m_IsFullscreen) {
        std::uint32_t w = 0, h = 0;
        if (app->GetClientSize(w, h)) {
            m_Width = w;
            m_Height = h;
        }
    }
    core::CLog::Instance()->LogMessage(
        "renderer", 1,
        "CRenderer::InitGraphics called with m_SourceWidth=%i m_SourceHeight=%i m_Width=%i m_Height=%i "
        "m_IsFullscreen=%i",
        m_SourceWidth, m_SourceHeight, m_Width, m_Height, m_IsFullscreen ? 1 : 0);
    m_DeviceInvalid = true;

    // A failure leaves the device absent or not reset; the next frame start tries again.
    DeviceWrapper()->CreateOrReset(app->GetWindowHandle(), m_Width, m_Height, m_IsFullscreen);

    Refit();
    core::CLog::Instance()->LogMessage("renderer", 1,
                                       "CRenderer::InitGraphics calculated aspect: m_AspectK.X=%f m_AspectK.Y=%f "
                                       "m_AspectOffset.Y=%f m_AspectOffset.X=%f",
                                       m_AspectK.X, m_AspectK.Y, m_AspectOffset.Y, m_AspectOffset.X);
    // Resetting the device puts its render states back to their defaults, so the backend has to
    // set its own again. Without a device there is nothing to set.
    if (DeviceWrapper()->GetDevice()) m_Backend->ResetDeviceStates();
    m_DeviceInvalid = false;
    // The result is true even when no device could be made. BeginFrame therefore tests for the
    // device itself.
    return true;
}

void CRenderer::ReleaseEverything() {
    m_StateStack->Reset();
    GraphicsFactoryServices()->ReleaseTextures();
    ShadersFactoryServices()->ReleaseShaders(false);
    DeviceWrapper()->Release(false);
}

bool CRenderer::SetScreenMode(bool fullscreen, bool trueColor, std::uint32_t width, std::uint32_t height) {
    if (fullscreen == m_IsFullscreen) {
        // A request for the mode already in use must not rebuild the device.
        if (trueColor == m_TrueColor && width == m_Width && height == m_Height) return true;
    } else if (m_RecreateDevice) {
        m_RecreateDevice = false;
        ReleaseEverything();
    }
    m_IsFullscreen = fullscreen;
    m_TrueColor = trueColor;
    m_Width = width;
    m_Height = height;
    return InitGraphics();
}

bool CRenderer::RefreshDisplayModes() {
    m_DisplayModes.clear();
    IDirect3D9* d3d = DeviceWrapper()->GetOrCreateD3D();
    // Without Direct3D the list is simply empty, and the call still counts as done.
    if (!d3d) return true;
    const UINT count = d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        // A mode that cannot be read is left out, so the list can be shorter than count.
        if (d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, i, &mode) < 0) continue;
        m_DisplayModes.push_back({mode.Width, mode.Height, true});
    }
    return true;
}

void CRenderer::ReapplyWindowedMode() {
    if (!m_ReapplyWindowed || m_IsFullscreen) return;
    IRendererApplication* app = m_Application ? m_Application : &NoApplication();
    m_ReapplyWindowed = false;
    m_RecreateDevice = true;
    app->ChangeScreenMode(false, m_PendingTrueColor, app->GetStoredWidth(), app->GetStoredHeight());
}

bool CRenderer::CheckDevice() {
    if (IDirect3DDevice9* device = DeviceWrapper()->GetDevice()) {
        // Tells a device that is lost from one that is ready to be reset. The first skips the
        // frame; the second falls through to the rebuild below with m_DeviceInvalid set.
        const HRESULT hr = device->TestCooperativeLevel();
        if (CD3D9Device::LogIfFailed(hr, "Test cooperative level", 0)) {
            m_DeviceInvalid = true;
            if (hr != D3DERR_DEVICENOTRESET) return false;  // lost: skip frames until it can be reset
        }
    }
    if (m_DeviceInvalid) {
        if (m_ReapplyWindowed && m_IsFullscreen) {
            IRendererApplication* app = m_Application ? m_Application : &NoApplication();
            m_ReapplyWindowed = false;
            m_RecreateDevice = true;
            ReleaseEverything();
            app->ChangeScreenMode(true, m_PendingTrueColor, 0, 0);
        } else {
            InitGraphics();
        }
        return true;
    }
    // Covers the first frame and an earlier failed creation, when there is no device that could
    // have been tested.
    if (!DeviceWrapper()->GetDevice()) InitGraphics();
    return true;
}

bool CRenderer::BeginFrame() {
    // Goes back to the default target before the device check, because that check may run
    // InitGraphics, which releases the render targets.
    m_RenderTarget = nullptr;
    m_Backend->SetRenderTarget(nullptr);
    if (!CheckDevice()) return false;
    if (!DeviceWrapper()->GetDevice()) return false;
    if (!m_Backend->BeginScene()) {
        // Marks the device so that the next frame rebuilds it rather than failing in the same way
        // again.
        m_DeviceInvalid = true;
        return false;
    }
    // Each frame starts from a clean state with the textured shader, so transforms, colours or
    // effects left over from the previous frame do not leak in.
    m_StateStack->Reset();
    m_StateStack->SetShader(ShadersFactoryServices()->GetTexturedShader());
    return true;
}

void CRenderer::ReleaseDeviceResources(bool keepDevice) {
    m_StateStack->Reset();
    // When the device stays, releasing render targets is enough for a reset and ordinary textures
    // are kept. When it goes, the textures made from it have to go too.
    if (keepDevice) {
        GraphicsFactoryServices()->ReleaseRenderTargets();
    } else {
        GraphicsFactoryServices()->ReleaseTextures();
    }
    ShadersFactoryServices()->ReleaseShaders(keepDevice);
    DeviceWrapper()->Release(keepDevice);
}

void CRenderer::Clear(const CColor& color) { m_Backend->Clear(color); }

void CRenderer::Flush() { m_Backend->Flush(); }

// ---- State ------------------------------------------------------------------------------------------

void CRenderer::MultiplyTransform(const misc::CMatrix3x3& m) {
    misc::CMatrix3x3 product;
    // The order of the two matrices matters: a scale followed by a shift differs from the shift
    // followed by the scale. The result goes to a separate matrix, so the current transform is
    // still whole while it is read.
    m.Multiply(product, m_StateStack->GetTransform());
    m_StateStack->SetTransform(product);
}

void CRenderer::SetShaderTexture(const CTexture* texture, std::uint32_t sampler) {
    // There are two samplers, 0 and 1; a higher index is ignored. A null texture empties the slot.
    if (sampler > 1) return;
    m_StateStack->SetShaderTexture(sampler, texture ? texture->GetSurface() : nullptr);
}

void CRenderer::SetRenderTarget(CSurface* surface) {
    if (!surface) {
        m_Backend->SetRenderTarget(nullptr);
    } else if (surface->GetFlags() & CSurface::FlagRenderTarget) {
        m_Backend->SetRenderTarget(surface->GetTexture());
    }
    m_RenderTarget = surface;
}

void CRenderer::ResetRenderState() {
    m_StateStack->Reset();
    m_Backend->ClearWantedShaderAndTexture();
}

// ---- Drawing ----------------------------------------------------------------------------------------

std::uint32_t CRenderer::ModulateColor(const CColor& c) const {
    const CColor& t = m_StateStack->GetColor();
    int r = t.r, g = t.g, b = t.b, a = t.a;
    // Full white leaves the current colour as it is, so the float work is skipped. Otherwise each
    // channel is scaled and truncated: 200 with 128 gives 200 * 128 / 255 = 100.4, stored as 100.
    if (!(c.r >= 255 && c.g >= 255 && c.b >= 255 && c.a >= 255)) {
        r = static_cast<int>(static_cast<float>(t.r) * static_cast<float>(c.r) / 255.0f);
        g = static_cast<int>(static_cast<float>(t.g) * static_cast<float>(c.g) / 255.0f);
        b = static_cast<int>(static_cast<float>(t.b) * static_cast<float>(c.b) / 255.0f);
        a = static_cast<int>(static_cast<float>(t.a) * static_cast<float>(c.a) / 255.0f);
    }
    // Packs the channels as alpha, red, green, blue from the top byte down, the layout of a
    // Direct3D 9 diffuse colour.
    return ClampChannel(a) << 24 | ClampChannel(r) << 16 | ClampChannel(g) << 8 | ClampChannel(b);
}

void CRenderer::BuildRectQuad(CRenderVertex out[6], const CRectF& d, const CTexRect& t, std::uint32_t diffuse) {
    const CRenderVertex tl = Vertex(d.x, d.y, t.tu0, t.tv0, diffuse);
    const CRenderVertex tr = Vertex(d.x + d.width, d.y, t.tu1, t.tv0, diffuse);
    const CRenderVertex bl = Vertex(d.x, d.y + d.height, t.tu0, t.tv1, diffuse);
    const CRenderVertex br = Vertex(d.x + d.width, d.y + d.height, t.tu1, t.tv1, diffuse);
    // Two triangles share the diagonal from top right to bottom left, so those two corners appear
    // twice.
    out[0] = tl;
    out[1] = tr;
    out[2] = bl;
    out[3] = bl;
    out[4] = tr;
    out[5] = br;
}

void CRenderer::BuildCornerQuad(CRenderVertex out[12], const CPoint2f c[4], const CTexRect& t,
                                std::uint32_t diffuse) {
    // Corners must come in the order top left, top right, bottom right, bottom left. Another order
    // twists the picture, since texture coordinates are tied to the index.
    const CRenderVertex tl = Vertex(c[0].X, c[0].Y, t.tu0, t.tv0, diffuse);
    const CRenderVertex tr = Vertex(c[1].X, c[1].Y, t.tu1, t.tv0, diffuse);
    const CRenderVertex br = Vertex(c[2].X, c[2].Y, t.tu1, t.tv1, diffuse);
    const CRenderVertex bl = Vertex(c[3].X, c[3].Y, t.tu0, t.tv1, diffuse);
    // The average of the corners splits the quad into four triangles. With only two, a quad that
    // is not a parallelogram would show a bend in the texture along one diagonal.
    const CRenderVertex centre = Vertex((c[0].X + c[1].X + c[2].X + c[3].X) / 4.0f,
                                        (c[0].Y + c[1].Y + c[2].Y + c[3].Y) / 4.0f, (t.tu0 + t.tu1) / 2.0f,
                                        (t.tv0 + t.tv1) / 2.0f, diffuse);
    const CRenderVertex fan[12] = {centre, tl, bl, centre, tr, tl, centre, br, tr, centre, bl, br};
    std::copy(fan, fan + 12, out);
}

bool CRenderer::Skips(const CTexture* texture, const CColor& color) const {
    // Alpha is a product of both colours, so if either is 0 nothing would show. The surface test
    // here also protects callers that go on to read the texture.
    return !texture || !texture->GetSurface() || color.a <= 0 || m_StateStack->GetColor().a <= 0;
}

void CRenderer::BindTexture(CSurface* surface) {
    std::shared_ptr<CShader> shader = m_StateStack->GetShader();
    // A shader that asks for it gets the size of one texel in texture coordinates: a 256x128
    // surface gives 1/256 and 1/128. The zero tests prevent a division by zero.
    if (shader && shader->WantsTexScale() && surface && surface->GetWidth() && surface->GetHeight()) {
        SetPixelConstantFloat2(shader.get(), "tex_scale", 1.0f / static_cast<float>(surface->GetWidth()),
                               1.0f / static_cast<float>(surface->GetHeight()));
    }
    m_Backend->SetShader(shader.get());
    m_Backend->SetBlendMode(m_StateStack->GetBlendMode());
    m_Backend->SetTexture(0, surface ? surface->GetTexture() : nullptr);
    // The second sampler comes from the state stack, not from the texture being drawn, so an
    // effect can supply an extra image such as a mask.
    CSurface* second = m_StateStack->GetShaderTextures().sampler[1];
    m_Backend->SetTexture(1, second ? second->GetTexture() : nullptr);
}

void CRenderer::UnbindTexture() {
    // Plain colour drawing may use the simple shader instead of the current one. Texture slot 0 is
    // emptied further down, so a fill does not pick up the last drawn texture.
    std::shared_ptr<CShader> shader =
        m_UseSimpleShader ? ShadersFactoryServices()->GetSimpleShader() : m_StateStack->GetShader();
    if (shader) shader->Restore();
    m_Backend->SetShader(shader.get());
    m_Backend->SetBlendMode(m_StateStack->GetBlendMode());
    m_Backend->SetTexture(0, nullptr);
    CSurface* second = m_StateStack->GetShaderTextures().sampler[1];
    m_Backend->SetTexture(1, second ? second->GetTexture() : nullptr);
}

void CRenderer::DrawTextured(const CTexture* texture, const CRenderVertex* vertices, int count) {
    int n = 0;
    const CRenderVertex* out = m_StateStack->TransformAndClip(vertices, count, m_NoClip, n);
    // Fewer than three vertices means everything was clipped away. Leaving before BindTexture
    // avoids state changes for an empty draw.
    if (n < 3) return;
    BindTexture(texture->GetSurface());
    m_Backend->AddVertices(D3DPT_TRIANGLELIST, out, static_cast<std::uint32_t>(n), kRenderVertexFormat,
                           kRenderVertexStride);
}

void CRenderer::DrawTexturedTriangles(const CTexture* texture, const CRenderVertex* vertices, int count) {
    if (texture == nullptr || texture->GetSurface() == nullptr || vertices == nullptr) return;
    // The clip stage takes a bounded number of vertices at a time: whole triangles per chunk.
    constexpr int kChunk = CRenderStateStack::kMaxInputVertices / 3 * 3;
    // Chunk size and remainder are both rounded down to whole triangles, so no triangle is split
    // between two calls. With count 8, six vertices are drawn and the last two are ignored.
    for (int at = 0; at + 3 <= count; at += kChunk) DrawTextured(texture, vertices + at, std::min(kChunk, count - at) / 3 * 3);
}

void CRenderer::AddFillStatistics(const std::string& name, double drawnArea, double textureArea) {
    // The first use of a name creates its entry, and later calls add to it, so the totals run on
    // across calls.
    CFillStatistics& entry = m_FillStatistics[name];
    entry.drawn += drawnArea;
    entry.texture += textureArea;
}

void CRenderer::FillQuad(const CPoint2f& p0, const CPoint2f& p1, const CPoint2f& p2, const CPoint2f& p3,
                         const CColor& color) {
    if (color.a <= 0 || m_StateStack->GetColor().a <= 0) return;
    const std::uint32_t diffuse = ModulateColor(color);
    // The points must run around the edge: the triangles are p0, p1, p2 and p0, p2, p3, sharing
    // the line from p0 to p2.
    const CRenderVertex v[6] = {Vertex(p0.X, p0.Y, 0, 0, diffuse), Vertex(p1.X, p1.Y, 0, 0, diffuse),
                                Vertex(p2.X, p2.Y, 0, 0, diffuse), Vertex(p0.X, p0.Y, 0, 0, diffuse),
                                Vertex(p2.X, p2.Y, 0, 0, diffuse), Vertex(p3.X, p3.Y, 0, 0, diffuse)};
    int n = 0;
    CRenderVertex* out = m_StateStack->TransformAndClip(v, 6, m_NoClip, n);
    if (n < 3) return;
    // Works on the clipped vertices in place and holds them to the screen even when m_NoClip is
    // set. The loop runs to n, not 6, since clipping can change the number of vertices.
    for (int i = 0; i < n; ++i) {
        out[i].x = std::clamp(out[i].x, 0.0f, static_cast<float>(m_Width));
        out[i].y = std::clamp(out[i].y, 0.0f, static_cast<float>(m_Height));
    }
    UnbindTexture();
    m_Backend->AddVertices(D3DPT_TRIANGLELIST, out, static_cast<std::uint32_t>(n), kRenderVertexFormat,
                           kRenderVertexStride);
}

void CRenderer::DrawLine(const CPoint2f& a, const CPoint2f& b, const CColor& color) {
    if (color.a <= 0 || m_StateStack->GetColor().a <= 0) return;
    const std::uint32_t diffuse = ModulateColor(color);
    const CRenderVertex v[2] = {Vertex(a.X, a.Y, 0, 0, diffuse), Vertex(b.X, b.Y, 0, 0, diffuse)};
    int n = 0;
    const CRenderVertex* out = m_StateStack->TransformAndClip(v, 2, m_NoClip, n);
    // A line needs both ends; anything less was clipped away.
    if (n < 2) return;
    UnbindTexture();
    m_Backend->AddVertices(D3DPT_LINELIST, out, static_cast<std::uint32_t>(n), kRenderVertexFormat,
                           kRenderVertexStride);
}

void CRenderer::DrawRect(const CRectF& r, const CColor& color) {
    const CPoint2f tl(r.x, r.y), tr(r.x + r.width, r.y), br(r.x + r.width, r.y + r.height), bl(r.x, r.y + r.height);
    // Direct3D leaves out the last pixel of a line. Each corner starts exactly one of these lines
    // and ends another, so it is drawn once and a translucent frame has no darker or missing
    // corners.
    DrawLine(tl, bl, color);
    DrawLine(tr, tl, color);
    DrawLine(br, tr, color);
    DrawLine(bl, br, color);
}

void CRenderer::DrawTextureRect(const CTexture* texture, const CRectF& dest, const CTexRect& tex,
                                const CColor& color) {
    if (Skips(texture, color)) return;
    CRenderVertex v[6];
    BuildRectQuad(v, dest, tex, ModulateColor(color));
    DrawTextured(texture, v, 6);
}

namespace {

CTexRect PartRect(const CTexture* texture, std::int16_t sx, std::int16_t sy, std::int16_t sw, std::int16_t sh) {
    const CSurface* s = texture->GetSurface();
    // A missing surface or a zero side divides by 1 instead of 0.
    const float W = s && s->GetWidth() ? static_cast<float>(s->GetWidth()) : 1.0f;
    const float H = s && s->GetHeight() ? static_cast<float>(s->GetHeight()) : 1.0f;
    CTexRect t;
    // Turns pixels into texture coordinates: sx = 64 and sw = 32 on a 256 wide surface give 0.25
    // to 0.375. The sum sx + sw is computed as int, so it cannot overflow the 16-bit range.
    t.tu0 = static_cast<float>(sx) / W;
    t.tu1 = static_cast<float>(sx + sw) / W;
    t.tv0 = static_cast<float>(sy) / H;
    t.tv1 = static_cast<float>(sy + sh) / H;
    return t;
}

}  // namespace

void CRenderer::DrawTexturePart(const CTexture* texture, const CRectF& dest, std::int16_t sx, std::int16_t sy,
                                std::int16_t sw, std::int16_t sh, const CColor& color) {
    if (Skips(texture, color)) return;
    // A zero width or height means the whole region of the texture, not an empty part.
    const CTexRect t = (sw == 0 || sh == 0) ? texture->GetOwnRegion() : PartRect(texture, sx, sy, sw, sh);
    DrawTextureRect(texture, dest, t, color);
}

void CRenderer::DrawTextureFrame(const CTexture* texture, const CRectF& dest, std::uint32_t frame,
                                 const CColor& color) {
    if (Skips(texture, color)) return;
    CRectF place = dest;
    // Frames that declare their own size sit inside the frame box at their draw offset.
    if (texture->GetAnimDesc() && texture->GetAnimDesc()->HasFrameSizes()) {
        // The offset's x and y are in destination units, while its width and height are fractions
        // of the box: a width of 0.5 in a box 200 wide draws 100.
        const CRectF o = texture->GetFrameDrawOffset(frame, dest.width, dest.height);
        place = CRectF{dest.x + o.x, dest.y + o.y, dest.width * o.width, dest.height * o.height};
    }
    DrawTextureRect(texture, place, texture->GetFrameRect(frame), color);
}

void CRenderer::DrawTextureAt(const CTexture* texture, float x, float y, std::uint32_t frame, const CColor& color) {
    if (Skips(texture, color)) return;
    // The size comes from the texture, not from the frame, so every frame is drawn equally large.
    const CPoint2f size = texture->GetInitialSize();
    DrawTextureRect(texture, CRectF{x, y, size.X, size.Y}, texture->GetFrameRect(frame), color);
}

void CRenderer::DrawTextureQuad(const CTexture* texture, const CPoint2f corners[4], const CTexRect& tex,
                                const CColor& color) {
    if (Skips(texture, color)) return;
    // Twelve vertices: the four triangles that BuildCornerQuad makes around the centre.
    CRenderVertex v[12];
    BuildCornerQuad(v, corners, tex, ModulateColor(color));
    DrawTextured(texture, v, 12);
}

void CRenderer::DrawTextureQuadFrame(const CTexture* texture, const CPoint2f corners[4], std::uint32_t frame,
                                     const CColor& color) {
    if (Skips(texture, color)) return;
    DrawTextureQuad(texture, corners, texture->GetFrameRect(frame), color);
}

void CRenderer::DrawTextureNineSlice(const CTexture* texture, const CRectF& dest, const CTexRect& tex,
                                     const CColor& color) {
    if (Skips(texture, color)) return;
    const CTexRect own = texture->GetOwnRegion();
    const CPoint2f size = texture->GetInitialSize();
    const float ownW = own.tu1 - own.tu0;
    const float ownH = own.tv1 - own.tv0;
    // The texture's own region is the divisor below, so an empty one has to leave first.
    if (ownW == 0.0f || ownH == 0.0f) return;
    // The natural size of the chosen part: if the own region spans 0 to 0.5 for 60 pixels, a part
    // from 0 to 0.25 is 30 wide. A mirrored or empty part gives a size at or below 0 and draws
    // nothing.
    const float fw = size.X * (tex.tu1 - tex.tu0) / ownW;
    const float fh = size.Y * (tex.tv1 - tex.tv0) / ownH;
    if (fw <= 0.0f || fh <= 0.0f) return;
    const float w = dest.width, h = dest.height;
    // The pieces are not shrunk, so a destination smaller than the part in either direction gets
    // one stretched quad, and so does an exact fit.
    if (fw > w || fh > h || (fw == w && fh == h)) {
        DrawTextureRect(texture, dest, tex, color);
        return;
    }

    struct Span {
        float pos, size, t0, t1;
    };
    // Pieces of one direction: start, n middles, a remainder of at least 1, end.
    auto cut = [](float start, float length, float tile, float t0, float t1, Span* out) {
        // The texture part is cut into equal thirds: the first and last are the borders and the
        // middle one is repeated.
        const float a1 = t0 + (t1 - t0) / 3.0f;
        const float a2 = t0 + 2.0f * (t1 - t0) / 3.0f;
        int n = 0;
        float at = start;
        out[n++] = {at, tile, t0, a1};
        at += tile;
        // Whole middles that fit between the two borders. For length 105 and tile 10 that is
        // floor(8.5) = 8, and the rest below is 105 - 100 = 5.
        const int k = static_cast<int>(std::floor((length - 2.0f * tile) / tile));
        for (int i = 0; i < k; ++i) {
            out[n++] = {at, tile, a1, a2};
            at += tile;
        }
        const float rest = length - static_cast<float>(k + 2) * tile;
        if (rest >= 1.0f) {
            // Shows only a matching share of the middle third, so the pattern is cut off and not
            // squeezed: a rest of 5 with tile 10 takes its first half.
            out[n++] = {at, rest, a1, a1 + (rest / tile) * (a2 - a1)};
            at += rest;
        }
        out[n++] = {at, tile, a2, t1};
        return n;
    };
    const float cw = fw / 3.0f, ch = fh / 3.0f;
    // Pieces are their natural size; more than this many would be a destination far
    // larger than any screen.
    constexpr int kMaxPieces = 4096;
    if (w / cw > kMaxPieces || h / ch > kMaxPieces) return;
    // The number of pieces is at most about length / tile + 1, so 4 extra slots leave room for
    // rounding. The limit above must come first, as it bounds these allocations.
    std::vector<Span> columns(static_cast<std::size_t>(w / cw) + 4), rows(static_cast<std::size_t>(h / ch) + 4);
    const int nc = cut(dest.x, w, cw, tex.tu0, tex.tu1, columns.data());
    const int nr = cut(dest.y, h, ch, tex.tv0, tex.tv1, rows.data());
    // Every column meets every row, so corners keep their size, edges repeat in one direction and
    // the centre repeats in both.
    for (int r = 0; r < nr; ++r) {
        for (int c = 0; c < nc; ++c) {
            const CTexRect piece{columns[c].t0, rows[r].t0, columns[c].t1, rows[r].t1};
            DrawTextureRect(texture, CRectF{columns[c].pos, rows[r].pos, columns[c].size, rows[r].size}, piece, color);
        }
    }
}

void CRenderer::DrawTexturePartNineSlice(const CTexture* texture, const CRectF& dest, std::int16_t sx, std::int16_t sy,
                                         std::int16_t sw, std::int16_t sh, const CColor& color) {
    if (Skips(texture, color)) return;
    // Unlike DrawTexturePart, a zero sw or sh does not select the whole texture: the part is empty
    // and nothing is drawn.
    DrawTextureNineSlice(texture, dest, PartRect(texture, sx, sy, sw, sh), color);
}

void CRenderer::DrawTextureFrameNineSlice(const CTexture* texture, const CRectF& dest, std::uint32_t frame,
                                          const CColor& color) {
    if (Skips(texture, color)) return;
    DrawTextureNineSlice(texture, dest, texture->GetFrameRect(frame), color);
}

}  // namespace mwk::graphics
