/*
 * Runs the window that sells one offer, named throughout by the pair of offer kind and timer key.
 * Load reads the placement schemes, and Fill needs them when it looks up the offer and builds its
 * items, title, discount and price. The offer itself is not stored: each step asks the profile
 * again, so a null answer has to be handled each time. m_Bought ties the rest together, because
 * once the buy button sets it, OnEvent and Close stop reacting and Update alone takes the window
 * away.
 */
#include "src/game/map/mapactionwindow.h"

#include "engine/core/log.h"
#include "engine/gui/labelwidget.h"
#include "src/game/base/gameconstants.h"
#include "src/game/base/gamesettings.h"
#include "src/game/base/helpers.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace game {

namespace {

using Key = mwk::core::CSettingsGroup::Key;

// Reads a whole number and gives 0 for text that is empty, has no leading number or lies outside
// plus or minus 1000000, so a caller cannot tell a bad value from a real 0. strtol stops at the
// first character that does not fit: "12abc" reads as 12. An overflowing number comes back as the
// limit of long and fails the range check too.
int readInt(const mwk::core::CSettingsGroup& group, const char* key) {
    const std::string& text = group.GetValue(Key(key));
    if (text.empty()) return 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || value < -1000000 || value > 1000000) return 0;
    return static_cast<int>(value);
}

// Appends to `out` without clearing it, so the caller decides whether a second read replaces or
// extends the list. A null list adds nothing.
void readList(const mwk::core::CSettingsGroupPtr& list, std::vector<CMapActionWindow::Scheme>& out) {
    if (!list) return;
    for (const mwk::core::CSettingsGroupPtr& element : list->GetChildren()) {
        CMapActionWindow::Scheme scheme;
        scheme.count = readInt(*element, "count");
        scheme.withOther = element->GetValue(Key("with_other")) == "true";
        const auto& children = element->GetChildren();
        // One slot per child, all at the origin to begin with. With two children indexed 1 and 5,
        // the second is skipped below and slot 2 stays at (0, 0).
        scheme.positions.assign(children.size(), mwk::misc::CPoint2f(0.0f, 0.0f));
        for (const mwk::core::CSettingsGroupPtr& child : children) {
            const int index = readInt(*child, "index");
            // Indices in the file count from 1. A missing or unreadable index reads as 0 and is
            // dropped here, before it could become slot -1.
            if (index < 1 || index > static_cast<int>(children.size())) continue;
            float x = 0.0f, y = 0.0f;
            // sscanf leaves untouched what it cannot parse, so "100" gives (100, 0) and an empty
            // text gives the origin.
            std::sscanf(child->GetValue(Key("pos")).c_str(), "%f %f", &x, &y);
            scheme.positions[static_cast<std::size_t>(index - 1)] = mwk::misc::CPoint2f(x, y);
        }
        out.push_back(std::move(scheme));
    }
}

// A missing layout is only logged. The caller still gets a widget, so it may use the result
// without a null check.
mwk::gui::CWidgetRef makeItem(const char* layout) {
    mwk::gui::CWidgetRef item(new CWidget());
    if (!item->LoadTemplate(mwk::gui::CFixedString88(layout)))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "offer item layout '%s' is missing", layout);
    return item;
}

}  // namespace

