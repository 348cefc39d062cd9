// A widget that draws one image inside its rectangle by a stretch type: maximum fills
// the rectangle, proportional fits it keeping the proportions, only_decrease fits only an
// image that is too large, no centres the image at its size. The stretch works on the
// image's current draw rectangle and is applied again on every size or image change.
// Also the parts of composite widgets (made disabled so the composite takes the input).
// Main thread only.
#pragma once

#include "engine/graphics/image.h"
#include "engine/gui/widget.h"

namespace mwk::gui {

class CImageWidget : public CWidget {
public:
    enum StretchType : std::uint32_t { STRETCH_MAXIMUM = 0, STRETCH_PROPORTIONAL = 1, STRETCH_ONLY_DECREASE = 2, STRETCH_NO = 3 };

    // The image of the asset id (none for an empty id), sized to the image.
    explicit CImageWidget(const CFixedString88& imageId = CFixedString88(), std::string_view name = {},
                          std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // A copy of the image; the widget is disabled, so it takes no input.
    CImageWidget(const graphics::CImage& image, std::string_view name = {}, std::int32_t layer = 0,
                 std::uint32_t inputMask = 0);
    CImageWidget(const CImageWidget& other);

    void SetImage(const CFixedString88& imageId);
    void SetImageObject(const graphics::CImage& image);
    // Sets the type and applies it.
    void SetStretchType(StretchType type);
    StretchType GetStretchType() const { return m_Stretch; }
    const graphics::CImage& GetImage() const { return m_Image; }
    graphics::CImage& GetImage() { return m_Image; }

    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    // The image's size with stretch type no, else (0, 0).
    void GetContentSize(CWidgetSize& out) const override;
    // The base keys, "image" (texture by id), the size (the image's where none is given),
    // "stretch_type" ("maximum", "proportional", "only_decrease", "no"; others ignored).
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    bool PrefetchResources() override;
    void Render(graphics::CRenderer& renderer) override;
    CBaseWidget* Clone() const override { return new CImageWidget(*this); }
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    void ApplyStretch();

    graphics::CImage m_Image;
    StretchType m_Stretch = STRETCH_MAXIMUM;
};

}  // namespace mwk::gui
