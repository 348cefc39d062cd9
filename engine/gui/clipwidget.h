// Two widgets that show animated content made elsewhere. The clip widget plays an
// animation clip scaled to its rectangle, running from the start whenever it is attached
// (autoplay) or standing at its first frame. The Flash widget shows a movie of the Flash
// host stretched over itself and over its children; it has no keys, the movie is opened
// in code (on this platform no movie control exists, so it shows nothing). Neither is
// used off the main thread.
#pragma once

#include "engine/graphics/flash.h"
#include "engine/gui/widget.h"
#include "engine/misc/anim/clip.h"
#include "engine/misc/anim/clipprefetcher.h"

#include <memory>
#include <string>

namespace mwk::gui {

class CClipWidget : public CWidget {
public:
    explicit CClipWidget(std::string_view name = {}, std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // The clip copied, the autoplay flag; no prefetch in progress.
    CClipWidget(const CClipWidget& other);
    ~CClipWidget() override;

    // With autoplay from time 0, else stopped on the first frame.
    virtual void Restart();
    misc::anim::CClip& GetClip() { return m_Clip; }
    bool IsAutoplay() const { return m_Autoplay; }

    // The clip is scaled to fill the widget.
    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    // The clip's reference rectangle size.
    void GetContentSize(CWidgetSize& out) const override;
    // "clip", the size, "autoplay", Restart, then the base keys.
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    // An autoplay clip starts again whenever the widget is attached.
    void SetParent(CBaseWidget* parent) override;
    // False on the call that starts the prefetch; then one object per call until done.
    bool PrefetchResources() override;
    // The clip centred in the widget, the children over it.
    void Render(graphics::CRenderer& renderer) override;
    void Update() override;
    CBaseWidget* Clone() const override { return new CClipWidget(*this); }
    void OnLoaded(CBaseWidget* source) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    misc::anim::CClip m_Clip;
    bool m_Autoplay = true;
    std::unique_ptr<misc::anim::CClipPrefetcher> m_Prefetcher;
};

class CFlashWidget : public CWidget {
public:
    explicit CFlashWidget(const std::wstring& moviePath = std::wstring(), std::int32_t width = 0, std::int32_t height = 0,
                          const CFixedString88& soundId = CFixedString88(), std::string_view name = {},
                          std::int32_t layer = 0, std::uint32_t inputMask = 0);

    // Nothing for an empty path; a relative path is taken from the current folder. The
    // widget takes the given size.
    virtual void Open(const std::wstring& moviePath, std::int32_t width, std::int32_t height,
                      const CFixedString88& soundId);
    graphics::CFlash& GetFlash() { return m_Flash; }

    // The children, then the movie over them.
    void Render(graphics::CRenderer& renderer) override;
    // A movie that stopped playing is put into the stopped state.
    void Update() override;
    CBaseWidget* Clone() const override { return nullptr; }

private:
    graphics::CFlash m_Flash;
    std::int32_t m_MovieWidth = 0;
    std::int32_t m_MovieHeight = 0;
};

}  // namespace mwk::gui
