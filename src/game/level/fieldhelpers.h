// Small helpers of the field's buildings: the level window as the tips and buttons see it,
// scene-object visibility, the upgrade buttons of the level window, and the arrows that point
// at a building. Main thread only.
#pragma once

#include "engine/core/math.h"
#include "src/game/live/tutorialtip.h"

namespace mwk::gui {
class CBaseWidget;
}

namespace qe {
class CImageObject;
class CScene;
class CSceneObject;
}  // namespace qe

namespace game {

class CCar;
class ILevelWindow;
class CUpgradeWidget;
class CWindow;

// The level window as a widget; null for none.
mwk::gui::CBaseWidget* AsWidget(ILevelWindow* window);
// The game window that the running level's window lends for tips (the same window as a
// widget); null when there is none.
CWindow* LevelGameWindow();
mwk::gui::CBaseWidget* LevelWindowWidget();
// The level window for a field object's tip; null while a window other than a tip stands
// over the level (the pause menu, a dialog): a tip there would push that window aside and
// leave the level paused.
CWindow* LevelTipParent();
// The upgrade button of that name anywhere below `window`; null when missing (logged) or not
// an upgrade button.
CUpgradeWidget* FindUpgradeWidget(mwk::gui::CBaseWidget* window, const char* name);
// Takes an object that the caller added out of the scene: a live one at the scene's next
// update, one whose insert is still queued at once (the scene would not delete it).
// The object is only compared until then, so it may already be gone with its scene.
void DiscardSceneObject(qe::CScene* scene, qe::CSceneObject* object);
// Scene flag 2 set or cleared; nothing for null.
void SetHidden(qe::CSceneObject* object, bool hidden);
// Widget flags 1 and 2 cleared or set; nothing for null.
void ShowWidget(mwk::gui::CBaseWidget* widget, bool shown);
// Shows a pointing arrow that fades out again.
void FlashArrow(qe::CImageObject* arrow);
// Points at the car (the car's own arrow comes with the car).
void FlashCarArrow(CCar* car);
// Completes the tip's step and hides it; nothing for null.
void CompleteAndHide(const CTutorialTip::Handle& tip);

}  // namespace game
