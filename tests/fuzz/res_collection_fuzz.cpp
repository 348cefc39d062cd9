// A collection's "collection.xml" as the resource manager reads it: the index is loaded
// (its assets' own files are looked for in a folder that does not exist) and asked for
// types. Inputs are taken as they stand or as edits of a valid index.
#include "engine/res/collection.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed =
        "<?xml version=\"1.0\"?>\n<collection id=\"coll\">\n  <res id=\"img\"/>\n  <res id=\"twice\"/>\n"
        "  <res id=\"twice\"/>\n  <res/>\n</collection>\n";
    const std::vector<std::uint8_t> text = fuzz_seed::PrepareExact(seed, data, size);
    mwk::core::CFileData block{text.data(), static_cast<std::uint32_t>(text.size()), 0};
    mwk::res::CCollection collection(L"/nonexistent/collection_fuzz");
    if (collection.LoadFromXml(block) == mwk::res::kResultOk) {
        mwk::res::CFixedString88 type;
        collection.GetAssetType(mwk::res::CFixedString88("img"), type);
        volatile std::size_t n = collection.GetName().Length();
        (void)n;
    }
    return 0;
}
