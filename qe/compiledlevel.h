// The per-level holder of the two compiled images. Load either reads a prebuilt image
// (a file whose name begins with "_b_": the level image with the script image appended,
// through the game pack manager) or compiles the level file's XML. Either way both images
// pass one validation pass before anything reads them in place; the images stay loaded
// until Release, since levels built from them point into them. Constructing one makes
// sure the time system has the timer group "qe_actions". Levels built from a compiled
// level held by a shared_ptr keep it alive, so it outlives every level made from it.
// Main thread only.
#pragma once

#include "engine/core/filemanager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qe {

class CLevel;
class CSavableState;
namespace scripts {
class CLevelScript;
}
class CSceneView;

class CCompiledLevel : public std::enable_shared_from_this<CCompiledLevel> {
public:
    CCompiledLevel();
    ~CCompiledLevel();
    CCompiledLevel(const CCompiledLevel&) = delete;
    CCompiledLevel& operator=(const CCompiledLevel&) = delete;

    // Loads or compiles the level at `path`; false after the log line
    // "Can not load level data for path '%s'" (tag "qe", level 3). A previous image goes first.
    bool Load(const std::wstring& path);
    // The level id stored in the level record; null without a level image.
    const char* GetId() const;
    // Frees both images.
    void Release();
    // A new level (the caller owns it) from the level image, or null without one. When this
    // compiled level is held by a shared_ptr, the level shares it.
    CLevel* CreateLevel(CSceneView* view, CSavableState* owner) const;
    // The script of `level` (the caller owns it) from the first level script record with
    // the level's id; null without a script image or such a record.
    scripts::CLevelScript* CreateLevelScript(CLevel* level, CSceneView* view) const;

    const unsigned char* GetLevelImage() const { return m_Level; }
    std::uint32_t GetLevelImageSize() const { return m_LevelSize; }
    const unsigned char* GetScriptImage() const { return m_Script; }
    std::uint32_t GetScriptImageSize() const { return m_ScriptSize; }

private:
    bool LoadPrebuilt(const std::wstring& path);
    bool Compile(const std::wstring& path);

    const unsigned char* m_Script = nullptr;
    std::uint32_t m_ScriptSize = 0;
    const unsigned char* m_Level = nullptr;
    std::uint32_t m_LevelSize = 0;
    mwk::core::CFileData m_File;              // a prebuilt image from the pack manager
    bool m_HoldsFile = false;
    std::vector<unsigned char> m_LevelHeap;   // compiled here
    std::vector<unsigned char> m_ScriptHeap;  // compiled here
};

}  // namespace qe
