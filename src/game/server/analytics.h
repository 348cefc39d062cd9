// Analytics: what the player does goes to the log-event service, one GET each, fire and
// forget, on the network client's asynchronous session. An event is a map of texts ("name",
// up to three categories "st1".."st3", a value "v", and "l", the highest open mission); the
// URL is "<address>/pasturoinc_ad_pc.log?event=<name>;user_id=<id>;timestamp=<t>;<k>=<v>...&md5=<sig>"
// with every key and value percent-escaped. The address and the token are the game
// description's "log_event_url" and "log_event_token"; the token is never logged. Main thread.
#pragma once

#include <map>
#include <string>

namespace game {

using LogEvent = std::map<std::string, std::string>;

void LogGameEvent(const char* name, const char* st1 = nullptr, const char* st2 = nullptr, const char* st3 = nullptr,
                  const char* v = nullptr);
// Sends a map that has "name"; nothing for one without.
void SendLogEvent(const LogEvent& event);
// The URL an event goes to (empty when no address is configured).
std::string BuildLogEventUrl(const LogEvent& event);
// Unpadded Base64url of MD5(token + "/pasturoinc_ad_pc.log"); the same for every event.
std::string GetLogEventSignature();

void LogLivesReceived(int n);
void LogPetcoinsReceived(int n);
void LogStarsReceived(int n);
void LogLivesSpent(int n);
void LogStarsSpent(int n);
void LogPetcoinsSpent(int n, const std::string& item, const std::string& category, bool fromEarned);
void LogRealSpent(int n, const std::string& item, const std::string& category, bool fromEarned);
void LogMissionAvailable(int mission);
void LogMissionResult(int mission, int level, bool won, int difficulty, bool alreadyReached, int extraTimePurchases,
                      int extraTimeKeys);
void LogTutorialEvent(const std::string& step);
void LogQuestStarted(int kind, int quest);
void LogQuestCompleted(int kind, int quest);
void LogGameInstalled();
void LogStartSession();
void LogFacebookLogin(const std::string& socialId);
void LogResourceLoading(int mission, int level, int connection);
void LogBuildingLevel(const std::string& name, int level);
void LogCageLevel(int index, int level);
void LogHouseLevel(int index, int level);
void LogOutbuildingLevel(int index, int level);
void LogProductPetLevel(int index, int level);
void LogTransportLevel(int index, int level);
void LogAwardTaken(const std::string& award, const std::string& prize);
void LogBoosterUsed(int booster, int mission, int stars);
void LogServicePetUsed(int pet, int mission, int stars);
void LogTournamentBoosterUsed(int booster);
void LogTournamentLevelTime(int purchase, int keys);
void LogTournamentBonusUpgrade(const std::string& buff, int level, int price);
void LogTournamentGoalEvent(int goal);
void LogTournamentSpinAgain(int price);
void LogOfferPurchase(int offerType, int cents);
void LogOfferPackPurchase(int packId, int cents);
void LogPackPurchase(int pack, bool fromOffer, int cents);
void LogRevenue(int cents);

}  // namespace game
