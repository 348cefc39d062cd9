// A clipped viewport whose content the user slides along one axis (its layout box's) with
// a drag. The content is one inner widget (the inner box) holding the items; after the
// pointer travels the threshold the content follows it through a PID controller, and on
// release it settles: back inside the bounds, or onto an item edge chosen by the stick
// mode. A press that never travels the threshold leaves the content still, so buttons in
// it still fire. Main thread only.
#pragma once

#include "engine/core/pid.h"
#include "engine/gui/widget.h"

#include <memory>

namespace mwk::gui {

class CDragBoxWidget : public CWidget {
public:
    enum EDragState : std::int32_t { DRAG_IDLE = 0, DRAG_TOUCHED = 1, DRAG_PRESSED = 2, DRAG_FOLLOWING = 3, DRAG_SETTLING = 4 };
    enum EStickMode : std::int32_t { STICK_NONE = 0, STICK_UPLEFT = 1, STICK_DOWNRIGHT = 2, STICK_BYWAY = 3 };
    struct CPidParams {
        float kp = 0.01f, ki = 0.01f, kd = 0.01f;
        float tolerance = 10.0f;  // "error"
        float min = 0.0f, max = 0.0f;
    };

    explicit CDragBoxWidget(std::string_view name = {}, std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // Settings and the position; no controller, idle.
    CDragBoxWidget(const CDragBoxWidget& other);

    // The item with the smallest coordinate whose origin lies inside the box; null when none.
    CWidgetRef GetFirstVisibleItem() const;
    // The first item, in child order, whose extent along the axis holds the box's middle.
    CWidgetRef GetCentralItem() const;
    // Brings the item's start to the box's start.
    void ScrollToItem(const CWidgetRef& item, bool immediate);
    // Moves the content by the offset: at once, or through the controller.
    void ScrollBy(float offset, bool immediate);

    // The inner box: the only child, else null.
    CWidget* GetInnerBox() const;
    bool IsHorizontal() const;
    EDragState GetDragState() const { return m_DragState; }
    float GetPosition() const { return m_Position; }
    std::int32_t GetThreshold() const { return m_Threshold; }
    std::int32_t GetAnchorLimit() const { return m_AnchorLimit; }
    EStickMode GetStickMode() const { return m_StickMode; }
    void SetStickMode(EStickMode mode) { m_StickMode = mode; }
    const CPidParams& GetPidParams() const { return m_PidParams; }
    void SetPidParams(const CPidParams& params) { m_PidParams = params; }
    const misc::CPid<float>* GetPid() const { return m_Pid.get(); }
    float GetScale() const { return m_Scale; }

    bool OnDrag(CPoint2i p, float speed, int phase, int pass) override;
    // The press's release ends its touch here too: a window that its click opens over the box
    // takes the drag's last phase.
    bool OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    void Render(graphics::CRenderer& renderer) override;
    // Steps the controller while following or settling.
    void Update() override;
    CBaseWidget* Clone() const override { return new CDragBoxWidget(*this); }

private:
    float Along(const misc::CPoint2f& p) const { return IsHorizontal() ? p.X : p.Y; }
    float Length(const CWidgetSize& s) const { return IsHorizontal() ? s.width : s.height; }
    // Moves the inner box by d along the axis.
    void MoveContent(float d);
    const ChildList& Items() const;
    bool HitsAlong(float coord, float across) const;
    void LetGoWithoutADrag();
    // The press is over: content it held goes on (a drag settles, a stopped scroll resumes).
    void EndTouch();
    void StartSettling();
    void ReadKeys(const core::CSettingsGroup& group);

    std::shared_ptr<misc::CPid<float>> m_Pid;
    CPidParams m_PidParams;
    EDragState m_DragState = DRAG_IDLE;
    float m_Position = 0.0f;
    std::int32_t m_Threshold = 10;
    std::int32_t m_LastCoord = 0;
    std::uint8_t m_Forward = 0;
    std::int32_t m_AnchorLimit = 0;
    EStickMode m_StickMode = STICK_NONE;
    std::uint8_t m_DebugDraw = 0;
    float m_Scale = 1.0f;
};

}  // namespace mwk::gui
