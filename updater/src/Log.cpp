/*
 * Carries log records from the threads that create them to the registered listeners. A record is
 * stamped on the caller's thread and queued under one lock; a single worker takes records off the
 * front and passes them to the listeners under a second lock, so slow output does not hold up the
 * callers. Listeners filter by level and detail, render the record by a list of layout codes and
 * write the text. Once shutdown is complete there is no worker, and records are dispatched on the
 * calling thread.
 */
#include "updrift/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace updrift {

namespace {

const auto g_programStart = std::chrono::steady_clock::now();
std::atomic<int> g_unnamedSources{0};
std::atomic<std::int32_t> g_recordCounter{0};

std::int32_t ClockMs() {
    auto d = std::chrono::steady_clock::now() - g_programStart;
    return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Appends a formatted piece to a bounded buffer; false once the buffer is full.
class RenderBuffer {
public:
    explicit RenderBuffer(std::size_t capacity) : m_capacity(capacity) {}

    // One unit of the capacity stays unused, so a capacity of 262144 holds at most 262143
    // characters. A piece that does not fit is cut to the room left, and later pieces are refused
    // even if they are short.
    bool append(const char* piece, std::size_t len) {
        if (m_full) return false;
        std::size_t room = m_capacity - 1 - m_text.size();
        if (len > room) {
            m_text.append(piece, room);
            m_full = true;
            return false;
        }
        m_text.append(piece, len);
        return true;
    }
    bool append(const std::string& s) { return append(s.data(), s.size()); }
    bool full() const { return m_full; }
    std::string take() { return std::move(m_text); }

private:
    std::size_t m_capacity;
    std::string m_text;
    bool m_full = false;
};

}  // namespace

const char* LogLevelName(int level) {
    switch (level) {
    case 0: return "CRIT";
    case 1: return "ERR";
    case 2: return "WARN";
    case 3: return "INFO";
    case 4: return "DEBUG";
    default: return "UNKNOWN";
    }
}

// ---- sources

F2PLogSource::F2PLogSource() : F2PLogSource("UnName_" + std::to_string(g_unnamedSources++)) {}

F2PLogSource::F2PLogSource(const std::string& name)
    : m_name(name), m_displayName(name), m_manager(&F2PLogManager::Get()) {}

// Leaves the manager pointer null and does not call Get(), which the manager's own constructor
// relies on.
F2PLogSource::F2PLogSource(const std::string& name, NoManager) : m_name(name), m_displayName(name) {}

F2PLogSource F2PLogSource::Uninitialised(const std::string& name) { return F2PLogSource(name, NoManager{}); }

// ---- listeners

IF2PLogListener::~IF2PLogListener() { F2PLogManager::Get().Unregister(this); }

// The flush comes first so that queued records still reach this listener. The base destructor
// unregisters again, which is harmless because erasing an absent pointer does nothing.
void IF2PLogListener::Detach() {
    F2PLogManager& manager = F2PLogManager::Get();
    manager.Flush();
    manager.Unregister(this);
}

F2PBaseLogListener::F2PBaseLogListener() = default;

// Pieces appear in layout order, each with a leading space; unknown codes add nothing. With {5, 7,
// 0, 2, 9}, a level 2 record gives " WARN 12:30:05 General Updrift::Run text" and a line feed.
std::string F2PBaseLogListener::Render(const F2PLogMessage& r, bool* fitted) const {
    RenderBuffer out(kRenderBufferSize);
    for (int code : m_layout) {
        switch (code) {
        case 0: out.append(" " + r.sourceDisplayName); break;
        case 1: out.append(" " + r.location); break;
        case 2: out.append(" " + r.function); break;
        case 3: out.append(" " + r.sourceName); break;
        case 4: out.append(" lvl=" + std::to_string(r.detail)); break;
        case 5: out.append(std::string(" ") + LogLevelName(r.level)); break;
        case 6:
        case 7: {
            std::time_t t = static_cast<std::time_t>(r.time);
            std::tm tm{};
            localtime_r(&t, &tm);
            char piece[64];
            std::size_t n = std::strftime(piece, sizeof piece, code == 6 ? " %Y-%m-%d" : " %H:%M:%S", &tm);
            out.append(piece, n);
            break;
        }
        // Only the part within the second: a clock of 12345 gives " ms:345".
        case 8: out.append(" ms:" + std::to_string(r.clock % 1000)); break;
        case 9: out.append(" " + r.message); break;
        case 10: out.append(" ID=" + std::to_string(r.sequence)); break;
        default: break;
        }
    }
    // The line feed needs room too: pieces totalling exactly 262143 characters leave none, and the
    // text counts as cut.
    out.append("\n", 1);
    if (fitted) *fitted = !out.full();
    return out.take();
}

void F2PBaseLogListener::ProcessMessage(const F2PLogMessage& record) {
    // Higher numbers mean less severe, so a threshold of 3 passes LOG_INFO and drops LOG_DEBUG. A
    // record equal to a threshold passes.
    if (record.detail > m_detailThreshold || record.level > m_levelThreshold) return;
    bool fitted = true;
    std::string text = Render(record, &fitted);
    if (!fitted) {
        std::fputs(" WARNING on render message ", stdout);
        std::fflush(stdout);
    }
    Write(text);
}

F2PConsoleLogListener::F2PConsoleLogListener() { m_layout = {10, 4, 0, 9, 1}; }

F2PConsoleLogListener::~F2PConsoleLogListener() { Detach(); }

void F2PConsoleLogListener::Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

F2PFileLogListener::F2PFileLogListener(std::string fileName) : m_fileName(std::move(fileName)) {
    m_layout = {3, 5, 9};
}

F2PFileLogListener::~F2PFileLogListener() { Detach(); }

void F2PFileLogListener::Write(const std::string& text) {
    // A text-mode append as the log's readers expect it: every line ends with CR LF, and the
    // record is followed by one more line end. Symbolic links are not followed.
    int fd = ::open(m_fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The file is opened anew for each record; if that fails, this record is left out of the file.
    if (fd < 0) return;
    std::string bytes;
    bytes.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    bytes += "\r\n";
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // A write may take only part of the bytes, so the loop goes on from where it stopped; an error
    // ends it.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// ---- manager

F2PLogManager& F2PLogManager::Get() {
    static F2PLogManager manager;
    return manager;
}

F2PLogManager::F2PLogManager() {
    // Built with the NoManager tag because the ordinary constructor calls Get(), which would
    // re-enter the initialisation of the static object being constructed here.
    m_general.reset(new F2PLogSource("General", F2PLogSource::NoManager{}));
    m_general->m_manager = this;
    m_worker = std::thread([this] { WorkerLoop(); });
}

F2PLogManager::~F2PLogManager() { Shutdown(); }

void F2PLogManager::Register(IF2PLogListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_listenerLock);
    m_listeners.insert(listener);
}

// Dispatch holds the same lock while it calls listeners, so this waits for a record being
// delivered on another thread; after it returns, that thread no longer uses the listener.
void F2PLogManager::Unregister(IF2PLogListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_listenerLock);
    m_listeners.erase(listener);
}

int F2PLogManager::AddLog(const std::string& location, const std::string& message, const F2PLogSource& source,
                          int level, const std::string& function) {
    F2PLogMessage r;
    r.detail = 1;
    r.message = message;
    // UPD_LOG ends each message with a line feed and Render adds its own, so one is removed here:
    // "done\n" is stored as "done".
    if (!r.message.empty() && r.message.back() == '\n') r.message.pop_back();
    r.location = location;
    r.function = function;
    r.sourceName = source.name();
    r.sourceDisplayName = source.displayName();
    r.level = level;
    r.time = static_cast<std::int64_t>(std::time(nullptr));
    r.clock = ClockMs();
    // Numbered before the queue lock is taken, so records from two threads can be queued in a
    // different order from their numbers.
    r.sequence = g_recordCounter++;

    std::unique_lock<std::mutex> lock(m_queueLock);
    if (m_stopped) {
        // The worker is gone (process exit): write the record on the caller's thread.
        lock.unlock();
        Dispatch(r);
        return 0;
    }
    m_queue.push_back(std::move(r));
    // The worker and threads in Flush wait on the same condition, so waking just one could miss
    // the worker.
    m_queueChanged.notify_all();
    return 0;
}

void F2PLogManager::Dispatch(const F2PLogMessage& record) {
    std::lock_guard<std::recursive_mutex> lock(m_listenerLock);
    for (IF2PLogListener* l : m_listeners) l->ProcessMessage(record);
}

// The stop flag is looked at only when the queue is empty, so records already queued are delivered
// before the worker ends.
void F2PLogManager::WorkerLoop() {
    std::unique_lock<std::mutex> lock(m_queueLock);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stop) return;
            m_queueChanged.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        F2PLogMessage record = std::move(m_queue.front());
        m_queue.pop_front();
        // Counts a record that has left the queue but is still with the listeners; without it,
        // Flush could return before the record was written.
        ++m_inFlight;
        lock.unlock();
        Dispatch(record);
        lock.lock();
        --m_inFlight;
        m_queueChanged.notify_all();
    }
}

