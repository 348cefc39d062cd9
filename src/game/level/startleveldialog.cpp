/*
 * Shows what a level asks and offers before play begins, then either starts the level or closes it
 * unplayed. Show builds and lays out the dialog, then calls Fill, which reads the mission, goals
 * and offered kinds from the level data and the network profile. The booster and service pet rows
 * run through the same SetupSlots and UpdateSlot, told apart by a flag. Afterwards Update keeps
 * re-reading the stock and OnEvent routes the presses. Whichever of Exit and Play comes first sets
 * m_Left, which stops the other and ends the refreshes.
 */
#include "src/game/level/startleveldialog.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/starstable.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/buypackdialog.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/tableextwidget.h"

#include "engine/core/format.h"
#include "engine/core/log.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"
#include "sound/openal/audiomanager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace game {

namespace {

void Log(const char* text) { mwk::core::CLog::Instance()->LogMessage("game", 3, "start-level dialog: %s", text); }

// Shared by Play and by the fallbacks in Show, so a level whose dialog can't be built still
// begins. Without a current level view it does nothing.
void StartCurrentLevel() {
    if (CLevelView* view = CLevelView::GetCurrent()) {
        view->StartPlay(false);
        view->SetPaused(false);
    }
}

// Counts over all stored levels, not just the level_count of the mission. SetupSlots only asks
// whether the result is zero, that is, whether nothing in the mission has been reached yet.
int CompletedLevels(const MissionState& state) {
    int count = 0;
    for (const MissionState::Level& level : state.levels)
        if (level.reached) ++count;
    return count;
}

std::string Numbered(const char* stem, int n) { return stem + std::to_string(n); }

// The names of the n-th (1-based) button and lock of a slot row.
std::string ButtonName(bool boosters, int n) {
    // The two rows number their buttons differently: booster 3 is "button_buf_3", service pet 3 is
    // "buy_service_pet3_button". Kinds count from 0 and names from 1, so callers pass kind + 1.
    return boosters ? Numbered("button_buf_", n) : "buy_service_pet" + std::to_string(n) + "_button";
}
std::string LockName(bool boosters, int n) { return Numbered(boosters ? "lock_buf_" : "lock_service_pet_", n); }

// Without a tutorial manager the answer is false, so a missing tutorial never blocks a press.
bool TipShown(const char* name) {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->IsTipShown(name);
}

bool AnyTipShown() {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->HasShownTip();
}

}  // namespace

CStartLevelDialog::CStartLevelDialog()
    : m_LevelData(CLevelData::GetCurrent()),
      m_BoosterTip(CTutorialTip::Create(kBoosterTip)),
      m_ServicePetTip(CTutorialTip::Create(kServicePetTip)) {
    // Both rows start unavailable and with no button, so an Update before Fill, or after a Fill
    // that gave up early, passes over them.
    m_Boosters.fill({kNoBooster, nullptr, 0, false});
    m_ServicePets.fill({kNoServicePet, nullptr, 0, false});
    DebugTrace("CStartLevelDialog::CStartLevelDialog", "constructor");
}

CStartLevelDialog::~CStartLevelDialog() {
    DebugTrace("CStartLevelDialog::CStartLevelDialog", "destructor");
    // A tip still on screen is hidden before its handle is dropped, so it does not outlast the
    // dialog whose button it points at.
    for (CTutorialTip::Handle* tip : {&m_BoosterTip, &m_ServicePetTip}) {
        if (*tip && (*tip)->IsShown()) (*tip)->Hide();
        *tip = CTutorialTip::Handle();
    }
}

// The returned pointer carries no reference of its own; the local handle keeps the dialog alive
// only until the parent has taken it. A caller must expect null, which means that play was told to
// start already.
CStartLevelDialog* CStartLevelDialog::Show(ILevelWindow* window) {
    CWindow* parent = window ? window->GetWindow() : nullptr;
    mwk::misc::CRefHandle<CStartLevelDialog> dialog(new CStartLevelDialog());
    // The parent is tested first, so the layout is not even loaded when there is no window to show
    // it in.
    if (!parent || !dialog->LoadTemplate(mwk::gui::CFixedString88("start_level_dialog"))) {
        Log(parent ? "no layout 'start_level_dialog', play starts at once" : "no level window, play starts at once");
        StartCurrentLevel();
        return nullptr;
    }
    if (auto* background = dynamic_cast<mwk::gui::CImageWidget*>(
                dialog->FindChild("__mwk_window_background", false).Get())) {
        mwk::graphics::CImage& image = background->GetImage();
        // Clears the nine-slice bit alone; the image's other flags keep their values.
        image.SetFlags(image.GetFlags() & ~std::uint32_t(mwk::graphics::CImage::FlagNineSlice));
    }
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    // Layout comes before centring, which depends on the dialog's size, and before Fill, which
    // reads button positions for the slots and a button's actual size for the tip.
    dialog->UpdateLayout();
    CenterOver(dialog.Get(), parent);
    dialog->Fill();
    return dialog.Get();
}

