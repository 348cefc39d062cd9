/*
 * Runs a queue of save requests against an HTTP service and remembers the versions it reports in a
 * JSON config file. Update sends the front request, and a later call, or the same one if the reply
 * is already there, takes it off the queue and hands the reply to the listener; WaitForRequest
 * does the same with a blocking wait between. Replies pass through ParseResponse, which sorts out
 * transport failures, and then through a handler for their kind. Versions are loaded again
 * whenever the config file, app or user changes, and written back whenever the service reports one
 * to keep. The queue has no lock, so calls must come from one thread at a time.
 */
#include "profilelib/sync_server_client.h"

#include <algorithm>
#include <vector>

#include "kosu/diag/logger.h"
#include "kosu/entry.h"
#include "kosu/filesystem/file_manager.h"
#include "netlib/network_data.h"
#include "netlib/session_manager.h"

namespace profilelib {

using kosu::filesystem::FileManager;
using kosu::filesystem::Path;
using netlib::converters::HttpGetQuery;
using netlib::converters::JsonObject;

namespace {
using U64 = unsigned long long;

// Null when the platform entry does not exist; callers test for it.
std::shared_ptr<FileManager<1>> Files() {
    std::shared_ptr<kosu::Entry> entry = kosu::GetKosu();
    return entry ? entry->GetFileManager() : nullptr;
}

// The whole file parsed as a JSON object; an empty object when it is missing or unreadable.
JsonObject ReadJsonFile(FileManager<1>& files, const Path& path) {
    std::shared_ptr<kosu::filesystem::File> file = files.Open(path, kosu::filesystem::READ);
    if (!file) return JsonObject();
    std::uint64_t size = file->GetSize();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    // An empty file is not read at all and ends as an empty object below.
    std::int64_t read = size ? file->Read(bytes.data(), size) : 0;
    file->Close();
    if (read <= 0) return JsonObject();
    // Uses the number of bytes actually read, so a short read does not feed the zero-filled rest
    // of the buffer to the parser.
    return JsonObject(netlib::NetworkData(bytes.data(), static_cast<unsigned>(read)));
}
}  // namespace

std::string PackageKey::ToString() const {
    std::string text = name;
    if (!platform.empty()) text += "_platform_" + platform;
    if (!device.empty()) text += "_device_" + device;
    return text;
}

bool SyncServerClient::Init(const std::string& serverUrl, const Path& configFile) {
    std::shared_ptr<FileManager<1>> files = Files();
    std::shared_ptr<kosu::Entry> entry = kosu::GetKosu();
    std::shared_ptr<netlib::ISessionManager> manager = entry ? entry->GetSessionManager() : nullptr;
    entry.reset();
    if (!files || !manager) {
        KOSU_LOG(kosu::diag::LL_ERROR, "profilelib::SyncServerClient::Init") << "The platform entry is not created";
        return false;
    }
    Path folder = configFile.GetParent();
    // The folder is made here because SaveVersions creates files in it later and tells nobody when
    // that fails.
    if (!files->IsExists(folder) && !files->CreateDirs(folder)) {
        KOSU_LOG(kosu::diag::LL_ERROR, "profilelib::SyncServerClient::Init") << "Can't create directory for config file";
        return false;
    }
    // Members are set only after all checks, so a failed Init leaves the client as it was.
    m_ConfigPath = configFile;
    // A transfer worker of its own: the key is this client's address.
    m_HttpSession = manager->CreateHttpSession("profilelib", reinterpret_cast<netlib::PoolKey>(this));
    m_ServerUrl = serverUrl;
    // LoadVersions resets m_Version but only adds to this map, so entries of the previous file
    // have to go first.
    m_PackageVersions.clear();
    LoadVersions();
    return true;
}

// May come before or after Init. Before it the config path is empty and the version stays 0; Init
// then loads with the ids set so far.
void SyncServerClient::SetAppId(const std::string& appId) {
    m_AppId = appId;
    m_PackageVersions.clear();
    LoadVersions();
}

void SyncServerClient::SetUserId(const std::string& userId) {
    m_UserId = userId;
    m_PackageVersions.clear();
    LoadVersions();
}

// Every early return leaves the version at 0, the state of a client that has seen no save yet.
void SyncServerClient::LoadVersions() {
    m_Version = 0;
    std::shared_ptr<FileManager<1>> files = Files();
    if (!files || m_ConfigPath.IsEmpty() || !files->IsExists(m_ConfigPath)) return;
    JsonObject config = ReadJsonFile(*files, m_ConfigPath);
    std::string member = VersionMemberName();
    // Without a version for the current app and user, the package versions in the file are not
    // taken either.
    if (config.IsEmpty() || !config.HasValue(member.c_str())) return;
    if (config.HasValue("packages_versions")) {
        JsonObject packages = config.GetValue<JsonObject>("packages_versions");
        for (const std::string& name : packages.GetKeys())
            m_PackageVersions[name] = packages.GetValue<U64>(name.c_str());
    }
    m_Version = config.GetValue<U64>(member.c_str());
}

void SyncServerClient::SaveVersions(std::uint64_t version) {
    // Set before any file access, so the new version holds for this run even if it cannot be
    // written.
    m_Version = version;
    std::shared_ptr<FileManager<1>> files = Files();
    if (!files || m_ConfigPath.IsEmpty()) return;
    // The file is read again and changed in place, so the version members of other apps and users
    // survive.
    JsonObject config = ReadJsonFile(*files, m_ConfigPath);
    // Valid JSON need not be an object; an array or a number is replaced, as members cannot be set
    // on it.
    if (config.GetJsonValue().type() != netlib::Json::objectValue) config = JsonObject();
    config.SetValue(VersionMemberName().c_str(), static_cast<U64>(m_Version));
    JsonObject packages;
    for (const auto& [name, packageVersion] : m_PackageVersions)
        packages.SetValue(name.c_str(), static_cast<U64>(packageVersion));
    config.SetValue("packages_versions", packages);

    // Written beside the file and renamed over it: a failed write never leaves half a file.
    netlib::NetworkData text = config.ToNetworkData();
    Path temporary = m_ConfigPath.Concat(".tmp");
    bool written = false;
    if (std::shared_ptr<kosu::filesystem::File> file =
            files->Open(temporary, kosu::filesystem::WRITE | kosu::filesystem::CREATE)) {
        // A partial write counts as a failure, as on a full disk.
        written = file->Write(text.GetData(), text.GetSize()) == static_cast<std::int64_t>(text.GetSize());
        file->Close();
    }
    // On failure the temporary file is removed and the old config stays in force.
    if (!written || !files->MoveFile(temporary, m_ConfigPath)) files->DeleteFile(temporary);
}

// Digests the values in alphabetical order of their keys, followed by the secret; the keys
// themselves are not included. For an update with appid 7, uid 42 and version 3 the input is
// "update7423" and then the secret. Sorting makes the result independent of the order in which the
// query was filled, and a new query member changes it.
std::string SyncServerClient::CalculateHash(const HttpGetQuery& query) const {
    std::vector<std::string> keys(query.GetKeys().begin(), query.GetKeys().end());
    std::sort(keys.begin(), keys.end());
    netlib::NetworkData context;
    context.Allocate(netlib::GetMd5ContextSize());
    netlib::Md5Init(context.GetMutableData());
    for (const std::string& key : keys) {
        // Entries that are not plain values have no single string to digest and are passed over.
        if (query.GetValueType(key.c_str()) != HttpGetQuery::VALUE_TYPE) continue;
        std::string value = query.GetValue(key.c_str());
        netlib::Md5Update(context.GetMutableData(), value.data(), static_cast<unsigned>(value.size()));
    }
    netlib::Md5Update(context.GetMutableData(), m_Secret.data(), static_cast<unsigned>(m_Secret.size()));
    return context.Md5Final().ToHexString();
}

// Only queues the request. Nothing is sent before Update or WaitForRequest runs, and equal
// requests are not merged.
void SyncServerClient::UpdateSave(const PackageKey& key, ISyncListener* listener, const std::int64_t& timeout) {
    SyncRequest request;
    request.kind = kUpdateRequest;
    request.key = key;
    request.listener = listener;
    request.timeout = timeout;
    m_Requests.push_back(std::move(request));
}

void SyncServerClient::GetSave(const PackageKey& key, ISyncListener* listener, bool force, const std::int64_t& timeout) {
    SyncRequest request;
    request.kind = kGetSaveRequest;
    request.key = key;
    request.listener = listener;
    request.force = force;
    request.timeout = timeout;
    m_Requests.push_back(std::move(request));
}

// Meant to be called regularly. One call finishes at most one request, and the next in line is
// sent by a later call.
void SyncServerClient::Update() {
    if (m_Requests.empty()) return;
    if (!m_Requests.front().operation) SendFrontRequest();
    // Tested afresh, because SendFrontRequest may have removed a failed request, leaving the queue
    // empty or an unsent request at the front.
    if (!m_Requests.empty() && m_Requests.front().operation && m_Requests.front().operation->IsFinished())
        ProcessFrontRequest();
}

// The first Update sends the front request if needed, and the second handles its outcome. Calling
// this until it returns false works through the queue.
bool SyncServerClient::WaitForRequest(const std::int64_t& timeout) {
    if (m_Requests.empty()) return false;
    Update();
    if (!m_Requests.empty() && m_Requests.front().operation) {
        // A second reference keeps the operation alive during the wait, independently of the queue
        // entry.
        std::shared_ptr<netlib::IHttpOperation> operation = m_Requests.front().operation;
        // When the time runs out the operation is cancelled, so the request can end instead of
        // blocking those behind it.
        if (!operation->Wait(timeout)) operation->Cancel();
    }
    Update();
    return !m_Requests.empty();
}

void SyncServerClient::SendFrontRequest() {
    // The reference survives a listener that queues another request in its callback: push_back on
    // a std::deque does not move existing elements.
    SyncRequest& request = m_Requests.front();
    if (request.listener) request.listener->OnRequestStarted(request.key, request.kind);
    netlib::HttpRequestParameters parameters;
    parameters.m_Url = m_ServerUrl;
    parameters.m_Timeout = request.timeout;
    HttpGetQuery query;
    if (request.kind == kUpdateRequest) {
        query["action"] = "update";
        query["appid"] = m_AppId;
        query["uid"] = m_UserId;
        query["version"] = std::to_string(m_Version);
        // The right side of an assignment is evaluated first, so the digest covers the four
        // members above and not itself. Anything that should be covered has to be set before this
        // line.
        query["hash"] = CalculateHash(query);
        JsonObject data = request.listener ? request.listener->GetSaveData(request.key) : JsonObject();
        JsonObject package;
        package.SetValue(request.key.ToString().c_str(), data);
        JsonObject body;
        // The body has the form {"$set": {"main_platform_ios": {...}}}. Without a listener the
        // package is an empty object.
        body.SetValue("$set", package);
        parameters.m_Method = netlib::kHttpPost;
        parameters.m_PostData = body.ToNetworkData();
    } else {
        query["action"] = "get_save";
        query["appid"] = m_AppId;
        query["uid"] = m_UserId;
        query["hash"] = CalculateHash(query);
    }
    parameters.m_QueryData = query.ToNetworkData();
    if (!m_HttpSession) {
        // Never initialised: the request cannot be sent and ends as a session error.
        KOSU_LOG(kosu::diag::LL_ERROR, "profilelib::SyncServerClient::SendFrontRequest") << "Request before Init";
        // Moved out and popped before the callback, so a listener that queues a new request finds
        // the queue in order and the failed one gone.
        SyncRequest failed = std::move(request);
        m_Requests.pop_front();
        Fail(failed, kSessionError, "Internal session error.");
        return;
    }
    // From here on the request counts as sent; Update notices its end by asking IsFinished.
    request.operation = m_HttpSession->CreateOperation(parameters, nullptr);
}

void SyncServerClient::Fail(const SyncRequest& request, std::int32_t error, const std::string& text) {
    if (request.listener) request.listener->OnRequestFailed(request.key, request.kind, error, text);
}

void SyncServerClient::ProcessFrontRequest() {
    // Taken off the queue before any listener is called, so a callback can queue further requests,
    // and the request ends whatever the reply holds.
    SyncRequest request = std::move(m_Requests.front());
    m_Requests.pop_front();
    JsonObject reply;
    if (!ParseResponse(request, reply)) return;
    if (request.kind == kGetSaveRequest)
        HandleGetSaveReply(request, reply);
    else
        HandleUpdateReply(request, reply);
}

// Returns true with the "Response" object in reply; otherwise it has already told the listener of
// the failure, and the caller must not report again.
bool SyncServerClient::ParseResponse(const SyncRequest& request, JsonObject& reply) {
    netlib::HttpResponse response = request.operation->GetResponse();
    JsonObject document(response.m_Body);
    // Looked at before the HTTP status: a body with this object is accepted even with an error
    // code, and its own "status" then decides.
    if (document.GetValueType("Response") == netlib::converters::kJsonObject) {
        reply = document.GetValue<JsonObject>("Response");
        return true;
    }
    std::int32_t error = request.operation->GetError();
    // The HTTP status is judged before the transport error. A 200 without the object and a 404 are
    // both response errors; status 0 with a timeout becomes kTimeoutError; a 302 without a
    // transport error falls through to kSessionError.
    if (response.m_StatusCode == 200) {
        Fail(request, kResponseError, "'Response' element not found");
    } else if (response.m_StatusCode >= 400) {
        Fail(request, kResponseError,
             "Response error code: " + std::to_string(error) + ". " + "HTTP response code is >= 400. It is: " +
                 std::to_string(response.m_StatusCode) + ". " + "Content: " + response.m_Body.ToString());
    } else if (error == netlib::kTimeoutHttpError) {
        Fail(request, kTimeoutError, "Request timeout. Check connection.");
    } else if (error == netlib::kTransferHttpError) {
        Fail(request, kConnectionError, "Network connection problem.");
    } else {
        Fail(request, kSessionError, "Internal session error.");
    }
    return false;
}

void SyncServerClient::HandleGetSaveReply(const SyncRequest& request, const JsonObject& reply) {
    std::string keyText = request.key.ToString();
    int status = reply.GetValue<int>("status");
    // The service's own code for a missing package, reported apart from other status values.
    if (status == 501) {
        Fail(request, kPackageNotFoundError, "Package not found: " + keyText);
        return;
    }
    if (status != 0) {
        Fail(request, kStatusError, std::to_string(status));
        return;
    }
    bool hasVersion = reply.HasValue("version_info");
    std::uint64_t version = hasVersion ? reply.GetValue<JsonObject>("version_info").GetValue<U64>("version") : 0;
    m_LastData = reply.GetValue<JsonObject>("data");
    // With version 12 stored, a reply with 12 ends as done without data, while 13, or 12 with
    // force, goes on to deliver it. A reply without version information is never taken as
    // unchanged.
    if (!request.force && hasVersion && m_PackageVersions[keyText] == version) {
        if (request.listener) request.listener->OnRequestDone(request.key, request.kind);
        return;
    }
    if (hasVersion) {
        // Entered before SaveVersions, which writes the whole map to the file.
        m_PackageVersions[keyText] = version;
        SaveVersions(version);
    }
    if (m_LastData.HasValue(keyText.c_str())) {
        if (request.listener)
            request.listener->OnSaveData(request.key, JsonObject(), m_LastData.GetValue<JsonObject>(keyText.c_str()));
    } else {
        Fail(request, kPackageNotFoundError, "Package not found: " + keyText);
    }
}

// Ends in one of three ways: stored, refused because the service is ahead, or failed with the
// status as text.
void SyncServerClient::HandleUpdateReply(const SyncRequest& request, const JsonObject& reply) {
    std::string keyText = request.key.ToString();
    int status = reply.GetValue<int>("status");
    if (status == 0) {
        // A reply without version information still counts as success and leaves the stored
        // versions alone.
        if (reply.HasValue("version_info")) {
            std::uint64_t version = reply.GetValue<JsonObject>("version_info").GetValue<U64>("version");
            m_PackageVersions[keyText] = version;
            SaveVersions(version);
        }
        if (request.listener) request.listener->OnRequestDone(request.key, request.kind);
        return;
    }
    if (status == 500) {
        // The service holds a newer save: hand its package over and take its version.
        JsonObject data = reply.GetValue<JsonObject>("data");
        // An empty object when the reply does not contain this package, so the listener is called
        // either way.
        JsonObject server = data.HasValue(keyText.c_str()) ? data.GetValue<JsonObject>(keyText.c_str()) : JsonObject();
        if (request.listener) request.listener->OnSaveData(request.key, JsonObject(), server);
        // Taking the service's version lets the next update carry it. The refused update is not
        // repeated here; the listener may merge the data and queue another one.
        SaveVersions(reply.GetValue<JsonObject>("version_info").GetValue<U64>("version"));
        return;
    }
    Fail(request, kStatusError, std::to_string(status));
}

}  // namespace profilelib
