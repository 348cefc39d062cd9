/*
 * Builds complete WebM files in memory, so that tests need no files on disk. MakeWebm has Encode
 * turn the flat colours of a spec into VP8 packets, one per frame, and then wraps them in nested
 * EBML elements. Elements are strings built from the inside out, because each header states the
 * length of its finished body. Packets and spec frames are matched by index, and times are in
 * milliseconds throughout. Failures of the encoder are thrown as std::runtime_error.
 */
#include "webm_fixture.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cstring>
#include <stdexcept>

namespace mwk_test {

namespace {

// An id already contains its own length marker, so its bytes go out as they are, highest first and
// without leading zeros: 0x4286 becomes 42 86, and 0xA3 stays one byte. Zeros after the first
// written byte are kept.
void PutId(std::string& out, std::uint32_t id) {
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((id >> shift) & 0xFF);
        if (byte != 0 || started || shift == 0) {
            out.push_back(static_cast<char>(byte));
            started = true;
        }
    }
}

// The leading 0x01 announces seven more bytes, which hold the size with the highest byte first; a
// body of 5 bytes gives 01, six zeros and 05. Sizes must stay below 2 to the power of 56.
void PutSize(std::string& out, std::uint64_t size) {
    // Eight-byte sizes throughout: simple and valid.
    out.push_back(static_cast<char>(0x01));
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
}

std::string Element(std::uint32_t id, const std::string& body) {
    std::string out;
    PutId(out, id);
    PutSize(out, body.size());
    return out + body;
}

// Writes the number in eight bytes whatever its value, highest byte first; leading zeros are valid
// in EBML.
std::string UInt(std::uint32_t id, std::uint64_t value) {
    std::string body;
    for (int shift = 56; shift >= 0; shift -= 8) body.push_back(static_cast<char>((value >> shift) & 0xFF));
    return Element(id, body);
}

std::string Float(std::uint32_t id, double value) {
    std::uint64_t bits;
    // Copies the bits of the double instead of converting its value; the shifts then write them
    // highest byte first on any machine.
    std::memcpy(&bits, &value, sizeof bits);
    std::string body;
    for (int shift = 56; shift >= 0; shift -= 8) body.push_back(static_cast<char>((bits >> shift) & 0xFF));
    return Element(id, body);
}

std::string Text(std::uint32_t id, const std::string& value) {
    return Element(id, value);
}

struct Packet {
    std::string data;
    bool key;
};

// Encodes each frame as one flat colour and returns exactly one packet per frame, in order;
// MakeWebm relies on that when it pairs packets[i] with spec.frames[i].
std::vector<Packet> Encode(const WebmSpec& spec) {
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
        throw std::runtime_error("vp8 config");
    cfg.g_w = static_cast<unsigned>(spec.width);
    cfg.g_h = static_cast<unsigned>(spec.height);
    // One tick is a millisecond, so timeMs serves directly as the timestamp. The encoder needs
    // these to rise from frame to frame.
    cfg.g_timebase.num = 1;
    cfg.g_timebase.den = 1000;
    // With no look-ahead the encoder returns each frame's packet straight away; otherwise the
    // single-packet check below would fail.
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 1;
    cfg.rc_end_usage = VPX_Q;
    // The narrow, low quantizer range keeps the loss small, so that tests can recognise the
    // colours again.
    cfg.rc_min_quantizer = 0;
    cfg.rc_max_quantizer = 4;
    // The encoder places no key frames of its own accord; they come from the flags set for each
    // frame, so seek tests know where they are.
    cfg.kf_mode = VPX_KF_DISABLED;
    vpx_codec_ctx_t codec;
    if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
        throw std::runtime_error("vp8 init");
    vpx_codec_control(&codec, VP8E_SET_CQ_LEVEL, 0);
    vpx_image_t image;
    vpx_img_alloc(&image, VPX_IMG_FMT_I420, cfg.g_w, cfg.g_h, 16);
    std::vector<Packet> packets;
    for (std::size_t i = 0; i < spec.frames.size(); ++i) {
        const WebmFrameSpec& f = spec.frames[i];
        // Filled row by row, because a stride can be wider than the picture.
        for (unsigned row = 0; row < image.d_h; ++row)
            std::memset(image.planes[0] + row * image.stride[0], f.y, image.d_w);
        // Chroma planes have half the size, rounded up, so an odd height of 49 still gets 25 rows.
        for (unsigned row = 0; row < (image.d_h + 1) / 2; ++row) {
            std::memset(image.planes[1] + row * image.stride[1], f.u, (image.d_w + 1) / 2);
            std::memset(image.planes[2] + row * image.stride[2], f.v, (image.d_w + 1) / 2);
        }
        // The first frame is forced to be a key frame whatever the spec says, since decoding has
        // nothing else to start from.
        const vpx_enc_frame_flags_t flags = (f.key || i == 0) ? VPX_EFLAG_FORCE_KF : 0;
        if (vpx_codec_encode(&codec, &image, static_cast<vpx_codec_pts_t>(f.timeMs), 1, flags, VPX_DL_GOOD_QUALITY) !=
            VPX_CODEC_OK)
            throw std::runtime_error("vp8 encode");
        vpx_codec_iter_t iter = nullptr;
        std::size_t got = 0;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter)) {
            if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
            packets.push_back({std::string(static_cast<const char*>(pkt->data.frame.buf), pkt->data.frame.sz),
                               (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0});
            ++got;
        }
        // Also catches a frame that the encoder dropped, which would shift all later packets
        // against their times.
        if (got != 1) throw std::runtime_error("vp8 encoder gave no single packet");
    }
    vpx_img_free(&image);
    vpx_codec_destroy(&codec);
    return packets;
}

}  // namespace

