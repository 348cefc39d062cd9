/*
 * Turns one shared star layout into a display of one, two or three levels by hiding the parts that
 * the level count does not need. The glow follows the current level, while the stars depend on the
 * completed count. Apart from one glow it only hides, so widgets it does not touch keep the state
 * they had.
 */
#include "src/game/level/starstable.h"

#include "src/game/ui/gamewidget.h"

#include <algorithm>
#include <string>

namespace game {

namespace {

std::string Numbered(const char* stem, int i) { return stem + std::to_string(i); }

}  // namespace

void LayOutStarsTable(mwk::gui::CBaseWidget* dialog, int levelCount, int level, int completed) {
    const int n = levelCount, c = completed;
    auto hide = [dialog](const std::string& name) { HideChildWidget(dialog, name); };
    auto show = [dialog](const std::string& name) { ShowChildWidget(dialog, name); };
    // All glows go first, so a single one is lit for 1 to 3 levels and none for another count.
    for (const char* fx : {"level2_star_fx_1", "level2_star_fx_2", "star_fx_1", "star_fx_2", "star_fx_3"}) hide(fx);
    if (n == 1)
        show("star_fx_2");
    else if (n == 2)
        show(level == 1 ? "level2_star_fx_1" : "level2_star_fx_2");
    else if (n == 3)
        show(level == 1 ? "star_fx_1" : level == 2 ? "star_fx_2" : "star_fx_3");

    auto hideLevel2 = [&] {
        for (int i = 1; i <= 2; ++i)
            for (const char* stem : {"level2_star_", "level2_star_lock_", "level2_star_pointer_", "level2_star_current_"})
                hide(Numbered(stem, i));
    };
    auto hideStar = [&](int i) {
        for (const char* stem : {"star_", "star_lock_", "star_pointer_", "star_current_"}) hide(Numbered(stem, i));
    };
    // A single level uses the middle star of the three-star row.
    if (n == 1) {
        hideLevel2();
        hideStar(1);
        hideStar(3);
        if (c == 0) hide("star_2");
    } else if (n == 2) {
        for (int i = 1; i <= 3; ++i) hideStar(i);
        if (c == 0)
            for (const char* name : {"level2_star_1", "level2_star_2", "level2_star_pointer_2", "level2_star_current_2"})
                hide(name);
    } else if (n == 3) {
        hideLevel2();
        for (int i = 1; i <= 3; ++i) {
            hide(Numbered("star_pointer_", i));
            hide(Numbered("star_current_", i));
        }
        // With one level completed this hides star_2 and star_3.
        for (int i = c + 1; i <= std::min(n, 3); ++i) hide(Numbered("star_", i));
    }
}

}  // namespace game
