// The six built-in pixel programs against C++ references of their definitions.
#include <cmath>

#include "hlsl_test_util.h"

using namespace hlsl_test;

namespace {

// Compiles the six built-in pixel programs, runs them one pixel at a time and compares each colour
// with a reference worked out here in C++. blurTaps and outlineTaps build the kernels as offsets
// in texels with a weight, and flatten turns them into the "weights" constant. The same taps feed
// the program and the reference, so a mismatch comes from the program or its execution and not
// from the table. BuiltinTest supplies the two images, and sampler.ref gives the reference texel
// for a coordinate.
struct Tap {
    float dx, dy, w;
};

// Taps as the Gaussian blur effect uploads them.
std::vector<Tap> blurTaps(int size, float k) {
    std::vector<Tap> taps;
    float sum = 0;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            // Offsets are taken from size / 2 and not from the middle tap: size 3 gives -1.5, -0.5
            // and 0.5, and size 2 gives -1 and 0.
            float dx = static_cast<float>(i) - static_cast<float>(size) * 0.5f;
            float dy = static_cast<float>(j) - static_cast<float>(size) * 0.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            float w = std::exp(-(r / (2 * k * k))) / std::sqrt(2 * 3.14159265f * k * k);
            taps.push_back({dx, dy, w});
            sum += w;
        }
    // Makes the weights add up to 1, so an area of one colour keeps that colour.
    for (auto& t : taps) t.w /= sum;
    return taps;
}

// Taps as the outline effect uploads them (gradient mode).
std::vector<Tap> outlineTaps(int radius) {
    std::vector<Tap> taps;
    int n = 2 * radius + 1;
    float sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float dx = static_cast<float>(i - radius), dy = static_cast<float>(j - radius);
            float d = std::sqrt(dx * dx + dy * dy);
            // Inside the radius the weight is the distance itself, so the centre tap weighs 0;
            // outside it is 0. For radius 2, tap (2, 0) weighs 2, while (2, 1) at about 2.24 is
            // dropped.
            float w = static_cast<float>(radius) >= d ? d : 0.0f;
            taps.push_back({dx, dy, w});
            sum += w;
        }
    // Dividing by a quarter of the sum makes the weights add up to 4, so the outline reaches full
    // strength once a quarter of the weight falls on opaque texels. The radius must be at least 1,
    // because radius 0 has only the centre tap and a sum of 0.
    for (auto& t : taps) t.w /= sum * 0.25f;
    return taps;
}

// Three floats per tap in the order dx, dy, w, matching the three columns of the "weights" array.
std::vector<float> flatten(const std::vector<Tap>& taps) {
    std::vector<float> f;
    for (const auto& t : taps) f.insert(f.end(), {t.dx, t.dy, t.w});
    return f;
}

Color mul(Color a, Color b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
Color scale(Color a, float s) { return {a[0] * s, a[1] * s, a[2] * s, a[3] * s}; }

// White leaves the texel unchanged; the second colour has four different components, so mixed-up
// channels would show.
const Color kVColors[] = {{1, 1, 1, 1}, {0.5f, 0.25f, 1.0f, 0.75f}};
// The first and last points lie close to an edge, so kernel taps around them fall outside 0 to 1
// and test the addressing as well.
const float kCoords[][2] = {{0.03f, 0.03f}, {0.4f, 0.61f}, {0.97f, 0.5f}};

class BuiltinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 16 x 16 matches the tex_scale of 1/16 used below, where an offset of 1 then means one
        // texel.
        sampler.images[0] = makeImage(16, 16, 1);
        sampler.images[1] = makeImage(8, 8, 2);
    }
    ImageSampler sampler;
};

}  // namespace

