/*
 * Runs the level's window: it owns the level controller m_View, draws the HUD over the field and
 * sorts presses between tips, buttons, side panels and the field. Init prepares the layout with
 * the HUD hidden, OnShow activates the controller, and ShowHud brings in the bars and starts play.
 * Each Update advances the controller first, then the widgets that read its money and clock.
 * Presses reach OnEvent as named buttons or HandleFieldPress as points. The exits mark the window
 * for removal and then tell the owner what comes next.
 */
#include "src/game/level/gameplaywindow.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/helpers.h"
#include "src/game/level/aim.h"
#include "src/game/level/gamemenudialog.h"
#include "src/game/level/house.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelowner.h"
#include "src/game/level/questitem.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/tweenpulse.h"

#include "engine/core/gamedescription.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/clipwidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/layoutbox.h"
#include "qe/actions.h"
#include "sound/openal/audiomanager.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace game {

namespace {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

// The position is the pet kind: the same index reads the profile's pets and m_AnimalButtons and is
// what BuyAnimal passes on, so the order must match the profile's.
constexpr const char* kAnimalButtons[CGameWindow::kAnimalKinds] = {"buy_chicken_button", "buy_pig_button",
                                                                   "buy_cow_button", "buy_bee_button"};
constexpr std::uint32_t kIconDimmedAlpha = 127;

bool IsDebug() { return mwk::core::CGameDescription::GetInstance()->m_Debug != 0; }

void ClearFlags(mwk::gui::CBaseWidget* widget, std::uint32_t bits) {
    if (widget) widget->SetFlags(widget->GetFlags() & ~bits);
}

mwk::gui::CButtonWidget* AsButton(mwk::gui::CBaseWidget* widget) { return dynamic_cast<mwk::gui::CButtonWidget*>(widget); }

// The field's upgrade widgets: the houses' on glades 1 to 6, then the outbuildings' and vehicles'.
constexpr const char* kFieldUpgrades[] = {"upgrade_house_button_1", "upgrade_house_button_2", "upgrade_house_button_3",
                                          "upgrade_house_button_4", "upgrade_house_button_5", "upgrade_house_button_6",
                                          "upgrade_well_button",    "upgrade_depot_button",   "upgrade_car_button",
                                          "upgrade_airplane_button"};

// The direct child "icon" keeps its colour with the alpha given.
void SetIconAlpha(mwk::gui::CBaseWidget* button, std::uint32_t alpha) {
    mwk::gui::CWidgetRef icon = button->FindChild(std::string_view("icon"), false);
    if (!icon) return;
    mwk::misc::CColor c = icon->GetColor();
    c.a = static_cast<std::int16_t>(alpha);
    icon->SetColor(c);
}

mwk::misc::CPoint2f AbsolutePos(const mwk::gui::CBaseWidget* widget) {
    mwk::misc::CPoint2f p;
    widget->GetAbsolutePos(p, false);
    return p;
}

// The production pet's buy price at the player's level of it; 0 without a profile.
int ProductionPetPrice(int kind) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || kind < 0 || kind >= CGameWindow::kAnimalKinds) return 0;
    const int level = profile->GetShopStates().pets[kind].level;
    // Levels count from 1 and the price rows from 0: level 3 reads row 2, level 6 row 5. Levels 0
    // and 1 share row 0, and levels above 6 stay on row 5.
    const int index = level > 1 ? (level > 6 ? 5 : level - 1) : 0;
    return profile->GetShops().pets[kind].levels[index].price;
}

// A picked-up quest item: the level window's effect, which ends the level as won when it is
// over; another level window ends it at once.
void PlayQuestItemEffectOf(CLevelView* view, const mwk::misc::CPoint2f&) {
    auto* window = view ? dynamic_cast<CGameWindow*>(view->GetGameWindow()) : nullptr;
    if (window)
        window->PlayQuestItemEffect();
    else if (view)
        view->FinishWithQuestItem();
}

// The level's end and its menu pause every sound and nothing resumes them once the level
// is left: stopped, they give their sources back to the pool.
void ReleasePausedSounds() {
    // Called from the exits and again from the destructor, which also covers a window that goes
    // without an exit.
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance()) audio->StopPaused();
}

}  // namespace

