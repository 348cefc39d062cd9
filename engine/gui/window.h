// The standard window: a nine-slice background picture ("__mwk_window_background") from
// its window template, the template's packages, open and close sounds, show and hide
// effect names, tile steps, insets, dragging of moveable windows within the logical
// screen, and a tool tip (a label with an optional background picture) drawn above
// everything else. Every screen and dialog derives from it. Main thread only.
#pragma once

#include "engine/gui/basewindow.h"
#include "engine/gui/effect.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mwk::gui {

class CImageWidget;
class CLabelWidget;

// Effects that windows start when shown or hidden, by name. Nothing registers one in this
// system, so the names that templates give are read and dropped.
class CEffectRegistry {
public:
    using Creator = std::function<CEffectRef()>;
    static CEffectRegistry& Instance();
    // Keeps the first creator of a name.
    void Register(const std::wstring& name, Creator creator);
    // A new effect of the name, or null.
    CEffectRef Create(const std::wstring& name) const;
    bool IsEmpty() const { return m_Entries.empty(); }

private:
    std::vector<std::pair<std::u16string, Creator>> m_Entries;  // sorted by UTF-16 code units
};

class CWindow : public CBaseWindow {
public:
    CWindow();
    // The base window copy; the tool tip's label and background are copied, the background
    // is bound by OnLoaded from the copied child.
    CWindow(const CWindow& other);
    ~CWindow() override;

    // With tile steps and a background: the stretched middle (size minus two thirds of the
    // picture) is rounded up to whole steps.
    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    // The background picture's pixel size; (0, 0) without one.
    void GetContentSize(CWidgetSize& out) const override;
    bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    bool PrefetchResources() override;
    void Render(graphics::CRenderer& renderer) override;
    void Update() override;
    void OnLoaded(CBaseWidget* source) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

    void ShowChildWindow(CBaseWindowRef window) override;
    // Plays the open sound and starts the show effect (the first time only).
    void OnShow() override;
    // Plays the close sound and starts the hide effect (the first time only); true.
    bool OnClose() override;
    CBaseWindow* CloneWindow() const override { return new CWindow(*this); }

    // Shows the text centred under the point (window coordinates), kept inside the window.
    void ShowToolTip(CPoint2i point, const std::wstring& text);
    void HideToolTip();

    CImageWidget* GetBackground() const;
    CLabelWidget* GetToolTipLabel() const;
    CImageWidget* GetToolTipBackground() const;
    bool IsMoveable() const { return m_Moveable != 0; }
    bool IsDragging() const { return m_Dragging != 0; }
    const std::string& GetOpenSound() const { return m_OpenSound; }
    const std::string& GetCloseSound() const { return m_CloseSound; }

private:
    void Play(const std::string& sound);
    void StartEffect(std::wstring& name);

    CWidgetRef m_Background;
    CWidgetRef m_ToolTipBackground;
    std::int32_t m_ToolTipInsetLeft = 0;
    std::int32_t m_ToolTipInsetRight = 0;
    std::int32_t m_ToolTipInsetTop = 0;
    std::int32_t m_ToolTipInsetBottom = 0;
    CWidgetRef m_ToolTipLabel;
    std::uint8_t m_Moveable = 1;
    std::uint8_t m_Dragging = 0;
    CPoint2i m_DragStart;
    std::wstring m_ShowEffect;
    std::wstring m_HideEffect;
    std::string m_OpenSound;   // at most 87 characters
    std::string m_CloseSound;  // at most 87 characters
    std::int32_t m_TileStepX = 0;
    std::int32_t m_TileStepY = 0;
};

using CWindowRef = misc::CRefHandle<CWindow>;

}  // namespace mwk::gui
