// The Ogg Vorbis decoder of one streaming source: turns a whole file held in memory (not
// owned) into interleaved signed 16-bit PCM, chunk by chunk, and can rewind, seek to a
// time and measure the duration. Pages are handed to libogg `chunk size` bytes at a time.
//
// One thread at a time: the source pool uses a decoder under its source's lock only, except
// GetDuration, which reads the data through a page reader of its own.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstddef>
#include <cstdint>

namespace mwk::sound {

class COggStream {
public:
    explicit COggStream(std::uint32_t chunkSize);
    ~COggStream();
    COggStream(const COggStream&) = delete;
    COggStream& operator=(const COggStream&) = delete;

    // Closes an open stream, then reads the headers of `data` (1 or 2 channels only).
    // False (and closed) for null or empty data, data that is not Ogg Vorbis, broken headers.
    bool Open(const std::uint8_t* data, std::size_t size);
    void Close();

    bool IsOpen() const { return m_Data != nullptr; }
    // Not open, or every sample has been handed out.
    bool IsEnd() const { return m_Data == nullptr || m_EndOfStream; }
    bool IsStereo() const { return m_Stereo; }
    std::int32_t GetSampleRate() const { return m_SampleRate; }

    // Decodes up to `bytes` bytes (whole frames) into `out`; with no `out` the samples are
    // dropped and counted. Returns the bytes written (even); 0 at the end.
    std::size_t Read(std::int16_t* out, std::size_t bytes);
    // Back to the first sample; false when not open.
    bool Rewind();
    // Seconds, from the granule position of the last page; 0 when no page has one.
    double GetDuration() const;
    // Moves to `seconds`; false below 0.001 s (no message), when no page can be used (a
    // message box), or when the stream ends before the time.
    bool SeekTime(double seconds);

    // The value written for one decoded float: trunc(v * 32768) within -32768..32767.
    static std::int16_t ToSample(float value);

private:
    // Pages and packets of one logical stream over the data in memory.
    struct PageReader {
        ogg_stream_state stream{};
        ogg_sync_state sync{};
        ogg_page page{};
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        std::size_t offset = 0;
        bool exhausted = false;
        std::uint32_t chunk = 0;
        bool serialUnlocked = false;

        ~PageReader() { Clear(); }
        void Reset(const std::uint8_t* d, std::size_t s, int serial, std::uint32_t chunkSize);
        void Clear();
        bool SeekTo(std::size_t to);
        bool NextPage();
        bool NextPacket(ogg_packet* packet);
    };

    bool ReadHeaders();
    void ClearVorbis();
    std::int32_t Channels() const { return m_Stereo ? 2 : 1; }
    // Decodes one more packet into the synthesis state; false when no packet is left.
    bool DecodeNextPacket();
    // Places the reader after the page at `offset` and restarts the synthesis there.
    bool RestartAt(std::size_t offset);

    PageReader m_Reader;
    const std::uint8_t* m_Data = nullptr;
    std::size_t m_Size = 0;
    std::uint32_t m_ChunkSize;
    bool m_EndOfStream = false;

    vorbis_info m_Info{};
    vorbis_comment m_Comment{};
    vorbis_dsp_state m_Dsp{};
    vorbis_block m_Block{};
    bool m_InfoInit = false;
    bool m_DspInit = false;
    bool m_BlockInit = false;

    std::int32_t m_SampleRate = 0;
    bool m_Stereo = false;
    int m_Serial = -1;
};

}  // namespace mwk::sound
