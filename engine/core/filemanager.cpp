/*
 * Wraps the Win32 file calls in one shared manager object and adds path helpers. Open yields a
 * FileDescription that Read, Write, Seek and GetSize work on until Close deletes it. ReadWholeFile
 * builds on Open: it maps the file and keeps a record in m_MappingsInUse, where FreeWholeFile
 * later finds it by view address. The mutex guards just that list and the pool counters, not the
 * file operations. One private search, find, serves both FindFiles and DeleteTree.
 */
#include "engine/core/filemanager.h"

#include "engine/core/log.h"
#include "win32/files.h"
#include "win32/shell.h"
#include "win32/text.h"

#include <algorithm>
#include <vector>

namespace mwk::core {

namespace {

const char* const kTag = "CFileManager";

void toSlashes(std::wstring& path) { std::replace(path.begin(), path.end(), L'\\', L'/'); }

std::wstring slashed(std::wstring path) {
    toSlashes(path);
    return path;
}

CLog* log() { return CLog::Instance(); }

// A search that matches nothing is normal (a folder without packs): a debug line. Any other
// failure (a folder missing or unreadable) is an error.
int searchFailureLevel(DWORD error) { return error == ERROR_FILE_NOT_FOUND ? 0 : 3; }

}  // namespace

// Compares whole UTF-8 strings, so a path that is a prefix of another comes first: "a/b" sorts
// before "a/b/c". DeleteTree depends on this to take folders apart from the deepest up.
bool CFileManager::EntryOrder(const CFileEntry& a, const CFileEntry& b) {
    std::string pa = compat::WideToUtf8(a.path), pb = compat::WideToUtf8(b.path);
    if (pa != pb) return pa < pb;
    return static_cast<std::int32_t>(a.flags) < static_cast<std::int32_t>(b.flags);
}

CFileManager* CFileManager::GetInstance() {
    // Held by pointer and not deleted at exit, so static destructors that run late can still use
    // it.
    static CFileManager* instance = new CFileManager();  // kept for the whole run
    return instance;
}

CFileManager::CFileManager() = default;

CFileManager::~CFileManager() {
    for (MemMappingDescription* m : m_MappingsInUse) delete m;
}

// The pool is a pair of counters; the record itself comes from the heap. With 1024 records in use,
// the next call raises m_FileRecords to 1025 and logs once; the line returns only when use passes
// that new peak.
FileDescription* CFileManager::takeFileRecord() {
    bool grow;
    {
        std::lock_guard<std::mutex> lock(m_PoolMutex);
        grow = m_FilesInUse == m_FileRecords;
        if (grow) ++m_FileRecords;
        ++m_FilesInUse;
    }
    // Logged after the lock is released: m_PoolMutex is not recursive, so a logger that came back
    // here for a file would otherwise block itself.
    if (grow)
        CLog::Instance()->LogMessage("StaticElementContainer", 2,
                                     "no free element for type \"%s\", consider resize StaticElementContainer for "
                                     "this type. Now creating element manually",
                                     "struct mwk::core::FileDescription");
    return new FileDescription();
}

void CFileManager::returnFileRecord(FileDescription* record) {
    {
        std::lock_guard<std::mutex> lock(m_PoolMutex);
        // The test keeps the unsigned counter from wrapping below zero.
        if (m_FilesInUse) --m_FilesInUse;
    }
    delete record;
}

MemMappingDescription* CFileManager::takeMappingRecord() {
    auto* record = new MemMappingDescription();
    bool grow;
    {
        std::lock_guard<std::mutex> lock(m_PoolMutex);
        grow = m_MappingsInUse.size() == m_MappingRecords;
        if (grow) ++m_MappingRecords;
        // The record is listed before it is filled, with m_View still null, so each failure path
        // in ReadWholeFile has to hand it back through returnMappingRecord.
        m_MappingsInUse.push_back(record);
    }
    if (grow)
        CLog::Instance()->LogMessage("StaticElementContainer", 2,
                                     "no free element for type \"%s\", consider resize StaticElementContainer for "
                                     "this type. Now creating element manually",
                                     "struct mwk::core::MemMappingDescription");
    return record;
}

void CFileManager::returnMappingRecord(MemMappingDescription* record) {
    {
        std::lock_guard<std::mutex> lock(m_PoolMutex);
        // Unlisted before it is deleted, so that a FreeWholeFile on another thread cannot walk
        // onto a freed record.
        m_MappingsInUse.remove(record);
    }
    delete record;
}

FileDescription* CFileManager::Open(std::wstring& path, std::uint32_t flags) {
    toSlashes(path);
    // Write access comes from kReadWrite alone. A new file to be written needs kReadWrite |
    // kCreate, that is 6; kCreate also empties a file that already exists.
    DWORD access = GENERIC_READ | ((flags & kReadWrite) ? GENERIC_WRITE : 0u);
    DWORD disposition = (flags & kCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
    // Sharing is for reading only: while this handle is open nobody else can open the file for
    // writing, and the call fails if somebody already has.
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Saved at once, because the logging below may change the thread's last error; it is put
        // back before returning so that the caller can still read it.
        DWORD error = GetLastError();
        log()->LogMessage(kTag, 3, "open \"%S\". GetLastError = %d", path, error);
        if (error == ERROR_BAD_FILE_TYPE) log()->LogMessage(kTag, 3, "\"%S\" is not a regular file", path);
        SetLastError(error);
        return nullptr;
    }
    FileDescription* file = takeFileRecord();
    file->m_Handle = h;
    return file;
}

// Null is accepted. The record is deleted here, so the pointer must not be used again.
void CFileManager::Close(FileDescription* file) {
    if (!file) return;
    if (file->m_Handle != INVALID_HANDLE_VALUE) CloseHandle(file->m_Handle);
    file->m_Handle = INVALID_HANDLE_VALUE;
    returnFileRecord(file);
}

// A result of 0 can mean the end of the file, a null file or a failed read; near the end the count
// may be smaller than asked.
std::uint32_t CFileManager::Read(FileDescription* file, void* buffer, std::uint32_t count) {
    if (!file) return 0;
    DWORD done = 0;
    if (!ReadFile(file->m_Handle, buffer, count, &done, nullptr)) {
        log()->LogMessage(kTag, 3, "read. GetLastError = %d", GetLastError());
        return 0;
    }
    return done;
}

std::uint32_t CFileManager::Write(FileDescription* file, const void* buffer, std::uint32_t count) {
    if (!file || !buffer) return 0;
    DWORD done = 0;
    if (!WriteFile(file->m_Handle, buffer, count, &done, nullptr)) {
        log()->LogMessage(kTag, 3, "write. GetLastError = %d", GetLastError());
        return 0;
    }
    return done;
}

bool CFileManager::Seek(FileDescription* file, std::int32_t distance, int origin) {
    if (!file) return false;
    // The SeekOrigin values equal the Win32 move methods 0, 1 and 2, so the cast needs no table. A
    // distance of -10 with kSeekEnd lands ten bytes before the end.
    if (SetFilePointer(file->m_Handle, distance, nullptr, static_cast<DWORD>(origin)) == INVALID_SET_FILE_POINTER) {
        log()->LogMessage(kTag, 3, "seek. GetLastError = %d", GetLastError());
        return false;
    }
    return true;
}

// An empty file and one that cannot be opened both give 0; the log line from Open tells them
// apart.
std::uint32_t CFileManager::GetFileSizeByName(const std::wstring& path) {
    FileDescription* file = Open(path, kRead);
    if (!file) return 0;
    std::uint32_t size = GetSize(file);
    Close(file);
    return size;
}

std::uint32_t CFileManager::GetSize(FileDescription* file) {
    if (!file) return 0;
    DWORD size = GetFileSize(file->m_Handle, nullptr);
    // The failure value is also a possible low half of a real size, so the last error decides
    // which one it is.
    if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        log()->LogMessage(kTag, 3, "getFileSize. GetLastError = %d", GetLastError());
        return 0;
    }
    return size;
}