// Meant to run once for a dialog: the goal cells are added to the table without clearing it, so a
// second call would list each goal twice.
void CStartLevelDialog::Fill() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !m_LevelData) {
        Log("no profile or level data: the dialog stays as laid out");
        return;
    }
    const int mission = m_LevelData->GetMission();
    ShowStars(profile->GetMission(mission), profile->GetMissionState(mission));
    if (auto* table = dynamic_cast<CTableExtWidget*>(FindChild("table", false).Get())) {
        const std::list<CLevelGoal>& goals = m_LevelData->GetGoals();
        // CreateGoalCell hands back a bare new cell; wrapping it in a reference here passes its
        // ownership on to the table. The goals are added from last to first.
        for (auto goal = goals.rbegin(); goal != goals.rend(); ++goal)
            table->AddCell(mwk::gui::CWidgetRef(CreateGoalCell(*goal)));
    }
    const LevelRecord* record = profile->GetMissionLevel(mission, m_LevelData->GetLevel());
    // One offered kind in either row is enough for the first pair of texts. With nothing offered,
    // the choice depends on the mission: if boosters start in mission 5, mission 5 and later take
    // the next branch, while mission 3 gets the text with the number 5 put in.
    if (record && (!record->accelerators.empty() || !record->animals.empty())) {
        SetChildTextUtf8("required_text", "$747");
        SetChildTextUtf8("required_desc", "$748");
    } else if (mission >= profile->GetShops().booster_start_mission) {
        // The player is already in the mission that opens them: "open in mission N" would
        // name the mission being played.
        SetChildTextUtf8("required_desc", "$5013");
        SetChildTextUtf8("required_text", "$211");
    } else {
        // The label's own text is the format and is then overwritten by the result, so the number
        // can be put in only once.
        if (auto* desc = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget("required_desc"))) {
            // A text from the content: only the one integer can be read from it.
            const std::wstring format = desc->GetText();
            wchar_t text[256];
            mwk::core::FormatStringW(text, 256, format.c_str(), profile->GetShops().booster_start_mission);
            SetChildText("required_desc", text);
        }
        SetChildTextUtf8("required_text", "$211");
    }
    SetupBoosterSlots();
    SetupServicePetSlots();
    HideChildWidget("arrow");
}

// Returns a new cell that nothing owns yet. If its layout is missing, the child lookups find
// nothing and the bare cell still comes back, so the caller never gets null.
CStartLevelDialog::CGoalCellStartLevel* CStartLevelDialog::CreateGoalCell(const CLevelGoal& goal) {
    auto* cell = new CGoalCellStartLevel();
    if (!cell->LoadTemplate(mwk::gui::CFixedString88("start_end_level_dialog_cell")))
        Log("no layout 'start_end_level_dialog_cell'");
    if (auto* image = dynamic_cast<mwk::gui::CImageWidget*>(cell->FindChild("image", false).Get()))
        image->GetImage().SetTexture(goal.GetIconId(), false);
    // No goal is decided before play, so neither the success nor the failure mark may show.
    for (const char* mark : {"tick", "cross"})
        if (mwk::gui::CBaseWidgetRef child = cell->FindChild(mark, false)) child->AddFlags(mwk::gui::WF_HIDDEN);
    if (auto* value = dynamic_cast<mwk::gui::CLabelWidget*>(cell->FindChild("value", false).Get()))
        value->SetText(CGameConstants::GetInstance().FormatGoalText(goal.GetType(), goal.GetTarget()));
    // Runs after the icon and the text are set, so that the cell is measured with its real
    // content.
    cell->UpdateLayout();
    return cell;
}

