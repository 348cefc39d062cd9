// The overlap check's eyes on a level world (tests/support/overlap_check.h): frames drawn by the
// application on the CPU device and read back, the GUI root's mapping between design units and
// pixels, the words of the shipped pictures, and the same layers the scripted player names (a
// building's upgrade button stands on the field, a tip's balloon is a layer of its own).
//
//   const overlap_check::Result r = overlap_check::Check(root, map_test::EyesOn(world), "1366x768");
#pragma once

#include "level_fixture.h"
#include "overlap_check.h"

#include "src/game/level/upgradewidget.h"
#include "src/game/live/tutorialtip.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/gui/guiroot.h"

#include <d3d9/testing.h>

namespace map_test {

inline overlap_check::Eyes EyesOn(level_test::LevelWorld& world) {
    overlap_check::Eyes eyes;
    level_test::LevelWorld* w = &world;
    eyes.draw = [w] {
        w->App().RenderFrame();
        auto* device = mwk::graphics::CD3D9Device::Instance();
        if (!device || !device->GetDevice()) return overlap_check::Image{};
        // The back buffer still holds the frame just presented.
        IDirect3DSurface9* target = nullptr;
        if (FAILED(device->GetDevice()->GetRenderTarget(0, &target)) || !target) return overlap_check::Image{};
        overlap_check::Image image = compat::d3d9::testing::ReadBack(target);
        target->Release();
        return image;
    };
    overlap_check::MapThroughGuiRoot(eyes, [w]() -> mwk::core::CApplication* { return &w->App(); });
    eyes.wordsOf = overlap_check::PictureWords((w->SourceDir() / "content" / "pictures.list").string());
    eyes.onField = [](const mwk::gui::CBaseWidget* widget) {
        return dynamic_cast<const game::CUpgradeWidget*>(widget) != nullptr;
    };
    eyes.ownLayer = [](const mwk::gui::CBaseWidget* widget) {
        return dynamic_cast<const game::CTutorialTipView*>(widget) != nullptr;
    };
    return eyes;
}

}  // namespace map_test
