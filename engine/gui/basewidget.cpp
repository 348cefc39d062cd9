/*
 * Implements the base of the widget tree: children, layout, drawing, loading from templates and
 * passing input down. UpdateTree drops the children marked for removal, steps effects and children
 * and re-sorts when asked; RenderWidget draws a widget inside a saved renderer state. m_Children
 * runs from the highest layer to the lowest, so input walks it forwards and drawing walks it
 * backwards. Handlers may change the tree while it is being walked, so the walks that call them go
 * over copies of the list.
 */
#include "engine/gui/basewidget.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/rendereffectsregistry.h"
#include "engine/graphics/renderpipeline.h"
#include "engine/gui/layoutbox.h"
#include "engine/gui/tooltiphelperwidget.h"
#include "engine/gui/widget.h"
#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mwk::gui {

namespace {

const CWidgetSize kZeroSize;
const CInsets kZeroInsets;

// -1 = not read yet, else 0 or 1.
int g_DebugRender = -1;
// Set by ResetDebugRenderSetting; while it is null the settings come from the game description.
core::CSettingsGroupPtr g_DebugRenderSource;

// The answer is cached on the first call, so a later change of the setting goes unseen until
// ResetDebugRenderSetting. The cache is set to 0 before the lookup, so missing settings count as
// off.
bool DebugRender() {
    if (g_DebugRender < 0) {
        g_DebugRender = 0;
        core::CSettingsGroupPtr settings = g_DebugRenderSource;
        if (!settings) {
            core::CGameDescription* desc = core::CGameDescription::GetInstance();
            if (desc && desc->m_Root) settings = desc->m_Root->FindChild(core::CSettingsGroup::Key("settings"));
        }
        if (settings && settings->GetValue(core::CSettingsGroup::Key("debug_render")) == "true") g_DebugRender = 1;
    }
    return g_DebugRender == 1;
}

// Holds a count on a widget while it runs handlers that may drop the last outside
// reference; a widget nobody counts yet (count 0) is left alone.
class CKeepAlive {
public:
    explicit CKeepAlive(CBaseWidget* w) {
        if (w->GetRefCount() > 0) m_Ref = w;
    }

private:
    CBaseWidgetRef m_Ref;
};

// The unsigned comparison puts layer -1 above the rest: as 4294967295 it is greater than 5, or
// than any other layer.
bool LayerAbove(std::int32_t a, std::int32_t b) {
    return static_cast<std::uint32_t>(a) > static_cast<std::uint32_t>(b);
}

}  // namespace

CBaseWidget::CBaseWidget(std::string_view name) : m_Name(core::CName::Intern(name)) {}

// A copy starts with its own reference count and without children or layout box. The render effect
// and the effects are cloned, not shared, because an effect is attached to one widget; an effect
// whose Clone gives null is left out. OnCloned runs before Attach, so an effect meets its source
// before its new widget.
CBaseWidget::CBaseWidget(const CBaseWidget& other)
    : misc::CRefCountedObj(),
      res::IGuiTemplateWidget(other),
      m_Name(other.m_Name),
      m_Pos(other.m_Pos),
      m_BasePos(other.m_BasePos),
      m_Size(other.m_Size),
      m_Transform(other.m_Transform),
      m_Color(other.m_Color),
      m_Flags(other.m_Flags),
      m_Insets(other.m_Insets),
      m_OrderDirty(other.m_OrderDirty),
      m_NameFromXml(other.m_NameFromXml) {
    if (other.m_RenderEffect) m_RenderEffect = other.m_RenderEffect->Clone();
    for (const CEffectRef& e : other.m_Effects) {
        CEffectRef copy(e->Clone());
        if (!copy) continue;
        copy->OnCloned(e.Get());
        m_Effects.push_back(copy);
        copy->Attach(this);
    }
}

