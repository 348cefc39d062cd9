/*
 * Runs one production house of the field, from an empty place with a build plate, through the
 * drop, to batches that turn depot stock into thrown-out products. m_State steers it: a tap on an
 * idle house leads through StartProduction and StartProducing, Update counts the time, and
 * FinishCycle makes the house idle again. Falls and flights are actions whose end callbacks move
 * the state on, so nothing here waits. Create has to load the configuration first, because type,
 * glade and level decide every price, time and place used later. Level data, depot and timer are
 * looked up through the current view at each use and may be absent.
 */
#include "src/game/level/house.h"

#include "src/game/base/debugtrace.h"
#include "src/game/base/gameconstants.h"
#include "src/game/base/helpers.h"
#include "src/game/level/airplane.h"
#include "src/game/level/depot.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/product.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/houseprogressbar.h"
#include "src/game/ui/sinusmoveaction.h"

#include "engine/core/gamedescription.h"
#include "engine/graphics/renderer.h"
#include "qe/actions.h"
#include "qe/clipobject.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace game {

namespace {

constexpr int kSoundHouseClick = 2, kSoundBoardLanding = 4;
constexpr float kMissingAbove = 50.0f, kMissingSpacing = 100.0f;
constexpr std::uint32_t kMissingPopMs = 200, kBounceMs = 70, kLandingEffectMs = 500, kThrowMs = 600;
constexpr float kBounceScale = 1.3f;
constexpr int kFlightAmplitude = 40;
constexpr std::uint32_t kFlightPeriod = 500, kFlightMs = 750;
constexpr int kFlightSpread = 40, kFlightFirstDelay = 180, kFlightInputDelay = 120, kFlightUnitDelay = 60;
// Reaching level 1 with this house type in this mission completes a tutorial step in SetLevel.
constexpr int kPastaHouse = 1, kPastaMission = 5;
// The comparison in ShowTips is strict, so a reading of exactly 1 still waits.
constexpr std::int32_t kTipAfterSeconds = 1;
// The production tip waits for a depot that holds boxes but none of this product.
constexpr int kProductionTipProduct = 7;

void PlaySound(int index) { PlayFieldSound(CUpgradeWidget::GetActionSounds()[index]); }

// The game description's "config" "house_name" "label"; null when missing.
mwk::core::CSettingsGroupPtr NameLabelNode() {
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    if (!description || !description->m_Root) return nullptr;
    using Key = mwk::core::CSettingsGroup::Key;
    mwk::core::CSettingsGroupPtr config = description->m_Root->FindChild(Key("config"));
    mwk::core::CSettingsGroupPtr house = config ? config->FindChild(Key("house_name")) : nullptr;
    return house ? house->FindChild(Key("label")) : nullptr;
}

mwk::core::CTimeSystem::CTimerGroup* LevelTimer() {
    const CLevelView* view = CLevelView::GetCurrent();
    return view ? view->GetLevelTimer() : nullptr;
}

const CLevelData* LevelData() {
    const CLevelView* view = CLevelView::GetCurrent();
    return view ? view->GetLevelData() : nullptr;
}

CDepot* Depot() {
    const CLevelView* view = CLevelView::GetCurrent();
    return view ? view->GetDepot() : nullptr;
}

// Changes the no-tap bit alone, so a hidden object stays hidden. Null is accepted, which lets
// callers pass a picture or plate that was never found.
void SetTappable(qe::CSceneObject* object, bool tappable) {
    if (!object) return;
    const std::uint16_t flags = object->GetFlags();
    object->SetFlags(static_cast<std::uint16_t>(tappable ? flags & ~qe::CSceneObject::FlagNoTap
                                                         : flags | qe::CSceneObject::FlagNoTap));
}

// Undoing this takes two calls, SetHidden and SetTappable. SetLevel relies on that to show a
// picture that does not take taps yet.
void HideAndBlock(qe::CSceneObject* object) {
    if (object)
        object->SetFlags(static_cast<std::uint16_t>(object->GetFlags() | qe::CSceneObject::FlagHidden |
                                                    qe::CSceneObject::FlagNoTap));
}

// The resting look of a house: frame 0, held by the pause until StartProducing lifts it.
void PauseOnFirstFrame(qe::CImageObject* picture) {
    if (!picture) return;
    picture->SetAnimationSpeed(1.0f);
    picture->SetFrame(0);
    picture->SetAnimationPaused(1);
}

// The product's removal once its action has ended.
void RemoveProduct(CActionClient* client) { static_cast<CProduct*>(client)->RemoveFromScene(); }
// Ends the throw of a finished unit. The cast holds because the callback is handed only to a
// product's own RunAction, so the client is that product.
void PlaceProduct(CActionClient* client) { static_cast<CProduct*>(client)->PlaceOnGround(); }

// Milliseconds for an action, never below 0.
std::uint32_t Ms(std::int64_t ms) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, INT32_MAX)); }

// snprintf cuts a longer message to 63 characters instead of running past the buffer.
void SkipTrace(const char* tag, const char* what, int value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d skipped", what, value);
    DebugTrace(tag, text);
}

