/*
 * Offers up to three packs of one booster or service pet and acts on the choice. The constructor
 * fills the offers and moves a running tutorial from its first step to its second, during which
 * only the first pack can be chosen. Buy closes this window and opens a shortage notice, a
 * confirmation or, for a tutorial press, the completion notice under the same parent. The purchase
 * request is sent from the confirmation's close handler, which works on copied values because this
 * dialog may be gone by then.
 */
#include "src/game/ui/buypackdialog.h"

#include "engine/core/log.h"
#include "src/game/base/gameconstants.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/buycompletedialog.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/shortagedialogs.h"
#include "src/game/ui/tutorialtips.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace game {

namespace {

bool isTipShown(const char* step) {
    ITutorialTips* tips = GetTutorialTips();
    // Without a tips object no step counts as shown, and the dialog behaves as outside the
    // tutorial.
    return tips && tips->IsTipShown(step);
}

void completeAndHide(const char* step) {
    if (ITutorialTips* tips = GetTutorialTips()) tips->CompleteAndHide(step);
}

// Builds the names of the layout's numbered children: "icon" and 2 give "icon2".
std::string numbered(const char* name, int n) { return name + std::to_string(n); }

}  // namespace

CBuyBufServicePetDialogNew::CBuyBufServicePetDialogNew(int kind, int item) : m_Kind(kind), m_Item(item) {
    if (!LoadTemplate(mwk::gui::CFixedString88("buy_pack_with_bufs_service_pets_dialog_new")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "pack dialog: its layout is missing");
    // Must run before the loop below: it checks whether the first step is shown in order to set
    // the first price and open the second step. The loop then completes a first step that is still
    // up, such as the one of the other kind.
    Fill();
    for (const char* step : {kBoosterStep1, kServicePetStep1})
        if (isTipShown(step)) completeAndHide(step);
}

CBuyBufServicePetDialogNew* CBuyBufServicePetDialogNew::Show(CWindow* parent, int kind, int item) {
    mwk::misc::CRefHandle<CBuyBufServicePetDialogNew> dialog(new CBuyBufServicePetDialogNew(kind, item));
    dialog->UpdateLayout();
    CenterOver(dialog.Get(), parent);
    if (parent) parent->ShowChildWindow(mwk::gui::CBaseWindowRef(dialog.Get()));
    return dialog.Get();
}

mwk::gui::CFixedString88 CBuyBufServicePetDialogNew::GetItemIcon() const {
    if (m_Kind == kBooster) return mwk::gui::CFixedString88(CGameConstants::GetInstance().GetBuff(m_Item).icon_image.c_str());
    if (m_Item == 0) return mwk::gui::CFixedString88("pets_icon_dog");
    if (m_Item == 1) return mwk::gui::CFixedString88("pets_icon_cat");
    // An empty name for a pet without a picture of its own.
    return mwk::gui::CFixedString88();
}

std::vector<CBuyBufServicePetDialogNew::Pack> CBuyBufServicePetDialogNew::GetPacks() const {
    std::vector<Pack> packs;
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return packs;
    const ServerDictionaries& shops = profile->GetShops();
    const ShopItem* item = nullptr;
    // The item is checked against the list of its own kind. The animals list varies in length, so
    // its size is tested besides the fixed limit of 3; a failed check gives no packs.
    if (m_Kind == kBooster && m_Item >= 0 && m_Item < ServerDictionaries::kBoosters)
        item = &shops.boosters[m_Item];
    else if (m_Kind == kServicePet && m_Item >= 0 && m_Item < 3 && m_Item < static_cast<int>(shops.animals.size()))
        item = &shops.animals[m_Item];
    if (!item) return packs;
    // Copies in the list's order, which must be kept: the position here is later passed to the
    // profile as the pack number.
    for (const ShopItem::Pack& p : item->packs) packs.push_back({p.count, p.price});
    return packs;
}

void CBuyBufServicePetDialogNew::Fill() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    const CGameConstants& constants = CGameConstants::GetInstance();
    if (m_Kind == kBooster) {
        const BuffConfig& buff = constants.GetBuff(m_Item);
        SetChildText("name_item", buff.name);
        SetChildText("description_item", buff.description);
    } else if (const AnimalConfig* pet = constants.GetHelperPetConfig(m_Item)) {
        SetChildText("name_item", pet->name);
        SetChildText("description_item", pet->description);
    }
    const mwk::gui::CFixedString88 icon = GetItemIcon();
    const char* step1 = m_Kind == kBooster ? kBoosterStep1 : kServicePetStep1;
    const char* step2 = m_Kind == kBooster ? kBoosterStep2 : kServicePetStep2;
    const std::vector<Pack> packs = GetPacks();
    // Done before the loop because the tutorial tip is placed from the position of "buy1", which
    // centring may move.
    CentreOffers(static_cast<int>(std::min<std::size_t>(packs.size(), 3)));
    for (std::size_t i = 0; i < packs.size() && i < 3; ++i) {
        const int n = static_cast<int>(i) + 1;
        SetChildImage(numbered("icon", n), icon);
        SetChildText(numbered("count", n), FormatPackCount(packs[i].count, 32));
        const std::string price = numbered("price", n);
        // Only the first offer takes part in the tutorial. Its label shows the starting price from
        // the profile's constants, and step one is completed before step two opens.
        if (i == 0 && isTipShown(step1)) {
            SetChildTextUtf8(price, std::to_string(profile->GetConstants().start_price_accelerators));
            completeAndHide(step1);
            if (ITutorialTips* tips = GetTutorialTips()) {
                mwk::gui::CWidget* buy = GetChildWidget("buy1");
                // If the layout has no "buy1", the tip is placed from a default point instead of
                // reading a null widget.
                const mwk::misc::CPoint2f at = buy ? buy->GetPos() : mwk::misc::CPoint2f();
                tips->ShowModalWindow(step2, this, at.X + kTipOffsetX, at.Y);
            }
        } else {
            SetChildTextUtf8(price, std::to_string(packs[i].price));
        }
    }
    // An item with fewer packs shows no empty offer in the places left over.
    for (int n = static_cast<int>(packs.size()) + 1; n <= 3; ++n)
        for (const char* name : {"icon", "count", "buy"}) HideChildWidget(numbered(name, n));
}

