/*
 * Translates paths that start with ":" through a table of mapped roots and builds file operations
 * on the result. Methods that work on a path first make an UnmappedPath from it, give their
 * failure value when it is refused, and otherwise go on with the resolved path. Opening, reading
 * and zero-filling use std::fstream, while operations that need the system are stubs here that
 * return a failure value. CreateDirs and DeleteDirRecursive are put together from those system
 * operations, so they work only as far as these are implemented.
 */
#include "kosu/filesystem/file_manager.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include "kosu/diag/logger.h"

namespace kosu::filesystem {

using namespace kosu::diag;

namespace {
// Mapped values may themselves be mapped paths; a chain longer than this is a loop.
constexpr int kMaxMappingDepth = 8;

// Looks for ".." as a whole element, with either slash as separator: ":tmp/../x" is caught,
// ":tmp/a..b" is not. It does not weigh the depth, so ":tmp/a/../b" is caught as well.
bool climbsOut(const std::string& rest) {
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("/\\", start);
        if (end == std::string::npos) end = rest.size();
        if (end - start == 2 && rest.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

void logStub(const char* function) { KOSU_LOG(LL_CHECK, function) << "Not implemented"; }
}  // namespace

std::string OpenModeToString(int mode) {
    std::string text;
    auto add = [&](int bit, const char* name) {
        if (!(mode & bit)) return;
        if (!text.empty()) text += " | ";
        text += name;
    };
    add(READ, "READ");
    add(WRITE, "WRITE");
    add(CREATE, "CREATE");
    add(APPEND, "APPEND");
    return text;
}

std::string ToSystemPath(const Path& path) {
    std::string text = path.GetUtf8();
    std::replace(text.begin(), text.end(), Path::SymbBackSlash, Path::SymbSlash);
    return text;
}

// Swaps the longest matching root for its value and appends the rest of the path. With the Linux
// roots and no TMPDIR, ":tmp/a.txt" matches ":tmp", whose value ":win32/tmp" resolves in a second
// round to "/tmp", and the part after ":tmp" is added to that. An empty path with found false
// means that no root fits.
Path FileManagerGeneric::Resolve(const Path& path, bool& found, int depth) const {
    found = false;
    const Path* best = nullptr;
    const std::string& text = path.GetUtf8();
    for (const auto& entry : _mappedPaths) {
        // A root is a whole first element: ":tmp" or ":tmp\...", never ":tmpX".
        const std::size_t length = entry.first.GetUtf8().size();
        if (!path.StartsWith(entry.first)) continue;
        const bool whole =
            text.size() == length || text[length] == Path::SymbBackSlash || text[length] == Path::SymbSlash;
        // The longest root wins whatever the order of the table: with ":a" and ":a/b" both mapped,
        // ":a/b/c" uses ":a/b".
        if (whole && (!best || length > best->GetUtf8().size())) best = &entry.first;
    }
    if (!best) return Path();
    found = true;
    const Path& value = _mappedPaths.at(*best);
    Path base = value;
    if (!value.GetUtf8().empty() && value.GetUtf8()[0] == ':') {
        // A root that stands for a root that is not there (or a loop) resolves to nothing.
        bool inner = false;
        // At the depth limit the call is skipped and inner stays false, so every level above gives
        // up as well and a loop ends as "not found".
        if (depth < kMaxMappingDepth) base = Resolve(value, inner, depth + 1);
        if (!inner) {
            found = false;
            return Path();
        }
    }
    base += path.GetUtf8().substr(best->GetUtf8().size());
    return base;
}

// Only text that starts with ":" is looked up; any other path is kept as given. Callers must ask
// IsRefused before they use the result.
FileManagerGeneric::UnmappedPath::UnmappedPath(const Path& path, const FileManagerGeneric& manager) : _path(path) {
    const std::string& text = path.GetUtf8();
    if (text.empty() || text[0] != ':') return;
    bool found = false;
    _resolved = manager.Resolve(path, found, 0);
    if (!found) {
        KOSU_LOG(LL_CHECK, "kosu::filesystem::FileManagerGeneric::UnmappedPath::UnmappedPath")
            .Write("Not found any appliable mapped path for:")
            .Add(path.GetAnsi())
            .Comparison("foundMappedPathLength", "!=", "0", 0, 0);
        // Used as written it would name a file beside the current folder: refused instead.
        _refused = true;
        return;
    }
    // Names under a mapped root stay inside it (the keys themselves hold no "..").
    if (climbsOut(text)) {
        _refused = true;
        KOSU_LOG(LL_ERROR, "kosu::filesystem::FileManagerGeneric::UnmappedPath::UnmappedPath")
                .Write("Path leaves its mapped root, refused:")
            << path.GetAnsi();
    }
}

// An empty path is the answer for a refused one.
Path FileManagerGeneric::GetUnmappedPath(const Path& path) const {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return Path();
    return up.Get();
}

std::shared_ptr<File> FileManagerGeneric::Open(const Path& path, int mode) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return nullptr;
    const Path& p = up.Get();
    std::ios_base::openmode om = std::ios_base::binary;
    // The stream's own rules decide how flags combine. READ | WRITE keeps the contents but needs
    // an existing file, while WRITE alone makes the file or empties it, as "out" without "in" or
    // "app" does. CREATE maps to truncation, which the stream accepts only together with WRITE and
    // without APPEND; otherwise the open fails.
    if (mode & READ) om |= std::ios_base::in;
    if (mode & WRITE) om |= std::ios_base::out;
    if (mode & APPEND) om |= std::ios_base::app;
    if (mode & CREATE) om |= std::ios_base::trunc;
    // A FIFO or device would make the stream's open wait for ever: only regular files.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(ToSystemPath(p), ec);
    // A path that does not exist passes this test, so that a new file can still be made. The
    // status follows links, so a link to a regular file passes too.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        KOSU_LOG(LL_ERROR, "kosu::filesystem::FileManagerGeneric::Open")
            .Write("Not a regular file, not opened:")
            .Group("path", p.GetAnsi())
            .Group("mode", OpenModeToString(mode));
        return nullptr;
    }
    auto stream = std::make_unique<std::fstream>();
    stream->open(ToSystemPath(p), om);
    bool open = stream->is_open();
    KOSU_LOG(open ? LL_TRACE : LL_ERROR, "kosu::filesystem::FileManagerGeneric::Open")
        .Group("path", p.GetAnsi())
        .Group("mode", OpenModeToString(mode));
    if (!open) return nullptr;
    return std::make_shared<File>(stream);
}

std::vector<unsigned char> FileManagerGeneric::ReadFile(const Path& path) {
    std::vector<unsigned char> data;
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return data;
    // Open resolves its argument again, which changes nothing here: a resolved path no longer
    // starts with ":".
    auto file = Open(up.Get(), READ);
    if (!file) return data;
    std::uint64_t size = file->GetSize();
    if (size == 0) return data;
    // A file that does not fit in memory is not read.
    if (size > data.max_size() || size > static_cast<std::uint64_t>(PTRDIFF_MAX)) return data;
    try {
        // The vector must have its full length before Read writes through the raw pointer. Running
        // out of memory ends in an empty result instead of an exception.
        data.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return std::vector<unsigned char>();
    }
    file->Read(data.data(), size);
    return data;
}

bool FileManagerGeneric::GenericAllocateFile(const Path& p, std::uint64_t size) {
    KOSU_LOG(LL_WARNING, "kosu::filesystem::FileManagerGeneric::AllocateFile")
        .Write("Using generic AllocateFile. May be slower than possible platform-specific implementation");
    // This empties an existing file, so its old contents are gone even when the allocation fails
    // later. For size 0 the empty file is the whole result.
    auto file = Open(p, WRITE | CREATE);
    if (!file) {
        KOSU_LOG(LL_ERROR, "kosu::filesystem::FileManagerGeneric::AllocateFile").Write("Can't open file to allocate");
        return false;
    }
    static const unsigned char kZeros[16384] = {};
    std::uint64_t remaining = size;
    while (remaining > 0) {
        // Writes whole buffers and then the remainder: 40000 bytes go out as 16384, 16384 and
        // 7232.
        std::uint64_t sizeToWrite = std::min<std::uint64_t>(remaining, sizeof(kZeros));
        std::int64_t written = file->Write(kZeros, sizeToWrite);
        if (written != static_cast<std::int64_t>(sizeToWrite)) {
            KOSU_LOG(LL_ERROR, "kosu::filesystem::FileManagerGeneric::AllocateFile")
                    .Write("Can't write null data. Allocate file failed")
                    .Group("sizeToWrite", static_cast<unsigned long long>(sizeToWrite))
                    .Group("written", static_cast<long long>(written));
            return false;
        }
        remaining -= static_cast<std::uint64_t>(written);
    }
    return true;
}

bool FileManagerGeneric::AllocateFile(const Path& path, std::uint64_t size) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    return GenericAllocateFile(up.Get(), size);
}

