/*
 * Fills two map windows from the network profile and carries the player's presses back to the
 * profile or the store. Both load their layout in the constructor and then write into its named
 * children, so the layout must come first. The daily bonus is filled once, and a press leads to
 * Close, which accepts the reward. In the discount window each slot widget joins a discount to its
 * shop entry; its buy button becomes a "purchase" event for the window, which asks the widget for
 * the product and calls the store. The flag m_Started then blocks further input and lets the next
 * Update remove the window.
 */
#include "src/game/map/mapbonuswindows.h"

#include "engine/core/log.h"
#include "engine/gui/labelwidget.h"
#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/dialogs.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace game {

namespace {

// An event name may be null, and strcmp must not be given null, hence the test before it.
bool isNamed(const char* name, const char* what) { return name && std::strcmp(name, what) == 0; }

std::string numbered(const char* name, int k) { return std::string(name) + std::to_string(k); }

}  // namespace

// ---- daily bonus ----

CMapDailyBonusWindow::CMapDailyBonusWindow() {
    LoadLayoutOrLog(this, "map_daily_bonus");
    Fill();
}

CMapDailyBonusWindow* CMapDailyBonusWindow::Show(CWindow* map) { return ShowCentredOver(map, new CMapDailyBonusWindow()); }

void CMapDailyBonusWindow::SetRewardImage(const char* name, const DailyBonusRecord& record) {
    // A picture that names what it gives takes the number of the count: one GEM or KEY, more GEMS or KEYS.
    switch (record.type) {
    case 0:
        SetChildImage(name, mwk::gui::CFixedString88(record.count == 1   ? "resource_crystal"
                                                     : record.count == 2 ? "billing_cristals_2"
                                                                         : "billing_cristals_3"));
        break;
    case 1:
        SetChildImage(name, mwk::gui::CFixedString88(record.count == 1 ? "one_coin_billing_icon" : "two_coins_billing_icon"));
        break;
    case 2:
        // The record's data is one higher than the index handed to GetBuff: data 3 asks for buff
        // 2.
        SetChildImage(name, CGameConstants::GetInstance().GetBuff(record.data - 1).icon_image);
        break;
    default:
        break;
    }
}

void CMapDailyBonusWindow::Fill() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    // All five slots count from the profile's current day: with day 3, slot 1 shows day 3 and slot
    // 5 shows day 7.
    const int d0 = profile->GetDailyBonusState().day;
    for (int k = 1; k <= 5; ++k) {
        const int d = d0 + k - 1;
        FormatLabelWithNumber(this, numbered("bonus_day", k), d, 128);
        const DailyBonusRecord* record = profile->GetDailyBonus(d);
        // A day without a record keeps its number label, while its picture and count stay as the
        // layout made them.
        if (!record) continue;
        const std::string image = numbered("bonus_image", k);
        SetRewardImage(image.c_str(), *record);
        // Only a later day hides its secret; today's reward is shown openly, since it is what
        // closing the window takes.
        if (record->secret && d != d0) {
            SetChildImage(image, mwk::gui::CFixedString88("x_sector"));
            HideChildWidget(numbered("bonus_count_back", k));
        } else {
            SetChildText(numbered("bonus_count", k), FormatPackCount(record->count, 64));
        }
        // True for the first slot only, so the separate "today" widgets are written once.
        if (d == d0) {
            SetChildText("today_count", FormatPackCount(record->count, 64));
            SetRewardImage("today_image", *record);
        }
    }
    if (const DailyBonusRecord* today = profile->GetDailyBonus(d0)) {
        SetRewardImage("bonus_image_current", *today);
        SetChildNumber("bonus_count_current", today->count);
    }
}

int CMapDailyBonusWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isNamed(name, "pressed")) return CWindow::OnEvent(name, sender);
    Close();
    return 1;
}

void CMapDailyBonusWindow::Close() {
    if (!m_Accepted) {
        // Set before the request goes out, so a repeated Close sends nothing more, even if the
        // first acceptance failed.
        m_Accepted = true;
        CNetworkProfile* profile = CNetworkProfile::GetExisting();
        if (!profile || !profile->AcceptDailyBonus())
            mwk::core::CLog::Instance()->LogMessage("game", 2, "the daily bonus was not accepted");
    }
    CWindow::Close();
}

// ---- discount widget ----

void CMapDiscountWidget::Load(const mwk::core::CSettingsGroupPtr& element,
                              const mwk::core::CSettingsGroupPtr& templates) {
    // The template's own element comes back through here; it is loaded as it stands.
    if (!m_InTemplate) {
        // Without this flag the nested call would ask for the template again and never end.
        m_InTemplate = true;
        if (!LoadTemplate(mwk::gui::CFixedString88("map_discount")))
            mwk::core::CLog::Instance()->LogMessage("game", 3, "widget layout 'map_discount' is missing");
        m_InTemplate = false;
    }
    // In the outer call this comes after the template, and it runs even when the template is
    // missing.
    CWidget::Load(element, templates);
}

