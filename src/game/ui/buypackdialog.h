// The dialog where packs of one booster or one service pet are bought for crystals (layout
// "buy_pack_with_bufs_service_pets_dialog_new"): the item's name, description and up to three
// packs ("icon1", "count1", "price1", "buy1" ... "buy3"; the sizes and prices from the
// server's shop dictionaries), a billing confirmation before each purchase, the crystals
// shortage dialog when the crystals do not reach, and its part in the tutorial of the first
// pack purchase: while the first step's tip is shown the first pack costs the server's
// "start_price_accelerators", the second step's tip points at "buy1", and only "buy1" works
// until it is gone; that purchase makes no purchase call of its own. Main thread only.
//
//   CBuyBufServicePetDialogNew::Show(levelWindow, CBuyBufServicePetDialogNew::kBooster, 2);
#pragma once

#include "src/game/ui/gamewindow.h"

#include <vector>

namespace game {

class CBuyBufServicePetDialogNew : public CWindow {
public:
    enum PackKind { kBooster = 0, kServicePet = 1 };

    // The tutorial's steps of the first pack purchase.
    static constexpr const char* kBoosterStep1 = "buy_first_pack_bufs_step1";
    static constexpr const char* kBoosterStep2 = "buy_first_pack_bufs_step2";
    static constexpr const char* kServicePetStep1 = "buy_first_pack_service_pets_step1";
    static constexpr const char* kServicePetStep2 = "buy_first_pack_service_pets_step2";
    // "buy1"'s position moved this far right is where the second step's tip points.
    static constexpr float kTipOffsetX = 63.0f;

    // `item`: booster 0..5, or service pet 0 dog, 1 cat, 2 butterfly.
    CBuyBufServicePetDialogNew(int kind, int item);
    // Built, laid out, centred over the parent and shown as its child window.
    static CBuyBufServicePetDialogNew* Show(CWindow* parent, int kind, int item);

    // The name, description and packs; nothing without the profile.
    void Fill();
    // "pressed" only: "close_button" closes (not while a second-step tip is shown), "buy1"
    // buys the first pack (a tutorial purchase when a second-step tip was shown), "buy2" and
    // "buy3" the others (not while a second-step tip is shown).
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // A pack beyond the item's list does nothing; otherwise the dialog closes and the
    // purchase goes to the confirmation, the buy-complete dialog (tutorial) or the crystals
    // shortage dialog.
    void Buy(int pack, bool tutorial);
    // The billing confirmation over the parent; its "yes" buys the pack.
    void BuyWithConfirmation(int pack);

    int GetKind() const { return m_Kind; }
    int GetItem() const { return m_Item; }
    // The item's picture: the booster's icon, "pets_icon_dog", "pets_icon_cat" or none.
    mwk::gui::CFixedString88 GetItemIcon() const;

    struct Pack {
        int count = 0, price = 0;
    };
    // The item's packs from the profile's shop dictionaries; none without the profile.
    std::vector<Pack> GetPacks() const;

private:
    bool IsSecondStepShown() const;
    // Moves the first `shown` offers (icon, count, buy) so that they stand centred in the window.
    void CentreOffers(int shown);

    int m_Kind;
    int m_Item;
};

}  // namespace game
