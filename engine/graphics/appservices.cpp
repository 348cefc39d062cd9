/*
 * Carries calls both ways between the application object and the renderer front end. Calls from
 * the application are converted to the renderer's types and forwarded to the owned CRenderer, its
 * back end or the device singleton. In return the renderer asks this object about its window and
 * size, and those calls look up the current application each time, so they must cope with there
 * being none.
 */
#include "engine/graphics/appservices.h"

#include "engine/core/application.h"
#include "engine/graphics/d3d9device.h"

namespace mwk::graphics {

namespace {

core::CApplication* app() { return core::CApplication::GetCurrent(); }

// Null when there is no current application, so callers test the result before using it.
core::CSystemIntegration* integration() {
    core::CApplication* a = app();
    return a ? a->GetSystemIntegration() : nullptr;
}

}  // namespace

CApplicationRenderer::CApplicationRenderer() {
    m_Renderer.SetApplication(this);
    m_Renderer.SetSourceSize(1024, 768);
}

// Undoes the constructor's registration while m_Renderer is still alive, as members are destroyed
// after this body.
CApplicationRenderer::~CApplicationRenderer() { m_Renderer.SetApplication(nullptr); }

void CApplicationRenderer::RefreshDisplayModes() { m_Renderer.RefreshDisplayModes(); }

std::vector<core::CDisplayMode> CApplicationRenderer::GetDisplayModes() const {
    std::vector<core::CDisplayMode> modes;
    for (const CDisplayMode& m : m_Renderer.GetDisplayModes())
        modes.push_back({static_cast<std::int32_t>(m.width), static_cast<std::int32_t>(m.height), true});
    return modes;
}

void CApplicationRenderer::Present() {
    // The back end pointer can be null, in which case the call does nothing.
    if (CD3D9Renderer* backend = m_Renderer.GetBackend()) backend->Present();
}

bool CApplicationRenderer::CreateOrResetWindowed(std::int32_t width, std::int32_t height) {
    // Checked before the casts, since -1 would become 4294967295 as an unsigned size.
    if (width <= 0 || height <= 0) return false;
    return CD3D9Device::Instance()->CreateOrReset(GetWindowHandle(), static_cast<std::uint32_t>(width),
                                                  static_cast<std::uint32_t>(height), false);
}

bool CApplicationRenderer::SetScreenMode(bool fullscreen, bool trueColor, std::int32_t width, std::int32_t height) {
    // Unlike CreateOrResetWindowed, this lets zero sizes through to the renderer.
    if (width < 0 || height < 0) return false;
    return m_Renderer.SetScreenMode(fullscreen, trueColor, static_cast<std::uint32_t>(width),
                                    static_cast<std::uint32_t>(height));
}

// Corners go round the rectangle: x 10, y 20, width 30, height 40 gives (10,20), (40,20), (40,60),
// (10,60).
void CApplicationRenderer::FillRect(float x, float y, float width, float height, const misc::CColor& color) {
    m_Renderer.FillQuad(misc::CPoint2f(x, y), misc::CPoint2f(x + width, y), misc::CPoint2f(x + width, y + height),
                        misc::CPoint2f(x, y + height), color);
}

HWND CApplicationRenderer::GetWindowHandle() {
    core::CSystemIntegration* si = integration();
    return si ? si->GetWindowHandle() : nullptr;
}

// Returns false with both outputs untouched when there is no window; a negative extent is reported
// as 0.
bool CApplicationRenderer::GetClientSize(std::uint32_t& width, std::uint32_t& height) {
    core::CSystemIntegration* si = integration();
    if (!si || !si->GetWindowHandle()) return false;
    core::CIntRect r;
    si->GetClientRect(r);
    width = static_cast<std::uint32_t>(r.width < 0 ? 0 : r.width);
    height = static_cast<std::uint32_t>(r.height < 0 ? 0 : r.height);
    return true;
}

void CApplicationRenderer::ChangeScreenMode(bool fullscreen, bool trueColor, std::uint32_t width,
                                            std::uint32_t height) {
    if (core::CApplication* a = app())
        a->ChangeScreenMode(fullscreen, trueColor, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
}

std::uint32_t CApplicationRenderer::GetStoredWidth() {
    // The zeros remain as the answer when there is no application.
    std::int32_t w = 0, h = 0;
    if (core::CApplication* a = app()) a->GetSize(w, h);
    return static_cast<std::uint32_t>(w < 0 ? 0 : w);
}

std::uint32_t CApplicationRenderer::GetStoredHeight() {
    std::int32_t w = 0, h = 0;
    if (core::CApplication* a = app()) a->GetSize(w, h);
    return static_cast<std::uint32_t>(h < 0 ? 0 : h);
}

std::unique_ptr<core::IAppRenderer> CGraphicsEngineServices::CreateRenderer() {
    return std::make_unique<CApplicationRenderer>();
}

}  // namespace mwk::graphics
