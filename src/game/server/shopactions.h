// The store's special offers: the offer definitions of the dictionaries, the offers running
// now with their end times, the discounted real-money packs, and the two offers the client
// starts itself when particular missions are completed. One instance lives inside the
// network profile, which feeds it server replies; the shop windows read it and the profile's
// purchases remove a bought offer's timer. Times are server seconds. Main thread only.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

namespace game {

class CNetworkProfile;

// One offer definition.
struct ShopAction {
    int kind = 0;  // "actions": 1 when "type" is not 0, else 0; "logic_actions": 2
    int id = 0, sum = 0, keys = 0, real = 0;
    std::string discount;
    struct Booster {
        int dict_id = 0, count = 0;
    } accelerators[6];
    int accelerator_count = 0;  // length of the server's array (may exceed the six kept)
};

// One running offer.
struct OfferTimer {
    int kind = 0;
    int before_type = -2;  // -2: none given, and for the offers the client starts
    int end_time = 0;      // 0: no end
    int dict_id = 0;       // 0: none given
};

// One discounted real-money pack.
struct OfferDiscount {
    int real_id = 0, real = 0;
};

class CShopActions {
public:
    // `profile`: the owner, asked for the server time, its constants and the offers request.
    explicit CShopActions(CNetworkProfile* profile) : m_Profile(profile) {}

    void Clear();
    // The dictionaries' "actions" and "logic_actions" arrays: definitions appended.
    void ParseActionDefinitions(const Json::Value& list);
    void ParseLogicActions(const Json::Value& list);
    // The running offers ("actions" of the user state and of the profile-part reply): the
    // timers are rebuilt; discounts of later replies go behind those held.
    void ParseActions(const Json::Value& list);
    void SetUpdateTime(int value) { m_AdvertSetting = value; }
    int GetUpdateTime() const { return m_AdvertSetting; }
    // A completed mission may start or renew the newbie and kit offers.
    void StartMissionOffers(int mission);

    const ShopAction* FindActionByType(int kind) const;
    const ShopAction* FindPack(int id) const;
    // Seconds left of the first timer (kind, before type): -1 without an end, 0 when it ended or
    // there is none.
    int GetTimeLeft(int kind, int beforeType) const;
    int GetTimerValue(int kind, int beforeType) const;  // its dictionary id; 0 when none
    int GetDiscountCount() const { return static_cast<int>(m_Discounts.size()); }
    const OfferDiscount* GetDiscount(int index) const;
    // Removes the first timer of that kind.
    void RemoveTimer(int kind);
    void SetCurrentOffer(int id) { m_CurrentOffer = id; }
    int GetCurrentOffer() const { return m_CurrentOffer; }
    // Asks the server for the running offers, at most every 600 seconds.
    void RequestUpdate();

    const std::vector<OfferTimer>& GetTimers() const { return m_Timers; }

private:
    int Now() const;
    void StartTimer(int kind, int length);

    CNetworkProfile* m_Profile;
    std::vector<ShopAction> m_Actions, m_LogicActions;
    std::vector<OfferTimer> m_Timers;
    std::vector<OfferDiscount> m_Discounts;
    int m_AdvertSetting = 0;
    int m_CurrentOffer = 0;
    int m_LastUpdate = 0;
};

}  // namespace game