// Adds to the shared layout what this dialog alone shows: where the player stands now. The star
// rows differ by mission length, hence one branch for each of one, two and three levels; other
// lengths get the shared part only.
void CStartLevelDialog::ShowStars(const MissionRecord* mission, const MissionState* state) {
    if (!mission || !state || !m_LevelData) {
        Log("no mission record or state: the stars stay as laid out");
        return;
    }
    const int n = mission->level_count, c = state->EarnedStars(n), level = m_LevelData->GetLevel();
    auto hide = [this](const std::string& name) { HideChildWidget(name); };
    auto show = [this](const std::string& name) { ShowChildWidget(name); };
    auto earned = [this] { SetChildTextUtf8("title_earn_star", "$208"); };
    // Must come before the branches: in the three-star row it hides every pointer and current
    // mark, and would undo what is shown below.
    LayOutStarsTable(this, n, level, c);
    if (n == 1) {
        if (c != 0) {
            hide("star_pointer_2");
            earned();
        }
    } else if (n == 2) {
        // With no star earned there is nothing to add, since the shared layout has already hidden
        // the stars and the next pointer. With one, the second star and the marks of the first
        // step go; with two, both pointers go and the title changes.
        if (c == 1) {
            for (const char* name : {"level2_star_2", "level2_star_pointer_1", "level2_star_current_1"}) hide(name);
        } else if (c >= 2) {
            for (const char* name : {"level2_star_pointer_1", "level2_star_current_1", "level2_star_pointer_2"})
                hide(name);
            earned();
        }
    } else if (n == 3) {
        if (c > 2)
            earned();
        else
            show(Numbered("star_pointer_", c + 1));
        // The mark stands on the star to be won next and stays on the last one when all are won.
        // With c = 1, pointer 2 and mark 2 show; with c = 3, no pointer shows, only mark 3.
        show(Numbered("star_current_", c < 3 ? c + 1 : c));
    }
}

void CStartLevelDialog::SetupBoosterSlots() { SetupSlots(true); }
void CStartLevelDialog::SetupServicePetSlots() { SetupSlots(false); }
void CStartLevelDialog::UpdateBoosterSlot(int slot) { UpdateSlot(true, slot); }
void CStartLevelDialog::UpdateServicePetSlot(int slot) { UpdateSlot(false, slot); }