CBaseWidget::~CBaseWidget() {
    delete m_RenderEffect;
    m_RenderEffect = nullptr;
    m_Effects.clear();
    // Parent boxes may still list this widget's box: it must not point here any more.
    if (m_LayoutBox) m_LayoutBox->DetachWidget();
    m_LayoutBox.reset();
    // Children may live on through references held elsewhere, so their parent pointers are
    // cleared. The list is emptied first, so nothing reached from here finds half-released
    // children in it.
    ChildList children;
    children.swap(m_Children);
    for (const CWidgetRef& c : children) c->ClearParent();
}

void CBaseWidget::SetName(std::string_view name) { m_Name = core::CName::Intern(name); }

void CBaseWidget::GetAbsolutePos(misc::CPoint2f& out, bool) const { out = m_Pos; }

// ---- Tree ----

void CBaseWidget::AddChild(const CWidgetRef& child) {
    if (!child) return;
    if (std::find(m_Children.begin(), m_Children.end(), child) != m_Children.end()) {
        // Added back before its removal ran: it stays, where it is.
        child->SetFlags(child->GetFlags() & ~static_cast<std::uint32_t>(WF_REMOVE));
        return;
    }
    // Layer 0 means none was chosen. The child then takes the layer of the first sibling that is
    // not at -1, or 1 without such a sibling: among layers -1, 7 and 3 it gets 7.
    if (child->GetLayer() == 0) {
        std::int32_t layer = 1;
        for (const CWidgetRef& c : m_Children) {
            if (c->GetLayer() != -1) {
                layer = c->GetLayer();
                break;
            }
        }
        child->SetLayer(layer);
    }
    // The child goes in before the first sibling that is not above it. Among equal layers the
    // newest therefore comes first, is drawn last and is offered input first.
    auto at = std::find_if(m_Children.begin(), m_Children.end(),
                           [&](const CWidgetRef& c) { return !LayerAbove(c->GetLayer(), child->GetLayer()); });
    m_Children.insert(at, child);
    child->SetParent(this);
}

// Moves or adds the child directly in front of the existing one and gives it the same layer, so
// that a later sort keeps them together. When the existing one is null or not in the list, the
// child goes to the end, which is drawn first.
void CBaseWidget::InsertChildBefore(const CWidgetRef& child, const CWidgetRef& existing) {
    if (!child || child == existing) return;
    // The caller's reference may be an element of m_Children itself, which the erase below would
    // overwrite or destroy.
    CWidgetRef keep(child);
    if (existing) keep->SetLayer(existing->GetLayer());
    auto it = std::find(m_Children.begin(), m_Children.end(), keep);
    if (it != m_Children.end()) m_Children.erase(it);
    // Searched only after the erase, which invalidates iterators into the list.
    auto before = std::find(m_Children.begin(), m_Children.end(), existing);
    m_Children.insert(before, keep);
}

// Only marks the child; it leaves the list in the next RemoveMarkedChildren, so a handler may call
// this while the children are being walked. Until then the child reports zero size and gets no
// input, and AddChild can take the mark back. False means that the widget is null or not a direct
// child.
bool CBaseWidget::RemoveChildByPointer(CBaseWidget* widget) {
    if (!widget || widget->m_Parent != this) return false;
    widget->AddFlags(WF_REMOVE);
    return true;
}

bool CBaseWidget::RemoveChild(CWidgetRef child) { return RemoveChildByPointer(child.Get()); }

// Works at once, unlike RemoveChildByPointer. The local list keeps the children alive until their
// parent pointers are cleared and the layout box is gone.
void CBaseWidget::RemoveAllChildren() {
    ChildList children;
    children.swap(m_Children);
    for (const CWidgetRef& c : children) c->ClearParent();
    m_LayoutBox.reset();
}

