/*
 * Records which inputs have arrived and passes a block's completion on to its listeners. Complete
 * calls OnInput on each output, and an output that completes in response does so inside the same
 * call, so chains run depth first on the stack. StartCommand and CommandFinished pass command
 * starts and ends to the scene script, which keeps the running count; blocks without a script skip
 * that reporting.
 */
#include "qe/scripts/blockbase.h"

#include "engine/core/log.h"
#include "qe/scene.h"
#include "qe/scenescript.h"
#include "qe/sceneobjectstate.h"
#include "qe/scripts/commandregistry.h"
#include "qe/scripts/inputset.h"
#include "qe/scripts/scriptrecords.h"

#include <algorithm>
#include <cstring>

namespace qe::scripts {

namespace {

// Completions that set off further completions nest; a cycle whose members all finish at
// once would nest without end, so the chain is cut (and logged) this deep.
constexpr int kMaxCompletionDepth = 200;
// Shared by all blocks: the number of Complete calls now on the stack, back to 0 once the
// outermost returns.
int g_CompletionDepth = 0;

}  // namespace

// The guids stay in the record and are read in place, so the record must outlive the set. Repeats
// count once: a list of 5, 7, 5 gives m_Distinct 2, in line with m_Received, which holds each guid
// once. The sort is needed because std::unique drops only adjacent repeats.
CInputSet::CInputSet(const unsigned char* guids, std::uint32_t count) : m_Guids(guids), m_Count(count) {
    std::vector<std::uint64_t> all;
    all.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) all.push_back(records::U64(guids + 8 * static_cast<std::size_t>(i)));
    std::sort(all.begin(), all.end());
    m_Distinct = static_cast<std::size_t>(std::unique(all.begin(), all.end()) - all.begin());
}

bool CInputSet::ContainsGuid(std::uint64_t guid) const {
    for (std::uint32_t i = 0; i < m_Count; ++i) {
        if (records::U64(m_Guids + 8 * static_cast<std::size_t>(i)) == guid) return true;
    }
    return false;
}

bool CInputSet::Contains(const CBlockBase* source) const { return source && ContainsGuid(source->GetGuid()); }

// A source outside the list gives false even when the set is already complete; a repeated one adds
// nothing but still reports completeness. The insert keeps m_Received sorted, which lower_bound
// relies on.
bool CInputSet::Receive(const CBlockBase* source) {
    if (!Contains(source)) return false;
    const std::uint64_t guid = source->GetGuid();
    auto it = std::lower_bound(m_Received.begin(), m_Received.end(), guid);
    if (it == m_Received.end() || *it != guid) m_Received.insert(it, guid);
    return IsComplete();
}

CBlockBase::CBlockBase(const unsigned char* record, CSceneScript* script, CSceneView* view)
    : m_Script(script), m_View(view), m_Record(record) {}

CBlockBase::~CBlockBase() = default;

std::uint64_t CBlockBase::GetGuid() const { return records::BlockGuid(m_Record); }

const char* CBlockBase::GetId() const { return records::Text(m_Record + records::kBlockId); }

CScene* CBlockBase::GetScene() const { return m_Script ? m_Script->GetScene() : nullptr; }

void CBlockBase::SaveState(CSceneObjectState& state) const {
    state.SetFlags(static_cast<int>(m_Flags));
    state.SetZ(0.0f);
}

void CBlockBase::LoadState(const CSceneObjectState& state) { m_Flags = static_cast<std::uint32_t>(state.GetFlags()); }

void CBlockBase::Complete(bool loading) {
    // Tested before the counter goes up, so a cut call leaves the depth balanced. The cut block
    // does not tell its outputs.
    if (g_CompletionDepth >= kMaxCompletionDepth) {
        mwk::core::CLog::Instance()->LogMessage("script", 3, "block '%s' completes in an endless chain; chain cut",
                                                GetId());
        return;
    }
    ++g_CompletionDepth;
    // Copied: a listener may not change the outputs, but keep the walk safe regardless.
    const std::vector<CBlockBase*> outputs = m_Outputs;
    for (CBlockBase* out : outputs) out->OnInput(this, loading);
    --g_CompletionDepth;
    // Logged after the outputs have run, so in a chain where A completes B, the line for B comes
    // before the line for A.
    mwk::core::CLog::Instance()->LogMessage("script", 3, "block '%s' complete", GetId());
}

// The count goes up only for a command that was really made, so a caller that gets null must not
// call CommandFinished.
std::unique_ptr<CCommandBase> CBlockBase::StartCommand(const unsigned char* command) {
    if (!command) return nullptr;
    std::unique_ptr<CCommandBase> c(CCommandRegistry::GetInstance()->Create(command, GetScene(), m_View));
    if (c && m_Script) m_Script->OnCommandStarted();
    return c;
}

void CBlockBase::CommandFinished() {
    if (m_Script) m_Script->OnCommandFinished();
}

// The comparison is exact and case-sensitive; a null object matches only an empty stored string.
bool ObjectMatches(const CSceneObject* object, const unsigned char* str) {
    const char* want = records::Text(str);
    return std::strcmp(object ? object->GetId().c_str() : "", want) == 0;
}

bool TagMatches(const char* tag, const unsigned char* str) {
    return std::strcmp(tag ? tag : "", records::Text(str)) == 0;
}

}  // namespace qe::scripts
