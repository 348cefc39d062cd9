// The widget tree: child order by layer, the per-frame update, removal, flags, sizes,
// anchors, coordinates and hit tests, copies.
#include "engine/gui/widget.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

using namespace mwk::gui;
using gui_test::CProbeWidget;
using gui_test::Probe;
using gui_test::ProbeLog;
using gui_test::ProbeRef;
using mwk::misc::CMatrix3x3;

namespace {

// Reads the layers in list order, where the first child is the topmost.
std::vector<std::int32_t> Layers(const CBaseWidget& w) {
    std::vector<std::int32_t> out;
    for (const CWidgetRef& c : w.GetChildren()) out.push_back(c->GetLayer());
    return out;
}

// Walks with the child iterator instead of GetChildren(), so the tests that compare names cover
// the iterator as well.
std::vector<std::string> Names(const CBaseWidget& w) {
    std::vector<std::string> out;
    for (auto it = w.ChildrenBegin(); it.IsValid(); ++it) out.push_back((*it)->GetName().Str());
    return out;
}

CWidgetRef W(std::string_view name, std::int32_t layer = 0, std::uint32_t mask = 0) {
    return CWidgetRef(new CWidget(name, layer, mask));
}

// Logs its calls under its name. A clone writes to the same log, which must outlive both, and adds
// an apostrophe to the name so that its lines can be told from those of the source.
class CountingEffect : public CEffect {
public:
    explicit CountingEffect(std::vector<std::string>* log, std::string name) : m_Log(log), m_Name(std::move(name)) {}
    void Attach(CBaseWidget* w) override { m_Log->push_back(m_Name + ":Attach(" + w->GetName().Str() + ")"); }
    void Update(CBaseWidget*) override { m_Log->push_back(m_Name + ":Update"); }
    CEffect* Clone() const override { return new CountingEffect(m_Log, m_Name + "'"); }
    void OnCloned(CEffect* source) override {
        // The cast holds because the source is the effect whose Clone made this object, and that
        // is a CountingEffect.
        m_Log->push_back(m_Name + ":ClonedFrom(" + static_cast<CountingEffect*>(source)->m_Name + ")");
    }

private:
    std::vector<std::string>* m_Log;
    std::string m_Name;
};

}  // namespace

TEST(WidgetTree, ChildOrderByLayer) {
    // Layer 0 asks for a place on top: the new child takes the highest ordinary layer, or 1 when
    // there is none. Layer -1 stays in front of the others, even of 0x7FFFFFFF. An explicit layer
    // is sorted in, highest first.
    struct Case {
        const char* what;
        std::vector<std::int32_t> existing;
        std::int32_t added;
        std::vector<std::int32_t> layers;  // after adding, first = topmost
        std::size_t at;                    // where the new child went
    } cases[] = {
        {"no children: layer 0 gets 1", {}, 0, {1}, 0},
        {"all -1: layer 0 gets 1", {-1, -1}, 0, {-1, -1, 1}, 2},
        {"[5, 3]: layer 0 takes 5 and goes above the old 5", {5, 3}, 0, {5, 5, 3}, 0},
        {"-1 stays first against 0x7FFFFFFF", {0x7FFFFFFF}, -1, {-1, 0x7FFFFFFF}, 0},
        {"0x7FFFFFFF goes below -1", {-1}, 0x7FFFFFFF, {-1, 0x7FFFFFFF}, 1},
        {"a middle layer", {9, 2}, 4, {9, 4, 2}, 1},
    };
    for (const Case& c : cases) {
        CWidgetRef parent = W("p");
        // None of the existing layers is 0, so the children set up here keep the numbers given and
        // only the added one can go through the layer 0 rule.
        for (std::size_t i = 0; i < c.existing.size(); ++i) parent->AddChild(W("old" + std::to_string(i), c.existing[i]));
        CWidgetRef added = W("new", c.added);
        parent->AddChild(added);
        EXPECT_EQ(Layers(*parent), c.layers) << c.what;
        // The layers alone cannot tell the new child from an old one of equal layer, as in {5, 5,
        // 3}, so its position is checked as well.
        EXPECT_EQ(parent->GetChildren()[c.at], added) << c.what;
        EXPECT_EQ(added->GetParent(), parent.Get()) << c.what;
    }
}

