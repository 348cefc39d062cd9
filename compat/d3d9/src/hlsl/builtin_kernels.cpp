// The programs are compiled here from their own text once, and a bound program is matched
// against that code token for token: a program that differs in anything runs in the
// interpreter. The texts are those of data/shaders/builtin (a test checks that the engine's
// copies are recognised).
#include "builtin_kernels.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hlsl/hlsl.h"

namespace hlsl {
namespace {

using compat::d3d9::PixelKernel;

constexpr const char* kBlurText = R"(
sampler2D sam0 : register(s0);
float3 weights[169];
int size;
float2 tex_scale;
float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 c = float4(0.0, 0.0, 0.0, 0.0);
    for (int i = 0; i < size; i++)
    {
        c += tex2D(sam0, tex + weights[i].xy * tex_scale) * weights[i].z;
    }
    return c * vColor;
}
)";

constexpr const char* kSaturationText = R"(
sampler2D sam0 : register(s0);
float4 blend_color;
float4 saturation;
float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 s = tex2D(sam0, tex) * vColor;
    float a = dot(s, float4(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 0.0));
    float4 d = s - float4(a, a, a, a);
    d = s + d * saturation;
    return d * blend_color;
}
)";

constexpr const char* kGrayscaleText = R"(
sampler2D sam0 : register(s0);
float4 blend_color;
float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 s = tex2D(sam0, tex) * vColor;
    float a = dot(s, float4(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 0.0));
    return float4(a, a, a, s.a) * blend_color;
}
)";

constexpr const char* kColorizeText = R"(
sampler2D sam0 : register(s0);
float4 blend_color;
float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 s = tex2D(sam0, tex) * vColor;
    return s.a * blend_color;
}
)";

constexpr const char* kOutlineText = R"(
sampler2D sam0 : register(s0);
float3 weights[169];
int size;
float2 tex_scale;
float4 outline_color;
float threshold;
float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 p = tex2D(sam0, tex);
    if (p.a > threshold)
    {
        return p * vColor;
    }
    float a = 0.0;
    for (int i = 0; i < size; i++)
    {
        a += tex2D(sam0, tex + weights[i].xy * tex_scale).a * weights[i].z;
    }
    return outline_color * float4(1.0, 1.0, 1.0, a);
}
)";

constexpr const char* kMaskText = R"(
sampler2D sam0 : register(s0);
sampler2D sam1 : register(s1);
float3x3 mask_view;
float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0, float2 vPos : VPOS) : COLOR
{
    float3 q = mul(float3(vPos.x, vPos.y, 1.0), mask_view);
    float4 c = tex2D(sam0, tex) * vColor;
    c.a = c.a * tex2D(sam1, q.xy).a;
    return c;
}
)";

struct Reference {
    PixelKernel::Kind kind;
    CompiledShader compiled;
    bool ok = false;

    // First register of constant `name`, or -1 when it is not there or lies beyond the file.
    int reg(const char* name, unsigned minCount) const {
        for (const ConstantDesc& c : compiled.constants) {
            if (c.name == name && c.registerSet == RegisterSet::Float4 && c.registerCount >= minCount &&
                c.registerIndex + c.registerCount <= compat::d3d9::kPixelConstantRegisters)
                return static_cast<int>(c.registerIndex);
        }
        return -1;
    }
};

const std::vector<Reference>& References() {
    static std::vector<Reference> refs;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::pair<PixelKernel::Kind, const char*> texts[] = {{PixelKernel::Kind::Blur, kBlurText},
                                                                   {PixelKernel::Kind::Saturation, kSaturationText},
                                                                   {PixelKernel::Kind::Grayscale, kGrayscaleText},
                                                                   {PixelKernel::Kind::Colorize, kColorizeText},
                                                                   {PixelKernel::Kind::Outline, kOutlineText},
                                                                   {PixelKernel::Kind::Mask, kMaskText}};
        for (const auto& [kind, text] : texts) {
            Reference r;
            r.kind = kind;
            std::string errors;
            r.ok = compile(text, "main", "ps_3_0", r.compiled, errors);
            refs.push_back(std::move(r));
        }
    });
    return refs;
}

bool Blur(const Reference& r, const float (*c)[4], PixelKernel& k) {
    const int weights = r.reg("weights", 169), size = r.reg("size", 1), scale = r.reg("tex_scale", 1);
    if (weights < 0 || size < 0 || scale < 0) return false;
    // Whole tap counts within the array only: other values go through the interpreter.
    const float n = c[size][0];
    if (!(n >= 0.0f && n <= 169.0f) || std::floor(n) != n) return false;
    k.taps.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < k.taps.size(); ++i) {
        const float* w = c[weights + static_cast<int>(i)];
        k.taps[i] = {w[0], w[1], w[2]};
    }
    k.texScale[0] = c[scale][0];
    k.texScale[1] = c[scale][1];
    return true;
}

// The blur's taps, and the outline colour and threshold. A tap of weight zero adds
// nothing to the alpha sum (every sampled alpha is finite), so it is left out; at most
// the sign of a zero sum changes, which no pixel shows.
bool Outline(const Reference& r, const float (*c)[4], PixelKernel& k) {
    const int color = r.reg("outline_color", 1), threshold = r.reg("threshold", 1);
    if (color < 0 || threshold < 0 || !Blur(r, c, k)) return false;
    std::erase_if(k.taps, [](const std::array<float, 3>& t) { return t[2] == 0.0f; });
    std::memcpy(k.blendColor, c[color], sizeof k.blendColor);
    k.threshold = c[threshold][0];
    return true;
}

// The mask's view, row by row (one register per row).
bool Mask(const Reference& r, const float (*c)[4], PixelKernel& k) {
    const int view = r.reg("mask_view", 3);
    if (view < 0) return false;
    for (int row = 0; row < 3; ++row) std::memcpy(k.maskView[row], c[view + row], sizeof k.maskView[row]);
    return true;
}

// Saturation, grayscale and colorize: the blend colour, and the saturation where there is one.
bool Tint(const Reference& r, const float (*c)[4], PixelKernel& k) {
    const int blend = r.reg("blend_color", 1);
    if (blend < 0) return false;
    std::memcpy(k.blendColor, c[blend], sizeof k.blendColor);
    if (r.kind == PixelKernel::Kind::Saturation) {
        const int sat = r.reg("saturation", 1);
        if (sat < 0) return false;
        std::memcpy(k.saturation, c[sat], sizeof k.saturation);
    }
    k.third = static_cast<float>(1.0 / 3.0);
    return true;
}

}  // namespace

std::unique_ptr<PixelKernel> describeKernel(const std::uint32_t* tokens, std::size_t count,
                                            const float (*constants)[4]) {
    if (!tokens || !constants) return nullptr;
    for (const Reference& r : References()) {
        if (!r.ok || r.compiled.code.size() != count ||
            std::memcmp(r.compiled.code.data(), tokens, count * sizeof(std::uint32_t)) != 0)
            continue;
        auto k = std::make_unique<PixelKernel>();
        k->kind = r.kind;
        bool ok = false;
        switch (r.kind) {
            case PixelKernel::Kind::Blur: ok = Blur(r, constants, *k); break;
            case PixelKernel::Kind::Outline: ok = Outline(r, constants, *k); break;
            case PixelKernel::Kind::Mask: ok = Mask(r, constants, *k); break;
            default: ok = Tint(r, constants, *k); break;
        }
        return ok ? std::move(k) : nullptr;
    }
    return nullptr;
}

}  // namespace hlsl
