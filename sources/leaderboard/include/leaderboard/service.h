// The client of the remote leaderboard service: each request is one signed HTTP GET; its
// answer reaches the listener through Update, strictly in the order the requests were made.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "netlib/http.h"
#include "netlib/http_get_query.h"
#include "netlib/json.h"

namespace leaderboard {

// Kept with each pending request: it selects the callback for a good answer and is handed to
// OnRequestFailed for a bad one. The value 2 is not used.
enum RequestKind : std::int32_t {
    kUpdateUserRequest = 0,
    kUpdateUserScoreRequest = 1,
    kUserScoreRequest = 3,
    kLeaderboardRequest = 4,
    kPlayingFriendsRequest = 5,
    kUserRewardsRequest = 6,
    kMarkRewardsReceivedRequest = 7,
    kRewardsInfoRequest = 8,
    kLeaderboardIdRequest = 9,
};

// Done codes: a numbering of their own.
enum DoneCode : std::int32_t { kUserUpdated = 0, kScoreUpdated = 1, kRewardsMarked = 3 };

enum Gender : std::int32_t { kGenderNotGiven = 0, kGenderMale = 1, kGenderFemale = 2 };

// UpdateUser sends the name, gender, location, birth date and photo from here, and leaves out
// those that are empty or not given.
struct UserInfo {
    // Filled in from leaderboard answers. UpdateUser ignores it and sends the user id given to
    // Init.
    std::string id;
    std::string name;
    std::string photo;
    std::string birthDate;
    std::string location;
    // Filled in only when the answer holds this member; UpdateUser does not send it.
    netlib::converters::JsonObject progressFields;
    std::int32_t gender = kGenderNotGiven;
};

struct LeaderboardEntry : UserInfo {
    double score = 0.0;
    std::uint64_t position = 0;
};

struct Reward {
    // Stays 0 in the rewards of OnRewardsInfo, whose items are read without an id.
    std::uint64_t id = 0;
    std::string product;
    std::uint64_t amount = 0;
    netlib::converters::JsonObject source;
};

// Callbacks run inside Service::Update, on the thread that calls it. The deques are locals of the
// delivery code: a listener may move items out of them but must not keep references to them.
class ILeaderboardListener {
public:
    virtual ~ILeaderboardListener() = default;
    // The code is a DoneCode, not a RequestKind: marked rewards report 3 here, while their request
    // kind is 7.
    virtual void OnRequestDone(std::int32_t code) = 0;
    virtual void OnUserScore(const double& score, std::uint64_t position) = 0;
    virtual void OnLeaderboard(std::deque<LeaderboardEntry>& entries) = 0;
    virtual void OnPlayingFriends(std::deque<std::string>& friendIds) = 0;
    virtual void OnUserRewards(std::deque<Reward>& rewards) = 0;
    virtual void OnRewardsInfo(std::deque<Reward>& rewards) = 0;
    virtual void OnLeaderboardId(const std::string& leaderboardId) = 0;
    // The kind is a RequestKind. One failed request gives one call, and no other callback follows
    // for it.
    virtual void OnRequestFailed(std::int32_t kind, const std::string& text) = 0;
};

class ILeaderboardClient {
public:
    virtual void Init(const std::string& appId, const std::string& secret, const std::string& userId,
                      const std::string& serverUrl) = 0;
    virtual void SetListener(std::weak_ptr<ILeaderboardListener> listener) = 0;
    // Handles at most one answer per call, so it has to be called regularly; three finished
    // requests need three calls.
    virtual void Update() = 0;
    virtual void UpdateUser(const UserInfo& user, const std::list<std::string>& addFriends,
                            const std::list<std::string>& deleteFriends) = 0;
    virtual void UpdateUserScore(const std::string& scoreType, double score) = 0;
    virtual void RequestUserScore(const std::string& tournamentType, std::uint64_t tournamentTimestamp, bool friends) = 0;
    virtual void RequestLeaderboard(const std::string& tournamentType, std::uint64_t tournamentTimestamp, bool friends,
                                    std::int32_t limit, std::int32_t offset,
                                    const std::list<std::string>& progressFields) = 0;
    virtual void RequestLeaderboardId(const std::string& tournamentType, std::uint64_t tournamentTimestamp) = 0;
    virtual void RequestPlayingFriends() = 0;
    virtual void RequestUserRewards() = 0;
    // The ids are sent as one comma-separated value, so 4 and 9 become "4,9".
    virtual void MarkRewardsReceived(const std::deque<std::uint64_t>& rewardIds) = 0;
    // Extra parameters with an empty value are left out of the request.
    virtual void RequestRewardsInfo(const std::string& tournamentType, std::uint64_t tournamentTimestamp,
                                    const std::map<std::string, std::string>& extraParameters) = 0;

protected:
    // Clients are owned as the concrete class, never deleted through this interface.
    ~ILeaderboardClient() = default;
};

// Requests are queued as they are made, and Update takes them from the front. Nothing here locks,
// so calls from several threads need a lock around them.
class Service final : public ILeaderboardClient {
public:
    Service() = default;