// Direct children are compared before any deeper search, so a near match wins over one further
// down; the subtrees are then searched in list order. The result is null when nothing matches, and
// a child marked for removal can still be found.
CWidgetRef CBaseWidget::FindChild(core::CName name, bool recursive) const {
    for (const CWidgetRef& c : m_Children) {
        if (c->GetName() == name) return c;
    }
    if (recursive) {
        for (const CWidgetRef& c : m_Children) {
            if (CWidgetRef hit = c->FindChild(name, true)) return hit;
        }
    }
    return CWidgetRef();
}

CWidgetRef CBaseWidget::FindChild(std::string_view name, bool recursive) const {
    return FindChild(core::CName::Intern(name), recursive);
}

void CBaseWidget::RemoveMarkedChildren() {
    ChildList removed;
    for (auto it = m_Children.begin(); it != m_Children.end();) {
        if ((*it)->GetFlags() & WF_REMOVE) {
            (*it)->ClearParent();
            // The parent's box may list the child's box, which would otherwise go on taking part
            // in the layout.
            if (m_LayoutBox && (*it)->m_LayoutBox) m_LayoutBox->RemoveChildBox((*it)->m_LayoutBox.get());
            removed.push_back(*it);
            it = m_Children.erase(it);
        } else {
            ++it;
        }
    }
    // Released here, after the list is consistent again.
}

// The stable sort leaves children of equal layer in their present order, so siblings do not swap
// places on screen.
void CBaseWidget::SortChildren() {
    std::stable_sort(m_Children.begin(), m_Children.end(),
                     [](const CWidgetRef& a, const CWidgetRef& b) { return LayerAbove(a->GetLayer(), b->GetLayer()); });
}

// ---- State ----

void CBaseWidget::SetFlags(std::uint32_t flags) {
    const std::uint32_t changed = flags ^ m_Flags;
    // The handlers run before the new flags are stored: inside them m_Flags still holds the old
    // value, and whatever they write to it is overwritten below. A bit that keeps its value calls
    // no handler.
    if (changed & WF_HIDDEN) OnHiddenChanged((flags & WF_HIDDEN) != 0);
    if (changed & WF_DISABLED) OnDisabledChanged((flags & WF_DISABLED) != 0);
    m_Flags = flags;
}

// A widget marked for removal counts as empty here, so HitTest misses it, while m_Size keeps the
// real value.
const CWidgetSize& CBaseWidget::GetActualSize() const { return (m_Flags & WF_REMOVE) ? kZeroSize : m_Size; }

const CInsets& CBaseWidget::GetInsets() const { return (m_Flags & WF_REMOVE) ? kZeroInsets : m_Insets; }

// Lays out the contents for the new size first and then tells the children the old one. Clamping
// comes before the comparison, so a request that clamps to the present size notifies nobody,
// though the layout still runs.
void CBaseWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    const CWidgetSize old = m_Size;
    m_Size = CWidgetSize{ClampDesignUnits(width), ClampDesignUnits(height)};
    if (m_LayoutBox) {
        // The local pointer keeps the box alive if a call made during the layout replaces
        // m_LayoutBox.
        const std::shared_ptr<CLayoutBox> box = m_LayoutBox;
        box->Distribute();
        box->Arrange(0, 0, true, includeAbsolute);
    }
    if (GetActualSize() == old) return;
    CKeepAlive keep(this);
    // OnParentResized may add or remove children, so a copy is walked.
    const ChildList children = m_Children;
    for (const CWidgetRef& c : children) c->OnParentResized(old.width, old.height);
}

// Measures the contents again before arranging them, where ArrangeLayout reuses the measurements
// it finds and SetSizeEx distributes a given size.
void CBaseWidget::UpdateLayoutEx(bool includeAbsolute) {
    if (!m_LayoutBox) return;
    const std::shared_ptr<CLayoutBox> box = m_LayoutBox;
    box->Measure();
    box->Arrange(0, 0, true, includeAbsolute);
}

