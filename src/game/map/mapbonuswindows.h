// The world map's periodic windows for the player's purse:
//
//   daily bonus  "map_daily_bonus": today's reward and the four bonus days after it
//                ("bonus_day1" .. "bonus_day5", their pictures and counts; a secret reward
//                of a later day shows "x_sector" and no count). Every way of closing it
//                (a button, Escape) takes today's bonus, once.
//   discount     "discount_window": up to six crystal packs ("discount_1" .. "discount_6",
//                each a "map_discount_widget") with the discounted count, the gain in
//                percent and the price, and the discount's countdown ("timer_time"). A pack
//                with a discount buys product n + 5, one without it the plain pack n - 1;
//                once a purchase started, or the time ran out, the next frame closes it.
//
// Main thread only.
#pragma once

#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include <array>

namespace game {

struct DailyBonusRecord;

class CMapDailyBonusWindow : public CWindow {
public:
    CMapDailyBonusWindow();
    // Null without a parent.
    static CMapDailyBonusWindow* Show(CWindow* map);
    // The record's picture on the named image: crystals, keys or the booster's icon.
    void SetRewardImage(const char* name, const DailyBonusRecord& record);
    // Any press closes it.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Takes today's bonus (once), then closes.
    void Close() override;
    bool IsAccepted() const { return m_Accepted; }

private:
    void Fill();
    bool m_Accepted = false;
};

class CMapDiscountWidget : public CWidget {
public:
    CMapDiscountWidget() = default;
    // The widget template "map_discount", then the element.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // Pack n (1..6) from the discount n - 1 and the crystal pack of its dictionary id; hidden
    // when either is missing.
    void SetPack(int n);
    void Refresh();
    bool HasDiscount() const { return m_Pack >= 1 && m_NewCount != m_OldCount; }
    // (new - old) x 100 / old in whole percent; 0 without a discount or an old count.
    int GetGainPercent() const;
    // The front's product a press buys: the discounted pack (pack + 5) while the discount holds,
    // else the plain pack (pack - 1); -1 without a pack.
    int GetProduct() const;
    // "buy_button" reports "purchase" to the listener (else the parent) with this widget.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    void SetListener(mwk::gui::CBaseWidget* listener) { m_Listener = listener; }
    mwk::gui::CBaseWidget* Clone() const override { return new CMapDiscountWidget(*this); }

    int GetPack() const { return m_Pack; }
    int GetOldCount() const { return m_OldCount; }
    int GetNewCount() const { return m_NewCount; }

private:
    int m_Pack = 0;
    int m_OldCount = 0;
    int m_NewCount = 0;
    bool m_InTemplate = false;
    mwk::gui::CBaseWidget* m_Listener = nullptr;
};

class CMapDiscountWindow : public CWindow {
public:
    CMapDiscountWindow();
    static CMapDiscountWindow* Show(CWindow* map);
    void Update() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Closes only while no purchase was started.
    void Close() override;

    CMapDiscountWidget* GetWidget(int n) const { return n >= 1 && n <= 6 ? m_Widgets[n - 1] : nullptr; }
    int GetLastPack() const { return m_LastPack; }
    bool IsPurchaseStarted() const { return m_Started; }

private:
    std::array<CMapDiscountWidget*, 6> m_Widgets{};  // children of the layout
    int m_LastPack = 0;
    bool m_Started = false;
};

}  // namespace game
