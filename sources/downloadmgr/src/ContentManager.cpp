/*
 * Keeps the list of downloadable items: it reads the current list from a cache file, asks the
 * server for the latest version and fetches the new list when the two differ. Requests go out
 * through Start; answers come in through OnHttpSessionEvent, are matched to a kept operation and
 * passed on by Dispatch. The list handlers only store the body and post an event to the owner;
 * parsing follows in HandleEvent when it is given that event. Init has to run before any request,
 * since it builds the urls. The recursive mutex is held whenever either list or a kept operation
 * is changed after construction.
 */
#include "downloadmgr/ContentManager.h"

#include <algorithm>

#include <pugixml.hpp>

#include "downloadmgr/ItemManager.h"
#include "downloadmgr/Services.h"
#include "kosu/diag/logger.h"
#include "kosu/entry.h"
#include "netlib/session_manager.h"

namespace downloadmgr {

using namespace kosu::diag;
using kosu::filesystem::Path;

namespace {

const char* const kContentCache = "contentCache.xml";
// A new list waits under its own name, in the download folder, until ApplyNewContent moves it over
// the current one.
const char* const kNewContentCache = "contentCache_tmp.xml";

// The url's last component, after a slash or a backslash.
std::string FileNameOf(const std::string& url) {
    std::size_t slash = url.find_last_of("/\\");
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// A list's paths name places under the install folder: no absolute folder, drive, root or
// ".." piece, and a real file name.
bool IsConfinedFile(const std::string& relPath, const std::string& url) {
    // An empty rel_path stands for the install folder itself. A url that ends in a slash gives an
    // empty name and is refused.
    if (!relPath.empty() && !kosu::filesystem::IsConfinedRelativePath(Path(relPath))) return false;
    std::string name = FileNameOf(url);
    return !name.empty() && name != "." && name != "..";
}

pugi::xml_parse_result Parse(pugi::xml_document& document, const void* data, std::size_t length) {
    return document.load_buffer(data, length, pugi::parse_default, pugi::encoding_auto);
}

}  // namespace

void ContentInfo::Clear() {
    contentVersion.clear();
    minClient.clear();
    userData.clear();
    items.clear();
}

// Without a session manager the object still exists but has no m_SessionEvents; Request then logs
// an error and returns null, and no answer follows.
ContentManager::ContentManager(ItemManager& owner) : m_Owner(owner) {
    std::shared_ptr<netlib::ISessionManager> manager;
    if (std::shared_ptr<kosu::Entry> entry = kosu::GetKosu()) manager = entry->GetSessionManager();
    if (!manager) {
        KOSU_LOG(LL_ERROR, "downloadmgr::ContentManager::ContentManager") << "No session manager";
        return;
    }
    m_Session = manager->CreateHttpSession("ContentListManager", reinterpret_cast<netlib::PoolKey>(this));
    m_SessionEvents = std::make_unique<netlib::HttpSessionEventWrapper>(m_Session);
    m_SessionEvents->AddEventHandler(this, false);
}

ContentManager::~ContentManager() {
    // Waits for a handler that is running; later answers reach nobody.
    if (m_SessionEvents) m_SessionEvents->RemoveEventHandler(this);
    m_SessionEvents.reset();
    // Cancelled only now, with the handler gone, so that an answer caused by the cancelling cannot
    // enter an object that is being destroyed.
    for (auto* operation : {&m_ContentListOperation, &m_NewContentListOperation, &m_ContentVersionOperation})
        if (*operation) (*operation)->Cancel();
}

Path ContentManager::CurrentCachePath() const { return m_Owner.GetFolders().cacheFolder.Join(kContentCache); }

Path ContentManager::NewCachePath() const { return m_Owner.GetFolders().downloadFolder.Join(kNewContentCache); }

void ContentManager::Post(int code, const std::string& contentVersion) {
    m_Owner.PostEvent(EventInfo{code, contentVersion, {}, {}});
}

void ContentManager::Init() {
    bool loaded = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        const ClientInfo& client = m_Owner.GetClientInfo();
        // For a client "app" with locale "en" and version "1.0", the version url ends in
        // "/XML/MaxContentVersion_app_en_1.0.xml" and the list url in
        // "/XML/ContentUpdate_app_en_1.0.xml".
        std::string suffix = client.clientName + "_" + client.clientLocale + "_" + client.clientVersion + ".xml";
        m_VersionUrl = m_Owner.GetUrl() + "/XML/MaxContentVersion_" + suffix;
        m_ListUrl = m_Owner.GetUrl() + "/XML/ContentUpdate_" + suffix;
        loaded = m_Loaded = LoadContentCache();
        // Picks up a list that was downloaded earlier but not applied. Finding none is normal
        // here, hence the silent load.
        if (loaded) LoadNewContentCache(true);
    }
    // This waits for the lock to end. The mutex is recursive, so a lock held here would stay held
    // right through the request that Start makes.
    if (!loaded) RequestContentList();
}

bool ContentManager::LoadContentCache() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto files = GetFileManager();
    Path path = CurrentCachePath();
    if (!files->IsExists(path)) {
        Post(ERROR_LOAD_CONTENT_LIST_CACHE);
        m_Content.Clear();
        return false;
    }
    std::vector<unsigned char> bytes = files->ReadFile(path);
    if (ParseContentList(bytes.data(), bytes.size(), m_Content)) {
        Post(MESSAGE_CUR_CONTENT_LIST_LOADED);
        return true;
    }
    m_Content.Clear();
    files->DeleteFile(path);
    Post(ERROR_LOAD_CONTENT_LIST_CACHE);
    return false;
}

