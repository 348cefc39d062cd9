// Loads arbitrary token streams as pixel programs; whatever loads is run for one pixel.
// An input starting with 'P' is wrapped as the payload of a well-formed stream, so that
// random instruction lists reach the program checks and the interpreter. Inputs are also
// taken as edits of the code of a shipped shader compiled at start-up (input byte 0, bit 0
// set; bits 2 to 4 choose the shader), so that the fuzzer starts from programs that load.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_seed.h"
#include "hlsl/hlsl.h"

namespace {
class FlatSampler : public hlsl::TextureSampler {
public:
    void sample(unsigned, float, float, float rgba[4]) override { rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f; }
};

// The shipped shaders, read once; a missing one stops the run.
std::vector<std::string> ShippedShaders() {
    std::vector<std::string> out;
    for (const char* name : {"blur", "colorize", "grayscale", "mask", "outline", "saturation"}) {
        std::ifstream f(std::string(MWK_SHADERS) + "/" + name + ".hlsl", std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (out.back().empty()) std::abort();
    }
    return out;
}

std::vector<std::string> CompiledShaders() {
    std::vector<std::string> out;
    for (const std::string& source : ShippedShaders()) {
        hlsl::CompiledShader code;
        std::string errors;
        if (!hlsl::compile(source, "main", "ps_3_0", code, errors)) std::abort();
        out.emplace_back(reinterpret_cast<const char*>(code.code.data()), code.code.size() * sizeof code.code[0]);
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    static const std::vector<std::string> seeds = CompiledShaders();
    const std::string input = fuzz_seed::Prepare(rawSize > 0 ? seeds[(raw[0] >> 2) % seeds.size()] : seeds[0], raw, rawSize);
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    const std::size_t size = input.size();
    std::vector<std::uint32_t> tokens;
    if (size > 0 && data[0] == 'P') {
        // Version token, comment blocks of three bytes per token under the tag 0x5A, end token.
        std::vector<std::uint8_t> bytes = {'H', 'L', 'X', '1'};
        bytes.insert(bytes.end(), data + 1, data + size);
        std::vector<std::uint32_t> payload;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            std::uint32_t t = 0x5Au << 24;
            for (std::size_t k = 0; k < 3 && i + k < bytes.size(); ++k) t |= static_cast<std::uint32_t>(bytes[i + k]) << (8 * k);
            payload.push_back(t);
        }
        tokens.push_back(0xFFFF0300u);
        for (std::size_t i = 0; i < payload.size(); i += 0x7FFF) {
            std::size_t n = std::min<std::size_t>(0x7FFF, payload.size() - i);
            tokens.push_back(0x0000FFFEu | static_cast<std::uint32_t>(n << 16));
            tokens.insert(tokens.end(), payload.begin() + static_cast<std::ptrdiff_t>(i),
                          payload.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        tokens.push_back(0x0000FFFFu);
    } else {
        tokens.resize(size / 4);
        if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
    }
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
