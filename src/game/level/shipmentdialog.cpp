/*
 * Moves single units between two lists of sale boxes while m_SaleTotal follows their sell prices,
 * and hands the result to the depot, the level view and the car only in Send. Open pauses the
 * level, and Load fills the depot boxes, the animal counts and the slot limits. From then on
 * OnUnitTaken answers presses on boxes and SellAnimal the animal buttons, both finding room on the
 * car through CarTarget. Tutorial tips gate these presses, and Update looks for the next tip when
 * none is on screen. Close and the destructor both end in ResumeLevel, which undoes the pause
 * once.
 */
#include "src/game/ui/frametime.h"
#include "src/game/level/shipmentdialog.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/tweenramp.h"

#include "engine/core/gamedescription.h"
#include "engine/core/settings.h"
#include "engine/core/timesystem.h"
#include "engine/gui/buttonwidget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace game {

namespace {

// Product indices the egg and enemy tips look for; while the "in" tip of one is shown, OnUnitTaken
// refuses a depot press on another product.
constexpr int kEggs = 8, kEnemyProduct = 7;
constexpr int kMaxSlotMarks = 10;
constexpr int kStars = 4;

// In the order of the Tip enum, since the constructor creates m_Tips[i] from entry i; a new tip
// needs the same place in both.
const char* const kTipNames[] = {"depot_sell_product_button", "car_send_to_city",     "depot_sell_two_eggs_in",
                                 "depot_sell_two_eggs_car",   "depot_sell_chicken_in", "depot_sell_chicken_car",
                                 "depot_enemy_in",            "depot_enemy_car"};
// Indexed by animal kind, which is also the product index given to OneUnit, so button_sell_cow at
// 2 sells product 2.
const char* const kAnimalButtons[] = {"button_sell_chicken", "button_sell_pig", "button_sell_cow", "button_sell_bee"};
// "%d on the field", "%d each".
constexpr int kAnimalCountText = 5320, kAnimalPriceText = 5321;

ProductItem OneUnit(int product) {
    ProductItem item(1);
    item.SetProduct(product);
    return item;
}

// The "count" of the shop row of a level (1 to 6); 0 without one.
int ShopCount(const ShopItem* shop, int level) {
    // Levels count from 1 and the array from 0, so level 3 reads levels[2]. The callers pass level
    // 0 for a missing depot or car, which ends as 0 slots.
    return shop && level >= 1 && level <= 6 && level <= shop->level_count ? shop->levels[level - 1].count : 0;
}

float Number(const mwk::core::CSettingsGroup& group, const char* key) {
    const std::string text = group.GetValue(mwk::core::CSettingsGroup::Key(key)).c_str();
    return text.empty() ? 0.0f : std::strtof(text.c_str(), nullptr);
}

}  // namespace