CMapActionWindow::CMapActionWindow(const int& offerKind, const int& timerKey)
    : m_OfferKind(offerKind), m_TimerKey(timerKey) {
    if (!LoadTemplate(mwk::gui::CFixedString88("action_window")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout 'action_window' is missing");
}

// The local handle holds the window only until this function returns; the caller gets a plain
// pointer and no ownership.
CMapActionWindow* CMapActionWindow::Show(CWindow* parent, const int& offerKind, const int& timerKey) {
    if (!parent) return nullptr;
    if (CGameSettings* settings = CGameSettings::GetInstance()) {
        if (offerKind == 0) settings->SetNoviceActionDialogShown();
        if (offerKind == 1) settings->SetVipActionDialogShown();
    }
    mwk::misc::CRefHandle<CMapActionWindow> window(new CMapActionWindow(offerKind, timerKey));
    window->UpdateLayout();
    CenterOver(window.Get(), parent);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    window->Fill();
    return window.Get();
}

void CMapActionWindow::Load(const mwk::core::CSettingsGroupPtr& element,
                            const mwk::core::CSettingsGroupPtr& templates) {
    CWindow::Load(element, templates);
    // Emptied first because ReadSchemes appends: a second load would otherwise list each scheme
    // twice.
    m_Bigs.clear();
    m_Smalls.clear();
    mwk::core::CSettingsGroup root;
    // Without the file both lists stay empty, FindScheme finds nothing and no items are built,
    // while title, price and countdown still work.
    if (root.LoadXml(L"project/map_actions.xml"))
        ReadSchemes(root, m_Bigs, m_Smalls);
    else
        mwk::core::CLog::Instance()->LogMessage("game", 2, "project/map_actions.xml is missing: the offer shows no items");
}

// Document order matters, since FindScheme lets a later entry win over an earlier one with the
// same count and flag.
void CMapActionWindow::ReadSchemes(const mwk::core::CSettingsGroup& root, std::vector<Scheme>& bigs,
                                   std::vector<Scheme>& smalls) {
    mwk::core::CSettingsGroupPtr top = root.FindChild(Key("map_actions"));
    mwk::core::CSettingsGroupPtr schemes = top ? top->FindChild(Key("schemes")) : nullptr;
    if (!schemes) return;
    readList(schemes->FindChild(Key("bigs")), bigs);
    readList(schemes->FindChild(Key("smalls")), smalls);
}

// Kinds 0 and 1 are found by kind alone and ignore the timer key. For kind 2 the timer's value
// names the pack, so the key decides which one is found.
const ShopAction* CMapActionWindow::FindOffer(int offerKind, int timerKey) {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return nullptr;
    const CShopActions& actions = profile->GetShopActions();
    if (offerKind == 0 || offerKind == 1) return actions.FindActionByType(offerKind);
    if (offerKind == 2) return actions.FindPack(actions.GetTimerValue(offerKind, timerKey));
    return nullptr;
}

// Kinds 0 and 1 have fixed products, so this answers for them even without a profile. For kind 2 a
// timer value of 3 gives product 16 and 8 gives 21, while 9, or 0 for want of a profile, gives -1.
int CMapActionWindow::FindProductIndex(int offerKind, int timerKey) {
    if (offerKind == 0) return 12;
    if (offerKind == 1) return 13;
    if (offerKind != 2) return -1;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const int value = profile ? profile->GetShopActions().GetTimerValue(offerKind, timerKey) : 0;
    // Only the eight offer packs: 0 (no pack named) would buy the VIP offer.
    return value >= 1 && value <= 8 ? 13 + value : -1;
}

bool CMapActionWindow::IsOnSale(int offerKind, int timerKey) {
    // Both halves are needed: kind 0 has product 12 even when the profile holds no such offer, and
    // a pack outside 1 to 8 has no product.
    return FindOffer(offerKind, timerKey) && FindProductIndex(offerKind, timerKey) >= 0;
}

const ShopAction* CMapActionWindow::GetOffer() const { return FindOffer(m_OfferKind, m_TimerKey); }

int CMapActionWindow::GetProductIndex() const { return FindProductIndex(m_OfferKind, m_TimerKey); }

// Count and flag must both match exactly; there is no fallback to a near count. The search runs
// backwards so that the last matching entry wins, and the result is a copy.
CMapActionWindow::Scheme CMapActionWindow::FindScheme(bool big, int count, bool withOther) const {
    const std::vector<Scheme>& list = big ? m_Bigs : m_Smalls;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->count == count && it->withOther == withOther) return *it;
    return {};
}

void CMapActionWindow::Fill() {
    const ShopAction* offer = GetOffer();
    // Nothing to buy: no price button stands empty as if it sold something.
    if (!IsOnSale(m_OfferKind, m_TimerKey)) HideChildWidget("button_buy");
    if (!offer) return;
    static const char* const kTitles[] = {"$649", "$650", "$673"};
    if (m_OfferKind >= 0 && m_OfferKind <= 2) SetChildTextUtf8("title", kTitles[m_OfferKind]);
    const int bigCount = (offer->real > 0 ? 1 : 0) + (offer->keys > 0 ? 1 : 0);
    // Each size is told whether the other is present, which selects a different scheme. An offer
    // with real 50, keys 2 and accelerator_count 3 asks for big (2, true) and small (3, true);
    // without boosters it asks for big (2, false).
    BuildBigItems(bigCount, offer->accelerator_count > 0);
    BuildSmallItems(offer->accelerator_count, bigCount > 0);
    SetChildTextUtf8("discount", offer->discount);
    // An offer that buys nothing shows the front's price of an unknown pack, not another offer's.
    const int product = GetProductIndex();
    CInAppPurchase* store = CInAppPurchase::GetExisting();
    SetChildText("price", SpaceAfterDollars(store ? store->GetPriceText(product) : std::wstring(L"0.00")));
    UpdateTimer();
}

void CMapActionWindow::BuildBigItems(int count, bool withOther) {
    const ShopAction* offer = GetOffer();
    if (!offer) return;
    std::vector<const char*> pictures;
    std::vector<int> values;
    // Pictures and numbers are pushed in the same order, real first and keys second, so one index
    // pairs a picture with its own number. A new kind of big item must go into both lists at the
    // same place, and into bigCount in Fill.
    if (offer->real >= 1) pictures.push_back("basket_diamond_new");
    if (offer->keys > 0) pictures.push_back("keys_discount_new");
    if (offer->real > 0) values.push_back(offer->real);
    if (offer->keys > 0) values.push_back(offer->keys);
    const Scheme scheme = FindScheme(true, count, withOther);
    if (scheme.positions.empty()) return;
    // Stops at the shorter of positions and count: a scheme with one position for two items shows
    // only the first.
    for (std::size_t i = 0; i < scheme.positions.size() && static_cast<int>(i) < count; ++i) {
        mwk::gui::CWidgetRef hold = makeItem("map_action_big_widget");
        mwk::gui::CWidget* item = hold.Get();
        if (!pictures.empty())
            game::SetChildImage(item, "image_buf", mwk::gui::CFixedString88(pictures[i % pictures.size()]));
        if (!values.empty()) FormatLabelWithNumber(item, "count_buf", values[i % values.size()], 256);
        item->SetPos(scheme.positions[i]);
        AddChild(hold);
        // A plain pointer, good only as long as the widget stays a child of this window; `hold`
        // lets go at the end of each round.
        m_BigItems.push_back(item);
    }
}

// `count` only selects the scheme. How many widgets appear depends on the boosters with a positive
// count.
void CMapActionWindow::BuildSmallItems(int count, bool withOther) {
    const ShopAction* offer = GetOffer();
    if (!offer) return;
    const Scheme scheme = FindScheme(false, count, withOther);
    if (scheme.positions.empty()) return;
    std::size_t made = 0;
    for (const ShopAction::Booster& booster : offer->accelerators) {
        if (booster.count <= 0) continue;
        mwk::gui::CWidgetRef hold = makeItem("map_action_small_widget");
        mwk::gui::CWidget* item = hold.Get();
        // dict_id counts from 1 and the buff table from 0, so dict_id 1 takes buff 0.
        game::SetChildImage(item, "image_buf", CGameConstants::GetInstance().GetBuff(booster.dict_id - 1).icon_image);
        FormatLabelWithNumber(item, "count_buf", booster.count, 256);
        // `made` counts placed boosters only, so a skipped one leaves no gap. With two positions
        // and three boosters the third lands on the first position again.
        item->SetPos(scheme.positions[made % scheme.positions.size()]);
        AddChild(hold);
        m_SmallItems.push_back(item);
        ++made;
    }
}

void CMapActionWindow::UpdateTimer() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const int left = profile ? profile->GetShopActions().GetTimeLeft(m_OfferKind, m_TimerKey) : 0;
    SetChildText("left_time", FormatClock(left > 0 ? left : 0, false));
}

