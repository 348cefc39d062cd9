#include "src/game/ui/shortagedialogs.h"

#include "engine/core/log.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/purchasehooks.h"

#include <cstring>

namespace game {

namespace {

bool isPressed(const char* name) { return name && std::strcmp(name, "pressed") == 0; }

std::string nameOf(const mwk::gui::CBaseWidget* sender) { return sender ? sender->GetName().Str() : std::string(); }

struct KindView {
    const char* icon;
    const char* button;
    const char* resourceType;
    const char* info;
    const char* priceLabel;  // null: none
    bool search;
    bool multiplier;
};

const KindView* viewOf(int kind) {
    static const KindView kViews[] = {
            {"icon_star", "buy4", "$59", "$55", "count4", true, false},
            {"icon_petcoin", "buy3", "$60", "$225", "count3", false, false},
            {"icon_crystal", "buy2", "$61", "$57", nullptr, false, false},
            {"icon_live", "buy", "$58", "$224", nullptr, false, true},
    };
    return kind >= 1 && kind <= 4 ? &kViews[kind - 1] : nullptr;
}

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

CNoMoreResourcesDialog::CNoMoreResourcesDialog(int kind, int fromStock, int amount, const char* itemName)
    : m_Kind(kind), m_FromStock(fromStock), m_Amount(amount), m_ItemName(itemName ? itemName : "") {
    Init();
}

CNoMoreResourcesDialog* CNoMoreResourcesDialog::Show(CWindow* parent, int kind, int fromStock, int amount,
                                                     const char* itemName) {
    return ShowCentredOver(parent, new CNoMoreResourcesDialog(kind, fromStock, amount, itemName));
}

void CNoMoreResourcesDialog::Init() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile) return;
    LoadLayoutOrLog(this, "no_more_resources_window");
    for (const char* hidden :
         {"icon_live", "icon_petcoin", "icon_crystal", "icon_star", "buy", "buy2", "buy3", "buy4", "search"})
        HideChildWidget(hidden);
    ShowAskFriends(this, "ask");
    SetChildText("multiplier", FormatPackCount(m_Amount, 16));
    const KindView* view = viewOf(m_Kind);
    if (!view) return;
    ShowChildWidget(view->icon);
    ShowChildWidget(view->button);
    if (view->search) ShowChildWidget("search");
    if (view->multiplier) ShowChildWidget("multiplier");
    SetChildText("resource_type", widen(view->resourceType));
    SetChildText("info", widen(view->info));
    if (view->priceLabel) SetChildNumber(view->priceLabel, profile->GetExchangePrice(m_Kind, m_Amount));
}

int CNoMoreResourcesDialog::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (!profile || !isPressed(name)) return 0;
    const std::string id = nameOf(sender);
    mwk::misc::CRefHandle<CNoMoreResourcesDialog> self(this);  // a window opened over the parent may let us go
    auto* parent = dynamic_cast<CWindow*>(GetOwner());
    if (id == "buy" || id == "buy2" || id == "buy3" || id == "buy4") {
        if (m_Kind != 1 && m_Kind != 2) {
            OpenShopWindow(parent, m_Kind);
        } else if (m_BuyHandler) {
            int kind = m_Kind, fromStock = m_FromStock, price = profile->GetExchangePrice(m_Kind, m_Amount);
            if (m_BuyHandler(kind, fromStock, price))
                profile->SpendResources(m_Kind, m_FromStock, profile->GetExchangePrice(m_Kind, m_Amount), m_ItemName);
        }
    } else if (id == "ask") {
        if (m_Kind == 2 || m_Kind == 4) askFriends(m_Kind);
    } else if (id == "search") {
        if (parent) parent->OnEvent("search_stars", nullptr);
    }
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

CNoMoreStarsWindow::CNoMoreStarsWindow(int missingStars) : m_MissingStars(missingStars) {
    LoadLayoutOrLog(this, "no_more_stars");
    if (missingStars <= 0) {
        HideChildWidget("buy");
        HideChildWidget("play");
        SetChildText("description", L"$967");
        SetChildText("info", L"$527");
        return;
    }
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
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
        if (mwk::gui::CBaseWindow* parent = GetOwner()) parent->AddFlags(mwk::gui::WF_REMOVE);
    } else if (id == "buy") {
        CNetworkProfile* profile = CNetworkProfile::GetExisting();
        if (!profile) return 1;
        const Counters& counters = profile->GetCounters();
        if (counters.real < m_Price) {
            // Too few gems: the not-enough-gems window says so in its place, over the window
            // that asked, which stays (its buy leads on to the shop).
            mwk::misc::CRefHandle<CNoMoreStarsWindow> self(this);
            AddFlags(mwk::gui::WF_REMOVE);
            if (auto* parent = dynamic_cast<CWindow*>(GetOwner()))
                CNoMoreResourcesDialog::Show(parent, 3, 0, m_Price - counters.real, nullptr);
            return 1;
        }
        if (m_BuyHandler) {
            int kind = 1, stars = counters.stars, missing = m_MissingStars;
            if (m_BuyHandler(kind, stars, missing))
                profile->SpendResources(1, counters.stars, profile->GetExchangePrice(1, m_MissingStars), std::string());
        }
        AddFlags(mwk::gui::WF_REMOVE);
    } else {
        return 0;
    }
    return 1;
}

CEnoughLivesDialog::CEnoughLivesDialog() {
    LoadLayoutOrLog(this, "full_lives_dialog");
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    FormatLabelWithNumber(this, "max_count", profile ? profile->GetConstants().life_max : 0, 20);
}

CEnoughLivesDialog* CEnoughLivesDialog::Show(CWindow* parent) { return ShowCentredOver(parent, new CEnoughLivesDialog()); }

int CEnoughLivesDialog::OnEvent(const char* name, mwk::gui::CBaseWidget*) {
    if (!isPressed(name)) return 0;
    AddFlags(mwk::gui::WF_REMOVE);
    return 1;
}

}  // namespace game
