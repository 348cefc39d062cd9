/*
 * Turns inputs from other blocks into locking, completion and commands. An arriving input goes
 * through OnInput into the input sets; once the needed set is met, a block can act and call
 * Complete to pass the result on. While a level is loading, inputs are only recorded, so nothing
 * is started or locked by them. Members must be collected before the level starts, because that
 * step may lock them.
 */
#include "qe/scripts/logicblocks.h"

#include "qe/scenescript.h"
#include "qe/scripts/minigameregistry.h"
#include "qe/scripts/scriptrecords.h"

namespace qe::scripts {

namespace rec = qe::records;

namespace {

// A set's guid list ends where the record's next list begins, so a set must be initialised before
// whatever is located through it. In a group with 2 unblock and 3 block guids of 8 bytes each, the
// member list starts 40 bytes after the fixed part.
const unsigned char* GuidsAfter(const CInputSet& set) { return set.End(); }

// Appends to `members` every block whose guid is one of `count` guids at `guids`, in level
// order, at most `count` entries in all.
void CollectByGuid(std::vector<CBlockBase*>& members, const unsigned char* guids, std::uint32_t count,
                   CBlockBase* const* blocks, std::size_t blockCount) {
    for (std::size_t b = 0; b < blockCount; ++b) {
        // A guid listed twice adds its block twice, and a guid that no block carries adds nothing.
        // The cap matters when several blocks share a guid: with a count of 2, the first two
        // matches win.
        for (std::uint32_t i = 0; i < count && members.size() < count; ++i) {
            if (rec::U64(guids + 8 * static_cast<std::size_t>(i)) == blocks[b]->GetGuid()) members.push_back(blocks[b]);
        }
    }
}

}  // namespace

// Group block.

CGroupBlock::CGroupBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view),
      m_Blocks(record + rec::kGroupFixed + 8 * static_cast<std::size_t>(rec::U32(record + rec::kGroupUnblockCount)),
               rec::U32(record + rec::kGroupBlockCount)),
      m_Unblocks(record + rec::kGroupFixed, rec::U32(record + rec::kGroupUnblockCount)),
      m_MemberGuids(GuidsAfter(m_Blocks)),
      m_MemberCount(rec::U32(record + rec::kGroupMemberCount)) {}

void CGroupBlock::CollectMembers(CBlockBase* const* blocks, std::size_t count) {
    CollectByGuid(m_Members, m_MemberGuids, m_MemberCount, blocks, count);
    if (m_Unblocks.IsComplete()) return;
    // The lock has to be in place before the level starts, or members such as a minigame block
    // would already act in their own Start.
    Set(StateLocked, true);
    for (CBlockBase* m : m_Members) m->Block();
}

bool CGroupBlock::UsesInput(const CBlockBase* source) const {
    return m_Blocks.Contains(source) || m_Unblocks.Contains(source);
}

void CGroupBlock::OnInput(CBlockBase* source, bool loading) {
    if (loading) {
        m_Blocks.Receive(source);
        m_Unblocks.Receive(source);
        return;
    }
    if (m_Blocks.Receive(source)) {
        Set(StateLocked, true);
        for (CBlockBase* m : m_Members) m->Block();
        // Emptied so that the same inputs can lock the group again later; the unblock set is
        // emptied after use for the same reason.
        m_Blocks.Reset();
    }
    // Handled after the block set, so an input that satisfies both sets leaves the group unlocked.
    if (m_Unblocks.Receive(source)) {
        Set(StateLocked, false);
        for (CBlockBase* m : m_Members) m->Unblock();
        m_Unblocks.Reset();
    }
}

// Cycle block.

CCycleBlock::CCycleBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view),
      m_Blocks(record + rec::kCycleFixed + 8 * static_cast<std::size_t>(rec::U32(record + rec::kGroupUnblockCount)),
               rec::U32(record + rec::kGroupBlockCount)),
      m_Unblocks(record + rec::kCycleFixed, rec::U32(record + rec::kGroupUnblockCount)),
      m_Loops(GuidsAfter(m_Blocks), rec::U32(record + rec::kCycleLoopCount)),
      m_MemberGuids(GuidsAfter(m_Loops)),
      m_MemberCount(rec::U32(record + rec::kCycleMemberCount)) {}

void CCycleBlock::CollectMembers(CBlockBase* const* blocks, std::size_t count) {
    CollectByGuid(m_Members, m_MemberGuids, m_MemberCount, blocks, count);
    if (m_Unblocks.IsComplete()) return;
    Set(StateLocked, true);
    for (CBlockBase* m : m_Members) m->Block();
}

