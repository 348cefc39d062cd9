/*
 * Builds a cage around an enemy and turns its number of parts into the animal's speed, the
 * picture's frame and the outcome. Create clones the prototype, lets Init load the values of the
 * player's cage level and ties the cage to the enemy. From then on AddParts is the one place where
 * m_Parts moves, up for taps and down for the decay in Update, and it tells the animal when it is
 * caught or free.
 */
#include "src/game/level/cage.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/enemy.h"
#include "src/game/level/gameobject.h"
#include "src/game/level/levelview.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>

namespace game {

namespace {

int LevelNow() {
    CLevelView* view = CLevelView::GetCurrent();
    mwk::core::CTimeSystem::CTimerGroup* timer = view ? view->GetLevelTimer() : nullptr;
    return timer ? static_cast<int>(timer->m_Time) : 0;
}

void LogCage(const char* format, int a, int b) { mwk::core::CLog::Instance()->LogMessage("level", 2, format, a, b); }

}  // namespace

CCage* CCage::Create(qe::CScene* scene, CEnemy* enemy) {
    if (!scene || !enemy) return nullptr;
    int kind = -1;
    if (enemy->GetKind() == CPet::kBear)
        kind = 0;
    else if (enemy->GetKind() == CPet::kFerret)
        kind = 1;
    // Only bears and ferrets have cages; any other enemy gets null.
    if (kind < 0) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(qe::CSceneObject::Id(kind == 0 ? "cage_bear" : "cage_ferret"));
    auto* cage = dynamic_cast<CCage*>(made);
    if (!cage) {
        // The clone has not been inserted into the scene yet, so it is deleted here.
        delete made;
        LogCage("the scene has no cage prototype of kind %i (%i)", kind, enemy->GetKind());
        return nullptr;
    }
    cage->Init(kind);
    cage->SetFlags(static_cast<std::uint16_t>(cage->GetFlags() & ~FlagHidden));
    scene->InsertObjectBefore(cage, enemy);
    // The picture's name depends on m_Level, so Init has to run before this lookup.
    const ConfigId name = CGameConstants::GetInstance().GetCageBuildName(kind, cage->m_Level);
    qe::CSceneObject* child = cage->FindChild(qe::CSceneObject::Id(name.c_str()));
    cage->m_Image = child && child->GetType() == TypeImage ? static_cast<qe::CImageObject*>(child) : nullptr;
    if (cage->m_Image) {
        cage->m_Image->SetFlags(static_cast<std::uint16_t>(cage->m_Image->GetFlags() & ~FlagHidden));
        // The animation is paused because the frame stands for the number of parts and is set by
        // AddParts, not by time.
        cage->m_Image->SetAnimationPaused(1);
        cage->m_Image->SetFrame(0);
    } else {
        mwk::core::CLog::Instance()->LogMessage("level", 2, "cage '%s' has no picture: it shows no frames",
                                                name.c_str());
    }
    cage->m_Animal = enemy;
    return cage;
}

void CCage::Init(int kind) {
    const CGameConstants& constants = CGameConstants::GetInstance();
    m_Config = kind >= 0 && kind < 2 ? &constants.GetCageConfig(kind) : nullptr;
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Every player has the first cage: a level not bought yet counts as 1, as the pets' do.
    m_Level = profile && kind >= 0 && kind < 2 ? std::max(profile->GetShopStates().hunters[kind].level, 1) : 1;
    const ShopItem* item = profile && kind >= 0 && kind < 2 ? &profile->GetShops().hunters[kind] : nullptr;
    // Without a usable shop entry the cage still works: parts needed and decay interval keep their
    // defaults of 5 and 1000 ms, while the other three values become 0.
    if (!item || m_Level > item->level_count || m_Level > 6) {
        LogCage("no hunters entry for cage kind %i at level %i: the cage keeps its initial values", kind, m_Level);
        m_StopThreshold = m_HoldMs = m_BreakMs = 0;
        return;
    }
    const ShopItem::Level& level = item->levels[m_Level - 1];
    m_PartsNeeded = level.count_parts;
    m_StopThreshold = level.parts_stop;
    // The shop gives these times in seconds and the level timer runs in milliseconds, so 3 becomes
    // 3000.
    m_HoldMs = level.hold_time * 1000;
    m_DecayMs = level.time_crash_part * 1000;
    m_BreakMs = level.time_crash_all * 1000;
}

void CCage::AddParts(int n) {
    const int now = LevelNow();
    if (m_State == kStateIdle) {
        // The decay interval counts from the first part, not from the creation of the cage.
        m_LastDecay = now;
        m_State = kStateBuilding;
        if (m_Image) m_Image->SetFrame(0);
    }
    if (n > 0) PlayFieldSound("cage_click");
    m_Parts += n;
    if (m_Animal) {
        // Speed falls evenly up to the threshold: with 4, one part leaves 0.75, three leave 0.25
        // and four stop the animal. A threshold of 0 stops it at once and avoids a division by
        // zero.
        const float factor = m_Parts < m_StopThreshold && m_StopThreshold > 0
                                     ? static_cast<float>(m_StopThreshold - m_Parts) / static_cast<float>(m_StopThreshold)
                                     : 0.0f;
        m_Animal->ScaleWalkSpeed(factor);
    }
    if (m_Parts > 0) {
        if (m_Parts < m_PartsNeeded) {
            // Frames count from 0: with 5 parts needed, parts 1 to 4 show frames 0 to 3, and the
            // fifth catches the animal instead.
            if (m_Image) m_Image->SetFrame(static_cast<std::uint32_t>(m_Parts - 1));
        } else if (m_Animal) {
            m_Animal->Catch();
        }
        return;
    }
    m_State = kStateIdle;
    m_Parts = 0;
    if (m_Image) m_Image->SetFrame(0);
    // The cage is back in its idle state before the animal is told, and nothing here touches the
    // cage afterwards, as the enemy decides when it is removed.
    if (m_Animal) m_Animal->Release();
}

void CCage::Update() {
    qe::CGroupObject::Update();
    if (m_State != kStateBuilding) return;
    const int now = LevelNow();
    if (now >= m_LastDecay + m_DecayMs) {
        // Counting restarts from the current time, so a long gap costs a single part: with an
        // interval of 1000 and the last decay at 0, an update at 3500 drops one, and the next
        // falls at 4500 or later.
        m_LastDecay = now;
        AddParts(-1);
    }
}

void CCage::Remove() {
    m_Animal = nullptr;
    qe::CScene* scene = GetScene();
    if (!scene) return;
    const auto& live = scene->GetLiveObjects();
    // An object that is not among the live ones is taken to be still waiting for insertion. This
    // must be found out before the first removal, which can change the list.
    const bool queued = std::find(live.begin(), live.end(), this) == live.end();
    scene->RemoveObject(this);
    // A cage made and removed in one frame is only taken out of the insert queue by the
    // first removal; the second hands it to the scene to delete.
    if (queued) scene->RemoveObject(this);
}

}  // namespace game
