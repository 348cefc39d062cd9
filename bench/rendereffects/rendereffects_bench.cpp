// One frame of a 1024 x 768 picture drawn through a Gaussian blur, a composite of a blur
// inside a saturation effect, an outline and a mask, on the CPU device with one and two
// raster threads. Goal: each under 8 ms on two threads; the times against the goal are printed.
#include "engine/core/settings.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/rendereffects.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"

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

class App : public IRendererApplication {
public:
    HWND GetWindowHandle() override { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x6161)); }
    bool GetClientSize(std::uint32_t& w, std::uint32_t& h) override {
        w = kWidth;
        h = kHeight;
        return true;
    }
    void ChangeScreenMode(bool, bool, std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetStoredWidth() override { return kWidth; }
    std::uint32_t GetStoredHeight() override { return kHeight; }
};

struct Scene {
    App app;
    std::unique_ptr<CRenderer> renderer;
    std::unique_ptr<CSurface> surface;
    std::unique_ptr<CTexture> picture;

    // The picture's pixels are opaque, or (with `sprites`) opaque in alternate 64 x 64
    // blocks and clear between them, as sprites on an empty layer.
    explicit Scene(bool sprites = false) {
        compat::d3d9::SetClientSizeProvider([](HWND, UINT* w, UINT* h) {
            *w = kWidth;
            *h = kHeight;
            return true;
        });
        renderer = std::make_unique<CRenderer>();
        renderer->SetApplication(&app);
        renderer->SetSourceSize(kWidth, kHeight);
        renderer->SetScreenMode(true, true, kWidth, kHeight);
        CRenderPipelineControl::SetDefaultRenderer(renderer.get());
        std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
        for (std::size_t i = 0; i < px.size(); ++i) {
            const std::size_t x = i % kWidth, y = i / kWidth;
            const bool clear = sprites && ((x >> 6) + (y >> 6)) % 2 == 0;
            px[i] = (clear ? 0u : 0xFF000000u) | static_cast<std::uint32_t>(i * 2654435761u >> 8);
        }
        surface = std::make_unique<CSurface>(kWidth, kHeight, 0, 1);
        surface->SetPixelData(true, px.data(), px.size() * 4);
        picture = std::make_unique<CTexture>(surface.get());
    }
    ~Scene() {
        picture.reset();
        surface.reset();
        CRenderPipelineControl::SetDefaultRenderer(nullptr);
        renderer->ReleaseDeviceResources(false);
        renderer.reset();
        compat::d3d9::SetClientSizeProvider(nullptr);
    }
    void Frame(CRenderPipelineControl& effect) {
        renderer->BeginFrame();
        effect.BeginRender(*renderer);
        renderer->DrawTextureAt(picture.get(), 0, 0, 0, mwk::misc::CColor(255, 255, 255, 255));
        effect.EndRender(*renderer);
        renderer->GetBackend()->Present();
    }
};

void FullScreenBlur(benchmark::State& state) {
    compat::d3d9::SetRasterThreads(static_cast<unsigned>(state.range(0)));
    Scene scene;
    CGaussianBlurEffect blur;
    for (auto _ : state) scene.Frame(blur);
    compat::d3d9::SetRasterThreads(0);
}
BENCHMARK(FullScreenBlur)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void CompositeOfBlurAndSaturation(benchmark::State& state) {
    compat::d3d9::SetRasterThreads(static_cast<unsigned>(state.range(0)));
    Scene scene;
    CCompositeEffect composite;
    auto* blur = new CGaussianBlurEffect();
    blur->SetMode(CRenderPipelineControl::ModeOnStop);
    composite.AddChild(blur);
    composite.AddChild(new CSaturationEffect());
    for (auto _ : state) scene.Frame(composite);
    compat::d3d9::SetRasterThreads(0);
}
BENCHMARK(CompositeOfBlurAndSaturation)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// An outline of radius 3 (49 taps, 29 of them weighted) around sprites that cover half the screen.
void OutlineAroundSprites(benchmark::State& state) {
    compat::d3d9::SetRasterThreads(static_cast<unsigned>(state.range(0)));
    Scene scene(true);
    COutlineEffect outline;
    const std::string xml = "<?xml version=\"1.0\"?>\n<effect radius='3' outline_mode='solid'/>";
    auto doc = mwk::core::CSettingsGroup::Create();
    if (!doc->LoadXmlFromMemory(xml.data(), static_cast<std::uint32_t>(xml.size()))) state.SkipWithError("settings");
    outline.Load(*doc->GetFirstChild());
    for (auto _ : state) scene.Frame(outline);
    compat::d3d9::SetRasterThreads(0);
}
BENCHMARK(OutlineAroundSprites)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full-screen mask whose alpha changes from pixel to pixel.
void FullScreenMask(benchmark::State& state) {
    compat::d3d9::SetRasterThreads(static_cast<unsigned>(state.range(0)));
    Scene scene;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint32_t>(((i % kWidth) ^ (i / kWidth)) & 255) << 24;
    CSurface maskSurface(kWidth, kHeight, 0, 1);
    maskSurface.SetPixelData(true, px.data(), px.size() * 4);
    CTexture maskTexture(&maskSurface);
    CRenderMaskEffect mask(&maskTexture);
    for (auto _ : state) scene.Frame(mask);
    compat::d3d9::SetRasterThreads(0);
}
BENCHMARK(FullScreenMask)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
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
    std::printf("\n1024 x 768 effects (goal: each under 8 ms on two threads)\n");
    for (const char* name : {"FullScreenBlur", "CompositeOfBlurAndSaturation", "OutlineAroundSprites", "FullScreenMask"}) {
        for (const auto& [run, ms] : reporter.times) {
            if (run.rfind(std::string(name) + "/2", 0) == 0)
                std::printf("  %-30s %8.3f ms on two threads   %s\n", name, ms, ms < 8.0 ? "met" : "MISSED");
        }
    }
    return 0;
}
