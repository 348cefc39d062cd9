/*
 * Pays, adds and reads money straight on the current level's data, and counts the starting objects
 * that have landed. The money functions keep no state of their own; the count belongs to the level
 * it was started for.
 */
#include "src/game/level/levelmoneystandin.h"

#include "src/game/level/leveldata.h"

namespace game::level_money {

namespace {

// The level whose starting objects are counted.
const CLevelData* g_CountedLevel = nullptr;
int g_StartingObjectsShown = 0;

}  // namespace

bool TrySpend(int price, mwk::misc::CPoint2f at) {
    (void)at;
    CLevelData* data = CLevelData::GetCurrent();
    if (!data || data->GetMoney() < price) return false;
    data->AddMoney(-price);
    return true;
}

void ChangeMoneyWithCoins(int delta, mwk::misc::CPoint2f at) {
    (void)at;
    if (CLevelData* data = CLevelData::GetCurrent()) data->AddMoney(delta);
}

int GetMoney() {
    const CLevelData* data = CLevelData::GetCurrent();
    return data ? data->GetMoney() : 0;
}

}  // namespace game::level_money

namespace game::level_money {

void OnStartingObjectShown() {
    const CLevelData* data = CLevelData::GetCurrent();
    // The pointer identifies the level, so the first landing under another one restarts at 1.
    if (data != g_CountedLevel) {
        g_CountedLevel = data;
        g_StartingObjectsShown = 0;
    }
    ++g_StartingObjectsShown;
}

int GetStartingObjectsShown() { return CLevelData::GetCurrent() == g_CountedLevel ? g_StartingObjectsShown : 0; }

}  // namespace game::level_money
