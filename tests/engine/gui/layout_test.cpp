// Layout boxes loaded from template elements: measuring, distributing, arranging,
// anchors, layout-only boxes, removal and subtree copies.
#include "engine/gui/layoutbox.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/window.h"
#include "engine/res/resourcemanager.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mwk::gui;
using gfx_test::LogCapture;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::misc::CPoint2f;

namespace {

// Its content is 150 x 30.
class ContentWidget : public CWidget {
public:
    void GetContentSize(CWidgetSize& out) const override { out = CWidgetSize{150, 30}; }
    // The copy constructor carries over what the source widget holds; the caller gets a raw
    // pointer to a new object.
    CBaseWidget* Clone() const override { return new ContentWidget(*this); }
};

// Remembers where OnLoaded came from.
class CopyProbe : public CWidget {
public:
    // Null until OnLoaded runs. It is a plain pointer that keeps nothing alive; SubtreeCopies
    // compares it with the source child a copy was made from.
    CBaseWidget* loadedFrom = nullptr;
    void OnLoaded(CBaseWidget* source) override { loadedFrom = source; }
    CBaseWidget* Clone() const override { return new CopyProbe(*this); }
};

// A child whose Clone yields null, so that SubtreeCopies can show what a subtree copy does then:
// it logs one line, leaves that child out and goes on with its siblings.
class NoCopy : public CWidget {
public:
    CBaseWidget* Clone() const override { return nullptr; }
};

// Registration sits in a constructor so that a function-local static runs it once, on first use.
// The names given here are the element names the XML in the tests must use.
struct Types {
    Types() {
        RegisterWidgetTypes();
        CWidgetFactory* f = CWidgetFactory::Instance();
        f->Register(CFixedString88("content_widget"), CWidgetFactory::Creator([]() -> CWidget* { return new ContentWidget(); }));
        f->Register(CFixedString88("probe_widget"), CWidgetFactory::Creator([]() -> CWidget* { return new CopyProbe(); }));
        f->Register(CFixedString88("nocopy_widget"), CWidgetFactory::Creator([]() -> CWidget* { return new NoCopy(); }));
    }
};

// Parses one element and returns it as a settings group. The static comes first because the type
// names must be known to the factory before an element with such children is loaded.
CSettingsGroupPtr LayoutElement(const std::string& xml) {
    static Types types;
    CSettingsGroupPtr root = CSettingsGroup::Create();
    const std::string doc = "<?xml version=\"1.0\"?>\n" + xml;
    // EXPECT rather than ASSERT: GoogleTest's ASSERT macros return without a value and so do not
    // compile in a function that returns one. A parse failure is reported with the XML and the
    // function runs on.
    EXPECT_TRUE(root->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size()))) << xml;
    // The parsed group stands for the document, so its first child is the outermost element, the
    // <w> of the tests.
    return root->GetFirstChild();
}

// A root box widget loaded from the element and laid out.
CWidgetRef Laid(const std::string& xml) {
    // The root is made by hand and not by the factory, so the outermost tag name does not choose
    // its type; the children's tags do.
    CWidgetRef root(new CWidget("root"));
    root->Load(LayoutElement(xml), CSettingsGroupPtr());
    // Loading builds the boxes; positions and sizes are read by the tests after this call has
    // measured and arranged them.
    root->UpdateLayout();
    return root;
}

// Position and size of a widget as layout left them. Comparing floats exactly works because the
// expected values are whole numbers small enough for a float to hold without rounding.
struct Rect {
    float x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
// GoogleTest prints a value through this operator when a comparison fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// Looks the widget up through all levels below the root. A missing one fails the test by name and
// gives an all-zero rectangle, so the caller's comparison still runs and no null handle is
// followed.
Rect RectOf(const CBaseWidget& root, const char* name) {
    CWidgetRef w = root.FindChild(name, true);
    EXPECT_TRUE(w) << name;
    if (!w) return {};
    return {w->GetPos().X, w->GetPos().Y, w->GetSize().width, w->GetSize().height};
}

}  // namespace

