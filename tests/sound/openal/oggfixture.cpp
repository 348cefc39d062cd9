/*
 * Builds Ogg Vorbis files in memory and decodes them with libvorbisfile, so that another decoder
 * can be compared with a known result. MakeOgg feeds samples block by block to an Encoder, whose
 * packets go through libogg and come out as pages appended to one vector. The order is fixed:
 * headers, audio, a zero-length write that ends the input, then a last flush. ReferenceDecode
 * reads such a vector through callbacks that treat it as a seekable file.
 */
#include "oggfixture.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace mwk_test {

namespace {

// The page only points into memory that libogg reuses on later calls, so both parts are copied out
// at once.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// One page of a stream that is not Vorbis.
void AppendForeignPage(std::vector<std::uint8_t>& out, bool first) {
    ogg_stream_state os;
    // The serial number differs from the Encoder's, which is how a reader tells the two
    // interleaved streams apart.
    ogg_stream_init(&os, 0x5151);
    unsigned char payload[64];
    std::memset(payload, first ? 'F' : 'G', sizeof payload);
    ogg_packet packet{};
    packet.packet = payload;
    packet.bytes = sizeof payload;
    packet.b_o_s = first ? 1 : 0;
    packet.packetno = first ? 0 : 1;
    if (!first) {
        // A later page of the same stream needs its earlier state: send the first one too.
        ogg_packet bos = packet;
        bos.b_o_s = 1;
        bos.packetno = 0;
        ogg_stream_packetin(&os, &bos);
        ogg_page skip;
        // The repeated first page is dropped, but flushing it moves the page counter on, so the
        // page kept below is numbered 1 and continues the stream.
        while (ogg_stream_flush(&os, &skip) != 0) {
        }
    }
    ogg_stream_packetin(&os, &packet);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);
    ogg_stream_clear(&os);
}

struct Encoder {
    vorbis_info vi{};
    vorbis_comment vc{};
    vorbis_dsp_state vd{};
    vorbis_block vb{};
    ogg_stream_state os{};

    // Each step builds on the one before: the analysis state needs a configured vi, and the block
    // needs the analysis state.
    Encoder(int channels, long rate, float quality) {
        vorbis_info_init(&vi);
        if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) throw std::runtime_error("vorbisenc init");
        vorbis_comment_init(&vc);
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_init(&os, 0x1234);
    }
    // Tears down in reverse order, since the block and the analysis state still refer to vi.
    ~Encoder() {
        ogg_stream_clear(&os);
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
    void Headers(std::vector<std::uint8_t>& out, std::int64_t offset) {
        ogg_packet h[3];
        vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
        for (ogg_packet& p : h) {
            p.granulepos += offset;
            ogg_stream_packetin(&os, &p);
        }
        // Flushing closes the page after the setup header, because Vorbis audio has to begin on a
        // fresh page.
        ogg_page page;
        while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);
    }
    // Runs until the encoder needs more input. Only pages that libogg considers full are written
    // here; a partly filled one stays in os until a later call or the final flush in MakeOgg.
    void Drain(std::vector<std::uint8_t>& out, std::int64_t offset) {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                packet.granulepos += offset;
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) AppendPage(out, page);
            }
        }
    }
};

}  // namespace

std::vector<std::uint8_t> MakeOgg(const OggParams& params) {
    std::vector<std::uint8_t> out;
    if (params.foreignStreamFirst) AppendForeignPage(out, true);
    Encoder enc(params.channels, params.rate, params.quality);
    enc.Headers(out, params.granuleOffset);
    // This page lands after the Vorbis headers and before the first audio page, so a reader meets
    // foreign data in the middle of the file too.
    if (params.foreignStreamFirst) AppendForeignPage(out, false);
    const long step = 1024;
    for (long done = 0; done < params.frames; done += step) {
        // The last block may be short: 44100 frames make 43 blocks of 1024 and one of 68.
        const long n = std::min(step, params.frames - done);
        float** buffer = vorbis_analysis_buffer(&enc.vd, static_cast<int>(n));
        for (int c = 0; c < params.channels; ++c)
            for (long i = 0; i < n; ++i) {
                const long frame = done + i;
                // The default tone is shifted by c radians, so left and right differ and swapped
                // channels would show up.
                buffer[c][i] = params.signal ? params.signal(frame, c)
                                           : 0.3f * std::sin(2.0 * M_PI * 440.0 * frame / params.rate + c);
            }
        vorbis_analysis_wrote(&enc.vd, static_cast<int>(n));
        enc.Drain(out, params.granuleOffset);
    }
    // Zero samples mark the end of input, which lets the encoder release the blocks it still holds
    // and flag the last packet.
    vorbis_analysis_wrote(&enc.vd, 0);
    enc.Drain(out, params.granuleOffset);
    ogg_page page;
    while (ogg_stream_flush(&enc.os, &page) != 0) AppendPage(out, page);
    // The patch works on the start of the vector, which holds the first Vorbis page only when no
    // foreign page precedes it.
    if (params.granuleOffset != 0 && !params.foreignStreamFirst) {
        // libogg gives the first page granule 0 whatever its packet says: patch it.
        ogg_page first{};
        first.header = out.data();
        // A page header is 27 bytes plus a table of segment sizes, whose length is in byte 26; the
        // body is the sum of that table. The 30-byte identification packet gives one segment, so a
        // 28-byte header and a 30-byte body.
        first.header_len = 27 + out[26];
        long body = 0;
        for (int i = 0; i < out[26]; ++i) body += out[27 + i];
        first.body = out.data() + first.header_len;
        first.body_len = body;
        // The granule position is stored low byte first in bytes 6 to 13: 1,000,000,000 becomes 00
        // CA 9A 3B and four zeros.
        for (int i = 0; i < 8; ++i) out[6 + i] = static_cast<std::uint8_t>(params.granuleOffset >> (8 * i));
        // The checksum covers the header, so it must be computed after the patch or readers would
        // reject the page.
        ogg_page_checksum_set(&first);
    }
    return out;
}

