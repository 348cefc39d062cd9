// The updater's log: sources queue records, one worker thread hands them to the listeners.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace updrift {

enum F2PLogLevel : int { LOG_CRIT = 0, LOG_ERR = 1, LOG_WARN = 2, LOG_INFO = 3, LOG_DEBUG = 4 };

const char* LogLevelName(int level);

struct F2PLogMessage {
    std::int32_t clock = 0;  // milliseconds since the program started
    std::int64_t time = 0;   // seconds since 1970-01-01 UTC
    std::string message;
    std::string location;
    std::string function;
    std::string sourceName;
    std::string sourceDisplayName;
    std::int32_t level = 0;
    std::int32_t sequence = 0;
    std::int32_t detail = 1;
};

class F2PLogManager;

class F2PLogSource {
public:
    // Without a name the source is called "UnName_" and a process-wide counter.
    F2PLogSource();
    explicit F2PLogSource(const std::string& name);
    // A source that is not attached to a manager; its records are dropped.
    static F2PLogSource Uninitialised(const std::string& name);

    const std::string& name() const { return m_name; }
    const std::string& displayName() const { return m_displayName; }
    F2PLogManager* manager() const { return m_manager; }

private:
    friend class F2PLogManager;
    struct NoManager {};
    F2PLogSource(const std::string& name, NoManager);

    std::string m_name;
    std::string m_displayName;
    F2PLogManager* m_manager = nullptr;
};

class IF2PLogListener {
public:
    virtual ~IF2PLogListener();
    virtual void ProcessMessage(const F2PLogMessage& record) = 0;
    virtual void Write(const std::string& text) = 0;

protected:
    // Lets queued records through, then leaves the registry. A concrete listener calls it
    // from its destructor so the worker never sees a half-destroyed listener.
    void Detach();
};

class F2PBaseLogListener : public IF2PLogListener {
public:
    static constexpr std::size_t kRenderBufferSize = 262144;

    F2PBaseLogListener();
    void ProcessMessage(const F2PLogMessage& record) override;

    // The rendered line; `fitted` is false when it was cut at the buffer's size.
    std::string Render(const F2PLogMessage& record, bool* fitted = nullptr) const;

    void SetLayout(std::vector<int> codes) { m_layout = std::move(codes); }
    void SetLevelThreshold(int level) { m_levelThreshold = level; }
    void SetDetailThreshold(int detail) { m_detailThreshold = detail; }
    const std::vector<int>& layout() const { return m_layout; }

protected:
    std::vector<int> m_layout;
    int m_levelThreshold = 3;
    int m_detailThreshold = 10000;
};

class F2PConsoleLogListener : public F2PBaseLogListener {
public:
    F2PConsoleLogListener();
    ~F2PConsoleLogListener() override;
    void Write(const std::string& text) override;
};

class F2PFileLogListener : public F2PBaseLogListener {
public:
    explicit F2PFileLogListener(std::string fileName = "updater.log");
    ~F2PFileLogListener() override;
    // Appends the text and a line end; line ends are written as CR LF.
    void Write(const std::string& text) override;
    const std::string& fileName() const { return m_fileName; }

private:
    std::string m_fileName;
};

class F2PLogManager {
public:
    // The process-wide manager, created (with its worker) on first use.
    static F2PLogManager& Get();

    F2PLogSource& General() { return *m_general; }

    void Register(IF2PLogListener* listener);
    void Unregister(IF2PLogListener* listener);

    int AddLog(const std::string& location, const std::string& message, const F2PLogSource& source,
               int level, const std::string& function);

    // Waits until every record queued so far went through the listeners.
    void Flush();
    // Writes what is queued and stops the worker; later records are written at once.
    void Shutdown();

    ~F2PLogManager();

private:
    F2PLogManager();
    void WorkerLoop();
    void Dispatch(const F2PLogMessage& record);

    std::unique_ptr<F2PLogSource> m_general;
    std::set<IF2PLogListener*> m_listeners;
    std::deque<F2PLogMessage> m_queue;
    std::mutex m_queueLock;
    std::recursive_mutex m_listenerLock;
    std::condition_variable m_queueChanged;
    std::size_t m_inFlight = 0;
    bool m_stop = false;
    bool m_stopped = false;
    std::thread m_worker;
};

int AddLog(const std::string& location, const std::string& message, const F2PLogSource& source, int level,
           const std::string& function);

// "Class::Method" from a compiler's pretty function name.
std::string QualifiedFunctionName(const char* prettyFunction);
// The source file's bare name, ":", the line and a line feed.
std::string LogLocation(const char* file, int line);

}  // namespace updrift

// Logs a streamed message through `source` at `level`.
#define UPD_LOG(source, level, expr)                                                              \
    do {                                                                                          \
        std::ostringstream upd_log_stream_;                                                       \
        upd_log_stream_ << expr << "\n";                                                          \
        ::updrift::AddLog(::updrift::LogLocation(__FILE__, __LINE__), upd_log_stream_.str(),      \
                          (source), (level), ::updrift::QualifiedFunctionName(__PRETTY_FUNCTION__)); \
    } while (0)

// The same, under a given function name (for steps shared by several operations).
#define UPD_LOG_AS(source, level, function, expr)                                                 \
    do {                                                                                          \
        std::ostringstream upd_log_stream_;                                                       \
        upd_log_stream_ << expr << "\n";                                                          \
        ::updrift::AddLog(::updrift::LogLocation(__FILE__, __LINE__), upd_log_stream_.str(),      \
                          (source), (level), (function));                                         \
    } while (0)
