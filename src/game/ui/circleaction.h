// Moves a widget along an arc of a circle, on the level's timer group (it stops while the
// level is paused). Angles in radians, time in ms. Main thread only.
#pragma once

#include "qe/action.h"

namespace mwk::gui {
class CBaseWidget;
}

namespace game {

class CCircleAction : public qe::actions::CAction {
public:
    // A duration of 0 is kept as 1 ms.
    CCircleAction(mwk::gui::CBaseWidget* widget, const mwk::misc::CPoint2f& centre, float startAngle, float endAngle,
                  std::uint32_t duration, std::int32_t radius);

    // Shows the widget at the start position.
    std::uint32_t Start(std::uint32_t time) override;
    void Update() override;
    // The widget at the end position.
    void Apply() override;

    mwk::misc::CPoint2f GetStartPosition() const { return m_Start; }
    mwk::misc::CPoint2f GetEndPosition() const { return m_End; }

private:
    mwk::misc::CPoint2f PositionAt(float theta) const;

    mwk::gui::CBaseWidget* m_Widget;  // not owned
    mwk::misc::CPoint2f m_Start, m_Current, m_End, m_Centre;
    std::int32_t m_Radius;
    float m_StartAngle;
    float m_AngularSpeed;  // radians per ms
    bool m_ShowOnStart = true;
};

}  // namespace game
