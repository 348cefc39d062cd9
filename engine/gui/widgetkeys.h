// Number keys of GUI template elements, one policy for every widget: an absent key
// changes nothing, an empty value reads as 0, and a value that is not a whole number, or
// one beyond -1,000,000 to 1,000,000 (no size, position or count of a layout comes near), is
// logged (tag "gui", level 3, with the key and the value) and leaves the previous value.
// No exception leaves a widget's Load. Also the template lookup, the insets group and the
// sound call that the standard widgets share.
#pragma once

#include "engine/core/settings.h"
#include "engine/gui/basewidget.h"

#include <cstdint>
#include <string>

namespace mwk::gui {

// The bound of number keys, and of the sizes and positions that layout forms from them:
// sums of many children stay within it, so every conversion to an integer is in range.
constexpr std::int32_t kMaxKeyNumber = 1000000;
constexpr float kMaxDesignUnits = static_cast<float>(kMaxKeyNumber);
// v within -kMaxDesignUnits..kMaxDesignUnits; NaN is 0.
float ClampDesignUnits(float v);

// True when the key was present and `out` was set.
bool ReadIntKey(const core::CSettingsGroup& element, const char* key, std::int32_t& out);
bool ReadFloatKey(const core::CSettingsGroup& element, const char* key, float& out);
// A sound or asset name for a fixed 88-character field: "" when absent, a longer value
// cut to 87 characters and logged.
std::string ReadNameKey(const core::CSettingsGroup& element, const char* key);
// Exactly "true".
bool IsTrueKey(const core::CSettingsGroup& element, const char* key);

// The child `kind` of the templates whose "id" equals the element's `kind` value; the
// shared empty group when there is none.
core::CSettingsGroupPtr FindTemplate(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates,
                                     const char* kind);
// "left", "top", "right", "bottom" of the group's child "insets"; absent ones are 0.
CInsets ReadInsets(const core::CSettingsGroup& group);
// Event names compared ignoring ASCII case.
bool IsEventName(const char* name, const char* expected);
// Plays the sound through the audio manager with the sound type's defaults (-2 for all
// five settings); nothing for an empty id or without an audio manager.
void PlayWidgetSound(const std::string& id);

}  // namespace mwk::gui
