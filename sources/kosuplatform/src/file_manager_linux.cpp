// Linux implementations of the file manager's system operations. Paths reach the system as
// UTF-8 with "/" separators; error numbers are logged in the Win32 numbering the logs use.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "kosu/diag/logger.h"
#include "kosu/filesystem/file_manager.h"
#include "win32/types.h"

namespace kosu::filesystem {

using namespace kosu::diag;

namespace {

// Every bit is set, the directory bit too, so this value must be tested before any single
// attribute is.
constexpr unsigned kInvalidAttributes = 0xFFFFFFFFu;
constexpr unsigned kAttrReadOnly = 0x1;
constexpr unsigned kAttrHidden = 0x2;
constexpr unsigned kAttrDirectory = 0x10;
constexpr unsigned kAttrNormal = 0x80;

unsigned lastError(int err) { return static_cast<unsigned>(Win32ErrorFromErrno(err)); }

// Names starting with a dot are the hidden entries of a Linux folder.
bool isHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Builds Win32-style attribute bits from stat and access: a writable folder named ".cache" gives
// 0x10 | 0x2 = 0x12. stat follows links, so a link counts as what it points to, and one that
// points nowhere is reported like a missing file.
unsigned attributesOf(const std::string& sys, int& err) {
    struct stat st {};
    if (::stat(sys.c_str(), &st) != 0) {
        err = errno;
        return kInvalidAttributes;
    }
    err = 0;
    unsigned attrs = S_ISDIR(st.st_mode) ? kAttrDirectory : 0;
    std::string name = std::filesystem::path(sys).filename().string();
    if (isHiddenName(name) && name != "." && name != "..") attrs |= kAttrHidden;
    if (::access(sys.c_str(), W_OK) != 0) attrs |= kAttrReadOnly;
    // The "normal" bit stands only alone, for an entry with no other attribute.
    if (attrs == 0) attrs = kAttrNormal;
    return attrs;
}

std::string appDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A value that is not an absolute path is skipped, as it would depend on the current folder.
    // When HOME gives none either, the empty result tells the constructor to map no application
    // data root.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share";
    return std::string();
}

std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/') return tmp;
    return "/tmp";
}

struct DirEntry {
    std::string name;
    bool isDir;
    bool isRealDir;  // a directory and not a link to one: safe to descend into
};

// The entries of a folder that match a pattern, in byte-wise name order.
std::vector<DirEntry> listFolder(const std::string& dir, const std::string& pattern) {
    std::vector<DirEntry> out;
    // An empty name stands for the current folder. A folder that cannot be opened gives the same
    // empty list as one without matches.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Case is ignored, so "*.TXT" also finds "a.txt"; an empty pattern lets every name
        // through.
        if (!pattern.empty() && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
        std::string full = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st {};
        bool isDir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        struct stat lst {};
        // lstat looks at the link itself. A link to a folder thus has isDir true and isRealDir
        // false: Search reports it as a folder but does not enter it, so links cannot lead it
        // round in circles.
        bool isRealDir = ::lstat(full.c_str(), &lst) == 0 && S_ISDIR(lst.st_mode);
        out.push_back({name, isDir, isRealDir});
    }
    ::closedir(d);
    // readdir promises no order; sorting makes the results repeatable.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

bool copyFileContents(const std::string& src, const std::string& dst, int& err) {
    std::error_code ec;
    bool ok = std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing, ec);
    err = ec ? ec.value() : 0;
    return ok && !ec;
}

}  // namespace

// Maps the two system folders first and then the short names that point at them. Without a usable
// application data folder ":win32/appdata" is not mapped, and ":appdata" then leads to a root that
// is not there, so paths under it are refused.
FileManager<1>::FileManager() {
    std::string appdata = appDataFolder();
    if (!appdata.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(appdata, ec);
        // The error of the creation is not looked at: what counts is whether the folder is there
        // now.
        if (std::filesystem::is_directory(appdata, ec)) AddMappedPath(Path(":win32/appdata"), Path(appdata));
    }
    AddMappedPath(Path(":win32/tmp"), Path(tempFolder()));
    AddMappedPath(Path(":appdata"), Path(":win32/appdata"));
    AddMappedPath(Path(":tmp"), Path(":win32/tmp"));
}

