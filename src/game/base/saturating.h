// Counters that servers and prizes add to stop at the ends of int's range instead of wrapping.
#pragma once

#include <climits>

namespace game {

inline int SaturatingAdd(int a, int b) {
    int sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT_MAX : INT_MIN;
}

}  // namespace game
