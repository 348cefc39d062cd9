// Makes the device resources of a widget subtree ready a widget at a time, so that a
// large freshly loaded window does not stall one frame with every upload. The subtree is
// collected in pre-order; hidden and removed subtrees are skipped, the starting widget is
// taken even when hidden. Child windows are not children and are not visited. Main
// thread only.
#pragma once

#include "engine/gui/basewidget.h"

#include <vector>

namespace mwk::gui {

class CWidgetPrefetcher {
public:
    CWidgetPrefetcher() = default;

    // Drops the previous list and collects the widget's subtree (nothing for null); done
    // at once when the list is empty.
    void Start(CBaseWidget* widget);
    // Asks the widget at the cursor to prefetch; it advances only when the widget answers
    // true, so a widget that is not ready holds the cursor. Answers whether all are done.
    bool Step();
    // Releases every widget and empties the list.
    void Clear();
    bool IsDone() const { return m_Done; }
    std::size_t GetRemaining() const { return m_Widgets.size() - m_Cursor; }

private:
    void Collect(CBaseWidget* widget);

    std::vector<CBaseWidgetRef> m_Widgets;
    std::size_t m_Cursor = 0;
    bool m_Done = false;
};

}  // namespace mwk::gui
