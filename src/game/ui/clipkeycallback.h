// Lets game code react to one named key point of a clip: a clip object holds the callback
// by pointer and calls it at every key point that carries an id. Main thread only.
#pragma once

#include "engine/misc/anim/clipobject.h"

#include <functional>

namespace game {

class CClipKeyCallback : public mwk::misc::anim::CKeyPointCallback {
public:
    // Copies the id whole and takes the function, replacing the previous one.
    void SetCallback(const mwk::core::CFixedString88& id, std::function<void()> function);
    // Runs the function when `id` equals the stored id and a function is set.
    void OnKeyPoint(const mwk::core::CFixedString88& id) override;

private:
    std::function<void()> m_Function;
    mwk::core::CFixedString88 m_Id;
};

}  // namespace game
