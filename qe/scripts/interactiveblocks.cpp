/*
 * Runs the script blocks that answer taps on scene objects, and the auto action that starts by
 * itself. Each block collects the sources it has heard from in input sets, which help decide
 * whether a tap counts, and a matching tap or, for the auto action, a completed set starts a
 * command held in m_Command. Update drives that command, and FinishStep or the scene block's
 * StepMachine releases it and moves the block on. Those two are also called right after a command
 * is made, because it can be finished already. A block with a command running refuses to start
 * another, so each has at most one.
 */
#include "qe/scripts/interactiveblocks.h"

#include "engine/core/fixedstring.h"
#include "qe/scene.h"
#include "qe/scenescript.h"
#include "qe/scripts/commandregistry.h"
#include "qe/scripts/scriptrecords.h"

#include <cstring>

namespace qe::scripts {

namespace rec = qe::records;

namespace {

// The command record of an alternative, or null when it has none.
const unsigned char* AlternativeCommand(const unsigned char* alternative) {
    return rec::U32(alternative + rec::kAlternativeHasCommand) ? alternative + rec::kAlternativeCommand : nullptr;
}

// The first of `count` alternatives whose active object is `tag`, or null.
const unsigned char* FindAlternative(const unsigned char* first, std::uint32_t count, const char* tag) {
    const unsigned char* a = first;
    // Alternatives can differ in length, so the size stored in each one gives the step to the
    // next.
    for (std::uint32_t i = 0; i < count; ++i, a += rec::U32(a + rec::kAlternativeSize)) {
        if (TagMatches(tag, a + rec::kAlternativeActiveObject)) return a;
    }
    return nullptr;
}

CSceneObject* LiveObject(const CBlockBase& block, std::size_t idOffset) {
    CScene* scene = block.GetScene();
    return scene ? scene->FindObject(rec::Str88(block.GetRecord() + idOffset)) : nullptr;
}

// A stored fixed string of capacity 88 at `out` (96 bytes).
void WriteStr88(unsigned char* out, const char* text) {
    const mwk::core::CFixedString88 s(text);
    // The layout is four 16-bit fields, low byte first (length, capacity, hash, zero), then 88
    // bytes of text padded with zeros. For "scene" the first four bytes are 05 00 58 00.
    const std::uint16_t length = static_cast<std::uint16_t>(s.Length());
    const std::uint16_t hash = mwk::core::HashText(s.c_str(), s.Length());
    const std::uint16_t head[4] = {length, 88, hash, 0};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = static_cast<unsigned char>(head[i] & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(head[i] >> 8);
    }
    std::memset(out + 8, 0, 88);
    std::memcpy(out + 8, s.c_str(), length);
}

void WriteU32(unsigned char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// Action block.

CActionBlock::CActionBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view),
      m_Conditions(record + rec::kActionFixed, rec::U32(record + rec::kActionConditionCount)),
      m_Unblocks(m_Conditions.End(), rec::U32(record + rec::kActionUnblockCount)) {
    // The record's lists lie end to end, so each start comes from the end of the one before, and
    // m_Conditions must be initialised before m_Unblocks. With 2 conditions and 1 unblock guid,
    // the unblock list starts 16 bytes after kActionFixed and p 24 bytes after it.
    const std::uint32_t flags = rec::U32(record + rec::kActionFlags);
    const unsigned char* p = m_Unblocks.End();
    // Command records are there only when the flags say so.
    if (flags & rec::ActionHasCorrect) {
        m_Correct = p;
        p = rec::Next(p);
    }
    if (flags & rec::ActionHasIncorrect) {
        m_Incorrect = p;
        p = rec::Next(p);
    }
    m_Alternatives = p;
}

bool CActionBlock::IsAvailable() const {
    return m_Conditions.IsComplete() && m_Unblocks.IsComplete() && !m_Command && !m_Fired &&
           !Has(StateComplete | StateBlocked);
}

bool CActionBlock::IsIgnoredByHint() const {
    return (rec::U32(m_Record + rec::kActionFlags) & rec::ActionIgnoredByHint) != 0;
}

const char* CActionBlock::GetActiveObject() const { return rec::Text(m_Record + rec::kActionActiveObject); }

CSceneObject* CActionBlock::GetSceneObject() const { return LiveObject(*this, rec::kActionObject); }

void CActionBlock::Start() { m_Script->UpdateActionHint(this, IsAvailable()); }

bool CActionBlock::UsesInput(const CBlockBase* source) const {
    return m_Unblocks.Contains(source) || m_Conditions.Contains(source);
}

void CActionBlock::OnInput(CBlockBase* source, bool loading) {
    m_Unblocks.Receive(source);
    m_Conditions.Receive(source);
    // An input can only make an action available, never take that away, so there is no call for
    // the other case. While loading, the sets fill without touching the hint.
    if (!loading && IsAvailable()) m_Script->UpdateActionHint(this, true);
}

bool CActionBlock::TapCorrect(CSceneObject* object, const char* tag) {
    if (!ObjectMatches(object, m_Record + rec::kActionObject) || !m_Correct || !IsAvailable() ||
        !TagMatches(tag, m_Record + rec::kActionActiveObject))
        return false;
    m_Script->UpdateActionHint(this, false);
    Run();
    return true;
}

void CActionBlock::Run() {
    // Checks neither the inputs nor the blocked state; a caller that needs them must test first,
    // as TapCorrect does.
    if (!m_Correct || m_Command || m_Fired) return;
    m_Command = StartCommand(m_Correct);
    if (!m_Command) return;
    // Must be set before FinishStep: a command that is already finished would otherwise be taken
    // for a wrong answer, and the block would not complete.
    m_Fired = true;
    FinishStep();
}

void CActionBlock::FinishStep() {
    if (!m_Command || !m_Command->IsFinished()) return;
    m_Command.reset();
    if (m_Fired) {
        Set(StateComplete, true);
        Complete(false);
    }
    CommandFinished();
}

// Answers when the unblock list is complete but a condition is still missing. With conditions A
// and B and unblock C, a tap after A and C plays the incorrect command, and once B is heard too
// the tap belongs to TapCorrect; before C neither reacts. An empty condition list is always
// complete, so such an action has no wrong answer.
bool CActionBlock::TapIncorrect(CSceneObject* object, const char* tag) {
    if (!ObjectMatches(object, m_Record + rec::kActionObject) || m_Conditions.IsComplete() ||
        !m_Unblocks.IsComplete() || m_Command || m_Fired || Has(StateBlocked) || !m_Incorrect ||
        !TagMatches(tag, m_Record + rec::kActionActiveObject))
        return false;
    m_Command = StartCommand(m_Incorrect);
    FinishStep();
    return true;
}

// Conditions play no part here, and the block's own active object is refused because it belongs to
// the correct and incorrect taps. m_Fired stays false, so the alternative can be used again and
// does not complete the action.
bool CActionBlock::TapAlternative(CSceneObject* object, const char* tag) {
    const std::uint32_t count = rec::U32(m_Record + rec::kActionAlternativeCount);
    if (count == 0 || !m_Unblocks.IsComplete() || m_Command || m_Fired || Has(StateBlocked) ||
        !ObjectMatches(object, m_Record + rec::kActionObject) || TagMatches(tag, m_Record + rec::kActionActiveObject))
        return false;
    const unsigned char* alternative = FindAlternative(m_Alternatives, count, tag);
    if (!alternative) return false;
    m_Command = StartCommand(AlternativeCommand(alternative));
    FinishStep();
    return true;
}

void CActionBlock::Update() {
    if (!m_Command) return;
    m_Command->Update();
    FinishStep();
}

void CActionBlock::Block() {
    // Asked before the flag is set, since a blocked action is no longer available and its hint
    // would stay on. Unblock needs the opposite order. A running command is not stopped.
    if (IsAvailable()) m_Script->UpdateActionHint(this, false);
    Set(StateBlocked, true);
}

void CActionBlock::Unblock() {
    Set(StateBlocked, false);
    if (IsAvailable()) m_Script->UpdateActionHint(this, true);
}

void CActionBlock::Reset() {
    m_Conditions.Reset();
    m_Unblocks.Reset();
    Set(StateComplete, false);
    m_Fired = false;
    m_Script->UpdateActionHint(this, IsAvailable());
}

void CActionBlock::LoadState(const CSceneObjectState& state) {
    CBlockBase::LoadState(state);
    if (Has(StateComplete)) {
        // m_Fired is rebuilt from the restored flag, so a finished action stays shut after loading
        // without running its command again.
        m_Fired = true;
        Complete(true);
    }
}

// Environment block.

CEnvironmentBlock::CEnvironmentBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view),
      m_Blocks(record + rec::kEnvironmentFixed + 8 * static_cast<std::size_t>(rec::U32(record + rec::kEnvironmentUnblockCount)),
               rec::U32(record + rec::kEnvironmentBlockCount)),
      m_Unblocks(record + rec::kEnvironmentFixed, rec::U32(record + rec::kEnvironmentUnblockCount)),
      m_Alternatives(m_Blocks.End()) {
    // The unblock guids come first in the record and the block guids after them, so 3 unblock
    // guids put m_Blocks 24 bytes past kEnvironmentFixed. An empty unblock list is complete, which
    // leaves the block unlocked from the start.
    Set(StateLocked, !m_Unblocks.IsComplete());
}

bool CEnvironmentBlock::UsesInput(const CBlockBase* source) const {
    return m_Blocks.Contains(source) || m_Unblocks.Contains(source);
}

void CEnvironmentBlock::OnInput(CBlockBase* source, bool loading) {
    if (loading) {
        m_Blocks.Receive(source);
        m_Unblocks.Receive(source);
        return;
    }
    // Receive is false for a source outside the list, so an empty list never triggers a change. A
    // completed set is cleared, and every source must be heard again before it acts once more.
    // Unblocking is handled second, so a source that completes both lists leaves the block
    // unlocked.
    if (m_Blocks.Receive(source)) {
        Set(StateLocked, true);
        m_Blocks.Reset();
    }
    if (m_Unblocks.Receive(source)) {
        Set(StateLocked, false);
        m_Unblocks.Reset();
    }
}

bool CEnvironmentBlock::TapAlternative(CSceneObject* object, const char* tag) {
    const std::uint32_t count = rec::U32(m_Record + rec::kEnvironmentAlternativeCount);
    if (count == 0 || m_Command || Has(StateLocked | StateBlocked) ||
        !ObjectMatches(object, m_Record + rec::kEnvironmentObject))
        return false;
    const unsigned char* alternative = FindAlternative(m_Alternatives, count, tag);
    if (!alternative) return false;
    m_Command = StartCommand(AlternativeCommand(alternative));
    FinishStep();
    return true;
}

void CEnvironmentBlock::FinishStep() {
    if (!m_Command || !m_Command->IsFinished()) return;
    m_Command.reset();
    Complete(false);
    CommandFinished();
}

void CEnvironmentBlock::Update() {
    if (!m_Command) return;
    m_Command->Update();
    FinishStep();
}

void CEnvironmentBlock::Reset() {
    m_Blocks.Reset();
    m_Unblocks.Reset();
    Set(StateLocked, !m_Unblocks.IsComplete());
}

// Scene block.

CSceneBlock::CSceneBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view),
      m_Blocks(record + rec::kSceneBlockFixed + 8 * static_cast<std::size_t>(rec::U32(record + rec::kSceneBlockUnblockCount)),
               rec::U32(record + rec::kSceneBlockBlockCount)),
      m_Unblocks(record + rec::kSceneBlockFixed, rec::U32(record + rec::kSceneBlockUnblockCount)) {
    const std::uint32_t flags = rec::U32(record + rec::kSceneBlockFlags);
    if (flags & rec::SceneHasPreOpen) m_PreOpen = m_Blocks.End();
    if (flags & rec::SceneHasPostOpen) m_PostOpen = record + rec::U32(record + rec::kSceneBlockPostOpenOffset);

    // The door's "open_scene" command: one argument "scene" with the target scene's id.
    WriteU32(m_OpenRecord.data() + rec::kCommandSize, static_cast<std::uint32_t>(rec::kNamedCommandMin));
    WriteU32(m_OpenRecord.data() + rec::kCommandKind, rec::CommandNamed);
    WriteStr88(m_OpenRecord.data() + rec::kCommandName, "open_scene");
    WriteU32(m_OpenRecord.data() + rec::kCommandArgumentCount, 1);
    WriteStr88(m_OpenRecord.data() + rec::kCommandArguments, "scene");
    WriteStr88(m_OpenRecord.data() + rec::kCommandArguments + rec::kArgumentValue,
               rec::Text(record + rec::kSceneBlockScene));
}

