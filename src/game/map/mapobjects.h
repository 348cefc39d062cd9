// The world map's scene-object classes by class key, for the level's registration (the
// application hands them over, so level play never includes the map). Main thread only.
#pragma once

#include "src/game/level/sceneobjecttypes.h"
#include "src/game/map/mapavatarobject.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapobject.h"

namespace game {

// The creators of "map_house_class", "map_mission_class", "map_stone_class",
// "map_avatar_class" and "map_cloud_class", for RegisterSceneObjectTypes.
SceneObjectCreators MapSceneObjectCreators();

}  // namespace game
