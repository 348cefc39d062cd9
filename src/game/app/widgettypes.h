// The game's widget types: the 27 type names that the game's GUI templates use, added to
// the toolkit's widget type registry (engine/gui/widgetfactory.h) in a fixed order. The
// application calls RegisterGameWidgetTypes once while it starts, after the toolkit's own
// types. Types whose classes belong to parts of the game not built yet (level play, world
// map, live features) make a plain game widget until they land. Main thread only.
#pragma once

#include <array>

namespace game {

// The names in registration order.
extern const std::array<const char*, 27> kGameWidgetTypeNames;

// Registers every name; a name the registry already knows keeps its first creator. Answers
// how many were newly registered.
int RegisterGameWidgetTypes();

}  // namespace game
