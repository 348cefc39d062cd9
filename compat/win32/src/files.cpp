/*
 * Carries out Win32 file calls with POSIX ones: reading, writing, mapping, searching, copying and
 * moving files, and asking for the current, temporary and program paths. Paths to be opened or
 * changed pass through NativePath, which converts backslashes and looks for relative names
 * regardless of case. Open files, mappings and searches are kernel objects behind handles, and
 * calls that take a handle check its type with HandleAs first. Failed system calls leave their
 * errno, translated, as the last error. Mapped views are kept in a shared table under a mutex,
 * because unmapping needs a length that the caller does not pass.
 */
#include "win32/files.h"

#include "win32/shell.h"
#include "win32/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes the value as an argument, so a caller can save errno before a close that might overwrite
// it.
void setErrno(int err) { SetLastError(Win32ErrorFromErrno(err)); }

// Owns its descriptor and closes it when the object is destroyed.
class FileObject : public compat::KernelObject {
public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// Owns a duplicate descriptor, so the mapping still works after the file handle is closed.
class MappingObject : public compat::KernelObject {
public:
    MappingObject(int fd, size_t size) : fd(fd), size(size) {}
    ~MappingObject() override {
        if (fd >= 0) ::close(fd);
    }
    int fd;
    // Fixed at creation; MapViewOfFile keeps views within it.
    size_t size;
};

// The matches of one search, collected in full by FindFirstFileW, with the index of the entry to
// give out next.
class FindObject : public compat::KernelObject {
public:
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

std::mutex g_viewMutex;
std::map<const void*, size_t> g_views;  // mapped view -> length, for UnmapViewOfFile

// Lowers ASCII, Latin-1 and Cyrillic capitals without depending on the locale. The sign 0xD7 lies
// among the Latin-1 capitals but is no letter, so it is left out. 0x416 becomes 0x436, and 0x401
// becomes 0x451.
wchar_t foldChar(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<wchar_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<wchar_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<wchar_t>(c + 80);
    return c;
}

// Compared as wide characters because folding works on whole letters, not on UTF-8 bytes. It maps
// one character to one, so names of different length cannot match.
bool equalFolded(const std::string& a, const std::string& b) {
    std::wstring wa = compat::Utf8ToWide(a), wb = compat::Utf8ToWide(b);
    if (wa.size() != wb.size()) return false;
    for (size_t i = 0; i < wa.size(); ++i)
        if (foldChar(wa[i]) != foldChar(wb[i])) return false;
    return true;
}

// Follows links, so a link whose target is gone counts as not existing.
bool existsNative(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Finds `name` in folder `dir` ignoring case; the smallest matching name wins so that
// the result does not depend on the order of the folder.
bool findFolded(const std::string& dir, const std::string& name, std::string& found) {
    // NativePath passes an empty folder for the first component, which means the current one.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (equalFolded(n, name) && (!any || n < found)) {
            found = n;
            any = true;
        }
    }
    ::closedir(d);
    return any;
}

std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// `st` describes the target of a link; `link` says the name itself is a symbolic link.
DWORD attributesOf(const struct stat& st, const std::string& name, bool link = false) {
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (link) a |= FILE_ATTRIBUTE_REPARSE_POINT;
    // A leading dot counts as hidden, except in the names "." and "..".
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
    // The normal attribute stands alone, for when no other one applies.
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

bool isLink(const std::string& p) {
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();  // "link/" would name the target
    struct stat st;
    return ::lstat(s.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Trailing slashes are dropped first, so "a/b/" gives "b". The root gives an empty name.
std::string baseName(const std::string& p) {
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Matches the name n against the mask m, ignoring case; both must be used up for a match.
bool wildMatch(const wchar_t* n, const wchar_t* m) {
    // Iterative glob with one backtrack point for the last "*".
    const wchar_t* star = nullptr;
    // Where in the name the text after the last star is tried. On a mismatch the star takes in one
    // more character and matching restarts here. With "*.txt" and "a.b.txt", the try at the first
    // dot fails on "b", and a later one at the second dot succeeds.
    const wchar_t* resume = nullptr;
    while (*n) {
        if (*m == L'*') {
            star = m++;
            resume = n;
        } else if (*m == L'?' || (*m && foldChar(*m) == foldChar(*n))) {
            ++m;
            ++n;
        } else if (star) {
            m = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*m == L'*') ++m;
    return *m == 0;
}

// The Unix epoch itself, 0 seconds, gives 116444736000000000, which is then split into low and
// high halves.
FILETIME toFileTime(const struct timespec& ts) {
    // 100 ns intervals since 1601-01-01.
    std::uint64_t t = (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                      static_cast<std::uint64_t>(ts.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

}  // namespace

namespace compat {

// Turns a Win32 path into one for system calls. If the disk holds "data/map.TXT", then
// "Data\Map.txt" gives "data/map.TXT". With forCreate the last component may be missing.
std::string NativePath(const std::wstring& path, bool forCreate) {
    std::string s = slashes(WideToUtf8(path));
    // An absolute path, or one that exists as written, is returned without a search for other
    // spellings.
    if (s.empty() || s[0] == '/' || existsNative(s)) return s;
    // Walk the components, taking each one as written when it exists, else ignoring case.
    std::string out;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t slash = s.find('/', pos);
        bool last = slash == std::string::npos;
        std::string comp = s.substr(pos, last ? std::string::npos : slash - pos);
        std::string candidate = out.empty() ? comp : out + "/" + comp;
        // Empty components come from doubled or trailing slashes and are carried along; they and
        // the dot names are not searched for.
        if (comp.empty() || comp == "." || comp == ".." || existsNative(candidate)) {
            out = candidate;
        } else {
            std::string found;
            if (findFolded(out, comp, found)) {
                out = out.empty() ? found : out + "/" + found;
            } else {
                // A new file keeps its name as written inside the folder found so far. Otherwise
                // the path goes back with just its slashes converted, and the caller's system call
                // reports the error.
                if (!(last && forCreate)) return s;  // not there in any case
                out = candidate;
            }
        }
        if (last) break;
        pos = slash + 1;
    }
    return out;
}

bool MatchMask(const std::wstring& name, const std::wstring& mask) {
    // On Windows "*.*" also matches names without a dot, such as "README"; the plain matcher would
    // insist on one.
    if (mask == L"*.*") return wildMatch(name.c_str(), L"*");
    return wildMatch(name.c_str(), mask.c_str());
}

}  // namespace compat

// Opens regular files only. The share mode, security attributes, flags and template are ignored.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Keeps the descriptor from passing to programs started with exec.
    int flags = O_CLOEXEC;
    bool rd = access & GENERIC_READ, wr = access & GENERIC_WRITE;
    // Asking for neither reading nor writing opens the file for reading.
    flags |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // A missing last component is acceptable only when open may create it.
    std::string native = compat::NativePath(path, (flags & O_CREAT) != 0);
    // Without O_NONBLOCK, opening a FIFO waits for its other end for ever.
    int fd = ::open(native.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) {
        // ENXIO: a FIFO opened for writing with no reader, or a device that is not there.
        SetLastError(errno == ENXIO ? ERROR_BAD_FILE_TYPE : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Folders, pipes and devices can get past open, so they are turned away here. Only after this
    // check is the descriptor set back to blocking.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool dir = S_ISDIR(st.st_mode);
        ::close(fd);
        SetLastError(dir ? ERROR_ACCESS_DENIED : ERROR_BAD_FILE_TYPE);
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SetLastError(ERROR_SUCCESS);
    return (new FileObject(fd))->handle();
}

// Reads until the request is filled or the file ends. The end is no error: the call returns TRUE
// with a smaller count, or 0 when nothing was left.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, void*) {
    if (read) *read = 0;
    auto* f = compat::HandleAs<FileObject>(file);
    // A null buffer is accepted for a request of 0 bytes.
    if (!f || (!buffer && toRead)) {
        SetLastError(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < toRead) {
        ssize_t n = ::read(f->fd, p + done, toRead - done);
        if (n < 0) {
            // A signal came before any data was read, so the read is simply repeated.
            if (errno == EINTR) continue;
            setErrno(errno);
            // Bytes read before the error are still reported.
            if (read) *read = done;
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return TRUE;
}

// Repeats short and interrupted writes until everything is written or an error occurs; the count
// then tells how much got through.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written, void*) {
    if (written) *written = 0;
    auto* f = compat::HandleAs<FileObject>(file);
    if (!f || (!buffer && toWrite)) {
        SetLastError(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < toWrite) {
        ssize_t n = ::write(f->fd, p + done, toWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            setErrno(errno);
            if (written) *written = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    auto* f = compat::HandleAs<FileObject>(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part the two halves form one 64-bit offset, the low one taken as unsigned: high
    // 1 and low 0 move by 4294967296. Without it the distance keeps its sign, so -10 moves back.
    off_t off = distanceHigh ? static_cast<off_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                  static_cast<DWORD>(distance))
                             : static_cast<off_t>(distance);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t pos = ::lseek(f->fd, off, whence);
    if (pos < 0) {
        SetLastError(errno == EINVAL ? 131u /* ERROR_NEGATIVE_SEEK */ : Win32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(pos) >> 32);
    // A valid position may have 0xFFFFFFFF as its low half, the same as the failure value. The
    // cleared last error lets callers tell the two apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos);
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    auto* f = compat::HandleAs<FileObject>(file);
    struct stat st;
    if (!f || ::fstat(f->fd, &st) != 0) {
        SetLastError(f ? Win32ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    // Cleared for the same reason as in SetFilePointer: a size whose low half is 0xFFFFFFFF looks
    // like INVALID_FILE_SIZE.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

// Waits for fsync, so it can be slow.
BOOL FlushFileBuffers(HANDLE file) {
    auto* f = compat::HandleAs<FileObject>(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (::fsync(f->fd) != 0) {
        setErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// Describes the target of a link and adds the link mark, so a link with a missing target fails
// here.
DWORD GetFileAttributesW(LPCWSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string native = compat::NativePath(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        setErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    // The name comes from the resolved path, so the hidden test sees the spelling found on disk.
    return attributesOf(st, baseName(native), isLink(native));
}

// Creates read-only mappings. The name and security attributes are ignored.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCWSTR) {
    auto* f = compat::HandleAs<FileObject>(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (protect != PAGE_READONLY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    struct stat st;
    if (::fstat(f->fd, &st) != 0) {
        setErrno(errno);
        return nullptr;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    // A size of 0 asks for the whole file at its present length.
    if (size == 0) size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0) {  // an empty file cannot be mapped
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    if (size > static_cast<std::uint64_t>(st.st_size)) {
        SetLastError(ERROR_ACCESS_DENIED);  // a read-only mapping cannot grow the file
        return nullptr;
    }
    // The duplicate belongs to the mapping, so the caller may close the file handle first.
    int fd = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        setErrno(errno);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return (new MappingObject(fd, static_cast<size_t>(size)))->handle();
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto* m = compat::HandleAs<MappingObject>(mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (access != FILE_MAP_READ) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
    // mmap needs an offset on a page boundary: with pages of 4096 bytes, 4096 passes and 100 is
    // refused. The offset must also lie below the size, or the subtractions below would wrap
    // round.
    if (offset >= m->size || (offset % static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A length of 0 maps the rest: size 10000 and offset 4096 give 5904 bytes.
    size_t length = bytes ? bytes : static_cast<size_t>(m->size - offset);
    if (length > m->size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The view does not depend on the descriptor once mapped, so it outlives the mapping handle.
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, m->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        setErrno(errno);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_viewMutex);
    g_views[view] = length;
    SetLastError(ERROR_SUCCESS);
    return view;
}

// Accepts just the start address that MapViewOfFile returned, and each view once.
BOOL UnmapViewOfFile(LPCVOID view) {
    size_t length;
    {
        std::lock_guard<std::mutex> lock(g_viewMutex);
        auto it = g_views.find(view);
        if (it == g_views.end()) {
            SetLastError(487u);  // ERROR_INVALID_ADDRESS
            return FALSE;
        }
        length = it->second;
        // Removed before the memory is released. In the other order another thread could be given
        // the same address by mmap and have its new entry erased here.
        g_views.erase(it);
    }
    ::munmap(const_cast<void*>(view), length);
    return TRUE;
}

// Reads the whole folder at once and keeps the matches, so files added or deleted later do not
// affect FindNextFileW. Wildcards work in the last component; the part before it is taken as a
// folder name.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring p = pattern;
    std::replace(p.begin(), p.end(), L'\\', L'/');
    size_t slash = p.rfind(L'/');
    // "Maps\*.txt" splits into "Maps" and "*.txt". A pattern without a slash searches the current
    // folder, and "\*.ini" leaves an empty folder, which becomes the root below.
    std::wstring dir = slash == std::wstring::npos ? L"." : p.substr(0, slash);
    std::wstring mask = slash == std::wstring::npos ? p : p.substr(slash + 1);
    if (dir.empty()) dir = L"/";
    std::string native = compat::NativePath(dir);
    DIR* d = ::opendir(native.c_str());
    if (!d) {
        // A missing folder is reported as a missing path, unlike a folder without matches, which
        // gives ERROR_FILE_NOT_FOUND.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto* find = new FindObject();
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    // readdir promises no order; sorting makes the results repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::wstring wn = compat::Utf8ToWide(n);
        // Longer names are skipped so that a name and its null fit in MAX_PATH characters. The
        // null comes from the zeroed record below.
        if (wn.size() >= MAX_PATH || !compat::MatchMask(wn, mask)) continue;
        WIN32_FIND_DATAW fd{};
        struct stat st;
        // A link is described by its target, and marked, so that walks can leave it alone.
        bool ok = ::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        bool link = ok && S_ISLNK(st.st_mode);
        // The second query follows the link to get the target's size, times and type.
        if (link) ok = ::fstatat(::dirfd(d), n.c_str(), &st, 0) == 0;
        if (!ok) {
            // Either the link has no target or the entry could not be queried, perhaps because it
            // was deleted meanwhile. It is still listed, with size and times left at 0.
            fd.dwFileAttributes = link ? FILE_ATTRIBUTE_REPARSE_POINT : attributesOf(st = {}, n);
        } else {
            fd.dwFileAttributes = attributesOf(st, n, link);
            auto size = static_cast<std::uint64_t>(st.st_size);
            fd.nFileSizeHigh = static_cast<DWORD>(size >> 32);
            fd.nFileSizeLow = static_cast<DWORD>(size);
            // The stat structure on Linux has no creation time, so the time of the last status
            // change is given.
            fd.ftCreationTime = toFileTime(st.st_ctim);
            fd.ftLastAccessTime = toFileTime(st.st_atim);
            fd.ftLastWriteTime = toFileTime(st.st_mtim);
        }
        std::copy(wn.begin(), wn.end(), fd.cFileName);
        find->entries.push_back(fd);
    }
    ::closedir(d);
    // No handle has been given out yet, so the object is deleted directly. Past this point there
    // is a first entry to return.
    if (find->entries.empty()) {
        delete find;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[find->next++];
    SetLastError(ERROR_SUCCESS);
    return find->handle();
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
    auto* find = compat::HandleAs<FindObject>(handle);
    if (!find || !data) {
        SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The index stays at the end, so further calls keep giving the same error.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    // Refuses files, mappings and other handles that CloseHandle might otherwise close.
    if (!compat::HandleAs<FindObject>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(handle);
}

// The current folder belongs to the whole process, so this changes how relative paths resolve in
// every thread.
BOOL SetCurrentDirectoryW(LPCWSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (::chdir(compat::NativePath(path).c_str()) != 0) {
        setErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// On success the length without the null is returned; if the buffer is missing or too small,
// nothing is written and the needed size with the null is returned. For "/tmp" a size of 4 gives
// 5, and a size of 5 writes the path and gives 4.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        // ERANGE means that the path did not fit, so the buffer is doubled and the call repeated.
        if (errno != ERANGE) {
            setErrno(errno);
            return 0;
        }
        buf.resize(buf.size() * 2);
    }
    std::wstring w = compat::Utf8ToWide(buf.data());
    if (!buffer || size <= w.size()) return static_cast<DWORD>(w.size() + 1);
    std::copy(w.begin(), w.end(), buffer);
    buffer[w.size()] = 0;
    return static_cast<DWORD>(w.size());
}

// Reports lengths in the same way as GetCurrentDirectoryW.
DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    std::wstring w = compat::TempFolder();
    if (w.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (!buffer || size <= w.size()) return static_cast<DWORD>(w.size() + 1);
    std::copy(w.begin(), w.end(), buffer);
    buffer[w.size()] = 0;
    return static_cast<DWORD>(w.size());
}

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<char> buf(4096);
    // readlink adds no null, so the string below is built from the returned count.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n < 0) {
        setErrno(errno);
        return 0;
    }
    std::wstring w = compat::Utf8ToWide(std::string(buf.data(), static_cast<size_t>(n)));
    if (w.size() >= size) {  // cut and terminated, as the original does
        // With a size of 5, four characters and a null are written, and 5 is returned.
        std::copy(w.begin(), w.begin() + (size - 1), buffer);
        buffer[size - 1] = 0;
        SetLastError(122u);  // ERROR_INSUFFICIENT_BUFFER
        return size;
    }
    std::copy(w.begin(), w.end(), buffer);
    buffer[w.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(w.size());
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Parent folders must already exist; just the last component may be new. The mode is reduced
    // by the process's umask.
    if (::mkdir(compat::NativePath(path, true).c_str(), 0777) != 0) {
        setErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// Removes an empty folder, or a link to a folder while leaving the target alone.
BOOL RemoveDirectoryW(LPCWSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string native = compat::NativePath(path);
    // rmdir refuses symbolic links, so they are handled apart.
    if (isLink(native)) {
        struct stat st;
        while (native.size() > 1 && native.back() == '/') native.pop_back();
        // A link to a file, or to nothing, is not accepted as a folder.
        if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        // The trailing slashes had to go first, as unlink would not take the path as the link
        // itself with them.
        if (::unlink(native.c_str()) != 0) {
            setErrno(errno);
            return FALSE;
        }
        return TRUE;
    }
    if (::rmdir(native.c_str()) != 0) {
        setErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::string native = compat::NativePath(path);
    struct stat st;
    // lstat looks at the name itself, so a link to a folder is not refused and unlink removes the
    // link, not its target.
    if (::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(native.c_str()) != 0) {
        setErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// Copies the contents of a regular file and, when the target is new, its permission bits as far as
// the umask allows.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR newFile, BOOL failIfExists) {
    if (!existing || !newFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Non-blocking for the same reason as in CreateFileW: a pipe must not hang the call before its
    // type is checked.
    int in = ::open(compat::NativePath(existing).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        setErrno(errno);
        return FALSE;
    }
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool dir = S_ISDIR(st.st_mode);
        ::close(in);
        SetLastError(dir ? ERROR_ACCESS_DENIED : ERROR_BAD_FILE_TYPE);
        return FALSE;
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    std::string target = compat::NativePath(newFile, true);
    // Opened without O_TRUNC, so nothing is cut until the target has proved to be a regular file.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (failIfExists ? O_EXCL : 0),
                     st.st_mode & 0777);
    if (out < 0) {
        // Saved first, because close may change errno.
        int err = errno;
        ::close(in);
        SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : err == ENXIO ? ERROR_BAD_FILE_TYPE : Win32ErrorFromErrno(err));
        return FALSE;
    }
    struct stat outSt;
    if (::fstat(out, &outSt) != 0 || !S_ISREG(outSt.st_mode) || ::ftruncate(out, 0) != 0) {
        ::close(in);
        ::close(out);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return FALSE;
    }
    ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) & ~O_NONBLOCK);
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A count of 0 is the end of the file; a negative one is a read error.
            ok = n == 0;
            break;
        }
        ssize_t off = 0;
        // write may take less than it was given, so the rest of the buffer is offered again.
        while (off < n) {
            ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    int err = errno;
    ::close(in);
    // Some file systems report a write error only on closing, so a failed close makes the copy
    // fail.
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(target.c_str());  // no half-copied file is left behind
        setErrno(err ? err : EIO);
        return FALSE;
    }
    return TRUE;
}

// Works within one file system: across two, rename fails with EXDEV, which has no Win32 code in
// Win32ErrorFromErrno and goes through its default case.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newFile, DWORD flags) {
    if (!existing || !newFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = compat::NativePath(existing);
    std::string to = compat::NativePath(newFile, true);
    // rename silently replaces an existing file, so the target is looked up beforehand unless
    // replacing is allowed.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && existsNative(to)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        setErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// Looks at the first character alone: "\maps" is absolute and "maps\a" relative. Null and empty
// paths count as relative.
BOOL PathIsRelativeW(LPCWSTR path) {
    if (!path) return TRUE;
    return (path[0] == L'/' || path[0] == L'\\') ? FALSE : TRUE;
}
