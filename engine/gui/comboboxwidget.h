// The drop-down choice: a row of a label showing the current choice and a button over a
// background picture, with a list that drops down under the row while it is open. Picking
// a line closes the list, shows the line in the label and reports "line_selected" (the
// parent hears it from the list first, then from the combo box); opening reports
// "list_showed". The list is open exactly while it has neither WF_HIDDEN nor WF_DISABLED.
// Presses outside close it (the combo box sees them in the broadcast pass). Main thread
// only.
#pragma once

#include "engine/gui/buttonwidget.h"
#include "engine/gui/listwidget.h"

#include <string>

namespace mwk::gui {

class CComboBoxWidget : public CWidget {
public:
    using CButtonRef = misc::CRefHandle<CButtonWidget>;
    using CLabelRef = misc::CRefHandle<CLabelWidget>;
    using CImageRef = misc::CRefHandle<CImageWidget>;
    using CListRef = misc::CRefHandle<CListWidget>;

    explicit CComboBoxWidget(std::string_view name = {}, std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // The sounds only: the subtree copy brings the parts and OnLoaded binds them.
    CComboBoxWidget(const CComboBoxWidget& other);

    // Opens or closes the list.
    void ShowList(bool show);
    bool IsListShown() const;
    virtual void FireEvent();

    CLabelWidget* GetLabel() const { return m_Label.Get(); }
    CButtonWidget* GetButton() const { return m_Button.Get(); }
    CImageWidget* GetBack() const { return m_Back.Get(); }
    CListWidget* GetList() const { return m_List.Get(); }

    // The height is the button's, plus the list's while it is open.
    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    void GetContentSize(CWidgetSize& out) const override;
    int OnEvent(const char* name, CBaseWidget* sender) override;
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    CBaseWidget* Clone() const override { return new CComboBoxWidget(*this); }
    void OnLoaded(CBaseWidget* source) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    // Strictly inside the part's transformed rectangle; false for a missing part.
    static bool Contains(const CWidget* part, CPoint2i p);

    CLabelRef m_Label;
    CButtonRef m_Button;
    CImageRef m_Back;
    CListRef m_List;
    std::string m_SoundOnOpen;    // at most 87 characters
    std::string m_SoundOnSelect;  // at most 87 characters
};

}  // namespace mwk::gui
