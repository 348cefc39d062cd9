// The level's behaviours that involve more than one field object: the petcoin drop, the
// bears' scaring, the ferrets' and the cats' choice of a product, and the dogs' assignment.
#include "src/game/level/levelview.h"

#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/bear.h"
#include "src/game/level/cat.h"
#include "src/game/level/depot.h"
#include "src/game/level/dog.h"
#include "src/game/level/dropitem.h"
#include "src/game/level/ferret.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/product.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/random.h"
#include "engine/gui/imagewidget.h"

#include <cmath>
#include <limits>
#include <vector>

namespace game {

namespace {

// Straight-line distance in the units of the points given. The callers below pass scene positions,
// so their radii and comparisons are in scene units too.
float Distance(const mwk::misc::CPoint2f& a, const mwk::misc::CPoint2f& b) {
    const mwk::misc::CPoint2f d = a - b;
    return std::sqrt(d.X * d.X + d.Y * d.Y);
}

// A shown widget of the window (other than its background and a tip's overlay) lies over the
// point and takes a press there first: a petcoin under one would be seen but never picked up.
bool IsUnderControl(const CWindow& window, const mwk::misc::CPoint2f& at) {
    // The point is cut to whole view units because the widgets test integer points. Hidden and
    // disabled widgets are passed over, so a switched-off button does not block a spot.
    const mwk::gui::CPoint2i point{static_cast<int>(at.X), static_cast<int>(at.Y)};
    for (const mwk::gui::CWidgetRef& ref : window.GetChildren()) {
        const mwk::gui::CBaseWidget* child = ref.Get();
        if (!child || (child->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED)) ||
            child == static_cast<const mwk::gui::CBaseWidget*>(window.GetBackground()) ||
            dynamic_cast<const CTipWidget*>(child))
            continue;
        // The hit test wants the widget's own coordinates, so a widget that cannot convert the
        // point does not count as covering it.
        mwk::gui::CPoint2i local;
        if (child->ParentToLocal(local, point) && child->HitTest(local)) return true;
    }
    return false;
}

// Products some animal should not go for: being taken, hidden or untappable.
bool IsFlagged(const CProduct* product) {
    return product->HasAnyFlag(qe::CSceneObject::FlagNoTap | qe::CSceneObject::FlagHidden);
}

}  // namespace

// Rolls for a petcoin, then puts the product on the ground whether or not one dropped. The roll is
// 0 to 999 against a rate in thousandths: a rate of 25 lets 0 to 24 through, which is 2.5 percent.
void CLevelView::OnProductDropped(CProduct* product) {
    if (!product) return;
    int r = static_cast<int>(mwk::core::CRandom::GetInstance().Rand() % 1000);
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    const TutorialStep* key = tutorial ? tutorial->GetStep("key") : nullptr;
    bool allowed = key && key->IsDone();
    // Until the tutorial step "key" is done, petcoins wait for mission 5. In mission 5 itself the
    // roll is forced to 0, so there any rate above 0 drops one.
    if (!allowed) {
        allowed = m_Mission >= 5;
        if (m_Mission == 5) r = 0;
    }
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const int rate = profile ? profile->GetConstants().drop_petcoins_rate : 0;
    if (allowed && m_LevelData->GetPetcoinsCollected() == 0 && r < rate && !m_LevelData->IsTournamentLevel())
        DropPetcoin();
    PlaceProductOnGround(product);
}

CDropItem* CLevelView::DropPetcoin() {
    CAreaProduce* area = CAreaProduce::Get(m_Scene);
    return area ? CDropItem::Create(m_Scene, OpenGrassPoint(*area)) : nullptr;
}

// Draws random grass points until one is clear of the window's controls. The number of draws is
// limited, so with everything covered the last point is returned unchecked instead of looping on.
mwk::misc::CPoint2f CLevelView::OpenGrassPoint(CAreaProduce& area) {
    mwk::misc::CPoint2f point = area.GetRandomPoint();
    const CWindow* window = m_Window ? m_Window->GetWindow() : nullptr;
    if (!window) return point;
    const float half = static_cast<float>(CGameConstants::GetInstance().tap_settings.product_tap_radius) / 2.0f;
    // Tests nine points, the centre and its neighbours half a tap radius away. The offsets are
    // added in scene units, before the change to view coordinates.
    const auto covered = [&](const mwk::misc::CPoint2f& scene) {
        for (const float dx : {-half, 0.0f, half})
            for (const float dy : {-half, 0.0f, half})
                if (IsUnderControl(*window, m_Transform.SceneToView({scene.X + dx, scene.Y + dy}))) return true;
        return false;
    };
    for (int draw = 1; draw < CAreaProduce::kMaxDraws && covered(point); ++draw) point = area.GetRandomPoint();
    return point;
}

