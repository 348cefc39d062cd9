// A black veil that fades to clear over its duration on the "app" timer group, and takes
// every mouse move, press, release and double click while it is there, so nothing under it
// gets pointer input. Its end time is fixed when it is built. Main thread only.
#pragma once

#include "engine/gui/widget.h"

#include <cstdint>

namespace game {

class CDarkWidget : public mwk::gui::CWidget {
public:
    explicit CDarkWidget(std::int32_t duration);

    // The base render, then a filled rectangle of the widget's size in its colour.
    void Render(mwk::graphics::CRenderer& renderer) override;
    // alpha = remaining x 255 / duration while time remains; then done (alpha kept).
    void Update() override;
    bool OnMouseMove(mwk::gui::CPoint2i, std::uint32_t, int) override { return true; }
    bool OnMouseDown(mwk::gui::CPoint2i, int, std::uint32_t, int) override { return true; }
    bool OnMouseUp(mwk::gui::CPoint2i, int, std::uint32_t, int) override { return true; }
    bool OnDoubleClick(mwk::gui::CPoint2i, std::uint32_t, int) override { return true; }

    bool IsDone() const { return m_Done; }
    const mwk::misc::CColor& GetVeilColor() const { return m_VeilColor; }

private:
    std::int32_t m_Duration;
    std::int32_t m_EndTime;  // ms on "app"
    mwk::misc::CColor m_VeilColor{0, 0, 0, 255};
    bool m_Done = false;
};

}  // namespace game
