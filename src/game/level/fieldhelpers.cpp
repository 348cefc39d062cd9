/*
 * Connects field objects with the window over the level and wraps small changes of flags, arrows
 * and tips. The window lookups build on LevelGameWindow, which gives null without a running level,
 * and the helpers pass such a null on or do nothing. Nothing is kept between calls; the level, its
 * windows and the action host are looked up anew each time.
 */
#include "src/game/live/tipviews.h"
#include "src/game/level/fieldhelpers.h"

#include "src/game/level/car.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/log.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <vector>

namespace game {

namespace {

// The arrow stays for this long, then fades out over as long again.
constexpr std::uint32_t kArrowHoldMs = 2000, kArrowFadeMs = 2000;

}  // namespace

mwk::gui::CBaseWidget* AsWidget(ILevelWindow* window) { return dynamic_cast<mwk::gui::CBaseWidget*>(window); }

CWindow* LevelGameWindow() {
    const CLevelView* view = CLevelView::GetCurrent();
    return view && view->GetGameWindow() ? view->GetGameWindow()->GetWindow() : nullptr;
}

CWindow* LevelTipParent() {
    CWindow* window = LevelGameWindow();
    if (!window) return nullptr;
    // Another tip's window may stand there: the next tip takes its place, as tips do.
    mwk::core::CAppWindowRef child = window->GetChildWindow();
    // The test before the question mark is the whole "no child, or the child is a tip", so a free
    // level window and one with a tip both answer the window.
    return !child || dynamic_cast<CTipWindow*>(child.Get()) ? window : nullptr;
}

mwk::gui::CBaseWidget* LevelWindowWidget() {
    return LevelGameWindow();
}

CUpgradeWidget* FindUpgradeWidget(mwk::gui::CBaseWidget* window, const char* name) {
    if (!window) return nullptr;
    // The cast turns a missing child and one of another class into the same null, so both are
    // logged alike.
    auto* widget = dynamic_cast<CUpgradeWidget*>(window->FindChild(std::string_view(name), true).Get());
    if (!widget) mwk::core::CLog::Instance()->LogMessage("game", 3, "level window: no upgrade button '%s'", name);
    return widget;
}

void DiscardSceneObject(qe::CScene* scene, qe::CSceneObject* object) {
    if (!scene || !object) return;
    const std::vector<qe::CSceneObject*>& live = scene->GetLiveObjects();
    // Looked up before RemoveObject, which may change the list. The search compares pointers and
    // reads nothing from the object.
    const bool isLive = std::find(live.begin(), live.end(), object) != live.end();
    scene->RemoveObject(object);
    if (!isLive) delete object;
}

void SetHidden(qe::CSceneObject* object, bool hidden) {
    if (!object) return;
    const std::uint16_t flags = object->GetFlags();
    // The other flags stay as they are. The bit operations yield an int, hence the casts back to
    // 16 bits.
    object->SetFlags(hidden ? static_cast<std::uint16_t>(flags | qe::CSceneObject::FlagHidden)
                            : static_cast<std::uint16_t>(flags & ~qe::CSceneObject::FlagHidden));
}

void ShowWidget(mwk::gui::CBaseWidget* widget, bool shown) {
    if (!widget) return;
    // Both bits change together, so a hidden widget takes no press. Showing one also enables it,
    // even if it had been disabled for a reason of its own.
    constexpr std::uint32_t kBits = mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED;
    const std::uint32_t flags = widget->GetFlags();
    widget->SetFlags(shown ? flags & ~kBits : flags | kBits);
}

void FlashArrow(qe::CImageObject* arrow) {
    if (!arrow) return;
    SetHidden(arrow, false);
    // An earlier flash leaves the alpha at 0, and clearing the hidden flag alone would show
    // nothing.
    arrow->SetAlpha(1.0f);
    // The arrow is fully visible for 2000 ms and faded out at 4000 ms. Without an action host it
    // stays visible.
    if (IActionHost* host = IActionHost::GetCurrent()) {
        auto* fade = new qe::actions::CSequenceAction(
            new qe::actions::CDelayAction(kArrowHoldMs, host->GetActionTimerGroup()),
            new qe::actions::CAlphaAction(arrow, 1.0f, 0.0f, kArrowFadeMs, 0));
        host->AddAction(fade, nullptr, 0, true);
    }
}

void FlashCarArrow(CCar* car) {
    if (car) car->FlashArrow();
}

void CompleteAndHide(const CTutorialTip::Handle& tip) {
    if (!tip) return;
    // A tip without a step is still hidden.
    if (TutorialStep* step = tip->GetStep()) step->Complete();
    tip->Hide();
}

}  // namespace game
