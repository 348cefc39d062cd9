// One frame of ten particle systems of 512 live particles each, with 32 x 32 sprites,
// updated and drawn through the CPU device at 1024 x 768, with one and two raster threads.
// Goal: under 8 ms per frame on two threads; the times against the goal are printed.
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/misc/anim/particlesystem.h"

#include <benchmark/benchmark.h>

#include <d3d9/hooks.h>

#include "min_time.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace mwk::graphics;

namespace {

constexpr std::uint32_t kWidth = 1024, kHeight = 768;
constexpr int kSystems = 10;

// Stands in for the program window: the handle is a fixed non-null number with no window created
// for it here, and both the client size and the stored size are the frame size.
class App : public IRendererApplication {
public:
    HWND GetWindowHandle() override { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7171)); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = kWidth;
        h = kHeight;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return kWidth; }
    std::uint32_t GetStoredHeight() override { return kHeight; }
};

// One 32 x 32 soft dot, handed out for every image id.
class Sprite : public CBuiltinGraphicsServices {
public:
    Sprite() {
        std::vector<std::uint32_t> px(32 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // The squared distance from pixel (16, 16) sets the alpha, which falls to 0 at the
                // rim of the dot. The centre gets 255, pixel (24, 16) has d = 64 and gets 191, and
                // from d = 255 outward the pixel is clear. The colour stays the same in clear
                // pixels too, so filtering at the rim does not pull in another colour.
                const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
                const std::uint32_t a = d < 256 ? static_cast<std::uint32_t>(255 - d) : 0;
                px[static_cast<std::size_t>(y * 32 + x)] = a << 24 | 0xFFC080u;
            }
        surface = std::make_unique<CSurface>(32, 32, 0, 1);
        surface->SetPixelData(true, px.data(), px.size() * 4);
        texture = std::make_unique<CTexture>(surface.get());
    }
    // The pointer stays owned by this object, so the Sprite has to outlive whatever draws with it.
    CTexture* GetImage(const mwk::core::CFixedString<char, 88>&) override { return texture.get(); }
    std::unique_ptr<CSurface> surface;
    std::unique_ptr<CTexture> texture;
};

struct Scene {
    App app;
    Sprite sprite;
    std::unique_ptr<CRenderer> renderer;
    std::vector<std::unique_ptr<CParticleSystem>> systems;

    Scene() {
        // The size provider and the factory services are in place before the renderer is created
        // and its screen mode is set.
        compat::d3d9::SetClientSizeProvider([](HWND, UINT* w, UINT* h) {
            *w = kWidth;
            *h = kHeight;
            return true;
        });
        SetGraphicsFactoryServices(&sprite);
        renderer = std::make_unique<CRenderer>();
        renderer->SetApplication(&app);
        renderer->SetSourceSize(kWidth, kHeight);
        renderer->SetScreenMode(true, true, kWidth, kHeight);
        for (int i = 0; i < kSystems; ++i) {
            CParticleDesc d;
            // Spaces the emitters 90 pixels apart, from x = 100 for the first to x = 910 for the
            // tenth, so they lie inside the 1024 pixel width.
            d.posX = 100.0f + 90.0f * static_cast<float>(i);
            d.posY = 384.0f;
            d.spread = 6.28f;
            d.speedMax = 120.0f;
            d.speedMin = 40.0f;
            d.gravityMax = d.gravityMin = 30.0f;
            d.lifeMax = d.lifeMin = 60000.0f;
            d.maxParticles = kMaxParticles;
            d.emission = static_cast<float>(kMaxParticles);
            d.flags = CParticleDesc::kBurst;
            d.emitterW = d.emitterH = 40.0f;
            // Sets the first three entries of both tables to 1; the next line then raises the
            // middle spin entry to 3, so the order of the two matters.
            for (float* five : {d.size, d.spin}) five[0] = five[1] = five[2] = 1.0f;
            d.spin[1] = 3.0f;
            d.texture = "dot";
            auto system = std::make_unique<CParticleSystem>(nullptr);
            system->LoadDescription(d);
            system->Emit(0);
            systems.push_back(std::move(system));
        }
    }
    ~Scene() {
        // Teardown runs from user to provider: systems, device resources, renderer, and then the
        // two global hooks. The services pointer is cleared here because sprite is a member and
        // dies right after this body.
        systems.clear();
        renderer->ReleaseDeviceResources(false);
        renderer.reset();
        SetGraphicsFactoryServices(nullptr);
        compat::d3d9::SetClientSizeProvider(nullptr);
    }
    // One timed pass: each system is advanced by a fixed step of 16 and drawn at once, so the work
    // does not depend on how fast the machine is. Present belongs to the measured time.
    void Frame() {
        renderer->BeginFrame();
        for (auto& system : systems) {
            system->UpdateParticles(16);
            system->Render(*renderer);
        }
        renderer->GetBackend()->Present();
    }
};

void TenSystemsOf512(benchmark::State& state) {
    compat::d3d9::SetRasterThreads(static_cast<unsigned>(state.range(0)));
    Scene scene;
    int live = 0;
    for (auto& system : scene.systems) live += system->GetCount();
    // Guards the meaning of the result: ten systems must hold kMaxParticles each, 5120 in total at
    // 512. After SkipWithError the loop below runs no passes, and the run is reported as an error.
    if (live != kSystems * kMaxParticles) state.SkipWithError("the systems did not fill up");
    for (auto _ : state) scene.Frame();
    // The thread count is a global setting that outlives the scene, so it is reset for whatever
    // runs next.
    compat::d3d9::SetRasterThreads(0);
}
BENCHMARK(TenSystemsOf512)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Keeps plain runs and drops aggregates such as mean or median. The adjusted time is
            // per iteration in the run's own unit, so dividing by the unit's multiplier gives
            // seconds: 5.2 in a millisecond run becomes 0.0052 s and then 5.2 ms. A repeated name
            // overwrites the earlier value.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
        }
    }
    std::map<std::string, double> times;  // milliseconds
};

}  // namespace

int main(int argc, char** argv) {
    bench::DefaultMinTime(argc, argv);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nTen particle systems of 512 sprites (goal: under 8 ms per frame on two threads)\n");
    for (const auto& [run, ms] : reporter.times) {
        // Matches by prefix because the full benchmark name carries further parts after the
        // argument, such as "/real_time".
        if (run.rfind("TenSystemsOf512/2", 0) == 0)
            std::printf("  %-30s %8.3f ms on two threads   %s\n", "TenSystemsOf512", ms, ms < 8.0 ? "met" : "MISSED");
    }
    return 0;
}
