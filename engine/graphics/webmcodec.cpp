/*
 * Finds the video frames in a WebM file held in memory and decodes them as VP8, offered to the
 * rest of the program as a table of four functions. Index feeds the bytes through libwebm:
 * CParserReader hands them out, and CIndexBuilder notes where the frames lie without copying them.
 * The frames keep their order in the file, and Decode takes the bytes of one such frame. A decoder
 * comes from OpenDecoder and goes back through CloseDecoder; indexing needs none.
 */
#include "engine/graphics/webmcodec.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <webm/callback.h>
#include <webm/element.h>
#include <webm/id.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mwk::graphics {

namespace {

// The parser's view of the reader: a position moving through the block.
class CParserReader : public webm::Reader {
public:
    CParserReader(const unsigned char* data, std::uint64_t size) : m_Data(data), m_Size(size) {}

    // A short read is not a failure: with 10 bytes left and 16 asked for, 10 are copied and
    // kOkPartial is returned. Only a call made with nothing left gives kEndOfFile, which Index
    // accepts as the end of a file cut short.
    webm::Status Read(std::size_t count, std::uint8_t* buffer, std::uint64_t* done) override {
        *done = 0;
        const std::uint64_t left = remaining();
        if (left == 0) return webm::Status(webm::Status::kEndOfFile);
        const std::uint64_t n = std::min<std::uint64_t>(count, left);
        std::memcpy(buffer, m_Data + m_Position, static_cast<std::size_t>(n));
        m_Position += n;
        *done = n;
        return webm::Status(n == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
    }

    webm::Status Skip(std::uint64_t count, std::uint64_t* done) override {
        *done = 0;
        const std::uint64_t left = remaining();
        if (left == 0) return webm::Status(webm::Status::kEndOfFile);
        const std::uint64_t n = std::min<std::uint64_t>(count, left);
        m_Position += n;
        *done = n;
        return webm::Status(n == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
    }

    std::uint64_t Position() const override { return m_Position; }

private:
    // The comparison keeps the unsigned subtraction from wrapping to a huge count.
    std::uint64_t remaining() const { return m_Position < m_Size ? m_Size - m_Position : 0; }

    // Borrowed from the caller of Index, so the bytes must stay in place until the parse ends.
    const unsigned char* m_Data;
    std::uint64_t m_Size;
    std::uint64_t m_Position = 0;
};

// Collects the segment information, the first video track and that track's blocks.
class CIndexBuilder : public webm::Callback {
public:
    explicit CIndexBuilder(std::uint64_t dataSize) : m_DataSize(dataSize) {}

    // An element that claims more bytes than the file holds is refused before the parser
    // reserves room for it; the segment and a cluster may be cut short (their frames that
    // arrived whole still play).
    webm::Status OnElementBegin(const webm::ElementMetadata& metadata, webm::Action* action) override {
        *action = webm::Action::kRead;
        if (metadata.size == webm::kUnknownElementSize || metadata.id == webm::Id::kSegment ||
            metadata.id == webm::Id::kCluster)
            return ok();
        // With no known position the element is measured from the start of the data, which leaves
        // only a check of its size against the whole.
        const std::uint64_t position = metadata.position == webm::kUnknownElementPosition ? 0 : metadata.position;
        // Each subtraction is reached only once the test before it has shown that it cannot wrap.
        // With 1000 bytes of data, an element at 900 with a header of 8 may claim at most 92.
        if (position > m_DataSize || metadata.header_size > m_DataSize - position ||
            metadata.size > m_DataSize - position - metadata.header_size)
            return webm::Status(webm::Status::kInvalidElementSize);
        return ok();
    }

    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override {
        m_Scale = info.timecode_scale.value();
        if (info.duration.is_present()) {
            m_HasDuration = true;
            m_RawDuration = info.duration.value();
        }
        return ok();
    }

    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& track) override {
        // The first video track wins; entries after it change nothing.
        if (m_HaveTrack || track.track_type.value() != webm::TrackType::kVideo) return ok();
        m_HaveTrack = true;
        m_Track = track.track_number.value();
        if (track.video.is_present()) {
            m_Width = track.video.value().pixel_width.value();
            m_Height = track.video.value().pixel_height.value();
        }
        return ok();
    }

    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster,
                                webm::Action* action) override {
        // Block time codes are relative to their cluster, so beginBlock adds this value.
        m_ClusterTime = cluster.timecode.value();
        *action = webm::Action::kRead;
        return ok();
    }

    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                    webm::Action* action) override {
        beginBlock(block, block.is_key_frame);
        *action = m_InBlock ? webm::Action::kRead : webm::Action::kSkip;
        return ok();
    }

