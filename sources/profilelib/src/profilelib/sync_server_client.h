// Keeps packages of a player's saved data in step with the profile service: "get_save"
// fetches them, "update" stores one with the save version last seen; requests run one at a
// time in queue order, driven by Update or WaitForRequest.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "kosu/filesystem/path.h"
#include "netlib/http.h"
#include "netlib/http_get_query.h"
#include "netlib/json.h"

namespace profilelib {

// Names one package. Its text form is both the member name in the exchanged JSON and the key of
// the stored versions: "main" with platform "ios" gives "main_platform_ios", so changing the
// format orphans existing entries.
struct PackageKey {
    std::string name;
    std::string platform;
    std::string device;
    // name, then "_platform_" + platform and "_device_" + device where given.
    std::string ToString() const;
};

enum SyncRequestKind : std::int32_t { kUpdateRequest = 0, kGetSaveRequest = 1 };

enum SyncError : std::int32_t {
    kTimeoutError = 0,
    kResponseError = 1,
    kStatusError = 2,
    kConnectionError = 3,
    kSessionError = 4,
    kPackageNotFoundError = 5,
};

// A request calls OnRequestStarted, then GetSaveData if it is an update, and ends with exactly one
// of OnSaveData, OnRequestDone or OnRequestFailed. The calls are made inside Update or
// WaitForRequest, on the thread that runs them.
class ISyncListener {
public:
    virtual ~ISyncListener() = default;
    virtual void OnRequestStarted(const PackageKey& key, std::int32_t kind) = 0;
    // Asked when the request is sent, not when it is queued, so it supplies the data of that
    // moment.
    virtual netlib::converters::JsonObject GetSaveData(const PackageKey& key) = 0;
    // The client passes an empty object as local; the listener has its own data to compare with.
    virtual void OnSaveData(const PackageKey& key, const netlib::converters::JsonObject& local,
                            const netlib::converters::JsonObject& server) = 0;
    virtual void OnRequestDone(const PackageKey& key, std::int32_t kind) = 0;
    virtual void OnRequestFailed(const PackageKey& key, std::int32_t kind, std::int32_t error, const std::string& text) = 0;
};

class ISyncServerClient {
public:
    virtual ~ISyncServerClient() = default;
    virtual bool Init(const std::string& serverUrl, const kosu::filesystem::Path& configFile) = 0;
    virtual void SetSecret(const std::string& secret) = 0;
    virtual void SetAppId(const std::string& appId) = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    // The listener is kept as a plain pointer and must live until its request has ended; null is
    // accepted. The timeout is the HTTP request's own.
    virtual void UpdateSave(const PackageKey& key, ISyncListener* listener, const std::int64_t& timeout) = 0;
    // With force the data is delivered even if its version is already known.
    virtual void GetSave(const PackageKey& key, ISyncListener* listener, bool force, const std::int64_t& timeout) = 0;
    // Returns whether requests remain in the queue, not whether the one waited for succeeded.
    virtual bool WaitForRequest(const std::int64_t& timeout) = 0;
    virtual void Update() = 0;
};

class SyncServerClient final : public ISyncServerClient, public std::enable_shared_from_this<SyncServerClient> {
public:
    SyncServerClient() = default;

    bool Init(const std::string& serverUrl, const kosu::filesystem::Path& configFile) override;
    void SetSecret(const std::string& secret) override { m_Secret = secret; }
    void SetAppId(const std::string& appId) override;
    void SetUserId(const std::string& userId) override;
    void UpdateSave(const PackageKey& key, ISyncListener* listener, const std::int64_t& timeout) override;
    void GetSave(const PackageKey& key, ISyncListener* listener, bool force, const std::int64_t& timeout) override;
    bool WaitForRequest(const std::int64_t& timeout) override;
    void Update() override;

    std::uint64_t GetVersion() const { return m_Version; }
    // The config file's member that holds the save version of the current app and user.
    std::string VersionMemberName() const { return "version_" + m_AppId + "_" + m_UserId; }

private:
    struct SyncRequest {
        std::int32_t kind = kUpdateRequest;
        PackageKey key;
        ISyncListener* listener = nullptr;
        bool force = false;
        std::int64_t timeout = 0;
        // Null until the request is sent, which is how Update tells a waiting request from a
        // running one.
        std::shared_ptr<netlib::IHttpOperation> operation;
    };

    void LoadVersions();
    void SaveVersions(std::uint64_t version);
    std::string CalculateHash(const netlib::converters::HttpGetQuery& query) const;
    void SendFrontRequest();
    void ProcessFrontRequest();
    bool ParseResponse(const SyncRequest& request, netlib::converters::JsonObject& reply);
    void HandleGetSaveReply(const SyncRequest& request, const netlib::converters::JsonObject& reply);
    void HandleUpdateReply(const SyncRequest& request, const netlib::converters::JsonObject& reply);
    void Fail(const SyncRequest& request, std::int32_t error, const std::string& text);

    std::shared_ptr<netlib::IHttpSession> m_HttpSession;
    kosu::filesystem::Path m_ConfigPath;
    std::string m_AppId;
    std::string m_UserId;
    std::string m_Secret;
    std::string m_ServerUrl;
    // The version saved last, whichever package it came with; updates send it along.
    std::uint64_t m_Version = 0;
    // Only the front request can be in flight.
    std::deque<SyncRequest> m_Requests;
    // The "data" member of the latest get_save reply whose status was 0.
    netlib::converters::JsonObject m_LastData;
    // Keyed by PackageKey::ToString(); lets an unforced GetSave recognise data that has not
    // changed.
    std::map<std::string, std::uint64_t> m_PackageVersions;
};

}  // namespace profilelib
