/*
 * Slides one inner widget inside a clipped box by feeding a controller and applying only the
 * differences it produces. OnDrag turns pointer phases into a state and a controller target,
 * Update steps the controller and shifts the inner box by the change in m_Position, and the end of
 * a touch retargets the same controller so that the content comes to rest. m_Position is therefore
 * a running coordinate on the pointer's scale, not the content's place, which is the inner box's
 * own position. Load has to build exactly one child, since moving and settling work through it.
 */
#include "engine/gui/dragboxwidget.h"

#include "engine/core/log.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/layoutbox.h"
#include "engine/gui/widgetfactory.h"
#include "engine/gui/widgetkeys.h"

#include <cmath>
#include <limits>

namespace mwk::gui {

namespace {

using Group = core::CSettingsGroup;
using GroupPtr = core::CSettingsGroupPtr;

// Cuts towards zero, so 12.7 gives 12 and -0.5 gives 0. Converting a float outside the integer's
// range is undefined in C++, hence the clamp to a range that fits 32 bits and the separate answer
// for NaN and infinity.
std::int32_t Trunc(float v) {
    if (!std::isfinite(v)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::clamp(v, -2.0e9f, 2.0e9f));
}

// A group of the name with copies of the source's keys (no children).
GroupPtr KeysOnly(const Group& source, core::CName name) {
    GroupPtr g = Group::Create(Group::Key(name.c_str()));
    for (std::uint32_t i = 0; i < source.GetValueCount(); ++i) {
        const core::CName key = source.GetKeyAt(i);
        g->SetValue(Group::Key(key.c_str()), source.GetValue(Group::Key(key.c_str())));
    }
    return g;
}

GroupPtr DeepCopy(const Group& source) {
    GroupPtr g = Group::Create();
    source.CopyTo(*g);
    return g;
}

}  // namespace

// The drag and mouse-up bits are added to whatever mask the caller passes, because OnDrag and
// OnMouseUp both have to arrive for a touch to begin and end.
CDragBoxWidget::CDragBoxWidget(std::string_view name, std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask | IM_DRAG | IM_MOUSE_UP) {}

// The reference count starts afresh rather than being copied. The controller is held by a shared
// pointer, so copying it would let two boxes step the same one.
CDragBoxWidget::CDragBoxWidget(const CDragBoxWidget& other)
    : misc::CRefCountedObj(),
      CWidget(other),
      m_PidParams(other.m_PidParams),
      m_Position(other.m_Position),
      m_Threshold(other.m_Threshold),
      m_AnchorLimit(other.m_AnchorLimit),
      m_StickMode(other.m_StickMode),
      m_DebugDraw(other.m_DebugDraw),
      m_Scale(other.m_Scale) {}

// Without a layout box the axis is horizontal.
bool CDragBoxWidget::IsHorizontal() const { return !m_LayoutBox || m_LayoutBox->IsHorizontal(); }

CWidget* CDragBoxWidget::GetInnerBox() const { return m_Children.size() == 1 ? m_Children.front().Get() : nullptr; }

// With no child or several there is no inner box, and the direct children count as the items.
const CBaseWidget::ChildList& CDragBoxWidget::Items() const {
    const CWidget* inner = GetInnerBox();
    return inner ? inner->GetChildren() : m_Children;
}

// Does nothing without an inner box. The coordinate across the axis is passed back unchanged.
void CDragBoxWidget::MoveContent(float d) {
    CWidget* inner = GetInnerBox();
    if (!inner) return;
    const misc::CPoint2f& p = inner->GetPos();
    if (IsHorizontal()) inner->SetPosXY(p.X + d, p.Y);
    else inner->SetPosXY(p.X, p.Y + d);
}

// ---- Items ----

CWidgetRef CDragBoxWidget::GetFirstVisibleItem() const {
    const CWidget* inner = GetInnerBox();
    const misc::CPoint2f base = inner ? inner->GetPos() : misc::CPoint2f(0, 0);
    CWidgetRef best;
    float bestCoord = 0.0f;
    for (const CWidgetRef& item : Items()) {
        // Item positions are relative to the inner box, so its position is added to get box
        // coordinates.
        const misc::CPoint2f o = item->GetPos() + base;
        if (!HitTest(CPoint2i{Trunc(o.X), Trunc(o.Y)})) continue;
        // The strict comparison keeps the earlier child when two items start at the same
        // coordinate.
        if (!best || Along(o) < bestCoord) {
            best = item;
            bestCoord = Along(o);
        }
    }
    return best;
}

CWidgetRef CDragBoxWidget::GetCentralItem() const {
    const CWidget* inner = GetInnerBox();
    const float base = inner ? Along(inner->GetPos()) : 0.0f;
    const float middle = Length(GetActualSize()) / 2;
    for (const CWidgetRef& item : Items()) {
        const float start = Along(item->GetPos()) + base;
        // The extent is half open: with the middle at 150, an item from 100 to 150 does not hold
        // it and one starting at 150 does. A middle that falls in a gap gives null.
        if (start <= middle && middle < start + Length(item->GetActualSize())) return item;
    }
    return CWidgetRef();
}

void CDragBoxWidget::ScrollToItem(const CWidgetRef& item, bool immediate) {
    if (!item) return;
    const CWidget* inner = GetInnerBox();
    // The item's start in the box is its own position plus the inner box's, and the offset is the
    // negative of that. An item at 200 in an inner box at -50 stands at 150, so the content moves
    // by -150.
    const float offset = -Along(item->GetPos()) - (inner ? Along(inner->GetPos()) : 0.0f);
    ScrollBy(offset, immediate);
}

void CDragBoxWidget::ScrollBy(float offset, bool immediate) {
    // The immediate move leaves m_Position and a running controller alone; as these work by
    // differences, a scroll under way continues from the new place.
    if (immediate) {
        MoveContent(offset);
        return;
    }
    // Animated: the controller carries the content by the offset and lands it exactly.
    const CPidParams& k = m_PidParams;
    // Replaces any controller under way, so the distance that one had still to go is dropped.
    m_Pid = std::make_shared<misc::CPid<float>>(k.kp, k.ki, k.kd, k.tolerance, k.min, k.max, m_Position + offset,
                                                m_Position);
    m_DragState = DRAG_SETTLING;
}

// ---- Drag ----

bool CDragBoxWidget::HitsAlong(float coord, float across) const {
    const float x = IsHorizontal() ? coord : across, y = IsHorizontal() ? across : coord;
    return HitTest(CPoint2i{Trunc(x), Trunc(y)});
}

bool CDragBoxWidget::OnDrag(CPoint2i p, float, int phase, int pass) {
    const std::int32_t q = IsHorizontal() ? p.x : p.y;
    // On the other passes the box only watches for the pointer leaving it, which ends the touch as
    // a release would. It returns false there, so the event is not claimed.
    if (pass != 0) {
        if (!HitTest(p)) {
            if (m_DragState == DRAG_PRESSED || m_DragState == DRAG_TOUCHED) {
                LetGoWithoutADrag();
            } else if (m_DragState == DRAG_FOLLOWING) {
                m_DragState = DRAG_SETTLING;
                StartSettling();
            }
        }
        return false;
    }
    if (phase == 1) {
        // The controller is kept, but Update does nothing in this state, so a press halts moving
        // content where it is.
        m_LastCoord = q;
        m_DragState = DRAG_TOUCHED;
        return true;
    }
    if (phase == 2) {
        if (m_DragState == DRAG_TOUCHED) m_DragState = DRAG_PRESSED;
        if (m_DragState == DRAG_PRESSED) {
            // Widened to 64 bits so that the difference of two far apart coordinates cannot
            // overflow. With a threshold of 10, a press at 100 starts the drag at 110 or at 90.
            if (std::abs(static_cast<std::int64_t>(m_LastCoord) - q) >= m_Threshold) {
                m_DragState = DRAG_FOLLOWING;
                // The controller starts from the press point, not from the current one, so the
                // content also makes up the distance spent reaching the threshold. Pressed at 100
                // and now at 111, it has 11 to travel.
                m_Position = static_cast<float>(m_LastCoord);
                m_Forward = q >= m_LastCoord ? 1 : 0;
                m_LastCoord = q;
                const CPidParams& k = m_PidParams;
                m_Pid = std::make_shared<misc::CPid<float>>(k.kp, k.ki, k.kd, k.tolerance, k.min, k.max,
                                                            static_cast<float>(q), m_Position);
            }
        } else if (m_DragState == DRAG_FOLLOWING) {
            // The direction is that of the latest move, not of the whole drag, and a move that
            // stays in place counts as forward. StartSettling reads it for the byway mode.
            m_Forward = q >= m_LastCoord ? 1 : 0;
            m_LastCoord = q;
            if (m_Pid) m_Pid->SetTarget(static_cast<float>(q));
        }
        return true;
    }
    EndTouch();
    return true;
}

// Can run twice for one press, from OnDrag and from OnMouseUp. The first call leaves the touch
// states, so the second finds nothing to do.
void CDragBoxWidget::EndTouch() {
    if (m_DragState == DRAG_PRESSED || m_DragState == DRAG_TOUCHED) {
        LetGoWithoutADrag();
    } else if (m_DragState == DRAG_FOLLOWING) {
        m_DragState = DRAG_SETTLING;
        StartSettling();
    }
}

bool CDragBoxWidget::OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    if (button == 0) EndTouch();
    return CWidget::OnMouseUp(p, button, modifiers, pass);
}

