// Script commands: what blocks run. A command is made from a command record of the script
// image by the command registry, updated once per frame by its owner (a block or a group
// command) until it reports finished, and then deleted by that owner. Group commands run
// their children side by side (parallel) or one after another (sequence); the built-in
// named commands hide and show objects, wait, play sounds, play animations and stop
// videos. Waiting counts the root timer group's delta, so pausing a level's own timer group
// does not hold commands up. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "qe/sceneobject.h"

#include <cstdint>
#include <list>
#include <memory>

namespace qe {
class CScene;
class CSceneView;
}  // namespace qe

namespace qe::scripts {

class CCommandBase {
public:
    CCommandBase(CScene* scene, CSceneView* view) : m_Scene(scene), m_View(view) {}
    virtual ~CCommandBase() = default;
    CCommandBase(const CCommandBase&) = delete;
    CCommandBase& operator=(const CCommandBase&) = delete;

    // Once per frame while not finished.
    virtual void Update() = 0;
    bool IsFinished() const { return m_Finished; }

    // "[scene id/][group id.]object id": an object of this command's scene, of another scene
    // of the same level, or a direct child of a group; null when any part is missing.
    CSceneObject* ResolveObject(const char* path) const;

    CScene* GetScene() const { return m_Scene; }
    CSceneView* GetView() const { return m_View; }

protected:
    // This frame's delta of the root timer group, in ms (never negative).
    static std::int32_t FrameDelta();

    bool m_Finished = false;
    CScene* m_Scene = nullptr;
    CSceneView* m_View = nullptr;  // passed on to children; unused by the built-in commands
};

// Runs every child at once; finished when all children are.
class CParallelCommand : public CCommandBase {
public:
    CParallelCommand(const unsigned char* record, CScene* scene, CSceneView* view);
    void Update() override;

private:
    std::list<std::unique_ptr<CCommandBase>> m_Children;
};

// Runs the children one after another; a child that cannot be made counts as finished.
class CSequenceCommand : public CCommandBase {
public:
    CSequenceCommand(const unsigned char* record, CScene* scene, CSceneView* view);
    void Update() override;

private:
    // Makes children from the next record on until one keeps running or none is left.
    void StartNext();

    const unsigned char* m_Next = nullptr;
    std::uint32_t m_Left = 0;
    std::unique_ptr<CCommandBase> m_Running;
};

// "hide" (path[, ms]) and "show" (path[, ms]): fade out or in over the duration; without
// one (or with 0 or less) at once. A target deleted while fading ends the command.
class CHideCommand : public CCommandBase {
public:
    CHideCommand(const unsigned char* record, CScene* scene, CSceneView* view);
    void Update() override;

private:
    std::int32_t m_Duration = 0;
    std::int32_t m_Remaining = 0;
    CSceneObjectHandle m_Target;
};

class CShowCommand : public CCommandBase {
public:
    CShowCommand(const unsigned char* record, CScene* scene, CSceneView* view);
    void Update() override;

private:
    std::int32_t m_Duration = 0;
    std::int32_t m_Remaining = 0;
    CSceneObjectHandle m_Target;
};

// "sleep" (ms): waits; a value under 0.1 (or a wrong argument count) does not wait at all.
class CSleepCommand : public CCommandBase {
public:
    CSleepCommand(const unsigned char* record, CScene* scene, CSceneView* view);
    void Update() override;

private:
    std::int32_t m_Remaining = 0;
};

// "play_sound" (id) plays and finishes; (ms, id) plays, and stops the sound with a 300 ms
// fade once that much frame time has passed (-1: finishes at once, the sound plays on).
class CPlaySoundCommand : public CCommandBase {
public:
    CPlaySoundCommand(const unsigned char* record, CScene* scene, CSceneView* view);
    void Update() override;

private:
    std::int32_t m_Remaining = -1;
    std::int32_t m_Handle = 0;
};

// "play_animation" (path[, ms]): restarts a clip, an image animation or a video and waits
// for its length (or the given duration). Any other kind of target finishes at once, and
// so does the wait when the target is deleted, so the level never stays busy on it.
class CPlayAnimationCommand : public CCommandBase {
public:
    CPlayAnimationCommand(const unsigned char* record, CScene* scene, CSceneView* view);
    void Update() override;

private:
    std::int32_t m_Remaining = -1;
    CSceneObjectHandle m_Target;
};

// "stop_video" (id): stops the scene's video object of that id; other kinds are left alone.
class CStopVideoCommand : public CCommandBase {
public:
    CStopVideoCommand(const unsigned char* record, CScene* scene, CSceneView* view);
    void Update() override {}
};

}  // namespace qe::scripts
