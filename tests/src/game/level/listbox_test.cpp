// The level window's list box on real engine widgets loaded from layout elements: the strip
// fitted and re-centred on its items, gaps closed on removal, the vertical strip, the slave
// that takes the overflow and gives an item back, and the layout keys.
#include "src/game/level/listboxwidget.h"

#include "engine/core/settings.h"
#include "engine_log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mwk::gui::CWidget;
using mwk::gui::CWidgetRef;

// Wraps one element in a document of its own and hands that element back. An XML text that does
// not parse fails the calling test here, with the text shown.
mwk::core::CSettingsGroupPtr Element(const std::string& xml) {
    // Holds the last parsed document so that its root outlives this call. The next call replaces
    // it, so an element must be used before another is asked for; ListBox loads from it at once.
    static mwk::core::CSettingsGroupPtr keep;
    keep = mwk::core::CSettingsGroup::Create();
    const std::string doc = "<?xml version=\"1.0\"?>\n" + xml;
    EXPECT_TRUE(keep->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size()))) << xml;
    return keep->GetFirstChild();
}

mwk::misc::CRefHandle<game::CListBoxWidget> ListBox(const std::string& keys) {
    mwk::misc::CRefHandle<game::CListBoxWidget> box(new game::CListBoxWidget());
    box->Load(Element("<listbox_widget " + keys + "/>"), mwk::core::CSettingsGroupPtr());
    return box;
}

// The size is set by hand because the strip lays items out by it: each one starts where the one
// before it ends.
CWidgetRef Item(float w, float h) {
    CWidgetRef item(new CWidget("item"));
    item->SetSize(w, h);
    return item;
}

TEST(ListBoxWidget, AHorizontalStripStaysCentredAndClosesGaps) {
    // Home centre 100: x 80, width 40.
    auto box = ListBox("horizontal=\"true\" x=\"80\" y=\"7\" width=\"40\" height=\"30\"");
    ASSERT_TRUE(box->IsHorizontal());
    CWidgetRef a = Item(40, 30), b = Item(40, 30), c = Item(40, 30);
    for (const CWidgetRef& item : {a, b, c}) box->AddItem(item.Get());
    // The width is now the sum of the items, 3 x 40 = 120, not the 40 of the layout. The centre
    // stays at 80 + 40 / 2 = 100, so the left edge goes to 100 - 120 / 2 = 40.
    EXPECT_EQ(box->GetSize().width, 120.0f);
    EXPECT_EQ(box->GetSize().height, 30.0f);
    EXPECT_EQ(box->GetPos().X, 40.0f);
    EXPECT_EQ(box->GetPos().Y, 7.0f);
    EXPECT_EQ(a->GetPos().X, 0.0f);
    EXPECT_EQ(b->GetPos().X, 40.0f);
    EXPECT_EQ(c->GetPos().X, 80.0f);
    ASSERT_EQ(box->GetChildren().size(), 3u);

    box->RemoveItem(b.Get());
    EXPECT_TRUE(b->GetFlags() & mwk::gui::WF_REMOVE) << "the engine drops it at the next update";
    // The gap closes at once, before any update: c takes b's place at 40, and the strip, now 80
    // wide, starts at 100 - 80 / 2 = 60.
    EXPECT_EQ(c->GetPos().X, 40.0f);
    EXPECT_EQ(box->GetSize().width, 80.0f);
    EXPECT_EQ(box->GetPos().X, 60.0f);
    box->UpdateTree();
    EXPECT_EQ(box->GetChildren().size(), 2u);

    EXPECT_FALSE(box->DetachItem(Item(5, 5).Get())) << "not an item: nothing";
    box->RemoveItem(a.Get());
    box->RemoveItem(c.Get());
    EXPECT_EQ(box->GetSize().width, 0.0f) << "empty";
}

