/*
 * Fills a paged in-game shop from the profile's shop list and the store's price texts, and carries
 * a press on a tile through to the purchase. Show builds the window, Init fills the pages, and the
 * cells report their presses to the window, which listens to them. Purchase then starts a store
 * purchase, whose result Update polls for later, or opens a confirmation that ends in
 * OnConfirmClosed. m_LastShopIndex carries the chosen entry to that answer, and m_Alive tells its
 * handler whether the window still exists.
 */
#include "src/game/map/mapbillingwindow.h"

#include "engine/core/log.h"
#include "engine/gui/dragboxwidget.h"
#include "engine/gui/labelwidget.h"
#include "qe/actions.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/store/inapppurchase.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/buycompletedialog.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/shortagedialogs.h"
#include "src/game/ui/tableextwidget.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace game {

namespace {

// A null event name matches nothing, so callers need no check of their own before comparing.
bool isNamed(const char* name, const char* what) { return name && std::strcmp(name, what) == 0; }

bool senderIs(const mwk::gui::CBaseWidget* sender, const char* id) { return sender && sender->GetName().Str() == id; }

// The format must take exactly one int, since the value is handed on as the only argument; a
// message without a number goes to CLog directly, as in Init.
void logLine(int level, const char* format, int value) {
    mwk::core::CLog::Instance()->LogMessage("game", level, format, value);
}

}  // namespace

// The blank goes in without looking at what follows, so "$ 4.99" comes out with two blanks;
// PriceAmount is given the store's raw text, not this one.
std::wstring SpaceAfterDollars(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 4);
    for (wchar_t c : text) {
        out += c;
        if (c == L'$') out += L' ';
    }
    return out;
}

// ---- cell ----

mwk::misc::CRefHandle<CMapBillingCell> CMapBillingCell::Create(int shopIndex, mwk::gui::CBaseWidget* listener) {
    mwk::misc::CRefHandle<CMapBillingCell> cell(new CMapBillingCell());
    // A missing layout is only logged: the cell is still filled and returned, so callers get a
    // handle in either case.
    if (!cell->LoadTemplate(mwk::gui::CFixedString88("billing_cell")))
        logLine(3, "shop cell layout 'billing_cell' is missing (index %d)", shopIndex);
    cell->m_Listener = listener;
    cell->SetEntry(shopIndex);
    cell->UpdateLayoutEx(true);
    return cell;
}

