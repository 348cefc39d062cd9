// Picture decoders: GIF, JPEG, PNG, BMP and JPEG 2000 into the engine's 32-bit BGRA texels.
//
// A decoder reads a picture from memory, or from a file through the game file loader, and
// can answer its size without decoding it. Decoders are made per use and share nothing.
// Every failure is a false answer; only the JPEG 2000 decoder logs its own failures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mwk::misc::imagelib {

// Bounds applied to every header before anything is allocated for its texels.
constexpr std::uint32_t kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImageBytes = 256ull << 20;  // all frames of one picture

// True when width x height texels times `frames` stay within the bounds above.
bool IsImageSizeAllowed(std::uint64_t width, std::uint64_t height, std::uint64_t frames = 1);

// A decoded picture: width x height BGRA texels per frame, the frames one after another.
class CDecodedImage {
public:
    CDecodedImage() = default;
    ~CDecodedImage();
    CDecodedImage(const CDecodedImage&) = delete;
    CDecodedImage& operator=(const CDecodedImage&) = delete;
    CDecodedImage(CDecodedImage&& other) noexcept;
    CDecodedImage& operator=(CDecodedImage&& other) noexcept;

    // Frees the texels and forgets everything.
    void Clear();
    // Takes a block of the C heap as the texels (freeing any old one).
    void SetTexels(std::uint8_t* texels);
    // Size of one frame in bytes.
    std::size_t FrameBytes() const { return static_cast<std::size_t>(m_Width) * m_Height * 4; }

    std::uint32_t m_Width = 0;
    std::uint32_t m_Height = 0;
    std::uint8_t* m_Texels = nullptr;  // C heap (malloc/free)
    std::uint32_t m_FrameCount = 0;
    std::vector<std::int32_t> m_FrameDelays;  // ms, GIF only; may be empty
    std::wstring m_Path;
};

class CImageDecoder {
public:
    CImageDecoder() = default;
    virtual ~CImageDecoder() = default;
    CImageDecoder(const CImageDecoder&) = delete;
    CImageDecoder& operator=(const CImageDecoder&) = delete;

    // Width and height from the header. Out pointers may be null.
    virtual bool ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) = 0;
    // The same for a whole file loaded through the game file loader.
    virtual bool ReadInfoFile(const std::wstring& path, std::uint32_t* width, std::uint32_t* height);
    virtual bool Decode(const void* data, std::uint32_t size, CDecodedImage& out) = 0;
    virtual bool DecodeFile(const std::wstring& path, CDecodedImage& out);

    // The memory reader: copies min(count, size - position) bytes and advances; 0 at the
    // end, without data, or when nothing is asked.
    std::uint32_t ReadData(void* buffer, std::uint32_t count);

protected:
    void SetSource(const void* data, std::uint32_t size);

    const std::uint8_t* m_Data = nullptr;
    std::uint32_t m_Size = 0;
    std::uint32_t m_Position = 0;
};

class CGifDecoder : public CImageDecoder {
public:
    bool ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) override;
    bool Decode(const void* data, std::uint32_t size, CDecodedImage& out) override;

    // One graphic control extension as read: the block's length byte, its flags, the
    // delay (two bytes, little-endian, hundredths of a second), the transparent colour
    // index and one byte after it.
    using GraphicControl = std::array<std::uint8_t, 6>;
    const std::vector<GraphicControl>& GraphicControls() const { return m_GraphicControls; }

private:
    std::vector<GraphicControl> m_GraphicControls;
};

class CJpegDecoder : public CImageDecoder {
public:
    bool ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) override;
    bool Decode(const void* data, std::uint32_t size, CDecodedImage& out) override;
};

class CPngDecoder : public CImageDecoder {
public:
    bool ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) override;
    bool Decode(const void* data, std::uint32_t size, CDecodedImage& out) override;
    // Decodes as Decode, straight into `target` (rows `pitch` bytes apart), so no second
    // copy of the picture is held; false, with `target` possibly half written, on any error
    // or when the picture is not width x height.
    bool DecodeInto(const void* data, std::uint32_t size, std::uint8_t* target, std::size_t pitch,
                    std::uint32_t width, std::uint32_t height);
    // The last libpng error message (at most 255 characters).
    const std::string& LastError() const { return m_LastError; }

private:
    friend struct PngAccess;
    std::string m_LastError;
};

class CBmpDecoder : public CImageDecoder {
public:
    bool ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) override;
    bool Decode(const void* data, std::uint32_t size, CDecodedImage& out) override;
};

class CJpeg2kDecoder : public CImageDecoder {
public:
    enum CodecKind : int { kCodestream = 0, kJp2File = 1, kJptStream = 2 };
    explicit CJpeg2kDecoder(int kind) : m_Kind(kind) {}
    bool ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) override;
    bool Decode(const void* data, std::uint32_t size, CDecodedImage& out) override;
    int Kind() const { return m_Kind; }

private:
    int m_Kind;
};

// The decoder for a file name's extension (ASCII case ignored); empty for any other.
std::shared_ptr<CImageDecoder> CreateDecoder(const std::wstring& fileName);
// ReadInfo of the decoder for the name; false without one.
bool GetImageInfo(const std::wstring& fileName, std::uint32_t* width, std::uint32_t* height, const void* data,
                  std::uint32_t size);
// Decode of the decoder for the name; the picture's path is left empty.
bool DecodeImage(const std::wstring& fileName, CDecodedImage& out, const void* data, std::uint32_t size);
// DecodeFile of the decoder for the path; the picture keeps the path.
bool DecodeImageFile(const std::wstring& path, CDecodedImage& out);

}  // namespace mwk::misc::imagelib
