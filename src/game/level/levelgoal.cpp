#include "src/game/level/levelgoal.h"

#include <algorithm>
#include <climits>

namespace game {

namespace {

// Targets and amounts may come from the server: counts are held within int instead of wrapping.
int Sum(long long a, long long b) {
    return static_cast<int>(std::clamp(a + b, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

}  // namespace

bool CLevelGoal::IsLimitType(int type) {
    return type == kProductsLost || type == kPetsLost || type == kMoneySpent || type == kCarTrips ||
           type == kPetsOnField;
}

int CLevelGoal::GetDepotProduct(int type) {
    static const int products[] = {8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 20, 21, 23, 24, 25, 26, 12, 17, 22, 27, 6, 7};
    return type >= 5 && type <= 26 ? products[type - 5] : -1;
}

CLevelGoal::CLevelGoal(int id, int type, int target, int targetKind)
    : m_Id(id),
      m_TargetKind(targetKind),
      m_Config(&CGameConstants::GetInstance().GetGoalConfig(type)),
      m_Type(type),
      m_Target(target),
      m_Reached(IsLimitType(type)),
      m_CountsUp(!IsLimitType(type)) {}

void CLevelGoal::Add(int n) {
    m_Count = Sum(m_Count, n);
    if (IsInPlay()) m_Changed = true;
    if (m_CountsUp && m_Count >= m_Target) m_Reached = true;
    if (!m_CountsUp && m_Count > m_Target) m_Reached = false;
}

void CLevelGoal::Subtract(int n, bool reevaluate) {
    m_Count = Sum(m_Count, -static_cast<long long>(n));
    // A collect goal given while the field already held what it counts (a tournament's later
    // goal) counts from 0: taking away what it never counted leaves it at 0, not below.
    if (m_CountsUp) m_Count = std::max(m_Count, 0);
    if (!reevaluate) {
        m_Changed = true;
        return;
    }
    if (!IsInPlay()) m_Changed = true;
    if (m_CountsUp && m_Count < m_Target) m_Reached = false;
    if (!m_CountsUp && m_Count <= m_Target) m_Reached = true;
}

void CLevelGoal::SetCount(int n) {
    m_Changed = false;
    m_Count = n;
    if (m_CountsUp && m_Count >= m_Target) m_Reached = true;
    if (!m_CountsUp && m_Count > m_Target) m_Reached = false;
}

int CLevelGoal::GetDisplayValue() const { return IsInPlay() ? m_Count : m_Target; }

}  // namespace game
