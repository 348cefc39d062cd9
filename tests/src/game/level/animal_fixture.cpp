/*
 * Brings a level up in a running world, steps it frame by frame and reads the drawn picture back.
 * Open() starts the world, loads the packages, then builds and activates the view; Frames(),
 * Draw() and SceneToPixel() use that view unchecked, so they need an Open() that succeeded. Draw()
 * also stores the renderer's source size, which SceneToPixel() needs for its scaling.
 */
#include "animal_fixture.h"

#include "engine/core/timesystem.h"
#include "src/game/live/tutorialmanager.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"

namespace level_test {

void AnimalFieldTest::TearDown() {
    // The view goes before the packages it was opened with, and both go while the world still
    // runs.
    view.reset();
    packages.reset();
    world.Stop();
}

bool AnimalFieldTest::Open(int mission, int level) {
    if (!world.Start()) {
        ADD_FAILURE() << world.Error();
        return false;
    }
    // The field's tips are behind the player; a test that wants one puts it back.
    if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting())
        for (const char* name : {"chicken", "pig", "grass_feeding", "pets_hungry", "user_take_ring"})
            tutorial->GetStep(name)->SetDone(true);
    game::CLevelView::LoadLevelPackages({"bear", "bee", "cat", "chicken", "cow", "game_level", "pig"}, packages);
    view = std::make_unique<game::CLevelView>(&window, mission, level);
    view->Activate();
    scene = view->GetScene();
    if (!scene) {
        ADD_FAILURE() << "the sample level has no scene";
        return false;
    }
    Frames(2);
    return true;
}

void AnimalFieldTest::Frames(int count, int ms) {
    for (int i = 0; i < count; ++i) {
        // The clock moves first, so the view's update sees the new time.
        world.Frame(ms);
        view->Update();
    }
}

bool AnimalFieldTest::FramesUntil(const std::function<bool()>& done, int limit, int ms) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return true;
        Frames(1, ms);
    }
    // The last allowed frame may have brought it about, so `done` is asked once more.
    return done();
}

int AnimalFieldTest::Now() const {
    mwk::core::CTimeSystem::CTimerGroup* timer = view ? view->GetLevelTimer() : nullptr;
    return timer ? static_cast<int>(timer->m_Time) : 0;
}

compat::d3d9::testing::Image AnimalFieldTest::Draw() {
    auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
    if (!app) return {};
    mwk::graphics::CRenderer& renderer = app->GetRenderer();
    sourceWidth = static_cast<float>(renderer.GetSourceWidth());
    sourceHeight = static_cast<float>(renderer.GetSourceHeight());
    view->FitToWindow({static_cast<std::int32_t>(renderer.GetSourceWidth()),
                       static_cast<std::int32_t>(renderer.GetSourceHeight())});
    EXPECT_TRUE(renderer.BeginFrame());
    renderer.Clear(mwk::misc::CColor(0, 0, 0, 255));
    view->Render(renderer);
    renderer.Flush();
    renderer.GetBackend()->Present();
    return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
}

mwk::misc::CPoint2f AnimalFieldTest::SceneToPixel(const mwk::misc::CPoint2f& point,
                                           const compat::d3d9::testing::Image& image) const {
    const mwk::misc::CPoint2f v = view->GetViewTransform().SceneToView(point);
    // Before the first Draw() both sizes are 0, and the point stays in view units instead of being
    // divided by zero.
    if (sourceWidth <= 0 || sourceHeight <= 0) return v;
    // With a source width of 2048 and an image 1024 wide, view X 600 becomes pixel 300.
    return {v.X * static_cast<float>(image.width) / sourceWidth, v.Y * static_cast<float>(image.height) / sourceHeight};
}

}  // namespace level_test
