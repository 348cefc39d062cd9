// Descriptor images as a package hands them to the reader. Inputs that begin with 1 are
// patches (offset, byte) to a valid image, so that the fuzzer reaches every field check;
// inputs that begin with 2 patch a valid font image and read it as a font descriptor.
#include "engine/res/assetdesc.h"
#include "engine/res/fonts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first byte picks one of three routes, and the check is then a round trip: an image that
// ReadImage refuses ends the run quietly, while one it accepts must survive being written and read
// again, or __builtin_trap stops the process. A raw image cannot begin with 1 or 2, since those
// values pick a patch route.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mwk::res;
    std::vector<unsigned char> bytes;
    if (size >= 1 && data[0] == 2) {
        static const std::vector<unsigned char> fontSeed = [] {
            CFontAssetDescV2 d(CFixedString88("Font.2"), CFixedString88("sans"), CFixedString88("hd"));
            d.m_File = CFixedString88("_b_sans_geometry.xml");
            d.m_ImageId = CFixedString88("sans_tex");
            d.m_RefFontId = new CFixedString88("base");
            d.m_Scale[0] = 2.0f;
            return WriteDescImage(d);
        }();
        bytes = fontSeed;
        // Each patch takes three bytes: offset low, offset high, new value. The modulo keeps the
        // offset inside the image: 02 05 01 FF gives offset 0x0105 = 261 and writes FF at 261 %
        // size. One or two bytes left over at the end are ignored.
        for (std::size_t i = 1; i + 3 <= size; i += 3) bytes[(data[i] | (data[i + 1] << 8)) % bytes.size()] = data[i + 2];
        CFontAssetDescV2 font;
        if (font.ReadImage(bin::CReader(bytes.data(), bytes.size()))) {
            std::vector<unsigned char> again = WriteDescImage(font);
            CFontAssetDescV2 back;
            // The reference font is held by pointer, so it is compared apart: both must be absent,
            // or both present with equal contents.
            if (again.size() != fontdescimage::kSize || !back.ReadImage(bin::CReader(again.data(), again.size())) ||
                !back.Equals(font) || !(back.m_RefFontId ? font.m_RefFontId && *back.m_RefFontId == *font.m_RefFontId
                                                          : !font.m_RefFontId))
                __builtin_trap();
        }
        return 0;
    }
    if (size >= 1 && data[0] == 1) {
        static const std::vector<unsigned char> seed = [] {
            CCommonAssetDesc d(CFixedString88("Image"), CFixedString88("logo"), CFixedString88("hd"));
            d.m_File = CFixedString88("logo.png");
            d.m_Container = CFixedString88("main");
            d.m_Matched = 1;
            return WriteDescImage(d);
        }();
        bytes = seed;
        for (std::size_t i = 1; i + 3 <= size; i += 3) bytes[(data[i] | (data[i + 1] << 8)) % bytes.size()] = data[i + 2];
    } else {
        bytes.assign(data, data + size);
    }
    bin::CReader image(bytes.data(), bytes.size());
    std::uint32_t declared = 0;
    std::string id, type;
    if (PeekDescImage(image, declared, id, type)) {
        CCommonAssetDesc desc;
        // The reader gets a view cut at the declared length, so bytes after it play no part in the
        // descriptor.
        if (desc.ReadImage(image.Sub(0, declared))) {
            std::vector<unsigned char> again = WriteDescImage(desc);
            // The written form has one fixed size, whatever length the input declared.
            if (again.size() != descimage::kBaseSize) __builtin_trap();
            CCommonAssetDesc back;  // what was read writes back to the same fields
            if (!back.ReadImage(bin::CReader(again.data(), again.size())) || !(back.m_Id == desc.m_Id) ||
                !(back.m_Type == desc.m_Type) || !(back.m_File == desc.m_File) || !(back.m_File2 == desc.m_File2) ||
                !(back.m_Container == desc.m_Container) || back.m_Matched != desc.m_Matched)
                __builtin_trap();
        }
    }
    return 0;
}
