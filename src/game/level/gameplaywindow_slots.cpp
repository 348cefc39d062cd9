// The level window's booster and service-pet slots: which buttons of the side panel the level
// offers, their counts, and using one (a clip flies the item's picture to the screen centre
// over the paused level, then the booster takes effect or the dog or cat drops in).
#include "src/game/level/gameplaywindow.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/cat.h"
#include "src/game/level/dog.h"
#include "src/game/level/leveldata.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/buypackdialog.h"
#include "src/game/ui/cliphelpers.h"
#include "src/game/ui/gamewidget.h"

#include "engine/core/format.h"
#include "engine/core/log.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/clipwidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"
#include "qe/actions.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace game {

namespace {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;

// Kinds count from 0 in the slots and the profile, while the widget names count from 1, hence the
// "kind + 1" in the code below.
constexpr int kBoosterKinds = 6, kServicePetKinds = 3;
constexpr int kCountChars = 16;
// About half of the full 255, used for the icon of a slot with nothing to use.
constexpr std::uint32_t kDimmedAlpha = 127;

// The buffer holds the longest name used here with any int in it; snprintf would cut a longer one
// short and still end it with a null.
std::string Numbered(const char* format, int n) {
    char name[48];
    std::snprintf(name, sizeof name, format, n);
    return name;
}
// These four take the widget number, from 1, not the kind: kind 0 is "button_buf_1".
std::string BoosterButton(int n) { return Numbered("button_buf_%d", n); }
std::string BoosterLock(int n) { return Numbered("lock_buf_%d", n); }
std::string ServicePetButton(int n) { return Numbered("buy_service_pet%d_button", n); }
std::string ServicePetLock(int n) { return Numbered("lock_service_pet_%d", n); }

void Log(const char* text) { mwk::core::CLog::Instance()->LogMessage("level", 2, "%s", text); }

mwk::gui::CButtonWidget* AsButton(mwk::gui::CBaseWidget* widget) { return dynamic_cast<mwk::gui::CButtonWidget*>(widget); }

// Changes only the alpha and keeps the icon's colour. A button without an "icon" child is left as
// it is.
void SetIconAlpha(mwk::gui::CBaseWidget* button, std::uint32_t alpha) {
    mwk::gui::CWidgetRef icon = button->FindChild(std::string_view("icon"), false);
    if (!icon) return;
    mwk::misc::CColor c = icon->GetColor();
    c.a = static_cast<std::int16_t>(alpha);
    icon->SetColor(c);
}

// A slot button takes presses while the panel is open and the slot is offered: with stock it
// uses one, with none it offers the packs (its "x0" is not a dead button). Its picture is
// dimmed whenever there is none to use.
void ApplyEnableRule(mwk::gui::CWidget* widget, bool panelOpen, int count, bool available) {
    mwk::gui::CButtonWidget* button = AsButton(widget);
    if (!button) return;
    // SetDisabled is called only when the state has to change, so a button that is already
    // enabled, perhaps held down at the moment, is not touched on each update.
    const bool disabled = button->GetState() == mwk::gui::CButtonWidget::STATE_DISABLED;
    const bool enable = panelOpen && available;
    if (!enable && !disabled)
        button->SetDisabled(true);
    else if (enable && disabled)
        button->SetDisabled(false);
    // With the panel open and a count of 0 the button is enabled but its icon has alpha 127; with
    // a count of 1 it has 255.
    SetIconAlpha(button, enable && count > 0 ? 255 : kDimmedAlpha);
}

// Writes the text under a slot button. An unavailable slot gets its fixed text even when write is
// false; for an available one, write false leaves the old text standing.
void WriteCount(mwk::gui::CWidget* button, bool available, int count, bool write) {
    if (!button) return;
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(button->FindChild(std::string_view("count"), false).Get());
    if (!label) return;
    if (!available) {
        label->SetText(L"$220");
        return;
    }
    if (!write) return;
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    // The string table supplies the pattern for the count. If it has none, plain "%d" is used, so
    // a count of 3 reads "3".
    const wchar_t* format = strings ? strings->GetString(958) : nullptr;
    wchar_t text[kCountChars] = {};
    mwk::core::FormatStringW(text, kCountChars, format ? format : L"%d", count);
    label->SetText(text);
}

// Gives the centre in absolute coordinates: a button at (10, 20) sized 60 by 40 gives (40, 40).
// The button must not be null, which both callers check first.
mwk::misc::CPoint2f ButtonCentre(const mwk::gui::CWidget* button) {
    mwk::misc::CPoint2f p;
    button->GetAbsolutePos(p, false);
    p.X += button->GetActualSize().width / 2.0f;
    p.Y += button->GetActualSize().height / 2.0f;
    return p;
}

}  // namespace

