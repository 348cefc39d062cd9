/*
 * Keeps the tutorial steps in a map by name and holds the handle of the tip now on screen. The
 * show methods create a tip, which fetches its step here and then comes back to SetShownTip to
 * claim the single slot. Level play takes part through hooks kept at file scope. Callers get plain
 * pointers into the map, which stay good until the next Load or Release. Progress reaches the
 * steps either quietly, through MarkStepsDone and the resets, or through Complete, which also
 * reports it.
 */
#include "src/game/live/tutorialmanager.h"

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "src/game/base/readfile.h"
#include "src/game/live/decimaltext.h"
#include "src/game/server/analytics.h"
#include "src/game/server/networkprofile.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace game {

namespace {

CTutorialManager* g_manager = nullptr;
// The hooks stand outside the manager, so they can be set before it is made and outlast Release.
// An empty hook is skipped by its users.
std::function<bool()> g_levelEnded;
std::function<void(bool)> g_levelPause;
std::function<bool()> g_tournamentLevel;

// The tips a tournament level shows: the renewal of a reached goal, and what answers a payment
// or a product the player tried to make.
const char* const kTournamentTips[] = {"tournament_renew_aim", "not_money", "depot_is_fullness"};

const char kDummy[] = "dummy";
constexpr std::size_t kMaxFileBytes = 1 << 20;  // the file is outside input

// The steps of each mission's row, in the order they are completed.
struct MissionRow {
    int mission;
    // The list only refers to an array of names; brace-initialising kMissionRows at namespace
    // scope gives those arrays static lifetime.
    std::initializer_list<const char*> steps;
};
const MissionRow kMissionRows[] = {
    {1, {"first_start_level", "chicken", "grass_feeding", "product", "depot1", "level_goals", "buy_pets_button_1",
         "buy_pets_button_2"}},
    {2, {"depot2", "depot_sell_product_button", "car_send_to_city", "second_chicken_info", "second_chicken_buy"}},
    {3, {"houseplace", "powder_production", "production", "ferret", "catch_enemy", "caged_enemy", "depot_enemy",
         "depot_enemy_in", "depot_enemy_car"}},
    {4, {"pig", "new_animal_in_goals", "select_pig", "buy_second_pig", "depot_sell_two_eggs_out",
         "depot_sell_two_eggs_in", "depot_sell_two_eggs_car"}},
    {5, {"depot_sell_chicken_out", "depot_sell_chicken_in", "depot_sell_chicken_car"}},
    {15, {"airplane_buy_sause_out", "airplane_buy_sause_in"}},
};

// Null for a mission without a row, such as 6 to 14; callers treat that as nothing to do.
const MissionRow* FindRow(int mission) {
    for (const MissionRow& row : kMissionRows)
        if (row.mission == mission) return &row;
    return nullptr;
}

// A step the player's account holds as done (the server stored it, or this session sent it):
// the player has seen its tip, and a mission not yet won does not show it again.
bool IsRecorded(const CNetworkProfile& profile, const TutorialStep& step) {
    const std::vector<int>& done = profile.GetAccount().tutorial_steps;
    const int number = step.GetStepNumber();
    // A step without a number above 0 can never be found in the account, so SyncWithMissions
    // resets it while its mission has no stars.
    return number > 0 && std::find(done.begin(), done.end(), number) != done.end();
}

// None of these names is in a mission row, so SyncWithMissions leaves them to
// CompletePowderProductionSteps.
const char* const kPowderSteps[] = {"powder_production_map",      "powder_production_inside1",
                                    "powder_production_inside2",  "powder_production_buy",
                                    "powder_production_speed_up", "powder_production_close_window"};

const char* const kShopTipSteps[] = {
    "buy_pets_button_1", "buy_pets_button_2", "second_chicken_info", "second_chicken_buy",
    "new_animal_in_goals", "select_pig", "use_bufs_button", "use_buf_jerrycan",
    "use_buf_hammer", "use_buf_tambourine", "use_buf_candy", "use_buf_battery",
    "use_buf_immunity", "use_service_pets_button", "use_dog", "use_cat"};

}  // namespace

TutorialStep::TutorialStep(const mwk::core::CSettingsGroup& element) {
    name.Assign(element.GetName().c_str());
    text.Assign(element.GetValue("text").c_str());
    title.Assign(element.GetValue("title").c_str());
    step.Assign(element.GetValue("step").c_str());
    step_stat.Assign(element.GetValue("step_stat").c_str());
    desc.Assign(element.GetValue("desc").c_str());
    link.Assign(element.GetValue("link").c_str());
    speaker.Assign(element.GetValue("speaker").c_str());
    align.Assign(element.GetValue("align").c_str());
    done = element.HasValue("count") && element.GetValue("count") == "true";
}

