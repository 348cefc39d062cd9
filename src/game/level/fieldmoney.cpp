/*
 * Passes money requests of field objects to the running level controller. Without a controller,
 * TrySpend and GetMoney still work on the level data, while ChangeMoneyWithCoins does nothing.
 */
#include "src/game/level/fieldmoney.h"

#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/startingobject.h"

namespace game::level_money {

bool TrySpend(int price, const qe::CSceneObject& payer) {
    if (CLevelView* view = CLevelView::GetCurrent()) return view->TrySpend(price, payer);
    // Level data without its controller (a field object on its own): the data pays.
    CLevelData* data = CLevelData::GetCurrent();
    // The exact price is enough: 100 of money pays a price of 100 and leaves 0, while 99 is
    // refused and stays untouched.
    if (!data || data->GetMoney() < price) return false;
    data->AddMoney(-price);
    return true;
}

void ChangeMoneyWithCoins(int delta, const qe::CSceneObject& object) {
    if (CLevelView* view = CLevelView::GetCurrent()) view->ChangeMoneyWithCoins(delta, object);
}

int GetMoney() {
    const CLevelData* data = CLevelData::GetCurrent();
    return data ? data->GetMoney() : 0;
}

void OnStartingObjectShown() { ReportStartingObjectShown(); }

int GetStartingObjectsShown() {
    const CLevelView* view = CLevelView::GetCurrent();
    return view ? view->GetShownStartingObjects() : 0;
}

}  // namespace game::level_money
