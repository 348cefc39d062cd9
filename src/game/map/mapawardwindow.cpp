/*
 * Lists the awards page by page and lets the player take the reward of a level that has been
 * reached. The window first collects the awards that are not disabled, then chooses a start page
 * and sets up the pages, which FillPage fills with one cell per award and locked cells for the
 * rest. Pressing a cell's button takes the level in the profile, tells the window through an
 * "update" event to refresh its totals, and then redraws the cell. The profile is the shared
 * state, and the cells and totals are drawn from it.
 */
#include "src/game/map/mapawardwindow.h"

#include "engine/core/format.h"
#include "engine/core/log.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/res/strings.h"
#include "src/game/base/gameconstants.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/tableextwidget.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace game {

namespace {

bool isNamed(const char* name, const char* what) { return name && std::strcmp(name, what) == 0; }

// `text` is itself the format, so its placeholders must fit the arguments in number and type. The
// result has to fit the 256 characters of the buffer.
template <class... A>
std::wstring format(const std::wstring& text, const A&... arguments) {
    wchar_t out[256] = {};
    mwk::core::FormatStringW(out, 256, text.c_str(), arguments...);
    return out;
}

std::string numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// Kept outside the window so that the next one can open on the same page; it lasts only as long as
// the program runs.
int g_RememberedPage = 0;

}  // namespace

// ---- cells ----

mwk::misc::CRefHandle<CMapAwardCell> CMapAwardCell::Create(int award, mwk::gui::CBaseWidget* listener) {
    mwk::misc::CRefHandle<CMapAwardCell> cell(new CMapAwardCell());
    if (!cell->LoadTemplate(mwk::gui::CFixedString88("award_cell")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "award cell layout 'award_cell' is missing");
    // A plain pointer that the cell calls on a press, so the listener has to outlive the cell or
    // at least its last event.
    cell->m_Listener = listener;
    cell->SetAward(award);
    cell->UpdateLayoutEx(true);
    return cell;
}

// Runs both for a new cell and again after a reward is taken, so each branch has to show its own
// widgets and also hide those of the other states. Without a record or state the cell keeps the
// look it had.
void CMapAwardCell::SetAward(int award) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    m_ShownAward = award;
    m_Award = award;
    const AwardRecord* record = profile->GetAward(award);
    const AwardState* state = profile->GetAwardState(award);
    if (!record || !state) return;
    for (int k = 1; k <= 3; ++k) {
        HideChildWidget(numbered("state_current_", k));
        HideChildWidget(numbered("state_ready_", k));
    }
    // Taken levels get the ready mark, the first untaken one gets the current mark, and later ones
    // get none. With only the first taken, state_ready_1 and state_current_2 show and
    // m_CurrentLevel becomes 1. When all three are taken, m_CurrentLevel is left as it was.
    for (int k = 1; k <= 3; ++k) {
        if (!state->taken[k - 1]) {
            ShowChildWidget(numbered("state_current_", k));
            m_CurrentLevel = k - 1;
            break;
        }
        ShowChildWidget(numbered("state_ready_", k));
    }
    // Guards the table of constants against an index out of range; such an award is shown without
    // image and title.
    const bool known = award >= 0 && award < CGameConstants::kAwards;
    const AwardConfig* config = known ? &CGameConstants::GetInstance().GetAward(award) : nullptr;
    if (config) SetChildImage("image", mwk::gui::CFixedString88(config->image.c_str()));
    for (const char* id : {"count_process", "diamond_back", "diamond", "prize"}) HideChildWidget(id);
    ShowChildWidget("image");
    const AwardRecord::Level& level = record->levels[m_CurrentLevel];
    // The loop above stops at the first untaken level, so a taken level here means that all three
    // are.
    if (state->taken[m_CurrentLevel]) {
        ShowChildWidget("award_complete");
        for (const char* id : {"award_progress_back", "award_progress_back_overlay", "take_button", "info_desc"})
            HideChildWidget(id);
    } else {
        HideChildWidget("award_complete");
        for (const char* id : {"diamond_back", "diamond", "prize"}) ShowChildWidget(id);
        game::SetChildText(this, "prize", format(L"+%d", level.real));
        // Below the target the progress bar's back shows, and from the target on the button takes
        // its place.
        if (state->count < level.target) {
            HideChildWidget("take_button");
            for (const char* id : {"award_progress_back", "award_progress_back_overlay"}) ShowChildWidget(id);
        } else {
            ShowChildWidget("take_button");
            HideChildWidget("award_progress_back");
            HideChildWidget("award_progress_back_overlay");
        }
    }
    // The bar and its count say where the level stands in every state: full once reached, so a
    // finished award reads as done, not as not begun (whatever count the server kept for it).
    const int count = state->taken[m_CurrentLevel] ? level.target : std::min(state->count, level.target);
    ShowChildWidget("count_process");
    if (auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget("count_process"))) {
        // The label's first text is the format. It is saved before being overwritten, because
        // after the first SetText the label holds finished numbers and no placeholders for the
        // next refresh.
        if (m_CountFormat.empty()) m_CountFormat = label->GetText();
        label->SetText(format(m_CountFormat, count, level.target));
    }
    // A target of 0 has nothing to show progress towards.
    const float progress =
            level.target > 0 ? std::max(0.0f, static_cast<float>(count) / static_cast<float>(level.target)) : 0.0f;
    // With a target of 100, a count of 25 gives 0.25, and 130 was already cut to 100 and gives 1.
    // A negative count is raised to 0.
    if (auto* bar = dynamic_cast<mwk::gui::CProgressBarWidget*>(GetChildWidget("progress"))) bar->SetProgress(progress);
    if (config) game::SetChildText(this, "info_title", config->name);
    // These six awards show a fixed number in their description, so changing a level's target does
    // not change their text; the bar and the count still use the target.
    if (award == 15 || award == 18)
        SetDescriptionNumber(10000);
    else if (award == 16 || award == 19)
        SetDescriptionNumber(1000);
    else if (award == 17 || award == 20)
        SetDescriptionNumber(100);
    else if (config)
        SetDescriptionNumber(level.target);
}

