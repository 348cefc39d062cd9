// webmgen: writes a short VP8 video in a minimal WebM container, for the sample content.
//
//   webmgen --out <file.webm> --size <W>x<H> --frames <count> --ms <frame length>
//
// The frames are flat colours that walk round the colour wheel, with a light bar that moves
// from left to right, so a player sees the video run. The file is written to a temporary
// name and renamed into place.
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: webmgen --out F.webm --size WxH --frames COUNT --ms FRAME_LENGTH\n");
    return 2;
}

// EBML: ids as written, sizes always in eight bytes.
void PutId(std::string& out, std::uint32_t id) {
    // Leading zero bytes are skipped because an EBML id has no padding: 0x4286 goes out as the two
    // bytes 42 86. Once a byte is written, later zero bytes are kept.
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((id >> shift) & 0xFF);
        if (byte != 0 || started || shift == 0) {
            out.push_back(static_cast<char>(byte));
            started = true;
        }
    }
}

// The body must be complete when it is passed in, so nested elements are built from the inside out
// and no size is patched afterwards.
std::string Element(std::uint32_t id, const std::string& body) {
    std::string out;
    PutId(out, id);
    // A first byte of 0x01 marks an eight-byte size, whose value fills the seven bytes after it. A
    // body of 8 bytes gives 01 00 00 00 00 00 00 08.
    out.push_back(static_cast<char>(0x01));
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<char>((body.size() >> shift) & 0xFF));
    return out + body;
}

// The value takes eight big-endian bytes however small it is, which EBML allows, so UInt(0xD7, 1)
// is 1 + 8 + 8 = 17 bytes long.
std::string UInt(std::uint32_t id, std::uint64_t value) {
    std::string body;
    for (int shift = 56; shift >= 0; shift -= 8) body.push_back(static_cast<char>((value >> shift) & 0xFF));
    return Element(id, body);
}

std::string Float(std::uint32_t id, double value) {
    // The double's bits are copied into an integer so that the shifts in UInt write them in
    // big-endian order on any host.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return UInt(id, bits);
}

// One encoded packet. Its index in the list is also its frame number, from which the muxer works
// out the time.
struct Frame {
    std::string data;
    bool key;
};

