// The language subset, run per pixel: each case is a program and the colour it returns.
#include "hlsl_test_util.h"

using namespace hlsl_test;

namespace {

// Compiles small shaders and runs them for single pixels on the executor, comparing the returned
// colour with values worked out by hand. Table cases hold a body and optional globals, which
// program wraps into a full source before compileOk and runPixel take over. Tests that need the
// loop cap flag, or one executor for several pixels, build an hlsl::Executor themselves and call
// run. Others cover pixel coordinates, dropped pixels, constants and the forms an entry point may
// take.
struct Case {
    const char* name;
    const char* body;  // inside main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
    Color expected;
    // Holds the functions, structs or constants a body depends on. They have to stand ahead of
    // main in the source to be visible there.
    const char* globals = "";
};

// The body goes between the braces unchanged, so it has to bring its own return statement.
std::string program(const Case& c) {
    return std::string(c.globals) + "\nfloat4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR\n{\n" +
           c.body + "\n}\n";
}

// Some results depend on order. In the statement reuse case w[1] starts as (3, 4), so v.x is 3 + 4
// * 3 = 15. After w[1].x = 9, the sum w[i].x++ + w[i].x is 9 + 10 = 19, because the second read
// must see the increment. With an out parameter, r is read as 4 before the second call changes it
// to 2.5. Indices 9 and -4 into three elements clamp to 2 and 0. Comparisons with NaN are false
// except !=, so m ends as 2 + 10 = 12.
const Case kCases[] = {
    {"swizzle read and write", "float4 v = float4(1, 2, 3, 4); v.wx = v.xy; return v.zyxw + float4(0, 0, 0, v.g);",
     {3, 2, 2, 3}},
    {"rgba and scalar swizzles", "float s = 2; float3 t = s.xxx; return float4(t.rg, vColor.ab);", {2, 2, 0.25f, 0.5f}},
    {"constructors flatten", "float2 a = float2(1, 2); float3 b = float3(a, 3); return float4(b.z, a, 4);",
     {3, 1, 2, 4}},
    {"broadcast and truncation", "float4 v = 0.5; float2 t = float4(7, 8, 9, 10); return v + float4(t, t);",
     {7.5f, 8.5f, 7.5f, 8.5f}},
    {"arithmetic precedence", "return float4(1 + 2 * 3, (1 + 2) * 3, 10 - 4 - 3, 8 / 2 / 2);", {7, 9, 3, 2}},
    {"int division truncates", "int a = 7; int b = -7; return float4(a / 2, b / 2, a % 3, 7.0 / 2);",
     {3, -3, 1, 3.5f}},
    {"float to int truncates", "int i = 2.9; int j = -2.9; return float4(i, j, (int)3.7, (float)i / 4);",
     {2, -2, 3, 0.5f}},
    {"comparisons give 0 or 1",
     "float4 a = float4(1, 2, 3, 4); float4 b = float4(2, 2, 2, 2); return float4(a < b) + float4(a >= b) * 2;",
     {1, 2, 2, 2}},
    {"logical operators", "bool t = true; bool f = 1 > 2; return float4(t && f, t || f, !f, !(t && !f));",
     {0, 1, 1, 0}},
    {"ternary on scalars and vectors",
     "float x = vColor.a > 0.5 ? 1 : 2; float4 v = float4(1, 0, 1, 0) ? float4(5, 5, 5, 5) : float4(6, 6, 6, 6); "
     "return float4(x, v.x, v.y, 0);",
     {2, 5, 6, 0}},
    {"compound assignment and increments",
     "float a = 1; a += 2; a *= 3; a -= 1; a /= 2; float b = a++; float c = ++a; return float4(a, b, c, a--);",
     {6, 4, 6, 6}},
    {"if else chains",
     "float r; if (vColor.r > 0.9) r = 1; else if (vColor.r > 0.4) r = 2; else r = 3; return float4(r, 0, 0, 0);",
     {2, 0, 0, 0}},
    {"for loop with break and continue",
     "float s = 0; for (int i = 0; i < 10; i++) { if (i == 2) continue; if (i == 5) break; s += i; } "
     "return float4(s, 0, 0, 0);",
     {8, 0, 0, 0}},
    {"while and do while", "int i = 0; float s = 0; while (i < 4) { s += 1; i++; } do { s += 10; } while (s < 30); "
                           "return float4(s, i, 0, 0);",
     {34, 4, 0, 0}},
    {"loops whose condition fails at once, NaN included",
     "float nan = sqrt(-vColor.r); float k = 0; for (int i = 0; i < 0; i++) k += 1; while (nan < 5) k += 10; "
     "for (int j = 0; j >= nan; j++) k += 100; float m = 0; if (nan < 1) m = 1; else m = 2; "
     "if (nan != nan) m += 10; return float4(k, m, 0, 0);",
     {0, 12, 0, 0}},
    {"nested loops", "float s = 0; for (int i = 0; i < 3; i++) for (int j = 0; j < 4; j++) s += i * j; "
                     "return float4(s, 0, 0, 0);",
     {18, 0, 0, 0}},
    {"local array with run-time index",
     "float a[4]; for (int i = 0; i < 4; i++) a[i] = i * i; int k = 3; a[k - 1] += 100; "
     "return float4(a[0], a[1], a[2], a[k]);",
     {0, 1, 104, 9}},
    {"array initialiser and element swizzle write",
     "float3 p[2] = { float3(1, 2, 3), 4, 5, 6 }; int i = 1; p[i].zx = float2(7, 8); "
     "return float4(p[0].y, p[1]);",
     {2, 8, 5, 7}},
    {"run-time reads reused only within a statement",
     "float2 w[3] = {1, 2, 3, 4, 5, 6}; int i = 1; float4 v = 0; v.x = w[i].x + w[i].y * w[i].x; w[i].x = 9; "
     "v.y = w[i].x; v.z = w[i].x++ + w[i].x; v.w = w[i].x; return v;",
     {15, 9, 19, 10}},
    {"run-time index is clamped", "float a[3] = {1, 2, 3}; int i = 9; int j = -4; return float4(a[i], a[j], 0, 0);",
     {3, 1, 0, 0}},
    {"vector component by run-time index", "float4 v = float4(5, 6, 7, 8); int i = 2; return float4(v[i], v[1], 0, 0);",
     {7, 6, 0, 0}},
    {"matrix rows, elements and mul forms",
     "float3x3 m = float3x3(1, 2, 3, 4, 5, 6, 7, 8, 9); float3 v = float3(1, 0, 2); float3 a = mul(v, m); "
     "float3 b = mul(m, v); return float4(a.x, b.y, m[2][1], mul(2, m)[0][2]);",
     {15, 16, 8, 6}},
    {"matrix by matrix",
     "float2x2 a = float2x2(1, 2, 3, 4); float2x2 b = float2x2(0, 1, 1, 0); float2x2 c = mul(a, b); "
     "return float4(c[0], c[1]);",
     {2, 1, 4, 3}},
    {"matrix component-wise arithmetic",
     "float2x2 a = float2x2(1, 2, 3, 4); float2x2 b = a * a + 1; return float4(b[0], b[1]);", {2, 5, 10, 17}},
    {"intrinsics 1",
     "return float4(saturate(1.5), clamp(-3, -1, 1), lerp(2, 4, 0.25), min(3, max(1, 2)));", {1, -1, 2.5f, 2}},
    {"intrinsics 2", "return float4(abs(-2.5), sqrt(16), pow(2, 10), frac(3.75));", {2.5f, 4, 1024, 0.75f}},
    {"intrinsics 3", "return float4(floor(-1.5), exp(0), dot(float3(1, 2, 3), float3(4, 5, 6)), length(float2(3, 4)));",
     {-2, 1, 32, 5}},
    {"intrinsics 4", "return float4(step(0.5, 0.7), smoothstep(0, 1, 0.5), sign(-3), fmod(7, 3));", {1, 0.5f, -1, 1}},
    {"intrinsics 5",
     "return float4(round(2.4) + ceil(1.2), rsqrt(4) + exp2(3) + log2(8), normalize(float2(3, 4)).y, "
     "distance(float2(0, 0), float2(3, 4)) + log(1) + sin(0) + cos(0));",
     {4, 11.5f, 0.8f, 6}},
    {"intrinsics component-wise",
     "float4 v = float4(-1, 0.25, 2, 9); return saturate(v) + abs(v) * 0 + min(v, 1) * 0 + sqrt(max(v, 0)) * 0;",
     {0, 0.25f, 1, 1}},
    {"user function with out parameter",
     "float r; float s = twice(3, r); return float4(s, r, twice(1.5, r), r);", {6, 4, 3, 2.5f},
     "float twice(float x, out float plusOne) { plusOne = x + 1; if (x > 2) return x * 2; return x + x; }"},
    {"static globals and global helper", "return float4(k.xy, scaled(2), k.z);", {1, 2, 8, 3},
     "static const float3 k = float3(1, 2, 3);\nfloat scaled(float x) { return x * 4; }"},
    {"struct locals", "S s; s.a = float2(1, 2); s.b = 3; S t = s; t.b += 1; return float4(t.a, s.b, t.b);",
     {1, 2, 3, 4}, "struct S { float2 a; float b; };"},
    {"uninitialised locals read as zero", "float4 v; v.x = 1; return v;", {1, 0, 0, 0}},
    {"comments and literal forms",
     "/* block */ float a = 1.5f; // line\n float b = .5; float c = 1e1; int h = 0x10; return float4(a, b, c, h);",
     {1.5f, 0.5f, 10, 16}},
    {"inputs read as given", "return float4(tex, vColor.b, 1);", {0.25f, 0.75f, 0.5f, 1}},
};

}  // namespace

