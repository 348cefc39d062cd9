/*
 * Fills in what differs between building kinds for the base widget's shared steps: texts and icons
 * from the game constants, and a Traits record that picks the profile's upgrade kind, the building
 * kind asked about running upgrades and the button for a star price. Showing an item sets its
 * title, leaves the information view and refreshes, after which the base calls back into these
 * overrides. They share m_Item, where -1 stands for no item and any other value is a checked
 * index. Production houses add product icons, batch counts and tutorial reports sent before the
 * profile acts.
 */
#include "src/game/map/maphousewidgets.h"

#include "src/game/base/gameconstants.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/server/accountstate.h"
#include "src/game/server/serverdicts.h"

#include <algorithm>

namespace game {

namespace {

using UpgradeKind = CNetworkProfile::UpgradeKind;

// Without a tutorial manager no tip counts as shown, so the callers below need no null check of
// their own.
bool TipShown(const char* step) {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    return tutorial && tutorial->IsTipShown(step);
}

// The id goes to the lookup unchecked; SetItem tests it against kProducts first.
const mwk::core::CFixedString88& ProductIcon(int product) {
    return CGameConstants::GetInstance().GetProductConfig(product).icon_image;
}

}  // namespace

// Outbuildings.

void CMapHouseOutbuildingWidget::SetItem(int item) {
    // kNoItem is the exclusive upper bound of the ids, so 0 and 1 pass here and 2 becomes -1. The
    // title is looked up only for a checked item.
    m_Item = item >= 0 && item < kNoItem ? item : -1;
    m_InfoShown = false;
    if (m_Item >= 0) SetTitle(CGameConstants::GetInstance().GetStorageConfig(m_Item).name);
    Refresh();
}

// alarmKind has to match the case of the same building in ItemsOfKind (maphousewindow.cpp), since
// IsHouseUpgrading looks the items up by it.
CMapHouseBaseWidget::Traits CMapHouseOutbuildingWidget::GetTraits() const {
    Traits t;
    t.upgrade = UpgradeKind::Outbuilding;
    t.alarmKind = 2;
    t.starButton = "open";
    return t;
}

mwk::core::CFixedString88 CMapHouseOutbuildingWidget::ItemIcon(int level) const {
    return CGameConstants::GetInstance().GetStorageIcon(m_Item, level);
}

// Looks the configuration up with m_Item as it is, so it is meant to be called only while an item
// is set.
void CMapHouseOutbuildingWidget::ItemTexts(std::wstring& name, std::wstring& description) const {
    const StorageConfig& config = CGameConstants::GetInstance().GetStorageConfig(m_Item);
    name = config.name;
    description = config.description;
}

// Transports.

void CMapHouseTransportWidget::SetItem(int item) {
    m_Item = item >= 0 && item < kNoItem ? item : -1;
    m_InfoShown = false;
    if (m_Item >= 0) SetTitle(CGameConstants::GetInstance().GetTransportConfig(m_Item).name);
    Refresh();
}

// Unlike an outbuilding, a star price uses the "upgrade" button, a purchase from the shortage
// dialog that still lacks something records no new need, and such a purchase is refused while an
// upgrade runs.
CMapHouseBaseWidget::Traits CMapHouseTransportWidget::GetTraits() const {
    Traits t;
    t.upgrade = UpgradeKind::Transport;
    t.alarmKind = 4;
    t.starButton = "upgrade";
    t.needOnMissing = false;
    t.refuseWhileRunning = true;
    return t;
}

mwk::core::CFixedString88 CMapHouseTransportWidget::ItemIcon(int level) const {
    return CGameConstants::GetInstance().GetTransportIcon(m_Item, level);
}

void CMapHouseTransportWidget::ItemTexts(std::wstring& name, std::wstring& description) const {
    const TransportConfig& config = CGameConstants::GetInstance().GetTransportConfig(m_Item);
    name = config.name;
    description = config.description;
}

// Production houses.

CMapHouseProcessWidget::~CMapHouseProcessWidget() { SetIcon(mwk::core::CFixedString88()); }

// Three productions in a row form a chain, and the table maps the chain to its building kind:
// production 7 gives 7 / 3 = 2, so kind 3. Kinds 2, 4 and 5 are absent because they are
// outbuildings, transports and pets.
int CMapHouseProcessWidget::ChainKind(int production) {
    static constexpr int kChains[] = {0, 1, 3, 6};
    return production >= 0 && production < kNoItem ? kChains[production / 3] : -1;
}

void CMapHouseProcessWidget::SetItem(int item) {
    m_Item = item >= 0 && item < kNoItem ? item : -1;
    m_InfoShown = false;
    if (m_Item < 0) return;
    SetTitle(CGameConstants::GetInstance().GetHouseConfig(m_Item).name);
    // Both product groups are hidden first because the widget may have shown an item with another
    // input count. Without a profile record, or with neither one nor two inputs, they stay hidden.
    HideChildWidget("product1");
    HideChildWidget("product2");
    if (const ShopItem* record = ItemRecord()) {
        const bool output = record->output >= 0 && record->output < CGameConstants::kProducts;
        const auto& in = record->input;
        // A product id out of range leaves the picture as it was instead of reaching the lookup.
        auto icon = [&](const char* name, int product) {
            if (product >= 0 && product < CGameConstants::kProducts)
                game::SetChildImage(this, name, ProductIcon(product));
        };
        if (in.size() == 1) {
            ShowChildWidget("product1");
            icon("product_icon_in1_1", in[0]);
            if (output) icon("product_icon_out1", record->output);
        } else if (in.size() == 2) {
            ShowChildWidget("product2");
            icon("product_icon_in2_1", in[0]);
            icon("product_icon_in2_2", in[1]);
            if (output) icon("product_icon_out2", record->output);
        }
        if (output) icon("product_icon_out", record->output);
    }
    Refresh();
}

CMapHouseBaseWidget::Traits CMapHouseProcessWidget::GetTraits() const {
    Traits t;
    t.upgrade = UpgradeKind::Production;
    // ChainKind gives -1 without an item; the maximum turns that into 0 so that the kind stays a
    // valid one.
    t.alarmKind = std::max(0, ChainKind(m_Item));
    t.starButton = "open";
    t.progress = true;
    return t;
}

mwk::core::CFixedString88 CMapHouseProcessWidget::ItemIcon(int level) const {
    return CGameConstants::GetInstance().GetHouseIcon(m_Item, level);
}

void CMapHouseProcessWidget::ItemTexts(std::wstring& name, std::wstring& description) const {
    const HouseConfig& config = CGameConstants::GetInstance().GetHouseConfig(m_Item);
    name = config.name;
    description = config.description;
}

// ItemState is null without an item or profile, so the profile is asked about valid productions
// only; otherwise there is no alarm.
int CMapHouseProcessWidget::ItemAlarm() const {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    return ItemState() && profile ? profile->ProductionHouseWait(m_Item) : 0;
}

void CMapHouseProcessWidget::RefreshExtras(int level, int next) {
    static const char* const kCountParts[] = {"pad_in1_1", "pad_in2_1", "pad_in2_2",  "pad_out1",    "pad_out2",
                                              "in_count1_1", "out_count1", "in_count2_1", "in_count2_2", "out_count2"};
    const ShopItem* record = ItemRecord();
    if (!record) return;
    // The next level decides whether counts appear at all, while the current level supplies the
    // number. Levels count from 1 and the array from 0: at level 2 with next level 3,
    // levels[2].count is tested and levels[1].count is shown. A next level outside 1 to 6 gives 0
    // and hides every count part.
    const int nextCount = next >= 1 && next <= 6 ? record->levels[next - 1].count : 0;
    if (nextCount < 2) {
        for (const char* part : kCountParts) HideChildWidget(part);
        return;
    }
    const int count = level >= 1 && level <= 6 ? record->levels[level - 1].count : 0;
    if (record->input.size() == 1) {
        game::SetChildNumber(this, "in_count1_1", count);
        game::SetChildNumber(this, "out_count1", count);
        for (const char* part : {"pad_in1_1", "pad_out1", "in_count1_1", "out_count1"}) ShowChildWidget(part);
    } else if (record->input.size() == 2) {
        for (const char* part : {"in_count2_1", "in_count2_2", "out_count2"}) game::SetChildNumber(this, part, count);
        for (const char* part : {"pad_in2_1", "pad_in2_2", "pad_out2", "in_count2_1", "in_count2_2", "out_count2"})
            ShowChildWidget(part);
    }
}

// Reads the level before the purchase changes it, so level 0 means the first building is about to
// start. Production 0 reports that only while its tip is shown, production 1 reports it
// regardless, and production 0 going on from level 1 completes its tutorial step directly.
void CMapHouseProcessWidget::BeforeUpgrade() {
    const ShopState* state = ItemState();
    if (!state) return;
    if (m_Item == 0 && state->level == 0 && TipShown("powder_production_buy")) {
        SendToListener("powder_production_buy_ready");
    } else if (m_Item == 1 && state->level == 0) {
        SendToListener("pasta_production_open_ready");
    } else if (m_Item == 0 && state->level == 1) {
        if (CTutorialManager* tutorial = CTutorialManager::GetExisting())
            if (TutorialStep* step = tutorial->GetStep("user_upgrade_egg_drill_house")) step->Complete();
    }
}

void CMapHouseProcessWidget::BeforeSpeedUp() {
    const ShopState* state = ItemState();
    // Only the first construction, still at level 0 while it runs, has speed-up tips to report.
    if (!state || state->level != 0) return;
    if (m_Item == 0 && TipShown("powder_production_speed_up"))
        SendToListener("powder_production_speed_up_ready");
    else if (m_Item == 1 && TipShown("pasta_production_speed_up"))
        SendToListener("pasta_production_speed_up_ready");
}

bool CMapHouseProcessWidget::TakesPress(const std::string& button) const {
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    // The gate works only while some tip is on screen. A buy or speed-up press then needs one of
    // its own tips to be shown, and any other button named here is refused.
    if (!tutorial || !tutorial->HasShownTip()) return true;
    if (button == "upgrade" || button == "open")
        return TipShown("powder_production_buy") || TipShown("pasta_required");
    if (button == "upgrade_speed_up")
        return TipShown("powder_production_speed_up") || TipShown("pasta_production_speed_up");
    return false;
}

// Production pets.

CMapHouseProductionPetWidget::CMapHouseProductionPetWidget(int item) : CMapHouseBaseWidget("map_house_prodpet") {
    // The item is fixed for the widget's life; SetItem takes no id and only shows this one.
    m_Item = item >= 0 && item < kNoItem ? item : -1;
}

void CMapHouseProductionPetWidget::SetItem() {
    m_InfoShown = false;
    if (m_Item >= 0) SetTitle(CGameConstants::GetInstance().GetProductPetConfig(m_Item).name);
    Refresh();
}

CMapHouseBaseWidget::Traits CMapHouseProductionPetWidget::GetTraits() const {
    Traits t;
    t.upgrade = UpgradeKind::Pet;
    t.alarmKind = 5;
    t.starButton = "upgrade";
    t.progress = true;
    t.needOnMissing = false;
    t.refuseWhileRunning = true;
    return t;
}

// A pet has the same picture at every level, so the level is ignored.
mwk::core::CFixedString88 CMapHouseProductionPetWidget::ItemIcon(int) const {
    return CGameConstants::GetInstance().GetProductPetIcon(m_Item);
}

void CMapHouseProductionPetWidget::ItemTexts(std::wstring& name, std::wstring& description) const {
    const ProductPetConfig& config = CGameConstants::GetInstance().GetProductPetConfig(m_Item);
    name = config.name;
    description = config.description;
}

// The base demands these traits, but m_Item stays -1 and the overridden steps do nothing, so an
// empty cell never starts an upgrade.
CMapHouseBaseWidget::Traits CMapHouseProductionPetEmptyWidget::GetTraits() const {
    Traits t;
    t.upgrade = UpgradeKind::Pet;
    t.alarmKind = 5;
    return t;
}

}  // namespace game