TEST(WidgetTree, AddingTwiceOrNullChangesNothingAndSetLayerSortsStablyAtTheNextUpdate) {
    CWidgetRef p = W("p");
    CWidgetRef a = W("a", 2), b = W("b", 2), c = W("c", 2);
    p->AddChild(a);
    p->AddChild(b);
    p->AddChild(c);
    // b is already a child, so adding it again neither moves it to the top nor lists it twice.
    p->AddChild(b);
    p->AddChild(CWidgetRef());
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"c", "b", "a"}));

    // SetLayer changes the number only; the list is sorted at the next update. With a at -1, b at
    // 2 and c at 1 the order then becomes a, b, c.
    c->SetLayer(1);
    a->SetLayer(-1);
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"c", "b", "a"}));  // not yet
    p->UpdateTree();
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"a", "b", "c"}));
    // Equal layers keep their order.
    a->SetLayer(2);
    c->SetLayer(2);
    // All three are back at layer 2. A stable sort keeps a, b, c and does not return to the order
    // of adding, which was c, b, a.
    p->UpdateTree();
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(WidgetTree, InsertChildBeforeTakesTheLayerAndLeavesTheParentPointer) {
    CWidgetRef p = W("p");
    CWidgetRef a = W("a", 7), b = W("b", 3), x = W("x", 1);
    p->AddChild(a);
    p->AddChild(b);
    // x lands directly in front of b and takes its layer 3 in place of its own 1, so a later sort
    // by layer has no reason to move it away.
    p->InsertChildBefore(x, b);
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"a", "x", "b"}));
    EXPECT_EQ(x->GetLayer(), 3);
    // Unlike AddChild, this call does not set the parent, so x cannot pass events or focus
    // requests up to p.
    EXPECT_EQ(x->GetParent(), nullptr);
    p->InsertChildBefore(x, a);  // moves it
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"x", "a", "b"}));
    // Inserting a widget before itself must leave the list as it is, not take the widget out first
    // and lose the place.
    p->InsertChildBefore(x, x);
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"x", "a", "b"}));
}

TEST(WidgetTree, UpdateOrder) {
    ProbeLog log;
    ProbeRef root = Probe("root", &log);
    ProbeRef a = Probe("a", &log), b = Probe("b", &log), gone = Probe("gone", &log);
    // All three have layer 0, so each one goes above those before it: gone, a, b from the top.
    root->AddChild(CWidgetRef(b));
    root->AddChild(CWidgetRef(a));  // above b
    root->AddChild(CWidgetRef(gone));
    ProbeRef deep = Probe("deep", &log);
    a->AddChild(CWidgetRef(deep));
    a->AddFlags(WF_HIDDEN);
    b->AddFlags(WF_DISABLED);

    std::vector<std::string> effects;
    mwk::misc::CRefHandle<CountingEffect> e1(new CountingEffect(&effects, "e1"));
    mwk::misc::CRefHandle<CountingEffect> e2(new CountingEffect(&effects, "e2"));
    root->AddEffect(CEffectRef(e1));
    root->AddEffect(CEffectRef(e2));
    // A finished effect is dropped by the next update without a call to its Update, so "e1:Update"
    // is missing from the log below.
    e1->m_Finished = 1;
    // Effects update before the children: the first child logs after them.
    a->action = [&](const std::string& line) {
        if (line == "a:Update") effects.push_back("(children)");
    };

    // RemoveChild marks the child, which reports an actual size of 0 from then on but stays in the
    // list until the update.
    EXPECT_TRUE(root->RemoveChild(CWidgetRef(gone)));
    EXPECT_EQ(gone->GetActualSize().width, 0.0f);
    log.clear();
    // A widget updates its children before itself, which is why deep comes before a and root comes
    // last. Hiding does not stop updates, but disabling does.
    root->UpdateTree();
    // Marked child gone first; hidden a and its child updated; disabled b skipped; own last.
    EXPECT_EQ(log.events, (std::vector<std::string>{"deep:Update", "a:Update", "root:Update"}));
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(gone->GetParent(), nullptr);
    EXPECT_EQ(root->GetEffects().size(), 1u);
    EXPECT_EQ(e1->GetRefCount(), 1u);  // only the test's handle
    EXPECT_EQ(effects, (std::vector<std::string>{"e1:Attach(root)", "e2:Attach(root)", "e2:Update", "(children)"}));
}

