#include "src/game/level/airplane.h"

namespace game {

namespace {
constexpr int kTransport = 1;
}

bool CAirplane::TryUpgrade() {
    if (GetState() != kStateHome) return false;
    return PayAndUpgrade(GetPosition());
}

void CAirplane::Upgrade() {
    if (GetState() != kStateHome) return;
    CountUpgradeGoal();
    m_Level += 1;
}

int CAirplane::GetUpgradePrice() const {
    const ShopItem* shop = FindTransport(kTransport);
    return shop ? ShopUpgradePrice(*shop, m_Level, m_MaxLevel) : 0;
}

}  // namespace game