// The airplane's arrow: the airplane's own flash comes with the airplane; until then its
// scene arrow "airplane_arrow" flashes.
void FlashAirplaneArrow(qe::CScene* scene) {
    if (!scene) return;
    if (auto* arrow = dynamic_cast<qe::CImageObject*>(scene->FindObject(qe::CScene::Id("airplane_arrow"))))
        FlashArrow(arrow);
}

}  // namespace

CHouse::CHouse(qe::CScene* scene, int type) : CGameObject(scene), m_Type(type) { SetFallSpeed(kFallSpeed); }

// A clone takes the type and the base object only. The upgrade part and the remaining members
// start from their defaults, and LoadConfig fills them for the new house.
CHouse::CHouse(const CHouse& other) : CGameObject(other), CUpgrade(), m_Type(other.m_Type) {
    SetFallSpeed(kFallSpeed);
}

CHouse::~CHouse() {
    // A plate or bar whose insert is still queued is not the scene's yet.
    if (m_ProgressBar) DiscardSceneObject(GetScene(), m_ProgressBar);
    if (m_BuildPlate) DiscardSceneObject(GetScene(), m_BuildPlate);
    if (m_LandingEffect) DiscardSceneObject(GetScene(), m_LandingEffect);
    // The button belongs to the window, so only its link back is cleared, and only while it still
    // points here: it may have been given to another upgrade.
    if (m_UpgradeButton && m_UpgradeButton->GetUpgrade() == this) m_UpgradeButton->SetUpgrade(nullptr);
}

// Returns null for a null scene, an unknown type or a glade outside 1 to 6. A missing prototype is
// no failure: a bare house takes its place.
CHouse* CHouse::Create(qe::CScene* scene, ILevelWindow* window, int kind, int glade, int level, int maxLevel) {
    if (!scene) return nullptr;
    if (kind < 0 || kind >= CGameConstants::kHouses) {
        SkipTrace("CHouse::Create", "house type", kind);
        return nullptr;
    }
    if (glade < 1 || glade > 6) {
        SkipTrace("CHouse::Create", "glade", glade);
        return nullptr;
    }
    const HouseConfig& record = CGameConstants::GetInstance().GetHouseConfig(kind);
    qe::CSceneObject* made = record.game_name.IsEmpty() ? nullptr : scene->CreateObject(record.game_name);
    auto* house = dynamic_cast<CHouse*>(made);
    if (!house) {
        // Here the object is either null, which delete ignores, or of another class. It was not
        // added to the scene, so it has to be freed here.
        delete made;
        DebugTrace("CHouse::Create", "no house prototype: a bare house");
        house = new CHouse(scene, kind);
    }
    // The type has to be right before LoadConfig, which finds the shop item, and through it the
    // output and prices, by this number.
    house->m_Type = kind;
    scene->AddObject(house);
    house->LoadConfig(record, window, glade, level, maxLevel);
    return house;
}

// Points into the profile's own shop table and is null without a profile or for a type past the
// table. Callers test it and use it at once instead of storing it.
const ShopItem* CHouse::GetShopItem() const {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || m_Type < 0 || m_Type >= static_cast<int>(std::size(profile->GetShops().productions)))
        return nullptr;
    return &profile->GetShops().productions[m_Type];
}

// Bad entries are dropped and the rest close up, so a position here can differ from the one in the
// shop item: an input list of -1, 4, 9 gives 4, 9. Without a shop item the list is empty.
std::vector<int> CHouse::GetInputs() const {
    std::vector<int> inputs;
    const ShopItem* item = GetShopItem();
    if (!item) return inputs;
    for (int product : item->input) {
        if (product < 0 || product >= CGameConstants::kProducts) {
            SkipTrace("CHouse::GetInputs", "input product", product);
            continue;
        }
        // Up to two inputs.
        if (inputs.size() < 2) inputs.push_back(product);
    }
    return inputs;
}

// Returns -1 when there is no usable output, so a caller has to test the result before indexing
// the product table with it.
int CHouse::GetOutput() const {
    const ShopItem* item = GetShopItem();
    if (!item || item->output < 0 || item->output >= CGameConstants::kProducts) return -1;
    return item->output;
}