const std::array<const char*, CGameWindow::kTips>& CGameWindow::TipNames() {
    // Built once and shared, and the constructor creates one tip per name in this order.
    static const std::array<const char*, kTips> names = {
        "level_goals",         "depot1",           "buy_pets_button_1",  "buy_pets_button_2",
        "use_bufs_button",     "use_buf_jerrycan", "use_buf_hammer",     "use_buf_tambourine",
        "use_buf_candy",       "use_buf_battery",  "use_buf_immunity",   "new_animal_in_goals",
        "select_pig",          "buy_second_pig",   "second_chicken_info", "second_chicken_buy",
        "use_service_pets_button", "use_dog",      "use_cat",            "tournament_renew_aim"};
    return names;
}

ScreenSize CGameWindow::GetDesignSize() {
    // Both sizes must be positive; a renderer without a source size yet falls through to the
    // resolution switcher.
    if (const mwk::graphics::CRenderer* renderer = GetApplicationRenderer())
        if (renderer->GetSourceWidth() > 0 && renderer->GetSourceHeight() > 0)
            return {static_cast<std::int32_t>(renderer->GetSourceWidth()),
                    static_cast<std::int32_t>(renderer->GetSourceHeight())};
    return CResolutionSwitcher().GetDesignSize();
}

CGameWindow::CGameWindow(int mission, int level)
    : m_Mission(mission), m_LevelNumber(level), m_View(this, mission, level) {
    // The controller in the initializer list already holds a pointer to this window, although no
    // layout is loaded until Init below.
    for (const char* name : TipNames()) m_Tips.push_back(CTutorialTip::Create(name));
    // The player is set for the quest item class as a whole, not for this window, so it finds the
    // window through the view it is given.
    CQuestItem::SetEffectPlayer(&PlayQuestItemEffectOf);
    DebugTrace("CGameWindow::CGameWindow()", "Init");
    Init();
    SetTimeLeft(m_View.GetLevelData() ? m_View.GetLevelData()->GetTimeLimit() : 0);
    DebugTrace("CGameWindow::CGameWindow()", "Done");
}

CGameWindow::~CGameWindow() {
    // The body runs before the members and the window base are destroyed, so pulses, effects and
    // slides are let go while the widgets they work on are still there. The plain pointers to
    // widgets are dropped here too.
    m_TimePulseValues.reset();
    m_TimePulse.reset();
    m_ServicePetEffect = qe::actions::ActionHandle();
    m_BoosterEffect = qe::actions::ActionHandle();
    m_ServicePetRecord.reset();
    m_BoosterRecord.reset();
    m_AnimalsPanel = mwk::gui::CWidgetRef();
    m_BoostersPanel = mwk::gui::CWidgetRef();
    m_AnimalsPanelAction = qe::actions::ActionHandle();
    m_BoostersPanelAction = qe::actions::ActionHandle();
    m_AimTable = nullptr;
    m_ServicePetSlots.clear();
    m_ServicePetBackgrounds.clear();
    m_BoosterSlots.clear();
    m_BoosterBackgrounds.clear();
    m_AnimalButtons.clear();
    while (!m_Tips.empty()) m_Tips.pop_back();
    ReleasePausedSounds();
    // The level controller, then the own actions, go with the members; the window base last.
}

