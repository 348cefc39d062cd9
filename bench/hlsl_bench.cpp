// The built-in blur program with a 13 x 13 kernel over a 512 x 512 target: drawn through
// the CPU device (all raster threads, and one; the device runs its own blur kernel), run by
// the interpreter alone with a trivial sampler to show the interpreter's own share, and a
// plain C++ kernel of the same taps (bilinear, one thread) as the yardstick. Goal: the
// device on one thread within 3 times the plain kernel; the ratio is printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "d3d9.h"
#include "d3d9/hooks.h"
#include "d3d9/testing.h"
#include "d3dx9.h"
#include "hlsl/hlsl.h"
#include "min_time.h"

namespace {

// Both the device picture and the plain kernel's arrays use this edge length, so one iteration of
// each bench covers the same 512 x 512 = 262,144 pixels.
constexpr UINT kSize = 512;
constexpr int kKernel = 13;

// The file is read from the source tree at run time on each call. If it can't be opened the result
// is an empty string; the callers check only the compile that follows.
std::string blurSource() {
    std::ifstream f(std::string(MWK_SOURCE_DIR) + "/data/shaders/builtin/blur.hlsl");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The Gaussian blur effect's taps for a size of 13 and k = 0.5.
std::vector<float> blurWeights() {
    // A flat list of (dx, dy, weight) triples, 13 x 13 x 3 = 507 floats. The offsets are in
    // texels.
    std::vector<float> w;
    float sum = 0, k = 0.5f;
    for (int i = 0; i < kKernel; ++i)
        for (int j = 0; j < kKernel; ++j) {
            // Offsets run from -6.5 to 5.5, so no tap lands on a texel centre in the plain kernel:
            // each one mixes four texels.
            float dx = static_cast<float>(i) - kKernel * 0.5f, dy = static_cast<float>(j) - kKernel * 0.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            // With k = 0.5 the exponent comes to -2r. The four nearest taps, at (±0.5, ±0.5), have
            // r = 0.707 and a weight of about 0.194 before the division by the sum.
            float weight = std::exp(-(r / (2 * k * k))) / std::sqrt(2 * 3.14159265f * k * k);
            w.insert(w.end(), {dx, dy, weight});
            sum += weight;
        }
    // Starts at 2 and steps by 3 to touch only the weights, never the offsets. Afterwards they add
    // up to 1, so a flat area keeps its brightness.
    for (std::size_t i = 2; i < w.size(); i += 3) w[i] /= sum;
    return w;
}

// The field order and the 32-byte size have to match the SetFVF flags below: transformed position,
// diffuse, specular, one texture coordinate pair. A field moved here without the flags would be
// read as something else.
struct Vtx {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

void BlurThroughDevice(benchmark::State& state) {
    // The benchmark argument is the thread setting: 0 for all raster threads, 1 for one. The
    // setting outlives the device, so the end of the function puts it back to 0.
    compat::d3d9::SetRasterThreads(static_cast<unsigned>(state.range(0)));
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kSize;
    pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* dev = nullptr;
    // No window is created for this handle. The bench draws into a texture and never calls
    // Present.
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev) != D3D_OK) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DTexture9 *source = nullptr, *target = nullptr;
    // The source is managed so that it can be locked and filled from the CPU. A render target has
    // to be in the default pool, so its pixels are fetched with ReadBack instead.
    dev->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &source, nullptr);
    dev->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    D3DLOCKED_RECT lr{};
    source->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < kSize; ++y) {
        // Pitch is in bytes and may be larger than 512 x 4, so the row address is worked out in
        // bytes before the cast to pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        // The plain kernel fills its source with the same formula, and the two must stay alike.
        // For x = 300 the red byte is 300 - 256 = 44; the ninth bit falls into alpha, which is
        // already 0xFF.
        for (UINT x = 0; x < kSize; ++x) row[x] = 0xFF000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
    }
    source->UnlockRect(0);
    IDirect3DSurface9* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    dev->SetRenderTarget(0, surface);
    // The device holds its own reference to the current render target, so the local one can be
    // dropped here.
    surface->Release();

    const std::string src = blurSource();
    ID3DXBuffer* code = nullptr;
    ID3DXConstantTable* table = nullptr;
    if (D3DXCompileShader(src.c_str(), static_cast<UINT>(src.size()), nullptr, nullptr, "main", "ps_3_0", 0, &code,
                          nullptr, &table) != D3D_OK) {
        state.SkipWithError("blur does not compile");
        return;
    }
    IDirect3DPixelShader9* ps = nullptr;
    dev->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps);
    dev->SetPixelShader(ps);
    auto w = blurWeights();
    // The count is in floats, all 507 of them, not in taps; "size" below gets the tap count, 169.
    table->SetFloatArray(dev, table->GetConstantByName(nullptr, "weights"), w.data(), static_cast<UINT>(w.size()));
    table->SetInt(dev, table->GetConstantByName(nullptr, "size"), kKernel * kKernel);
    const float scale[2] = {1.0f / kSize, 1.0f / kSize};
    table->SetFloatArray(dev, table->GetConstantByName(nullptr, "tex_scale"), scale, 2);
    dev->SetTexture(0, source);
    // Blending is on, but with the factors one and zero the shader's output simply replaces what
    // the target held, so iterations do not build on each other.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    // Direct3D 9 puts pixel centres at whole coordinates. A quad from -0.5 to 511.5 therefore
    // gives pixel 0 the coordinate 0.5 / 512, the centre of texel 0; without the shift the picture
    // would be sampled half a texel off.
    const float e = kSize - 0.5f;
    const Vtx quad[6] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0, 0}, {e, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 1, 0},
                         {-0.5f, e, 0, 1, 0xFFFFFFFFu, 0, 0, 1},     {e, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 1, 0},
                         {e, e, 0, 1, 0xFFFFFFFFu, 0, 1, 1},         {-0.5f, e, 0, 1, 0xFFFFFFFFu, 0, 0, 1}};
    for (auto _ : state) {
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vtx));
        dev->EndScene();
        // The read-back is inside the timed loop, so its own cost counts towards the device's
        // time.
        auto img = compat::d3d9::testing::ReadBack(target);  // finishes the draw
        benchmark::DoNotOptimize(img.pixels.data());
    }
    // Google Benchmark divides a rate counter by the elapsed time: at 10 ms per iteration, 0.262
    // Mpixel gives about 26 Mpixel/s.
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(kSize * kSize) * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
    // The device keeps references to what is bound, so the shader and texture are unbound before
    // their release, and the device goes after its resources.
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    ps->Release();
    code->Release();
    table->Release();
    source->Release();
    target->Release();
    dev->Release();
    d3d->Release();
    compat::d3d9::SetRasterThreads(0);
}
// Wall time is needed because raster threads work outside the calling thread, whose CPU time would
// miss them. It also adds a suffix to the benchmark's name, which is why main compares prefixes.
BENCHMARK(BlurThroughDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same taps over the same picture written as one would by hand: float bilinear
// samples with clamped addressing, summed per channel.
void BlurPlainKernel(benchmark::State& state) {
    std::vector<std::uint32_t> src(kSize * kSize), dst(kSize * kSize);
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) src[y * kSize + x] = 0xFF000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
    const auto w = blurWeights();
    const int last = static_cast<int>(kSize) - 1;
    // Coordinates past an edge repeat the edge texel: x = -7 reads column 0.
    auto texel = [&](int x, int y) { return src[static_cast<std::size_t>(std::clamp(y, 0, last)) * kSize + std::clamp(x, 0, last)]; };
    for (auto _ : state) {
        for (int y = 0; y < static_cast<int>(kSize); ++y) {
            for (int x = 0; x < static_cast<int>(kSize); ++x) {
                float sum[4] = {0, 0, 0, 0};
                for (std::size_t t = 0; t + 2 < w.size(); t += 3) {
                    const float sx = static_cast<float>(x) + w[t], sy = static_cast<float>(y) + w[t + 1];
                    // Floor, not a plain cast, because taps near the left and top edges are
                    // negative: -6.5 must give -7 with a fraction of 0.5, where a cast would give
                    // -6 and a fraction of -0.5.
                    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
                    const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
                    const std::uint32_t q[4] = {texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1), texel(x0 + 1, y0 + 1)};
                    const float k[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                    for (int ch = 0; ch < 4; ++ch) {
                        float v = 0;
                        for (int i = 0; i < 4; ++i) v += static_cast<float>((q[i] >> (8 * ch)) & 255) * k[i];
                        sum[ch] += v * w[t + 2];
                    }
                }
                std::uint32_t out = 0;
                // Adding 0.5 rounds to nearest, and the clamp keeps a channel within its byte so
                // that it can't spill into the next one.
                for (int ch = 0; ch < 4; ++ch)
                    out |= static_cast<std::uint32_t>(std::clamp(sum[ch] + 0.5f, 0.0f, 255.0f)) << (8 * ch);
                dst[static_cast<std::size_t>(y) * kSize + x] = out;
            }
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(kSize * kSize) * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BlurPlainKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hands the coordinates back as the colour, so no texel is fetched or filtered while the
// interpreter is timed.
class ConstantSampler : public hlsl::TextureSampler {
public:
    void sample(unsigned, float u, float v, float rgba[4]) override {
        rgba[0] = u;
        rgba[1] = v;
        rgba[2] = 0.5f;
        rgba[3] = 1.0f;
    }
};

void BlurInterpreterOnly(benchmark::State& state) {
    hlsl::CompiledShader compiled;
    std::string errors;
    if (!hlsl::compile(blurSource(), "main", "ps_3_0", compiled, errors)) {
        state.SkipWithError(errors.c_str());
        return;
    }
    auto program = hlsl::Program::load(compiled.code.data(), compiled.code.size());
    // Four floats per register, all zero until a constant is packed into its place.
    std::vector<float> regs(hlsl::kMaxFloatConstants * 4, 0.0f);
    auto w = blurWeights();
    for (const auto& c : compiled.constants) {
        std::vector<float> packed;
        // Counts the registers packed. A constant with none of the three names leaves it at 0, and
        // the copy below then does nothing.
        unsigned n = 0;
        if (c.name == "weights") n = hlsl::packConstant(c, w.data(), static_cast<unsigned>(w.size()), packed);
        if (c.name == "size") {
            float s = kKernel * kKernel;
            n = hlsl::packConstant(c, &s, 1, packed);
        }
        if (c.name == "tex_scale") {
            const float s[2] = {1.0f / kSize, 1.0f / kSize};
            n = hlsl::packConstant(c, s, 2, packed);
        }
        std::copy(packed.begin(), packed.begin() + n * 4, regs.begin() + c.registerIndex * 4);
    }
    hlsl::Executor ex(program);
    ex.setConstants(regs.data(), hlsl::kMaxFloatConstants);
    ConstantSampler sampler;
    hlsl::PixelInput in;
    // White, like the diffuse colour of the device bench's quad.
    for (auto& c : in.color[0]) c = 1.0f;
    float out[4];
    for (auto _ : state) {
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x) {
                // Pixel centres, the same coordinates the device's quad yields: x = 0 gives 0.5 /
                // 512.
                in.texcoord[0][0] = (static_cast<float>(x) + 0.5f) / kSize;
                in.texcoord[0][1] = (static_cast<float>(y) + 0.5f) / kSize;
                ex.run(in, sampler, out);
            }
        benchmark::DoNotOptimize(out);
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(kSize * kSize) * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BlurInterpreterOnly)->Unit(benchmark::kMillisecond);

}  // namespace

// Keeps the time per run and prints the comparison after the table.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Averages and other aggregates are skipped, as are runs without iterations. The time
            // comes in the run's own unit: 12,000 us / 1e6 * 1e3 = 12 ms. When a benchmark is
            // repeated, the last run's time stays.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
        }
    }
    std::map<std::string, double> times;  // milliseconds
};

int main(int argc, char** argv) {
    // Has to come before Initialize, which takes the library's own flags out of argv.
    bench::DefaultMinTime(argc, argv);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Stays at -1 when a filter left the benchmark out; the comparison is then not printed.
    double device = -1, plain = -1;
    for (const auto& [name, ms] : reporter.times) {
        // The "/1" picks the single-thread run, since the plain kernel it is compared with uses
        // one thread too.
        if (name.rfind("BlurThroughDevice/1", 0) == 0) device = ms;
        if (name.rfind("BlurPlainKernel", 0) == 0) plain = ms;
    }
    if (device > 0 && plain > 0) {
        std::printf("\n13 x 13 blur over %u x %u, one thread (goal: the device within 3x the plain C++ kernel)\n", kSize, kSize);
        std::printf("  plain C++ kernel: %8.3f ms\n  device:           %8.3f ms   ratio %.2f   %s\n", plain, device,
                    device / plain, device / plain <= 3.0 ? "met" : "MISSED");
    }
    return 0;
}
