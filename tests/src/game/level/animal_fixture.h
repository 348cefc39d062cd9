// The shipped sample level opened by the level controller in a running application (the
// local game server, a signed-in player, the manual clock), for the field objects' tests:
// Open(mission, level), then Frames() moves the clock and runs the controller's update.
// Draw() renders the field through the CPU device and returns the read-back.
#pragma once

#include "level_fixture.h"

#include "engine/core/random.h"
#include "qe/scene.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "level_window_fakes.h"

namespace level_test {

// The level window's part, as the controller calls it; nothing to show here.
using QuietLevelWindow = NullLevelWindow;

inline bool Shown(const qe::CSceneObject* object) {
    return object && !object->HasAnyFlag(qe::CSceneObject::FlagHidden);
}

inline bool IsLive(const qe::CScene* scene, const qe::CSceneObject* object) {
    const auto& live = scene->GetLiveObjects();
    return std::find(live.begin(), live.end(), object) != live.end();
}

class AnimalFieldTest : public ::testing::Test {
protected:
    void TearDown() override;
    // False (with a failure) when the world or the level does not come up.
    bool Open(int mission = 1, int level = 1);
    void Frames(int count, int ms = 16);
    // Frames until `done`, at most `limit`; true when it came.
    bool FramesUntil(const std::function<bool()>& done, int limit = 2000, int ms = 16);
    // The level timer's time (ms).
    int Now() const;
    compat::d3d9::testing::Image Draw();
    // The pixel of the last Draw's read-back at a scene point (the view is stretched to it).
    mwk::misc::CPoint2f SceneToPixel(const mwk::misc::CPoint2f& point, const compat::d3d9::testing::Image& image) const;

    LevelWorld world;
    QuietLevelWindow window;
    // The animals' and the field's packages, loaded before the scene opens.
    game::ILevelPackageLoader::PackageList packages;
    std::unique_ptr<game::CLevelView> view;
    qe::CScene* scene = nullptr;
    float sourceWidth = 0, sourceHeight = 0;  // the view size of the last Draw
};

}  // namespace level_test
