// Helpers for the HLSL compiler tests: compile, set constants by name, run one pixel.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hlsl/hlsl.h"
#include "test_support.h"

namespace hlsl_test {

using Color = std::array<float, 4>;

// A sampler whose stages are small images read at the nearest texel (clamped).
class ImageSampler : public hlsl::TextureSampler {
public:
    // Texels are stored row by row, so (x, y) is at y * w + x. A width of 0 marks a stage the test
    // left unset.
    struct Image {
        int w = 0, h = 0;
        std::vector<Color> texels;
        Color at(int x, int y) const {
            // Both sizes must be at least 1 here, because std::clamp needs its upper bound not
            // below the lower one; sample() turns empty images away first.
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
            return texels[static_cast<std::size_t>(y * w + x)];
        }
    };
    Image images[2];
    // Counts every lookup, including those on an unset stage and those made through ref().
    int calls = 0;

    void sample(unsigned stage, float u, float v, float rgba[4]) override {
        ++calls;
        // A stage without an image reads as opaque black instead of failing.
        if (stage >= 2 || images[stage].w == 0) {
            rgba[0] = rgba[1] = rgba[2] = 0.0f;
            rgba[3] = 1.0f;
            return;
        }
        const Image& im = images[stage];
        // With a width of 4, u = 0.5 gives texel 2, while u = 1.0 gives 4, which at() clamps to 3.
        Color c = im.at(static_cast<int>(std::floor(u * static_cast<float>(im.w))),
                        static_cast<int>(std::floor(v * static_cast<float>(im.h))));
        for (int k = 0; k < 4; ++k) rgba[k] = c[static_cast<std::size_t>(k)];
    }
    // Same lookup, for the C++ references.
    Color ref(unsigned stage, float u, float v) {
        // Going through sample() keeps a reference on the same texel choice as the shader, but
        // also raises `calls`; read the counter before computing references.
        float c[4];
        sample(stage, u, v, c);
        return {c[0], c[1], c[2], c[3]};
    }
};

// A deterministic image of w x h texels with varied colour and alpha.
inline ImageSampler::Image makeImage(int w, int h, unsigned seed) {
    ImageSampler::Image im;
    im.w = w;
    im.h = h;
    // Unsigned arithmetic wraps, so one seed gives the same image on each run.
    unsigned s = seed * 2654435761u + 12345u;
    for (int i = 0; i < w * h; ++i) {
        Color c;
        for (auto& v : c) {
            s = s * 1103515245u + 12345u;
            // Takes bits 16 to 23 of the state, since the low bits of such a generator repeat
            // quickly. Each channel is a whole number of 255ths.
            v = static_cast<float>((s >> 16) & 0xFF) / 255.0f;
        }
        im.texels.push_back(c);
    }
    return im;
}

// A compiled program with the float constant registers the table setters would fill.
struct Shader {
    hlsl::CompiledShader compiled;
    std::shared_ptr<const hlsl::Program> program;
    // Four floats per register, zero until set() or setDefaults() writes them.
    std::vector<float> regs = std::vector<float>(hlsl::kMaxFloatConstants * 4, 0.0f);

    const hlsl::ConstantDesc* find(const std::string& name) const {
        for (const auto& c : compiled.constants)
            if (c.name == name) return &c;
        return nullptr;
    }
    void set(const std::string& name, std::vector<float> values) {
        const hlsl::ConstantDesc* c = find(name);
        ASSERT_NE(c, nullptr) << name;
        std::vector<float> packed;
        unsigned n = hlsl::packConstant(*c, values.data(), static_cast<unsigned>(values.size()), packed);
        // n counts registers, not floats: a constant at register 3 with n = 2 fills floats 12 to
        // 19. Registers past n keep their earlier values.
        std::copy(packed.begin(), packed.begin() + n * 4, regs.begin() + c->registerIndex * 4);
    }
    // Overwrites whatever set() stored for a constant with a default, so call it before set().
    // compileOk() does not call it.
    void setDefaults() {
        for (const auto& c : compiled.constants)
            if (!c.defaultValue.empty())
                std::copy(c.defaultValue.begin(), c.defaultValue.end(), regs.begin() + c.registerIndex * 4);
    }
};

// A failure is recorded without ending the test; the returned shader then has a null program,
// which runPixel() tolerates.
inline Shader compileOk(const std::string& src, const std::string& entry = "main") {
    Shader s;
    std::string errors;
    bool ok = hlsl::compile(src, entry, "ps_3_0", s.compiled, errors);
    EXPECT_TRUE(ok) << errors << "\n--- source:\n" << src;
    if (ok) {
        std::string why;
        s.program = hlsl::Program::load(s.compiled.code.data(), s.compiled.code.size(), &why);
        EXPECT_NE(s.program, nullptr) << why;
    }
    return s;
}

// Fails the test if the source compiles, and hands back the messages for the caller to check.
inline std::string compileError(const std::string& src, const std::string& profile = "ps_3_0") {
    hlsl::CompiledShader out;
    std::string errors;
    EXPECT_FALSE(hlsl::compile(src, "main", profile, out, errors)) << src;
    return errors;
}

struct RunResult {
    bool kept = false;
    Color color{};
};

// Builds a new executor and passes all registers on each call, so a set() between two calls shows
// in the second. Without a program the result is not kept and all zero.
inline RunResult runPixel(const Shader& s, const hlsl::PixelInput& in, hlsl::TextureSampler& sampler) {
    RunResult r;
    if (!s.program) return r;
    hlsl::Executor ex(s.program);
    ex.setConstants(s.regs.data(), hlsl::kMaxFloatConstants);
    float out[4];
    r.kept = ex.run(in, sampler, out);
    for (int k = 0; k < 4; ++k) r.color[static_cast<std::size_t>(k)] = out[k];
    return r;
}

inline hlsl::PixelInput input(float u, float v, Color color = {1, 1, 1, 1}, float x = 0, float y = 0) {
    hlsl::PixelInput in;
    in.texcoord[0][0] = u;
    in.texcoord[0][1] = v;
    in.texcoord[0][3] = 1.0f;
    for (int k = 0; k < 4; ++k) in.color[0][k] = color[static_cast<std::size_t>(k)];
    in.vpos[0] = x;
    in.vpos[1] = y;
    return in;
}

inline std::string readBuiltin(const std::string& name) {
    std::string text = mwk_test::readFile(mwk_test::sourceDir() / "data" / "shaders" / "builtin" / (name + ".hlsl"));
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

// The loop wrapper makes the macro a single statement. Both arguments are evaluated once per
// component, so pass values without side effects.
#define EXPECT_COLOR_NEAR(actual, expected, tol)                                     \
    do {                                                                             \
        for (std::size_t k_ = 0; k_ < 4; ++k_)                                       \
            EXPECT_NEAR((actual)[k_], (expected)[k_], (tol)) << "component " << k_; \
    } while (0)

}  // namespace hlsl_test