void CBuyBufServicePetDialogNew::CentreOffers(int shown) {
    // The layout places three offers; fewer stand in the middle, not at the left with the
    // right of the window left empty.
    mwk::gui::CWidget* last = GetChildWidget("buy3");
    // Stays null for no offers and for three, so nothing is moved in those cases.
    mwk::gui::CWidget* lastShown = shown >= 1 && shown < 3 ? GetChildWidget(numbered("buy", shown)) : nullptr;
    if (!last || !lastShown) return;
    // Half the distance from the last shown offer to the third. With buttons at 100, 300 and 500
    // and two shown, the shift is 100 and they stand at 200 and 400. The shift is added to the
    // current positions, so this should run once per loaded layout.
    const float shift = (last->GetPos().X - lastShown->GetPos().X) * 0.5f;
    for (int n = 1; n <= shown; ++n)
        for (const char* name : {"icon", "count", "buy"})
            if (mwk::gui::CWidget* widget = GetChildWidget(numbered(name, n)))
                widget->SetPosXY(widget->GetPos().X + shift, widget->GetPos().Y);
}

bool CBuyBufServicePetDialogNew::IsSecondStepShown() const {
    // Checks the steps of both kinds, so either one locks the close button and the other packs.
    return isTipShown(kBoosterStep2) || isTipShown(kServicePetStep2);
}

