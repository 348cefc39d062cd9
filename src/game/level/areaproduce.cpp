/*
 * Manages grass planting and random places inside a polygon. A tap passes the tip, level and water
 * checks in OnTap and then reaches Plant, which puts a group of tufts into m_Tufts, starts the
 * splash and completes the tutorial step. The tuft queries read that same list, while the random
 * points draw from the cached bounds and test each draw against the polygon. Update ends the
 * splash and decides when the planting tip appears.
 */
#include "src/game/level/areaproduce.h"

#include "src/game/level/gameobject.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/petfood.h"
#include "src/game/level/well.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/random.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cmath>

namespace game {

using mwk::misc::CPoint2f;

namespace {

// Offsets of the tufts around a planted one, in its sizes, with their amounts.
struct Around {
    float dx, dy;
    int amount;
};
// With the centre tuft, a planting that fits wholly inside the area adds 28 + 4 x 11 + 4 x 7 = 100
// units of grass.
constexpr Around kAround[] = {
        {0.5f, 0.5f, CAreaProduce::kInnerAmount},  {0.5f, -0.5f, CAreaProduce::kInnerAmount},
        {-0.5f, 0.5f, CAreaProduce::kInnerAmount}, {-0.5f, -0.5f, CAreaProduce::kInnerAmount},
        {0.85f, 0.0f, CAreaProduce::kOuterAmount}, {-0.85f, 0.0f, CAreaProduce::kOuterAmount},
        {0.0f, 0.85f, CAreaProduce::kOuterAmount}, {0.0f, -0.85f, CAreaProduce::kOuterAmount},
};

}  // namespace

// The level timer's time; 0 without a level.
static std::int32_t LevelNow() {
    const CLevelView* view = CLevelView::GetCurrent();
    const mwk::core::CTimeSystem::CTimerGroup* timer = view ? view->GetLevelTimer() : nullptr;
    return timer ? static_cast<std::int32_t>(timer->m_Time) : 0;
}

bool UseWellWater() {
    CLevelView* view = CLevelView::GetCurrent();
    CWell* well = view ? view->GetWell() : nullptr;
    return well && well->UseWater();
}

CAreaProduce* CAreaProduce::Get(qe::CScene* scene) {
    if (!scene) return nullptr;
    auto* area = dynamic_cast<CAreaProduce*>(scene->FindObject(Id("area_produce")));
    // Measures the polygon now, so the bounds are cached from the first lookup on.
    if (area) area->Bounds();
    return area;
}

// The rectangle is worked out once and kept, so points changed afterwards do not alter it. The
// search starts from the object's position, which therefore always lies within the bounds, and a
// polygon without points gives an empty rectangle there.
const CAreaProduce::Rect& CAreaProduce::Bounds() {
    if (m_HasBounds) return m_Bounds;
    m_HasBounds = true;
    CPoint2f lo = GetPosition(), hi = lo;
    for (std::uint32_t i = 0; i < GetPointCount(); ++i) {
        const CPoint2f p = GetPoint(i);
        lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y)};
        hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y)};
    }
    m_Bounds = {lo.X, lo.Y, hi.X - lo.X, hi.Y - lo.Y};
    return m_Bounds;
}

float CAreaProduce::Draw(float origin, int span) {
    const std::uint32_t r = mwk::core::CRandom::GetInstance().Rand();
    // The remainder moves in whole steps and leaves out the far edge: origin 10 and span 5 give 10
    // to 14. A span below 1 returns the origin, which also avoids a division by zero.
    return span >= 1 ? static_cast<float>(static_cast<int>(r % static_cast<std::uint32_t>(span))) + origin : origin;
}

