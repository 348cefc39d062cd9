/*
 * Maps the Windows shell calls to a Unix desktop: known folders come from environment variables
 * with fallbacks, and files, programs and web addresses are started as child processes.
 * ShellExecuteW and OpenAddress both first offer the request to an optional hook, shared under
 * g_hookMutex, and otherwise go through spawnDetached, which reaps the child on its own thread.
 * ShellExecuteW reports only whether the start worked, while OpenAddress returns a state that is
 * updated when the launcher exits. Paths are handled as UTF-8 inside and converted at the
 * wide-character interface.
 */
#include "win32/shell.h"
#include "win32/addressopen.h"

#include "win32/files.h"
#include "win32/text.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A variable that is set but empty counts as unset.
std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string stripSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// A folder named by the environment: only an absolute path other than the root counts
// (a relative one would depend on the current folder).
std::string folderFromEnv(const char* name) {
    // Slashes are stripped first, so "//" shrinks to "/" and is refused as the root by the length
    // test.
    std::string v = stripSlash(envOr(name));
    return v.size() > 1 && v[0] == '/' ? v : std::string();
}

// $HOME only: with it unset there is no home folder, and the callers fall back to the
// temporary folder rather than to a home they were not given.
std::string homeFolder() { return folderFromEnv("HOME"); }

// The program's own variable wins over XDG_DATA_HOME, and $HOME is the last resort. Empty means no
// folder is known, which callers must check before they append to it.
std::string userDataFolder() {
    std::string v = folderFromEnv("MWK_USER_DATA_DIR");
    if (v.empty()) v = folderFromEnv("XDG_DATA_HOME");
    if (v.empty()) {
        std::string home = homeFolder();
        if (home.empty()) return {};
        v = home + "/.local/share";
    }
    return stripSlash(v);
}

// True when `dir` is a real folder (not a link) owned by us and closed to everyone else.
bool privateFolder(const std::string& dir) {
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Makes `dir` and any missing folder above it, each new one closed to others. A folder named
// by the environment may not exist yet; the start-up log is written there.
bool makeFolders(const std::string& dir) {
    // The search starts at 1 to pass over the leading slash: "/a/b" makes "/a" first and then
    // "/a/b".
    for (std::size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        std::string part = at == std::string::npos ? dir : dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    struct stat st;
    // mkdir also reports EEXIST for a plain file, so the last level is checked to be a folder.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makePrivateFolder(const std::string& dir) {
    // An existing folder is accepted only if it passes the same ownership and mode check as a new
    // one; its mode is not changed.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return privateFolder(dir);
}

std::mutex g_hookMutex;
// Guarded by g_hookMutex, which is held while the hook runs. The hook must not call back into
// SetShellExecuteHook, ShellExecuteW or OpenAddress with a web address, since the mutex is not
// recursive.
compat::ShellExecuteHook g_hook;

// ShellExecute returns a number dressed as a handle: values above 32 mean success, so 42 is
// success, and 2 and 31 are errors.
HINSTANCE shellResult(INT_PTR v) { return reinterpret_cast<HINSTANCE>(v); }

// Splits a parameter string into words; double quotes group words and are removed.
std::vector<std::string> splitParameters(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    // `any` records that a quote was seen, so that "" yields an empty word instead of nothing. The
    // input -f "a b" "" gives three words: -f, a b and an empty one. A quote left open runs to the
    // end.
    bool quoted = false, any = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any || !cur.empty()) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur.push_back(c);
        }
    }
    if (any || !cur.empty()) out.push_back(cur);
    return out;
}

// Starts the program and reaps it on a thread of its own; `ended`, when given, gets its exit
// status there (-1 when it did not exit normally).
bool spawnDetached(const std::vector<std::string>& args, const std::string& dir,
                   std::function<void(int)> ended = {}) {
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which outlive the spawn call. `args` must hold
    // at least the program's name.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder change happens in the child only; this process keeps its current folder.
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Without the wait an ended child would stay a zombie. `ended` runs on this thread, so
    // whatever it touches must outlive the caller and allow use from another thread.
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        pid_t reaped;
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (ended) ended(reaped == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
    return true;
}

}  // namespace

namespace compat {

std::wstring ShellFolder(int csidl) {
    // The mask drops flag bits such as CSIDL_FLAG_CREATE, which SHGetFolderPathW handles itself.
    switch (csidl & 0xff) {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: return Utf8ToWide(userDataFolder());
    case CSIDL_COMMON_APPDATA: {
        std::string v = folderFromEnv("MWK_COMMON_DATA_DIR");
        if (v.empty()) {
            std::string user = userDataFolder();
            if (user.empty()) return {};
            v = user + "/common-data";
        }
        return Utf8ToWide(stripSlash(v));
    }
    case CSIDL_PERSONAL: return Utf8ToWide(stripSlash(homeFolder()));
    default: return {};
    }
}

// Tries the folders in order and returns the first usable one with a trailing slash, or an empty
// string when none is left.
std::wstring TempFolder() {
    std::string dir = folderFromEnv("MWK_TEMP_DIR");
    if (!dir.empty()) {
        // If the folder asked for cannot be made, the result is empty; the fallbacks below are not
        // tried.
        if (!makeFolders(dir)) return {};
        return Utf8ToWide(dir + "/");
    }
    std::string runtime = folderFromEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty() && privateFolder(runtime)) return Utf8ToWide(runtime + "/");
    std::string tmp = "/tmp/mwk-" + std::to_string(::getuid());
    if (makePrivateFolder(tmp)) return Utf8ToWide(tmp + "/");
    std::string cache = folderFromEnv("XDG_CACHE_HOME");
    if (cache.empty()) {
        std::string home = homeFolder();
        if (home.empty()) return {};
        cache = home + "/.cache";
    }
    ::mkdir(cache.c_str(), 0700);
    // The cache folder itself may be open to others, so a private folder is made inside it.
    std::string own = cache + "/mwk-tmp";
    if (makePrivateFolder(own)) return Utf8ToWide(own + "/");
    return {};
}

