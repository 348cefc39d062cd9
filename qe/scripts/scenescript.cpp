/*
 * Builds the blocks of one scene from its compiled record and passes the scene's events to them.
 * The constructor lays all blocks out in one array, grouped by kind in stored order, with a start
 * index and a count per kind. Start and Update walk the whole array, while taps and scene events
 * go only to the kinds that handle them. Command notices go up to the level script, and hint
 * changes go to the hint list, which also draws and hit-tests the hints.
 */
#include "qe/scenescript.h"

#include "qe/level.h"
#include "qe/levelscript.h"
#include "qe/scene.h"
#include "qe/scripts/cheatlist.h"
#include "qe/scripts/interactiveblocks.h"
#include "qe/scripts/logicblocks.h"

namespace qe::scripts {

namespace rec = qe::records;

namespace {

// Callers pass kinds below kBlockKinds only, so the default case stands for BlockExternalEvent.
// The caller owns the new block.
CBlockBase* MakeBlock(std::uint32_t kind, const unsigned char* record, CSceneScript* script, CSceneView* view) {
    switch (kind) {
    case rec::BlockAction: return new CActionBlock(record, script, view);
    case rec::BlockEnvironment: return new CEnvironmentBlock(record, script, view);
    case rec::BlockAutoAction: return new CAutoActionBlock(record, script, view);
    case rec::BlockScene: return new CSceneBlock(record, script, view);
    case rec::BlockMinigame: return new CMinigameBlock(record, script, view);
    case rec::BlockSceneEvent: return new CSceneEventBlock(record, script, view);
    case rec::BlockGroup: return new CGroupBlock(record, script, view);
    case rec::BlockCycle: return new CCycleBlock(record, script, view);
    case rec::BlockOr: return new COrBlock(record, script, view);
    default: return new CExternalEventBlock(record, script, view);
    }
}

// The first of `count` blocks at `blocks` for which `tap` answers true.
template <class T, class Tap>
bool FirstTaker(CBlockBase* const* blocks, std::uint32_t count, Tap tap) {
    // The static_cast is unchecked: `blocks` must be the run of the kind that MakeBlock creates as
    // a T. The first taker ends the walk, so later blocks don't see the tap.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (tap(static_cast<T*>(blocks[i]))) return true;
    }
    return false;
}

}  // namespace

CSceneScript::CSceneScript() : m_Cheats(std::make_unique<CCheatList>(this)) {}

CSceneScript::CSceneScript(const unsigned char* record, CScene* scene, CLevelScript* levelScript, CSceneView* view)
    : m_Scene(scene),
      m_LevelScript(levelScript),
      m_Cheats(std::make_unique<CCheatList>(this)),
      m_Guid(rec::U64(record + rec::kSceneScriptGuid)) {
    // First pass: the start index and count of each kind, as running sums. Counts 3, 2, 0, 4 give
    // starts 0, 3, 5, 5, so an empty kind shares its start with the next one. All kinds are
    // indexed before the first block is constructed.
    std::uint32_t total = 0;
    for (std::uint32_t k = 0; k < rec::kBlockKinds; ++k) {
        m_First[k] = total;
        m_Count[k] = rec::SceneScriptCount(record, k);
        total += m_Count[k];
    }
    if (m_Scene) m_Scene->SetScript(this);
    m_Blocks.reserve(total);
    for (std::uint32_t k = 0; k < rec::kBlockKinds; ++k) {
        // Kinds are found by their stored offset, blocks within a kind by adding each record's
        // size. An empty kind's offset is never read through.
        const unsigned char* block = record + rec::SceneScriptOffset(record, k);
        for (std::uint32_t i = 0; i < m_Count[k]; ++i, block = rec::Next(block))
            m_Blocks.push_back(MakeBlock(k, block, this, view));
    }
}

CSceneScript::~CSceneScript() {
    // Another script may have been attached to the scene since; that link must stay.
    if (m_Scene && m_Scene->GetScript() == this) m_Scene->SetScript(nullptr);
    // The hints point at blocks: they go first.
    m_Cheats.reset();
    for (CBlockBase* b : m_Blocks) delete b;
}

void CSceneScript::Start() {
    for (CBlockBase* b : m_Blocks) b->Start();
}

void CSceneScript::Update() {
    for (CBlockBase* b : m_Blocks) b->Update();
}

// Returns whether a block took the tap; without a level script, or while it is busy, none does.
// Each pass covers all blocks of its kind before the next begins, so a correct match in the last
// action block wins over an incorrect one in the first. Alternatives come after both, then
// environment blocks, then scene blocks.
bool CSceneScript::OnObjectTap(CSceneObject* object, const char* tag) {
    if (!m_LevelScript || m_LevelScript->IsBusy()) return false;
    CBlockBase* const* actions = GetBlocksOfKind(rec::BlockAction);
    const std::uint32_t actionCount = m_Count[rec::BlockAction];
    return FirstTaker<CActionBlock>(actions, actionCount, [&](CActionBlock* b) { return b->TapCorrect(object, tag); }) ||
           FirstTaker<CActionBlock>(actions, actionCount,
                                    [&](CActionBlock* b) { return b->TapIncorrect(object, tag); }) ||
           FirstTaker<CActionBlock>(actions, actionCount,
                                    [&](CActionBlock* b) { return b->TapAlternative(object, tag); }) ||
           FirstTaker<CEnvironmentBlock>(GetBlocksOfKind(rec::BlockEnvironment), m_Count[rec::BlockEnvironment],
                                         [&](CEnvironmentBlock* b) { return b->TapAlternative(object, tag); }) ||
           FirstTaker<CSceneBlock>(GetBlocksOfKind(rec::BlockScene), m_Count[rec::BlockScene],
                                   [&](CSceneBlock* b) { return b->Tap(object, tag); });
}

void CSceneScript::OnSceneEvent(bool opened) {
    // Unlike a tap, the event goes to every scene event block, with `opened` telling the two cases
    // apart.
    CBlockBase* const* events = GetBlocksOfKind(rec::BlockSceneEvent);
    for (std::uint32_t i = 0; i < m_Count[rec::BlockSceneEvent]; ++i) static_cast<CSceneEventBlock*>(events[i])->Trigger(opened);
}

void CSceneScript::RenderCheats(mwk::graphics::CRenderer& renderer) { m_Cheats->Render(renderer); }

bool CSceneScript::HitTestCheats(const CScenePoint& point) { return m_Cheats->HitTest(point); }

void CSceneScript::OnCommandStarted() {
    if (m_LevelScript) m_LevelScript->OnCommandStarted();
}

void CSceneScript::OnCommandFinished() {
    if (m_LevelScript) m_LevelScript->OnCommandFinished();
}

void CSceneScript::UpdateActionHint(CActionBlock* block, bool available) { m_Cheats->UpdateAction(block, available); }

void CSceneScript::UpdateSceneHint(CSceneBlock* block, bool available) { m_Cheats->UpdateScene(block, available); }

void CSceneScript::UpdateMinigameHint(CMinigameBlock* block, bool available) {
    m_Cheats->UpdateMinigame(block, available);
}

}  // namespace qe::scripts