TEST(ListBoxWidget, AVerticalStripGrowsDownAndKeepsItsPlace) {
    // Anything but exactly "true" is vertical.
    for (const char* value : {"True", "false", "1"}) {
        auto box = ListBox(std::string("horizontal=\"") + value + "\" x=\"15\" y=\"20\" width=\"50\" height=\"10\"");
        EXPECT_FALSE(box->IsHorizontal()) << value;
        CWidgetRef a = Item(50, 25), b = Item(50, 35);
        box->AddItem(a.Get());
        box->AddItem(b.Get());
        // Items stack by height: b starts below a's 25, and the total of 25 + 35 = 60 replaces the
        // layout's 10.
        EXPECT_EQ(b->GetPos().Y, 25.0f);
        EXPECT_EQ(box->GetSize().height, 60.0f);
        EXPECT_EQ(box->GetPos().X, 15.0f);
        EXPECT_EQ(box->GetPos().Y, 20.0f);
    }
}

TEST(ListBoxWidget, TheSlaveTakesTheOverflowAndGivesAnItemBack) {
    CWidgetRef parent(new CWidget("table"));
    mwk::misc::CRefHandle<game::CListBoxWidget> slave = ListBox("id=\"second\" horizontal=\"true\"");
    // The slave goes under the shared parent first, so it can already be found by its id when the
    // master that names it is added.
    parent->AddChild(CWidgetRef(slave.Get()));
    auto box = ListBox("id=\"first\" horizontal=\"true\" max_items=\"2\" slave=\"second\"");
    parent->AddChild(CWidgetRef(box.Get()));
    ASSERT_EQ(box->GetSlave(), slave.Get());
    EXPECT_EQ(box->GetMaxItems(), 2);
    CWidgetRef a = Item(40, 30), b = Item(40, 30), c = Item(40, 30);
    for (const CWidgetRef& item : {a, b, c}) box->AddItem(item.Get());
    EXPECT_EQ(box->GetItems().size(), 2u);
    ASSERT_EQ(slave->GetItems().size(), 1u);
    EXPECT_EQ(slave->GetItems().front(), c);

    // A freed place takes the slave's item once the slave has let it go.
    box->RemoveItem(a.Get());
    EXPECT_TRUE(slave->GetItems().empty());
    // c has left the slave's item list but changes parent only during updates; the checks below
    // hold after two passes.
    parent->UpdateTree();
    parent->UpdateTree();
    ASSERT_EQ(box->GetItems().size(), 2u);
    EXPECT_EQ(box->GetItems().back(), c);
    EXPECT_EQ(c->GetParent(), box.Get());
    // The removal mark set on leaving the slave must be cleared, or the next update would drop c
    // from its new list.
    EXPECT_EQ(c->GetFlags() & mwk::gui::WF_REMOVE, 0u);
    EXPECT_EQ(c->GetPos().X, 40.0f);
    EXPECT_EQ(slave->GetChildren().size(), 0u);

    // An item of the slave removed through the master goes from the slave.
    box->AddItem(Item(40, 30).Get());
    // The master is full again with b and c, so the new item went to the slave. This reference
    // keeps it alive for the flag check after its removal.
    CWidgetRef overflow = slave->GetItems().front();
    box->RemoveItem(overflow.Get());
    EXPECT_TRUE(overflow->GetFlags() & mwk::gui::WF_REMOVE);
    EXPECT_TRUE(slave->GetItems().empty());
}

TEST(ListBoxWidget, AMaxItemsThatIsNotANumberIsZeroWithALogLine) {
    // The capture must be in place before the box loads, since the line is logged while the keys
    // are read.
    mwk_test::LogCapture log;
    auto box = ListBox("max_items=\"many\"");
    EXPECT_EQ(box->GetMaxItems(), 0);
    EXPECT_EQ(log.count("listbox_widget: 'many' of 'max_items' is not a number, 0 taken"), 1u);
    EXPECT_EQ(ListBox("max_items=\"\"")->GetMaxItems(), 0);
    // A missing key gives -1, unlike an empty one, which gives 0.
    EXPECT_EQ(ListBox("")->GetMaxItems(), -1);
    CWidgetRef a = Item(10, 10);
    box->AddItem(a.Get());
    EXPECT_EQ(box->GetItems().size(), 1u) << "no slave: the list takes it";
}

}  // namespace