TEST(WidgetTree, RemovalIsTwoStepAndOnlyForOwnChildren) {
    CWidgetRef p = W("p"), other = W("other");
    CWidgetRef c = W("c");
    p->AddChild(c);
    c->SetSize(30, 20);
    // A widget that is not the parent refuses the removal and leaves the child's flags untouched.
    EXPECT_FALSE(other->RemoveChild(c));
    EXPECT_EQ(c->GetFlags(), 0u);
    EXPECT_TRUE(p->RemoveChildByPointer(c.Get()));
    EXPECT_EQ(p->GetChildren().size(), 1u);  // still there until the update
    EXPECT_EQ(c->GetActualSize().width, 0.0f);
    // The stored size survives the mark and only the actual size reads 0. A child that is added
    // back can therefore show its old size again.
    EXPECT_EQ(c->GetSize().width, 30.0f);
    EXPECT_EQ(c->GetInsets().left, 0.0f);
    p->UpdateTree();
    EXPECT_TRUE(p->GetChildren().empty());
    EXPECT_EQ(c->GetRefCount(), 1u);
}

// A list rebuilt in one frame takes cells out and puts some back before the update runs: those
// stay in the tree, in their place, with their size, and the others leave.
TEST(WidgetTree, AChildAddedBackBeforeItsRemovalRanStays) {
    CWidgetRef p = W("p");
    CWidgetRef a = W("a"), b = W("b"), c = W("c");
    for (const CWidgetRef& w : {a, b, c}) {
        p->AddChild(w);
        w->SetSize(30, 20);
    }
    for (const CWidgetRef& w : {a, b, c}) ASSERT_TRUE(p->RemoveChild(w));
    // Adding a marked child again clears the mark. It is not inserted anew, so its place in the
    // list is kept.
    p->AddChild(b);
    p->AddChild(a);
    EXPECT_EQ(a->GetFlags() & WF_REMOVE, 0u);
    EXPECT_EQ(a->GetActualSize().width, 30.0f);
    EXPECT_EQ(c->GetActualSize().width, 0.0f) << "still marked";
    p->UpdateTree();
    // Before the removal the order was c, b, a. Inserting again would have put a above b, as a was
    // added last; b before a shows that the old places were kept.
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(a->GetParent(), p.Get());
    EXPECT_EQ(b->GetParent(), p.Get());
    EXPECT_EQ(c->GetParent(), nullptr);
    p->UpdateTree();
    EXPECT_EQ(Names(*p), (std::vector<std::string>{"b", "a"})) << "and stay at the next update";
}

TEST(WidgetTree, HandlersMayDropTheirOwnWidgetDuringUpdate) {
    ProbeLog log;
    ProbeRef root = Probe("root", &log);
    {
        // The inner scope drops the test's own handles, so during the update the child lists hold
        // the lasting references to child and grand.
        ProbeRef child = Probe("child", &log);
        ProbeRef grand = Probe("grand", &log);
        child->AddChild(CWidgetRef(grand));
        root->AddChild(CWidgetRef(child));
        // The grandchild's update empties the root: the child and itself lose their last
        // reference in the list while they run.
        grand->action = [&](const std::string& line) {
            if (line == "grand:Update") root->RemoveAllChildren();
        };
    }
    root->UpdateTree();
    // The child still logs its own update after the root was emptied, so the update must hold a
    // reference to each widget while it runs.
    EXPECT_EQ(log.events, (std::vector<std::string>{"grand:Update", "child:Update", "root:Update"}));
    EXPECT_TRUE(root->GetChildren().empty());
}

