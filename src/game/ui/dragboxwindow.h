// A game window whose content is a row of pages the player swipes through (the house
// upgrade, award and collection windows derive from it). The swiping is the engine drag
// box, the direct child "table"; its first child is the page container whose direct
// children are the pages "window_1", "window_2" ... On top of the swipe this window keeps
// the current page: it snaps the page under the centre into line once the content comes
// to rest, shows the arrows "slide_left" / "slide_right" (direct children) only where
// there is a page to go to, answers the markers "page1", "page2" ... and "button_close",
// moves the highlight "active" onto the current page's marker, lets subclasses fill the
// pages and tells them when the page changes.
//
// A window without "table" or without a page container stays still. Main thread only.
//
//   class CAwardsWindow : public game::CDragBoxWidget {
//   public:
//       CAwardsWindow() {
//           LoadTemplate(CFixedString88("awards_window"));
//           int count = 4, start = 0;
//           SetupPages(count, start);
//       }
//       void FillPage(int number, mwk::gui::CWidget* page) override;
//   };
#pragma once

#include "src/game/ui/gamewindow.h"

#include <functional>
#include <string_view>

namespace mwk::gui {
class CDragBoxWidget;
}  // namespace mwk::gui

namespace game {

class CDragBoxWidget : public CWindow {
public:
    // Receives (window, page) whenever a page is shown.
    using PageChangedCallback = std::function<void(CDragBoxWidget* window, mwk::gui::CWidget* page)>;

    CDragBoxWidget() = default;
    ~CDragBoxWidget() override;

    // Finds the table and the page container, takes the page size from the page under the
    // centre, builds the pages, lays out the container and shows the start page.
    void SetupPages(const int& count, const int& start);
    // Makes the index current; with scroll set, brings the page into line. The callback
    // runs whenever the page exists; "active" goes to the page's marker, else to (0, 0).
    void ShowPage(const int& index, const bool& scroll);
    // Fills the pages up to the page count and removes those numbered above it together
    // with their markers; the walk ends once the page count is filled.
    virtual void FillPage(int number, mwk::gui::CWidget* page);
    virtual void BuildPages();

    // The number after the name's last "_" (the whole name without one); 0 when none.
    static int GetPageNumber(const mwk::gui::CBaseWidget* widget);

    // Snaps the page under the centre when the content comes to rest, then the arrows.
    void Update() override;
    // "pressed" from "button_close", "slide_left", "slide_right" and the page markers.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    bool OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) override;

    void SetPageChangedCallback(PageChangedCallback callback) { m_PageChanged = std::move(callback); }
    mwk::gui::CWidget* GetTable() const { return m_Table.Get(); }
    mwk::gui::CWidget* GetPageContainer() const { return m_PageContainer.Get(); }
    int GetCurrentPage() const { return m_CurrentPage; }
    int GetPageCount() const { return m_PageCount; }
    const mwk::misc::CPoint2f& GetLastPosition() const { return m_LastPosition; }
    const mwk::misc::CPoint2f& GetPageSize() const { return m_PageSize; }
    const mwk::misc::CPoint2f& GetRestPosition() const { return m_RestPosition; }
    bool IsDragging() const { return m_Dragging; }

private:
    // The table as the engine drag box; null when it is something else.
    mwk::gui::CDragBoxWidget* DragBox() const;
    void UpdateArrows();

    mwk::gui::CWidgetRef m_Table;
    mwk::gui::CWidgetRef m_PageContainer;
    int m_CurrentPage = 0;
    int m_PageCount = 0;
    mwk::misc::CPoint2f m_LastPosition{0.0f, 0.0f};
    mwk::misc::CPoint2f m_PageSize{0.0f, 0.0f};  // width, height
    mwk::misc::CPoint2f m_RestPosition{0.0f, 0.0f};
    PageChangedCallback m_PageChanged;
    bool m_Dragging = false;
};

}  // namespace game
