/*
 * Keeps the stock in m_Boxes and, apart from it, the counts to draw in m_Display. AddProduct
 * changes the stock at once and the display follows through AddToDisplay when a unit arrives;
 * taking units changes both. Each change of the display or the level rebuilds the drawn boxes from
 * scratch in LayoutBoxes. Init must run first, because it reads the box places and the gauge size
 * that the drawing uses. Update offers at most one tutorial tip per call, and a tap that passes
 * the tip and car checks leads to the shipment dialog.
 */
#include "src/game/level/depot.h"

#include "src/game/base/debugtrace.h"
#include "src/game/level/car.h"
#include "src/game/level/fieldhelpers.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/levelview.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"

#include "engine/gui/basewidget.h"
#include "qe/actions.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cstdio>

namespace game {

namespace {

constexpr int kOutbuildingDepot = 0;
constexpr int kEggs = 8;

// The values index both kTipNames and m_Tips, so the three must keep the same order and length.
enum Tip { kTipDepot1, kTipDepot2, kTipSellButton, kTipTwoEggsOut, kTipTwoEggsIn, kTipChickenOut, kTipChickenIn };
const char* const kTipNames[] = {"depot1",
                                 "depot2",
                                 "depot_sell_product_button",
                                 "depot_sell_two_eggs_out",
                                 "depot_sell_two_eggs_in",
                                 "depot_sell_chicken_out",
                                 "depot_sell_chicken_in"};

// The count may be negative: Remove uses this for units taken out before they were displayed.
ProductItem MakeItem(int product, int count) {
    ProductItem item(count);
    item.SetProduct(product);
    return item;
}

bool IsTipOnScreen(const char* name) {
    const CTutorialManager* manager = CTutorialManager::GetExisting();
    return manager && manager->IsTipShown(name);
}

// A sale the tips lead to takes back no progress: no goal still in play counts the goal type.
bool SellsFreely(int goalType) {
    // Without level data nothing counts the type, so the sale passes as free.
    const CLevelData* data = CLevelData::GetCurrent();
    return !data || !data->IsCountedByOpenGoal(goalType);
}

bool IsAnyTipOnScreen() {
    const CTutorialManager* manager = CTutorialManager::GetExisting();
    return manager && manager->HasShownTip();
}

}  // namespace

CDepot::CDepot(qe::CScene* scene) : CGameObject(scene) {}

// Only the base object is copied. The drawn objects in particular must not be, since both depots
// would then discard the same ones in ClearLayout.
CDepot::CDepot(const CDepot& other) : CGameObject(other), CUpgrade() {}

CDepot::~CDepot() {
    ClearLayout();
    for (CTutorialTip::Handle& tip : m_Tips) tip = nullptr;
}

CDepot* CDepot::Find(qe::CScene* scene) {
    qe::CGroupObject* group = nullptr;
    if (!scene || !scene->TryGetGroup(qe::CScene::Id("depot"), group)) return nullptr;
    return dynamic_cast<CDepot*>(group);
}

// Tips that exist are kept, so a second call creates no duplicates.
void CDepot::InitTips() {
    for (std::size_t i = 0; i < m_Tips.size(); ++i)
        if (!m_Tips[i]) m_Tips[i] = CTutorialTip::Create(kTipNames[i]);
}

void CDepot::Init(ILevelWindow* levelWindow, int level, int maxLevel) {
    mwk::gui::CBaseWidget* window = AsWidget(levelWindow);
    InitTips();
    SetFallSpeed(CGameConstants::GetInstance().GetStorageConfig(kOutbuildingDepot).falling_speed);
    m_UpgradeButton = FindUpgradeWidget(window, "upgrade_depot_button");
    if (m_UpgradeButton) m_UpgradeButton->SetUpgrade(this);
    // Must be set before SetLevel, which compares the level with it to decide on the upgrade
    // button.
    m_MaxLevel = maxLevel;
    SetLevel(level);
    m_Arrow = GetChildImage(qe::CScene::Id("depot_arrow"));
    if (qe::CSceneObject* gauge = FindChild(qe::CScene::Id("progress"))) m_GaugeSize = gauge->GetSize();
    // Scene names count from 1 and the array from 0: "box_1" fills entry 0. A box missing from the
    // scene leaves its place at the default.
    for (int i = 0; i < kDrawnBoxes; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "box_%d", i + 1);
        if (qe::CSceneObject* box = FindChild(qe::CScene::Id(id))) m_BoxPositions[i] = box->GetPosition();
    }
    // SetLevel has just made the picture visible, so it has to be hidden again until the drop.
    SetHidden(m_DepotImage, true);
    ShowUpgradeButton(false);
}

