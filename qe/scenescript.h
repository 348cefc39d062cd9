// The script of one scene: its blocks (built kind after kind from the scene script record,
// owned), the tap dispatch over them, scene open and close events, the running-count and
// hint reports of its blocks, and the scene's hint overlay. It attaches itself to its
// scene (CScene::SetScript) and detaches when destroyed. Main thread only.
#pragma once

#include "qe/scripts/scriptrecords.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mwk::graphics {
class CRenderer;
}

namespace qe {
class CScene;
class CSceneObject;
class CSceneView;
struct CScenePoint;
}  // namespace qe

namespace qe::scripts {

class CActionBlock;
class CBlockBase;
class CCheatList;
class CLevelScript;
class CMinigameBlock;
class CSceneBlock;

class CSceneScript {
public:
    // `record`: the scene script record for `scene`.
    CSceneScript(const unsigned char* record, CScene* scene, CLevelScript* levelScript, CSceneView* view);
    virtual ~CSceneScript();
    CSceneScript(const CSceneScript&) = delete;
    CSceneScript& operator=(const CSceneScript&) = delete;

    // Start and per-frame Update of every block, in block order.
    void Start();
    void Update();

    // The tap on `object` with the active item `tag` (null or empty: none): action blocks'
    // correct, incorrect and alternative taps, environment alternatives, scene doors, in
    // that order; false while any command of the level runs.
    virtual bool OnObjectTap(CSceneObject* object, const char* tag);
    // The scene opened (true) or closed (false): every scene event block hears it.
    virtual void OnSceneEvent(bool opened);
    // The hint overlay's drawing and hit test.
    virtual void RenderCheats(mwk::graphics::CRenderer& renderer);
    virtual bool HitTestCheats(const CScenePoint& point);

    CBlockBase* const* GetBlocks() const { return m_Blocks.data(); }
    std::uint32_t GetBlockCount() const { return static_cast<std::uint32_t>(m_Blocks.size()); }
    // The blocks of one kind, in image order.
    CBlockBase* const* GetBlocksOfKind(records::BlockKind kind) const { return m_Blocks.data() + m_First[kind]; }
    std::uint32_t GetCountOfKind(records::BlockKind kind) const { return m_Count[kind]; }

    // Blocks report commands they start and end (the level's running count).
    void OnCommandStarted();
    void OnCommandFinished();
    // Blocks report when they become available to the player or stop being so.
    void UpdateActionHint(CActionBlock* block, bool available);
    void UpdateSceneHint(CSceneBlock* block, bool available);
    void UpdateMinigameHint(CMinigameBlock* block, bool available);

    CScene* GetScene() const { return m_Scene; }
    CLevelScript* GetLevelScript() const { return m_LevelScript; }
    std::uint64_t GetGuid() const { return m_Guid; }
    CCheatList* GetCheats() const { return m_Cheats.get(); }

protected:
    // For test doubles of the scene's hooks: no scene, no blocks.
    CSceneScript();

private:
    CScene* m_Scene = nullptr;
    CLevelScript* m_LevelScript = nullptr;
    std::uint32_t m_First[records::kBlockKinds] = {};
    std::uint32_t m_Count[records::kBlockKinds] = {};
    std::vector<CBlockBase*> m_Blocks;  // owned
    std::unique_ptr<CCheatList> m_Cheats;
    std::uint64_t m_Guid = 0;
};

}  // namespace qe::scripts
