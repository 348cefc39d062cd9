#include "overlap_check.h"

#include "screen_reading.h"

#include "engine/core/textconv.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/comboboxwidget.h"
#include "engine/gui/editwidget.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/imageboxwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/listwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "engine/gui/scrollwidget.h"
#include "engine/gui/sliderwidget.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <typeinfo>

namespace overlap_check {

namespace {

using mwk::gui::CBaseWidget;
using mwk::gui::CBaseWindow;
using mwk::gui::CLabelWidget;
using mwk::misc::CMatrix3x3;
using mwk::misc::CPoint2f;

// MWK_OVERLAP_TRACE=1: each check's windows, draws and time, and each text judged on the frame.
bool Trace() {
    static const bool trace = std::getenv("MWK_OVERLAP_TRACE") != nullptr;
    return trace;
}

// Two frames differ at a pixel when a channel moved by more than this.
constexpr int kDiffers = 24;
// Fewer glyph pixels than this hidden or outside, or a press area smaller than this many
// pixels, is the rounding of an edge, not something a player sees.
constexpr int kMinGlyphPixels = 6;
constexpr int kMinWordPixels = 2;
constexpr int kMinPressPixels = 16;
// A glyph is hidden when less than a third of its contrast is left.
constexpr int kHiddenShare = 3;

int ChannelDiff(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
    return most;
}

int Diff(const Image& a, const Image& b, int x, int y) {
    if (a.pixels.empty() || b.pixels.empty()) return 0;
    return ChannelDiff(a.at(static_cast<UINT>(x), static_cast<UINT>(y)), b.at(static_cast<UINT>(x), static_cast<UINT>(y)));
}

using screen_reading::NameOf;

std::string TextOf(const CBaseWidget* widget) {
    if (const auto* label = dynamic_cast<const CLabelWidget*>(widget)) return mwk::core::WideToUtf8(label->GetText());
    for (const auto& child : widget->GetChildren())
        if (!(child->GetFlags() & mwk::gui::WF_HIDDEN))
            if (std::string text = TextOf(child.Get()); !text.empty()) return text;
    return {};
}

bool IsLabelWithText(const CBaseWidget* widget) {
    const auto* label = dynamic_cast<const CLabelWidget*>(widget);
    if (!label || !label->GetFont() || label->GetText().empty()) return false;
    return label->GetText().find_first_not_of(L" \t\r\n") != std::wstring::npos;
}

// One drawn widget.
struct Node {
    CBaseWidget* widget = nullptr;
    int window = 0;
    // The window, or the layer of its own (Eyes::ownLayer) it lies in: texts are judged
    // against what is drawn over them in it.
    int layer = 0;
    // Stands on the window's field (Eyes::onField), it or a parent.
    bool field = false;
    // Lies in a side panel (Eyes::sidePanel), it or a parent.
    bool side = false;
    int parent = -1;
    // The window's direct child it lies in (itself for one); -1 for the window.
    int top = -1;
    int order = 0;
    int end = 0;  // one past the last node of its subtree
    CMatrix3x3 toRoot;
    float alpha = 1.0f;
    PixelBox box;   // its rectangle on the frame, cut by its clipping parents
    PixelBox clip;  // what its clipping parents leave
    text_boxes::Rect rect;
    // Labels: where their text is laid out, the text's own box, the given box.
    bool label = false;
    float linePixels = 0;
    // Pictures: the words drawn in them (Eyes::wordsOf).
    struct Words {
        text_boxes::Rect rect;
        PixelBox box;
        std::uint32_t argb = 0;
        std::string text;
        bool past = false;
    };
    std::vector<Words> words;
    PixelBox textBox, givenBox;
    text_boxes::Rect textRect, givenRect;
};

constexpr int kFirstOwnLayer = 1000;

struct Scene {
    const Eyes* eyes = nullptr;
    int layers = kFirstOwnLayer;  // the numbers of layers of their own, after the windows'
    PixelBox frame;
    std::vector<Node> nodes;
    std::vector<CBaseWindow*> windows;
    // Per window: its node, and its shown fader's node (-1: none shown).
    std::vector<int> windowNodes, faders;
};

CMatrix3x3 LocalToParent(const CBaseWidget* w) {
    float x = w->GetPos().X, y = w->GetPos().Y;
    if (!(w->GetFlags() & mwk::gui::WF_SUBPIXEL)) {
        x = std::trunc(x);
        y = std::trunc(y);
    }
    CMatrix3x3 m;
    w->GetTransform().Multiply(m, CMatrix3x3::Translation(x, y));
    return m;
}

CMatrix3x3 Then(const CMatrix3x3& first, const CMatrix3x3& second) {
    CMatrix3x3 out;
    first.Multiply(out, second);
    return out;
}

text_boxes::Rect RootRect(const CMatrix3x3& m, float l, float t, float r, float b) {
    const CPoint2f c[4] = {m.Transform({l, t}), m.Transform({r, t}), m.Transform({r, b}), m.Transform({l, b})};
    text_boxes::Rect out{c[0].X, c[0].Y, c[0].X, c[0].Y};
    for (const CPoint2f& p : c) {
        out.left = std::min(out.left, p.X);
        out.top = std::min(out.top, p.Y);
        out.right = std::max(out.right, p.X);
        out.bottom = std::max(out.bottom, p.Y);
    }
    return out;
}

PixelBox Pixels(const Scene& scene, const text_boxes::Rect& r) {
    const CPoint2f a = scene.eyes->toPixels({r.left, r.top}), b = scene.eyes->toPixels({r.right, r.bottom});
    return {static_cast<int>(std::floor(std::min(a.X, b.X))), static_cast<int>(std::floor(std::min(a.Y, b.Y))),
            static_cast<int>(std::ceil(std::max(a.X, b.X))), static_cast<int>(std::ceil(std::max(a.Y, b.Y)))};
}

bool OnField(const Eyes& eyes, const CBaseWidget* widget) { return eyes.onField && eyes.onField(widget); }

bool SidePanel(const Eyes& eyes, const CBaseWidget* widget) { return eyes.sidePanel && eyes.sidePanel(widget); }

void Walk(Scene& scene, CBaseWidget* widget, int parent, const CMatrix3x3& parentToRoot, const PixelBox& clip,
          float alpha, int window, int layer, bool field, bool side, bool self) {
    const int index = static_cast<int>(scene.nodes.size());
    if (!self && scene.eyes->ownLayer && scene.eyes->ownLayer(widget)) layer = scene.layers++;
    field = field || OnField(*scene.eyes, widget);
    side = side || SidePanel(*scene.eyes, widget);
    scene.nodes.emplace_back();
    {
        Node& n = scene.nodes.back();
        n.widget = widget;
        n.window = window;
        n.layer = layer;
        n.field = field;
        n.side = side;
        n.parent = parent;
        n.top = self ? -1 : parent >= 0 && scene.nodes[static_cast<std::size_t>(parent)].top >= 0
                                    ? scene.nodes[static_cast<std::size_t>(parent)].top
                                    : index;
        n.order = index;
        n.toRoot = self ? parentToRoot : Then(LocalToParent(widget), parentToRoot);
        n.alpha = alpha * std::clamp(static_cast<float>(widget->GetColor().a) / 255.0f, 0.0f, 1.0f);
        const mwk::gui::CWidgetSize& size = widget->GetActualSize();
        n.rect = RootRect(n.toRoot, 0, 0, size.width, size.height);
        n.clip = clip;
        n.box = Pixels(scene, n.rect).Intersect(clip);
        if (IsLabelWithText(widget)) {
            const auto* label = static_cast<const CLabelWidget*>(widget);
            using L = CLabelWidget;
            const float s = label->GetScale() > 0 ? label->GetScale() : 1.0f;
            std::int32_t area[4];
            label->GetTextRect(area);
            const mwk::gui::CWidgetSize text = label->MeasureText(s);
            const float w = text.width, h = std::max(text.height, static_cast<float>(label->GetFont()->m_PixelHeight));
            const std::uint32_t align = label->GetAlignment();
            float x = static_cast<float>(area[0]), y = static_cast<float>(area[1]);
            if (align & L::ALIGN_RIGHT)
                x = static_cast<float>(area[0] + area[2]) - w;
            else if (align & L::ALIGN_HCENTER)
                x = static_cast<float>(area[0]) + (static_cast<float>(area[2]) - w) / 2;
            if (align & L::ALIGN_BOTTOM)
                y = static_cast<float>(area[1] + area[3]) - h;
            else if (align & L::ALIGN_VCENTER)
                y = static_cast<float>(area[1]) + (static_cast<float>(area[3]) - h) / 2;
            n.label = true;
            n.textRect = RootRect(n.toRoot, x, y, x + w, y + h);
            n.textBox = Pixels(scene, n.textRect);
            const mwk::gui::CWidgetSize& given = label->GetGivenSize();
            const float gw = given.width > 0 ? given.width : size.width;
            const float gh = given.height > 0 ? given.height : size.height;
            n.givenRect = RootRect(n.toRoot, 0, 0, gw / s, gh / s);
            n.givenBox = Pixels(scene, n.givenRect);
            n.linePixels = static_cast<float>(Pixels(scene, RootRect(n.toRoot, 0, 0, 1, h)).bottom -
                                              Pixels(scene, RootRect(n.toRoot, 0, 0, 1, h)).top);
        }
    }
    if (scene.eyes->wordsOf) {
        Node& n = scene.nodes.back();
        for (const overlap_check::Words& w : scene.eyes->wordsOf(widget)) {
            Node::Words on;
            on.rect = RootRect(n.toRoot, w.box.left, w.box.top, w.box.right, w.box.bottom);
            on.box = Pixels(scene, on.rect);
            on.argb = w.argb;
            on.text = w.text;
            on.past = w.past;
            n.words.push_back(std::move(on));
        }
    }
    PixelBox inner = clip;
    if (widget->GetFlags() & mwk::gui::WF_CLIP) inner = inner.Intersect(scene.nodes[static_cast<std::size_t>(index)].box);
    const CMatrix3x3 toRoot = scene.nodes[static_cast<std::size_t>(index)].toRoot;
    const float a = scene.nodes[static_cast<std::size_t>(index)].alpha;
    // A hidden window still draws its child window, not its own content.
    if (!(dynamic_cast<const CBaseWindow*>(widget) && (widget->GetFlags() & mwk::gui::WF_HIDDEN))) {
        const CBaseWidget::ChildList children = widget->GetChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (!((*it)->GetFlags() & mwk::gui::WF_HIDDEN)) Walk(scene, it->Get(), index, toRoot, inner, a, window, layer, field, side, false);
    }
    scene.nodes[static_cast<std::size_t>(index)].end = static_cast<int>(scene.nodes.size());
}

// The drawn windows, each after its owner, every shown widget in the order it is drawn.
Scene Look(CBaseWindow* root, const Eyes& eyes, const PixelBox& frame) {
    Scene scene;
    scene.eyes = &eyes;
    scene.frame = frame;
    CMatrix3x3 toRoot;
    int window = 0;
    for (CBaseWindow* w = root; w; w = w->GetChild(), ++window) {
        if (w->GetFlags() & mwk::gui::WF_REMOVE) break;
        scene.windows.push_back(w);
        // The root window's own place is the screen mapping's; a child window stands in its
        // owner's coordinates.
        if (w != root) toRoot = Then(LocalToParent(w), toRoot);
        const int at = static_cast<int>(scene.nodes.size());
        scene.windowNodes.push_back(at);
        scene.faders.push_back(-1);
        Walk(scene, w, -1, toRoot, frame, 1.0f, window, window, false, false, true);
        // The fader: the window's direct child of that name, drawn.
        for (int i = at + 1; i < scene.nodes[static_cast<std::size_t>(at)].end;
             i = scene.nodes[static_cast<std::size_t>(i)].end) {
            const Node& n = scene.nodes[static_cast<std::size_t>(i)];
            if (n.widget->GetName().Str() == "fader" && n.alpha >= 0.02f) scene.faders.back() = i;
        }
    }
    return scene;
}

bool Inside(const Scene& scene, int node, int ancestor) {
    const Node& a = scene.nodes[static_cast<std::size_t>(ancestor)];
    return node >= a.order && node < a.end;
}

// A text under a window drawn over its own, all of it: the window covers it by design, and
// nothing of it is seen to judge.
bool UnderAWindow(const Scene& scene, int window, const PixelBox& text) {
    for (const Node& n : scene.nodes) {
        if (n.parent >= 0 || n.window <= window) continue;
        const PixelBox under = text.Intersect(n.box);
        if (under.left == text.left && under.top == text.top && under.right == text.right && under.bottom == text.bottom)
            return true;
    }
    return false;
}

// The labels drawn with a text not under a window over their own: what the judgements of texts
// hide to see what lies around them.
std::vector<CBaseWidget*> ShownLabels(const Scene& scene) {
    std::vector<CBaseWidget*> out;
    for (const Node& l : scene.nodes)
        if (l.label && l.alpha >= 0.05f && !UnderAWindow(scene, l.window, l.textBox)) out.push_back(l.widget);
    return out;
}

class Hider {
public:
    explicit Hider(std::vector<CBaseWidget*> widgets) : m_Widgets(std::move(widgets)) {
        for (CBaseWidget* w : m_Widgets) {
            m_Was.push_back(w->GetFlags());
            w->SetFlags(w->GetFlags() | mwk::gui::WF_HIDDEN);
        }
    }
    // Backwards, so that a widget named twice gets its own flags back.
    ~Hider() {
        for (std::size_t i = m_Widgets.size(); i > 0; --i) m_Widgets[i - 1]->SetFlags(m_Was[i - 1]);
    }
    Hider(const Hider&) = delete;
    Hider& operator=(const Hider&) = delete;

private:
    std::vector<CBaseWidget*> m_Widgets;
    std::vector<std::uint32_t> m_Was;
};

// Frames drawn on demand: the frame as the player sees it once, others with widgets hidden.
struct Drawer {
    explicit Drawer(const Eyes& e) : eyes(e) {}
    const Eyes& eyes;
    int draws = 0;
    Image frame;
    bool drawn = false;
    // Frames that more than one judgement asks for (all labels hidden), by what was hidden.
    std::map<std::vector<CBaseWidget*>, Image> kept;
    const Image& Frame() {
        if (!drawn) {
            frame = eyes.draw();
            drawn = true;
            ++draws;
        }
        return frame;
    }
    Image Without(std::vector<CBaseWidget*> hidden) {
        Frame();
        Hider hider(std::move(hidden));
        ++draws;
        return eyes.draw();
    }
    const Image& WithoutKept(std::vector<CBaseWidget*> hidden) {
        std::sort(hidden.begin(), hidden.end());
        hidden.erase(std::unique(hidden.begin(), hidden.end()), hidden.end());
        auto found = kept.find(hidden);
        if (found == kept.end()) found = kept.emplace(hidden, Without(hidden)).first;
        return found->second;
    }
};

Finding Make(Kind kind, const Node& a, const Node* b, const std::string& screen) {
    Finding f;
    f.kind = kind;
    f.widget = NameOf(a.widget);
    f.text = TextOf(a.widget);
    f.screen = screen;
    if (b) {
        f.other = NameOf(b->widget);
        f.otherText = TextOf(b->widget);
        f.otherBox = b->label ? b->textRect : b->rect;
        f.otherMark = b->label ? b->textBox.Intersect(b->clip) : b->box;
    }
    return f;
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t Mix(std::uint64_t h, const std::string& text) { return Mix(h, std::hash<std::string>{}(text)); }

// Design units to two units, so that a state a pixel away is the same.
std::uint64_t Units(float v) { return static_cast<std::uint64_t>(std::lround(v / 2)); }

// What a label's text looks like for a judgement that was made before: where it is, how big
// (to half a line), how opaque, and the windows over its own that reach it.
std::uint64_t TextKey(const Scene& scene, const Node& l, const text_boxes::Rect& text, const PixelBox& box,
                      std::uint64_t h) {
    const float line = std::max(1.0f, text.bottom - text.top);
    for (const Node& w : scene.nodes)
        if (w.parent < 0 && w.window > l.window && !w.box.Intersect(box).Empty()) {
            h = Mix(h, NameOf(w.widget));
            for (float v : {w.rect.left, w.rect.top, w.rect.right, w.rect.bottom}) h = Mix(h, Units(v));
        }
    h = Mix(h, NameOf(l.widget));
    for (float v : {text.left, text.top, l.givenRect.left, l.givenRect.top, l.givenRect.right, l.givenRect.bottom})
        h = Mix(h, Units(v));
    h = Mix(h, static_cast<std::uint64_t>(2 * (text.right - text.left) / line));
    h = Mix(h, static_cast<std::uint64_t>(l.alpha * 4));
    return h;
}

std::uint64_t LabelKey(const Scene& scene, const Node& l, std::uint64_t h) {
    return TextKey(scene, l, l.textRect, l.textBox, h);
}

// Whether a judgement with this key was made already; remembers it.
bool Seen(std::unordered_set<std::uint64_t>* seen, std::uint64_t key) { return seen && !seen->insert(key).second; }

// A picture widget with no picture draws nothing (a window's empty background).
bool Draws(const Node& n) {
    if (n.alpha < 0.02f || typeid(*n.widget) == typeid(mwk::gui::CWidget)) return false;
    const auto* image = dynamic_cast<const mwk::gui::CImageWidget*>(n.widget);
    return !image || image->GetImage().GetTexture();
}

// A text (a label's, or words in a picture) with the widgets drawn after it over it.
struct Covering {
    const Node* label = nullptr;
    std::string text;
    text_boxes::Rect rect;
    PixelBox box, region;
    // Words in a picture: their colour tells their glyphs from the rest of the picture.
    bool words = false;
    std::uint32_t argb = 0;
    std::vector<const Node*> over;
};

// A pixel of words drawn in their colour, or blended halfway with what is around them when the
// picture is scaled.
bool Near(std::uint32_t a, std::uint32_t b) { return ChannelDiff(a, b) <= 100; }

// The box grown to take in a pixel (an empty box is left > right).
PixelBox Spanned(const PixelBox& b, int x, int y) {
    return {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
}

// Labels judged on the same frames: none lies in another's region or under another's
// covering widgets, so that hiding one's widgets changes nothing around the others.
bool Apart(const Scene& scene, const Covering& a, const Covering& b) {
    if (!a.region.Intersect(b.region).Empty()) return false;
    for (const auto* x : {&a, &b}) {
        const Covering& y = x == &a ? b : a;
        for (const Node* n : x->over)
            if (!n->box.Intersect(y.region).Empty() || Inside(scene, y.label->order, n->order)) return false;
    }
    return true;
}

// Of the widgets drawn over the hidden glyph pixels, the innermost that alone gives them back.
// Whether a widget draws nothing of its own, only its children (a container, or a button,
// whose look is its pictures and label).
bool DrawsOnlyChildren(const Node& n) {
    return typeid(*n.widget) == typeid(mwk::gui::CWidget) || dynamic_cast<const mwk::gui::CButtonWidget*>(n.widget);
}

// Of the widgets drawn over the hidden glyph pixels, the innermost that hides them. A widget
// alone over them is known without drawing; among several, each is drawn away in turn and
// those that alone give the glyphs back are named.
void Blame(const Scene& scene, const std::vector<const Node*>& over, bool mustDraw,
           const std::vector<std::pair<int, int>>& hidden, int least, const Image& bare, Drawer& drawer,
           std::vector<std::pair<const Node*, int>>& out) {
    std::vector<const Node*> holding;
    for (const Node* n : over)
        if (std::any_of(hidden.begin(), hidden.end(), [&](const auto& p) { return n->box.Contains(p.first, p.second); }))
            holding.push_back(n);
    for (const Node* n : holding) {
        std::vector<std::pair<int, int>> mine;
        if (holding.size() == 1 && !mustDraw) {
            for (const auto& p : hidden)
                if (n->box.Contains(p.first, p.second)) mine.push_back(p);
        } else {
            const Image without = drawer.Without({n->widget});
            for (const auto& p : hidden)
                if (Diff(without, bare, p.first, p.second) <= kDiffers) mine.push_back(p);
        }
        if (static_cast<int>(mine.size()) < least) continue;
        // A child that hides them names it better.
        std::vector<const Node*> children;
        for (int i = n->order + 1; i < n->end; i = scene.nodes[static_cast<std::size_t>(i)].end) {
            const Node& child = scene.nodes[static_cast<std::size_t>(i)];
            if (Draws(child) || child.end > i + 1) children.push_back(&child);
        }
        std::vector<std::pair<const Node*, int>> found;
        if (!children.empty()) Blame(scene, children, !DrawsOnlyChildren(*n), mine, least, bare, drawer, found);
        if (found.empty())
            out.emplace_back(n, static_cast<int>(mine.size()));
        else
            out.insert(out.end(), found.begin(), found.end());
    }
}

// Texts hidden by widgets drawn after them in their window.
void FindCovered(const Scene& scene, Drawer& drawer, std::unordered_set<std::uint64_t>* seen, const std::string& screen,
                 std::vector<Finding>& out) {
    const PixelBox all = scene.frame;
    std::vector<Covering> coverings;
    auto consider = [&](Covering c, std::uint64_t key) {
        const Node& l = *c.label;
        if (c.region.Empty() || UnderAWindow(scene, l.window, c.box)) return;
        for (const Node& n : scene.nodes) {
            if (n.order <= l.order || n.window != l.window || Inside(scene, n.order, l.order)) continue;
            // A layer of its own covers the window's texts beneath it by design; its own texts
            // are judged against whatever is drawn after them.
            if (n.layer != l.layer && l.layer < kFirstOwnLayer) continue;
            // Only a side panel lies over the field's widgets by design.
            if (l.field && !n.field && n.side) continue;
            // The window's fader dims everything under its dialog by design; what stands above
            // it is judged as such.
            if (n.window >= 0 && static_cast<std::size_t>(n.window) < scene.faders.size() &&
                scene.faders[static_cast<std::size_t>(n.window)] == n.order)
                continue;
            if (!Draws(n) || n.box.Intersect(c.region).Empty()) continue;
            key = Mix(Mix(key, NameOf(n.widget)), static_cast<std::uint64_t>(n.alpha * 4));
            for (float v : {n.rect.left, n.rect.top, n.rect.right, n.rect.bottom}) key = Mix(key, Units(v));
            if (const auto* b = dynamic_cast<const mwk::gui::CButtonWidget*>(n.widget)) key = Mix(key, b->GetState());
            // A text drawn over it covers with its own glyphs.
            if (n.label) key = Mix(key, TextOf(n.widget));
            // A widget inside one already taken goes with it.
            if (std::any_of(c.over.begin(), c.over.end(), [&](const Node* o) { return Inside(scene, n.order, o->order); }))
                continue;
            c.over.push_back(&n);
        }
        if (c.over.empty() || Seen(seen, key)) return;
        coverings.push_back(std::move(c));
    };
    for (const Node& l : scene.nodes) {
        if (l.alpha < 0.05f) continue;
        if (l.label) {
            const int grow = std::max(2, static_cast<int>(l.linePixels / 2));
            Covering c;
            c.label = &l;
            c.text = TextOf(l.widget);
            c.rect = l.textRect;
            c.box = l.textBox;
            c.region = l.textBox.Grown(std::max(2, grow / 2), grow).Intersect(l.clip).Intersect(all);
            consider(std::move(c), LabelKey(scene, l, 0xC0FEull));
        }
        for (const Node::Words& w : l.words) {
            Covering c;
            c.label = &l;
            c.text = w.text;
            c.rect = w.rect;
            c.box = w.box;
            c.region = w.box.Grown(1, 1).Intersect(l.box).Intersect(all);
            c.words = true;
            c.argb = w.argb;
            consider(std::move(c), Mix(TextKey(scene, l, w.rect, w.box, 0x3A11ull), w.text));
        }
    }
    std::vector<std::vector<const Covering*>> groups;
    for (const Covering& c : coverings) {
        auto fits = [&](const std::vector<const Covering*>& g) {
            return std::all_of(g.begin(), g.end(), [&](const Covering* o) { return Apart(scene, c, *o); });
        };
        auto g = std::find_if(groups.begin(), groups.end(), fits);
        if (g != groups.end())
            g->push_back(&c);
        else
            groups.push_back({&c});
    }
    for (const auto& group : groups) {
        std::vector<CBaseWidget*> widgets, labels;
        for (const Covering* c : group) {
            for (const Node* n : c->over) widgets.push_back(n->widget);
            labels.push_back(c->label->widget);
        }
        const Image bare = drawer.Without(widgets);
        std::vector<CBaseWidget*> both = widgets;
        both.insert(both.end(), labels.begin(), labels.end());
        const Image bareNoText = drawer.Without(both);
        const Image noText = drawer.Without(labels);
        const Image& frame = drawer.Frame();
        for (const Covering* c : group) {
            const PixelBox& region = c->region;
            std::vector<std::pair<int, int>> hidden;
            int shown = 0;
            PixelBox glyphs{region.right, region.bottom, region.left, region.top};
            for (int y = region.top; y < region.bottom; ++y)
                for (int x = region.left; x < region.right; ++x) {
                    const int glyph = Diff(bare, bareNoText, x, y);
                    if (glyph <= kDiffers) continue;
                    if (c->words && !Near(bare.at(static_cast<UINT>(x), static_cast<UINT>(y)), c->argb)) continue;
                    glyphs = Spanned(glyphs, x, y);
                    if (Diff(frame, noText, x, y) * kHiddenShare < glyph)
                        hidden.emplace_back(x, y);
                    else
                        ++shown;
                }
            if (Trace())
                std::printf("[overlap]   %s \"%s\": %zu glyph pixels hidden, %d shown\n", NameOf(c->label->widget).c_str(),
                            c->text.c_str(), hidden.size(), shown);
            // A picture's words are small: a few of their pixels are a letter.
            const int least = c->words ? kMinWordPixels : kMinGlyphPixels;
            if (static_cast<int>(hidden.size()) < least) continue;
            // A picture laid wholly over another's words stands in its place (a lock on a locked
            // slot); words cut into scraps are what a player cannot read.
            if (c->words && shown < least) continue;
            std::vector<std::pair<const Node*, int>> blamed;
            Blame(scene, c->over, false, hidden, least, bare, drawer, blamed);
            // Stacked so that none alone gives them back: the last drawn over them.
            if (blamed.empty()) blamed.emplace_back(c->over.back(), static_cast<int>(hidden.size()));
            for (const auto& [n, back] : blamed) {
                Finding f = Make(Kind::kCovered, *c->label, n, screen);
                f.text = c->text;
                f.box = c->rect;
                f.mark = glyphs;
                f.pixels = back;
                out.push_back(std::move(f));
            }
        }
    }
}

// Texts whose glyphs stand outside the box their label was given.
void FindPastBox(const Scene& scene, Drawer& drawer, std::unordered_set<std::uint64_t>* seen, const std::string& screen,
                 std::vector<Finding>& out) {
    const PixelBox all = scene.frame;
    // Each label's band: its given box and its text box with a line around them.
    struct Band {
        const Node* label;
        PixelBox given, band;
        bool fresh;
    };
    std::vector<Band> bands;
    bool fresh = false;
    for (const Node& l : scene.nodes) {
        if (!l.label || l.alpha < 0.05f || UnderAWindow(scene, l.window, l.textBox)) continue;
        const int line = std::max(2, static_cast<int>(l.linePixels));
        PixelBox band = l.givenBox.Grown(line, line);
        band = {std::min(band.left, l.textBox.left - 2), std::min(band.top, l.textBox.top - 2),
                std::max(band.right, l.textBox.right + 2), std::max(band.bottom, l.textBox.bottom + 2)};
        // Glyphs stand up to a quarter of a line off the text's measured box: a text whose box
        // keeps that much inside the given box is not looked at on the frame.
        const float quarter = (l.textRect.bottom - l.textRect.top) / 4;
        const text_boxes::Rect loose{l.textRect.left - quarter, l.textRect.top - quarter, l.textRect.right + quarter,
                                     l.textRect.bottom + quarter};
        const bool unseen = !loose.Within(l.givenRect) && !Seen(seen, LabelKey(scene, l, 0xB0Bull));
        fresh = fresh || unseen;
        // A glyph's edge standing a twelfth of a line over the box is its font's overhang.
        const int slack = std::max(1, static_cast<int>(l.linePixels / 12));
        bands.push_back({&l, l.givenBox.Grown(slack, slack), band.Intersect(l.clip).Intersect(all), unseen});
    }
    if (!fresh) return;
    const Image& noLabels = drawer.WithoutKept(ShownLabels(scene));
    const Image& frame = drawer.Frame();
    // Glyph pixels outside the given box, on a frame where `without` lacks the label; `glyphs`
    // spans all of them.
    PixelBox glyphs;
    auto outside = [&](const Band& b, const Image& without) {
        int count = 0;
        glyphs = {b.band.right, b.band.bottom, b.band.left, b.band.top};
        for (int y = b.band.top; y < b.band.bottom; ++y)
            for (int x = b.band.left; x < b.band.right; ++x) {
                if (Diff(frame, without, x, y) <= kDiffers) continue;
                glyphs = Spanned(glyphs, x, y);
                if (!b.given.Contains(x, y)) ++count;
            }
        return count;
    };
    auto found = [&](const Band& b, int pixels) {
        Finding f = Make(Kind::kPastBox, *b.label, nullptr, screen);
        f.box = b.label->textRect;
        f.mark = glyphs;
        f.otherBox = b.label->givenRect;
        f.otherMark = b.label->givenBox;
        f.pixels = pixels;
        out.push_back(std::move(f));
    };
    for (const Band& b : bands) {
        if (!b.fresh || b.band.Empty()) continue;
        if (outside(b, noLabels) < kMinGlyphPixels) continue;
        const bool alone = std::none_of(bands.begin(), bands.end(), [&](const Band& o) {
            return &o != &b && !o.band.Intersect(b.band).Empty();
        });
        // A label whose band meets others' is drawn without only its own text.
        const int own = alone ? outside(b, noLabels) : outside(b, drawer.Without({b.label->widget}));
        if (own >= kMinGlyphPixels) found(b, own);
    }
}

// A widget that takes presses, where the engine's routing reaches it.
struct Taker {
    CBaseWidget* widget = nullptr;
    std::vector<CBaseWidget*> chain;  // from the window's child down to it
    bool shown = true;
    bool field = false;
    bool side = false;
    PixelBox box;
    text_boxes::Rect rect;
};

void CollectTakers(CBaseWidget* widget, std::vector<CBaseWidget*>& chain, bool shown, bool field, bool side,
                   const CMatrix3x3& toRoot, const Scene& scene, std::vector<Taker>& out) {
    for (const auto& child : widget->GetChildren()) {
        CBaseWidget* c = child.Get();
        if (c->GetFlags() & (mwk::gui::WF_DISABLED | mwk::gui::WF_REMOVE)) continue;
        chain.push_back(c);
        const CMatrix3x3 m = Then(LocalToParent(c), toRoot);
        const bool cShown = shown && !(c->GetFlags() & mwk::gui::WF_HIDDEN);
        const bool cField = field || OnField(*scene.eyes, c);
        const bool cSide = side || SidePanel(*scene.eyes, c);
        if (TakesPresses(c)) {
            Taker t;
            t.widget = c;
            t.chain = chain;
            t.shown = cShown;
            t.field = cField;
            t.side = cSide;
            t.rect = RootRect(m, 0, 0, c->GetActualSize().width, c->GetActualSize().height);
            t.box = Pixels(scene, t.rect).Intersect(scene.frame);
            out.push_back(std::move(t));
        }
        CollectTakers(c, chain, cShown, cField, cSide, m, scene, out);
        chain.pop_back();
    }
}

bool Reaches(const Taker& t, mwk::gui::CPoint2i p) {
    for (const CBaseWidget* c : t.chain) {
        mwk::gui::CPoint2i local;
        c->ParentToLocal(local, p);
        if (!c->HitTest(local)) return false;
        p = local;
    }
    return true;
}

// Press takers beneath others in the window that presses reach.
void FindPressedUnder(const Scene& scene, const Eyes& eyes, const std::string& screen, std::vector<Finding>& out) {
    if (scene.windows.empty() || !eyes.pressPoint) return;
    for (const CBaseWindow* w : scene.windows)
        if (w->GetFlags() & (mwk::gui::WF_DISABLED | mwk::gui::WF_REMOVE)) return;
    CBaseWindow* input = scene.windows.back();
    CMatrix3x3 toRoot;
    for (std::size_t i = 1; i < scene.windows.size(); ++i) toRoot = Then(LocalToParent(scene.windows[i]), toRoot);
    std::vector<Taker> takers;
    std::vector<CBaseWidget*> chain;
    CollectTakers(input, chain, !(input->GetFlags() & mwk::gui::WF_HIDDEN), false, false, toRoot, scene, takers);
    constexpr int kStep = 2;
    for (std::size_t below = 0; below < takers.size(); ++below) {
        const Taker& l = takers[below];
        if (!l.shown) continue;
        for (std::size_t above = 0; above < below; ++above) {
            const Taker& u = takers[above];
            if (std::find(l.chain.begin(), l.chain.end(), u.widget) != l.chain.end()) continue;
            if (l.field && !u.field && u.side) continue;
            const PixelBox both = l.box.Intersect(u.box);
            if (both.Empty()) continue;
            int hits = 0;
            for (int y = both.top; y < both.bottom; y += kStep)
                for (int x = both.left; x < both.right; x += kStep) {
                    const mwk::gui::CPoint2i p = eyes.pressPoint({x, y});
                    // The routing from the root window through the child windows.
                    mwk::gui::CPoint2i q = p;
                    for (std::size_t i = 1; i < scene.windows.size(); ++i) {
                        mwk::gui::CPoint2i local;
                        scene.windows[i]->ParentToLocal(local, q);
                        q = local;
                    }
                    if (Reaches(l, q) && Reaches(u, q)) ++hits;
                }
            if (hits * kStep * kStep < kMinPressPixels) continue;
            Finding f;
            f.kind = Kind::kPressedUnder;
            f.widget = NameOf(l.widget);
            f.other = NameOf(u.widget) + (u.shown ? "" : " (hidden)");
            f.text = TextOf(l.widget);
            f.otherText = TextOf(u.widget);
            f.box = l.rect;
            f.otherBox = u.rect;
            f.mark = l.box;
            f.otherMark = u.box;
            f.pixels = hits * kStep * kStep;
            f.screen = screen;
            out.push_back(std::move(f));
        }
    }
}

// ---- What stands above a fader, what the scene shows through, a dialog's margins, the edges ----

PixelBox Union(const PixelBox& a, const PixelBox& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// What a node draws on the frame: a label its text, a picture its box.
PixelBox DrawnBoxOf(const Node& n) { return n.label ? n.textBox.Intersect(n.clip) : n.box; }

// The frame pixels a subtree draws on, as one box (empty: it draws nothing).
PixelBox DrawnBox(const Scene& scene, const Node& top) {
    PixelBox out;
    for (int i = top.order; i < top.end; ++i) {
        const Node& n = scene.nodes[static_cast<std::size_t>(i)];
        if (Draws(n) && !DrawsOnlyChildren(n)) out = Union(out, DrawnBoxOf(n));
    }
    return out.Intersect(scene.frame);
}

int CountDiff(const Image& a, const Image& b, const PixelBox& box) {
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (Diff(a, b, x, y) > kDiffers) ++count;
    return count;
}

std::uint64_t BoxKey(std::uint64_t h, const PixelBox& b) {
    for (int v : {b.left, b.top, b.right, b.bottom}) h = Mix(h, static_cast<std::uint64_t>(v / 2));
    return h;
}

// Whatever a window draws after its shown fader: only its child window stands above it.
void FindAboveFader(const Scene& scene, Drawer& drawer, std::unordered_set<std::uint64_t>* seen,
                    const std::string& screen, std::vector<Finding>& out) {
    for (std::size_t w = 0; w < scene.windows.size(); ++w) {
        if (scene.faders[w] < 0) continue;
        const Node& fader = scene.nodes[static_cast<std::size_t>(scene.faders[w])];
        const Node& window = scene.nodes[static_cast<std::size_t>(scene.windowNodes[w])];
        std::vector<std::pair<const Node*, PixelBox>> above;
        std::uint64_t key = Mix(0xFADEull, NameOf(window.widget));
        // The window's direct children drawn after the fader.
        for (int i = fader.end; i < window.end; i = scene.nodes[static_cast<std::size_t>(i)].end) {
            const Node& c = scene.nodes[static_cast<std::size_t>(i)];
            const PixelBox box = DrawnBox(scene, c);
            if (box.Empty()) continue;
            above.emplace_back(&c, box);
            key = BoxKey(Mix(key, NameOf(c.widget)), box);
        }
        if (above.empty() || Seen(seen, key)) continue;
        std::vector<CBaseWidget*> hidden;
        for (const auto& a : above) hidden.push_back(a.first->widget);
        const Image without = drawer.Without(hidden);
        const Image& frame = drawer.Frame();
        for (const auto& [c, box] : above) {
            const int pixels = CountDiff(frame, without, box);
            if (pixels < kMinPressPixels) continue;
            Finding f = Make(Kind::kAboveFader, *c, &fader, screen);
            f.box = c->rect;
            f.mark = box;
            f.pixels = pixels;
            out.push_back(std::move(f));
        }
    }
}

// The point of a window's coordinates that a frame pixel reaches, through the child windows.
mwk::gui::CPoint2i InWindow(const Scene& scene, const Eyes& eyes, std::size_t window, int x, int y) {
    mwk::gui::CPoint2i q = eyes.pressPoint({x, y});
    for (std::size_t i = 1; i <= window; ++i) {
        mwk::gui::CPoint2i local;
        scene.windows[i]->ParentToLocal(local, q);
        q = local;
    }
    return q;
}

// Widgets under a shown fader in the window that presses reach. The engine hands every press
// to a child window when there is one, so this is a fader left shown with no child over it.
void FindPressedUnderFader(const Scene& scene, const Eyes& eyes, const std::string& screen, std::vector<Finding>& out) {
    if (scene.windows.empty() || !eyes.pressPoint) return;
    for (const CBaseWindow* w : scene.windows)
        if (w->GetFlags() & (mwk::gui::WF_DISABLED | mwk::gui::WF_REMOVE)) return;
    // A child window being removed still takes the presses, and drops them.
    if (scene.windows.back()->GetChild()) return;
    const std::size_t input = scene.windows.size() - 1;
    if (scene.faders[input] < 0) return;
    const Node& fader = scene.nodes[static_cast<std::size_t>(scene.faders[input])];
    CMatrix3x3 toRoot;
    for (std::size_t i = 1; i < scene.windows.size(); ++i) toRoot = Then(LocalToParent(scene.windows[i]), toRoot);
    std::vector<Taker> takers;
    std::vector<CBaseWidget*> chain;
    CollectTakers(scene.windows[input], chain, true, false, false, toRoot, scene, takers);
    std::map<const CBaseWidget*, int> orders;
    for (const Node& n : scene.nodes) orders[n.widget] = n.order;
    constexpr int kStep = 2;
    for (const Taker& t : takers) {
        const auto at = orders.find(t.widget);
        if (!t.shown || at == orders.end() || at->second > fader.order) continue;
        const PixelBox both = t.box.Intersect(fader.box);
        int hits = 0;
        for (int y = both.top; y < both.bottom; y += kStep)
            for (int x = both.left; x < both.right; x += kStep)
                if (Reaches(t, InWindow(scene, eyes, input, x, y))) ++hits;
        if (hits * kStep * kStep < kMinPressPixels) continue;
        Finding f;
        f.kind = Kind::kPressedUnderFader;
        f.widget = NameOf(t.widget);
        f.other = NameOf(fader.widget);
        f.text = TextOf(t.widget);
        f.box = t.rect;
        f.otherBox = fader.rect;
        f.mark = t.box;
        f.otherMark = fader.box;
        f.pixels = hits * kStep * kStep;
        f.screen = screen;
        out.push_back(std::move(f));
    }
}

// Whether the node lies in a thing of the scene drawn as a widget.
bool IsThing(const Scene& scene, const std::vector<SceneThing>& things, int node) {
    for (int i = node; i >= 0; i = scene.nodes[static_cast<std::size_t>(i)].parent)
        for (const SceneThing& t : things)
            if (t.widget && t.widget == scene.nodes[static_cast<std::size_t>(i)].widget) return true;
    return false;
}

// The moving things of a window's scene showing in the boxes of the window's pictures and texts.
void FindSceneOver(const Scene& scene, const std::vector<std::vector<SceneThing>>& things, Drawer& drawer,
                   std::unordered_set<std::uint64_t>* seen, const std::string& screen, std::vector<Finding>& out) {
    for (std::size_t w = 0; w < scene.windows.size() && w < things.size(); ++w) {
        if (things[w].empty()) continue;
        const Node& window = scene.nodes[static_cast<std::size_t>(scene.windowNodes[w])];
        std::uint64_t key = Mix(0x5CE7Eull, NameOf(window.widget));
        for (const SceneThing& t : things[w]) key = Mix(Mix(key, t.name), t.place);
        // A stand-in drawn as a widget lies over what is drawn before it.
        int from = window.order + 1;
        for (int i = window.order + 1; i < window.end; ++i)
            if (IsThing(scene, things[w], i)) from = std::max(from, i);
        std::vector<const Node*> pictures;
        for (int i = from; i < window.end; ++i) {
            const Node& n = scene.nodes[static_cast<std::size_t>(i)];
            // The window's own pictures and texts: not what follows the scene (its field), not
            // a layer of its own over it (a tip), not a container's empty gaps.
            if (!Draws(n) || n.field || n.layer >= kFirstOwnLayer || DrawnBoxOf(n).Intersect(scene.frame).Empty()) continue;
            if (!n.label && !dynamic_cast<const mwk::gui::CImageWidget*>(n.widget) &&
                !dynamic_cast<const mwk::gui::CProgressBarWidget*>(n.widget))
                continue;
            if (IsThing(scene, things[w], i)) continue;
            if (scene.faders[w] >= 0 && Inside(scene, i, scene.faders[w])) continue;
            pictures.push_back(&n);
            key = BoxKey(Mix(key, NameOf(n.widget)), DrawnBoxOf(n));
        }
        if (pictures.empty() || Seen(seen, key)) continue;
        const Image& frame = drawer.Frame();
        for (const SceneThing& t : things[w]) t.hide(true);
        const Image without = drawer.eyes.draw();
        ++drawer.draws;
        for (const SceneThing& t : things[w]) t.hide(false);
        // One finding for each of the window's widgets: the picture or text inside it that
        // shows the most of the scene.
        std::map<int, std::pair<const Node*, int>> worst;
        const auto enough = [](const PixelBox& box, int pixels) {
            // Fewer pixels than the box's outline are the scene seen through a picture's
            // smoothed edge, not the scene drawn over it.
            return pixels >= std::max(kMinPressPixels, 2 * ((box.right - box.left) + (box.bottom - box.top)));
        };
        for (const Node* n : pictures) {
            const PixelBox box = DrawnBoxOf(*n).Intersect(scene.frame);
            const int all = CountDiff(frame, without, box);
            if (!enough(box, all)) continue;
            // A text's whole box belongs to its bar: the scene showing around its letters is
            // the bar missing. A picture counts only where it paints: through its transparent
            // corners (a round badge's hanging off its button) the scene shows by design.
            if (n->label) {
                auto& [node, most] = worst[n->top];
                if (all > most) {
                    node = n;
                    most = all;
                }
                continue;
            }
            for (const SceneThing& t : things[w]) t.hide(true);
            const Image bare = drawer.Without({n->widget});
            for (const SceneThing& t : things[w]) t.hide(false);
            int pixels = 0;
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x)
                    pixels += Diff(frame, without, x, y) > kDiffers && Diff(without, bare, x, y) > kDiffers ? 1 : 0;
            if (!enough(box, pixels)) continue;
            auto& [node, most] = worst[n->top];
            if (pixels > most) {
                node = n;
                most = pixels;
            }
        }
        for (const auto& [top, found] : worst) {
            Finding f = Make(Kind::kSceneOver, *found.first, nullptr, screen);
            f.other = "the scene of " + NameOf(window.widget);
            f.box = found.first->label ? found.first->textRect : found.first->rect;
            f.mark = DrawnBoxOf(*found.first).Intersect(scene.frame);
            f.pixels = found.second;
            out.push_back(std::move(f));
        }
    }
}

// Texts of a window with a scene that stand on no picture of their window.
void FindFloats(const Scene& scene, const std::vector<std::vector<SceneThing>>& things,
                std::unordered_set<std::uint64_t>* seen, const std::string& screen, std::vector<Finding>& out) {
    for (const Node& l : scene.nodes) {
        if (!l.label || l.alpha < 0.05f || static_cast<std::size_t>(l.window) >= things.size() ||
            things[static_cast<std::size_t>(l.window)].empty() || UnderAWindow(scene, l.window, l.textBox))
            continue;
        const float area = (l.textRect.right - l.textRect.left) * (l.textRect.bottom - l.textRect.top);
        bool standsOn = false;
        for (int i = scene.windowNodes[static_cast<std::size_t>(l.window)] + 1; i < l.order && !standsOn; ++i) {
            const Node& p = scene.nodes[static_cast<std::size_t>(i)];
            if (p.label || !Draws(p) || DrawsOnlyChildren(p) || IsThing(scene, things[static_cast<std::size_t>(l.window)], i))
                continue;
            const float w = std::min(p.rect.right, l.textRect.right) - std::max(p.rect.left, l.textRect.left);
            const float h = std::min(p.rect.bottom, l.textRect.bottom) - std::max(p.rect.top, l.textRect.top);
            standsOn = w > 0 && h > 0 && w * h >= 0.9f * area;
        }
        if (standsOn || Seen(seen, LabelKey(scene, l, 0xF10Aull))) continue;
        Finding f = Make(Kind::kFloats, l, nullptr, screen);
        f.box = l.textRect;
        f.mark = l.textBox;
        out.push_back(std::move(f));
    }
}

bool IsDialog(const Scene& scene, std::size_t window) {
    if (window == 0) return false;
    const PixelBox box = scene.nodes[static_cast<std::size_t>(scene.windowNodes[window])].box;
    return box.right - box.left < scene.frame.right - scene.frame.left - 2 ||
           box.bottom - box.top < scene.frame.bottom - scene.frame.top - 2;
}

// The pixels of `area` (without `inner` and those `elsewhere` leaves out) that are not of the
// colour most of the rest has.
std::vector<std::pair<int, int>> Edges(const Image& image, const PixelBox& area, const PixelBox& inner,
                                       const std::function<bool(int, int)>& elsewhere) {
    // The colour most of it has, in one pass (a majority vote: exact when one colour holds more
    // than half, as the plain ground of a margin does).
    std::uint32_t plain = 0;
    int votes = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            if (inner.Contains(x, y) || elsewhere(x, y)) continue;
            const std::uint32_t c = image.at(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFFu;
            if (votes == 0) plain = c;
            votes += c == plain ? 1 : -1;
        }
    std::vector<std::pair<int, int>> edges;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (!inner.Contains(x, y) && !elsewhere(x, y) &&
                ChannelDiff(image.at(static_cast<UINT>(x), static_cast<UINT>(y)), plain) > kDiffers)
                edges.emplace_back(x, y);
    return edges;
}

// The widgets of the window the edge pixels lie in (the topmost drawn at each, without `skip`;
// the window itself, its background or its edge, where none), each with `least` of them or more,
// with how many.
std::vector<std::pair<const Node*, int>> EdgeOwners(const Scene& scene, const Node& of,
                                                    const std::vector<std::pair<int, int>>& edges, int least,
                                                    const std::function<bool(const Node&)>& skip) {
    const Node& window = scene.nodes[static_cast<std::size_t>(scene.windowNodes[static_cast<std::size_t>(of.window)])];
    std::map<const Node*, int> tally;
    for (const auto& [x, y] : edges) {
        const Node* owner = &window;
        for (int i = window.end - 1; i > window.order; --i) {
            const Node& n = scene.nodes[static_cast<std::size_t>(i)];
            if (n.label || !Draws(n) || DrawsOnlyChildren(n) || Inside(scene, i, of.order) || skip(n)) continue;
            if (n.box.Contains(x, y)) {
                owner = &n;
                break;
            }
        }
        ++tally[owner];
    }
    std::vector<std::pair<const Node*, int>> owners;
    for (const auto& [owner, count] : tally)
        if (count >= least) owners.emplace_back(owner, count);
    return owners;
}

std::uint64_t AroundKey(const Scene& scene, const Node& of, const PixelBox& area, std::uint64_t h) {
    for (int i = scene.windowNodes[static_cast<std::size_t>(of.window)]; i < static_cast<int>(scene.nodes.size()); ++i) {
        const Node& n = scene.nodes[static_cast<std::size_t>(i)];
        if (n.window != of.window || !Draws(n) || n.box.Intersect(area).Empty()) continue;
        h = BoxKey(Mix(h, NameOf(n.widget)), n.box);
    }
    return h;
}

// A count laid on its progress bar (the text inside the bar's box): the fill's end moves under it
// with the value, and the bar is its ground.
bool OnItsBar(const Node& text, const Node& owner) {
    const CBaseWidget* bar = owner.widget;
    if (bar && !dynamic_cast<const mwk::gui::CProgressBarWidget*>(bar)) bar = bar->GetParent();
    if (!bar || !dynamic_cast<const mwk::gui::CProgressBarWidget*>(bar)) return false;
    const PixelBox in = owner.box.Intersect(text.textBox);
    return in.left == text.textBox.left && in.top == text.textBox.top && in.right == text.textBox.right &&
           in.bottom == text.textBox.bottom;
}

// In dialogs: texts and buttons with an edge running through their margins.
void FindTouches(const Scene& scene, Drawer& drawer, std::unordered_set<std::uint64_t>* seen, const std::string& screen,
                 std::vector<Finding>& out) {
    std::vector<CBaseWidget*> labels, buttons;
    std::vector<std::pair<const Node*, PixelBox>> texts, rings;
    const int ring = std::max(2, (scene.frame.bottom - scene.frame.top) / 200);
    // A layer of its own (a tip) lies over the dialog by design: nothing beneath it is judged.
    auto underALayer = [&](const Node& of, const PixelBox& area) {
        for (const Node& n : scene.nodes)
            if (n.window == of.window && n.layer != of.layer && n.layer >= kFirstOwnLayer && n.order > of.order &&
                !n.box.Intersect(area).Empty())
                return true;
        return false;
    };
    for (const Node& n : scene.nodes) {
        if (!IsDialog(scene, static_cast<std::size_t>(n.window)) || n.alpha < 0.05f) continue;
        const PixelBox within = n.clip.Intersect(scene.frame);
        if (n.label) {
            labels.push_back(n.widget);
            if (UnderAWindow(scene, n.window, n.textBox)) continue;
            const int m = std::max(2, static_cast<int>(n.linePixels / 6));
            const PixelBox area = n.textBox.Grown(m, m).Intersect(within);
            if (!area.Empty() && !underALayer(n, area) && !Seen(seen, AroundKey(scene, n, area, LabelKey(scene, n, 0x70C4ull))))
                texts.emplace_back(&n, area);
        } else if (dynamic_cast<const mwk::gui::CButtonWidget*>(n.widget)) {
            buttons.push_back(n.widget);
            const PixelBox drawn = DrawnBox(scene, n);
            if (drawn.Empty() || UnderAWindow(scene, n.window, drawn)) continue;
            const PixelBox area = drawn.Grown(ring, ring).Intersect(within);
            if (!underALayer(n, area) && !Seen(seen, AroundKey(scene, n, area, BoxKey(Mix(0xB077ull, NameOf(n.widget)), drawn))))
                rings.emplace_back(&n, drawn);
        }
    }
    // A window drawn over the dialog (a tip's balloon and its speaker laid partly over it) draws
    // edges of its own there, none of the dialog's.
    std::vector<std::pair<int, PixelBox>> over;
    for (const Node& n : scene.nodes)
        // Its whole rectangle, and the pixel its smoothed border spills past it on each side: a
        // tip's speaker stands out of the tip window's box, unclipped.
        if (n.window > 0 && Draws(n)) over.emplace_back(n.window, Pixels(scene, n.rect).Grown(2, 2).Intersect(scene.frame));
    // Left out of the margin's plain colour too: a speaker's face over most of it is not the
    // dialog's ground.
    const auto overWindow = [&](int window) {
        return [&over, window](int x, int y) {
            for (const auto& [w, box] : over)
                if (w > window && box.Contains(x, y)) return true;
            return false;
        };
    };
    if (!texts.empty()) {
        const Image& bare = drawer.WithoutKept(ShownLabels(scene));
        for (const auto& [l, area] : texts) {
            const auto edges = Edges(bare, area, {}, overWindow(l->window));
            if (static_cast<int>(edges.size()) < kMinGlyphPixels) continue;
            for (const auto& [owner, count] : EdgeOwners(scene, *l, edges, kMinGlyphPixels, [](const Node&) { return false; })) {
                if (OnItsBar(*l, *owner)) continue;
                Finding f = Make(Kind::kTouches, *l, owner, screen);
                if (owner->parent < 0) f.otherText.clear();
                f.box = l->textRect;
                f.mark = area;
                f.pixels = count;
                out.push_back(std::move(f));
            }
        }
    }
    if (!rings.empty()) {
        std::vector<CBaseWidget*> both = labels;
        both.insert(both.end(), buttons.begin(), buttons.end());
        const Image bare = drawer.Without(both);
        for (const auto& [b, drawn] : rings) {
            const PixelBox area = drawn.Grown(ring, ring).Intersect(b->clip).Intersect(scene.frame);
            const auto edges = Edges(bare, area, drawn, overWindow(b->window));
            if (static_cast<int>(edges.size()) < kMinPressPixels) continue;
            // The buttons are not on that frame.
            const auto inAButton = [&](const Node& n) {
                for (int p = n.parent; p >= 0; p = scene.nodes[static_cast<std::size_t>(p)].parent)
                    if (dynamic_cast<const mwk::gui::CButtonWidget*>(scene.nodes[static_cast<std::size_t>(p)].widget))
                        return true;
                return false;
            };
            for (const auto& [owner, count] : EdgeOwners(scene, *b, edges, kMinPressPixels, inAButton)) {
                Finding f = Make(Kind::kTouches, *b, owner, screen);
                if (owner->parent < 0) f.otherText.clear();
                f.box = b->rect;
                f.mark = area;
                f.pixels = count;
                out.push_back(std::move(f));
            }
        }
    }
}

// Words in a picture that run past the ground it paints under them, where the picture is drawn.
void FindWordsPast(const Scene& scene, std::unordered_set<std::uint64_t>* seen, const std::string& screen,
                   std::vector<Finding>& out) {
    for (const Node& n : scene.nodes) {
        if (!Draws(n) || n.alpha < 0.05f) continue;
        for (const Node::Words& w : n.words) {
            const PixelBox shown = w.box.Intersect(n.clip);
            if (!w.past || shown.Empty() || UnderAWindow(scene, n.window, shown) ||
                Seen(seen, BoxKey(Mix(0x3A57ull, NameOf(n.widget) + w.text), w.box)))
                continue;
            Finding f = Make(Kind::kWordsPast, n, nullptr, screen);
            f.text = w.text;
            f.box = w.rect;
            f.mark = shown;
            f.otherBox = n.rect;
            f.otherMark = n.box;
            out.push_back(std::move(f));
        }
    }
}

// The button a label is the caption of (its nearest button parent), or -1.
int CaptionOf(const Scene& scene, const Node& l) {
    for (int p = l.parent; p >= 0; p = scene.nodes[static_cast<std::size_t>(p)].parent)
        if (dynamic_cast<const mwk::gui::CButtonWidget*>(scene.nodes[static_cast<std::size_t>(p)].widget)) return p;
    return -1;
}

// Outside dialogs (where an edge through a text's margin is a touch already): captions whose
// glyphs, with a sixth of a line beside them, reach past the pictures of their button.
void FindCaptionEdges(const Scene& scene, Drawer& drawer, std::unordered_set<std::uint64_t>* seen,
                      const std::string& screen, std::vector<Finding>& out) {
    struct Candidate {
        const Node* label;
        const Node* button;
        PixelBox plate, text;
        int margin;
    };
    std::vector<Candidate> candidates;
    for (const Node& l : scene.nodes) {
        if (!l.label || l.alpha < 0.05f || IsDialog(scene, static_cast<std::size_t>(l.window))) continue;
        const int button = CaptionOf(scene, l);
        if (button < 0) continue;
        const Node& b = scene.nodes[static_cast<std::size_t>(button)];
        // The button's look: its pictures (a caption alone on the ground has no edge to touch).
        PixelBox plate;
        for (int i = b.order + 1; i < b.end; ++i) {
            const Node& n = scene.nodes[static_cast<std::size_t>(i)];
            if (!n.label && Draws(n) && !DrawsOnlyChildren(n) && dynamic_cast<const mwk::gui::CImageWidget*>(n.widget))
                plate = Union(plate, n.box);
        }
        const PixelBox text = l.textBox.Intersect(l.clip).Intersect(scene.frame);
        if (plate.Empty() || text.Empty() || plate.Intersect(text).Empty() || UnderAWindow(scene, l.window, text)) continue;
        const int m = std::max(2, static_cast<int>(l.linePixels / 6));
        // The text's box (a wrapped text's is its whole width) keeps its margin: so do its glyphs.
        if (text.left - m >= plate.left && text.right + m <= plate.right && text.top >= plate.top - 1 &&
            text.bottom <= plate.bottom + 1)
            continue;
        if (!Seen(seen, BoxKey(LabelKey(scene, l, 0xED6Eull), plate))) candidates.push_back({&l, &b, plate, text, m});
    }
    if (candidates.empty()) return;
    const Image& bare = drawer.WithoutKept(ShownLabels(scene));
    const Image& frame = drawer.Frame();
    for (const Candidate& c : candidates) {
        PixelBox glyphs{c.text.right, c.text.bottom, c.text.left, c.text.top};
        for (int y = c.text.top; y < c.text.bottom; ++y)
            for (int x = c.text.left; x < c.text.right; ++x)
                if (Diff(frame, bare, x, y) > kDiffers) glyphs = Spanned(glyphs, x, y);
        if (glyphs.Empty()) continue;
        const int short_ = std::max({c.plate.left - (glyphs.left - c.margin), glyphs.right + c.margin - c.plate.right,
                                     c.plate.top - glyphs.top, glyphs.bottom - c.plate.bottom, 0});
        if (short_ <= 0) continue;
        Finding f = Make(Kind::kCaptionEdge, *c.label, c.button, screen);
        f.box = c.label->textRect;
        f.mark = glyphs.Grown(c.margin, 0);
        f.otherMark = c.plate;
        f.pixels = short_;
        out.push_back(std::move(f));
    }
}

// The relative luminance of a colour (0xAARRGGBB), and the contrast of two (1 to 21).
double Luminance(std::uint32_t argb) {
    double l = 0;
    const double weights[3] = {0.0722, 0.7152, 0.2126};
    for (int i = 0; i < 3; ++i) {
        const double c = static_cast<double>((argb >> (8 * i)) & 255) / 255.0;
        l += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return l;
}

double Contrast(std::uint32_t a, std::uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kLeastContrast = 1.8;

// Texts whose glyphs stand out too little from the ground behind them. A text under a shown
// fader is dimmed with its ground by design and left out.
void FindLowContrast(const Scene& scene, Drawer& drawer, std::unordered_set<std::uint64_t>* seen,
                     const std::string& screen, std::vector<Finding>& out) {
    std::vector<const Node*> judged;
    for (const Node& l : scene.nodes) {
        if (!l.label || l.alpha < 0.95f) continue;
        const PixelBox text = l.textBox.Intersect(l.clip).Intersect(scene.frame);
        if (text.Empty() || UnderAWindow(scene, l.window, text)) continue;
        bool dimmed = false;
        for (int fader : scene.faders)
            if (fader >= 0 && scene.nodes[static_cast<std::size_t>(fader)].order > l.order &&
                !scene.nodes[static_cast<std::size_t>(fader)].box.Intersect(text).Empty())
                dimmed = true;
        if (!dimmed && !Seen(seen, LabelKey(scene, l, 0xC047ull))) judged.push_back(&l);
    }
    if (judged.empty()) return;
    const Image& bare = drawer.WithoutKept(ShownLabels(scene));
    const Image& frame = drawer.Frame();
    for (const Node* l : judged) {
        const PixelBox text = l->textBox.Intersect(l->clip).Intersect(scene.frame);
        std::vector<double> contrasts;
        for (int y = text.top; y < text.bottom; ++y)
            for (int x = text.left; x < text.right; ++x) {
                const std::uint32_t on = frame.at(static_cast<UINT>(x), static_cast<UINT>(y));
                const std::uint32_t under = bare.at(static_cast<UINT>(x), static_cast<UINT>(y));
                if (ChannelDiff(on, under) > kDiffers) contrasts.push_back(Contrast(on, under));
            }
        // Fewer glyph pixels than that: hidden, which the covered rule judges.
        if (static_cast<int>(contrasts.size()) < kMinGlyphPixels * 3) continue;
        // The strongest tenth: a glyph's cores, not its smoothed edges.
        const std::size_t at = contrasts.size() - 1 - contrasts.size() / 10;
        std::nth_element(contrasts.begin(), contrasts.begin() + static_cast<std::ptrdiff_t>(at), contrasts.end());
        const double contrast = contrasts[at];
        if (contrast >= kLeastContrast) continue;
        Finding f = Make(Kind::kLowContrast, *l, nullptr, screen);
        f.box = l->textRect;
        f.mark = text;
        f.pixels = static_cast<int>(std::lround(contrast * 100));
        out.push_back(std::move(f));
    }
}

// Drawn widgets mostly off the screen, a strip of them at its edge: one for each of a window's
// direct children.
void FindSlivers(const Scene& scene, const std::string& screen, std::vector<Finding>& out) {
    std::set<int> tops;
    for (const Node& n : scene.nodes) {
        if (n.top < 0 || n.field || !Draws(n) || DrawsOnlyChildren(n) || tops.count(n.top)) continue;
        if (scene.faders[static_cast<std::size_t>(n.window)] >= 0 &&
            Inside(scene, n.order, scene.faders[static_cast<std::size_t>(n.window)]))
            continue;
        const PixelBox whole = Pixels(scene, n.rect);
        // The pixels whose centres it covers: a neighbour in a clipped list ending at half a pixel
        // where its clip begins shares that edge's pixel with the clip's box, none of its centres.
        const CPoint2f a = scene.eyes->toPixels({n.rect.left, n.rect.top}),
                       b = scene.eyes->toPixels({n.rect.right, n.rect.bottom});
        const PixelBox centres{static_cast<int>(std::ceil(std::min(a.X, b.X) - 0.5f)),
                               static_cast<int>(std::ceil(std::min(a.Y, b.Y) - 0.5f)),
                               static_cast<int>(std::ceil(std::max(a.X, b.X) - 0.5f)),
                               static_cast<int>(std::ceil(std::max(a.Y, b.Y) - 0.5f))};
        const PixelBox shown = n.box.Intersect(scene.frame).Intersect(centres);
        if (shown.Empty() || UnderAWindow(scene, n.window, shown)) continue;
        const int w = whole.right - whole.left, h = whole.bottom - whole.top;
        const bool cutX = (whole.left < scene.frame.left - 1 || whole.right > scene.frame.right + 1) &&
                          (shown.right - shown.left) * 4 < w;
        const bool cutY = (whole.top < scene.frame.top - 1 || whole.bottom > scene.frame.bottom + 1) &&
                          (shown.bottom - shown.top) * 4 < h;
        if (!cutX && !cutY) continue;
        tops.insert(n.top);
        Finding f = Make(Kind::kSliver, n, nullptr, screen);
        f.box = n.rect;
        f.mark = shown;
        f.pixels = (shown.right - shown.left) * (shown.bottom - shown.top);
        out.push_back(std::move(f));
    }
}

void Outline(Image& image, const PixelBox& box, std::uint32_t color) {
    const PixelBox b = box.Intersect({0, 0, static_cast<int>(image.width), static_cast<int>(image.height)});
    if (b.Empty()) return;
    auto put = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < static_cast<int>(image.width) && y < static_cast<int>(image.height))
            image.pixels[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)] = color;
    };
    for (int t = 0; t < 2; ++t) {
        for (int x = b.left; x < b.right; ++x) {
            put(x, b.top + t);
            put(x, b.bottom - 1 - t);
        }
        for (int y = b.top; y < b.bottom; ++y) {
            put(b.left + t, y);
            put(b.right - 1 - t, y);
        }
    }
}

// What makes a state: the drawn widgets, where their layout puts them (a pulse that scales a
// widget is no new state, a slide is), how opaque they are, a dimmed button, and each text's
// length to two characters (a clock's digits make no new state; a counter that gains digits
// does).
void Sign(std::uint64_t& h, const CBaseWidget* w, CPoint2f at, int depth) {
    if (w->GetFlags() & mwk::gui::WF_HIDDEN) return;
    at = at + w->GetPos();
    h = Mix(h, reinterpret_cast<std::uintptr_t>(w->GetName().GetRecord()));
    h = Mix(h, typeid(*w).hash_code());
    h = Mix(h, static_cast<std::uint64_t>(depth));
    const mwk::gui::CWidgetSize& size = w->GetActualSize();
    for (float v : {at.X, at.Y, size.width, size.height}) h = Mix(h, static_cast<std::uint64_t>(std::lround(v)));
    // A fade in sixteen steps.
    h = Mix(h, static_cast<std::uint64_t>(w->GetColor().a / 16));
    if (const auto* b = dynamic_cast<const mwk::gui::CButtonWidget*>(w)) h = Mix(h, b->IsButtonDisabled());
    if (const auto* label = dynamic_cast<const CLabelWidget*>(w)) h = Mix(h, label->GetText().size() / 2);
    // A progress bar's fill shows a value, not a place.
    if (dynamic_cast<const mwk::gui::CProgressBarWidget*>(w)) return;
    for (const auto& child : w->GetChildren()) Sign(h, child.Get(), at, depth + 1);
}

std::uint64_t Signature(CBaseWindow* root, const Eyes& eyes) {
    std::uint64_t h = 1469598103934665603ull;
    CPoint2f at;
    for (CBaseWindow* w = root; w; w = w->GetChild()) {
        if (w != root) at = at + w->GetPos();
        h = Mix(h, 0xC0FFEEull);
        // The scene's things moving under the widgets make a new state too.
        if (eyes.sceneOf)
            for (const SceneThing& t : eyes.sceneOf(w)) h = Mix(h, t.place);
        if (!(w->GetFlags() & mwk::gui::WF_HIDDEN))
            for (const auto& child : w->GetChildren()) Sign(h, child.Get(), at, 1);
    }
    return h == 0 ? 1 : h;
}

PixelBox FrameBox(const Image& frame) { return {0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height)}; }

}  // namespace

PixelBox PixelBox::Intersect(const PixelBox& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

std::string Finding::Key() const {
    return std::to_string(static_cast<int>(kind)) + "|" + widget + "|" + other + "|" + screen;
}

std::string Describe(const Finding& f) {
    std::ostringstream out;
    auto quoted = [](const std::string& text) { return text.empty() ? std::string() : " \"" + text + "\""; };
    switch (f.kind) {
    case Kind::kCovered:
        out << "at " << f.screen << " the text" << quoted(f.text) << " of " << f.widget << " " << f.box << " is covered by "
            << f.other << quoted(f.otherText) << " " << f.otherBox << " drawn after it (" << f.pixels
            << " glyph pixels hidden)";
        break;
    case Kind::kPressedUnder:
        out << "at " << f.screen << " " << f.widget << quoted(f.text) << " " << f.box << " takes presses under "
            << f.other << quoted(f.otherText) << " " << f.otherBox << ", which takes them first (" << f.pixels
            << " pixels)";
        break;
    case Kind::kAboveFader:
        out << "at " << f.screen << " " << f.widget << quoted(f.text) << " " << f.box << " is drawn above the fader "
            << f.other << " (" << f.pixels << " pixels): only the child window stands above it";
        break;
    case Kind::kPressedUnderFader:
        out << "at " << f.screen << " " << f.widget << quoted(f.text) << " " << f.box << " takes presses under the fader "
            << f.other << " (" << f.pixels << " pixels)";
        break;
    case Kind::kSceneOver:
        out << "at " << f.screen << " " << f.other << " (its markers and avatars) shows in " << f.widget << quoted(f.text)
            << " " << f.box << " (" << f.pixels << " pixels): the scene stands under the window's widgets";
        break;
    case Kind::kFloats:
        out << "at " << f.screen << " the text" << quoted(f.text) << " of " << f.widget << " " << f.box
            << " floats on the scene: no picture of its window lies under it";
        break;
    case Kind::kTouches:
        out << "at " << f.screen << " " << f.widget << quoted(f.text) << " " << f.box << " touches " << f.other
            << quoted(f.otherText) << " " << f.otherBox << ": an edge runs through its margin (" << f.pixels
            << " pixels)";
        break;
    case Kind::kSliver:
        out << "at " << f.screen << " a sliver of " << f.widget << quoted(f.text) << " " << f.box
            << " shows at the screen's edge (" << f.pixels << " pixels), the rest of it off the screen";
        break;
    case Kind::kPastBox:
        out << "at " << f.screen << " the text" << quoted(f.text) << " of " << f.widget << " " << f.box
            << " runs past the box it was given " << f.otherBox << " (" << f.pixels << " glyph pixels outside)";
        break;
    case Kind::kWordsPast:
        out << "at " << f.screen << " the words" << quoted(f.text) << " in the picture of " << f.widget << " " << f.box
            << " run past the ground the picture paints under them " << f.otherBox;
        break;
    case Kind::kCaptionEdge:
        out << "at " << f.screen << " the caption " << f.widget << quoted(f.text) << " " << f.box
            << " reaches the edge of its button " << f.other << " " << f.otherBox << " (" << f.pixels
            << " pixels short of its margin)";
        break;
    case Kind::kLowContrast:
        out << "at " << f.screen << " the text" << quoted(f.text) << " of " << f.widget << " " << f.box
            << " stands out too little from its ground: contrast " << f.pixels / 100 << "." << (f.pixels % 100) / 10
            << (f.pixels % 10) << " to 1";
        break;
    }
    return out.str();
}

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::kCovered: return "covered";
    case Kind::kPressedUnder: return "pressed under";
    case Kind::kPastBox: return "past its box";
    case Kind::kAboveFader: return "above the fader";
    case Kind::kPressedUnderFader: return "pressed under the fader";
    case Kind::kSceneOver: return "scene over";
    case Kind::kFloats: return "floats on the scene";
    case Kind::kTouches: return "touches";
    case Kind::kSliver: return "sliver at the edge";
    case Kind::kWordsPast: return "words past their picture";
    case Kind::kCaptionEdge: return "caption at the edge";
    case Kind::kLowContrast: return "low contrast";
    }
    return "?";
}

