/*
 * Keeps the coloured squares that mark script blocks on scene objects, draws them, and runs a
 * block when its square is hit. Availability reports enter through UpdateAction, UpdateScene and
 * UpdateMinigame, which add, move or drop a CCheat in one of two lists. The list decides drawing
 * and hit order, the cheat's own flag its colour. Blocks and anchors are borrowed, and blocks are
 * used again by Render and HitTest, so a block must outlive its entry. While disabled, nothing is
 * drawn or hit, but the lists are still kept up to date.
 */
#include "qe/scripts/cheatlist.h"

#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/core/textconv.h"
#include "engine/graphics/renderer.h"
#include "engine/res/fonts.h"
#include "qe/clipobject.h"
#include "qe/sceneobject.h"
#include "qe/scripts/interactiveblocks.h"
#include "qe/scripts/logicblocks.h"
#include "qe/scripts/minigameregistry.h"

#include <algorithm>
#include <cmath>

namespace qe::scripts {

namespace {

// Side of a drawn square. The numbers in CCheat's constructor depend on it: 12 is half the side
// rounded down, and 27 is the side plus a gap of 2.
constexpr float kCheatSize = 25.0f;

// The "cheatfont" font, looked up on the first label pass of the process; null when missing.
const mwk::graphics::CFont* CheatFont() {
    // The flag is set before the lookup, so a missing font is reported once and not searched for
    // again on every frame.
    static bool looked = false;
    static const mwk::graphics::CFont* font = nullptr;
    if (!looked) {
        looked = true;
        mwk::res::CFontsFactory* fonts = mwk::res::CFontsFactory::GetInstance();
        font = fonts ? fonts->GetFont(mwk::core::CFixedString88("cheatfont")) : nullptr;
        if (!font)
            mwk::core::ShowMessageBox("Warning", "Font 'cheatfont' is not found. Cheat's tooltips are disabled.");
    }
    return font;
}

// Non-finite values become 0 and the rest are clamped before the cast, which would otherwise be
// undefined out of range. The limit of 1e9 also leaves room for the later shifts of 27.
std::int32_t ToInt(float v) { return std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(v, -1e9f, 1e9f)) : 0; }

}  // namespace

CCheat::CCheat(CBlockBase* block, CSceneObject* anchor, bool available, std::size_t index)
    : m_Block(block), m_Anchor(anchor), m_Available(available) {
    if (!anchor) {
#if defined(QE_HINT_OVERLAY) && QE_HINT_OVERLAY
        mwk::core::ShowMessageBoxF("CCheat ctr", "Can't find scene object in block '%s'!", block->GetId());
#else
        // The overlay cannot be shown in this build: a box would only puzzle the player.
        mwk::core::CLog::Instance()->LogMessage("script", 3, "Can't find scene object in block '%s'!", block->GetId());
#endif
        return;
    }
    switch (anchor->GetType()) {
    case CSceneObject::TypeArea:
    case CSceneObject::TypeImage:
    case CSceneObject::TypeClip: {
        // A clip object's position is its clip's.
        const mwk::misc::CPoint2f p = anchor->GetPosition();
        m_X = ToInt(p.X - 12.0f);
        m_Y = ToInt(p.Y - 12.0f);
        break;
    }
    default: break;
    }
    // The index is the number of hints already on the anchor, so neighbours form a cross instead
    // of covering each other. For an anchor at (100, 80), index 0 gives (88, 68), index 1 (61, 68)
    // and index 2 (115, 68). From index 5 on, squares share the centre place.
    switch (index) {
    case 1: m_X -= 27; break;
    case 2: m_X += 27; break;
    case 3: m_Y -= 27; break;
    case 4: m_Y += 27; break;
    default: break;
    }
}

CCheatList::CCheatList(CSceneScript* owner) : m_Owner(owner) {}

CCheatList::~CCheatList() = default;

void CCheatList::Remove(List& list, const CBlockBase* block) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c->GetBlock() == block; }),
               list.end());
}

bool CCheatList::Holds(const List& list, const CBlockBase* block) {
    return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c->GetBlock() == block; });
}

// Counts both lists, since available and unavailable squares share the space around an anchor.
std::size_t CCheatList::HintsOn(const CSceneObject* anchor) const {
    auto on = [&](const List& list) {
        return static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(), [&](const auto& c) { return c->GetAnchor() == anchor; }));
    };
    return on(m_Available) + on(m_Unavailable);
}