// Update drops the controller once the content has landed, so one still present here belongs to a
// movement that the press interrupted.
void CDragBoxWidget::LetGoWithoutADrag() {
    // A press that stopped a scroll on its way (a page turning) and lifted without dragging:
    // the content goes on to where it was going rather than resting between two items.
    m_DragState = m_Pid ? DRAG_SETTLING : DRAG_IDLE;
}

// Only moves the target of the controller that the drag made. S is the box's length, C the
// content's and P the content's start in the box; a target of m_Position - d shifts the content by
// -d.
void CDragBoxWidget::StartSettling() {
    if (!m_Pid) return;
    const float S = Length(GetActualSize());
    const CWidget* inner = GetInnerBox();
    const float C = inner ? Length(inner->GetActualSize()) : 0.0f;
    const misc::CPoint2f innerPos = inner ? inner->GetPos() : misc::CPoint2f(0, 0);
    const float P = Along(innerPos);
    const float across = IsHorizontal() ? innerPos.Y : innerPos.X;
    // Content that fits goes back to the start: with P at 30 and m_Position at 250 the target is
    // 220, a shift of -30.
    if (C <= S) {
        m_Pid->SetTarget(m_Position - P);
        return;
    }
    EStickMode mode = m_StickMode;
    if (mode == STICK_NONE) return;  // settles where the pointer left it
    // Content moving forward aligns the item cut by the box's start; content moving back aligns
    // the next item that starts inside.
    if (mode == STICK_BYWAY) mode = m_Forward ? STICK_DOWNRIGHT : STICK_UPLEFT;
    const bool originInside = HitsAlong(P, across), endInside = HitsAlong(P + C, across);
    // S + 1 marks that no item was found, as an origin inside the box cannot lie that far along.
    float d = S + 1;
    if (mode == STICK_UPLEFT) {
        float best = S + 1, runningMax = 0.0f, lastVisible = 0.0f;
        for (const CWidgetRef& item : Items()) {
            const misc::CPoint2f o = item->GetPos() + innerPos;
            const float start = Along(item->GetPos());
            runningMax = std::max(runningMax, start);
            if (HitTest(CPoint2i{Trunc(o.X), Trunc(o.Y)})) {
                best = std::min(best, start + P);
                // The farthest visible start, whatever the child order: "the last item's
                // origin is visible" must not depend on the order items were added in.
                lastVisible = std::max(lastVisible, start);
            }
        }
        // Normally the nearest visible start goes to the box's start: with items every 100 and P
        // at -130, the one at 200 shows at 70, so d is 70 and P ends at -200. Near the end of the
        // content d is C - S + P instead, which puts the content's end on the box's end: S 300, C
        // 1000 and P -750 give -50, and P ends at -700.
        d = (lastVisible == runningMax || originInside || endInside) ? C - S + P : best;
    } else {
        float best = S + 1;
        for (const CWidgetRef& item : Items()) {
            const float start = Along(item->GetPos()) + P;
            const float end = start + Length(item->GetActualSize());
            // The smallest visible end belongs to the item lying across the box's start or the
            // first one after it. An item from -40 to 60 gives d = -40, so the content moves
            // forward by 40 to show it whole.
            if (HitsAlong(end, 1.0f) && end < best) {
                best = end;
                d = start;
            }
        }
    }
    // Read as unsigned, a negative limit becomes a huge one and so limits nothing. A negative d
    // passes under any limit.
    const float limit = static_cast<float>(static_cast<std::uint32_t>(m_AnchorLimit));
    if (d < S + 1 && d <= limit) {
        m_Pid->SetTarget(m_Position - d);
        return;
    }
    if (!originInside && !endInside) return;
    // No edge was near enough but an end of the content shows inside the box, so that end is
    // pulled to the box's edge. If neither end shows, the return above leaves the target at the
    // pointer's last coordinate.
    m_Pid->SetTarget(P >= 0 ? m_Position - P : m_Position + S - (C + P));
}