void CBaseWidget::ArrangeLayout(bool includeAbsolute) {
    if (m_LayoutBox) std::shared_ptr<CLayoutBox>(m_LayoutBox)->Arrange(0, 0, true, includeAbsolute);
}

// On return the caller owns whatever control holds: the replaced effect, or its own one unchanged
// when the current effect is busy. Swapping a busy effect would leave its BeginRender without the
// matching EndRender.
void CBaseWidget::SwapRenderEffect(graphics::CRenderPipelineControl*& control) {
    if (m_RenderEffect && m_RenderEffect->IsBusy()) return;
    std::swap(m_RenderEffect, control);
}

void CBaseWidget::AddEffect(const CEffectRef& effect) {
    if (!effect) return;
    m_Effects.push_back(effect);
    effect->Attach(this);
}

// ---- Coordinates ----

bool CBaseWidget::ParentToLocal(CPoint2i& out, CPoint2i p) const {
    // Undoes GetTransformedCorners: the position is taken off first, then the transform is
    // inverted. With the widget at (100, 50) and a scale of 2, the point (120, 60) becomes (20,
    // 10) and then (10, 5).
    const float dx = static_cast<float>(p.x) - m_Pos.X;
    const float dy = static_cast<float>(p.y) - m_Pos.Y;
    const float* m = m_Transform.m;
    const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                      m[2] * (m[3] * m[7] - m[4] * m[6]);
    constexpr std::int32_t kNowhere = std::numeric_limits<std::int32_t>::min();
    // A transform without an inverse, such as a scale of 0, gives the lowest integer for both
    // coordinates. HitTest refuses negative values, so callers that ignore the result still get a
    // miss.
    if (det == 0.0f || !std::isfinite(det)) {
        out = CPoint2i{kNowhere, kNowhere};
        return false;
    }
    misc::CMatrix3x3 inv;
    misc::CMatrix3x3::Inverse(inv, m_Transform);
    const misc::CPoint2f local = inv.Transform(misc::CPoint2f(dx, dy));
    auto round = [&](float v) -> std::int32_t {
        // Tested before rounding because a value outside 32 bits cannot be converted. The upper
        // literal becomes 2147483648 as a float, hence the comparison with >=.
        if (!std::isfinite(v) || v <= -2147483648.0f || v >= 2147483647.0f) return kNowhere;
        return static_cast<std::int32_t>(std::lround(v));
    };
    out = CPoint2i{round(local.X), round(local.Y)};
    return out.x != kNowhere && out.y != kNowhere;
}

bool CBaseWidget::HitTest(CPoint2i p) const {
    const CWidgetSize& s = GetActualSize();
    return p.x >= 0 && p.y >= 0 && p.x < static_cast<std::int64_t>(std::trunc(s.width)) &&
           p.y < static_cast<std::int64_t>(std::trunc(s.height));
}

void CBaseWidget::GetTransformedCorners(misc::CPoint2f out[4]) const {
    const misc::CPoint2f corners[4] = {{0, 0}, {m_Size.width, 0}, {m_Size.width, m_Size.height}, {0, m_Size.height}};
    for (int i = 0; i < 4; ++i) out[i] = m_Transform.Transform(corners[i]) + m_Pos;
}

// ---- Frame ----

void CBaseWidget::UpdateTree() {
    CKeepAlive keep(this);
    RemoveMarkedChildren();
    std::erase_if(m_Effects, [](const CEffectRef& e) { return e->m_Finished != 0; });
    if (!m_Effects.empty()) {
        // An effect's Update may add effects to the widget, which would invalidate a walk over
        // m_Effects itself.
        const std::vector<CEffectRef> effects = m_Effects;
        for (const CEffectRef& e : effects) e->Update(this);
    }
    if (!m_Children.empty()) {
        const ChildList children = m_Children;
        for (const CWidgetRef& c : children) c->UpdateTree();
    }
    // A disabled widget skips only its own Update; its effects and children have already run.
    if (!(m_Flags & WF_DISABLED)) Update();
    // Sorting comes last, so that layer changes flagged by the updates above take effect before
    // the next drawing.
    if (m_OrderDirty) {
        SortChildren();
        m_OrderDirty = 0;
    }
}