TEST(HlslExec, LanguageCases) {
    ImageSampler sampler;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Shader s = compileOk(program(c));
        // Bodies rely on these inputs: tex is (0.25, 0.75) and vColor is (0.5, 0.5, 0.5, 0.25), so
        // vColor.ab reads 0.25 and 0.5. Changing them changes the expected colours in the table.
        RunResult r = runPixel(s, input(0.25f, 0.75f, {0.5f, 0.5f, 0.5f, 0.25f}), sampler);
        // None of the table programs discards, so a dropped pixel is a failure even if the colour
        // happens to match.
        EXPECT_TRUE(r.kept);
        EXPECT_COLOR_NEAR(r.color, c.expected, 1e-5);
    }
}

// A loop that reaches the cap is left as if its condition had failed, and the code after it still
// runs. That is why the return statement can hand back the number of iterations.
TEST(HlslExec, EndlessLoopsStopAtTheCap) {
    ImageSampler sampler;
    // The three loop forms are tried separately. The last has a real condition, but n is at least
    // 1 when it is tested, so it holds until the cap.
    const char* bodies[] = {
        "float n = 0; for (;;) { n += 1; } return float4(n, 0, 0, 0);",
        "float n = 0; while (true) n += 1; return float4(n, 0, 0, 0);",
        "float n = 0; do { n += 1; } while (n > 0); return float4(n, 0, 0, 0);",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Shader s = compileOk(program({"", body, {}}));
        ASSERT_NE(s.program, nullptr);
        // The executor is built here instead of going through runPixel, because the test has to
        // ask it afterwards whether the cap was hit.
        hlsl::Executor ex(s.program);
        float out[4];
        ASSERT_TRUE(ex.run(input(0, 0), sampler, out));
        // The body runs exactly kLoopCap times, neither one more nor one less, in the do loop too.
        EXPECT_EQ(out[0], static_cast<float>(hlsl::kLoopCap));
        EXPECT_TRUE(ex.hitLoopCap());
    }
    // Nested endless loops are bounded by the per-pixel budget, not cap x cap.
    Shader nested = compileOk(program({"", "float n = 0; for (;;) { for (;;) { n += 1; } } return float4(n, 0, 0, 0);", {}}));
    hlsl::Executor ex(nested.program);
    float out[4];
    ASSERT_TRUE(ex.run(input(0, 0), sampler, out));
    EXPECT_LE(out[0], static_cast<float>(hlsl::kPixelIterationBudget));
    // The lower bound says that the budget does not cut in before a single loop could have reached
    // its cap, so nesting alone does not shorten the first inner loop.
    EXPECT_GE(out[0], static_cast<float>(hlsl::kLoopCap));
}