PathType FileManager<1>::GetPathType(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return PT_NONE;
    const Path& p = up.Get();
    int err = 0;
    unsigned attrs = attributesOf(ToSystemPath(p), err);
    KOSU_LOG(LL_TRACE, "kosu::filesystem::FileManager<1>::GetPathType").Group("path", p.GetAnsi()).Group("ret", attrs);
    if (attrs == kInvalidAttributes) return PT_NONE;
    // Whatever exists and is not a folder counts as a file here, devices and FIFOs included.
    return (attrs & kAttrDirectory) ? PT_DIRECTORY : PT_FILE;
}

bool FileManager<1>::IsLink(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    struct stat st {};
    return ::lstat(ToSystemPath(up.Get()).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Makes one level only: it fails when the parent is missing or the name is already taken.
// CreateDirs handles whole chains.
bool FileManager<1>::CreateDir(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    const Path& p = up.Get();
    bool ok = ::mkdir(ToSystemPath(p).c_str(), 0777) == 0;
    // errno is saved at once, because the logging calls that follow may change it.
    unsigned err = ok ? 0 : lastError(errno);
    KOSU_LOG(ok ? LL_TRACE : LL_ERROR, "kosu::filesystem::FileManager<1>::CreateDir")
        .Group("path", p.GetAnsi())
        .Group("GetLastError()", err)
        .Group("createResult", ok ? 1 : 0);
    return ok;
}

bool FileManager<1>::DeleteDir(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    const Path& p = up.Get();
    // A missing folder gives false without an error in the log; only a failed rmdir is logged as
    // one. rmdir also refuses a folder that still has entries.
    if (!IsExists(p)) return false;
    bool ok = ::rmdir(ToSystemPath(p).c_str()) == 0;
    unsigned err = ok ? 0 : lastError(errno);
    KOSU_LOG(ok ? LL_TRACE : LL_ERROR, "kosu::filesystem::FileManager<1>::DeleteDir")
        .Group("path", p.GetAnsi())
        .Group("GetLastError()", err)
        .Group("deleteResult", ok ? 1 : 0);
    return ok;
}

bool FileManager<1>::DeleteFile(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    const Path& p = up.Get();
    if (!IsExists(p)) return false;
    // unlink removes the name itself, so for a link the target stays.
    bool ok = ::unlink(ToSystemPath(p).c_str()) == 0;
    unsigned err = ok ? 0 : lastError(errno);
    KOSU_LOG(ok ? LL_TRACE : LL_ERROR, "kosu::filesystem::FileManager<1>::DeleteFile")
        .Group("path", p.GetAnsi())
        .Group("GetLastError()", err)
        .Group("deleteResult", ok ? 1 : 0);
    return ok;
}

bool FileManager<1>::CopyFile(const Path& source, const Path& destination) {
    UnmappedPath src(source, *this);
    UnmappedPath dst(destination, *this);
    if (src.IsRefused() || dst.IsRefused()) return false;
    if (!IsExists(src.Get())) return false;
    int err = 0;
    // A file already at the destination is overwritten.
    bool ok = copyFileContents(ToSystemPath(src.Get()), ToSystemPath(dst.Get()), err);
    KOSU_LOG(ok ? LL_TRACE : LL_ERROR, "kosu::filesystem::FileManager<1>::CopyFile")
        .Group("src", src.Get().GetAnsi())
        .Group("dst", dst.Get().GetAnsi())
        .Group("GetLastError()", ok ? 0u : lastError(err))
        .Group("copyResult", ok ? 1 : 0);
    return ok;
}

bool FileManager<1>::MoveFile(const Path& source, const Path& destination) {
    UnmappedPath src(source, *this);
    UnmappedPath dst(destination, *this);
    if (src.IsRefused() || dst.IsRefused()) return false;
    if (!IsExists(src.Get())) return false;
    std::string s = ToSystemPath(src.Get());
    std::string d = ToSystemPath(dst.Get());
    // Within one volume rename does the whole move and replaces an existing destination file in
    // one step.
    bool ok = ::rename(s.c_str(), d.c_str()) == 0;
    int err = ok ? 0 : errno;
    if (!ok && err == EXDEV) {
        // Another volume: copy, then remove the source (files only, as the system move does).
        struct stat st {};
        // lstat does not follow links, so a link or a folder is not copied and the move keeps its
        // EXDEV failure.
        if (::lstat(s.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ok = copyFileContents(s, d, err);
            // The source goes only after a complete copy. If it cannot be removed, the move counts
            // as failed although the destination is already written.
            if (ok && ::unlink(s.c_str()) != 0) {
                err = errno;
                ok = false;
            }
        }
    }
    KOSU_LOG(ok ? LL_TRACE : LL_ERROR, "kosu::filesystem::FileManager<1>::MoveFile")
        .Group("src", src.Get().GetAnsi())
        .Group("dst", dst.Get().GetAnsi())
        .Group("GetLastError()", ok ? 0u : lastError(err))
        .Group("moveResult", ok ? 1 : 0);
    return ok;
}

Path FileManager<1>::GetCurrentDir() {
    // No fixed buffer: Linux folders can be far longer than 260 characters.
    std::vector<char> buffer(4096);
    bool ok = false;
    int err = 0;
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            ok = true;
            break;
        }
        err = errno;
        // Only ERANGE, a buffer that is too small, is worth another try. The size doubles from
        // 4096 up to 2097152 bytes, and when that is still too small the loop gives up.
        if (err != ERANGE || buffer.size() > (1u << 20)) break;
        buffer.resize(buffer.size() * 2);
    }
    std::string text = ok ? std::string(buffer.data()) : std::string();
    KOSU_LOG(ok ? LL_TRACE : LL_ERROR, "kosu::filesystem::FileManager<1>::GetCurrentDir")
        .Group("GetLastError()", ok ? 0u : lastError(err))
        .Group("ret", static_cast<unsigned long long>(text.size()));
    return ok ? Path(text) : Path();
}

bool FileManager<1>::SetCurrentDir(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    const Path& p = up.Get();
    // The current folder belongs to the whole process, so this changes how relative paths are read
    // in every thread.
    bool ok = ::chdir(ToSystemPath(p).c_str()) == 0;
    unsigned err = ok ? 0 : lastError(errno);
    KOSU_LOG(ok ? LL_TRACE : LL_ERROR, "kosu::filesystem::FileManager<1>::SetCurrentDir")
        .Group("path", p.GetAnsi())
        .Group("GetLastError()", err)
        .Group("ret", ok ? 1 : 0);
    return ok;
}

std::uint64_t FileManager<1>::GetDiskFreeSpace(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return 0;
    const Path& p = up.Get();
    std::uint64_t freeBytes = 0;
    struct statvfs vfs {};
    bool ok = ::statvfs(ToSystemPath(p).c_str(), &vfs) == 0;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. Both are widened first so that the product is made in 64 bits.
    if (ok) freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    KOSU_LOG(LL_TRACE, "kosu::filesystem::FileManager<1>::GetDiskFreeSpace")
        .Group("path", p.GetAnsi())
        .Group("ret", ok ? 1 : 0)
        .Write(" ")
        .Write("Free space:")
        .Add(static_cast<unsigned long long>(freeBytes));
    return freeBytes;
}

std::uint64_t FileManager<1>::GetAllocatedSize(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return 0;
    struct stat st {};
    if (::stat(ToSystemPath(up.Get()).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // st_blocks counts units of 512 bytes whatever the block size of the file system. The smaller
    // figure wins: a sparse file of 1048576 bytes with 8 units gives 4096, and a 10-byte file with
    // 8 units gives 10.
    std::uint64_t held = static_cast<std::uint64_t>(st.st_blocks) * 512u;
    return held < size ? held : size;
}

// Tries the strongest way first: posix_fallocate reserves real disk space, ftruncate only sets the
// length, and GenericAllocateFile writes zeros when a system call before that fails. The open
// already empties an existing file.
bool FileManager<1>::AllocateFile(const Path& path, std::uint64_t size) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    const Path& p = up.Get();
    std::string sys = ToSystemPath(p);
    // O_NONBLOCK and a regular file only: a FIFO at the path must not hold the caller up.
    int fd = ::open(sys.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        // fstat may have succeeded and close may change errno, so the log below gets a definite
        // reason.
        errno = EINVAL;
    }
    if (fd < 0) {
        KOSU_LOG(LL_ERROR, "kosu::filesystem::FileManager<1>::AllocateFile")
            .Group("path", p.GetAnsi())
            .Group("GetLastError()", lastError(errno));
        // The fallback goes through Open, which turns away anything that is not a regular file
        // once more.
        return GenericAllocateFile(p, size);
    }
    // The range test stands before the cast: a larger size would not fit the signed off_t.
    if (size > static_cast<std::uint64_t>(INT64_MAX) || ::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) {
        KOSU_LOG(LL_ERROR, "kosu::filesystem::FileManager<1>::AllocateFile")
            .Group("path", p.GetAnsi())
            .Group("GetLastError()", lastError(errno ? errno : EINVAL))
            .Group("setFilePointerExRet", 0);
        ::close(fd);
        return GenericAllocateFile(p, size);
    }
    // posix_fallocate returns its error number instead of setting errno, and it rejects a length
    // of 0. For size 0 the file emptied by the open is already right.
    int reserved = size == 0 ? 0 : ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (reserved == 0) {
        ::close(fd);
        return true;
    }
    // These two codes can mean that the file system cannot reserve space, which is no reason to
    // give up: the code goes on to set just the length.
    if (reserved != EOPNOTSUPP && reserved != EINVAL) {
        // Out of space (or another failure): nothing half-reserved stays behind.
        KOSU_LOG(LL_ERROR, "kosu::filesystem::FileManager<1>::AllocateFile")
            .Group("path", p.GetAnsi())
            .Group("GetLastError()", lastError(reserved))
            .Group("posixFallocateRet", reserved);
        (void)::ftruncate(fd, 0);
        ::close(fd);
        return false;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        KOSU_LOG(LL_ERROR, "kosu::filesystem::FileManager<1>::AllocateFile")
            .Group("path", p.GetAnsi())
            .Group("GetLastError()", lastError(errno))
            .Group("setEndOfFileRet", 0);
        ::close(fd);
        return GenericAllocateFile(p, size);
    }
    ::close(fd);
    return true;
}

// Collects the matches of this folder first and then, when recursive, those of each subfolder in
// name order. Names that start with a dot are neither reported nor entered.
std::list<SearchEntry> FileManager<1>::Search(const Path& _path, const Path& _mask, bool recursive, bool filesOnly) {
    KOSU_CHECK(!_path.IsEmpty() && !_mask.IsEmpty(), "kosu::filesystem::FileManager<1>::Search",
               "Path and mask must be set");
    std::list<SearchEntry> result;
    UnmappedPath up(_path, *this);
    if (up.IsRefused()) return result;
    Path base = up.Get().IsEmpty() ? Path(std::string("./")) : up.Get();

    // The pattern is the last name of base joined with the mask; the folder is what precedes it.
    Path full = base.Join(_mask);
    Path folder = full.GetParent();
    std::string pattern = full.GetFileName().GetUtf8();
    // Without a separator there is no parent part; the empty folder makes listFolder read the
    // current one.
    if (full.GetUtf8().find(full.GetValidSlash()) == std::string::npos) folder = Path();
    for (const auto& e : listFolder(ToSystemPath(folder), pattern)) {
        if (isHiddenName(e.name)) continue;
        if (filesOnly && e.isDir) continue;
        result.push_back({base.Join(e.name), e.isDir ? PT_DIRECTORY : PT_FILE});
    }
    if (recursive) {
        // Subfolders are listed with "*" and not with the mask: a search for "*.txt" must also
        // enter a folder named "sub".
        for (const auto& e : listFolder(ToSystemPath(base), "*")) {
            if (isHiddenName(e.name) || !e.isRealDir) continue;
            std::list<SearchEntry> sub = Search(base.Join(e.name), _mask, true, filesOnly);
            // splice moves the nodes over without copying the entries and leaves sub empty.
            result.splice(result.end(), sub);
        }
    }
    return result;
}

}  // namespace kosu::filesystem