void CBaseWidget::RenderWidget(graphics::CRenderer& renderer) {
    // A refused push is logged by the renderer; the subtree is skipped so pushes and pops
    // stay balanced.
    if (!renderer.PushState()) return;
    // Declared before the bracket and so destroyed after it: the bracket's destructor still uses
    // the widget.
    CKeepAlive keep(this);

    // Undone in reverse, also when drawing is left by an exception.
    struct Bracket {
        CBaseWidget* widget;
        graphics::CRenderer& renderer;
        std::vector<CEffectRef> effects;
        // Counts the effects whose OnBeginRender has returned. If the third one throws, this is 2,
        // and the destructor ends the second and then the first.
        std::size_t begun = 0;
        bool done = false;
        ~Bracket() {
            if (!done) {
                while (begun > 0) effects[--begun]->OnEndRender(widget, renderer);
                if (widget->m_RenderEffect && widget->m_RenderEffect->IsBusy()) widget->m_RenderEffect->EndRender(renderer);
            }
            renderer.PopState();
        }
    } bracket{this, renderer, m_Effects};

    float x = m_Pos.X;
    float y = m_Pos.Y;
    // Positions are cut to whole units unless WF_SUBPIXEL is set: 10.7 draws at 10.
    if (!(m_Flags & WF_SUBPIXEL)) {
        x = std::trunc(x);
        y = std::trunc(y);
    }
    misc::CMatrix3x3 m;
    m_Transform.Multiply(m, misc::CMatrix3x3::Translation(x, y));
    renderer.MultiplyTransform(m);

    const misc::CColor& top = renderer.GetColor();
    // Multiplies the inherited colour by the widget's own, with 255 as the neutral value: 128 and
    // 128 give 64.25, cut to 64. Channels are 16-bit and may lie outside 0 to 255, so the product
    // is limited before the cast.
    auto channel = [](std::int16_t a, std::int16_t b) {
        const float v = static_cast<float>(a) * static_cast<float>(b) / 255.0f;
        return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0f, 32767.0f));
    };
    misc::CColor c(channel(top.r, m_Color.r), channel(top.g, m_Color.g), channel(top.b, m_Color.b),
                   channel(top.a, m_Color.a));
    c.Clamp();
    renderer.SetColor(c);

    // Set after the transform, so the quad is given in the widget's own coordinates.
    if (m_Flags & WF_CLIP) {
        const misc::CPoint2f quad[4] = {{0, 0}, {m_Size.width, 0}, {m_Size.width, m_Size.height}, {0, m_Size.height}};
        renderer.ClipToQuad(quad);
    }
    if (m_RenderEffect) m_RenderEffect->BeginRender(renderer);
    for (; bracket.begun < bracket.effects.size(); ++bracket.begun) {
        bracket.effects[bracket.begun]->OnBeginRender(this, renderer);
    }
    Render(renderer);
    // Set before the effects are ended, so that an exception from one of them does not make the
    // destructor end them a second time.
    bracket.done = true;
    for (std::size_t i = bracket.effects.size(); i > 0; --i) bracket.effects[i - 1]->OnEndRender(this, renderer);
    if (m_RenderEffect && m_RenderEffect->IsBusy()) m_RenderEffect->EndRender(renderer);
}

