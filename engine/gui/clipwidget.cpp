/*
 * Shows an animation clip or a Flash movie as a widget. The clip's scale always follows the
 * widget's actual size, because SetSizeEx writes it there, and Render takes the centre offset from
 * that scale. Load, Restart, SetParent and OnLoaded all bring the clip to its starting state,
 * which depends on the autoplay flag. The Flash widget opens its movie in code and draws the
 * movie's texture after its children.
 */
#include "engine/gui/clipwidget.h"

#include "engine/graphics/renderer.h"

namespace mwk::gui {

// ---- Clip widget ----

CClipWidget::CClipWidget(std::string_view name, std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask) {}

// The prefetcher is left out, so a copy made during a prefetch starts its own on its first
// PrefetchResources call.
CClipWidget::CClipWidget(const CClipWidget& other)
    : misc::CRefCountedObj(), CWidget(other), m_Clip(other.m_Clip), m_Autoplay(other.m_Autoplay) {}

CClipWidget::~CClipWidget() { m_Prefetcher.reset(); }

void CClipWidget::Restart() {
    m_Clip.Stop();
    if (m_Autoplay) m_Clip.Play();
    else m_Clip.SetTime(0);
}

// The restart does not look at the new parent, so with autoplay a null one restarts the clip too.
void CClipWidget::SetParent(CBaseWidget* parent) {
    if (m_Autoplay) {
        m_Clip.Stop();
        m_Clip.Play();
    }
    CWidget::SetParent(parent);
}

void CClipWidget::OnLoaded(CBaseWidget* source) {
    CWidget::OnLoaded(source);
    if (!m_Autoplay) {
        m_Clip.Stop();
        m_Clip.SetTime(0);
    }
}

// The scale is read back after the base call, so it follows the size the widget really took and
// not the arguments.
void CClipWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    CWidget::SetSizeEx(width, height, includeAbsolute);
    const CWidgetSize& s = GetActualSize();
    m_Clip.SetScale(s.width, s.height);
}

void CClipWidget::GetContentSize(CWidgetSize& out) const {
    const misc::anim::CClipReferenceRect& r = m_Clip.GetReferenceRect();
    out = CWidgetSize{r.w, r.h};
}

void CClipWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroup& e = element ? *element : *core::CSettingsGroup::Empty();
    const std::string clip = e.GetString("clip");
    if (!clip.empty()) m_Clip.Load(misc::anim::CFixedString88(clip.c_str()), true);
    CWidgetSize content;
    GetContentSize(content);
    SetSize(content.width, content.height);
    // A missing key keeps the current flag, while any value other than exactly "true" turns
    // autoplay off. It must be read before Restart, which acts on it.
    if (e.HasValue("autoplay")) m_Autoplay = e.GetString("autoplay") == "true";
    Restart();
    CWidget::Load(element, templates);
}

bool CClipWidget::PrefetchResources() {
    if (!m_Prefetcher) {
        m_Prefetcher = std::make_unique<misc::anim::CClipPrefetcher>();
        m_Prefetcher->Start(m_Clip);
        return false;
    }
    // The prefetcher is dropped once done, so a further call after true begins a new prefetch.
    if (!m_Prefetcher->Step()) return false;
    m_Prefetcher.reset();
    return true;
}

void CClipWidget::Render(graphics::CRenderer& renderer) {
    renderer.PushTransform();
    const misc::CPoint2f scale = m_Clip.GetScale();
    // The clip is drawn around its own origin, so that origin moves to the widget's middle: a 200
    // by 100 widget shifts it by (100, 50). The transform is popped before the children are drawn,
    // so they keep their places.
    renderer.MultiplyTransform(misc::CMatrix3x3::Translation(scale.X / 2, scale.Y / 2));
    m_Clip.Render(renderer);
    renderer.PopTransform();
    CWidget::Render(renderer);
}

void CClipWidget::Update() { m_Clip.Update(); }

res::ResultCode CClipWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    if (!m_Clip.GetName().IsEmpty()) ids.emplace_back(m_Clip.GetName().c_str());
    if (m_Clip.GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    return CWidget::GetAssetDependencies(ids, empty);
}

// ---- Flash widget ----

CFlashWidget::CFlashWidget(const std::wstring& moviePath, std::int32_t width, std::int32_t height,
                           const CFixedString88& soundId, std::string_view name, std::int32_t layer,
                           std::uint32_t inputMask)
    : CWidget(name, layer, inputMask), m_Flash(std::wstring(), 0, 0, CFixedString88()) {
    Open(moviePath, width, height, soundId);
}

void CFlashWidget::Open(const std::wstring& moviePath, std::int32_t width, std::int32_t height,
                        const CFixedString88& soundId) {
    if (moviePath.empty()) return;
    if (m_Flash.Load(moviePath, width, height, soundId)) {
        m_MovieWidth = width;
        m_MovieHeight = height;
    }
    // The size is taken even when the movie fails to load; only an empty path leaves it alone.
    SetSize(static_cast<float>(width), static_cast<float>(height));
}

void CFlashWidget::Render(graphics::CRenderer& renderer) {
    CWidget::Render(renderer);
    graphics::IVideoTexture* texture = m_Flash.GetTexture(true);
    if (!texture) return;
    const CWidgetSize& s = GetActualSize();
    texture->Draw(&renderer, 0, 0, s.width, s.height, misc::CColor(255, 255, 255, 255));
}

void CFlashWidget::Update() { m_Flash.CheckFinished(); }

}  // namespace mwk::gui