void CDepot::SetLevel(int level) {
    m_Level = level;
    // The picture of the previous level is put away before m_DepotImage is replaced, as afterwards
    // nothing here would point to it.
    if (m_DepotImage) m_DepotImage->SetFlags(m_DepotImage->GetFlags() | qe::CSceneObject::FlagNoTap |
                                             qe::CSceneObject::FlagHidden);
    char id[120];
    std::snprintf(id, sizeof id, "%s_0%d", GetId().c_str(), level);
    qe::CImageObject* image = nullptr;
    if (FindChildImage(qe::CScene::Id(id), image)) {
        m_DepotImage = image;
        SetHidden(m_DepotImage, false);
    } else {
        DebugTrace("CDepot::SetLevel", "no picture for the level");
    }
    // Level 1 is entry 0 of the shop's table. A level outside 1 to 6, or a missing shop record,
    // leaves the box count as it was.
    if (const ShopItem* shop = FindOutbuilding(kOutbuildingDepot); shop && level >= 1 && level <= 6)
        m_BoxSlots = shop->levels[level - 1].count;
    if (m_UpgradeButton) {
        if (level < m_MaxLevel)
            m_UpgradeButton->SetUpgrade(this);
        else
            ShowUpgradeButton(false);
    }
    LayoutBoxes();
}

// Adds the room in started boxes of this product to that of the unused slots. With a capacity of
// 4, one box holding 3 and one slot left, 5 units fit (1 + 4) and 6 do not.
bool CDepot::CanStore(int product, int n) const {
    int free = 0;
    for (const ProductItem& box : m_Boxes)
        if (box.GetProductIndex() == product) free += box.GetBoxCapacity() - box.GetCount();
    if (free >= n) return true;
    const int capacity = MakeItem(product, 0).GetBoxCapacity();
    const int slots = m_BoxSlots - static_cast<int>(m_Boxes.size());
    // Widened to 64 bits so that slots times capacity cannot overflow. If there are more boxes
    // than slots, the left side is negative and the units are refused.
    return static_cast<long long>(slots) * capacity >= static_cast<long long>(n) - free;
}

// All or nothing: a load that fits only in part is refused whole.
int CDepot::AddProduct(int product, int n) {
    if (n <= 0) return 0;
    if (!CanStore(product, n)) {
        ShowFull();
        return 0;
    }
    Pack(product, n);
    // Goal progress counts on storing, before the unit is seen to arrive.
    if (CLevelView* view = CLevelView::GetCurrent())
        view->AddGoalProgress(CGameConstants::GetInstance().GetProductConfig(product).goal, n);
    return n;
}

