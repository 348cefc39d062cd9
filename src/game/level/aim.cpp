#include "src/game/level/aim.h"

#include "qe/actions.h"

namespace game {

CAim::CAim(const CLevelGoal* goal) : m_Goal(goal) {}

CAim::~CAim() { m_Pulse = qe::actions::ActionHandle(); }

void CAim::Pulse(float delay) {
    if (IsPulsing()) return;
    mwk::gui::CWidget* image = GetChildWidget("image");
    if (!image) return;
    auto* grow = new qe::actions::CScaleAction(image, 1.0f, 1.3f, 100);
    auto* hold = new qe::actions::CDelayAction(static_cast<std::uint32_t>(static_cast<int>(delay)), nullptr);
    auto* shrink = new qe::actions::CScaleAction(image, 1.3f, 1.0f, 100);
    m_Pulse = m_Actions.Add(new qe::actions::CSequenceAction(grow, hold, shrink), {}, 0, true);
    ++m_PulseCount;
}

void CAim::Update() {
    CWidget::Update();
    m_Actions.Update();
}

}  // namespace game