bool TakesPresses(const CBaseWidget* w) {
    return dynamic_cast<const mwk::gui::CButtonWidget*>(w) || dynamic_cast<const mwk::gui::CCheckboxWidget*>(w) ||
           dynamic_cast<const mwk::gui::CSliderWidget*>(w) || dynamic_cast<const mwk::gui::CComboBoxWidget*>(w) ||
           dynamic_cast<const mwk::gui::CEditWidget*>(w) || dynamic_cast<const mwk::gui::CListWidget*>(w) ||
           dynamic_cast<const mwk::gui::CImageBoxWidget*>(w) || dynamic_cast<const mwk::gui::CScrollWidget*>(w);
}

Result Check(CBaseWindow* root, const Eyes& eyes, const std::string& screen, std::unordered_set<std::uint64_t>* seen) {
    Result result;
    if (!root) return result;
    Drawer drawer(eyes);
    const PixelBox frame = eyes.frameBox ? eyes.frameBox() : FrameBox(drawer.Frame());
    if (frame.Empty()) return result;
    const Scene scene = Look(root, eyes, frame);
    FindCovered(scene, drawer, seen, screen, result.findings);
    FindPastBox(scene, drawer, seen, screen, result.findings);
    FindPressedUnder(scene, eyes, screen, result.findings);
    FindAboveFader(scene, drawer, seen, screen, result.findings);
    FindPressedUnderFader(scene, eyes, screen, result.findings);
    std::vector<std::vector<SceneThing>> things;
    for (CBaseWindow* w : scene.windows) things.push_back(eyes.sceneOf ? eyes.sceneOf(w) : std::vector<SceneThing>());
    FindSceneOver(scene, things, drawer, seen, screen, result.findings);
    FindFloats(scene, things, seen, screen, result.findings);
    FindTouches(scene, drawer, seen, screen, result.findings);
    FindSlivers(scene, screen, result.findings);
    FindWordsPast(scene, seen, screen, result.findings);
    FindCaptionEdges(scene, drawer, seen, screen, result.findings);
    FindLowContrast(scene, drawer, seen, screen, result.findings);
    if (!result.findings.empty()) drawer.Frame();
    result.frame = drawer.frame;
    result.draws = drawer.draws;
    return result;
}

