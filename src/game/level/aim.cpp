/*
 * Builds goal cells from layout templates and keeps the live one in step with its goal. The CAim
 * constructor looks up the children, puts them in a resting state and ends in Refresh, which reads
 * the goal anew on each call. Children that a layout lacks stay null and are skipped, so one class
 * serves several layouts. Update advances the pulse: without it a started pulse never ends and
 * later ones are ignored. The static cells are filled once in Create and do not follow the goal
 * afterwards.
 */
#include "src/game/level/aim.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/ui/gamewidget.h"

#include "engine/core/format.h"
#include "engine/gui/clipwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "qe/actions.h"

#include <cstring>

namespace game {

namespace {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;

const mwk::misc::CColor kRed(255, 0, 0, 255);
const mwk::misc::CColor kGreen(28, 144, 1, 255);

// Show and Hide accept null, so optional children need no check at the call. Only the flags in
// `bits` change; the others keep their state.
void Show(mwk::gui::CBaseWidget* w, std::uint32_t bits) {
    if (w) w->SetFlags(w->GetFlags() & ~bits);
}
void Hide(mwk::gui::CBaseWidget* w, std::uint32_t bits) {
    if (w) w->AddFlags(bits);
}

// Shown and playing, or hidden, disabled and rewound.
void PlayOrRewind(mwk::gui::CBaseWidget* widget, bool play) {
    if (!widget) return;
    // A widget that is not a clip is still shown or hidden; only the playing and rewinding are
    // skipped.
    auto* clip = dynamic_cast<mwk::gui::CClipWidget*>(widget);
    if (play) {
        Show(widget, WF_HIDDEN | WF_DISABLED);
        if (clip) clip->GetClip().Play();
    } else {
        Hide(widget, WF_HIDDEN | WF_DISABLED);
        if (clip) clip->GetClip().Rewind();
    }
}

// Null when the child is missing and also when it has another type, so callers need just one
// check.
template <class T>
T* Find(const mwk::gui::CBaseWidget* parent, const char* name) {
    return dynamic_cast<T*>(game::GetChildWidget(parent, name));
}

// A static line of the start, end and pause dialogs: the layout, the icon and the text.
template <class Cell>
Cell* MakeLine(const CLevelGoal& goal, const std::wstring& text) {
    auto* cell = new Cell();
    cell->LoadTemplate(mwk::gui::CFixedString88("start_end_level_dialog_cell"));
    if (auto* value = dynamic_cast<mwk::gui::CLabelWidget*>(cell->FindChild(std::string_view("value"), false).Get()))
        value->SetText(text);
    if (auto* image = dynamic_cast<mwk::gui::CImageWidget*>(cell->FindChild(std::string_view("image"), false).Get()))
        image->GetImage().SetTexture(goal.GetIconId(), false);
    return cell;
}

void ColourValue(mwk::gui::CBaseWidget* cell, const mwk::misc::CColor& colour) {
    if (mwk::gui::CWidgetRef value = cell->FindChild(std::string_view("value"), false)) value->SetColor(colour);
}

void HideDirect(mwk::gui::CBaseWidget* cell, const char* name) {
    if (mwk::gui::CWidgetRef child = cell->FindChild(std::string_view(name), false)) child->AddFlags(WF_HIDDEN);
}

}  // namespace

CAim* CAim::CreateSimple(const CLevelGoal* goal) {
    auto* aim = new CAim(goal, "aim_simple");
    aim->UpdateLayout();
    return aim;
}

CAim* CAim::CreateTournament(const CLevelGoal* goal) {
    auto* aim = new CAim(goal, "aim_tournament");
    aim->UpdateLayout();
    return aim;
}

CAim::CAim(const CLevelGoal* goal, const char* layout) : mwk::gui::CWidget(std::string_view(), 0, 0), m_Goal(goal) {
    if (layout) LoadTemplate(mwk::gui::CFixedString88(layout));
    if (mwk::gui::CWidgetRef button = FindChild(std::string_view("button"), false)) {
        static const char* const kBacks[] = {"back_gold", "back_silver", "back_bronze", "back_blue"};
        // All four backs are hidden first, so the template's own flags do not matter and one at
        // most is visible. Kind 1 shows "back_silver"; kind 3, a negative kind or no goal shows
        // "back_blue".
        for (const char* back : kBacks) HideDirect(button.Get(), back);
        const int position = goal ? goal->GetTargetKind() : -1;
        const char* shown = position >= 0 && position <= 2 ? kBacks[position] : kBacks[3];
        if (mwk::gui::CWidgetRef back = button->FindChild(std::string_view(shown), false))
            back->SetFlags(back->GetFlags() & ~WF_HIDDEN);
    }
    auto* image = Find<mwk::gui::CImageWidget>(this, "image");
    m_Tick = game::GetChildWidget(this, "tick");
    m_Cross = game::GetChildWidget(this, "cross");
    m_Value = Find<mwk::gui::CLabelWidget>(this, "value");
    m_Completed = Find<mwk::gui::CClipWidget>(this, "goal_completed");
    m_CompletedAnimation = Find<mwk::gui::CImageWidget>(this, "goal_completed_animation");
    m_Progress = dynamic_cast<mwk::gui::CProgressBarWidget*>(FindChild(std::string_view("progress"), false).Get());
    m_HandIn = game::GetChildWidget(this, "hand_in");
    if (image && goal) image->SetImage(goal->GetIconId());
    // This resting state is what a cell without a goal keeps, since Refresh returns at once for
    // it.
    Hide(m_Tick, WF_HIDDEN);
    Hide(m_Cross, WF_HIDDEN);
    Hide(m_CompletedAnimation, WF_HIDDEN | WF_DISABLED);
    PlayOrRewind(m_Completed, false);
    if (m_Progress) m_Progress->SetProgress(0.0f);
    Refresh();
}

CAim::~CAim() { m_Pulse = qe::actions::ActionHandle(); }

void CAim::Refresh() {
    if (!m_Goal) return;
    const int shown = m_Goal->GetDisplayValue(), target = m_Goal->GetTarget();
    SetValueText(shown, target);
    if (m_Goal->IsReached()) {
        Show(m_Tick, WF_HIDDEN);
        // The clips start only when a changed goal stands exactly at its target. With target 10, a
        // shown 10 plays them, while a shown 12 leaves them as they are.
        if (shown == target && m_Goal->IsChanged()) ShowCompleted(true);
        // The frame is reset only on the step from hidden to shown, so repeated refreshes of a
        // reached goal do not restart the animation.
        if (m_CompletedAnimation && (m_CompletedAnimation->GetFlags() & WF_HIDDEN)) {
            Show(m_CompletedAnimation, WF_HIDDEN);
            m_CompletedAnimation->GetImage().SetFrame(0);
        }
    } else {
        Hide(m_Tick, WF_HIDDEN);
        // An unreached goal that counts up is merely unfinished and gets no cross; for the other
        // goals, unreached means the limit is broken.
        if (!m_Goal->CountsUp()) Show(m_Cross, WF_HIDDEN);
        ShowCompleted(false);
        Hide(m_CompletedAnimation, WF_HIDDEN);
    }
    if (m_Goal->IsChanged()) Pulse(1.0f);
    // A goal of target 0 has no share to show.
    if (m_Progress) m_Progress->SetProgress(target != 0 ? static_cast<float>(shown) / static_cast<float>(target) : 0.0f);
    RefreshHandIn();
}

void CAim::RefreshHandIn() {
    // Cells without "hand_in" leave before the progress bar is touched, so their bar stays visible
    // even when the goal is reached.
    if (!m_HandIn || !m_Goal) return;
    // Only a tournament goal is renewed by a tap, and the tap takes what the goal counted.
    const bool reached = m_Goal->IsReached() && m_Goal->GetTargetKind() >= 0;
    const bool pays = m_Goal->IsPaidOnRenewal();
    (reached ? Show : Hide)(m_HandIn, WF_HIDDEN);
    (reached ? Hide : Show)(m_Progress, WF_HIDDEN);
    if (!reached) return;
    for (const char* name : {"hand_in_pay", "hand_in_icon", "hand_in_count"})
        (pays ? Show : Hide)(game::GetChildWidget(m_HandIn, name), WF_HIDDEN);
    (pays ? Hide : Show)(game::GetChildWidget(m_HandIn, "hand_in_new"), WF_HIDDEN);
    // The tap scores the goal; it brings a new one only while a target is left to come.
    const CLevelData* data = CLevelData::GetCurrent();
    const int renews = data && data->HasTargetAfter(m_Goal->GetId()) ? 1 : 0;
    // The text is set only when it differs from the last one. The initial -1 matches neither 0 nor
    // 1, so the first pass always sets it. Without level data the second text is used.
    if (renews != m_HandInRenews) game::SetChildText(m_HandIn, "hand_in_new", renews ? L"$5751" : L"$5752");
    m_HandInRenews = renews;
    if (auto* icon = Find<mwk::gui::CImageWidget>(m_HandIn, "hand_in_icon")) icon->SetImage(m_Goal->GetIconId());
    if (auto* count = Find<mwk::gui::CLabelWidget>(m_HandIn, "hand_in_count")) {
        wchar_t text[32] = {};
        mwk::core::FormatStringW(text, 32, L"%d", m_Goal->GetTarget());
        count->SetText(text);
    }
}

void CAim::ShowCompleted(bool shown) {
    PlayOrRewind(m_Completed, shown);
    PlayOrRewind(game::GetChildWidget(this, "goal_more_completed"), shown);
}

void CAim::SetValueText(int shown, int target) {
    if (!m_Value) return;
    wchar_t text[256] = {};
    mwk::core::FormatStringW(text, 256, L"%d/%d", shown, target);
    m_Value->SetText(text);
}

int CAim::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender || sender->GetName().Str() != "button") return 0;
    // The cell names itself as the sender, so the parent can tell which goal was pressed without
    // knowing the button inside.
    return GetParent() ? GetParent()->OnEvent("pressed", this) : 0;
}