bool ContentManager::LoadNewContentCache(bool silent) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto files = GetFileManager();
    Path path = NewCachePath();
    if (!files->IsExists(path)) {
        m_NewContent.Clear();
        if (!silent) Post(ERROR_PARSE_CONTENT_LIST);
        return false;
    }
    // Parsing can overwrite the version and still fail further down, so the old one is saved and
    // put back when the list turns out to be broken.
    std::string version = m_NewContent.contentVersion;
    std::vector<unsigned char> bytes = files->ReadFile(path);
    if (ParseContentList(bytes.data(), bytes.size(), m_NewContent)) return true;
    m_NewContent.Clear();
    m_NewContent.contentVersion = version;
    if (!silent) Post(ERROR_PARSE_CONTENT_LIST);
    files->DeleteFile(path);
    return false;
}

// Fills target while reading, so a false return may leave it half filled; both callers clear it
// then. A single bad file entry rejects the whole list.
bool ContentManager::ParseContentList(const void* data, std::size_t length, ContentInfo& target) {
    pugi::xml_document document;
    if (!Parse(document, data, length)) return false;
    pugi::xml_node root = document.child("downloadable_content");
    if (!root) return false;
    pugi::xml_attribute version = root.attribute("version");
    pugi::xml_attribute minClient = root.attribute("min_client");
    pugi::xml_attribute userData = root.attribute("user_data");
    if (!version || !minClient || !userData) return false;
    target.contentVersion = version.value();
    target.minClient = minClient.value();
    target.userData = userData.value();
    for (pugi::xml_node item : root.children("item")) {
        pugi::xml_attribute id = item.attribute("id");
        if (!id) return false;
        std::list<FileInfo> files;
        for (pugi::xml_node file : item.children("file")) {
            pugi::xml_attribute relPath = file.attribute("rel_path");
            pugi::xml_attribute url = file.attribute("url");
            pugi::xml_attribute hash = file.attribute("hash");
            pugi::xml_attribute size = file.attribute("size");
            if (!relPath || !url || !hash || !size) return false;
            if (!IsConfinedFile(relPath.value(), url.value())) {
                KOSU_LOG(LL_ERROR, "downloadmgr::ContentManager::ParseContentList")
                    .Write("File outside the install folder")
                    .Group("rel_path", std::string(relPath.value()))
                    .Group("url", std::string(url.value()));
                return false;
            }
            FileInfo info;
            info.rel_path = Path(relPath.value());
            info.url = url.value();
            info.hash = hash.value();
            info.size = size.as_uint();
            // This attribute is optional: pugixml gives an empty text for a missing one.
            info.attr = file.attribute("attr").value();
            files.push_back(std::move(info));
        }
        target.items.emplace(id.value(), std::move(files));
    }
    return true;
}

// A missing element or attribute yields an empty text, just as unreadable XML does, and the caller
// takes empty as failure.
std::string ContentManager::ParseContentVersion(const void* data, std::size_t length) {
    pugi::xml_document document;
    if (!Parse(document, data, length)) return {};
    return document.child("version").attribute("value").value();
}

std::shared_ptr<netlib::IHttpOperation> ContentManager::Request(const std::string& url, std::int64_t timeout) {
    if (!m_SessionEvents) {
        KOSU_LOG(LL_ERROR, "downloadmgr::ContentManager::Request").Write("No session for") << url;
        return nullptr;
    }
    netlib::HttpRequestParameters parameters;
    parameters.m_Method = netlib::kHttpGet;
    parameters.m_Url = url;
    parameters.m_Timeout = timeout;
    return m_SessionEvents->CreateOperation(parameters);
}