    webm::Status OnSimpleBlockEnd(const webm::ElementMetadata&, const webm::SimpleBlock&) override {
        m_InBlock = false;
        return ok();
    }

    webm::Status OnBlockGroupBegin(const webm::ElementMetadata&, webm::Action* action) override {
        // Cleared so that a group without a recorded frame cannot mark an earlier frame as key at
        // its end.
        m_GroupFrame = -1;
        *action = webm::Action::kRead;
        return ok();
    }

    webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block, webm::Action* action) override {
        // A block of a group is a key frame when the group refers to no other block;
        // that is known at the group's end.
        beginBlock(block, false);
        *action = m_InBlock ? webm::Action::kRead : webm::Action::kSkip;
        return ok();
    }

    webm::Status OnBlockEnd(const webm::ElementMetadata&, const webm::Block&) override {
        m_InBlock = false;
        return ok();
    }

    webm::Status OnBlockGroupEnd(const webm::ElementMetadata&, const webm::BlockGroup& group) override {
        if (m_GroupFrame >= 0 && group.references.empty())
            frames[static_cast<std::size_t>(m_GroupFrame)].key = true;
        m_GroupFrame = -1;
        return ok();
    }

    webm::Status OnFrame(const webm::FrameMetadata& metadata, webm::Reader* reader,
                         std::uint64_t* remaining) override {
        // Only the first frame of a block is recorded. The flag is set before the size tests, so
        // when that frame is refused the block gives no entry at all, rather than its second
        // frame.
        if (m_InBlock && !m_BlockHasFrame) {
            m_BlockHasFrame = true;
            // The size is compared first so that the subtraction cannot wrap, and the frame limit
            // also makes the cast to 32 bits exact.
            if (metadata.size <= m_DataSize && metadata.position <= m_DataSize - metadata.size &&
                metadata.size <= kWebMMaxFrameBytes) {
                CWebMFrame frame;
                frame.time = m_BlockTime;
                frame.offset = metadata.position;
                frame.size = static_cast<std::uint32_t>(metadata.size);
                frame.key = m_BlockKey;
                frames.push_back(frame);
                // Simple blocks set this too; OnBlockGroupBegin resets it before a group relies on
                // it.
                m_GroupFrame = static_cast<std::int64_t>(frames.size()) - 1;
            }
        }
        // The base version skips the frame's bytes through the reader, which brings the parser to
        // the next element.
        return webm::Callback::OnFrame(metadata, reader, remaining);
    }

    // The segment's duration in milliseconds; 0 when the file gives none or a bad one.
    std::int64_t DurationMs() const {
        if (!m_HasDuration || !std::isfinite(m_RawDuration) || m_RawDuration <= 0.0) return 0;
        const double ns = m_RawDuration * static_cast<double>(m_Scale);
        // The bound lies just below the 64-bit limit, so the cast cannot overflow. A duration of
        // 5000 at a scale of 1000000 is 5e9 ns and returns 5000.
        if (!(ns < 9.0e18)) return 0;
        return static_cast<std::int64_t>(ns) / 1000000;
    }

    std::vector<CWebMFrame> frames;
    bool m_HaveTrack = false;
    std::uint64_t m_Track = 0;
    std::uint64_t m_Width = 0;
    std::uint64_t m_Height = 0;

