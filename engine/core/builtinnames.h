// The engine's fixed names, set before the program's entry point runs, and a few small
// conversion helpers.
#pragma once

#include "engine/core/fixedstring.h"

#include <cstdint>

namespace mwk::core {

// The game pack whose packages the application registers at start.
extern const CFixedString<char, 88> g_GamePackId;
// The package the application acquires at start and keeps.
extern const CFixedString<char, 88> g_MainPackageId;
// The additional game description in the common data folder.
extern const wchar_t* const g_AdditionalGameDescriptionFile;

// "%d" of the value in one process-wide buffer that the next call overwrites (main thread).
const char* IntToString(std::int32_t value);
const char* BoolToString(bool value);

}  // namespace mwk::core

namespace mwk::gui {

// Part names of the composite widgets: a widget creates its part under this name, or
// finds the part among its children by it.
using CPartName = core::CFixedString<char, 88>;

// The four state images of a button, in this order, walked as one array.
extern const CPartName g_ButtonStateNames[4];
extern const CPartName& g_ButtonStateNormalName;
extern const CPartName& g_ButtonStateOverName;
extern const CPartName& g_ButtonStatePressedName;
extern const CPartName& g_ButtonStateDisabledName;
extern const CPartName g_ButtonLabelName;

extern const CPartName g_WindowBackgroundName;

extern const CPartName g_ProgressBarFrameName;
extern const CPartName g_ProgressBarProgressName;

extern const CPartName g_SliderSliderName;
extern const CPartName g_SliderThumbName;

extern const CPartName g_ScrollBackName;
extern const CPartName g_ScrollBottomName;
extern const CPartName g_ScrollThumbName;
extern const CPartName g_ScrollTopName;

extern const CPartName g_ListBackName;
extern const CPartName g_ListScrollName;

extern const CPartName g_EditBackName;
extern const CPartName g_EditCursorName;
extern const CPartName g_EditHorizScrollName;
extern const CPartName g_EditVertScrollName;

extern const CPartName g_ComboBoxBackName;
extern const CPartName g_ComboBoxButtonName;
extern const CPartName g_ComboBoxLabelName;
extern const CPartName g_ComboBoxListName;

}  // namespace mwk::gui
