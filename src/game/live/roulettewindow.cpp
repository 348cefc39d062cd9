/*
 * Runs a three-reel wheel of boosts. BuildReels draws a target for each reel and stacks its items;
 * Spin starts the reels and hands the targets to the profile at once, so the animation only plays
 * out a result already chosen. Each reel slows down in its own Update, stops with its target at
 * the top and calls back RefreshReelInfo. OnEvent turns button presses into spins, upgrades or
 * play, and UpdateControls works the buttons out again every frame from the profile and the reels'
 * motion. Lists hold amenity ids, while targets and items hold buff types, which are one lower.
 */
#include "src/game/live/roulettewindow.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/imagewidget.h"
#include "src/game/base/decimaltext.h"
#include "src/game/base/helpers.h"
#include "src/game/live/liveformat.h"
#include "src/game/live/rouletteamenities.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/tournamentresults.h"
#include "src/game/server/tournamentsession.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/purchasehooks.h"
#include "src/game/ui/shortagedialogs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace game {

namespace {

using Key = mwk::core::CSettingsGroup::Key;

constexpr int kFirstBuffAmenity = 1;
constexpr int kLastBuffAmenity = 13;
constexpr int kRealKind = 3;
constexpr int kWaitingAlpha = 110;  // Spin again while the reels turn

std::int32_t now() { return mwk::core::CTimeSystem::Instance()->GetTime(); }

int attr(const mwk::core::CSettingsGroup& g, const char* key) { return ReadDecimal(g.GetValue(Key(key)).c_str()); }

const CNetworkProfile::Buff* buffOf(const CNetworkProfile* profile, int type) {
    return profile ? profile->GetBuff(type) : nullptr;
}

// Levels count from 0. With three levels, level 1 has a next one (2 < 3) and level 2 has none; a
// null buff or a negative level has none either.
bool hasNextLevel(const CNetworkProfile::Buff* buff, int level) {
    return buff && level >= 0 && level + 1 < static_cast<int>(buff->levels.size());
}

bool isPressed(const char* name) { return name && std::strcmp(name, "pressed") == 0; }

}  // namespace

// Looks for ids "roll1" to "rollN", where N is the number of children, so the result follows the
// numbering and not the file's order. A missing number is skipped and the later records close up:
// with three children of which "roll2" is absent, "roll3" lands at index 1.
std::vector<RouletteRollParams> ReadRouletteRollParams(const mwk::core::CSettingsGroup& params) {
    std::vector<RouletteRollParams> out;
    const std::uint32_t n = static_cast<std::uint32_t>(params.GetChildren().size());
    for (std::uint32_t i = 1; i <= n; ++i) {
        mwk::core::CSettingsGroupPtr roll = params.FindChildWithValue(Key("roll"), Key("id"), "roll" + std::to_string(i));
        if (!roll) continue;
        out.push_back({attr(*roll, "velocity_min_bound"), attr(*roll, "velocity_max_bound"), attr(*roll, "screw"),
                       attr(*roll, "decrement"), attr(*roll, "count")});
    }
    return out;
}

std::vector<RouletteRollParams> ReadRouletteRollParams() {
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    if (!description || !description->m_Root) return {};
    mwk::core::CSettingsGroupPtr config = description->m_Root->FindChild(Key("config"));
    mwk::core::CSettingsGroupPtr params = config ? config->FindChild(Key("roulette_roll_params")) : nullptr;
    return params ? ReadRouletteRollParams(*params) : std::vector<RouletteRollParams>();
}

// A type of -1 leads to id 0, the picture of the empty amenity. A type without a record gets an
// empty image name.
void SetAmenityIcon(mwk::gui::CBaseWidget* widget, int buffType) {
    auto* icon = dynamic_cast<mwk::gui::CImageWidget*>(GetChildWidget(widget, "amenity_icon"));
    if (!icon) return;
    const CRouletteAmenities* table = CRouletteAmenities::GetInstance();
    const RouletteAmenity* amenity = table ? table->Get(buffType + 1) : nullptr;
    SetImageOnce(icon, mwk::gui::CFixedString88(amenity ? amenity->image.c_str() : ""));
}

