// The level window's displays: the clock with its pulse in the last ten seconds, the money,
// the score and the well's money, the not-money tip, the goal table, the renewal of a reached
// tournament goal and the quest item's effect at the end of a won level.
#include "src/game/ui/frametime.h"
#include "src/game/level/gameplaywindow.h"

#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/level/aim.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/listboxwidget.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/cliphelpers.h"
#include "src/game/ui/dynamiccounterwidget.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/labelextwidget.h"
#include "src/game/ui/tweenpulse.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/core/timesystem.h"
#include "engine/gui/clipwidget.h"
#include "qe/actions.h"

#include <boost/lexical_cast.hpp>

#include <cmath>

namespace game {

namespace {

// A configuration number: empty gives 0, and so does text that is not a number (logged).
float ReadNumber(const mwk::core::CSettingsGroup& group, const char* key) {
    // The key may be present with no text, and that counts as 0 without a log entry, unlike text
    // that fails to parse.
    const std::string& text = group.GetValue(mwk::core::CSettingsGroup::Key(key));
    if (text.empty()) return 0.0f;
    // Starting from NaN sends a failed parse down the same path as text such as "nan" or "inf",
    // which lexical_cast accepts: the finite check below turns both away, logs them and gives 0.
    float value = NAN;
    try {
        value = boost::lexical_cast<float>(text);
    } catch (const boost::bad_lexical_cast&) {
    }
    if (std::isfinite(value)) return value;
    mwk::core::CLog::Instance()->LogMessage("game", 2, "'%s' of '%s' is not a number: 0 taken", text, key);
    return 0.0f;
}

// Takes the view from CLevelView::GetCurrent when the delay ends and ignores the user value, so
// nothing happens if there is no current level view by then.
void FinishQuestItemEffect(std::uintptr_t, const qe::actions::ActionHandle&) {
    if (CLevelView* view = CLevelView::GetCurrent()) view->FinishWithQuestItem();
}

}  // namespace

// Each call with 10 seconds or fewer starts the pulse afresh, so 10 is the first value that pulses
// and 11 only changes the text.
void CGameWindow::SetTimeLeft(int seconds) {
    SetChildText("game_time_label", FormatClock(seconds, true));
    if (seconds <= 10) StartTimePulse();
}

// Reads the effect "damped_timer" under config/tween_effects and builds a new pulse from it. If
// any step of that path is absent, the values stay as PulseValues sets them by default.
void CGameWindow::StartTimePulse() {
    m_TimePulseValues = std::make_unique<PulseValues>();
    using Key = mwk::core::CSettingsGroup::Key;
    const mwk::core::CSettingsGroupPtr& root = mwk::core::CGameDescription::GetInstance()->m_Root;
    mwk::core::CSettingsGroupPtr config = root ? root->FindChild(Key("config")) : nullptr;
    mwk::core::CSettingsGroupPtr effects = config ? config->FindChild(Key("tween_effects")) : nullptr;
    if (mwk::core::CSettingsGroupPtr effect =
                effects ? effects->FindChildWithValue(Key("effect"), Key("id"), "damped_timer") : nullptr) {
        // Once the effect is found, all four values are overwritten, so an empty or unreadable one
        // becomes 0 and does not keep its default.
        m_TimePulseValues->delay = ReadNumber(*effect, "delay");
        m_TimePulseValues->time = ReadNumber(*effect, "time");
        m_TimePulseValues->scaleLow = ReadNumber(*effect, "scale_low");
        m_TimePulseValues->scaleHigh = ReadNumber(*effect, "scale_high");
    }
    const PulseValues& v = *m_TimePulseValues;
    // Replacing the pointer drops a pulse that is still running; the new one starts from its
    // beginning.
    m_TimePulse = std::make_unique<CTweenPulse>(v.scaleLow, v.scaleHigh, v.delay, v.time);
}

// Advances the pulse by the frame's seconds. The last scale is applied before the finished pulse
// is dropped, so the label keeps that scale until the next pulse starts.
void CGameWindow::UpdateTimePulse() {
    auto* label = dynamic_cast<CLabelExtWidget*>(GetChildWidget("game_time_label"));
    if (!label || !m_TimePulse) return;
    label->SetScale(m_TimePulse->Update(AppFrameSeconds()));
    if (m_TimePulse->IsFinished()) m_TimePulse.reset();
}

void CGameWindow::SetScore(int score) {
    if (auto* label = dynamic_cast<CDynamicCounterWidget*>(GetChildWidget("score_label"))) label->SetValue(score, false);
}

void CGameWindow::SetBalance(int money) {
    if (auto* label = dynamic_cast<CDynamicCounterWidget*>(GetChildWidget("balance_label"))) label->SetValue(money, false);
}

// Points the tip at the middle of the balance label's right edge: a label at (600, 20) sized 100
// by 40 gives (700, 40). Without the label no tip is shown and the default point is returned.
mwk::misc::CPoint2f CGameWindow::ShowNotMoneyTip() {
    mwk::misc::CPoint2f point;
    mwk::gui::CWidget* top = GetChildWidget("top_gui");
    mwk::gui::CWidget* balance = top ? game::GetChildWidget(top, "balance_label") : nullptr;
    if (!balance) return point;
    balance->GetAbsolutePos(point, false);
    point.X += balance->GetActualSize().width;
    point.Y += balance->GetActualSize().height / 2.0f;
    CTutorialManager::GetInstance()->ShowTipWidget("not_money", this, point.X, point.Y, true, true);
    return point;
}

void CGameWindow::ShowWellMoney(bool shown) {
    // Only the hidden bit changes; the widgets' other flags are kept.
    for (const char* name : {"well_money_icon", "well_money_label"})
        if (mwk::gui::CWidget* w = GetChildWidget(name))
            w->SetFlags(shown ? w->GetFlags() & ~mwk::gui::WF_HIDDEN : w->GetFlags() | mwk::gui::WF_HIDDEN);
}

void CGameWindow::SetWellMoney(int number) { SetChildNumber("well_money_label", number); }

// Empties the table and makes one cell per goal. With a table but no level data, the table is left
// empty.
void CGameWindow::RebuildAimTable(bool tournament) {
    auto* table = dynamic_cast<CListBoxWidget*>(m_AimTable);
    const CLevelData* data = m_View.GetLevelData();
    if (!table) return;
    while (!table->GetItems().empty()) {
        const std::size_t before = table->GetItems().size();
        table->RemoveItem(table->GetItems().front().Get());
        // If a removal does not shrink the list, the loop stops here instead of running forever.
        if (table->GetItems().size() >= before) break;
    }
    if (!data) return;
    for (const CLevelGoal& goal : data->GetGoals())
        table->AddItem(tournament ? CAim::CreateTournament(&goal) : CAim::CreateSimple(&goal));
}

// Refreshes every goal cell and, in a tournament level, puts the renewal tip over the centre of a
// reached goal, unless that tip is done or already on screen.
void CGameWindow::RefreshAims() {
    auto* table = dynamic_cast<CListBoxWidget*>(m_AimTable);
    if (!table) return;
    const bool tournament = m_View.GetLevelData() && m_View.GetLevelData()->IsTournamentLevel();
    // The renewal tip is the last entry of the tip array, so tips added to the array must go
    // before it.
    const CTutorialTip::Handle& renewTip = m_Tips[kTips - 1];
    // The loop walks a copy of the list, so a change to the table during a refresh cannot
    // invalidate the iteration.
    const std::vector<mwk::gui::CWidgetRef> cells = table->GetItems();
    for (const mwk::gui::CWidgetRef& item : cells) {
        auto* aim = dynamic_cast<CAim*>(item.Get());
        if (!aim) continue;
        aim->Refresh();
        if (!tournament || !aim->GetGoal() || !aim->GetGoal()->IsReached() || !renewTip || renewTip->IsDone() ||
            renewTip->IsShown())
            continue;
        mwk::misc::CPoint2f at;
        aim->GetAbsolutePos(at, false);
        renewTip->ShowWindow(this, at.X + aim->GetActualSize().width / 2.0f, at.Y + aim->GetActualSize().height / 2.0f,
                             true, false);
    }
}

// Returns true only if the cell is a goal cell whose goal is reached; otherwise nothing changes.
bool CGameWindow::RenewTournamentAim(mwk::gui::CBaseWidget* cell) {
    auto* aim = dynamic_cast<CAim*>(cell);
    const CLevelGoal* goal = aim ? aim->GetGoal() : nullptr;
    CLevelData* data = m_View.GetLevelData();
    if (!goal || !data || !goal->IsReached()) return false;
    // The target is completed first, so that the rebuilt cells and the balance show the level data
    // as it stands afterwards. The rebuild removes the old cells, so aim is not used past that
    // point.
    data->CompleteTournamentTarget(goal->GetId());
    RebuildAimTable(true);
    SetBalance(data->GetMoney());
    return true;
}

// Puts the quest item's icon into the clip and plays it from the start. Without a level record or
// the clip widget it returns early, and no finish is scheduled here.
void CGameWindow::PlayQuestItemEffect() {
    const CLevelData* data = m_View.GetLevelData();
    const LevelRecord* record = data ? data->GetLevelRecord() : nullptr;
    auto* effect = dynamic_cast<mwk::gui::CClipWidget*>(GetChildWidget("quest_item_ef"));
    if (!record || !effect) return;
    mwk::misc::anim::CClip& clip = effect->GetClip();
    SetClipObjectImage(clip.FindObject("object"),
                       CGameConstants::GetInstance().GetQuestItemConfig(record->object_id).icon_image);
    effect->SetFlags(effect->GetFlags() & ~(mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED));
    clip.Rewind();
    clip.Play();
    // The delay lasts as long as the clip, so FinishQuestItemEffect runs when the picture has
    // finished moving.
    m_Actions.Add(new qe::actions::CDelayAction(static_cast<std::uint32_t>(GetClipDuration(clip)), nullptr),
                  &FinishQuestItemEffect, reinterpret_cast<std::uintptr_t>(this), true);
}

}  // namespace game
