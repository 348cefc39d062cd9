// One frame of a 500-widget window on one core: the tree's update, its draw submission
// (state brackets and the child walk; no device, so nothing is rasterised) and 100
// pointer moves, each sent in the hit-tested and the broadcast pass. Goal: under 2 ms.
#include "engine/graphics/renderer.h"
#include "engine/gui/widget.h"

#include <benchmark/benchmark.h>

using namespace mwk::gui;

namespace {

// 20 panels of 24 widgets under one root, with a few widgets that follow the pointer in
// the broadcast pass as pressed buttons and sliders do.
CWidgetRef MakeWindow() {
    CWidgetRef root(new CWidget("window"));
    root->SetSize(1024, 768);
    int made = 1;
    for (int p = 0; p < 20; ++p) {
        std::string panelName = "panel";
        panelName += std::to_string(p);
        CWidgetRef panel(new CWidget(panelName, p + 1));
        panel->SetPosXY(static_cast<float>(p % 5) * 200, static_cast<float>(p / 5) * 190);
        panel->SetSize(200, 190);
        root->AddChild(panel);
        ++made;
        for (int i = 0; i < 24 && made < 500; ++i, ++made) {
            const std::uint32_t mask = (i % 8 == 0) ? (IM_MOUSE_MOVE | IM_MOUSE_UP) : 0;
            std::string name = "w";
            name += std::to_string(i);
            CWidgetRef w(new CWidget(name, 0, mask));
            w->SetPosXY(static_cast<float>(i % 6) * 32, static_cast<float>(i / 6) * 46);
            w->SetSize(30, 40);
            w->SetColor(mwk::misc::CColor(255, 255, 255, 200));
            panel->AddChild(w);
        }
    }
    return root;
}

void WidgetWindowFrame(benchmark::State& state) {
    CWidgetRef window = MakeWindow();
    mwk::graphics::CRenderer renderer;
    int frame = 0;
    for (auto _ : state) {
        window->UpdateTree();
        window->RenderWidget(renderer);
        for (int m = 0; m < 100; ++m) {
            const CPoint2i p{(m * 37 + frame) % 1024, (m * 53 + frame) % 768};
            benchmark::DoNotOptimize(window->OnMouseMove(p, 0, 0));
            benchmark::DoNotOptimize(window->OnMouseMove(p, 0, 1));
        }
        ++frame;
    }
}
BENCHMARK(WidgetWindowFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
