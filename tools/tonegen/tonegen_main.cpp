// tonegen: writes a short mono Ogg Vorbis file, a tone or silence, for the sample content.
//
//   tonegen --out <file.ogg> --ms <length> [--hz <frequency>] [--rate <samples per second>]
//
// A frequency of 0 (the default) gives silence; a tone fades in and out over 10 ms so that it
// does not click. The file is written to a temporary name and renamed into place.
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: tonegen --out F.ogg --ms LENGTH [--hz FREQUENCY] [--rate RATE]\n");
    return 2;
}

// The whole text must be a number: empty text fails because nothing was consumed, "10ms" because
// of what is left over. Overflow makes strtol return an extreme value, which the callers' ranges
// refuse. The output is overwritten even on failure.
bool ParseInt(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

// An Ogg page is its header followed directly by its body, so appending pages in this order yields
// the finished file.
void WritePage(std::vector<unsigned char>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    long ms = -1, hz = 0, rate = 22050;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--out") {
            out = argv[i + 1];
        } else if (a == "--ms") {
            if (!ParseInt(argv[i + 1], 1, 600000, ms)) return Usage();
        } else if (a == "--hz") {
            if (!ParseInt(argv[i + 1], 0, 20000, hz)) return Usage();
        } else if (a == "--rate") {
            if (!ParseInt(argv[i + 1], 8000, 96000, rate)) return Usage();
        } else {
            return Usage();
        }
    }
    // The program name plus whole pairs makes argc odd; an even count means a last option without
    // its value, which the loop above did not look at.
    if (argc % 2 == 0 || out.empty() || ms < 1) return Usage();

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, rate, 0.1f) != 0) {
        std::fprintf(stderr, "tonegen: the encoder refuses %ld samples per second\n", rate);
        return 1;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);

    std::vector<unsigned char> bytes;
    ogg_packet header, comments, codebooks;
    // Vorbis needs its three header packets first and in this order. Flushing afterwards closes
    // their last page early, so that audio starts on a page of its own.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) WritePage(bytes, page);

    // Whole samples, rounded down: 250 ms at 22050 gives 5512. The fade is a hundredth of a
    // second, here 220 samples.
    const long frames = rate * ms / 1000;
    const long fade = rate / 100;
    const double step = 2.0 * 3.14159265358979323846 * static_cast<double>(hz) / static_cast<double>(rate);
    long done = 0;
    bool ended = false;
    // Once all samples are in, the chunk is 0 and the encoder is told so by a write of 0. It then
    // marks its last packet, and the loop runs until the page with that end mark has been stored.
    while (!ended) {
        const long chunk = std::min(1024L, frames - done);
        if (chunk > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
            for (long f = 0; f < chunk; ++f) {
                // Counted from the start of the file, not of the chunk, so the wave and the fades
                // run on smoothly across chunks.
                const long at = done + f;
                double gain = 0.3;
                // Sample 110 of a 220-sample fade gets half the gain, 0.15. In a tone shorter than
                // two fades both factors apply to the middle samples.
                if (at < fade) gain *= static_cast<double>(at) / fade;
                if (frames - at < fade) gain *= static_cast<double>(frames - at) / fade;
                buffer[0][f] = hz > 0 ? static_cast<float>(gain * std::sin(step * static_cast<double>(at))) : 0.0f;
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
            done += chunk;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        // Each write may complete no block or several, so every stage is drained before more
        // samples go in. Pages come out only when full enough or at the end of the stream.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    WritePage(bytes, page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
    }
    // Taken down in the reverse order of the setup, since the block depends on the encoder state
    // and that on the info.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);

    const std::string temp = out + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // A failed close means that buffered bytes were lost, so it counts as a failed write and the
    // temporary file is removed.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "tonegen: can not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
