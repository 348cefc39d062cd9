/*
 * Pins down the exact values of the engine's built-in names and the behaviour of two small text
 * converters. The names are checked through a table of references to the global objects, so stored
 * text, length and capacity are read from the globals themselves. The converter tests compare
 * returned pointers as well as text, because sharing one buffer between calls is part of what they
 * hold fixed.
 */
#include "engine/core/builtinnames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(BuiltinNames, TextsAreExact) {
    const struct {
        const mwk::core::CFixedString<char, 88>& name;
        const char* text;
    } cases[] = {
        {mwk::core::g_GamePackId, "game.pack"},
        {mwk::core::g_MainPackageId, "main_package"},
        {mwk::gui::g_ButtonStateNames[0], "__mwk_button_widget_state_normal"},
        {mwk::gui::g_ButtonStateNames[1], "__mwk_button_widget_state_over"},
        {mwk::gui::g_ButtonStateNames[2], "__mwk_button_widget_state_pressed"},
        {mwk::gui::g_ButtonStateNames[3], "__mwk_button_widget_state_disabled"},
        {mwk::gui::g_ButtonLabelName, "__mwk_button_widget_label"},
        {mwk::gui::g_WindowBackgroundName, "__mwk_window_background"},
        {mwk::gui::g_ProgressBarFrameName, "__mwk_progress_bar_widget_frame"},
        {mwk::gui::g_ProgressBarProgressName, "__mwk_progress_bar_widget_progress"},
        {mwk::gui::g_SliderSliderName, "__mwk_slider_widget_slider"},
        {mwk::gui::g_SliderThumbName, "__mwk_slider_widget_thumb"},
        {mwk::gui::g_ScrollBackName, "__mwk_scroll_widget_back"},
        {mwk::gui::g_ScrollBottomName, "__mwk_scroll_widget_bottom"},
        {mwk::gui::g_ScrollThumbName, "__mwk_scroll_widget_thumb"},
        {mwk::gui::g_ScrollTopName, "__mwk_scroll_widget_top"},
        {mwk::gui::g_ListBackName, "__mwk_listwidget_back"},
        {mwk::gui::g_ListScrollName, "__mwk_listwidget_scroll"},
        {mwk::gui::g_EditBackName, "__mwk_edit_widget_back"},
        {mwk::gui::g_EditCursorName, "__mwk_edit_widget_cursor"},
        {mwk::gui::g_EditHorizScrollName, "__mwk_edit_widget_horiz_scroll"},
        {mwk::gui::g_EditVertScrollName, "__mwk_edit_widget_vert_scroll"},
        {mwk::gui::g_ComboBoxBackName, "__mwk_combobox_widget_back"},
        {mwk::gui::g_ComboBoxButtonName, "__mwk_combobox_widget_button"},
        {mwk::gui::g_ComboBoxLabelName, "__mwk_combobox_widget_label"},
        {mwk::gui::g_ComboBoxListName, "__mwk_combobo_widgetx_list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Taking Length() characters, rather than stopping at the terminator, makes a wrong stored
        // length fail here too.
        EXPECT_EQ(std::string(c.name.c_str(), c.name.Length()), c.text);
        EXPECT_EQ(c.name.Length(), std::strlen(c.text));
        // The capacity is the full template argument, with nothing taken off for a terminator.
        EXPECT_EQ(c.name.GetCapacity(), 88);
    }
    EXPECT_EQ(std::wstring(mwk::core::g_AdditionalGameDescriptionFile), L"win.game.xml");
    // The four button states are one array in this order.
    EXPECT_EQ(&mwk::gui::g_ButtonStateNormalName, &mwk::gui::g_ButtonStateNames[0]);
    // Addresses are compared, so a separate object holding the same text would fail.
    EXPECT_EQ(&mwk::gui::g_ButtonStateDisabledName, &mwk::gui::g_ButtonStateNames[3]);
}

TEST(BuiltinNames, IntToStringSharesOneBuffer) {
    const char* a = mwk::core::IntToString(42);
    EXPECT_STREQ(a, "42");
    // Written as a subtraction because 2147483648 does not fit an int before the minus sign
    // applies. The result needs 11 characters plus a terminator.
    const char* b = mwk::core::IntToString(-2147483647 - 1);
    EXPECT_EQ(a, b);
    // The pointer from the first call now reads the second number, so callers must copy the text
    // before converting again.
    EXPECT_STREQ(a, "-2147483648");
    EXPECT_EQ(mwk::core::IntToString(1), mwk::core::IntToString(2));
    EXPECT_STREQ(mwk::core::IntToString(0), "0");
}

TEST(BuiltinNames, BoolToString) {
    EXPECT_STREQ(mwk::core::BoolToString(true), "true");
    EXPECT_STREQ(mwk::core::BoolToString(false), "false");
}