// The state is shared with the reaping thread, so the exit status can still be stored after the
// caller has dropped its copy.
AddressOpenState OpenAddress(const std::string& address) {
    auto state = std::make_shared<std::atomic<AddressOpen>>(AddressOpen::Pending);
    std::string scheme = address.substr(0, address.find(':'));
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // Without a colon the whole address ends up in `scheme`, so a bare "http" would match; the
    // second test rules it out.
    const bool web = (scheme == "http" || scheme == "https") && address.find(':') != std::string::npos;
    if (web) {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (g_hook) {
            // The tests' recorder stands for the launch, as it does for ShellExecute.
            state->store(g_hook(L"", Utf8ToWide(address), L"") ? AddressOpen::Opened : AddressOpen::Failed);
            return state;
        }
    }
    // An address that is not http or https is never launched and fails at once. When the spawn
    // fails the callback does not run, so the store below is the only one.
    if (!web || !spawnDetached({"xdg-open", address}, std::string(), [state](int status) {
            state->store(status == 0 ? AddressOpen::Opened : AddressOpen::Failed);
        }))
        state->store(AddressOpen::Failed);
    return state;
}

void SetShellExecuteHook(ShellExecuteHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

}  // namespace compat

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
    if (!path) return E_INVALIDARG;
    path[0] = 0;
    std::wstring folder = compat::ShellFolder(csidl);
    if (folder.empty()) return E_FAIL;
    // `>=` keeps one place for the terminating zero. The value returned is the Win32 error code
    // wrapped as an HRESULT.
    if (folder.size() >= MAX_PATH) return static_cast<HRESULT>(0x80070000u | ERROR_FILENAME_EXCED_RANGE);
    if (csidl & CSIDL_FLAG_CREATE) SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    std::copy(folder.begin(), folder.end(), path);
    path[folder.size()] = 0;
    return S_OK;
}

int SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) {
    if (!path || !*path) return static_cast<int>(ERROR_BAD_PATHNAME);
    std::string p = compat::WideToUtf8(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p[0] != '/') return static_cast<int>(ERROR_BAD_PATHNAME);
    p = stripSlash(p);
    struct stat st;
    // As on Windows, an existing folder gives ERROR_ALREADY_EXISTS and not success, so callers
    // that only need the folder must accept that code too.
    if (::stat(p.c_str(), &st) == 0) {
        return static_cast<int>(S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
    }
    size_t pos = 1;
    for (;;) {
        size_t slash = p.find('/', pos);
        std::string level = p.substr(0, slash);
        // EEXIST is expected for the upper levels, and another process may make one at the same
        // moment. The stat that follows confirms that the level is a folder.
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return static_cast<int>(Win32ErrorFromErrno(errno));
        if (::stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return static_cast<int>(ERROR_PATH_NOT_FOUND);
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return static_cast<int>(ERROR_SUCCESS);
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
    if (!file || !*file) return shellResult(2);  // SE_ERR_FNF
    std::wstring v = verb ? verb : L"";
    if (!v.empty() && v != L"open") return shellResult(31);  // SE_ERR_NOASSOC
    std::wstring params = parameters ? parameters : L"";
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        // The hook gets the file as the caller passed it, before any path conversion or check that
        // it exists.
        if (g_hook) return shellResult(g_hook(v, file, params) ? 42 : 2);
    }
    std::string target = compat::WideToUtf8(file);
    std::string dir = directory && *directory ? compat::NativePath(directory) : std::string();
    std::vector<std::string> args;
    bool url = target.find("://") != std::string::npos;
    std::string native = url ? target : compat::NativePath(file);
    struct stat st;
    // Any execute bit on a regular file makes it a program. Folders carry execute bits too, hence
    // the S_ISREG test.
    if (!url && ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) {
        args.push_back(native);  // a program: run it with its parameters
        for (std::string& a : splitParameters(compat::WideToUtf8(params))) args.push_back(std::move(a));
    } else {
        // The test above also fails for documents and folders that exist, so only a missing path
        // is refused here. The rest goes to the desktop's opener, without the parameters.
        if (!url && ::stat(native.c_str(), &st) != 0) return shellResult(2);
        args = {"xdg-open", native};
    }
    return shellResult(spawnDetached(args, dir) ? 42 : 2);
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    auto w = [](LPCSTR s) { return s ? compat::Utf8ToWide(s) : std::wstring(); };
    std::wstring wv = w(verb), wf = w(file), wp = w(parameters), wd = w(directory);
    // Null arguments are passed on as null, not as empty strings. The wide copies are locals that
    // live until the call returns.
    return ShellExecuteW(owner, verb ? wv.c_str() : nullptr, file ? wf.c_str() : nullptr,
                         parameters ? wp.c_str() : nullptr, directory ? wd.c_str() : nullptr, show);
}