// Runs at creation and again at each press of "info_button", so it has to bring the tile to the
// right state from whatever the previous call left shown. That is why it first hides the optional
// children and then shows those the entry's kind needs.
void CMapBillingCell::SetEntry(int shopIndex) {
    m_ShopIndex = shopIndex;
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    m_Entry = profile ? profile->GetShopItem(shopIndex) : nullptr;
    if (!m_Entry) {
        // A list shorter than the page: the tile stays empty, with nothing to press.
        m_ForSale = false;
        for (const char* id : {"image", "buy_button", "count", "count_crystals", "info_button", "best", "image_like"})
            HideChildWidget(id);
        return;
    }
    game::SetChildImage(this, "image", GetPurchaseImage(shopIndex));
    for (const char* id : {"cost_without_crystal", "cost_with_crystal", "diamond", "count_crystals", "count", "image_like",
                           "info_button", "info_title", "info_desc", "info_back", "best"})
        HideChildWidget(id);
    // Decided when the tile is filled and kept for OnEvent, which ignores the buy button while
    // this is false.
    m_ForSale = IsSoldHere(*m_Entry, shopIndex);
    if (!m_ForSale) {
        // Not an offer of this shop (a free reward, a pack the store does not sell): its
        // tile stays without a picture, price or button.
        HideChildWidget("image");
        HideChildWidget("buy_button");
        return;
    }
    // m_Info is flipped only by "info_button", which is shown just for kind 3; the description
    // then takes the place of the picture and the buy button.
    if (m_Info) {
        for (const char* id : {"info_title", "info_desc", "info_back"}) ShowChildWidget(id);
        HideChildWidget("image");
        HideChildWidget("buy_button");
    } else {
        ShowChildWidget("image");
        ShowChildWidget("buy_button");
    }
    switch (m_Entry->kind) {
    case 0:
    case 1:
        ShowChildWidget("cost_with_crystal");
        ShowChildWidget("diamond");
        ShowChildWidget("count");
        // A count of -1 is no number to print, so the label gets a string reference instead, which
        // it expands by itself.
        if (m_Entry->count == -1)
            game::SetChildText(this, "count", L"$2");
        else
            game::SetChildText(this, "count", FormatPackCount(m_Entry->count, 20));
        // Remembered so that Update can tell when the profile's price has moved away from the one
        // on the label. The profile is not null here, because m_Entry came from it.
        m_Price = profile->GetShopItemPrice(shopIndex);
        SetChildNumber("cost_with_crystal", m_Price);
        break;
    case 2: {
        CInAppPurchase* store = CInAppPurchase::GetExisting();
        const std::wstring price = SpaceAfterDollars(store ? store->GetPriceText(shopIndex - 6) : std::wstring(L"0.00"));
        // "Best value" goes to the pack that gives the most gems for the price shown; "Most
        // popular" keeps its pack unless that pack is the best value.
        const int best = BestValueShopIndex();
        // Up to two tiles carry the mark. With best at 10, tile 10 shows "$635" and tile 8 "$805";
        // with best at 8, only tile 8 is marked, with "$635". With no best pack (-1), tile 8 still
        // gets "$805".
        if (shopIndex == best || shopIndex == 8) {
            ShowChildWidget("best");
            game::SetChildText(this, "best_title", shopIndex == best ? L"$635" : L"$805");
        }
        ShowChildWidget("cost_without_crystal");
        ShowChildWidget("count_crystals");
        FormatLabelWithNumber(this, "count_crystals", m_Entry->count, 16);
        game::SetChildText(this, "cost_without_crystal", price);
        break;
    }
    case 3: {
        // dict_id counts from 1 while GetBuff is indexed from 0, hence the minus one.
        const BuffConfig& booster = CGameConstants::GetInstance().GetBuff(m_Entry->dict_id - 1);
        ShowChildWidget("info_button");
        // With the description open, the price and the diamond stay hidden by the loop above;
        // "info_button" stays visible so that a second press can close it.
        if (!m_Info) {
            ShowChildWidget("cost_with_crystal");
            ShowChildWidget("diamond");
            SetChildNumber("cost_with_crystal", m_Entry->price);
        }
        game::SetChildText(this, "info_title", booster.name);
        game::SetChildText(this, "info_desc", booster.description);
        break;
    }
    default:
        break;
    }
}

// Collects the digits alone and remembers how many stood before the last mark, then puts a point
// back there if that mark was a decimal one. "1,299.00" gives digits "129900" with the mark at 4,
// so "1299.00"; "1.299" has three digits after its mark, so it reads as 1299.
double PriceAmount(const std::wstring& text) {
    // The number in a price text ("0.99 USD", "$ 4.99", "1,99 EUR", "1,299.00", "1 299"): the
    // last "." or "," with at most two digits after it is the decimal mark, any other mark and a
    // blank between digits are groupings.
    std::string digits;
    std::size_t mark = std::string::npos;
    // Until the first digit everything is skipped, so a currency sign, or a dot within a leading
    // currency name, is not taken for a mark.
    bool started = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool digitNext = i + 1 < text.size() && text[i + 1] >= L'0' && text[i + 1] <= L'9';
        if (c >= L'0' && c <= L'9') {
            digits += static_cast<char>(c);
            started = true;
        } else if (started && (c == L'.' || c == L',')) {
            // Each later mark overwrites the earlier one, which leaves the last as the only
            // candidate for the decimal point.
            mark = digits.size();
        } else if (started && !((c == L' ' || c == L'\u00a0') && digitNext)) {
            // The first other character after the number ends it: in "0.99 USD" the blank has no
            // digit behind it, so the currency name is not read.
            break;
        }
    }
    // More than 12 digits is treated as no price; callers take 0 as "no amount".
    if (digits.empty() || digits.size() > 12) return 0.0;
    if (mark != std::string::npos && digits.size() - mark <= 2) digits.insert(mark, ".");
    return std::strtod(digits.c_str(), nullptr);
}

