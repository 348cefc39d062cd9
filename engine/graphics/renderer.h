// The one object through which everything visible is drawn. It fits the game's logical
// resolution (the source size) into the back buffer, with letterbox bars when the aspect
// is kept; owns the state stacks and the Direct3D back end and drives the device through
// creation, reset and loss; and offers the draw calls, all modulated by the current
// colour, transformed by the current transform, clipped by the current clip polygon and
// batched by the back end.
#pragma once

#include "engine/core/math.h"
#include "engine/graphics/d3d9renderer.h"
#include "engine/graphics/renderstatestack.h"
#include "engine/graphics/texture.h"

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mwk::graphics {

class CFont;
class CShader;
class CSurface;
class CTextRender;

// What one name (a particle system's id) drew: the sum of drawn areas and of texture areas, in
// square pixels.
struct CFillStatistics {
    double drawn = 0.0;
    double texture = 0.0;
};

struct CDisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool listed = true;
};

// What the renderer asks of the application and its window.
class IRendererApplication {
public:
    virtual ~IRendererApplication() = default;
    virtual HWND GetWindowHandle() = 0;
    // The window's client size; false when there is no window.
    virtual bool GetClientSize(std::uint32_t& width, std::uint32_t& height) = 0;
    // Changes the screen mode (0 x 0 full-screen: the desktop size).
    virtual void ChangeScreenMode(bool fullscreen, bool trueColor, std::uint32_t width, std::uint32_t height) = 0;
    // The windowed size the application keeps.
    virtual std::uint32_t GetStoredWidth() = 0;
    virtual std::uint32_t GetStoredHeight() = 0;
};

// Where the visible game rectangle and the scale go after every fit (the GUI root maps
// mouse positions with them).
class IScreenMappingTarget {
public:
    virtual ~IScreenMappingTarget() = default;
    virtual void SetScreenMapping(const misc::CRectF& visible, const misc::CPoint2f& scale) = 0;
};

class CRenderer {
public:
    CRenderer();
    ~CRenderer();
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    // Not owned; null goes back to doing nothing.
    void SetApplication(IRendererApplication* application);
    void SetScreenMappingTarget(IScreenMappingTarget* target);

    // ---- Screen and device ----
    bool InitGraphics();
    bool SetScreenMode(bool fullscreen, bool trueColor, std::uint32_t width, std::uint32_t height);
    void SetSourceSize(std::uint32_t width, std::uint32_t height);
    void SetKeepAspect(bool keep);
    static void CalcAspect(misc::CPoint2f& scale, misc::CPoint2f& offset, std::uint32_t sourceWidth,
                           std::uint32_t sourceHeight, std::uint32_t targetWidth, std::uint32_t targetHeight,
                           bool keepAspect);
    misc::CRectF GetVisibleRect() const;
    const misc::CPoint2f* GetAspectK() const { return &m_AspectK; }
    const misc::CPoint2f& GetAspectOffset() const { return m_AspectOffset; }
    bool RefreshDisplayModes();
    const std::vector<CDisplayMode>& GetDisplayModes() const { return m_DisplayModes; }
    void ReapplyWindowedMode();
    bool CheckDevice();
    bool BeginFrame();
    void ReleaseDeviceResources(bool keepDevice);
    void Clear(const misc::CColor& color);
    void Flush();
    CD3D9Renderer* GetBackend() { return m_Backend.get(); }

    std::uint32_t GetWidth() const { return m_Width; }
    std::uint32_t GetHeight() const { return m_Height; }
    std::uint32_t GetSourceWidth() const { return m_SourceWidth; }
    std::uint32_t GetSourceHeight() const { return m_SourceHeight; }
    bool IsFullscreen() const { return m_IsFullscreen; }
    bool IsDeviceInvalid() const { return m_DeviceInvalid; }
    bool GetKeepAspect() const { return m_KeepAspect; }
    // Set by the window procedure on a settings or display change while windowed.
    void RequestWindowedReapply(bool trueColor) {
        m_ReapplyWindowed = true;
        m_PendingTrueColor = trueColor;
    }
    bool IsWindowedReapplyPending() const { return m_ReapplyWindowed; }
    bool IsRecreateDevicePending() const { return m_RecreateDevice; }
    bool GetTrueColor() const { return m_TrueColor; }
    void SetUseSimpleShader(bool use) { m_UseSimpleShader = use; }
    CRenderStateStack* GetStateStack() { return m_StateStack.get(); }

