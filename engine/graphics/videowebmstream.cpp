#include "engine/graphics/videowebmstream.h"

#include <vpx/vp8dx.h>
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

// ---- reader

int MWKMkvReader::Open(const void* data, std::int64_t size) {
    if (data == nullptr || m_Data != nullptr) return -1;
    m_Data = static_cast<const unsigned char*>(data);
    m_Size = size;
    return 0;
}

void MWKMkvReader::Close() {
    m_Data = nullptr;
    m_Size = 0;
}

int MWKMkvReader::Read(std::int64_t position, std::int64_t length, unsigned char* buffer) const {
    if (position < 0 || length < 0 || position >= m_Size) return -1;
    if (length == 0) return 0;
    const std::int64_t count = std::min(length, m_Size - position);
    std::memcpy(buffer, m_Data + position, static_cast<std::size_t>(count));
    return 0;
}

int MWKMkvReader::Length(std::int64_t* total, std::int64_t* available) const {
    if (m_Data == nullptr) return -1;
    if (total) *total = m_Size;
    if (available) *available = m_Size;
    return 0;
}

namespace {

// The parser's view of the reader: a position moving through the block.
class CParserReader : public webm::Reader {
public:
    explicit CParserReader(const MWKMkvReader& reader) : m_Reader(reader) {}

    webm::Status Read(std::size_t count, std::uint8_t* buffer, std::uint64_t* done) override {
        *done = 0;
        const std::uint64_t left = remaining();
        if (left == 0) return webm::Status(webm::Status::kEndOfFile);
        const std::uint64_t n = std::min<std::uint64_t>(count, left);
        if (m_Reader.Read(static_cast<std::int64_t>(m_Position), static_cast<std::int64_t>(n), buffer) != 0)
            return webm::Status(webm::Status::kEndOfFile);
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
    std::uint64_t remaining() const {
        const auto size = static_cast<std::uint64_t>(m_Reader.GetSize());
        return m_Position < size ? size - m_Position : 0;
    }

    const MWKMkvReader& m_Reader;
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
        const std::uint64_t position = metadata.position == webm::kUnknownElementPosition ? 0 : metadata.position;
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
        if (m_InBlock && !m_BlockHasFrame) {
            m_BlockHasFrame = true;
            if (metadata.size <= m_DataSize && metadata.position <= m_DataSize - metadata.size &&
                metadata.size <= CWebMStream::kMaxFrameBytes) {
                CWebMFrame frame;
                frame.time = m_BlockTime;
                frame.offset = metadata.position;
                frame.size = static_cast<std::uint32_t>(metadata.size);
                frame.key = m_BlockKey;
                frames.push_back(frame);
                m_GroupFrame = static_cast<std::int64_t>(frames.size()) - 1;
            }
        }
        return webm::Callback::OnFrame(metadata, reader, remaining);
    }