void CGameWindow::Init() {
    LoadTemplate(mwk::gui::CFixedString88("main_game_window"));
    // The layout's own size has to be read before SetSize below replaces it, because the spanning
    // layers are found by comparison with it.
    const mwk::gui::CWidgetSize layout = m_LayoutBox ? m_LayoutBox->GetMinSize() : GetActualSize();
    // The fader, the bars and their backs follow the window's width; the effects' clips play at
    // the size they were made for.
    m_SpanningLayers.Find(*this, layout.width, layout.height);
    const ScreenSize design = GetDesignSize();
    SetSize(static_cast<float>(design.width), static_cast<float>(design.height));
    FitSpanningLayers();
    const float width = Width();
    if (mwk::gui::CWidget* stars = GetChildWidget("stars_clip")) {
        stars->AddFlags(WF_HIDDEN);
        if (auto* clip = dynamic_cast<mwk::gui::CClipWidget*>(stars)) clip->GetClip().Rewind();
    }
    m_View.FitToWindow(design);

    const bool tournament = m_View.GetLevelData() && m_View.GetLevelData()->IsTournamentLevel();
    // Both tables are hidden first and the one for this kind of level is then brought back, so the
    // two never show together.
    HideChildWidget("aim_table");
    HideChildWidget("aim_table_tournament");
    m_AimTable = GetChildWidget(tournament ? "aim_table_tournament" : "aim_table");
    // Hiding also disabled the table; the chosen one takes presses again (tournament cells
    // are pressed to renew their goal).
    ClearFlags(m_AimTable, WF_HIDDEN | WF_DISABLED);
    if (!tournament) HideChildWidget("score_block");
    for (const char* name : {"fly_balance_label", "car_money", "plane_progress_icon", "goals_tutor_fx", "fader",
                             "booster_ef", "pet_ef", "quest_item_ef"})
        HideChildWidget(name);

    m_AnimalsPanel = mwk::gui::CWidgetRef(GetChildWidget("panel_animals"));
    // A closed animals panel waits just past the right edge, at x equal to the window's width.
    if (m_AnimalsPanel) m_AnimalsPanel->SetPosXY(width, m_AnimalsPanel->GetPos().Y);
    m_BoostersPanel = mwk::gui::CWidgetRef(GetChildWidget("panel_bufs"));
    ShowWellMoney(false);
    for (const char* name : kFieldUpgrades) HideChildWidget(name);
    // The entries stay without button and price until SetupAnimalPrices fills them;
    // UpdateAnimalButtons skips an entry without a button.
    m_AnimalButtons.assign(kAnimalKinds, AnimalButton{});

    m_BoosterBackgrounds.clear();
    m_ServicePetBackgrounds.clear();
    if (m_BoostersPanel)
        if (mwk::gui::CWidgetRef back = m_BoostersPanel->FindChild(std::string_view("back"), false))
            for (const mwk::gui::CWidgetRef& child : back->GetChildren()) {
                // The children of "back" are told apart by order alone: the first six belong to
                // the boosters, the next three to the service pets, and further ones are ignored.
                if (m_BoosterBackgrounds.size() < 6)
                    m_BoosterBackgrounds.push_back(child.Get());
                else if (m_ServicePetBackgrounds.size() < 3)
                    m_ServicePetBackgrounds.push_back(child.Get());
            }
    // A tournament has six booster slots and no service pets; other levels have two of each. The
    // panel's width below follows from the sum.
    m_BoosterSlotCount = tournament ? 6 : 2;
    m_ServicePetSlotCount = tournament ? 0 : 2;
    m_BoosterSlots.resize(static_cast<std::size_t>(m_BoosterSlotCount));
    m_ServicePetSlots.resize(static_cast<std::size_t>(m_ServicePetSlotCount));

    mwk::gui::CWidget* buf1 = GetChildWidget("button_buf_1");
    mwk::gui::CWidget* buf2 = GetChildWidget("button_buf_2");
    if (m_BoostersPanel && buf1 && buf2) {
        // The distance between two neighbouring buttons gives the width of one slot. With buttons
        // at x 20 and 120 and four slots the panel is 100 * 4 + 20 = 420 wide and waits at x -420,
        // just past the left edge; six slots make it 620.
        const float spacing = buf2->GetPos().X - buf1->GetPos().X;
        const auto panelWidth = static_cast<float>(static_cast<int>(
                static_cast<float>(static_cast<int>(spacing) * (m_BoosterSlotCount + m_ServicePetSlotCount)) +
                buf1->GetPos().X));
        m_BoostersPanel->SetSize(panelWidth, m_BoostersPanel->GetSize().height);
        m_BoostersPanel->SetPosXY(-panelWidth, m_BoostersPanel->GetPos().Y);
    }
    SetupBoosterSlots();
    SetupServicePetSlots();
    FitBoostersPanel();

    // The panels stay hidden until they are first opened, as being outside the window is only
    // their place and not a flag.
    if (m_AnimalsPanel) m_AnimalsPanel->AddFlags(WF_HIDDEN);
    if (m_BoostersPanel) m_BoostersPanel->AddFlags(WF_HIDDEN);
    HideChildWidget("bottom_gui");
    HideChildWidget("top_gui");
    if (!IsDebug())
        for (const char* name : {"add_money_cheat", "complete_level_cheat"})
            if (mwk::gui::CWidget* cheat = GetChildWidget(name)) cheat->AddFlags(WF_HIDDEN | WF_DISABLED);
    // Comes last, when sizes, places and visibility are settled.
    UpdateLayoutEx(true);
    ArrangeLayout(true);
}

void CGameWindow::OnShow() {
    CWindow::OnShow();
    m_View.Activate();
}

