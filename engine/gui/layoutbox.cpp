/*
 * Builds, sizes, positions and copies a tree of layout boxes, some of which stand for a widget
 * while others only group boxes. Load creates the tree and hands new widgets to the nearest owner.
 * Measure grows boxes from the leaves up, SetSize and Distribute pass space back down, and Arrange
 * turns the settled sizes into positions, so it has to run after them. Where a box has a widget,
 * the widget holds the real size and insets, and m_Size and m_Insets are copies. Clone copies
 * boxes and widgets together, then rebuilds the new owner's child list in the source's order.
 */
#include "engine/gui/layoutbox.h"

#include "engine/core/log.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mwk::gui {

namespace {

using Key = core::CSettingsGroup::Key;

// Null means the key is absent, which lets callers tell that from an empty value. The pointer
// refers into the group, so it must not outlive it.
const std::string* FindValue(const core::CSettingsGroup& e, const char* key) {
    const core::CSettingsGroup::CKeyValue* kv = e.FindKeyValue(Key(key));
    return kv ? &kv->GetValue() : nullptr;
}

}  // namespace

CLayoutBox::CLayoutBox(CBaseWidget* widget) : m_Widget(widget) {}

// The reference is to m_Size, which the next GetSize or SetSize on this box overwrites. Callers
// that resize in between take a copy first.
const CWidgetSize& CLayoutBox::GetSize() {
    if (m_Widget) m_Size = m_Widget->GetActualSize();
    return m_Size;
}

const CInsets& CLayoutBox::GetInsets() {
    if (m_Widget) m_Insets = m_Widget->GetInsets();
    return m_Insets;
}

// ---- Loading ----