CSceneObject* CSceneBlock::GetSceneObject() const { return LiveObject(*this, rec::kSceneBlockObject); }

bool CSceneBlock::UsesInput(const CBlockBase* source) const {
    return m_Blocks.Contains(source) || m_Unblocks.Contains(source);
}

void CSceneBlock::Start() {
    if (!m_Unblocks.IsComplete()) Set(StateLocked, true);
    m_Script->UpdateSceneHint(this, Open());
}

void CSceneBlock::OnInput(CBlockBase* source, bool loading) {
    if (loading) {
        m_Blocks.Receive(source);
        m_Unblocks.Receive(source);
        return;
    }
    if (m_Blocks.Receive(source)) {
        // Asked before the lock goes on, so the hint is withdrawn only from a door that was open
        // until now.
        if (Open()) m_Script->UpdateSceneHint(this, false);
        Set(StateLocked, true);
        m_Blocks.Reset();
    }
    if (m_Unblocks.Receive(source)) {
        Set(StateLocked, false);
        m_Unblocks.Reset();
        if (Open()) m_Script->UpdateSceneHint(this, true);
    }
}

bool CSceneBlock::Tap(CSceneObject* object, const char*) {
    if (!Open() || m_Command || !ObjectMatches(object, m_Record + rec::kSceneBlockObject)) return false;
    m_Script->UpdateSceneHint(this, false);
    Run();
    return true;
}