namespace sale_box_places {

// Index 7 in five columns is column 7 % 5 = 2 of row 7 / 5 = 1, so it lies two x steps and one y
// step from the first box.
mwk::misc::CPoint2f GridPlace(int index) {
    const ShipmentBox& first = CGameConstants::GetInstance().GetShipmentDialogLayout().first_box_depot;
    return {first.x + static_cast<float>(index % kGridColumns) * first.to_next_box_x,
            first.y + static_cast<float>(index / kGridColumns) * first.to_next_box_y};
}

mwk::misc::CPoint2f RowPlace(int index) {
    const ShipmentBox& first = CGameConstants::GetInstance().GetShipmentDialogLayout().first_box_car_plane;
    return {first.x + static_cast<float>(index) * first.to_next_box_x, first.y};
}

CSaleBoxWidget* AddBox(mwk::gui::CBaseWidget* dialog, std::vector<CSaleBoxWidget*>& boxes,
                       CSaleBoxWidgetCallback* owner, int mode, bool grid) {
    mwk::misc::CRefHandle<CSaleBoxWidget> box = CSaleBoxWidget::Create(owner, mode);
    const ShipmentBox& size = CGameConstants::GetInstance().GetShipmentDialogLayout().first_box_depot;
    box->SetSize(size.width, size.height);
    // Read before the push_back, so the size is the new box's own index: with three boxes in the
    // list it goes to place 3.
    const int index = static_cast<int>(boxes.size());
    const mwk::misc::CPoint2f at = grid ? GridPlace(index) : RowPlace(index);
    box->SetPosXY(at.X, at.Y);
    boxes.push_back(box.Get());
    if (dialog) dialog->AddChild(mwk::gui::CWidgetRef(box.Get()));
    return box.Get();
}

void RemoveBox(std::vector<CSaleBoxWidget*>& boxes, CSaleBoxWidget* box, bool grid) {
    auto it = std::find(boxes.begin(), boxes.end(), box);
    if (it == boxes.end()) return;
    // Flagged and not deleted here, as OnUnitTaken calls this for the very box whose press it is
    // answering.
    box->SetFlags(box->GetFlags() | mwk::gui::WF_REMOVE);
    boxes.erase(it);
    // Places follow from the index alone, so taking out index 2 of five boxes puts the old 3 and 4
    // at places 2 and 3.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const mwk::misc::CPoint2f at = grid ? GridPlace(static_cast<int>(i)) : RowPlace(static_cast<int>(i));
        boxes[i]->SetPosXY(at.X, at.Y);
    }
}

std::array<float, 4> ArrowFadeValues() {
    std::array<float, 4> values{};
    using Key = mwk::core::CSettingsGroup::Key;
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    // A missing step on the path config, tween_effects, damped_arrow makes the later ones null and
    // ends in four zeros.
    mwk::core::CSettingsGroupPtr config =
            description && description->m_Root ? description->m_Root->FindChild(Key("config")) : nullptr;
    mwk::core::CSettingsGroupPtr effects = config ? config->FindChild(Key("tween_effects")) : nullptr;
    mwk::core::CSettingsGroupPtr effect =
            effects ? effects->FindChildWithValue(Key("effect"), Key("id"), "damped_arrow") : nullptr;
    if (!effect) return values;
    values = {Number(*effect, "time"), Number(*effect, "time2"), Number(*effect, "alpha_high_bound"),
              Number(*effect, "alpha_low_bound")};
    return values;
}

// A range with `to` below `from` hides nothing, which callers rely on for level 0 or an empty box
// list; numbers without a child are passed over.
void HideNumbered(mwk::gui::CBaseWidget* dialog, const char* pattern, int from, int to) {
    for (int i = from; i <= to; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, pattern, i);
        if (mwk::gui::CWidget* widget = GetChildWidget(dialog, name))
            widget->SetFlags(widget->GetFlags() | mwk::gui::WF_HIDDEN);
    }
}

void HideStars(mwk::gui::CBaseWidget* dialog, const char* name, const char* white, int level) {
    const std::string stars = std::string(name) + "_%d", whites = std::string(white) + "_%d";
    // Level 2 hides stars 3 and 4 and whites 1 and 2, so each place keeps one of its pair. Level 0
    // hides all four stars and no white; a level above 4 hides no star and whites 1 to 4.
    HideNumbered(dialog, stars.c_str(), std::max(level + 1, 1), kStars);
    HideNumbered(dialog, whites.c_str(), 1, std::min(level, kStars));
}

}  // namespace sale_box_places

CShipmentDialog::CShipmentDialog(CDepot* depot, CCar* car) : m_Depot(depot), m_Car(car) {
    for (int i = 0; i < kTips; ++i) m_Tips[i] = CTutorialTip::Create(kTipNames[i]);
}

CShipmentDialog::~CShipmentDialog() {
    // A dialog that goes without its close (a window put in its place) still lets the level run on.
    ResumeLevel();
    for (CTutorialTip::Handle& tip : m_Tips) tip = nullptr;
}