void CAim::Pulse(float delay) {
    // A second pulse on top of a running one would record the enlarged size as the rest size: a
    // picture 40 wide could be stored as 52.
    if (IsPulsing()) return;
    mwk::gui::CWidget* image = game::GetChildWidget(this, "image");
    if (!image) return;
    m_PulseRestSize = {image->GetSize().width, image->GetSize().height};
    auto* grow = new qe::actions::CScaleAction(image, 1.0f, 1.3f, 100);
    // The delay is cut to whole milliseconds, so 1.9 holds for 1 ms. It must not be negative, as
    // that would wrap to a huge unsigned hold. Refresh passes 1, which makes the whole pulse 100 +
    // 1 + 100 = 201 ms.
    auto* hold = new qe::actions::CDelayAction(static_cast<std::uint32_t>(static_cast<int>(delay)), nullptr);
    auto* shrink = new qe::actions::CScaleAction(image, 1.3f, 1.0f, 100);
    m_Pulse = m_Actions.Add(new qe::actions::CSequenceAction(grow, hold, shrink), {}, 0, true);
    ++m_PulseCount;
}

void CAim::SettlePulse() {
    // With no pulse running, the stored rest size is unset or out of date and must not be applied.
    if (!IsPulsing()) return;
    // The list drops a cancelled action without applying its end, so the size is put back here.
    m_Pulse->Cancel();
    if (mwk::gui::CWidget* image = game::GetChildWidget(this, "image"))
        image->SetSize(m_PulseRestSize.X, m_PulseRestSize.Y);
}