void CBaseWidget::Render(graphics::CRenderer& renderer) {
    if (DebugRender()) {
        const float* t = m_Transform.m;
        // Takes the scale from the lengths of the transform's first two rows and divides it out,
        // so the outline comes out at m_Size after drawing. At a scale of 2 a width of 100 is
        // drawn as 50 local units; a scale of 0 gives a length of 0 instead of a division by zero.
        const float sx = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        const float sy = std::sqrt(t[3] * t[3] + t[4] * t[4] + t[5] * t[5]);
        const float w = sx != 0.0f ? m_Size.width / sx : 0.0f;
        const float h = sy != 0.0f ? m_Size.height / sy : 0.0f;
        const misc::CPoint2f a(0, 0), b(w, 0), cc(w, h), d(0, h);
        renderer.DrawLine(a, b, m_Color);
        renderer.DrawLine(b, cc, m_Color);
        renderer.DrawLine(cc, d, m_Color);
        renderer.DrawLine(d, a, m_Color);
    }
    if (m_Children.empty()) return;
    const ChildList children = m_Children;
    // Backwards, so that the highest layer is drawn last and lies on top. A hidden child is
    // skipped with its whole subtree.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!((*it)->GetFlags() & WF_HIDDEN)) (*it)->RenderWidget(renderer);
    }
}

void CBaseWidget::ResetDebugRenderSetting(core::CSettingsGroupPtr settings) {
    // Makes the next DebugRender call read the setting again; a null source returns it to the game
    // description.
    g_DebugRender = -1;
    g_DebugRenderSource = std::move(settings);
}

// ---- Loading ----

namespace {

// The elements whose loads are under way, outermost first (main thread only). A template
// reaches itself again only through its own child widgets, so an element met again on this
// chain would load for ever.
std::vector<const core::CSettingsGroup*>& LoadingElements() {
    static std::vector<const core::CSettingsGroup*> chain;
    return chain;
}

std::string ElementName(const core::CSettingsGroup& g) {
    std::string name(g.GetName().View());
    const std::string& id = g.GetValue(core::CSettingsGroup::Key("id"));
    if (!id.empty()) name += " '" + id + "'";
    return name;
}

// Puts an element on the chain for the length of one Load and takes it off on any way out,
// exceptions included. The objects must nest, since the destructor removes whatever is last.
class LoadingElement {
public:
    explicit LoadingElement(const core::CSettingsGroup* e) { LoadingElements().push_back(e); }
    ~LoadingElement() { LoadingElements().pop_back(); }
    LoadingElement(const LoadingElement&) = delete;
    LoadingElement& operator=(const LoadingElement&) = delete;
};

}  // namespace

void CBaseWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    if (!element) return;
    const core::CSettingsGroup& e = *element;
    using Key = core::CSettingsGroup::Key;

    const std::vector<const core::CSettingsGroup*>& chain = LoadingElements();
    const auto seen = std::find(chain.begin(), chain.end(), &e);
    if (seen != chain.end()) {
        std::string text;
        // The text starts where the loop begins, not at the outermost element: with root, A and B
        // loading and A met again, it reads A -> B -> A.
        for (auto it = seen; it != chain.end(); ++it) text += ElementName(**it) + " -> ";
        text += ElementName(e);
        core::CLog::Instance()->LogMessage("gui", 3, "GUI template cycle refused: %s", text);
        return;
    }
    const LoadingElement loading(&e);

    const std::string& id = e.GetValue(Key("id"));
    if (!id.empty() && m_NameFromXml) m_Name = core::CName::Intern(id);
    ReadFloatKey(e, "x", m_Pos.X);
    ReadFloatKey(e, "y", m_Pos.Y);
    m_BasePos = m_Pos;
    if (e.HasValue(Key("color"))) m_Color = misc::CColor::Parse(e.GetValue(Key("color")));

    // A new box in any case; its loader also makes the widgets of the child elements.
    const std::shared_ptr<CLayoutBox> box = std::make_shared<CLayoutBox>(this);
    m_LayoutBox = box;
    box->Load(e, templates, this);

    const std::string& tip = e.GetValue(Key("tool_tip_text"));
    if (!tip.empty()) SetToolTipText(core::AnsiToWide(tip));
    // Goes through SetFlags so that the change handlers run. The element can only set these flags;
    // a value other than true leaves them as they were.
    if (IsTrueKey(e, "disabled")) SetFlags(m_Flags | WF_DISABLED);
    if (IsTrueKey(e, "hidden")) SetFlags(m_Flags | WF_HIDDEN);

    if (e.HasValue(Key("render_effect"))) {
        const std::string& name = e.GetValue(Key("render_effect"));
        graphics::CRenderPipelineControl* control =
            graphics::CRenderEffectsRegistry::GetInstance()->GetEffect(core::ToFixedString(
                core::CStringRef(name.data(), static_cast<std::uint32_t>(name.size()))));
        SwapRenderEffect(control);
        // The replaced control, or the new one when the current one is inside its bracket.
        delete control;
    }
}