void CLayoutBox::Load(const core::CSettingsGroup& e, const core::CSettingsGroupPtr& templates, CBaseWidget* owner) {
    float w = 0.0f, h = 0.0f;
    ReadFloatKey(e, "width", w);
    ReadFloatKey(e, "height", h);
    // Loading can raise the minimum but not lower it: with a minimum of 50 by 20 already set,
    // "width" 30 and "height" 40 give 50 by 40.
    m_MinSize = CWidgetSize{std::max(m_MinSize.width, w), std::max(m_MinSize.height, h)};
    const CWidgetSize s = GetSize();
    const CWidgetSize grown{std::max(s.width, m_MinSize.width), std::max(s.height, m_MinSize.height)};
    // GetSize has just refreshed m_Size, so this compares against the current size and skips a
    // needless resize of the widget and its subtree.
    if (!(grown == m_Size)) SetSize(grown.width, grown.height);

    // A present key with a value other than "true" switches the flag off; an absent key leaves it
    // as it was.
    if (const std::string* v = FindValue(e, "abs_pos")) m_Absolute = *v == "true" ? 1 : 0;
    if (const std::string* v = FindValue(e, "orient")) {
        if (*v == "horizontal") m_Horizontal = 1;
        if (*v == "vertical") m_Horizontal = 0;
    }
    // The value is read as signed so that a negative number is seen and refused. Stored straight
    // into the unsigned m_Flex, -1 would become a huge share.
    std::int32_t flex = static_cast<std::int32_t>(m_Flex);
    if (ReadIntKey(e, "flex", flex)) {
        if (flex >= 0) {
            m_Flex = static_cast<std::uint32_t>(flex);
        } else {
            core::CLog::Instance()->LogMessage("gui", 3, "GUI key 'flex' has the value '%i', which is below 0; kept %u",
                                               flex, m_Flex);
        }
    }
    if (const std::string* v = FindValue(e, "align")) {
        // The index of a name is stored as the EAlign value, so the order here must follow the
        // enum: "center" is index 2, ALIGN_CENTER. An unknown word keeps the old setting. kPacks
        // below depends on EPack in the same way.
        static const char* const kAligns[] = {"stretch", "start", "center", "end"};
        for (std::uint32_t i = 0; i < 4; ++i)
            if (*v == kAligns[i]) m_Align = i;
    }
    if (const std::string* v = FindValue(e, "pack")) {
        static const char* const kPacks[] = {"start", "center", "end"};
        for (std::uint32_t i = 0; i < 3; ++i)
            if (*v == kPacks[i]) m_Pack = i;
    }

    core::CSettingsGroupPtr insets = e.FindNamedObject(Key("insets"));
    if (!insets) insets = e.FindChild(Key("insets"));
    if (insets) {
        // An absent key is 0; a value that is not a number keeps that inset.
        const CInsets previous = GetInsets();
        auto inset = [&](const char* key, float value) {
            if (!insets->HasValue(Key(key))) return 0.0f;
            ReadFloatKey(*insets, key, value);
            return value;
        };
        CInsets read;
        read.left = inset("left", previous.left);
        read.right = inset("right", previous.right);
        read.top = inset("top", previous.top);
        read.bottom = inset("bottom", previous.bottom);
        // Both copies are written because GetInsets overwrites m_Insets from the widget; setting
        // the box alone would be lost at the next read.
        m_Insets = read;
        if (m_Widget) m_Widget->m_Insets = read;
    }

    const std::string* anchor = FindValue(e, "anchor");
    // A missing key is passed on as empty text, which matches no form and so clears both anchors.
    ParseAnchor(anchor ? *anchor : std::string());

    for (const core::CSettingsGroupPtr& child : e.GetChildren()) {
        const core::CName name = child->GetName();
        if (name.EqualsText("vbox") || name.EqualsText("hbox") || name.EqualsText("spacer")) {
            // The new box has no widget but gets the same owner, so widgets declared inside it are
            // added to that owner while their boxes nest here.
            Ref box = std::make_shared<CLayoutBox>(nullptr);
            // Set before Load so that an "orient" key in the element can still override it. A
            // "spacer" starts out vertical, like a "vbox".
            box->m_Horizontal = name.EqualsText("hbox") ? 1 : 0;
            box->Load(*child, templates, owner);
            m_Children.push_back(box);
            continue;
        }
        const CFixedString88 type(name.View());
        CWidgetFactory* factory = CWidgetFactory::Instance();
        if (!owner || !factory->IsRegistered(type)) continue;
        CWidgetRef widget(factory->Create(type));
        if (!widget) continue;
        // The widget loads its own subtree before the owner adopts it. Its box is then listed here
        // in declaration order, which is the order Distribute and Arrange walk.
        widget->Load(child, templates);
        owner->AddChild(widget);
        if (widget->m_LayoutBox) m_Children.push_back(widget->m_LayoutBox);
    }
}

// Accepts two names joined by a comma without a space, such as "left-top,center", giving (0, 0)
// and (0.5, 0.5), or four numbers such as "0.5 1, 0 0". Both anchors end up set or both empty.
void CLayoutBox::ParseAnchor(const std::string& text) {
    m_SelfAnchor.reset();
    m_ParentAnchor.reset();
    struct Named {
        const char* name;
        float x, y;
    };
    static const Named kNames[] = {
        {"left-top", 0, 0}, {"left-bottom", 0, 1}, {"right-top", 1, 0}, {"right-bottom", 1, 1}, {"center", 0.5f, 0.5f}};
    for (const Named& n : kNames) {
        // A match at position 0 is a prefix test, which picks the widget's own point; the parent's
        // point is looked for after a comma.
        if (text.rfind(n.name, 0) == 0) {
            m_SelfAnchor = misc::CPoint2f(n.x, n.y);
            break;
        }
    }
    for (const Named& n : kNames) {
        if (text.find(std::string(",") + n.name) != std::string::npos) {
            m_ParentAnchor = misc::CPoint2f(n.x, n.y);
            break;
        }
    }
    if (m_SelfAnchor && m_ParentAnchor) return;
    float a = 0, b = 0, c = 0, d = 0;
    // The finite test matters because sscanf also accepts "inf" and "nan", and a NaN would spread
    // into the positions computed by Arrange.
    const auto sane = [](float v) { return std::isfinite(v) && std::fabs(v) <= kMaxDesignUnits; };
    const bool read = std::sscanf(text.c_str(), "%f %f, %f %f", &a, &b, &c, &d) == 4;
    if (read && !(sane(a) && sane(b) && sane(c) && sane(d))) {
        core::CLog::Instance()->LogMessage("gui", 3, "GUI key 'anchor' has the value '%s', which is beyond -%i to %i; no anchor",
                                           text, kMaxKeyNumber, kMaxKeyNumber);
    }
    if (read && sane(a) && sane(b) && sane(c) && sane(d)) {
        m_SelfAnchor = misc::CPoint2f(a, b);
        m_ParentAnchor = misc::CPoint2f(c, d);
    } else {
        // This also drops a lone name match: when one half is a known name and the other is not,
        // the number form fails too and neither half is kept.
        m_SelfAnchor.reset();
        m_ParentAnchor.reset();
    }
}

