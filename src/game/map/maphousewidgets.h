// The house widgets of each building kind: outbuildings (depot, well), transports (car,
// airplane), production houses (with their input and output products and counts, and the
// first chain's tutorial reports) and production pets, plus the empty cell of the pet
// window. Each shows one item through the shared steps of CMapHouseBaseWidget and calls
// the profile's upgrade operations of its kind. The factory makes the first three by type
// key ("map_house_outbuilding_widget", "map_house_garage_widget",
// "map_house_process_widget"); the pet window makes the others. Main thread only.
#pragma once

#include "src/game/map/maphousebasewidget.h"

namespace game {

class CMapHouseOutbuildingWidget : public CMapHouseBaseWidget {
public:
    static constexpr int kNoItem = 2;
    CMapHouseOutbuildingWidget() : CMapHouseBaseWidget("map_house_upgrade") {}
    // 0 depot, 1 well; another value shows nothing.
    void SetItem(int item);

protected:
    Traits GetTraits() const override;
    mwk::core::CFixedString88 ItemIcon(int level) const override;
    void ItemTexts(std::wstring& name, std::wstring& description) const override;
};

class CMapHouseTransportWidget : public CMapHouseBaseWidget {
public:
    static constexpr int kNoItem = 2;
    CMapHouseTransportWidget() : CMapHouseBaseWidget("map_house_upgrade") {}
    // 0 car, 1 airplane.
    void SetItem(int item);

protected:
    Traits GetTraits() const override;
    mwk::core::CFixedString88 ItemIcon(int level) const override;
    void ItemTexts(std::wstring& name, std::wstring& description) const override;
};

class CMapHouseProcessWidget : public CMapHouseBaseWidget {
public:
    static constexpr int kNoItem = 12;
    CMapHouseProcessWidget() : CMapHouseBaseWidget("map_house_process") {}
    // Its icon goes with it, so the picture is not held by a widget that is gone.
    ~CMapHouseProcessWidget() override;
    // Production 0..11: title, the product icons by input count, then a refresh.
    void SetItem(int item);

    // The building kind of a production's chain (0, 1, 3 or 6); -1 for another id.
    static int ChainKind(int production);

protected:
    Traits GetTraits() const override;
    mwk::core::CFixedString88 ItemIcon(int level) const override;
    void ItemTexts(std::wstring& name, std::wstring& description) const override;
    // 1 while ready or while its chain upgrades; 2 when unbuilt after an unbuilt one.
    int ItemAlarm() const override;
    void RefreshExtras(int level, int next) override;
    void BeforeUpgrade() override;
    void BeforeSpeedUp() override;
    // With a tutorial tip on screen only the tip's own button works.
    bool TakesPress(const std::string& button) const override;
};

class CMapHouseProductionPetWidget : public CMapHouseBaseWidget {
public:
    static constexpr int kNoItem = 4;
    explicit CMapHouseProductionPetWidget(int item);
    // Title and refresh for the item given to the constructor.
    void SetItem();

protected:
    Traits GetTraits() const override;
    mwk::core::CFixedString88 ItemIcon(int level) const override;
    void ItemTexts(std::wstring& name, std::wstring& description) const override;
};

// A cell of the pet window with no pet behind it.
class CMapHouseProductionPetEmptyWidget : public CMapHouseBaseWidget {
public:
    CMapHouseProductionPetEmptyWidget() : CMapHouseBaseWidget("pet_unknown1") {}
    bool BuyUpgrade(bool) override { return false; }
    bool OnResourcesBought(const int&, const int&, const int&) override { return false; }
    int GetShortage(int&) override { return 0; }
    void Refresh() override {}
    void SpeedUp() override {}

protected:
    Traits GetTraits() const override;
    mwk::core::CFixedString88 ItemIcon(int) const override { return {}; }
    void ItemTexts(std::wstring&, std::wstring&) const override {}
};

}  // namespace game
