// Stand-ins for the level controller's money operations and its count of the starting
// objects (TrySpend, ChangeMoneyWithCoins, ReportStartingObjectShown), which come with the
// level controller's own work: they work on the running level's data directly, without the
// coins that fly to the balance or the not-money hint, so that the objects that pay behave
// as they will (a payment that the money does not cover changes nothing). Once the controller
// has them, the callers call it and this file goes. Main thread only.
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
