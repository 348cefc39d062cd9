// Clip XML through the clip compiler: whatever compiles must read back as a whole blob of
// the size it says. The same bytes also go to the blob check as a stored blob, and a blob
// that passes is walked to its last item.
#include "engine/core/shellservices.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/misc/anim/clipsxmlparser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace mwk::misc::anim;

namespace {

std::uint32_t Walk(const void* blob) {
    std::uint32_t sum = 0;
    CClipBlobView(blob).ForEachRecord([&sum](const CClipRecordView& r) {
        sum += static_cast<std::uint32_t>(r.Id().size());
        for (std::uint32_t i = 0; i < r.KeyPointCount(); ++i) sum += r.KeyPoint(i)[0];
        for (std::uint32_t i = 0; i < r.SoundPointCount(); ++i) sum += clipblob::FixedText(r.SoundPoint(i) + 4).size();
        for (std::uint32_t i = 0; i < r.KeyPointIdCount(); ++i) sum += clipblob::FixedText(r.KeyPointId(i) + 4).size();
    });
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    mwk::core::SetMessageBoxSilent(true);
    std::vector<unsigned char> copy(bytes, bytes + size);
    if (CClipBlobView::Check(copy.data(), copy.size())) (void)Walk(copy.data());

    unsigned char* blob = nullptr;
    if (ClipsXmlParser::Compile(blob, reinterpret_cast<const char*>(bytes), static_cast<std::uint32_t>(size))) {
        const std::uint32_t total = clipblob::ReadU32(blob);
        if (!CClipBlobView::Check(blob, total)) __builtin_trap();
        (void)Walk(blob);
        delete[] blob;
    } else if (blob != nullptr) {
        __builtin_trap();
    }
    return 0;
}