// Hides every booster button, lock and background, then fills the slots from left to right with
// the kinds the level offers and shows a locked button in each slot left over.
void CGameWindow::SetupBoosterSlots() {
    mwk::gui::CWidget* first = GetChildWidget("button_buf_1");
    mwk::gui::CWidget* second = GetChildWidget("button_buf_2");
    const float x1 = first ? first->GetPos().X : 0.0f;
    const float y1 = first ? first->GetPos().Y : 0.0f;
    // The first two buttons set the row, and their places are read before the loop below moves any
    // button. With x at 20 and 90 the spacing is 70, so slot 2 goes to 160. If either is missing,
    // the spacing is 0.
    const float spacing = first && second ? second->GetPos().X - x1 : 0.0f;
    for (int n = 1; n <= kBoosterKinds; ++n) {
        // All kinds are hidden and disabled first, since a kind shown by an earlier setup may not
        // be offered now.
        HideChildWidget(BoosterButton(n));
        DisableChildWidget(BoosterButton(n));
        HideChildWidget(BoosterLock(n));
        if (static_cast<std::size_t>(n - 1) < m_BoosterBackgrounds.size())
            m_BoosterBackgrounds[static_cast<std::size_t>(n - 1)]->AddFlags(WF_HIDDEN);
    }
    const CLevelData* data = m_View.GetLevelData();
    const bool tournament = data && data->IsTournamentLevel();
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const LevelRecord* record =
            profile && data && !tournament ? profile->GetMissionLevel(data->GetMission(), data->GetLevel()) : nullptr;
    // A tournament offers all six kinds without asking the level record. A normal level offers
    // what its record lists, and nothing when there is no profile or record.
    const int offered = tournament ? kBoosterKinds : record ? static_cast<int>(record->accelerators.size()) : 0;

    for (int i = 0; i < static_cast<int>(m_BoosterSlots.size()); ++i) {
        BoosterSlot& slot = m_BoosterSlots[static_cast<std::size_t>(i)];
        slot = BoosterSlot{};
        // In a tournament slot i holds kind i; otherwise it holds the i-th kind of the record.
        // Past the offered ones the kind is -1, which leads to the locked branch, and record is
        // not read there, as offered is 0 without it.
        const int kind = i < offered ? (tournament ? i : record->accelerators[static_cast<std::size_t>(i)]) : -1;
        std::string name;
        if (kind >= 0 && kind < kBoosterKinds) {
            slot.kind = kind;
            slot.count = profile ? profile->GetBoosterStock(kind) : 0;
            slot.available = true;
            name = BoosterButton(kind + 1);
            ShowChildWidget(name);
        } else {
            if (i < offered) Log("an offered booster kind out of range: a locked slot");
            // A locked slot borrows the button with its own index, unless slot 0 shows that one;
            // then it takes index 0, which slot 0 left free. If slot 0 holds kind 1, locked slot 1
            // uses button_buf_1 and lock_buf_1.
            const int k = i >= 1 && i == m_BoosterSlots[0].kind ? 0 : i;
            ShowChildWidget(BoosterLock(k + 1));
            name = BoosterButton(k + 1);
            ShowChildWidget(name);
            DisableChildWidget(name);
        }
        slot.button = GetChildWidget(name);
        const float x = x1 + static_cast<float>(i) * spacing;
        if (slot.button) slot.button->SetPosXY(x, y1);
        // The count is written after slot.button is set, because UpdateBoosterCount finds the
        // label through it.
        UpdateBoosterCount(i);
        if (static_cast<std::size_t>(i) < m_BoosterBackgrounds.size()) {
            // Backgrounds go by slot, not by kind: the i-th one lies behind the i-th place
            // whichever button stands there.
            mwk::gui::CWidget* back = m_BoosterBackgrounds[static_cast<std::size_t>(i)];
            back->SetFlags(back->GetFlags() & ~std::uint32_t(WF_HIDDEN));
            back->SetPosXY(x, 0.0f);
        }
    }
}

