/*
 * Builds the shortage and full-lives dialogs from their layouts and turns button presses into
 * purchases, shop visits, friend requests or map requests. The constructors do all the filling in,
 * so a dialog is complete before Show places it over its parent. Buy handlers are set afterwards
 * and are looked up only when a buy button is pressed. OnEvent closes a dialog by setting
 * WF_REMOVE on it. The profile is fetched anew for each use and checked for null, as it may not
 * exist.
 */
#include "src/game/ui/shortagedialogs.h"

#include "engine/core/log.h"
#include "engine/gui/labelwidget.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/purchasehooks.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace game {

namespace {

bool isPressed(const char* name) { return name && std::strcmp(name, "pressed") == 0; }

std::string nameOf(const mwk::gui::CBaseWidget* sender) { return sender ? sender->GetName().Str() : std::string(); }

// What the shared window shows for one kind: widget names of its layout and its texts. priceLabel
// only decides whether there is a price line; ShowPriceLine builds the label names itself.
struct KindView {
    const char* icon;
    const char* button;
    const char* resourceType;
    const char* info;
    const char* priceLabel;  // null: none
    bool search;
    bool multiplier;
};

// Kinds count from 1 and the table from 0, so the order of the rows is the order of the kinds;
// null for a kind outside 1 to 4.
const KindView* viewOf(int kind) {
    static const KindView kViews[] = {
            {"icon_star", "buy4", "$59", "$55", "count4", true, false},
            {"icon_petcoin", "buy3", "$60", "$225", "count3", false, false},
            {"icon_crystal", "buy2", "$61", "$57", nullptr, false, false},
            {"icon_live", "buy", "$58", "$224", nullptr, false, true},
    };
    return kind >= 1 && kind <= 4 ? &kViews[kind - 1] : nullptr;
}

// Copies char by char without decoding, which is enough for the plain ASCII texts of the table
// above.
std::wstring widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

void askFriends(int kind) {
    if (CSocialProfile* social = CSocialProfile::PeekInstance()) social->AskFriendsForResource(kind);
}

}  // namespace

void ShowAskFriends(mwk::gui::CBaseWidget* parent, std::string_view name) {
    CSocialProfile* social = CSocialProfile::PeekInstance();
    if (social && social->IsSocialNetworkAvailable())
        ShowChildWidget(parent, name);
    else
        HideChildWidget(parent, name);
}

// One kind missing. For stars and keys a bill is made up from the arguments, so that the price
// line and OnEvent can read m_Bill whichever constructor ran: kind 1 with 5 from stock and 3
// missing gives stars 5, missingStars 3 and the crystals price of 3 stars. Negative amounts count
// as 0.
CNoMoreResourcesDialog::CNoMoreResourcesDialog(int kind, int fromStock, int amount, const char* itemName)
    : m_Kind(kind), m_FromStock(fromStock), m_Amount(amount), m_ItemName(itemName ? itemName : "") {
    if (const CNetworkProfile* profile = CNetworkProfile::GetExisting(); profile && (kind == 1 || kind == 2)) {
        (kind == 1 ? m_Bill.stars : m_Bill.petcoins) = std::max(0, fromStock);
        (kind == 1 ? m_Bill.missingStars : m_Bill.missingPetcoins) = std::max(0, amount);
        m_Bill.real = profile->GetExchangePrice(kind, std::max(0, amount));
    }
    // Comes last because Init reads the kind, the amount and the bill. Called from a constructor,
    // it runs this class's Init even if a derived class overrides it.
    Init();
}

// Keys go first: a bill with 2 keys and 10 stars missing becomes kind 2 with amount 2, and the
// missing stars are then found only in m_Bill.
CNoMoreResourcesDialog::CNoMoreResourcesDialog(const CNetworkProfile::ResourceBill& bill, const char* itemName)
    : m_Kind(bill.missingPetcoins > 0 ? 2 : 1),
      m_FromStock(bill.missingPetcoins > 0 ? bill.petcoins : bill.stars),
      m_Amount(bill.missingPetcoins > 0 ? bill.missingPetcoins : bill.missingStars),
      m_Bill(bill),
      m_ItemName(itemName ? itemName : "") {
    Init();
}

