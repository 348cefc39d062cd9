/*
 * Queues downloads and runs a limited number at once, each through its own FileDownloader.
 * QueueDownload adds a file and runs a ProcessQueue pass; state changes come back through
 * OnFileStateChanged, which asks for another pass, so finished files make room for waiting ones.
 * Connections are limited separately per origin, by slots handed from one request to the next.
 * Work that must stay out of a transfer's callback goes to a task thread started on first use.
 * Transfers use the kosu entry's session manager or, without one, a pool of the manager's own.
 */
#include "filedownloader/DownloadManager.h"

#include <thread>

#include "filedownloader/FileDownloader.h"
#include "filedownloader/Services.h"
#include "kosu/diag/logger.h"
#include "kosu/entry.h"
#include "netlib/session_manager.h"
#include "netlib/network_data.h"

namespace filedownloader {

using namespace kosu::diag;
using kosu::filesystem::Path;

namespace {
// Built on first use and kept until the process ends, so libcurl's global setup outlives the pools
// that depend on it.
netlib::CurlGlobalContext& CurlContext() {
    static netlib::CurlGlobalContext context;
    return context;
}

std::shared_ptr<netlib::ISessionManager> SessionManager() {
    std::shared_ptr<kosu::Entry> entry = kosu::GetKosu();
    return entry ? entry->GetSessionManager() : nullptr;
}
}  // namespace

// The manager has to be owned by a shared_ptr: it takes weak references to itself for state
// callbacks and connection slots, and StartFile does nothing without one.
std::shared_ptr<IDownloadManager> CreateDownloadManager() { return std::make_shared<DownloadManager>(); }

DownloadManager::DownloadManager() = default;

std::shared_ptr<netlib::CurlPool> DownloadManager::OwnPool() {
    std::lock_guard<std::mutex> lock(m_PoolMutex);
    if (!m_Pool) {
        // The global context has to exist before the first pool is created.
        CurlContext();
        m_Pool = std::make_shared<netlib::CurlPool>();
    }
    return m_Pool;
}

DownloadManager::~DownloadManager() {
    // The downloaders go first: they cancel their transfers while the worker still runs.
    std::list<std::shared_ptr<FileDownloader>> running;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        // Moved out under the lock but destroyed after it, so that no downloader ends while the
        // queue mutex is held.
        running.swap(m_RunningDownloaders);
    }
    running.clear();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_Tasks->mutex);
        // Set under the mutex, so the task thread can't miss it between testing its condition and
        // going to sleep. From here on Post discards new tasks, and those still waiting are
        // destroyed outside the lock without being run.
        m_Tasks->stop = true;
        dropped.swap(m_Tasks->tasks);
    }
    m_Tasks->condition.notify_all();
    dropped.clear();
    std::thread taskThread;
    {
        std::lock_guard<std::mutex> threadLock(m_TaskThreadMutex);
        taskThread.swap(m_TaskThread);
    }
    if (taskThread.joinable()) {
        // A task may drop the last reference to the manager, so this can run on the task thread,
        // which can't join itself. Detaching works because RunTasks uses only the task queue,
        // which it shares, and not the manager.
        if (std::this_thread::get_id() == taskThread.get_id())
            taskThread.detach();
        else
            taskThread.join();
    }
    // A pool can't join its own thread: when the last reference went on the worker, the pool
    // is handed to a thread of its own to end.
    if (m_Pool && std::this_thread::get_id() == m_Pool->GetThreadId())
        std::thread([pool = std::move(m_Pool)]() mutable { pool.reset(); }).detach();
    m_Pool.reset();
}

void DownloadManager::SetMaxActiveDownloads(std::uint32_t count) { m_MaxActiveDownloads = count; }

void DownloadManager::SetDefaultParameters(const DownloadParameters& parameters) {
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    m_DefaultParameters = parameters;
}

