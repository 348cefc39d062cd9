// The level's money and its count of starting objects as the field's objects reach them: the
// running level controller's operations, or nothing without a running level. A payment's coins
// fly between the balance and the field object that pays or is paid for, to its place in the
// scene wherever the field lies on the screen. Main thread only.
#pragma once

namespace qe {
class CSceneObject;
}

namespace game {

namespace level_money {

// Pays `price` when the running level's money covers it (the controller's rules), the coins
// flying to `payer`; false, changing nothing, otherwise or with no level running.
bool TrySpend(int price, const qe::CSceneObject& payer);
// Adds `delta` (may be negative) to the running level's money, coins flying between `object`
// and the balance.
void ChangeMoneyWithCoins(int delta, const qe::CSceneObject& object);
// The running level's money; 0 with none.
int GetMoney();
// A building of the level's start has landed.
void OnStartingObjectShown();
int GetStartingObjectsShown();

}  // namespace level_money

}  // namespace game