CShipmentDialog* CShipmentDialog::Open(CDepot* depot, CCar* car) {
    CLevelView* view = CLevelView::GetCurrent();
    CWindow* window = LevelGameWindow();
    // Checked before the dialog is made and the level paused, so this exit leaves no pause to
    // undo.
    if (!window) {
        DebugTrace("CShipmentDialog::Open", "no level window");
        return nullptr;
    }
    mwk::misc::CRefHandle<CShipmentDialog> dialog(new CShipmentDialog(depot, car));
    if (view) {
        view->SetPaused(true);
        // Set only when a pause was taken, so ResumeLevel gives back just that one.
        dialog->m_LevelPaused = true;
    }
    if (!dialog->LoadTemplate(mwk::gui::CFixedString88("shipment_dialog")))
        DebugTrace("CShipmentDialog::Open", "no layout shipment_dialog");
    dialog->UpdateLayout();
    // The actual width is read after the layout pass above: a window of 1000 and a dialog of 600
    // give x = 200. The y from the layout stays.
    const float x = (window->GetActualSize().width - dialog->GetActualSize().width) / 2.0f;
    dialog->SetPosXY(x, dialog->GetPos().Y);
    window->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    return dialog.Get();
}

void CShipmentDialog::Load(const mwk::core::CSettingsGroupPtr& element,
                           const mwk::core::CSettingsGroupPtr& templates) {
    CWindow::Load(element, templates);
    using namespace sale_box_places;
    RefreshCost();
    if (m_Depot) {
        for (const ProductItem& stored : m_Depot->GetBoxes()) {
            CSaleBoxWidget* target = nullptr;
            for (CSaleBoxWidget* box : m_DepotBoxes)
                if (box->CanAccept(stored)) {
                    target = box;
                    break;
                }
            if (!target) target = AddBox(this, m_DepotBoxes, this, CSaleBoxWidget::kDepot, true);
            if (target->CanAccept(stored)) target->Add(stored);
        }
    }
    if (const CLevelView* view = CLevelView::GetCurrent()) {
        std::vector<CLevelView::PetGroup> groups;
        view->GetProductionPetGroups(groups);
        // Several groups can be of one kind, so their counts are added up; a kind outside 0 to 3
        // has no button and is skipped.
        for (const CLevelView::PetGroup& group : groups)
            if (group.kind >= 0 && group.kind < kAnimalKinds) m_Animals[group.kind].count += group.count;
    }
    for (int kind = 0; kind < kAnimalKinds; ++kind) m_Animals[kind].price = OneUnit(kind).GetSellPrice();
    SetWidgetDisabled(GetChildWidget("button_send"), false);
    m_NoItemsSign = GetChildWidget("no_items_to_send");
    if (m_NoItemsSign) m_NoItemsSign->SetFlags(m_NoItemsSign->GetFlags() | mwk::gui::WF_HIDDEN);

    const int depotLevel = m_Depot ? m_Depot->GetLevel() : 0;
    HideStars(this, "depot_star", "depot_star_white", depotLevel);
    // m_DepotSlots also caps the grid when goods come back from the car. Each lock up to that
    // number is hidden, so 6 slots open box_lock_1 to box_lock_6.
    m_DepotSlots = ShopCount(CUpgrade::FindOutbuilding(0), depotLevel);
    HideNumbered(this, "box_lock_%d", 1, m_DepotSlots);
    const int carLevel = m_Car ? m_Car->GetLevel() : 0;
    HideStars(this, "transport_star", "transport_star_white", carLevel);
    m_CarSlots = ShopCount(CUpgrade::FindTransport(0), carLevel);
    HideNumbered(this, "car_lock_%d", 1, m_CarSlots);
    for (int kind = 0; kind < kAnimalKinds; ++kind) {
        m_Animals[kind].button = GetChildWidget(kAnimalButtons[kind]);
        RefreshAnimal(kind);
    }
    RefreshSlotMarks();
    m_FadeValues = ArrowFadeValues();
}

void CShipmentDialog::RefreshCost() { SetChildTextUtf8("cost_label", std::to_string(m_SaleTotal)); }