TEST(HlslExec, ALoopWithinTheCapRunsFully) {
    ImageSampler sampler;
    // The 1000 iterations must stay within kLoopCap. If the cap is lowered below that, both the
    // count and the flag check here fail.
    Shader s = compileOk(program({"", "float n = 0; for (int i = 0; i < 1000; i++) n += 1; return float4(n, 0, 0, 0);", {}}));
    hlsl::Executor ex(s.program);
    float out[4];
    ASSERT_TRUE(ex.run(input(0, 0), sampler, out));
    EXPECT_EQ(out[0], 1000.0f);
    // A loop that ends by its own condition must not set the flag, or callers could not tell a
    // finished loop from one that was cut off.
    EXPECT_FALSE(ex.hitLoopCap());
}

TEST(HlslExec, VPosGivesThePixelCoordinates) {
    ImageSampler sampler;
    // The third component mixes both coordinates, so swapped axes would show there too. For (511,
    // 767) it is 511767, which a float holds exactly, so the comparison can use a tolerance of 0.
    Shader s = compileOk("float4 main(float2 p : VPOS) : COLOR { return float4(p, p.x * 1000 + p.y, 1); }");
    // The first entry spells out std::pair so that the list has a type; the others can then be
    // plain braces.
    for (auto [x, y] : {std::pair{0, 0}, {17, 3}, {511, 767}}) {
        RunResult r = runPixel(s, input(0, 0, {1, 1, 1, 1}, static_cast<float>(x), static_cast<float>(y)), sampler);
        EXPECT_COLOR_NEAR(r.color, (Color{static_cast<float>(x), static_cast<float>(y), x * 1000.0f + y, 1}), 0);
    }
    // The program also has to report that it uses the position, apart from computing with it
    // correctly.
    EXPECT_TRUE(s.program->readsVPos());
}