CPoint2f CAreaProduce::RandomPoint(bool upper) {
    const Rect& b = Bounds();
    const int width = static_cast<int>(b.width);
    int height = static_cast<int>(b.height);
    // The cut applies only if at least one whole unit remains: a height of 120 draws from the
    // upper 70, while 50.5 would leave 0 and keeps the full 50.
    if (upper && static_cast<int>(b.height - 50.0f) >= 1) height = static_cast<int>(b.height - 50.0f);
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        const float x = Draw(b.left, width);
        const float y = Draw(b.top, height);
        // The hit test takes whole coordinates, but the returned point keeps the fraction that
        // came from the bounds' origin.
        if (HitTest({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)})) return {x, y};
    }
    // This is the middle of the bounding rectangle and is not tested against the polygon.
    return GetCenter();
}

CPoint2f CAreaProduce::GetRandomPoint() { return RandomPoint(false); }

CPoint2f CAreaProduce::GetRandomUpperPoint() { return RandomPoint(true); }

CPoint2f CAreaProduce::GetCenter() {
    const Rect& b = Bounds();
    return {b.left + b.width / 2.0f, b.top + b.height / 2.0f};
}

CPetFood* CAreaProduce::GetNearestTuft(const CPoint2f& point) const {
    CPetFood* nearest = nullptr;
    float best = 0.0f;
    for (CPetFood* tuft : m_Tufts) {
        const CPoint2f d = tuft->GetPosition() - point;
        const float distance = std::sqrt(d.X * d.X + d.Y * d.Y);
        // The strict comparison keeps the earlier tuft on a tie, and the null test lets the first
        // tuft in whatever its distance.
        if (!nearest || distance < best) {
            nearest = tuft;
            best = distance;
        }
    }
    return nearest;
}

bool CAreaProduce::HasTuft(const CPetFood* tuft) const {
    // The pointer is looked up in the list before it is dereferenced, so a caller may ask about a
    // tuft that has already left the list.
    return tuft && std::find(m_Tufts.begin(), m_Tufts.end(), tuft) != m_Tufts.end() && tuft->GetAmount() > 0;
}

void CAreaProduce::AddTuft(CPetFood* tuft) {
    // Null and repeated tufts are ignored, so Plant can pass on the result of Create unchecked and
    // no tuft is counted twice in the sum.
    if (tuft && std::find(m_Tufts.begin(), m_Tufts.end(), tuft) == m_Tufts.end()) m_Tufts.push_back(tuft);
}

void CAreaProduce::RemoveTuft(const CPetFood* tuft) {
    // Only the list entry goes, the tuft itself is not deleted; a tuft that is not listed changes
    // nothing.
    m_Tufts.erase(std::remove(m_Tufts.begin(), m_Tufts.end(), tuft), m_Tufts.end());
}

bool CAreaProduce::CanPlant() const {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return false;
    int sum = 0;
    for (const CPetFood* tuft : m_Tufts) sum += tuft->GetAmount();
    // The limit is strict: a count of 3 allows planting at 89 units but not at 90. The sum is
    // taken before planting, so it does not include the grass about to be added.
    return sum < kGrassPerWater * profile->GetShops().outbuildings[1].levels[0].count;
}