// Without a profile the frame is skipped altogether, so the window neither counts down nor closes.
void CMapActionWindow::Update() {
    if (!CNetworkProfile::GetExisting()) return;
    CWindow::Update();
    if (!m_Bought) {
        UpdateTimer();
        if (CNetworkProfile::GetExisting()->GetShopActions().GetTimeLeft(m_OfferKind, m_TimerKey) > 0) return;
    }
    // Reached when bought or out of time. The flag is set directly because Close does nothing once
    // m_Bought is set.
    AddFlags(mwk::gui::WF_REMOVE);
}

int CMapActionWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // After a purchase has started, events are reported as handled and go no further, so a second
    // press cannot buy again.
    if (m_Bought || !profile) return 1;
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return CWindow::OnEvent(name, sender);
    const std::string& id = sender->GetName().Str();
    if (id == "button_close") {
        CWindow::Close();
    } else if (id == "button_buy") {
        const int product = GetProductIndex();
        CInAppPurchase* store = CInAppPurchase::GetExisting();
        if (product < 0 || !store) return 1;
        // Only a purchase the store accepts locks the window; after a refusal the player can press
        // again.
        if (store->Buy(product)) {
            m_Bought = true;
            CShopActions& actions = profile->GetShopActions();
            actions.SetCurrentOffer(actions.GetTimerValue(m_OfferKind, m_TimerKey));
        }
    }
    return 1;
}

void CMapActionWindow::Close() {
    if (!m_Bought) CWindow::Close();
}

}  // namespace game
