// The content lists of the content download manager: the current list (what the client has)
// and the new list (what the server offers), each with its cache file kept byte for byte as
// the server sent it. It asks the content server for the latest version and for the list,
// decides whether an update is available, and makes a new list current.
//
// Threads: the request handlers run on the network worker of its own HTTP session
// ("ContentListManager"); everything else on the pump's thread. One mutex guards the lists,
// the kept operations and the addresses; it is never held while a request is made, since
// the network library may call back under its own locks.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "downloadmgr/IDownloadManager.h"
#include "kosu/filesystem/path.h"
#include "netlib/http.h"
#include "netlib/http_session_events.h"

namespace downloadmgr {

class ItemManager;

// One file of an item as the content list gives it; named after the list's attributes.
struct FileInfo {
    kosu::filesystem::Path rel_path;  // folder relative to the install folder
    std::string url;                  // its last component is the file name
    std::string hash;                 // SHA-1, lower-case hexadecimal
    std::uint32_t downloaded = 0;     // bytes so far; 0 in a parsed list
    std::uint32_t size = 0;           // bytes
    std::string attr;                 // handed back when the file is installed; may be empty
};

struct ContentInfo {
    std::string contentVersion;
    std::string minClient;  // stored, never compared
    std::string userData;
    std::map<std::string, std::list<FileInfo>> items;  // item id -> files in list order

    void Clear();
};

class ContentManager : public netlib::IHttpEventsHandler {
public:
    // Opens the session "ContentListManager" on a network worker keyed by this object.
    explicit ContentManager(ItemManager& owner);
    ~ContentManager() override;
    ContentManager(const ContentManager&) = delete;
    ContentManager& operator=(const ContentManager&) = delete;

    // Builds the addresses; loads the cached lists or requests the current one.
    void Init();
    void RequestContentVersion();
    void RequestNewContentList();
    bool LoadNewContentCache(bool silent);
    // The new list becomes current; false (and nothing changes) without a cached new list.
    bool ApplyNewContent();
    // Reacts to the current-list and new-list events taken by the pump; always true.
    bool HandleEvent(const EventInfo& event);
    void OnHttpSessionEvent(const std::shared_ptr<netlib::IHttpOperation>& operation,
                            netlib::IHttpSession* session) override;
    void Reset();

    bool IsLoaded() const;
    bool IsItemAvailable(const std::string& itemId, bool fromNewList) const;
    std::uint64_t GetItemSize(const std::string& itemId) const;
    // rel_path joined with the url's file name, per file in list order.
    std::list<kosu::filesystem::Path> GetItemFiles(const std::string& itemId, bool fromNewList) const;
    const ContentInfo& GetContent() const { return m_Content; }
    const ContentInfo& GetNewContent() const { return m_NewContent; }
    const std::string& GetVersionUrl() const { return m_VersionUrl; }
    const std::string& GetListUrl() const { return m_ListUrl; }
    const std::shared_ptr<netlib::IHttpSession>& GetSession() const { return m_Session; }

    // False for a list the reader can't take, or one with a path that would leave the
    // install folder; what was stored before the failure stays in the target.
    static bool ParseContentList(const void* data, std::size_t length, ContentInfo& target);
    // The "value" of the root "version"; empty when absent or unparsable.
    static std::string ParseContentVersion(const void* data, std::size_t length);

    // The version request's total time limit in 100-ns ticks (tests shorten it).
    void SetVersionTimeout(std::int64_t ticks) { m_VersionTimeout = ticks; }

private:
    enum class Kind { List, NewList, Version };

    bool LoadContentCache();
    void Start(Kind kind);
    std::shared_ptr<netlib::IHttpOperation>& Kept(Kind kind);
    void Dispatch(Kind kind, const std::shared_ptr<netlib::IHttpOperation>& operation);
    void RequestContentList();
    std::shared_ptr<netlib::IHttpOperation> Request(const std::string& url, std::int64_t timeout);
    void OnContentListDownloaded(const std::shared_ptr<netlib::IHttpOperation>& operation);
    void OnContentVersionDownloaded(const std::shared_ptr<netlib::IHttpOperation>& operation);
    void OnNewContentListDownloaded(const std::shared_ptr<netlib::IHttpOperation>& operation);
    // Writes the answer's body to a cache file; false when it was not written in full.
    bool StoreBody(const kosu::filesystem::Path& path, const netlib::HttpResponse& response);
    kosu::filesystem::Path CurrentCachePath() const;
    kosu::filesystem::Path NewCachePath() const;
    void Post(int code, const std::string& contentVersion = std::string());

    std::shared_ptr<netlib::IHttpSession> m_Session;
    std::unique_ptr<netlib::HttpSessionEventWrapper> m_SessionEvents;
    ItemManager& m_Owner;
    std::shared_ptr<netlib::IHttpOperation> m_ContentListOperation;
    std::shared_ptr<netlib::IHttpOperation> m_NewContentListOperation;
    std::shared_ptr<netlib::IHttpOperation> m_ContentVersionOperation;
    std::string m_VersionUrl;
    std::string m_ListUrl;
    bool m_Loaded = false;
    ContentInfo m_Content;
    ContentInfo m_NewContent;
    std::int64_t m_VersionTimeout = 300000000;
    // Finished operations not kept yet, while a request is starting.
    std::list<std::shared_ptr<netlib::IHttpOperation>> m_Early;
    int m_Starting = 0;
    mutable std::recursive_mutex m_Mutex;
};

}  // namespace downloadmgr
