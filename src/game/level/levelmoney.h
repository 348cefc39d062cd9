// The level objects' payments in level money. The level controller's own money operations
// (coins flying to the balance, the not-money hint, waiting for the starting objects) are not
// in place yet; until then these work on the running level's data directly, so the objects
// that pay behave as they will: a payment that the money does not cover changes nothing.
// Main thread only.
#pragma once

#include "engine/core/math.h"

namespace game {

namespace level_money {

// Pays `price` when the running level's money covers it; false, changing nothing, otherwise
// or with no level running.
bool TrySpend(int price, mwk::misc::CPoint2f at);
// Adds `delta` (may be negative) to the running level's money.
void ChangeMoneyWithCoins(int delta, mwk::misc::CPoint2f at);
// The running level's money; 0 with none.
int GetMoney();
// A building of the level's start has landed; the count starts over for each level.
void OnStartingObjectShown();
int GetStartingObjectsShown();

}  // namespace level_money

}  // namespace game