// Fills the two places of a row from the kinds the level offers. There is one button for each
// kind, so the matching button is moved into the place instead of one button being redrawn. A
// place with no valid offer gets a locked button. At the end the row's tutorial tip may be started
// on the first place.
void CStartLevelDialog::SetupSlots(bool boosters) {
    std::array<Slot, 2>& slots = boosters ? m_Boosters : m_ServicePets;
    // Serves both as the mark of an empty slot and as the upper bound of valid kinds, which run
    // from 0 to none - 1.
    const int none = boosters ? kNoBooster : kNoServicePet;
    const int buttons = boosters ? 6 : 3;
    // The two places are where the layout puts buttons 1 and 2. They are read before any button
    // moves; a second setup would read places that the first one may have changed.
    mwk::misc::CPoint2f positions[2];
    for (int j = 0; j < 2; ++j)
        if (mwk::gui::CWidget* at = GetChildWidget(ButtonName(boosters, j + 1))) positions[j] = at->GetPos();
    // All buttons and locks start hidden, so only those picked for the two slots show in the end.
    for (int n = 1; n <= buttons; ++n) {
        HideChildWidget(ButtonName(boosters, n));
        DisableChildWidget(ButtonName(boosters, n));
        HideChildWidget(LockName(boosters, n));
    }
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const LevelRecord* record =
            profile && m_LevelData ? profile->GetMissionLevel(m_LevelData->GetMission(), m_LevelData->GetLevel()) : nullptr;
    // Without a profile, level data or level record the list is empty, and both slots come out
    // locked.
    const std::vector<int> offered = record ? (boosters ? record->accelerators : record->animals) : std::vector<int>();
    for (int j = 0; j < 2; ++j) {
        Slot& slot = slots[static_cast<std::size_t>(j)];
        slot = {none, nullptr, 0, false};
        // -1 stands for no offer at this place. It locks the slot silently, while another value
        // out of range is logged as well.
        const int kind = j < static_cast<int>(offered.size()) ? offered[static_cast<std::size_t>(j)] : -1;
        std::string name;
        mwk::gui::CWidget* lock = nullptr;
        if (kind >= 0 && kind < none) {
            slot.kind = kind;
            // The profile can't be null here: a valid kind comes from the list, which is empty
            // without a profile.
            slot.count = boosters ? profile->GetBoosterStock(kind) : profile->GetServicePetStock(kind);
            name = ButtonName(boosters, kind + 1);
            EnableChildWidget(name);
            slot.available = true;
        } else {
            if (kind != -1) Log("an offered kind out of range: a locked slot");
            // A locked slot borrows button j + 1, unless slot 0 already uses it. If the level
            // offers only kind 1, slot 0 takes button 2, so slot 1 falls back to button 1 and its
            // lock.
            const int k = j >= 1 && j == slots[0].kind ? 0 : j;
            ShowChildWidget(LockName(boosters, k + 1));
            lock = GetChildWidget(LockName(boosters, k + 1));
            name = ButtonName(boosters, k + 1);
        }
        slot.button = GetChildWidget(name);
        if (slot.button) {
            // The lock keeps its place on its button wherever the slot puts the button.
            if (lock)
                lock->SetPosXY(lock->GetPos().X + positions[j].X - slot.button->GetPos().X,
                               lock->GetPos().Y + positions[j].Y - slot.button->GetPos().Y);
            // Only after the lock has moved, because the lock's shift is worked out from the
            // button's old position. A button at 300 with its lock at 310, going to 100, puts the
            // lock at 110.
            slot.button->SetPos(positions[j]);
            ShowChildWidget(name);
            // A locked slot's button stays disabled: it offers nothing.
            if (!slot.available) DisableChildWidget(name);
        }
        UpdateSlot(boosters, j);
    }

    // The first purchase in the kind's tutorial mission points at slot 0.
    CTutorialTip::Handle& tip = boosters ? m_BoosterTip : m_ServicePetTip;
    if (!profile || !m_LevelData || !tip) return;
    const int tutorialMission = boosters ? profile->GetShops().booster_start_mission : profile->GetShops().animal_start_mission;
    const MissionState* state = profile->GetMissionState(tutorialMission);
    // The tip needs a tutorial mission that is open and has no level reached yet; the next check
    // adds that this is the mission being played and that slot 0 really offers something.
    if (!state || !state->levels[0].open || CompletedLevels(*state) != 0) return;
    if (tutorialMission != m_LevelData->GetMission() || offered.empty() || !slots[0].available || tip->IsDone()) return;
    // The slot reads as empty while the tip asks for a first purchase. The false count lasts
    // because Update skips the stock while a tip is shown.
    slots[0].count = 0;
    UpdateSlot(boosters, 0);
    if (mwk::gui::CWidget* button = slots[0].button) {
        const mwk::misc::CPoint2f p = button->GetPos();
        const mwk::gui::CWidgetSize& size = button->GetActualSize();
        // The tip points at the middle of the button: at position 100 and width 60, its x is 130.
        tip->ShowWindow(this, p.X + size.width / 2.0f, p.Y + size.height / 2.0f, true, false);
    }
}

// Brings one button in line with its slot's data and changes no slot, so it can be repeated every
// frame. An index outside 0 and 1 or a slot without a button is ignored.
void CStartLevelDialog::UpdateSlot(bool boosters, int index) {
    if (index < 0 || index > 1) return;
    const Slot& slot = (boosters ? m_Boosters : m_ServicePets)[static_cast<std::size_t>(index)];
    if (!slot.button) return;
    // A locked slot offers nothing in this level: it shows its lock, and no kind's picture that
    // would read as that kind being locked (a booster announced ready stands locked otherwise).
    if (!slot.available) {
        // The game:: prefix picks the free function that searches inside the given button; the
        // dialog's member of the same name would hide the free one.
        for (const char* child : {"count", "plus", "count_back", "icon"}) game::HideChildWidget(slot.button, child);
        return;
    }
    game::ShowChildWidget(slot.button, "icon");
    // A booster that is already active shows no count, even with stock left. Service pets have no
    // such state, so only their stock counts.
    if ((boosters && IsBoosterActive(slot.kind)) || slot.count < 1) {
        game::HideChildWidget(slot.button, "count");
        game::HideChildWidget(slot.button, "count_back");
    } else {
        game::ShowChildWidget(slot.button, "count");
        game::ShowChildWidget(slot.button, "count_back");
        mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
        // Without the string factory or the string, the format is empty and the count label goes
        // blank.
        const wchar_t* format = strings ? strings->GetString(958) : L"";
        wchar_t text[16];
        mwk::core::FormatStringW(text, 16, format ? format : L"", slot.count);
        game::SetChildText(slot.button, "count", text);
    }
    slot.button->SetFlags(slot.button->GetFlags() & ~std::uint32_t(mwk::gui::WF_DISABLED));
}

