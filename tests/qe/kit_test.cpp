// The kit itself: the manual clock drives the process-wide time system, boxes are recorded
// without a window, and the render probe sees what goes through the real renderer.
#include "qe_test_kit.h"

#include <win32/dialogs.h>

TEST(QeKit, TickMovesTheProcessTimeSystemByExactlyTheGivenTime) {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    qe_test::Tick(0);
    std::int32_t before = time->GetTime();
    qe_test::Tick(40);
    EXPECT_EQ(time->GetTime() - before, 40);
    EXPECT_EQ(time->GetLastDelta(), 40);
}

TEST(QeKit, BoxesAreRecordedAndCleared) {
    qe_test::ClearBoxes();
    MessageBoxW(nullptr, L"Command is not registered: 'x'", L"Error", MB_OK);
    ASSERT_EQ(qe_test::Boxes().size(), 1u);
    EXPECT_EQ(qe_test::Boxes()[0], (qe_test::Box{"Error", "Command is not registered: 'x'"}));
    qe_test::ClearBoxes();
    EXPECT_TRUE(qe_test::Boxes().empty());
}

TEST(QeKit, RenderProbeRecordsDrawsAndFramesOfTheRealRenderer) {
    qe_test::RenderProbe probe;
    ASSERT_TRUE(probe.started());
    mwk::graphics::CRenderer& r = probe.renderer();
    ASSERT_TRUE(r.BeginFrame());
    probe.Calls();
    r.PushColor();
    r.SetColor(mwk::misc::CColor(255, 255, 255, 255));
    r.FillQuad({8, 8}, {24, 8}, {24, 24}, {8, 24}, mwk::misc::CColor(0, 0, 255, 255));
    r.PopColor();
    compat::d3d9::testing::Image frame = probe.Frame();
    EXPECT_EQ(probe.Draws().size(), 1u);
    ASSERT_EQ(frame.width, 64u);
    EXPECT_EQ(frame.at(16, 16) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(frame.at(30, 30) & 0xFFFFFFu, 0u);
}