// Works on m_Award, so SetAward has to set that field before calling this.
void CMapAwardCell::SetDescriptionNumber(int number) {
    if (m_Award < 0 || m_Award >= CGameConstants::kAwards) return;
    const std::wstring& description = CGameConstants::GetInstance().GetAward(m_Award).desc;
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    // String references are expanded before the number goes in, since the placeholder may only
    // appear in the expanded text.
    const std::wstring expanded = strings ? strings->ExpandStringRefs(description) : description;
    game::SetChildText(this, "info_desc", format(expanded, number));
}

int CMapAwardCell::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isNamed(name, "pressed") || !sender || sender->GetName().View() != "take_button") return 0;
    // The cell counts levels from 0 and the profile from 1: m_CurrentLevel 1 takes level 2.
    if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) profile->TakeAwardLevel(m_Award, m_CurrentLevel + 1);
    // Told after the level is taken, so that the totals the window reads can include it.
    if (m_Listener) m_Listener->OnEvent("update", this);
    SetAward(m_ShownAward);
    UpdateLayoutEx(true);
    return 1;
}

mwk::misc::CRefHandle<CMapAwardCellLocked> CMapAwardCellLocked::Create() {
    mwk::misc::CRefHandle<CMapAwardCellLocked> cell(new CMapAwardCellLocked());
    if (!cell->LoadTemplate(mwk::gui::CFixedString88("award_unknown")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "award cell layout 'award_unknown' is missing");
    return cell;
}

// ---- window ----

int CMapAwardWindow::GetRememberedPage() { return g_RememberedPage; }
void CMapAwardWindow::SetRememberedPage(int page) { g_RememberedPage = page; }

bool CMapAwardWindow::HasRewardToTake(int award) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const AwardRecord* record = profile ? profile->GetAward(award) : nullptr;
    const AwardState* state = profile ? profile->GetAwardState(award) : nullptr;
    // Without a profile `record` is null, so the test ends before `profile` is used.
    if (!record || !state || !profile->IsAwardAvailable(award)) return false;
    for (int level = 0; level < 3; ++level)
        if (!state->taken[level]) return state->count >= record->levels[level].target;
    return false;
}