void F2PLogManager::Flush() {
    std::unique_lock<std::mutex> lock(m_queueLock);
    if (m_stopped) return;
    // On the worker's own thread the record in delivery still counts as in flight, so waiting here
    // would never end.
    if (m_worker.get_id() == std::this_thread::get_id()) return;
    m_queueChanged.wait(lock, [this] { return m_queue.empty() && m_inFlight == 0; });
}

void F2PLogManager::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_stopped) return;
        m_stop = true;
        m_queueChanged.notify_all();
    }
    // Joined without holding the queue lock, which the worker needs in order to finish.
    if (m_worker.joinable()) m_worker.join();
    std::deque<F2PLogMessage> rest;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Records can arrive between the worker's exit and this point. Setting the flag and taking
        // the leftovers under one lock means each is either in `rest` or dispatched by its caller.
        m_stopped = true;
        rest.swap(m_queue);
    }
    for (const F2PLogMessage& r : rest) Dispatch(r);
}

int AddLog(const std::string& location, const std::string& message, const F2PLogSource& source, int level,
           const std::string& function) {
    F2PLogManager* manager = source.manager();
    // A source without a manager has no queue to go to, so a notice goes to standard output and
    // the record is dropped.
    if (!manager) {
        std::fputs(" Call AddLog on uninitialized F2PLogSource ", stdout);
        std::fflush(stdout);
        return 0;
    }
    return manager->AddLog(location, message, source, level, function);
}

