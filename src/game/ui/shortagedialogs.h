// The dialogs that tell the player something is missing or full, shown over the window that
// found out. Resource kinds: 1 stars, 2 keys, 3 crystals, 4 lives.
//
//   no more resources  "no_more_resources_window": the missing amount of one kind, or of keys
//                      and stars together (a house's price). Stars and keys are bought with
//                      crystals at the server's exchange rate through the opener's buy
//                      handler, which pays: its button shows all that the press takes, the
//                      stars and keys held that go with the purchase and the crystals, each
//                      with its picture; crystals and lives lead to the shop window; "ask"
//                      asks friends (keys, lives), shown only where the social network is
//                      (ShowAskFriends); "search" sends the parent "search_stars";
//                      "button_close" only closes. Every press closes it.
//   no more stars      "no_more_stars": the world map's variant for stars, with a crystals
//                      price (the crystal's picture beside it), "play" on and "play_button" to
//                      the current mission.
//   full lives         "full_lives_dialog": the lives are at their maximum ("max_count").
//
// `Show` builds the dialog, lays it out, centres it over the parent and shows it as the
// parent's child window; the parent keeps it and the returned pointer lets the opener set a
// buy handler or a close callback. Without the profile the dialogs show nothing and their
// buttons do nothing. Main thread only.
#pragma once

#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewindow.h"

#include <functional>
#include <string>
#include <string_view>

namespace game {

// An "ask friends" control below `parent`: shown while the social profile offers a network to
// ask, hidden (and disabled) otherwise, as on the PC, where asking would do nothing.
void ShowAskFriends(mwk::gui::CBaseWidget* parent, std::string_view name);

class CNoMoreResourcesDialog : public CWindow {
public:
    // (kind, from stock, crystals price): true when the purchase went through, paid by the
    // handler (the dialog takes nothing itself).
    using BuyHandler = std::function<bool(int& kind, int& fromStock, int& price)>;

    // `fromStock`: what the player pays of that resource from what he has, besides the
    // crystals; `itemName`: the analytics name of the purchase (not owned, may be null).
    CNoMoreResourcesDialog(int kind, int fromStock, int amount, const char* itemName);
    // A price in stars and keys of which some are missing (CNetworkProfile::GetResourceBill):
    // kind 2 when keys are missing (stars too, maybe), else 1.
    CNoMoreResourcesDialog(const CNetworkProfile::ResourceBill& bill, const char* itemName);
    static CNoMoreResourcesDialog* Show(CWindow* parent, int kind, int fromStock, int amount, const char* itemName);
    static CNoMoreResourcesDialog* Show(CWindow* parent, const CNetworkProfile::ResourceBill& bill,
                                        const char* itemName);
    void SetBuyHandler(BuyHandler handler) { m_BuyHandler = std::move(handler); }
    // The layout filled for the kind; nothing without the profile.
    void Init() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    int GetKind() const { return m_Kind; }
    int GetFromStock() const { return m_FromStock; }
    int GetAmount() const { return m_Amount; }
    // What a buy takes for stars or keys: the held parts, the missing ones and their crystals.
    const CNetworkProfile::ResourceBill& GetBill() const { return m_Bill; }

private:
    // The buy button's price line: the held stars and keys it takes and the crystals, each
    // after its picture, centred under its caption.
    void ShowPriceLine(const char* button, int digit);

    int m_Kind;
    int m_FromStock;
    int m_Amount;
    CNetworkProfile::ResourceBill m_Bill;
    std::string m_ItemName;
    BuyHandler m_BuyHandler;
};

class CNoMoreStarsWindow : public CWindow {
public:
    // (kind 1, the player's stars, the missing stars): true when the purchase went through,
    // paid by the handler.
    using BuyHandler = std::function<bool(int& kind, int& fromStock, int& missing)>;

    explicit CNoMoreStarsWindow(int missingStars);
    static CNoMoreStarsWindow* Show(CWindow* parent, int missingStars);
    void SetBuyHandler(BuyHandler handler) { m_BuyHandler = std::move(handler); }
    // "button_close" closes; "play_button" asks the map for the current mission, closes,
    // result 1; "play" closes it and its parent; "buy" with too few crystals gives its place
    // to the not-enough-gems dialog over the parent (kind 3, the crystals missing), else buys
    // through the handler and closes.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    int GetMissingStars() const { return m_MissingStars; }
    int GetPrice() const { return m_Price; }

private:
    int m_MissingStars;
    int m_Price = 0;  // crystals; 0 when nothing is missing
    BuyHandler m_BuyHandler;
};

class CEnoughLivesDialog : public CWindow {
public:
    // "max_count"'s text formatted with the server's "life_max".
    CEnoughLivesDialog();
    static CEnoughLivesDialog* Show(CWindow* parent);
    // Any press closes it.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
};

}  // namespace game
