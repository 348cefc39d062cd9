/*
 * Runs the well in one of two modes that the level data chooses. In the manual mode each planting
 * takes a portion through UseWater, and once the water is 0 a tap pays for a chain of timed pump
 * cycles that fills it again. In the automatic mode a tap only leaves a request, which Update
 * carries out before it starts to pay and plant on the level's clock. Init must come first, since
 * it finds the bar, button, label and picture that the later steps write to; a drop then ends in
 * OnLanded, which opens the well to taps.
 */
#include "src/game/level/well.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/levelview.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/circleaction.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/wellprogressbar.h"

#include "engine/gui/labelwidget.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace game {

namespace {

constexpr int kOutbuildingWell = 1;
// Indices into the table of CUpgradeWidget::GetActionSounds, so they must follow its order: 6 is
// the pump, 7 the refusal, 8 the automatic well.
constexpr int kSoundWellFish = 6, kSoundRefused = 7, kSoundWellAuto = 8;
// The flying label fades from this alpha while it circles from the left to the upper right.
constexpr float kLabelAlpha = 2.0f, kLabelStartAngle = 3.1415f, kLabelEndAngle = 1.0471667f;

void PlaySound(int index) { PlayFieldSound(CUpgradeWidget::GetActionSounds()[index]); }

// The level window's well money (its icon and label).
void ShowWellMoney(mwk::gui::CBaseWidget* window, bool shown) {
    for (const char* name : {"well_money_icon", "well_money_label"}) {
        if (!window) return;
        mwk::gui::CWidget* widget = GetChildWidget(window, name);
        if (!widget) continue;
        const std::uint32_t flags = widget->GetFlags();
        // Changes the hidden bit alone, so the widget's other flags survive.
        widget->SetFlags(shown ? flags & ~mwk::gui::WF_HIDDEN : flags | mwk::gui::WF_HIDDEN);
    }
}

void SetWellMoney(mwk::gui::CBaseWidget* window, int money) {
    if (window) SetChildNumber(window, "well_money_label", money);
}

CAreaProduce* GrassArea(qe::CScene* scene) { return scene ? CAreaProduce::Get(scene) : nullptr; }

// A point of the field (scene units) where the running level shows it, in the coordinates of
// the widget's parent.
mwk::misc::CPoint2f FieldPointInParent(const mwk::gui::CBaseWidget& widget, mwk::misc::CPoint2f scene) {
    // With no level running, the scene point passes through untransformed.
    const CLevelView* view = CLevelView::GetCurrent();
    const mwk::misc::CPoint2f at = view ? view->GetViewTransform().SceneToView(scene) : scene;
    mwk::misc::CPoint2f origin;
    // The parent's absolute position is taken off because the result is relative to it: a view
    // point of (300, 200) under a parent at (100, 50) gives (200, 150).
    if (const mwk::gui::CBaseWidget* parent = widget.GetParent()) parent->GetAbsolutePos(origin, false);
    return {at.X - origin.X, at.Y - origin.Y};
}

}  // namespace

CWell::CWell(qe::CScene* scene) : CGameObject(scene) {}

// Takes none of the other well's members, so the copy does not share its bar, widgets or refill
// action and needs an Init of its own.
CWell::CWell(const CWell& other) : CGameObject(other), CUpgrade() {}

CWell::~CWell() {
    // A bar whose insert is still queued is not the scene's yet.
    if (m_WaterBar) DiscardSceneObject(GetScene(), m_WaterBar);
    m_EmptyTip = nullptr;
    m_RefillAction = nullptr;
}

CWell* CWell::Find(qe::CScene* scene) {
    qe::CGroupObject* group = nullptr;
    if (!scene || !scene->TryGetGroup(qe::CScene::Id("well"), group)) return nullptr;
    return dynamic_cast<CWell*>(group);
}

// Reads the level's own clock, the one the refill delay also runs on, and gives 0 while there is
// no level.
std::int32_t CWell::Now() const {
    const CLevelView* view = CLevelView::GetCurrent();
    const mwk::core::CTimeSystem::CTimerGroup* timer = view ? view->GetLevelTimer() : nullptr;
    return timer ? timer->m_Time : 0;
}