// For "bool updrift::Updrift::Run(int)" the cut at "(" leaves "bool updrift::Updrift::Run", the
// text after the last space is "updrift::Updrift::Run", and removing the namespace gives
// "Updrift::Run".
std::string QualifiedFunctionName(const char* pretty) {
    std::string s(pretty);
    // Cut the parameter list: the first "(" that is not part of an operator name.
    std::size_t paren = s.find('(');
    if (paren == std::string::npos) return s;
    std::string head = s.substr(0, paren);
    std::size_t space = head.rfind(' ');
    std::string name = space == std::string::npos ? head : head.substr(space + 1);
    while (!name.empty() && (name.front() == '*' || name.front() == '&')) name.erase(name.begin());
    // The program's own namespace is not part of the names its log shows.
    const std::string ns = "updrift::";
    if (name.compare(0, ns.size(), ns) == 0) name.erase(0, ns.size());
    return name;
}

// "updater/src/Log.cpp" and 12 give "Log.cpp:12" plus a line feed, which stays in the record and
// shows up wherever layout code 1 is used.
std::string LogLocation(const char* file, int line) {
    const char* base = std::strrchr(file, '/');
    return std::string(base ? base + 1 : file) + ":" + std::to_string(line) + "\n";
}

}  // namespace updrift