// Afterwards the block has an entry in the target list and none in the other. Repeating the same
// report changes nothing. An entry that changes lists keeps its old anchor and place; the anchor
// argument matters only when a new one is made.
void CCheatList::Move(CBlockBase* block, CSceneObject* anchor, bool available) {
    List& to = available ? m_Available : m_Unavailable;
    List& from = available ? m_Unavailable : m_Available;
    auto it = std::find_if(from.begin(), from.end(), [&](const auto& c) { return c->GetBlock() == block; });
    if (it != from.end()) {
        // The same square changes colour where it is rather than moving among its neighbours.
        std::unique_ptr<CCheat> cheat = std::move(*it);
        // The pointer was moved out first because erase destroys the element; the iterator is not
        // usable after this.
        from.erase(it);
        Remove(from, block);
        // The target list already has an entry for this block, so the one taken out is destroyed
        // on return.
        if (Holds(to, block)) return;
        cheat->SetAvailable(available);
        to.push_back(std::move(cheat));
        return;
    }
    if (Holds(to, block)) return;
    // Counted before the new entry is added, so the first hint on an anchor gets index 0 and the
    // second index 1.
    const std::size_t index = HintsOn(anchor);
    to.push_back(std::make_unique<CCheat>(block, anchor, available, index));
}

void CCheatList::UpdateAction(CActionBlock* block, bool available) { Move(block, block->GetSceneObject(), available); }

void CCheatList::UpdateScene(CSceneBlock* block, bool available) { Move(block, block->GetSceneObject(), available); }

// A minigame's hint is kept in m_Unavailable alone and drawn dark red. It is dropped when the
// block is not available, has no minigame, or the minigame names no hint object; a hint already
// held is left as it is.
void CCheatList::UpdateMinigame(CMinigameBlock* block, bool available) {
    IMinigame* minigame = block->GetMinigame();
    CSceneObject* anchor = available && minigame ? minigame->GetHintObject() : nullptr;
    if (!anchor) {
        Remove(m_Unavailable, block);
        return;
    }
    if (!Holds(m_Unavailable, block))
        m_Unavailable.push_back(std::make_unique<CCheat>(block, anchor, false, HintsOn(anchor)));
}

void CCheatList::RenderList(mwk::graphics::CRenderer& renderer, const List& list) {
    static const mwk::misc::CColor white(255, 255, 255, 255);
    static const mwk::misc::CColor darkRed(200, 0, 0, 255);
    static const mwk::misc::CColor black(0, 0, 0, 255);
    for (const auto& c : list) {
        const float x = static_cast<float>(c->GetX());
        const float y = static_cast<float>(c->GetY());
        renderer.FillQuad({x, y}, {x + kCheatSize, y}, {x + kCheatSize, y + kCheatSize}, {x, y + kCheatSize},
                          c->IsAvailable() ? white : darkRed);
        renderer.DrawRect(mwk::misc::CRectF{x, y, kCheatSize, kCheatSize}, black);
    }
    const mwk::graphics::CFont* font = CheatFont();
    if (!font) return;
    // Labels get a second pass so that no square of this list covers them.
    for (const auto& c : list) {
        if (!c->HasLabel()) continue;
        renderer.DrawTextAt(font, mwk::core::AnsiToWide(c->GetBlock()->GetId()), static_cast<float>(c->GetLabelX()),
                            static_cast<float>(c->GetLabelY()), -1, -1, &white, &black);
    }
}

void CCheatList::Render(mwk::graphics::CRenderer& renderer) {
    if (!m_Enabled) return;
    // Available squares are drawn second and so lie on top where the two kinds overlap.
    RenderList(renderer, m_Unavailable);
    RenderList(renderer, m_Available);
}

bool CCheatList::HitTest(const CScenePoint& point) {
    if (!m_Enabled) return false;
    for (const List* list : {&m_Unavailable, &m_Available}) {
        for (const auto& c : *list) {
            if (c->Contains(point.x, point.y)) {
                // Returns straight after Run, because the block may report a new availability and
                // so change the list being walked. The first square containing the point wins,
                // unavailable ones being tried first, and a hit runs the block whatever its
                // colour.
                c->GetBlock()->Run();
                return true;
            }
        }
    }
    return false;
}

}  // namespace qe::scripts