// ---- Sizes ----

void CLayoutBox::Measure() {
    // Children settle first, since the sums below read their sizes.
    for (std::size_t i = 0; i < m_Children.size(); ++i) m_Children[i]->Measure();
    float flexSum = 0, fixed = 0, cross = 0;
    bool any = false;
    for (const Ref& c : m_Children) {
        if (c->m_Absolute) continue;
        any = true;
        const CWidgetSize& s = c->GetSize();
        if (c->m_Flex) {
            flexSum += static_cast<float>(c->m_Flex);
        } else {
            fixed += Main(s);
        }
        cross = std::max(cross, Cross(s));
    }
    if (any) {
        float flexMain = 0;
        for (const Ref& c : m_Children) {
            if (c->m_Absolute || !c->m_Flex) continue;
            // Finds the smallest length to share out that gives each flexible child at least its
            // present size. With sizes 30 and 40 and flex 1 and 2, the candidates are 30 * 3 / 1 =
            // 90 and 40 * 3 / 2 = 60; 90 wins, and the shares become 30 and 60.
            flexMain = std::max(flexMain, Main(c->GetSize()) * flexSum / static_cast<float>(c->m_Flex));
        }
        const CInsets& in = GetInsets();
        float width = in.left + in.right + (m_Horizontal ? flexMain + fixed : cross);
        float height = in.top + in.bottom + (m_Horizontal ? cross : flexMain + fixed);
        if (m_Widget) {
            CWidgetSize content;
            m_Widget->GetContentSize(content);
            width = std::max(width, content.width);
            height = std::max(height, content.height);
        }
        // Called even when the size is unchanged, so that a layout-only box still distributes its
        // space after its children have grown.
        SetSize(width, height);
    } else if (m_Widget) {
        // A widget without flow children can only grow here, to fit its content. A layout-only box
        // without flow children, such as an empty spacer, keeps the size it has.
        const CWidgetSize s = GetSize();
        CWidgetSize content;
        m_Widget->GetContentSize(content);
        const CWidgetSize t{std::max(s.width, content.width), std::max(s.height, content.height)};
        if (!(t == s)) SetSize(t.width, t.height);
    }
}