void CGameWindow::Render(mwk::graphics::CRenderer& renderer) {
    // The field is drawn first so that the widgets lie over it.
    m_View.Render(renderer);
    CWindow::Render(renderer);
}

void CGameWindow::Update() {
    // The controller moves first, so the button, tip and goal updates below see this frame's money
    // and time.
    m_View.Update();
    CWindow::Update();
    m_Actions.Update();
    UpdateTimePulse();
    UpdateAnimalButtons();
    UpdateSlotButtons();
    UpdateTutorialTips();
    UpdateGoalReminder();
}

void CGameWindow::UpdateAnimalButtons() {
    const CLevelData* data = m_View.GetLevelData();
    const int money = data ? data->GetMoney() : 0;
    // A button that a press could not buy with is disabled: before the starting objects are all
    // there, and while a tip asks for another press.
    const bool open = m_AnimalsPanelOpen && m_View.AreStartingObjectsShown();
    for (std::size_t kind = 0; kind < m_AnimalButtons.size(); ++kind) {
        const AnimalButton& entry = m_AnimalButtons[kind];
        mwk::gui::CButtonWidget* button = AsButton(entry.button);
        if (!button) continue;
        const bool enable = open && money >= entry.price && TipLetsBuyAnimal(static_cast<int>(kind));
        // The button's own state is compared with the wanted one, so button and icon are touched
        // only on a change and not on each frame.
        const bool disabled = button->GetState() == mwk::gui::CButtonWidget::STATE_DISABLED;
        if (enable && disabled) {
            button->SetDisabled(false);
            SetIconAlpha(button, 255);
        } else if (!enable && !disabled) {
            button->SetDisabled(true);
            SetIconAlpha(button, kIconDimmedAlpha);
        }
    }
}

void CGameWindow::UpdateGoalReminder() {
    if (!m_AimTable) return;
    // Under a dialog the level stands still, so would a pulse's hold: the goal pictures go back
    // to their size at once, and a clock stopped on a reminder second starts no new pulse.
    if (GetChild()) {
        for (const mwk::gui::CWidgetRef& child : m_AimTable->GetChildren())
            if (auto* aim = dynamic_cast<CAim*>(child.Get())) aim->SettlePulse();
        return;
    }
    // The reminder belongs to the first level of missions 1 to 3.
    if (m_Mission < 1 || m_Mission > 3 || m_LevelNumber != 1) return;
    const int seconds = m_View.GetElapsedSeconds();
    // Second 0 is a multiple of everything and would pulse at the very start. A matching second
    // lasts for many updates, so Pulse is called repeatedly during it.
    if (seconds <= 0 || seconds % kGoalReminderSeconds != 0) return;
    for (const mwk::gui::CWidgetRef& child : m_AimTable->GetChildren())
        if (auto* aim = dynamic_cast<CAim*>(child.Get())) aim->Pulse(static_cast<float>(kGoalReminderHoldMs));
}

void CGameWindow::Close() {
    // Opens the pause menu rather than closing the window. A level already paused is left alone,
    // which keeps a second press from adding a sound pause that nobody takes back.
    if (IsHudTipShown() || m_View.IsPaused()) return;
    m_View.SetPaused(true);
    // This pause comes on top of the one the menu's constructor makes; the menu's Close and
    // destructor together undo the two.
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance()) audio->PauseAll(true);
    CGameMenuDialog::Show();
}

int CGameWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0) return 0;
    // After the end of the level a press counts as handled but does nothing.
    if (m_View.IsLevelEnded()) return 1;
    // A shown tip gets the press before the HUD and may use it up. The HUD's named buttons come
    // next, then the slots, which are matched by pointer, and last the tournament goals.
    if (IsTipShown() && OnTutorialButtonPressed(sender)) return 1;
    if (!sender || HandleHudButton(sender)) return 1;
    for (std::size_t i = 0; i < m_BoosterSlots.size(); ++i)
        if (m_BoosterSlots[i].button == sender) UseBooster(static_cast<int>(i));
    for (std::size_t i = 0; i < m_ServicePetSlots.size(); ++i)
        if (m_ServicePetSlots[i].button == sender) UseServicePet(static_cast<int>(i));
    if (m_AimTable && m_View.GetLevelData() && m_View.GetLevelData()->IsTournamentLevel())
        for (const mwk::gui::CWidgetRef& cell : m_AimTable->GetChildren())
            if (cell.Get() == sender && RenewTournamentAim(cell.Get())) break;
    return 1;
}