TEST(HlslExec, DiscardAndClipDropThePixel) {
    ImageSampler sampler;
    // Alpha values on both sides of 0.5 are used, so a shader that drops or keeps everything fails
    // one of the two checks.
    Shader d = compileOk(
        "float4 main(float4 c : COLOR0) : COLOR { if (c.a < 0.5) discard; return c; }");
    EXPECT_FALSE(runPixel(d, input(0, 0, {1, 1, 1, 0.25f}), sampler).kept);
    EXPECT_TRUE(runPixel(d, input(0, 0, {1, 1, 1, 0.75f}), sampler).kept);
    // clip drops the pixel when its argument is below zero: 0.25 - 0.5 = -0.25 is dropped and 0.75
    // - 0.5 = 0.25 is kept.
    Shader c = compileOk("float4 main(float4 c : COLOR0) : COLOR { clip(c.a - 0.5); return c; }");
    EXPECT_FALSE(runPixel(c, input(0, 0, {1, 1, 1, 0.25f}), sampler).kept);
    EXPECT_TRUE(runPixel(c, input(0, 0, {1, 1, 1, 0.75f}), sampler).kept);
}

TEST(HlslExec, ConstantsReachTheProgramAndOneExecutorServesManyPixels) {
    ImageSampler sampler;
    sampler.images[0] = makeImage(4, 4, 7);
    Shader s = compileOk(
        "sampler2D s0 : register(s0);\n"
        "float4 tint = float4(1, 1, 1, 1);\n"
        "float2 offset;\n"
        "int count;\n"
        "bool flag;\n"
        "float4 main(float2 t : TEXCOORD0) : COLOR {\n"
        "  float4 c = tex2D(s0, t + offset) * tint;\n"
        "  if (flag) c.a = count;\n"
        "  return c;\n"
        "}\n");
    // The values are written into s.regs and reach the executor through setConstants, so they have
    // to be set before that call. tint replaces the default from the source.
    s.set("tint", {0.5f, 0.5f, 0.5f, 1});
    s.set("offset", {0.25f, 0});
    // The declared types decide what the shader sees: count is an int, so 3.9 arrives as 3, and
    // any nonzero flag such as 2 counts as true.
    s.set("count", {3.9f});
    s.set("flag", {2});
    hlsl::Executor ex(s.program);
    ex.setConstants(s.regs.data(), hlsl::kMaxFloatConstants);
    // One executor handles three pixels in a row, so registers left over from one pixel must not
    // affect the next.
    for (float u : {0.1f, 0.3f, 0.6f}) {
        float out[4];
        ASSERT_TRUE(ex.run(input(u, 0.5f), sampler, out));
        // The reference sample is taken at the shifted coordinate, since the shader adds offset.
        // Alpha is then 3 from count and not the tinted texel alpha.
        Color t = sampler.ref(0, u + 0.25f, 0.5f);
        EXPECT_COLOR_NEAR(out, (Color{t[0] * 0.5f, t[1] * 0.5f, t[2] * 0.5f, 3.0f}), 1e-6);
    }
    // Fewer registers than the program reads: the rest read as zero.
    ex.setConstants(s.regs.data(), 0);
    float out[4];
    ASSERT_TRUE(ex.run(input(0.1f, 0.5f), sampler, out));
    EXPECT_COLOR_NEAR(out, (Color{0, 0, 0, 0}), 0);
}

