// The widget type registry and the built-in type names.
#include "engine/gui/widgetfactory.h"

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

#include <gtest/gtest.h>

using namespace mwk::gui;

namespace {

// Adds nothing to CWidget. Its type alone lets a dynamic_cast tell whether MakeMarked or another
// creator made a widget.
class Marked : public CWidget {};

// Hands out a new object by raw pointer; the tests put the result straight into a CWidgetRef.
CWidget* MakeMarked() { return new Marked(); }

}  // namespace

// Registrations go into the shared instance, so "c_marked" must still be free when this test
// starts: its first Register call has to return true.
TEST(WidgetFactory, BuiltInNamesAndFirstRegistrationWins) {
    // Both tests make this call themselves, so neither relies on the other having run first.
    RegisterWidgetTypes();
    CWidgetFactory* f = CWidgetFactory::Instance();
    for (const char* name :
         {"label_widget", "image_widget", "button_widget", "checkbox_widget", "scroll_widget", "list_widget",
          "combobox_widget", "edit_widget", "slider_widget", "tab_widget", "table_widget", "image_box_widget",
          "progress_bar_widget", "clip_widget", "drag_box_widget", "box_widget", "render_control_widget",
          "flash_widget"}) {
        EXPECT_TRUE(f->IsRegistered(CFixedString88(name))) << name;
    }
    // Near misses of real names: another case, one letter short, one letter too many, and the
    // empty name. A lookup that compared prefixes or ignored case would fail here.
    for (const char* name : {"vbox", "hbox", "spacer", "window", "Label_Widget", "label_widge", "label_widgetx", ""}) {
        EXPECT_FALSE(f->IsRegistered(CFixedString88(name))) << name;
    }
    EXPECT_EQ(f->Create(CFixedString88("vbox")), nullptr);

    // A count of 1 means the handle is the sole owner, with no reference left over from creation.
    CWidgetRef box(f->Create(CFixedString88("box_widget")));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetRefCount(), 1u);
    EXPECT_TRUE(box->GetName().IsEmpty());
    EXPECT_EQ(box->GetLayer(), 0);
    EXPECT_EQ(box->GetInputMask(), 0u);

    // A taken name is refused and its old creator stays, which is why the label made next is not a
    // Marked.
    EXPECT_FALSE(f->Register(CFixedString88("label_widget"), CWidgetFactory::Creator(&MakeMarked)));
    CWidgetRef label(f->Create(CFixedString88("label_widget")));
    EXPECT_EQ(dynamic_cast<Marked*>(label.Get()), nullptr);

    // A new name goes to its sorted place and is found among its neighbours.
    EXPECT_TRUE(f->Register(CFixedString88("c_marked"), CWidgetFactory::Creator(&MakeMarked)));
    EXPECT_FALSE(f->Register(CFixedString88("c_marked"), CWidgetFactory::Creator(&MakeMarked)));
    CWidgetRef marked(f->Create(CFixedString88("c_marked")));
    EXPECT_NE(dynamic_cast<Marked*>(marked.Get()), nullptr);
    // In plain byte order "c_marked" falls between these two, because '_' sorts before 'h'.
    // Finding both shows that the insertion did not disturb the entries around it.
    EXPECT_TRUE(f->IsRegistered(CFixedString88("checkbox_widget")));
    EXPECT_TRUE(f->IsRegistered(CFixedString88("button_widget")));
}

TEST(WidgetFactory, StandardControlsMakeTheirClasses) {
    RegisterWidgetTypes();
    // Pairs a type name with a cast to the class it should make. The lambdas capture nothing, so
    // they convert to plain function pointers.
    struct Case {
        const char* name;
        bool (*is)(CWidget*);
    } cases[] = {
        {"button_widget", [](CWidget* w) { return dynamic_cast<CButtonWidget*>(w) != nullptr; }},
        {"checkbox_widget", [](CWidget* w) { return dynamic_cast<CCheckboxWidget*>(w) != nullptr; }},
        {"drag_box_widget", [](CWidget* w) { return dynamic_cast<CDragBoxWidget*>(w) != nullptr; }},
        {"image_box_widget", [](CWidget* w) { return dynamic_cast<CImageBoxWidget*>(w) != nullptr; }},
        {"list_widget", [](CWidget* w) { return dynamic_cast<CListWidget*>(w) != nullptr; }},
        {"progress_bar_widget", [](CWidget* w) { return dynamic_cast<CProgressBarWidget*>(w) != nullptr; }},
        {"scroll_widget", [](CWidget* w) { return dynamic_cast<CScrollWidget*>(w) != nullptr; }},
        {"slider_widget", [](CWidget* w) { return dynamic_cast<CSliderWidget*>(w) != nullptr; }},
        {"combobox_widget", [](CWidget* w) { return dynamic_cast<CComboBoxWidget*>(w) != nullptr; }},
        {"tab_widget", [](CWidget* w) { return dynamic_cast<CTabWidget*>(w) != nullptr; }},
        {"table_widget", [](CWidget* w) { return dynamic_cast<CTableWidget*>(w) != nullptr; }},
    };
    for (const Case& c : cases) {
        CWidgetRef made(CWidgetFactory::Instance()->Create(CFixedString88(c.name)));
        // Has to be an ASSERT, since the lines below call methods through the handle. The name in
        // the message tells which row failed.
        ASSERT_TRUE(made) << c.name;
        EXPECT_TRUE(c.is(made.Get())) << c.name;
        EXPECT_TRUE(made->GetName().IsEmpty()) << c.name;
        EXPECT_EQ(made->GetLayer(), 0) << c.name;
    }
}