// The result 0 stands for a refused, missing or unopenable path as well as for an empty file.
std::uint64_t FileManagerGeneric::GetFileSize(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return 0;
    const Path& p = up.Get();
    if (!IsExists(p)) return 0;
    auto file = Open(p, READ);
    if (!file) {
        KOSU_LOG(LL_ERROR, "kosu::filesystem::FileManagerGeneric::GetFileSize").Group("path", p.GetAnsi());
        return 0;
    }
    return file->GetSize();
}

// The generic code cannot see how much of a file the disk really holds, so it answers with the
// length.
std::uint64_t FileManagerGeneric::GetAllocatedSize(const Path& path) { return GetFileSize(path); }

std::uint64_t FileManagerGeneric::GetDiskFreeSpace(const Path&) {
    logStub("kosu::filesystem::FileManagerGeneric::GetDiskFreeSpace");
    return 0;
}

std::list<SearchEntry> FileManagerGeneric::Search(const Path&, const Path&, bool, bool) {
    logStub("kosu::filesystem::FileManagerGeneric::Search");
    return {};
}

bool FileManagerGeneric::IsExists(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    return GetPathType(up.Get()) != PT_NONE;
}

// As long as this stub answers, IsExists is false and GetFileSize is 0 for every path.
PathType FileManagerGeneric::GetPathType(const Path&) {
    logStub("kosu::filesystem::FileManagerGeneric::GetPathType");
    return PT_NONE;
}