void CWell::Init(ILevelWindow* levelWindow, int level, int maxLevel) {
    mwk::gui::CBaseWidget* window = AsWidget(levelWindow);
    if (!m_EmptyTip) m_EmptyTip = CTutorialTip::Create("well_empty");
    m_Window = window;
    SetFallSpeed(CGameConstants::GetInstance().GetStorageConfig(kOutbuildingWell).falling_speed);
    m_UpgradeButton = FindUpgradeWidget(window, "upgrade_well_button");
    if (m_UpgradeButton) m_UpgradeButton->SetUpgrade(this);
    if (qe::CScene* scene = GetScene()) {
        qe::CSceneObject* bar = scene->CreateAndAddObject(qe::CScene::Id("progress_well"));
        m_WaterBar = dynamic_cast<CWellProgressBar*>(bar);
        if (!m_WaterBar && bar) DebugTrace("CWell::Init", "progress_well is not a well progress bar");
        if (m_WaterBar) {
            // The maximum is 100, so the bar is fed whole percents of water.
            m_WaterBar->SetMaximum(static_cast<std::uint32_t>(kFull));
            // Z comes from the bar's place on the field, Y plus 150: a bar at Y 400 gets Z 550.
            m_WaterBar->SetZ(m_WaterBar->GetPosition().Y + 150.0f);
            m_WaterBar->SetPartsShown(false);
        }
        qe::CImageObject* arrow = nullptr;
        if (qe::CSceneObject* found = scene->FindObject(qe::CScene::Id("well_arrow")))
            arrow = dynamic_cast<qe::CImageObject*>(found);
        m_Arrow = arrow;
    }
    m_FlyingLabel = window ? GetChildWidget(window, "fly_balance_label") : nullptr;
    // SetLevel compares with m_MaxLevel and writes to the bar, button and label, so all of them
    // have to be set before it runs.
    m_MaxLevel = maxLevel;
    SetLevel(level);
    // SetLevel has just revealed the level's picture, so it is hidden again here; ShowForDrop
    // brings it back.
    SetHidden(m_WellImage, true);
    ShowUpgradeButton(false);
}

void CWell::SetLevel(int level) {
    m_Level = level;
    // Levels count from 1 and the shop's array from 0, so level 1 reads levels[0]. A missing shop
    // entry or a level outside 1 to 6 keeps the previous portion, price and mode. A count of 5
    // gives portions of 100 / 5 = 20.
    if (const ShopItem* shop = FindOutbuilding(kOutbuildingWell); shop && level >= 1 && level <= 6) {
        const ShopItem::Level& values = shop->levels[level - 1];
        // A level without portions keeps the last portion size rather than dividing by 0.
        if (values.count > 0) m_WaterPerUse = kFull / static_cast<float>(values.count);
        m_FillPrice = values.fill_price;
        m_Automatic = values.fill_auto;
    }
    m_StepInterval = kStepIntervalMs;
    // The previous level's picture is put away before the new one is looked up, so that after an
    // upgrade the two do not show together.
    if (m_WellImage)
        m_WellImage->SetFlags(m_WellImage->GetFlags() | qe::CSceneObject::FlagNoTap | qe::CSceneObject::FlagHidden);
    char id[120];
    // For the id "well" and level 3 this gives "well_03".
    std::snprintf(id, sizeof id, "%s_0%d", GetId().c_str(), level);
    qe::CImageObject* image = nullptr;
    if (FindChildImage(qe::CScene::Id(id), image)) {
        m_WellImage = image;
        m_WellImage->SetFlags(static_cast<std::uint16_t>(m_WellImage->GetFlags() & ~(qe::CSceneObject::FlagNoTap |
                                                                                      qe::CSceneObject::FlagHidden)));
    } else {
        DebugTrace("CWell::SetLevel", "no picture for the level");
    }
    // An automatic well has no water to show, so the bar and the refill price go away. Its
    // animation waits at the start until Update carries out a start request, and the flying label
    // gets the price it shows at each step.
    if (m_Automatic) {
        SetHidden(m_WaterBar, true);
        ShowWellMoney(m_Window, false);
        if (m_WaterBar) m_WaterBar->SetPartsShown(false);
        if (m_WellImage) {
            m_WellImage->ResetAnimation();
            m_WellImage->SetAnimationPaused(1);
        }
        if (auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(m_FlyingLabel)) {
            wchar_t text[16];
            std::swprintf(text, 16, L"%d", m_FillPrice);
            label->SetText(text);
        }
    }
    SetWellMoney(m_Window, m_FillPrice);
    if (m_WaterBar) m_WaterBar->SetPrice(m_FillPrice);
    // Binding the same well again makes the button write its price anew, which is now that of the
    // following level.
    if (level < m_MaxLevel) {
        if (m_UpgradeButton) m_UpgradeButton->SetUpgrade(this);
    } else {
        ShowUpgradeButton(false);
    }
}