int TutorialStep::GetStepNumber() const { return ReadDecimal(step.c_str()); }

void TutorialStep::Complete() {
    if (done) return;
    // Set before the reports, so a repeated call ends at the first line and nothing is sent twice.
    // With no profile at this moment the step still counts as done, and a later call does not send
    // its number.
    done = true;
    const int number = GetStepNumber();
    if (number > 0)
        if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) profile->SendTutorialStep(number);
    if (step_stat.Length() == 0) return;
    const int ordinal = ReadDecimal(step_stat.c_str());
    if (ordinal < 1) return;
    char label[128];
    // Ordinal 7 with desc "pig" gives "007_pig"; 1000 keeps its four digits. snprintf bounds the
    // text to the buffer before the shorter cut below.
    std::snprintf(label, sizeof label, "%03d_%s", ordinal, desc.c_str());
    LogTutorialEvent(std::string(label).substr(0, 32));
}

CTutorialManager* CTutorialManager::GetInstance() {
    if (!g_manager) {
        g_manager = new CTutorialManager();
        g_manager->Load(L"project/tutorial.xml");
        // Registered only after Load, so whoever receives the pointer finds the steps in place.
        SetTutorialSteps(g_manager);
    }
    return g_manager;
}

CTutorialManager* CTutorialManager::GetExisting() { return g_manager; }

void CTutorialManager::Release() {
    if (!g_manager) return;
    // The hook must not keep a pointer to the deleted manager; if something else was registered
    // meanwhile, that is left alone.
    if (GetTutorialSteps() == g_manager) SetTutorialSteps(nullptr);
    delete g_manager;
    g_manager = nullptr;
}

void CTutorialManager::SetLevelEndedCheck(std::function<bool()> check) { g_levelEnded = std::move(check); }

void CTutorialManager::SetLevelPauseHook(std::function<void(bool paused)> hook) { g_levelPause = std::move(hook); }

void CTutorialManager::SetTournamentLevelCheck(std::function<bool()> check) { g_tournamentLevel = std::move(check); }

void CTutorialManager::PauseLevel(bool paused) {
    if (g_levelPause) g_levelPause(paused);
}

// Gives a manager that has not loaded anything the step GetStep falls back on.
CTutorialManager::CTutorialManager() {
    TutorialStep dummy;
    dummy.name.Assign(kDummy);
    m_Steps.emplace(dummy.name, dummy);
}

CTutorialManager::~CTutorialManager() { m_ShownTip = nullptr; }

bool CTutorialManager::Load(const std::wstring& path) {
    // Frees every step, so pointers from an earlier GetStep, including those inside tips still
    // held elsewhere, must not be used afterwards. This happens before the read, so a failed one
    // leaves just the dummy.
    m_Steps.clear();
    m_ShownTip = nullptr;  // its step goes with the others
    mwk::core::CSettingsGroup document;
    const bool loaded = LoadSmallXmlGameFile(document, path, kMaxFileBytes);
    if (loaded) {
        mwk::core::CSettingsGroupPtr tips = document.GetChild("tutorial")->GetChild("tips");
        for (const mwk::core::CSettingsGroupPtr& element : tips->GetChildren()) {
            TutorialStep step(*element);
            const TutorialStep::Text key = step.name;
            // When two elements have the same name, the later one wins.
            m_Steps.insert_or_assign(key, step);
        }
    }
    // Needed on both paths: GetStep looks the dummy up with at(), which throws when the key is
    // absent.
    EnsureDummy();
    return loaded;
}

void CTutorialManager::EnsureDummy() {
    if (m_Steps.count(TutorialStep::Text(kDummy))) return;
    mwk::core::CLog::Instance()->LogMessage("tutorial", 3, "no step \"dummy\": an empty one stands in");
    TutorialStep dummy;
    dummy.name.Assign(kDummy);
    m_Steps.emplace(dummy.name, dummy);
}

// Never null; a null name is looked up as the empty string. Unknown names share the dummy's done
// mark as well as its text, so completing one makes tips for the others count as done too.
TutorialStep* CTutorialManager::GetStep(const char* name) {
    auto it = m_Steps.find(TutorialStep::Text(name ? name : ""));
    if (it != m_Steps.end()) return &it->second;
    TutorialStep& dummy = m_Steps.at(TutorialStep::Text(kDummy));
    dummy.SetText(name);
    return &dummy;
}