// SetLevel comes last because it builds on everything set before it: the window for the button,
// the glade and record for the position, the progress bar, and the top level for the price.
void CHouse::LoadConfig(const HouseConfig& record, ILevelWindow* window, int glade, int level, int maxLevel) {
    if (maxLevel < level) DebugTrace("CHouse::LoadConfig", "_level > _maxLevel");
    m_Window = AsWidget(window);
    m_Glade = glade;
    // The prototype is hidden; the house shows and takes taps through its looks.
    SetFlags(static_cast<std::uint16_t>(GetFlags() & ~(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap)));
    // Only the pointer is kept, so the record has to outlive the house. Create passes one held by
    // the game constants.
    m_Record = &record;
    SetFallSpeed(kFallSpeed);
    if (mwk::core::CSettingsGroupPtr label = NameLabelNode()) {
        m_NameLabel.Load(*label);
        m_NameLabel.SetColor(mwk::misc::CColor(40, 28, 16, 255));
        m_NameScale = m_NameLabel.GetScale();
    }
    m_NameLabel.SetText(record.name);
    FitName(m_NameLabel.GetBox());
    // This tip's name depends on the house, so it is made anew on each load. The three below have
    // fixed names and are made once.
    m_HouseTip = CTutorialTip::Create(record.game_name.c_str());
    if (!m_PlaceTip) m_PlaceTip = CTutorialTip::Create("houseplace");
    if (!m_ProductionTip) m_ProductionTip = CTutorialTip::Create("production");
    if (!m_UpgradeTip) m_UpgradeTip = CTutorialTip::Create("upgrade_button");
    if (qe::CScene* scene = GetScene(); scene && !m_ProgressBar) {
        qe::CSceneObject* bar = scene->CreateAndAddObject(qe::CScene::Id("progress_house"));
        m_ProgressBar = dynamic_cast<CHouseProgressBar*>(bar);
        if (!m_ProgressBar && bar) DebugTrace("CHouse::LoadConfig", "progress_house is not a house progress bar");
        SetHidden(m_ProgressBar, true);
    }
    // The shop has six levels: a level past them is out of its table.
    constexpr int kShopLevels = static_cast<int>(std::size(ShopItem{}.levels));
    if (maxLevel > kShopLevels || level < 0) {
        SkipTrace("CHouse::LoadConfig", "house level", maxLevel > kShopLevels ? maxLevel : level);
        // Only the top is lowered here. A negative level is traced and then raised to 0 by the
        // clamp below.
        maxLevel = std::min(maxLevel, kShopLevels);
    }
    // A top of at least 1 keeps the clamp's range valid. A level above the top is lowered to it:
    // level 4 with a top of 3 becomes 3.
    m_MaxLevel = std::max(maxLevel, 1);
    SetLevel(std::clamp(level, 0, m_MaxLevel));
}

// Without a timer the time reads 0 at each call, so progress stands still instead of jumping.
std::int32_t CHouse::Now() const {
    const mwk::core::CTimeSystem::CTimerGroup* timer = LevelTimer();
    return timer ? timer->m_Time : 0;
}

// Where the build plate stands. Glades count from 1 and the table from 0, so glade 4 reads entry
// 3.
mwk::misc::CPoint2f CHouse::PlacePoint() const {
    const FloatPoint& p = CGameConstants::GetInstance().house_places[std::clamp(m_Glade, 1, 6) - 1];
    return {p.x, p.y};
}

// Where the house itself stands. Unlike PlacePoint this comes from the record of the house type,
// so two types on one glade can stand differently.
mwk::misc::CPoint2f CHouse::GladePosition() const {
    if (!m_Record) return GetPosition();
    const IntPoint& p = m_Record->glades[std::clamp(m_Glade, 1, 6) - 1];
    return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

// Tips are placed in view coordinates while field objects live in scene coordinates. Without a
// view the point passes through unchanged.
mwk::misc::CPoint2f CHouse::ViewPoint(mwk::misc::CPoint2f scene) const {
    if (const CLevelView* view = CLevelView::GetCurrent()) return view->GetViewTransform().SceneToView(scene);
    return scene;
}

// Gives 0 without a shop item or at level 0, and a producing house with a total of 0 finishes on
// its next update.
std::int32_t CHouse::GetProductTime() const {
    const ShopItem* item = GetShopItem();
    if (!item || m_Level < 1 || m_Level > static_cast<int>(std::size(item->levels))) return 0;
    const CLevelData* data = LevelData();
    const std::int64_t factor = data ? data->GetTimeFactor() : 100;
    // The factor is a percentage and is multiplied in before the division, in 64 bits so that long
    // times do not overflow: 20 seconds at factor 75 give 20 * 1000 * 75 / 100 = 15000 ms.
    const std::int64_t ms = static_cast<std::int64_t>(item->levels[m_Level - 1].product_time) * 1000 * factor / 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 0, INT32_MAX));
}

