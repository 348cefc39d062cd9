/*
 * Turns a new screen size into a design size for the renderer, then lays the open windows out
 * again. SetScreenMode asks the application for the change, and the two hooks share the work
 * around it: a windowed mode is handled before the change, full screen after it. Both go through
 * Apply, which updates the switcher first, so that the windows are laid out for the new design
 * size and not the old one. The switcher remembers the last screen, and later design size queries
 * are answered from it.
 */
#include "src/game/base/screenmode.h"

#include "engine/core/application.h"
#include "engine/core/gamedescription.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/basewidget.h"
#include "src/game/base/debugtrace.h"
#include "src/game/base/relayoutable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game {

namespace {

// 5:4 monitors to the widest 21:9 ones (3440 x 1440 is 2.39); beyond, the renderer letterboxes.
constexpr float kMinAspect = 5.0f / 4.0f;
constexpr float kMaxAspect = 12.0f / 5.0f;
constexpr std::size_t kMaxChain = 1000;

// A height of zero or less counts as 1, so there is no division by zero.
float AspectOf(std::int32_t width, std::int32_t height) {
    return static_cast<float>(width) / static_cast<float>(std::max(height, 1));
}

}  // namespace

// The base mode has to stay first: front() supplies the height of every design size and stands in
// for an unusable screen size.
CResolutionSwitcher::CResolutionSwitcher(ScreenSize base)
    : m_Modes{base, {1280, 800}, {1024, 768}, {800, 480}, {960, 640}, {1136, 640}, {1920, 1080}} {}

ScreenSize CResolutionSwitcher::DesignSizeFor(ScreenSize screen) const {
    if (screen.width <= 0 || screen.height <= 0) screen = m_Modes.front();
    const float aspect = std::clamp(AspectOf(screen.width, screen.height), kMinAspect, kMaxAspect);
    // Rounded, not cut: a design a unit narrower than the screen's aspect is letterboxed.
    const std::int32_t height = 2 * m_Modes.front().height;
    // With the base 1366 x 768 the height is 1536. A 1920 x 1080 screen gives 1536 * 1.7778 =
    // 2730.67, so 2731 wide; 3840 x 1080 (3.56) is held at 2.4 and gives 3686.
    return ScreenSize{static_cast<std::int32_t>(std::lround(static_cast<float>(height) * aspect)), height};
}

ScreenSize CResolutionSwitcher::GetDesignSize(std::size_t mode) const {
    // An index past the end takes the last mode of the table.
    return DesignSizeFor(m_Modes[std::min(mode, m_Modes.size() - 1)]);
}

ScreenSize CResolutionSwitcher::GetDesignSize() const {
    // Until a first screen has been reported m_Screen is 0 x 0, and the current table mode answers
    // instead.
    return m_Screen.width > 0 && m_Screen.height > 0 ? DesignSizeFor(m_Screen) : GetDesignSize(m_Current);
}

void CResolutionSwitcher::OnChangeScreenMode(bool, bool, std::int32_t width, std::int32_t height) {
    // The real size is kept beside the table index: the design size follows m_Screen, while the
    // mode found below goes into the trace and GetCurrentMode.
    m_Screen = ScreenSize{width, height};
    auto exact = std::find(m_Modes.begin(), m_Modes.end(), ScreenSize{width, height});
    if (exact != m_Modes.end()) {
        m_Current = static_cast<std::size_t>(exact - m_Modes.begin());
    } else {
        const float wanted = AspectOf(width, height);
        float best = 0.0f;
        for (std::size_t i = 0; i < m_Modes.size(); ++i) {
            const float distance = std::fabs(AspectOf(m_Modes[i].width, m_Modes[i].height) - wanted);
            // The comparison is strict, so of two equally near modes the earlier one stays. 1280 x
            // 1024 (1.25) is not in the table and ends at 1024 x 768 (1.33), the nearest aspect.
            if (i == 0 || distance < best) {
                best = distance;
                m_Current = i;
            }
        }
    }
    const ScreenSize design = GetDesignSize();
    // A renderer given through SetRenderer comes before the application's. With neither, the
    // switcher still keeps the new size and only the source size is left unset.
    if (mwk::graphics::CRenderer* renderer = m_Renderer ? m_Renderer : GetApplicationRenderer())
        renderer->SetSourceSize(static_cast<std::uint32_t>(design.width), static_cast<std::uint32_t>(design.height));
    char text[64];
    std::snprintf(text, sizeof text, "Switched to resolution: %dx%d", m_Modes[m_Current].width,
                  m_Modes[m_Current].height);
    DebugTrace("CResolutionSwitcher::OnChangeScreenMode", text);
}

