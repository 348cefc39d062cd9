// One frame of a recycling list flinging through 10,000 items on one core: the list's update
// (the fling step and the cells recycled past the edges, each refilled) and its draw
// submission (no device, so nothing is rasterised). The list is 800 high with 40-high cells,
// so 21 cells show 10,000 items; a new drag starts a fling whenever the last one stopped.
// Goal: under 1 ms per frame.
#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/widgetfactory.h"
#include "src/game/ui/tableinfinitewidget.h"

#include <win32/time.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

class Cell : public mwk::gui::CWidget {
public:
    Cell() { SetSize(300, 40); }
};

constexpr double kGoalMicroseconds = 1000.0;

void TableFlingFrame(benchmark::State& state) {
    compat::ManualClock clock;
    mwk::core::CTimeSystem::Instance()->Update();
    mwk::gui::CWidgetFactory::Instance()->Register(
            mwk::gui::CFixedString88("bench_cell"),
            mwk::gui::CWidgetFactory::Creator([]() -> mwk::gui::CWidget* { return new Cell(); }));
    const std::string xml =
            "<?xml version=\"1.0\"?>\n<table_infinite_widget width=\"300\" height=\"800\" cell_widget=\"bench_cell\"/>";
    mwk::core::CSettingsGroupPtr doc = mwk::core::CSettingsGroup::Create();
    doc->LoadXmlFromMemory(xml.data(), static_cast<std::uint32_t>(xml.size()));
    mwk::misc::CRefHandle<game::CTableInfiniteWidget> table(new game::CTableInfiniteWidget());
    table->Load(doc->GetFirstChild(), mwk::core::CSettingsGroupPtr());
    std::uint64_t filled = 0;
    table->SetFillCallback([&](mwk::gui::CWidget* cell, std::int32_t i) {
        cell->SetColor(mwk::misc::CColor(static_cast<std::int16_t>(i & 0xFF), 0, 0, 255));
        ++filled;
    });
    table->SetItemCount(10000, 5000, false);
    mwk::graphics::CRenderer renderer;
    bool down = true;
    for (auto _ : state) {
        if (table->GetScroll().velocity <= 0) {
            // A fast swipe the other way from the end the list has reached.
            down = table->GetOffset() > -200000.0f;
            const int to = down ? -600 : 600;
            table->OnDrag({10, 700}, 0, 1, 0);
            clock.advanceMs(16);
            mwk::core::CTimeSystem::Instance()->Update();
            table->OnDrag({10, 700 + to / 2}, 0, 2, 0);
            clock.advanceMs(16);
            mwk::core::CTimeSystem::Instance()->Update();
            table->OnDrag({10, 700 + to}, 0, 2, 0);
            table->OnDrag({10, 700 + to}, 0, 3, 0);
        }
        clock.advanceMs(33);
        mwk::core::CTimeSystem::Instance()->Update();
        table->UpdateTree();
        table->RenderWidget(renderer);
    }
    if (filled == 0) state.SkipWithError("the list filled no cell");
    state.counters["cells_filled_per_frame"] =
            benchmark::Counter(static_cast<double>(filled), benchmark::Counter::kAvgIterations);
}
BENCHMARK(TableFlingFrame)->Unit(benchmark::kMicrosecond);

// Prints the goal and whether this run met it.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double us = run.GetAdjustedRealTime();
            std::printf("goal: a frame under %.0f us: %.1f us, %s\n", kGoalMicroseconds, us,
                        us < kGoalMicroseconds ? "met" : "NOT met");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