// One step for one enemy: a scaring bear drives off at most one animal per call, and a ferret goes
// for the first free product in the container's order, not the nearest.
void CLevelView::RunEnemyBehaviour(CEnemy* enemy) {
    if (!enemy) return;
    if (auto* bear = dynamic_cast<CBear*>(enemy)) {
        if (!bear->IsScaring()) return;
        const float radius = static_cast<float>(bear->GetScareRadius());
        // A bear never scares itself off the field, whatever its record says.
        for (CPet* animal : m_Animals)
            if (animal != bear && animal->IsAttackable() && Distance(animal->GetPosition(), bear->GetPosition()) < radius) {
                animal->FlyAway();
                return;
            }
        return;
    }
    auto* ferret = dynamic_cast<CFerret*>(enemy);
    if (!ferret || !ferret->CanSeekProduct()) return;
    // Walks a copy, so the loop stays valid if going for a product changes the ground list.
    for (CProduct* product : std::vector<CProduct*>(m_GroundProducts.begin(), m_GroundProducts.end())) {
        if (IsFlagged(product)) continue;
        bool taken = false;
        for (CEnemy* other : m_Enemies)
            if (auto* f = dynamic_cast<CFerret*>(other); f && f->GetTargetProduct() == product) taken = true;
        if (taken) continue;
        if (ferret->GoForProduct(product)) return;
    }
}

// Gives each idle cat the first product that the depot has room for and no cat is after. Without a
// depot nothing is fetched.
void CLevelView::RunCats() {
    for (CCat* cat : std::vector<CCat*>(m_Cats.begin(), m_Cats.end())) {
        // The loop runs over a copy of the set, so a cat that has left the field meanwhile is
        // recognised here before it is used.
        if (!m_Cats.count(cat) || !cat->IsIdle()) continue;
        for (CProduct* product : m_GroundProducts) {
            if (m_Depot && !m_Depot->CanStore(product->GetKind(), 1)) continue;
            if (!m_Depot || IsFlagged(product)) continue;
            bool taken = false;
            for (const CCat* other : m_Cats) taken = taken || other->GetTargetProduct() == product;
            if (taken) continue;
            if (cat->Fetch(product)) break;
        }
    }
}

// Finds the closest pair over all idle dogs and all catchable enemies that no dog is after. On
// equal distances the earlier dog keeps its place, and without a pair the output stays untouched.
bool CLevelView::FindClosestDogTarget(DogTarget& out) const {
    bool found = false;
    for (CDog* dog : m_Dogs) {
        if (!dog->IsIdle()) continue;
        unsigned best = std::numeric_limits<std::uint32_t>::max();
        CEnemy* choice = nullptr;
        for (CEnemy* enemy : m_Enemies) {
            if (!enemy->IsCatchable()) continue;
            bool targeted = false;
            for (const CDog* other : m_Dogs) targeted = targeted || other->GetTargetEnemy() == enemy;
            if (targeted) continue;
            const float d = Distance(dog->GetPosition(), enemy->GetPosition());
            if (d < static_cast<float>(best)) {
                best = static_cast<unsigned>(d);
                choice = enemy;
            }
        }
        if (choice && (!found || best < out.distance)) {
            out = {best, dog, choice};
            found = true;
        }
    }
    return found;
}

// Searches again after each attack, since the dog just sent and its enemy must drop out of the
// choice. A refused attack ends the pass, as a new search could return the same pair.
void CLevelView::AssignDogs() {
    for (std::size_t i = 0; i < m_Dogs.size(); ++i) {
        DogTarget target;
        if (!FindClosestDogTarget(target)) return;
        if (!target.dog->Attack(target.enemy)) return;
    }
}

}  // namespace game
