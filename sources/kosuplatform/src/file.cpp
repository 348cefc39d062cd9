/*
 * Gives a std::fstream the interface of a file object that reports byte counts and sizes. Each
 * operation first checks that a stream is there and open, so after Close reads and writes give 0
 * and seeks give false. A failed stream refuses further work until its flags are cleared, which is
 * why GetSize, Read and Seek clear them.
 */
#include "kosu/filesystem/file.h"

#include "kosu/diag/logger.h"

namespace kosu::filesystem {

using diag::LL_TRACE;

namespace {
std::ios_base::seekdir toSeekDir(SeekDirection d) {
    switch (d) {
        case CURRENT:
            return std::ios_base::cur;
        case END:
            return std::ios_base::end;
        default:
            return std::ios_base::beg;
    }
}
}  // namespace

// Takes the stream over from the caller, whose pointer is null afterwards.
File::File(std::unique_ptr<std::fstream>& stream) : _stream(std::move(stream)) {}

File::~File() {
    if (_stream && _stream->is_open()) _stream->flush();
}

void File::Close() {
    KOSU_LOG(LL_TRACE, "kosu::filesystem::File::Close");
    if (_stream && _stream->is_open()) {
        _stream->flush();
        _stream->close();
    }
}

void File::Flush() {
    if (_stream && _stream->is_open()) _stream->flush();
}

std::uint64_t File::GetSize() {
    std::uint64_t size = 0;
    if (_stream && _stream->is_open()) {
        // With a fail flag left over, tellg would give -1 and the position to return to would be
        // lost.
        _stream->clear();
        auto pos = _stream->tellg();
        _stream->seekg(0, std::ios_base::end);
        auto end = _stream->tellg();
        if (end >= 0) size = static_cast<std::uint64_t>(end);
        _stream->seekg(pos >= 0 ? pos : std::streampos(0), std::ios_base::beg);
    }
    KOSU_LOG(LL_TRACE, "kosu::filesystem::File::GetSize").Write("Filesize:") << static_cast<unsigned long long>(size);
    return size;
}

std::int64_t File::Read(void* _buffer, std::uint64_t _size) {
    KOSU_LOG(LL_TRACE, "kosu::filesystem::File::Read")
        .Group("_buffer", static_cast<const void*>(_buffer))
        .Group("_size", static_cast<unsigned long long>(_size));
    std::int64_t readed = 0;
    if (_stream && _stream->is_open() && _buffer && _size > 0) {
        _stream->read(static_cast<char*>(_buffer), static_cast<std::streamsize>(_size));
        // The count is what really arrived: asking for 16 bytes with 10 left gives 10.
        readed = _stream->gcount();
        // A short read at the end sets the fail state; later seeks and writes must still work.
        if (_stream->fail()) _stream->clear();
    }
    KOSU_LOG(LL_TRACE, "kosu::filesystem::File::Read").Group("readed", static_cast<long long>(readed));
    return readed;
}

std::int64_t File::Write(const void* _buffer, std::uint64_t _size) {
    KOSU_LOG(LL_TRACE, "kosu::filesystem::File::Write")
        .Group("_buffer", static_cast<const void*>(_buffer))
        .Group("_size", static_cast<unsigned long long>(_size));
    std::int64_t written = 0;
    if (_stream && _stream->is_open()) {
        std::int64_t before = _stream->tellp();
        if (_buffer && _size > 0) _stream->write(static_cast<const char*>(_buffer), static_cast<std::streamsize>(_size));
        std::int64_t after = _stream->tellp();
        // The count is the distance the put position moved: from 100 to 116 gives 16. tellp gives
        // -1 on a failed stream, and a -1 on either side becomes the result.
        written = after < 0 ? -1 : after - before;
        if (before < 0) written = -1;
    }
    KOSU_LOG(LL_TRACE, "kosu::filesystem::File::Write").Group("written", static_cast<long long>(written));
    return written;
}

bool File::Seek(std::int64_t _offset, SeekDirection _direction) {
    KOSU_LOG(LL_TRACE, "kosu::filesystem::File::Seek")
        .Group("_offset", static_cast<long long>(_offset))
        .Group("_direction", static_cast<int>(_direction));
    if (!_stream || !_stream->is_open()) return false;
    _stream->clear();
    _stream->seekg(_offset, toSeekDir(_direction));
    bool readFailed = _stream->fail();
    // Without this, a failed seekg would make the seekp below fail too. The call succeeds when at
    // least one of the two seeks did.
    _stream->clear();
    _stream->seekp(_offset, toSeekDir(_direction));
    bool writeFailed = _stream->fail();
    return !(readFailed && writeFailed);
}

}  // namespace kosu::filesystem
