/*
 * Moves a field vehicle through its drop, its stay at home and its timed round trips. Init ties it
 * to its button, bar and arrow, StartDrop lets it fall, OnLanded opens the home state in which
 * upgrades are accepted, and Depart sends it away. A trip is described by its departure time on
 * the level timer and by the home point, so RunTrip can build the movement again after a tip. It
 * ends through the action's callback or FinishNow, both handing over to OnTripDone; the code here
 * does not leave the away state itself, so that falls to the override.
 */
#include "src/game/level/transport.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/progressbar.h"

#include "engine/gui/basewidget.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <cstdio>

namespace game {

namespace {

// The roulette buff that shortens trips in the tournament level.
constexpr int kTripBuff = 2;

bool IsAnyTipOnScreen() {
    const CTutorialManager* manager = CTutorialManager::GetExisting();
    return manager && manager->HasShownTip();
}

mwk::core::CTimeSystem::CTimerGroup* LevelTimer() {
    const CLevelView* view = CLevelView::GetCurrent();
    return view ? view->GetLevelTimer() : nullptr;
}

}  // namespace

CTransport::CTransport(qe::CScene* scene, Kind kind) : CGameObject(scene), m_Kind(kind) {}

// Only the scene object part and the kind are copied. The bar, the action and the widget pointers
// start at null, so destroying a copy cannot cancel the trip or discard the bar of the object it
// came from.
CTransport::CTransport(const CTransport& other) : CGameObject(other), CUpgrade(), m_Kind(other.m_Kind) {}

CTransport::~CTransport() {
    // The sequence was built with a raw pointer to this vehicle, so it is cancelled before the
    // vehicle goes.
    if (m_TripAction) m_TripAction->Cancel();
    m_TripAction = nullptr;
    // A bar whose insert is still queued is not the scene's yet.
    if (m_TripBar) DiscardSceneObject(GetScene(), m_TripBar);
}

void CTransport::SetAvailable(bool available) { SetFlags(available ? 0 : 3); }

std::int32_t CTransport::Now() {
    const mwk::core::CTimeSystem::CTimerGroup* timer = LevelTimer();
    return timer ? timer->m_Time : 0;
}

const ShopItem* CTransport::FindShop() const {
    const ShopItem* shop = FindTransport(m_Kind);
    // The callers index levels[m_Level - 1], so level 0 must stop here, and so must level 4 of a
    // row with a level_count of 3.
    if (!shop || m_Level < 1 || m_Level > 6 || m_Level > shop->level_count) {
        char text[80];
        std::snprintf(text, sizeof text, "no transports row %d for level %d", m_Kind + 1, m_Level);
        DebugTrace("CTransport::FindShop", text);
        return nullptr;
    }
    return shop;
}

void CTransport::Init(ILevelWindow* levelWindow, int level, int maxLevel) {
    const CGameConstants& constants = CGameConstants::GetInstance();
    m_Window = AsWidget(levelWindow);
    SetFallSpeed(constants.GetTransportConfig(m_Kind).falling_speed);
    m_UpgradeButton =
            FindUpgradeWidget(m_Window, m_Kind == kCar ? "upgrade_car_button" : "upgrade_airplane_button");
    // The levels are not set yet, so the price written here is provisional; SetLevel below writes
    // it again if a level is left to buy.
    if (m_UpgradeButton) m_UpgradeButton->SetUpgrade(this);
    // Must come before SetLevel, which compares against it to choose between binding the button
    // and hiding it.
    m_MaxLevel = maxLevel;
    SetLevel(level);
    // SetLevel has just revealed the level's picture; it is hidden again until StartDrop shows it.
    SetHidden(m_Image, true);
    ShowUpgradeButton(false);
    if (qe::CScene* scene = GetScene()) {
        // A repeated Init keeps the bar it has instead of adding a second one to the scene.
        if (!m_TripBar) {
            qe::CSceneObject* bar = scene->CreateAndAddObject(qe::CScene::Id("progress_house"));
            m_TripBar = dynamic_cast<CProgressBar*>(bar);
            if (!m_TripBar && bar) DebugTrace("CTransport::Init", "progress_house is not a progress bar");
        }
        if (m_TripBar) {
            const FloatPoint place =
                    m_Kind == kCar ? constants.car_progress_bar_place : constants.airplane_progress_bar_place;
            m_TripBar->SetPosition(place.x, place.y);
            m_TripBar->SetZ(kBarDepth);
        }
        qe::CSceneObject* arrow =
                scene->FindObject(qe::CScene::Id(m_Kind == kCar ? "car_arrow" : "airplane_arrow"));
        m_Arrow = dynamic_cast<qe::CImageObject*>(arrow);
        if (m_Arrow) m_Arrow->SetZ(kBarDepth);
    }
}

void CTransport::SetLevel(int level) {
    m_Level = level;
    // The old picture is hidden first, because the pointer to it is lost once m_Image takes the
    // new one.
    if (m_Image)
        m_Image->SetFlags(m_Image->GetFlags() | qe::CSceneObject::FlagNoTap | qe::CSceneObject::FlagHidden);
    char id[120];
    // An object with the id "car" at level 2 looks for the child "car_02".
    std::snprintf(id, sizeof id, "%s_0%d", GetId().c_str(), level);
    qe::CImageObject* image = nullptr;
    if (FindChildImage(qe::CScene::Id(id), image)) {
        m_Image = image;
        m_Image->SetFlags(static_cast<std::uint16_t>(m_Image->GetFlags() &
                                                     ~(qe::CSceneObject::FlagNoTap | qe::CSceneObject::FlagHidden)));
    } else {
        DebugTrace("CTransport::SetLevel", "no picture for the level");
    }
    if (level < m_MaxLevel) {
        // Binding again rewrites the price label, which reads m_Level, so the new level has to be
        // stored by now.
        if (m_UpgradeButton) m_UpgradeButton->SetUpgrade(this);
    } else {
        ShowUpgradeButton(false);
    }
}

int CTransport::GetTripTime() const {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const CLevelData* data = CLevelData::GetCurrent();
    if (!profile || !data) return 0;
    const ShopItem* shop = FindShop();
    if (!shop) return 0;
    const int bonus = data->IsTournamentLevel() ? profile->GetBuffValue(kTripBuff, 0) : 0;
    // The buff is in milliseconds: speed 20 with a buff of 3000 gives 17000, and a time factor of
    // 80 makes that 13600. A buff longer than the trip gives 0, and the 64-bit product is capped
    // at the largest int.
    long long t = static_cast<long long>(shop->levels[m_Level - 1].speed) * 1000 - bonus;
    if (t < 1) t = 0;
    const long long result = static_cast<long long>(data->GetTimeFactor()) * t / 100;
    return result > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(result);
}

void CTransport::FlashArrow() { game::FlashArrow(m_Arrow); }

mwk::misc::CPoint2f CTransport::GetFarPoint() const {
    const mwk::misc::CPoint2f size = GetSize();
    const float windowHeight = m_Window ? static_cast<float>(m_Window->GetActualSize().height) : 0.0f;
    // With a vehicle of 200 by 100, home x 300 and a window height of 768, the car heads for (100,
    // 868) and the airplane for (500, 868).
    const float x = m_Kind == kCar ? m_Home.X - size.X : m_Home.X + size.X;
    return {x, size.Y + windowHeight};
}

void CTransport::Depart() {
    m_State = kStateAway;
    ShowUpgradeButton(false);
    m_TripStart = Now();
    if (m_TripBar) {
        m_TripBar->SetMaximum(static_cast<std::uint32_t>(GetTripTime()));
        m_TripBar->SetValue(0);
        SetHidden(m_TripBar, false);
    }
    // Taken before RunTrip, since the far point and both moves are worked out from it.
    m_Home = GetPosition();
    RunTrip(0);
}

void CTransport::RunTrip(std::uint32_t startTime) {
    const int t = GetTripTime();
    // A trip of 10000 ms becomes 2000 out, 6000 waiting and 2000 back. The division drops the
    // remainder, so the sequence can be up to 4 ms shorter than the bar's maximum.
    const auto s = static_cast<std::uint32_t>(t / 5);
    const mwk::misc::CPoint2f far = GetFarPoint();
    auto* trip = new qe::actions::CSequenceAction(new qe::actions::CMoveAction(this, m_Home, far, s, 0.0f, 0.0f),
                                                  new qe::actions::CDelayAction(3 * s, LevelTimer()),
                                                  new qe::actions::CMoveAction(this, far, m_Home, s, 0.0f, 0.0f));
    if (m_TripAction) m_TripAction->Cancel();
    m_TripAction = RunActionFrom(qe::actions::ActionHandle(trip), &CTransport::OnTripActionDone, startTime);
}

void CTransport::OnTripActionDone(CActionClient* client) {
    auto* self = static_cast<CTransport*>(client);
    // Cleared before OnTripDone, so that an override which departs again does not have its new
    // handle wiped afterwards.
    self->m_TripAction = nullptr;
    self->OnTripDone();
}

void CTransport::FinishNow() {
    if (!m_TripAction) return;
    m_TripAction->Cancel();
    m_TripAction = nullptr;
    // A cancelled sequence leaves the vehicle somewhere along its way, so it is put home before
    // the arrival is handled.
    SetPosition(m_Home.X, m_Home.Y);
    OnTripDone();
}

void CTransport::Update() {
    CGameObject::Update();
    if (m_State != kStateAway || !m_TripAction) return;
    if (IsAnyTipOnScreen()) {
        const mwk::core::CTimeSystem::CTimerGroup* timer = LevelTimer();
        // Moving the start by the frame's delta keeps the elapsed time still: a start of 1000 at
        // time 5000 and, after a 500 ms tip, 1500 at 5500 both give 4000.
        m_TripStart += timer ? timer->m_Delta : 0;
        // The cancelled handle is kept on purpose: it is the mark by which the branch below knows
        // that a trip waits to be resumed.
        m_TripAction->Cancel();
    } else if (m_TripAction->IsCancelled()) {
        RunTrip(static_cast<std::uint32_t>(m_TripStart));
    }
}

void CTransport::Render(mwk::graphics::CRenderer& renderer) {
    if (m_State == kStateAway && m_TripBar) {
        const std::int32_t elapsed = Now() - m_TripStart;
        // Clamped because a negative difference would turn into a huge unsigned value.
        m_TripBar->SetValue(elapsed > 0 ? static_cast<std::uint32_t>(elapsed) : 0);
    }
    CGameObject::Render(renderer);
}

void CTransport::StartDrop() {
    CGameObject::StartDrop();
    m_State = kStateLanding;
    // The current position is the landing place; the fall starts one vehicle height above the
    // scene's top edge, at y -150 for a height of 150.
    const mwk::misc::CPoint2f to = GetPosition();
    const mwk::misc::CPoint2f from(to.X, -GetSize().Y);
    RunAction(qe::actions::ActionHandle(
                      new qe::actions::CMoveAction2(this, from, to, GetFallSpeed(), kLandingAcceleration)),
              [](CActionClient* client) { static_cast<CTransport*>(client)->OnLanded(); });
    // The car waits for its landing before it takes taps; the airplane takes them at once.
    const std::uint16_t shown = static_cast<std::uint16_t>(GetFlags() & ~qe::CSceneObject::FlagHidden);
    SetFlags(m_Kind == kCar ? static_cast<std::uint16_t>(shown | qe::CSceneObject::FlagNoTap)
                            : static_cast<std::uint16_t>(shown & ~qe::CSceneObject::FlagNoTap));
    SetHidden(m_Image, false);
}

void CTransport::OnLanded() {
    CGameObject::OnLanded();
    level_money::OnStartingObjectShown();
    ShowUpgradeButton(m_Level < m_MaxLevel);
    m_State = kStateHome;
    SetFlags(static_cast<std::uint16_t>(GetFlags() & ~qe::CSceneObject::FlagNoTap));
    SetZ(GetDepthOffset() + GetPosition().Y);
}

void CTransport::ShowUpgradeButton(bool shown) { ShowWidget(m_UpgradeButton, shown); }

bool CTransport::TryUpgrade() {
    if (m_State != kStateHome) return false;
    return PayAndUpgrade(*this);
}

void CTransport::Upgrade() {
    // Checked here too, as Upgrade can be called without TryUpgrade. The top level is not checked:
    // PayAndUpgrade does that before it calls.
    if (m_State != kStateHome) return;
    CountUpgradeGoal();
    SetLevel(m_Level + 1);
}

int CTransport::GetUpgradePrice() const {
    // Answered before FindShop, which would log a level below 1 on every price query of the
    // button.
    if (m_Level < 1 || m_Level >= m_MaxLevel) return 0;
    const ShopItem* shop = FindShop();
    return shop ? ShopUpgradePrice(*shop, m_Level, m_MaxLevel) : 0;
}

}  // namespace game