bool FileManagerGeneric::IsLink(const Path&) { return false; }

bool FileManagerGeneric::CreateDir(const Path&) {
    logStub("kosu::filesystem::FileManagerGeneric::CreateDir");
    return false;
}

bool FileManagerGeneric::CreateDirs(const Path& path) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    const Path& p = up.Get();
    if (GetPathType(p) == PT_DIRECTORY) return true;
    Path copy(p);
    std::list<Path> pieces = copy.Split(copy.GetValidSlash());
    copy.Clear();
    bool ok = true;
    // Grows the path one element at a time and creates what is missing: for "a/b/c" with "a"
    // present, it makes "a/b" and then "a/b/c". The first failure ends the loop, since the deeper
    // folders would have no parent.
    for (auto it = pieces.begin(); ok && it != pieces.end(); ++it) {
        copy /= *it;
        if (GetPathType(copy) != PT_DIRECTORY) ok = CreateDir(copy);
    }
    return ok;
}

bool FileManagerGeneric::DeleteDir(const Path&) {
    logStub("kosu::filesystem::FileManagerGeneric::DeleteDir");
    return false;
}

bool FileManagerGeneric::DeleteFile(const Path&) {
    logStub("kosu::filesystem::FileManagerGeneric::DeleteFile");
    return false;
}

// Deletes the files first and then the folders, because a folder must be empty before it can go. A
// failure does not stop the work; it only turns the result to false.
bool FileManagerGeneric::DeleteDirRecursive(const Path& path, bool deleteSelf) {
    UnmappedPath up(path, *this);
    if (up.IsRefused()) return false;
    const Path& p = up.Get();
    std::list<SearchEntry> entries = Search(p, Path("*"), true, false);
    bool ok = true;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->type == PT_FILE) {
            if (!DeleteFile(it->path)) ok = false;
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<SearchEntry> dirs(entries.begin(), entries.end());
    // A folder's path is longer than its parent's, so sorting by falling length puts children
    // first: "a/b/c" with 5 characters goes before "a/b" with 3.
    std::stable_sort(dirs.begin(), dirs.end(), [](const SearchEntry& a, const SearchEntry& b) {
        return a.path.GetUtf8().size() > b.path.GetUtf8().size();
    });
    for (const auto& d : dirs)
        if (!DeleteDir(d.path)) ok = false;
    if (deleteSelf && !DeleteDir(p)) ok = false;
    return ok;
}

bool FileManagerGeneric::CopyFile(const Path&, const Path&) {
    logStub("kosu::filesystem::FileManagerGeneric::CopyFile");
    return false;
}

bool FileManagerGeneric::MoveFile(const Path&, const Path&) {
    logStub("kosu::filesystem::FileManagerGeneric::MoveFile");
    return false;
}

Path FileManagerGeneric::GetCurrentDir() {
    logStub("kosu::filesystem::FileManagerGeneric::GetCurrentDir");
    return Path();
}

bool FileManagerGeneric::SetCurrentDir(const Path&) {
    logStub("kosu::filesystem::FileManagerGeneric::SetCurrentDir");
    return false;
}

}  // namespace kosu::filesystem
