// The game's scene-object classes by class key: a scene creates each object whose record
// names one of these keys through the game's creator. Main thread only.
#pragma once

#include "qe/objecttyperegistry.h"

#include <map>
#include <string>
#include <vector>

namespace game {

using SceneObjectCreators = std::map<std::string, qe::ObjectTypeRegistry::Creator>;

// The game's 33 class keys, in registration order.
const std::vector<std::string>& SceneObjectTypeKeys();

// Registers every game key with its creator, in the order of SceneObjectTypeKeys; again
// replaces the same creators. The world map's classes live above level play: their
// creators come in `upper` (a key missing there is left as it is).
void RegisterSceneObjectTypes(const SceneObjectCreators& upper);

}  // namespace game
