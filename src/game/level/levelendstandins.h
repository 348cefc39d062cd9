// Stand-ins for the windows the end of a level opens that come with their own work: the
// end-level dialog, the tournament session end window and the resource shortage dialog. Each
// has its final name and call; what it does here is the least that keeps a level playable
// and observable. Main thread only.
#pragma once

#include "src/game/ui/gamewindow.h"

#include <functional>
#include <string>

namespace game {

class ILevelWindow;

// The end of a level: won hands the level window the completed level, lost the lost one.
class CEndLevelDialog {
public:
    static void Show(ILevelWindow* window, bool won);
};

// The tournament session's end over the level window: the level window is told the session
// ended (its lost end in a tournament).
class CTournamentSessionEndWindow {
public:
    static CTournamentSessionEndWindow* Show(ILevelWindow* window);
};

// An empty window over the parent that keeps what it was opened with and calls its buy
// handler on "buy" (as the player buying the missing amount with crystals); Escape closes it.
class CNoMoreResourcesDialog : public CWindow {
public:
    // (kind, from stock, crystals price) -> bought.
    using BuyHandler = std::function<bool(int& kind, int& fromStock, int& price)>;

    // Null without a parent.
    static CNoMoreResourcesDialog* Show(CWindow* parent, int& kind, int& fromStock, int& amount, const char* itemName);
    void SetBuyHandler(BuyHandler handler) { m_Handler = std::move(handler); }

    // The handler with the crystals price of the missing amount; true closes the dialog.
    bool Buy(int crystalsPrice);

    int GetKind() const { return m_Kind; }
    int GetFromStock() const { return m_FromStock; }
    int GetAmount() const { return m_Amount; }
    const std::string& GetItemName() const { return m_ItemName; }

private:
    int m_Kind = 0, m_FromStock = 0, m_Amount = 0;
    std::string m_ItemName;
    BuyHandler m_Handler;
};

}  // namespace game