void CCycleBlock::Start() {
    // An unlocked cycle announces completion at level start, which gives its listeners their first
    // round.
    if (!Has(StateLocked)) Complete(false);
}

void CCycleBlock::Reset() {
    // Members are reset before completion is announced, so a member that also listens to the cycle
    // takes the input in its reset state.
    for (CBlockBase* m : m_Members) m->Reset();
    if (!Has(StateLocked)) Complete(false);
}

bool CCycleBlock::UsesInput(const CBlockBase* source) const {
    return m_Blocks.Contains(source) || m_Unblocks.Contains(source) || m_Loops.Contains(source);
}

void CCycleBlock::OnInput(CBlockBase* source, bool loading) {
    if (loading) {
        m_Blocks.Receive(source);
        m_Unblocks.Receive(source);
        m_Loops.Receive(source);
        return;
    }
    if (m_Blocks.Receive(source)) {
        Set(StateLocked, true);
        for (CBlockBase* m : m_Members) m->Block();
        m_Blocks.Reset();
    }
    if (m_Unblocks.Receive(source)) {
        Set(StateLocked, false);
        for (CBlockBase* m : m_Members) m->Unblock();
        m_Unblocks.Reset();
        // Unlike a group, a cycle also announces completion when it is unlocked, which sets off a
        // round.
        Complete(false);
    }
    // A loop input that arrives while the cycle is locked still resets the members, but Reset then
    // skips the completion, so no new round is announced until the cycle is unlocked.
    if (m_Loops.Receive(source)) {
        Reset();
        m_Loops.Reset();
    }
}

// Or block.

COrBlock::COrBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view), m_Inputs(record + rec::kOrFixed, rec::U32(record + rec::kOrInputCount)) {}

void COrBlock::OnInput(CBlockBase*, bool loading) {
    // The arrival is stored even when the block cannot act on it. If the block is blocked, bit 4
    // stays set and Unblock completes it later; if the input came during loading, Start does so.
    Set(StateInputArrived, true);
    if (loading || Has(StateComplete | StateBlocked)) return;
    // Set before the outputs are told, so an input that comes back during Complete is turned away
    // by the check above.
    Set(StateComplete, true);
    Complete(false);
}

void COrBlock::Start() {
    if (!Has(StateInputArrived) || Has(StateComplete | StateBlocked)) return;
    Set(StateComplete, true);
    Complete(false);
}

void COrBlock::Unblock() {
    Set(StateBlocked, false);
    if (!Has(StateInputArrived) || Has(StateComplete)) return;
    Set(StateComplete, true);
    Complete(false);
}

void COrBlock::LoadState(const CSceneObjectState& state) {
    CBlockBase::LoadState(state);
    // A completion found in the restored flags is passed on with true, where live completions pass
    // false, so listeners can record it without reacting.
    if (Has(StateComplete)) Complete(true);
}

// Scene event block.

CSceneEventBlock::CSceneEventBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view),
      m_Unblocks(record + rec::kSceneEventFixed, rec::U32(record + rec::kSceneEventUnblockCount)) {
    // The command list follows the unblock guids and is present only with this flag; otherwise
    // m_Commands stays null and Run just announces completion.
    if (rec::U32(record + rec::kSceneEventFlags) & rec::SceneEventHasCommands) m_Commands = m_Unblocks.End();
}

bool CSceneEventBlock::IsOpenEvent() const {
    return (rec::U32(m_Record + rec::kSceneEventFlags) & rec::SceneEventOpen) != 0;
}

void CSceneEventBlock::Trigger(bool open) {
    if (Has(StateComplete | StateBlocked) || open != IsOpenEvent()) return;
    if (m_Unblocks.IsComplete() && !m_Command) Run();
}

void CSceneEventBlock::Run() {
    if (m_Command) return;
    if (!m_Commands) {
        // Never complete: it fires again at every matching event.
        Complete(false);
        return;
    }
    m_Command = StartCommand(m_Commands);
    // The command may already be finished when StartCommand returns; checking now completes the
    // block without waiting for the next Update.
    Finish();
}

void CSceneEventBlock::Finish() {
    if (!m_Command || !m_Command->IsFinished()) return;
    // The command is dropped and the state set before Complete, so anything the outputs trigger
    // finds this block at rest.
    m_Command.reset();
    Set(StateComplete, true);
    Complete(false);
    CommandFinished();
}

void CSceneEventBlock::Update() {
    if (!m_Command) return;
    m_Command->Update();
    Finish();
}

// The unblock inputs are forgotten and have to arrive again. A command still running is left alone
// and marks the block complete when it ends.
void CSceneEventBlock::Reset() {
    m_Unblocks.Reset();
    Set(StateComplete, false);
}