// Answers whether the name belonged to the HUD, not whether the action worked: an animal that
// could not be bought still returns true.
bool CGameWindow::HandleHudButton(mwk::gui::CBaseWidget* sender) {
    const std::string name = sender->GetName().Str();
    if (name == "button_animals")
        ToggleAnimalsPanel(false);
    else if (name == "button_bafs")
        ToggleBoostersPanel(false);
    else if (name == "menu_button")
        Close();
    else {
        for (int kind = 0; kind < kAnimalKinds; ++kind)
            if (name == kAnimalButtons[kind]) {
                BuyAnimal(kind);
                return true;
            }
        return false;
    }
    return true;
}

bool CGameWindow::PressOnOpenPanel(mwk::gui::CPoint2i p,
                                   const std::function<bool(mwk::gui::CWidget&, mwk::gui::CPoint2i)>& press) {
    if (GetChildWindow()) return false;  // the child window takes every press
    // The pairs hold counted references and copies of the open flags, so a press that closes a
    // panel or lets it go does not disturb the loop.
    for (const auto& [panel, open] : {std::pair{m_AnimalsPanel, m_AnimalsPanelOpen},
                                      std::pair{m_BoostersPanel, m_BoostersPanelOpen}}) {
        if (!panel || !open || (panel->GetFlags() & (WF_HIDDEN | WF_REMOVE))) continue;
        // Each hit test needs the point in the widget's own coordinates, so it is converted for
        // the panel and again for each child.
        mwk::gui::CPoint2i local;
        panel->ParentToLocal(local, p);
        if (!panel->HitTest(local)) continue;
        // The children before the panel lie over it (the first child is the topmost).
        const mwk::gui::CBaseWidget::ChildList children = GetChildren();
        // Walks a copy of the child list, because a press may add or remove children.
        for (const mwk::gui::CWidgetRef& child : children) {
            if (child == panel) break;
            if (child->GetFlags() & (WF_DISABLED | WF_REMOVE)) continue;
            mwk::gui::CPoint2i at;
            child->ParentToLocal(at, p);
            if (child->HitTest(at) && press(*child, at)) return true;
        }
        // The result is ignored on purpose: a press on an open panel is used up even where the
        // panel has no button, so it does not reach the field behind.
        if (!(panel->GetFlags() & WF_DISABLED)) press(*panel, local);
        return true;
    }
    return false;
}

bool CGameWindow::OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    // Each press decides anew: one whose tap the GUI root dropped leaves no swallow behind.
    if (pass == 0) m_SwallowTap = false;
    // Open panels are asked before the normal search through the children, which runs only if the
    // point misses them.
    if (pass == 0 && PressOnOpenPanel(p, [&](mwk::gui::CWidget& w, mwk::gui::CPoint2i at) {
            return w.OnMouseDown(at, button, modifiers, pass);
        }))
        return true;
    if (CWindow::OnMouseDown(p, button, modifiers, pass)) return true;
    // Only the first pass of button 0 reaches the field; other presses are reported as not taken.
    if (button != 0 || pass != 0) return false;
    // The field reacts to the press itself, so the tap that follows the same press must not act
    // again; OnTap clears the mark.
    m_SwallowTap = true;
    if (!HandleFieldPress(p.x, p.y) && IsDebug()) TestCheats(p);
    return true;
}

bool CGameWindow::OnDoubleClick(mwk::gui::CPoint2i p, std::uint32_t modifiers, int pass) {
    // Takes the same path as a single press, so quick tapping on the field loses no press. The
    // cheats are not tried here.
    if (pass == 0 && PressOnOpenPanel(p, [&](mwk::gui::CWidget& w, mwk::gui::CPoint2i at) {
            return w.OnDoubleClick(at, modifiers, pass);
        }))
        return true;
    if (CWindow::OnDoubleClick(p, modifiers, pass)) return true;
    if (pass != 0) return false;
    m_SwallowTap = true;
    HandleFieldPress(p.x, p.y);
    return true;
}

bool CGameWindow::OnTap(mwk::gui::CPoint2i p, int pass) {
    // The mark counts for one tap; the next one goes to the base window again unless another field
    // press sets it.
    if (m_SwallowTap) {
        m_SwallowTap = false;
        return true;
    }
    return CWindow::OnTap(p, pass);
}

