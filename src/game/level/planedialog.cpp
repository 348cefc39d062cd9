/*
 * Runs the order window of the airplane as a running bill. Load builds the shop boxes, the slot
 * count and the special buttons; presses then arrive through OnUnitTaken and BuySpecial, which
 * move units and adjust m_MoneyCost and m_RealCost. The player's real balances are not touched
 * here, so each test and label works on balance minus cost. "button_get" copies the order boxes
 * into m_Order and hands them to the airplane. The level is paused in Open and released once,
 * through ResumeLevel.
 */
#include "src/game/ui/frametime.h"
#include "src/game/level/planedialog.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/level/airplane.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/tweenramp.h"

#include "engine/core/timesystem.h"
#include "engine/gui/buttonwidget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace game {

namespace {

constexpr int kSauce = 12;

ProductItem Units(int product, int count) {
    ProductItem item(count);
    item.SetProduct(product);
    return item;
}

bool IsTipShown(const char* name) {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->IsTipShown(name);
}

// The local handle keeps hold of the tip through the call, even if the manager lets go of it while
// it hides.
void CompleteShownTip() {
    if (CTutorialManager* tutorial = CTutorialManager::GetExisting(); tutorial && tutorial->HasShownTip()) {
        CTutorialTip::Handle shown = tutorial->GetShownTip();
        shown->CompleteAndHide();
    }
}

// Without a level this is 0, so a unit with a price above 0 counts as too dear.
int Money() {
    const CLevelData* data = CLevelData::GetCurrent();
    return data ? data->GetMoney() : 0;
}

int Real() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    return profile ? profile->GetCounters().real : 0;
}

}  // namespace

CPlaneDialog::CPlaneDialog(CAirplane* airplane) : m_Airplane(airplane) {}

CPlaneDialog::~CPlaneDialog() {
    // A dialog that goes without its close (a window put in its place) still lets the level run on.
    ResumeLevel();
}

// The pause is set before the layout loads and noted in m_LevelPaused, so that Close or the
// destructor can undo it. Without a level window the method returns before it pauses anything. A
// missing layout is only traced; the dialog is shown all the same.
CPlaneDialog* CPlaneDialog::Open(CAirplane* airplane) {
    CLevelView* view = CLevelView::GetCurrent();
    CWindow* window = LevelGameWindow();
    if (!window) {
        DebugTrace("CPlaneDialog::Open", "no level window");
        return nullptr;
    }
    mwk::misc::CRefHandle<CPlaneDialog> dialog(new CPlaneDialog(airplane));
    if (view) {
        view->SetPaused(true);
        dialog->m_LevelPaused = true;
    }
    if (!dialog->LoadTemplate(mwk::gui::CFixedString88("plane_dialog")))
        DebugTrace("CPlaneDialog::Open", "no layout plane_dialog");
    dialog->UpdateLayout();
    // Only x is set; y stays as the layout gave it. A window 1000 wide and a dialog 600 wide give
    // x = 200. UpdateLayout has to run first, as the sizes are read here.
    const float x = (window->GetActualSize().width - dialog->GetActualSize().width) / 2.0f;
    dialog->SetPosXY(x, dialog->GetPos().Y);
    window->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    const CLevelData* data = CLevelData::GetCurrent();
    if (!(data && data->IsTournamentLevel())) {
        const mwk::gui::CWidgetSize& size = dialog->GetActualSize();
        CTutorialManager::GetInstance()->ShowTipWidgetAt("airplan_inside", dialog.Get(), size.width / 2.0f,
                                                         size.height / 2.0f, false);
    }
    return dialog.Get();
}