// The flex case by hand: 320 less insets of 20 less the fixed 60 leaves 240, and with 1 + 2 shares
// each is worth 80, so b gets 80 and c gets 160. With pack center, 300 of inner width less 100 of
// children leaves 200; half of it plus the left inset puts a at 110.
TEST(LayoutBox, Numbers) {
    struct Case {
        const char* what;
        const char* xml;
        // Child id and the rectangle it must get. A child that is not listed is not checked: in
        // the abs_pos case just a is, since its x of 0 instead of 50 shows that the absolute box
        // used no room.
        std::vector<std::pair<const char*, Rect>> expected;
    } cases[] = {
        {"flex shares the free room, stretch takes the inner height",
         "<w width=\"320\" height=\"100\"><insets left=\"10\" right=\"10\"/>"
         "<box_widget id=\"a\" width=\"60\"/><box_widget id=\"b\" flex=\"1\"/><box_widget id=\"c\" flex=\"2\"/></w>",
         {{"a", {10, 0, 60, 100}}, {"b", {70, 0, 80, 100}}, {"c", {150, 0, 160, 100}}}},
        {"pack center",
         "<w width=\"320\" height=\"50\" pack=\"center\" align=\"start\"><insets left=\"10\" right=\"10\"/>"
         "<box_widget id=\"a\" width=\"40\" height=\"10\"/><box_widget id=\"b\" width=\"60\" height=\"10\"/></w>",
         {{"a", {110, 0, 40, 10}}, {"b", {150, 0, 60, 10}}}},
        {"pack end",
         "<w width=\"320\" height=\"50\" pack=\"end\" align=\"start\">"
         "<box_widget id=\"a\" width=\"40\" height=\"10\"/><box_widget id=\"b\" width=\"60\" height=\"10\"/></w>",
         {{"a", {220, 0, 40, 10}}, {"b", {260, 0, 60, 10}}}},
        {"vertical, align end: right edges on the inner right edge",
         "<w orient=\"vertical\" align=\"end\" width=\"200\" height=\"100\"><insets right=\"10\" top=\"4\"/>"
         "<box_widget id=\"a\" width=\"50\" height=\"10\"/><box_widget id=\"b\" width=\"70\" height=\"20\"/></w>",
         {{"a", {140, 4, 50, 10}}, {"b", {120, 14, 70, 20}}}},
        {"vertical, align center",
         "<w orient=\"vertical\" align=\"center\" width=\"200\" height=\"100\">"
         "<box_widget id=\"a\" width=\"50\" height=\"10\"/></w>",
         {{"a", {75, 0, 50, 10}}}},
        {"a width below the content keeps the content", "<w><content_widget id=\"a\" width=\"100\"/></w>",
         {{"a", {0, 0, 150, 30}}}},
        {"abs_pos takes no room",
         "<w width=\"100\" height=\"20\" align=\"start\"><box_widget id=\"abs\" abs_pos=\"true\" width=\"50\" height=\"5\"/>"
         "<box_widget id=\"a\" width=\"10\" height=\"10\"/></w>",
         {{"a", {0, 0, 10, 10}}}},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so nothing measured for one case can carry over into the next.
        CWidgetRef root = Laid(c.xml);
        for (const auto& [name, rect] : c.expected) EXPECT_EQ(RectOf(*root, name), rect) << c.what << ": " << name;
    }
}