bool CGameWindow::HandleFieldPress(int x, int y) {
    if (IsHudTipShown()) return false;
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    // A press above the panel or beside it closes it. In a window 1000 wide with a panel 300 wide,
    // x below 700 is beside it; the boosters panel stands at the left, so there x beyond its width
    // counts.
    if (m_AnimalsPanel &&
        (fy < m_AnimalsPanel->GetPos().Y || fx < Width() - m_AnimalsPanel->GetActualSize().width))
        CloseAnimalsPanel();
    if (m_BoostersPanel && (fy < m_BoostersPanel->GetPos().Y || fx > m_BoostersPanel->GetActualSize().width))
        CloseBoostersPanel();
    // A panel still open here was hit by the press, which therefore stops. A press that has just
    // closed a panel finds both flags clear and goes on to the field, so one press does both.
    if (m_AnimalsPanelOpen || m_BoostersPanelOpen) return true;
    return m_View.HandleFieldPress(x, y, "");
}

bool CGameWindow::TestCheats(mwk::gui::CPoint2i p) {
    const auto inside = [&p](const mwk::gui::CWidget* w) {
        const mwk::misc::CPoint2f at = AbsolutePos(w);
        const mwk::gui::CWidgetSize& size = w->GetActualSize();
        const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
        // Left and top edges count as inside, right and bottom do not: a button at x 10 that is 50
        // wide takes 10 to 59.
        return x >= at.X && y >= at.Y && x < at.X + size.width && y < at.Y + size.height;
    };
    if (mwk::gui::CWidget* money = GetChildWidget("add_money_cheat"); money && inside(money)) {
        m_View.ChangeMoneyWithCoinsAtView(10000, AbsolutePos(money));
        return true;
    }
    if (mwk::gui::CWidget* complete = GetChildWidget("complete_level_cheat"); complete && inside(complete)) {
        m_View.CompleteLevel();
        return true;
    }
    return false;
}

void CGameWindow::FitSpanningLayers() { m_SpanningLayers.Fit(); }

void CGameWindow::Relayout() {
    const ScreenSize design = GetDesignSize();
    SetSize(static_cast<float>(design.width), static_cast<float>(design.height));
    FitSpanningLayers();
    m_View.FitToWindow(design);
    UpdateLayoutEx(true);
    // The closed animals panel depends on the right edge and must follow a new width, or it could
    // show in a wider window. The closed boosters panel lies left of x 0, which no width moves.
    if (m_AnimalsPanel && !m_AnimalsPanelOpen) m_AnimalsPanel->SetPosXY(Width(), m_AnimalsPanel->GetPos().Y);
}

void CGameWindow::SlidePanel(mwk::gui::CWidget* panel, float fromX, float toX, qe::actions::ActionHandle& held) {
    const float y = panel->GetPos().Y;
    // Placed at the start at once, so the panel does not show at its old place before the move
    // runs. Only x changes.
    panel->SetPosXY(fromX, y);
    held = m_View.RunAction(qe::actions::ActionHandle(new qe::actions::CMoveAction(panel, {fromX, y}, {toX, y},
                                                                                  kSlideMs, 0.0f, 0.0f)),
                            nullptr);
}

void CGameWindow::OpenAnimalsPanel() {
    if (!m_AnimalsPanel) return;
    ClearFlags(m_AnimalsPanel.Get(), WF_HIDDEN);
    // With a window 1000 wide and a panel 300 wide the slide goes from 1000 to 700. The open flag
    // is set right away, so presses and prices count the panel as open during the slide.
    SlidePanel(m_AnimalsPanel.Get(), Width(), Width() - m_AnimalsPanel->GetActualSize().width, m_AnimalsPanelAction);
    m_AnimalsPanelOpen = true;
}

void CGameWindow::CloseAnimalsPanel() {
    // HandleFieldPress calls this for each press beside the panel, so closing a closed panel must
    // do nothing.
    if (!m_AnimalsPanelOpen || !m_AnimalsPanel) return;
    ClearFlags(m_AnimalsPanel.Get(), WF_HIDDEN);
    SlidePanel(m_AnimalsPanel.Get(), Width() - m_AnimalsPanel->GetActualSize().width, Width(), m_AnimalsPanelAction);
    m_AnimalsPanelOpen = false;
}