// Compares the tip's own step, even after the tip has moved on to its linked step. A tip made for
// an unknown name is found only under "dummy".
bool CTutorialManager::IsTipShown(const char* name) const {
    return m_ShownTip && m_ShownTip->GetStep()->name.CompareCStr(name) == 0;
}

bool CTutorialManager::IsShopTipShown() const {
    if (!m_ShownTip) return false;
    const TutorialStep::Text& shown = m_ShownTip->GetStep()->name;
    return std::any_of(std::begin(kShopTipSteps), std::end(kShopTipSteps),
                       [&](const char* step) { return shown.CompareCStr(step) == 0; });
}

bool CTutorialManager::SetShownTip(const CTutorialTip::Handle& tip) {
    if (!tip) return false;
    if (m_ShownTip) {
        // Names are compared, not tip objects, so a second tip for the same step is refused and
        // the first stays up.
        if (m_ShownTip->GetStep()->name.Equals(tip->GetStep()->name)) return false;
        // Hide makes the manager drop m_ShownTip, which may be the last other reference; this copy
        // keeps the tip alive until Hide returns.
        CTutorialTip::Handle previous = m_ShownTip;
        previous->Hide();
        // Hide returns early for a tip without a view and then does not release the slot, so it is
        // cleared here as well.
        m_ShownTip = nullptr;
    }
    // The earlier tip is already hidden by now, so a refusal from here on leaves no tip in the
    // slot.
    if (g_levelEnded && g_levelEnded()) return false;
    if (g_tournamentLevel && g_tournamentLevel() &&
        std::none_of(std::begin(kTournamentTips), std::end(kTournamentTips),
                     [&](const char* step) { return tip->GetStep()->name.CompareCStr(step) == 0; }))
        return false;
    m_ShownTip = tip;
    return true;
}

// Sets marks only: nothing goes to the server or analytics, and no mark is cleared. Steps sharing
// a number are all marked.
void CTutorialManager::MarkStepsDone(const std::vector<int>& steps) {
    for (auto& [name, step] : m_Steps)
        if (std::find(steps.begin(), steps.end(), step.GetStepNumber()) != steps.end()) step.SetDone(true);
}

void CTutorialManager::ResetAllSteps() {
    for (auto& [name, step] : m_Steps) step.Reset();
}

void CTutorialManager::SyncWithMissions() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    for (int mission = 1; mission <= 15; ++mission) {
        const MissionRow* row = FindRow(mission);
        const MissionState* state = profile->GetMission(mission) ? profile->GetMissionState(mission) : nullptr;
        if (!row || !state) continue;
        for (const char* name : row->steps) {
            // A row name absent from the file yields the dummy, which is then completed or reset
            // in its place.
            TutorialStep* step = GetStep(name);
            // With stars, steps not yet done are completed and so reported. With 0 stars, a step
            // numbered 12 keeps its mark if the account lists 12, and loses it otherwise.
            if (state->stars != 0)
                step->Complete();
            else if (!IsRecorded(*profile, *step))
                step->Reset();
        }
    }
}

// Does not look at the mission's stars; the caller decides that the steps are due. Steps already
// done are passed over by Complete.
void CTutorialManager::CompleteMissionSteps(int mission) {
    if (const MissionRow* row = FindRow(mission))
        for (const char* name : row->steps) GetStep(name)->Complete();
}

void CTutorialManager::CompletePowderProductionSteps() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || profile->GetShopStates().productions[0].level <= 0) return;
    for (const char* name : kPowderSteps) GetStep(name)->Complete();
}

bool CTutorialManager::ShowTipWidget(const char* name, CWindow* parent, float x, float y, bool pause, bool arrow) {
    // The tip claims its place through GetInstance, not through this object. If the show is
    // refused, the temporary handle was the only one and the tip goes with it.
    return CTutorialTip::Create(name)->ShowWidget(parent, x, y, pause, arrow);
}

bool CTutorialManager::ShowTipWindow(const char* name, mwk::gui::CBaseWidget* parent, float x, float y, bool arrow,
                                     bool finger) {
    return CTutorialTip::Create(name)->ShowWindow(parent, x, y, arrow, finger);
}

bool CTutorialManager::ShowTipWidgetAt(const char* name, CWindow* parent, float x, float y, bool arrow) {
    return CTutorialTip::Create(name)->ShowWidgetAt(parent, x, y, arrow);
}

bool CTutorialManager::ShowTipModalWindow(const char* name, mwk::gui::CBaseWidget* parent, float x, float y,
                                          bool arrow, bool finger) {
    return CTutorialTip::Create(name)->ShowModalWindow(parent, x, y, arrow, finger);
}

}  // namespace game
