// Where the shown tutorial tip's finger or arrow points, in GUI coordinates, as a player reads
// it: the finger's tip is its picture's lower left corner; the arrow points down and to the
// left of its picture, a length and a half past it, mirrored when the picture is flipped.
// False when no tip is shown or it shows no pointer.
//
//   mwk::misc::CPoint2f target;
//   if (tip_test::TipPointsAt(target)) level_test::HoldPressAt(world, target, 150);
#pragma once

#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"

#include "engine/gui/basewidget.h"

#include "screen_reading.h"

#include <string_view>

namespace tip_test {

// Shown as the checks read it: neither it nor a widget it lies in hidden, disabled or on its way out.
inline bool IsShown(const mwk::gui::CBaseWidget* widget) { return screen_reading::Usable(widget); }

inline bool TipPointsAt(mwk::misc::CPoint2f& target) {
    game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
    if (!tutorial || !tutorial->GetShownTip()) return false;
    auto* view = dynamic_cast<mwk::gui::CBaseWidget*>(tutorial->GetShownTip()->GetTipView());
    if (!IsShown(view)) return false;
    if (mwk::gui::CBaseWidget* finger = view->FindChild(std::string_view("finger"), true).Get(); IsShown(finger)) {
        finger->GetAbsolutePos(target, true);
        target.Y += finger->GetActualSize().height;
        return true;
    }
    mwk::gui::CBaseWidget* arrow = view->FindChild(std::string_view("arrow"), true).Get();
    if (!IsShown(arrow)) return false;
    arrow->GetAbsolutePos(target, true);
    const auto& size = arrow->GetActualSize();
    const bool flipX = arrow->GetTransform().m[0] < 0, flipY = arrow->GetTransform().m[4] < 0;
    target.X += flipX ? size.width / 2 : -size.width / 2;
    target.Y += flipY ? -1.5f * size.height : 1.5f * size.height;
    return true;
}

}  // namespace tip_test