// ---- item ----

CRouletteRollItemWidget::~CRouletteRollItemWidget() { ClearImage(this, "amenity_icon"); }

void CRouletteRollItemWidget::SetItem(int buffType, int level) {
    m_BuffType = buffType;
    m_Level = level;
    SetAmenityIcon(this, buffType);
    ShowChildWidget("amenity_icon");
}

// ---- reel ----

void CRouletteRollWidgetBase::Load(const mwk::core::CSettingsGroupPtr& element,
                                   const mwk::core::CSettingsGroupPtr& templates) {
    CWidget::Load(element, templates);
    // The reel shows its items only inside its box; the engine's own flag clips them, so that
    // what walks the tree (the overlap check) knows the items past the box are not drawn.
    AddFlags(mwk::gui::WF_CLIP);
}

// Takes the items out of both the widget tree and m_Items. Zero speed makes Update return early,
// so a reel that was turning stays still until the next Start.
void CRouletteRollWidgetBase::Reset(int count) {
    for (const auto& item : m_Items) RemoveChildByPointer(item.Get());
    m_Items.clear();
    m_Speed = 0;
    m_LinesLimit = count;
}

// Stacks the item under the last one, so the order of calls is the order from top to bottom. With
// items 100 high, the third lands at y 200.
void CRouletteRollWidgetBase::AddItem(const mwk::misc::CRefHandle<CRouletteRollItemWidget>& item) {
    if (!item) return;
    float y = 0;
    if (!m_Items.empty()) {
        const CRouletteRollItemWidget* last = m_Items.back().Get();
        y = last->GetPos().Y + last->GetActualSize().height;
    }
    item->SetPosXY(0, y);
    m_Items.push_back(item);
    AddChild(mwk::gui::CWidgetRef(item.Get()));
}

// Closes the gap by moving the items below up by the removed height. The height is read while the
// item is still in place, and an item that is not in this reel changes nothing.
void CRouletteRollWidgetBase::RemoveItem(CRouletteRollItemWidget* item) {
    auto it = std::find_if(m_Items.begin(), m_Items.end(), [item](const auto& i) { return i.Get() == item; });
    if (it == m_Items.end()) return;
    const float height = item->GetActualSize().height;
    // Keeps the item alive between leaving m_Items and leaving the widget tree, as the raw pointer
    // is still needed for the last call.
    mwk::misc::CRefHandle<CRouletteRollItemWidget> hold = *it;
    it = m_Items.erase(it);
    for (; it != m_Items.end(); ++it) (*it)->SetPosXY((*it)->GetPos().X, (*it)->GetPos().Y - height);
    RemoveChildByPointer(item);
}

// The creep speed must be above 0: with 0 the reel would slow to a halt wherever it happened to
// be, and the window would not be told. A start speed below the creep speed is raised to it on the
// first step.
void CRouletteRollWidgetBase::Start(float speed, int deceleration, float creepSpeed, int targetBuffType,
                                    CRouletteWindow* window) {
    m_Speed = speed;
    m_Deceleration = deceleration;
    m_CreepSpeed = creepSpeed;
    m_Target = targetBuffType;
    m_Window = window;
    // Counting from now keeps the time before the spin out of the first step.
    m_LastMove = now();
}

CRouletteRollItemWidget* CRouletteRollWidgetBase::GetHead() const {
    return m_Items.empty() ? nullptr : m_Items.front().Get();
}

// Holds reliably once the reel has slowed down, because Update's std::max then assigns the creep
// speed itself and not a value near it.
bool CRouletteRollWidgetBase::AtCreepSpeed() const {
    return std::fabs(m_Speed - m_CreepSpeed) <= std::numeric_limits<float>::epsilon();
}

void CRouletteRollWidgetBase::MoveAll(float dy) {
    for (const auto& item : m_Items) item->SetPosXY(item->GetPos().X, item->GetPos().Y + dy);
}

