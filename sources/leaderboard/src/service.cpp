/*
 * Turns leaderboard calls into signed GET requests and their JSON answers into listener callbacks.
 * Each request method fills a query begun by StartQuery and passes it to Send, which signs it,
 * creates the HTTP operation and queues it with its kind. Update later looks at the front of that
 * queue, has ParseResponse check the answer's envelope and lets Deliver unpack the payload for
 * that kind. Init has to come before the first request, since it supplies the ids, the secret and
 * the HTTP session.
 */
#include "leaderboard/service.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "kosu/diag/logger.h"
#include "kosu/entry.h"
#include "netlib/network_data.h"
#include "netlib/session_manager.h"

namespace leaderboard {

using netlib::converters::HttpGetQuery;
using netlib::converters::JsonArray;
using netlib::converters::JsonObject;

namespace {
using U64 = unsigned long long;

std::string Join(const std::list<std::string>& items) {
    std::string text;
    // A flag rather than a test for empty text, so an empty first item keeps its comma: "" and "b"
    // give ",b". An empty list gives empty text, which UpdateUser takes as a sign to leave the
    // parameter out.
    bool first = true;
    for (const std::string& item : items) {
        if (!first) text += ",";
        text += item;
        first = false;
    }
    return text;
}

std::deque<Reward> ReadRewards(const JsonObject& payload, bool withId) {
    std::deque<Reward> rewards;
    JsonArray list = payload.GetValue<JsonArray>("rewards");
    while (list.HasMoreElements()) {
        JsonObject item;
        list >> item;
        Reward reward;
        // Without withId the id keeps its default of 0, so callers that pass false must not use it
        // to tell rewards apart.
        if (withId) reward.id = item.GetValue<U64>("id");
        reward.product = item.GetValue<std::string>("product");
        reward.amount = item.GetValue<U64>("amount");
        reward.source = item.GetValue<JsonObject>("source");
        rewards.push_back(std::move(reward));
    }
    return rewards;
}
}  // namespace

void Service::Init(const std::string& appId, const std::string& secret, const std::string& userId,
                   const std::string& serverUrl) {
    m_AppId = appId;
    m_Secret = secret;
    m_UserId = userId;
    m_ServerUrl = serverUrl;
    std::shared_ptr<kosu::Entry> entry = kosu::GetKosu();
    std::shared_ptr<netlib::ISessionManager> manager = entry ? entry->GetSessionManager() : nullptr;
    if (!manager) {
        KOSU_LOG(kosu::diag::LL_ERROR, "leaderboard::Service::Init") << "No session manager: the platform entry is not created";
        // Dropping the session of an earlier Init makes Send queue failures instead of sending new
        // requests through the old one.
        m_HttpSession.reset();
        return;
    }
    m_HttpSession = manager->CreateHttpSession("leaderboard", 0);
}

void Service::SetListener(std::weak_ptr<ILeaderboardListener> listener) { m_Listener = std::move(listener); }

std::string Service::CalculateHash(const HttpGetQuery& query, const std::string& secret) {
    std::vector<std::string> keys(query.GetKeys().begin(), query.GetKeys().end());
    // Sorting makes the hash independent of the order in which parameters were set. With action
    // "x", uid "7" and appid "3" the digest covers "x37" followed by the secret, as the keys sort
    // to action, appid, uid.
    std::sort(keys.begin(), keys.end());
    netlib::NetworkData context;
    context.Allocate(netlib::GetMd5ContextSize());
    netlib::Md5Init(context.GetMutableData());
    for (const std::string& key : keys) {
        // Keys that do not hold a plain value are left out of the hash.
        if (query.GetValueType(key.c_str()) != HttpGetQuery::VALUE_TYPE) continue;
        std::string value = query.GetValue(key.c_str());
        netlib::Md5Update(context.GetMutableData(), value.data(), static_cast<unsigned>(value.size()));
    }
    // The secret goes in last and only into the digest; it is not a parameter of the query.
    netlib::Md5Update(context.GetMutableData(), secret.data(), static_cast<unsigned>(secret.size()));
    return context.Md5Final().ToHexString();
}

HttpGetQuery Service::StartQuery(const char* action) const {
    HttpGetQuery query;
    query["action"] = action;
    query["appid"] = m_AppId;
    query["uid"] = m_UserId;
    return query;
}

void Service::Send(std::int32_t kind, HttpGetQuery& query) {
    // The right side is evaluated first, so the hash covers the parameters set so far and not
    // itself. A parameter added after this point would be sent but not covered.
    query["hash"] = CalculateHash(query, m_Secret);
    if (!m_HttpSession) {
        // Answered in turn by Update with a failure: nothing can be sent without Init.
        KOSU_LOG(kosu::diag::LL_ERROR, "leaderboard::Service::Send") << "Request before Init, kind" << kind;
        // The empty operation holds the request's place in the queue, so its failure is reported
        // after the answers to earlier requests.
        m_PendingRequests.push_back({kind, nullptr});
        return;
    }
    netlib::HttpRequestParameters parameters;
    parameters.m_Url = m_ServerUrl;
    parameters.m_QueryData = query.ToNetworkData();
    m_PendingRequests.push_back({kind, m_HttpSession->CreateOperation(parameters, nullptr)});
}

void Service::UpdateUser(const UserInfo& user, const std::list<std::string>& addFriends,
                         const std::list<std::string>& deleteFriends) {
    HttpGetQuery query = StartQuery("update-user");
    // An empty field means "not given" and is not sent, so this call cannot ask for a stored value
    // to be blanked. The same holds for the fields and friend lists below.
    if (!user.name.empty()) query["name"] = user.name;
    // kGenderNotGiven matches neither test, so no gender is sent.
    if (user.gender == kGenderMale) query["gender"] = "male";
    if (user.gender == kGenderFemale) query["gender"] = "female";
    if (!user.location.empty()) query["location"] = user.location;
    if (!user.birthDate.empty()) query["birthDate"] = user.birthDate;
    if (!user.photo.empty()) query["photo"] = user.photo;
    std::string added = Join(addFriends);
    if (!added.empty()) query["addFriends"] = added;
    std::string deleted = Join(deleteFriends);
    if (!deleted.empty()) query["deleteFriends"] = deleted;
    Send(kUpdateUserRequest, query);
}

void Service::UpdateUserScore(const std::string& scoreType, double score) {
    HttpGetQuery query = StartQuery("update-user-score");
    query["scoreType"] = scoreType;
    std::ostringstream text;
    text << score;
    query["score"] = text.str();
    Send(kUpdateUserScoreRequest, query);
}

void Service::RequestUserScore(const std::string& tournamentType, std::uint64_t tournamentTimestamp, bool friends) {
    HttpGetQuery query = StartQuery("get-user-score");
    query["tournamentType"] = tournamentType;
    // Here the choice between friends and everyone is a parameter, while RequestLeaderboard makes
    // it through the action name.
    query["userType"] = friends ? "friends" : "global";
    query["tournamentTimestamp"] = std::to_string(tournamentTimestamp);
    Send(kUserScoreRequest, query);
}

void Service::RequestLeaderboard(const std::string& tournamentType, std::uint64_t tournamentTimestamp, bool friends,
                                 std::int32_t limit, std::int32_t offset, const std::list<std::string>& progressFields) {
    HttpGetQuery query = StartQuery(friends ? "get-friends-leaderboard" : "get-leaderboard");
    query["tournamentType"] = tournamentType;
    query["limit"] = std::to_string(limit);
    query["offset"] = std::to_string(offset);
    if (!progressFields.empty()) {
        std::string fields;
        for (const std::string& field : progressFields) {
            // The comma depends on text being there already, so leading empty names vanish: "" and
            // "a" give "a", where Join would give ",a".
            if (!fields.empty()) fields += ",";
            fields += field;
        }
        query["progressFields"] = fields;
    }
    query["tournamentTimestamp"] = std::to_string(tournamentTimestamp);
    Send(kLeaderboardRequest, query);
}

void Service::RequestLeaderboardId(const std::string& tournamentType, std::uint64_t tournamentTimestamp) {
    HttpGetQuery query = StartQuery("get-leaderboard-id");
    query["tournamentType"] = tournamentType;
    query["tournamentTimestamp"] = std::to_string(tournamentTimestamp);
    Send(kLeaderboardIdRequest, query);
}

void Service::RequestPlayingFriends() {
    HttpGetQuery query = StartQuery("get-user-playing-friends");
    Send(kPlayingFriendsRequest, query);
}

void Service::RequestUserRewards() {
    HttpGetQuery query = StartQuery("get-user-rewards");
    Send(kUserRewardsRequest, query);
}

void Service::MarkRewardsReceived(const std::deque<std::uint64_t>& rewardIds) {
    HttpGetQuery query = StartQuery("mark-rewards-received");
    std::string ids;
    for (std::size_t i = 0; i < rewardIds.size(); ++i) {
        if (i) ids += ",";
        ids += std::to_string(rewardIds[i]);
    }
    // Sent even when there are no ids, in which case the value is empty.
    query["rewards"] = ids;
    Send(kMarkRewardsReceivedRequest, query);
}

void Service::RequestRewardsInfo(const std::string& tournamentType, std::uint64_t tournamentTimestamp,
                                 const std::map<std::string, std::string>& extraParameters) {
    HttpGetQuery query = StartQuery("get-leaderboards-rewards-info");
    query["tournamentType"] = tournamentType;
    query["tournamentTimestamp"] = std::to_string(tournamentTimestamp);
    // The extra parameters are added before Send so that the hash covers them as well.
    for (const auto& [key, value] : extraParameters)
        if (!value.empty()) query[key.c_str()] = value;
    Send(kRewardsInfoRequest, query);
}

void Service::Update() {
    if (m_PendingRequests.empty()) return;
    // The lock keeps the listener alive until the callback has returned, even if its owner lets go
    // of it meanwhile.
    std::shared_ptr<ILeaderboardListener> listener = m_Listener.lock();
    // Without a listener the request stays queued, so its answer is delayed and not lost.
    if (!listener) return;
    PendingRequest& front = m_PendingRequests.front();
    // Only the front is tested. If the second request finishes before the first, its answer waits,
    // which keeps callbacks in request order. A request without an operation counts as finished.
    if (front.operation && !front.operation->IsFinished()) return;
    // The request leaves the queue before any callback runs, so a listener may make new requests,
    // or call Update again, without meeting this one a second time. The reference to the front is
    // dead after the pop, hence the move into a local.
    PendingRequest request = std::move(front);
    m_PendingRequests.pop_front();
    if (!request.operation) {
        listener->OnRequestFailed(request.kind, "Leaderboard client is not initialized");
        return;
    }
    JsonObject payload;
    // A false result has already been reported to the listener, so nothing more is done here.
    if (ParseResponse(request.kind, *request.operation, *listener, payload)) Deliver(request.kind, payload, *listener);
}

bool Service::ParseResponse(std::int32_t kind, netlib::IHttpOperation& operation, ILeaderboardListener& listener,
                            JsonObject& payload) {
    netlib::NetworkData body = operation.GetResponse().m_Body;
    JsonObject reply(body);
    // Without the envelope there is no status to read, so the whole body goes into the failure
    // text.
    if (!reply.HasValue("Response")) {
        listener.OnRequestFailed(kind, "Incorrect JSON. http body: " + body.ToString());
        return false;
    }
    JsonObject response = reply.GetValue<JsonObject>("Response");
    int status = response.GetValue<int>("status");
    // Both tests are needed: zero counts as success only if the answer really holds a status.
    if (response.HasValue("status") && status == 0) {
        // The payload is the inner Response object, so Deliver reads its members without going
        // through the envelope.
        payload = response;
        return true;
    }
    // Status 5 with the message "busy" reads "JSON Response.status: 5. Response.message: busy".
    listener.OnRequestFailed(kind, "JSON Response.status: " + std::to_string(status) +
                                       ". Response.message: " + response.GetValue<std::string>("message"));
    return false;
}

void Service::Deliver(std::int32_t kind, const JsonObject& payload, ILeaderboardListener& listener) {
    // Each RequestKind has its own case, and a new kind needs one too: otherwise its answer would
    // end in the default branch and the listener would hear nothing.
    switch (kind) {
        case kUpdateUserRequest: listener.OnRequestDone(kUserUpdated); break;
        case kUpdateUserScoreRequest: listener.OnRequestDone(kScoreUpdated); break;
        case kMarkRewardsReceivedRequest: listener.OnRequestDone(kRewardsMarked); break;
        case kUserScoreRequest:
            // The score is passed by reference to a temporary that ends with this call, so a
            // listener has to copy it.
            listener.OnUserScore(payload.GetValue<double>("score"), payload.GetValue<U64>("position"));
            break;
        case kLeaderboardRequest: {
            std::deque<LeaderboardEntry> entries;
            JsonArray users = payload.GetValue<JsonArray>("users");
            while (users.HasMoreElements()) {
                JsonObject user;
                users >> user;
                // Users whose id is not a JSON string are skipped, so the listener may get fewer
                // entries than the answer lists. Take the rank from position, not from the place
                // in the deque.
                if (user.GetValueType("id") != netlib::converters::kJsonString) continue;
                LeaderboardEntry entry;
                entry.id = user.GetValue<std::string>("id");
                entry.name = user.GetValue<std::string>("name");
                entry.photo = user.GetValue<std::string>("photo");
                entry.birthDate = user.GetValue<std::string>("birthDate");
                entry.location = user.GetValue<std::string>("location");
                std::string gender = user.GetValue<std::string>("gender");
                // Any other text, or none, becomes kGenderNotGiven.
                entry.gender = gender == "male" ? kGenderMale : gender == "female" ? kGenderFemale : kGenderNotGiven;
                // This member is optional; without it the entry keeps its default object.
                if (user.HasValue("progressFields")) entry.progressFields = user.GetValue<JsonObject>("progressFields");
                entry.score = user.GetValue<double>("score");
                entry.position = user.GetValue<U64>("position");
                entries.push_back(std::move(entry));
            }
            // Called even when no entry was read, so an empty leaderboard still answers the
            // request.
            listener.OnLeaderboard(entries);
            break;
        }
        case kPlayingFriendsRequest: {
            std::deque<std::string> ids;
            JsonArray friends = payload.GetValue<JsonArray>("friends");
            while (friends.HasMoreElements()) {
                std::string id;
                friends >> id;
                ids.push_back(id);
            }
            listener.OnPlayingFriends(ids);
            break;
        }
        case kUserRewardsRequest: {
            // Rewards of the user carry ids, which the game can hand back through
            // MarkRewardsReceived.
            std::deque<Reward> rewards = ReadRewards(payload, true);
            listener.OnUserRewards(rewards);
            break;
        }
        case kRewardsInfoRequest: {
            // These rewards are read without ids, so there is nothing in them to mark as received.
            std::deque<Reward> rewards = ReadRewards(payload, false);
            listener.OnRewardsInfo(rewards);
            break;
        }
        case kLeaderboardIdRequest: listener.OnLeaderboardId(payload.GetValue<std::string>("leaderboardId")); break;
        default: break;
    }
}

}  // namespace leaderboard
