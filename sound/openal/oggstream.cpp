/*
 * Decodes an Ogg Vorbis stream held in memory to interleaved 16-bit samples, mono or stereo. Bytes
 * pass from the caller's buffer through the page reader to pages, then packets, then the Vorbis
 * synthesis, from which Read takes finished frames. Open keeps the pointer and makes no copy, so
 * the buffer must outlive its use here. Rewinding and seeking move the same reader that Read draws
 * on, while the duration scan uses a reader of its own.
 */
#include "sound/openal/oggstream.h"

#include "engine/core/log.h"
#include "sound/openal/alreport.h"

#include <algorithm>
#include <cstring>

namespace mwk::sound {

namespace {
constexpr int kNotAudio = -135;  // OV_ENOTAUDIO: a header packet met while decoding
}

// ---- page reader

void COggStream::PageReader::Reset(const std::uint8_t* d, std::size_t s, int serial, std::uint32_t chunkSize) {
    Clear();
    data = d;
    size = s;
    // A chunk of 0 would make NextPage feed nothing and loop forever.
    chunk = chunkSize == 0 ? 1 : chunkSize;
    ogg_stream_init(&stream, serial);
    ogg_sync_init(&sync);
    page = ogg_page{};
    // With serial -1 NextPacket adopts the serial of each page it meets, until ReadHeaders locks
    // it.
    serialUnlocked = (serial == -1);
    offset = 0;
    exhausted = false;
}

void COggStream::PageReader::Clear() {
    // `data` doubles as the flag that the libogg states are live, so a repeated Clear frees
    // nothing twice.
    if (data == nullptr) return;
    ogg_sync_clear(&sync);
    ogg_stream_clear(&stream);
    data = nullptr;
    size = 0;
}

bool COggStream::PageReader::SeekTo(std::size_t to) {
    if (data == nullptr || to > size) return false;
    // The offset may fall inside a page: after the reset the sync state looks for the next page
    // start. An offset equal to the size is accepted, and NextPage then reports the end.
    offset = to;
    ogg_sync_reset(&sync);
    ogg_stream_reset(&stream);
    exhausted = false;
    return true;
}

bool COggStream::PageReader::NextPage() {
    if (data == nullptr) return false;
    for (;;) {
        const int got = ogg_sync_pageout(&sync, &page);
        if (got == 1) return true;
        if (got < 0) continue;  // a hole: the sync state skipped to the next capture pattern
        if (offset >= size) {
            // Reached once all bytes are fed and no whole page remains; a page cut off at the end
            // of the data is dropped.
            exhausted = true;
            return false;
        }
        const std::size_t n = std::min<std::size_t>(chunk, size - offset);
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(n));
        if (buffer == nullptr) {
            exhausted = true;
            return false;
        }
        std::memcpy(buffer, data + offset, n);
        ogg_sync_wrote(&sync, static_cast<long>(n));
        offset += n;
    }
}

bool COggStream::PageReader::NextPacket(ogg_packet* packet) {
    if (data == nullptr) return false;
    for (;;) {
        const int got = ogg_stream_packetout(&stream, packet);
        if (got == 1) return true;
        // A gap in the packet sequence is reported once; the next call goes on with the packets
        // behind it.
        if (got < 0) continue;
        if (!NextPage()) return false;
        const int serial = ogg_page_serialno(&page);
        if (serialUnlocked && serial != stream.serialno) ogg_stream_reset_serialno(&stream, serial);
        if (serial != stream.serialno) continue;
        if (ogg_stream_pagein(&stream, &page) != 0)
            core::CLog::Instance()->LogMessage("sound", 2, "ogg_stream_pagein failed");
    }
}

// ---- stream

COggStream::COggStream(std::uint32_t chunkSize) : m_ChunkSize(chunkSize == 0 ? 1 : chunkSize) {}

COggStream::~COggStream() {
    Close();
    m_Reader.Clear();
}

std::int16_t COggStream::ToSample(float value) {
    // 0.5 gives 16384, while 1.0 gives 32768 and is clamped to 32767. The range tests come before
    // the cast because converting an out-of-range float to an integer is undefined.
    const float scaled = value * 32768.0f;
    if (!(scaled == scaled)) return 0;  // NaN
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(scaled);  // toward zero
}

void COggStream::ClearVorbis() {
    // Torn down in reverse order of setup, since the block refers to the dsp state and that to the
    // info. The flags let a setup that stopped halfway be cleared too.
    if (m_BlockInit) vorbis_block_clear(&m_Block);
    if (m_DspInit) vorbis_dsp_clear(&m_Dsp);
    if (m_InfoInit) {
        vorbis_comment_clear(&m_Comment);
        vorbis_info_clear(&m_Info);
    }
    m_BlockInit = m_DspInit = m_InfoInit = false;
}

