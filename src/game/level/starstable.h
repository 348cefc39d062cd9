// The stars table that the start- and end-level dialogs share.
#pragma once

namespace mwk::gui {
class CBaseWidget;
}

namespace game {

// Lays out the part of a dialog's stars table that does not depend on the dialog: only the
// effect of the level being played shows, the rows a mission of `levelCount` levels does not
// use are hidden, and in the three-star row every pointer and current mark is hidden along
// with the stars past `completed`; with none completed, the one- and two-star rows lose
// their stars and next pointer too. The dialog then shows its own pointer, current mark and
// the stars it has just earned. Missing children are skipped.
void LayOutStarsTable(mwk::gui::CBaseWidget* dialog, int levelCount, int level, int completed);

}  // namespace game