CWidgetSize CLayoutBox::GetDesiredSize() {
    std::vector<CWidgetSize> desired;
    desired.reserve(m_Children.size());
    // Desired sizes are collected once, by child index, because both loops below need them and
    // each call walks a whole subtree.
    for (const Ref& c : m_Children) desired.push_back(c->GetDesiredSize());
    float flexSum = 0, fixed = 0, cross = 0;
    bool any = false;
    for (std::size_t i = 0; i < m_Children.size(); ++i) {
        const Ref& c = m_Children[i];
        if (c->m_Absolute) continue;
        any = true;
        if (c->m_Flex) {
            flexSum += static_cast<float>(c->m_Flex);
        } else {
            fixed += Main(desired[i]);
        }
        cross = std::max(cross, Cross(desired[i]));
    }
    CWidgetSize content;
    if (m_Widget) m_Widget->GetContentSize(content);
    if (any) {
        float flexMain = 0;
        for (std::size_t i = 0; i < m_Children.size(); ++i) {
            const Ref& c = m_Children[i];
            if (c->m_Absolute || !c->m_Flex) continue;
            // The same rule as in Measure, applied to desired sizes; the result is returned
            // instead of being passed to SetSize.
            flexMain = std::max(flexMain, Main(desired[i]) * flexSum / static_cast<float>(c->m_Flex));
        }
        const CInsets& in = GetInsets();
        float width = in.left + in.right + (m_Horizontal ? flexMain + fixed : cross);
        float height = in.top + in.bottom + (m_Horizontal ? cross : flexMain + fixed);
        if (m_Widget) {
            width = std::max(width, content.width);
            height = std::max(height, content.height);
        }
        return CWidgetSize{ClampDesignUnits(std::max(width, m_MinSize.width)),
                           ClampDesignUnits(std::max(height, m_MinSize.height))};
    }
    if (!m_Widget) return CWidgetSize();
    const CWidgetSize& s = GetSize();
    return CWidgetSize{ClampDesignUnits(std::max({content.width, s.width, m_MinSize.width})),
                       ClampDesignUnits(std::max({content.height, s.height, m_MinSize.height}))};
}

void CLayoutBox::SetSize(float width, float height) {
    // Sums of many children (and flex shares) can pass any bound: they are held within it.
    width = ClampDesignUnits(std::max(width, m_MinSize.width));
    // The minimum is applied before the clamp, so the design-unit bound wins if the two conflict.
    height = ClampDesignUnits(std::max(height, m_MinSize.height));
    m_Size = CWidgetSize{width, height};
    if (m_Widget) {
        m_Widget->SetSize(width, height);
        // Read back because the widget has the last word on its size and may not have taken the
        // requested one.
        m_Size = m_Widget->GetActualSize();
    } else {
        // Without a widget the box has to pass the size on itself; Distribute calls SetSize on the
        // children, so nested layout-only boxes follow in turn.
        Distribute();
    }
}

// Raises the minimum per axis and grows the box at once if it is now too small. A smaller argument
// has no effect.
void CLayoutBox::SetMinSize(const CWidgetSize& size) {
    m_MinSize = CWidgetSize{std::max(m_MinSize.width, size.width), std::max(m_MinSize.height, size.height)};
    const CWidgetSize s = GetSize();
    const CWidgetSize grown{std::max(s.width, m_MinSize.width), std::max(s.height, m_MinSize.height)};
    if (!(grown == m_Size)) SetSize(grown.width, grown.height);
}

void CLayoutBox::Distribute() {
    const CWidgetSize s = GetSize();
    float fixed = 0, flexSum = 0;
    for (const Ref& c : m_Children) {
        if (c->m_Absolute) continue;
        if (c->m_Flex) {
            flexSum += static_cast<float>(c->m_Flex);
        } else {
            fixed += Main(c->GetSize());
        }
    }
    const CInsets in = GetInsets();
    const CWidgetSize inner{s.width - in.left - in.right, s.height - in.top - in.bottom};
    for (std::size_t i = 0; i < m_Children.size(); ++i) {
        // The copied reference keeps the child alive while its SetSize runs.
        const Ref c = m_Children[i];
        if (c->m_Absolute) continue;
        const CWidgetSize cs = c->GetSize();
        if (c->m_Flex) {
            // Fixed children are served first and the rest is split by flex: an inner length of
            // 200 with 50 fixed leaves 150, so flex 1 and 2 get 50 and 100. flexSum cannot be 0
            // here, as this child's own flex is in it. If the fixed children overflow, the share
            // is negative and SetSize raises it to the child's minimum.
            const float main = (Main(inner) - fixed) * (static_cast<float>(c->m_Flex) / flexSum);
            const float cross = m_Align == ALIGN_STRETCH ? Cross(inner) : Cross(cs);
            const CWidgetSize t = FromAxes(main, cross);
            c->SetSize(t.width, t.height);
        } else if (m_Align == ALIGN_STRETCH) {
            // A fixed child keeps its main length and is stretched across; with another alignment
            // it is not resized at all.
            const CWidgetSize t = FromAxes(Main(cs), Cross(inner));
            c->SetSize(t.width, t.height);
        }
    }
}

