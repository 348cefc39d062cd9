/*
 * Turns version texts, pairs of points, numbers and second counts into small records and label
 * texts. Most functions depend on their arguments alone; FormatDuration also reads the current
 * strings table, and RandomInRange draws from the shared generator.
 */
#include "src/game/base/helpers.h"

#include "engine/core/format.h"
#include "engine/core/random.h"
#include "engine/res/strings.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace game {

std::int32_t g_CommandLineUserId = 1;

// "1.20.3" gives 1, 20, 3, 0. Every non-digit advances a part, so "1..3" gives 1, 0, 3, 0 and
// "v1.2" gives 0, 1, 2, 0.
CVersion::CVersion(const char* text) {
    if (!text) return;
    int* parts[4] = {&major, &minor, &build, &revision};
    int part = 0;
    for (const char* p = text; *p && part < 4; ++p) {
        if (*p >= '0' && *p <= '9') *parts[part] = *parts[part] * 10 + (*p - '0');
        else ++part;
    }
}

// The length is a sum of absolute differences, not the straight-line distance: from (0, 0) to (3,
// 4) it is 7, so GetNormalized gives (3/7, 4/7, 1).
CDirection::CDirection(float ax, float ay, float bx, float by)
    : dx(bx - ax), dy(by - ay), length(std::fabs(bx - ax) + std::fabs(by - ay)) {}

CVector3 CDirection::GetNormalized() const {
    if (length == 0) return {0, 0, 1};
    return {dx / length, dy / length, 1};
}

CVector3 CDirection::GetNormal() const {
    if (length == 0) return {0, 0, 1};
    return {-dy / length, dx / length, 1};
}

// Scales the raw differences, not the normalized ones: (3, 4) with factor 2 gives (6, 8).
mwk::misc::CPoint2f& ScaleVector2(const CDirection& direction, float factor, mwk::misc::CPoint2f& out) {
    out = {direction.dx * factor, direction.dy * factor};
    return out;
}

float GetDistance(const mwk::misc::CPoint2f& a, const mwk::misc::CPoint2f& b) {
    return std::sqrt((a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y));
}

std::wstring FormatNumber(int value) {
    std::wstring text = std::to_wstring(value);
    // The sign counts as a character, so -123 becomes "- 123".
    for (std::size_t at = text.size(); at > 3;) {
        // Working from the right keeps the remaining positions valid: 1234567 becomes "1234 567",
        // then "1 234 567".
        at -= 3;
        text.insert(at, 1, L' ');
    }
    return text;
}

std::wstring FormatClock(int seconds, bool omitHours) {
    int minutes = seconds / 60 % 60, secs = seconds % 60, hours = seconds / 3600;
    if (hours > 0 || !omitHours) return mwk::core::FormatW(L"%02d:%02d:%02d", hours, minutes, secs);
    return mwk::core::FormatW(L"%02d:%02d", minutes, secs);
}

std::wstring FormatDuration(int seconds) {
    // Read on each call: a strings table loaded or switched later is honoured, and a call made
    // before any table is loaded leaves nothing empty behind.
    static constexpr int kUnitIds[4] = {63, 52, 53, 107};  // days, hours, minutes, seconds
    std::wstring units[4];
    if (auto* strings = mwk::res::CStringsFactory::GetInstance())
        for (int i = 0; i < 4; ++i)
            if (const wchar_t* text = strings->GetString(kUnitIds[i])) units[i] = text;
    int s = seconds < 0 ? 0 : seconds;
    // Smaller units are cut off, not rounded: 93784 seconds is 1 day, 2 hours, 3 minutes and 4
    // seconds, and only the days and hours are shown.
    int days = s / 86400, hours = s / 3600 % 24, minutes = s / 60 % 60, secs = s % 60;
    if (days >= 1) return mwk::core::FormatW(L"%d%s %d%s", days, units[0], hours, units[1]);
    if (hours >= 1) return mwk::core::FormatW(L"%d%s %d%s", hours, units[1], minutes, units[2]);
    if (minutes >= 1) return mwk::core::FormatW(L"%d%s %d%s", minutes, units[2], secs, units[3]);
    return mwk::core::FormatW(L"%d%s", secs, units[3]);
}

int RandomInRange(int a, int b) {
    // Equal bounds would make the span 0 and the modulo a division by zero; this return also draws
    // nothing from the generator.
    if (a == b) return a;
    // Computed in 64 bits because the difference of two ints may not fit an int. For 5 and 8 the
    // span is 3, giving 5, 6 or 7.
    std::int64_t span = std::llabs(static_cast<std::int64_t>(b) - a);
    std::int64_t draw = mwk::core::CRandom::GetInstance().Rand() % span;
    return static_cast<int>(a + draw);
}

}  // namespace game
