/*
 * Writes prefixed lines to one log file and echoes those of level 3 and up to standard error. The
 * narrow and wide message calls format their text first, then take m_Mutex and write prefix, text
 * and line end under that one lock, so lines of different threads do not mix. The same mutex
 * guards the file, its path and the start tick. It is not recursive: the methods ending in Locked
 * expect it held, and the public ones must be called without it.
 */
#include "engine/core/log.h"

#include "engine/core/filemanager.h"
#include "win32/files.h"
#include "win32/text.h"
#include "win32/time.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mwk::core {

namespace {

// Opens a log file for writing from its start, refusing symbolic links and paths whose
// folder is the file-system root.
std::FILE* openLogFile(const std::wstring& path) {
    std::string native = compat::NativePath(path, true);
    std::size_t slash = native.rfind('/');
    // A slash at index 0 is the only one, as in "/a.log", so the folder would be the root. A bare
    // relative name has no slash, gives npos and passes.
    if (native.empty() || native.back() == '/' || slash == 0) return nullptr;
    // O_NONBLOCK: a FIFO in the log's place must not hold the program up; only a regular
    // file is written.
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    // The check runs on the open descriptor, so the file tested is the file written. Truncation
    // waits for it, which is why open has no O_TRUNC.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the stream owns the descriptor and fclose closes both; only a failed fdopen
    // leaves it to be closed here.
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

CLog* CLog::Instance() {
    static CLog* log = new CLog();  // lives to the end of the process, like its file
    return log;
}

CLog::CLog() {
    m_StartTick = GetTickCount();
    std::wstring path = JoinPath(CFileManager::GetInstance()->GetTempFolder(), L"startup.mwklog");
    m_File = openLogFile(path);
    if (m_File) m_Path = path;
}

CLog::CLog(const std::wstring& path) {
    m_StartTick = GetTickCount();
    m_File = openLogFile(path);
    if (m_File) m_Path = path;
}

CLog::~CLog() {
    if (m_File) std::fclose(m_File);
}

bool CLog::Reopen(const std::wstring& path) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Reopened) return false;
    // The new file is opened before the old one is closed, so a failure leaves logging as it was
    // and a later call may try again.
    std::FILE* next = openLogFile(path);
    if (!next) {
        // GetPath and LogMessage lock m_Mutex themselves and would deadlock if it were still held.
        lock.unlock();
        const std::wstring current = GetPath();
        if (current.empty())
            LogMessage("log", 3, "cannot move the log to '%S', and no log file is open", path);
        else
            LogMessage("log", 3, "cannot move the log to '%S', it stays in '%S'", path, current);
        return false;
    }
    if (m_File) std::fclose(m_File);
    m_File = next;
    m_Path = path;
    m_StartTick = GetTickCount();
    m_Reopened = true;
    lock.unlock();
    LogMessage("log", 1, "log created");
    return true;
}

std::string CLog::FormatPrefix(std::uint32_t ms, const char* tag, int level) {
    // For example 3723004 ms with tag "core" and level 1 gives "[01:02:03:004][core][1]: ".
    return Format("[%02i:%02i:%02i:%03i][%s][%i]: ", ms / 3600000u, (ms / 60000u) % 60u, (ms / 1000u) % 60u,
                  ms % 1000u, tag ? tag : "", level);
}

void CLog::writePrefixLocked(const char* tag, int level) {
    // Unsigned subtraction gives the right elapsed time even when the tick counter has wrapped
    // past zero since the start.
    std::string prefix = FormatPrefix(GetTickCount() - m_StartTick, tag, level);
    if (m_File) std::fputs(prefix.c_str(), m_File);
    if (level >= 3) std::fputs(prefix.c_str(), stderr);
}

void CLog::WritePrefix(const char* tag, int level) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_File || level >= 3) writePrefixLocked(tag, level);
}

int CLog::finishLineLocked(const std::string& message, int level, bool stderrFirst) {
    if (level >= 3 && stderrFirst) std::fwrite(message.data(), 1, message.size(), stderr);
    if (m_File) std::fwrite(message.data(), 1, message.size(), m_File);
    if (level >= 3 && !stderrFirst) std::fwrite(message.data(), 1, message.size(), stderr);
    int result = m_File ? std::fputc('\n', m_File) : 0;
    if (level >= 3) {
        std::fputc('\n', stderr);
        if (m_File) std::fflush(m_File);
        std::fflush(stderr);
    }
    return result;
}

int CLog::LogMessageV(const char* tag, int level, const char* format, FormatArgs args) {
    // Errors reach standard error even when no log file could be opened.
    if (level < 3 && !IsOpen()) return 0;
    std::string message = FormatV(format ? format : "", args);
    std::lock_guard<std::mutex> lock(m_Mutex);
    // IsOpen gave the lock back before the formatting, so the file is tested again under the lock
    // that covers the writing.
    if (!m_File && level < 3) return 0;
    writePrefixLocked(tag, level);
    return finishLineLocked(message, level, false);
}

int CLog::LogMessageWV(const char* tag, int level, const wchar_t* format, FormatArgs args) {
    if (level < 3 && !IsOpen()) return 0;
    // The text is formatted wide and converted afterwards, so both kinds of message reach the file
    // as bytes.
    std::string message = compat::WideToUtf8(FormatWV(format ? format : L"", args));
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_File && level < 3) return 0;
    writePrefixLocked(tag, level);
    return finishLineLocked(message, level, true);
}

void CLog::Flush() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_File) {
        std::fflush(m_File);
        std::fflush(stderr);
    }
}

bool CLog::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_File != nullptr;
}

std::wstring CLog::GetPath() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_File ? m_Path : std::wstring();
}

}  // namespace mwk::core