    void Init(const std::string& appId, const std::string& secret, const std::string& userId,
              const std::string& serverUrl) override;
    // The listener is held weakly and its owner must keep it alive. While there is none, answers
    // wait in the queue.
    void SetListener(std::weak_ptr<ILeaderboardListener> listener) override;
    void Update() override;
    void UpdateUser(const UserInfo& user, const std::list<std::string>& addFriends,
                    const std::list<std::string>& deleteFriends) override;
    void UpdateUserScore(const std::string& scoreType, double score) override;
    void RequestUserScore(const std::string& tournamentType, std::uint64_t tournamentTimestamp, bool friends) override;
    void RequestLeaderboard(const std::string& tournamentType, std::uint64_t tournamentTimestamp, bool friends,
                            std::int32_t limit, std::int32_t offset,
                            const std::list<std::string>& progressFields) override;
    void RequestLeaderboardId(const std::string& tournamentType, std::uint64_t tournamentTimestamp) override;
    void RequestPlayingFriends() override;
    void RequestUserRewards() override;
    void MarkRewardsReceived(const std::deque<std::uint64_t>& rewardIds) override;
    void RequestRewardsInfo(const std::string& tournamentType, std::uint64_t tournamentTimestamp,
                            const std::map<std::string, std::string>& extraParameters) override;

    // MD5 (lower-case hex) of the query's values in byte-wise key order, then the secret.
    static std::string CalculateHash(const netlib::converters::HttpGetQuery& query, const std::string& secret);

private:
    struct PendingRequest {
        std::int32_t kind;
        std::shared_ptr<netlib::IHttpOperation> operation;  // empty: the client had no session
    };

    // Gives the parameters that every request shares: the action, the application id and the user
    // id.
    netlib::converters::HttpGetQuery StartQuery(const char* action) const;
    // Adds the hash to the caller's query, so each other parameter must be set beforehand.
    void Send(std::int32_t kind, netlib::converters::HttpGetQuery& query);
    // Returns true with the payload filled, or false after it has already told the listener of the
    // failure. The caller must not report it again.
    bool ParseResponse(std::int32_t kind, netlib::IHttpOperation& operation, ILeaderboardListener& listener,
                       netlib::converters::JsonObject& payload);
    // Expects a payload that ParseResponse has accepted.
    void Deliver(std::int32_t kind, const netlib::converters::JsonObject& payload, ILeaderboardListener& listener);

    std::string m_ServerUrl;
    std::string m_AppId;
    std::string m_Secret;
    std::string m_UserId;
    // Empty until Init finds a session manager; requests made before then are queued as failures.
    std::shared_ptr<netlib::IHttpSession> m_HttpSession;
    std::weak_ptr<ILeaderboardListener> m_Listener;
    // Oldest request first. An unfinished one at the front holds back those behind it, even if
    // they are done.
    std::list<PendingRequest> m_PendingRequests;
};

}  // namespace leaderboard
