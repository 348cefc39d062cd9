// Strings bindumps as a package hands them to the strings factory: read, every string
// asked for, released.
#include "engine/res/resourcemanager.h"
#include "engine/res/strings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace mwk::res;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static CResourceManager* rm = CResourceManager::CreateInstance();
    static CStringsFactory* factory = CStringsFactory::CreateInstance();
    (void)rm;
    auto* desc = new CStringsAssetDesc(CFixedString88("Strings.2"), CFixedString88("s"), CFixedString88("p"));
    desc->m_File = CFixedString88("_b_s.xml");
    auto* data = new CAssetData();
    data->count = 1;
    auto* copy = new unsigned char[size ? size : 1];
    if (size) std::memcpy(copy, bytes, size);
    data->blocks[0] = {copy, static_cast<std::uint32_t>(size), mwk::core::CFileData::kHeapArray};
    if (factory->OnNewResource(desc, data) == kResultOk) {
        std::size_t sum = 0;
        for (int id = -2; id < 64; ++id) sum += std::wcslen(factory->GetString(id));
        sum += factory->ExpandStringRefs(L"$1 $2$$3 $").size();
        (void)sum;
    }
    factory->ReleaseAll();
    // The same bytes as one packed table of the older form.
    CStringTable table;
    table.Read({bytes, static_cast<std::uint32_t>(size), mwk::core::CFileData::kView});
    return 0;
}