int CBuyBufServicePetDialogNew::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return 0;
    const std::string& id = sender->GetName().Str();
    if (id == "close_button") {
        // During the second step the press is answered with 1 but has no effect, which holds the
        // player to the first pack.
        if (!IsSecondStepShown()) AddFlags(mwk::gui::WF_REMOVE);
        return 1;
    }
    if (id == "buy1") {
        bool tutorial = false;
        // The tip is completed before buying, and the flag keeps the fact that it was up, since
        // Buy needs it to choose the next window.
        for (const char* step : {kBoosterStep2, kServicePetStep2}) {
            if (isTipShown(step)) {
                completeAndHide(step);
                tutorial = true;
                break;
            }
        }
        Buy(0, tutorial);
        return 1;
    }
    if (id == "buy2" || id == "buy3") {
        // As with the close button, a press during the second step is taken without effect. The
        // child numbers start at 1, the pack indices at 0.
        if (!IsSecondStepShown()) Buy(id == "buy2" ? 1 : 2, false);
        return 1;
    }
    return 0;
}

void CBuyBufServicePetDialogNew::Buy(int pack, bool tutorial) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    const int crystals = profile->GetCounters().real;
    const std::vector<Pack> packs = GetPacks();
    // The list is read again at the press and may differ from the one shown, so the index is
    // checked before use.
    if (pack < 0 || pack >= static_cast<int>(packs.size())) return;
    const Pack p = packs[pack];
    // The next dialog takes this one's place under the parent, which lets this one go.
    mwk::misc::CRefHandle<CBuyBufServicePetDialogNew> self(this);
    AddFlags(mwk::gui::WF_REMOVE);
    // Read before the next window opens, which can detach this one. The cast gives null when the
    // owner is not a window.
    auto* parent = dynamic_cast<CWindow*>(GetOwner());
    // A balance equal to the price is enough. At a price of 30 with 20 crystals, the shortage
    // notice is told that 10 are missing.
    if (p.price > crystals) {
        int kind = 3, fromStock = 0, missing = p.price - crystals;
        CNoMoreResourcesDialog::Show(parent, kind, fromStock, missing, nullptr);
    } else if (!tutorial) {
        // Hands on the index, not the copied pack, because the profile's purchase calls take a
        // pack number.
        BuyWithConfirmation(pack);
    } else if (m_Kind == kBooster) {
        CBuyCompleteDialog::ShowBooster(parent, m_Item, p.count);
    } else {
        CBuyCompleteDialog::ShowServicePet(parent, m_Item, p.count);
    }
}

void CBuyBufServicePetDialogNew::BuyWithConfirmation(int pack) {
    if (!CNetworkProfile::GetExisting()) return;
    const std::vector<Pack> packs = GetPacks();
    if (pack < 0 || pack >= static_cast<int>(packs.size())) return;
    auto* parent = dynamic_cast<CWindow*>(GetOwner());
    CYesNoDialog* confirm = ShowBillingYesNoDialog(parent, GetItemIcon(), packs[pack].count, packs[pack].price);
    // Null means that no confirmation was shown, so there is no handler to attach and nothing is
    // bought.
    if (!confirm) return;
    // Copied for the handler: capturing this dialog would leave a dangling pointer once it is
    // released.
    const int kind = m_Kind, item = m_Item;
    confirm->AddCloseHandler([kind, item, pack](int result) {
        if (result != 1) return;
        // Fetched again when the answer arrives, because the profile may have gone while the
        // confirmation was open.
        CNetworkProfile* profile = CNetworkProfile::GetExisting();
        if (!profile) return;
        // Runs only on a "yes". A refused request leaves a log line and opens no further window.
        const bool queued = kind == kBooster ? profile->BuyBoosterPack(item, pack) : profile->BuyServicePetPack(item, pack);
        if (!queued) mwk::core::CLog::Instance()->LogMessage("game", 2, "pack %d of item %d was not bought", pack, item);
    });
}

}  // namespace game