void CPlaneDialog::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    CWindow::Load(element, templates);
    using namespace sale_box_places;
    RefreshCost();
    // Must be filled before the loops below, which ask IsAllowed about each city product. Without
    // level data the set stays empty and nothing can be ordered.
    if (const CLevelData* data = CLevelData::GetCurrent()) m_Allowed = data->GetPlaneProducts();
    m_NoMoney = GetChildWidget("no_money");
    m_NoCrystals = GetChildWidget("no_crystals");
    HideSigns();
    const CGameConstants& constants = CGameConstants::GetInstance();
    int slot = 1;
    for (int i = 0; i < constants.GetCityProductCount(); ++i) {
        const int product = constants.GetCityProduct(i);
        // Skipped products do not advance `slot`, so the slot widgets are used up without gaps: if
        // the second of three products is not allowed, the third takes slot_2. Special products
        // have their own buttons further down.
        if (!IsAllowed(product) || ProductItem::IsSpecialProduct(product)) continue;
        HideNumbered(this, "slot_%d", slot, slot);
        const ProductItem item = Units(product, CSaleBoxWidget::kShopUnits);
        CSaleBoxWidget* target = nullptr;
        // A box that already accepts the item is used before a new one is added.
        for (CSaleBoxWidget* box : m_ShopBoxes)
            if (box->CanAccept(item)) {
                target = box;
                break;
            }
        if (!target) target = AddBox(this, m_ShopBoxes, this, CSaleBoxWidget::kShop, true);
        target->Add(item);
        ++slot;
    }
    const int level = m_Airplane ? m_Airplane->GetLevel() : 0;
    HideStars(this, "transport_star", "transport_star_white", level);
    const ShopItem* shop = CUpgrade::FindTransport(1);
    // Levels count from 1 and the array from 0, hence level - 1. Without an airplane, without the
    // transport record or with a level outside its table the count is 0, and OrderTarget then
    // opens no box.
    m_OrderSlots = shop && level >= 1 && level <= 6 && level <= shop->level_count ? shop->levels[level - 1].count : 0;
    // Hides the locks of the slots the airplane has: with 3 slots, car_lock_1 to car_lock_3 go and
    // the later ones stay.
    HideNumbered(this, "car_lock_%d", 1, m_OrderSlots);
    SetWidgetDisabled(GetChildWidget("button_get"), true);
    for (int w = 0; w < std::min(kSpecialButtons, constants.GetCitySpecialProductCount()); ++w) {
        char name[48];
        std::snprintf(name, sizeof name, "button_buy_special_product_%d", w + 1);
        mwk::gui::CWidget* button = GetChildWidget(name);
        const int product = constants.GetCitySpecialProduct(w);
        const ProductItem item = Units(product, 1);
        // Stored even when the button is missing or disabled, since Update and OnEvent read the
        // entry by its index. Entries past the city's special products keep product -1.
        m_Specials[w] = {product, item.GetBuyPrice()};
        if (!button) continue;
        if (!IsAllowed(product)) SetWidgetDisabled(button, true);
        game::SetChildNumber(button, "price", item.GetBuyPrice());
        game::SetChildImage(button, "image", item.GetIconImage());
    }
    // The tip that led the player here is completed first; the next one then points at the centre
    // of the first shop box, which is why the boxes must exist by now.
    if (IsTipShown("airplane_buy_sause_out") && !m_ShopBoxes.empty()) {
        CompleteShownTip();
        mwk::misc::CPoint2f at = m_ShopBoxes.front()->GetPos();
        const mwk::gui::CWidgetSize& size = m_ShopBoxes.front()->GetActualSize();
        CTutorialManager::GetInstance()->ShowTipWindow("airplane_buy_sause_in", this, at.X + size.width / 2.0f,
                                                       at.Y + size.height / 2.0f, true, false);
    }
    m_FadeValues = ArrowFadeValues();
}

void CPlaneDialog::RefreshCost() { SetChildText("cost_label", FormatNumber(m_MoneyCost)); }

// Has to follow each change of the order boxes, because an empty order cannot be sent.
void CPlaneDialog::RefreshGetButton() { SetWidgetDisabled(GetChildWidget("button_get"), m_OrderBoxes.empty()); }

// Clearing m_Flashing is enough to stop a running fade: Update needs both the sign and the ramp,
// and the next Flash replaces the ramp.
void CPlaneDialog::HideSigns() {
    for (mwk::gui::CWidget* sign : {m_NoMoney, m_NoCrystals})
        if (sign) sign->SetFlags(sign->GetFlags() | mwk::gui::WF_HIDDEN);
    m_Flashing = nullptr;
}