// Computed afresh at each call from the current list and prices, so each crystal pack tile asks
// for it while it is being filled. Amounts are compared as bare numbers, which relies on the store
// giving all packs in one currency.
int CMapBillingCell::BestValueShopIndex() {
    const CNetworkProfile* profile = CNetworkProfile::GetExisting();
    CInAppPurchase* store = CInAppPurchase::GetExisting();
    if (!profile || !store) return -1;
    int best = -1;
    double bestValue = 0.0, bestCount = 0.0;
    for (int index = 6; index <= 11; ++index) {
        const ShopListEntry* entry = profile->GetShopItem(index);
        if (!entry || entry->kind != 2 || !IsSoldHere(*entry, index)) continue;
        const double price = PriceAmount(store->GetPriceText(index - 6));
        // Keeps the division below from a zero price and leaves out packs that give nothing.
        if (price <= 0.0 || entry->count <= 0) continue;
        const double value = entry->count / price;
        // Equal value: the bigger pack gives the most.
        if (value > bestValue * (1.0 + 1e-9) || (value >= bestValue * (1.0 - 1e-9) && entry->count > bestCount)) {
            best = index;
            bestValue = value;
            bestCount = entry->count;
        }
    }
    return best;
}

// Kinds 0, 1 and 3 are sold whatever their index; kind 2 also needs an index that maps to a store
// product, and any other kind is refused.
bool CMapBillingCell::IsSoldHere(const ShopListEntry& entry, int shopIndex) {
    switch (entry.kind) {
    case 0:
    case 1:
    case 3: return true;
    case 2: {
        // Crystal packs are the store's products 0..5, sold while the store gives their price.
        CInAppPurchase* store = CInAppPurchase::GetExisting();
        if (!store || shopIndex < 6 || shopIndex > 11) return false;
        const std::wstring price = store->GetPriceText(shopIndex - 6);
        // A text without any digit, or exactly "0.00", counts as no price from the store.
        return price.find_first_of(L"0123456789") != std::wstring::npos && price != L"0.00";
    }
    default: return false;
    }
}

// Cells whose index does not belong to the resource kind return early, so the window can call this
// on a whole page and only the matching tiles pulse. The start times form a wave: for kind 3,
// index 8 waits 220 * 2 + 500 = 940 ms.
void CMapBillingCell::PlayHighlight(int resourceKind) {
    int delay = 0;
    if (resourceKind == 2 && m_ShopIndex >= 3 && m_ShopIndex <= 5)
        delay = 220 * (m_ShopIndex - 3);
    else if (resourceKind == 4 && m_ShopIndex >= 0 && m_ShopIndex <= 2)
        delay = 220 * m_ShopIndex;
    else if (resourceKind == 3 && m_ShopIndex >= 6 && m_ShopIndex <= 11)
        delay = 220 * (m_ShopIndex - 6);
    else
        return;
    delay += 500;
    mwk::gui::CWidget* image = GetChildWidget("image");
    if (!image) return;
    m_HighlightDelay = delay;
    using namespace qe::actions;
    mwk::core::CTimeSystem::CTimerGroup* app = mwk::core::CTimeSystem::Instance()->FindGroup("app");
    const mwk::misc::CPoint2f p = image->GetPos();
    const mwk::gui::CWidgetSize& s = image->GetActualSize();
    // Moving by 15% of the size while growing by 30% keeps the centre in place for a picture that
    // scales from its top left corner. At x 40 and width 100 it goes to x 25 and width 130, and
    // the centre stays at 90.
    const mwk::misc::CPoint2f out(p.X - 0.15f * s.width, p.Y - 0.15f * s.height);
    const auto wait = static_cast<std::uint32_t>(delay);
    // Move and scale use the same wait and the same two 250 ms halves; they must stay equal, or
    // the picture drifts off its centre during the pulse.
    auto* move = new CSequenceAction(new CDelayAction(wait, app), new CMoveAction(image, p, out, 250, 0.0f, 0.0f),
                                     new CMoveAction(image, out, p, 250, 0.0f, 0.0f));
    auto* scale = new CSequenceAction(new CDelayAction(wait, app), new CScaleAction(image, 1.0f, 1.3f, 250),
                                      new CScaleAction(image, 1.3f, 1.0f, 250));
    m_Actions.Add(new CParallelAction(move, scale), nullptr, 0, true);
}

void CMapBillingCell::Update() {
    CWidget::Update();
    // Advances the highlight; without this call the actions added by PlayHighlight would not
    // progress.
    m_Actions.Update();
    // The full lives pack's price follows the lives missing: a life that arrives lowers it.
    if (m_Entry && m_Entry->kind == 0)
        if (const CNetworkProfile* profile = CNetworkProfile::GetExisting();
            profile && profile->GetShopItemPrice(m_ShopIndex) != m_Price) {
            m_Price = profile->GetShopItemPrice(m_ShopIndex);
            SetChildNumber("cost_with_crystal", m_Price);
        }
    if (m_ShopIndex >= 12 && m_ShopIndex <= 19) HideChildWidget("green_back_small");
}

