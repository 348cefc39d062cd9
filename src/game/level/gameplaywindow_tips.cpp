// The level window's tutorial tips: which tip the HUD shows in the first missions, when the
// player is free to look at it, and how a press answers the tip on screen.
#include "src/game/level/gameplaywindow.h"

#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"

#include "engine/gui/imagewidget.h"

#include <string>

namespace game {

namespace {

// Indices into TipNames().
enum Tip {
    kLevelGoals = 0,
    kDepot1 = 1,
    kBuyPetsButton1 = 2,
    kBuyPetsButton2 = 3,
    kUseBufsButton = 4,
    kNewAnimalInGoals = 11,
    kSelectPig = 12,
    kBuySecondPig = 13,
    kSecondChickenInfo = 14,
    kSecondChickenBuy = 15,
    kUseServicePetsButton = 16,
    kUseDog = 17,
    kUseCat = 18,
};
// The booster tip of each booster kind (battery, jerrycan, candy, tambourine, hammer, immunity).
constexpr int kBoosterTips[6] = {9, 5, 8, 7, 6, 10};
constexpr int kGoalTypeSecondPig = 2;
constexpr int kTipSeconds = 3;

int BoosterTip(int kind) { return kind >= 0 && kind < 6 ? kBoosterTips[kind] : -1; }
int ServicePetTip(int kind) { return kind == 0 ? kUseDog : kind == 1 ? kUseCat : -1; }

mwk::misc::CPoint2f Centre(const mwk::gui::CBaseWidget* widget) {
    mwk::misc::CPoint2f p;
    if (!widget) return p;
    widget->GetAbsolutePos(p, false);
    p.X += widget->GetActualSize().width / 2.0f;
    p.Y += widget->GetActualSize().height / 2.0f;
    return p;
}

// The goals' highlight around the goals the table shows (the table takes the width of its
// goals), with the margin it has around the table's slot in the layout.
void FrameAround(mwk::gui::CBaseWidget* frame, const mwk::gui::CBaseWidget* table) {
    constexpr float kMarginX = 10.0f, kMarginY = 6.0f;
    if (!frame || !table || !frame->GetParent()) return;
    mwk::misc::CPoint2f at, origin;
    table->GetAbsolutePos(at, false);
    frame->GetParent()->GetAbsolutePos(origin, false);
    const mwk::gui::CWidgetSize& size = table->GetActualSize();
    frame->SetPosXY(at.X - origin.X - kMarginX, at.Y - origin.Y - kMarginY);
    frame->SetSize(size.width + 2.0f * kMarginX, size.height + 2.0f * kMarginY);
}

// A panel has arrived when it is open and its last slide exists and is over.
bool Arrived(bool open, const qe::actions::ActionHandle& slide) { return open && slide && slide->IsFinished(); }

bool ShownNow(const char* name) {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->IsTipShown(name);
}

}  // namespace

bool CGameWindow::TipLetsBuyAnimal(int kind) const {
    if (!IsHudTipShown()) return true;
    // The presses that the tutorial's press handling turns into a purchase.
    if (kind == 0) return ShownNow(TipNames()[kBuyPetsButton2]) || ShownNow(TipNames()[kSecondChickenBuy]);
    if (kind == 1) return ShownNow(TipNames()[kSelectPig]);
    return false;
}

void CGameWindow::UpdateTutorialTips() {
    // The goal table's highlight lasts as long as its tip, or it covers the goal cells for good.
    if (m_Tips.size() == static_cast<std::size_t>(kTips) && !m_Tips[kLevelGoals]->IsShown())
        if (mwk::gui::CWidget* fx = GetChildWidget("goals_tutor_fx"); fx && !(fx->GetFlags() & mwk::gui::WF_HIDDEN))
            HideChildWidget("goals_tutor_fx");
    if (const CNetworkProfile* profile = CNetworkProfile::GetExisting())
        if (profile->HasPendingRequests() || profile->HasPendingEvents()) return;
    if (GetChild()) return;
    if (m_View.GetElapsedSeconds() <= kTipSeconds) return;
    const CLevelData* data = m_View.GetLevelData();
    if (!data || data->IsTournamentLevel() || IsTipShown()) return;
    CTutorialManager* tutorial = CTutorialManager::GetInstance();
    if (m_Tips.size() != static_cast<std::size_t>(kTips)) return;

    auto tip = [this](int i) -> CTutorialTip& { return *m_Tips[static_cast<std::size_t>(i)]; };
    const int money = data->GetMoney();
    const int mission = data->GetMission();
    const int chickenPrice = m_AnimalButtons.size() > 0 ? m_AnimalButtons[0].price : 0;
    const int pigPrice = m_AnimalButtons.size() > 1 ? m_AnimalButtons[1].price : 0;
    mwk::gui::CWidget* chickenButton = m_AnimalButtons.size() > 0 && m_AnimalButtons[0].button
                                               ? m_AnimalButtons[0].button
                                               : GetChildWidget("buy_chicken_button");
    mwk::gui::CWidget* pigButton = m_AnimalButtons.size() > 1 && m_AnimalButtons[1].button
                                           ? m_AnimalButtons[1].button
                                           : GetChildWidget("buy_pig_button");
    mwk::gui::CWidget* animalsButton = GetChildWidget("button_animals");
    mwk::gui::CWidget* boostersButton = GetChildWidget("button_bafs");
    const bool animalsArrived = Arrived(m_AnimalsPanelOpen, m_AnimalsPanelAction);
    const bool boostersArrived = Arrived(m_BoostersPanelOpen, m_BoostersPanelAction);
    const auto shown = [tutorial] { return tutorial->HasShownTip(); };
    const auto showWindowAt = [this](CTutorialTip& t, const mwk::gui::CBaseWidget* at) {
        const mwk::misc::CPoint2f p = Centre(at);
        t.ShowWindow(this, p.X, p.Y, true, false);
    };

    // 1. The goal table, once the depot has been explained.
    if (!tip(kLevelGoals).IsDoneOrShown() && tip(kDepot1).IsDone()) {
        const mwk::misc::CPoint2f p = Centre(m_AimTable);
        if (tip(kLevelGoals).ShowWidgetAt(this, p.X, p.Y, true)) {
            ShowChildWidget("goals_tutor_fx");
            FrameAround(GetChildWidget("goals_tutor_fx"), m_AimTable);
            if (auto* fx = dynamic_cast<mwk::gui::CImageWidget*>(GetChildWidget("goals_tutor_fx")))
                fx->GetImage().SetFrame(0);
        }
    }
    if (shown()) return;
    // 2, 3. Mission 2: a second chicken.
    if (!tip(kSecondChickenInfo).IsDoneOrShown() && !tip(kSecondChickenBuy).IsDone() && mission == 2 &&
        !m_AnimalsPanelOpen && money >= chickenPrice)
        showWindowAt(tip(kSecondChickenInfo), animalsButton);
    if (shown()) return;
    if (!tip(kSecondChickenBuy).IsDoneOrShown() && mission == 2 && animalsArrived && money >= chickenPrice) {
        if (tip(kSecondChickenInfo).IsDone()) {
            // With its balloon: the animals it greys out are held for a reason the player reads.
            const mwk::misc::CPoint2f p = Centre(chickenButton);
            tip(kSecondChickenBuy).ShowWindow(this, p.X, p.Y, true, false);
        } else {
            const mwk::misc::CPoint2f p = Centre(animalsButton);
            tip(kSecondChickenInfo).ShowWidgetAt(this, p.X, p.Y, false);
        }
    }
    if (shown()) return;
    // 4, 5, 6. Mission 4: the pig.
    if (!tip(kNewAnimalInGoals).IsDoneOrShown() && !tip(kSelectPig).IsDone() && mission == 4 && !m_AnimalsPanelOpen &&
        money >= pigPrice)
        showWindowAt(tip(kNewAnimalInGoals), animalsButton);
    if (shown()) return;
    if (!tip(kSelectPig).IsDoneOrShown() && mission == 4 && animalsArrived && money >= pigPrice) {
        if (tip(kNewAnimalInGoals).IsDone()) {
            const mwk::misc::CPoint2f p = Centre(pigButton);
            tip(kSelectPig).ShowWindow(this, p.X, p.Y, true, false);
        } else {
            const mwk::misc::CPoint2f p = Centre(animalsButton);
            tip(kNewAnimalInGoals).ShowWidgetAt(this, p.X, p.Y, false);
        }
    }
    if (shown()) return;
    if (!tip(kBuySecondPig).IsDoneOrShown() && mission == 4) {
        int value = 0;
        for (const CLevelGoal& goal : data->GetGoals())
            if (goal.GetType() == kGoalTypeSecondPig) {
                value = goal.GetDisplayValue();
                break;
            }
        if (value == 1)
            if (mwk::gui::CWidget* bottom = GetChildWidget("bottom_gui")) {
                mwk::misc::CPoint2f p;
                bottom->GetAbsolutePos(p, false);
                tip(kBuySecondPig).ShowWidgetAt(this, p.X, p.Y, false);
            }
    }
    if (shown()) return;
    // 7, 8. The animal panel and its chicken button.
    if (!tip(kBuyPetsButton1).IsShown() && tip(kLevelGoals).IsDone() && !tip(kBuyPetsButton2).IsDone() &&
        !m_AnimalsPanelOpen && money >= chickenPrice)
        showWindowAt(tip(kBuyPetsButton1), animalsButton);
    if (shown()) return;
    if (!tip(kBuyPetsButton2).IsDoneOrShown() && tip(kLevelGoals).IsDone() && animalsArrived && money >= chickenPrice)
        showWindowAt(tip(kBuyPetsButton2), chickenButton);
    if (shown()) return;
    // 9. A booster that would help now: first the panel button (again each time a new one
    // would help), then the booster itself.
    for (const BoosterSlot& slot : m_BoosterSlots) {
        if (slot.count == 0 || !slot.available || !m_View.CanUseBooster(slot.kind)) continue;
        const int t = BoosterTip(slot.kind);
        if (t < 0) continue;
        if (!tip(kUseBufsButton).IsShown() && !m_BoostersPanelOpen && !tip(t).IsDone()) {
            if (TutorialStep* step = tutorial->GetStep(TipNames()[kUseBufsButton])) step->Reset();
            showWindowAt(tip(kUseBufsButton), boostersButton);
        }
        if (shown()) return;
        if (!tip(t).IsShown() && boostersArrived) showWindowAt(tip(t), slot.button);
        if (shown()) return;
    }
    // 10. The same for the service pets.
    for (const ServicePetSlot& slot : m_ServicePetSlots) {
        if (slot.count == 0 || !slot.available) continue;
        const int t = ServicePetTip(slot.kind);
        if (t < 0) continue;
        if (!tip(kUseServicePetsButton).IsShown() && !m_BoostersPanelOpen && !tip(t).IsDone()) {
            if (TutorialStep* step = tutorial->GetStep(TipNames()[kUseServicePetsButton])) step->Reset();
            showWindowAt(tip(kUseServicePetsButton), boostersButton);
        }
        if (shown()) return;
        if (!tip(t).IsShown() && boostersArrived) showWindowAt(tip(t), slot.button);
        if (shown()) return;
    }
}

bool CGameWindow::OnTutorialButtonPressed(mwk::gui::CBaseWidget* sender) {
    if (!sender || !IsTipShown() || m_Tips.size() != static_cast<std::size_t>(kTips)) return false;
    // A tip window over the level takes the presses itself, passing on those beside it.
    if (GetChild()) return true;
    auto tip = [this](int i) -> CTutorialTip& { return *m_Tips[static_cast<std::size_t>(i)]; };
    auto firstShown = [](std::initializer_list<int> order) -> int {
        for (int i : order)
            if (ShownNow(TipNames()[static_cast<std::size_t>(i)])) return i;
        return -1;
    };
    const std::string name = sender->GetName().Str();
    if (name == "button_animals") {
        if (const int t = firstShown({kBuyPetsButton1, kNewAnimalInGoals, kSecondChickenInfo}); t >= 0) {
            ToggleAnimalsPanel(false);
            tip(t).CompleteAndHide();
            return true;
        }
    } else if (name == "buy_chicken_button") {
        if (const int t = firstShown({kBuyPetsButton2, kSecondChickenBuy}); t >= 0) {
            m_View.BuyChicken();
            tip(t).CompleteAndHide();
            return true;
        }
    } else if (name == "buy_pig_button") {
        if (ShownNow(TipNames()[kSelectPig])) {
            m_View.BuyPig();
            tip(kSelectPig).CompleteAndHide();
            return true;
        }
    } else if (name == "button_bafs") {
        if (const int t = firstShown({kUseBufsButton, kUseServicePetsButton}); t >= 0) {
            ToggleBoostersPanel(false);
            tip(t).CompleteAndHide();
            return true;
        }
    }
    for (std::size_t i = 0; i < m_BoosterSlots.size(); ++i) {
        if (m_BoosterSlots[i].button != sender) continue;
        const int t = BoosterTip(m_BoosterSlots[i].kind);
        if (t >= 0 && ShownNow(TipNames()[static_cast<std::size_t>(t)])) {
            UseBooster(static_cast<int>(i));
            tip(t).CompleteAndHide();
            return true;
        }
    }
    if (m_ServicePetSlots.size() == 2)
        for (std::size_t i = 0; i < 2; ++i) {
            if (m_ServicePetSlots[i].button != sender) continue;
            const int t = ServicePetTip(m_ServicePetSlots[i].kind);
            if (t >= 0 && ShownNow(TipNames()[static_cast<std::size_t>(t)])) {
                UseServicePet(static_cast<int>(i));
                tip(t).CompleteAndHide();
                return true;
            }
        }
    const CLevelData* data = m_View.GetLevelData();
    if (data && data->IsTournamentLevel() && m_AimTable && ShownNow(TipNames()[kTips - 1])) {
        const mwk::gui::CBaseWidget::ChildList cells = m_AimTable->GetChildren();
        for (const mwk::gui::CWidgetRef& cell : cells)
            if (cell.Get() == sender && RenewTournamentAim(cell.Get())) {
                tip(kTips - 1).CompleteAndHide();
                return true;
            }
    }
    // A tip that teaches a control of the HUD holds the others: it stands, pointer and text,
    // saying which press it waits for. A tip over the field holds none of them.
    return IsHudTipShown();
}

}  // namespace game
