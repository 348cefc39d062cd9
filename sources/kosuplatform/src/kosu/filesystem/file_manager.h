// The platform library's file-system service: mapped roots (":appdata", ":tmp"), generic
// operations over standard streams, and the Linux implementation of the system calls.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kosu/filesystem/file.h"
#include "kosu/filesystem/path.h"

namespace kosu::filesystem {

enum OpenMode : int { READ = 1, WRITE = 2, APPEND = 8, CREATE = 16 };

enum PathType : int { PT_NONE = 0, PT_DIRECTORY = 1, PT_FILE = 2 };

struct SearchEntry {
    Path path;
    PathType type = PT_NONE;
};

// "READ | WRITE | CREATE | APPEND" for the bits that are set, in that order.
std::string OpenModeToString(int mode);

class FileManagerGeneric {
public:
    FileManagerGeneric() = default;
    virtual ~FileManagerGeneric() = default;

    virtual std::shared_ptr<File> Open(const Path& path, int mode);
    virtual std::vector<unsigned char> ReadFile(const Path& path);
    virtual bool AllocateFile(const Path& path, std::uint64_t size);
    virtual std::uint64_t GetFileSize(const Path& path);
    // The bytes of the file that really hold disk space (at most its size): a sparse file
    // holds less than its size. The generic manager can't tell and answers the size.
    virtual std::uint64_t GetAllocatedSize(const Path& path);
    virtual std::uint64_t GetDiskFreeSpace(const Path& path);
    virtual std::list<SearchEntry> Search(const Path& path, const Path& mask, bool recursive, bool filesOnly);
    virtual bool IsExists(const Path& path);
    virtual PathType GetPathType(const Path& path);
    // True when the path itself is a symbolic link (to anything, or dangling); the generic
    // manager knows no links.
    virtual bool IsLink(const Path& path);
    virtual bool CreateDir(const Path& path);
    virtual bool CreateDirs(const Path& path);
    virtual bool DeleteDir(const Path& path);
    virtual bool DeleteFile(const Path& path);
    virtual bool DeleteDirRecursive(const Path& path, bool deleteSelf);
    virtual bool CopyFile(const Path& source, const Path& destination);
    virtual bool MoveFile(const Path& source, const Path& destination);
    virtual Path GetCurrentDir();
    virtual bool SetCurrentDir(const Path& path);

    // A copy of the path an operation works on (mapped roots resolved).
    Path GetUnmappedPath(const Path& path) const;

    // How a path argument is read: a mapped root is replaced by what it stands for. A root
    // matches only a whole first element (":tmp", ":tmp\a", never ":tmpX"); a path that
    // starts with ":" and names no root, or climbs out of its root with "..", is refused.
    class UnmappedPath {
    public:
        UnmappedPath(const Path& path, const FileManagerGeneric& manager);
        const Path& Get() const { return _resolved.IsEmpty() ? _path : _resolved; }
        bool IsRefused() const { return _refused; }

    private:
        const Path& _path;
        Path _resolved;
        bool _refused = false;
    };

protected:
    void AddMappedPath(const Path& key, const Path& value) { _mappedPaths[key] = value; }
    bool GenericAllocateFile(const Path& effectivePath, std::uint64_t size);

    std::map<Path, Path> _mappedPaths;

private:
    Path Resolve(const Path& path, bool& found, int depth) const;
};

template <int Platform>
class FileManager;

// The Linux file manager; the numbering stays the desktop one of the platform set.
template <>
class FileManager<1> : public FileManagerGeneric {
public:
    FileManager();
    ~FileManager() override = default;

    // Reserves the disk space itself, so a file that can't fit fails here; where the file
    // system can't reserve, the file is only sized.
    bool AllocateFile(const Path& path, std::uint64_t size) override;
    std::uint64_t GetAllocatedSize(const Path& path) override;
    std::uint64_t GetDiskFreeSpace(const Path& path) override;
    std::list<SearchEntry> Search(const Path& path, const Path& mask, bool recursive, bool filesOnly) override;
    PathType GetPathType(const Path& path) override;
    bool IsLink(const Path& path) override;
    bool CreateDir(const Path& path) override;
    bool DeleteDir(const Path& path) override;
    bool DeleteFile(const Path& path) override;
    bool CopyFile(const Path& source, const Path& destination) override;
    bool MoveFile(const Path& source, const Path& destination) override;
    Path GetCurrentDir() override;
    bool SetCurrentDir(const Path& path) override;
};

// The text a Linux system call takes for a path: the UTF-8 text with "/" separators.
std::string ToSystemPath(const Path& path);

}  // namespace kosu::filesystem