// A press from any child other than the two buttons returns 0 and is not handed to the base class;
// events other than "pressed" are.
int CMapBillingCell::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isNamed(name, "pressed")) return CWidget::OnEvent(name, sender);
    if (senderIs(sender, "buy_button")) {
        if (!m_ForSale) return 1;
        const CNetworkProfile* profile = CNetworkProfile::GetExisting();
        // Full lives are reported under another name, so the window shows a notice instead of
        // starting a purchase.
        const bool livesFull = m_Entry && m_Entry->kind == 0 && profile &&
                               profile->GetCounters().lives == profile->GetConstants().life_max;
        if (m_Listener) m_Listener->OnEvent(livesFull ? "lives_enough" : "purchase", this);
        return 1;
    }
    if (senderIs(sender, "info_button")) {
        m_Info = !m_Info;
        // Refilling the whole tile applies the flipped m_Info, since SetEntry picks the visible
        // children by it.
        SetEntry(m_ShopIndex);
        return 1;
    }
    return 0;
}

// ---- window ----

const std::array<std::array<int, 6>, CMapBillingWindow::kPageCount> CMapBillingWindow::kPageIndexes = {{
    {6, 7, 8, 9, 10, 11},
    {0, 1, 2, 3, 4, 5},
    {13, 15, 16, 14, 12, 17},
}};

// Init runs inside the constructor and reads both m_SlidesDisabled and m_StartPage, so they must
// be set in the initializer list. A virtual call made here reaches this class's Init, not an
// override in a derived class.
CMapBillingWindow::CMapBillingWindow(bool slidesDisabled, int startPage)
    : m_SlidesDisabled(slidesDisabled), m_StartPage(startPage) {
    Init();
}

// Marks the window as gone before its members are destroyed, so a confirmation closing from then
// on does not call into it.
CMapBillingWindow::~CMapBillingWindow() { *m_Alive = false; }

CMapBillingWindow* CMapBillingWindow::Show(CWindow* parent, int resourceKind) {
    if (!parent) {
        logLine(2, "the shop window for kind %d has no parent window", resourceKind);
        return nullptr;
    }
    // Kinds 2 and 4 share page 1; any other value opens page 0, where only kind 3 makes cells
    // pulse.
    const int start = resourceKind == 2 || resourceKind == 4 ? 1 : 0;
    // Asked for from within the shop (its not-enough-gems dialog's Buy): the open shop turns to
    // the kind's page; a second shop over it would take a second close to leave.
    if (auto* open = dynamic_cast<CMapBillingWindow*>(parent)) {
        open->SelectPage(start, true);
        for (CMapBillingCell* cell : open->GetCells(start)) cell->PlayHighlight(resourceKind);
        return open;
    }
    mwk::misc::CRefHandle<CMapBillingWindow> window(new CMapBillingWindow(false, start));
    // The layout has to be computed first, because both the centring and the tip's position below
    // use the window's actual size.
    window->UpdateLayout();
    CenterOver(window.Get(), parent);
    const mwk::gui::CWidgetSize& size = window->GetActualSize();
    if (CTutorialManager* tutorial = CTutorialManager::GetInstance())
        tutorial->ShowTipWidgetAt("billing", window.Get(), size.width / 2, size.height / 2, false);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    for (CMapBillingCell* cell : window->GetCells(window->m_CurrentPage)) cell->PlayHighlight(resourceKind);
    // The returned pointer does not own the window: the local handle is released here, and the
    // window lives on through the reference given to the parent.
    return window.Get();
}

// Each early return leaves a window with fewer parts: m_Table or m_Container may stay empty and
// m_Cells without entries, which is why SelectPage, TrackPage and GetCells check for that.
void CMapBillingWindow::Init() {
    if (!LoadTemplate(mwk::gui::CFixedString88("map_billing_window"))) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout 'map_billing_window' is missing");
        return;
    }
    m_Table = mwk::misc::CRefHandle<mwk::gui::CDragBoxWidget>(
            dynamic_cast<mwk::gui::CDragBoxWidget*>(FindChild(std::string_view("table"), true).Get()));
    if (!m_Table) return;
    if (m_SlidesDisabled) {
        HideChildWidget("slide_left");
        HideChildWidget("slide_right");
    }
    m_Container = mwk::gui::CWidgetRef(m_Table->GetInnerBox());
    if (!m_Container) return;
    // The first child is the layout's spare page; the next three are pages 2, 1, 0.
    int n = kPageCount;
    // Children are met in reverse page order: n is 3 for the spare one, then 2, 1 and 0 for the
    // pages, and the loop stops once n drops to -1, leaving any further children alone.
    for (const mwk::gui::CWidgetRef& child : m_Container->GetChildren()) {
        if (n == kPageCount)
            child->AddFlags(mwk::gui::WF_REMOVE);
        else
            FillPage(child.Get(), n);
        if (--n < 0) break;
    }
    // Laid out before SelectPage, so that the scroll works with the places of the filled pages.
    m_Container->UpdateLayoutEx(true);
    SelectPage(m_StartPage, true);
    // Both positions start where the container is now, so TrackPage reports nothing until the box
    // moves away from here.
    m_PreviousPos = m_RestPos = m_Container->GetPos();
    RemoveChildWidget(this, "free_button", true);
    UpdateLayoutEx(true);
}