// Moves the reel by elapsed time, with speeds in layout units per second. From speed 1000 with
// deceleration 400, a step of 0.05 s gives 1000 - 20 = 980 and a shift of 49 units. At creep speed
// the reel looks for its target before it moves on.
void CRouletteRollWidgetBase::Update() {
    CWidget::Update();
    if (m_Speed <= 0) return;
    const std::int32_t t = now();
    const float dt = static_cast<float>(t - m_LastMove) / 1000.0f;
    // Short frames are skipped without touching m_LastMove, so their time adds up and goes into a
    // later step instead of being lost.
    if (dt <= 0.02f) return;
    m_LastMove = t;
    if (AtCreepSpeed()) {
        const CRouletteRollItemWidget* head = GetHead();
        // The exact comparison with 0 works because Recycle shifts the target by its own offset
        // once it becomes the head at creep speed. The stop therefore comes on the step after that
        // shift, before the reel is moved again.
        if (head && head->GetBuffType() == m_Target && head->GetPos().Y == 0.0f && m_Speed != 0.0f) {
            // Zeroed before the call, since RefreshReelInfo asks the reel whether it is still
            // moving.
            m_Speed = 0;
            if (m_Window) m_Window->RefreshReelInfo(m_Index);
            return;
        }
    } else {
        m_Speed = std::max(m_Speed - static_cast<float>(m_Deceleration) * dt, m_CreepSpeed);
    }
    MoveAll(m_Direction * dt * m_Speed);
    Recycle();
}

// Makes the strip endless by taking items off the top and putting them back under the last one.
// Only the order in m_Items and the positions change; a recycled item stays a child of the reel.
// This serves upward travel, as nothing is brought back from the bottom to the top.
void CRouletteRollWidgetBase::Recycle() {
    // Each item at most once per frame: items of no height (one marked for removal reads as
    // 0 x 0) would otherwise go round for ever.
    const std::size_t rounds = m_Items.size();
    const float reelHeight = GetActualSize().height;
    bool recycled = false;
    for (std::size_t i = 0; i < rounds && !m_Items.empty(); ++i) {
        CRouletteRollItemWidget* head = m_Items.front().Get();
        const CRouletteRollItemWidget* last = m_Items.back().Get();
        // Strictly above: an item 100 high at y -100 still touches the edge and stays, while at y
        // -101 it goes round.
        const bool aboveTop = head->GetPos().Y + head->GetActualSize().height < 0;
        // When the items do not fill the reel, the head goes below the last one rather than
        // leaving a gap above the reel's bottom edge.
        const bool gapBelow = m_Items.size() > 1 && last->GetPos().Y + last->GetActualSize().height < reelHeight &&
                              head->GetPos().Y < 0;
        if (!aboveTop && !gapBelow) break;
        mwk::misc::CRefHandle<CRouletteRollItemWidget> hold = m_Items.front();
        m_Items.erase(m_Items.begin());
        recycled = true;
        // The empty amenity does not come round again. It fills the top of a reel whose slot is
        // empty and is dropped for good once it has left the view.
        if (hold->GetBuffType() == -1) {
            RemoveChildByPointer(hold.Get());
            continue;
        }
        float y = 0;
        // Measured after the head has been taken out, so a lone item returns to y 0 instead of
        // being placed under itself.
        if (!m_Items.empty()) y = m_Items.back()->GetPos().Y + m_Items.back()->GetActualSize().height;
        hold->SetPosXY(0, y);
        m_Items.push_back(hold);
    }
    // Lines the target up with the top edge as soon as it becomes the head: at y -4 the whole
    // strip moves down by 4. This needs a recycled item in the same step, so a target that is
    // already the head when creep speed is reached goes round once more.
    if (recycled && AtCreepSpeed() && GetHead() && GetHead()->GetBuffType() == m_Target) MoveAll(-GetHead()->GetPos().Y);
}

// ---- window ----

