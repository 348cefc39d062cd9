// A person's click in the running game, through the window messages that the GUI root takes
// from the window: the pointer comes onto the widget's middle (or a point of the GUI, a place on
// the field say) over a few frames and rests, the left button is held for `holdMs` of game time
// (a frame every 16 ms, the hand never quite still), then let go, and one more frame runs.
// Whatever refreshes by time runs while the button is down, as it does under a person's hand;
// `whileHeld`, when given, runs once after the first frame held (a server reply arriving, say).
// The messages carry no time of their own, so the tap gesture (at most 100 ms from its message
// times) still takes the press as a tap. The level and map tests press as a person through these
// helpers (the map tests have this folder on their include path).
//
//   ASSERT_TRUE(level_test::HoldPress(world, button, 200));
//   ASSERT_TRUE(level_test::HoldPressAt(world, view.GetViewTransform().SceneToView(well), 150));
#pragma once

#include "level_fixture.h"

#include "engine/gui/guiroot.h"

#include <cmath>
#include <cstdint>
#include <functional>

namespace level_test {

// The window point that the GUI root maps to the GUI point `p`.
inline LPARAM WindowPoint(mwk::gui::CGuiRoot& gui, mwk::misc::CPoint2f p) {
    const mwk::gui::CPoint2i origin = gui.ScreenToGui({0, 0}), far = gui.ScreenToGui({1000, 1000});
    const float sx = static_cast<float>(far.x - origin.x) / 1000.0f;
    const float sy = static_cast<float>(far.y - origin.y) / 1000.0f;
    const auto x = static_cast<std::uint32_t>(std::lround((p.X - static_cast<float>(origin.x)) / sx));
    const auto y = static_cast<std::uint32_t>(std::lround((p.Y - static_cast<float>(origin.y)) / sy));
    return static_cast<LPARAM>((y << 16) | (x & 0xFFFFu));
}

// The same press on the GUI point `to` (a place on the field, say); false, sending nothing,
// with no GUI root or a GUI that maps no area.
inline bool HoldPressAt(LevelWorld& world, mwk::misc::CPoint2f to, int holdMs,
                        const std::function<void()>& whileHeld = {}) {
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    if (!gui) return false;
    const mwk::gui::CPoint2i origin = gui->ScreenToGui({0, 0}), far = gui->ScreenToGui({1000, 1000});
    if (far.x == origin.x || far.y == origin.y) return false;
    auto send = [&](UINT message, WPARAM keys, mwk::misc::CPoint2f p) {
        gui->OnWindowMessage(nullptr, message, keys, WindowPoint(*gui, p));
    };
    // In from below left, then a rest on the target.
    for (int step = 5; step >= 1; --step) {
        send(WM_MOUSEMOVE, 0, {to.X - 12.0f * static_cast<float>(step), to.Y + 6.0f * static_cast<float>(step)});
        world.Frame();
    }
    send(WM_MOUSEMOVE, 0, to);
    world.Frames(2);
    WaitUntilStanding(world);
    send(WM_LBUTTONDOWN, MK_LBUTTON, to);
    for (int held = 0; held < holdMs; held += 16) {
        world.Frame();
        if (held == 0 && whileHeld) whileHeld();
        send(WM_MOUSEMOVE, MK_LBUTTON, {to.X + static_cast<float>((held / 16) % 2), to.Y});
    }
    send(WM_LBUTTONUP, 0, to);
    world.Frame();
    return true;
}

// A press on the widget's middle; false, sending nothing, for a null widget, no GUI root or a
// GUI that maps no area.
inline bool HoldPress(LevelWorld& world, const mwk::gui::CBaseWidget* widget, int holdMs,
                      const std::function<void()>& whileHeld = {}) {
    if (!widget) return false;
    mwk::misc::CPoint2f at;
    widget->GetAbsolutePos(at, true);
    const auto& size = widget->GetActualSize();
    return HoldPressAt(world, {at.X + size.width / 2, at.Y + size.height / 2}, holdMs, whileHeld);
}

}  // namespace level_test