bool CWell::UseWater() {
    if (m_Automatic || m_RefillAction || !IsLanded()) return false;
    if (m_Water > 0.0f) {
        m_Water -= m_WaterPerUse;
        // Less than half a portion counts as empty, because the other tests for an empty well
        // compare with exactly 0. Repeated subtraction can leave a tiny rest, and so can an
        // upgrade: 20 left over, used at a level with six portions of 16.67, leaves 3.33, which is
        // below 8.33 and becomes 0.
        if (m_Water < m_WaterPerUse * 0.5f) m_Water = 0.0f;
        if (m_WaterBar) m_WaterBar->SetValue(static_cast<std::uint32_t>(m_Water));
        if (m_Water == 0.0f) ShowRefillPrice(true);
        return true;
    }
    CAreaProduce* area = GrassArea(GetScene());
    const bool canPlant = area && area->CanPlant();
    // The refusal is shown and heard only when grass could have been planted, so that the missing
    // water is the reason.
    if (canPlant) {
        FlashArrow(m_Arrow);
        PlaySound(kSoundRefused);
    }
    if (m_EmptyTip && !m_EmptyTip->IsDone() && !m_EmptyTip->IsShown()) {
        mwk::misc::CPoint2f at = m_WellImage ? m_WellImage->GetPosition() : GetPosition();
        if (const CLevelView* view = CLevelView::GetCurrent()) at = view->GetViewTransform().SceneToView(at);
        m_EmptyTip->ShowWindow(LevelWindowWidget(), at.X, at.Y, !canPlant, false);
    }
    return false;
}

void CWell::ShowRefillPrice(bool shown) {
    ShowWellMoney(m_Window, shown);
    if (m_WaterBar) m_WaterBar->SetPartsShown(shown);
}

bool CWell::OnTap(const qe::CScenePoint& point) {
    (void)point;
    if (m_Automatic) {
        PlaySound(kSoundWellAuto);
        // The tap only leaves a request for the next Update. Another tap before that finds neither
        // the running nor the off state and does no more than play the sound.
        if (m_AutoState == kAutoRunning)
            m_AutoState = kAutoStopRequested;
        else if (m_AutoState == kAutoOff)
            m_AutoState = kAutoStartRequested;
        return true;
    }
    // A refill starts from exactly 0, which UseWater makes sure is reached. A well with water left
    // or one already refilling takes the tap without a charge.
    if (m_Water != 0.0f || m_RefillAction) return true;
    // The arrow and the tip go away on the attempt itself, even if the payment is then refused.
    if (m_Arrow) SetHidden(m_Arrow, true);
    CompleteAndHide(m_EmptyTip);
    if (level_money::TrySpend(m_FillPrice, *this)) {
        StartRefill();
        PlaySound(kSoundWellFish);
        ShowRefillPrice(false);
    }
    return true;
}

// Starts one pump cycle: a delay as long as the picture's animation, after which OnRefillCycleDone
// adds its share and calls back here until the well is full. While m_RefillAction is set, UseWater
// and OnTap both refuse to act. Without a picture the delay is 0.
void CWell::StartRefill() {
    const CLevelView* view = CLevelView::GetCurrent();
    const std::int32_t length = m_WellImage ? m_WellImage->GetAnimationLength() : 0;
    m_RefillAction = RunAction(
        qe::actions::ActionHandle(new qe::actions::CDelayAction(static_cast<std::uint32_t>(std::max(length, 0)),
                                                                 view ? view->GetLevelTimer() : nullptr)),
        [](CActionClient* client) { static_cast<CWell*>(client)->OnRefillCycleDone(); });
    if (m_WellImage) m_WellImage->ResetAnimation();
}

void CWell::OnRefillCycleDone() {
    // From 0 the water goes through 25, 50 and 75 to 100, so the fourth call ends the chain.
    m_Water += kRefillStep;
    if (m_WaterBar) m_WaterBar->SetValue(static_cast<std::uint32_t>(m_Water));
    // Must be cleared before the next cycle stores its own action; left set after the last one, it
    // would block the well for good.
    m_RefillAction = nullptr;
    if (m_Water < kFull) {
        StartRefill();
    } else {
        m_Water = kFull;
        if (m_WellImage) m_WellImage->ResetAnimation();
    }
}

// Takes no water and no money itself: the booster plants for free through it, and AutoWaterStep
// pays before calling it.
void CWell::PlantAtRandom() {
    CAreaProduce* area = GrassArea(GetScene());
    if (!area) return;
    area->Plant(area->GetRandomPoint());
}