void CShipmentDialog::RefreshAnimal(int kind) {
    Animal& animal = m_Animals[kind];
    if (!animal.button) return;
    // Each number with its word: how many the field holds, what one of them sells for.
    game::SetChildText(animal.button, "count", FormatNumberText(kAnimalCountText, animal.count, 32));
    SetWidgetDisabled(animal.button, animal.count == 0);
    SetWidgetAlpha(game::GetChildWidget(animal.button, "icon"), animal.count > 0 ? 255 : 127);
    game::SetChildText(animal.button, "price", FormatNumberText(kAnimalPriceText, animal.price, 32));
}

// First the marks of the slots are shown, then those under boxes are hidden again, so what remains
// marks free slots: 6 slots and 4 boxes leave slot_5 and slot_6. It has to run after each change
// in the number of depot boxes.
void CShipmentDialog::RefreshSlotMarks() {
    for (int i = 1; i <= std::min(m_DepotSlots, kMaxSlotMarks); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "slot_%d", i);
        if (mwk::gui::CWidget* mark = GetChildWidget(name)) mark->SetFlags(mark->GetFlags() & ~mwk::gui::WF_HIDDEN);
    }
    sale_box_places::HideNumbered(this, "slot_%d", 1, static_cast<int>(m_DepotBoxes.size()));
}

// Told by address, so a box that leaves m_CarBoxes has to leave m_AnimalBoxes as well; a stale
// pointer could match a later box.
bool CShipmentDialog::IsAnimalBox(const CSaleBoxWidget* box) const {
    return std::find(m_AnimalBoxes.begin(), m_AnimalBoxes.end(), box) != m_AnimalBoxes.end();
}

// A new box comes back empty but already in the list and the dialog, so the caller has to add the
// item to it.
CSaleBoxWidget* CShipmentDialog::CarTarget(const ProductItem& item, bool animal) {
    for (CSaleBoxWidget* box : m_CarBoxes)
        if (IsAnimalBox(box) == animal && box->CanAccept(item)) return box;
    // Goods and animal boxes share the slots: with 2 slots, one egg box and one chicken box leave
    // no room for a pig.
    if (static_cast<int>(m_CarBoxes.size()) >= m_CarSlots) return nullptr;
    CSaleBoxWidget* box = sale_box_places::AddBox(this, m_CarBoxes, this, CSaleBoxWidget::kCar, false);
    if (animal) {
        m_AnimalBoxes.push_back(box);
        const int kind = item.GetProductIndex();
        if (kind >= 0 && kind < kAnimalKinds) box->ShowAs(CGameConstants::GetInstance().product_pets[kind].icon_image);
    }
    if (box->CanAccept(item)) return box;
    // A product whose box holds nothing: no box stays for it.
    std::erase(m_AnimalBoxes, box);
    sale_box_places::RemoveBox(m_CarBoxes, box, false);
    return nullptr;
}

CSaleBoxWidget* CShipmentDialog::FirstDepotBoxOf(int product) const {
    // Empty boxes are passed over, so a tip is aimed at a box that has a unit to press.
    for (CSaleBoxWidget* box : m_DepotBoxes)
        if (!box->IsEmpty() && box->GetItem().GetProductIndex() == product) return box;
    return nullptr;
}

bool CShipmentDialog::IsShown(Tip tip) const { return m_Tips[tip] && m_Tips[tip]->IsShown(); }

void CShipmentDialog::ShowTipAt(Tip tip, mwk::misc::CPoint2f at, bool arrow, bool finger) {
    if (m_Tips[tip]) m_Tips[tip]->ShowWindow(this, at.X, at.Y, arrow, finger);
}

// Both positions are absolute, so their difference is the place inside the dialog: a dialog at x
// 100 and a widget at 260, 40 wide, give 160 + 20 = 180.
mwk::misc::CPoint2f CShipmentDialog::CentreOf(const mwk::gui::CBaseWidget* widget) const {
    if (!widget) return {};
    mwk::misc::CPoint2f own, at;
    GetAbsolutePos(own, false);
    widget->GetAbsolutePos(at, false);
    const mwk::gui::CWidgetSize& size = widget->GetActualSize();
    return {at.X - own.X + size.width / 2.0f, at.Y - own.Y + size.height / 2.0f};
}