void CGameWindow::OpenBoostersPanel() {
    if (!m_BoostersPanel) return;
    ClearFlags(m_BoostersPanel.Get(), WF_HIDDEN);
    // The mirror of the animals panel: a width of 420 slides from -420 to 0.
    SlidePanel(m_BoostersPanel.Get(), -m_BoostersPanel->GetActualSize().width, 0.0f, m_BoostersPanelAction);
    m_BoostersPanelOpen = true;
}

void CGameWindow::CloseBoostersPanel() {
    if (!m_BoostersPanelOpen || !m_BoostersPanel) return;
    ClearFlags(m_BoostersPanel.Get(), WF_HIDDEN);
    SlidePanel(m_BoostersPanel.Get(), 0.0f, -m_BoostersPanel->GetActualSize().width, m_BoostersPanelAction);
    m_BoostersPanelOpen = false;
}

void CGameWindow::ToggleAnimalsPanel(bool keepClosed) {
    // With keepClosed set an open panel closes but a closed one is not opened. Opening one panel
    // closes the other, as does the boosters' toggle below, so the toggles never leave both open.
    if (m_AnimalsPanelOpen) {
        CloseAnimalsPanel();
    } else if (!keepClosed) {
        OpenAnimalsPanel();
        CloseBoostersPanel();
    }
}

void CGameWindow::ToggleBoostersPanel(bool keepClosed) {
    if (m_BoostersPanelOpen) {
        CloseBoostersPanel();
    } else if (!keepClosed) {
        OpenBoostersPanel();
        CloseAnimalsPanel();
    }
}

void CGameWindow::BuyAnimal(int kind) { m_View.BuyProductionPet(kind); }

// The pause menu's exit comes here: giving up ends the level as if its time had run out.
void CGameWindow::QuitLevel() { m_View.ForceTimeOutEnd(); }

void CGameWindow::PlayGameMusic() { SetMusic(MusicId("game")); }

void CGameWindow::SetupAnimalPrices() {
    // The prices come from the profile, so without one, or without a level, the entries stay as
    // they were.
    if (!CNetworkProfile::GetExisting() || !CLevelData::GetCurrent()) return;
    for (int kind = 0; kind < kAnimalKinds; ++kind) {
        AnimalButton& entry = m_AnimalButtons[static_cast<std::size_t>(kind)];
        entry.button = GetChildWidget(kAnimalButtons[kind]);
        const int price = ProductionPetPrice(kind);
        // The stored price is what UpdateAnimalButtons compares with the money. A negative one
        // becomes 0, so the label never shows less than nothing.
        entry.price = price < 0 ? 0 : price;
        if (!entry.button) continue;
        if (auto* cost = dynamic_cast<mwk::gui::CLabelWidget*>(
                    entry.button->FindChild(std::string_view("cost"), false).Get()))
            cost->SetText(std::to_wstring(entry.price));
        ClearFlags(entry.button, WF_DISABLED);
    }
}

void CGameWindow::ShowHud(bool atOnce) {
    // The bars were hidden with the child helper, which disables them as well: both flags
    // go, or the HUD would draw and take no press.
    if (mwk::gui::CWidget* bottom = GetChildWidget("bottom_gui")) {
        ClearFlags(bottom, WF_HIDDEN | WF_DISABLED);
        bottom->SetLayer(2);
        if (!atOnce) {
            const mwk::misc::CPoint2f home = bottom->GetPos();
            // The bar starts its own height below its place: with a home y of 700 and a height of
            // 100 it rises from 800.
            const mwk::misc::CPoint2f below(home.X, home.Y + bottom->GetActualSize().height);
            bottom->SetPosXY(below.X, below.Y);
            // Run by the controller, so the client in the callback is the CLevelView and the cast
            // holds. Only this slide has a callback, which makes play begin once, when the bottom
            // bar has arrived.
            m_View.RunAction(qe::actions::ActionHandle(new qe::actions::CMoveAction(bottom, below, home, kSlideMs,
                                                                                    0.0f, 0.0f)),
                             [](CActionClient* client) { static_cast<CLevelView*>(client)->BeginPlay(); });
        }
    }
    if (mwk::gui::CWidget* top = GetChildWidget("top_gui")) {
        ClearFlags(top, WF_HIDDEN | WF_DISABLED);
        if (!atOnce) {
            const mwk::misc::CPoint2f home = top->GetPos();
            const mwk::misc::CPoint2f above(home.X, home.Y - top->GetActualSize().height);
            top->SetPosXY(above.X, above.Y);
            // The top bar slides down on the window's own action list and reports to nobody.
            m_Actions.Add(new qe::actions::CMoveAction(top, above, home, kSlideMs, 0.0f, 0.0f), {}, 0, true);
        }
    }
    // In place at once: play begins now.
    if (atOnce) m_View.BeginPlay();
}

