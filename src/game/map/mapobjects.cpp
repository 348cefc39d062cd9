/*
 * Maps each map object's class key to a function that makes it, so that registration needs only
 * this list and not the classes themselves.
 */
#include "src/game/map/mapobjects.h"

#include "src/game/map/mapavatarobject.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapobject.h"

#include <new>

namespace game {

namespace {

template <class T>
qe::ObjectTypeRegistry::Creator Make() {
    // A failed allocation gives null here, not an exception, so the caller must test the result.
    return [](qe::CScene* scene) -> qe::CSceneObject* { return new (std::nothrow) T(scene); };
}

}  // namespace

SceneObjectCreators MapSceneObjectCreators() {
    return {{"map_house_class", Make<CMapHouseObject>()},
            {"map_mission_class", Make<CMapMissionObject>()},
            {"map_stone_class", Make<CMapStoneObject>()},
            {"map_avatar_class", Make<CMapAvatarObject>()},
            {"map_cloud_class", Make<CMapCloudObject>()}};
}

}  // namespace game
