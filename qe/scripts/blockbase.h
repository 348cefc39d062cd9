// The base of the ten script block kinds. A block reads its settings in place from its
// record in the script image, listens to other blocks through input sets, runs command
// trees and, when it completes, tells its outputs (the blocks listening to it, wired once
// by the level script). State flags 1 (complete, or locked for the locking kinds) and 2
// (blocked) are common; the kinds use further bits. Blocks are owned by their scene script.
// Main thread only.
#pragma once

#include "qe/scripts/commands.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qe {
class CScene;
class CSceneObject;
class CSceneObjectState;
class CSceneView;
}  // namespace qe

namespace qe::scripts {

class CSceneScript;

class CBlockBase {
public:
    // Common state flags.
    static constexpr std::uint32_t StateComplete = 1;
    static constexpr std::uint32_t StateLocked = 1;  // the locking kinds' name for bit 1
    static constexpr std::uint32_t StateBlocked = 2;

    CBlockBase(const unsigned char* record, CSceneScript* script, CSceneView* view);
    virtual ~CBlockBase();
    CBlockBase(const CBlockBase&) = delete;
    CBlockBase& operator=(const CBlockBase&) = delete;

    // Once per frame.
    virtual void Update() = 0;
    // Once, when the level script starts.
    virtual void Start() = 0;
    // Back to the initial state (cycles replay their members this way).
    virtual void Reset() = 0;
    // The block's action.
    virtual void Run() = 0;
    // Whether `source` is in one of this block's input lists.
    virtual bool UsesInput(const CBlockBase* source) const = 0;
    // `source` completed; with `loading` (a restored state) only the input is recorded.
    virtual void OnInput(CBlockBase* source, bool loading) = 0;
    virtual void Block() = 0;
    virtual void Unblock() = 0;
    // The state flags into the entry's "flags" ("z" stays 0).
    virtual void SaveState(CSceneObjectState& state) const;
    virtual void LoadState(const CSceneObjectState& state);

    // Tells every output, in order, and logs "block '<id>' complete" (tag "script", level 3).
    void Complete(bool loading);

    std::uint64_t GetGuid() const;
    // The record's id text.
    const char* GetId() const;
    CScene* GetScene() const;
    CSceneScript* GetSceneScript() const { return m_Script; }
    const unsigned char* GetRecord() const { return m_Record; }
    std::uint32_t GetFlags() const { return m_Flags; }
    void SetOutputs(std::vector<CBlockBase*> outputs) { m_Outputs = std::move(outputs); }
    const std::vector<CBlockBase*>& GetOutputs() const { return m_Outputs; }

protected:
    // Makes the command tree of a command record for this block's scene; when one was made
    // the level's running count goes up (the caller lowers it when the command ends).
    std::unique_ptr<CCommandBase> StartCommand(const unsigned char* command);
    void CommandFinished();
    bool Has(std::uint32_t bits) const { return (m_Flags & bits) != 0; }
    void Set(std::uint32_t bits, bool on) { m_Flags = on ? (m_Flags | bits) : (m_Flags & ~bits); }

    std::uint32_t m_Flags = 0;
    std::vector<CBlockBase*> m_Outputs;
    CSceneScript* m_Script = nullptr;
    CSceneView* m_View = nullptr;
    const unsigned char* m_Record = nullptr;
};

// Whether `object` (null or without a record: the empty id) has the id stored in the fixed
// string at `str`; and whether a tag (null: empty) equals one.
bool ObjectMatches(const CSceneObject* object, const unsigned char* str);
bool TagMatches(const char* tag, const unsigned char* str);

}  // namespace qe::scripts
