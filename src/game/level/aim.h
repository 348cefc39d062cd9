// The goal cells: one level goal (bound by its stable address in the level data) as a small
// widget built from a layout template.
//
// CAim ("aim_simple", "aim_tournament") is the live cell of the level window's goal table:
// the goal's icon, "shown/target", a progress bar, a tick when reached or a cross when a limit
// is broken, the completion animations, and a pulse of its "image" (1.3 times its size in
// 100 ms, held for the delay, back in 100 ms; a pulse that still runs ignores the next). A press
// of its "button" reaches the cell's parent as a press of the cell.
//
// A tournament cell may carry "hand_in" (in place of the progress while the goal is reached):
// what a tap on the reached goal takes, "hand_in_pay" with the goal's picture "hand_in_icon"
// and the amount "hand_in_count" (money and depot products are paid), or "hand_in_new" for a
// goal that takes nothing: a new goal when a target is left to come, else that the tap scores.
//
// CGoalCell and CPauseGoalCell ("start_end_level_dialog_cell") are the static lines of the
// start, end and pause dialogs. A goal of target 0 shows progress 0. Main thread only.
#pragma once

#include "engine/gui/widget.h"
#include "qe/action.h"

namespace mwk::gui {
class CClipWidget;
class CImageWidget;
class CLabelWidget;
class CProgressBarWidget;
}  // namespace mwk::gui

namespace game {

class CLevelGoal;

class CAim : public mwk::gui::CWidget {
public:
    // New cells on which nobody holds a reference yet: the table they go into takes the first.
    static CAim* CreateSimple(const CLevelGoal* goal);
    static CAim* CreateTournament(const CLevelGoal* goal);

    // Null goal: a cell without a goal (nothing is shown). `layout` null: no template.
    CAim(const CLevelGoal* goal, const char* layout);
    ~CAim() override;

    // The text, the marks, the animations and the progress from the goal.
    void Refresh();
    // `delay` in ms, truncated; nothing while the last pulse runs.
    void Pulse(float delay);
    // A running pulse stops and its picture is back at the size it pulsed from at once.
    void SettlePulse();
    // Shows and plays, or hides and rewinds, "goal_completed" and "goal_more_completed".
    void ShowCompleted(bool shown);
    // "shown/target" into "value".
    void SetValueText(int shown, int target);
    // Shows "hand_in" for a reached tournament goal, hides it otherwise.
    void RefreshHandIn();
    // "pressed" from "button" goes on to the parent as a press of the cell; the rest is dropped.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // The widget's update, then the cell's own actions (the pulse).
    void Update() override;

    const CLevelGoal* GetGoal() const { return m_Goal; }
    bool IsPulsing() const { return m_Pulse && !m_Pulse->IsFinished() && !m_Pulse->IsCancelled(); }
    int GetPulseCount() const { return m_PulseCount; }

private:
    const CLevelGoal* m_Goal;  // not owned
    qe::actions::CActionList m_Actions;
    qe::actions::ActionHandle m_Pulse;
    int m_PulseCount = 0;
    mwk::misc::CPoint2f m_PulseRestSize;  // the picture's size when the pulse began
    // Children of the cell's own tree.
    mwk::gui::CWidget* m_Tick = nullptr;
    mwk::gui::CWidget* m_Cross = nullptr;
    mwk::gui::CLabelWidget* m_Value = nullptr;
    mwk::gui::CClipWidget* m_Completed = nullptr;
    mwk::gui::CImageWidget* m_CompletedAnimation = nullptr;
    mwk::gui::CProgressBarWidget* m_Progress = nullptr;
    mwk::gui::CWidget* m_HandIn = nullptr;  // null: the cell says nothing of the tap
    int m_HandInRenews = -1;                 // what "hand_in_new" says: 1 a new goal, 0 none, -1 not set
};

// The goal's text with its target, the icon, a tick (reached) or a cross and red text.
class CGoalCell : public mwk::gui::CWidget {
public:
    static CGoalCell* Create(const CLevelGoal& goal);
};

// The goal's text with "current/target": green when reached or counting up, red when unreached.
class CPauseGoalCell : public mwk::gui::CWidget {
public:
    static CPauseGoalCell* Create(const CLevelGoal& goal);
};

}  // namespace game