CNoMoreResourcesDialog* CNoMoreResourcesDialog::Show(CWindow* parent, int kind, int fromStock, int amount,
                                                     const char* itemName) {
    return ShowCentredOver(parent, new CNoMoreResourcesDialog(kind, fromStock, amount, itemName));
}

CNoMoreResourcesDialog* CNoMoreResourcesDialog::Show(CWindow* parent, const CNetworkProfile::ResourceBill& bill,
                                                     const char* itemName) {
    return ShowCentredOver(parent, new CNoMoreResourcesDialog(bill, itemName));
}

void CNoMoreResourcesDialog::Init() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    LoadLayoutOrLog(this, "no_more_resources_window");
    // The layout holds the parts of all kinds at once, so they are hidden first and those of the
    // current kind shown again below. An unknown kind leaves them hidden.
    for (const char* hidden : {"icon_live", "icon_petcoin", "icon_crystal", "icon_star", "buy", "buy2", "buy3", "buy4",
                               "search", "icon_petcoin_pair", "icon_star_pair", "multiplier_petcoin",
                               "multiplier_star"})
        HideChildWidget(hidden);
    ShowAskFriends(this, "ask");
    SetChildText("multiplier", FormatPackCount(m_Amount, 16));
    const KindView* view = viewOf(m_Kind);
    if (!view) return;
    // Keys and stars both missing: the window names both, each with what is missing of it.
    const bool both = (m_Kind == 1 || m_Kind == 2) && m_Bill.missingPetcoins > 0 && m_Bill.missingStars > 0;
    // One picture and one count cannot stand for two resources, so the pair widgets take their
    // place.
    if (both) {
        HideChildWidget("multiplier");
        ShowChildWidget("icon_petcoin_pair");
        ShowChildWidget("icon_star_pair");
        ShowChildWidget("multiplier_petcoin");
        ShowChildWidget("multiplier_star");
        SetChildText("multiplier_petcoin", FormatPackCount(m_Bill.missingPetcoins, 16));
        SetChildText("multiplier_star", FormatPackCount(m_Bill.missingStars, 16));
    } else {
        ShowChildWidget(view->icon);
    }
    ShowChildWidget(view->button);
    // With both missing the kind is 2, whose table row has no search, yet stars are wanted too;
    // hence the extra test.
    if (view->search || both) ShowChildWidget("search");
    if (view->multiplier) ShowChildWidget("multiplier");
    SetChildText("resource_type", both ? std::wstring(L"$4620") : widen(view->resourceType));
    SetChildText("info", both ? std::wstring(L"$4621") : widen(view->info));
    // The digit must match the button's own: buy4 holds keys4, stars4 and count4, buy3 the same
    // names with 3.
    if (view->priceLabel) ShowPriceLine(view->button, m_Kind == 1 ? 4 : 3);
}