// Frame i has grey RampLuma(i) and starts at i * stepMs. The duration includes the last frame's
// own step: 10 frames of 100 ms give 1000, not 900. With keyEvery at 0 no frame is marked as key,
// and Encode still forces the first.
WebmSpec GreyRamp(int count, std::int64_t stepMs, int keyEvery) {
    WebmSpec spec;
    for (int i = 0; i < count; ++i) {
        WebmFrameSpec f;
        f.y = RampLuma(i);
        f.timeMs = i * stepMs;
        f.key = keyEvery > 0 && i % keyEvery == 0;
        spec.frames.push_back(f);
    }
    spec.durationMs = static_cast<double>(count * stepMs);
    return spec;
}

std::string MakeWebm(const WebmSpec& spec) {
    const std::vector<Packet> packets = Encode(spec);

    std::string ebml = UInt(0x4286, 1) + UInt(0x42F7, 1) + UInt(0x42F2, 4) + UInt(0x42F3, 8) +
                       Text(0x4282, "webm") + UInt(0x4287, 2) + UInt(0x4285, 2);
    std::string out = Element(0x1A45DFA3, ebml);

    // The time scale of 1000000 ns makes one tick a millisecond, the unit of the duration and of
    // the cluster and block times below.
    std::string info = UInt(0x2AD7B1, 1000000) + Text(0x4D80, "fixture") + Text(0x5741, "fixture");
    if (spec.durationMs >= 0.0) info += Float(0x4489, spec.durationMs);
    // A header size of 0 means the true size; any other value lets the container disagree with the
    // coded pictures.
    std::string video = UInt(0xB0, static_cast<std::uint64_t>(spec.headerWidth ? spec.headerWidth : spec.width)) +
                        UInt(0xBA, static_cast<std::uint64_t>(spec.headerHeight ? spec.headerHeight : spec.height));
    std::string track = UInt(0xD7, 1) + UInt(0x73C5, 1) + UInt(0x83, spec.videoTrack ? 1 : 2) +
                        Text(0x86, spec.videoTrack ? "V_VP8" : "A_VORBIS");
    if (spec.videoTrack) track += Element(0xE0, video);
    std::string segment = Element(0x1549A966, info) + Element(0x1654AE6B, Element(0xAE, track));

    const int perCluster = spec.framesPerCluster > 0 ? spec.framesPerCluster : 1;
    for (std::size_t first = 0; first < packets.size(); first += static_cast<std::size_t>(perCluster)) {
        const std::int64_t clusterTime = spec.frames[first].timeMs;
        std::string cluster = UInt(0xE7, static_cast<std::uint64_t>(clusterTime));
        for (std::size_t i = first; i < packets.size() && i < first + static_cast<std::size_t>(perCluster); ++i) {
            // Block times are signed 16-bit offsets from their cluster, so the frames of one
            // cluster may lie at most 32767 ms after its first.
            const auto relative = static_cast<std::int16_t>(spec.frames[i].timeMs - clusterTime);
            std::string block;
            block.push_back(static_cast<char>(0x81));  // track 1
            block.push_back(static_cast<char>((relative >> 8) & 0xFF));
            block.push_back(static_cast<char>(relative & 0xFF));
            if (spec.blockGroups) {
                // The key bit belongs to simple blocks. Inside a group a frame counts as key when
                // it has no reference element, which is why the reference is added for the others
                // only.
                block.push_back(0);
                block += packets[i].data;
                std::string group = Element(0xA1, block);
                if (!packets[i].key) group += UInt(0xFB, 1);  // refers to the frame before
                cluster += Element(0xA0, group);
            } else {
                block.push_back(static_cast<char>(packets[i].key ? 0x80 : 0x00));
                block += packets[i].data;
                cluster += Element(0xA3, block);
            }
        }
        segment += Element(0x1F43B675, cluster);
    }
    return out + Element(0x18538067, segment);
}

}  // namespace mwk_test
