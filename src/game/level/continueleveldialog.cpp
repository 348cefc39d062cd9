/*
 * Offers extra time against a running countdown and ends in one of two ways. Close asks the level
 * view to end the level, while Continue asks it to go on with more time; both mark the window for
 * removal. Show builds the dialog and fills it once, then Update drives the countdown each time it
 * is called. Button presses arrive in OnEvent, which pays with keys or hands over to the shortage
 * dialog.
 */
#include "src/game/level/continueleveldialog.h"

#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/shortagedialogs.h"

#include "engine/core/format.h"
#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "engine/gui/labelwidget.h"

#include <cstring>

namespace game {

namespace {

// Returns 0 when the timer group is missing. Start and current time are then equal, so the
// countdown stands still at its full length.
std::uint32_t ContinueAppTime() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    const mwk::core::CTimeSystem::CTimerGroup* app = time ? time->FindGroup("app") : nullptr;
    return app ? static_cast<std::uint32_t>(app->m_Time) : 0;
}

void LogContinue(const char* text) { mwk::core::CLog::Instance()->LogMessage("game", 3, "continue-level dialog: %s", text); }

}  // namespace

CContinueLevelDialog::CContinueLevelDialog() : m_StartTime(ContinueAppTime()) {}

// A missing layout is logged but the dialog is still shown, and its countdown still closes it. The
// caller gets a plain pointer and takes no ownership.
CContinueLevelDialog* CContinueLevelDialog::Show() {
    CLevelView* view = CLevelView::GetCurrent();
    CWindow* window = view && view->GetGameWindow() ? view->GetGameWindow()->GetWindow() : nullptr;
    if (!window) {
        LogContinue("no game window: the level ends");
        if (view) view->RequestLevelEnd();
        return nullptr;
    }
    mwk::misc::CRefHandle<CContinueLevelDialog> dialog(new CContinueLevelDialog());
    if (!dialog->LoadTemplate(mwk::gui::CFixedString88("level_continue_dialog"))) LogContinue("no layout");
    dialog->UpdateLayout();
    CenterOver(dialog.Get(), window);
    dialog->Fill();
    window->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    return dialog.Get();
}

void CContinueLevelDialog::Fill() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !CLevelData::GetCurrent()) return;
    m_Progress = mwk::misc::CRefHandle<mwk::gui::CProgressBarWidget>(
            dynamic_cast<mwk::gui::CProgressBarWidget*>(FindChild("progress", false).Get()));
    SetChildNumber("label_continue_button", profile->GetContinueLevelPrice());
    if (auto* hint = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget("hint"))) {
        // A text from the content: only the one integer can be read from it.
        const std::wstring format = hint->GetText();
        wchar_t text[64];
        mwk::core::FormatStringW(text, 64, format.c_str(), profile->GetConstants().level_time_inc);
        SetChildText("hint", text);
    }
    UpdateCountdown();
}

void CContinueLevelDialog::Update() {
    CWindow::Update();
    UpdateCountdown();
}

void CContinueLevelDialog::UpdateCountdown() {
    // Continue sets this flag without setting m_Declined, so a countdown that ran on could still
    // reach Close and end a level that has just been extended.
    if (GetFlags() & mwk::gui::WF_REMOVE) return;
    const std::uint32_t now = ContinueAppTime();
    if (GetChild()) m_StartTime = now;
    // The unsigned difference stays right when the counter wraps. Only then is it turned into a
    // float, so that the rest can go below zero. Started at 10000, the bar stands at 3000 / 6000 =
    // 0.5 at 13000, at 0 at 16000, and the dialog closes at 16001.
    const float remaining = static_cast<float>(kCountdownMs) - static_cast<float>(now - m_StartTime);
    if (remaining >= 0.0f) {
        if (m_Progress) m_Progress->SetProgress(remaining / static_cast<float>(kCountdownMs));
    } else {
        Close();
    }
}

void CContinueLevelDialog::Close() {
    AddFlags(mwk::gui::WF_REMOVE);
    // Skip, Escape and the countdown can all lead here; the first call alone requests the level's
    // end.
    if (m_Declined) return;
    m_Declined = true;
    if (CLevelView* view = CLevelView::GetCurrent()) view->RequestLevelEnd();
}

void CContinueLevelDialog::Continue() {
    if (CLevelView* view = CLevelView::GetCurrent()) view->ContinueWithExtraTime();
    AddFlags(mwk::gui::WF_REMOVE);
}

int CContinueLevelDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !CLevelData::GetCurrent() || !CLevelView::GetCurrent()) return 0;
    const int price = profile->GetContinueLevelPrice();
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return 0;
    const std::string button = sender->GetName().Str();
    if (button == "skip_button") {
        Close();
        return 1;
    }
    if (button != "continue_button") return 0;
    const int keys = profile->GetCounters().petcoins;
    // With a price of 5, 5 keys buy directly; 3 keys open the shortage dialog for the 2 that are
    // short.
    if (price <= keys) {
        // The extra time is granted only for a purchase the profile has queued.
        if (profile->BuyContinueLevel())
            Continue();
        else
            LogContinue("the purchase of extra time was refused");
        return 1;
    }
    // The handler holds a bare pointer to this dialog, so it must not run after the dialog is
    // destroyed.
    if (CNoMoreResourcesDialog* shortage = CNoMoreResourcesDialog::Show(this, 2, keys, price - keys, "Dokupka_Time"))
        shortage->SetBuyHandler(
                [this](int& k, int& stock, int& crystals) { return BuyWithResources(k, stock, crystals); });
    return 1;
}

bool CContinueLevelDialog::BuyWithResources(int& kind, int& fromStock, int& crystals) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return false;
    // The profile pays the keys held and the crystals of the rest, as the dialog showed them.
    if (profile->BuyContinueLevelWithResources(kind, fromStock, crystals)) {
        Continue();
        return true;
    }
    // After a refusal the crystals held decide what follows: 12 needed and 5 held opens a second
    // shortage dialog for 7, while enough crystals leaves just a log line.
    const int missing = crystals - profile->GetCounters().real;
    if (missing > 0) CNoMoreResourcesDialog::Show(this, 3, 0, missing, nullptr);
    else LogContinue("the purchase of extra time with crystals was refused");
    return false;
}

}  // namespace game
