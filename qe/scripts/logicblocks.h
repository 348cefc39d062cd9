// The blocks that shape a level's flow: the group (locks and unlocks its member blocks),
// the cycle (a group whose members are reset to run again), the or block (completes on
// its first input), the scene event block (commands when its scene opens or closes), the
// minigame block (starts a minigame of the game and completes when it ends) and the
// external event block (a named event for the game). Main thread only.
#pragma once

#include "qe/scripts/blockbase.h"
#include "qe/scripts/inputset.h"

namespace qe::scripts {

class IMinigame;

// Members come from the blocks of the whole level by guid, at most member_count of them.
class CGroupBlock : public CBlockBase {
public:
    CGroupBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override {}
    void Start() override {}
    void Reset() override {}
    void Run() override {}
    bool UsesInput(const CBlockBase* source) const override;
    void OnInput(CBlockBase* source, bool loading) override;
    void Block() override {}
    void Unblock() override {}

    // Called once, after the outputs are wired; blocks the members while the unblock inputs are not met.
    void CollectMembers(CBlockBase* const* blocks, std::size_t count);
    const std::vector<CBlockBase*>& GetMembers() const { return m_Members; }

private:
    CInputSet m_Blocks;
    CInputSet m_Unblocks;
    const unsigned char* m_MemberGuids = nullptr;
    std::uint32_t m_MemberCount = 0;
    std::vector<CBlockBase*> m_Members;
};

class CCycleBlock : public CBlockBase {
public:
    CCycleBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override {}
    void Start() override;
    // Resets every member and, unless locked, completes again.
    void Reset() override;
    void Run() override {}
    bool UsesInput(const CBlockBase* source) const override;
    void OnInput(CBlockBase* source, bool loading) override;
    void Block() override {}
    void Unblock() override {}

    void CollectMembers(CBlockBase* const* blocks, std::size_t count);
    const std::vector<CBlockBase*>& GetMembers() const { return m_Members; }

private:
    CInputSet m_Blocks;
    CInputSet m_Unblocks;
    CInputSet m_Loops;
    const unsigned char* m_MemberGuids = nullptr;
    std::uint32_t m_MemberCount = 0;
    std::vector<CBlockBase*> m_Members;
};

class COrBlock : public CBlockBase {
public:
    static constexpr std::uint32_t StateInputArrived = 4;

    COrBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override {}
    void Start() override;
    void Reset() override { Set(StateComplete | StateInputArrived, false); }
    void Run() override {}
    bool UsesInput(const CBlockBase* source) const override { return m_Inputs.Contains(source); }
    void OnInput(CBlockBase* source, bool loading) override;
    void Block() override { Set(StateBlocked, true); }
    void Unblock() override;
    void LoadState(const CSceneObjectState& state) override;

private:
    CInputSet m_Inputs;
};

class CSceneEventBlock : public CBlockBase {
public:
    CSceneEventBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override;
    void Start() override {}
    void Reset() override;
    void Run() override;
    bool UsesInput(const CBlockBase* source) const override { return m_Unblocks.Contains(source); }
    void OnInput(CBlockBase* source, bool) override { m_Unblocks.Receive(source); }
    void Block() override { Set(StateBlocked, true); }
    void Unblock() override { Set(StateBlocked, false); }
    void LoadState(const CSceneObjectState& state) override;

    // The scene opened (true) or closed (false).
    void Trigger(bool open);
    bool IsOpenEvent() const;

private:
    void Finish();

    std::unique_ptr<CCommandBase> m_Command;
    CInputSet m_Unblocks;
    const unsigned char* m_Commands = nullptr;  // null: none
};

class CMinigameBlock : public CBlockBase {
public:
    static constexpr std::uint32_t StateMinigameFinished = 4;

    CMinigameBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override;
    void Start() override;
    void Reset() override {}
    // The minigame ended (from the minigame itself or the hint overlay's shortcut).
    void Run() override;
    bool UsesInput(const CBlockBase* source) const override;
    void OnInput(CBlockBase* source, bool loading) override;
    void Block() override;
    void Unblock() override;
    void LoadState(const CSceneObjectState& state) override;

    // The running minigame (not owned), or null.
    IMinigame* GetMinigame() const { return m_Minigame; }
    const char* GetMinigameName() const;
    bool IsIgnoredByHint() const;

private:
    void StartMinigame();

    CInputSet m_Conditions;
    CInputSet m_Unblocks;
    IMinigame* m_Minigame = nullptr;
    // The running count was raised for the minigame now running.
    bool m_Counted = false;
};

class CExternalEventBlock : public CBlockBase {
public:
    CExternalEventBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override {}
    void Start() override {}
    void Reset() override;
    void Run() override {}
    bool UsesInput(const CBlockBase* source) const override { return m_Unblocks.Contains(source); }
    void OnInput(CBlockBase* source, bool) override { m_Unblocks.Receive(source); }
    void Block() override { Set(StateBlocked, true); }
    void Unblock() override { Set(StateBlocked, false); }
    void LoadState(const CSceneObjectState& state) override;

private:
    CInputSet m_Unblocks;
};

}  // namespace qe::scripts
