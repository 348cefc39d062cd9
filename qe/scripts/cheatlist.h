// The hint overlay of a scene: a developer aid that marks, over the scene, every action,
// scene and minigame block with a hint as a 25 x 25 square on the block's object (white
// while the block is available, dark red otherwise), and runs a block at once when its
// square is clicked, bypassing its conditions. It is off unless the developer build option
// QE_HINT_OVERLAY is on, and even then only code can switch it on (SetEnabled): no setting,
// command line or content does. Owned by its scene script. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mwk::graphics {
class CRenderer;
}

namespace qe {
class CSceneObject;
struct CScenePoint;
}  // namespace qe

namespace qe::scripts {

class CActionBlock;
class CBlockBase;
class CMinigameBlock;
class CSceneBlock;
class CSceneScript;

// One hint square, in scene units.
class CCheat {
public:
    // `index`: hints already anchored on the same object; they spread around it.
    CCheat(CBlockBase* block, CSceneObject* anchor, bool available, std::size_t index);

    CBlockBase* GetBlock() const { return m_Block; }
    CSceneObject* GetAnchor() const { return m_Anchor; }
    bool IsAvailable() const { return m_Available; }
    void SetAvailable(bool available) { m_Available = available; }
    std::int32_t GetX() const { return m_X; }
    std::int32_t GetY() const { return m_Y; }
    bool Contains(std::int32_t x, std::int32_t y) const {
        return x >= m_X && x < m_X + m_Width && y >= m_Y && y < m_Y + m_Height;
    }
    bool HasLabel() const { return m_Label; }
    std::int32_t GetLabelX() const { return m_LabelX; }
    std::int32_t GetLabelY() const { return m_LabelY; }

private:
    CBlockBase* m_Block;
    CSceneObject* m_Anchor;
    bool m_Available;
    std::int32_t m_X = 0, m_Y = 0;
    std::int32_t m_Width = 25, m_Height = 25;
    bool m_Label = false;  // nothing sets it
    std::int32_t m_LabelX = 0, m_LabelY = 0;
};

class CCheatList {
public:
    explicit CCheatList(CSceneScript* owner);
    ~CCheatList();
    CCheatList(const CCheatList&) = delete;
    CCheatList& operator=(const CCheatList&) = delete;

#if defined(QE_HINT_OVERLAY) && QE_HINT_OVERLAY
    // Developer builds only.
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
#endif
    bool IsEnabled() const { return m_Enabled; }

    // Moves the block's hint to the list of available or unavailable hints.
    void UpdateAction(CActionBlock* block, bool available);
    void UpdateScene(CSceneBlock* block, bool available);
    // A running minigame with a hint object gets an (unavailable) hint; otherwise it has none.
    void UpdateMinigame(CMinigameBlock* block, bool available);

    // Unavailable hints, then available ones; nothing while disabled.
    void Render(mwk::graphics::CRenderer& renderer);
    // Runs the block of the first hint under the point; false while disabled.
    bool HitTest(const CScenePoint& point);

    CSceneScript* GetOwner() const { return m_Owner; }
    const std::vector<std::unique_ptr<CCheat>>& GetAvailable() const { return m_Available; }
    const std::vector<std::unique_ptr<CCheat>>& GetUnavailable() const { return m_Unavailable; }

private:
    using List = std::vector<std::unique_ptr<CCheat>>;
    void Move(CBlockBase* block, CSceneObject* anchor, bool available);
    static void Remove(List& list, const CBlockBase* block);
    static bool Holds(const List& list, const CBlockBase* block);
    std::size_t HintsOn(const CSceneObject* anchor) const;
    void RenderList(mwk::graphics::CRenderer& renderer, const List& list);

    bool m_Enabled = false;
    CSceneScript* m_Owner;
    List m_Available;
    List m_Unavailable;
};

}  // namespace qe::scripts