CMapAwardWindow::CMapAwardWindow() {
    if (!LoadTemplate(mwk::gui::CFixedString88("map_award_window")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout 'map_award_window' is missing");
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    for (int award = 0; award < kAwards; ++award)
        if (!profile || !profile->GetDictionaries().disabled_awards.count(award)) m_Awards.push_back(award);
    int start = g_RememberedPage;
    // The first award with a reward waiting overrides the remembered page. Pages count from 0
    // here, so index i lies on page i / kPerPage.
    for (std::size_t i = 0; i < m_Awards.size(); ++i)
        if (HasRewardToTake(m_Awards[i])) {
            start = static_cast<int>(i) / kPerPage;
            break;
        }
    SetPageChangedCallback([](CDragBoxWidget* window, mwk::gui::CWidget*) {
        g_RememberedPage = window->GetCurrentPage();
    });
    // Rounds up so that a part-filled last page counts: at six to a page, 13 awards would need 18
    // / 6 = 3 pages.
    const int pages = (static_cast<int>(m_Awards.size()) + kPerPage - 1) / kPerPage;
    // The remembered page may lie past the end when fewer awards are listed now; with no pages at
    // all it becomes 0.
    if (start >= pages) start = pages > 0 ? pages - 1 : 0;
    SetupPages(pages, start);
    // From here on FillPage returns at once, so no page can receive its cells a second time.
    // m_Awards has to be complete before the pages are set up.
    m_Built = true;
    UpdateLayoutEx(true);
    ShowPage(start, false);
}

CMapAwardWindow* CMapAwardWindow::Show(CWindow* map) {
    if (!map) return nullptr;
    mwk::misc::CRefHandle<CMapAwardWindow> window(new CMapAwardWindow());
    window->UpdateLayout();
    CenterOver(window.Get(), map);
    map->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    return window.Get();
}

void CMapAwardWindow::FillPage(int number, mwk::gui::CWidget* page) {
    if (m_Built || !page || number < 1) return;
    UpdateLayout();
    auto* table = dynamic_cast<CTableExtWidget*>(page->FindChild(std::string_view("table"), true).Get());
    if (!table) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "award window: page %i has no table", number);
        return;
    }
    // Page numbers count from 1 here, so page 1 starts at award index 0. Slots past the end of
    // m_Awards get a locked cell, which keeps the last page full.
    for (int i = kPerPage * (number - 1); i < kPerPage * number; ++i) {
        if (i < static_cast<int>(m_Awards.size())) {
            const int award = m_Awards[static_cast<std::size_t>(i)];
            mwk::misc::CRefHandle<CMapAwardCell> cell = CMapAwardCell::Create(award, this);
            table->AddCell(mwk::gui::CWidgetRef(cell.Get()));
        } else {
            mwk::misc::CRefHandle<CMapAwardCellLocked> cell = CMapAwardCellLocked::Create();
            table->AddCell(mwk::gui::CWidgetRef(cell.Get()));
        }
    }
}

void CMapAwardWindow::BuildPages() {
    CDragBoxWidget::BuildPages();
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    // Each listed award has three levels, so 20 awards make a total of 60.
    const int levels = 3 * static_cast<int>(m_Awards.size());
    game::SetChildText(this, "count_awards", format(L"%d/%d", profile->CountTakenAwardLevels(), levels));
    game::SetChildText(this, "count_cristals",
                       format(L"%d/%d", profile->GetTakenAwardRewards(), profile->GetAllAwardRewards()));
}

int CMapAwardWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (const int handled = CDragBoxWidget::OnEvent(name, sender)) return handled;
    if (isNamed(name, "update") && dynamic_cast<CMapAwardCell*>(sender)) {
        // The sending cell is still inside its own OnEvent and redraws itself after this returns,
        // so refreshing the window must not destroy it.
        BuildPages();
        return 1;
    }
    return 0;
}

}  // namespace game
