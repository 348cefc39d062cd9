/*
 * Turns a WebM file held in memory into decoded pictures and then into BGRA pixels. Opening
 * indexes the video track, gives the frame list to a cursor and sets up one decoder and one buffer
 * that all frame reads share. Playing steps the cursor, copies that frame's bytes through the
 * reader into the buffer and decodes them, which leaves the picture for the conversion functions.
 * The cursor and the decoder advance separately, so frames decoded ahead must be skipped on the
 * cursor before the next step or seek.
 */
#include "engine/graphics/videowebmstream.h"

#include <algorithm>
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
    // A read that runs past the end is cut short and still returns 0, with no count given: with
    // 100 bytes held, asking for 20 at position 90 copies 10.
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

// ---- cursor

const CWebMFrame* CWebMTrackCursor::NextFrame() {
    // The index stops at the frame count, so further calls at the end keep returning null without
    // moving it.
    if (m_Index < GetCount()) ++m_Index;
    return m_Index < GetCount() ? &At(m_Index) : nullptr;
}

std::int64_t CWebMTrackCursor::DurationOf(std::int64_t index) const {
    if (index < 0 || index >= GetCount()) return 0;
    // Frame times of 0, 33 and 66 in a stream of 100 ms give durations of 33, 33 and 34. Two
    // frames with the same time give the first a duration of 0, which makes DecodeAhead carry on
    // to the next.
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
        // A frame of zero duration contains no time, so with frames at 0, 40, 40 and 80, t = 40
        // picks index 2, not 1.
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
    // Reopening lets go of the earlier stream first. Close checks what exists, so it also undoes a
    // half-finished open at each failure below.
    Close();
    if (data == nullptr || size <= 0) return false;
    m_Codec = AcquireWebMCodec();
    if (m_Codec == nullptr) return false;
    m_Reader = std::make_unique<MWKMkvReader>();
    if (m_Reader->Open(data, size) != 0) {
        Close();
        return false;
    }
    CWebMIndex index;
    m_Codec->Index(static_cast<const unsigned char*>(data), static_cast<std::uint64_t>(size), &index);
    // The sides are limited before they are multiplied, so the product stays at or below 2^30 and
    // cannot overflow. A picture of 8192 x 8192 just fits the byte limit.
    if (!index.parsed || !index.haveTrack || index.frames.empty() || index.width == 0 || index.height == 0 ||
        index.width > static_cast<std::uint64_t>(kMaxSide) || index.height > static_cast<std::uint64_t>(kMaxSide) ||
        index.width * index.height * 4 > static_cast<std::uint64_t>(kMaxPictureBytes)) {
        Close();
        return false;
    }
    m_Frames = std::move(index.frames);
    m_TrackNumber = static_cast<std::int64_t>(index.track);
    m_Width = static_cast<std::int64_t>(index.width);
    m_Height = static_cast<std::int64_t>(index.height);
    m_Duration = index.durationMs;
    if (m_Duration <= 0) {
        // No usable duration: the last frame lasts as long as the one before it (1 ms at
        // least), so that looping never divides by zero.
        const std::int64_t last = m_Frames.back().time;
        std::int64_t step = 1;
        if (m_Frames.size() >= 2) step = std::max<std::int64_t>(1, last - m_Frames[m_Frames.size() - 2].time);
        // Frames at 0, 40 and 80 give a step of 40 and a duration of 120.
        m_Duration = std::max<std::int64_t>(1, last + step);
    }
    // The cursor keeps a pointer to m_Frames, so the list must be filled before this and stay
    // unchanged while the cursor lives.
    m_Cursor = std::make_unique<CWebMTrackCursor>(&m_Frames, m_Duration);

    std::uint32_t largest = 0;
    for (const CWebMFrame& frame : m_Frames) largest = std::max(largest, frame.size);
    // Sized for the largest frame, so decoding never has to grow it; a failed allocation gives
    // null here instead of throwing.
    m_FrameData.reset(new (std::nothrow) unsigned char[std::max<std::uint32_t>(largest, 1)]);
    if (!m_FrameData) {
        Close();
        return false;
    }
    m_FrameDataSize = largest;

    m_Decoder = m_Codec->OpenDecoder();
    if (m_Decoder == nullptr) {
        Close();
        return false;
    }
    m_Open = true;
    return true;
}

void CWebMStream::Close() {
    // The decoder is closed through the codec, so this has to come before the codec is released
    // and its pointer cleared.
    if (m_Decoder != nullptr) m_Codec->CloseDecoder(m_Decoder);
    m_Decoder = nullptr;
    if (m_Codec != nullptr) ReleaseWebMCodec();
    m_Codec = nullptr;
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
    // Cleared first, so a failed read or decode leaves no picture instead of the previous frame's.
    m_Picture = nullptr;
    if (m_Decoder == nullptr || frame.size > m_FrameDataSize) return false;
    if (m_Reader->Read(static_cast<std::int64_t>(frame.offset), frame.size, m_FrameData.get()) != 0) return false;
    m_Picture = m_Codec->Decode(m_Decoder, m_FrameData.get(), frame.size);
    return m_Picture != nullptr;
}

bool CWebMStream::DecodeNext() {
    if (!m_Open) return false;
    const CWebMFrame* frame = m_Cursor->NextFrame();
    if (frame == nullptr) return false;
    // The result is ignored: true from DecodeNext means the cursor moved, and GetPicture may still
    // be null.
    DecodeFrame(*frame);
    return true;
}

// Brings the cursor level with frames that DecodeAhead has already decoded, using the count it
// returned, without decoding them again.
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
    // Every frame on the way is decoded because later ones may build on earlier ones. With the key
    // frame at 0 and the cursor at 5, seeking to 8 decodes 6 to 8, while seeking back to 3 decodes
    // 0 to 3.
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
    // Stretches video-range luma to 0..255 in 1/256 units: 16 gives 0, 126 gives 128 and 235 gives
    // 254.
    return Clamp255((298 * y - 4768) >> 8);
}

// Fixed-point conversion in 1/256 units, where adding 128 rounds to nearest; y = 235 with u = v =
// 128 gives 255 in all three channels. Alpha is not clamped, so it must already be 0..255, and the
// colours are not multiplied by it.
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
        // Chroma has half the resolution both ways, so rows 6 and 7 share chroma row 3, and
        // columns pair up likewise. Strides are used because decoded rows can be longer than the
        // visible width.
        const unsigned char* uRow = colour->planes[VPX_PLANE_U] + (row >> 1) * colour->stride[VPX_PLANE_U];
        const unsigned char* vRow = colour->planes[VPX_PLANE_V] + (row >> 1) * colour->stride[VPX_PLANE_V];
        const unsigned char* aRow =
            alpha != nullptr ? alpha->planes[VPX_PLANE_Y] + row * alpha->stride[VPX_PLANE_Y] : nullptr;
        // Rows are spaced by the buffer's width, not the clipped w, so pixels outside the covered
        // part keep their old contents.
        std::uint32_t* out = pixels + row * width;
        for (std::int64_t col = 0; col < w; ++col) {
            const int a = aRow != nullptr ? AlphaFromLuma(aRow[col]) : 255;
            out[col] = YuvToBgra(yRow[col], uRow[col >> 1], vRow[col >> 1], a);
        }
    }
}

}  // namespace mwk::graphics
