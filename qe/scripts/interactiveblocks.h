// The blocks that react to the player or run by themselves: the action block (tap its
// object with the right item, once), the environment block (a reusable reaction of an
// object to items), the scene block (a door: pre-open commands, "open_scene", post-open
// commands) and the auto action block (runs its commands as soon as it is unblocked).
// Main thread only.
#pragma once

#include "qe/scripts/blockbase.h"
#include "qe/scripts/inputset.h"

#include <array>

namespace qe::scripts {

class CActionBlock : public CBlockBase {
public:
    CActionBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override;
    void Start() override;
    void Reset() override;
    // Fires the correct commands (the hint overlay's shortcut skips the conditions); nothing
    // without correct commands, while a command runs or once fired.
    void Run() override;
    bool UsesInput(const CBlockBase* source) const override;
    void OnInput(CBlockBase* source, bool loading) override;
    void Block() override;
    void Unblock() override;
    void LoadState(const CSceneObjectState& state) override;

    // Conditions and unblock inputs met, nothing running, not fired, neither complete nor blocked.
    bool IsAvailable() const;
    bool IsFired() const { return m_Fired; }
    bool IsIgnoredByHint() const;
    const char* GetActiveObject() const;
    // The scene's live object with the block's object id, or null.
    CSceneObject* GetSceneObject() const;
    bool TapCorrect(CSceneObject* object, const char* tag);
    bool TapIncorrect(CSceneObject* object, const char* tag);
    bool TapAlternative(CSceneObject* object, const char* tag);

private:
    void FinishStep();

    CInputSet m_Conditions;
    CInputSet m_Unblocks;
    bool m_Fired = false;
    const unsigned char* m_Correct = nullptr;    // null: none
    const unsigned char* m_Incorrect = nullptr;  // null: none
    const unsigned char* m_Alternatives = nullptr;
    std::unique_ptr<CCommandBase> m_Command;
};

class CEnvironmentBlock : public CBlockBase {
public:
    CEnvironmentBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override;
    void Start() override {}
    void Reset() override;
    void Run() override {}
    bool UsesInput(const CBlockBase* source) const override;
    void OnInput(CBlockBase* source, bool loading) override;
    void Block() override { Set(StateBlocked, true); }
    void Unblock() override { Set(StateBlocked, false); }

    bool TapAlternative(CSceneObject* object, const char* tag);

private:
    void FinishStep();

    std::unique_ptr<CCommandBase> m_Command;
    CInputSet m_Blocks;
    CInputSet m_Unblocks;
    const unsigned char* m_Alternatives = nullptr;
};

class CSceneBlock : public CBlockBase {
public:
    // The step value (one of bits 4 to 32 once the block has run).
    enum Step : std::uint32_t { StepIdle = 4, StepPreOpen = 8, StepOpening = 16, StepPostOpen = 32 };
    static constexpr std::uint32_t kStepBits = 4 | 8 | 16 | 32;

    CSceneBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override;
    void Start() override;
    void Reset() override;
    void Run() override;
    bool UsesInput(const CBlockBase* source) const override;
    void OnInput(CBlockBase* source, bool loading) override;
    void Block() override;
    void Unblock() override;

    bool Tap(CSceneObject* object, const char* tag);
    std::uint32_t GetStep() const { return m_Flags & kStepBits; }
    // The scene's live object with the block's object id, or null.
    CSceneObject* GetSceneObject() const;

private:
    bool Open() const { return !Has(StateLocked | StateBlocked); }
    void SetStep(std::uint32_t step) { m_Flags = (m_Flags & ~kStepBits) | step; }
    void OpenScene();
    void PostOpen();
    void StepMachine();

    std::unique_ptr<CCommandBase> m_Command;
    CInputSet m_Blocks;
    CInputSet m_Unblocks;
    const unsigned char* m_PreOpen = nullptr;   // null: none
    const unsigned char* m_PostOpen = nullptr;  // null: none
    // The "open_scene" command record made for this block (a command may keep its record).
    std::array<unsigned char, 300> m_OpenRecord{};
};

class CAutoActionBlock : public CBlockBase {
public:
    CAutoActionBlock(const unsigned char* record, CSceneScript* script, CSceneView* view);

    void Update() override;
    void Start() override;
    void Reset() override;
    // Runs the commands; without any the block completes at once.
    void Run() override;
    bool UsesInput(const CBlockBase* source) const override { return m_Unblocks.Contains(source); }
    void OnInput(CBlockBase* source, bool loading) override;
    void Block() override { Set(StateBlocked, true); }
    void Unblock() override;
    void LoadState(const CSceneObjectState& state) override;

private:
    bool Ready() const { return !Has(StateComplete) && !m_Command && m_Unblocks.IsComplete(); }
    void FinishStep();

    std::unique_ptr<CCommandBase> m_Command;
    CInputSet m_Unblocks;
};

}  // namespace qe::scripts
