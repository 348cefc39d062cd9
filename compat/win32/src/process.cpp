/*
 * Implements the Windows process calls on top of /proc, pidfds and signals. OpenProcess turns a
 * pid into a handle whose object keeps the pid, a pidfd when the kernel gives one, and the
 * requested access bits. The later calls look that object up again and check its access bits
 * before they act: the name and module queries go through ImagePathOf, which reads the /proc exe
 * link, and TerminateProcess sends SIGKILL. Failures are mostly reported through SetLastError,
 * with errno values translated.
 */
#include "win32/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class ProcessObject : public compat::KernelObject {
public:
    // Takes ownership of `pidfd`, which the destructor closes. It may be -1, and then
    // TerminateProcess falls back to the plain pid.
    ProcessObject(pid_t pid, int pidfd, DWORD access) : m_pid(pid), m_pidfd(pidfd), m_access(access) {}
    ~ProcessObject() override {
        if (m_pidfd >= 0) ::close(m_pidfd);
    }
    pid_t pid() const { return m_pid; }
    int pidfd() const { return m_pidfd; }
    DWORD access() const { return m_access; }

private:
    pid_t m_pid;
    int m_pidfd;
    DWORD m_access;
};

// A fixed pseudo module: every process reports its executable as its one module.
HMODULE MainModule() { return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000)); }

// Accepts digits only, which picks the process folders out of /proc: "1234" passes, "self" does
// not. The limit is tested after each digit, so a long run of digits is refused early.
bool ParsePid(const char* name, pid_t& pid) {
    if (!*name) return false;
    long v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) return false;
    }
    pid = static_cast<pid_t>(v);
    return true;
}

// 'Z' (zombie) or 'X' (dead): nothing left to open.
bool IsGone(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return true;
    buf[n] = '\0';
    // The line reads like "1234 (name) S ...". The name may itself hold spaces and parentheses, so
    // the state is found from the last ')'.
    const char* close = std::strrchr(buf, ')');
    if (!close || close[1] != ' ') return false;
    char state = close[2];
    return state == 'Z' || state == 'X';
}

// The executable's path, without the marker the kernel adds once the file was replaced.
bool ExePath(pid_t pid, std::string& out) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buf[PATH_MAX + 32];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return false;
    out.assign(buf, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    // Strictly longer, so that something is left of the path once the marker is cut.
    if (out.size() > deleted.size() && out.compare(out.size() - deleted.size(), deleted.size(), deleted) == 0)
        out.resize(out.size() - deleted.size());
    return true;
}

// Decodes byte by byte and never fails: a bad lead byte, a cut sequence or a wrong continuation
// byte gives one U+FFFD and moves on by a single byte, so valid text after it is still decoded.
std::wstring Utf8ToWide(const std::string& s) {
    std::wstring out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte. For C3 A9 the length is 2 and the mask 0x1F, so
        // C3 gives 3, and (3 << 6) | 0x29 is 0xE9.
        unsigned long cp = len == 1 ? c : (c & (0xFF >> (len + 1)));
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out += ok ? static_cast<wchar_t>(cp) : static_cast<wchar_t>(0xFFFD);
        i += ok ? len : 1;
    }
    return out;
}

