// Descriptor images as a package hands them to the reader.
#include "engine/res/assetdesc.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mwk::res::bin::CReader image(data, size);
    std::uint32_t declared = 0;
    std::string id, type;
    if (mwk::res::PeekDescImage(image, declared, id, type)) {
        mwk::res::CCommonAssetDesc desc;
        if (desc.ReadImage(image.Sub(0, declared))) {
            std::vector<unsigned char> again = mwk::res::WriteDescImage(desc);
            if (again.size() != mwk::res::descimage::kBaseSize) __builtin_trap();
        }
    }
    return 0;
}
