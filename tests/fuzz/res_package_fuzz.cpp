// ".pkg" images as a game pack or a file hands them to a package: read, loaded at once
// into a factory that keeps nothing, asked for data, released.
#include "engine/res/resourcemanager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace mwk::res;

class SinkFactory : public CResourceFactory {
public:
    SinkFactory() : CResourceFactory(std::vector<CFixedString88>{CFixedString88("Image"), CFixedString88("Item")}) {}
    ResultCode GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88&) override { return 0; }
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override {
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CResourceManager* rm = [] {
        CResourceManager* m = CResourceManager::CreateInstance();
        m->Init(CFixedString88("hd"), false);
        return m;
    }();
    static SinkFactory sink;
    std::vector<unsigned char> bytes(data, data + size);  // an exact-size buffer
    CPackage package(CFixedString88(size % 2 ? "hd" : "x"), L"");
    mwk::core::CFileData block{bytes.data(), static_cast<std::uint32_t>(bytes.size()), mwk::core::CFileData::kView};
    if (package.LoadFromData(block) != kResultOk) return 0;
    auto deliver = [](CXmlAssetDesc* d, CAssetData* a) { return rm->DeliverAsset(d, a); };
    package.Load(deliver, true);
    package.Step();
    package.Update();
    CAssetData* out = nullptr;
    if (package.GetAssetData(CFixedString88("a"), &out, nullptr) == kResultOk) rm->FreeAssetData(out, true);
    package.Release(true, true);
    package.Update();
    return 0;
}