CRouletteWindow::CRouletteWindow() {
    m_Params = ReadRouletteRollParams();
    if (!LoadTemplate(mwk::gui::CFixedString88("roulette_window")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "roulette: layout 'roulette_window' is missing");
    // The template has to be loaded before these names are looked up. A name that is missing, or
    // that belongs to another widget type, leaves a null reel, and CanSpin then refuses to spin.
    static const char* const kReelNames[kReels] = {"roll_1", "roll_2", "roll_3"};
    for (int k = 0; k < kReels; ++k)
        m_Reels[static_cast<std::size_t>(k)] =
            mwk::misc::CRefHandle<CRouletteRollWidgetBase>(dynamic_cast<CRouletteRollWidgetBase*>(GetChildWidget(kReelNames[k])));
    BuildReels();
    // Spin again shows what it costs, as its question does.
    if (const CNetworkProfile* profile = CNetworkProfile::GetInstance())
        SetChildNumber("return_button_cost", profile->GetConstants().tournament_roulette_real);
    UpdateControls();
    // 1 is the result of a window left without playing; OnPlay alone sets 0.
    SetResult(1);
}

CRouletteWindow::~CRouletteWindow() {
    // The question goes with us: its close must not reach a window that is gone.
    if (m_ReturnDialog) m_ReturnDialog->RemoveCloseCallback(&CRouletteWindow::OnReturnClosed, this);
}

CRouletteWindow* CRouletteWindow::Show(CWindow* parent) {
    mwk::misc::CRefHandle<CRouletteWindow> window(new CRouletteWindow());
    window->UpdateLayout();
    CenterOver(window.Get(), parent);
    if (parent) parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    return window.Get();
}

// Null both for an index out of range and for a reel the layout lacks. Callers check it, except
// Spin, which relies on CanSpin having done so.
CRouletteRollWidgetBase* CRouletteWindow::GetReel(int reel) const {
    return reel >= 0 && reel < kReels ? m_Reels[static_cast<std::size_t>(reel)].Get() : nullptr;
}

// Draws a number up to the largest chance and takes the smallest chance that still reaches it, so
// rarer boosts win on low draws. With chances 10, 30 and 60, a draw of 8 picks the 10, 25 picks
// the 30 and 45 picks the 60. Boosts that share the winning chance are drawn from evenly.
// Candidates without a profile record are left out, and -1 means that nothing was picked.
int CRouletteWindow::PickTarget(const std::vector<int>& candidates) const {
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    std::vector<std::pair<int, int>> chances;  // {buff type, chance in per cent}
    for (int type : candidates)
        if (const CNetworkProfile::Buff* buff = buffOf(profile, type))
            chances.emplace_back(type, static_cast<int>(buff->chance * 100.0f));
    const CNetworkProfile::Buff* first = candidates.empty() ? nullptr : buffOf(profile, candidates.front());
    // The limit starts at 100 when the first candidate has no record. The draw can then exceed
    // every chance, which leaves the picks empty.
    int b = first ? static_cast<int>(first->chance * 100.0f) : 100;
    for (const auto& c : chances) b = std::max(b, c.second);
    const int t = RandomInRange(0, b);
    int smallest = std::numeric_limits<int>::max();
    for (const auto& c : chances)
        if (c.second >= t) smallest = std::min(smallest, c.second);
    std::vector<int> picks;
    for (const auto& c : chances)
        if (c.second == smallest) picks.push_back(c.first);
    if (picks.empty()) return -1;
    return picks[static_cast<std::size_t>(RandomInRange(0, static_cast<int>(picks.size())))];
}

// Each list begins with what the slot holds now, so the reel shows it at rest, followed by the
// target and random others. Targets and lists are filled even for a reel the layout lacks. Calling
// this again throws away the earlier draw.
void CRouletteWindow::BuildReels() {
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    const CRouletteAmenities* table = CRouletteAmenities::GetInstance();
    for (int k = 0; k < kReels; ++k) {
        const auto index = static_cast<std::size_t>(k);
        const CNetworkProfile::Slot slot = profile ? profile->GetSlot(k) : CNetworkProfile::Slot();
        int count = k < static_cast<int>(m_Params.size()) ? m_Params[index].count : 0;
        std::vector<int>& list = m_Lists[index];
        list.clear();
        // An empty slot (type -1) gives 0 here, which equals no candidate id, so nothing is
        // excluded below.
        const int currentId = slot.type + 1;
        if (slot.type != -1) {
            list.push_back(currentId);
            --count;
        } else if (table && table->Get(0)) {
            // The empty amenity does not use up the count. With a count of 5, an empty slot gives
            // 0, the target and four others, while a filled slot gives its boost, the target and
            // three others.
            list.push_back(0);
        }
        std::vector<int> candidates;  // amenity ids
        for (int id = kFirstBuffAmenity; id <= kLastBuffAmenity; ++id)
            if (table && table->Get(id) && id != currentId) candidates.push_back(id);
        std::vector<int> buffTypes;
        for (int id : candidates) buffTypes.push_back(id - 1);
        const int target = PickTarget(buffTypes);
        m_Targets[index] = target;
        auto at = std::find(candidates.begin(), candidates.end(), target + 1);
        if (target != -1 && at != candidates.end()) {
            list.push_back(target + 1);
            // Taken out of the candidates so that the random filling cannot add the target a
            // second time.
            candidates.erase(at);
            --count;
        }
        // The count may be negative by now: a reel without parameters starts at 0 and loses one
        // for the present boost and one for the target.
        const int more = std::min(std::max(count, 0), static_cast<int>(candidates.size()));
        for (int i = 0; i < more; ++i) {
            const int pick = RandomInRange(0, static_cast<int>(candidates.size()));
            list.push_back(candidates[static_cast<std::size_t>(pick)]);
            candidates.erase(candidates.begin() + pick);
        }

        CRouletteRollWidgetBase* reel = GetReel(k);
        if (!reel) continue;
        reel->SetIndex(k);
        std::vector<int> ids = list;
        // The amenities not drawn follow in rising order, so every boost in the table is on the
        // strip and the count only decides how many stand in random order near the top.
        for (int id = kFirstBuffAmenity; id <= kLastBuffAmenity; ++id)
            if (table && table->Get(id) && std::find(list.begin(), list.end(), id) == list.end()) ids.push_back(id);
        reel->Reset(static_cast<int>(ids.size()));
        for (int id : ids) {
            mwk::misc::CRefHandle<CRouletteRollItemWidget> item(new CRouletteRollItemWidget());
            if (!item->LoadTemplate(mwk::gui::CFixedString88("roll_item")))
                mwk::core::CLog::Instance()->LogMessage("game", 3, "roulette: layout 'roll_item' is missing");
            const RouletteAmenity* amenity = table ? table->Get(id) : nullptr;
            const int type = amenity ? amenity->buff_type : id - 1;
            // Only the boost already in the slot keeps its level; the others start at 0, the level
            // Spin stores for a target.
            item->SetItem(type, type == slot.type && type != -1 ? slot.level : 0);
            reel->AddItem(item);
        }
        // Comes after the items are added, as the texts describe the head.
        RefreshReelInfo(k);
    }
}

// Spin depends on all of this: it divides by the number of parameter records and uses each reel
// without a null check.
bool CRouletteWindow::CanSpin() const {
    if (m_Params.empty()) return false;
    for (int k = 0; k < kReels; ++k)
        if (!GetReel(k) || m_Targets[static_cast<std::size_t>(k)] == -1) return false;
    return true;
}

void CRouletteWindow::Spin() {
    // A reel stops only on its target: without one it would turn for ever and hold the window.
    if (!CanSpin()) {
        mwk::core::CLog::Instance()->LogMessage("game", 2, "roulette: no amenity can be a reel's target; no spin");
        return;
    }
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    const int n = static_cast<int>(m_Params.size());
    for (int k = 0; k < kReels; ++k) {
        // Reels beyond the records start again from the first: with two records, reel 2 uses
        // record 0.
        const RouletteRollParams& r = m_Params[static_cast<std::size_t>(k % n)];
        const CNetworkProfile::Slot target{m_Targets[static_cast<std::size_t>(k)], 0};
        const int speed = RandomInRange(r.velocity_min_bound, r.velocity_max_bound);
        GetReel(k)->Start(static_cast<float>(speed), r.decrement, static_cast<float>(r.screw), target.type, this);
        // Follows Start, so the reel already counts as moving and its level texts and upgrade
        // button are hidden.
        RefreshReelInfo(k);
        if (profile) profile->SaveRouletteStatus(target, k);
    }
}

// Calls the base Close, because this class's own Close would set the result to 1. The result is
// set again afterwards, so the window must outlive that call.
void CRouletteWindow::OnPlay() {
    SetResult(0);
    CWindow::Close();
    SetResult(0);
    if (CNetworkProfile* profile = CNetworkProfile::GetInstance()) {
        profile->GetTournamentResults().RequestResults(0, -1);
        profile->GetTournamentResults().RequestResults(1, -1);
        profile->GetTournamentSession().StartPlay();
    }
}

void CRouletteWindow::OnReturnClosed(void* window, int result) {
    auto* self = static_cast<CRouletteWindow*>(window);
    // Cleared first, as OnEvent ignores "return_button" for as long as a question is recorded
    // here.
    self->m_ReturnDialog = nullptr;
    self->OnReturnConfirmed(result);
    self->UpdateControls();
}

// Only a result of 1 spends anything. The steps run from checking the gems to drawing, checking
// the draw, paying and spinning, and each can end the attempt before the next.
void CRouletteWindow::OnReturnConfirmed(int result) {
    if (result != 1 || AnyReelMoving()) return;
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    // Refused for want of gems, the reels stay as they stood: new ones are drawn only for a
    // spin that is paid.
    const int price = profile->GetConstants().tournament_roulette_real;
    const int real = profile->GetCounters().real;
    if (real < price) {
        // The dialog is given only the shortfall: a price of 50 with 30 in hand asks for 20.
        CNoMoreResourcesDialog::Show(this, kRealKind, 0, price - real, nullptr);
        return;
    }
    // Drawn before the payment so that CanSpin can judge the new targets while nothing has been
    // spent.
    BuildReels();
    if (!CanSpin()) {
        Spin();  // logs why nothing turns; nothing is paid
        return;
    }
    if (profile->PaySpin()) Spin();
}

// Works on the item at rest on top of the reel. The price is that of the level to be reached: from
// level 0 it is levels[1].real, so a price of 40 with 25 in hand reports 15 missing.
void CRouletteWindow::Upgrade(int reel) {
    CRouletteRollWidgetBase* r = GetReel(reel);
    CRouletteRollItemWidget* head = r ? r->GetHead() : nullptr;
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!head || !profile) return;
    const int type = head->GetBuffType();
    const int level = head->GetLevel();
    const CNetworkProfile::Buff* buff = profile->GetBuff(type);
    if (!hasNextLevel(buff, level)) return;
    const int missing = buff->levels[static_cast<std::size_t>(level + 1)].real - profile->GetCounters().real;
    if (missing > 0) {
        CNoMoreResourcesDialog::Show(this, kRealKind, 0, missing, nullptr);
        return;
    }
    // The item's level rises only after the profile has accepted, so a refusal leaves the display
    // as it was.
    if (!profile->UpgradeBuff(type, reel)) return;
    head->SetLevel(level + 1);
    for (int k = 0; k < kReels; ++k) RefreshReelInfo(k);
}

