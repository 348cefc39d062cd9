#include "src/game/level/car.h"

namespace game {

namespace {
constexpr int kTransport = 0;
}

bool CCar::TryUpgrade() {
    if (GetState() != kStateHome) return false;
    return PayAndUpgrade(GetPosition());
}

void CCar::Upgrade() {
    if (GetState() != kStateHome) return;
    CountUpgradeGoal();
    m_Level += 1;
}

int CCar::GetUpgradePrice() const {
    const ShopItem* shop = FindTransport(kTransport);
    return shop ? ShopUpgradePrice(*shop, m_Level, m_MaxLevel) : 0;
}

}  // namespace game