void CWell::Update() {
    CGameObject::Update();
    // The booster works once: its flag is cleared first, then all its plantings happen within this
    // update, in either mode.
    if (IsBoosterActive(kBoosterTambourine)) {
        SetBoosterActive(kBoosterTambourine, false);
        const int plantings = RandomInRange(3, 6);
        for (int i = 0; i < plantings; ++i) {
            PlantAtRandom();
            // Restarts the automatic wait, so a running well does not add a paid planting right
            // after these.
            m_LastStepTime = Now();
        }
    }
    if (!m_Automatic) return;
    switch (m_AutoState) {
    case kAutoStartRequested:
        m_AutoState = kAutoRunning;
        if (m_WellImage) m_WellImage->SetAnimationPaused(0);
        // The wait begins with the start, so the first paid step comes a full interval later and
        // not at once.
        m_LastStepTime = Now();
        break;
    case kAutoStopRequested:
        m_AutoState = kAutoOff;
        if (m_WellImage) m_WellImage->SetAnimationPaused(1);
        m_LastStepTime = 0;
        break;
    case kAutoRunning:
        // Too little money skips the step but leaves the well on, and it goes on as soon as the
        // money covers the price. With the last step at 5000 and an interval of 1000, the earliest
        // next step is at 6001.
        if (level_money::GetMoney() >= m_FillPrice && Now() - m_LastStepTime > m_StepInterval) AutoWaterStep();
        break;
    default:
        break;
    }
}

void CWell::AutoWaterStep() {
    level_money::ChangeMoneyWithCoins(-m_FillPrice, *this);
    if (m_FlyingLabel) {
        // The circle is a place on the field: the label circles it wherever the field lies.
        const auto& circle = CGameConstants::GetInstance().flying_balance_label_circle;
        const mwk::misc::CPoint2f centre = FieldPointInParent(*m_FlyingLabel, {circle.center_x, circle.center_y});
        // 900 of the 1000 ms, so the label's circle ends before the next step can start another on
        // the same widget.
        const std::uint32_t duration = static_cast<std::uint32_t>(m_StepInterval - 100);
        // Side by side rather than as one parallel action: the fade runs on the widgets' clock and
        // the circle on the level's, and a parallel action would start both on its first child's.
        RunAction(qe::actions::ActionHandle(new qe::actions::CAlphaAction(m_FlyingLabel, kLabelAlpha, 0.0f, duration, 0)),
                  nullptr);
        RunAction(qe::actions::ActionHandle(new CCircleAction(m_FlyingLabel, centre, kLabelStartAngle, kLabelEndAngle,
                                                              duration, circle.radius)),
                  nullptr);
    }
    PlantAtRandom();
    // Counts from now and not from when the step was due, so missed steps are not made up: an
    // update that comes 3 seconds late plants once.
    m_LastStepTime = Now();
}

void CWell::StandUntilItsDrop() {
    ShowForDrop();
    m_Standing = true;
}

void CWell::StartDrop() {
    // The standing mark is used up here, so it replaces one fall only.
    if (m_Standing) {
        m_Standing = false;
        LandInPlace();
        return;
    }
    CGameObject::StartDrop();
    const mwk::misc::CPoint2f to = GetPosition();
    // The fall starts in the same column at minus the well's height: a well 120 high starts at Y
    // -120. Its end is the well's own position, where OnLanded follows.
    const mwk::misc::CPoint2f from(to.X, -GetSize().Y);
    RunAction(qe::actions::ActionHandle(
                  new qe::actions::CMoveAction2(this, from, to, GetFallSpeed(), kLandingAcceleration)),
              [](CActionClient* client) { static_cast<CWell*>(client)->OnLanded(); });
    ShowForDrop();
}

void CWell::LandInPlace() {
    CGameObject::StartDrop();
    ShowForDrop();
    LandQuietly();
}

void CWell::ShowForDrop() {
    SetHidden(this, false);
    if (m_Arrow) {
        std::int32_t width = 0, height = 0;
        if (qe::CScene* scene = GetScene()) scene->GetSize(width, height);
        // Z elsewhere follows from Y, so the scene's full height puts the arrow in front of what
        // stands on the field.
        m_Arrow->SetZ(static_cast<float>(height));
    }
    SetHidden(m_WellImage, false);
}

void CWell::OnLanded() {
    CGameObject::OnLanded();
    level_money::OnStartingObjectShown();
    SetFlags(static_cast<std::uint16_t>(GetFlags() & ~qe::CSceneObject::FlagNoTap));
    // A well already at its highest level, such as 6 of 6, keeps the button hidden.
    ShowUpgradeButton(m_Level < m_MaxLevel);
    if (m_WaterBar) {
        m_WaterBar->SetValue(static_cast<std::uint32_t>(m_Water));
        SetHidden(m_WaterBar, m_Automatic);
    }
}

void CWell::ShowUpgradeButton(bool shown) { ShowWidget(m_UpgradeButton, shown); }

bool CWell::TryUpgrade() { return PayAndUpgrade(*this); }

// Neither takes money nor compares with m_MaxLevel, so both must be settled before the call.
void CWell::Upgrade() {
    CountUpgradeGoal();
    SetLevel(m_Level + 1);
}

int CWell::GetUpgradePrice() const {
    const ShopItem* shop = FindOutbuilding(kOutbuildingWell);
    return shop ? ShopUpgradePrice(*shop, m_Level, m_MaxLevel) : 0;
}

}  // namespace game