TEST(WidgetTree, SetFlagsCallsTheHandlersBeforeStoring) {
    ProbeLog log;
    ProbeRef w = Probe("w", &log);
    // A handler runs only for a bit that changes, and it still sees the old flags. The first call
    // logs 0 twice. The second clears only the hidden bit and logs 3, the hidden and disabled bits
    // together.
    w->SetFlags(WF_HIDDEN | WF_DISABLED);
    w->SetFlags(WF_DISABLED | WF_CLIP);
    w->AddFlags(WF_CLIP);
    EXPECT_EQ(log.events, (std::vector<std::string>{"w:Hidden(1,flags=0)", "w:Disabled(1,flags=0)",
                                                    "w:Hidden(0,flags=3)"}));
    EXPECT_EQ(w->GetFlags(), static_cast<std::uint32_t>(WF_DISABLED | WF_CLIP));
}

TEST(WidgetTree, SizeChangesReachTheChildrenWithTheOldSize) {
    ProbeLog log;
    ProbeRef p = Probe("p", &log);
    ProbeRef a = Probe("a", &log), b = Probe("b", &log);
    p->AddChild(CWidgetRef(a));
    p->AddChild(CWidgetRef(b));
    p->SetSize(100, 50);
    log.clear();
    // Setting the same size again is no change, so the children are not called.
    p->SetSize(100, 50);
    EXPECT_TRUE(log.events.empty());
    p->SetSize(200, 80);
    // The children get the size before the change, from the topmost down. Anchors need the old
    // size to work out the margins, and the new one can be read from the parent.
    EXPECT_EQ(log.events, (std::vector<std::string>{"b:ParentResized(100,50)", "a:ParentResized(100,50)"}));
}

TEST(WidgetTree, AnchorsFollowTheParent) {
    // The child starts at (10, 5) with size 30 x 20. In a 100 x 50 parent its right margin is 100
    // - 10 - 30 = 60 and its bottom margin 25. At 200 x 100 the right anchor gives x = 200 - 60 -
    // 30 = 110, and all four anchors give 200 - 10 - 60 = 130 by 100 - 5 - 25 = 70.
    struct Case {
        std::uint32_t anchors;
        float oldW, oldH;
        float x, y, w, h;  // expected after the parent goes from old to 200 x 100
    } cases[] = {
        {ANCHOR_LEFT | ANCHOR_TOP, 100, 50, 10, 5, 30, 20},
        {ANCHOR_RIGHT | ANCHOR_TOP, 100, 50, 110, 5, 30, 20},  // right margin 60 kept
        {ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM, 100, 50, 10, 5, 130, 70},
        {0, 100, 50, 20, 10, 60, 40},  // proportional
        {0, 0, 50, 10, 10, 30, 40},    // no previous width: that axis stays
    };
    for (const Case& c : cases) {
        CWidgetRef p = W("p");
        CWidgetRef w = W("w");
        p->AddChild(w);
        w->SetPosXY(10, 5);
        w->SetSize(30, 20);
        w->SetAnchors(c.anchors);
        p->SetSize(200, 100);  // the size before was 0 x 0; reset the child
        w->SetPosXY(10, 5);
        w->SetSize(30, 20);
        // Called directly with the old size of the case, so the result depends on that and on the
        // parent's present size, not on the resize above.
        w->OnParentResized(c.oldW, c.oldH);
        EXPECT_EQ(w->GetPos().X, c.x) << c.anchors << " old " << c.oldW;
        EXPECT_EQ(w->GetPos().Y, c.y) << c.anchors << " old " << c.oldW;
        EXPECT_EQ(w->GetSize().width, c.w) << c.anchors << " old " << c.oldW;
        EXPECT_EQ(w->GetSize().height, c.h) << c.anchors << " old " << c.oldW;
    }
    CWidgetRef lone = W("lone");
    lone->SetAnchors(0);
    lone->SetSize(30, 20);
    // Without a parent there is no new size to compare with, so nothing moves or scales.
    lone->OnParentResized(10, 10);
    EXPECT_EQ(lone->GetSize().width, 30.0f);
}

