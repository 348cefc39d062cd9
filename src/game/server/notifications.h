// The player's pending notifications (buildings unlocked, upgrades finished, lives full,
// boosters unlocked), recorded in order with an id each; the world map shows them.
#pragma once

#include <vector>

namespace game {

class CNotificationManager {
public:
    enum Type {
        BuildingTypeUnlocked = 0,
        ProductionUpgraded = 1,
        OutbuildingUpgraded = 2,
        TransportUpgraded = 3,
        PetUpgraded = 4,
        HunterUpgraded = 5,
        LivesFull = 6,
        BoosterUnlocked = 7,
    };
    struct Notification {
        // Recorded entries have ids from 1 up, so 0 marks one that was never added.
        int id = 0;
        Type type = BuildingTypeUnlocked;
        int value = 0, level = 0;
    };

    static CNotificationManager* GetInstance();
    static void Release();

    // Building type 0 is not recorded; the answer 0 tells the caller so, since the first recorded
    // id is 1.
    int NotifyBuildingTypeUnlocked(int buildingType) { return buildingType == 0 ? 0 : Add(BuildingTypeUnlocked, buildingType, 0); }
    int NotifyProductionUpgraded(int item, int level) { return Add(ProductionUpgraded, item, level); }
    int NotifyOutbuildingUpgraded(int item, int level) { return Add(OutbuildingUpgraded, item, level); }
    int NotifyTransportUpgraded(int item, int level) { return Add(TransportUpgraded, item, level); }
    int NotifyPetUpgraded(int item, int level) { return Add(PetUpgraded, item, level); }
    int NotifyHunterUpgraded(int item, int level) { return Add(HunterUpgraded, item, level); }
    int NotifyLivesFull() { return Add(LivesFull, 0, 0); }
    int NotifyBoosterUnlocked(int booster) { return Add(BoosterUnlocked, booster, 0); }

    // This is the live list, not a snapshot: a later Notify call may move its elements, and
    // Release destroys it.
    const std::vector<Notification>& GetPending() const { return m_Pending; }

private:
    int Add(Type type, int value, int level) {
        // The counter is raised before use, so the first entry gets 1 and the second 2. It belongs
        // to the manager, so numbering starts again after Release.
        m_Pending.push_back({++m_LastId, type, value, level});
        return m_LastId;
    }
    std::vector<Notification> m_Pending;
    int m_LastId = 0;
};

}  // namespace game
