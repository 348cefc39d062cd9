// The node of the retained widget tree. A widget has a name, a position, a size, a local
// transform, a colour, flag bits, children kept in layer order (the first child is the
// topmost: asked first for pointer input, drawn last), a layout box, effects and an
// optional render effect. The base removes marked children, updates and draws its
// subtree, answers hit tests, maps points into local coordinates, reads the common keys
// of a GUI template element and passes input on to its children in two passes:
//
//   pass 0 (hit-tested): children under the point, topmost first, until one takes it;
//   pass 1 (broadcast):  every child whose subtree input mask has the event's bit; a
//                        child that has the bit itself gets its own handler, any other
//                        the base handler (its override is passed over).
//
// Key and character events go once, with pass 1, to every child whose subtree wants
// them. Children are CWidgets (they carry the layer and the input mask).
//
// Widgets are counted: a widget starts with count 0 and lives while a handle holds it;
// the parent's child list holds one. Handlers may remove children or drop the last
// outside reference to a widget during dispatch and update: both walk a snapshot of
// counted references. Main thread only.
#pragma once

#include "engine/core/math.h"
#include "engine/core/refcounted.h"
#include "engine/gui/effect.h"
#include "engine/res/guifactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mwk::graphics {
class CRenderer;
class CRenderPipelineControl;
}  // namespace mwk::graphics

namespace mwk::gui {

class CWidget;
class CLayoutBox;

enum EWidgetFlags : std::uint32_t {
    WF_HIDDEN = 1,     // not drawn (with its subtree); still updated and still gets input
    WF_DISABLED = 2,   // no input for it or its subtree; its own Update is skipped
    WF_CLIP = 4,       // the subtree is clipped to (0, 0)-(width, height)
    WF_REMOVE = 8,     // removal pending: size and insets read as zero, no input
    WF_SUBPIXEL = 16,  // the position is drawn unrounded
};

// One bit per input handler; 16 is not used.
enum EInputMask : std::uint32_t {
    IM_CHAR = 1,
    IM_KEY_DOWN = 2,
    IM_KEY_UP = 4,
    IM_MOUSE_MOVE = 8,
    IM_MOUSE_DOWN = 32,
    IM_MOUSE_UP = 64,
    IM_DOUBLE_CLICK = 128,
    IM_WHEEL = 256,
    IM_TAP = 512,
    IM_GESTURE_A = 1024,
    IM_GESTURE_B = 2048,
    IM_GESTURE_C = 4096,
    IM_GESTURE_D = 8192,
    IM_GESTURE_E = 16384,
    IM_DRAG = 32768,
};

struct CWidgetSize {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const CWidgetSize& o) const { return width == o.width && height == o.height; }
};

struct CInsets {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

// A point in a widget's own coordinates, in whole units.
struct CPoint2i {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

using CWidgetRef = misc::CRefHandle<CWidget>;
using CFixedString88 = res::CFixedString88;

// The count is a virtual base (windows share it with the application's window type), so
// a copy constructor written by hand names misc::CRefCountedObj() first.
class CBaseWidget : public res::IGuiTemplateWidget {
public:
    using ChildList = std::vector<CWidgetRef>;
    using CLayoutBox = gui::CLayoutBox;

    // Steps through a widget's child list; valid while the list is not changed.
    class ChildIterator {
    public:
        ChildIterator(const ChildList* list, std::size_t at) : m_List(list), m_At(at) {}
        ChildIterator& operator++() {
            ++m_At;
            return *this;
        }
        const CWidgetRef& operator*() const { return (*m_List)[m_At]; }
        bool IsValid() const { return m_List && m_At < m_List->size(); }

    private:
        const ChildList* m_List;
        std::size_t m_At;
    };

    explicit CBaseWidget(std::string_view name = {});
    // Copies the widget's own state (no children, layout box, parent or clone source);
    // the render effect and every effect that can be copied are copied.
    CBaseWidget(const CBaseWidget& other);
    CBaseWidget& operator=(const CBaseWidget&) = delete;
    ~CBaseWidget() override;