TEST(WidgetTree, HitTestAndParentToLocal) {
    CWidgetRef w = W("w");
    w->SetSize(40, 30);
    // The left and top edges belong to the widget, the right and bottom ones do not: a width of 40
    // covers 0 to 39.
    EXPECT_TRUE(w->HitTest({0, 0}));
    EXPECT_TRUE(w->HitTest({39, 29}));
    EXPECT_FALSE(w->HitTest({40, 10}));
    EXPECT_FALSE(w->HitTest({10, 30}));
    EXPECT_FALSE(w->HitTest({-1, 0}));
    w->SetSize(40.9f, 30);
    EXPECT_FALSE(w->HitTest({40, 10}));  // the width is truncated

    w->SetPosXY(10.5f, -2.5f);
    CPoint2i out;
    EXPECT_TRUE(w->ParentToLocal(out, {12, 0}));
    EXPECT_EQ(out.x, 2);  // 1.5 rounds away from zero
    EXPECT_EQ(out.y, 3);  // 2.5 too
    EXPECT_TRUE(w->ParentToLocal(out, {9, -5}));
    EXPECT_EQ(out.x, -2);  // -1.5
    EXPECT_EQ(out.y, -3);  // -2.5

    w->SetPosXY(100, 0);
    w->SetTransform(CMatrix3x3::MakeScale(2, 4));
    // The position is taken off first and the scale undone after: (120 - 100) / 2 = 10 and 40 / 4
    // = 10.
    EXPECT_TRUE(w->ParentToLocal(out, {120, 40}));
    EXPECT_EQ(out.x, 10);
    EXPECT_EQ(out.y, 10);

    w->SetTransform(CMatrix3x3::MakeScale(0, 1));
    for (CPoint2i p : {CPoint2i{100, 0}, CPoint2i{101, 1}, CPoint2i{0, 0}}) {
        EXPECT_FALSE(w->ParentToLocal(out, p));
        // A scale of 0 cannot be inverted, so the call fails. It must still write a point outside
        // the widget: the (10, 10) left from the last call would pass the hit test.
        EXPECT_FALSE(w->HitTest(out));
    }

    {
        mwk::misc::CPoint2f corners[4];
        w->SetTransform(CMatrix3x3());
        w->SetPosXY(5, 6);
        w->GetTransformedCorners(corners);
        // Corner 2 is the bottom right one: 5 + 40.9 and 6 + 30. Corners keep the fraction that
        // the hit test cuts off.
        EXPECT_EQ(corners[2], mwk::misc::CPoint2f(45.9f, 36));
    }
}

TEST(WidgetTree, CopiesHaveNoChildrenParentOrFocusAndOwnTheirEffects) {
    std::vector<std::string> log;
    CWidgetRef p = W("p");
    CWidgetRef w = W("w", 4, IM_TAP);
    p->AddChild(w);
    w->AddChild(W("child"));
    w->SetPosXY(3, 4);
    w->SetSize(10, 20);
    w->SetAnchors(15);
    w->AddFlags(WF_CLIP);
    // The source gets the focus so that the checks below can show that a copy does not take it
    // over.
    w->OnFocus(true);
    w->AddEffect(CEffectRef(new CountingEffect(&log, "e")));
    w->AddEffect(CEffectRef(new CEffect()));  // cannot be copied
    log.clear();

    // The new handle holds the only reference, so Clone hands over an object that nobody else has
    // counted.
    CWidgetRef copy(static_cast<CWidget*>(w->Clone()));
    EXPECT_EQ(copy->GetRefCount(), 1u);
    EXPECT_EQ(copy->GetName().Str(), "w");
    EXPECT_TRUE(copy->GetChildren().empty());
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_FALSE(copy->IsFocused());
    EXPECT_TRUE(w->IsFocused());
    EXPECT_EQ(copy->GetLayer(), 4);
    EXPECT_EQ(copy->GetInputMask(), static_cast<std::uint32_t>(IM_TAP));
    EXPECT_EQ(copy->GetAnchors(), 15u);
    EXPECT_EQ(copy->GetFlags(), static_cast<std::uint32_t>(WF_CLIP));
    EXPECT_EQ(copy->GetPos(), mwk::misc::CPoint2f(3, 4));
    EXPECT_EQ(copy->GetSize().height, 20.0f);
    ASSERT_EQ(copy->GetEffects().size(), 1u);
    EXPECT_NE(copy->GetEffects()[0], w->GetEffects()[0]);
    // The cloned effect first hears of its source and is then attached to the copy. The "w" is the
    // copy's name, which equals the original's.
    EXPECT_EQ(log, (std::vector<std::string>{"e':ClonedFrom(e)", "e':Attach(w)"}));
}