TEST(LayoutBox, MeasureKeepsEveryFlexibleChildAtItsSize) {
    // max(40 x 3 / 1, 100 x 3 / 2) = 150, plus the fixed 30 and the insets 5 + 5.
    CWidgetRef root = Laid(
        "<w align=\"start\"><insets left=\"5\" right=\"5\"/><box_widget id=\"f1\" flex=\"1\" width=\"40\" height=\"1\"/>"
        "<box_widget id=\"f2\" flex=\"2\" width=\"100\" height=\"1\"/><box_widget id=\"fixed\" width=\"30\" height=\"1\"/></w>");
    // The root has no width key, so its size comes from measuring: 150 for the flexible pair, 30
    // fixed and 10 of insets.
    EXPECT_EQ(root->GetSize().width, 190.0f);
    // The 150 is split into three shares of 50. f1 grows from 40 to 50, while f2 gets two shares,
    // just the 100 it asked for; a smaller total would have squeezed f2.
    EXPECT_EQ(RectOf(*root, "f1").w, 50.0f);
    EXPECT_EQ(RectOf(*root, "f2").w, 100.0f);
    // The box keeps the measured size by itself, apart from the widget's. The height is that of
    // the tallest child, 1, as the insets here are horizontal.
    CWidgetSize desired = root->GetLayoutBox()->GetDesiredSize();
    EXPECT_EQ(desired.width, 190.0f);
    EXPECT_EQ(desired.height, 1.0f);
}

TEST(LayoutBox, KeysAndTheirFailures) {
    CWidgetRef w(new CWidget("w"));
    w->Load(LayoutElement("<w orient=\"vertical\" align=\"end\" pack=\"center\" flex=\"3\" abs_pos=\"true\">"
                    "<insets left=\"1\" top=\"2\" right=\"3\" bottom=\"4\"/></w>"),
            CSettingsGroupPtr());
    std::shared_ptr<CLayoutBox> box = w->GetLayoutBox();
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->IsHorizontal());
    EXPECT_EQ(box->GetAlign(), static_cast<std::uint32_t>(CLayoutBox::ALIGN_END));
    EXPECT_EQ(box->GetPack(), static_cast<std::uint32_t>(CLayoutBox::PACK_CENTER));
    EXPECT_EQ(box->GetFlex(), 3u);
    EXPECT_TRUE(box->IsAbsolute());
    // Insets are read from the widget and not from the box, which matters for the second load
    // below. The list order is left, right, top, bottom, hence 1, 3, 2, 4 for keys written as
    // left, top, right, bottom.
    const CInsets& in = w->GetInsets();
    EXPECT_EQ((std::vector<float>{in.left, in.right, in.top, in.bottom}), (std::vector<float>{1, 3, 2, 4}));

    // A second load keeps what it does not understand.
    LogCapture log;
    w->Load(LayoutElement("<w orient=\"diagonal\" align=\"Stretch\" pack=\"middle\" flex=\"two\" width=\"wide\" abs_pos=\"yes\">"
                    "<insets left=\"x\" top=\"7\"/></w>"),
            CSettingsGroupPtr());
    // The box must be fetched again: the shared pointer from the first load keeps the old box
    // alive, and reading through it would show the first load's values.
    box = w->GetLayoutBox();
    // A new box, but the values are those of a fresh one where the keys were not read.
    EXPECT_TRUE(box->IsHorizontal());
    EXPECT_EQ(box->GetAlign(), 0u);
    EXPECT_EQ(box->GetPack(), 0u);
    EXPECT_EQ(box->GetFlex(), 0u);
    EXPECT_FALSE(box->IsAbsolute());
    // The three keys that need a number are counted. The unreadable orient, align, pack and
    // abs_pos texts add no line of this kind.
    EXPECT_EQ(log.count("[gui][3]: GUI key '"), 3u);  // flex, width, insets left
    // The widget outlives the reload, so an unreadable left keeps the 1 of the first load, whereas
    // the absent right below goes from 3 back to 0.
    EXPECT_EQ(w->GetInsets().left, 1.0f);                // kept
    EXPECT_EQ(w->GetInsets().top, 7.0f);
    EXPECT_EQ(w->GetInsets().right, 0.0f);  // absent: 0

    LogCapture negative;
    CWidgetRef v(new CWidget("v"));
    v->Load(LayoutElement("<w flex=\"-2\"/>"), CSettingsGroupPtr());
    // The flex value is unsigned, so -2 has to be refused with a log line; converted as it is, it
    // would wrap to an enormous share.
    EXPECT_EQ(v->GetLayoutBox()->GetFlex(), 0u);
    EXPECT_EQ(negative.count("[gui][3]"), 1u);
}