// Swaps the looks for those of the given level. Level 0 makes an empty place and returns early.
// For a higher level the state on entry decides what follows: an empty place starts the drop, a
// running batch goes on, and an idle house stays idle with its new picture.
void CHouse::SetLevel(int level) {
    m_Level = level;
    // m_Picture still points at the previous level's picture. It has to be hidden before the
    // pointer changes, or both pictures would show.
    HideAndBlock(m_Picture);
    if (m_BuildPlate) {
        DiscardSceneObject(GetScene(), m_BuildPlate);
        // TryUpgrade, StartDrop and the destructor test this pointer, so it must not outlive the
        // plate.
        m_BuildPlate = nullptr;
    }
    const CGameConstants& constants = CGameConstants::GetInstance();
    if (level == 0) {
        m_State = kStateEmpty;
        const int output = GetOutput();
        const std::string icon = output >= 0 ? constants.GetProductConfig(output).icon_image.c_str() : "";
        m_BuildPlate = CUpgradeButton::Create(GetScene(), this, icon);
        if (m_BuildPlate) {
            const mwk::misc::CPoint2f at = PlacePoint();
            m_BuildPlate->SetPosition(at.X, at.Y);
            m_BuildPlate->SetZ(at.Y + kDefaultDepthOffset);
            // Glades 1 to 3 mirror the plate, as they do the house picture further down.
            m_BuildPlate->SetFlipped(m_Glade < 4);
        }
        m_Progress = 0;
        if (m_ProgressBar) m_ProgressBar->SetValue(0);
        AttachUpgradeButton();
        // AttachUpgradeButton has just shown the button, so hiding it has to come second.
        // OnPlateLanded shows it again.
        ShowUpgradeButton(false);
        return;
    }
    // A house loaded at level 1 passes here as well as one just built, and both complete the step.
    if (const CLevelData* data = LevelData();
        data && data->GetMission() == kPastaMission && m_Type == kPastaHouse && level == 1)
        if (CTutorialManager* tutorial = CTutorialManager::GetExisting())
            if (TutorialStep* step = tutorial->GetStep("user_build_pasta_house")) step->Complete();
    const mwk::misc::CPoint2f at = GladePosition();
    SetPosition(at.X, at.Y);
    char id[32];
    // Level 3 looks for the child level_03. One digit is enough because LoadConfig caps the top
    // level at six.
    std::snprintf(id, sizeof id, "level_0%d", level);
    qe::CImageObject* picture = nullptr;
    m_Picture = FindChildImage(qe::CScene::Id(id), picture) ? picture : nullptr;
    if (!m_Picture) DebugTrace("CHouse::SetLevel", "no picture for the level");
    // The new picture starts hidden and without taps. The drop or the switch below reveals it once
    // the state allows.
    HideAndBlock(m_Picture);
    // The flip bit is set, not toggled, so choosing a level again leaves the picture mirrored.
    if (m_Picture && m_Glade >= 1 && m_Glade <= 3)
        m_Picture->SetFlip(static_cast<std::uint8_t>(m_Picture->GetFlip() | qe::CImageObject::FlipHorizontal));
    if (m_ProgressBar) {
        const FloatPoint& bar = constants.house_progress_bar_places[std::clamp(m_Glade, 1, 6) - 1];
        m_ProgressBar->SetPosition(bar.x, bar.y);
        std::int32_t width = 0, height = 0;
        if (qe::CScene* scene = GetScene()) scene->GetSize(width, height);
        m_ProgressBar->SetZ(static_cast<float>(height));
    }
    // On first use the button is found but kept hidden until the house has landed.
    if (!m_UpgradeButton) {
        AttachUpgradeButton();
        ShowUpgradeButton(false);
    } else if (GetUpgradePrice() != 0) {
        m_UpgradeButton->SetUpgrade(this);
    }
    // A level above 0 on an empty place means the house was just built. StartDrop changes the
    // state to falling, so the switch below then leaves the picture to the landing.
    if (m_State == kStateEmpty) StartDrop();
    if (GetUpgradePrice() == 0) ShowUpgradeButton(false);
    switch (m_State) {
    case kStateNone:
    case kStateFalling:
        break;
    // An upgrade while the inputs fly in keeps that batch: an idle house would take a
    // second one and lose the first.
    case kStateTakingInputs:
    case kStateProducing:
        // Only the hidden flag is lifted. The new picture gets its taps back from GoIdle when the
        // batch ends.
        SetHidden(m_Picture, false);
        break;
    default:
        // An idle house needs this too: its new picture is still hidden, untappable and not set to
        // its first frame.
        GoIdle();
        break;
    }
}

// Idle is the one state from which StartProduction takes a batch, so every path that makes the
// house ready ends here.
void CHouse::GoIdle() {
    m_State = kStateIdle;
    SetHidden(m_Picture, false);
    SetTappable(m_Picture, true);
    PauseOnFirstFrame(m_Picture);
}

// Each glade has its own button in the window: glade 2 uses upgrade_house_button_2. The button is
// left shown, and callers that want it hidden do so afterwards.
void CHouse::AttachUpgradeButton() {
    char name[40];
    std::snprintf(name, sizeof name, "upgrade_house_button_%d", m_Glade);
    m_UpgradeButton = FindUpgradeWidget(m_Window, name);
    if (!m_UpgradeButton) return;
    m_UpgradeButton->SetUpgrade(this);
    ShowUpgradeButton(true);
}

void CHouse::ShowUpgradeButton(bool shown) { ShowWidget(m_UpgradeButton, shown); }

// Drops the house from level 1 on, and otherwise the build plate. SetLevel has to run first, since
// it makes the picture or the plate that falls. Each way ends in one report that the starting
// object is shown.
void CHouse::StartDrop() {
    CGameObject::StartDrop();
    m_State = kStateFalling;
    if (m_Level >= 1) {
        PauseOnFirstFrame(m_Picture);
        SetHidden(m_Picture, false);
        // Taps stay off during the fall. GoIdle turns them on at the landing.
        SetTappable(m_Picture, false);
        const mwk::misc::CPoint2f to = GladePosition();
        // Starting at minus its own height puts the house above the top edge: a height of 200
        // starts at y = -200.
        const mwk::misc::CPoint2f from(to.X, -GetSize().Y);
        RunAction(qe::actions::ActionHandle(new qe::actions::CMoveAction2(this, from, to, GetFallSpeed(),
                                                                         kLandingAcceleration)),
                  [](CActionClient* client) { static_cast<CHouse*>(client)->OnLanded(); });
        return;
    }
    if (!m_BuildPlate) {
        // Nothing to bring in: the empty place is there at once.
        m_State = kStateEmpty;
        // No action runs in this case, so no landing callback will make the report.
        ReportStartingObjectShown();
        return;
    }
    SetHidden(m_BuildPlate, false);
    SetTappable(m_BuildPlate, false);
    const mwk::misc::CPoint2f to = PlacePoint();
    const mwk::misc::CPoint2f from(to.X, -m_BuildPlate->GetSize().Y);
    RunAction(qe::actions::ActionHandle(new qe::actions::CMoveAction2(m_BuildPlate, from, to, GetFallSpeed(),
                                                                     kLandingAcceleration)),
              [](CActionClient* client) { static_cast<CHouse*>(client)->OnPlateLanded(); });
}