bool SaveMarked(const Image& frame, const std::vector<Finding>& findings, const std::string& path) {
    Image marked = frame;
    for (const Finding& f : findings) {
        Outline(marked, f.otherMark, 0xFF2060FFu);
        Outline(marked, f.mark, 0xFFFF2020u);
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return compat::d3d9::testing::SavePng(marked, path);
}

std::function<std::vector<Words>(const CBaseWidget*)> PictureWords(const std::string& pictureList) {
    std::ifstream in(pictureList);
    if (!in) return {};
    struct Picture {
        float width = 0, height = 0;
        std::vector<Words> words;  // in the picture's pixels
    };
    auto pictures = std::make_shared<std::map<std::string, Picture>>();
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string collection, name, size, colour, mark;
        if (line.empty() || line[0] == '#' || !(fields >> collection >> name >> size >> colour)) continue;
        Picture picture;
        if (std::sscanf(size.c_str(), "%fx%f", &picture.width, &picture.height) != 2) continue;
        // The ground its marks paint under words: the whole picture when its background colour
        // is not clear, else each mark's box.
        std::vector<text_boxes::Rect> ground;
        const bool clear = colour.size() == 8 && colour.compare(0, 2, "00") == 0;
        if (!clear) ground.push_back({0, 0, picture.width, picture.height});
        while (fields >> mark) {
            if (mark.rfind("text:", 0) != 0) {
                const std::size_t colon = mark.find(':');
                const std::string values = colon == std::string::npos ? mark : mark.substr(colon + 1);
                float x = 0, y = 0, w = 0, h = 0;
                if (std::sscanf(values.c_str(), "%f,%f,%f,%f", &x, &y, &w, &h) == 4 && w > 0 && h > 0)
                    ground.push_back({x, y, x + w, y + h});
                continue;
            }
            int x = 0, y = 0, scale = 0, used = 0;
            char rgb[9] = {};
            if (std::sscanf(mark.c_str() + 5, "%d,%d,%d,%8[0-9A-Fa-f],%n", &x, &y, &scale, rgb, &used) != 4 || used == 0)
                continue;
            Words w;
            w.text = mark.substr(5 + static_cast<std::size_t>(used));
            // Each character five dots wide and six apart, seven dots high.
            const float width = static_cast<float>(w.text.size() * 6 - 1) * static_cast<float>(scale);
            const text_boxes::Rect whole{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x) + width,
                                         static_cast<float>(y + 7 * scale)};
            w.box = {whole.left, whole.top, std::min(picture.width, whole.right), std::min(picture.height, whole.bottom)};
            // Past the ground: no single mark (nor the picture's own colour) lies under all of them.
            w.past = !ground.empty() &&
                     std::none_of(ground.begin(), ground.end(), [&](const text_boxes::Rect& g) { return whole.Within(g); });
            const unsigned long v = std::strtoul(rgb, nullptr, 16);
            w.argb = std::strlen(rgb) == 8 ? static_cast<std::uint32_t>(((v & 0xFF) << 24) | (v >> 8))
                                           : static_cast<std::uint32_t>(0xFF000000u | v);
            picture.words.push_back(std::move(w));
        }
        if (!picture.words.empty()) (*pictures)[name] = std::move(picture);
    }
    return [pictures](const CBaseWidget* widget) {
        std::vector<Words> out;
        const auto* image = dynamic_cast<const mwk::gui::CImageWidget*>(widget);
        const mwk::graphics::CTexture* texture = image ? image->GetImage().GetTexture() : nullptr;
        if (!texture || !texture->GetDesc()) return out;
        const auto found = pictures->find(std::string(texture->GetDesc()->m_Id.c_str()));
        if (found == pictures->end()) return out;
        // The picture fills the image's draw rectangle.
        const mwk::misc::CRectF& at = image->GetImage().GetRect();
        const float kx = at.width / found->second.width, ky = at.height / found->second.height;
        for (Words w : found->second.words) {
            w.box = {at.x + w.box.left * kx, at.y + w.box.top * ky, at.x + w.box.right * kx, at.y + w.box.bottom * ky};
            out.push_back(std::move(w));
        }
        return out;
    };
}

