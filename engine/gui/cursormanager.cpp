/*
 * Keeps a table of cursors looked up by number and shows the current one either through the system
 * or as a picture drawn by the renderer. SetCursor and SetMousePos only record what is wanted;
 * Apply looks up the entry and selects its picture, and DrawOn paints the picture last selected.
 * Pictures are loaded on demand and can be released and loaded again without losing the table.
 */
#include "engine/gui/cursormanager.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/guienvironment.h"
#include "engine/res/graphicsfactory.h"

#include <algorithm>
#include <cmath>

namespace mwk::gui {

namespace {

struct CDefault {
    std::int32_t id;
    const char* image;
    std::int32_t system;
};
constexpr CDefault kDefaults[] = {
    {100, "gui_cursors_pointer", 32512},
    {101, "gui_cursors_hand", 32649},
    {102, "gui_cursors_text", 32513},
    {103, "gui_cursors_hourglass", 32514},
};

}  // namespace

CCursorManager& CCursorManager::Instance() {
    // Built once, on first use. The object is not deleted here, so it stays usable while other
    // statics are being destroyed.
    static CCursorManager* manager = [] {
        auto* m = new CCursorManager();
        m->LoadDefaults();
        m->LoadImages(false);
        return m;
    }();
    return *manager;
}

CCursorManager::CCursorManager() = default;

void CCursorManager::LoadDefaults() {
    for (const CDefault& d : kDefaults) {
        // m_LastIndex is the last used slot, negative while the table is empty. Defaults that no
        // longer fit are dropped silently.
        if (m_LastIndex + 1 >= static_cast<std::int32_t>(m_Entries.size())) return;
        CCursorEntry& e = m_Entries[static_cast<std::size_t>(++m_LastIndex)];
        e.Id = d.id;
        e.ImageId = CFixedString88(d.image);
        e.SystemCursor = d.system;
    }
}

void CCursorManager::LoadImages(bool reload) {
    if (m_LastIndex < 0) LoadDefaults();
    for (std::int32_t i = 0; i <= m_LastIndex; ++i) {
        CCursorEntry& e = m_Entries[static_cast<std::size_t>(i)];
        if (e.Loaded && !reload) continue;
        e.Image = std::make_unique<graphics::CImage>(e.ImageId);
        if (graphics::CTexture* t = e.Image->GetTexture()) {
            // Moves the picture back by half its size so that its centre falls on the drawing
            // position: a 32 by 32 texture is shifted by (-16, -16).
            e.Image->SetTransform(misc::CMatrix3x3::Translation(-0.5f * static_cast<float>(t->GetWidth()),
                                                                -0.5f * static_cast<float>(t->GetHeight())));
        }
        e.SystemImage = std::make_unique<graphics::CImage>(e.SystemImageId);
        // The companion texture is found by name, "gui_cursors_hand_acc" for "gui_cursors_hand",
        // and stays null without a graphics factory.
        std::string acc = e.ImageId.Str();
        acc += "_acc";
        res::CGraphicsFactory* factory = res::CGraphicsFactory::GetInstance();
        e.AccTexture = factory ? factory->GetImage(CFixedString88(acc.c_str())) : nullptr;
        e.Loaded = 1;
    }
    m_Loaded = 1;
}

void CCursorManager::EnsureLoaded() {
    if (!m_Loaded) LoadImages(false);
}

// The number is not checked here. Apply does nothing for one that is not in the table, so the
// earlier cursor stays.
std::int32_t CCursorManager::SetCursor(std::int32_t number) {
    EnsureLoaded();
    m_Current = number;
    return number;
}

// Each reported position resets the cursor to the pointer, except during the hourglass. Code that
// wants another cursor must therefore call SetCursor again after every move.
void CCursorManager::SetMousePos(CPoint2i p) {
    if (m_Current != CURSOR_HOURGLASS) {
        EnsureLoaded();
        m_Current = CURSOR_POINTER;
    }
    m_MousePos = p;
}

void CCursorManager::SetDrawnMode(bool drawn) {
    const std::uint8_t mode = drawn ? 1 : 0;
    // A change of mode invalidates the applied number, as what was applied belonged to the other
    // mode.
    if (mode != m_DrawnMode) m_Applied = -1;
    m_DrawnMode = mode;
    EnsureLoaded();
}

const CCursorManager::CCursorEntry* CCursorManager::FindEntry(std::int32_t number) const {
    for (std::int32_t i = 0; i <= m_LastIndex; ++i) {
        if (m_Entries[static_cast<std::size_t>(i)].Id == number) return &m_Entries[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

void CCursorManager::ReleaseImages() {
    for (CCursorEntry& e : m_Entries) {
        e.Image.reset();
        e.SystemImage.reset();
        e.AccTexture = nullptr;
        e.Loaded = 0;
    }
    // These point into pictures owned by the entries, so they must be cleared with them. DrawOn
    // then paints nothing until Apply selects a picture again.
    m_DrawnImage = nullptr;
    m_SystemImage = nullptr;
    m_Loaded = 0;
    m_Applied = -1;
}

void CCursorManager::Apply() {
    if (m_LastIndex < 0) return;
    EnsureLoaded();
    const CCursorEntry* e = FindEntry(m_Current);
    if (!e) return;
    CGuiEnvironment& env = CGuiEnvironment::Get();
    core::CSystemIntegration* system = env.GetSystemIntegration();
    if (!m_DrawnMode) {
        if (system) {
            core::CCursorInfo info;
            info.m_SystemCursor = e->SystemCursor;
            info.m_Name = e->CursorFile;
            system->SetCursorInfo(info, true);
        }
        m_SystemImage = e->SystemImage.get();
    } else if (env.IsApplicationActive()) {
        // The system cursor is hidden only while the application is active, since the drawn
        // picture replaces it.
        if (system) system->ShowCursor(false);
        m_DrawnImage = e->Image.get();
    }
    m_Applied = m_Current;
}

void CCursorManager::Draw(core::IAppRenderer& renderer) {
    if (auto* app = dynamic_cast<graphics::CApplicationRenderer*>(&renderer)) DrawOn(app->GetRenderer());
}

void CCursorManager::DrawOn(graphics::CRenderer& renderer) {
    if (m_DrawnMode) {
        if (!m_DrawnImage || !m_DrawnImage->GetTexture()) return;
        core::CSystemIntegration* system = CGuiEnvironment::Get().GetSystemIntegration();
        if (!system) return;
        core::CIntPoint p;
        system->GetCursorPos(p);
        system->ScreenToClient(p);
        const misc::CRectF r = renderer.GetVisibleRect();
        const misc::CPoint2f k = *renderer.GetAspectK();
        float px = static_cast<float>(p.x), py = static_cast<float>(p.y);
        const bool outside = px < r.x || px > r.x + r.width || py < r.y || py > r.y + r.height;
        // In a window, a mouse outside the visible area gets no picture; in fullscreen the
        // position is clamped to the edge instead.
        if (outside && !renderer.IsFullscreen()) return;
        px = std::clamp(px, r.x, r.x + r.width);
        py = std::clamp(py, r.y, r.y + r.height);
        // Converts from client pixels to the renderer's units: with px 410, a left edge of 10 and
        // a factor of 2, x is 200.
        const float x = std::trunc((std::trunc(px) - std::trunc(r.x)) / k.X);
        const float y = std::trunc((std::trunc(py) - std::trunc(r.y)) / k.Y);
        graphics::CTexture* t = m_DrawnImage->GetTexture();
        m_DrawnImage->DrawInRect(&renderer, misc::CRectF{x, y, static_cast<float>(t->GetWidth()),
                                                         static_cast<float>(t->GetHeight())});
        return;
    }
    if (!m_SystemImage || !m_SystemImage->GetTexture()) return;
    graphics::CTexture* t = m_SystemImage->GetTexture();
    // Uses the position recorded by SetMousePos and sets the picture 9 units right of and below
    // it, so a mouse at (100, 50) gives (109, 59).
    m_SystemImage->DrawInRect(&renderer,
                              misc::CRectF{static_cast<float>(m_MousePos.x + 9), static_cast<float>(m_MousePos.y + 9),
                                           static_cast<float>(t->GetWidth()), static_cast<float>(t->GetHeight())});
}

}  // namespace mwk::gui
