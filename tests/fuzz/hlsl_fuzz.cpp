// Compiles arbitrary text; whatever compiles is loaded and run for one pixel. An input
// starting with '{' is taken as the body of a ready-made main, so that random bytes
// reach the type checker and the code generator more often than the parser's errors.
// Inputs are taken as they stand or as edits of one of the shipped shaders (input byte 0,
// bits 2 to 4), so that the fuzzer starts from programs that compile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_seed.h"
#include "hlsl/hlsl.h"

namespace {
class FlatSampler : public hlsl::TextureSampler {
public:
    void sample(unsigned, float u, float v, float rgba[4]) override {
        rgba[0] = u;
        rgba[1] = v;
        rgba[2] = 0.5f;
        rgba[3] = 1.0f;
    }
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> seeds = ShippedShaders();
    std::string text = fuzz_seed::Prepare(size > 0 ? seeds[(data[0] >> 2) % seeds.size()] : seeds[0], data, size);
    if (!text.empty() && text[0] == '{')
        text = "sampler2D s0; float4 k[4]; float3x3 m; int n;\n"
               "float4 main(float2 t : TEXCOORD0, float4 c : COLOR0, float2 p : VPOS) : COLOR\n" +
               text + "\nreturn c; }";
    hlsl::CompiledShader out;
    std::string errors;
    if (!hlsl::compile(text, "main", "ps_3_0", out, errors)) return 0;
    auto program = hlsl::Program::load(out.code.data(), out.code.size());
    if (!program) __builtin_trap();  // the compiler's own output must load
    hlsl::Executor ex(program);
    std::vector<float> regs(hlsl::kMaxFloatConstants * 4, 0.25f);
    ex.setConstants(regs.data(), hlsl::kMaxFloatConstants);
    hlsl::PixelInput in;
    in.texcoord[0][0] = 0.5f;
    in.color[0][3] = 1.0f;
    FlatSampler sampler;
    float colour[4];
    ex.run(in, sampler, colour);
    return 0;
}
