// The running form of one compiled level: its scenes (in record order), the packages it
// needs, a timer group of its own on which everything timed in the level runs (so that
// pausing the level pauses all of it), its script, and the default objects that failed
// lookups hand out so that callers can go on. A level keeps the compiled level it was made
// from alive, and removes its timer group when it is destroyed. Main thread only.
#pragma once

#include "engine/core/timesystem.h"
#include "engine/res/packagesholder.h"
#include "engine/res/resourcefactory.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace qe {

namespace scripts {
class CLevelScript;
}

class CAreaObject;
class CClipObject;
class CCompiledLevel;
class CGroupObject;
class CImageObject;
class CSavableState;
class CScene;
class CSceneObject;
class CSceneView;
class CVideoObject;

// One empty object of each kind, handed out by failed lookups; all null until filled.
class CDefaultObjects {
public:
    CDefaultObjects() = default;
    ~CDefaultObjects();
    CDefaultObjects(const CDefaultObjects&) = delete;
    CDefaultObjects& operator=(const CDefaultObjects&) = delete;

    // Makes one object of each kind for `scene`.
    void Fill(CScene* scene);
    CImageObject* GetImage() const { return m_Image; }
    CClipObject* GetClip() const { return m_Clip; }
    CVideoObject* GetVideo() const { return m_Video; }
    CAreaObject* GetArea() const { return m_Area; }
    CGroupObject* GetGroup() const { return m_Group; }

private:
    void Clear();

    CImageObject* m_Image = nullptr;
    CClipObject* m_Clip = nullptr;
    CVideoObject* m_Video = nullptr;
    CAreaObject* m_Area = nullptr;
    CGroupObject* m_Group = nullptr;
};

// The default objects of the scene's level; an empty set for a scene without a level.
const CDefaultObjects& DefaultObjectsOf(const CScene* scene);

class CLevel {
public:
    using Id = mwk::core::CFixedString88;
    using DependencyMap = std::map<Id, std::list<Id>, mwk::res::FixedStringLess>;

    explicit CLevel(CSavableState* owner);
    virtual ~CLevel();
    CLevel(const CLevel&) = delete;
    CLevel& operator=(const CLevel&) = delete;

    // Builds the level from its record; `compiled` (which holds the record) is kept alive
    // as long as the level. Called once, right after construction.
    void Init(const unsigned char* record, CSceneView* view, CSavableState* owner,
              std::shared_ptr<const CCompiledLevel> compiled);

    const Id& GetId() const { return m_Id; }
    CScene* FindScene(const Id& id) const;
    CScene* FindSceneByGuid(std::uint64_t guid) const;
    // The first scene with flag 1, or null.
    CScene* FindFlaggedScene() const;
    std::int32_t GetSceneCount() const { return static_cast<std::int32_t>(m_Scenes.size()); }
    CScene* GetScene(std::int32_t index) const;

    // Pauses nest: each pause needs its resume.
    void SetPaused(bool paused);
    bool IsPaused() const { return m_TimerGroup && m_TimerGroup->IsPaused(); }
    // Start and per-frame step of the level script; nothing without one.
    void StartScripts();
    void Update();
    // True while the level script has commands running.
    bool IsScriptBusy() const;
    // Tells the owner that a save point was reached; its answer (false without owner).
    bool NotifySavePoint();

    const CDefaultObjects& GetDefaultObjects() const { return m_DefaultObjects; }
    mwk::core::CTimeSystem::CTimerGroup* GetTimerGroup() const { return m_TimerGroup; }
    scripts::CLevelScript* GetScript() const { return m_Script.get(); }
    // Owned; the script runtime hands it over when it builds the level's script.
    void SetScript(std::unique_ptr<scripts::CLevelScript> script);
    const mwk::res::CPackagesHolder& GetPackages() const { return m_Packages; }

    // The asset ids of the scene `filter` (every scene when empty) into the map's list
    // for each scene id. 0, or 0x80000000 for a failure or an unknown scene.
    virtual mwk::res::ResultCode GetAssetDependencies(DependencyMap& out, const Id& filter);

private:
    std::vector<std::unique_ptr<CScene>> m_Scenes;
    Id m_Id;
    std::unique_ptr<scripts::CLevelScript> m_Script;
    CSavableState* m_Owner = nullptr;
    mwk::core::CFixedString<char, 248> m_PackagesText;
    CDefaultObjects m_DefaultObjects;
    mwk::core::CTimeSystem::CTimerGroup* m_TimerGroup = nullptr;
    mwk::res::CPackagesHolder m_Packages;
    std::shared_ptr<const CCompiledLevel> m_Compiled;
};

}  // namespace qe