TEST_F(BuiltinTest, AllSixCompileWithTheirConstantsAndSamplers) {
    struct Expect {
        const char* name;
        std::vector<std::string> constants;
    } cases[] = {
        {"blur", {"sam0", "weights", "size", "tex_scale"}},
        {"colorize", {"sam0", "blend_color"}},
        {"grayscale", {"sam0", "blend_color"}},
        {"mask", {"sam0", "sam1", "mask_view"}},
        {"outline", {"sam0", "weights", "size", "tex_scale", "outline_color", "threshold"}},
        {"saturation", {"sam0", "blend_color", "saturation"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shader s = compileOk(readBuiltin(c.name));
        ASSERT_NE(s.program, nullptr);
        std::vector<std::string> names;
        for (const auto& d : s.compiled.constants) names.push_back(d.name);
        // Compares names and order, so an extra, missing or reordered constant fails.
        EXPECT_EQ(names, c.constants);
        EXPECT_EQ(s.find("sam0")->registerSet, hlsl::RegisterSet::Sampler);
        EXPECT_EQ(s.find("sam0")->registerIndex, 0u);
        if (s.find("sam1")) {
            EXPECT_EQ(s.find("sam1")->registerIndex, 1u);
        }
        if (const auto* w = s.find("weights")) {
            // 169 = 13 * 13, the largest blur kernel tested below. Each element takes a whole
            // register although it uses three columns only.
            EXPECT_EQ(w->elements, 169u);
            EXPECT_EQ(w->columns, 3u);
            EXPECT_EQ(w->registerCount, 169u);
        }
    }
}

TEST_F(BuiltinTest, GrayscaleOfTheSamplePixel) {
    Shader s = compileOk(readBuiltin("grayscale"));
    // With a single texel the coordinate does not matter. The expected grey is (30 + 60 + 90) / 3
    // = 60.
    sampler.images[0] = {1, 1, {{30 / 255.0f, 60 / 255.0f, 90 / 255.0f, 1.0f}}};
    s.set("blend_color", {1, 1, 1, 1});
    RunResult r = runPixel(s, input(0.5f, 0.5f), sampler);
    ASSERT_TRUE(r.kept);
    int bytes[4];
    // Rounded rather than cut off, so a result just below 60 / 255 still counts as 60.
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<int>(std::lround(r.color[static_cast<std::size_t>(k)] * 255.0f));
    EXPECT_EQ(bytes[0], 60);
    EXPECT_EQ(bytes[1], 60);
    EXPECT_EQ(bytes[2], 60);
    EXPECT_EQ(bytes[3], 255);
}

TEST_F(BuiltinTest, ColorizeGrayscaleSaturationMatchReferences) {
    const Color blend = {0.9f, 0.5f, 0.2f, 0.8f};
    Shader colorize = compileOk(readBuiltin("colorize"));
    Shader gray = compileOk(readBuiltin("grayscale"));
    Shader sat = compileOk(readBuiltin("saturation"));
    for (Shader* s : {&colorize, &gray, &sat}) s->set("blend_color", {blend[0], blend[1], blend[2], blend[3]});
    for (float satv : {-1.0f, -0.5f, 0.7f}) {
        sat.set("saturation", {satv, satv, satv, 0.0f});
        for (const Color& vc : kVColors)
            for (const auto& uv : kCoords) {
                Color s = mul(sampler.ref(0, uv[0], uv[1]), vc);
                // The average covers red, green and blue after the vertex colour was applied;
                // alpha is left out.
                float a = s[0] / 3.0f + s[1] / 3.0f + s[2] / 3.0f;
                Color satRef;
                for (std::size_t k = 0; k < 4; ++k) {
                    float d = s[k] - a;
                    // Moves each colour channel away from the average by satv times its distance.
                    // With s = 0.8 and a = 0.5, satv -1 gives 0.5 (grey), -0.5 gives 0.65 and 0.7
                    // gives 1.01, which is not clamped. Alpha takes the factor 0 and is only
                    // multiplied by the blend colour.
                    satRef[k] = (s[k] + d * (k < 3 ? satv : 0.0f)) * blend[k];
                }
                // Colorize uses only the alpha of the tinted texel: it scales all four components
                // of the blend colour, and the texel's own colour has no effect.
                EXPECT_COLOR_NEAR(runPixel(colorize, input(uv[0], uv[1], vc), sampler).color, scale(blend, s[3]), 1e-6);
                EXPECT_COLOR_NEAR(runPixel(gray, input(uv[0], uv[1], vc), sampler).color, mul(Color{a, a, a, s[3]}, blend),
                                  1e-6);
                EXPECT_COLOR_NEAR(runPixel(sat, input(uv[0], uv[1], vc), sampler).color, satRef, 1e-6);
            }
    }
}

TEST_F(BuiltinTest, BlurSumsItsTaps) {
    Shader s = compileOk(readBuiltin("blur"));
    // An even size, an odd size and 13, which fills all 169 elements of "weights".
    for (int size : {2, 3, 13}) {
        SCOPED_TRACE(size);
        auto taps = blurTaps(size, 0.5f + static_cast<float>(size) * 0.3f);
        s.set("weights", flatten(taps));
        // The number of taps and not the side of the kernel: 4, 9 and 169.
        s.set("size", {static_cast<float>(taps.size())});
        s.set("tex_scale", {1.0f / 16, 1.0f / 16});
        for (const Color& vc : kVColors)
            for (const auto& uv : kCoords) {
                Color c{};
                for (const auto& t : taps) {
                    Color p = sampler.ref(0, uv[0] + t.dx / 16, uv[1] + t.dy / 16);
                    for (std::size_t k = 0; k < 4; ++k) c[k] += p[k] * t.w;
                }
                // The vertex colour is applied once, after the sum. The tolerance is wider than in
                // the tests above because rounding adds up over as many as 169 taps.
                EXPECT_COLOR_NEAR(runPixel(s, input(uv[0], uv[1], vc), sampler).color, mul(c, vc), 1e-5);
            }
    }
}

TEST_F(BuiltinTest, OutlineKeepsOpaquePixelsAndOutlinesTheRest) {
    Shader s = compileOk(readBuiltin("outline"));
    const Color outline = {0.2f, 1.0f, 0.4f, 0.9f};
    auto taps = outlineTaps(2);
    s.set("weights", flatten(taps));
    s.set("size", {static_cast<float>(taps.size())});
    s.set("tex_scale", {1.0f / 16, 1.0f / 16});
    s.set("outline_color", {outline[0], outline[1], outline[2], outline[3]});
    // Count the pixels that take each branch; the checks at the end make sure that the images and
    // thresholds really reached both.
    int kept = 0, outlined = 0;
    for (float threshold : {0.0f, 0.5f, 1.0f}) {
        s.set("threshold", {threshold});
        for (const Color& vc : kVColors)
            for (const auto& uv : kCoords) {
                Color p = sampler.ref(0, uv[0], uv[1]);
                Color expected;
                // The comparison is strict, so a texel whose alpha equals the threshold gets the
                // outline.
                if (p[3] > threshold) {
                    expected = mul(p, vc);
                    ++kept;
                } else {
                    float a = 0;
                    // Only the alpha of the neighbours matters. The outline branch ignores the
                    // vertex colour, and the sum is not clamped although the weights add up to 4.
                    for (const auto& t : taps) a += sampler.ref(0, uv[0] + t.dx / 16, uv[1] + t.dy / 16)[3] * t.w;
                    expected = {outline[0], outline[1], outline[2], outline[3] * a};
                    ++outlined;
                }
                EXPECT_COLOR_NEAR(runPixel(s, input(uv[0], uv[1], vc), sampler).color, expected, 1e-5);
            }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(outlined, 0);
}

TEST_F(BuiltinTest, MaskMapsThePixelPositionThroughMaskView) {
    Shader s = compileOk(readBuiltin("mask"));
    // Rows of the matrix: scale by 1/8 and 1/8, then move by (0.25, 0.125).
    const float m[9] = {0.125f, 0.0f, 0.0f, 0.0f, 0.125f, 0.0f, 0.25f, 0.125f, 1.0f};
    s.set("mask_view", std::vector<float>(m, m + 9));
    for (const Color& vc : kVColors)
        for (int y : {0, 3, 5})
            for (int x : {0, 2, 7}) {
                // The row vector (x, y, 1) times the matrix. Pixel (2, 3) gives 2 / 8 + 0.25 = 0.5
                // and 3 / 8 + 0.125 = 0.5, while x = 7 gives 1.125 and so looks up the mask beyond
                // its edge.
                float qx = static_cast<float>(x) * m[0] + static_cast<float>(y) * m[3] + m[6];
                float qy = static_cast<float>(x) * m[1] + static_cast<float>(y) * m[4] + m[7];
                Color c = mul(sampler.ref(0, 0.3f, 0.6f), vc);
                // The mask changes alpha only. Its coordinate comes from the pixel position, while
                // the base image is read at the fixed (0.3, 0.6), so confusing the two inputs
                // would fail here.
                c[3] *= sampler.ref(1, qx, qy)[3];
                RunResult r = runPixel(s, input(0.3f, 0.6f, vc, static_cast<float>(x), static_cast<float>(y)), sampler);
                EXPECT_COLOR_NEAR(r.color, c, 1e-6);
            }
}
