/*
 * Holds what the picture decoders share: the size bounds, the picture that owns its texels, the
 * reader over memory and the choice of a decoder by file extension. The file variants load a whole
 * file, run the virtual memory variant on it and release the file again. The free functions create
 * a fresh decoder for each call, so no state passes from one picture to the next.
 */
#include "engine/misc/imagelib/imagedecoder.h"

#include "engine/core/filemanager.h"
#include "engine/core/gamefiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace mwk::misc::imagelib {

// 8192 x 8192 is exactly 256 MiB and passes with one frame but not with two. Zero sides pass as
// well, so a caller that needs a non-empty picture has to test for that itself.
bool IsImageSizeAllowed(std::uint64_t width, std::uint64_t height, std::uint64_t frames) {
    if (width > kMaxImageSide || height > kMaxImageSide || frames > kMaxImageBytes) return false;
    return width * height * 4 * frames <= kMaxImageBytes;  // no overflow within the side bound
}

// ---- CDecodedImage -------------------------------------------------------------------

CDecodedImage::~CDecodedImage() { std::free(m_Texels); }

// The default member values give the assignment a null m_Texels to free, which does nothing.
CDecodedImage::CDecodedImage(CDecodedImage&& other) noexcept { *this = std::move(other); }

CDecodedImage& CDecodedImage::operator=(CDecodedImage&& other) noexcept {
    if (this != &other) {
        std::free(m_Texels);
        // The source is left empty, so the block has one owner and is freed once.
        m_Width = std::exchange(other.m_Width, 0);
        m_Height = std::exchange(other.m_Height, 0);
        m_Texels = std::exchange(other.m_Texels, nullptr);
        m_FrameCount = std::exchange(other.m_FrameCount, 0);
        m_FrameDelays = std::move(other.m_FrameDelays);
        other.m_FrameDelays.clear();
        m_Path = std::move(other.m_Path);
        // A moved-from string may hold any value, so it is cleared explicitly.
        other.m_Path.clear();
    }
    return *this;
}

void CDecodedImage::Clear() {
    std::free(m_Texels);
    m_Texels = nullptr;
    m_Width = m_Height = m_FrameCount = 0;
    m_FrameDelays.clear();
    m_Path.clear();
}

void CDecodedImage::SetTexels(std::uint8_t* texels) {
    // Setting the block already held must not free it. The sizes and the frame count are left
    // alone; the caller keeps them in step with the block.
    if (texels != m_Texels) std::free(m_Texels);
    m_Texels = texels;
}

// ---- CImageDecoder -------------------------------------------------------------------

void CImageDecoder::SetSource(const void* data, std::uint32_t size) {
    // The bytes are not copied: they must stay valid for as long as the decoder reads. Null data
    // counts as empty whatever size is given.
    m_Data = static_cast<const std::uint8_t*>(data);
    m_Size = data ? size : 0;
    m_Position = 0;
}

std::uint32_t CImageDecoder::ReadData(void* buffer, std::uint32_t count) {
    // The position test also keeps the subtraction below from wrapping.
    if (!m_Data || count == 0 || m_Position >= m_Size) return 0;
    // With 10 bytes, position 8 and a count of 4, this copies 2; the next call returns 0.
    std::uint32_t n = std::min(count, m_Size - m_Position);
    std::memcpy(buffer, m_Data + m_Position, n);
    m_Position += n;
    return n;
}

// Files come through the game file loader: mounted packs first, then the disk.
bool CImageDecoder::ReadInfoFile(const std::wstring& path, std::uint32_t* width, std::uint32_t* height) {
    core::IGameFileLoader* loader = core::GetGameFileLoader();
    std::wstring name = path;
    core::CFileData file;
    if (!loader->LoadFile(name, file)) return false;
    bool ok = ReadInfo(file.data, file.size, width, height);
    // Decoders read straight from file.data, so the file is released only after ReadInfo has
    // returned, whether it succeeded or not.
    loader->FreeFile(file);
    return ok;
}

bool CImageDecoder::DecodeFile(const std::wstring& path, CDecodedImage& out) {
    core::IGameFileLoader* loader = core::GetGameFileLoader();
    std::wstring name = path;
    core::CFileData file;
    if (!loader->LoadFile(name, file)) return false;
    bool ok = Decode(file.data, file.size, out);
    loader->FreeFile(file);
    return ok;
}

// ---- Free functions ------------------------------------------------------------------

namespace {

// Compares without regard to ASCII case and independently of the locale. The second argument must
// already be in lower case, as only the first is folded.
bool EqualsAscii(const std::wstring& text, const wchar_t* lower) {
    std::size_t i = 0;
    for (; i < text.size() && lower[i]; ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != lower[i]) return false;
    }
    // Both must end together: "pn" stops at i = 2 while "png" still has a letter, so they differ.
    return i == text.size() && lower[i] == 0;
}

}  // namespace

// The choice rests on the name alone; the data is not looked at. The extension is compared without
// a dot, and an unlisted spelling such as jpeg yields an empty pointer, which the functions below
// turn into false.
std::shared_ptr<CImageDecoder> CreateDecoder(const std::wstring& fileName) {
    const std::wstring ext = core::GetFileExtension(fileName);
    if (EqualsAscii(ext, L"png")) return std::make_shared<CPngDecoder>();
    if (EqualsAscii(ext, L"jpg")) return std::make_shared<CJpegDecoder>();
    if (EqualsAscii(ext, L"gif")) return std::make_shared<CGifDecoder>();
    if (EqualsAscii(ext, L"bmp")) return std::make_shared<CBmpDecoder>();
    if (EqualsAscii(ext, L"j2k")) return std::make_shared<CJpeg2kDecoder>(CJpeg2kDecoder::kCodestream);
    if (EqualsAscii(ext, L"jp2")) return std::make_shared<CJpeg2kDecoder>(CJpeg2kDecoder::kJp2File);
    if (EqualsAscii(ext, L"jpt")) return std::make_shared<CJpeg2kDecoder>(CJpeg2kDecoder::kJptStream);
    if (EqualsAscii(ext, L"j2c")) return std::make_shared<CJpeg2kDecoder>(CJpeg2kDecoder::kCodestream);
    if (EqualsAscii(ext, L"jpc")) return std::make_shared<CJpeg2kDecoder>(CJpeg2kDecoder::kCodestream);
    return {};
}

bool GetImageInfo(const std::wstring& fileName, std::uint32_t* width, std::uint32_t* height, const void* data,
                  std::uint32_t size) {
    std::shared_ptr<CImageDecoder> decoder = CreateDecoder(fileName);
    return decoder && decoder->ReadInfo(data, size, width, height);
}

bool DecodeImage(const std::wstring& fileName, CDecodedImage& out, const void* data, std::uint32_t size) {
    std::shared_ptr<CImageDecoder> decoder = CreateDecoder(fileName);
    if (!decoder || !decoder->Decode(data, size, out)) return false;
    out.m_Path.clear();
    return true;
}

bool DecodeImageFile(const std::wstring& path, CDecodedImage& out) {
    std::shared_ptr<CImageDecoder> decoder = CreateDecoder(path);
    if (!decoder || !decoder->DecodeFile(path, out)) return false;
    // Set after decoding because a decoder that moves its finished picture into out replaces
    // m_Path as well.
    out.m_Path = path;
    return true;
}

}  // namespace mwk::misc::imagelib