void CSceneBlock::Run() {
    if (m_Command) return;
    if (!m_PreOpen) {
        OpenScene();
        return;
    }
    m_Command = StartCommand(m_PreOpen);
    // The step is stored before StepMachine reads it, as the command may already be finished. Then
    // OpenScene and PostOpen follow through nested calls, and the whole opening can pass within
    // one tap.
    SetStep(StepPreOpen);
    StepMachine();
}

void CSceneBlock::OpenScene() {
    // Not counted as running: the door's own command.
    m_Command.reset(CCommandRegistry::GetInstance()->Create(m_OpenRecord.data(), GetScene(), m_View));
    SetStep(StepOpening);
    StepMachine();
}

void CSceneBlock::PostOpen() {
    if (!m_PostOpen) {
        SetStep(StepIdle);
        return;
    }
    m_Command = StartCommand(m_PostOpen);
    SetStep(StepPostOpen);
    StepMachine();
}

void CSceneBlock::StepMachine() {
    if (!m_Command || !m_Command->IsFinished()) return;
    m_Command.reset();
    switch (GetStep()) {
    case StepPreOpen:
        // Pairs with the StartCommand of the pre-open command; the opening step has no such call
        // because its command did not go through StartCommand.
        CommandFinished();
        OpenScene();
        break;
    case StepOpening:
        PostOpen();
        break;
    default:
        SetStep(StepIdle);
        Complete(false);
        CommandFinished();
        m_Script->UpdateSceneHint(this, true);
        break;
    }
}

