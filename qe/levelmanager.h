// Finds every level of the game once (prebuilt images in the packs, else "level.xml" files
// on disk), keeps one compiled level per level id, and builds a fresh level whenever a
// game screen opens one by id. Levels share their compiled level, so a forced reload or a
// duplicate id never frees images that a running level reads. Main thread only.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/res/assetdesc.h"

#include <map>
#include <memory>
#include <string>

namespace qe {

class CCompiledLevel;
class CLevel;
class CSavableState;
class CSceneView;

class CLevelManager {
public:
    using Id = mwk::core::CFixedString88;

    // Made on first use and never destroyed.
    static CLevelManager* GetInstance();

    CLevelManager() = default;
    CLevelManager(const CLevelManager&) = delete;
    CLevelManager& operator=(const CLevelManager&) = delete;

    // Loads every level; a second call does nothing unless `force` is set.
    void LoadAllLevels(bool force);
    // A new level (the caller owns it), or null when no level has that id.
    CLevel* LoadLevel(const char* id, CSceneView* view, CSavableState* owner);
    // Forgets every compiled level (a running level keeps its own alive).
    void Clear();

    bool HasLevel(const char* id) const;
    std::size_t GetLevelCount() const { return m_Levels.size(); }

private:
    std::map<Id, std::shared_ptr<CCompiledLevel>, mwk::res::FixedStringLess> m_Levels;
    bool m_Loaded = false;
};

}  // namespace qe