bool COggStream::ReadHeaders() {
    m_EndOfStream = false;
    ClearVorbis();
    vorbis_info_init(&m_Info);
    vorbis_comment_init(&m_Comment);
    m_InfoInit = true;
    m_Reader.Reset(m_Data, m_Size, -1, m_ChunkSize);

    ogg_packet packet;
    int headers = 0;
    while (headers < 3) {
        if (!m_Reader.NextPacket(&packet)) {
            ClearVorbis();
            return false;
        }
        if (headers == 0) {
            // Streams before the first Vorbis stream (or beside it) are passed by.
            if (vorbis_synthesis_idheader(&packet) != 1) continue;
            // From here on pages of other streams are dropped, so the remaining two headers and
            // the audio come from this stream.
            m_Reader.serialUnlocked = false;
        }
        if (vorbis_synthesis_headerin(&m_Info, &m_Comment, &packet) != 0) {
            ClearVorbis();
            return false;
        }
        ++headers;
    }
    if (m_Info.channels < 1 || m_Info.channels > 2 || m_Info.rate <= 0 ||
        vorbis_synthesis_init(&m_Dsp, &m_Info) != 0) {
        ClearVorbis();
        return false;
    }
    m_DspInit = true;
    if (vorbis_block_init(&m_Dsp, &m_Block) != 0) {
        ClearVorbis();
        return false;
    }
    m_BlockInit = true;
    m_Stereo = (m_Info.channels == 2);
    m_SampleRate = static_cast<std::int32_t>(m_Info.rate);
    m_Serial = m_Reader.stream.serialno;
    return true;
}

bool COggStream::Open(const std::uint8_t* data, std::size_t size) {
    Close();
    if (data == nullptr || size == 0) return false;
    m_Data = data;
    m_Size = size;
    if (ReadHeaders()) return true;
    Close();
    return false;
}

void COggStream::Close() {
    ClearVorbis();
    m_Reader.Clear();
    m_Data = nullptr;
    m_Size = 0;
    m_EndOfStream = false;
    m_SampleRate = 0;
    m_Stereo = false;
    m_Serial = -1;
}

// Success means one packet went into the synthesis, not that frames are ready: the first packet
// after a start only primes the overlap. Callers therefore ask vorbis_synthesis_pcmout again.
bool COggStream::DecodeNextPacket() {
    ogg_packet packet;
    while (m_Reader.NextPacket(&packet)) {
        const int synth = vorbis_synthesis(&m_Block, &packet);
        if (synth == kNotAudio) continue;
        if (synth != 0) {
            core::CLog::Instance()->LogMessage("sound", 2, "vorbis_synthesis failed");
            continue;
        }
        if (vorbis_synthesis_blockin(&m_Dsp, &m_Block) != 0) {
            core::CLog::Instance()->LogMessage("sound", 2, "vorbis_synthesis_blockin failed");
            continue;
        }
        return true;
    }
    return false;
}

// Takes finished frames first and decodes another packet only when none are held. A null `out`
// discards the frames but still advances, which SeekTime relies on. The result counts bytes and
// covers whole frames only.
std::size_t COggStream::Read(std::int16_t* out, std::size_t bytes) {
    if (!IsOpen() || m_EndOfStream) return 0;
    const std::size_t channels = static_cast<std::size_t>(Channels());
    std::size_t wanted = bytes / 2;
    std::size_t written = 0;
    while (wanted >= channels) {
        float** pcm = nullptr;
        int frames = vorbis_synthesis_pcmout(&m_Dsp, &pcm);
        if (frames > 0) {
            std::size_t k = static_cast<std::size_t>(frames);
            // For 4096 bytes of stereo, 2048 samples are wanted; with 1500 frames ready k becomes
            // 1024, and the other 476 stay in the synthesis for the next call.
            if (k * channels > wanted) k = wanted / channels;
            if (out != nullptr) {
                std::int16_t* dst = out + written;
                for (std::size_t i = 0; i < k; ++i)
                    for (std::size_t c = 0; c < channels; ++c) *dst++ = ToSample(pcm[c][i]);
            }
            vorbis_synthesis_read(&m_Dsp, static_cast<int>(k));
            written += k * channels;
            wanted -= k * channels;
            continue;
        }
        if (!DecodeNextPacket()) break;
    }
    // Both must be empty: the reader can run out while the synthesis still holds frames that did
    // not fit into this call's buffer.
    if (m_Reader.exhausted && vorbis_synthesis_pcmout(&m_Dsp, nullptr) == 0) m_EndOfStream = true;
    return written * 2;
}

bool COggStream::Rewind() {
    if (!IsOpen()) return false;
    if (ReadHeaders()) return true;
    Close();
    return false;
}

// The last granule position is the stream's length in frames: 441000 at 44100 Hz gives 10 s. The
// scan starts one chunk before the end and steps back until a page of this stream has one; with
// 10000 bytes and chunks of 4096 it tries 5904, 1808 and 0.
double COggStream::GetDuration() const {
    if (!IsOpen() || m_SampleRate <= 0) return 0.0;
    PageReader reader;
    reader.Reset(m_Data, m_Size, m_Serial, m_ChunkSize);
    std::size_t start = m_Size > m_ChunkSize ? m_Size - m_ChunkSize : 0;
    for (;;) {
        reader.SeekTo(start);
        ogg_int64_t last = -1;
        while (reader.NextPage()) {
            if (ogg_page_serialno(&reader.page) != m_Serial) continue;
            const ogg_int64_t granule = ogg_page_granulepos(&reader.page);
            // A granule position of -1 marks a page on which no packet ends.
            if (granule >= 0) last = granule;
            if (ogg_page_eos(&reader.page)) break;
        }
        if (last >= 0) return static_cast<double>(last) / m_SampleRate;
        if (start == 0) return 0.0;
        start = start > m_ChunkSize ? start - m_ChunkSize : 0;
    }
}

