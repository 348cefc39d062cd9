// A goal cell of the level window's goal table: one goal of the level, bound by its stable
// address in the level data. For now it only pulses its "image" child to draw the player's
// eye: up to 1.3 times its size in 100 ms, held for the delay, back in 100 ms; a pulse that
// is still running ignores the next. Main thread only.
#pragma once

#include "src/game/ui/gamewidget.h"

#include "qe/action.h"

namespace game {

class CLevelGoal;

class CAim : public CWidget {
public:
    // Null: a cell without a goal.
    explicit CAim(const CLevelGoal* goal);
    ~CAim() override;

    // `delay` in ms, truncated; nothing while the last pulse runs.
    void Pulse(float delay);
    // The widget's update, then the cell's own actions (the pulse).
    void Update() override;

    const CLevelGoal* GetGoal() const { return m_Goal; }
    bool IsPulsing() const { return m_Pulse && !m_Pulse->IsFinished(); }
    int GetPulseCount() const { return m_PulseCount; }

private:
    const CLevelGoal* m_Goal;  // not owned
    qe::actions::CActionList m_Actions;
    qe::actions::ActionHandle m_Pulse;
    int m_PulseCount = 0;
};

}  // namespace game