void CSceneBlock::Update() {
    if (!m_Command) return;
    m_Command->Update();
    StepMachine();
}

void CSceneBlock::Block() {
    if (Open()) m_Script->UpdateSceneHint(this, false);
    Set(StateBlocked, true);
}

void CSceneBlock::Unblock() {
    Set(StateBlocked, false);
    if (Open()) m_Script->UpdateSceneHint(this, true);
}

void CSceneBlock::Reset() {
    m_Blocks.Reset();
    m_Unblocks.Reset();
    Set(StateLocked, !m_Unblocks.IsComplete());
    m_Script->UpdateSceneHint(this, Open());
}

// Auto action block.

CAutoActionBlock::CAutoActionBlock(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : CBlockBase(record, script, view),
      m_Unblocks(rec::Next(record + rec::kAutoFixed), rec::U32(record + rec::kAutoUnblockCount)) {}

void CAutoActionBlock::Run() {
    if (m_Command) return;
    // The command record takes up its place whether or not this bit is set: the constructor finds
    // the unblock guids behind it either way.
    if (!(rec::U32(m_Record + rec::kAutoFlags) & 1u)) {
        // No commands: nothing to wait for.
        Set(StateComplete, true);
        Complete(false);
        return;
    }
    m_Command = StartCommand(m_Record + rec::kAutoFixed);
    FinishStep();
}

void CAutoActionBlock::FinishStep() {
    if (!m_Command || !m_Command->IsFinished()) return;
    m_Command.reset();
    Set(StateComplete, true);
    Complete(false);
    CommandFinished();
}

void CAutoActionBlock::Start() {
    if (!Has(StateBlocked) && Ready()) Run();
}

void CAutoActionBlock::OnInput(CBlockBase* source, bool loading) {
    // Recorded even while blocked or loading, so Unblock can start the block later from inputs
    // that came in the meantime.
    m_Unblocks.Receive(source);
    if (!loading && !Has(StateBlocked) && Ready()) Run();
}

void CAutoActionBlock::Unblock() {
    Set(StateBlocked, false);
    if (Ready()) Run();
}

void CAutoActionBlock::Reset() {
    m_Unblocks.Reset();
    Set(StateComplete, false);
    if (!Has(StateBlocked) && Ready()) Run();
}

void CAutoActionBlock::Update() {
    if (!m_Command) return;
    m_Command->Update();
    FinishStep();
}

void CAutoActionBlock::LoadState(const CSceneObjectState& state) {
    CBlockBase::LoadState(state);
    // Complete is called for the restored state, and the commands are not run a second time.
    if (Has(StateComplete)) Complete(true);
}

}  // namespace qe::scripts
