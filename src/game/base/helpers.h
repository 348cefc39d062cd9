// Small value records and free functions the game's screens and its server profile share:
// a four-part version, a 2D direction, number and time texts for labels, a distance and a
// random integer in a range (drawn from the one seedable generator, mwk::core::CRandom).
#pragma once

#include "engine/core/math.h"

#include <cstdint>
#include <string>

namespace game {

struct CVersion {
    int major = 0, minor = 0, build = 0, revision = 0;

    CVersion() = default;
    // Digits accumulate into the current part; any other character moves to the next part;
    // at most four parts; null gives 0.0.0.0.
    explicit CVersion(const char* text);
};

struct CVector3 {
    float x = 0, y = 0, w = 0;
};

struct CDirection {
    float dx = 0, dy = 0;
    float length = 0;  // |dx| + |dy|

    CDirection(float ax, float ay, float bx, float by);
    // (dx / length, dy / length, 1); a zero-length direction gives (0, 0, 1).
    CVector3 GetNormalized() const;
    // (-dy / length, dx / length, 1); a zero-length direction gives (0, 0, 1).
    CVector3 GetNormal() const;
};

mwk::misc::CPoint2f& ScaleVector2(const CDirection& direction, float factor, mwk::misc::CPoint2f& out);
float GetDistance(const mwk::misc::CPoint2f& a, const mwk::misc::CPoint2f& b);

// "1 234 567": a space before every group of three characters from the right while more
// than three characters remain to its left (the sign counts: "- 123").
std::wstring FormatNumber(int value);
// "hh:mm:ss" (hours at least two digits); with omitHours and under an hour "mm:ss".
std::wstring FormatClock(int seconds, bool omitHours);
// Two units with the strings 63 (days), 52 (hours), 53 (minutes), 107 (seconds) after
// the numbers: days and hours, hours and minutes, minutes and seconds, or seconds alone.
std::wstring FormatDuration(int seconds);
// a when a == b; otherwise a + (draw modulo |b - a|), so b itself never comes out.
int RandomInRange(int a, int b);

// The user id of the command line ("user_id=<n>;", 1 by default).
extern std::int32_t g_CommandLineUserId;

}  // namespace game
