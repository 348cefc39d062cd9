// A layout box. Every widget loaded from a GUI template owns one, and the boxes form a
// tree that mirrors the template: a box holds the boxes of the widgets declared inside
// its element and the layout-only boxes of "vbox", "hbox" and "spacer" elements, whose
// widgets become children of the nearest enclosing widget (the widget tree stays flat
// while the layout nests).
//
// A box stacks its flow children along its main axis (x when horizontal), shares the
// free space among flexible children (flex > 0), aligns children on the cross axis
// (stretch, start, center, end), packs the group at the start, centre or end, keeps
// inner margins, and places an "abs_pos" widget by a point of its own and a point of
// its parent. Sizes settle bottom-up (Measure), positions top-down (Distribute,
// Arrange). A widget box reads its size and insets from its widget on every access.
// A box never owns its widget. Main thread only.
#pragma once

#include "engine/core/settings.h"
#include "engine/gui/basewidget.h"

#include <memory>
#include <optional>
#include <vector>

namespace mwk::gui {

class CLayoutBox {
public:
    enum EAlign : std::uint32_t { ALIGN_STRETCH = 0, ALIGN_START = 1, ALIGN_CENTER = 2, ALIGN_END = 3 };
    enum EPack : std::uint32_t { PACK_START = 0, PACK_CENTER = 1, PACK_END = 2 };
    using Ref = std::shared_ptr<CLayoutBox>;

    // A box for the widget, or a layout-only box for null.
    explicit CLayoutBox(CBaseWidget* widget);
    CLayoutBox(const CLayoutBox&) = delete;
    CLayoutBox& operator=(const CLayoutBox&) = delete;

    // Reads the layout keys ("width", "height", "abs_pos", "orient", "flex", "align",
    // "pack", the "insets" group, "anchor") and the child elements: box elements become
    // layout-only boxes, registered widget types become widgets that `owner` adopts,
    // anything else is skipped with its children.
    void Load(const core::CSettingsGroup& element, const core::CSettingsGroupPtr& templates, CBaseWidget* owner);

    void Measure();
    // The size the box would take, changing nothing but the refreshed size copies.
    CWidgetSize GetDesiredSize();
    // At least the minimum size; a widget box sizes its widget (which lays out its own
    // subtree), a layout-only box distributes.
    void SetSize(float width, float height);
    void SetMinSize(const CWidgetSize& size);
    void Distribute();
    // Positions the subtree. As root, a widget box moves its widget only when it is an
    // anchored "abs_pos" widget with a parent.
    void Arrange(float x, float y, bool asRoot, bool includeAbsolute);
    // The refreshed size (the widget's actual size for a widget box).
    const CWidgetSize& GetSize();
    // Takes the box out of this box's children at every depth.
    void RemoveChildBox(const CLayoutBox* box);
    // Copies this layout tree with the widgets in it into `container`; see layoutbox.cpp.
    Ref Clone(CBaseWidget* newOwner, CBaseWidget* container) const;

    CBaseWidget* GetWidget() const { return m_Widget; }
    const std::vector<Ref>& GetChildren() const { return m_Children; }
    const CWidgetSize& GetMinSize() const { return m_MinSize; }
    bool IsHorizontal() const { return m_Horizontal != 0; }
    bool IsAbsolute() const { return m_Absolute != 0; }
    std::uint32_t GetPack() const { return m_Pack; }
    std::uint32_t GetAlign() const { return m_Align; }
    std::uint32_t GetFlex() const { return m_Flex; }
    const CInsets& GetInsets();
    const std::optional<misc::CPoint2f>& GetSelfAnchor() const { return m_SelfAnchor; }
    const std::optional<misc::CPoint2f>& GetParentAnchor() const { return m_ParentAnchor; }
    void SetHorizontal(bool horizontal) { m_Horizontal = horizontal ? 1 : 0; }
    void SetFlex(std::uint32_t flex) { m_Flex = flex; }
    void SetAlign(std::uint32_t align) { m_Align = align; }
    void SetPack(std::uint32_t pack) { m_Pack = pack; }
    void SetAbsolute(bool absolute) { m_Absolute = absolute ? 1 : 0; }
    void SetInsets(const CInsets& insets) { m_Insets = insets; }
    void AddChildBox(const Ref& box) { m_Children.push_back(box); }
    // Called by a widget that goes away while boxes may still list its box.
    void DetachWidget() { m_Widget = nullptr; }

private:
    void ParseAnchor(const std::string& text);
    float Main(const CWidgetSize& s) const { return m_Horizontal ? s.width : s.height; }
    float Cross(const CWidgetSize& s) const { return m_Horizontal ? s.height : s.width; }
    // The (width, height) of main and cross lengths on this box's axes.
    CWidgetSize FromAxes(float main, float cross) const {
        return m_Horizontal ? CWidgetSize{main, cross} : CWidgetSize{cross, main};
    }
    // `skipped` collects the widgets that could not be copied, so each is tried once.
    static CWidgetRef CopyWidget(CBaseWidget* source, CBaseWidget* container, CLayoutBox* into,
                                 std::vector<const CBaseWidget*>& skipped);
    Ref CloneInto(CBaseWidget* newOwner, CBaseWidget* container, std::vector<const CBaseWidget*>& skipped) const;

    CBaseWidget* m_Widget;
    std::vector<Ref> m_Children;
    CWidgetSize m_Size;
    CWidgetSize m_MinSize;
    std::uint8_t m_Horizontal = 1;
    std::uint8_t m_Absolute = 0;
    std::uint32_t m_Pack = PACK_START;
    std::uint32_t m_Align = ALIGN_STRETCH;
    std::uint32_t m_Flex = 0;
    CInsets m_Insets;
    std::optional<misc::CPoint2f> m_SelfAnchor;
    std::optional<misc::CPoint2f> m_ParentAnchor;
};

}  // namespace mwk::gui
