/*
 * Defines the constant names for packages and widget parts, plus two value-to-text helpers.
 * Including the header here is needed for linking as well as for types: its extern declarations
 * give these const objects external linkage, which a const at namespace scope would otherwise
 * lack.
 */
#include "engine/core/builtinnames.h"

#include <cstdio>

namespace mwk::core {

const CFixedString<char, 88> g_GamePackId("game.pack");
const CFixedString<char, 88> g_MainPackageId("main_package");
// A plain pointer to a literal needs no constructor, so it is already set when dynamic
// initialisation starts.
const wchar_t* const g_AdditionalGameDescriptionFile = L"win.game.xml";

const char* IntToString(std::int32_t value) {
    // The longest result, "-2147483648", takes 11 characters and a terminator, so 16 bytes
    // suffice. Two calls in one expression return the same pointer and both show the later value.
    static char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    return buffer;
}

// Returns literals, so unlike IntToString an earlier result survives later calls.
const char* BoolToString(bool value) { return value ? "true" : "false"; }

}  // namespace mwk::core

namespace mwk::gui {

// The position is the state: 0 normal, 1 over, 2 pressed, 3 disabled. The named references below
// rely on this order.
const CPartName g_ButtonStateNames[4] = {
    CPartName("__mwk_button_widget_state_normal"),
    CPartName("__mwk_button_widget_state_over"),
    CPartName("__mwk_button_widget_state_pressed"),
    CPartName("__mwk_button_widget_state_disabled"),
};
// These are references to the array elements, not copies, so the indexed and the named form are
// the same object.
const CPartName& g_ButtonStateNormalName = g_ButtonStateNames[0];
const CPartName& g_ButtonStateOverName = g_ButtonStateNames[1];
const CPartName& g_ButtonStatePressedName = g_ButtonStateNames[2];
const CPartName& g_ButtonStateDisabledName = g_ButtonStateNames[3];
const CPartName g_ButtonLabelName("__mwk_button_widget_label");

const CPartName g_WindowBackgroundName("__mwk_window_background");

const CPartName g_ProgressBarFrameName("__mwk_progress_bar_widget_frame");
const CPartName g_ProgressBarProgressName("__mwk_progress_bar_widget_progress");

const CPartName g_SliderSliderName("__mwk_slider_widget_slider");
const CPartName g_SliderThumbName("__mwk_slider_widget_thumb");

const CPartName g_ScrollBackName("__mwk_scroll_widget_back");
const CPartName g_ScrollBottomName("__mwk_scroll_widget_bottom");
const CPartName g_ScrollThumbName("__mwk_scroll_widget_thumb");
const CPartName g_ScrollTopName("__mwk_scroll_widget_top");

const CPartName g_ListBackName("__mwk_listwidget_back");
const CPartName g_ListScrollName("__mwk_listwidget_scroll");

const CPartName g_EditBackName("__mwk_edit_widget_back");
const CPartName g_EditCursorName("__mwk_edit_widget_cursor");
const CPartName g_EditHorizScrollName("__mwk_edit_widget_horiz_scroll");
const CPartName g_EditVertScrollName("__mwk_edit_widget_vert_scroll");

const CPartName g_ComboBoxBackName("__mwk_combobox_widget_back");
const CPartName g_ComboBoxButtonName("__mwk_combobox_widget_button");
const CPartName g_ComboBoxLabelName("__mwk_combobox_widget_label");
// Spelled as the data that names this part spells it.
const CPartName g_ComboBoxListName("__mwk_combobo_widgetx_list");

}  // namespace mwk::gui