void CMapBillingWindow::FillPage(mwk::gui::CBaseWidget* page, int n) {
    auto* table = dynamic_cast<CTableExtWidget*>(page);
    if (!table) {
        logLine(2, "shop page %d is not a table", n + 1);
        return;
    }
    std::vector<CMapBillingCell*>& cells = m_Cells[n];
    // The order in kPageIndexes is the order of the tiles on the page, so moving an index there
    // moves its tile. The ranges tested in PlayHighlight and IsSoldHere go by the index, not by
    // the place.
    for (int index : kPageIndexes[static_cast<std::size_t>(n)]) {
        mwk::misc::CRefHandle<CMapBillingCell> cell = CMapBillingCell::Create(index, this);
        table->AddCell(mwk::gui::CWidgetRef(cell.Get()));
        // A plain pointer for later lookups; the table's reference keeps the cell alive, so the
        // pointer must not be used once the page has dropped it.
        cells.push_back(cell.Get());
    }
}

// Uses find because the method is const and an unfilled page must not gain an entry; such a page
// yields a shared empty list, so callers can loop without a check.
const std::vector<CMapBillingCell*>& CMapBillingWindow::GetCells(int page) const {
    static const std::vector<CMapBillingCell*> kNone;
    auto it = m_Cells.find(page);
    return it == m_Cells.end() ? kNone : it->second;
}

// With scroll false only the page number changes, which suits TrackPage, where the box has already
// come to rest on the page. The page is not range checked, so callers pass 0 to 2. Pages are named
// from 1: page 0 is looked up as "1".
void CMapBillingWindow::SelectPage(int page, bool scroll) {
    m_CurrentPage = page;
    if (!scroll || !m_Table) return;
    const std::string name = std::to_string(page + 1);
    mwk::gui::CWidgetRef item = m_Table->FindChild(std::string_view(name), true);
    if (item) m_Table->ScrollToItem(item, false);
}

void CMapBillingWindow::Update() {
    CWindow::Update();
    if (CInAppPurchase* store = CInAppPurchase::GetExisting()) {
        // One result is taken per update, so several finished purchases show their dialogs over
        // successive updates. Product 3 shows index 9 at its normal count, product 9 the same
        // index with the discount flag; a value outside 0..11 shows nothing.
        const int product = store->PopResult();
        // Products 0..5 are the crystal packs at shop indexes 6..11; 6..11 the same packs
        // with their discount, whose counts the dialog takes from the discount list.
        if (product >= 0 && product <= 5)
            CBuyCompleteDialog::Show(this, product + 6, false);
        else if (product >= 6 && product <= 11)
            CBuyCompleteDialog::Show(this, product, true);
    }
    TrackPage();
}

// Finds the page after a drag by waiting for the container to stop. While it moves, only
// m_PreviousPos follows; on the first update where the position repeats and differs from
// m_RestPos, the central item is read once and the new place becomes the rest position.
void CMapBillingWindow::TrackPage() {
    if (!m_Container || !m_Table) return;
    const mwk::misc::CPoint2f pos = m_Container->GetPos();
    const float eps = std::numeric_limits<float>::epsilon();
    const bool still = pos.X == m_PreviousPos.X && pos.Y == m_PreviousPos.Y;
    const bool moved = std::fabs(pos.X - m_RestPos.X) >= eps || std::fabs(pos.Y - m_RestPos.Y) >= eps;
    if (still && moved) {
        m_RestPos = pos;
        mwk::gui::CWidgetRef central = m_Table->GetCentralItem();
        // The conditional yields a temporary string, and binding it to the const reference keeps
        // it alive to the end of the block.
        const std::string& name = central ? central->GetName().Str() : std::string();
        // Only the pages "1" .. "3" count; anything else in the box leaves the page as it was.
        if (name.size() == 1 && name[0] >= '1' && name[0] < '1' + kPageCount) SelectPage(name[0] - '1', false);
    }
    m_PreviousPos = pos;
}

