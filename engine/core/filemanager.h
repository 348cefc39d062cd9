// The engine's door to the file system, and the path helpers.
//
// Paths are wide, "/"-separated; "\" is accepted. Failures are results (null, 0, false)
// and a level-3 line under the tag "CFileManager".
#pragma once

#include "win32/types.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace mwk::core {

// An open file; its address is the file handle of the operations below.
struct FileDescription {
    HANDLE m_Handle = INVALID_HANDLE_VALUE;
};

// A mapped whole file.
struct MemMappingDescription {
    const void* m_View = nullptr;
    FileDescription* m_File = nullptr;
    HANDLE m_Mapping = nullptr;
};

// A block of loaded data; the kind says how it is released.
struct CFileData {
    enum Kind : std::uint32_t {
        kEmpty = 0,
        kHeap = 1,        // one object of the program's allocator
        kMapped = 2,      // mapped by the file manager (FreeWholeFile)
        kView = 3,        // inside a mounted pack or package, nothing to release
        kHeapArray = 4,   // an array of bytes of the program's allocator
        kFileManager = 5  // released through ReleaseFileData (not produced here)
    };
    const void* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t kind = kEmpty;
};

class CFileManager {
public:
    enum OpenFlags : std::uint32_t { kRead = 1, kReadWrite = 2, kCreate = 4 };
    enum SeekOrigin : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

    struct CFileEntry {
        std::wstring path;
        std::uint32_t flags = 0;  // bit 0: directory
        bool IsDirectory() const { return (flags & 1u) != 0; }
    };
    // Entry order: UTF-8 path, then flags (a strict weak order, so lists sort safely).
    static bool EntryOrder(const CFileEntry& a, const CFileEntry& b);

    static CFileManager* GetInstance();

    CFileManager();
    virtual ~CFileManager();
    CFileManager(const CFileManager&) = delete;
    CFileManager& operator=(const CFileManager&) = delete;

    // Open, Exists, IsDirectory, SetCurrentDirectory and GrantEveryoneAccess turn "\" into
    // "/" in the caller's string.
    virtual FileDescription* Open(std::wstring& path, std::uint32_t flags);
    FileDescription* Open(const std::wstring& path, std::uint32_t flags) {
        std::wstring copy = path;
        return Open(copy, flags);
    }
    virtual void Close(FileDescription* file);
    virtual std::uint32_t Read(FileDescription* file, void* buffer, std::uint32_t count);
    virtual std::uint32_t Write(FileDescription* file, const void* buffer, std::uint32_t count);
    virtual bool Seek(FileDescription* file, std::int32_t distance, int origin);
    virtual std::uint32_t GetFileSizeByName(const std::wstring& path);
    virtual std::uint32_t GetSize(FileDescription* file);
    virtual bool Exists(std::wstring& path);
    bool Exists(const std::wstring& path) {
        std::wstring copy = path;
        return Exists(copy);
    }
    virtual bool IsDirectory(std::wstring& path);
    bool IsDirectory(const std::wstring& path) {
        std::wstring copy = path;
        return IsDirectory(copy);
    }
    // Maps a whole file read-only (kind 2); an empty file cannot be mapped.
    virtual bool ReadWholeFile(const std::wstring& path, CFileData& out);
    virtual void FreeWholeFile(CFileData& data);
    // A recursive listing lists links to folders but does not enter them, so it ends on
    // any tree and lists each file once.
    virtual std::list<CFileEntry> FindFiles(const std::wstring& folder, const std::wstring& mask, bool recursive,
                                            bool filesOnly);
    virtual bool SetCurrentDirectory(std::wstring& path);
    bool SetCurrentDirectory(const std::wstring& path) {
        std::wstring copy = path;
        return SetCurrentDirectory(copy);
    }
    virtual std::wstring GetCurrentDirectory();
    virtual std::wstring GetAppDataFolder();
    virtual std::wstring GetCommonAppDataFolder();
    virtual std::wstring GetTempFolder();  // ends with "/"
    virtual bool CreateDirectoryTree(const std::wstring& path);
    // Folders keep their default access rights on this platform; nothing is widened.
    virtual void GrantEveryoneAccess(std::wstring& path, bool inherit);
    virtual std::wstring GetModuleFolder();  // ends with "/"
    virtual bool ReleaseFileData(CFileData& data);

    bool CopyFile(const std::wstring& newPath, const std::wstring& existingPath);
    bool DeleteFile(const std::wstring& path);
    // Removes a file, or a folder with everything below it. Links inside the tree (and a
    // link given as `path`) are removed as links, never followed.
    bool DeleteTree(const std::wstring& path);

private:
    std::list<CFileEntry> find(const std::wstring& folder, const std::wstring& mask, bool recursive, bool filesOnly,
                               bool withHidden);
    FileDescription* takeFileRecord();
    void returnFileRecord(FileDescription* record);
    MemMappingDescription* takeMappingRecord();
    void returnMappingRecord(MemMappingDescription* record);

    std::mutex m_PoolMutex;
    std::size_t m_FileRecords = 1024;  // records the pool holds
    std::size_t m_FilesInUse = 0;
    std::size_t m_MappingRecords = 256;
    std::list<MemMappingDescription*> m_MappingsInUse;
};

// Hands a web address to the desktop's browser; only http and https are opened.
void ShellOpen(const std::wstring& address);

std::wstring JoinPath(const std::wstring& first, const std::wstring& second);
std::wstring MakeAbsolutePath(const std::wstring& path);
bool IsRelativePath(const std::wstring& path);
std::wstring GetFileExtension(const std::wstring& path);
std::wstring GetFileNameFromPath(const std::wstring& path);

}  // namespace mwk::core
