// ".pkg" images as a game pack or a file hands them to a package: read, loaded at once
// into a factory that keeps nothing, asked for data, released.
#include "engine/res/resourcemanager.h"
#include "pkgwriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace mwk::res;

// Takes over each descriptor and its data in OnNewResource and gives both back before returning,
// so HasResource and ReleaseResource can answer that nothing is held.
class SinkFactory : public CResourceFactory {
public:
    SinkFactory() : CResourceFactory(std::vector<CFixedString88>{CFixedString88("Image"), CFixedString88("Item")}) {}
    ResultCode GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88&) override { return 0; }
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override {
        // Touching the first and last byte of a block shows up a pointer or size that leaves the
        // package's memory; volatile keeps the reads from being optimised away. Empty blocks are
        // skipped, as size - 1 would wrap round.
        for (std::uint32_t i = 0; data && i < data->count && i < 2; ++i) {
            const auto* p = static_cast<const volatile unsigned char*>(data->blocks[i].data);
            if (data->blocks[i].size) sum += p[0] + p[data->blocks[i].size - 1];
        }
        ReleaseAssetDesc(desc);
        CResourceManager::GetInstance()->FreeAssetData(data, true);
        return 0;
    }
    bool HasResource(const CFixedString88&) override { return false; }
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88&) override {
        return new CCommonAssetDesc(CFixedString88("Item"), id, profile);
    }
    ResultCode ReleaseResource(const CFixedString88&) override { return kResultNotFound; }
    ResultCode ReleaseAll() override { return 0; }
    unsigned sum = 0;
};

}  // namespace

// A valid package with two profiles, aliases and data blocks: inputs that begin with 1 are
// patches (offset, byte) applied to it, so that the fuzzer reaches past the header checks.
std::vector<unsigned char> seedPackage() {
    using namespace mwk::respack;
    auto desc = [](const char* id) {
        CCommonAssetDesc d(CFixedString88("Item"), CFixedString88(id), CFixedString88("hd"));
        d.m_File = CFixedString88("f");
        return WriteDescImage(d);
    };
    PkgContents c;
    c.name = "seed";
    // A package opened with profile "x" has no table of that name and depends on this alias to
    // "sd".
    c.aliases = {{"x", "sd"}};
    // Between them the two tables cover assets with both blocks, with only the first, and with
    // none.
    c.tables.push_back({"hd", {{desc("a"), std::string("AAAA"), std::string("BB")}, {desc("b"), std::nullopt, std::nullopt}}});
    c.tables.push_back({"sd", {{desc("a"), std::string("aa"), std::nullopt}, {desc("b"), std::string("b"), std::string("c")}}});
    std::string error;
    return WritePkg(c, error);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CResourceManager* rm = [] {
        CResourceManager* m = CResourceManager::CreateInstance();
        m->Init(CFixedString88("hd"), false);
        return m;
    }();
    static SinkFactory sink;
    std::vector<unsigned char> bytes;  // an exact-size buffer
    if (size >= 1 && data[0] == 1) {
        static const std::vector<unsigned char> seed = seedPackage();
        bytes = seed;
        for (std::size_t i = 1; i + 3 <= size && !bytes.empty(); i += 3) {
            // The extra value in the modulo stands for a cut. With 100 bytes, offset 100 % 101 is
            // 100, equal to the size, so a value of 30 keeps the first 30 bytes. A value of 200
            // gives 200 % 100 = 0 and empties the buffer, which ends the loop before a modulo by
            // zero. Later offsets use the shortened size.
            std::size_t at = (data[i] | (data[i + 1] << 8)) % (bytes.size() + 1);
            if (at == bytes.size()) {
                bytes.resize(data[i + 2] % bytes.size());  // a cut
            } else {
                bytes[at] = data[i + 2];
            }
        }
    } else {
        bytes.assign(data, data + size);
    }
    // The input's length picks the profile: one patch makes 4 bytes and opens "x", two make 7 and
    // open "hd". A spare byte at the end switches profile without changing the patches.
    CPackage package(CFixedString88(size % 2 ? "hd" : "x"), L"");
    // The block is a view into bytes, which is declared before the package and so outlives it.
    mwk::core::CFileData block{bytes.data(), static_cast<std::uint32_t>(bytes.size()), mwk::core::CFileData::kView};
    if (package.LoadFromData(block) != kResultOk) return 0;
    auto deliver = [](CXmlAssetDesc* d, CAssetData* a) { return rm->DeliverAsset(d, a); };
    package.Load(deliver, true);
    package.Step();
    package.Update();
    CAssetData* out = nullptr;
    // On success the asset belongs to the caller and is freed through the manager.
    if (package.GetAssetData(CFixedString88("a"), &out, nullptr) == kResultOk) rm->FreeAssetData(out, true);
    package.Release(true, true);
    package.Update();
    return 0;
}
