/*
 * Builds log records and hands them to registered sinks. A LoggerEvent gathers its text in one
 * string stream through the << and Write overloads; Logger::Log then takes the event over and
 * passes it, with its text, to each sink whose mask shares a bit with the event's level. The sink
 * list, the names and the combined mask are changed under one recursive mutex, which also stays
 * held while sinks run, so a slow sink makes other logging threads wait.
 */
#include "kosu/diag/logger.h"

#include <chrono>
#include <iterator>

namespace kosu::diag {

std::int64_t SystemTimeTicks() {
    using namespace std::chrono;
    // The unit is 100 ns, so one second adds 10,000,000 ticks.
    return duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch()).count();
}

LoggerEvent::LoggerEvent(int level, const char* function, const char* file, int line)
    : m_Function(function ? function : ""),
      m_File(file ? file : ""),
      m_Line(line),
      m_Time(SystemTimeTicks()),
      m_Level(level),
      m_Stream(std::make_unique<std::ostringstream>()) {}

// The stream pointer moves, so the source has no stream left and must not be written to again. The
// separator flag travels along, so the next << on the new event still puts a space before its
// value.
LoggerEvent::LoggerEvent(LoggerEvent&& other) noexcept
    : m_Function(other.m_Function),
      m_File(other.m_File),
      m_Line(other.m_Line),
      m_Time(other.m_Time),
      m_Level(other.m_Level),
      m_Stream(std::move(other.m_Stream)),
      m_Text(std::move(other.m_Text)),
      m_HasText(other.m_HasText) {}

LoggerEvent& LoggerEvent::operator=(LoggerEvent&& other) noexcept {
    m_Function = other.m_Function;
    m_File = other.m_File;
    m_Line = other.m_Line;
    m_Time = other.m_Time;
    m_Level = other.m_Level;
    m_Stream = std::move(other.m_Stream);
    m_Text = std::move(other.m_Text);
    m_HasText = other.m_HasText;
    return *this;
}

LoggerEvent::~LoggerEvent() = default;

const std::string& LoggerEvent::GetText() const {
    // The stream is copied out on the first call that finds text, and later calls return that
    // copy. Values added after such a call therefore do not show up. A moved-from event has no
    // stream, hence the pointer test.
    if (m_Text.empty() && m_Stream) m_Text = m_Stream->str();
    return m_Text;
}

namespace {
template <typename T>
void separated(std::ostringstream& s, bool& hasText, const T& value) {
    // The flag, not the text, decides about the space: "a" then 5 gives "a 5", and an empty first
    // value still counts, so "" then "x" gives " x".
    if (hasText)
        s << ' ';
    else
        hasText = true;
    s << value;
}
}  // namespace

LoggerEvent& LoggerEvent::operator<<(const char* value) {
    separated(*m_Stream, m_HasText, value ? value : "");
    return *this;
}
LoggerEvent& LoggerEvent::operator<<(const std::string& value) {
    separated(*m_Stream, m_HasText, value);
    return *this;
}
LoggerEvent& LoggerEvent::operator<<(int value) {
    separated(*m_Stream, m_HasText, value);
    return *this;
}
LoggerEvent& LoggerEvent::operator<<(unsigned int value) {
    separated(*m_Stream, m_HasText, value);
    return *this;
}
LoggerEvent& LoggerEvent::operator<<(long long value) {
    separated(*m_Stream, m_HasText, value);
    return *this;
}
LoggerEvent& LoggerEvent::operator<<(unsigned long long value) {
    separated(*m_Stream, m_HasText, value);
    return *this;
}
LoggerEvent& LoggerEvent::operator<<(double value) {
    separated(*m_Stream, m_HasText, value);
    return *this;
}
LoggerEvent& LoggerEvent::operator<<(const void* value) {
    separated(*m_Stream, m_HasText, value);
    return *this;
}

LoggerEvent& LoggerEvent::Write(const char* value) {
    WriteValue(value ? value : "");
    return *this;
}
LoggerEvent& LoggerEvent::Write(const std::string& value) {
    *m_Stream << value;
    // Unlike <<, empty text does not raise the flag: Write of an empty string followed by << "x"
    // gives "x" without a leading space.
    if (!m_HasText && m_Stream->good() && m_Stream->tellp() != 0) m_HasText = true;
    return *this;
}
LoggerEvent& LoggerEvent::Write(int value) {
    WriteValue(value);
    return *this;
}
LoggerEvent& LoggerEvent::Write(unsigned int value) {
    WriteValue(value);
    return *this;
}
LoggerEvent& LoggerEvent::Write(bool value) {
    WriteValue(value);
    return *this;
}

LoggerEvent& LoggerEvent::Expectation(const char* condition) {
    *this << "(Expected:" << condition;
    return Write(")");
}

Logger* Logger::GetInstance() {
    static Logger instance;
    return &instance;
}

bool Logger::AddSink(SinkInfo info, const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // A name can be taken once; unnamed sinks are not checked for duplicates.
    if (!name.empty() && m_Names.count(name)) return false;
    // The greeting goes straight to the new sink before it joins the list, so the other sinks do
    // not receive it.
    if ((info.mask & LL_NOTICE) && info.sink) {
        LoggerEvent banner(LL_NOTICE, "", "", 0);
        banner << GetVersionString();
        info.sink(banner, info.formatter ? info.formatter(banner) : banner.GetText());
    }
    auto it = m_Sinks.insert(m_Sinks.end(), info);
    if (!name.empty()) m_Names.emplace(name, it);
    int mask = 0;
    for (const auto& s : m_Sinks) mask |= s.mask;
    m_Mask.store(mask, std::memory_order_relaxed);
    return true;
}

std::size_t Logger::GetSinkCount() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Sinks.size();
}

void Logger::RemoveSinksAfter(std::size_t count) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    while (m_Sinks.size() > count) {
        auto last = std::prev(m_Sinks.end());
        // The name must go before the sink, because erasing the sink invalidates the iterator that
        // the name holds. One match is enough, since AddSink files a sink under one name at most.
        for (auto n = m_Names.begin(); n != m_Names.end(); ++n)
            if (n->second == last) {
                m_Names.erase(n);
                break;
            }
        m_Sinks.erase(last);
    }
    int mask = 0;
    for (const auto& s : m_Sinks) mask |= s.mask;
    m_Mask.store(mask, std::memory_order_relaxed);
}

void Logger::Log(LoggerEvent event) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // A sink or formatter that logs while we dispatch on this thread would recurse: drop it.
    if (m_LoggingThread == std::this_thread::get_id()) return;
    m_LoggingThread = std::this_thread::get_id();
    for (const auto& s : m_Sinks) {
        if (!(s.mask & event.GetLevel()) || !s.sink) continue;
        if (s.formatter)
            s.sink(event, s.formatter(event));
        else
            s.sink(event, event.GetText());
    }
    // A default id matches no running thread, so logging is open again.
    m_LoggingThread = std::thread::id();
}

}  // namespace kosu::diag