// Only one sign fades at a time. Callers run HideSigns first, so an earlier sign does not stay
// visible when m_Flashing moves to another.
void CPlaneDialog::Flash(mwk::gui::CWidget* sign) {
    if (!sign) return;
    sign->SetFlags(sign->GetFlags() & ~mwk::gui::WF_HIDDEN);
    SetWidgetAlpha(sign, 255);
    m_Flashing = sign;
    m_Fade = std::make_unique<CTweenRamp>(m_FadeValues[2], m_FadeValues[3], m_FadeValues[0], m_FadeValues[1]);
}

void CPlaneDialog::CompleteSauceTip() {
    if (IsTipShown("airplane_buy_sause_in")) CompleteShownTip();
}

// Boxes already in the order are tried before the slot limit, so more units of a product on order
// still fit when all slots are in use. Null means no room for another kind.
CSaleBoxWidget* CPlaneDialog::OrderTarget(const ProductItem& item) {
    for (CSaleBoxWidget* box : m_OrderBoxes)
        if (box->CanAccept(item)) return box;
    if (static_cast<int>(m_OrderBoxes.size()) >= m_OrderSlots) return nullptr;
    CSaleBoxWidget* box = sale_box_places::AddBox(this, m_OrderBoxes, this, CSaleBoxWidget::kOrder, false);
    if (box->CanAccept(item)) return box;
    // A product whose box holds nothing: no box stays for it.
    sale_box_places::RemoveBox(m_OrderBoxes, box, false);
    return nullptr;
}

// Returns whether the unit may leave its box. A shop unit is refused when the rest of the money
// does not cover it or no order box takes it; only the first case flashes a sign. A unit given
// back from the order is always accepted.
bool CPlaneDialog::OnUnitTaken(const ProductItem& item, CSaleBoxWidget* box, int mode, int countBefore) {
    CompleteSauceTip();
    HideSigns();
    bool taken = false;
    if (mode == CSaleBoxWidget::kShop) {
        // The bill so far counts as spent: with 100 money and 80 on order, 20 is left, and a unit
        // for 30 is refused.
        if (Money() - m_MoneyCost < item.GetBuyPrice()) {
            // The sign is moved among the children to stand before the second order box, so that
            // box has to exist.
            if (m_NoMoney && m_OrderBoxes.size() >= 2)
                InsertChildBefore(mwk::gui::CWidgetRef(m_NoMoney), mwk::gui::CWidgetRef(m_OrderBoxes[1]));
            Flash(m_NoMoney);
        } else if (CSaleBoxWidget* target = OrderTarget(item)) {
            m_MoneyCost += item.GetBuyPrice();
            RefreshCost();
            target->Add(item);
            taken = true;
        }
    } else if (mode == CSaleBoxWidget::kOrder) {
        // Refunds go to the currency the unit was ordered with; special products are billed in
        // m_RealCost.
        if (item.IsSpecialProduct()) {
            m_RealCost -= item.GetBuyPrice();
        } else {
            m_MoneyCost -= item.GetBuyPrice();
            RefreshCost();
        }
        // The count is the one before this unit left, so 1 means the box is now empty. Removing it
        // frees its slot for another product.
        if (countBefore == 1) sale_box_places::RemoveBox(m_OrderBoxes, box, false);
        taken = true;
    }
    RefreshGetButton();
    return taken;
}

void CPlaneDialog::BuySpecial(int product) {
    const ProductItem item = Units(product, 1);
    HideSigns();
    // The price is tested before OrderTarget, which may add a box; a unit the player cannot afford
    // thus leaves no empty box behind.
    if (Real() - m_RealCost < item.GetBuyPrice()) {
        Flash(m_NoCrystals);
    } else if (CSaleBoxWidget* target = OrderTarget(item)) {
        m_RealCost += item.GetBuyPrice();
        target->Add(item);
    }
    RefreshGetButton();
}

int CPlaneDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    // Only presses are handled here; other events go to the base window. A return of 1 marks the
    // press as handled.
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return CWindow::OnEvent(name, sender);
    // Any press answers the sauce tip, whichever button it was.
    CompleteSauceTip();
    const std::string button = sender->GetName().Str();
    if (button == "button_get") {
        if (m_OrderBoxes.empty()) return 1;
        m_Order.clear();
        bool sauce = false;
        // The items are copied out while the boxes still exist, before Close takes the dialog
        // down.
        for (const CSaleBoxWidget* box : m_OrderBoxes) {
            m_Order.push_back(box->GetItem());
            sauce = sauce || box->GetItem().GetProductIndex() == kSauce;
        }
        // Ordering sauce completes the outer tip's step too, so a player who did it unprompted is
        // not asked for it later.
        if (sauce)
            if (CTutorialManager* tutorial = CTutorialManager::GetExisting())
                if (TutorialStep* step = tutorial->GetStep("airplane_buy_sause_out"); step && !step->IsDone())
                    step->Complete();
        if (m_Airplane) m_Airplane->StartFlight(m_Order);
        Close();
        return 1;
    }
    if (button == "button_close") {
        Close();
        return 1;
    }
    for (int w = 0; w < kSpecialButtons; ++w) {
        char special[48];
        std::snprintf(special, sizeof special, "button_buy_special_product_%d", w + 1);
        if (button == special) {
            // A button without a product (-1) takes the press and does nothing.
            if (m_Specials[w].product >= 0) BuySpecial(m_Specials[w].product);
            return 1;
        }
    }
    return CWindow::OnEvent(name, sender);
}

// Dimming and balances are worked out again on each update, so changes of the bill or of the
// balances show without a call from the code that made them.
void CPlaneDialog::Update() {
    CWindow::Update();
    const int money = Money(), real = Real();
    for (CSaleBoxWidget* box : m_ShopBoxes)
        SetWidgetAlpha(box->GetChildWidget("image"), money - m_MoneyCost < box->GetItem().GetBuyPrice() ? 127 : 255);
    for (int w = 0; w < kSpecialButtons; ++w) {
        char name[48];
        std::snprintf(name, sizeof name, "button_buy_special_product_%d", w + 1);
        mwk::gui::CWidget* button = GetChildWidget(name);
        if (!button) continue;
        // A button disabled in Load, because the level does not allow its product, stays dim
        // however many crystals are left.
        const bool dim = real - m_RealCost < m_Specials[w].price || (button->GetFlags() & mwk::gui::WF_DISABLED);
        SetWidgetAlpha(game::GetChildWidget(button, "image"), dim ? 127 : 255);
    }
    if (m_Flashing && m_Fade) {
        const float value = m_Fade->Advance(AppFrameSeconds());
        // The ramp's value is an opacity from 0 to 1: 0.5 gives 127. The clamp keeps values
        // outside that range within what an alpha can hold.
        SetWidgetAlpha(m_Flashing, static_cast<int>(std::clamp(value * 255.0f, 0.0f, 255.0f)));
        if (m_Fade->IsFinished()) {
            m_Fade.reset();
            m_Flashing->SetFlags(m_Flashing->GetFlags() | mwk::gui::WF_HIDDEN);
            m_Flashing = nullptr;
        }
    }
    SetChildTextUtf8("balance_money", std::to_string(money - m_MoneyCost));
    SetChildTextUtf8("balance_crystal", std::to_string(real - m_RealCost));
}

void CPlaneDialog::Close() {
    if (GetFlags() & mwk::gui::WF_REMOVE) return;  // once: the level's pause is counted
    CWindow::Close();
    ResumeLevel();
}

// The flag is cleared before the view is told, so the destructor after a Close does not lift a
// second pause, one that may belong to another window.
void CPlaneDialog::ResumeLevel() {
    if (!m_LevelPaused) return;
    m_LevelPaused = false;
    if (CLevelView* view = CLevelView::GetCurrent()) view->SetPaused(false);
}

}  // namespace game