// Tops up started boxes first, then opens new ones. It doesn't check the slots itself, so callers
// must ask CanStore before. With a capacity of 4 and a box holding 3, adding 6 fills that box with
// 1 and opens boxes of 4 and 1.
void CDepot::Pack(int product, int n) {
    ProductItem item = MakeItem(product, n);
    const int capacity = item.GetBoxCapacity();
    for (ProductItem& box : m_Boxes) {
        if (box.GetProductIndex() != product) continue;
        // Tests whether everything left fits into this box, written as a subtraction so that the
        // two counts are not added.
        if (capacity - item.GetCount() >= box.GetCount()) {
            box.AddCount(item.GetCount());
            return;
        }
        const int room = capacity - box.GetCount();
        if (room > 0) {
            box.AddCount(room);
            item.SubtractCount(room);
        }
    }
    // New boxes of at most one capacity each, so that a store of more than a box holds
    // takes the slots the room test counted.
    while (item.GetCount() > 0) {
        // Without a capacity all units go into one box; taking the minimum with 0 would never
        // reduce the rest and the loop would not end.
        const int units = capacity > 0 ? std::min(item.GetCount(), capacity) : item.GetCount();
        ProductItem box = item;
        box.SetCount(units);
        m_Boxes.push_back(box);
        item.SubtractCount(units);
    }
}

int CDepot::CountOf(int product) const {
    int count = 0;
    for (const ProductItem& box : m_Boxes)
        if (box.GetProductIndex() == product) count += box.GetCount();
    return count;
}

// The stock limits what is taken: asking for 5 with 3 stored takes 3 and returns 3.
int CDepot::TakeProduct(int product, int n) {
    if (n <= 0) return 0;
    const int taken = std::min(n, CountOf(product));
    if (taken <= 0) return 0;
    Remove(product, taken);
    // Only in tournament levels do units that leave also take back the goal progress they earned
    // on the way in.
    if (CLevelView* view = CLevelView::GetCurrent(); view && view->GetLevelData() &&
                                                     view->GetLevelData()->IsTournamentLevel())
        view->SubtractGoalProgress(CGameConstants::GetInstance().GetProductConfig(product).goal, taken);
    return taken;
}

// Empties the newest boxes first. From boxes of 4, 4 and 1, taking 3 erases the box of 1 and
// leaves 2 in the one before it. The caller must have limited n to the stock, because the display
// is lowered by the full n whatever the boxes held.
void CDepot::Remove(int product, int n) {
    int left = n;
    while (left > 0) {
        bool removedBox = false;
        for (std::size_t i = m_Boxes.size(); i-- > 0;) {
            ProductItem& box = m_Boxes[i];
            if (box.GetProductIndex() != product) continue;
            // A box holding exactly what is left goes to the other branch and is erased, so no
            // empty box keeps a slot.
            if (box.GetCount() > left) {
                box.SubtractCount(left);
                left = 0;
            } else {
                left -= box.GetCount();
                m_Boxes.erase(m_Boxes.begin() + static_cast<std::ptrdiff_t>(i));
                removedBox = true;
            }
            // One box per walk: the search starts again from the end after an erase, with indexes
            // that match the shortened list.
            break;
        }
        if (!removedBox) break;  // nothing of the product left, or the walk stopped inside a box
    }
    // The display has one entry per product, since new entries are added only when none is found.
    // A unit taken out while still on its way brings an absent entry to -1, and its arrival brings
    // it to 0, so nothing is drawn for it.
    auto last = std::find_if(m_Display.rbegin(), m_Display.rend(),
                             [product](const ProductItem& item) { return item.GetProductIndex() == product; });
    if (last != m_Display.rend())
        last->SubtractCount(n);
    else
        m_Display.push_back(MakeItem(product, -n));
    LayoutBoxes();
}

void CDepot::AddToDisplay(int product, int n) {
    auto it = std::find_if(m_Display.begin(), m_Display.end(),
                           [product](const ProductItem& item) { return item.GetProductIndex() == product; });
    if (it != m_Display.end())
        it->AddCount(n);
    else
        m_Display.push_back(MakeItem(product, n));
    LayoutBoxes();
}

// The list must be emptied along with the objects, or the next layout would discard them again.
void CDepot::ClearLayout() {
    for (qe::CSceneObject* object : m_BoxObjects) DiscardSceneObject(GetScene(), object);
    m_BoxObjects.clear();
}