Watch::Watch(std::string screen, std::string folder, std::string name)
    : m_Screen(std::move(screen)), m_Folder(std::move(folder)), m_Name(std::move(name)) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_Folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(m_Name + "_overlap_", 0) == 0) std::filesystem::remove(entry.path(), ec);
    }
}

void Watch::Look(CBaseWindow* root, const Eyes& eyes) {
    if (!root) return;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t signature = Signature(root, eyes);
    m_Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_Still = signature == m_Last ? m_Still + 1 : 0;
    m_Last = signature;
    // Three looks alike: it stands still.
    if (m_Still < 2 || m_Checked.count(signature)) return;
    m_Checked.insert(signature);
    Run(root, eyes);
}

void Watch::CheckNow(CBaseWindow* root, const Eyes& eyes) {
    if (root) Run(root, eyes);
}

void Watch::Run(CBaseWindow* root, const Eyes& eyes) {
    const auto start = std::chrono::steady_clock::now();
    Result result = Check(root, eyes, m_Screen, &m_Seen);
    ++m_Checks;
    m_Draws += result.draws;
    std::vector<Finding> fresh;
    for (Finding& f : result.findings)
        if (m_Keys.insert(f.Key()).second) fresh.push_back(f);
    if (!fresh.empty()) {
        const std::string path =
                (std::filesystem::path(m_Folder) / (m_Name + "_overlap_" + std::to_string(m_Pictures.size() + 1) + ".png"))
                        .string();
        if (SaveMarked(result.frame, fresh, path)) m_Pictures.push_back(path);
        m_Findings.insert(m_Findings.end(), fresh.begin(), fresh.end());
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_Seconds += took;
    if (Trace()) {
        std::string names;
        for (CBaseWindow* w = root; w; w = w->GetChild()) names += w->GetName().Str() + " ";
        std::printf("[overlap] check %d (%s): %d draws, %zu found, %.0f ms\n", m_Checks, names.c_str(), result.draws,
                    result.findings.size(), 1000 * took);
        for (const Finding& f : fresh) std::printf("[overlap]   ! %s\n", Describe(f).c_str());
        std::fflush(stdout);
    }
}

void MapThroughGuiRoot(Eyes& eyes, std::function<mwk::core::CApplication*()> app) {
    auto gui = [app] {
        mwk::core::CApplication* a = app();
        return a ? dynamic_cast<mwk::gui::CGuiRoot*>(a->GetGuiRoot()) : nullptr;
    };
    eyes.toPixels = [gui](mwk::misc::CPoint2f point) {
        mwk::gui::CGuiRoot* root = gui();
        if (!root) return point;
        // The screen mapping is a scale and a shift: read it off two client points.
        const int far = 4096;
        const mwk::gui::CPoint2i o = root->ScreenToGui({0, 0});
        const mwk::gui::CPoint2i f = root->ScreenToGui({far, far});
        const float kx = f.x != o.x ? static_cast<float>(far) / static_cast<float>(f.x - o.x) : 1.0f;
        const float ky = f.y != o.y ? static_cast<float>(far) / static_cast<float>(f.y - o.y) : 1.0f;
        return mwk::misc::CPoint2f((point.X - static_cast<float>(o.x)) * kx, (point.Y - static_cast<float>(o.y)) * ky);
    };
    eyes.pressPoint = [gui](mwk::gui::CPoint2i client) {
        mwk::gui::CGuiRoot* root = gui();
        return root ? root->ScreenToGui(client) : client;
    };
    eyes.frameBox = [app] {
        mwk::core::CApplication* a = app();
        const mwk::core::IAppRenderer* renderer = a ? a->GetRenderer() : nullptr;
        return PixelBox{0, 0, renderer ? static_cast<int>(renderer->GetWidth()) : 0,
                        renderer ? static_cast<int>(renderer->GetHeight()) : 0};
    };
}

}  // namespace overlap_check