// ---- Positions ----

void CLayoutBox::Arrange(float x, float y, bool asRoot, bool includeAbsolute) {
    float ox = x, oy = y;
    if (m_Widget) {
        if (!asRoot) {
            m_Widget->SetPosXY(x, y);
        } else if (m_Widget->GetParent() && m_Absolute && m_SelfAnchor) {
            const misc::CPoint2f pa = m_ParentAnchor.value_or(misc::CPoint2f(0, 0));
            const CWidgetSize& ps = m_Widget->GetParent()->GetActualSize();
            const CWidgetSize& ws = m_Widget->GetActualSize();
            const misc::CPoint2f& base = m_Widget->GetBasePos();
            // Puts the widget's own point on the parent's point, offset by the base position. With
            // both anchors (1, 1), a base of (-10, -10), a parent of 800 by 600 and a widget of
            // 100 by 50, the result is (690, 540).
            m_Widget->SetPos(misc::CPoint2f(ClampDesignUnits(base.X + pa.X * ps.width - m_SelfAnchor->X * ws.width),
                                            ClampDesignUnits(base.Y + pa.Y * ps.height - m_SelfAnchor->Y * ws.height)));
        }
        // Children of a widget are placed relative to it, so the origin restarts at 0. A
        // layout-only box keeps x and y, because its widgets belong to an enclosing widget.
        ox = oy = 0;
    }
    float sumW = 0, sumH = 0;
    for (const Ref& c : m_Children) {
        if (c->m_Absolute) continue;
        const CWidgetSize& cs = c->GetSize();
        sumW += cs.width;
        sumH += cs.height;
    }
    const CInsets in = GetInsets();
    const CWidgetSize s = GetSize();
    const CWidgetSize inner{s.width - in.left - in.right, s.height - in.top - in.bottom};
    float cx = ox + in.left, cy = oy + in.top;
    const float free = Main(inner) - (m_Horizontal ? sumW : sumH);
    // With 60 units free, centre packing shifts the group by 30 and end packing by 60. If the
    // children overflow, free is negative and the group moves back past the inset.
    const float packShift = m_Pack == PACK_CENTER ? free * 0.5f : (m_Pack == PACK_END ? free : 0.0f);
    (m_Horizontal ? cx : cy) += packShift;

    for (std::size_t i = 0; i < m_Children.size(); ++i) {
        const Ref c = m_Children[i];
        if (c->m_Absolute) {
            // Absolute children take no part in the flow: they are arranged as roots and do not
            // advance the cursor.
            if (includeAbsolute) c->Arrange(0, 0, true, true);
            continue;
        }
        float px = cx, py = cy;
        if (m_Align == ALIGN_CENTER || m_Align == ALIGN_END) {
            const float shift = (Cross(inner) - Cross(c->GetSize())) * (m_Align == ALIGN_CENTER ? 0.5f : 1.0f);
            (m_Horizontal ? py : px) += shift;
        }
        c->Arrange(ClampDesignUnits(px), ClampDesignUnits(py), false, includeAbsolute);
        (m_Horizontal ? cx : cy) += Main(c->GetSize());
    }
}

void CLayoutBox::RemoveChildBox(const CLayoutBox* box) {
    // The pointer is compared but not dereferenced, so it does not matter if erasing the entry
    // releases the last reference to the box.
    std::erase_if(m_Children, [box](const Ref& c) { return c.get() == box; });
    for (const Ref& c : m_Children) c->RemoveChildBox(box);
}