void CAreaProduce::Plant(const CPoint2f& point) {
    if (!CNetworkProfile::GetExisting() || !CLevelData::GetCurrent()) return;
    qe::CScene* scene = GetScene();
    CPetFood* centre = CPetFood::Create(this, scene, point.X, point.Y, kCentreAmount);
    // Without a centre tuft there is no size to space the others by, so the planting stops before
    // any sound, splash or tutorial progress.
    if (!centre) return;
    AddTuft(centre);
    const CPoint2f size = centre->GetSize();
    for (const Around& a : kAround) {
        // Offsets are cut towards zero: for a tuft 41 wide, 0.5 gives 20 and -0.5 gives -20.
        const std::int32_t x = static_cast<std::int32_t>(point.X) + static_cast<std::int32_t>(a.dx * size.X);
        const std::int32_t y = static_cast<std::int32_t>(point.Y) + static_cast<std::int32_t>(a.dy * size.Y);
        // Near the edge of the area only the outer tufts that fall inside are planted, so the
        // total is then below 100.
        if (!HitTest({x, y})) continue;
        AddTuft(CPetFood::Create(this, scene, static_cast<float>(x), static_cast<float>(y), a.amount));
    }
    PlayFieldSound("action_grass_feeding");
    qe::CSceneObject* found = scene ? scene->FindObject(Id("water_splashes")) : nullptr;
    // The type is checked first because the cast below does not check it.
    if (found && found->GetType() == TypeImage) {
        auto* splash = static_cast<qe::CImageObject*>(found);
        std::int32_t w = 0, h = 0;
        scene->GetSize(w, h);
        splash->SetPosition(point.X, point.Y);
        splash->SetFlags(static_cast<std::uint16_t>(splash->GetFlags() & ~FlagHidden));
        splash->SetZ(static_cast<float>(h));
        splash->ResetAnimation();
        // A 400 ms animation still gets 600 ms, a 900 ms one its full length. Planting again moves
        // the end forward, as there is a single splash object.
        m_SplashEnd = LevelNow() + std::max<std::int32_t>(splash->GetAnimationLength(), kSplashMs);
    }
    if (CTutorialManager* tutorial = CTutorialManager::GetExisting())
        if (TutorialStep* step = tutorial->GetStep("grass_feeding");
            step && step->GetName() == TutorialStep::Text("grass_feeding") && !step->IsDone()) {
            step->Complete();
            if (tutorial->IsTipShown("grass_feeding") && tutorial->GetShownTip()) tutorial->GetShownTip()->Hide();
        }
}

void CAreaProduce::HideSplashWhenDone() {
    // A negative end means no splash is pending; resetting it makes the hiding happen once per
    // planting.
    if (m_SplashEnd < 0 || LevelNow() < m_SplashEnd) return;
    m_SplashEnd = -1;
    if (qe::CSceneObject* splash = GetScene() ? GetScene()->FindObject(Id("water_splashes")) : nullptr)
        splash->SetFlags(static_cast<std::uint16_t>(splash->GetFlags() | FlagHidden));
}

void CAreaProduce::Update() {
    // Comes before the early return, so the splash also ends when there is no tutorial.
    HideSplashWhenDone();
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    CLevelView* view = CLevelView::GetCurrent();
    if (!tutorial || !view) return;
    // The name is compared as well, so a step returned under a different name does not count as
    // known.
    const auto known = [&](const char* name) {
        TutorialStep* step = tutorial->GetStep(name);
        return step && step->GetName() == TutorialStep::Text(name);
    };
    if (!m_GrassTip && known("grass_feeding")) m_GrassTip = CTutorialTip::Create("grass_feeding");
    if (!m_ChickenTip && known("chicken")) m_ChickenTip = CTutorialTip::Create("chicken");
    // The planting tip waits until the chicken tip is done, and is left alone once it is done
    // itself or already on screen.
    if (!m_GrassTip || !m_ChickenTip || !m_ChickenTip->IsDone() || m_GrassTip->IsDone() || m_GrassTip->IsShown()) return;
    if (view->GetElapsedSeconds() < 4) return;
    // The tip window takes the screen's units: the field's middle as the screen shows it.
    const CPoint2f at = view->GetViewTransform().SceneToView(GetPosition());
    CWindow* parent = view->GetGameWindow() ? view->GetGameWindow()->GetWindow() : nullptr;
    m_GrassTip->ShowWindow(parent, at.X, at.Y + 100.0f, true, false);
}

bool CAreaProduce::OnTap(const qe::CScenePoint& point) {
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    const bool free = !tutorial || !tutorial->HasShownTip() || tutorial->IsTipShown("grass_feeding");
    CLevelView* view = CLevelView::GetCurrent();
    // UseWellWater must stay last in this condition: it takes water from the well, so a tap
    // refused for another reason costs none.
    if (free && view && !view->IsLevelEnded() && UseWellWater())
        Plant({static_cast<float>(point.x), static_cast<float>(point.y)});
    return true;
}

}  // namespace game
