// The part of the level's scene a player works on, and the part the screen shows. The scene
// reaches past the field to fill wide screens, so distances on the field are taken on the play
// field, not on the scene's width. Main thread only.
#pragma once

namespace qe {
class CScene;
}

namespace game {

// An x span of the level's scene, in scene units.
struct FieldSpan {
    float left = 0.0f, right = 0.0f;
    float Middle() const { return (left + right) * 0.5f; }
    float Width() const { return right - left; }
};

// The scene's work area (the whole scene when that names no width); empty for null.
FieldSpan PlayField(const qe::CScene* scene);
// What the running level shows of the scene across the screen (past the scene's edges on a
// screen wider than the scene); the play field while no level view of that scene is fitted.
FieldSpan ShownField(const qe::CScene* scene);

}  // namespace game