// Leaves the page it found in the reader, where SeekTime reads its granule position.
bool COggStream::RestartAt(std::size_t offset) {
    if (!m_Reader.SeekTo(offset) || !m_Reader.NextPage()) return false;
    // That page's packets are not decoded: the synthesis restarts with the next page.
    vorbis_synthesis_restart(&m_Dsp);
    m_EndOfStream = false;
    return true;
}

// Finds a page before the target, restarts decoding there and throws away the frames in between.
// The searches move the reader itself, so the old position is lost once they begin.
bool COggStream::SeekTime(double seconds) {
    if (seconds < 0.001) return false;
    const ogg_int64_t target = IsOpen() ? static_cast<ogg_int64_t>(m_SampleRate * seconds) : 0;

    // The page with the largest granule position at most `limit`, by a binary search over
    // byte offsets; false when none qualifies.
    auto search = [this](ogg_int64_t limit, std::size_t& bestOffset) {
        std::size_t low = 0, high = m_Size;
        ogg_int64_t best = -1;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            bool fits = false;
            if (m_Reader.SeekTo(mid) && m_Reader.NextPage() && ogg_page_serialno(&m_Reader.page) == m_Serial) {
                const ogg_int64_t granule = ogg_page_granulepos(&m_Reader.page);
                fits = granule >= 0 && granule <= limit;
                if (fits && granule > best) {
                    best = granule;
                    // An offset from which NextPage reaches the page is enough, so this need not
                    // be the page's own start.
                    bestOffset = mid;
                }
            }
            // Granule positions grow through the stream, so a fitting page sends the search right.
            // A page of another stream, or one without a granule position, counts as not fitting.
            if (fits)
                low = mid + 1;
            else
                high = mid;
        }
        return best >= 0;
    };

    std::size_t offset = 0;
    if (!IsOpen() || !search(target, offset)) {
        ReportAudioError("Error", "Audio seek to time failed.");
        return false;
    }

    // Decoding restarts one long block before the target at least, so that the first
    // sample after the restart lies at or before it. Its position is learnt from the next
    // granule position (one that does not end the stream: the last packet is cut to its
    // granule only when decoding ran through earlier pages), and the stream is then
    // restarted again and decoded up to the target.
    ogg_int64_t limit = target - 2 * vorbis_info_blocksize(&m_Info, 1);
    std::size_t safeOffset = 0;
    ogg_int64_t first = 0;
    bool fromStart = true;
    while (limit >= 0 && search(limit, safeOffset)) {
        if (!RestartAt(safeOffset)) return false;
        const ogg_int64_t restartGranule = ogg_page_granulepos(&m_Reader.page);
        ogg_int64_t counted = 0;
        bool known = false, ended = false;
        while (!known) {
            const int held = vorbis_synthesis_pcmout(&m_Dsp, nullptr);
            if (held > 0) {
                counted += held;
                vorbis_synthesis_read(&m_Dsp, held);
            }
            if (!DecodeNextPacket()) {
                ended = true;
                break;
            }
            if (m_Dsp.granulepos >= 0) {
                if (m_Block.eofflag) break;
                // The granule position counts up to the end of the frames now held. At 42000, with
                // 1024 frames already taken and 1024 held, the first frame after the restart was
                // 39952.
                first = m_Dsp.granulepos - counted - vorbis_synthesis_pcmout(&m_Dsp, nullptr);
                known = true;
            }
        }
        if (known) {
            // Measuring consumed frames, so the same restart is repeated to get them back.
            if (!RestartAt(safeOffset)) return false;
            fromStart = false;
            break;
        }
        if (ended && m_Reader.exhausted && limit == target - 2 * vorbis_info_blocksize(&m_Info, 1)) {
            // Nothing follows the restart page: the target lies beyond the last page.
            m_EndOfStream = true;
            return false;
        }
        // The restart page lay at or below the old limit, so the limit falls every round and the
        // loop ends.
        limit = restartGranule - 1;  // one page further back
    }
    // No usable restart page: reading the headers again puts the decoder at frame 0, which matches
    // `first`.
    if (fromStart && !ReadHeaders()) {
        Close();
        return false;
    }

    // Frames to skip, as bytes: from 39952 to 44100 in stereo that is 4148 * 2 * 2 = 16592.
    ogg_int64_t drop = std::max<ogg_int64_t>(0, target - first) * Channels() * 2;
    while (drop > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<ogg_int64_t>(drop, 1 << 20));
        const std::size_t got = Read(nullptr, step);
        // The stream ended before the target was reached.
        if (got == 0) return false;
        drop -= static_cast<ogg_int64_t>(got);
    }
    return true;
}

}  // namespace mwk::sound