// The plate's taps and the button return only now. SetLevel starts the house's drop from the empty
// state alone, so a purchase during the plate's fall would leave the house without one.
void CHouse::OnPlateLanded() {
    ReportStartingObjectShown();
    m_State = kStateEmpty;
    PlaySound(kSoundBoardLanding);
    SetTappable(m_BuildPlate, true);
    ShowUpgradeButton(true);
}

void CHouse::OnLanded() {
    CGameObject::OnLanded();
    ReportStartingObjectShown();
    GoIdle();
    ShowUpgradeButton(GetUpgradePrice() != 0);
    // Progress that is already there goes on without a new tap, as StartProducing keeps the value.
    // This has to follow GoIdle, which would put the state back to idle.
    if (m_Progress != 0) StartProducing();
    qe::CScene* scene = GetScene();
    if (!scene) return;
    auto* clip = dynamic_cast<qe::CClipObject*>(scene->CreateObject(qe::CScene::Id("landing_effect_house")));
    if (!clip) return;
    const mwk::misc::CPoint2f at = GetPosition();
    clip->SetPosition(at.X, at.Y);
    scene->AddObject(clip);
    SetHidden(clip, false);
    // One step in front of the house, so the effect is not drawn behind it.
    clip->SetZ(GetZ() + 1.0f);
    // A clip from an earlier landing has to go before the pointer is overwritten, or nothing would
    // remove it.
    EndLandingEffect();
    m_LandingEffect = clip;
    clip->Play();
    // A plain delay ends the effect: nothing then refers to a clip that went with its scene.
    RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(kLandingEffectMs, LevelTimer())),
              [](CActionClient* client) { static_cast<CHouse*>(client)->EndLandingEffect(); });
}

// Clearing the pointer lets both a new landing and the delay's callback call this in any order.
void CHouse::EndLandingEffect() {
    if (!m_LandingEffect) return;
    DiscardSceneObject(GetScene(), m_LandingEffect);
    m_LandingEffect = nullptr;
}

// Checks, pays and then upgrades, so a refusal or too little money leaves the house as it was.
bool CHouse::TryUpgrade() {
    // At the top, or with nothing left that changes the house, the price reads 0: nothing is sold.
    if (!SellsUpgrade()) return false;
    // The coins fly to what is bought: the empty place's plate, or the house standing there.
    const qe::CSceneObject& bought = m_BuildPlate ? static_cast<const qe::CSceneObject&>(*m_BuildPlate) : *this;
    // Payment comes before Upgrade for two reasons: the price is read from the current level, and
    // the coins' target may be the plate that SetLevel removes.
    if (!level_money::TrySpend(GetUpgradePrice(), bought)) return false;
    if (m_PlaceTip && m_PlaceTip->IsShown()) CompleteAndHide(m_PlaceTip);
    Upgrade();
    return true;
}

// Makes no check of price or top level itself. TryUpgrade does that before calling it.
void CHouse::Upgrade() {
    CountUpgradeGoal();
    SetLevel(m_Level + 1);
}

// Decides whether a purchase would be worth anything. The price and, through it, the button's
// visibility depend on this answer.
bool CHouse::SellsUpgrade() const {
    const ShopItem* item = GetShopItem();
    constexpr int kLevels = static_cast<int>(std::size(ShopItem{}.levels));
    if (!item || m_Level < 0 || m_Level >= m_MaxLevel || m_Level >= kLevels) return false;
    // Building on the empty place always gives the house.
    if (m_Level == 0) return true;
    // A level that makes as many units in the same time as the one held changes nothing: a
    // press would take the price for nothing. It is sold while a level up to the top differs.
    const ShopItem::Level& held = item->levels[m_Level - 1];
    // Entry n holds level n + 1. At level 2 of 4 the held entry is 1 and the loop compares entries
    // 2 and 3. If only level 4 differs, level 3 is still sold, because it is the way there.
    for (int next = m_Level; next < std::min(m_MaxLevel, kLevels); ++next)
        if (item->levels[next].count != held.count || item->levels[next].product_time != held.product_time) return true;
    return false;
}

int CHouse::GetUpgradePrice() const {
    if (!SellsUpgrade()) return 0;
    // Level n is stored at n - 1, so the current level is the index of the next one: at level 2,
    // entry 2 is the price of level 3. The shop item is not null here, since SellsUpgrade has
    // tested it.
    return GetShopItem()->levels[m_Level].price;
}