// The network library may call back under its own locks, so no request is made while the
// mutex is held. An answer that arrives before its operation is kept waits in m_Early.
void ContentManager::Start(Kind kind) {
    std::string url;
    std::int64_t timeout = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        url = kind == Kind::Version ? m_VersionUrl : m_ListUrl;
        timeout = kind == Kind::Version ? m_VersionTimeout : 0;
        // Counts the requests that are between the two locked parts. While it is above 0, an
        // answer that matches no kept operation is saved, as it may belong to one of them.
        ++m_Starting;
    }
    std::shared_ptr<netlib::IHttpOperation> operation = Request(url, timeout);
    bool early = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // From here on OnHttpSessionEvent can match the answer. The new operation takes the place
        // of the last one of its kind, whose late answer then no longer counts.
        Kept(kind) = operation;
        auto it = std::find(m_Early.begin(), m_Early.end(), operation);
        if (operation && it != m_Early.end()) {
            m_Early.erase(it);
            early = true;
        }
        // Once no request is between the two parts, whatever is left in m_Early can match nothing
        // any more.
        if (--m_Starting == 0) m_Early.clear();
    }
    if (early) Dispatch(kind, operation);
}

// Returns a reference to the member itself, so call it and use the result while holding the mutex.
std::shared_ptr<netlib::IHttpOperation>& ContentManager::Kept(Kind kind) {
    switch (kind) {
        case Kind::Version: return m_ContentVersionOperation;
        case Kind::NewList: return m_NewContentListOperation;
        default: return m_ContentListOperation;
    }
}

void ContentManager::RequestContentVersion() { Start(Kind::Version); }

void ContentManager::RequestContentList() { Start(Kind::List); }

void ContentManager::RequestNewContentList() { Start(Kind::NewList); }

void ContentManager::OnHttpSessionEvent(const std::shared_ptr<netlib::IHttpOperation>& operation, netlib::IHttpSession*) {
    if (!operation) return;
    Kind kind;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (operation == m_ContentListOperation)
            kind = Kind::List;
        else if (operation == m_ContentVersionOperation)
            kind = Kind::Version;
        else if (operation == m_NewContentListOperation)
            kind = Kind::NewList;
        else {
            // Replaced, or not kept yet by a request that is still starting.
            if (m_Starting > 0) m_Early.push_back(operation);
            return;
        }
    }
    // The mutex is free again by now, which matters because a version answer may lead straight to
    // another request.
    Dispatch(kind, operation);
}

void ContentManager::Dispatch(Kind kind, const std::shared_ptr<netlib::IHttpOperation>& operation) {
    if (kind == Kind::List)
        OnContentListDownloaded(operation);
    else if (kind == Kind::Version)
        OnContentVersionDownloaded(operation);
    else
        OnNewContentListDownloaded(operation);
}

// True only when the whole body was written and the closed file has that same size.
// OnContentListDownloaded relies on this to avoid announcing a list that was cut short.
bool ContentManager::StoreBody(const Path& path, const netlib::HttpResponse& response) {
    auto files = GetFileManager();
    std::shared_ptr<kosu::filesystem::File> file = files->Open(path, kosu::filesystem::WRITE | kosu::filesystem::CREATE);
    if (!file) return false;
    std::int64_t size = static_cast<std::int64_t>(response.m_Body.GetSize());
    std::int64_t written = file->Write(response.m_Body.GetData(), static_cast<std::uint64_t>(size));
    file->Close();
    return written == size && files->GetFileSize(path) == static_cast<std::uint64_t>(size);
}

void ContentManager::OnContentListDownloaded(const std::shared_ptr<netlib::IHttpOperation>& operation) {
    netlib::HttpResponse response = operation->GetResponse();
    // A 404 has a code of its own, for which HandleEvent starts no new download. The general
    // failure at the end does lead to another request when no cached list can be read.
    if (operation->IsSucceeded() && response.m_StatusCode == 404) {
        Post(ERROR_DOWNLOAD_CONTENT_LIST_CACHE_NOT_FOUND);
        return;
    }
    // StoreBody stands last in the chain, so a failed or empty answer does not touch the cached
    // file.
    if (operation->IsSucceeded() && response.m_StatusCode == 200 && response.m_Body.GetSize() != 0 &&
        StoreBody(CurrentCachePath(), response)) {
        Post(MESSAGE_INTERNAL_CUR_CONTENT_LIST_DOWNLOADED);
        return;
    }
    Post(ERROR_DOWNLOAD_CONTENT_LIST_CACHE);
}

void ContentManager::OnContentVersionDownloaded(const std::shared_ptr<netlib::IHttpOperation>& operation) {
    netlib::HttpResponse response = operation->GetResponse();
    if (!(operation->IsSucceeded() && response.m_StatusCode == 200 && response.m_Body.GetSize() != 0)) {
        Post(operation->GetError() == netlib::kTimeoutHttpError ? ERROR_DOWNLOAD_CONTENT_VERSION_TIMEOUT
                                                                : ERROR_DOWNLOAD_CONTENT_VERSION);
        return;
    }
    std::string version = ParseContentVersion(response.m_Body.GetData(), response.m_Body.GetSize());
    if (version.empty()) {
        Post(ERROR_PARSE_CONTENT_VERSION);
        return;
    }
    std::string current;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        current = m_Content.contentVersion;
    }
    if (current.empty()) return;
    // Any difference counts, not just a higher version: with 1.5 loaded, an answer of 1.4 also
    // fetches the new list.
    if (current != version)
        RequestNewContentList();
    else
        Post(MESSAGE_UPDATE_NOT_AVAILABLE, current);
}