void CDragBoxWidget::Update() {
    if ((m_DragState != DRAG_FOLLOWING && m_DragState != DRAG_SETTLING) || !m_Pid) return;
    m_Pid->Step(m_Position);
    const float d = m_Pid->Output - m_Position;
    m_Position = m_Pid->Output;
    MoveContent(d);
    // Only a settling box finishes. While following, the controller is kept even when it has
    // reached its target, because the pointer may move on.
    if (m_DragState == DRAG_SETTLING && m_Pid->Settled) {
        m_DragState = DRAG_IDLE;
        // Settled allows for a tolerance, so the remainder is added to land exactly on the target.
        MoveContent(m_Pid->Target - m_Position);
        m_Position = m_Pid->Target;
        m_Pid.reset();
    }
}

// ---- Loading and drawing ----

void CDragBoxWidget::ReadKeys(const core::CSettingsGroup& g) {
    // Called for the template and then for the element, so the element's keys have the last word.
    ReadFloatKey(g, "kp", m_PidParams.kp);
    ReadFloatKey(g, "ki", m_PidParams.ki);
    ReadFloatKey(g, "kd", m_PidParams.kd);
    ReadFloatKey(g, "error", m_PidParams.tolerance);
    ReadIntKey(g, "threshold", m_Threshold);
    ReadIntKey(g, "anchor_limit", m_AnchorLimit);
    if (g.HasValue("debug_draw")) m_DebugDraw = IsTrueKey(g, "debug_draw") ? 1 : 0;
    if (g.HasValue("stick_mode")) {
        const std::string mode = g.GetString("stick_mode");
        // Any other word means no sticking, which lets an element switch off its template's mode.
        m_StickMode = mode == "upleft"      ? STICK_UPLEFT
                      : mode == "downright" ? STICK_DOWNRIGHT
                      : mode == "byway"     ? STICK_BYWAY
                                            : STICK_NONE;
    }
}

void CDragBoxWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const Group& e = element ? *element : *Group::Empty();
    const core::CName name = e.GetName();
    // The base gets the keys without the children, as the items belong in the inner box and the
    // drag box must end up with a single child.
    CWidget::Load(KeysOnly(e, name), templates);

    GroupPtr desc;
    const GroupPtr innerBox = e.FindChild(Group::Key("inner_box"));
    if (innerBox) {
        if (const GroupPtr first = innerBox->FindFirstChild()) desc = DeepCopy(*first);
        else core::CLog::Instance()->LogMessage("gui", 2, "drag box: \"inner_box\" has no child; a plain widget holds the items");
    }
    if (!desc) {
        // The element's keys but its place and size: the inner box starts at the origin.
        desc = Group::Create(Group::Key(name.c_str()));
        for (std::uint32_t i = 0; i < e.GetValueCount(); ++i) {
            const std::string key(e.GetKeyAt(i).View());
            if (key == "abs_pos" || key == "width" || key == "height" || key == "x" || key == "y" || key == "id") {
                continue;
            }
            desc->SetValue(Group::Key(key.c_str()), e.GetValue(Group::Key(key.c_str())));
        }
        desc->SetValue("abs_pos", "true");
        desc->SetValue("width", "0");
        desc->SetValue("height", "0");
        desc->SetValue("x", "0");
        desc->SetValue("y", "0");
        desc->SetValue("id", "box");
    }
    for (const GroupPtr& child : e.GetChildren()) {
        if (child->GetName() == core::CName::Intern("inner_box")) continue;
        desc->AddChild(DeepCopy(*child));
    }

    CWidgetRef inner;
    // A description with the drag box's own name makes a plain widget. The one built from the
    // element's keys has that name, so the box does not create another drag box inside itself.
    if (desc->GetName() != name) {
        inner = CWidgetRef(CWidgetFactory::Instance()->Create(CFixedString88(desc->GetName().c_str())));
        if (!inner) {
            core::CLog::Instance()->LogMessage("gui", 2, "drag box: inner box type '%s' is not registered; a plain widget holds the items",
                                               desc->GetName().c_str());
        }
    }
    if (!inner) inner = CWidgetRef(new CWidget());
    inner->Load(desc, templates);
    inner->UpdateLayout();
    AddChild(inner);
    UpdateLayout();

    // Half the box's length is the default, 150 for a length of 301. It is set after the layout,
    // which it measures, and before the keys, which may replace it.
    m_AnchorLimit = Trunc(Length(GetActualSize())) >> 1;
    const GroupPtr tmpl = FindTemplate(element, templates, "drag_box_template");
    ReadKeys(*tmpl);
    ReadKeys(e);
    ReadFloatKey(*tmpl, "scale", m_Scale);
    ReadFloatKey(e, "scale", m_Scale);
    SetTransform(misc::CMatrix3x3::MakeScale(m_Scale, m_Scale));
    AddFlags(WF_CLIP);
}

void CDragBoxWidget::Render(graphics::CRenderer& renderer) {
    // The outline is drawn before the base renders, so whatever that draws comes over it.
    if (m_DebugDraw) {
        const CWidgetSize& s = GetActualSize();
        const misc::CPoint2f a(0, 0), b(s.width, 0), c(s.width, s.height), d(0, s.height);
        renderer.DrawLine(a, b, m_Color);
        renderer.DrawLine(b, c, m_Color);
        renderer.DrawLine(c, d, m_Color);
        renderer.DrawLine(d, a, m_Color);
    }
    CWidget::Render(renderer);
}

}  // namespace mwk::gui