// Without a session manager this creates the manager's own pool if it does not exist yet, since
// the priority is read from that pool's thread.
ThreadPriority DownloadManager::GetCurlThreadPriority() {
    if (auto sessions = SessionManager()) return sessions->GetCurlThreadPriority(reinterpret_cast<netlib::PoolKey>(this));
    auto handle = OwnPool()->GetNativeThreadHandle();
    return ThreadPriority{kosu::GetNativeThreadPriority(handle)};
}

void DownloadManager::SetCurlThreadPriority(ThreadPriority priority) {
    if (auto sessions = SessionManager()) {
        sessions->SetCurlThreadPriority(priority, reinterpret_cast<netlib::PoolKey>(this));
        return;
    }
    auto handle = OwnPool()->GetNativeThreadHandle();
    kosu::SetNativeThreadPriority(handle, priority.value);
}

// The same URL gives the same 40-digit name each time, which is how a repeated download finds its
// earlier data and state file in the same directory.
Path DownloadManager::GetTempFileName(const std::string& url) {
    std::string hex = netlib::CalculateSha1(url.data(), static_cast<unsigned>(url.size())).ToHexString();
    return Path(hex);
}

std::shared_ptr<netlib::IHttpSession> DownloadManager::CreateHttpSession(const std::string& name) {
    if (auto sessions = SessionManager()) return sessions->CreateHttpSession(name, reinterpret_cast<netlib::PoolKey>(this));
    return std::make_shared<netlib::HttpSession>(name, OwnPool());
}

void DownloadManager::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_Tasks->mutex);
        if (m_Tasks->stop) return;
        m_Tasks->tasks.push_back(std::move(task));
    }
    m_Tasks->condition.notify_one();
    // The thread is created by the first task. That task's notification may reach nobody, which
    // does no harm: RunTasks looks at the queue before it waits.
    std::lock_guard<std::mutex> threadLock(m_TaskThreadMutex);
    if (!m_TaskThread.joinable()) m_TaskThread = std::thread(&DownloadManager::RunTasks, m_Tasks);
}

void DownloadManager::SetMaxConnectionsPerHost(std::uint32_t count) {
    // 0 selects the default, as a limit of 0 would leave every request waiting.
    m_MaxConnectionsPerHost = count == 0 ? kDefaultConnectionsPerHost : count;
}

namespace {
// "scheme://host[:port]" of a URL: connections are counted per origin.
std::string UrlOrigin(const std::string& url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    // The search starts after the three characters of the separator, so its own slashes don't end
    // the origin. A URL with no path, query or fragment is returned whole; the text is not
    // normalized, so a different spelling counts as a different origin.
    return url.substr(0, url.find_first_of("/?#", scheme + 3));
}
}  // namespace

DownloadManager::ConnectionSlot::ConnectionSlot(std::weak_ptr<DownloadManager> owner, std::string host)
    : m_Owner(std::move(owner)), m_Host(std::move(host)) {}

void DownloadManager::ConnectionSlot::Release() {
    // The exchange lets only the first call give the connection back, so repeated releases can't
    // free it twice. Once the manager is gone there is nothing to return.
    if (m_Released.exchange(true)) return;
    if (std::shared_ptr<DownloadManager> owner = m_Owner.lock()) owner->GiveBackConnection(m_Host);
}

// Runs launch at once on the caller's thread while the origin has a free connection, else stores
// it for GiveBackConnection. With a limit of 2 and two open, a third request waits. The launch
// happens outside the mutex, so it may itself release or request connections.
void DownloadManager::RunWithConnection(const std::string& url,
                                        std::function<void(std::shared_ptr<ConnectionSlot>)> launch) {
    std::string host = UrlOrigin(url);
    {
        std::lock_guard<std::mutex> lock(m_ConnectionMutex);
        HostConnections& c = m_Connections[host];
        if (c.open >= m_MaxConnectionsPerHost.load()) {
            c.waiting.push_back(std::move(launch));
            return;
        }
        ++c.open;
    }
    launch(std::make_shared<ConnectionSlot>(weak_from_this(), host));
}