void ContentManager::OnNewContentListDownloaded(const std::shared_ptr<netlib::IHttpOperation>& operation) {
    netlib::HttpResponse response = operation->GetResponse();
    if (!(operation->IsSucceeded() && response.m_StatusCode == 200 && response.m_Body.GetSize() != 0)) {
        Post(ERROR_DOWNLOAD_CONTENT_LIST);
        return;
    }
    // A cache that could not be written shows as a missing or unparsable new list (11).
    StoreBody(NewCachePath(), response);
    Post(MESSAGE_INTERNAL_NEW_CONTENT_LIST_DOWNLOADED);
}

bool ContentManager::HandleEvent(const EventInfo& event) {
    // Both codes lead to reading the cache file, so after a failed download a list stored earlier
    // can still be used. If that cannot be read either, the list is requested again.
    if (event.code == ERROR_DOWNLOAD_CONTENT_LIST_CACHE || event.code == MESSAGE_INTERNAL_CUR_CONTENT_LIST_DOWNLOADED) {
        bool loaded = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_Mutex);
            loaded = m_Loaded = LoadContentCache();
        }
        if (!loaded) RequestContentList();
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (event.code == MESSAGE_INTERNAL_NEW_CONTENT_LIST_DOWNLOADED && LoadNewContentCache(false)) {
        // Idle means that no item is installed and no download or install is running, so no such
        // work depends on the current list and it can be swapped at once.
        bool idle = m_Owner.GetListOfInstalledItems().empty() && !m_Owner.IsBusy(PROCESS_DOWNLOAD) &&
                    !m_Owner.IsBusy(PROCESS_INSTALL);
        if (m_Content.contentVersion != m_NewContent.contentVersion) {
            if (!idle) {
                // The swap is put off: m_NewContent and its file stay in place for a later
                // ApplyNewContent.
                Post(MESSAGE_UPDATE_AVAILABLE, m_NewContent.contentVersion);
                return true;
            }
            ApplyNewContent();
        } else if (idle) {
            // A list of the same version is swapped in as well, which also moves its file out of
            // the download folder. When not idle, the file stays there.
            ApplyNewContent();
        }
        Post(MESSAGE_UPDATE_NOT_AVAILABLE, m_NewContent.contentVersion);
    }
    return true;
}

// The list in memory is switched before the file is moved. False from the existence check
// therefore means that nothing changed, while false from the move means that only the file did not
// follow.
bool ContentManager::ApplyNewContent() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto files = GetFileManager();
    Path path = NewCachePath();
    if (!files->IsExists(path)) return false;
    m_Content = m_NewContent;
    m_NewContent.Clear();
    return files->MoveFile(path, CurrentCachePath());
}

// Clears only what is in memory: the two cache files stay, and requests under way go on.
void ContentManager::Reset() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Content.Clear();
    m_NewContent.Clear();
    m_Loaded = false;
}

bool ContentManager::IsLoaded() const {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Loaded;
}

bool ContentManager::IsItemAvailable(const std::string& itemId, bool fromNewList) const {
    const ContentInfo& list = fromNewList ? m_NewContent : m_Content;
    return list.items.count(itemId) != 0;
}

// Looks in the current list only. An unknown item gives 0, as does one without files. Each size is
// parsed as a 32-bit number but the sum has 64 bits, so two files of 3,000,000,000 bytes give
// 6,000,000,000.
std::uint64_t ContentManager::GetItemSize(const std::string& itemId) const {
    auto it = m_Content.items.find(itemId);
    if (it == m_Content.items.end()) return 0;
    std::uint64_t size = 0;
    for (const FileInfo& file : it->second) size += file.size;
    return size;
}

// The folder comes from rel_path and the name from the url: "data/ui" with "files/a.pak" gives
// "data/ui/a.pak". An unknown item gives an empty list.
std::list<Path> ContentManager::GetItemFiles(const std::string& itemId, bool fromNewList) const {
    const ContentInfo& list = fromNewList ? m_NewContent : m_Content;
    std::list<Path> paths;
    auto it = list.items.find(itemId);
    if (it == list.items.end()) return paths;
    for (const FileInfo& file : it->second) paths.push_back(file.rel_path.Join(FileNameOf(file.url)));
    return paths;
}

}  // namespace downloadmgr
