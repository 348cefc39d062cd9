/*
 * Keeps the store's offers in four lists and answers lookups from them. Definitions and discounts
 * pile up until Clear, while the timers are rebuilt by each running-offers reply and added to by
 * StartMissionOffers in between. Lookups scan from the front, so among duplicates the first entry
 * wins. Whether an offer still runs is worked out at the time of asking, from its end time and the
 * owner's server time.
 */
#include "src/game/server/shopactions.h"

#include "src/game/base/jsonread.h"
#include "src/game/base/listlimit.h"
#include "src/game/server/networkprofile.h"

#include <algorithm>

namespace game {

namespace {

// Offers, timers and discounts stop far above the few a shop really runs.
constexpr std::size_t kMaxActions = 256;

ShopAction ReadAction(const Json::Value& e, int kind) {
    ShopAction a;
    a.kind = kind;
    a.id = json::Int(e, "id");
    a.sum = json::Int(e, "sum");
    a.keys = json::Int(e, "keys");
    a.real = json::Int(e, "real");
    // JsonCpp's const operator[] accepts only objects and null, so the type is tested before the
    // member is read.
    a.discount = e.isObject() && e["discount"].isString() ? e["discount"].asString() : std::string();
    const Json::Value& boosters = json::Array(e, "accelerators");
    // With eight boosters sent this is 8 while six slots are filled, so a loop over the slots must
    // also stop at 6.
    a.accelerator_count = static_cast<int>(boosters.size());
    int n = 0;
    for (const auto& b : boosters) {
        if (n == 6) break;  // the count still tells the array's length
        a.accelerators[n++] = {json::Int(b, "dict_id"), json::Int(b, "count")};
    }
    return a;
}

}  // namespace

int CShopActions::Now() const { return m_Profile ? m_Profile->GetServerTime() : 0; }

// The update stamp, the current offer and the advert setting keep their values.
void CShopActions::Clear() {
    m_Actions.clear();
    m_LogicActions.clear();
    m_Timers.clear();
    m_Discounts.clear();
}

void CShopActions::ParseActionDefinitions(const Json::Value& list) {
    if (!list.isArray()) return;
    ListLimit room("shop offers", kMaxActions);
    for (const auto& e : list)
        if (room.Room(m_Actions.size())) m_Actions.push_back(ReadAction(e, json::Int(e, "type") != 0 ? 1 : 0));
}

void CShopActions::ParseLogicActions(const Json::Value& list) {
    if (!list.isArray()) return;
    ListLimit room("shop packs", kMaxActions);
    for (const auto& e : list)
        if (room.Room(m_LogicActions.size())) m_LogicActions.push_back(ReadAction(e, 2));
}

void CShopActions::ParseActions(const Json::Value& list) {
    // Clearing comes before the array check, so a reply without an array leaves no timers, and
    // those added by StartTimer go too unless the server names them.
    m_Timers.clear();
    m_LastUpdate = Now();
    if (!list.isArray()) return;
    ListLimit timers("offer timers", kMaxActions), discounts("discounts", kMaxActions);
    for (const auto& e : list) {
        int type = json::Int(e, "type");
        // Every user state and purchase reply names the running discounts again: one entry
        // per pack, the first one named (the one lookups always found).
        if (type == -1)
            for (const auto& p : json::Array(e, "packs")) {
                const OfferDiscount d{json::Int(p, "real_id"), json::Int(p, "real")};
                const bool known = std::any_of(m_Discounts.begin(), m_Discounts.end(),
                                               [&d](const OfferDiscount& k) { return k.real_id == d.real_id; });
                if (!known && discounts.Room(m_Discounts.size())) m_Discounts.push_back(d);
            }
        // Tested after the discounts are read, so a full timer list doesn't stop later entries
        // from adding theirs.
        if (!timers.Room(m_Timers.size())) continue;
        OfferTimer t;
        t.kind = type;
        // A before_type the server sends as 0 or -1 stays distinct from a missing one, which
        // StartTimer and its GetTimeLeft call look up as -2.
        t.before_type = e.isObject() && e.isMember("before_type") ? json::Int(e, "before_type") : -2;
        t.end_time = json::Int(e, "end_time");
        t.dict_id = json::Int(e, "dict_id");
        m_Timers.push_back(t);
    }
}

void CShopActions::StartTimer(int kind, int length) {
    auto it = std::find_if(m_Timers.begin(), m_Timers.end(),
                           [&](const OfferTimer& t) { return t.kind == kind && t.before_type == -2; });
    if (it == m_Timers.end()) {
        m_Timers.push_back({kind, -2, Now() + length, 0});
    } else if (GetTimeLeft(kind, -2) == 0) {
        // Ended at 5000 and renewed at 6000 with length 3600, the offer now ends at 9600. An
        // endless timer gives -1 above, not 0, and is left alone too.
        it->end_time = Now() + length;  // a running offer keeps its end
    }
}

// The two checks are independent, so one mission can start both offers.
void CShopActions::StartMissionOffers(int mission) {
    if (!m_Profile) return;
    const DictConstants& k = m_Profile->GetConstants();
    if (mission == k.action_newbie_mission_id) StartTimer(0, k.action_newbie_time);
    for (int id : k.action_kit_mission_ids)
        if (id == mission) StartTimer(1, k.action_kit_time);
}

// The pointer goes into the vector, so it is good only until definitions are added or cleared.
const ShopAction* CShopActions::FindActionByType(int kind) const {
    for (const auto& a : m_Actions)
        if (a.kind == kind) return &a;
    return nullptr;
}

const ShopAction* CShopActions::FindPack(int id) const {
    for (const auto& a : m_LogicActions)
        if (a.id == id) return &a;
    return nullptr;
}

// With an end of 1000, time 940 gives 60 and time 1000 gives 0. The first match decides, even if a
// later duplicate still runs.
int CShopActions::GetTimeLeft(int kind, int beforeType) const {
    for (const auto& t : m_Timers) {
        if (t.kind != kind || t.before_type != beforeType) continue;
        if (t.end_time == 0) return -1;
        int now = Now();
        return now < t.end_time ? t.end_time - now : 0;
    }
    return 0;
}

// The end time isn't looked at, so an ended timer still gives its id.
int CShopActions::GetTimerValue(int kind, int beforeType) const {
    for (const auto& t : m_Timers)
        if (t.kind == kind && t.before_type == beforeType) return t.dict_id;
    return 0;
}

const OfferDiscount* CShopActions::GetDiscount(int index) const {
    return index >= 0 && index < GetDiscountCount() ? &m_Discounts[index] : nullptr;
}

// Matches whatever the before_type is, unlike the lookups above.
void CShopActions::RemoveTimer(int kind) {
    auto it = std::find_if(m_Timers.begin(), m_Timers.end(), [&](const OfferTimer& t) { return t.kind == kind; });
    if (it != m_Timers.end()) m_Timers.erase(it);
}

void CShopActions::RequestUpdate() {
    if (!m_Profile) return;
    int now = Now();
    if (now - m_LastUpdate < 600) return;
    // Replies move this stamp as well: after one at 1000, calls up to 1599 return early and 1600
    // may ask again.
    m_LastUpdate = now;
    if (m_Profile->HasUserId() && m_Profile->IsProfileLoaded()) m_Profile->RequestPart("actions");
}

}  // namespace game
