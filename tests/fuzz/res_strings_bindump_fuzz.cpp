// Strings bindumps as a package hands them to the strings factory: read, every string
// asked for, released. Inputs are taken as they stand or as edits of a bindump of two
// languages (input byte 0, bit 2: of one packed table), so that the fuzzer gets past the
// language index at once.
#include "engine/res/resourcemanager.h"
#include "engine/res/strings.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace mwk::res;

namespace {

std::string Text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

const StringMap kStrings = {{1, L"Hay"}, {2, L"Straw $1"}, {3, L"$$2 bales"}, {40, L"\x0434\x043e\x043c"}, {63, L""}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    static const std::string dumpSeed =
        Text(PackStringsBindump({{"en", PackStringTable(kStrings, 2)}, {"ru", PackStringTable(kStrings, 4)}}));
    static const std::string tableSeed = Text(PackStringTable(kStrings, 2));
    const std::vector<std::uint8_t> input = fuzz_seed::PrepareExact(rawSize > 0 && (raw[0] & 4) ? tableSeed : dumpSeed, raw, rawSize);
    const std::uint8_t* bytes = input.data();
    const std::size_t size = input.size();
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
