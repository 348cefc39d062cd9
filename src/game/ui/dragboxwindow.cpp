/*
 * Keeps a window's current page in step with an engine drag box that moves the page container.
 * SetupPages comes first, once the layout is loaded: it finds the table and container and records
 * where they rest. Presses go through OnEvent to ShowPage, which scrolls; a swipe moves the
 * container without this class, and Update notices when it has stopped somewhere new, reads the
 * page from the widget in the centre, and calls ShowPage and BuildPages again. Numbers in widget
 * names start at 1, the page indices kept here at 0.
 */
#include "src/game/ui/dragboxwindow.h"

#include "engine/gui/dragboxwidget.h"
#include "src/game/ui/gamewidget.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace game {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

namespace {

// Positions closer than this count as the same.
constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23

// Wide, so that no page index read from a layout overflows on its way to a name.
std::string Numbered(const char* prefix, std::int64_t number) { return prefix + std::to_string(number); }

bool SenderIs(const mwk::gui::CBaseWidget* sender, std::string_view name) {
    return sender && sender->GetName().View() == name;
}

void SetShown(mwk::gui::CWidget* w, bool shown) {
    if (!w) return;
    const std::uint32_t flags = w->GetFlags();
    w->SetFlags(shown ? flags & ~(WF_HIDDEN | WF_DISABLED) : flags | WF_HIDDEN | WF_DISABLED);
}

}  // namespace

CDragBoxWidget::~CDragBoxWidget() {
    m_PageContainer = nullptr;
    m_Table = nullptr;
}

// The engine class needs its namespace spelled out: the bare name means this window here.
mwk::gui::CDragBoxWidget* CDragBoxWidget::DragBox() const {
    return dynamic_cast<mwk::gui::CDragBoxWidget*>(m_Table.Get());
}

// "window_12" gives 12 and "window_3b" gives 3, as text behind the digits is ignored. "page3" has
// no underscore and does not start with a number, so it gives 0, as does a number too large for an
// int.
int CDragBoxWidget::GetPageNumber(const mwk::gui::CBaseWidget* widget) {
    if (!widget) return 0;
    std::string_view name = widget->GetName().View();
    if (const std::size_t underscore = name.rfind('_'); underscore != std::string_view::npos) {
        name.remove_prefix(underscore + 1);
    }
    // A decimal integer at the start, as "%d" reads it: blanks, then an optional sign.
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    // from_chars accepts a minus but no plus. The plus is dropped only before a digit, so "+-5"
    // still gives 0.
    if (name.size() > 1 && name.front() == '+' && std::isdigit(static_cast<unsigned char>(name[1]))) {
        name.remove_prefix(1);
    }
    int number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    (void)end;
    return error == std::errc() ? number : 0;
}

void CDragBoxWidget::SetupPages(const int& count, const int& start) {
    m_Table = FindChild(std::string_view("table"), false);
    if (!m_Table) return;
    m_PageContainer = m_Table->GetChildren().empty() ? mwk::gui::CWidgetRef() : m_Table->GetChildren().front();
    if (!m_PageContainer) return;
    if (const mwk::gui::CDragBoxWidget* box = DragBox()) {
        // Without a central item the page size stays as it was, at first 0 x 0, and Update then
        // skips lining up.
        if (const mwk::gui::CWidgetRef central = box->GetCentralItem()) {
            const mwk::gui::CWidgetSize& size = central->GetActualSize();
            m_PageSize = mwk::misc::CPoint2f(size.width, size.height);
        }
    }
    // BuildPages reads the count, so it is set first. The layout follows the filling, which may
    // change the pages, and the position is taken last, so that the move to the start page is not
    // mistaken for a swipe as far as it has already happened.
    m_PageCount = count;
    BuildPages();
    m_PageContainer->UpdateLayout();
    ShowPage(start, true);
    m_LastPosition = m_RestPosition = m_PageContainer->GetPos();
}

// The index is not checked against the page count. One without a page still becomes current, but
// nothing scrolls and the callback does not run.
void CDragBoxWidget::ShowPage(const int& index, const bool& scroll) {
    m_CurrentPage = index;
    if (m_PageContainer) {
        const std::string name = Numbered("window_", std::int64_t{index} + 1);
        const mwk::gui::CWidgetRef page = m_PageContainer->FindChild(std::string_view(name), false);
        if (page) {
            if (scroll) {
                if (mwk::gui::CDragBoxWidget* box = DragBox()) box->ScrollToItem(page, scroll);
            }
            if (m_PageChanged) m_PageChanged(this, page.Get());
        }
    }
    mwk::misc::CPoint2f at(0.0f, 0.0f);
    if (const mwk::gui::CWidget* marker = game::GetChildWidget(this, Numbered("page", std::int64_t{index} + 1))) {
        at = marker->GetPos();
    }
    if (mwk::gui::CWidget* active = game::GetChildWidget(this, "active")) active->SetPosXY(at.X, at.Y);
}

void CDragBoxWidget::FillPage(int, mwk::gui::CWidget*) {}

