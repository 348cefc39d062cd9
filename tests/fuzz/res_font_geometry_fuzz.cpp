// Compiled font geometry as a package hands it to a font: checked, then every glyph and
// kerning pair looked up; and the same bytes as a geometry XML document.
#include "engine/graphics/font.h"
#include "engine/res/fonts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace mwk::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::vector<unsigned char> copy(bytes, bytes + size);
    if (CFontGeometryView::Check(copy.data(), copy.size())) {
        CFontGeometryView view(copy.data());
        int sum = view.Metrics().pixelHeight;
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
    unsigned char* compiled = mwk::res::CompileFontGeometrySized(mwk::res::CFixedString88("f"), 64, 64,
                                                                 reinterpret_cast<const char*>(bytes),
                                                                 static_cast<std::uint32_t>(size));
    if (compiled && !CFontGeometryView::Check(compiled, CFontGeometryView(compiled).TotalSize())) __builtin_trap();
    delete[] compiled;
    return 0;
}