// An anchor is a pair, the widget's own point and the parent's point, parted by a comma. Each
// point is a name or two fractions of the size. A single point, an unknown word or an empty text
// sets neither half.
TEST(LayoutBox, Anchors) {
    struct Case {
        const char* anchor;
        bool self, parent;
    } parse[] = {{"center", false, false},
                 {"right-bottom,right-bottom", true, true},
                 {"0.5 0.5, 0.5 1", true, true},
                 {"left-top,center", true, true},
                 {"nonsense", false, false},
                 {"", false, false}};
    for (const Case& c : parse) {
        CWidgetRef w(new CWidget("w"));
        w->Load(LayoutElement(std::string("<w anchor=\"") + c.anchor + "\"/>"), CSettingsGroupPtr());
        // Both halves are checked, since a half-read pair would leave one anchor without its
        // partner.
        EXPECT_EQ(w->GetLayoutBox()->GetSelfAnchor().has_value(), c.self) << c.anchor;
        EXPECT_EQ(w->GetLayoutBox()->GetParentAnchor().has_value(), c.parent) << c.anchor;
    }

    CWidgetRef root = Laid(
        "<w width=\"200\" height=\"100\">"
        "<box_widget id=\"corner\" abs_pos=\"true\" anchor=\"right-bottom,right-bottom\" x=\"-5\" y=\"-5\" width=\"20\" height=\"10\"/>"
        "<box_widget id=\"bottom\" abs_pos=\"true\" anchor=\"0.5 0.5, 0.5 1\" width=\"20\" height=\"10\"/>"
        "<box_widget id=\"flow\" width=\"30\" height=\"30\"/></w>");
    // Placed when their own layout is arranged, or by the parent with include-absolute.
    root->FindChild("corner", false)->SetPosXY(0, 0);
    root->UpdateLayoutEx(true);
    // The parent's point is (200, 100). Taking off the box's full 20 x 10, as its own point is
    // right-bottom too, gives (180, 90), and the x and y keys of -5 move it to (175, 85).
    EXPECT_EQ(RectOf(*root, "corner"), (Rect{175, 85, 20, 10}));
    // The box's centre (10, 5) goes on the middle of the parent's bottom edge (100, 100), which
    // gives (90, 95). The box therefore hangs 5 units below the parent and is not clipped or
    // pushed back.
    EXPECT_EQ(RectOf(*root, "bottom"), (Rect{90, 95, 20, 10}));
    // The flow child starts at 0 as if the absolute boxes were not there. Its height key of 30
    // gives way to the stretch across the parent's 100.
    EXPECT_EQ(RectOf(*root, "flow"), (Rect{0, 0, 30, 100}));

    CWidgetRef corner = root->FindChild("corner", false);
    corner->SetPosXY(0, 0);
    // The result is (175, 85) again although the position was just set to 0, so the offset comes
    // from the loaded x and y keys and not from the current position.
    corner->ArrangeLayout();
    EXPECT_EQ(RectOf(*root, "corner"), (Rect{175, 85, 20, 10}));
    // Without include-absolute the parent leaves it alone.
    corner->SetPosXY(1, 1);
    root->ArrangeLayout(false);
    // Setting a position by hand thus lasts until the next arrange that includes absolute boxes.
    EXPECT_EQ(corner->GetPos(), CPoint2f(1, 1));
}

