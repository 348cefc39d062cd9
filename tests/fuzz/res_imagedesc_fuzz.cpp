// Image descriptor images as a package hands them to the image reader, then used as a
// texture would use them. Inputs are taken as they stand or as edits of a valid still and a
// valid animated descriptor made at start-up, so that the reader's checks past the header run.
#include "engine/graphics/texture.h"
#include "engine/res/imagedesc.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using mwk::res::CFixedString88;

std::string Seed(bool animated) {
    std::vector<unsigned char> image;
    if (animated) {
        mwk::res::CAnimImageAssetDescV2 d(CFixedString88("AnimatedImage.2"), CFixedString88("anim"), CFixedString88("hd"));
        d.m_File = CFixedString88("a.png");
        d.m_Matched = 1;
        d.image_size.width = 64;
        d.image_size.height = 32;
        d.internal_format = 1;
        d.parts.size.width = 16;
        d.parts.size.height = 16;
        d.parts.count = 3;
        d.parts.frames[1].x = 16;
        d.parts.frames[2].x = 32;
        d.sequence.count = 3;
        d.sequence.type = mwk::res::CXmlAnimSequence::PingPong;
        for (int i = 0; i < 3; ++i) {
            d.sequence.items[i].number = i;
            d.sequence.items[i].delay = 40 + 10 * i;
        }
        d.Validate();
        image = mwk::res::WriteDescImage(d);
    } else {
        mwk::res::CImageAssetDesc d(CFixedString88("Image"), CFixedString88("still"), CFixedString88("hd"));
        d.m_File = CFixedString88("s.png");
        d.image_size.width = 8;
        d.image_size.height = 4;
        d.internal_format = 1;
        d.Validate();
        image = mwk::res::WriteDescImage(d);
    }
    return std::string(image.begin(), image.end());
}

template <class Desc>
void Try(const mwk::res::bin::CReader& image) {
    auto* desc = new Desc();
    if (!desc->ReadImage(image)) {
        delete desc;
        return;
    }
    if (mwk::res::WriteDescImage(*desc).size() != image.Size()) __builtin_trap();
    mwk::graphics::CTexture texture(nullptr, desc, dynamic_cast<mwk::res::CAnimImageAssetDescV2*>(desc));
    for (std::int32_t t : {0, 1, 99, 1000, -1, 0x7FFFFFFF}) {
        const std::int32_t at = texture.GetFrameAt(t);
        texture.GetFrameRect(static_cast<std::uint32_t>(at));
        texture.GetFrameDrawOffset(static_cast<std::uint32_t>(at), 10, 10);
        texture.GetFrameStartTime(static_cast<std::uint32_t>(at));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string still = Seed(false);
    static const std::string animated = Seed(true);
    // Bit 2 of the first byte picks the animated seed.
    const std::vector<std::uint8_t> bytes = fuzz_seed::PrepareExact(size > 0 && (data[0] & 4) ? animated : still, data, size);
    mwk::res::bin::CReader image(bytes.data(), bytes.size());
    Try<mwk::res::CImageAssetDesc>(image);
    Try<mwk::res::CAnimImageAssetDescV2>(image);
    return 0;
}