// Works as SetupBoosterSlots does, but with two places for three kinds, and it reads the level
// record for tournament levels too.
void CGameWindow::SetupServicePetSlots() {
    // Both places are taken from the first two buttons before any button moves. A kind 2 button
    // shown in slot 0 therefore lands where button 1 stood.
    mwk::misc::CPoint2f places[2];
    for (int j = 0; j < 2; ++j)
        if (mwk::gui::CWidget* at = GetChildWidget(ServicePetButton(j + 1))) places[j] = at->GetPos();
    for (int n = 1; n <= kServicePetKinds; ++n) {
        HideChildWidget(ServicePetButton(n));
        DisableChildWidget(ServicePetButton(n));
        HideChildWidget(ServicePetLock(n));
        if (static_cast<std::size_t>(n - 1) < m_ServicePetBackgrounds.size())
            m_ServicePetBackgrounds[static_cast<std::size_t>(n - 1)]->AddFlags(WF_HIDDEN);
    }
    const CLevelData* data = m_View.GetLevelData();
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const LevelRecord* record = profile && data ? profile->GetMissionLevel(data->GetMission(), data->GetLevel()) : nullptr;
    const int offered = record ? static_cast<int>(record->animals.size()) : 0;

    for (int j = 0; j < static_cast<int>(m_ServicePetSlots.size()) && j < 2; ++j) {
        ServicePetSlot& slot = m_ServicePetSlots[static_cast<std::size_t>(j)];
        slot = ServicePetSlot{};
        const int kind = j < offered ? record->animals[static_cast<std::size_t>(j)] : -1;
        std::string name;
        if (kind >= 0 && kind < kServicePetKinds) {
            slot.kind = kind;
            slot.count = profile ? profile->GetServicePetStock(kind) : 0;
            slot.available = true;
            name = ServicePetButton(kind + 1);
            ShowChildWidget(name);
        } else {
            if (j < offered) Log("an offered service-pet kind out of range: a locked slot");
            // The same swap as for boosters: if slot 0 holds kind 1, locked slot 1 shows button 1
            // and its lock, since button 2 is already in use.
            const int k = j >= 1 && j == m_ServicePetSlots[0].kind ? 0 : j;
            ShowChildWidget(ServicePetLock(k + 1));
            name = ServicePetButton(k + 1);
            ShowChildWidget(name);
            DisableChildWidget(name);
        }
        slot.button = GetChildWidget(name);
        if (slot.button) slot.button->SetPos(places[j]);
        UpdateServicePetCount(j);
        if (static_cast<std::size_t>(j) < m_ServicePetBackgrounds.size()) {
            mwk::gui::CWidget* back = m_ServicePetBackgrounds[static_cast<std::size_t>(j)];
            back->SetFlags(back->GetFlags() & ~std::uint32_t(WF_HIDDEN));
            back->SetPosXY(places[j].X, 0.0f);
        }
    }
}

// Widens the panel until it covers the rightmost visible leaf, so it has to run after the slots
// are placed. A closed panel is then moved left by its full new width, which keeps all of it out
// of view.
void CGameWindow::FitBoostersPanel() {
    if (!m_BoostersPanel) return;
    mwk::misc::CPoint2f origin;
    m_BoostersPanel->GetAbsolutePos(origin, false);
    // Starting from the present width means the panel can grow here but never shrink.
    float right = m_BoostersPanel->GetSize().width;
    // The drawn parts are the leaves; a plain group may be laid out wider than what it holds.
    const std::function<void(const mwk::gui::CBaseWidget&)> reach = [&](const mwk::gui::CBaseWidget& parent) {
        for (const mwk::gui::CWidgetRef& child : parent.GetChildren()) {
            // A hidden group is skipped with all its children, so hidden buttons do not widen the
            // panel.
            if (child->GetFlags() & WF_HIDDEN) continue;
            if (!child->GetChildren().empty()) {
                reach(*child);
                continue;
            }
            mwk::misc::CPoint2f at;
            child->GetAbsolutePos(at, false);
            // Both positions are absolute, so their difference is the offset inside the panel
            // wherever the panel stands. With the panel at -300 and a leaf at -50 that is 60 wide,
            // the leaf reaches to 310.
            right = std::max(right, at.X - origin.X + child->GetActualSize().width);
        }
    };
    reach(*m_BoostersPanel);
    m_BoostersPanel->SetSize(right, m_BoostersPanel->GetSize().height);
    if (!m_BoostersPanelOpen) m_BoostersPanel->SetPosXY(-right, m_BoostersPanel->GetPos().Y);
}