// ---- Copies ----

// Copies one widget of the source tree into the container: its own copy, its layout and
// children, OnLoaded; the copy's box joins `into` when given. Null when the widget's
// class cannot be copied (windows and a few others): the copy goes without it.
CWidgetRef CLayoutBox::CopyWidget(CBaseWidget* source, CBaseWidget* container, CLayoutBox* into,
                                  std::vector<const CBaseWidget*>& skipped) {
    if (std::find(skipped.begin(), skipped.end(), source) != skipped.end()) return CWidgetRef();
    CBaseWidget* raw = source->Clone();
    CWidget* copy = dynamic_cast<CWidget*>(raw);
    if (!copy) {
        delete raw;
        skipped.push_back(source);
        core::CLog::Instance()->LogMessage("gui", 2, "Layout copy: widget '%s' cannot be copied and is left out",
                                           source->GetName().View());
        return CWidgetRef();
    }
    CWidgetRef n(copy);
    n->m_CloneSource = source;
    // The subtree is copied before OnLoaded, because a widget may look up its parts among its
    // children there, as CListWidget does.
    if (source->m_LayoutBox) source->m_LayoutBox->CloneInto(n.Get(), n.Get(), skipped);
    n->OnLoaded(source);
    container->AddChild(n);
    if (into && n->m_LayoutBox) into->AddChildBox(n->m_LayoutBox);
    return n;
}

CLayoutBox::Ref CLayoutBox::Clone(CBaseWidget* newOwner, CBaseWidget* container) const {
    std::vector<const CBaseWidget*> skipped;
    return CloneInto(newOwner, container, skipped);
}

CLayoutBox::Ref CLayoutBox::CloneInto(CBaseWidget* newOwner, CBaseWidget* container,
                                      std::vector<const CBaseWidget*>& skipped) const {
    // A new owner must also be the container, or the copied widgets would be added to one widget
    // and the child list rebuilt on another.
    if (!container || (newOwner && newOwner != container)) return nullptr;
    Ref box = std::make_shared<CLayoutBox>(newOwner);
    box->m_Size = m_Size;
    box->m_MinSize = m_MinSize;
    box->m_Horizontal = m_Horizontal;
    box->m_Absolute = m_Absolute;
    box->m_Pack = m_Pack;
    box->m_Align = m_Align;
    box->m_Flex = m_Flex;
    box->m_Insets = m_Insets;
    box->m_SelfAnchor = m_SelfAnchor;
    box->m_ParentAnchor = m_ParentAnchor;
    for (const Ref& c : m_Children) {
        if (c->m_Widget) {
            CopyWidget(c->m_Widget, container, box.get(), skipped);
        } else if (Ref copy = c->CloneInto(nullptr, container, skipped)) {
            box->m_Children.push_back(copy);
        }
    }
    if (newOwner && m_Widget) {
        newOwner->m_LayoutBox = box;
        CBaseWidget::ChildList taken;
        // A copy of the list, so that matched slots can be emptied below while the owner's own
        // list stays whole for the loop that detaches leftovers.
        CBaseWidget::ChildList owned = newOwner->m_Children;
        for (const CWidgetRef& s : m_Widget->m_Children) {
            auto it = std::find_if(owned.begin(), owned.end(),
                                   [&](const CWidgetRef& c) { return c && c->m_CloneSource == s.Get(); });
            if (it != owned.end()) {
                taken.push_back(*it);
                *it = CWidgetRef();
            } else if (CWidgetRef copy = CopyWidget(s.Get(), newOwner, nullptr, skipped)) {
                taken.push_back(copy);
            }
        }
        // The children not taken leave the owner.
        for (const CWidgetRef& c : newOwner->m_Children) {
            if (std::find(taken.begin(), taken.end(), c) == taken.end()) c->ClearParent();
        }
        newOwner->m_Children = std::move(taken);
    }
    return box;
}

}  // namespace mwk::gui