ProcessObject* AsProcess(HANDLE h) {
    auto* p = compat::HandleAs<ProcessObject>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

// Copies `text` with its terminating zero into a buffer of `size` characters, cut to fit.
template <class Char, class Str>
DWORD CopyOut(const Str& text, Char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    // One place is kept for the terminator: with a size of 4, "bash" is copied as "bas" and 3 is
    // returned.
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<Char>(text[i]);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// Common gate for the name and module queries. Any one of the three access bits is enough, and on
// failure the last error is already set.
bool ImagePathOf(HANDLE process, std::string& path) {
    ProcessObject* p = AsProcess(process);
    if (!p) return false;
    if (!(p->access() & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!ExePath(p->pid(), path)) {
        SetLastError(Win32ErrorFromErrno(errno));
        return false;
    }
    return true;
}

}  // namespace

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// A buffer that is too small is not an error: the list stops when it is full. A returned byte
// count equal to the full capacity therefore means there may be more processes.
BOOL EnumProcesses(DWORD* ids, DWORD cb, DWORD* bytesReturned) {
    if (!ids || !bytesReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DIR* dir = ::opendir("/proc");
    if (!dir) {
        SetLastError(Win32ErrorFromErrno(errno));
        return FALSE;
    }
    DWORD capacity = cb / sizeof(DWORD), count = 0;
    while (dirent* e = ::readdir(dir)) {
        pid_t pid;
        if (!ParsePid(e->d_name, pid)) continue;
        if (count == capacity) break;
        ids[count++] = static_cast<DWORD>(pid);
    }
    ::closedir(dir);
    *bytesReturned = count * static_cast<DWORD>(sizeof(DWORD));
    return TRUE;
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL /*inheritHandle*/, DWORD processId) {
    pid_t pid = static_cast<pid_t>(processId);
    // Ids above INT_MAX turn negative in the cast. Zero and negative pids must not get through,
    // because kill() takes them as process groups.
    if (pid <= 0 || IsGone(pid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Only ESRCH ends the call here. With any other failure, such as a kernel without this call,
    // the handle is made with pidfd -1.
    if (pidfd < 0 && errno == ESRCH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (desiredAccess & PROCESS_TERMINATE) {
        // Only a process this user may signal can be opened for stopping.
        if (::kill(pid, 0) != 0) {
            if (pidfd >= 0) ::close(pidfd);
            SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    return (new ProcessObject(pid, pidfd, desiredAccess))->handle();
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, DWORD* bytesNeeded) {
    std::string path;
    // The path itself is not used; fetching it checks the handle, its access and that the process
    // can still be read.
    if (!ImagePathOf(process, path)) return FALSE;
    if (bytesNeeded) *bytesNeeded = sizeof(HMODULE);
    if (modules && cb >= sizeof(HMODULE)) modules[0] = MainModule();
    return TRUE;
}

DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size) {
    std::string path;
    // A null module stands for the executable, as does the pseudo module from EnumProcessModules.
    if ((module && module != MainModule()) || !ImagePathOf(process, path)) return 0;
    std::size_t slash = path.rfind('/');
    return CopyOut(Utf8ToWide(slash == std::string::npos ? path : path.substr(slash + 1)), baseName, size);
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size) {
    std::string path;
    if ((module && module != MainModule()) || !ImagePathOf(process, path)) return 0;
    std::size_t slash = path.rfind('/');
    return CopyOut(slash == std::string::npos ? path : path.substr(slash + 1), baseName, size);
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD /*flags*/, LPWSTR exeName, DWORD* size) {
    std::string path;
    if (!size || !ImagePathOf(process, path)) return FALSE;
    std::wstring wide = Utf8ToWide(path);
    // `*size` counts the terminator on the way in but not on the way out: "/usr/bin/bash" needs at
    // least 14 and sets 13.
    if (!exeName || wide.size() + 1 > *size) {
        SetLastError(122u /* ERROR_INSUFFICIENT_BUFFER */);
        return FALSE;
    }
    *size = CopyOut(wide, exeName, *size);
    return TRUE;
}

BOOL QueryFullProcessImageNameA(HANDLE process, DWORD /*flags*/, LPSTR exeName, DWORD* size) {
    std::string path;
    if (!size || !ImagePathOf(process, path)) return FALSE;
    // The same rule as in the wide version, but counted in UTF-8 bytes.
    if (!exeName || path.size() + 1 > *size) {
        SetLastError(122u);
        return FALSE;
    }
    *size = CopyOut(path, exeName, *size);
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT /*exitCode*/) {
    ProcessObject* p = AsProcess(process);
    if (!p) return FALSE;
    if (!(p->access() & PROCESS_TERMINATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A pidfd stays tied to the process that was opened, even if its number is given to another
    // one later. The call returns once the signal is sent and does not wait for the process to
    // end.
    int rc = p->pidfd() >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, p->pidfd(), SIGKILL, nullptr, 0))
                              : ::kill(p->pid(), SIGKILL);
    if (rc != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