// While the slot's booster is active its text is left alone; UpdateSlotButtons writes the count
// once the booster has ended.
void CGameWindow::UpdateBoosterCount(int i) {
    if (i < 0 || i >= static_cast<int>(m_BoosterSlots.size())) return;
    const BoosterSlot& slot = m_BoosterSlots[static_cast<std::size_t>(i)];
    WriteCount(slot.button, slot.available, slot.count, !IsBoosterActive(slot.kind));
}

void CGameWindow::UpdateServicePetCount(int j) {
    if (j < 0 || j >= static_cast<int>(m_ServicePetSlots.size())) return;
    const ServicePetSlot& slot = m_ServicePetSlots[static_cast<std::size_t>(j)];
    WriteCount(slot.button, slot.available, slot.count, true);
}

// Takes the stock from the profile again, for instance after a purchase. Without a profile the
// slots keep their own counts. Only the texts are written here; UpdateSlotButtons applies the new
// counts to the buttons.
void CGameWindow::RefreshSlotCounts() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    for (std::size_t i = 0; i < m_BoosterSlots.size(); ++i)
        if (m_BoosterSlots[i].available) {
            m_BoosterSlots[i].count = profile->GetBoosterStock(m_BoosterSlots[i].kind);
            UpdateBoosterCount(static_cast<int>(i));
        }
    for (std::size_t j = 0; j < m_ServicePetSlots.size(); ++j)
        if (m_ServicePetSlots[j].available) {
            m_ServicePetSlots[j].count = profile->GetServicePetStock(m_ServicePetSlots[j].kind);
            UpdateServicePetCount(static_cast<int>(j));
        }
}

// Brings each button into line with the panel's state and the slot's count, so code that changes
// either need not touch the buttons itself.
void CGameWindow::UpdateSlotButtons() {
    for (std::size_t i = 0; i < m_BoosterSlots.size(); ++i) {
        BoosterSlot& slot = m_BoosterSlots[i];
        if (!slot.button) continue;
        ApplyEnableRule(slot.button, m_BoostersPanelOpen, slot.count, slot.available);
        // The running mark makes the count be written once when the booster is no longer active,
        // not on every call.
        if (slot.running && !IsBoosterActive(slot.kind)) {
            slot.running = false;
            UpdateBoosterCount(static_cast<int>(i));
        }
    }
    for (const ServicePetSlot& slot : m_ServicePetSlots)
        if (slot.button) ApplyEnableRule(slot.button, m_BoostersPanelOpen, slot.count, slot.available);
}

// Spends one booster from slot i. The clip must start before anything is counted off, and the
// booster itself becomes active only when the clip ends.
void CGameWindow::UseBooster(int i) {
    if (i < 0 || i >= static_cast<int>(m_BoosterSlots.size())) return;
    BoosterSlot& slot = m_BoosterSlots[static_cast<std::size_t>(i)];
    const int kind = slot.kind;
    if (!slot.available || !slot.button || kind < 0 || kind >= kBoosterKinds) return;
    // This comes before the checks for an active booster or a playing effect, so an empty slot
    // leads to the packs even then.
    if (slot.count <= 0) {
        OfferPacks(0, kind);
        return;
    }
    if (IsBoosterActive(kind) || IsEffectPlaying()) return;
    if (!m_View.CanUseBooster(kind)) return;
    mwk::misc::CPoint2f start = ButtonCentre(slot.button);
    // The flight starts a little left of and above the button's centre: a centre at (200, 500)
    // gives (190, 470).
    start.X -= 10.0f;
    start.Y -= 30.0f;
    // The callback holds only the kind, by value, so it does not depend on the slot, which may be
    // set up anew before the clip ends.
    PlayBoosterEffect(kind, start, [kind] { SetBoosterActive(kind, true); });
    if (!m_BoosterEffect) return;  // no clip: nothing was used
    // The slot's own count goes down together with the profile's stock, so the label is right
    // without reading the profile back.
    slot.count -= 1;
    if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) {
        const CLevelData* data = m_View.GetLevelData();
        const bool tournament = data && data->IsTournamentLevel();
        // Mission and level come from the level data when there is any, else from the window's own
        // numbers. The last argument marks use in a tournament.
        profile->UseBooster(kind, data ? data->GetMission() : m_Mission, data ? data->GetLevel() : m_LevelNumber,
                            tournament ? std::string("tournament") : std::string());
    }
    slot.running = true;
    // The booster is not switched on until the clip ends, so the lowered count can still be
    // written now.
    UpdateBoosterCount(i);
}