void CSceneEventBlock::LoadState(const CSceneObjectState& state) {
    CBlockBase::LoadState(state);
    if (Has(StateComplete)) Complete(true);
}

// Minigame block.

CMinigameBlock::CMinigameBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view),
      m_Conditions(record + rec::kMinigameFixed +
                       rec::kArgument * static_cast<std::size_t>(rec::U32(record + rec::kMinigameArgumentCount)),
                   rec::U32(record + rec::kMinigameConditionCount)),
      m_Unblocks(m_Conditions.End(), rec::U32(record + rec::kMinigameUnblockCount)) {}

const char* CMinigameBlock::GetMinigameName() const { return rec::Text(m_Record + rec::kMinigameName); }

bool CMinigameBlock::IsIgnoredByHint() const { return (rec::U32(m_Record + rec::kMinigameFlags) & 2u) != 0; }

bool CMinigameBlock::UsesInput(const CBlockBase* source) const {
    return m_Conditions.Contains(source) || m_Unblocks.Contains(source);
}

void CMinigameBlock::StartMinigame() {
    if (m_Minigame) return;  // one at a time
    // The registry returns null when no minigame could be made; nothing is counted then, and a
    // later trigger may try again. The minigame's own Start runs inside this call, while
    // m_Minigame is still null.
    m_Minigame = CMinigameRegistry::GetInstance()->Start(this, rec::Str88(m_Record + rec::kMinigameName));
    // A started minigame counts as a running command until it ends.
    if (m_Minigame && m_Script) {
        m_Script->OnCommandStarted();
        m_Counted = true;
    }
    // After the start, so that the overlay can find the minigame's hint object.
    if (m_Script) m_Script->UpdateMinigameHint(this, true);
}

void CMinigameBlock::Start() {
    if (Has(StateComplete)) return;
    if (Has(StateBlocked) || !m_Unblocks.IsComplete()) {
        m_Script->UpdateMinigameHint(this, false);
        return;
    }
    StartMinigame();
}

// Inputs are recorded even while the block is blocked or loading; a start skipped here is made up
// for by Unblock or Start.
void CMinigameBlock::OnInput(CBlockBase* source, bool loading) {
    m_Conditions.Receive(source);
    const bool unblocked = m_Unblocks.Receive(source);
    if (!loading && unblocked && !Has(StateComplete | StateBlocked)) StartMinigame();
}

void CMinigameBlock::Block() {
    // Tested before the blocked bit is set, so a repeated Block does not update the hint again. A
    // minigame already running is not stopped.
    if (!Has(StateComplete | StateBlocked) && m_Unblocks.IsComplete()) m_Script->UpdateMinigameHint(this, false);
    Set(StateBlocked, true);
}

void CMinigameBlock::Unblock() {
    Set(StateBlocked, false);
    // If the minigame kept running while the block was blocked, StartMinigame returns at once and
    // no second one is created.
    if (!Has(StateComplete) && m_Unblocks.IsComplete()) StartMinigame();
}

void CMinigameBlock::Run() {
    if (m_Minigame) m_Minigame->Finish();
    // Only marks the end; the next Update completes the block. A minigame can therefore end within
    // its own Start, before StartMinigame has stored and counted it.
    Set(StateMinigameFinished, true);
}

void CMinigameBlock::Update() {
    if (Has(StateComplete) || !Has(StateMinigameFinished)) return;
    Set(StateComplete, true);
    Complete(false);
    // The outputs were told before the running count drops: if one of them starts another
    // minigame, the count goes from 1 to 2 and back to 1, so no save point is reported in between.
    // Clearing m_Counted keeps the count from being lowered twice.
    if (m_Counted) {
        m_Counted = false;
        CommandFinished();
    }
    m_Minigame = nullptr;
    m_Script->UpdateMinigameHint(this, false);
}

void CMinigameBlock::LoadState(const CSceneObjectState& state) {
    CBlockBase::LoadState(state);
    if (Has(StateComplete)) Complete(true);
}

// External event block.

CExternalEventBlock::CExternalEventBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view),
      m_Unblocks(record + rec::kExternalFixed +
                     rec::kArgument * static_cast<std::size_t>(rec::U16(record + rec::kExternalArgumentCount)),
                 rec::U16(record + rec::kExternalUnblockCount)) {}

void CExternalEventBlock::Reset() {
    m_Unblocks.Reset();
    Set(StateComplete, false);
}

void CExternalEventBlock::LoadState(const CSceneObjectState& state) {
    CBlockBase::LoadState(state);
    if (Has(StateComplete)) Complete(true);
}

}  // namespace qe::scripts