// True means that the unit now belongs elsewhere; the pressed box's own count is not lowered here.
// Each false return comes before m_SaleTotal is changed. countBefore is the count with the unit
// still in, so 1 means that the box is used up and has to go.
bool CShipmentDialog::OnUnitTaken(const ProductItem& item, CSaleBoxWidget* box, int mode, int countBefore) {
    if (IsShown(kTipChickenIn)) return false;
    const int product = item.GetProductIndex();
    if (mode == CSaleBoxWidget::kDepot) {
        if (IsShown(kTipTwoEggsIn) && product != kEggs) return false;
        if (IsShown(kTipEnemyIn) && product != kEnemyProduct) return false;
        CSaleBoxWidget* target = CarTarget(item, false);
        if (!target) return false;
        m_SaleTotal += item.GetSellPrice();
        RefreshCost();
        target->Add(item);
        if (countBefore == 1) {
            sale_box_places::RemoveBox(m_DepotBoxes, box, true);
            RefreshSlotMarks();
        }
        if (IsShown(kTipSellButton)) CompleteAndHide(m_Tips[kTipSellButton]);
        CSaleBoxWidget* first = m_CarBoxes.empty() ? nullptr : m_CarBoxes.front();
        if (IsShown(kTipTwoEggsIn)) {
            // The first egg makes a count of 1 and keeps this tip; the second makes 2 and leads on
            // to the send button.
            if (first && first->GetCount() >= 2) {
                CompleteAndHide(m_Tips[kTipTwoEggsIn]);
                ShowTipAt(kTipTwoEggsCar, CentreOf(GetChildWidget("button_send")), true, false);
            } else {
                m_Tips[kTipTwoEggsIn]->PlaceBefore(target);
            }
        }
        if (IsShown(kTipEnemyIn) && first && first->GetCount() >= 1) {
            CompleteAndHide(m_Tips[kTipEnemyIn]);
            ShowTipAt(kTipEnemyCar, CentreOf(GetChildWidget("button_send")), true, false);
        }
        return true;
    }
    if (mode != CSaleBoxWidget::kCar) return false;
    // These tips wait for button_send, so the load must not shrink under them: with an emptied car
    // Send would return without effect while the tip blocks the other buttons.
    if (IsShown(kTipSendToCity) || IsShown(kTipTwoEggsCar) || IsShown(kTipChickenCar) || IsShown(kTipEnemyCar))
        return false;
    // An animal goes back to its button's count and not to the depot; the field has not lost it
    // yet, so nothing else is undone.
    if (IsAnimalBox(box)) {
        if (product < 0 || product >= kAnimalKinds) return false;
        m_SaleTotal -= item.GetSellPrice();
        m_Animals[product].count += 1;
        RefreshAnimal(product);
    } else {
        CSaleBoxWidget* target = nullptr;
        // The unit's former box may be gone, since its last unit removes it, so a new one may be
        // needed at the end of the grid.
        for (CSaleBoxWidget* depotBox : m_DepotBoxes)
            if (depotBox->CanAccept(item)) {
                target = depotBox;
                break;
            }
        if (!target) {
            if (static_cast<int>(m_DepotBoxes.size()) >= m_DepotSlots) return false;
            target = sale_box_places::AddBox(this, m_DepotBoxes, this, CSaleBoxWidget::kDepot, true);
            RefreshSlotMarks();
        }
        if (!target->CanAccept(item)) return false;
        m_SaleTotal -= item.GetSellPrice();
        target->Add(item);
    }
    RefreshCost();
    if (countBefore == 1) {
        std::erase(m_AnimalBoxes, box);
        sale_box_places::RemoveBox(m_CarBoxes, box, false);
    }
    return true;
}

