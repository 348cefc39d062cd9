/*
 * Creates, fills and closes the notice of a finished purchase. The static entry points set the
 * picture and the count of a new dialog, then ShowOver lays it out, centres it and hands it to the
 * parent. The constructor records the opening time, and both ways of closing, by timeout and by
 * click, measure from it on the same clock. Each sets result 0 and the removal flag.
 */
#include "src/game/ui/buycompletedialog.h"

#include "engine/core/log.h"
#include "src/game/base/gameconstants.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/dialogs.h"

namespace game {

CBuyCompleteDialog::CBuyCompleteDialog() : m_OpenedAt(Now()) {
    if (!LoadTemplate(mwk::gui::CFixedString88("buy_complete_dialog")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout 'buy_complete_dialog' is missing");
}

// Milliseconds of the timer group. Opening time and later readings must both come from here, as
// differences between two groups would mean nothing.
std::int32_t CBuyCompleteDialog::Now() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    const mwk::core::CTimeSystem::CTimerGroup* app = time->FindGroup("app");
    return app ? app->m_Time : time->GetRootGroup()->m_Time;
}

CBuyCompleteDialog* CBuyCompleteDialog::ShowOver(CWindow* parent) {
    mwk::misc::CRefHandle<CBuyCompleteDialog> hold(this);
    // Without a parent nothing would hold the dialog: it goes with `hold` and null is returned.
    if (!parent) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "a purchase dialog without a parent window is not shown");
        return nullptr;
    }
    UpdateLayout();
    CenterOver(this, parent);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(this));
    return this;
}

CBuyCompleteDialog* CBuyCompleteDialog::Show(CWindow* parent, int shopIndex, bool offer) {
    auto* dialog = new CBuyCompleteDialog();
    // Owns the dialog while it is filled. After a successful show the parent's reference keeps it;
    // otherwise it goes when this handle does.
    mwk::misc::CRefHandle<CBuyCompleteDialog> hold(dialog);
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Without a profile or entry the dialog is still shown, with the layout's own count text.
    if (const ShopListEntry* entry = profile ? profile->GetShopItem(shopIndex) : nullptr) {
        int count = entry->count;
        if (entry->kind == 2 && offer) {
            const CShopActions& actions = profile->GetShopActions();
            // The first match wins: with an entry count of 100 and discounts of 150 and 200 for
            // its id, 150 is shown. Without a match the entry's count stays.
            for (int i = 0; i < actions.GetDiscountCount(); ++i) {
                const OfferDiscount* discount = actions.GetDiscount(i);
                if (discount && discount->real_id == entry->dict_id) {
                    count = discount->real;
                    break;
                }
            }
        }
        SetCountText(dialog, "count", count, 20);
    }
    dialog->SetChildImage("icon", GetPurchaseImage(shopIndex));
    return dialog->ShowOver(parent);
}

CBuyCompleteDialog* CBuyCompleteDialog::ShowBooster(CWindow* parent, int booster, int count) {
    auto* dialog = new CBuyCompleteDialog();
    mwk::misc::CRefHandle<CBuyCompleteDialog> hold(dialog);
    dialog->SetChildImage("icon", mwk::gui::CFixedString88(CGameConstants::GetInstance().GetBuff(booster).icon_image.c_str()));
    SetCountText(dialog, "count", count, 20);
    return dialog->ShowOver(parent);
}

CBuyCompleteDialog* CBuyCompleteDialog::ShowServicePet(CWindow* parent, int pet, int count) {
    auto* dialog = new CBuyCompleteDialog();
    mwk::misc::CRefHandle<CBuyCompleteDialog> hold(dialog);
    if (pet == 0) dialog->SetChildImage("icon", mwk::gui::CFixedString88("pets_icon_dog"));
    if (pet == 1) dialog->SetChildImage("icon", mwk::gui::CFixedString88("pets_icon_cat"));
    SetCountText(dialog, "count", count, 20);
    return dialog->ShowOver(parent);
}

void CBuyCompleteDialog::Update() {
    CWindow::Update();
    // Widened before multiplying, since seconds times 1000 could overflow an int. A setting of 3
    // waits 3000 ms; 0 closes at the first update.
    const std::int64_t wait = static_cast<std::int64_t>(CGameConstants::GetInstance().wait_auto_close_time) * 1000;
    if (static_cast<std::int64_t>(Now()) - m_OpenedAt >= wait) {
        SetResult(0);
        AddFlags(mwk::gui::WF_REMOVE);
    }
}

bool CBuyCompleteDialog::OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    // Acts in pass 0 for whatever mouse button is given. Opened at 5000, the dialog ignores a
    // click at 5099 and closes on one at 5100. The base window receives the event either way.
    if (pass == 0 && Now() - m_OpenedAt >= kClickGuardMs) {
        SetResult(0);
        AddFlags(mwk::gui::WF_REMOVE);
    }
    return CWindow::OnMouseDown(p, button, modifiers, pass);
}

}  // namespace game
