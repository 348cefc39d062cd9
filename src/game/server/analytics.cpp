/*
 * Turns what happens in the game into named log events and sends each as one URL. Most helpers
 * choose the texts and call Log, which passes them to LogGameEvent; that adds the player's level
 * and hands the map to SendLogEvent, which has BuildLogEventUrl add the user id, time and
 * signature. LogRevenue builds its own map and goes straight to SendLogEvent, so it carries no
 * level. Without a configured address or a network client the event is dropped, not stored for
 * later.
 */
#include "src/game/server/analytics.h"

#include "src/game/server/nametables.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/platformservices.h"

#include "engine/core/gamedescription.h"
#include "netlib/network_data.h"

#include <algorithm>
#include <cstdio>

namespace game {

namespace {

// Used both in the URL and in the text hashed for the signature, so changing it changes both.
const char kLogPath[] = "/pasturoinc_ad_pc.log";

std::string Setting(const char* key) { return GetDescriptionSetting(key); }

// The format must have exactly one int conversion, because the compiler cannot check a format
// passed as a variable. Text beyond 127 characters is cut.
std::string F(const char* format, int a) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

std::string F(const char* format, int a, int b) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// An empty text becomes null, which LogGameEvent leaves out of the event. This lets a caller pass
// "" to skip a category and still give a value after it.
void Log(const std::string& name, const std::string& st1 = {}, const std::string& st2 = {}, const std::string& st3 = {},
         const std::string& v = {}) {
    LogGameEvent(name.c_str(), st1.empty() ? nullptr : st1.c_str(), st2.empty() ? nullptr : st2.c_str(),
                 st3.empty() ? nullptr : st3.c_str(), v.empty() ? nullptr : v.c_str());
}

std::string Num(int n) { return std::to_string(n); }

}  // namespace

std::string GetLogEventSignature() {
    std::string token = Setting("log_event_token");
    std::string b64 = netlib::CalculateMd5(netlib::NetworkData(token + kLogPath)).ToBase64String();
    std::string out;
    // '+', '/' and '=' have meanings of their own in a URL, so the first two are replaced and the
    // padding is dropped. The 16 bytes of an MD5 make 24 Base64 characters with two '=', so 22
    // remain.
    for (char c : b64) {
        if (c == '+') out += '-';
        else if (c == '/') out += '_';
        else if (c != '=') out += c;
    }
    return out;
}

// The name leads and the other pairs follow in the map's key order. An event with name "Spent", l
// "5" and st1 "Tutorial" gives "?event=Spent;user_id=...;timestamp=...;l=5;st1=Tutorial&md5=...".
// An event without a name gives an empty URL, which SendLogEvent takes as nothing to send.
std::string BuildLogEventUrl(const LogEvent& event) {
    auto name = event.find("name");
    std::string address = Setting("log_event_url");
    if (name == event.end() || address.empty()) return {};
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    std::string url = address + kLogPath + "?event=" + PercentEscape(name->second);
    // Events can be sent before a profile exists, for example at the start of a session; they then
    // carry user id -1.
    url += ";user_id=" + std::to_string(profile ? profile->GetUserId() : -1);
    url += ";timestamp=" + std::to_string(CNetworkProfile::LocalTime());
    // Escaped, so that a space, ';', '&', '=' or '#' in a value never cuts or forges a pair.
    for (const auto& [key, value] : event)
        if (key != "name") url += ";" + PercentEscape(key) + "=" + PercentEscape(value);
    return url + "&md5=" + GetLogEventSignature();
}

void SendLogEvent(const LogEvent& event) {
    std::string url = BuildLogEventUrl(event);
    if (url.empty()) return;
    if (CNetworkClient* client = CNetworkClient::GetInstance())
        client->SendAsync(url, 0, netlib::NetworkData(), nullptr, nullptr);
}

void LogGameEvent(const char* name, const char* st1, const char* st2, const char* st3, const char* v) {
    LogEvent event;
    // A null name becomes an empty text, so the key is present and the event is still sent.
    event["name"] = name ? name : "";
    if (st1) event["st1"] = st1;
    if (st2) event["st2"] = st2;
    if (st3) event["st3"] = st3;
    if (v) event["v"] = v;
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Level 1 stands until a profile with a user id has loaded. The max covers counters that still
    // hold their initial 0.
    int level = 1;
    if (profile && profile->HasUserId() && profile->IsProfileLoaded())
        level = std::max(1, profile->GetCounters().highest_open_mission);
    event["l"] = std::to_string(level);
    SendLogEvent(event);
}

void LogLivesReceived(int n) { Log("Received", "Game_Balance", "Resources", "Live", Num(n)); }
// Petcoins are called "Key" in the log, here and in the spending events.
void LogPetcoinsReceived(int n) { Log("Received", "Game_Balance", "Resources", "Key", Num(n)); }
void LogStarsReceived(int n) { Log("Received", "Game_Balance", "Resources", "Star", Num(n)); }
void LogLivesSpent(int n) { Log("Spent", "Game_Balance", "Resources", "Live", Num(n)); }
void LogStarsSpent(int n) { Log("Spent", "Game_Balance", "Resources", "Star", Num(n)); }

// Sends two events: one for the change of balance, and one named after the item bought, which also
// tells earned petcoins from the others.
void LogPetcoinsSpent(int n, const std::string& item, const std::string& category, bool fromEarned) {
    Log("Spent", "Game_Balance", "Resources", "Key", Num(n));
    Log(item, "Keys", fromEarned ? "Bonus_Key" : "Key", category, Num(n));
}

// Unlike petcoins, this sends only the purchase event and none for the balance.
void LogRealSpent(int n, const std::string& item, const std::string& category, bool fromEarned) {
    Log(item, "Buying", fromEarned ? "Bonus_Real" : "Real", category, Num(n));
}

void LogMissionAvailable(int mission) {
    std::string m = F("Mission_%03d", mission);
    Log("Mission_Available", "Missions_Available", m);
    // Stars_0 is the starting point of the series that LogMissionResult continues with Stars_1 to
    // Stars_3.
    Log("Stars_0", "Missions_Complete", m);
}

// Level counts from 1. Mission 12, level 2, first won at difficulty 1 with one purchase for 5 keys
// sends Stars_2, Played_012_2 under Two_stars_missions, Played_012_2_Normal under
// A_Two_stars_missions_Played, and Step01 with the value 5. A loss sends just the two Losing
// events.
void LogMissionResult(int mission, int level, bool won, int difficulty, bool alreadyReached, int purchases, int keys) {
    static const char* const stars[] = {"Stars_1", "Stars_2", "Stars_3"};
    static const char* const difficulties[] = {"Light", "Normal", "Hard_1", "Hard_2", "Hard_3"};
    static const char* const groups[] = {"One_star_missions", "Two_stars_missions", "Three_stars_missions"};
    static const char* const played[] = {"A_One_star_missions_Played", "A_Two_stars_missions_Played",
                                         "A_Three_stars_missions_Played"};
    static const char* const lost[] = {"A_One_star_missions_Loss", "A_Two_stars_missions_Loss",
                                       "A_Three_stars_missions_Loss"};
    // The tables below are indexed by level - 1, so this test must stay ahead of them.
    if (level < 1 || level > 3) return;
    std::string name = F("Mission_%03d", mission);
    // Out-of-range difficulties take the nearest end: -1 logs as Light and 7 as Hard_3.
    const char* difficultyText = difficulties[difficulty < 0 ? 0 : difficulty > 4 ? 4 : difficulty];
    // Winning a level again does not repeat its star event, so each star is meant to be logged
    // once.
    if (won && !alreadyReached) Log(stars[level - 1], "Missions_Complete", name);
    Log(F(won ? "Played_%03d_%d" : "Losing_%03d_%d", mission, level), "Game_Balance", groups[level - 1], name);
    if (won) {
        Log(F("Played_%03d_%d", mission, level) + "_" + difficultyText, "Game_Balance", played[level - 1], name);
        if (purchases >= 1) Log(F("Step%02d", purchases), "LevelTime", name, stars[level - 1], Num(keys));
    } else {
        Log(F("Losing_%03d_%d", mission, level) + "_" + difficultyText, "Game_Balance", lost[level - 1], name);
    }
}

void LogTutorialEvent(const std::string& step) { Log(step, "Tutorial", "Tutorial_v2"); }

namespace {
// Quests of a nonzero kind are logged by number. Those of kind 0 are logged by words made from
// their first task, so they need a profile that knows the quest; otherwise nothing is sent.
void LogQuest(int kind, int quest, bool start) {
    if (kind != 0) {
        Log(F(start ? "Start_Quest_%03d" : "End_Quest_%03d", quest), "Quests", F("Quest_%03d", quest));
        return;
    }
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const QuestRecord* q = profile ? profile->GetQuest(quest) : nullptr;
    if (!q) return;
    auto words = GetQuestObjectWords(q->tasks[0].object, q->tasks[0].amount, q->tasks[0].count);
    Log(words.first + (start ? "_start" : "_end"), "Quests_tutorial", start ? "Start" : "End", words.second);
}
}  // namespace

void LogQuestStarted(int kind, int quest) { LogQuest(kind, quest, true); }
void LogQuestCompleted(int kind, int quest) { LogQuest(kind, quest, false); }
void LogGameInstalled() { Log("Game_Installed", "Technical_metrics", "First_Init"); }
void LogStartSession() { Log("START_SESSION"); }

void LogFacebookLogin(const std::string& socialId) {
    if (!socialId.empty()) Log("facebook_login", "Facebook_Login", "", "", socialId);
}

void LogResourceLoading(int mission, int level, int connection) {
    static const char* const kinds[] = {"unknown", "wifi", "wwan"};
    // Connection values outside 0..2 are logged as unknown instead of reading past the table.
    std::string name = F("%02d", level) + "_start_" + kinds[connection < 0 || connection > 2 ? 0 : connection];
    Log(name, "Resource_loading", F("Mission_%03d", mission), F("Start_level_%02d", level));
}

// Level 1 is logged as an unlock and higher levels as upgrades; 0 or less sends nothing. The cage,
// house, outbuilding, product pet and transport helpers below only look up the name.
void LogBuildingLevel(const std::string& name, int level) {
    if (level > 1) Log(F("Level_%02d", level), "Upgrade", name, "Building_Upgrade");
    else if (level == 1) Log("Building_Unlock", "Unlock", name);
}

void LogCageLevel(int index, int level) { LogBuildingLevel(GetCageName(index), level); }
void LogHouseLevel(int index, int level) { LogBuildingLevel(GetHouseName(index), level); }
void LogOutbuildingLevel(int index, int level) { LogBuildingLevel(GetOutbuildingName(index), level); }
void LogProductPetLevel(int index, int level) { LogBuildingLevel(GetProductPetName(index), level); }
void LogTransportLevel(int index, int level) { LogBuildingLevel(GetTransportName(index), level); }
void LogAwardTaken(const std::string& award, const std::string& prize) { Log(award + "_" + prize, "Achievment"); }

// The first event records the use itself. The second adds the stars and is sent only for 1 to 3,
// so a use with 0 stars gives one event.
void LogBoosterUsed(int booster, int mission, int stars) {
    std::string m = F("Mission_%03d", mission);
    Log(GetBoosterName(booster), "Spending", "Busters", m);
    if (stars >= 1 && stars <= 3) Log(F("Stars_%d", stars), "Spending", GetBoosterName(booster), m);
}

void LogServicePetUsed(int pet, int mission, int stars) {
    std::string m = F("Mission_%03d", mission);
    Log(GetServicePetName(pet), "Spending", "Busters", m);
    if (stars >= 1 && stars <= 3) Log(F("Stars_%d", stars), "Spending", GetServicePetName(pet), m);
}

void LogTournamentBoosterUsed(int booster) { Log(GetBoosterName(booster), "Spending", "Tournament"); }
void LogTournamentLevelTime(int purchase, int keys) { Log(F("Step_%02d", purchase), "Tournament", "Time", "", Num(keys)); }

void LogTournamentBonusUpgrade(const std::string& buff, int level, int price) {
    Log(buff + F("_x%d", level), "Tournament", "Bonus_upgrade", "", Num(price));
}

void LogTournamentGoalEvent(int goal) { Log("Goal_id" + Num(goal), "Tournament", "Goals"); }
void LogTournamentSpinAgain(int price) { Log("Pin", "Tournament", "Pin_again", "", Num(price)); }

// The types are not a plain index: -1 is a known offer, and every value other than -1, 0 and 1 is
// Pack_Unknown.
void LogOfferPurchase(int offerType, int cents) {
    const char* name = offerType == 0 ? "Pack_Noob" : offerType == 1 ? "Pack_VIP" : offerType == -1 ? "Pack_Discount"
                                                                                                    : "Pack_Unknown";
    // The value is rounded to whole units: 499 cents give 5 and 449 give 4. LogRevenue still gets
    // the exact cents.
    Log(name, "Billing", "Offer", "", Num((cents + 50) / 100));
    LogRevenue(cents);
}

void LogOfferPackPurchase(int packId, int cents) {
    static const char* const packs[] = {"StarterPack_Discount", "FarmerPack_Discount", "HarvestPack_Discount",
                                        "GardenPack_Discount",  "RanchPack_Discount",  "GoldenPack_Discount",
                                        "VipPack_Discount",     "SupervipPack_Discount"};
    // Pack ids count from 1, so id 1 is the first name in the table and id 8 the last.
    Log(packId >= 1 && packId <= 8 ? packs[packId - 1] : "Pack_Unknown", "Billing", "Offer", "", Num((cents + 50) / 100));
    LogRevenue(cents);
}

void LogPackPurchase(int pack, bool fromOffer, int cents) {
    // Pack 2 bought from an offer is logged as Pack_2_offer, and otherwise as Pack_2_custom.
    Log(F("Pack_%d", pack) + (fromOffer ? "_offer" : "_custom"), "Billing", fromOffer ? "Offer" : "Custom", "",
        Num((cents + 50) / 100));
    LogRevenue(cents);
}

void LogRevenue(int cents) {
    LogEvent event;
    event["name"] = "REVENUE_TRACKING";
    event["amountInCents"] = std::to_string(cents);
    SendLogEvent(event);
}

}  // namespace game
