/*
 * Looks up shop rows and next-level prices, and joins payment, upgrade and goal count for the
 * classes that implement the interface.
 */
#include "src/game/level/upgrade.h"

#include "src/game/level/levelgoal.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/levelview.h"
#include "src/game/server/networkprofile.h"

namespace game {

int CUpgrade::ShopUpgradePrice(const ShopItem& item, int level, int maxLevel) {
    constexpr int kLevels = static_cast<int>(std::size(ShopItem{}.levels));
    if (level < 1 || level >= maxLevel || level >= kLevels) return 0;
    // The array counts from 0, so the current level is the index of the next one: at level 1 this
    // reads levels[1], the price of level 2.
    return item.levels[level].price;
}

const ShopItem* CUpgrade::FindOutbuilding(int index) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || index < 0 || index >= static_cast<int>(std::size(profile->GetShops().outbuildings))) return nullptr;
    return &profile->GetShops().outbuildings[index];
}

const ShopItem* CUpgrade::FindTransport(int index) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || index < 0 || index >= static_cast<int>(std::size(profile->GetShops().transports))) return nullptr;
    return &profile->GetShops().transports[index];
}

bool CUpgrade::PayAndUpgrade(const qe::CSceneObject& building) {
    // At the top the price reads 0: paying nothing must not buy a level past the top.
    if (GetLevel() >= GetMaxLevel()) return false;
    // The price is read and paid while the old level still stands; a refused payment leaves the
    // level and the goal count untouched.
    if (!level_money::TrySpend(GetUpgradePrice(), building)) return false;
    Upgrade();
    return true;
}

void CUpgrade::CountUpgradeGoal() {
    if (CLevelView* view = CLevelView::GetCurrent()) view->AddGoalProgress(CLevelGoal::kUpgrades, 1);
}

}  // namespace game