// Works in two passes, since the line can be centred only once its full width is known: the first
// sets the numbers, shows or hides the parts and adds up the widths, the second places them from
// left to right. Only x is changed; each widget keeps its y from the layout.
void CNoMoreResourcesDialog::ShowPriceLine(const char* buttonName, int digit) {
    mwk::gui::CWidget* button = GetChildWidget(buttonName);
    if (!button) return;
    const std::string n = std::to_string(digit);
    struct Part {
        std::string icon, label;
        int amount;
        bool shown;
    };
    const Part parts[] = {
            {"keys" + n + "_icon", "keys" + n, m_Bill.petcoins, m_Bill.petcoins > 0},
            {"stars" + n + "_icon", "stars" + n, m_Bill.stars, m_Bill.stars > 0},
            {"currency" + n, "count" + n, m_Bill.real, true},
    };
    // Each part is its picture, a gap and its number as drawn; the line is centred.
    constexpr float kGap = 6.0f, kSpace = 24.0f, kFallbackText = 60.0f;
    float width = 0.0f;
    std::vector<float> textWidths;
    for (const Part& part : parts) {
        mwk::gui::CLabelWidget* label = game::SetChildNumber(button, part.label, part.amount);
        mwk::gui::CWidget* icon = game::GetChildWidget(button, part.icon);
        // A hidden part still gets an entry of 0, which keeps textWidths in step with parts for
        // the second pass.
        if (!part.shown) {
            game::HideChildWidget(button, part.label);
            game::HideChildWidget(button, part.icon);
            textWidths.push_back(0.0f);
            continue;
        }
        game::ShowChildWidget(button, part.label);
        game::ShowChildWidget(button, part.icon);
        mwk::gui::CWidgetSize text;
        if (label) label->GetContentSize(text);
        // A label that is missing or reports no width counts as kFallbackText wide, so the parts
        // after it do not slide over it.
        const float textWidth = text.width > 0.0f ? text.width : kFallbackText;
        textWidths.push_back(textWidth);
        // The space goes between shown parts only, so none is added before the first.
        if (width > 0.0f) width += kSpace;
        width += (icon ? icon->GetActualSize().width + kGap : 0.0f) + textWidth;
    }
    // Two parts with pictures 30 wide and numbers 20 wide take 56 + 24 + 56 = 136; on a button 200
    // wide the line starts at 32 and the second part at 112. A line wider than the button starts
    // at its left edge.
    float x = std::max(0.0f, (button->GetActualSize().width - width) * 0.5f);
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        if (!parts[i].shown) continue;
        mwk::gui::CWidget* icon = game::GetChildWidget(button, parts[i].icon);
        mwk::gui::CWidget* label = game::GetChildWidget(button, parts[i].label);
        if (icon) {
            icon->SetPosXY(x, icon->GetPos().Y);
            x += icon->GetActualSize().width + kGap;
        }
        if (label) {
            label->SetPosXY(x, label->GetPos().Y);
            label->SetSize(textWidths[i] + 4.0f, label->GetActualSize().height);
        }
        x += textWidths[i] + kSpace;
    }
}

int CNoMoreResourcesDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Without a profile a press is not handled, and the dialog stays open.
    if (!profile || !isPressed(name)) return 0;
    const std::string id = nameOf(sender);
    mwk::misc::CRefHandle<CNoMoreResourcesDialog> self(this);  // a window opened over the parent may let us go
    // Null when there is no owner or it is not a CWindow.
    auto* parent = dynamic_cast<CWindow*>(GetOwner());
    if (id == "buy" || id == "buy2" || id == "buy3" || id == "buy4") {
        // Only stars and keys go through the handler; other kinds have no exchange bill and open
        // the shop at their kind.
        if (m_Kind != 1 && m_Kind != 2) {
            OpenShopWindow(parent, m_Kind);
        } else if (m_BuyHandler) {
            // The handler buys and pays what the button shows.
            int kind = m_Kind, fromStock = m_FromStock, price = m_Bill.real;
            // The arguments are references to local copies, so what the handler changes in them
            // does not reach the dialog. Its result is not read: the dialog closes either way.
            m_BuyHandler(kind, fromStock, price);
        }
    } else if (id == "ask") {
        if (m_Kind == 2 || m_Kind == 4) askFriends(m_Kind);
    } else if (id == "search") {
        if (parent) parent->OnEvent("search_stars", nullptr);
    }
    // Reached by every press, also one whose id has no branch above; that is how "button_close"
    // works.
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