void DownloadManager::GiveBackConnection(const std::string& host) {
    std::function<void(std::shared_ptr<ConnectionSlot>)> next;
    {
        std::lock_guard<std::mutex> lock(m_ConnectionMutex);
        // A handover leaves the open count unchanged: with 2 open and one waiting, the count stays
        // 2 while the waiting request takes over. It drops only when nobody waits. Requests are
        // served in order of arrival.
        HostConnections& c = m_Connections[host];
        if (!c.waiting.empty()) {
            // The connection passes straight to the next waiting request.
            next = std::move(c.waiting.front());
            c.waiting.pop_front();
        } else if (c.open > 0) {
            --c.open;
        }
    }
    if (!next) return;
    // Given back inside a transfer's callback, maybe: the next request starts on the task thread.
    auto slot = std::make_shared<ConnectionSlot>(weak_from_this(), host);
    Post([next = std::move(next), slot]() mutable { next(std::move(slot)); });
}

void DownloadManager::RunTasks(const std::shared_ptr<TaskQueue>& queueRef) {
    // This reference keeps the queue alive when the manager ends while a task is running.
    std::shared_ptr<TaskQueue> queue = queueRef;
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        queue->condition.wait(lock, [&queue] { return queue->stop || !queue->tasks.empty(); });
        if (queue->stop) return;
        std::function<void()> task = std::move(queue->tasks.front());
        queue->tasks.pop_front();
        // Tasks run without the mutex, so they can call Post themselves.
        lock.unlock();
        task();
        // Destroys the captured objects before the mutex is taken again. Their destructors may
        // post tasks or end the manager, and both need this mutex.
        task = nullptr;
        lock.lock();
    }
}

// Fills unset fields from the defaults; the caller holds the queue mutex that guards them. A
// maxBlocksCount of 1 counts as unset: with a default of 4, a request for 1 gets 4 and a request
// for 2 keeps 2. Likewise, confirmCompletion can be switched on by the default but not off by the
// request.
bool DownloadManager::SetRequestParameters(DownloadRequest& request) {
    DownloadParameters& p = request.parameters;
    if (p.tempDirectory.IsEmpty()) p.tempDirectory = m_DefaultParameters.tempDirectory;
    if (p.tempDirectory.IsEmpty()) {
        KOSU_LOG(LL_CHECK, "filedownloader::DownloadManager::SetRequestParameters")
                .Write("Temp directory is not set. Can't start download")
            << "request.url = " << request.url;
        return false;
    }
    if (p.connectTimeout == 0) p.connectTimeout = m_DefaultParameters.connectTimeout;
    if (p.maxBlocksCount == 1) p.maxBlocksCount = m_DefaultParameters.maxBlocksCount;
    if (!p.confirmCompletion) p.confirmCompletion = m_DefaultParameters.confirmCompletion;
    auto fileManager = GetFileManager();
    if (fileManager->GetPathType(p.tempDirectory) != kosu::filesystem::PT_DIRECTORY &&
        !fileManager->CreateDirs(p.tempDirectory)) {
        KOSU_LOG(LL_ERROR, "filedownloader::DownloadManager::SetRequestParameters")
                .Write("Can't create temp directory for downloads")
            << "request.parameters.tempDirectory = " << p.tempDirectory.GetUtf8();
        return false;
    }
    return true;
}

