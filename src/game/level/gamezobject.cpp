/*
 * Sets draw depth after the group's update, from the current position.
 */
#include "src/game/level/gamezobject.h"

namespace game {

void CGameZObject::Update() {
    qe::CGroupObject::Update();
    if (m_AutoDepth) SetZ(GetDepthOffset() + GetPosition().Y);
}

}  // namespace game