std::vector<std::uint8_t> MakeHeadersOnlyOgg(int channels, long rate) {
    std::vector<std::uint8_t> out;
    Encoder enc(channels, rate, 0.1f);
    enc.Headers(out, 0);
    return out;
}

namespace {

// Borrows the vector, which must outlive it. The position stays between 0 and the size, so the
// subtraction in ReadMem can't wrap.
struct MemoryFile {
    const std::vector<std::uint8_t>* data;
    std::size_t at = 0;
};

size_t ReadMem(void* ptr, size_t size, size_t count, void* source) {
    auto* file = static_cast<MemoryFile*>(source);
    const std::size_t want = size * count;
    const std::size_t left = file->data->size() - file->at;
    const std::size_t n = std::min(want, left);
    std::memcpy(ptr, file->data->data() + file->at, n);
    file->at += n;
    return size ? n / size : 0;
}

// A target outside the data returns -1 and leaves the position alone; the end itself is allowed.
int SeekMem(void* source, ogg_int64_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(source);
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(file->at)
                                                                    : static_cast<std::int64_t>(file->data->size());
    const std::int64_t to = base + offset;
    if (to < 0 || to > static_cast<std::int64_t>(file->data->size())) return -1;
    file->at = static_cast<std::size_t>(to);
    return 0;
}

long TellMem(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }

}  // namespace

// startFrame counts frames while maxSamples counts single values, so a limit of 8192 means 4096
// stereo frames.
std::vector<std::int16_t> ReferenceDecode(const std::vector<std::uint8_t>& file, std::int64_t startFrame,
                                          std::size_t maxSamples) {
    MemoryFile mem{&file};
    OggVorbis_File vf;
    // There is no close callback, as the data belongs to the caller.
    ov_callbacks callbacks{ReadMem, SeekMem, nullptr, TellMem};
    if (ov_open_callbacks(&mem, &vf, nullptr, 0, callbacks) != 0) throw std::runtime_error("vorbisfile open");
    if (startFrame > 0 && ov_pcm_seek(&vf, startFrame) != 0) throw std::runtime_error("vorbisfile seek");
    std::vector<std::int16_t> pcm;
    char buffer[8192];
    int section = 0;
    while (pcm.size() < maxSamples) {
        // Asks for little-endian, 16-bit, signed output. The result is in bytes, hence the halving
        // below, and an error code ends the loop just as the end of the file does.
        const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
        if (got <= 0) break;
        const auto* samples = reinterpret_cast<const std::int16_t*>(buffer);
        pcm.insert(pcm.end(), samples, samples + got / 2);
    }
    ov_clear(&vf);
    // The last read can overshoot the limit, so the excess is cut off.
    if (pcm.size() > maxSamples) pcm.resize(maxSamples);
    return pcm;
}

const std::vector<std::uint8_t>& TenSecondStereo() {
    static const std::vector<std::uint8_t> file = [] {
        OggParams params;
        params.frames = 441000;
        params.quality = 0.0f;
        return MakeOgg(params);
    }();
    return file;
}

const std::vector<std::uint8_t>& TwoSecondMono() {
    static const std::vector<std::uint8_t> file = [] {
        OggParams params;
        params.channels = 1;
        params.rate = 22050;
        params.frames = 44100;
        return MakeOgg(params);
    }();
    return file;
}

}  // namespace mwk_test
