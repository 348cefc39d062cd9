// Image descriptor images as a package hands them to the image reader, then used as a
// texture would use them.
#include "engine/graphics/texture.h"
#include "engine/res/imagedesc.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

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
    mwk::res::bin::CReader image(data, size);
    Try<mwk::res::CImageAssetDesc>(image);
    Try<mwk::res::CAnimImageAssetDescV2>(image);
    return 0;
}
