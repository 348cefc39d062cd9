// The engine's process-wide log.
//
// Lines are "[hh:mm:ss:mmm][tag][level]: message"; levels 0 debug, 1 information,
// 2 warning, 3 error. Errors are echoed to standard error and flushed at once, also when
// no log file could be opened. The log
// starts as "startup.mwklog" in the per-user temporary folder and is moved once, by the
// application, with Reopen. Files are opened without following symbolic links, and a
// log is never written directly under the file-system root.
#pragma once

#include "engine/core/format.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace mwk::core {

class CLog {
public:
    // The logger, created (with its startup file) on first use and never destroyed.
    static CLog* Instance();

    CLog();                                  // startup log in the temporary folder
    explicit CLog(const std::wstring& path);  // a log at a given path (tools and tests)
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Moves the log to `path` once: times restart and the first line is "log created".
    // A second call, or a path that cannot be opened, answers false and keeps the
    // current file.
    bool Reopen(const std::wstring& path);

    // Writes one line; 0 when nothing was written to a file (none is open), else the result
    // of the last write. Formats are typed (see format.h).
    template <class... A>
    int LogMessage(const char* tag, int level, const char* format, const A&... args) {
        auto captured = CaptureArgs(args...);
        return LogMessageV(tag, level, format, ArgsOf(captured));
    }
    template <class... A>
    int LogMessageW(const char* tag, int level, const wchar_t* format, const A&... args) {
        auto captured = CaptureArgs(args...);
        return LogMessageWV(tag, level, format, ArgsOf(captured));
    }
    int LogMessageV(const char* tag, int level, const char* format, FormatArgs args);
    int LogMessageWV(const char* tag, int level, const wchar_t* format, FormatArgs args);

    // Writes the line prefix to the file and, for level >= 3, to standard error.
    void WritePrefix(const char* tag, int level);
    // Flushes the file and standard error.
    void Flush();

    bool IsOpen() const;
    std::wstring GetPath() const;  // the file being written, empty when none

    // The prefix for `ms` milliseconds after the start (hours are not reduced modulo 24).
    static std::string FormatPrefix(std::uint32_t ms, const char* tag, int level);

private:
    void writePrefixLocked(const char* tag, int level);
    int finishLineLocked(const std::string& message, int level, bool stderrFirst);

    mutable std::mutex m_Mutex;
    std::FILE* m_File = nullptr;
    std::uint32_t m_StartTick = 0;
    bool m_Reopened = false;
    std::wstring m_Path;
};

}  // namespace mwk::core
