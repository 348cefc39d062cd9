// Where the profile's clock reports game events the player should see (buildings unlocked,
// upgrades finished, lives full, boosters unlocked). The live features own the list; the
// profile only knows this interface, set by whoever creates that list.
#pragma once

namespace game {

class INotificationSink {
public:
    virtual ~INotificationSink() = default;
    // Each returns the new notification's id, or 0 when nothing was added.
    virtual int AddType0(int value) = 0;
    virtual int AddProductionUpgrade(int target, int detail) = 0;
    virtual int AddOutbuildingUpgrade(int target, int detail) = 0;
    virtual int AddTransportUpgrade(int target, int detail) = 0;
    virtual int AddPetUpgrade(int target, int detail) = 0;
    virtual int AddHunterUpgrade(int target, int detail) = 0;
    virtual int AddType6() = 0;
    virtual int AddType7(int value) = 0;
};

// The process-wide sink, or null: with none set the events are dropped.
void SetNotificationSink(INotificationSink* sink);
INotificationSink* GetNotificationSink();

}  // namespace game
