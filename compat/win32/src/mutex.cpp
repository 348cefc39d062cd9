// The per-user runtime folder and named mutexes as lock files.
#include "win32/dialogs.h"
#include "window_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace compat::detail;

namespace {

// A folder that exists (made 0700 when missing), is no link and belongs to us.
bool UsableFolder(const std::string& path, bool requirePrivate) {
    if (path.empty()) return false;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if (requirePrivate && (st.st_mode & 077) != 0) return false;
    return true;
}

// File-name safe form of a mutex name: letters, digits, '.', '_' and '-' stay; the rest
// (UTF-8 bytes) become %XX. Windows' "Global\" and "Local\" prefixes are dropped.
std::string LockFileName(std::wstring name) {
    for (const wchar_t* prefix : {L"Global\\", L"Local\\"})
        if (name.rfind(prefix, 0) == 0) name = name.substr(std::wcslen(prefix));
    std::string utf8 = ToUtf8(name);
    std::string out;
    for (unsigned char c : utf8) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            (c == '.' && !out.empty())) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() > 200) out.resize(200);
    return out + ".lock";
}

struct MutexObject : compat::KernelObject {
    int fd = -1;
    ~MutexObject() override {
        if (fd >= 0) close(fd);  // releases the lock when this description holds it
    }
};

}  // namespace

namespace compat {

std::string RuntimeDir() {
    if (const char* dir = std::getenv("MWK_RUNTIME_DIR"); dir && *dir)
        return UsableFolder(dir, false) ? std::string(dir) : std::string();
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && UsableFolder(xdg, true)) {
        std::string dir = std::string(xdg) + "/mwk";
        if (UsableFolder(dir, true)) return dir;
    }
    std::string dir = "/tmp/mwk-" + std::to_string(geteuid());
    return UsableFolder(dir, true) ? dir : std::string();
}

}  // namespace compat

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL, LPCWSTR name) {
    auto* m = new MutexObject();
    SetLastError(ERROR_SUCCESS);
    if (!name || !*name) return m->handle();  // unnamed: a plain object of this process
    const std::string dir = compat::RuntimeDir();
    if (dir.empty()) {
        delete m;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::string path = dir + "/" + LockFileName(name);
    m->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m->fd < 0) {
        const int err = errno;
        delete m;
        SetLastError(Win32ErrorFromErrno(err));
        return nullptr;
    }
    if (flock(m->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            // Held by another process or another handle: the name exists.
            SetLastError(ERROR_ALREADY_EXISTS);
            return m->handle();
        }
        const int err = errno;
        delete m;
        SetLastError(Win32ErrorFromErrno(err));
        return nullptr;
    }
    return m->handle();
}