std::shared_ptr<IDownloadingFile> DownloadManager::QueueDownload(DownloadRequest request, const DownloadCallback& callback) {
    if (request.url.empty()) {
        KOSU_LOG(LL_ERROR, "filedownloader::DownloadManager::QueueDownload").Write("Url is empty. Can't start download");
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(m_QueueMutex);
    if (!SetRequestParameters(request)) return nullptr;
    auto file = std::make_shared<DownloadingFile>();
    file->SetRequest(request);
    file->SetCallback(callback);
    // Weak, because the manager's queue holds the file: a strong reference would form a cycle, and
    // a file kept by its user may outlive the manager.
    std::weak_ptr<DownloadManager> weakSelf = weak_from_this();
    file->SetStateCallback([weakSelf](const std::shared_ptr<DownloadingFile>& f) {
        if (std::shared_ptr<DownloadManager> self = weakSelf.lock()) self->OnFileStateChanged(f);
    });
    // Set before the pass below, which may start the download at once.
    file->SetTempFilePath(request.parameters.tempDirectory.Join(GetTempFileName(request.url)));
    m_Queue.push_back(file);
    ProcessQueue();
    RunPendingPassesAndUnlock(lock);
    return file;
}

// Needs the queue mutex. Counts the active files first, since they may stand behind queued ones in
// the list, then starts queued files in order up to the limit. With a limit of 2, one downloading
// and three queued, one starts. Cancelled files leave the list; files in other states stay but
// take no place.
void DownloadManager::ProcessQueue() {
    std::list<std::shared_ptr<DownloadingFile>> candidates;
    std::uint32_t active = 0;
    for (auto it = m_Queue.begin(); it != m_Queue.end();) {
        int state = (*it)->GetState();
        if (state == IDownloadingFile::Queued) {
            candidates.push_back(*it);
        } else if (state == IDownloadingFile::Started || state == IDownloadingFile::Downloading) {
            ++active;
        } else if (state == IDownloadingFile::Cancelled) {
            it = m_Queue.erase(it);
            continue;
        }
        ++it;
    }
    for (auto& file : candidates) {
        if (active >= m_MaxActiveDownloads.load()) break;
        // A file cancelled since the walk stays out.
        if (file->GetState() != IDownloadingFile::Queued) continue;
        StartFile(file);
        ++active;
    }
}

void DownloadManager::StartFile(const std::shared_ptr<DownloadingFile>& file) {
    std::shared_ptr<DownloadManager> self = weak_from_this().lock();
    if (!self) return;
    auto downloader = std::make_shared<FileDownloader>(self);
    file->SetFileDownloader(downloader);
    downloader->SetMaxBlocksCount(file->GetRequest().parameters.maxBlocksCount);
    downloader->SetConfirmCompletion(file->GetRequest().parameters.confirmCompletion);
    // The list keeps the downloader alive while it runs, so it is added before the start.
    m_RunningDownloaders.push_back(downloader);
    downloader->StartDownload(file);
}

void DownloadManager::OnFileStateChanged(const std::shared_ptr<DownloadingFile>& file) {
    DownloadCallback callback = file->GetCallback();
    // The user's callback runs before the queue mutex is taken, so it may queue another download.
    // Cancellation is not reported to it.
    if (callback && file->GetState() != IDownloadingFile::Cancelled) callback(file);
    // Never waits for the mutex, because this may run on a network worker that holds other locks.
    std::unique_lock<std::mutex> lock(m_QueueMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The holder runs the pass before it lets the lock go.
        m_PassRequested = true;
        return;
    }
    RemoveStoppedDownloaders(file);
    ProcessQueue();
    RunPendingPassesAndUnlock(lock);
}

// Leaves out the downloader of the given file, which may be the one reporting right now; a later
// call removes it. The next position is saved first, because splice moves the node into the other
// list.
void DownloadManager::RemoveStoppedDownloaders(const std::shared_ptr<DownloadingFile>& file) {
    std::list<std::shared_ptr<FileDownloader>> stopped;
    for (auto it = m_RunningDownloaders.begin(); it != m_RunningDownloaders.end();) {
        auto next = std::next(it);
        if ((*it)->IsFinished() && (*it)->GetDownloadingFile() != file) stopped.splice(stopped.end(), m_RunningDownloaders, it);
        it = next;
    }
    // A downloader going away stops its transfers: never inside a transfer's callback.
    if (!stopped.empty()) Post([stopped = std::move(stopped)]() mutable { stopped.clear(); });
}

void DownloadManager::RunPendingPassesAndUnlock(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        while (m_PassRequested.exchange(false)) ProcessQueue();
        lock.unlock();
        // Catches a request made after the last test but before the unlock. If another thread has
        // taken the mutex meanwhile, this one returns instead of waiting. The lock is released on
        // return in either case.
        if (!m_PassRequested.load() || !lock.try_lock()) return;
    }
}

}  // namespace filedownloader
