// One WebM file played from memory: a reader over the memory block, an index of the video
// track's frames made by libwebm's parser, a frame cursor over that index, and libvpx's
// VP8 decoder. Also the YUV to BGRA conversion of decoded pictures.
#pragma once

#include "engine/graphics/webmcodec.h"

#include <vpx/vpx_image.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mwk::graphics {

// A reader over a block of memory (not owned).
class MWKMkvReader {
public:
    // 0, or -1 when the data is null or the reader is open already.
    int Open(const void* data, std::int64_t size);
    void Close();
    // 0, or -1 for a negative position or length or a position at or past the size;
    // copies at most up to the size.
    int Read(std::int64_t position, std::int64_t length, unsigned char* buffer) const;
    // 0 with both set to the size; -1 when nothing is open.
    int Length(std::int64_t* total, std::int64_t* available) const;

    const unsigned char* GetData() const { return m_Data; }
    std::int64_t GetSize() const { return m_Size; }

private:
    std::int64_t m_Size = 0;
    const unsigned char* m_Data = nullptr;
};

// Walks the frames of the track in file order. The current frame is -1 before the first
// was handed out and the frame count past the last.
class CWebMTrackCursor {
public:
    CWebMTrackCursor(const std::vector<CWebMFrame>* frames, std::int64_t duration)
        : m_Frames(frames), m_Duration(duration) {}

    // The next frame, or null at the end.
    const CWebMFrame* NextFrame();
    // The next frame's time and duration; (0, 0) at the end.
    void PeekNext(std::int64_t& time, std::int64_t& duration) const;
    // The current frame's time and duration; (-1, 0) when there is none.
    void GetCurrentTimes(std::int64_t& time, std::int64_t& duration) const;
    // A frame's duration: the time of the one after it minus its time, or the stream
    // duration minus its time for the last frame.
    std::int64_t DurationOf(std::int64_t index) const;
    const CWebMFrame* Current() const;

    void Push() { m_Saved.push_back(m_Index); }
    void Pop() {
        m_Index = m_Saved.back();
        m_Saved.pop_back();
    }
    std::int64_t GetIndex() const { return m_Index; }
    void SetIndex(std::int64_t index) { m_Index = index; }
    std::int64_t GetCount() const { return static_cast<std::int64_t>(m_Frames->size()); }
    const CWebMFrame& At(std::int64_t index) const { return (*m_Frames)[static_cast<std::size_t>(index)]; }

    // The frame that shows time t: the one containing it, else the last one starting at or
    // before it, else the first. The frame count is -1 when there are no frames.
    std::int64_t FrameFor(std::int64_t t) const;
    // The last key frame at or before `index` (the first frame when none is).
    std::int64_t KeyFrameFor(std::int64_t index) const;

private:
    const std::vector<CWebMFrame>* m_Frames;
    std::int64_t m_Duration;
    std::int64_t m_Index = -1;
    std::vector<std::int64_t> m_Saved;
};

// True when a frame at `time` lasting `duration` shows t.
inline bool FrameContains(std::int64_t time, std::int64_t duration, std::int64_t t) {
    return time <= t && t < time + duration;
}

class CWebMStream {
public:
    // The largest frame size and side length a stream may have.
    static constexpr std::uint32_t kMaxFrameBytes = kWebMMaxFrameBytes;
    static constexpr std::int64_t kMaxSide = 16384;
    // A picture's BGRA bytes: its buffer and the texture's are made before any frame decodes.
    static constexpr std::int64_t kMaxPictureBytes = std::int64_t{256} << 20;

    CWebMStream() = default;
    ~CWebMStream();
    CWebMStream(const CWebMStream&) = delete;
    CWebMStream& operator=(const CWebMStream&) = delete;

    bool Open(const void* data, std::int64_t size);
    void Close();
    // Steps to the next frame and decodes it; false at the end.
    bool DecodeNext();
    // Decodes the frames after the current one until one with a non-zero duration was
    // decoded or the frames end; the cursor does not move. `abort` is asked after every
    // frame. The number of frames decoded.
    template <class AbortFn>
    std::int32_t DecodeAhead(AbortFn&& abort);
    void SkipFrames(std::int32_t count);
    // Shows the frame for time t, decoding forward from the last key frame before it when
    // the decoder is not already on the way there. Nothing when t is at or past the end.
    void Seek(std::int64_t t);

    // The decoder's first output after the last decode; null when it gave none.
    const vpx_image_t* GetPicture() const { return m_Picture; }
    bool IsOpen() const { return m_Open; }
    std::int64_t GetDuration() const { return m_Duration; }
    std::int64_t GetWidth() const { return m_Width; }
    std::int64_t GetHeight() const { return m_Height; }
    CWebMTrackCursor* GetCursor() const { return m_Cursor.get(); }
    std::int64_t GetTrackNumber() const { return m_TrackNumber; }

private:
    bool DecodeFrame(const CWebMFrame& frame);

    std::unique_ptr<MWKMkvReader> m_Reader;
    std::vector<CWebMFrame> m_Frames;  // the parsed segment: the track's blocks
    const CWebMCodec* m_Codec = nullptr;
    void* m_Decoder = nullptr;
    bool m_Open = false;
    std::unique_ptr<CWebMTrackCursor> m_Cursor;
    std::int64_t m_TrackNumber = 0;
    std::unique_ptr<unsigned char[]> m_FrameData;
    std::uint32_t m_FrameDataSize = 0;
    std::int64_t m_Duration = 0;
    std::int64_t m_Width = 0;
    std::int64_t m_Height = 0;
    const vpx_image_t* m_Picture = nullptr;
};

template <class AbortFn>
std::int32_t CWebMStream::DecodeAhead(AbortFn&& abort) {
    if (!m_Open) return 0;
    std::int32_t count = 0;
    for (std::int64_t i = m_Cursor->GetIndex() + 1; i < m_Cursor->GetCount(); ++i) {
        DecodeFrame(m_Cursor->At(i));
        ++count;
        if (m_Cursor->DurationOf(i) != 0 || abort()) break;
    }
    return count;
}

// Converts a decoded picture (and the alpha picture's luma, when given) into `width` x
// `height` BGRA pixels. Only the part that both pictures and the buffer cover is written.
void ConvertPicture(const vpx_image_t* colour, const vpx_image_t* alpha, std::uint32_t* pixels,
                    std::int64_t width, std::int64_t height);

// One pixel of the conversion, exposed for tests.
std::uint32_t YuvToBgra(int y, int u, int v, int alpha);
// The alpha of an alpha picture's luma value.
int AlphaFromLuma(int y);

}  // namespace mwk::graphics