void CMapDiscountWidget::SetPack(int n) {
    // A slot without a pack in the shop list is no offer: its layout's unfilled counts and
    // blank price are not shown.
    AddFlags(mwk::gui::WF_HIDDEN);
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Packs count from 1 and discounts from 0, so pack 1 reads discount 0.
    const OfferDiscount* discount = profile ? profile->GetShopActions().GetDiscount(n - 1) : nullptr;
    if (!discount) return;
    // The first entry of kind 2 with the discount's id wins. If none matches, the loop ends with
    // the widget still hidden and m_Pack untouched.
    for (int i = 0; i < profile->GetShopItemCount(); ++i) {
        const ShopListEntry* entry = profile->GetShopItem(i);
        if (!entry || entry->kind != 2 || entry->dict_id != discount->real_id) continue;
        m_Pack = n;
        m_OldCount = entry->count;
        m_NewCount = discount->real;
        SetFlags(GetFlags() & ~mwk::gui::WF_HIDDEN);
        Refresh();
        return;
    }
}

int CMapDiscountWidget::GetProduct() const {
    if (m_Pack < 1) return -1;
    // Pack 3 gives product 8 while its two counts differ and product 2 when they are equal.
    return HasDiscount() ? m_Pack + 5 : m_Pack - 1;
}

int CMapDiscountWidget::GetGainPercent() const {
    if (!HasDiscount() || m_OldCount == 0) return 0;
    // Widened to 64 bits before the multiplication, as a difference above about 21 million times
    // 100 would overflow an int. The division drops the fraction: 30 to 40 crystals is 1000 / 30,
    // shown as 33.
    return static_cast<int>((static_cast<std::int64_t>(m_NewCount) - m_OldCount) * 100 / m_OldCount);
}

void CMapDiscountWidget::Refresh() {
    if (m_Pack < 1) return;
    FormatLabelWithNumber(this, "old_count", m_OldCount, 256);
    FormatLabelWithNumber(this, "new_count", m_NewCount, 256);
    game::SetChildText(this, "discont", L"+" + std::to_wstring(GetGainPercent()) + L"%");
    // The picture is the one of product pack + 5 even when the plain pack is sold; only the price
    // below follows GetProduct.
    SetChildImage("image", GetPurchaseImage(m_Pack + 5));
    CInAppPurchase* store = CInAppPurchase::GetExisting();
    // The price of the product a press buys: the discounted one while the discount holds.
    game::SetChildText(this, "cost", SpaceAfterDollars(store ? store->GetPriceText(GetProduct()) : std::wstring(L"0.00")));
}

int CMapDiscountWidget::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isNamed(name, "pressed") || !sender || sender->GetName().Str() != "buy_button") return CWidget::OnEvent(name, sender);
    // Passing this widget as the sender lets the receiver read its pack and product. Without a
    // listener the parent gets the event, and without either the press is just consumed.
    if (mwk::gui::CBaseWidget* listener = m_Listener ? m_Listener : GetParent()) listener->OnEvent("purchase", this);
    return 1;
}

// ---- discount window ----

CMapDiscountWindow::CMapDiscountWindow() {
    LoadLayoutOrLog(this, "discount_window");
    for (int n = 1; n <= 6; ++n) {
        const std::string name = numbered("discount_", n);
        auto* widget = dynamic_cast<CMapDiscountWidget*>(FindChild(std::string_view(name), true).Get());
        // A slot the layout lacks, or one of another type, is kept as null, so users of GetWidget
        // must expect null.
        m_Widgets[static_cast<std::size_t>(n - 1)] = widget;
        if (!widget) continue;
        widget->SetListener(this);
        widget->SetPack(n);
    }
}

CMapDiscountWindow* CMapDiscountWindow::Show(CWindow* map) { return ShowCentredOver(map, new CMapDiscountWindow()); }

void CMapDiscountWindow::Update() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Without a profile the time is 0, which removes the window below.
    const int left = profile ? profile->GetShopActions().GetTimeLeft(-1, -2) : 0;
    CWindow::Update();
    // A negative time has no clock to show and gets a fixed text; it also does not close the
    // window, as only exactly 0 does.
    SetChildText("timer_time", left < 0 ? std::wstring(L"$673") : FormatClock(left, false));
    // Close refuses once a purchase has started, so the window leaves through this flag instead.
    if (m_Started || left == 0) AddFlags(mwk::gui::WF_REMOVE);
}

int CMapDiscountWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    // Swallows every event after a purchase began, so a second press cannot buy again.
    if (m_Started) return 1;
    if (isNamed(name, "purchase")) {
        auto* widget = dynamic_cast<CMapDiscountWidget*>(sender);
        if (!widget) return 1;
        m_LastPack = widget->GetPack();
        const int product = widget->GetProduct();
        CInAppPurchase* store = CInAppPurchase::GetExisting();
        // Stays false when there is no product, no store or Buy refuses; the window then remains
        // open and the player can press again. m_LastPack is already set in each of these cases.
        m_Started = product >= 0 && store && store->Buy(product);
        return 1;
    }
    if (isNamed(name, "pressed") && sender && sender->GetName().Str() == "button_close") {
        Close();
        return 1;
    }
    return CWindow::OnEvent(name, sender);
}

void CMapDiscountWindow::Close() {
    if (!m_Started) CWindow::Close();
}

}  // namespace game