// Spends one service pet from slot j. Unlike UseBooster, it returns during an effect before it
// looks at the count, so no packs are offered while a picture is flying.
void CGameWindow::UseServicePet(int j) {
    if (j < 0 || j >= static_cast<int>(m_ServicePetSlots.size())) return;
    if (IsEffectPlaying()) return;
    ServicePetSlot& slot = m_ServicePetSlots[static_cast<std::size_t>(j)];
    if (!slot.available || !slot.button) return;
    const int kind = slot.kind;
    if (slot.count <= 0) {
        OfferPacks(1, kind);
        return;
    }
    mwk::misc::CPoint2f start = ButtonCentre(slot.button);
    start.X += 5.0f;
    start.Y -= 40.0f;
    // The callback gets the view's address and copies of the window's numbers, so it needs neither
    // the window nor the slot when it runs.
    CLevelView* view = &m_View;
    const int mission = m_Mission, level = m_LevelNumber;
    // Runs when the clip ends: it creates the dog for kind 0 or the cat for kind 1, starts its
    // drop, and only then reports the use to the profile. A booster's use is reported at the
    // press.
    PlayServicePetEffect(kind, start, [view, kind, mission, level] {
        if (kind != 0 && kind != 1) return;
        CPet* animal = nullptr;
        if (kind == 0)
            animal = CreateDog(view->GetScene());
        else
            animal = CreateCat(view->GetScene());
        if (animal) animal->StartDropAtOnce();
        const CLevelData* data = view->GetLevelData();
        if (CNetworkProfile* profile = CNetworkProfile::GetExisting())
            profile->UseServicePet(kind, data ? data->GetMission() : mission, data ? data->GetLevel() : level);
    });
    if (!m_ServicePetEffect) return;
    // Reached only when the clip has started; the label shows the lower count while the picture is
    // still flying.
    slot.count -= 1;
    UpdateServicePetCount(j);
}

// Opens the purchase dialog; packKind is 0 for boosters and 1 for service pets. It does nothing
// while the window already has a child or after the level has ended.
void CGameWindow::OfferPacks(int packKind, int item) {
    if (GetChild() || m_View.IsLevelEnded()) return;
    CBuyBufServicePetDialogNew* dialog = CBuyBufServicePetDialogNew::Show(this, packKind, item);
    if (!dialog) return;
    // The level stands still while the player shops, as under the pause menu.
    const bool paused = m_View.IsPaused();
    // Pausing waits until the dialog exists, because its close handler is what lifts the pause.
    m_View.SetPaused(true);
    // The handler can outlive the window. It tests this weak pointer before it touches the window
    // through this.
    std::weak_ptr<bool> alive = m_Alive;
    dialog->AddCloseHandler([this, alive, paused](int) {
        if (alive.expired()) return;
        // A level that was already paused when the dialog opened stays paused after it closes.
        if (!paused) m_View.SetPaused(false);
        RefreshSlotCounts();
    });
}

