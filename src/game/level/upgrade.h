// The upgrade interface of the field's buildings and vehicles (depot, well, car, airplane,
// houses): what the upgrade buttons on the field and in the level window talk to. A building
// keeps its level and the highest level it may reach in this level (1 = the base level; the
// depot starts at 0 until set). Main thread only.
#pragma once

namespace qe {
class CSceneObject;
}

namespace game {

struct ShopItem;

class CUpgrade {
public:
    virtual ~CUpgrade() = default;

    // Pays the next level's price at the building's position and upgrades; false when the
    // level controller refuses the payment.
    virtual bool TryUpgrade() = 0;
    // Applies the next level and counts one upgrade for the goals.
    virtual void Upgrade() = 0;
    // In level money; 0 when nothing is left to buy.
    virtual int GetUpgradePrice() const = 0;
    virtual int GetLevel() const = 0;
    virtual int GetMaxLevel() const = 0;

    // The "price" of level + 1 of a shop item: 0 when the level is below 1 or not below the
    // maximum, or past the item's six levels.
    static int ShopUpgradePrice(const ShopItem& item, int level, int maxLevel);
    // The shop tables of the signed-in profile (null without one).
    static const ShopItem* FindOutbuilding(int index);
    static const ShopItem* FindTransport(int index);

protected:
    // The usual TryUpgrade: pays GetUpgradePrice, the coins flying to `building` (the field
    // object upgraded), then Upgrade; false at the top level.
    bool PayAndUpgrade(const qe::CSceneObject& building);
    // Counts one upgrade (goal type 34) with the running level.
    static void CountUpgradeGoal();
};

}  // namespace game