private:
    static webm::Status ok() { return webm::Status(webm::Status::kOkCompleted); }

    void beginBlock(const webm::Block& block, bool key) {
        // Stays false for blocks that come before the track entry, belong to another track or hold
        // no frames; the callers then have the parser skip the block.
        m_InBlock = m_HaveTrack && block.track_number == m_Track && block.num_frames > 0;
        m_BlockHasFrame = false;
        m_BlockKey = key;
        // Time codes count in units of the time code scale; frame times are milliseconds.
        const long double units = static_cast<long double>(m_ClusterTime) + block.timecode;
        // At a scale of 1000000, a cluster at 2000 and a block at 33 give 2033 ms. A result beyond
        // 9.0e15 either way becomes 0, so the cast stays in range.
        const long double ms = units * static_cast<long double>(m_Scale) / 1000000.0L;
        m_BlockTime = (ms > 9.0e15L || ms < -9.0e15L) ? 0 : static_cast<std::int64_t>(ms);
    }

    std::uint64_t m_DataSize;
    std::uint64_t m_Scale = 1000000;
    bool m_HasDuration = false;
    double m_RawDuration = 0.0;
    std::uint64_t m_ClusterTime = 0;
    bool m_InBlock = false;
    bool m_BlockHasFrame = false;
    bool m_BlockKey = false;
    std::int64_t m_BlockTime = 0;
    std::int64_t m_GroupFrame = -1;
};

void Index(const unsigned char* data, std::uint64_t size, CWebMIndex* out) {
    *out = CWebMIndex{};
    // Empty input leaves the freshly reset index, with parsed false.
    if (data == nullptr || size == 0) return;
    CIndexBuilder index(size);
    CParserReader reader(data, size);
    webm::WebmParser parser;
    const webm::Status status = parser.Feed(&index, &reader);
    // A file cut short still plays the frames that arrived whole.
    out->parsed = status.completed_ok() || status.code == webm::Status::kEndOfFile ||
                  status.code == webm::Status::kOkPartial || !index.frames.empty();
    out->haveTrack = index.m_HaveTrack;
    out->track = index.m_Track;
    out->width = index.m_Width;
    out->height = index.m_Height;
    out->durationMs = index.DurationMs();
    // Moved last, since the test for parsed above still asks whether there are frames.
    out->frames = std::move(index.frames);
}

void* OpenDecoder() {
    auto* decoder = new (std::nothrow) vpx_codec_ctx_t{};
    if (decoder == nullptr) return nullptr;
    // A context that failed to initialise is freed here, so the caller gets null and has nothing
    // to close.
    if (vpx_codec_dec_init(decoder, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

// The picture belongs to the decoder and libvpx keeps it only until the next decode or the close,
// so it has to be used or copied before then. Null stands both for a refused frame and for one
// that yields no picture.
const vpx_image_t* Decode(void* decoder, const unsigned char* frame, std::uint32_t size) {
    auto* context = static_cast<vpx_codec_ctx_t*>(decoder);
    if (context == nullptr || vpx_codec_decode(context, frame, size, nullptr, 1) != VPX_CODEC_OK) return nullptr;
    vpx_codec_iter_t iter = nullptr;
    return vpx_codec_get_frame(context, &iter);
}

void CloseDecoder(void* decoder) {
    auto* context = static_cast<vpx_codec_ctx_t*>(decoder);
    if (context == nullptr) return;
    // This frees what libvpx keeps inside the context, not the context itself, which OpenDecoder
    // allocated.
    vpx_codec_destroy(context);
    delete context;
}

// The order must match the fields of CWebMCodec, since they are filled by position.
const CWebMCodec kCodec = {Index, OpenDecoder, Decode, CloseDecoder};

}  // namespace

}  // namespace mwk::graphics

// C linkage keeps the name unmangled, so dlsym finds it by the exact string the loader uses.
extern "C" __attribute__((visibility("default"))) const mwk::graphics::CWebMCodec* mwk_webm_codec() {
    return &mwk::graphics::kCodec;
}