void CShipmentDialog::SellAnimal(int kind) {
    if (kind < 0 || kind >= kAnimalKinds || m_Animals[kind].count <= 0) return;
    const ProductItem item = OneUnit(kind);
    CSaleBoxWidget* target = CarTarget(item, true);
    if (target) {
        m_SaleTotal += item.GetSellPrice();
        RefreshCost();
        target->Add(item);
        m_Animals[kind].count -= 1;
        RefreshAnimal(kind);
    }
    if (IsShown(kTipChickenIn)) {
        CompleteAndHide(m_Tips[kTipChickenIn]);
        ShowTipAt(kTipChickenCar, CentreOf(GetChildWidget("button_send")), true, false);
    }
}

void CShipmentDialog::Send() {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    if (!m_CarBoxes.empty()) {
        for (Tip tip : {kTipSendToCity, kTipTwoEggsCar, kTipChickenCar, kTipEnemyCar})
            if (IsShown(tip)) CompleteAndHide(m_Tips[tip]);
        CLevelView* view = CLevelView::GetCurrent();
        for (auto it = m_CarBoxes.rbegin(); it != m_CarBoxes.rend(); ++it) {
            const ProductItem& item = (*it)->GetItem();
            if (IsAnimalBox(*it)) {
                if (view) view->SendAwayProductionPets(item.GetProductIndex(), item.GetCount());
            } else if (m_Depot) {
                m_Depot->TakeProduct(item.GetProductIndex(), item.GetCount());
            }
        }
        if (m_Car) m_Car->StartTrip(m_SaleTotal);
        Close();
        return;
    }
    if (tutorial && tutorial->HasShownTip()) return;
    if (m_NoItemsSign) {
        m_NoItemsSign->SetFlags(m_NoItemsSign->GetFlags() & ~mwk::gui::WF_HIDDEN);
        SetWidgetAlpha(m_NoItemsSign, 255);
    }
    // ArrowFadeValues gives the times first and the ramp is passed the alpha bounds first, hence
    // the order 2, 3, 0, 1. Another press replaces a running ramp and starts the fade again.
    m_Fade = std::make_unique<CTweenRamp>(m_FadeValues[2], m_FadeValues[3], m_FadeValues[0], m_FadeValues[1]);
}

int CShipmentDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return CWindow::OnEvent(name, sender);
    const std::string button = sender->GetName().Str();
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    const bool tipShown = tutorial && tutorial->HasShownTip();
    // Handled before the tip check below, because four of the tips wait for this button.
    if (button == "button_send") {
        Send();
        return 1;
    }
    if (button == "button_sell_chicken") {
        if (!tipShown || IsShown(kTipChickenIn)) SellAnimal(0);
        return 1;
    }
    // From here on a shown tip swallows the press, button_close included, and 1 reports it as
    // handled.
    if (tipShown) return 1;
    if (button == "button_close") {
        Close();
        return 1;
    }
    for (int kind = 1; kind < kAnimalKinds; ++kind)
        if (button == kAnimalButtons[kind]) {
            SellAnimal(kind);
            return 1;
        }
    return CWindow::OnEvent(name, sender);
}

void CShipmentDialog::Update() {
    CWindow::Update();
    const CLevelData* data = CLevelData::GetCurrent();
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // A preview of the money with the load sold: 300 owned and 45 loaded show 345, while the
    // stored money is not touched.
    SetChildTextUtf8("balance_money", std::to_string((data ? data->GetMoney() : 0) + m_SaleTotal));
    SetChildTextUtf8("balance_crystalls", std::to_string(profile ? profile->GetCounters().real : 0));
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    // With a tip on screen no other tip is looked for, and the sign's fade stands still.
    if (tutorial && tutorial->HasShownTip()) return;
    UpdateTips();
    if (m_Fade && m_NoItemsSign && !(m_NoItemsSign->GetFlags() & mwk::gui::WF_HIDDEN)) {
        const float value = m_Fade->Advance(AppFrameSeconds());
        // The ramp's value is a fraction of full alpha: 0.5 gives 127, and the clamp keeps values
        // outside 0 to 1 within range before the cast to int.
        SetWidgetAlpha(m_NoItemsSign, static_cast<int>(std::clamp(value * 255.0f, 0.0f, 255.0f)));
        if (m_Fade->IsFinished()) {
            m_Fade.reset();
            m_NoItemsSign->SetFlags(m_NoItemsSign->GetFlags() | mwk::gui::WF_HIDDEN);
        }
    }
}

