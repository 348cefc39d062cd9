// A bear or ferret on the field. States: 1, 2 and 8 catchable, 4 caught. Main thread only.
#pragma once

#include "src/game/level/pet.h"

namespace game {

class CEnemy : public CPet {
public:
    static constexpr int kStateCaught = 4;

    CEnemy(qe::CScene* scene, int kind) : CPet(scene, kind) {}

    bool IsCaught() const { return GetState() == kStateCaught; }
    bool IsCatchable() const {
        const int s = GetState();
        return s == 1 || s == 2 || s == 8;
    }
    virtual unsigned GetScareRadius() const { return 0; }
    // Caught at once (the hammer).
    virtual void Catch() { m_State = kStateCaught; }
};

}  // namespace game