// Splits each display count into boxes of its own, so the drawn boxes need not match m_Boxes one
// for one. A count of 10 with a capacity of 4 gives three boxes with 4, 4 and 2 units and gauges
// at 1, 1 and 0.5. Zero and negative counts draw nothing. A missing prototype leaves out just its
// own part of the box.
void CDepot::LayoutBoxes() {
    ClearLayout();
    qe::CScene* scene = GetScene();
    if (!scene) return;
    const StorageConfig& config = CGameConstants::GetInstance().GetStorageConfig(kOutbuildingDepot);
    qe::CSceneObject* gaugePrototype = FindChild(qe::CScene::Id("progress"));
    const float depth = GetZ();
    int b = 0, c = 0;
    for (const ProductItem& item : m_Display) {
        int u = item.GetCount();
        const int k = item.GetBoxCapacity();
        if (k <= 0) continue;  // a product without a capacity never fills a box
        while (u > 0) {
            // Units past the ninth box stay undrawn. Stopping here also keeps b inside the arrays
            // of positions and centres.
            if (b == kDrawnBoxes) return;
            char id[16];
            std::snprintf(id, sizeof id, "box_%d", b + 1);
            if (qe::CSceneObject* prototype = FindChild(qe::CScene::Id(id))) {
                qe::CSceneObject* box = prototype->Clone();
                box->SetPosition(m_BoxPositions[b].X, m_BoxPositions[b].Y);
                // Within a box the Z values rise from box to gauge to picture: b + 1, b + 2, b + 3
                // over the depot's own. The third box of each row is set 2 lower, so box 3 gets
                // the same Z as box 1.
                box->SetZ(depth + static_cast<float>(b + 1) - (c == 2 ? 2.0f : 0.0f));
                SetHidden(box, false);
                scene->AddObject(box);
                m_BoxObjects.push_back(box);
            }
            // c reaches 3 after a full row and starts over with the next one.
            if (c == kGridColumns) c = 0;
            const FloatPoint centre = config.boxes_center[b];
            if (qe::CSceneObject* pictureProto = FindChild(qe::CScene::Id(item.GetGameName()))) {
                qe::CSceneObject* picture = pictureProto->Clone();
                picture->SetZ(depth + static_cast<float>(b + 3));
                SetHidden(picture, false);
                picture->SetPosition(centre.x, centre.y);
                scene->AddObject(picture);
                m_BoxObjects.push_back(picture);
            }
            if (gaugePrototype) {
                qe::CSceneObject* gauge = gaugePrototype->Clone();
                gauge->SetZ(depth + static_cast<float>(b + 2));
                const float fill = u < k ? static_cast<float>(u) / static_cast<float>(k) : 1.0f;
                const mwk::misc::CPoint2f size = gauge->GetSize();
                gauge->SetSize(size.X, size.Y * fill);
                SetHidden(gauge, false);
                // Moves the shortened gauge so that its end at the larger Y stays in place. At a
                // height of 40 and half full it is 20 high and shifts by 20 - 10 = 10 from the
                // centre.
                gauge->SetPosition(centre.x, centre.y + m_GaugeSize.Y / 2.0f - size.Y * fill / 2.0f);
                scene->AddObject(gauge);
                m_BoxObjects.push_back(gauge);
            }
            ++b;
            ++c;
            u -= k;
        }
    }
}

void CDepot::ShowFull() {
    if (m_Arrow && m_DepotImage) {
        const mwk::misc::CPoint2f p = m_DepotImage->GetPosition();
        const mwk::misc::CPoint2f size = m_DepotImage->GetSize();
        m_Arrow->SetPosition(p.X + size.X / 2.0f, p.Y - size.Y / 2.0f);
        FlashArrow(m_Arrow);
    }
    // Tips are placed in window coordinates, so the scene position is converted first; without a
    // level view it passes through unchanged.
    const mwk::misc::CPoint2f at = ToWindow(m_DepotImage ? m_DepotImage->GetPosition() : GetPosition());
    CTutorialManager::GetInstance()->ShowTipWidgetAt("depot_is_fullness", LevelTipParent(), at.X, at.Y, false);
}