// Shows at most one tip per call. The order of the branches is their priority, with the selling
// tip ahead of the mission tips.
void CShipmentDialog::UpdateTips() {
    // A null tip counts as done here, so its own branch is skipped and the send tip does not wait
    // for it.
    const auto notDone = [this](Tip tip) { return m_Tips[tip] && !m_Tips[tip]->IsDone(); };
    const CLevelData* data = CLevelData::GetCurrent();
    // The tips lead to no sale that takes back a goal's progress.
    const auto sellsFreely = [data](int goalType) { return !data || !data->IsCountedByOpenGoal(goalType); };
    const CGameConstants& constants = CGameConstants::GetInstance();
    const auto freeBox = std::find_if(m_DepotBoxes.begin(), m_DepotBoxes.end(), [&](const CSaleBoxWidget* box) {
        return box->GetItem().GetProduct() && sellsFreely(box->GetItem().GetProduct()->goal);
    });
    if (notDone(kTipSellButton) && freeBox != m_DepotBoxes.end()) {
        if (TutorialStep* step = m_Tips[kTipSendToCity] ? m_Tips[kTipSendToCity]->GetStep() : nullptr) step->Reset();
        ShowTipAt(kTipSellButton, CentreOf(*freeBox), true, false);
        return;
    }
    if (!notDone(kTipSellButton) && notDone(kTipSendToCity) && !m_CarBoxes.empty()) {
        ShowTipAt(kTipSendToCity, CentreOf(GetChildWidget("button_send")), true, false);
        return;
    }
    const int mission = data ? data->GetMission() : 0;
    // The depot-box tips wait for a box of their product in the dialog.
    if (notDone(kTipTwoEggsIn) && mission == 4 && m_Depot && m_Depot->CountOf(kEggs) >= 2 &&
        sellsFreely(constants.GetProductConfig(kEggs).goal)) {
        // Loading the car does not lower the depot's count, so two eggs in the depot may have no
        // box left here; then the search goes on to the next tip.
        if (CSaleBoxWidget* box = FirstDepotBoxOf(kEggs)) {
            mwk::misc::CPoint2f at = CentreOf(box);
            at.Y += box->GetActualSize().height / 2.0f;
            ShowTipAt(kTipTwoEggsIn, at, false, true);
            return;
        }
    }
    if (notDone(kTipChickenIn) && mission == 5 && m_Animals[0].count > 0 && sellsFreely(constants.product_pets[0].goal)) {
        ShowTipAt(kTipChickenIn, CentreOf(m_Animals[0].button), true, false);
        return;
    }
    if (notDone(kTipEnemyIn) && m_Depot && m_Depot->CountOf(kEnemyProduct) > 0)
        if (CSaleBoxWidget* box = FirstDepotBoxOf(kEnemyProduct)) ShowTipAt(kTipEnemyIn, CentreOf(box), true, false);
}

void CShipmentDialog::Close() {
    if (GetFlags() & mwk::gui::WF_REMOVE) return;  // once: the level's pause is counted
    if (CTutorialManager* tutorial = CTutorialManager::GetExisting(); tutorial && tutorial->HasShownTip()) {
        // Held in a handle so that the tip stays alive while it is completed, even if the manager
        // lets go of it.
        CTutorialTip::Handle shown = tutorial->GetShownTip();
        shown->CompleteAndHide();
    }
    CWindow::Close();
    ResumeLevel();
}

void CShipmentDialog::ResumeLevel() {
    if (!m_LevelPaused) return;
    // Cleared first, so that a later call from the destructor finds nothing to lift and the
    // counted pause is given back one time only.
    m_LevelPaused = false;
    if (CLevelView* view = CLevelView::GetCurrent()) view->SetPaused(false);
}

}  // namespace game