TEST(WidgetTree, GenericWidgetWithoutParentAndClimbingEvents) {
    // Overrides both calls that climb the tree, so it stands for a root that handles them where a
    // plain widget passes them on.
    struct Catcher : CWidget {
        int events = 0;
        CBaseWidget* focus = nullptr;
        int OnEvent(const char*, CBaseWidget*) override { return ++events; }
        void RequestFocus(CBaseWidget* w) override { focus = w; }
    };
    CWidgetRef lone = W("lone");
    lone->SetPosXY(7, 8);
    // With no parent left to ask, the event counts as not handled and gives 0, and the focus
    // request below ends without effect.
    EXPECT_EQ(lone->OnEvent("pressed", lone.Get()), 0);
    lone->RequestFocus(lone.Get());
    mwk::misc::CPoint2f abs;
    lone->GetAbsolutePos(abs, false);
    EXPECT_EQ(abs, mwk::misc::CPoint2f(7, 8));

    mwk::misc::CRefHandle<Catcher> top(new Catcher());
    top->SetPosXY(100, 200);
    CWidgetRef mid = W("mid");
    top->AddChild(mid);
    mid->AddChild(lone);
    // The 1 is the catcher's own counter, so the result of the handler comes back down through mid
    // to the caller.
    EXPECT_EQ(lone->OnEvent("pressed", lone.Get()), 1);
    lone->RequestFocus(lone.Get());
    EXPECT_EQ(top->focus, lone.Get());
    lone->GetAbsolutePos(abs, false);
    // The positions add up along the parents: 7 + 0 + 100 and 8 + 0 + 200.
    EXPECT_EQ(abs, mwk::misc::CPoint2f(107, 208));
}

TEST(WidgetTree, FindChildAndDependencies) {
    CWidgetRef p = W("p");
    CWidgetRef a = W("a"), b = W("b"), deep = W("deep");
    p->AddChild(a);
    p->AddChild(b);
    a->AddChild(deep);
    EXPECT_EQ(p->FindChild("a", false), a);
    // Without the recursive flag only direct children are searched, so the grandchild is not
    // found.
    EXPECT_FALSE(p->FindChild("deep", false));
    EXPECT_EQ(p->FindChild("deep", true), deep);
    EXPECT_EQ(p->FindChildWidget<CWidget>("deep", true), deep.Get());

    struct Failing : CWidget {
        mwk::res::ResultCode GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88&) override {
            return mwk::res::kResultFail;
        }
    };
    std::list<CFixedString88> ids;
    EXPECT_EQ(p->GetAssetDependencies(ids, CFixedString88("x")), mwk::res::kResultOk);
    deep->AddChild(CWidgetRef(new Failing()));
    // The failing widget sits three levels below p, and its result still reaches the top in place
    // of the success seen before it was added.
    EXPECT_EQ(p->GetAssetDependencies(ids, CFixedString88("x")), static_cast<mwk::res::ResultCode>(0x80000000));
}