    // ---- Virtual operations ----
    virtual void SetPos(const misc::CPoint2f& p) { m_Pos = p; }
    virtual void SetPosXY(float x, float y) { m_Pos = misc::CPoint2f(x, y); }
    virtual void SetBasePos(const misc::CPoint2f& p) { m_BasePos = p; }
    virtual void ResetBasePos(float, float) { m_BasePos = m_Pos; }
    // Position of the origin in root coordinates; the base (a root) answers its position.
    virtual void GetAbsolutePos(misc::CPoint2f& out, bool includeWindows) const;
    virtual void SetSizeEx(float width, float height, bool includeAbsolute);
    virtual void SetSize(float width, float height) { SetSizeEx(width, height, false); }
    // Natural size of the widget's image, text or background; (0, 0) for the base.
    virtual void GetContentSize(CWidgetSize& out) const { out = CWidgetSize(); }
    virtual void SetTransform(const misc::CMatrix3x3& m) { m_Transform = m; }
    virtual void SetColor(const misc::CColor& c) { m_Color = c; }
    virtual void RequestFocus(CBaseWidget* widget) { (void)widget; }
    // A user action reported upward ("pressed", "value_changed" ...); 0: not handled.
    virtual int OnEvent(const char* name, CBaseWidget* sender) {
        (void)name;
        (void)sender;
        return 0;
    }
    virtual void InvalidateOrder(CBaseWidget* widget) {
        (void)widget;
        m_OrderDirty = 1;
    }
    virtual void OnHiddenChanged(bool hidden) { (void)hidden; }
    virtual void OnDisabledChanged(bool disabled) { (void)disabled; }