mwk::graphics::CRenderer* GetApplicationRenderer() {
    mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent();
    auto* renderer = app ? dynamic_cast<mwk::graphics::CApplicationRenderer*>(app->GetRenderer()) : nullptr;
    return renderer ? &renderer->GetRenderer() : nullptr;
}

ScreenSize GetWindowedModeSize(const mwk::core::CGameDescription& description) {
    ScreenSize size{1280, 720};
    const mwk::core::CSettingsGroupPtr profiles = description.GetProfilesGroup();
    const mwk::core::CSettingsGroup::Key key("src_resoulution");
    if (profiles->HasValue(key)) {
        int width = 0, height = 0;
        // Both numbers start at 0 and sscanf stores only what it can parse: "1024" gives 1024 x 0.
        // The 1280 x 720 default holds only when the key is absent.
        std::sscanf(profiles->GetValue(key).c_str(), "%d %d", &width, &height);
        size = ScreenSize{width, height};
    }
    return size;
}

void SetScreenMode(mwk::core::CApplication& application, bool fullscreen) {
    auto* renderer = dynamic_cast<mwk::graphics::CApplicationRenderer*>(application.GetRenderer());
    if (renderer) renderer->GetRenderer().SetKeepAspect(true);
    if (fullscreen) {
        application.ChangeScreenMode(true, true, 0, 0);  // 0 x 0: the desktop size
    } else {
        const ScreenSize size = GetWindowedModeSize(*mwk::core::CGameDescription::GetInstance());
        application.ChangeScreenMode(false, true, size.width, size.height);
    }
}

void SetScreenMode(bool fullscreen) {
    if (mwk::core::CApplication* app = mwk::core::CApplication::GetCurrent()) SetScreenMode(*app, fullscreen);
}

namespace {

void Apply(CResolutionSwitcher& switcher, const mwk::core::CAppWindowRef& root, bool fullscreen, bool trueColor,
           std::int32_t width, std::int32_t height) {
    switcher.OnChangeScreenMode(fullscreen, trueColor, width, height);
    RelayoutWindows(root);
}

}  // namespace

void OnBeforeScreenModeChange(CResolutionSwitcher& switcher, const mwk::core::CAppWindowRef& root, bool fullscreen,
                              bool trueColor, std::int32_t width, std::int32_t height) {
    // A windowed request carries its real size already, while SetScreenMode asks for full screen
    // as 0 x 0, so that case waits for OnScreenModeChanged.
    if (!fullscreen) Apply(switcher, root, fullscreen, trueColor, width, height);
}

void OnScreenModeChanged(CResolutionSwitcher& switcher, const mwk::core::CAppWindowRef& root, bool fullscreen,
                         bool trueColor, std::int32_t width, std::int32_t height) {
    if (fullscreen) Apply(switcher, root, fullscreen, trueColor, width, height);
}

void ForEachWindowInChain(const mwk::core::CAppWindowRef& root,
                          const std::function<void(mwk::core::IAppWindow&)>& visit) {
    mwk::core::CAppWindowRef window = root;
    for (std::size_t n = 0; window && n < kMaxChain; ++n) {
        visit(*window);
        // The child is read after the visit, so the walk follows the chain as the visitor left it.
        window = window->GetChildWindow();
    }
}

void RelayoutWindow(mwk::core::IAppWindow& window) {
    // IRelayoutable is tested first, because a window that is also a CBaseWidget would otherwise
    // get only the plain widget layout. A window of neither kind is left as it is.
    if (auto* gameWindow = dynamic_cast<IRelayoutable*>(&window)) gameWindow->Relayout();
    else if (auto* widget = dynamic_cast<mwk::gui::CBaseWidget*>(&window)) widget->UpdateLayoutEx(true);
}

void RelayoutWindows(const mwk::core::CAppWindowRef& root) { ForEachWindowInChain(root, &RelayoutWindow); }

}  // namespace game
