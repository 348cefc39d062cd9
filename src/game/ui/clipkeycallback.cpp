/*
 * Pairs one id with one function; key points with other ids, or an unset function, are passed over
 * quietly.
 */
#include "src/game/ui/clipkeycallback.h"

#include <utility>

namespace game {

void CClipKeyCallback::SetCallback(const mwk::core::CFixedString88& id, std::function<void()> function) {
    m_Id = id;
    m_Function = std::move(function);
}

void CClipKeyCallback::OnKeyPoint(const mwk::core::CFixedString88& id) {
    if (id.Equals(m_Id) && m_Function) m_Function();
}

}  // namespace game
