/*
 * Flattens a widget tree into a list of counted references, then works through it with a cursor
 * that moves at most one place per Step.
 */
#include "engine/gui/widgetprefetcher.h"

#include "engine/gui/widget.h"

namespace mwk::gui {

void CWidgetPrefetcher::Start(CBaseWidget* widget) {
    Clear();
    m_Done = false;
    if (widget) Collect(widget);
    m_Cursor = 0;
    if (m_Widgets.empty()) m_Done = true;
}

void CWidgetPrefetcher::Collect(CBaseWidget* widget) {
    m_Widgets.emplace_back(widget);
    for (const CWidgetRef& child : widget->GetChildren()) {
        if (child->GetFlags() & (WF_HIDDEN | WF_REMOVE)) continue;
        Collect(child.Get());
    }
}

bool CWidgetPrefetcher::Step() {
    if (!m_Done && m_Cursor < m_Widgets.size()) {
        // Held across the call: the widget may drop its last outside reference.
        CBaseWidgetRef widget = m_Widgets[m_Cursor];
        if (widget->PrefetchResources() && ++m_Cursor == m_Widgets.size()) {
            m_Done = true;
            // Emptying the list here lets go of the widgets at once; m_Done keeps later calls
            // answering true.
            Clear();
        }
    }
    return m_Done;
}

void CWidgetPrefetcher::Clear() {
    m_Widgets.clear();
    m_Cursor = 0;
}

}  // namespace mwk::gui