// True for folders as well as files; IsDirectory separates the two.
bool CFileManager::Exists(std::wstring& path) {
    toSlashes(path);
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CFileManager::IsDirectory(std::wstring& path) {
    toSlashes(path);
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Acquires record, file, mapping and view in that order, and each failure releases what was
// acquired so far. On failure `out` is left untouched; on success the caller owes a FreeWholeFile.
bool CFileManager::ReadWholeFile(const std::wstring& path, CFileData& out) {
    MemMappingDescription* m = takeMappingRecord();
    m->m_File = Open(path, kRead);
    if (!m->m_File) {
        returnMappingRecord(m);
        return false;
    }
    DWORD high = 0;
    DWORD low = GetFileSize(m->m_File->m_Handle, &high);
    // A nonzero high half means 4 GB or more. No system call has failed at this point, so the log
    // line gets a fixed error code instead of GetLastError.
    if (high != 0) {  // the size field is 32-bit
        log()->LogMessage(kTag, 3, "mmap CreateFileMapping. GetLastError = %d", static_cast<int>(ERROR_FILE_INVALID));
        Close(m->m_File);
        returnMappingRecord(m);
        return false;
    }
    // Zero for the maximum size means the file's present length, which is why an empty file fails
    // at this call.
    m->m_Mapping = CreateFileMappingW(m->m_File->m_Handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!m->m_Mapping) {
        log()->LogMessage(kTag, 3, "mmap CreateFileMapping. GetLastError = %d", GetLastError());
        Close(m->m_File);
        returnMappingRecord(m);
        return false;
    }
    m->m_View = MapViewOfFile(m->m_Mapping, FILE_MAP_READ, 0, 0, 0);
    if (!m->m_View) {
        // Logged before the clean-up, whose own calls could replace the last error.
        log()->LogMessage(kTag, 3, "mmap MapViewOfFile. GetLastError = %d", GetLastError());
        CloseHandle(m->m_Mapping);
        Close(m->m_File);
        returnMappingRecord(m);
        return false;
    }
    // `data` is the view itself, not a copy: it is readable until FreeWholeFile, and its pages are
    // read-only.
    out.data = m->m_View;
    out.size = low;
    out.kind = CFileData::kMapped;
    return true;
}

// Blocks of other kinds are left as they are, since their memory is not owned here.
void CFileManager::FreeWholeFile(CFileData& data) {
    if (data.kind != CFileData::kMapped) return;
    MemMappingDescription* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_PoolMutex);
        // The match is on the exact view address, so `data` must still hold the pointer
        // ReadWholeFile gave, not one moved forward inside the block.
        for (MemMappingDescription* m : m_MappingsInUse)
            if (m->m_View == data.data) {
                found = m;
                break;
            }
    }
    if (!found) return;
    // The lock is already released here because returnMappingRecord takes the same mutex.
    UnmapViewOfFile(found->m_View);
    CloseHandle(found->m_Mapping);
    Close(found->m_File);
    returnMappingRecord(found);
    // Resets the kind to kEmpty, so a second call with the same block does nothing.
    data = CFileData{};
}

