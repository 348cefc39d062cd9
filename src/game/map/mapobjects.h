// The world map's scene-object classes, registered by class key with the level's. They are
// the engine's group object under the game's own names until the world map fills them in.
// Main thread only.
#pragma once

#include "src/game/level/sceneobjecttypes.h"

#include "qe/groupobject.h"

#define GAME_MAP_OBJECT(Name)                                                     \
    class Name : public qe::CGroupObject {                                        \
    public:                                                                       \
        explicit Name(qe::CScene* scene) : qe::CGroupObject(scene) {}             \
        qe::CSceneObject* Clone() const override { return new Name(*this); }     \
    };

namespace game {

GAME_MAP_OBJECT(CMapHouseObject)
GAME_MAP_OBJECT(CMapMissionObject)
GAME_MAP_OBJECT(CMapStoneObject)
GAME_MAP_OBJECT(CMapAvatarObject)
GAME_MAP_OBJECT(CMapCloudObject)

// The creators of the five map class keys, for RegisterSceneObjectTypes.
SceneObjectCreators MapSceneObjectCreators();

}  // namespace game

#undef GAME_MAP_OBJECT