TEST(HlslExec, EntryPointByNameAndOutputForms) {
    ImageSampler sampler;
    // Two functions have a colour output, so the entry name alone decides which one runs. COLOR
    // without a number on the input reads the same colour as COLOR0.
    Shader named = compileOk("float4 other() : COLOR { return 1; }\nfloat4 ps(float4 c : COLOR) : COLOR0 { return c * 2; }",
                             "ps");
    EXPECT_COLOR_NEAR(runPixel(named, input(0, 0, {0.25f, 0.5f, 0, 1}), sampler).color, (Color{0.5f, 1, 0, 2}), 0);
    // The output semantic may sit on an out parameter of a void function, with no return value at
    // all.
    Shader outParam = compileOk("void main(float2 t : TEXCOORD0, out float4 c : COLOR0) { c = float4(t, 0, 1); }");
    EXPECT_COLOR_NEAR(runPixel(outParam, input(0.5f, 0.25f), sampler).color, (Color{0.5f, 0.25f, 0, 1}), 0);
    // Semantics on struct members work as they do on parameters. The swizzle i.col.ba takes blue
    // and then alpha, 0.75 and 1.
    Shader structs = compileOk(
        "struct In { float2 uv : TEXCOORD0; float4 col : COLOR0; };\n"
        "struct Out { float4 color : COLOR0; };\n"
        "Out main(In i) { Out o; o.color = float4(i.uv, i.col.ba); return o; }");
    EXPECT_COLOR_NEAR(runPixel(structs, input(0.5f, 0.25f, {0, 0, 0.75f, 1}), sampler).color,
                      (Color{0.5f, 0.25f, 0.75f, 1}), 0);
}
