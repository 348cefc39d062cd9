// Pictures made by the libraries' own encoders, for the decoder tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace imagelib_test {

// PNG: `rows` holds height rows of packed samples as libpng takes them for the colour type.
struct PngSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int colourType = 6;  // PNG_COLOR_TYPE_RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> samples;           // height x row bytes
    std::vector<std::uint8_t> palette;           // r, g, b triples
    std::vector<std::uint8_t> transparency;      // tRNS alpha per palette entry
};
std::string EncodePng(const PngSpec& spec);

// JPEG of 1 (grey), 3 (RGB) or 4 (CMYK) samples per texel.
std::string EncodeJpeg(std::uint32_t width, std::uint32_t height, int components,
                       const std::vector<std::uint8_t>& samples, int quality = 100);

// GIF through giflib's writer.
struct GifFrame {
    int left = 0, top = 0, width = 1, height = 1;
    bool interlaced = false;
    std::vector<std::uint8_t> indexes;           // width x height
    std::vector<std::uint8_t> localColours;      // r, g, b triples; empty for none
    bool withControl = false;                    // a graphic control extension before it
    std::uint8_t controlFlags = 0;
    std::uint16_t delay = 0;
    std::uint8_t transparentIndex = 0;
};
struct GifSpec {
    int width = 1, height = 1;
    int background = 0;
    std::vector<std::uint8_t> globalColours;     // r, g, b triples (power-of-two count)
    std::vector<GifFrame> frames;
};
std::string EncodeGif(const GifSpec& spec);

// JPEG 2000, lossless: components of equal size; `format` 0 codestream, 1 JP2.
struct J2kComponent {
    int precision = 8;
    bool isSigned = false;
    std::uint32_t dx = 1, dy = 1;
    std::vector<std::int32_t> samples;           // (width / dx) x (height / dy)
};
std::string EncodeJ2k(std::uint32_t width, std::uint32_t height, const std::vector<J2kComponent>& components,
                      int format, const std::filesystem::path& scratch, int colourSpace = 0);

}  // namespace imagelib_test