bool CRouletteWindow::AnyReelMoving() const {
    for (int k = 0; k < kReels; ++k)
        if (const CRouletteRollWidgetBase* reel = GetReel(k); reel && reel->IsMoving()) return true;
    return false;
}

// Returns 1 for a press it has dealt with, including one swallowed while the reels turn, and 0 for
// other events and unknown senders. Close and play also run on to UpdateControls, so the window
// must still exist after closing.
int CRouletteWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name) || !sender) return 0;
    const std::string from = sender->GetName().Str();
    // Until every reel rests the player has not seen what the spin brought: nothing is spent,
    // spun again or played on it (the shop's "+" stays open to him).
    if (from != "add_real" && AnyReelMoving()) {
        UpdateControls();
        return 1;
    }
    if (from == "close_button") {
        Close();
    } else if (from == "play_button") {
        OnPlay();
    } else if (from == "turn_button") {
        // The free spin is only for slots that are not all full; the flag was last set by
        // UpdateControls.
        if (!m_SlotsFull) Spin();
    } else if (from == "return_button") {
        if (m_ReturnDialog) return 1;
        auto* dialog = new CReturnYesNoDialog(mwk::gui::CFixedString88("yes_no_roulette"));
        // Holds the new dialog while it is being prepared, until ShowChildWindow takes it.
        mwk::gui::CBaseWindowRef hold(dialog);
        if (const CNetworkProfile* profile = CNetworkProfile::GetInstance())
            dialog->SetChildNumber("return_cost", profile->GetConstants().tournament_roulette_real);
        dialog->UpdateLayout();
        CenterOver(dialog, this);
        // Over the reels, ending where they end: the levels' texts under them stay whole.
        if (const mwk::gui::CWidget* reel = GetChildWidget("reel_back_1")) {
            const float bottom = reel->GetPos().Y + reel->GetActualSize().height;
            // With the reel ending at y 400, a dialog 250 high starts at 150; one 450 high would
            // start at -50 and is held at 0.
            dialog->SetPosXY(dialog->GetPos().X, std::max(0.0f, bottom - dialog->GetActualSize().height));
        }
        dialog->AddCloseCallback(&CRouletteWindow::OnReturnClosed, this);
        m_ReturnDialog = dialog;
        ShowChildWindow(hold);
    } else if (from == "upgrade_0" || from == "upgrade_1" || from == "upgrade_2") {
        // The last character is the reel's number, so "upgrade_2" gives 2.
        Upgrade(from.back() - '0');
    } else if (from == "add_real") {
        OpenShopWindow(this, kRealKind);
    } else {
        return 0;
    }
    UpdateControls();
    return 1;
}