void CAim::Update() {
    mwk::gui::CWidget::Update();
    m_Actions.Update();
}

CGoalCell* CGoalCell::Create(const CLevelGoal& goal) {
    CGoalCell* cell =
            MakeLine<CGoalCell>(goal, CGameConstants::GetInstance().FormatGoalText(goal.GetType(), goal.GetTarget()));
    // Marks are only ever hidden here, so the layout has to supply both the tick and the cross
    // visible.
    if (goal.IsReached()) {
        HideDirect(cell, "cross");
    } else {
        HideDirect(cell, "tick");
        ColourValue(cell, kRed);
    }
    cell->UpdateLayout();
    return cell;
}

CPauseGoalCell* CPauseGoalCell::Create(const CLevelGoal& goal) {
    CPauseGoalCell* cell = MakeLine<CPauseGoalCell>(
            goal, CGameConstants::GetInstance().FormatGoalProgress(goal.GetType(), goal.GetDisplayValue(), goal.GetTarget()));
    if (goal.IsReached() || goal.CountsUp()) {
        HideDirect(cell, "cross");
        ColourValue(cell, kGreen);
    }
    // The order of the two blocks matters. An unreached goal that counts up passes through both:
    // it loses both marks, and the red set here replaces the green. A reached goal keeps the tick
    // and green; a broken limit keeps the cross and turns red.
    if (!goal.IsReached()) {
        HideDirect(cell, "tick");
        ColourValue(cell, kRed);
    }
    cell->UpdateLayout();
    return cell;
}

}  // namespace game