CNoMoreStarsWindow::CNoMoreStarsWindow(int missingStars) : m_MissingStars(missingStars) {
    LoadLayoutOrLog(this, "no_more_stars");
    // Nothing is missing, so there is nothing to buy: "buy" and "play" go, "play_button" stays,
    // and m_Price keeps its 0. With stars missing it is the other way round.
    if (missingStars <= 0) {
        HideChildWidget("buy");
        HideChildWidget("play");
        SetChildText("description", L"$967");
        SetChildText("info", L"$527");
        // With every mission's stars won no level gives more: Play would lead nowhere.
        const CNetworkProfile* profile = CNetworkProfile::GetExisting();
        // A negative result means that no unfinished mission is left. Without a profile this is
        // not known, and the button stays.
        if (profile && profile->GetFirstUnfinishedMission() < 0) {
            HideChildWidget("play_button");
            SetChildText("info", L"$4622");
        }
        return;
    }
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // The price is fixed here, and the same value is shown in "cost" and compared with the
    // player's crystals on "buy".
    m_Price = profile ? profile->GetExchangePrice(1, missingStars) : 0;
    HideChildWidget("play_button");
    SetChildNumber("cost", m_Price);
    SetChildText("description", L"$59");
    SetChildText("info", L"$55");
}

CNoMoreStarsWindow* CNoMoreStarsWindow::Show(CWindow* parent, int missingStars) {
    return ShowCentredOver(parent, new CNoMoreStarsWindow(missingStars));
}

int CNoMoreStarsWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name)) return 0;
    const std::string id = nameOf(sender);
    if (id == "button_close") {
        AddFlags(mwk::gui::WF_REMOVE);
    } else if (id == "play_button") {
        AddMapWindowRequest(0);
        AddFlags(mwk::gui::WF_REMOVE);
        SetResult(1);
    } else if (id == "play") {
        AddFlags(mwk::gui::WF_REMOVE);
        AddMapWindowRequest(0);
        // "play" leaves the parent window too, whereas "play_button" closes only this one and sets
        // the result for its opener.
        if (mwk::gui::CBaseWindow* parent = GetOwner()) parent->AddFlags(mwk::gui::WF_REMOVE);
    } else if (id == "buy") {
        CNetworkProfile* profile = CNetworkProfile::GetExisting();
        // The press counts as handled, but the window stays open.
        if (!profile) return 1;
        const Counters& counters = profile->GetCounters();
        if (counters.real < m_Price) {
            // Too few gems: the not-enough-gems window says so in its place, over the window
            // that asked, which stays (its buy leads on to the shop).
            mwk::misc::CRefHandle<CNoMoreStarsWindow> self(this);
            AddFlags(mwk::gui::WF_REMOVE);
            // Asks for the difference only: a price of 30 with 12 crystals held opens the dialog
            // for 18. Nothing opens if the owner is not a CWindow.
            if (auto* parent = dynamic_cast<CWindow*>(GetOwner()))
                CNoMoreResourcesDialog::Show(parent, 3, 0, m_Price - counters.real, nullptr);
            return 1;
        }
        // The star count is copied to a local before the call, so a handler that writes to its
        // arguments does not touch the profile's counters.
        if (m_BuyHandler) {
            // The handler buys and pays.
            int kind = 1, stars = counters.stars, missing = m_MissingStars;
            m_BuyHandler(kind, stars, missing);
        }
        AddFlags(mwk::gui::WF_REMOVE);
    } else {
        // Unlike the dialog above, an unknown id is left unhandled and does not close the window.
        return 0;
    }
    return 1;
}

CEnoughLivesDialog::CEnoughLivesDialog() {
    LoadLayoutOrLog(this, "full_lives_dialog");
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    // Shows 0 as the maximum when there is no profile.
    FormatLabelWithNumber(this, "max_count", profile ? profile->GetConstants().life_max : 0, 20);
}

CEnoughLivesDialog* CEnoughLivesDialog::Show(CWindow* parent) { return ShowCentredOver(parent, new CEnoughLivesDialog()); }

int CEnoughLivesDialog::OnEvent(const char* name, mwk::gui::CBaseWidget*) {
    if (!isPressed(name)) return 0;
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

}  // namespace game