    // ---- State ----
    // False when the stacks are full (logged): the caller must not pop then.
    bool PushState() { return m_StateStack->Push(); }
    void PopState() { m_StateStack->Pop(); }
    void PushTransform() { m_StateStack->PushTransform(); }
    void PopTransform() { m_StateStack->PopTransform(); }
    void SetTransform(const misc::CMatrix3x3& m) { m_StateStack->SetTransform(m); }
    // top := m x top, so m applies first.
    void MultiplyTransform(const misc::CMatrix3x3& m);
    const misc::CMatrix3x3& GetTransform() const { return m_StateStack->GetTransform(); }
    const misc::CMatrix3x3& GetScreenTransform() const { return m_StateStack->GetScreenTransform(); }
    void PushColor() { m_StateStack->PushColor(); }
    void PopColor() { m_StateStack->PopColor(); }
    void SetColor(const misc::CColor& c) { m_StateStack->SetColor(c); }
    const misc::CColor& GetColor() const { return m_StateStack->GetColor(); }
    void PushBlendMode() { m_StateStack->PushBlendMode(); }
    void PopBlendMode() { m_StateStack->PopBlendMode(); }
    void SetBlendMode(EBlendMode mode) { m_StateStack->SetBlendMode(mode); }
    void PushShader() { m_StateStack->PushShader(); }
    void PopShader() { m_StateStack->PopShader(); }
    void SetShader(std::shared_ptr<CShader> shader) { m_StateStack->SetShader(std::move(shader)); }
    void SetShaderTexture(const CTexture* texture, std::uint32_t sampler);
    void ClipToQuad(const misc::CPoint2f corners[4]) { m_StateStack->ClipToQuad(corners); }
    void SetRenderTarget(CSurface* surface);
    CSurface* GetRenderTarget() const { return m_RenderTarget; }
    void ResetRenderState();

    // ---- Drawing ----
    void FillQuad(const misc::CPoint2f& p0, const misc::CPoint2f& p1, const misc::CPoint2f& p2,
                  const misc::CPoint2f& p3, const misc::CColor& color);
    void DrawLine(const misc::CPoint2f& a, const misc::CPoint2f& b, const misc::CColor& color);
    void DrawRect(const misc::CRectF& rect, const misc::CColor& color);
    void DrawTextureRect(const CTexture* texture, const misc::CRectF& dest, const CTexRect& tex,
                         const misc::CColor& color);
    // Source rectangle in texels of the surface; w or h of 0 takes the texture's own region.
    void DrawTexturePart(const CTexture* texture, const misc::CRectF& dest, std::int16_t sx, std::int16_t sy,
                         std::int16_t sw, std::int16_t sh, const misc::CColor& color);
    void DrawTextureFrame(const CTexture* texture, const misc::CRectF& dest, std::uint32_t frame,
                          const misc::CColor& color);
    void DrawTextureAt(const CTexture* texture, float x, float y, std::uint32_t frame, const misc::CColor& color);

