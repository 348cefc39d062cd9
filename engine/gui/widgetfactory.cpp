/*
 * Maps a type name to a function that makes a widget of that type. Find and Register bisect the
 * same vector, so Register's sorted insertion is what makes lookups work; Create and IsRegistered
 * go through Find. RegisterWidgetTypes fills the registry with the built-in types and has to run
 * before Create can find them.
 */
#include "engine/gui/widgetfactory.h"

#include "engine/core/log.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/comboboxwidget.h"
#include "engine/gui/dragboxwidget.h"
#include "engine/gui/imageboxwidget.h"
#include "engine/gui/listwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/gui/scrollwidget.h"
#include "engine/gui/sliderwidget.h"
#include "engine/gui/tabwidget.h"
#include "engine/gui/tablewidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/rendercontrolwidget.h"
#include "engine/gui/window.h"

#include <algorithm>

namespace mwk::gui {

CWidgetFactory* CWidgetFactory::Instance() {
    // Never destroyed: the functors' small-object allocator may be gone at exit first.
    static CWidgetFactory* factory = new CWidgetFactory();
    return factory;
}

// lower_bound gives the first entry not less than the name, which may be a different name: among
// "a" and "c", a search for "b" lands on "c". The second comparison tells the two apart and turns
// a miss into end().
std::vector<CWidgetFactory::Entry>::const_iterator CWidgetFactory::Find(const CFixedString88& name) const {
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), name,
                               [](const Entry& e, const CFixedString88& n) { return e.name.Compare(n) < 0; });
    return (it != m_Entries.end() && it->name.Compare(name) == 0) ? it : m_Entries.end();
}

bool CWidgetFactory::Register(const CFixedString88& name, const Creator& creator) {
    // The same search as in Find, but here the position matters on a miss too: inserting there
    // keeps the vector sorted. Equal names are refused, so a name has one entry.
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), name,
                               [](const Entry& e, const CFixedString88& n) { return e.name.Compare(n) < 0; });
    if (it != m_Entries.end() && it->name.Compare(name) == 0) return false;
    m_Entries.insert(it, Entry{name, creator});
    return true;
}

bool CWidgetFactory::IsRegistered(const CFixedString88& name) const { return Find(name) != m_Entries.end(); }

CWidget* CWidgetFactory::Create(const CFixedString88& name) const {
    auto it = Find(name);
    // The widget comes back as a bare pointer that the registry does not keep; the caller takes it
    // over.
    return it == m_Entries.end() ? nullptr : it->creator();
}

namespace {

// Gives a plain function per type with the signature Creator takes, so a type needs just a default
// constructor to be registered.
template <class T>
CWidget* Make() {
    return new T();
}

}  // namespace

void RegisterWidgetTypes() {
    // Types whose classes have not landed yet make a plain widget until they do.
    static const char* const kNames[] = {
        "label_widget",     "image_widget",     "button_widget",       "checkbox_widget", "scroll_widget",
        "list_widget",      "combobox_widget",  "edit_widget",         "slider_widget",   "tab_widget",
        "table_widget",     "image_box_widget", "progress_bar_widget", "clip_widget",     "drag_box_widget",
        "box_widget",       "render_control_widget", "flash_widget"};
    CWidgetFactory* factory = CWidgetFactory::Instance();
    for (const char* name : kNames) {
        // Starts as a plain widget and is replaced when a test below matches; "edit_widget",
        // "clip_widget", "box_widget" and "flash_widget" match none and keep it. string_view
        // compares the characters, where == on the bare pointers would compare addresses.
        CWidgetFactory::Creator creator(&Make<CWidget>);
        if (std::string_view(name) == "label_widget") creator = CWidgetFactory::Creator(&Make<CLabelWidget>);
        if (std::string_view(name) == "image_widget") creator = CWidgetFactory::Creator(&Make<CImageWidget>);
        if (std::string_view(name) == "button_widget") creator = CWidgetFactory::Creator(&Make<CButtonWidget>);
        if (std::string_view(name) == "checkbox_widget") creator = CWidgetFactory::Creator(&Make<CCheckboxWidget>);
        if (std::string_view(name) == "combobox_widget") creator = CWidgetFactory::Creator(&Make<CComboBoxWidget>);
        if (std::string_view(name) == "table_widget") creator = CWidgetFactory::Creator(&Make<CTableWidget>);
        if (std::string_view(name) == "tab_widget") creator = CWidgetFactory::Creator(&Make<CTabWidget>);
        if (std::string_view(name) == "drag_box_widget") creator = CWidgetFactory::Creator(&Make<CDragBoxWidget>);
        if (std::string_view(name) == "image_box_widget") creator = CWidgetFactory::Creator(&Make<CImageBoxWidget>);
        if (std::string_view(name) == "list_widget") creator = CWidgetFactory::Creator(&Make<CListWidget>);
        if (std::string_view(name) == "progress_bar_widget") {
            creator = CWidgetFactory::Creator(&Make<CProgressBarWidget>);
        }
        if (std::string_view(name) == "scroll_widget") creator = CWidgetFactory::Creator(&Make<CScrollWidget>);
        if (std::string_view(name) == "slider_widget") creator = CWidgetFactory::Creator(&Make<CSliderWidget>);
        if (std::string_view(name) == "render_control_widget") {
            creator = CWidgetFactory::Creator(&Make<CRenderControlWidget>);
        }
        // The result is not looked at: a name registered before this call keeps its earlier
        // creator.
        factory->Register(CFixedString88(name), creator);
    }
    core::CLog::Instance()->LogMessage("gui", 1, "RegisterWidgetTypes: %u built-in widget types",
                                       static_cast<unsigned>(std::size(kNames)));
    // Passes a maker, not a window: a new CWindow is made at each call of it.
    res::CGuiFactory::SetWindowMaker([] { return res::GuiWidgetHandle(new CWindow()); });
}

}  // namespace mwk::gui