// The budget counts filled pages; removals cost nothing. With a count of 3 and children 5, 1, 2,
// 3, page 5 goes with its marker and the other three are filled. Children behind the last filled
// page are not visited. Update calls this after each swipe, so FillPage must cope with a page it
// has already filled.
void CDragBoxWidget::BuildPages() {
    if (!m_Table || !m_PageContainer) return;
    int budget = m_PageCount;
    // A copy: a subclass filling a page may change the container.
    const mwk::gui::CBaseWidget::ChildList pages = m_PageContainer->GetChildren();
    for (const mwk::gui::CWidgetRef& page : pages) {
        if (budget <= 0) break;
        const int number = GetPageNumber(page.Get());
        if (number > m_PageCount) {
            RemoveChildWidget(this, Numbered("page", number), true);
            page->AddFlags(WF_REMOVE);
        } else {
            FillPage(number, page.Get());
            --budget;
        }
    }
}

void CDragBoxWidget::Update() {
    CWindow::Update();
    if (m_PageContainer) {
        const mwk::misc::CPoint2f p = m_PageContainer->GetPos();
        const bool moved =
            std::fabs(p.X - m_RestPosition.X) >= kEpsilon || std::fabs(p.Y - m_RestPosition.Y) >= kEpsilon;
        const bool still =
            std::fabs(p.X - m_LastPosition.X) < kEpsilon && std::fabs(p.Y - m_LastPosition.Y) < kEpsilon;
        // Moved compares with the last resting place, still with the previous update. Resting at 0
        // and then seen at -200, -320, -320, the container counts as stopped at the third update.
        // Storing the new resting place makes this run once per stop, and a finger holding the
        // page in place is not a stop.
        if (moved && still && !m_Dragging) {
            m_RestPosition = p;
            const mwk::gui::CDragBoxWidget* box = DragBox();
            const mwk::gui::CWidgetRef central = box ? box->GetCentralItem() : mwk::gui::CWidgetRef();
            // A page numbered as low as an int goes has no index before it.
            const int number = central ? GetPageNumber(central.Get()) : 0;
            if (central && number != std::numeric_limits<int>::min()) {
                const int index = number - 1;
                ShowPage(index, false);
                // Between two pages: bring the one under the centre into line. A page
                // without width gives no step to line up with.
                if (m_PageSize.X != 0.0f) {
                    // With pages 480 wide, resting at -960 is -2 steps, a whole number, and
                    // nothing more happens. At -700 it is about -1.458, which is 0.458 from its
                    // ceiling of -1, so the page is scrolled into line; the page-changed callback
                    // then runs a second time.
                    const float steps = m_RestPosition.X / m_PageSize.X;
                    if (std::fabs(std::ceil(steps) - steps) > kEpsilon) ShowPage(index, true);
                }
                BuildPages();
            }
        }
        m_LastPosition = p;
    }
    UpdateArrows();
}

void CDragBoxWidget::UpdateArrows() {
    // With three pages, index 0 shows only the right arrow, 1 both and 2 only the left; with one
    // page or none, index 0 shows neither.
    const bool hasNext = std::int64_t{m_CurrentPage} < std::int64_t{m_PageCount} - 1;
    SetShown(FindChildWidget<mwk::gui::CWidget>("slide_left", false), m_CurrentPage >= 1);
    SetShown(FindChildWidget<mwk::gui::CWidget>("slide_right", false), hasNext);
}

int CDragBoxWidget::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0) return 0;
    if (SenderIs(sender, "button_close")) {
        AddFlags(WF_REMOVE);
        return 1;
    }
    if (SenderIs(sender, "slide_left")) {
        // On the first page the index stays, but ShowPage still runs and brings that page back
        // into line.
        if (m_CurrentPage > 0) --m_CurrentPage;
        ShowPage(m_CurrentPage, true);
        return 1;
    }
    if (SenderIs(sender, "slide_right")) {
        if (std::int64_t{m_CurrentPage} < std::int64_t{m_PageCount} - 1) ++m_CurrentPage;
        ShowPage(m_CurrentPage, true);
        return 1;
    }
    // A marker "page" followed by k from 1 to the page count; the name is compared exactly,
    // so "page01" or "page1x" is none.
    if (!sender) return 0;
    std::string_view rest = sender->GetName().View();
    // The fifth character is read only once the name is known to be longer than "page". Refusing a
    // zero there rules out leading zeros; a minus sign gets through the parsing but fails the test
    // for k below 1.
    if (!rest.starts_with("page") || rest.size() == 4 || rest[4] == '0') return 0;
    rest.remove_prefix(4);
    int k = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), k);
    if (error != std::errc() || end != rest.data() + rest.size() || k < 1 || k > m_PageCount) return 0;
    ShowPage(k - 1, true);
    return 1;
}

bool CDragBoxWidget::OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) {
    // Other phases leave the flag as it is. While it is set, Update does not take a pause for the
    // end of a swipe.
    if (phase == 1) m_Dragging = true;
    else if (phase == 0 || phase == 3) m_Dragging = false;
    return CWindow::OnDrag(p, speed, phase, pass);
}

}  // namespace game
