// The platform library's process-wide logger: records built piece by piece and handed
// to the sinks whose level mask holds the record's level.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace kosu {

// The library set's version banner (branch, commit and build time filled in at build time).
const char* GetVersionString();

namespace diag {

// Level bits: one per record; a sink's mask is any combination.
enum LogLevel : int {
    LL_FATAL = 1,
    LL_ERROR = 2,
    LL_WARNING = 4,
    LL_NOTICE = 8,
    LL_INFO = 16,
    LL_TRACE = 32,
    LL_CHECK = 64,
};

// 100-nanosecond ticks since 1970-01-01 00:00 UTC from the system clock.
std::int64_t SystemTimeTicks();

class LoggerEvent {
public:
    LoggerEvent(int level, const char* function, const char* file, int line);
    LoggerEvent(LoggerEvent&& other) noexcept;
    LoggerEvent& operator=(LoggerEvent&& other) noexcept;
    LoggerEvent(const LoggerEvent&) = delete;
    LoggerEvent& operator=(const LoggerEvent&) = delete;
    ~LoggerEvent();

    const char* GetFunction() const { return m_Function; }
    const char* GetFile() const { return m_File; }
    int GetLine() const { return m_Line; }
    std::int64_t GetTime() const { return m_Time; }
    int GetLevel() const { return m_Level; }
    const std::string& GetText() const;
    bool HasText() const { return m_HasText; }

    // Separated pieces: one blank before every piece but the first.
    LoggerEvent& operator<<(const char* value);
    LoggerEvent& operator<<(char* value) { return *this << static_cast<const char*>(value); }
    LoggerEvent& operator<<(const std::string& value);
    LoggerEvent& operator<<(int value);
    LoggerEvent& operator<<(unsigned int value);
    LoggerEvent& operator<<(long value) { return *this << static_cast<long long>(value); }
    LoggerEvent& operator<<(unsigned long value) { return *this << static_cast<unsigned long long>(value); }
    LoggerEvent& operator<<(long long value);
    LoggerEvent& operator<<(unsigned long long value);
    LoggerEvent& operator<<(double value);
    LoggerEvent& operator<<(const void* value);

    // Glued pieces: no separator.
    LoggerEvent& Write(const char* value);
    LoggerEvent& Write(char* value) { return Write(static_cast<const char*>(value)); }
    LoggerEvent& Write(const std::string& value);
    LoggerEvent& Write(int value);
    LoggerEvent& Write(unsigned int value);
    LoggerEvent& Write(bool value);

    // "(Expected: (expr) op (expectedExpr), actual: A vs E)"
    template <typename A, typename E>
    LoggerEvent& Comparison(const char* expr, const char* op, const char* expectedExpr, const A& actual, const E& expected) {
        *this << "(Expected:" << "(";
        Write(expr).Write(")");
        *this << op << "(";
        Write(expectedExpr).Write(")").Write(", actual:");
        *this << actual << "vs" << expected;
        return Write(")");
    }
    // operator<< in a chain of calls.
    template <typename T>
    LoggerEvent& Add(const T& value) {
        return *this << value;
    }
    // "(Expected: condition)"
    LoggerEvent& Expectation(const char* condition);
    // A name-and-value group "(name = value)" separated from the text before by one blank.
    template <typename V>
    LoggerEvent& Group(const char* name, const V& value) {
        *this << "(";
        Write(name).Write(" = ");
        WriteValue(value);
        return Write(")");
    }

private:
    template <typename T>
    void WriteValue(const T& value) {
        *m_Stream << value;
        if (!m_HasText && m_Stream->good() && m_Stream->tellp() != 0) m_HasText = true;
    }
    void WriteValue(const std::string& value) { Write(value); }

    const char* m_Function;
    const char* m_File;
    int m_Line;
    std::int64_t m_Time;
    int m_Level;
    std::unique_ptr<std::ostringstream> m_Stream;
    mutable std::string m_Text;
    bool m_HasText = false;
};

class Logger {
public:
    struct SinkInfo {
        int mask = 0;
        std::function<std::string(const LoggerEvent&)> formatter;
        std::function<void(const LoggerEvent&, const std::string&)> sink;
    };

    static Logger* GetInstance();

    bool AddSink(SinkInfo info, const std::string& name);
    void Log(LoggerEvent event);

    // Test seams: a test notes the count before it registers sinks and removes the sinks
    // registered after it when it ends, so that no sink outlives what it writes to. The
    // programs never remove a sink.
    std::size_t GetSinkCount();
    void RemoveSinksAfter(std::size_t count);

    int GetMask() const { return m_Mask.load(std::memory_order_relaxed); }
    static bool Enabled(int level) { return (GetInstance()->GetMask() & level) != 0; }

private:
    Logger() = default;

    std::atomic<int> m_Mask{0};
    std::list<SinkInfo> m_Sinks;
    std::map<std::string, std::list<SinkInfo>::iterator> m_Names;
    std::recursive_mutex m_Mutex;
    std::thread::id m_LoggingThread;
};

namespace detail {
// Hands the finished record of a log statement to the logger.
struct LogDispatch {
    void operator=(LoggerEvent& event) const { Logger::GetInstance()->Log(std::move(event)); }
    void operator=(LoggerEvent&& event) const { Logger::GetInstance()->Log(std::move(event)); }
};
}  // namespace detail

}  // namespace diag
}  // namespace kosu

// KOSU_LOG(level, "ns::Class::Function").Write("message") << value;
// Nothing after the macro is evaluated unless a sink takes the level. The statement is a
// one-pass loop so that it nests safely as the body of an unbraced if.
#define KOSU_LOG(level, function)                                                            \
    for (bool kosu_log_once_ = ::kosu::diag::Logger::Enabled(level); kosu_log_once_; kosu_log_once_ = false) \
    ::kosu::diag::detail::LogDispatch() = ::kosu::diag::LoggerEvent((level), (function), __FILE__, __LINE__)

// Comparison check: logs at the check level when `actual op expected` does not hold.
#define KOSU_CHECK_CMP(actual, op, expected, function, message)                              \
    for (bool kosu_log_once_ = ::kosu::diag::Logger::Enabled(::kosu::diag::LL_CHECK) && !((actual)op(expected)); \
         kosu_log_once_; kosu_log_once_ = false)                                             \
    ::kosu::diag::detail::LogDispatch() =                                                    \
        ::kosu::diag::LoggerEvent(::kosu::diag::LL_CHECK, (function), __FILE__, __LINE__)    \
            .Write(message)                                                                  \
            .Comparison(#actual, #op, #expected, (actual), (expected))

// Plain check: logs at the check level when the condition does not hold.
#define KOSU_CHECK(condition, function, message)                                             \
    for (bool kosu_log_once_ = ::kosu::diag::Logger::Enabled(::kosu::diag::LL_CHECK) && !(condition); \
         kosu_log_once_; kosu_log_once_ = false)                                             \
    ::kosu::diag::detail::LogDispatch() =                                                    \
        ::kosu::diag::LoggerEvent(::kosu::diag::LL_CHECK, (function), __FILE__, __LINE__)    \
            .Write(message)                                                                  \
            .Expectation(#condition)