    // The segment's duration in milliseconds; 0 when the file gives none or a bad one.
    std::int64_t DurationMs() const {
        if (!m_HasDuration || !std::isfinite(m_RawDuration) || m_RawDuration <= 0.0) return 0;
        const double ns = m_RawDuration * static_cast<double>(m_Scale);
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
        m_InBlock = m_HaveTrack && block.track_number == m_Track && block.num_frames > 0;
        m_BlockHasFrame = false;
        m_BlockKey = key;
        // Time codes count in units of the time code scale; frame times are milliseconds.
        const long double units = static_cast<long double>(m_ClusterTime) + block.timecode;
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

}  // namespace

// ---- cursor

const CWebMFrame* CWebMTrackCursor::NextFrame() {
    if (m_Index < GetCount()) ++m_Index;
    return m_Index < GetCount() ? &At(m_Index) : nullptr;
}

std::int64_t CWebMTrackCursor::DurationOf(std::int64_t index) const {
    if (index < 0 || index >= GetCount()) return 0;
    if (index + 1 < GetCount()) return At(index + 1).time - At(index).time;
    return m_Duration - At(index).time;
}

void CWebMTrackCursor::PeekNext(std::int64_t& time, std::int64_t& duration) const {
    const std::int64_t next = m_Index + 1;
    if (next >= GetCount()) {
        time = 0;
        duration = 0;
        return;
    }
    time = At(next).time;
    duration = DurationOf(next);
}

void CWebMTrackCursor::GetCurrentTimes(std::int64_t& time, std::int64_t& duration) const {
    if (m_Index < 0 || m_Index >= GetCount()) {
        time = -1;
        duration = 0;
        return;
    }
    time = At(m_Index).time;
    duration = DurationOf(m_Index);
}

const CWebMFrame* CWebMTrackCursor::Current() const {
    return (m_Index >= 0 && m_Index < GetCount()) ? &At(m_Index) : nullptr;
}

std::int64_t CWebMTrackCursor::FrameFor(std::int64_t t) const {
    const std::int64_t count = GetCount();
    if (count == 0) return -1;
    std::int64_t lastBefore = -1;
    for (std::int64_t i = 0; i < count; ++i) {
        if (FrameContains(At(i).time, DurationOf(i), t)) return i;
        if (At(i).time <= t) lastBefore = i;
    }
    return lastBefore >= 0 ? lastBefore : 0;
}

std::int64_t CWebMTrackCursor::KeyFrameFor(std::int64_t index) const {
    for (std::int64_t i = index; i >= 0; --i)
        if (At(i).key) return i;
    return 0;
}

// ---- stream

CWebMStream::~CWebMStream() {
    Close();
}

bool CWebMStream::Open(const void* data, std::int64_t size) {
    Close();
    if (data == nullptr || size <= 0) return false;
    m_Reader = std::make_unique<MWKMkvReader>();
    if (m_Reader->Open(data, size) != 0) {
        Close();
        return false;
    }
    CIndexBuilder index(static_cast<std::uint64_t>(size));
    CParserReader parserReader(*m_Reader);
    webm::WebmParser parser;
    const webm::Status status = parser.Feed(&index, &parserReader);
    // A file cut short still plays the frames that arrived whole.
    if (!status.completed_ok() && status.code != webm::Status::kEndOfFile && status.code != webm::Status::kOkPartial &&
        index.frames.empty()) {
        Close();
        return false;
    }
    if (!index.m_HaveTrack || index.frames.empty() || index.m_Width == 0 || index.m_Height == 0 ||
        index.m_Width > static_cast<std::uint64_t>(kMaxSide) || index.m_Height > static_cast<std::uint64_t>(kMaxSide) ||
        index.m_Width * index.m_Height * 4 > static_cast<std::uint64_t>(kMaxPictureBytes)) {
        Close();
        return false;
    }
    m_Frames = std::move(index.frames);
    m_TrackNumber = static_cast<std::int64_t>(index.m_Track);
    m_Width = static_cast<std::int64_t>(index.m_Width);
    m_Height = static_cast<std::int64_t>(index.m_Height);
    m_Duration = index.DurationMs();
    if (m_Duration <= 0) {
        // No usable duration: the last frame lasts as long as the one before it (1 ms at
        // least), so that looping never divides by zero.
        const std::int64_t last = m_Frames.back().time;
        std::int64_t step = 1;
        if (m_Frames.size() >= 2) step = std::max<std::int64_t>(1, last - m_Frames[m_Frames.size() - 2].time);
        m_Duration = std::max<std::int64_t>(1, last + step);
    }
    m_Cursor = std::make_unique<CWebMTrackCursor>(&m_Frames, m_Duration);

    std::uint32_t largest = 0;
    for (const CWebMFrame& frame : m_Frames) largest = std::max(largest, frame.size);
    m_FrameData.reset(new (std::nothrow) unsigned char[std::max<std::uint32_t>(largest, 1)]);
    if (!m_FrameData) {
        Close();
        return false;
    }
    m_FrameDataSize = largest;

    if (vpx_codec_dec_init(&m_Decoder, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) {
        Close();
        return false;
    }
    m_DecoderReady = true;
    m_Open = true;
    return true;
}

void CWebMStream::Close() {
    if (m_DecoderReady) vpx_codec_destroy(&m_Decoder);
    m_DecoderReady = false;
    m_Decoder = vpx_codec_ctx_t{};
    m_Picture = nullptr;
    m_Open = false;
    m_Cursor.reset();
    m_FrameData.reset();
    m_FrameDataSize = 0;
    m_Frames.clear();
    if (m_Reader) m_Reader->Close();
    m_Reader.reset();
    m_Duration = 0;
    m_Width = 0;
    m_Height = 0;
    m_TrackNumber = 0;
}

bool CWebMStream::DecodeFrame(const CWebMFrame& frame) {
    m_Picture = nullptr;
    if (!m_DecoderReady || frame.size > m_FrameDataSize) return false;
    if (m_Reader->Read(static_cast<std::int64_t>(frame.offset), frame.size, m_FrameData.get()) != 0) return false;
    if (vpx_codec_decode(&m_Decoder, m_FrameData.get(), frame.size, nullptr, 1) != VPX_CODEC_OK) return false;
    vpx_codec_iter_t iter = nullptr;
    m_Picture = vpx_codec_get_frame(&m_Decoder, &iter);
    return m_Picture != nullptr;
}

bool CWebMStream::DecodeNext() {
    if (!m_Open) return false;
    const CWebMFrame* frame = m_Cursor->NextFrame();
    if (frame == nullptr) return false;
    DecodeFrame(*frame);
    return true;
}

void CWebMStream::SkipFrames(std::int32_t count) {
    if (!m_Open) return;
    for (std::int32_t i = 0; i < count; ++i) m_Cursor->NextFrame();
}

void CWebMStream::Seek(std::int64_t t) {
    if (!m_Open || t >= m_Duration) return;
    const std::int64_t current = m_Cursor->GetIndex();
    const std::int64_t target = m_Cursor->FrameFor(t);
    if (target < 0 || target == current) return;
    const std::int64_t key = m_Cursor->KeyFrameFor(target);
    // The decoder holds the current frame: go on from it when it lies between the key
    // frame and the target, else start again at the key frame.
    std::int64_t first = (current >= key && current < target) ? current + 1 : key;
    for (std::int64_t i = first; i <= target; ++i) DecodeFrame(m_Cursor->At(i));
    m_Cursor->SetIndex(target);
}

// ---- colour conversion

namespace {
inline int Clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
}  // namespace

int AlphaFromLuma(int y) {
    if (y <= 15) return 0;
    if (y > 235) return 255;
    return Clamp255((298 * y - 4768) >> 8);
}

std::uint32_t YuvToBgra(int y, int u, int v, int alpha) {
    const int c = 298 * y - 4768;
    const int d = u - 128;
    const int e = v - 128;
    const int b = Clamp255((c + 516 * d + 128) >> 8);
    const int g = Clamp255((c - 100 * d - 208 * e + 128) >> 8);
    const int r = Clamp255((c + 409 * e + 128) >> 8);
    // B, G, R, A in memory order.
    return static_cast<std::uint32_t>(b) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(alpha) << 24);
}

void ConvertPicture(const vpx_image_t* colour, const vpx_image_t* alpha, std::uint32_t* pixels,
                    std::int64_t width, std::int64_t height) {
    if (colour == nullptr || pixels == nullptr || colour->fmt != VPX_IMG_FMT_I420) return;
    std::int64_t w = std::min<std::int64_t>(width, colour->d_w);
    std::int64_t h = std::min<std::int64_t>(height, colour->d_h);
    if (alpha != nullptr) {
        if (alpha->fmt != VPX_IMG_FMT_I420) return;
        w = std::min<std::int64_t>(w, alpha->d_w);
        h = std::min<std::int64_t>(h, alpha->d_h);
    }
    for (std::int64_t row = 0; row < h; ++row) {
        const unsigned char* yRow = colour->planes[VPX_PLANE_Y] + row * colour->stride[VPX_PLANE_Y];
        const unsigned char* uRow = colour->planes[VPX_PLANE_U] + (row >> 1) * colour->stride[VPX_PLANE_U];
        const unsigned char* vRow = colour->planes[VPX_PLANE_V] + (row >> 1) * colour->stride[VPX_PLANE_V];
        const unsigned char* aRow =
            alpha != nullptr ? alpha->planes[VPX_PLANE_Y] + row * alpha->stride[VPX_PLANE_Y] : nullptr;
        std::uint32_t* out = pixels + row * width;
        for (std::int64_t col = 0; col < w; ++col) {
            const int a = aRow != nullptr ? AlphaFromLuma(aRow[col]) : 255;
            out[col] = YuvToBgra(yRow[col], uRow[col >> 1], vRow[col >> 1], a);
        }
    }
}

}  // namespace mwk::graphics