mwk::misc::CPoint2f CDepot::ToWindow(mwk::misc::CPoint2f scene) const {
    const CLevelView* view = CLevelView::GetCurrent();
    return view ? view->GetViewTransform().SceneToView(scene) : scene;
}

bool CDepot::IsCarFree() const {
    const CLevelView* view = CLevelView::GetCurrent();
    const CCar* car = view ? view->GetCar() : nullptr;
    return car && !car->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap) &&
           car->GetState() != CCar::kStateTravelling;
}

// Each path reports the tap as taken. A car on a trip gets its arrow flashed as the answer, unless
// a tip is on screen.
bool CDepot::OnTap(const qe::CScenePoint& point) {
    (void)point;
    CLevelView* view = CLevelView::GetCurrent();
    CCar* car = view ? view->GetCar() : nullptr;
    const bool carAway = car && car->GetState() == CCar::kStateTravelling;
    const bool carUntappable = !car || car->HasAnyFlag(qe::CSceneObject::FlagNoTap);
    if (carAway && !carUntappable && !IsAnyTipOnScreen()) FlashCarArrow(car);
    if (carAway || carUntappable) return true;
    // While a tip is up, the tap goes on only for the four tips that ask for it; under another tip
    // it does nothing.
    if (IsAnyTipOnScreen() && !IsTipOnScreen("depot2") && !IsTipOnScreen("depot_sell_two_eggs_out") &&
        !IsTipOnScreen("depot_sell_chicken_out") && !IsTipOnScreen("depot_enemy"))
        return true;
    // The answered tip is completed before the dialog opens, so it no longer counts as shown
    // there. A tip found on screen implies that the manager exists, so its pointer needs no check.
    for (const char* name : {"depot2", "depot_sell_two_eggs_out", "depot_sell_chicken_out", "depot_enemy"})
        if (IsTipOnScreen(name)) CompleteAndHide(CTutorialManager::GetExisting()->GetShownTip());
    if (!view || !view->IsLevelEnded()) CShipmentDialog::Open(this, car);
    return true;
}

void CDepot::Update() {
    CGameObject::Update();
    // A tip shown now stays until it is answered: taking the screen from a tip window would
    // bring that window back the next frame, one over the other, and the two would never end.
    if (!m_Tips[kTipDepot1] || IsAnyTipOnScreen()) return;
    const bool hasBox = !m_Boxes.empty();
    const mwk::misc::CPoint2f at = ToWindow(GetPosition());
    // The order of the tests below is the priority of the tips: each return leaves the later ones
    // for another update.
    if (!m_Tips[kTipDepot1]->IsDone() && hasBox) {
        m_Tips[kTipDepot1]->ShowWidgetAt(LevelTipParent(), at.X, at.Y, true);
        return;
    }
    const bool carFree = IsCarFree();
    const CGameConstants& constants = CGameConstants::GetInstance();
    // One box whose product no open goal counts is enough.
    const bool freeBox = std::any_of(m_Boxes.begin(), m_Boxes.end(), [&](const ProductItem& box) {
        return box.GetProduct() && SellsFreely(box.GetProduct()->goal);
    });
    // This tip leads to the sell button's tip, so it is pointless once that one is done. The two
    // pairs below follow the same rule.
    if (!m_Tips[kTipDepot2]->IsDone() && carFree && !m_Tips[kTipSellButton]->IsDone() && freeBox) {
        m_Tips[kTipDepot2]->ShowWindow(LevelWindowWidget(), at.X, at.Y, true, false);
        return;
    }
    const CLevelData* data = CLevelData::GetCurrent();
    // Without level data the mission is 0, which matches neither of the mission tips.
    const int mission = data ? data->GetMission() : 0;
    if (!m_Tips[kTipTwoEggsOut]->IsDone() && mission == 4 && carFree && !m_Tips[kTipTwoEggsIn]->IsDone() &&
        CountOf(kEggs) >= 2 && SellsFreely(constants.GetProductConfig(kEggs).goal)) {
        m_Tips[kTipTwoEggsOut]->ShowWindow(LevelWindowWidget(), at.X, at.Y, true, false);
        return;
    }
    if (!m_Tips[kTipChickenOut]->IsDone() && mission == 5 && carFree && !m_Tips[kTipChickenIn]->IsDone() &&
        SellsFreely(constants.product_pets[0].goal)) {
        std::vector<CLevelView::PetGroup> groups;
        // The groups are gathered last, after the cheaper tests have passed; with no animals to
        // sell the tip waits.
        if (const CLevelView* view = CLevelView::GetCurrent()) view->GetProductionPetGroups(groups);
        if (!groups.empty()) m_Tips[kTipChickenOut]->ShowWindow(LevelWindowWidget(), at.X, at.Y, true, false);
    }
}