void CGameWindow::UpdateButtonsLock() {
    // The same call locks and unlocks. After unlocking, the next UpdateAnimalButtons again dims
    // the animals that the money does not cover or whose panel is closed.
    const bool locked = !m_View.AreStartingObjectsShown();
    for (const char* name : {"button_animals", "button_bafs", "buy_chicken_button", "buy_pig_button",
                             "buy_cow_button", "buy_bee_button"})
        if (mwk::gui::CButtonWidget* button = AsButton(GetChildWidget(name))) button->SetDisabled(locked);
    // The field's upgrades spend the level's money, which is not spent before every starting
    // object has landed: until then their buttons are dimmed rather than taking a press for nothing.
    for (const char* name : kFieldUpgrades)
        if (mwk::gui::CBaseWidget* upgrade = GetChildWidget(name))
            if (mwk::gui::CButtonWidget* button = AsButton(game::GetChildWidget(upgrade, "upgrade_button")))
                button->SetDisabled(locked);
    // So do the build plates on the field, which refuse a tap rather than take it for nothing.
    for (CHouse* house : m_View.GetHouses())
        if (CUpgradeButton* plate = house ? house->GetBuildPlate() : nullptr) plate->SetDisabled(locked);
    // An empty slot has a null button, which the cast passes on as null, so it is skipped.
    for (const BoosterSlot& slot : m_BoosterSlots)
        if (mwk::gui::CButtonWidget* button = AsButton(slot.button)) button->SetDisabled(locked);
    for (const ServicePetSlot& slot : m_ServicePetSlots)
        if (mwk::gui::CButtonWidget* button = AsButton(slot.button)) button->SetDisabled(locked);
}

bool CGameWindow::IsTipShown() const {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    // True for a tip of any kind, while IsHudTipShown below is narrower: that one blocks field
    // presses and the pause menu, this one only gives the tip the first look at a button press.
    return tutorial && tutorial->HasShownTip();
}

bool CGameWindow::IsHudTipShown() const {
    // The tips of the third to the nineteenth step, except the one over the bottom bar.
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->IsShopTipShown();
}

ILevelOwner* CGameWindow::FindOwner() const {
    // Climbs from the direct owner upwards and takes the nearest window that can start levels.
    // With none the exits still remove this window but report to nobody.
    for (mwk::gui::CBaseWindow* window = GetOwner(); window; window = window->GetOwner())
        if (auto* owner = dynamic_cast<ILevelOwner*>(window)) return owner;
    return nullptr;
}

void CGameWindow::ExitToMap(int mission, int level) {
    // One exit per window: an end reported twice must not reach the owner twice.
    if (GetFlags() & WF_REMOVE) return;
    // A tip still shown is hidden before the window goes, since the tutorial manager lives apart
    // from this window.
    if (CTutorialManager* tutorial = CTutorialManager::GetExisting())
        if (CTutorialTip* tip = tutorial->GetShownTip().Get()) tip->Hide();
    // Set before the owner is told, so that a call back into one of the exits stops at its first
    // line.
    AddFlags(WF_REMOVE);
    ReleasePausedSounds();
    if (ILevelOwner* owner = FindOwner()) owner->OnLevelResult(mission, level);
}

void CGameWindow::ExitToTournament() {
    if (GetFlags() & WF_REMOVE) return;
    AddFlags(WF_REMOVE);
    ReleasePausedSounds();
    // The owner is told last here too, after the removal mark is set and the paused sounds are
    // stopped.
    if (ILevelOwner* owner = FindOwner()) owner->ShowTournamentBegin();
}

void CGameWindow::RestartLevel() {
    if (GetFlags() & WF_REMOVE) return;
    AddFlags(WF_REMOVE);
    ReleasePausedSounds();
    // A restart does not reset this window: the owner starts the level afresh. Mission and level
    // come from the level data, or from the constructor's values when there is none.
    const CLevelData* data = m_View.GetLevelData();
    if (ILevelOwner* owner = FindOwner())
        owner->StartLevel(data ? data->GetMission() : m_Mission, data ? data->GetLevel() : m_LevelNumber);
}

}  // namespace game