bool CMapBillingWindow::OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) {
    // Together with the arrows hidden in Init, this keeps the player on the start page.
    if (m_SlidesDisabled) return false;
    return CWindow::OnDrag(p, speed, phase, pass);
}

// The cells' own reports are handled first, then presses from the window's buttons. A press with
// an unknown id is still reported as handled and does not reach the base class.
int CMapBillingWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (isNamed(name, "lives_enough")) {
        CEnoughLivesDialog::Show(this);
        return 1;
    }
    if (isNamed(name, "purchase")) {
        if (auto* cell = dynamic_cast<CMapBillingCell*>(sender)) Purchase(cell);
        return 1;
    }
    if (!isNamed(name, "pressed") || !sender) return CWindow::OnEvent(name, sender);
    const std::string& id = sender->GetName().Str();
    if (id == "button_close") {
        Close();
    } else if (id == "slide_left") {
        // Wraps at both ends: left from page 0 goes to page 2, and right from page 2 goes to page
        // 0.
        SelectPage(m_CurrentPage - 1 < 0 ? kPageCount - 1 : m_CurrentPage - 1, true);
    } else if (id == "slide_right") {
        SelectPage(m_CurrentPage + 1 >= kPageCount ? 0 : m_CurrentPage + 1, true);
    }
    return 1;
}

void CMapBillingWindow::Purchase(CMapBillingCell* cell) {
    // Stored before anything else because the confirmation's answer arrives later and knows the
    // entry only through this member.
    m_LastShopIndex = cell->GetShopIndex();
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const ShopListEntry* entry = profile ? profile->GetShopItem(m_LastShopIndex) : nullptr;
    if (!entry) return;
    if (entry->kind == 2) {
        CInAppPurchase* store = CInAppPurchase::GetExisting();
        // A true result means only that the purchase has started; the outcome comes through
        // PopResult in Update. Index 9 asks for product 3.
        if (!store || !store->Buy(m_LastShopIndex - 6)) logLine(2, "shop: the purchase of index %d did not start", m_LastShopIndex);
        return;
    }
    if (entry->kind != 0 && entry->kind != 1 && entry->kind != 3) return;
    const int crystals = profile->GetCounters().real, price = profile->GetShopItemPrice(m_LastShopIndex);
    if (crystals < price) {
        // The dialog gets the missing amount, not the price: with 30 crystals and a price of 50 it
        // is told 20.
        CNoMoreResourcesDialog::Show(this, 3, 0, price - crystals, nullptr);
        return;
    }
    if (CYesNoDialog* confirm = ShowPackYesNoDialog(this, m_LastShopIndex)) {
        // The handler holds a weak pointer, so it does not keep the flag alive itself; it goes on
        // only if the flag still exists and is true, and touches the window pointer only then.
        std::weak_ptr<bool> alive = m_Alive;
        CMapBillingWindow* self = this;
        confirm->AddCloseHandler([alive, self](int result) {
            if (!alive.expired() && *alive.lock()) OnConfirmClosed(self, result);
        });
    }
}

// Only result 1 buys. The entry, price and balance are read again because they may have changed
// while the dialog was open, such as a lives pack getting cheaper when a life arrives.
void CMapBillingWindow::OnConfirmClosed(void* context, int result) {
    auto* window = static_cast<CMapBillingWindow*>(context);
    if (!window || result != 1) return;
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const ShopListEntry* entry = profile ? profile->GetShopItem(window->m_LastShopIndex) : nullptr;
    const int price = profile ? profile->GetShopItemPrice(window->m_LastShopIndex) : 0;
    // The entry is tested first, since a found entry also proves the profile is not null. A price
    // of 0 counts as not buyable here.
    if (entry && price > 0 && profile->GetCounters().real >= price) {
        if (profile->BuyShopItem(window->m_LastShopIndex))
            CBuyCompleteDialog::Show(window, window->m_LastShopIndex, false);
        else
            logLine(2, "shop entry %d was not bought", window->m_LastShopIndex);
        return;
    }
    // Reached when the entry is gone, has no price or costs more than the player now holds; the
    // shop turns to the crystal packs.
    window->SelectPage(0, true);
}

}  // namespace game
