/*
 * Reads typed values from the settings groups of GUI elements. The number readers share one
 * contract: an empty value gives 0, while a missing, malformed or too large one returns false and
 * leaves the caller's variable alone, so callers set their default before the call. The other
 * helpers look up templates, compare event names, limit values and play sounds.
 */
#include "engine/gui/widgetkeys.h"

#include "engine/core/log.h"
#include "sound/openal/audiomanager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace mwk::gui {

namespace {

// Null means the key is missing, which the number readers treat differently from an empty value.
const std::string* FindValue(const core::CSettingsGroup& element, const char* key) {
    const core::CSettingsGroup::CKeyValue* kv = element.FindKeyValue(core::CSettingsGroup::Key(key));
    return kv ? &kv->GetValue() : nullptr;
}

void LogBad(const char* key, const std::string& value) {
    core::CLog::Instance()->LogMessage("gui", 3, "GUI key '%s' has the value '%s', which is not a number; kept the previous value",
                                       key, value);
}

void LogOutOfRange(const char* key, const std::string& value) {
    core::CLog::Instance()->LogMessage("gui", 3,
                                       "GUI key '%s' has the value '%s', which is beyond -%i to %i; kept the previous value",
                                       key, value, kMaxKeyNumber, kMaxKeyNumber);
}

}  // namespace

bool ReadIntKey(const core::CSettingsGroup& element, const char* key, std::int32_t& out) {
    const std::string* value = FindValue(element, key);
    if (!value) return false;
    if (value->empty()) {
        out = 0;
        return true;
    }
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // must be wiped first.
    errno = 0;
    char* end = nullptr;
    // The wider type lets the int32 limits be checked before the cast. "12px" stops at the p and
    // is refused.
    const long long v = std::strtoll(value->c_str(), &end, 10);
    // Leading white space is refused too: the whole text must be the number.
    if (errno != 0 || end == value->c_str() || *end != '\0' || std::isspace(static_cast<unsigned char>((*value)[0])) ||
        v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        LogBad(key, *value);
        return false;
    }
    if (v < -kMaxKeyNumber || v > kMaxKeyNumber) {
        LogOutOfRange(key, *value);
        return false;
    }
    out = static_cast<std::int32_t>(v);
    return true;
}

bool ReadFloatKey(const core::CSettingsGroup& element, const char* key, float& out) {
    const std::string* value = FindValue(element, key);
    if (!value) return false;
    if (value->empty()) {
        out = 0.0f;
        return true;
    }
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(value->c_str(), &end);
    // strtof also accepts "inf" and "nan"; isfinite is what refuses them.
    if (errno != 0 || end == value->c_str() || *end != '\0' || std::isspace(static_cast<unsigned char>((*value)[0])) ||
        !std::isfinite(v)) {
        LogBad(key, *value);
        return false;
    }
    if (std::fabs(v) > static_cast<float>(kMaxKeyNumber)) {
        LogOutOfRange(key, *value);
        return false;
    }
    out = v;
    return true;
}

float ClampDesignUnits(float v) {
    // clamp would pass a NaN through, since comparisons with it are false.
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -kMaxDesignUnits, kMaxDesignUnits);
}

std::string ReadNameKey(const core::CSettingsGroup& element, const char* key) {
    const std::string* value = FindValue(element, key);
    if (!value) return std::string();
    if (value->size() < 88) return *value;
    core::CLog::Instance()->LogMessage("gui", 3, "GUI key '%s' cut to 87 characters", key);
    return value->substr(0, 87);
}

bool IsTrueKey(const core::CSettingsGroup& element, const char* key) {
    const std::string* value = FindValue(element, key);
    return value && *value == "true";
}

core::CSettingsGroupPtr FindTemplate(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates,
                                     const char* kind) {
    // A miss gives the shared empty group instead of null, so callers such as CTabWidget::Load can
    // dereference the result without a test.
    if (!element || !templates || !element->HasValue(kind)) return core::CSettingsGroup::Empty();
    core::CSettingsGroupPtr t = templates->GetChildWithValue(kind, "id", element->GetValue(kind));
    return t ? t : core::CSettingsGroup::Empty();
}

CInsets ReadInsets(const core::CSettingsGroup& group) {
    CInsets out;
    const core::CSettingsGroupPtr insets = group.GetChild("insets");
    if (!insets) return out;
    // A side that is missing or malformed keeps the CInsets default, and the others are still
    // read.
    ReadFloatKey(*insets, "left", out.left);
    ReadFloatKey(*insets, "top", out.top);
    ReadFloatKey(*insets, "right", out.right);
    ReadFloatKey(*insets, "bottom", out.bottom);
    return out;
}

bool IsEventName(const char* name, const char* expected) {
    if (!name || !expected) return false;
    for (; *name && *expected; ++name, ++expected) {
        if (std::tolower(static_cast<unsigned char>(*name)) != std::tolower(static_cast<unsigned char>(*expected))) {
            return false;
        }
    }
    // The loop stops at the end of the shorter name, so the names match when both end here:
    // "press" against "pressed" compares the terminating zero with "e" and fails.
    return *name == *expected;
}

void PlayWidgetSound(const std::string& id) {
    if (id.empty()) return;
    // Without an audio manager the sound is silently skipped.
    if (sound::CBaseAudioManager* audio = sound::CAudioManager::GetInstance())
        audio->Play(CFixedString88(id.c_str()), -2.0f, -2.0f, -2, -2, -2.0f);
}

}  // namespace mwk::gui