bool CBaseWidget::LoadTemplate(const CFixedString88& name) {
    res::CGuiFactory* factory = res::CGuiFactory::GetInstance();
    return factory && factory->LoadTemplateInto(name, this);
}

// Gathers the ids of the children into one list and stops at the first child that fails, leaving
// the ids found so far in it.
res::ResultCode CBaseWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    for (const CWidgetRef& c : m_Children) {
        if (c->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    return res::kResultOk;
}

// Without exact the widget only grows: content of 80 by 40 in a widget of 100 by 30 gives 100 by
// 40.
void CBaseWidget::FitToContent(bool exact) {
    CWidgetSize c;
    GetContentSize(c);
    if (exact) {
        SetSize(c.width, c.height);
    } else {
        const CWidgetSize& s = GetActualSize();
        SetSize(std::max(c.width, s.width), std::max(c.height, s.height));
    }
}

// The helper is a child laid over the whole widget, with the size the widget has at this moment.
// The child list holds a reference to it once the local handle is gone.
void CBaseWidget::SetToolTipText(const std::wstring& text) {
    misc::CRefHandle<CToolTipHelperWidget> helper(new CToolTipHelperWidget());
    helper->SetText(text);
    helper->SetPosXY(0, 0);
    const CWidgetSize& s = GetActualSize();
    helper->SetSize(s.width, s.height);
    AddChild(CWidgetRef(helper.Get()));
}

// ---- Input ----

template <class Call, class Base>
bool CBaseWidget::DispatchPointer(std::uint32_t bit, CPoint2i p, int pass, Call call, Base base) {
    if (m_Children.empty()) return false;
    CKeepAlive keep(this);
    const ChildList children = m_Children;
    // Pass 0 offers the event from front to back to the children under the point and stops at the
    // first that takes it. Other passes reach the enabled children that want the event, under the
    // point or not, and report whether one of them took it.
    if (pass == 0) {
        for (const CWidgetRef& c : children) {
            if (c->GetFlags() & (WF_DISABLED | WF_REMOVE)) continue;
            CPoint2i local;
            c->ParentToLocal(local, p);
            if (!c->HitTest(local)) continue;
            if (call(*c, local)) return true;
        }
        return false;
    }
    bool any = false;
    for (const CWidgetRef& c : children) {
        if (c->GetFlags() & (WF_DISABLED | WF_REMOVE)) continue;
        if (!(c->CollectInputMask() & bit)) continue;
        CPoint2i local;
        c->ParentToLocal(local, p);
        // A child may lack the bit itself while its collected mask has it. The base handler then
        // passes the event on to its children without running its own override.
        if (c->GetInputMask() & bit) {
            // The call stands first so that || cannot skip it once a child has returned true.
            any = call(*c, local) || any;
        } else {
            any = base(*c, local) || any;
        }
    }
    return any;
}

// Keys have no position, so there is no hit test, and no child can stop the event from reaching
// the next.
template <class Call>
void CBaseWidget::DispatchKey(std::uint32_t bit, Call call) {
    if (m_Children.empty()) return;
    CKeepAlive keep(this);
    const ChildList children = m_Children;
    for (const CWidgetRef& c : children) {
        if (c->GetFlags() & (WF_DISABLED | WF_REMOVE)) continue;
        if (!(c->CollectInputMask() & bit)) continue;
        call(*c);
    }
}

// The three key handlers drop the children's results and return false, so a widget that wants to
// report a key as taken must override them.
bool CBaseWidget::OnChar(std::uint32_t ch, std::uint32_t modifiers, std::uint32_t keyData, int) {
    DispatchKey(IM_CHAR, [&](CWidget& c) { c.OnChar(ch, modifiers, keyData, 1); });
    return false;
}

bool CBaseWidget::OnKeyDown(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int) {
    DispatchKey(IM_KEY_DOWN, [&](CWidget& c) { c.OnKeyDown(key, modifiers, keyData, 1); });
    return false;
}

bool CBaseWidget::OnKeyUp(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int) {
    DispatchKey(IM_KEY_UP, [&](CWidget& c) { c.OnKeyUp(key, modifiers, keyData, 1); });
    return false;
}

// Each pointer handler: the virtual call for children that want the event, the base
// handler (qualified, so the override is passed over) for the others in pass 1.
#define MWK_POINTER_HANDLER(Name, Bit, Params, Args)                                                   \
    bool CBaseWidget::Name Params {                                                                    \
        return DispatchPointer(                                                                        \
            Bit, p, pass, [&](CWidget& c, CPoint2i p) { return c.Name Args; },                         \
            [&](CWidget& c, CPoint2i p) { return c.CBaseWidget::Name Args; });                         \
    }

// The lambdas' own p hides the handler's, so the arguments carry the point in the child's
// coordinates. The pass number is handed on unchanged, which keeps the levels below in the same
// pass.
MWK_POINTER_HANDLER(OnMouseMove, IM_MOUSE_MOVE, (CPoint2i p, std::uint32_t modifiers, int pass),
                    (p, modifiers, pass))
MWK_POINTER_HANDLER(OnMouseDown, IM_MOUSE_DOWN, (CPoint2i p, int button, std::uint32_t modifiers, int pass),
                    (p, button, modifiers, pass))
MWK_POINTER_HANDLER(OnMouseUp, IM_MOUSE_UP, (CPoint2i p, int button, std::uint32_t modifiers, int pass),
                    (p, button, modifiers, pass))
MWK_POINTER_HANDLER(OnDoubleClick, IM_DOUBLE_CLICK, (CPoint2i p, std::uint32_t modifiers, int pass),
                    (p, modifiers, pass))
MWK_POINTER_HANDLER(OnMouseWheel, IM_WHEEL, (CPoint2i p, int lines, std::uint32_t modifiers, int pass),
                    (p, lines, modifiers, pass))
MWK_POINTER_HANDLER(OnTap, IM_TAP, (CPoint2i p, int pass), (p, pass))
MWK_POINTER_HANDLER(OnGestureA, IM_GESTURE_A, (CPoint2i p, int pass), (p, pass))
MWK_POINTER_HANDLER(OnGestureB, IM_GESTURE_B, (CPoint2i p, int value, int pass), (p, value, pass))
MWK_POINTER_HANDLER(OnGestureC, IM_GESTURE_C, (CPoint2i p, int value, int pass), (p, value, pass))
MWK_POINTER_HANDLER(OnGestureD, IM_GESTURE_D, (CPoint2i p, float value, void* recogniser, int extra, int pass),
                    (p, value, recogniser, extra, pass))
MWK_POINTER_HANDLER(OnGestureE, IM_GESTURE_E, (CPoint2i p, float value, int a, int b, int pass),
                    (p, value, a, b, pass))
MWK_POINTER_HANDLER(OnDrag, IM_DRAG, (CPoint2i p, float speed, int phase, int pass), (p, speed, phase, pass))
#undef MWK_POINTER_HANDLER

}  // namespace mwk::gui