// Running this every frame lets the buttons follow a reel that comes to rest or a change in the
// profile without any event.
void CRouletteWindow::Update() {
    CWindow::Update();
    UpdateControls();
}

void CRouletteWindow::Close() {
    SetResult(1);
    CWindow::Close();
    SetResult(1);
}

// Works in three passes: full slots decide which buttons are shown, moving reels then override
// that and end the call, and only a resting window gets its buttons enabled. Without a profile the
// slots count as not full.
void CRouletteWindow::UpdateControls() {
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    m_SlotsFull = profile && profile->AreSlotsFull() ? 1 : 0;
    if (m_SlotsFull) {
        HideChildWidget("turn_button");
        ShowChildWidget("return_button");
        ShowChildWidget("play_button");
    } else {
        ShowChildWidget("turn_button");
        HideChildWidget("return_button");
        HideChildWidget("play_button");
        // The last loop shows the plates again for reels whose boost can still be upgraded; an
        // empty reel keeps its plate hidden.
        for (int k = 0; k < kReels; ++k) HideChildWidget(Indexed("upgrade_back_", k));
    }
    bool moving = false;
    for (int k = 0; k < kReels; ++k) {
        const CRouletteRollWidgetBase* reel = GetReel(k);
        const bool m = reel && reel->IsMoving();
        moving = moving || m;
        if (m)
            ShowChildWidget(Indexed("wait_", k));
        else
            HideChildWidget(Indexed("wait_", k));
    }
    // Spin again shows that it waits for the reels: its picture has no look of its own for a
    // disabled button, so the button is dimmed as a whole.
    if (mwk::gui::CWidget* again = GetChildWidget("return_button")) {
        mwk::misc::CColor colour = again->GetColor();
        colour.a = static_cast<std::int16_t>(moving ? kWaitingAlpha : 255);
        again->SetColor(colour);
    }
    if (moving) {
        for (const char* b : {"close_button", "turn_button", "return_button", "play_button"}) DisableChildWidget(b);
        HideChildWidget("play_button");
        for (int k = 0; k < kReels; ++k) {
            DisableChildWidget(Indexed("upgrade_", k));
            HideChildWidget(Indexed("upgrade_back_", k));
            HideChildWidget(Indexed("upgrade_", k));
        }
        // Leaving here keeps everything disabled until a later call finds all reels at rest, which
        // also brings the play button back if the slots are full.
        return;
    }
    EnableChildWidget("close_button");
    // Spin (free) is hidden once the slots are full and lies under Spin again and Play: hidden,
    // it stays disabled, or a press meant for them would spin for nothing.
    if (mwk::gui::CWidget* turn = GetChildWidget("turn_button"); turn && !(turn->GetFlags() & mwk::gui::WF_HIDDEN))
        EnableChildWidget("turn_button");
    // The re-spin button lies on Spin: hidden, it stays disabled (a hidden button still takes
    // presses); full slots show it above.
    if (mwk::gui::CWidget* again = GetChildWidget("return_button"); again && !(again->GetFlags() & mwk::gui::WF_HIDDEN))
        EnableChildWidget("return_button");
    if (mwk::gui::CWidget* play = GetChildWidget("play_button"); play && !(play->GetFlags() & mwk::gui::WF_HIDDEN))
        EnableChildWidget("play_button");
    for (int k = 0; k < kReels; ++k) {
        const CRouletteRollWidgetBase* reel = GetReel(k);
        const CRouletteRollItemWidget* head = reel ? reel->GetHead() : nullptr;
        if (!head || head->GetBuffType() == -1) continue;
        const std::string upgrade = Indexed("upgrade_", k);
        const std::string back = Indexed("upgrade_back_", k);
        if (hasNextLevel(buffOf(profile, head->GetBuffType()), head->GetLevel())) {
            ShowChildWidget(upgrade);
            ShowChildWidget(back);
        } else {
            HideChildWidget(upgrade);
            HideChildWidget(back);
        }
    }
}

