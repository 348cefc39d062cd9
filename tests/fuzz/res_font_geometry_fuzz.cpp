// Compiled font geometry as a package hands it to a font: checked, then every glyph and
// kerning pair looked up; and the same bytes as a geometry XML document. Inputs are taken
// as they stand or as edits of a geometry document, as XML or compiled (input byte 0,
// bit 2), so that the fuzzer gets past the magic and the size checks at once.
#include "engine/graphics/font.h"
#include "engine/res/fonts.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace mwk::graphics;

namespace {

const char kSeed[] =
    "<?xml version=\"1.0\"?>\n<Font_Geometry>"
    "<Font Padding=\"1 2 3 4\" Space=\"5\" PixHeight=\"20\" Baseline=\"10\" SymbolGap=\"1\" LineGap=\"2\" Version=\"2\"/>"
    "<Char Code=\"A\" Rect=\"0 0 8 10\" Width=\"8\" TopOffset=\"1\"/>"
    "<Char Code=\"V\" Rect=\"8 0 16 10\" Width=\"7\"/>"
    "<Char Code=\"\xd0\xb4\" Rect=\"16 0 24 12\" Width=\"9\" TopOffset=\"-2\"/>"
    "<Pair Chars=\"AV\" Value=\"-2\"/><Pair Chars=\"VA\" Value=\"3\"/>"
    "</Font_Geometry>\n";

unsigned char* Compile(const char* text, std::size_t size) {
    return mwk::res::CompileFontGeometrySized(mwk::res::CFixedString88("f"), 64, 64, text, static_cast<std::uint32_t>(size));
}

// The seed's compiled form; a seed that no longer compiles stops the run.
std::string CompiledSeed() {
    unsigned char* compiled = Compile(kSeed, sizeof kSeed - 1);
    if (!compiled) __builtin_trap();
    std::string out(reinterpret_cast<const char*>(compiled), CFontGeometryView(compiled).TotalSize());
    delete[] compiled;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string xmlSeed(kSeed, sizeof kSeed - 1);
    static const std::string compiledSeed = CompiledSeed();
    const std::vector<std::uint8_t> input = fuzz_seed::PrepareExact(size > 0 && (data[0] & 4) ? compiledSeed : xmlSeed, data, size);
    std::vector<unsigned char> copy(input);
    if (CFontGeometryView::Check(copy.data(), copy.size())) {
        CFontGeometryView view(copy.data());
        // Kerning values are any 32-bit numbers: summed wide, so that the sum cannot overflow.
        std::int64_t sum = view.Metrics().pixelHeight;
        for (std::uint32_t i = 0; i < view.GlyphCount() && i < 256; ++i) {
            CGlyph g = view.GlyphAt(i);
            CGlyph found;
            if (view.FindGlyph(g.code, found)) sum += view.Kerning(found, static_cast<std::uint16_t>(i));
        }
        CFont font;
        font.SetGeometry(copy.data(), false);
        sum += font.m_Baseline;
        (void)sum;
    }
    unsigned char* compiled = Compile(reinterpret_cast<const char*>(input.data()), input.size());
    if (compiled && !CFontGeometryView::Check(compiled, CFontGeometryView(compiled).TotalSize())) __builtin_trap();
    delete[] compiled;
    return 0;
}
