/*
 * Supplies the updater's work on network, archives, processes and files. HttpGet and the package
 * download share one set of transfer options, whose time limits can come from the environment.
 * Unzip writes a package into a folder and refuses it at the first entry that fails a check.
 * KillProcesses and WaitForProcessesToEnd then clear the way for MoveTree, which renames files
 * into place and undoes its steps if one fails. Failures are told by false or an empty result, and
 * cleaning up a half-filled folder is left to the caller.
 */
#include "updrift/UpdriftCommonFunk.h"

#include "updrift/Log.h"
#include "updrift/NumberFormat.h"
#include "updrift/XmlConfig.h"
#include "updrift/ZMQClient.h"

#include <windows.h>

#include <curl/curl.h>
#include <minizip/unzip.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

namespace updrift {

namespace {

// HttpGet does not look at the status code; it recognizes this error page by its text.
const char kNotFoundMarker[] = "<head><title>404 Not Found</title></head>";

// The whole text must be a positive number: "30" gives 30, while "30s", "0" and "-5" give the
// fallback.
long EnvSeconds(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (end && *end == '\0' && n > 0) ? n : fallback;
}

// An update answer is a few hundred bytes; a service that sends more is cut off.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;

// Must return the number of bytes it was given, or libcurl fails the transfer. An answer over the
// limit is therefore dropped whole, not cut: with 1048000 bytes held, 1000 more make 1049000,
// above 1048576, and HttpGet returns nothing.
size_t CollectText(char* data, size_t size, size_t count, void* user) {
    size_t n = size * count;
    if (static_cast<std::string*>(user)->size() + n > kMaxAnswerBytes) return 0;  // ends the transfer
    // An exception must not travel up through libcurl's C code, so it is handled here.
    try {
        static_cast<std::string*>(user)->append(data, n);
    } catch (const std::bad_alloc&) {
        std::fputs("malloc() failed\n", stderr);
        F2PLogManager::Get().Shutdown();
        std::exit(1);
    }
    return n;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the link itself, so a link whose target is missing still exists here.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Creates the folders of `rel` below `base` one by one; false when one is not a folder.
bool MakeFolders(const std::string& base, const std::string& rel) {
    std::string path = base;
    std::size_t start = 0;
    while (start < rel.size()) {
        std::size_t slash = rel.find('/', start);
        std::string seg = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Empty segments are skipped, so "a//b/" creates "a" and "a/b".
        if (!seg.empty()) {
            // With an empty base no slash is put in front, which keeps the path relative to the
            // current folder.
            if (!path.empty() && path.back() != '/') path += '/';
            path += seg;
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
            // EEXIST does not say what exists. lstat tells a real folder from a file or a link to
            // a folder, and both of those are refused, so no later write passes through a link.
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// The entry was made on a Unix system and records a symbolic link.
bool IsLinkEntry(const unz_file_info64& info) {
    // The high byte of the version names the system the archive was made on, 3 being Unix; there
    // the upper 16 bits of the external attributes hold the file mode.
    return (info.version >> 8) == 3 && S_ISLNK(static_cast<mode_t>(info.external_fa >> 16));
}

// Executable bits recorded by an archive made on a Unix system survive; nothing else does.
mode_t EntryMode(const unz_file_info64& info) {
    // A recorded mode of 0750 becomes 0755 and 0600 becomes 0644; a setuid bit is dropped.
    if ((info.version >> 8) == 3 && ((info.external_fa >> 16) & 0111)) return 0755;
    return 0644;
}

// The rights a successor takes over from the regular file it replaces: never more than
// 0755, so nothing the updater places is writable by others.
bool InheritedMode(const struct stat& replaced, mode_t& mode) {
    // 0775 becomes 0755 and 0664 becomes 0644. For anything but a regular file `mode` is left
    // untouched.
    if (!S_ISREG(replaced.st_mode)) return false;
    mode = replaced.st_mode & 0755;
    return true;
}

// An empty `a` stands for the current folder; adding a slash would turn the result into a path
// from the root.
std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    return a.back() == '/' ? a + b : a + "/" + b;
}

// "a/b/c.txt" gives "a/b" and "c.txt" gives "", for which MakeFolders has nothing to do.
std::string ParentOf(const std::string& rel) {
    std::size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// Reads all names before returning, so callers can rename or delete entries while they walk the
// list. Sorting makes the order independent of the file system. A folder that cannot be opened
// looks empty.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Every file below `root`, as paths relative to it; `folders` gets the subfolders.
void CollectFiles(const std::string& root, const std::string& rel, std::vector<std::string>& files,
                  std::vector<std::string>& folders) {
    // A folder is listed before its own subfolders. Links are not followed but land in `files`,
    // where MoveTree later refuses them.
    for (const std::string& name : ListFolder(Join(root, rel))) {
        std::string childRel = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        if (::lstat(Join(root, childRel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(childRel);
            CollectFiles(root, childRel, files, folders);
        } else {
            files.push_back(childRel);
        }
    }
}

// Deletes a link itself, never what it points to. The children go first because rmdir only removes
// an empty folder.
void RemoveTree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : ListFolder(path)) RemoveTree(path + "/" + name);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace

// The struct's own defaults serve as fallbacks for unset or unusable variables.
TransferLimits TransferLimits::FromEnvironment() {
    TransferLimits l;
    l.connectTimeoutSeconds = EnvSeconds("UPDRIFT_CONNECT_TIMEOUT", l.connectTimeoutSeconds);
    l.stallSeconds = EnvSeconds("UPDRIFT_STALL_SECONDS", l.stallSeconds);
    return l;
}

void ApplyTransferOptions(void* handle, const TransferLimits& limits) {
    CURL* curl = static_cast<CURL*>(handle);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirect is not followed; its 3xx answer is the final one the caller sees.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which is needed in programs with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    // The transfer ends only after staying below this rate for stallSeconds. There is no limit on
    // the total time, so a large but steady download may take as long as it needs.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
}

// Failures, an oversized answer and the error page all give an empty string, so callers need a
// single test.
std::string HttpGet(const std::string& url) {
    CURL* curl = curl_easy_init();
    if (!curl) return {};
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    ApplyTransferOptions(curl, TransferLimits::FromEnvironment());
    CURLcode res = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (res != CURLE_OK) return {};
    if (answer.find(kNotFoundMarker) != std::string::npos) return {};
    return answer;
}

int progress_cb_func(void* client, double total, double received, double /*totalToSend*/, double /*sent*/) {
    // libcurl reports 0 as long as the size is unknown or nothing has arrived.
    if (total == 0 || received == 0) return 0;
    // 1048576 of 2097152 bytes gives "progress 1.04858e+006 2.09715e+006".
    std::string text = "progress " + FormatStreamDouble(received) + " " + FormatStreamDouble(total);
    UPD_LOG(F2PLogManager::Get().General(), LOG_INFO, text);
    if (client) static_cast<ZMQClient*>(client)->Request(text);
    return 0;
}

// Judges the text alone, without looking at the disk. Any ".." segment is refused, even in
// "a/../b", which would stay inside, while a name like "..a" passes.
bool IsConfinedPath(const std::string& raw) {
    if (raw.empty()) return false;
    std::string name = raw;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.front() == '/') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    std::size_t start = 0;
    // The bound includes the end, so the empty segment after a trailing slash, as in "a/", is
    // looked at and accepted.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string seg = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// Entries are written one after another, and a false result can leave some of them in the folder.
// The caller must discard them.
bool Unzip(const std::string& archive, const std::string& destinationIn) {
    ::mkdir(destinationIn.c_str(), 0755);
    if (destinationIn.empty()) return false;
    std::string destination = destinationIn;
    if (destination.back() != '/') destination += '/';

    unzFile uf = unzOpen64(archive.c_str());
    if (!uf) return false;
    bool ok = unzGoToFirstFile(uf) == UNZ_OK;
    while (ok) {
        unz_file_info64 info{};
        char nameBuf[1024];
        if (unzGetCurrentFileInfo64(uf, &info, nameBuf, sizeof nameBuf, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        std::string name = nameBuf;
        // Backslashes become slashes before the checks and before the target path is built, so
        // both see the same name.
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!IsConfinedPath(name)) {
            ok = false;
            break;
        }
        // A link in a package could point anywhere once installed: the package is refused.
        if (IsLinkEntry(info)) {
            ok = false;
            break;
        }
        // A trailing slash marks a folder entry, which has no data to read.
        if (name.back() == '/') {
            ok = MakeFolders(destination, name);
        } else {
            // Folders come from the names, whether or not the archive lists them.
            if (!MakeFolders(destination, ParentOf(name)) || unzOpenCurrentFile(uf) != UNZ_OK) {
                ok = false;
                break;
            }
            mode_t mode = EntryMode(info);
            std::string target = destination + name;
            // The mode given to open is narrowed by the umask and ignored for a file that already
            // exists, so fchmod sets it again.
            int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0) {
                unzCloseCurrentFile(uf);
                ok = false;
                break;
            }
            ::fchmod(fd, mode);
            std::vector<char> buf(1 << 16);
            // Unpacks in pieces of 65536 bytes, so memory use does not grow with the entry. Zero
            // marks the end and a negative value an error.
            for (;;) {
                int n = unzReadCurrentFile(uf, buf.data(), static_cast<unsigned>(buf.size()));
                if (n < 0) {
                    ok = false;
                    break;
                }
                if (n == 0) break;
                // A short write, for example on a full disk, fails the whole package.
                if (::write(fd, buf.data(), static_cast<size_t>(n)) != n) {
                    ok = false;
                    break;
                }
            }
            // Both the file and the archive entry are closed even after an error, and either close
            // can still fail the package.
            if (::close(fd) != 0) ok = false;
            // Every entry's CRC is checked as it is closed.
            if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
            if (!ok) break;
        }
        if (!ok) break;
        int next = unzGoToNextFile(uf);
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        if (next != UNZ_OK) ok = false;
    }
    if (unzClose(uf) != UNZ_OK) ok = false;
    return ok;
}

// Returns bare file names, because KillProcesses compares them with module names. A subfolder is
// entered only if its own name matches "*.exe".
std::vector<std::wstring> FindExeFiles(const std::wstring& folderW) {
    std::vector<std::wstring> out;
    std::string folder = ToNarrow(folderW);
    for (const std::string& name : ListFolder(folder)) {
        if (fnmatch("*.exe", name.c_str(), FNM_CASEFOLD) != 0) continue;
        std::string path = Join(folder, name);
        if (IsDirectory(path)) {
            std::vector<std::wstring> inner = FindExeFiles(ToWide(path));
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            out.push_back(ToWide(name));
        }
    }
    return out;
}

bool FileExistsInFolder(const std::wstring& name, const std::wstring& folder) {
    // An empty name would make Join return the folder itself, which exists.
    if (name.empty()) return false;
    return Exists(Join(ToNarrow(folder), ToNarrow(name)));
}

// Stops processes that match both by name and by folder, and returns true if at least one was
// terminated. `stopped` receives exactly those, for WaitForProcessesToEnd.
bool KillProcesses(const std::vector<std::wstring>& names, const std::string& gameFolder,
                   std::vector<unsigned>* stopped) {
    std::vector<DWORD> ids(4096);
    DWORD bytes = 0;
    for (;;) {
        if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return false;
        // EnumProcesses does not say when the array was too small. A full one, 4096 ids or 16384
        // bytes at first, may be cut off, so it is doubled and the call repeated.
        if (bytes < ids.size() * sizeof(DWORD)) break;
        ids.resize(ids.size() * 2);
    }
    ids.resize(bytes / sizeof(DWORD));

    std::string prefix = gameFolder;
    // The closing slash keeps "/games/a" from matching programs in "/games/ab".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    DWORD self = GetCurrentProcessId();
    bool any = false;
    for (DWORD pid : ids) {
        if (pid == 0 || pid == self) continue;
        HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
        if (!h) continue;
        // If the module cannot be read, `image` stays empty and fails the folder test below, so an
        // unidentified process is never stopped.
        std::wstring name = L"<unknown>";
        std::string image;
        HMODULE module = nullptr;
        DWORD needed = 0;
        if (EnumProcessModules(h, &module, sizeof module, &needed)) {
            wchar_t buf[MAX_PATH];
            if (GetModuleBaseNameW(h, module, buf, MAX_PATH) > 0) name = buf;
            char full[4096];
            DWORD size = sizeof full;
            if (QueryFullProcessImageNameA(h, 0, full, &size)) image.assign(full, size);
        }
        CloseHandle(h);
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        // Only programs of the game's own folder are stopped: only those files get replaced.
        if (image.compare(0, prefix.size(), prefix) != 0) continue;
        HANDLE t = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
        if (!t) continue;
        if (TerminateProcess(t, 1)) {
            any = true;
            if (stopped) stopped->push_back(pid);
        }
        CloseHandle(t);
    }
    return any;
}

// TerminateProcess does not wait for the end. A process counts as gone once it can no longer be
// opened; this is tried every 20 ms until the time is up, and the caller is not told which of the
// two ended the wait.
void WaitForProcessesToEnd(const std::vector<unsigned>& ids, int maxMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    for (;;) {
        bool running = false;
        for (unsigned pid : ids) {
            HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
            if (h) {
                running = true;
                CloseHandle(h);
            }
        }
        if (!running || std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Gives the file the rights of the one it replaces, then renames it over the old one in one step.
// rename fails across file systems, so both paths must be on the same one.
bool MoveFileInto(const std::wstring& fileW, const std::wstring& destinationW, const std::wstring& nameW) {
    std::string file = ToNarrow(fileW);
    std::string target = Join(ToNarrow(destinationW), ToNarrow(nameW));
    struct stat old {};
    mode_t mode = 0;
    if (::lstat(target.c_str(), &old) == 0 && InheritedMode(old, mode)) ::chmod(file.c_str(), mode);
    return ::rename(file.c_str(), target.c_str()) == 0;
}

// Installs every file of the source tree or, if a step fails, tries to put all of them back.
// Returns true only if every file was placed.
bool MoveTree(const std::wstring& sourceW, const std::wstring& destinationW) {
    std::string source = ToNarrow(sourceW);
    std::string destination = ToNarrow(destinationW);
    std::vector<std::string> files, folders;
    CollectFiles(source, "", files, folders);

    // Old files go aside into a sibling of the source tree (same file system, so every move
    // is a rename) and come back if anything fails.
    std::string aside = source + ".old";
    RemoveTree(aside);
    // Records how far one file got, so the rollback undoes only what really happened.
    struct Step {
        std::string rel;
        bool movedAside = false;
        bool placed = false;
    };
    std::vector<Step> steps;
    bool ok = true;
    // Created ahead of the files so that empty folders are installed too. A rollback does not
    // remove them.
    for (const std::string& f : folders) {
        if (!MakeFolders(destination, f)) {
            ok = false;
            break;
        }
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        const std::string& rel = files[i];
        // Recorded before anything is touched, so a file that fails halfway is part of the
        // rollback.
        steps.push_back({rel});
        std::string target = Join(destination, rel);
        if (!MakeFolders(destination, ParentOf(rel))) {
            ok = false;
            break;
        }
        // Only regular files are installed; anything else in the tree stops the move.
        struct stat src {};
        if (::lstat(Join(source, rel).c_str(), &src) != 0 || !S_ISREG(src.st_mode)) {
            ok = false;
            break;
        }
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) {
            if (::mkdir(aside.c_str(), 0755) != 0 && errno != EEXIST) {
                ok = false;
                break;
            }
            // A folder is never replaced by a file of the same name. The old file keeps its
            // relative path in the aside tree, which needs the same subfolders.
            if (S_ISDIR(st.st_mode) || !MakeFolders(aside, ParentOf(rel)) ||
                ::rename(target.c_str(), Join(aside, rel).c_str()) != 0) {
                ok = false;
                break;
            }
            steps.back().movedAside = true;
            // The successor keeps the rights of the file it replaces (an executable stays one);
            // a link's rights say nothing and are never copied.
            mode_t mode = 0;
            if (InheritedMode(st, mode)) ::chmod(Join(source, rel).c_str(), mode);
        }
        if (::rename(Join(source, rel).c_str(), target.c_str()) != 0) {
            ok = false;
            break;
        }
        steps.back().placed = true;
    }
    bool restored = true;
    if (!ok) {
        // A new file returns to the source before the old one comes back, since both use the same
        // target path. If `b` fails after its old copy went aside, only that copy returns; an
        // earlier `a` that was placed takes both steps.
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            std::string target = Join(destination, it->rel);
            if (it->placed && ::rename(target.c_str(), Join(source, it->rel).c_str()) != 0) restored = false;
            if (it->movedAside && ::rename(Join(aside, it->rel).c_str(), target.c_str()) != 0) restored = false;
        }
    }
    // Old files that could not go back stay aside rather than being lost.
    if (restored) RemoveTree(aside);
    return ok;
}

// Keeps the folder itself. An empty name means the current folder to ListFolder and Join, so
// callers must pass a real path.
void RemoveFolderContents(const std::string& folder) {
    for (const std::string& name : ListFolder(folder)) RemoveTree(Join(folder, name));
}

}  // namespace updrift
