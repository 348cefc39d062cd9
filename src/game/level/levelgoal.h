// One goal of a level with its count. A collect goal counts something up to its target (money
// held, animals owned, products in the depot, upgrades made) and is reached once the count
// gets there; a limit goal caps something (products or animals lost, money spent, car trips,
// animals on the field), starts reached and breaks when the count passes its target. The
// level data keeps the goals in goal-type order; main thread only.
#pragma once

#include "src/game/base/gameconstants.h"

namespace game {

class CLevelGoal {
public:
    // Goal types the level counts itself; 1 to 4 production pets owned, 5 to 26 products in
    // the depot (GetDepotProduct).
    static constexpr int kMoney = 0, kProductsLost = 27, kPetsLost = 28, kMoneySpent = 33, kUpgrades = 34,
                         kCarTrips = 35, kPetsOnField = 36;
    // The goal type of animals and products that count for no goal.
    static constexpr int kNoGoal = 37;
    static constexpr int kTypeCount = 37;  // types 0 to 36 may be goals

    static bool IsLimitType(int type);
    // The depot's product kind counted by a goal type 5 to 26; -1 for any other type.
    static int GetDepotProduct(int type);

    // `targetKind` -1 in an ordinary level, the tournament target's kind 0 to 3 otherwise.
    // `type` must be 0 to 36 (the level data skips other types before it makes a goal).
    CLevelGoal(int id, int type, int target, int targetKind);

    // Counts up; a collect goal, once reached, stays reached and a broken limit goal stays
    // broken. `changed` is set only while the goal is still in play.
    void Add(int n);
    // Counts down, a collect goal no lower than 0; with `reevaluate` a collect goal below its
    // target becomes unreached again and a limit goal back within its target whole again.
    void Subtract(int n, bool reevaluate);
    // Takes a count from the field; like Add it never undoes a reached or broken state.
    void SetCount(int n);
    void ClearChanged() { m_Changed = false; }

    // The target once a collect goal is reached or a limit goal broken, else the count.
    int GetDisplayValue() const;
    const ConfigId& GetIconId() const { return m_Config->icon_image; }
    int GetType() const { return m_Type; }
    int GetId() const { return m_Id; }
    int GetTargetKind() const { return m_TargetKind; }
    int GetTarget() const { return m_Target; }
    int GetCount() const { return m_Count; }
    bool IsChanged() const { return m_Changed; }
    bool CountsUp() const { return m_CountsUp; }
    // A tournament goal renewed pays its target: money held, or the depot's products.
    bool IsPaidOnRenewal() const { return m_Type == kMoney || GetDepotProduct(m_Type) >= 0; }
    bool IsReached() const { return m_Reached; }

    bool operator<(const CLevelGoal& other) const { return m_Type < other.m_Type; }

private:
    bool IsInPlay() const { return m_CountsUp ? !m_Reached : m_Reached; }

    int m_Id;
    int m_TargetKind;
    const GoalConfig* m_Config;  // not owned: the constants table's record of the type
    int m_Type;
    int m_Target;
    int m_Count = 0;
    bool m_Reached;
    bool m_CountsUp;
    bool m_Changed = false;
};

}  // namespace game
