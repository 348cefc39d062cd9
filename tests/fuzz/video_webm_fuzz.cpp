// Opens a WebM file and seeks through it: any input must fail to open or play without a
// fault. An input starting with 'P' patches a small valid file made here, byte pairs of
// (offset, value), so the fuzzer reaches the frame index and the decoder quickly.
#include "engine/graphics/videowebm.h"
#include "webm_fixture.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const std::string& ValidFile() {
    static const std::string file = [] {
        mwk_test::WebmSpec spec = mwk_test::GreyRamp(6, 40, 3);
        spec.width = 16;
        spec.height = 16;
        return mwk_test::MakeWebm(spec);
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input;
    if (size > 0 && data[0] == 'P') {
        input = ValidFile();
        for (std::size_t i = 1; i + 2 < size; i += 3) {
            const std::size_t offset = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % input.size();
            input[offset] = static_cast<char>(data[i + 2]);
        }
    } else {
        input.assign(reinterpret_cast<const char*>(data), size);
    }
    mwk::graphics::CWebMOpaqueVideo video;
    if (!video.Open(input.data(), static_cast<std::int64_t>(input.size()))) return 0;
    const std::int64_t duration = video.GetDuration();
    for (std::int64_t t : {std::int64_t{0}, duration / 3, duration - 1, std::int64_t{1}, duration / 2}) video.Seek(t);
    video.SetLooping(true);
    video.Step();
    return 0;
}