    // Text through the owned text renderer: the arguments after the text go to its RenderText
    // unchanged (rectangle {x, y, w, h}, flags, length, colours, selection range).
    bool DrawText(const CFont* font, const wchar_t* text, const std::int32_t rect[4], std::uint32_t flags,
                  std::int32_t length, const misc::CColor* textColor, const misc::CColor* lineBackColor,
                  const misc::CColor* selTextColor, const misc::CColor* selBackColor, std::int32_t selFirst,
                  std::int32_t selLast);
    bool DrawText(const CFont* font, const std::wstring& text, const std::int32_t rect[4], std::uint32_t flags,
                  std::int32_t length, const misc::CColor* textColor, const misc::CColor* lineBackColor,
                  const misc::CColor* selTextColor, const misc::CColor* selBackColor, std::int32_t selFirst,
                  std::int32_t selLast) {
        return DrawText(font, text.c_str(), rect, flags, length, textColor, lineBackColor, selTextColor,
                        selBackColor, selFirst, selLast);
    }
    // Text placed in a 1000 x 1000 box by its alignments: horizontal 0 centre, 1 right, else
    // left; vertical 0 centre, 1 bottom, else top. Nothing without a font or text.
    void DrawTextAt(const CFont* font, const std::wstring& text, float x, float y, std::int32_t hAlign,
                    std::int32_t vAlign, const misc::CColor* textColor, const misc::CColor* lineBackColor);
    CTextRender* GetTextRender() { return m_TextRender.get(); }
    // Corners top-left, top-right, bottom-right, bottom-left.
    void DrawTextureQuad(const CTexture* texture, const misc::CPoint2f corners[4], const CTexRect& tex,
                         const misc::CColor& color);
    void DrawTextureQuadFrame(const CTexture* texture, const misc::CPoint2f corners[4], std::uint32_t frame,
                              const misc::CColor& color);
    void DrawTextureNineSlice(const CTexture* texture, const misc::CRectF& dest, const CTexRect& tex,
                              const misc::CColor& color);
    void DrawTexturePartNineSlice(const CTexture* texture, const misc::CRectF& dest, std::int16_t sx, std::int16_t sy,
                                  std::int16_t sw, std::int16_t sh, const misc::CColor& color);
    void DrawTextureFrameNineSlice(const CTexture* texture, const misc::CRectF& dest, std::uint32_t frame,
                                   const misc::CColor& color);
    // Textured triangles (`count` a multiple of 3, colours final) through the current transform
    // and clip polygon; they join the current batch, which a change of blend mode, texture or
    // shader ends. Nothing without a texture.
    void DrawTexturedTriangles(const CTexture* texture, const CRenderVertex* vertices, int count);
    // Fill statistics per name; callers add to them while the game description's "debug" is 2 or more.
    void AddFillStatistics(const std::string& name, double drawnArea, double textureArea);
    const std::map<std::string, CFillStatistics>& GetFillStatistics() const { return m_FillStatistics; }
    void ClearFillStatistics() { m_FillStatistics.clear(); }

    // The top colour times an argument colour, packed A<<24 | R<<16 | G<<8 | B.
    std::uint32_t ModulateColor(const misc::CColor& color) const;
    // Two triangles TL, TR, BL, BL, TR, BR.
    static void BuildRectQuad(CRenderVertex out[6], const misc::CRectF& dest, const CTexRect& tex,
                              std::uint32_t diffuse);
    // Four triangles fanned around the centre of the corners.
    static void BuildCornerQuad(CRenderVertex out[12], const misc::CPoint2f corners[4], const CTexRect& tex,
                                std::uint32_t diffuse);

    // The render pipeline control draws into its own target without the clip polygon.
    bool m_NoClip = false;

private:
    void Refit();
    void ReleaseEverything();
    bool Skips(const CTexture* texture, const misc::CColor& color) const;
    void DrawTextured(const CTexture* texture, const CRenderVertex* vertices, int count);
    void BindTexture(CSurface* surface);
    void UnbindTexture();

    bool m_KeepAspect = true;
    bool m_IsFullscreen = false;
    std::uint32_t m_Width = 0;
    std::uint32_t m_Height = 0;
    bool m_TrueColor = false;
    std::vector<CDisplayMode> m_DisplayModes;
    std::unique_ptr<CRenderStateStack> m_StateStack;
    std::unique_ptr<CTextRender> m_TextRender;
    std::map<std::string, CFillStatistics> m_FillStatistics;
    std::unique_ptr<CD3D9Renderer> m_Backend;
    bool m_DeviceInvalid = false;
    std::uint32_t m_SourceWidth = 0;
    std::uint32_t m_SourceHeight = 0;
    misc::CPoint2f m_AspectK{1.0f, 1.0f};
    misc::CPoint2f m_AspectOffset{0.0f, 0.0f};
    bool m_ReapplyWindowed = false;
    bool m_RecreateDevice = false;
    bool m_PendingTrueColor = false;
    bool m_UseSimpleShader = true;
    CSurface* m_RenderTarget = nullptr;
    IRendererApplication* m_Application = nullptr;
    IScreenMappingTarget* m_ScreenMapping = nullptr;
};

}  // namespace mwk::graphics
