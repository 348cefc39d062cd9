/*
 * Sells packs of the profile's shop list from a window whose cells send their presses up to it. A
 * press arrives as "purchase"; the window compares price and crystals and opens a confirmation,
 * whose close handler compares them again, buys, and closes the window with a result. HandleResult
 * then works on the opener's window and takes the details from two file-level variables, since it
 * is given a result code but not the mini shop. In lives mode each update also moves the countdown
 * that ends the window.
 */
#include "src/game/ui/minibillingwindow.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/gui/widgetkeys.h"
#include "src/game/base/helpers.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/buycompletedialog.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/imageextwidget.h"
#include "src/game/ui/purchasehooks.h"
#include "src/game/ui/shortagedialogs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace game {

namespace {

int g_LastBoughtIndex = 0;
int g_LastShortageMode = 0;

bool isPressed(const char* name) { return name && std::strcmp(name, "pressed") == 0; }

// Takes the "app" group's delta, or the root group's when there is no such group; the factor turns
// a delta of 16 into 0.016.
float appFrameSeconds() {
    mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
    const mwk::core::CTimeSystem::CTimerGroup* app = time->FindGroup("app");
    return static_cast<float>(app ? app->m_Delta : time->GetRootGroup()->m_Delta) * 0.001f;
}

}  // namespace

void CMapMiniBillingCell::SetShopIndex(int index) {
    m_ShopIndex = index;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    m_Entry = profile ? profile->GetShopItem(index) : nullptr;
    // Only lives and keys packs are sold here; a missing entry or one of another kind at this
    // index is no offer of ours, and its cell stays away rather than show a pack without a price.
    if (!m_Entry || (m_Entry->kind != 0 && m_Entry->kind != 1)) {
        AddFlags(mwk::gui::WF_HIDDEN);
        game::HideChildWidget(this, "buy_button");
        return;
    }
    // Clears the hidden bit alone, so a cell hidden by an earlier index comes back with its other
    // flags intact.
    SetFlags(GetFlags() & ~static_cast<std::uint32_t>(mwk::gui::WF_HIDDEN));
    game::ShowChildWidget(this, "buy_button");
    game::SetChildImage(this, "image", GetPurchaseImage(index));
    if (m_Entry->kind == 0)
        if (auto* image = dynamic_cast<CImageExtWidget*>(GetChildWidget("image"))) image->SetAngle(0.0f);
    // A count of -1 is a marker, not an amount; formatted as a number it would put a negative
    // count on the label.
    if (m_Entry->count == -1)
        game::SetChildText(this, "count", L"$2");
    else
        FormatLabelWithNumber(this, "count", m_Entry->count, 20);
    // Kept so that Update can tell a new price from the one on show.
    m_Price = profile->GetShopItemPrice(index);
    SetChildNumber("cost_with_crystal", m_Price);
    UpdateLayoutEx(true);
}

void CMapMiniBillingCell::Update() {
    CWidget::Update();
    // The full pack's price follows the lives missing: a life that arrives lowers it.
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Label and layout are redone only when the price differs from the one on show, not at every
    // frame.
    if (!m_Entry || !profile || profile->GetShopItemPrice(m_ShopIndex) == m_Price) return;
    m_Price = profile->GetShopItemPrice(m_ShopIndex);
    SetChildNumber("cost_with_crystal", m_Price);
    UpdateLayoutEx(true);
}

int CMapMiniBillingCell::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name) || !sender || sender->GetName().Str() != "buy_button") return 0;
    // A hidden cell takes the press but sends no purchase up.
    if (GetFlags() & mwk::gui::WF_HIDDEN) return 1;
    // The cell passes itself as sender because the window reads the shop index from it.
    if (mwk::gui::CBaseWidget* parent = GetParent()) parent->OnEvent("purchase", this);
    return 1;
}