// Returns true only when a batch has started. The click sound and the end of the production tip
// come before that test, so they also answer a tap that finds too little in the depot.
bool CHouse::OnTap(const qe::CScenePoint& point) {
    (void)point;
    if (m_Level == 0) return false;
    PlaySound(kSoundHouseClick);
    if (m_ProductionTip && m_ProductionTip->IsShown()) CompleteAndHide(m_ProductionTip);
    if (!StartProduction()) return false;
    if (m_Picture) {
        // The bounce goes up to 1.3 and back to exactly 1.0, so repeated taps do not change the
        // size.
        auto* up = new qe::actions::CScaleAction(m_Picture, 1.0f, kBounceScale, kBounceMs);
        auto* down = new qe::actions::CScaleAction(m_Picture, kBounceScale, 1.0f, kBounceMs);
        RunAction(qe::actions::ActionHandle(new qe::actions::CSequenceAction(up, down)), nullptr);
    }
    return true;
}

void CHouse::ShowMissingInput(int product, int index, int inputs) {
    const mwk::misc::CPoint2f at = GetPosition();
    // A single input is marked right above the house. With two, index 0 stands at x - 50 and index
    // 1 at x + 50, even when only one of them is missing.
    const float x = inputs == 1 ? at.X : at.X - kMissingAbove + kMissingSpacing * static_cast<float>(index);
    CProduct* missing = CProduct::Create(GetScene(), product, {x, at.Y - kMissingAbove});
    if (!missing) return;
    // This is only a sign of what is lacking, so it must not be tapped like a real product. It is
    // removed when its growth ends.
    SetTappable(missing, false);
    missing->RunAction(qe::actions::ActionHandle(new qe::actions::CScaleAction(missing, 1.0f, 2.0f, kMissingPopMs)),
                       &RemoveProduct);
}

void CHouse::HintAirplane() {
    const CLevelView* view = CLevelView::GetCurrent();
    CAirplane* airplane = view ? view->GetAirplane() : nullptr;
    const CLevelData* data = LevelData();
    CTutorialManager* tutorial = CTutorialManager::GetExisting();
    const TutorialStep* step = tutorial ? tutorial->GetStep("airplane_buy_sause_out") : nullptr;
    // The tip gives way to the flashing arrow once it is done, while the airplane is in flight,
    // and in tournament levels.
    if ((step && step->IsDone()) || (airplane && airplane->GetState() == CAirplane::kStateFlying) ||
        (data && data->IsTournamentLevel())) {
        FlashAirplaneArrow(GetScene());
        return;
    }
    if (!tutorial) return;
    // Without an airplane the tip points at the house instead.
    const mwk::misc::CPoint2f at = ViewPoint(airplane ? airplane->GetPosition() : GetPosition());
    tutorial->ShowTipWindow("airplane_buy_sause_out", LevelWindowWidget(), at.X, at.Y, true, false);
}

// Works in two passes. The first measures the stock and marks what is missing without taking
// anything. The second takes the inputs and starts their flights, once the batch size is settled.
bool CHouse::StartProduction() {
    if (m_State != kStateIdle) return false;
    const ShopItem* item = GetShopItem();
    if (!item || m_Level < 1 || m_Level > static_cast<int>(std::size(item->levels))) return false;
    m_Batch = item->levels[m_Level - 1].count;
    const std::vector<int> inputs = GetInputs();
    CDepot* depot = Depot();
    bool airplaneProductMissing = false;
    // The loop does not stop at the first missing input, so the player sees a mark for each one.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Without a depot each input counts as missing, which brings the batch down to 0.
        const int have = depot ? depot->CountOf(inputs[i]) : 0;
        if (have == 0) {
            ShowMissingInput(inputs[i], static_cast<int>(i), static_cast<int>(inputs.size()));
            if (std::find(std::begin(kAirplaneProducts), std::end(kAirplaneProducts), inputs[i]) !=
                std::end(kAirplaneProducts))
                airplaneProductMissing = true;
        }
        // The scarcest input limits the batch: a level count of 3 with 5 and 2 units in the depot
        // gives 2. A house without inputs keeps the full count.
        m_Batch = std::min(m_Batch, have);
    }
    if (airplaneProductMissing) HintAirplane();
    if (m_Batch <= 0) {
        m_Batch = 0;
        return false;
    }
    m_Progress = 0;
    if (m_ProgressBar) m_ProgressBar->SetValue(0);
    // Leaving idle before the flights begin makes a second tap fail at the top of this method, so
    // it cannot take inputs again.
    m_State = kStateTakingInputs;
    const mwk::misc::CPoint2f at = GetPosition();
    const mwk::misc::CPoint2f target(at.X, at.Y + 10.0f);
    const int count = static_cast<int>(inputs.size());
    const mwk::misc::CPoint2f depotAt = depot ? depot->GetPosition() : at;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < m_Batch; ++j) {
            // The halving is in whole numbers: a single input starts at the depot's x, while two
            // start at x - 40 and x.
            const float x = depotAt.X + static_cast<float>((i - count / 2) * kFlightSpread);
            CProduct* flying = CProduct::Create(GetScene(), inputs[static_cast<std::size_t>(i)], {x, depotAt.Y});
            if (!flying) continue;
            HideAndBlock(flying);
            // Launches are staggered by input and by unit: the third unit of the second input
            // leaves after 180 + 120 + 120 = 420 ms.
            flying->RunActionDelayed(
                qe::actions::ActionHandle(new CSinusMoveAction(flying, {x, depotAt.Y}, target, kFlightAmplitude,
                                                               kFlightPeriod, kFlightMs)),
                &RemoveProduct, Ms(kFlightFirstDelay + kFlightInputDelay * i + kFlightUnitDelay * j));
        }
        // The stock goes down by the whole batch at once. The flying products are only for show
        // and do not affect the count, even if one could not be created.
        if (depot) depot->TakeProduct(inputs[static_cast<std::size_t>(i)], m_Batch);
    }
    const std::int64_t delay =
        static_cast<std::int64_t>(count - 1) * (m_Batch + kFlightInputDelay) + static_cast<std::int64_t>(kFlightMs);
    // This delay alone moves the house on to producing. The flights' own callbacks just remove
    // their pictures.
    RunAction(qe::actions::ActionHandle(new qe::actions::CDelayAction(Ms(delay), LevelTimer())),
              [](CActionClient* client) { static_cast<CHouse*>(client)->StartProducing(); });
    return true;
}