// The limits come before the cast, since converting a double outside 0 to 255 to a byte is
// undefined. The fraction is cut off.
std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    int width = 0, height = 0, count = 0, stepMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--out") {
            out = v;
        } else if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &width, &height) != 2) return Usage();
        } else if (a == "--frames") {
            count = std::atoi(v.c_str());
        } else if (a == "--ms") {
            stepMs = std::atoi(v.c_str());
        } else {
            return Usage();
        }
    }
    // The program name makes argc odd when every option has its value, so an even argc means a
    // lone last argument. Text that atoi can't read becomes 0 and fails the lower limits. Even
    // sides let the half-size chroma planes cover the picture exactly.
    if (argc % 2 == 0 || out.empty() || width < 16 || height < 16 || width > 1920 || height > 1080 || width % 2 ||
        height % 2 || count < 1 || count > 600 || stepMs < 10 || stepMs > 1000)
        return Usage();

    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return 1;
    cfg.g_w = static_cast<unsigned>(width);
    cfg.g_h = static_cast<unsigned>(height);
    // Ticks of a millisecond, so stepMs serves as the encoder's frame length and as the
    // container's without conversion.
    cfg.g_timebase.num = 1;
    cfg.g_timebase.den = 1000;
    // Without look-ahead the encoder hands back each frame's packet at once. The loop below relies
    // on this and has no flush at the end.
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 1;
    cfg.kf_max_dist = 10;
    vpx_codec_ctx_t codec;
    if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) {
        std::fprintf(stderr, "webmgen: the VP8 encoder does not start\n");
        return 1;
    }
    vpx_image_t image;
    vpx_img_alloc(&image, VPX_IMG_FMT_I420, cfg.g_w, cfg.g_h, 16);
    std::vector<Frame> frames;
    bool failed = false;
    for (int i = 0; i < count && !failed; ++i) {
        // A colour of the wheel as luma and chroma, and a light bar at the frame's place.
        const double angle = 6.283185307 * i / count;
        // Three cosines a third of a turn apart, each between 28 and 228. Frame 0 has r = 228 and
        // g and b near 78, which gives y = 122, u = 102 and v = 202.
        const double r = 128 + 100 * std::cos(angle), g = 128 + 100 * std::cos(angle - 2.094), b = 128 + 100 * std::cos(angle + 2.094);
        const std::uint8_t y = Clamp(0.299 * r + 0.587 * g + 0.114 * b);
        const std::uint8_t u = Clamp(128 - 0.169 * r - 0.331 * g + 0.5 * b);
        const std::uint8_t v = Clamp(128 + 0.5 * r - 0.419 * g - 0.081 * b);
        // The bar is an eighth of the width and ends flush with the right edge: for width 320 and
        // 5 frames it starts at 0, 70, 140, 210 and 280, and 280 + 40 = 320. A single frame
        // divides by 1 instead of 0.
        const int barLeft = (width - width / 8) * i / (count > 1 ? count - 1 : 1);
        for (unsigned row = 0; row < image.d_h; ++row) {
            // Rows are reached through the stride, which alignment can make larger than the width.
            std::uint8_t* line = image.planes[0] + row * image.stride[0];
            std::memset(line, y, image.d_w);
            if (row > image.d_h / 3 && row < 2 * image.d_h / 3) std::memset(line + barLeft, 235, static_cast<std::size_t>(width / 8));
        }
        for (unsigned row = 0; row < (image.d_h + 1) / 2; ++row) {
            std::memset(image.planes[1] + row * image.stride[1], u, (image.d_w + 1) / 2);
            std::memset(image.planes[2] + row * image.stride[2], v, (image.d_w + 1) / 2);
        }
        // The first frame is forced to be a key frame, as a decoder has nothing earlier to build
        // on.
        if (vpx_codec_encode(&codec, &image, static_cast<vpx_codec_pts_t>(i) * stepMs, static_cast<unsigned long>(stepMs),
                             i == 0 ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK) {
            failed = true;
            break;
        }
        vpx_codec_iter_t iter = nullptr;
        int got = 0;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter)) {
            if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
            // The packet is copied, because the encoder's buffer holds only until the next encode
            // call.
            frames.push_back({std::string(static_cast<const char*>(pkt->data.frame.buf), pkt->data.frame.sz),
                              (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0});
            ++got;
        }
        // One packet per picture keeps frames[i] in step with time i * stepMs, and lets the
        // cluster loop index up to count. A dropped frame therefore fails the run.
        if (got != 1) failed = true;
    }
    vpx_img_free(&image);
    vpx_codec_destroy(&codec);
    if (failed) {
        std::fprintf(stderr, "webmgen: the VP8 encoder failed\n");
        return 1;
    }

    const std::string ebml = UInt(0x4286, 1) + UInt(0x42F7, 1) + UInt(0x42F2, 4) + UInt(0x42F3, 8) +
                             Element(0x4282, "webm") + UInt(0x4287, 2) + UInt(0x4285, 2);
    // A tick is 1000000 nanoseconds, so the duration is in milliseconds: 50 frames of 40 ms give
    // 2000.
    const std::string info = UInt(0x2AD7B1, 1000000) + Element(0x4D80, "webmgen") + Element(0x5741, "webmgen") +
                             Float(0x4489, static_cast<double>(count) * stepMs);
    const std::string video = UInt(0xB0, static_cast<std::uint64_t>(width)) + UInt(0xBA, static_cast<std::uint64_t>(height));
    const std::string track = UInt(0xD7, 1) + UInt(0x73C5, 1) + UInt(0x83, 1) + Element(0x86, "V_VP8") + Element(0xE0, video);
    std::string segment = Element(0x1549A966, info) + Element(0x1654AE6B, Element(0xAE, track));
    constexpr int kPerCluster = 10;
    for (int first = 0; first < count; first += kPerCluster) {
        // A cluster holds the absolute time and its blocks only offsets. With 40 ms frames, frame
        // 13 lies in the cluster at 400 with offset 120.
        std::string cluster = UInt(0xE7, static_cast<std::uint64_t>(first) * stepMs);
        for (int i = first; i < count && i < first + kPerCluster; ++i) {
            const int relative = (i - first) * stepMs;
            std::string block;
            // 0x81 is track number 1 in EBML's one-byte form, matching the track entry above. The
            // offset after it is a signed 16-bit number, and its largest value here is 9 * 1000 =
            // 9000.
            block.push_back(static_cast<char>(0x81));
            block.push_back(static_cast<char>((relative >> 8) & 0xFF));
            block.push_back(static_cast<char>(relative & 0xFF));
            block.push_back(static_cast<char>(frames[static_cast<std::size_t>(i)].key ? 0x80 : 0x00));
            block += frames[static_cast<std::size_t>(i)].data;
            cluster += Element(0xA3, block);
        }
        segment += Element(0x1F43B675, cluster);
    }
    const std::string file = Element(0x1A45DFA3, ebml) + Element(0x18538067, segment);

    const std::string temp = out + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
    // write.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "webmgen: can not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