// The layout comes first, since the timer label and the cells are looked up in it. The cast leaves
// the handle null when the label is missing or of another class, which UpdateLivesTimer allows
// for. Init is virtual, but called from here it runs this class's version, not an override in a
// derived class.
CMapMiniBillingWindow::CMapMiniBillingWindow(int mode) : m_Mode(mode) {
    if (!LoadTemplate(mwk::gui::CFixedString88("ask_keys_window_ad")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout 'ask_keys_window_ad' is missing");
    m_LivesTimer = mwk::misc::CRefHandle<CLabelExtWidget>(dynamic_cast<CLabelExtWidget*>(GetChildWidget("lives_timer")));
    Init();
}

CMapMiniBillingWindow::~CMapMiniBillingWindow() = default;

CMapMiniBillingWindow* CMapMiniBillingWindow::Show(CWindow* parent, int mode) {
    mwk::misc::CRefHandle<CMapMiniBillingWindow> window(new CMapMiniBillingWindow(mode));
    window->UpdateLayout();
    CenterOver(window.Get(), parent);
    if (parent) parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    return window.Get();
}

void CMapMiniBillingWindow::Init() {
    ShowAskFriends(this, "ask_facebook");
    // Both labels start hidden and only lives mode shows them again.
    HideChildWidget("lives_label");
    HideChildWidget("lives_timer");
    int first = 0;
    if (m_Mode == kLives) {
        ShowChildWidget("lives_label");
        ShowChildWidget("lives_timer");
        // Fills the countdown before the first frame; when the life is already due, this call
        // marks the window for removal at once.
        UpdateLivesTimer();
        first = 0;
    } else if (m_Mode == kKeys) {
        first = 3;
    } else {
        return;
    }
    // Cell names count from 1 and shop indexes from first: in keys mode i = 1 gives "cell_2" the
    // index 3 + 1 = 4.
    for (int i = 0; i < 3; ++i) {
        const std::string name = "cell_" + std::to_string(i + 1);
        auto* cell = dynamic_cast<CMapMiniBillingCell*>(FindChild(std::string_view(name), false).Get());
        if (cell) cell->SetShopIndex(first + i);
    }
}

void CMapMiniBillingWindow::Update() {
    CWindow::Update();
    if (m_Mode == kLives) UpdateLivesTimer();
}

// Starts afresh at each call: the settings go back to zeros and are read again, and a pulse still
// running is replaced. The effect is looked up level by level, and a null at any level skips the
// reads.
void CMapMiniBillingWindow::StartPulse() {
    m_PulseSettings = std::make_unique<PulseSettings>();
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    if (description && description->m_Root) {
        using Key = mwk::core::CSettingsGroup::Key;
        mwk::core::CSettingsGroupPtr config = description->m_Root->FindChild(Key("config"));
        mwk::core::CSettingsGroupPtr effects = config ? config->FindChild(Key("tween_effects")) : nullptr;
        mwk::core::CSettingsGroupPtr effect =
                effects ? effects->FindChildWithValue(Key("effect"), Key("id"), "lives_timer") : nullptr;
        if (effect) {
            mwk::gui::ReadFloatKey(*effect, "delay", m_PulseSettings->delay);
            mwk::gui::ReadFloatKey(*effect, "time", m_PulseSettings->time);
            mwk::gui::ReadFloatKey(*effect, "scale_low", m_PulseSettings->scaleLow);
            mwk::gui::ReadFloatKey(*effect, "scale_high", m_PulseSettings->scaleHigh);
        }
    }
    m_Pulse = std::make_unique<CTweenPulse>(m_PulseSettings->scaleLow, m_PulseSettings->scaleHigh,
                                            m_PulseSettings->delay, m_PulseSettings->time);
}

void CMapMiniBillingWindow::UpdateLivesTimer() {
    if (m_Mode != kLives) return;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Returns ahead of the closing test too, so a missing profile does not close the window.
    if (!profile) return;
    // Summed wide: the dictionary's period and the state's time are the server's numbers.
    const long long wide = static_cast<long long>(profile->GetConstants().life_time) +
                           profile->GetCounters().last_life_time - profile->GetServerTime();
    // A period of 1800, a last life at 10000 and a server time of 10600 leave 1200 seconds. The
    // clamp keeps the sign of an oversized sum, which a bare cast could flip and so close the
    // window.
    const int left = static_cast<int>(std::clamp<long long>(wide, INT_MIN, INT_MAX));
    // Zero means that nothing has been shown yet, so the first value appears without a pulse.
    // After that a fall, say from 1200 to 1199, pulses and is shown, while a rise, say from 1 to
    // 1800, takes the other branch.
    if (m_ShownSeconds == 0 || m_ShownSeconds >= left) {
        if (m_ShownSeconds != 0 && m_ShownSeconds != left) StartPulse();
        m_ShownSeconds = left;
        SetChildText("lives_timer", FormatClock(left, true));
    } else {
        m_ShownSeconds = -1;  // the countdown started again: a life arrived
    }
    if (m_LivesTimer && m_Pulse) {
        const float dt = appFrameSeconds();
        m_LivesTimer->SetScale(m_Pulse->Update(dt));
        // Once the pulse is dropped the label keeps the last scale it was given until the next
        // changed second.
        if (m_Pulse->IsFinished()) m_Pulse.reset();
    }
    // Ends the window both for a countdown that ran out and for the -1 set above.
    if (m_ShownSeconds <= 0) AddFlags(mwk::gui::WF_REMOVE);
}

int CMapMiniBillingWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    // Tested before the "pressed" filter below, which would turn this event away.
    if (name && std::strcmp(name, "purchase") == 0) {
        auto* cell = dynamic_cast<CMapMiniBillingCell*>(sender);
        if (!cell) return 0;
        // Remembered for OnConfirmClosed, which receives the window and a result but no index.
        m_ShopIndex = cell->GetShopIndex();
        const CNetworkProfile* profile = CNetworkProfile::GetExisting();
        const ShopListEntry* entry = profile ? profile->GetShopItem(m_ShopIndex) : nullptr;
        if (!entry || entry->kind > 1) return 1;
        const int crystals = profile->GetCounters().real;
        const int price = profile->GetShopItemPrice(m_ShopIndex);
        if (price <= 0) {
            // The data is not meant to hold such packs; a shortage of a negative amount helps nobody.
            mwk::core::CLog::Instance()->LogMessage("game", 2, "shop entry %d has no positive price", m_ShopIndex);
        } else if (crystals >= price) {
            if (CYesNoDialog* confirm = ShowPackYesNoDialog(this, m_ShopIndex)) {
                // The handler must hold a weak pointer: a shared copy would keep the flag alive
                // after the window is gone, and expired() would never turn true.
                std::weak_ptr<bool> alive = m_Alive;
                CMapMiniBillingWindow* self = this;
                confirm->AddCloseHandler([alive, self](int result) {
                    if (!alive.expired()) OnConfirmClosed(self, result);
                });
            }
        } else {
            // Names the shortfall, not the price: 50 asked with 30 in hand gives 20. The branch
            // above makes it positive.
            CNoMoreResourcesDialog::Show(this, 3, 0, price - crystals, nullptr);
        }
        return 1;
    }
    if (!isPressed(name) || !sender) return 0;
    const std::string& id = sender->GetName().Str();
    if (id == "button_close") {
        AddFlags(mwk::gui::WF_REMOVE);
    } else if (id == "ask_facebook") {
        if (m_Mode == kKeys || m_Mode == kLives)
            if (CSocialProfile* social = CSocialProfile::PeekInstance()) social->AskFriendsForResource(m_Mode);
    }
    return 1;
}

void CMapMiniBillingWindow::OnConfirmClosed(void* context, int result) {
    auto* window = static_cast<CMapMiniBillingWindow*>(context);
    // Any result but 1 leaves the mini shop open for another choice.
    if (!window || result != 1) return;
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const ShopListEntry* entry = profile ? profile->GetShopItem(window->m_ShopIndex) : nullptr;
    if (!entry) return;
    // Price and crystals are read again because both can change while the confirmation is open.
    const int price = profile->GetShopItemPrice(window->m_ShopIndex);
    if (price <= 0 || profile->GetCounters().real < price) {
        // The mode doubles as the resource kind for OpenShopWindow (2 keys, 4 lives), so the Mode
        // values must stay in step with those kinds.
        g_LastShortageMode = window->m_Mode;
        window->SetResult(kTooFewCrystals);
    } else if (profile->BuyShopItem(window->m_ShopIndex)) {
        g_LastBoughtIndex = window->m_ShopIndex;
        window->SetResult(kBought);
    } else {
        // Not queued: nothing was bought, so nothing is shown as bought.
        mwk::core::CLog::Instance()->LogMessage("game", 2, "shop entry %d was not bought", window->m_ShopIndex);
        // HandleResult has no branch for 0, so the window closes and no dialog follows.
        window->SetResult(0);
    }
    window->AddFlags(mwk::gui::WF_REMOVE);
}

void CMapMiniBillingWindow::HandleResult(void* context, int result) {
    auto* window = static_cast<CWindow*>(context);
    if (!window) return;
    if (result == kBought)
        CBuyCompleteDialog::Show(window, g_LastBoughtIndex, false);
    else if (result == kTooFewCrystals)
        OpenShopWindow(window, g_LastShortageMode);
}

// Stays 0 until a purchase succeeds; 0 is also the first pack's index, so it does not prove that
// one was made.
int CMapMiniBillingWindow::GetLastBoughtIndex() { return g_LastBoughtIndex; }

int CMapMiniBillingWindow::GetLastShortageMode() { return g_LastShortageMode; }

}  // namespace game
