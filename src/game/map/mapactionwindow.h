// The special-offer window ("action_window"): the offer's contents as big items (a crystal
// pack "basket_diamond_new", a key pack "keys_discount_new") and small items (boosters),
// placed by the schemes of "project/map_actions.xml" chosen by how many items of each size
// the offer has, with the discount text, the real-money price and the countdown. The buy
// button buys the offer's product through the purchase front: 12 for the newbie offer
// (kind 0), 13 for the VIP offer (kind 1), 13 + the pack's timer value (1..8) for an offer
// pack (kind 2). Once a purchase started, or the time ran out, the next frame closes the
// window. Main thread only.
//
//   <map_actions><schemes>
//     <bigs><s count="2" with_other="true"><p index="1" pos="100 200"/>...</s></bigs>
//     <smalls>...</smalls>
//   </schemes></map_actions>
#pragma once

#include "engine/core/settings.h"
#include "src/game/ui/gamewindow.h"

#include <vector>

namespace game {

struct ShopAction;

class CMapActionWindow : public CWindow {
public:
    struct Scheme {
        int count = 0;
        bool withOther = false;
        std::vector<mwk::misc::CPoint2f> positions;
    };

    CMapActionWindow(const int& offerKind, const int& timerKey);
    // Kinds 0 and 1 note in the game settings that their offer was shown. Null without a parent.
    static CMapActionWindow* Show(CWindow* parent, const int& offerKind, const int& timerKey);

    // The window load, then the schemes of "project/map_actions.xml".
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    void Fill();
    void Update() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    void Close() override;

    // The last scheme of the list with that count and flag; an empty one when none.
    Scheme FindScheme(bool big, int count, bool withOther) const;
    void BuildBigItems(int count, bool withOther);
    void BuildSmallItems(int count, bool withOther);
    void UpdateTimer();

    // The schemes under "map_actions"/"schemes" of a loaded settings tree, in document order.
    static void ReadSchemes(const mwk::core::CSettingsGroup& root, std::vector<Scheme>& bigs,
                            std::vector<Scheme>& smalls);
    // The product the buy button buys; -1 when the offer buys nothing.
    int GetProductIndex() const;
    const ShopAction* GetOffer() const;
    // The offer of the pair in the profile's dictionaries (null: none, or no profile), and the
    // product its buy button buys (-1: nothing).
    static const ShopAction* FindOffer(int offerKind, int timerKey);
    static int FindProductIndex(int offerKind, int timerKey);
    // Whether the pair is an offer the player can buy: its dictionaries hold it and it names a
    // product. A running timer alone is none: its window would show no contents and no price.
    static bool IsOnSale(int offerKind, int timerKey);
    bool IsBought() const { return m_Bought; }
    const std::vector<Scheme>& GetSchemes(bool big) const { return big ? m_Bigs : m_Smalls; }
    // The item widgets made by the last fill, in order.
    const std::vector<mwk::gui::CWidget*>& GetItems(bool big) const { return big ? m_BigItems : m_SmallItems; }

private:
    bool m_Bought = false;
    int m_OfferKind;
    int m_TimerKey;
    std::vector<Scheme> m_Bigs, m_Smalls;
    std::vector<mwk::gui::CWidget*> m_BigItems, m_SmallItems;  // held as children
};

}  // namespace game
