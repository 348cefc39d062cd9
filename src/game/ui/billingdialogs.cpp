/*
 * Builds the purchase confirmations and the number texts shown in them. A request by shop index is
 * resolved through the network profile into a picture, a count and a price, then goes to the
 * general confirmation, which fills the widgets, lays them out, centres the window and gives it to
 * the parent. Callers get a plain pointer that relies on the parent's reference. Number texts come
 * from a format with one integer, held by the string table or by the label itself.
 */
#include "src/game/ui/billingdialogs.h"

#include "engine/core/format.h"
#include "engine/core/log.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"
#include "src/game/base/gameconstants.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewidget.h"

#include <cstring>
#include <vector>

namespace game {

CReturnYesNoDialog::CReturnYesNoDialog(const mwk::gui::CFixedString88& layout) {
    if (!LoadTemplate(layout))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", layout.c_str());
}

int CReturnYesNoDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0) return 0;
    // A press without a sender answers 0, like a button other than "yes".
    SetResult(sender && sender->GetName().Str() == "yes" ? 1 : 0);
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

std::wstring FormatNumberText(int stringId, int value, std::uint32_t capacity) {
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* format = strings ? strings->GetString(stringId) : nullptr;
    if (!format || capacity == 0) return std::wstring();
    // Starts as all terminators, so a formatter that writes nothing still leaves a valid empty
    // string to return. Capacity counts the terminator: 20 leaves room for 19 characters.
    std::vector<wchar_t> text(capacity, L'\0');
    // The typed formatter: a format from the content that asks for more or other arguments
    // writes nothing for them.
    mwk::core::FormatStringW(text.data(), capacity, format, value);
    return std::wstring(text.data());
}

std::wstring FormatPackCount(int count, std::uint32_t capacity) { return FormatNumberText(958, count, capacity); }

void SetCountText(mwk::gui::CBaseWidget* parent, std::string_view label, int count, std::uint32_t capacity) {
    if (count == -1)
        SetChildText(parent, label, L"$2");
    else if (count > 0)
        SetChildText(parent, label, FormatPackCount(count, capacity));
}

void FormatLabelWithNumber(mwk::gui::CBaseWidget* parent, std::string_view label, int value, std::uint32_t capacity) {
    auto* widget = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget(parent, label));
    if (!widget || capacity == 0) return;
    // The label's text is both input and output. After one call it holds the finished text, so
    // formatting another number needs the format set on the label again.
    const std::wstring format = widget->GetText();
    std::vector<wchar_t> text(capacity, L'\0');
    mwk::core::FormatStringW(text.data(), capacity, format.c_str(), value);
    widget->SetText(std::wstring(text.data()));
}

void FillBillingDialog(CWindow* dialog, const mwk::gui::CFixedString88& icon, int count, int price) {
    if (!dialog) return;
    dialog->SetChildImage("icon", icon);
    SetCountText(dialog, "count", count, 20);
    dialog->SetChildNumber("price", price);
}

CYesNoDialog* ShowBillingYesNoDialog(CWindow* parent, const mwk::gui::CFixedString88& icon, int count, int price) {
    // Without a parent nothing would hold the dialog: it is not made and null is returned.
    if (!parent) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "a billing dialog without a parent window is not shown");
        return nullptr;
    }
    // The handle owns the dialog until the parent takes its reference. Filling comes before the
    // layout pass and centring after it, so the position is worked out from the laid-out window.
    mwk::misc::CRefHandle<CYesNoDialog> dialog(new CYesNoDialog(mwk::gui::CFixedString88("yes_no_dialog_billing")));
    FillBillingDialog(dialog.Get(), icon, count, price);
    dialog->UpdateLayout();
    CenterOver(dialog.Get(), parent);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    return dialog.Get();
}

CYesNoDialog* ShowPackYesNoDialog(CWindow* parent, int shopIndex) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const ShopListEntry* entry = profile ? profile->GetShopItem(shopIndex) : nullptr;
    // A missing profile also ends here, so past this check both the entry and the profile are
    // non-null.
    if (!entry) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "pack confirmation: no shop entry %d", shopIndex);
        return nullptr;
    }
    return ShowBillingYesNoDialog(parent, GetPurchaseImage(shopIndex), entry->count, profile->GetShopItemPrice(shopIndex));
}

mwk::gui::CFixedString88 GetPurchaseImage(int shopIndex) {
    // Valid indices run from 0 to kPurchases - 1; the check comes before the table is touched.
    if (shopIndex < 0 || shopIndex >= CGameConstants::kPurchases) return mwk::gui::CFixedString88();
    return mwk::gui::CFixedString88(CGameConstants::GetInstance().purchases[shopIndex].c_str());
}

}  // namespace game