// Reached from the input delay and from a landing with progress left, so m_Progress is kept and
// not reset here.
void CHouse::StartProducing() {
    m_State = kStateProducing;
    if (m_Picture) {
        m_Picture->SetAnimationSpeed(1.0f);
        m_Picture->SetAnimationPaused(0);
    }
    // Without a fresh time stamp the first update would add all the time since the previous batch.
    m_LastUpdate = Now();
    if (m_ProgressBar) {
        m_ProgressBar->SetMaximum(static_cast<std::uint32_t>(std::max(GetProductTime(), 0)));
        m_ProgressBar->SetValue(static_cast<std::uint32_t>(std::max(m_Progress, 0)));
        SetHidden(m_ProgressBar, false);
    }
}

// Only fills the progress. For a producing house the next Update sees it at the total and finishes
// the cycle in the normal way.
void CHouse::FinishNow() { m_Progress = GetProductTime(); }

void CHouse::Update() {
    CGameObject::Update();
    const CLevelView* view = CLevelView::GetCurrent();
    if (m_State == kStateProducing) {
        const std::int32_t now = Now();
        const CTutorialManager* tutorial = CTutorialManager::GetExisting();
        const bool tipShown = tutorial && tutorial->HasShownTip();
        const bool ended = view && view->IsLevelEnded();
        const std::int32_t total = GetProductTime();
        // Progress stands while a tip is on screen or after the level has ended.
        if (!tipShown && !ended) {
            const std::int64_t progress = static_cast<std::int64_t>(m_Progress) + (now - m_LastUpdate);
            // The clamp stops a long frame at the total: 14990 ms plus 33 ms out of 15000 becomes
            // 15000.
            m_Progress = static_cast<std::int32_t>(std::clamp<std::int64_t>(progress, 0, total));
            if (m_ProgressBar) m_ProgressBar->SetValue(static_cast<std::uint32_t>(std::max(m_Progress, 0)));
        }
        // Moved on even while progress stands, so time spent reading a tip is not added
        // afterwards.
        m_LastUpdate = now;
        // Tested outside the pause above, so FinishNow also works while a tip is on screen.
        if (m_Progress >= total) FinishCycle();
    }
    const CLevelData* data = LevelData();
    if (data && data->IsTournamentLevel()) return;
    ShowTips();
}

void CHouse::FinishCycle() {
    m_Progress = 0;
    if (m_ProgressBar) {
        m_ProgressBar->SetValue(0);
        SetHidden(m_ProgressBar, true);
    }
    // m_Batch still holds the number fixed when the inputs were taken, so an upgrade during the
    // batch does not change how many units come out.
    ThrowProducts();
    GoIdle();
}

// Throws the batch from the house towards the middle of the scene, with random spread so that the
// units do not land on one spot.
void CHouse::ThrowProducts() {
    const int output = GetOutput();
    qe::CScene* scene = GetScene();
    if (output < 0 || !scene) {
        if (output < 0) SkipTrace("CHouse::ThrowProducts", "output product of house type", m_Type);
        return;
    }
    const CGameConstants& constants = CGameConstants::GetInstance();
    std::int32_t width = 0, height = 0;
    scene->GetSize(width, height);
    const mwk::misc::CPoint2f from = GetPosition();
    const float pictureWidth = m_Picture ? m_Picture->GetSize().X : 0.0f;
    for (int i = 0; i < m_Batch; ++i) {
        const int e = RandomInRange(constants.product_dist_range.from, constants.product_dist_range.to);
        // The aim is the scene's centre, moved up or down by the random e. In a scene 600 high, e
        // = 20 aims at y = 320.
        const CDirection direction(from.X, from.Y, static_cast<float>(width) / 2.0f,
                                   static_cast<float>(e) + static_cast<float>(height) / 2.0f);
        const CVector3 u = direction.GetNormalized();
        const float length = direction.length;
        const int r = RandomInRange(static_cast<int>(constants.product_dist_koeff.from * length),
                                    static_cast<int>(constants.product_dist_koeff.to * length));
        // Half the picture's width is added so that a unit lands clear of the house and not under
        // it.
        const int reach = static_cast<int>(pictureWidth / 2.0f + static_cast<float>(r));
        // Each further unit goes 15 farther: with a reach of 160 the first flies 160 and the third
        // 190.
        const float distance = static_cast<float>(15 * i + reach);
        const mwk::misc::CPoint2f to(from.X + distance * u.x, from.Y + distance * u.y);
        CProduct* product = CProduct::Create(scene, output, from);
        if (!product) continue;
        // A unit takes no taps in the air. PlaceProduct puts it on the ground when the move ends.
        SetTappable(product, false);
        product->RunAction(qe::actions::ActionHandle(new qe::actions::CMoveAction(product, from, to, kThrowMs, 0.0f,
                                                                                   0.0f)),
                           &PlaceProduct);
    }
}

