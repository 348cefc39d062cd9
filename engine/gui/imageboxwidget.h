// A frame: one picture drawn with nine-slice scaling over the whole widget, on top of its
// children. It takes presses and reports them to the parent as "on_mouse_down" (the
// children never get them) and swallows moves and wheel turns, so nothing beneath reacts.
// Its insets serve the layout of its children. Main thread only.
#pragma once

#include "engine/graphics/image.h"
#include "engine/gui/widget.h"

namespace mwk::gui {

class CImageBoxWidget : public CWidget {
public:
    // Sized to the frame picture.
    explicit CImageBoxWidget(const CFixedString88& frameImage = CFixedString88(), std::string_view name = {},
                             std::int32_t layer = 0, std::uint32_t inputMask = 0);
    CImageBoxWidget(const CImageBoxWidget& other);

    const graphics::CImage& GetFrameImage() const { return m_Frame; }

    // The frame always covers (0, 0, width, height).
    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    bool OnMouseMove(CPoint2i, std::uint32_t, int) override { return true; }
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseWheel(CPoint2i, int, std::uint32_t, int) override { return true; }
    // "imagebox_template" (its "insets"), "frame_image", the size (the picture's where
    // none is given), then the base keys.
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    bool PrefetchResources() override;
    // The children, then the frame over them.
    void Render(graphics::CRenderer& renderer) override;
    CBaseWidget* Clone() const override { return new CImageBoxWidget(*this); }
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    graphics::CImage m_Frame;
};

}  // namespace mwk::gui
