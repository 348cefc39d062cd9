// What the objects that start a level (houses, well, depot, car, airplane) share with the level
// controller: they report their landing, which unlocks the HUD once all have landed. Main
// thread only.
#pragma once

namespace qe {
class CSceneObject;
}

namespace game {

class ILevelWindow;

// The current level controller counts one more starting object shown; nothing without one.
void ReportStartingObjectShown();
// An object that is in place at once: drawn by its depth (100 + its y, as landed level objects
// are), then counted as shown.
void PlaceStartingObject(qe::CSceneObject* object);
// Starts the object's drop onto the field (animals, houses, well, depot, car, airplane);
// other objects are left alone.
void StartObjectDrop(qe::CSceneObject* object);

}  // namespace game
