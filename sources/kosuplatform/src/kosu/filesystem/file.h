// An open file of the platform library: one binary file stream with byte-count reads and
// writes, a seek that moves both positions, and a size query that keeps the position.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>

namespace kosu::filesystem {

enum SeekDirection : int { BEGIN = 0, CURRENT = 1, END = 2 };

class File {
public:
    // Takes over the open stream; the file manager's Open is the only caller.
    explicit File(std::unique_ptr<std::fstream>& stream);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void Close();
    void Flush();
    std::uint64_t GetSize();
    std::int64_t Read(void* _buffer, std::uint64_t _size);
    std::int64_t Write(const void* _buffer, std::uint64_t _size);
    bool Seek(std::int64_t _offset, SeekDirection _direction);

private:
    std::unique_ptr<std::fstream> _stream;
};

}  // namespace kosu::filesystem