TEST(LayoutBox, LayoutOnlyBoxesAndUnknownElements) {
    CWidgetRef root = Laid(
        "<w orient=\"vertical\" align=\"start\"><hbox><box_widget id=\"a\" width=\"30\" height=\"10\"/>"
        "<box_widget id=\"b\" width=\"40\" height=\"10\"/></hbox>"
        "<mystery><box_widget id=\"lost\"/></mystery><spacer height=\"7\"/>"
        "<box_widget id=\"c\" width=\"5\" height=\"5\"/></w>");
    // Children of the enclosing widget, side by side; the spacer takes 7 units.
    EXPECT_EQ(RectOf(*root, "a"), (Rect{0, 0, 30, 10}));
    EXPECT_EQ(RectOf(*root, "b"), (Rect{30, 0, 40, 10}));
    // 10 for the row plus 7 for the spacer gives 17; the unknown element adds no height.
    EXPECT_EQ(RectOf(*root, "c"), (Rect{0, 17, 5, 5}));
    // The widget tree skips the hbox, so a's parent is the root, while in the layout tree its box
    // hangs below the hbox.
    EXPECT_EQ(root->FindChild("a", false)->GetParent(), root.Get());
    // An unknown element is dropped together with what it contains, even children of a known type.
    EXPECT_FALSE(root->FindChild("lost", true));
    // The widgets are a, b and c; an hbox or a spacer makes a box but no widget.
    EXPECT_EQ(root->GetChildren().size(), 3u);
    ASSERT_EQ(root->GetLayoutBox()->GetChildren().size(), 3u);  // hbox, spacer, c
    EXPECT_EQ(root->GetLayoutBox()->GetChildren()[0]->GetChildren().size(), 2u);

    // A removed child's box leaves the nested box at the next update.
    EXPECT_TRUE(root->RemoveChild(root->FindChild("a", false)));
    // Removing the widget does not by itself take its box out of the hbox, so the tree is updated
    // before the boxes are counted.
    root->UpdateTree();
    ASSERT_EQ(root->GetLayoutBox()->GetChildren()[0]->GetChildren().size(), 1u);
    root->UpdateLayout();
    // b moves from 30 to 0, so no gap is left where a was.
    EXPECT_EQ(RectOf(*root, "b"), (Rect{0, 0, 40, 10}));
}

TEST(LayoutBox, SubtreeCopies) {
    CWidgetRef source(new CWidget("source"));
    source->Load(LayoutElement("<w orient=\"vertical\"><probe_widget id=\"p1\"/>"
                         "<hbox><probe_widget id=\"p2\"><probe_widget id=\"inner\"/></probe_widget><nocopy_widget id=\"nc\"/></hbox>"
                         "<probe_widget id=\"p3\"/></w>"),
                 CSettingsGroupPtr());
    std::vector<std::string> order;
    for (const CWidgetRef& c : source->GetChildren()) order.push_back(c->GetName().Str());
    // The child list runs against the order of the elements, last one first. The child inner is
    // missing because it belongs to p2.
    ASSERT_EQ(order, (std::vector<std::string>{"p3", "nc", "p2", "p1"}));

    CWidgetRef owner(static_cast<CWidget*>(source->Clone()));
    CWidgetRef extra(new CWidget("extra"));
    // A child the owner already has when the copy is made, to show that copying replaces the
    // owner's children and does not add to them.
    owner->AddChild(extra);
    LogCapture log;
    std::shared_ptr<CLayoutBox> box = source->GetLayoutBox()->Clone(owner.Get(), owner.Get());
    ASSERT_TRUE(box);
    EXPECT_EQ(owner->GetLayoutBox(), box);
    EXPECT_EQ(log.count("cannot be copied"), 1u);

    std::vector<std::string> copied;
    for (const CWidgetRef& c : owner->GetChildren()) {
        copied.push_back(c->GetName().Str());
        // The handle from FindChild dies at the end of this statement; the raw pointer stays good
        // because the source tree still holds the child.
        CBaseWidget* src = source->FindChild(c->GetName(), false).Get();
        EXPECT_EQ(c->GetCloneSource(), src);
        // The cast holds because nc, the one child of another type, was left out of the copy, so
        // what remains here are probes.
        EXPECT_EQ(static_cast<CopyProbe*>(c.Get())->loadedFrom, src);
        EXPECT_EQ(c->GetParent(), owner.Get());
        EXPECT_NE(c.Get(), src);
    }
    EXPECT_EQ(copied, (std::vector<std::string>{"p3", "p2", "p1"}));
    EXPECT_EQ(extra->GetParent(), nullptr);
    // Just the test's own handle is left, so the owner has let go of its reference as well as
    // cleared the parent.
    EXPECT_EQ(extra->GetRefCount(), 1u);
    // The nested child came along inside its own copied parent.
    CWidgetRef p2 = owner->FindChild("p2", false);
    ASSERT_EQ(p2->GetChildren().size(), 1u);
    EXPECT_EQ(p2->GetChildren()[0]->GetCloneSource(), source->FindChild("inner", true).Get());
    // The layout tree mirrors the source: p1, the hbox holding p2, p3.
    ASSERT_EQ(box->GetChildren().size(), 3u);
    EXPECT_EQ(box->GetChildren()[0]->GetWidget(), owner->FindChild("p1", false).Get());
    // A layout-only box has no widget in the copy either.
    EXPECT_EQ(box->GetChildren()[1]->GetWidget(), nullptr);
    // The source hbox has two boxes, but nc got no copy, and no empty box stays in its place.
    EXPECT_EQ(box->GetChildren()[1]->GetChildren().size(), 1u);
    EXPECT_FALSE(box->IsHorizontal());

    // With null or a widget other than the owner as second argument there is no copy and the
    // result is empty.
    EXPECT_FALSE(source->GetLayoutBox()->Clone(owner.Get(), nullptr));
    EXPECT_FALSE(source->GetLayoutBox()->Clone(owner.Get(), extra.Get()));
}

