// The world map's shop ("map_billing_window"): three pages of shop cells in the drag box
// "table", scrolled by dragging or by "slide_left" / "slide_right" (both wrap around).
//
//   page 0 ("1"): shop indexes 6..11 (crystal packs, bought for real money)
//   page 1 ("2"): 0, 1, 2, 3, 4, 5  (lives and key packs, bought for crystals)
//   page 2 ("3"): 13, 15, 16, 14, 12, 17 (boosters, bought for crystals)
//
// Crystal packs go through the purchase front (product = shop index - 6); the others through
// the billing confirmation, or the crystals shortage dialog when the crystals do not reach.
// Completed purchases of the front are shown by the window's update. Opening it on a
// resource kind (2 keys, 3 crystals, 4 lives) starts on that kind's page and pulses its
// cells once. Main thread only.
//
//   CMapBillingWindow::Show(mapWindow, 4);  // the lives packs, pulsing
#pragma once

#include "qe/action.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace mwk::gui {
class CDragBoxWidget;
}

namespace game {

struct ShopListEntry;

// One entry of the shop list ("billing_cell"). Its "buy_button" reports "purchase" (or
// "lives_enough" for a lives pack while the lives are full) to its listener with the cell
// as sender; "info_button" toggles a booster's description.
class CMapBillingCell : public CWidget {
public:
    CMapBillingCell() = default;
    // A cell for the index, filled and laid out; the listener gets its reports (not owned).
    static mwk::misc::CRefHandle<CMapBillingCell> Create(int shopIndex, mwk::gui::CBaseWidget* listener);
    void SetEntry(int shopIndex);
    // The entry is an offer this shop sells: lives, keys and boosters for crystals, and the
    // crystal packs at indexes 6..11 while the store front gives their price. Other cells
    // show neither price nor button.
    static bool IsSoldHere(const ShopListEntry& entry, int shopIndex);
    // The crystal pack (6..11) that gives the most crystals for the price the store shows; the
    // bigger pack on a tie; -1 when no pack is sold here with a price.
    static int BestValueShopIndex();
    bool IsForSale() const { return m_ForSale; }
    // The cell's picture pulses once when the resource kind is the cell's (2: indexes 3..5,
    // 4: 0..2, 3: 6..11), 220 ms apart after 500 ms.
    void PlayHighlight(int resourceKind);
    void Update() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    int GetShopIndex() const { return m_ShopIndex; }
    const ShopListEntry* GetEntry() const { return m_Entry; }
    bool IsInfoShown() const { return m_Info; }
    // The delay of the running highlight in ms; -1 when none was started.
    int GetHighlightDelay() const { return m_HighlightDelay; }

private:
    const ShopListEntry* m_Entry = nullptr;  // into the profile's shop list
    int m_ShopIndex = -1;
    bool m_Info = false;
    bool m_ForSale = false;
    int m_HighlightDelay = -1;
    int m_Price = 0;  // shown on a lives or keys pack
    mwk::gui::CBaseWidget* m_Listener = nullptr;  // the window that holds the cell
    qe::actions::CActionList m_Actions;
};

class CMapBillingWindow : public CWindow {
public:
    static constexpr int kPageCount = 3;
    static const std::array<std::array<int, 6>, kPageCount> kPageIndexes;

    CMapBillingWindow(bool slidesDisabled, int startPage);
    ~CMapBillingWindow() override;
    // Resource kind 2 or 4 starts on page 1, any other on page 0. Null without a parent; a
    // shop as the parent turns to that page and is returned, with no second shop.
    static CMapBillingWindow* Show(CWindow* parent, int resourceKind);

    void Init() override;
    void Update() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    bool OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) override;
    void SelectPage(int page, bool scroll);

    // The confirmation's answer (context: the shop window).
    static void OnConfirmClosed(void* window, int result);

    int GetCurrentPage() const { return m_CurrentPage; }
    int GetStartPage() const { return m_StartPage; }
    int GetLastShopIndex() const { return m_LastShopIndex; }
    const std::vector<CMapBillingCell*>& GetCells(int page) const;

private:
    void FillPage(mwk::gui::CBaseWidget* page, int n);
    void TrackPage();
    void Purchase(CMapBillingCell* cell);

    mwk::gui::CWidgetRef m_Container;
    mwk::misc::CRefHandle<mwk::gui::CDragBoxWidget> m_Table;
    std::map<int, std::vector<CMapBillingCell*>> m_Cells;  // held by their pages
    int m_LastShopIndex = -1;
    int m_CurrentPage = 0;
    bool m_SlidesDisabled;
    mwk::misc::CPoint2f m_PreviousPos, m_RestPos;
    int m_StartPage;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

// The price text of the purchase front with a blank after every "$", so that a string
// reference the label would expand stays plain text ("$4.99" shows "$ 4.99").
std::wstring SpaceAfterDollars(const std::wstring& text);

// The amount of a store's price text ("0.99 USD", "$ 4.99", "1,99 EUR"); 0 without a number.
double PriceAmount(const std::wstring& text);

}  // namespace game