    // Input handlers: true when handled. Points are in this widget's coordinates; modifiers
    // are Shift 1, Ctrl 2, Alt 4; pass 0 is hit-tested, any other pass is the broadcast.
    virtual bool OnChar(std::uint32_t ch, std::uint32_t modifiers, std::uint32_t keyData, int pass);
    virtual bool OnKeyDown(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int pass);
    virtual bool OnKeyUp(std::uint32_t key, std::uint32_t modifiers, std::uint32_t keyData, int pass);
    virtual bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass);
    // button: 0 left, 1 right, 2 middle
    virtual bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass);
    virtual bool OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass);
    virtual bool OnDoubleClick(CPoint2i p, std::uint32_t modifiers, int pass);
    virtual bool OnMouseWheel(CPoint2i p, int lines, std::uint32_t modifiers, int pass);
    virtual bool OnTap(CPoint2i p, int pass);
    virtual bool OnGestureA(CPoint2i p, int pass);
    virtual bool OnGestureB(CPoint2i p, int value, int pass);
    virtual bool OnGestureC(CPoint2i p, int value, int pass);
    virtual bool OnGestureD(CPoint2i p, float value, void* recogniser, int extra, int pass);
    virtual bool OnGestureE(CPoint2i p, float value, int a, int b, int pass);
    // speed in pixels per millisecond; phase 1 began, 2 moved, 3 ended, 0 cancelled
    virtual bool OnDrag(CPoint2i p, float speed, int phase, int pass);

    // Reads the common keys; a number key whose value is not a number is logged and
    // leaves the previous value.
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    // 0 <= x < width and 0 <= y < height, the size truncated toward zero.
    virtual bool HitTest(CPoint2i p) const;
    // Loads this widget from the named template of the loaded GUI assets; false when no
    // asset defines it.
    virtual bool LoadTemplate(const CFixedString88& name);
    virtual void SetParent(CBaseWidget* parent) { m_Parent = parent; }
    virtual void ClearParent() { m_Parent = nullptr; }
    // Makes the device objects of what the widget draws ready; true when done.
    virtual bool PrefetchResources() { return true; }
    // Debug outline, then the children from the last to the first, hidden ones skipped.
    virtual void Render(graphics::CRenderer& renderer);
    virtual void Update() {}
    // A new copy of this widget (count 0), null for the classes that cannot be copied.
    virtual CBaseWidget* Clone() const { return nullptr; }
    // Called on a fresh copy after its subtree was copied.
    virtual void OnLoaded(CBaseWidget* source) { (void)source; }

    // The children's ids, in child order, each asked with an empty filter; 0, or
    // 0x80000000 at the first child that fails.
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

    // ---- Tree ----
    // A null reference or a present child changes nothing, except that a present child
    // marked for removal stays (the mark is cleared). A child of layer 0 takes the
    // layer of the first child not on layer -1 (1 when there is none) and goes above the
    // children of its layer.
    void AddChild(const CWidgetRef& child);
    // Gives the child the existing child's layer and puts it right before it (at the end
    // when `existing` is not a child). The child's parent is not set.
    void InsertChildBefore(const CWidgetRef& child, const CWidgetRef& existing);
    // Marks the child for removal at this widget's next update; false when it is not a
    // child of this widget.
    bool RemoveChildByPointer(CBaseWidget* widget);
    bool RemoveChild(CWidgetRef child);
    void RemoveAllChildren();
    // First child with the name; with recursive set, each child's subtree in turn.
    CWidgetRef FindChild(core::CName name, bool recursive) const;
    CWidgetRef FindChild(std::string_view name, bool recursive) const;
    template <class T>
    T* FindChildWidget(std::string_view name, bool recursive) const {
        return static_cast<T*>(FindChild(name, recursive).Get());
    }
    ChildIterator ChildrenBegin() const { return ChildIterator(&m_Children, 0); }
    const ChildList& GetChildren() const { return m_Children; }

    // ---- State ----
    // Calls OnHiddenChanged, then OnDisabledChanged, for the bits that change, then stores.
    void SetFlags(std::uint32_t flags);
    void AddFlags(std::uint32_t bits) { SetFlags(m_Flags | bits); }
    std::uint32_t GetFlags() const { return m_Flags; }
    // Zero while WF_REMOVE is set.
    const CWidgetSize& GetActualSize() const;
    const CInsets& GetInsets() const;
    void SetInsets(const CInsets& insets) { m_Insets = insets; }
    const CWidgetSize& GetSize() const { return m_Size; }
    const misc::CPoint2f& GetPos() const { return m_Pos; }
    const misc::CPoint2f& GetBasePos() const { return m_BasePos; }
    const misc::CMatrix3x3& GetTransform() const { return m_Transform; }
    const misc::CColor& GetColor() const { return m_Color; }
    core::CName GetName() const { return m_Name; }
    void SetName(std::string_view name);
    CBaseWidget* GetParent() const { return m_Parent; }
    CBaseWidget* GetCloneSource() const { return m_CloneSource; }
    void SetNameFromXml(bool fromXml) { m_NameFromXml = fromXml ? 1 : 0; }
    std::shared_ptr<CLayoutBox> GetLayoutBox() const { return m_LayoutBox; }
    // Layout of the subtree, each doing nothing without a layout box: measure, then
    // arrange as the root at (0, 0); ArrangeLayout only arranges.
    void UpdateLayout() { UpdateLayoutEx(false); }
    void UpdateLayoutEx(bool includeAbsolute);
    void ArrangeLayout(bool includeAbsolute = false);

    graphics::CRenderPipelineControl* GetRenderEffect() const { return m_RenderEffect; }
    // Swaps the caller's control with the widget's, unless the widget's is inside its
    // render bracket (then nothing changes). The caller owns what it gets back.
    void SwapRenderEffect(graphics::CRenderPipelineControl*& control);
    void AddEffect(const CEffectRef& effect);
    const std::vector<CEffectRef>& GetEffects() const { return m_Effects; }

    // Maps a point of the parent's coordinates into this widget's, rounding halves away
    // from zero. A transform without an inverse gives a point that no hit test takes
    // (and false).
    bool ParentToLocal(CPoint2i& out, CPoint2i p) const;
    // The rectangle in parent coordinates: (0, 0), (w, 0), (w, h), (0, h) transformed.
    void GetTransformedCorners(misc::CPoint2f out[4]) const;

    // The per-frame update: marked children leave, finished effects go, effects update,
    // children update (hidden and disabled ones too), then this widget unless disabled,
    // then the children are re-sorted when a layer changed.
    void UpdateTree();
    // Draws the widget inside a pushed renderer state: position (truncated unless
    // WF_SUBPIXEL) after the transform, colour, clip, render effect and effects around
    // Render. When the renderer's stacks are full the subtree is skipped.
    void RenderWidget(graphics::CRenderer& renderer);
    void RemoveMarkedChildren();

    void SetToolTipText(const std::wstring& text);
    // Sizes the widget to its content size; unless exact, it only grows.
    void FitToContent(bool exact);

    // The "debug_render" answer is read once per process. Tests have it read again, from
    // the given group in place of the game description's "settings" when one is given.
    static void ResetDebugRenderSetting(core::CSettingsGroupPtr settings = core::CSettingsGroupPtr());

protected:
    core::CName m_Name;
    misc::CPoint2f m_Pos;
    misc::CPoint2f m_BasePos;
    CWidgetSize m_Size;
    misc::CMatrix3x3 m_Transform;
    misc::CColor m_Color{255, 255, 255, 255};
    std::uint32_t m_Flags = 0;
    CInsets m_Insets;
    ChildList m_Children;
    std::shared_ptr<CLayoutBox> m_LayoutBox;
    std::uint8_t m_OrderDirty = 0;
    std::vector<CEffectRef> m_Effects;
    CBaseWidget* m_Parent = nullptr;
    CBaseWidget* m_CloneSource = nullptr;
    std::uint8_t m_NameFromXml = 1;
    graphics::CRenderPipelineControl* m_RenderEffect = nullptr;

private:
    friend class gui::CLayoutBox;
    template <class Call, class Base>
    bool DispatchPointer(std::uint32_t bit, CPoint2i p, int pass, Call call, Base base);
    template <class Call>
    void DispatchKey(std::uint32_t bit, Call call);
    void SortChildren();
};

using CBaseWidgetRef = misc::CRefHandle<CBaseWidget>;

}  // namespace mwk::gui