// Describes the item on top of a reel. BuildReels calls it for new strips, Spin to hide the texts,
// the reel itself when it stops, and Upgrade after a purchase. An empty reel or a boost without a
// record gets blank texts.
void CRouletteWindow::RefreshReelInfo(int reel) {
    const CRouletteRollWidgetBase* r = GetReel(reel);
    const bool moving = r && r->IsMoving();
    const CRouletteRollItemWidget* head = r ? r->GetHead() : nullptr;
    const CNetworkProfile* profile = CNetworkProfile::GetInstance();
    const int type = head ? head->GetBuffType() : -1;
    const int level = head ? head->GetLevel() : 0;
    const CNetworkProfile::Buff* buff = buffOf(profile, type);
    if (moving) {
        HideChildWidget(Indexed("current_level_", reel));
        HideChildWidget(Indexed("next_level_", reel));
    } else {
        ShowChildWidget(Indexed("current_level_", reel));
        ShowChildWidget(Indexed("next_level_", reel));
        const CRouletteAmenities* table = CRouletteAmenities::GetInstance();
        const RouletteAmenity* amenity = table ? table->Get(type + 1) : nullptr;
        std::wstring current, next;
        if (amenity && buff && level >= 0 && level < static_cast<int>(buff->levels.size())) {
            // The stored wording carries a number that is replaced by the level's value. At level
            // 0 the current text takes levels[0].value, while the next one uses upgrade text 0
            // with levels[1].value.
            current = ReplaceFirstNumber(CRouletteAmenities::GetCurrentLevelText(*amenity),
                                         buff->levels[static_cast<std::size_t>(level)].value);
            if (hasNextLevel(buff, level))
                next = ReplaceFirstNumber(CRouletteAmenities::GetUpgradeText(*amenity, level),
                                          buff->levels[static_cast<std::size_t>(level + 1)].value);
        }
        SetChildText(Indexed("current_level_", reel), current);
        SetChildText(Indexed("next_level_", reel), next);
    }
    // Hidden up front so that a moving or empty reel ends with neither the upgrade button nor this
    // mark; only the last branch shows it.
    HideChildWidget(Indexed("award_complete_", reel));
    if (moving || type == -1) {
        HideChildWidget(Indexed("upgrade_", reel));
    } else if (hasNextLevel(buff, level)) {
        ShowChildWidget(Indexed("upgrade_", reel));
        HideChildWidget(Indexed("award_complete_", reel));
        SetChildNumber(Indexed("upgrade_label_", reel), buff->levels[static_cast<std::size_t>(level + 1)].real);
    } else {
        HideChildWidget(Indexed("upgrade_", reel));
        ShowChildWidget(Indexed("award_complete_", reel));
    }
}

}  // namespace game
