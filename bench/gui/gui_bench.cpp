// One frame of a 500-widget window on one core: the tree's update, its draw submission
// (state brackets and the child walk; no device, so nothing is rasterised) and 100
// pointer moves, each sent in the hit-tested and the broadcast pass. Goal: under 2 ms.
// Prints the widgets the frame held beside the time, and whether the goal was met.
#include "engine/graphics/renderer.h"
#include "engine/gui/widget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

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

int CountWidgets(const CBaseWidget& widget) {
    int n = 1;
    for (const CWidgetRef& child : widget.GetChildren()) n += CountWidgets(*child);
    return n;
}

constexpr double kGoalMicroseconds = 2000.0;

void WidgetWindowFrame(benchmark::State& state) {
    CWidgetRef window = MakeWindow();
    const int widgets = CountWidgets(*window);
    if (widgets != 500) {
        state.SkipWithError(("the window holds " + std::to_string(widgets) + " widgets, not 500").c_str());
        return;
    }
    const auto start = std::chrono::steady_clock::now();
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
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["widgets"] = widgets;
    state.counters["goal_us"] = kGoalMicroseconds;
    state.SetLabel(us < kGoalMicroseconds ? "goal met" : "GOAL MISSED");
}
BENCHMARK(WidgetWindowFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