void CStartLevelDialog::Update() {
    CWindow::Update();
    // A shown tip freezes the counts, which keeps the zero set for the first purchase. Once the
    // dialog has been left, there is nothing to refresh.
    if (AnyTipShown() || m_Left) return;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    for (int j = 0; j < 2; ++j)
        if (Slot& slot = m_Boosters[static_cast<std::size_t>(j)]; slot.available) {
            // The stock is polled, so a purchase made in the pack dialog appears here without any
            // notice from it.
            slot.count = profile->GetBoosterStock(slot.kind);
            UpdateSlot(true, j);
        }
    for (int j = 0; j < 2; ++j)
        if (Slot& slot = m_ServicePets[static_cast<std::size_t>(j)]; slot.available) {
            slot.count = profile->GetServicePetStock(slot.kind);
            UpdateSlot(false, j);
        }
}

// Returns 1 for a press that has been dealt with and 0 for the rest. The order matters: slots come
// before the general tip check, so that the row a tip belongs to still answers.
int CStartLevelDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return 0;
    HideChildWidget("arrow");
    if (!TipShown(kServicePetTip))
        for (const Slot& slot : m_Boosters)
            if (slot.available && slot.button == sender) {
                // The second argument tells the pack dialog the row: 0 for boosters here, 1 for
                // service pets below.
                CBuyBufServicePetDialogNew::Show(this, 0, slot.kind);
                return 1;
            }
    if (!TipShown(kBoosterTip))
        for (const Slot& slot : m_ServicePets)
            if (slot.available && slot.button == sender) {
                CBuyBufServicePetDialogNew::Show(this, 1, slot.kind);
                return 1;
            }
    // With a tip on screen other presses are swallowed, so neither "exit" nor "play" works until
    // it is gone.
    if (AnyTipShown()) return 1;
    const std::string who(sender->GetName().Str());
    if (who == "exit") {
        Exit();
        return 1;
    }
    if (who == "play") {
        Play();
        return 1;
    }
    return 0;
}

void CStartLevelDialog::Exit() {
    // The first way out wins: a later Exit or Play finds m_Left set and does nothing, so the level
    // can't be both closed and started.
    if (m_Left) return;
    m_Left = true;
    AddFlags(mwk::gui::WF_REMOVE);
    // The window base's close, not the level window's own (which opens the pause menu):
    // the level is left without a result.
    if (auto* level = dynamic_cast<CWindow*>(GetOwner())) level->CWindow::Close();
}

void CStartLevelDialog::Play() {
    if (m_Left) return;
    m_Left = true;
    const int mission = m_LevelData ? m_LevelData->GetMission() : 0;
    if (CTutorialManager* tutorial = CTutorialManager::GetInstance()) {
        static const std::array<const char*, 5> kSteps = {
                "user_press_play_in_start_dialog_second_level", "user_press_play_in_start_dialog_third_level",
                "user_press_play_in_start_dialog_fourth_level", "user_press_play_in_start_dialog_fifth_level",
                "user_press_play_in_start_dialog_sixth_level"};
        // Missions 2 to 6 have a step each, at index mission - 2: mission 4 completes the entry
        // for the fourth level. Without level data the mission is 0 and no step is completed.
        if (mission >= 2 && mission <= 6)
            if (TutorialStep* step = tutorial->GetStep(kSteps[static_cast<std::size_t>(mission - 2)])) step->Complete();
        // Follows the step's completion, so the manager compares its steps with the missions in
        // their new state.
        tutorial->SyncWithMissions();
    }
    AddFlags(mwk::gui::WF_REMOVE);
    StartCurrentLevel();
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance()) audio->PauseAll(false);
}

void CStartLevelDialog::Close() {
    // Escape does not pass through OnEvent, so the tip check is needed here too.
    if (AnyTipShown()) return;
    Exit();
}

}  // namespace game
