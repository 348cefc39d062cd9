// The level's money and its count of starting objects as the field's objects reach them: the
// running level controller's operations, or nothing without a running level. Main thread only.
#pragma once

#include "engine/core/math.h"

namespace game {

namespace level_money {

// Pays `price` when the running level's money covers it (the controller's rules); false,
// changing nothing, otherwise or with no level running.
bool TrySpend(int price, mwk::misc::CPoint2f at);
// Adds `delta` (may be negative) to the running level's money, coins flying.
void ChangeMoneyWithCoins(int delta, mwk::misc::CPoint2f at);
// The running level's money; 0 with none.
int GetMoney();
// A building of the level's start has landed.
void OnStartingObjectShown();
int GetStartingObjectsShown();

}  // namespace level_money

}  // namespace game