// Shows at most one tip per call, in the order in which the player needs them: build, get to know
// the house, produce, upgrade.
void CHouse::ShowTips() {
    const CLevelView* view = CLevelView::GetCurrent();
    // A house's tips wait while another tip is on screen: shown every frame, two of them would
    // push each other aside for good and the level's clock would stand.
    const CTutorialManager* tutorial = CTutorialManager::GetExisting();
    if (tutorial && tutorial->HasShownTip()) return;
    if (m_State == kStateEmpty) {
        // The tip waits until the plate is visible, tappable and enabled, so it does not ask for a
        // press that would do nothing.
        if (m_BuildPlate && !m_BuildPlate->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap) &&
            !m_BuildPlate->IsDisabled() && m_PlaceTip && !m_PlaceTip->IsDoneOrShown()) {
            const mwk::misc::CPoint2f at = ViewPoint(m_BuildPlate->GetPosition());
            m_PlaceTip->ShowWindow(LevelWindowWidget(), at.X, at.Y, true, false);
        }
        return;
    }
    // The remaining tips concern a first-level house at rest. While it falls or produces, the
    // advice would not fit.
    if (m_Level != 1 || m_State != kStateIdle || !view || view->GetElapsedSeconds() <= kTipAfterSeconds) return;
    const mwk::misc::CPoint2f at = ViewPoint(GetPosition());
    if (m_HouseTip && !m_HouseTip->IsDoneOrShown()) {
        m_HouseTip->ShowWidget(LevelTipParent(), at.X, at.Y, false, true);
        // The production tip below needs this one done, so there is nothing more to try in this
        // frame.
        return;
    }
    if (m_HouseTip && m_HouseTip->IsDone() && m_ProductionTip && !m_ProductionTip->IsDone()) {
        const CDepot* depot = view->GetDepot();
        if (depot && !depot->GetBoxes().empty() && depot->CountOf(kProductionTipProduct) == 0 &&
            !m_ProductionTip->IsShown())
            m_ProductionTip->ShowWindow(LevelWindowWidget(), at.X, at.Y, true, false);
    }
    // Only house type 0 teaches upgrading, and only when its button can be pressed and the money
    // covers the price.
    if (m_Type == 0 && m_UpgradeButton && m_UpgradeTip && !m_UpgradeTip->IsDoneOrShown() &&
        !(m_UpgradeButton->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED)) &&
        level_money::GetMoney() >= GetUpgradePrice()) {
        mwk::misc::CPoint2f button;
        m_UpgradeButton->GetAbsolutePos(button, true);
        const mwk::gui::CWidgetSize& size = m_UpgradeButton->GetActualSize();
        // The widget's position is its corner, so half the size is added to point at the middle: x
        // 300 with width 80 gives 340.
        m_UpgradeTip->ShowWidget(LevelTipParent(), button.X + size.width / 2.0f, button.Y + size.height / 2.0f, true,
                                 true);
    }
}

void CHouse::FitName(mwk::misc::CPoint2f box) {
    // Back to the loaded scale before measuring. Otherwise each new fit would start from the last
    // reduced size and the name could only shrink.
    m_NameLabel.SetScale(m_NameScale);
    m_NameLabel.SetBox(box.X, box.Y);
    // A long name is made smaller to stay on the walls (the inner nine tenths of the box).
    const float room = box.X * 0.9f, width = m_NameLabel.GetTextSize().X;
    // With a box 200 wide the room is 180, so a name measuring 240 is drawn at 180 / 240 = 0.75 of
    // its scale. The test for a width above 0 keeps the division valid.
    if (width > room && width > 0.0f) m_NameLabel.SetScale(m_NameScale * room / width);
}

void CHouse::Render(mwk::graphics::CRenderer& renderer) {
    CGameObject::Render(renderer);
    renderer.PushTransform();
    renderer.PushBlendMode();
    renderer.PushColor();
    renderer.SetBlendMode(mwk::graphics::BlendNormal);
    CGameObject::Render(renderer);
    renderer.PopColor();
    renderer.PopBlendMode();
    renderer.PopTransform();
    // The pictures carry no words: the name is drawn here so that it reads the same on a
    // glade that mirrors the picture.
    if (!m_Picture || m_Picture->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagExcluded)) return;
    const mwk::misc::CPoint2f at = m_Picture->GetPosition(), size = m_Picture->GetSize();
    // The name is fitted again only when the picture's size differs from the box, as it may after
    // a level change, and not in each frame.
    if (m_NameLabel.GetBox().X != size.X || m_NameLabel.GetBox().Y != size.Y) FitName(size);
    // The label is drawn from its top left corner, half the picture's size back from its position:
    // for (400, 300) and a size of 200 by 160 that is (300, 220).
    m_NameLabel.Draw(renderer, {at.X - size.X / 2.0f, at.Y - size.Y / 2.0f});
}

}  // namespace game