std::list<CFileManager::CFileEntry> CFileManager::FindFiles(const std::wstring& folder, const std::wstring& mask,
                                                            bool recursive, bool filesOnly) {
    // Hidden entries are left out of public listings; DeleteTree is the caller that asks for them.
    return find(folder, mask, recursive, filesOnly, false);
}

std::list<CFileManager::CFileEntry> CFileManager::find(const std::wstring& folder, const std::wstring& mask,
                                                       bool recursive, bool filesOnly, bool withHidden) {
    std::list<CFileEntry> result;
    // An empty folder means the current directory, and its entries come back as "./name".
    std::wstring base = folder.empty() ? L"./" : folder + L"/";
    // Only the search pattern is converted; entry paths keep the folder's separators as passed,
    // which is why DeleteTree converts them again.
    std::wstring pattern = slashed(base + mask);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A failed first pass does not end the search: subfolders may still hold matches.
        log()->LogMessage(kTag, searchFailureLevel(error), "FindFirstFileW for path and mask \"%s/%s\". GetLastError = %d",
                          compat::WideToUtf8(folder), compat::WideToUtf8(mask), error);
    } else {
        do {
            std::wstring name = fd.cFileName;
            // In a do-while loop `continue` jumps to the condition, so FindNextFileW still moves
            // on.
            if (name == L"." || name == L"..") continue;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !withHidden) continue;
            bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (filesOnly && dir) continue;
            result.push_back(CFileEntry{base + name, dir ? 1u : 0u});
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    if (recursive) {
        std::wstring all = slashed(base + L"*");
        h = FindFirstFileW(all.c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            log()->LogMessage(kTag, searchFailureLevel(error), "FindFirstFileW for path and mask \"%s/*\". GetLastError = %d",
                              compat::WideToUtf8(folder), error);
        } else {
            // Names are gathered first and the search handle closed before descending, so a deep
            // tree does not hold one open handle per level.
            std::vector<std::wstring> folders;
            do {
                std::wstring name = fd.cFileName;
                if (name == L"." || name == L"..") continue;
                if ((fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !withHidden) continue;
                // A link to a folder is listed but not entered: it may lead outside the
                // tree or back up into it.
                const DWORD a = fd.dwFileAttributes;
                if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(name);
            } while (FindNextFileW(h, &fd));
            FindClose(h);
            for (const std::wstring& name : folders) result.splice(result.end(), find(base + name, mask, true, filesOnly, withHidden));
        }
    }
    return result;
}

bool CFileManager::SetCurrentDirectory(std::wstring& path) {
    // The current directory belongs to the whole process, so a change affects how every thread's
    // relative paths resolve.
    toSlashes(path);
    if (!SetCurrentDirectoryW(path.c_str())) {
        log()->LogMessageW(kTag, 3, L"SetCurrentDirectoryW for path \"%s\". GetLastError = %d", path, GetLastError());
        return false;
    }
    return true;
}

std::wstring CFileManager::GetCurrentDirectory() {
    // Asked with no buffer, the call returns the size including the terminator; the second call
    // returns the length without it. For "C:\game" n is 8 and got is 7.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    std::wstring buf(n, L'\0');
    DWORD got = GetCurrentDirectoryW(n, buf.data());
    // got >= n means the directory changed to a longer one between the two calls.
    if (got == 0 || got >= n) return {};
    buf.resize(got);
    return buf;
}

std::wstring CFileManager::GetAppDataFolder() {
    wchar_t buf[MAX_PATH];
    // SHGetFolderPathW takes no buffer size and expects room for MAX_PATH characters.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    return buf;
}

std::wstring CFileManager::GetCommonAppDataFolder() {
    wchar_t buf[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    return buf;
}

std::wstring CFileManager::GetTempFolder() {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    // When the buffer is too small the call returns the size it needs, so a value above MAX_PATH
    // means the buffer holds no usable path.
    if (n == 0 || n > MAX_PATH) return {};
    return std::wstring(buf, n);
}

bool CFileManager::CreateDirectoryTree(const std::wstring& path) {
    // SHCreateDirectoryExW wants a fully qualified path, so a relative one is first joined to the
    // current directory.
    std::wstring full = IsRelativePath(path) ? JoinPath(GetCurrentDirectory(), path) : path;
    int r = SHCreateDirectoryExW(nullptr, full.c_str(), nullptr);
    // The call returns its error code directly. A folder that already exists counts as success, so
    // repeating the call is harmless.
    return r == static_cast<int>(ERROR_SUCCESS) || r == static_cast<int>(ERROR_FILE_EXISTS) ||
           r == static_cast<int>(ERROR_ALREADY_EXISTS);
}

void CFileManager::GrantEveryoneAccess(std::wstring& path, bool) {
    toSlashes(path);
    log()->LogMessage(kTag, 0, "\"%S\" keeps its default access rights", path);
}

std::wstring CFileManager::GetModuleFolder() {
    std::vector<wchar_t> buf(16383);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A full buffer means the name was cut, so it is treated like a failure.
    if (n == 0 || n >= buf.size()) return GetCurrentDirectory();
    std::wstring name(buf.data(), n);
    std::size_t slash = name.find_last_of(L"/\\");
    // The separator is kept: "C:\game\run.exe" gives "C:\game\".
    return slash == std::wstring::npos ? GetCurrentDirectory() : name.substr(0, slash + 1);
}

bool CFileManager::ReleaseFileData(CFileData&) { return false; }

// The destination comes first, the reverse of CopyFileW. Its folders are created when missing; a
// bare file name has none to create.
bool CFileManager::CopyFile(const std::wstring& newPath, const std::wstring& existingPath) {
    std::size_t slash = newPath.find_last_of(L"/\\");
    if (slash != std::wstring::npos && !CreateDirectoryTree(newPath.substr(0, slash + 1))) return false;
    // TRUE makes the copy fail when the destination exists, so nothing is overwritten.
    return CopyFileW(existingPath.c_str(), newPath.c_str(), TRUE) != FALSE;
}

bool CFileManager::DeleteFile(const std::wstring& path) {
    return DeleteFileW(slashed(path).c_str()) != FALSE;
}

bool CFileManager::DeleteTree(const std::wstring& path) {
    const std::wstring native = slashed(path);
    const DWORD attributes = GetFileAttributesW(native.c_str());
    // The failure value has all bits set and would pass the directory test, so it is checked
    // first. A missing path then ends in DeleteFileW, which fails and gives false.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(native.c_str()) != FALSE;
    // A link to a folder goes as a link; what it leads to is not part of the tree.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(native.c_str()) != FALSE;
    // Hidden entries (dot-files here) go too, or their folders could not be removed. The
    // listing does not enter links, and RemoveDirectoryW removes a link to a folder as a
    // link, so nothing outside the tree is touched.
    std::list<CFileEntry> entries = find(path, L"*", true, false, true);
    // Files go first and leave the list, so only folders remain to be sorted and removed.
    for (auto it = entries.begin(); it != entries.end();) {
        if (!it->IsDirectory()) {
            DeleteFileW(slashed(it->path).c_str());
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    // A folder sorts before everything inside it, so the reverse order removes the
    // deepest folders first and the whole tree goes.
    entries.sort(EntryOrder);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) RemoveDirectoryW(slashed(it->path).c_str());
    // The top folder is not in its own listing, so it goes last. RemoveDirectoryW refuses a folder
    // that is not empty, so an entry that could not be deleted above shows up here as false.
    return RemoveDirectoryW(slashed(path).c_str()) != FALSE;
}

void ShellOpen(const std::wstring& address) {
    std::wstring lower = address.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) {
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    });
    // rfind with position 0 tests only the start of the string.
    if (lower.rfind(L"http://", 0) != 0 && lower.rfind(L"https://", 0) != 0) {
        CLog::Instance()->LogMessage("core", 2, "not opened, only http and https addresses are: '%S'", address);
        return;
    }
    constexpr INT kHide = 0;
    ShellExecuteW(nullptr, nullptr, address.c_str(), L"", L"", kHide);
}

// Drops at most one separator from the end of `first`: "data/" and "a.txt" give "data/a.txt". An
// empty `first` gives "/a.txt".
std::wstring JoinPath(const std::wstring& first, const std::wstring& second) {
    std::wstring out = first;
    if (!out.empty() && (out.back() == L'/' || out.back() == L'\\')) out.pop_back();
    out += L'/';
    out += second;
    return out;
}

// Resolved against the current directory at the time of the call; a later change of directory does
// not alter the result.
std::wstring MakeAbsolutePath(const std::wstring& path) {
    return IsRelativePath(path) ? JoinPath(CFileManager::GetInstance()->GetCurrentDirectory(), path) : path;
}

bool IsRelativePath(const std::wstring& path) { return PathIsRelativeW(path.c_str()) != FALSE; }

std::wstring GetFileExtension(const std::wstring& path) {
    std::size_t dot = path.rfind(L'.');
    // The dot itself is dropped, so "a.tar.gz" gives "gz"; a path with no dot comes back whole.
    return dot == std::wstring::npos ? path : path.substr(dot + 1);
}

std::wstring GetFileNameFromPath(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L"/\\");
    // A path that ends in a separator gives an empty name.
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace mwk::core
