// The level controller on the shipped sample level in a running application: mission 1,
// level 1 opened against the local game server, 600 frames of the manual clock, drawn by the
// CPU device; the clouds have moved in the read-back.
#include "level_fixture.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "qe/scene.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "level_window_fakes.h"
#include "src/game/level/levelwindow.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

namespace {

// The level window's part, as the controller calls it; nothing to show here.
using QuietWindow = level_test::NullLevelWindow;

TEST(LevelWorldPlay, TheSampleLevelRunsAndItsCloudsMoveInTheReadBack) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
    ASSERT_NE(app, nullptr);
    mwk::graphics::CRenderer& renderer = app->GetRenderer();
    {
        QuietWindow window;
        game::CLevelView view(&window, 1, 1);
        view.Activate();
        ASSERT_EQ(game::CLevelView::GetCurrent(), &view);
        ASSERT_NE(view.GetScene(), nullptr);
        view.FitToWindow({static_cast<std::int32_t>(renderer.GetSourceWidth()),
                          static_cast<std::int32_t>(renderer.GetSourceHeight())});
        auto draw = [&] {
            EXPECT_TRUE(renderer.BeginFrame());
            renderer.Clear(mwk::misc::CColor(0, 0, 0, 255));
            view.Render(renderer);
            renderer.Flush();
            renderer.GetBackend()->Present();
            return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
        };
        qe::CSceneObject* cloud = view.GetScene()->GetGroup(qe::CScene::Id("background"))
                                          ->FindChild(qe::CScene::Id("cloud_1"));
        ASSERT_NE(cloud, nullptr);
        const float x0 = cloud->GetPosition().X;
        const compat::d3d9::testing::Image before = draw();
        ASSERT_FALSE(before.pixels.empty());
        for (int i = 0; i < 600; ++i) {
            world.Frame(16);
            view.Update();
        }
        EXPECT_NE(cloud->GetPosition().X, x0) << "the clouds drift";
        const compat::d3d9::testing::Image after = draw();
        ASSERT_EQ(after.pixels.size(), before.pixels.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < after.pixels.size(); ++i) changed += after.pixels[i] != before.pixels[i];
        EXPECT_GT(changed, 1000u) << "the drift shows in the picture";
    }
    EXPECT_EQ(game::CLevelView::GetCurrent(), nullptr);
    EXPECT_EQ(game::CLevelData::GetCurrent(), nullptr);
    world.Stop();
}

}  // namespace
