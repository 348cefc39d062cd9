// The game events waiting to be shown to the player: upgrades finished while away, lives
// refilled, buildings and boosters unlocked. The profile's clock adds them; the world map and
// the end-of-level dialog read, apply and remove them. Kept in memory only.
#pragma once

#include "src/game/server/notificationsink.h"

#include <cstdint>
#include <vector>

namespace game {

struct NotificationInfo {
    std::int32_t type = 0;  // 0 to 7, as the add operations name them
    std::int32_t id = 0;    // unique in the run
    std::uint8_t done = 0;  // set once applied
    std::int32_t detail = 0;
    std::int32_t target = 0;  // types 1 to 5: the upgraded object
};

class CNotificationManager final : public INotificationSink {
public:
    static CNotificationManager* GetInstance();
    ~CNotificationManager() override;
    CNotificationManager(const CNotificationManager&) = delete;
    CNotificationManager& operator=(const CNotificationManager&) = delete;

    int AddType0(int value) override;
    int AddProductionUpgrade(int target, int detail) override;
    int AddOutbuildingUpgrade(int target, int detail) override;
    int AddTransportUpgrade(int target, int detail) override;
    int AddPetUpgrade(int target, int detail) override;
    int AddHunterUpgrade(int target, int detail) override;
    int AddType6() override;
    int AddType7(int value) override;

    int GetCount() const { return static_cast<int>(m_List.size()); }
    NotificationInfo* GetAt(int index) const;
    // Null stands for the first notification; otherwise the one with the same id. A
    // notification no longer listed is left alone; after a Remove, callers keep a copy, not
    // the pointer, since the removed one is destroyed.
    void Apply(const NotificationInfo* notification);
    void Remove(const NotificationInfo* notification);

private:
    CNotificationManager() = default;
    int Add(int type, int detail, int target);
    std::vector<NotificationInfo*>::iterator Find(const NotificationInfo* notification);

    std::vector<NotificationInfo*> m_List;
    std::int32_t m_NextId = 1;
};

}  // namespace game