// Aims at the first level's picture even when the depot starts at a higher level, and at the
// depot's own position when that picture is missing.
mwk::misc::CPoint2f CDepot::DropEnd() const {
    char id[120];
    std::snprintf(id, sizeof id, "%s_01", GetId().c_str());
    if (const qe::CSceneObject* first = FindChild(qe::CScene::Id(id))) return first->GetPosition();
    return GetPosition();
}

void CDepot::ShowForDrop() {
    SetFlags(static_cast<std::uint16_t>((GetFlags() & ~qe::CSceneObject::FlagHidden) | qe::CSceneObject::FlagNoTap));
    SetHidden(m_DepotImage, false);
}

void CDepot::StandUntilItsDrop() {
    ShowForDrop();
    m_Standing = true;
}

void CDepot::StartDrop() {
    // The mark is cleared first, so it replaces one fall only and a later drop falls as usual.
    if (m_Standing) {
        m_Standing = false;
        LandInPlace();
        return;
    }
    CGameObject::StartDrop();
    const mwk::misc::CPoint2f to = DropEnd();
    // Starts one depot height above Y = 0, straight over its present X.
    const mwk::misc::CPoint2f from(GetPosition().X, -GetSize().Y);
    // The action calls back with the client it was given, here this depot, which is what makes the
    // cast valid.
    RunAction(qe::actions::ActionHandle(
                  new qe::actions::CMoveAction2(this, from, to, GetFallSpeed(), kLandingAcceleration)),
              [](CActionClient* client) { static_cast<CDepot*>(client)->OnLanded(); });
    ShowForDrop();
}

void CDepot::LandInPlace() {
    // Calls the base version on purpose: the depot's own StartDrop would begin the fall.
    CGameObject::StartDrop();
    const mwk::misc::CPoint2f to = DropEnd();
    SetPosition(to.X, to.Y);
    ShowForDrop();
    LandQuietly();
}

void CDepot::OnLanded() {
    CGameObject::OnLanded();
    level_money::OnStartingObjectShown();
    ShowUpgradeButton(m_Level < m_MaxLevel);
    // Ends the untappable state that ShowForDrop set, so taps count from the landing on.
    SetFlags(static_cast<std::uint16_t>(GetFlags() & ~qe::CSceneObject::FlagNoTap));
    LayoutBoxes();
}

void CDepot::ShowUpgradeButton(bool shown) { ShowWidget(m_UpgradeButton, shown); }

bool CDepot::TryUpgrade() { return PayAndUpgrade(*this); }

// Takes no payment itself; buying goes through TryUpgrade. SetLevel then brings the new picture
// and box count, and hides the button once the highest level is reached.
void CDepot::Upgrade() {
    CountUpgradeGoal();
    SetLevel(m_Level + 1);
}

// A price of 0 also stands for a missing shop record.
int CDepot::GetUpgradePrice() const {
    const ShopItem* shop = FindOutbuilding(kOutbuildingDepot);
    return shop ? ShopUpgradePrice(*shop, m_Level, m_MaxLevel) : 0;
}

}  // namespace game
