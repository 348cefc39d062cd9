// Package lists ("packages/*.xml") as the resource manager reads them: the list is loaded,
// named and asked for an asset. Inputs are taken as they stand or as edits of a valid list.
#include "engine/res/package.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed =
        "<?xml version=\"1.0\"?>\n<package id=\"ui\">\n  <res id=\"button\" collection=\"gui\"/>\n"
        "  <res id=\"logo\" collection=\"images\"/>\n  <res id=\"nocoll\"/>\n  <other id=\"skip\"/>\n</package>\n";
    const std::vector<std::uint8_t> text = fuzz_seed::PrepareExact(seed, data, size);
    mwk::core::CFileData block{text.data(), static_cast<std::uint32_t>(text.size()), 0};
    mwk::res::CPackage package(mwk::res::CFixedString88("hd"), L"");
    if (package.LoadFromXml(block) == mwk::res::kResultOk) {
        volatile std::size_t n = package.GetName().Length();
        (void)n;
        mwk::res::CAssetData* asset = nullptr;
        package.GetAssetData(mwk::res::CFixedString88("button"), &asset, nullptr);
    }
    return 0;
}