// Shared start of both flights: sets the picture and the path, plays the clip, schedules finish
// for its end and pauses the level. On success held and record are filled; without the clip widget
// it returns false and leaves both alone, which is how the callers know that nothing was used.
bool CGameWindow::StartEffectClip(const char* widget, const mwk::core::CFixedString88& picture,
                                  mwk::misc::CPoint2f start, qe::actions::ActionHandle& held,
                                  std::unique_ptr<EffectRecord>& record, std::function<void()> done,
                                  qe::actions::CAction::Callback finish) {
    auto* effect = dynamic_cast<mwk::gui::CClipWidget*>(GetChildWidget(widget));
    if (!effect) {
        Log("the level window has no effect clip widget");
        return false;
    }
    mwk::misc::anim::CClip& clip = effect->GetClip();
    SetClipObjectImage(clip.FindObject("object"), picture);
    const mwk::misc::CPoint2f centre(GetActualSize().width / 2.0f, GetActualSize().height / 2.0f);
    // The clip's points are the widget's own, in the clip's units, not the field's (the field
    // is centred in the window and may be offset from it).
    const mwk::misc::CPoint2f at = effect->GetPos();
    const mwk::gui::CWidgetSize& size = effect->GetActualSize();
    const mwk::misc::anim::CClipReferenceRect& reference = clip.GetReferenceRect();
    // Scales from widget size to clip units. A widget 400 wide with a reference width of 800 gives
    // 2, so with the widget at x 50 the point 250 becomes (250 - 50) * 2 = 400. A zero size on
    // either side falls back to 1, which also avoids dividing by zero.
    const float kx = size.width > 0 && reference.w > 0 ? reference.w / size.width : 1.0f;
    const float ky = size.height > 0 && reference.h > 0 ? reference.h / size.height : 1.0f;
    const auto toClip = [&](mwk::misc::CPoint2f p) {
        return mwk::misc::CPoint2f((p.X - at.X) * kx, (p.Y - at.Y) * ky);
    };
    // The flight is the "path" object's move; a clip without one (this engine's clips make no
    // object follow another that is not a path) flies the picture object itself.
    SetClipObjectPath(clip, toClip(start), toClip(centre), clip.FindObject("path") ? "path" : "object");
    effect->SetFlags(effect->GetFlags() & ~(WF_HIDDEN | WF_DISABLED));
    clip.Rewind();
    clip.Play();
    // The record lives on the heap and is owned by the window, because its address is passed below
    // as the action's user value and must stay the same until finish runs.
    record = std::make_unique<EffectRecord>(EffectRecord{this, std::move(done)});
    held = m_Actions.Add(new qe::actions::CDelayAction(static_cast<std::uint32_t>(GetClipDuration(clip)), nullptr),
                         std::move(finish), reinterpret_cast<std::uintptr_t>(record.get()), true);
    // The level stays paused for the flight; the finish callback given by the caller lifts the
    // pause.
    m_View.SetPaused(true);
    return true;
}

// The range check comes first because kind selects the entry in the constants. The result of the
// start is not returned: UseBooster looks at m_BoosterEffect instead.
void CGameWindow::PlayBoosterEffect(int kind, mwk::misc::CPoint2f start, std::function<void()> done) {
    if (kind < 0 || kind >= kBoosterKinds) return;
    StartEffectClip("booster_ef", CGameConstants::GetInstance().GetBuff(kind).icon_image, start, m_BoosterEffect,
                    m_BoosterRecord, std::move(done), &CGameWindow::FinishBoosterEffect);
}

// Chooses the picture by kind, 0, 1 or 2, and hands it to the shared start; UseServicePet reads
// m_ServicePetEffect to learn whether the clip began.
void CGameWindow::PlayServicePetEffect(int kind, mwk::misc::CPoint2f start, std::function<void()> done) {
    const CGameConstants& constants = CGameConstants::GetInstance();
    mwk::core::CFixedString88 picture;
    if (kind == 0)
        picture = constants.dog.icon_image;
    else if (kind == 1)
        picture = constants.cat.icon_image;
    else if (kind == 2)
        picture = constants.butterfly.icon_image;
    StartEffectClip("pet_ef", picture, start, m_ServicePetEffect, m_ServicePetRecord, std::move(done),
                    &CGameWindow::FinishServicePetEffect);
}

// Ends the flight: hides the clip, switches the booster on through the callback, then lets the
// level run again.
void CGameWindow::FinishBoosterEffect(std::uintptr_t user, const qe::actions::ActionHandle&) {
    auto* record = reinterpret_cast<EffectRecord*>(user);
    CGameWindow* window = record ? record->window : nullptr;
    // Only the record the window holds at present may finish; a call for one that has been
    // replaced changes nothing.
    if (!window || window->m_BoosterRecord.get() != record) return;
    window->HideChildWidget("booster_ef");
    // The booster is switched on before the pause is lifted, so it already counts when the level
    // moves again.
    if (record->callback) record->callback();
    window->m_BoosterEffect = qe::actions::ActionHandle();
    window->m_View.SetPaused(false);
    // This comes last, as it destroys the record and the callback stored in it.
    window->m_BoosterRecord.reset();
}

void CGameWindow::FinishServicePetEffect(std::uintptr_t user, const qe::actions::ActionHandle&) {
    auto* record = reinterpret_cast<EffectRecord*>(user);
    CGameWindow* window = record ? record->window : nullptr;
    if (!window || window->m_ServicePetRecord.get() != record) return;
    // The animal is created and its drop started while the level is still paused and the clip is
    // not yet hidden.
    if (record->callback) record->callback();
    window->HideChildWidget("pet_ef");
    window->m_ServicePetEffect = qe::actions::ActionHandle();
    window->m_View.SetPaused(false);
    // As with boosters, the record is freed only after its last use.
    window->m_ServicePetRecord.reset();
}

}  // namespace game
