// The script of a level, built from its level script record in the compiled script image:
// one scene script per scene (which owns that scene's blocks), the blocks wired to their
// listeners across the whole level, and the count of block commands running in the level.
// While that count is above 0 the level is busy and its scenes take no taps; when it falls
// back to 0 the level's owner is told that a save point was reached. Owned by the level.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qe {
class CLevel;
class CSceneView;
}  // namespace qe

namespace qe::scripts {

class CSceneScript;

class CLevelScript {
public:
    // `record`: the level script record; `view` is handed to every block and command.
    CLevelScript(const unsigned char* record, CLevel* level, CSceneView* view);
    ~CLevelScript();
    CLevelScript(const CLevelScript&) = delete;
    CLevelScript& operator=(const CLevelScript&) = delete;

    // Starts every scene script (each block's Start runs once per level script).
    void Start();
    // Once per frame; starts first when Start was not called.
    void Update();
    bool IsBusy() const { return m_Running > 0; }
    bool IsStarted() const { return m_Started; }

    void OnCommandStarted() { ++m_Running; }
    // The save point when the count falls back to 0; a stray call never takes it below 0.
    void OnCommandFinished();
    std::int32_t GetRunningCount() const { return m_Running; }

    CLevel* GetLevel() const { return m_Level; }
    std::size_t GetSceneScriptCount() const { return m_Scenes.size(); }
    CSceneScript* GetSceneScript(std::size_t index) const { return m_Scenes[index].get(); }
    std::uint32_t GetBlockCount() const { return m_BlockCount; }

private:
    CLevel* m_Level = nullptr;
    std::vector<std::unique_ptr<CSceneScript>> m_Scenes;
    bool m_Started = false;
    std::uint32_t m_BlockCount = 0;
    std::int32_t m_Running = 0;
};

}  // namespace qe::scripts