TEST(LayoutBox, ATemplateDocumentLaysOutItsWidgets) {
    static Types types;
    // The resource manager comes before the GUI factory and goes after it at the end of the test.
    mwk::res::CResourceManager::CreateInstance();
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::CreateInstance();
    RegisterWidgetTypes();
    const std::string gui =
        "<?xml version=\"1.0\"?>\n<GUI><window id=\"main\" width=\"200\" height=\"100\" orient=\"vertical\">"
        "<insets left=\"10\" top=\"5\"/><hbox><box_widget id=\"a\" width=\"30\" height=\"20\"/>"
        "<box_widget id=\"b\" flex=\"1\" height=\"20\"/></hbox><box_widget id=\"c\" height=\"15\"/></window></GUI>";
    const std::string templates = "<?xml version=\"1.0\"?>\n<GUITemplates/>";
    auto* data = new mwk::res::CAssetData();
    // Two documents make up the asset: block 0 holds the windows, block 1 the templates, here an
    // empty set.
    data->count = 2;
    const std::string* texts[] = {&gui, &templates};
    for (int i = 0; i < 2; ++i) {
        // Each block needs its own new[] buffer, as kHeapArray says; the strings keep their own
        // memory. The size travels with the block, so no terminator is copied.
        auto* copy = new unsigned char[texts[i]->size()];
        std::memcpy(copy, texts[i]->data(), texts[i]->size());
        data->blocks[i] = {copy, static_cast<std::uint32_t>(texts[i]->size()), mwk::core::CFileData::kHeapArray};
    }
    ASSERT_EQ(factory->OnNewResource(
                  factory->CreateAssetDesc(CFixedString88("screens"), CFixedString88("hd"), CFixedString88("Gui")), data),
              mwk::res::kResultOk);

    mwk::misc::CRefHandle<CWindow> window(new CWindow());
    ASSERT_TRUE(window->LoadTemplate(CFixedString88("main")));
    window->UpdateLayout();
    EXPECT_EQ(window->GetSize(), (CWidgetSize{200, 100}));
    EXPECT_EQ(RectOf(*window, "a"), (Rect{10, 5, 30, 20}));
    // The window's inner width is 200 less the left inset, 190. After a's 30, b gets the remaining
    // 160 and starts at 10 + 30 = 40.
    EXPECT_EQ(RectOf(*window, "b"), (Rect{40, 5, 160, 20}));
    // c has no width key and is stretched to the inner 190; it starts below the row, at 5 + 20 =
    // 25.
    EXPECT_EQ(RectOf(*window, "c"), (Rect{10, 25, 190, 15}));

    mwk::res::CGuiFactory::DestroyInstance();
    // The window maker is static and can be set with the factory instance gone, so it is cleared
    // separately and does not stay behind for later tests.
    mwk::res::CGuiFactory::SetWindowMaker(nullptr);
    mwk::res::CResourceManager::DestroyInstance();
}
