// Loads arbitrary token streams as pixel programs; whatever loads is run for one pixel.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hlsl/hlsl.h"

namespace {
class FlatSampler : public hlsl::TextureSampler {
public:
    void sample(unsigned, float, float, float rgba[4]) override { rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint32_t> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
    std::size_t n = hlsl::codeLength(tokens.data(), tokens.size());
    auto program = hlsl::Program::load(tokens.data(), n ? n : tokens.size());
    if (!program) return 0;
    hlsl::Executor ex(program);
    std::vector<float> regs(hlsl::kMaxFloatConstants * 4, 0.5f);
    ex.setConstants(regs.data(), hlsl::kMaxFloatConstants);
    hlsl::PixelInput in;
    FlatSampler sampler;
    float colour[4];
    ex.run(in, sampler, colour);
    return 0;
}
