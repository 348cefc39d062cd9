// The tutorial's done marks as the profile sees them: each time it reads the player's state
// it resets every step and marks those the server lists as done. The tutorial itself lives
// higher up and registers here; with nothing registered the profile skips the marks.
// Main thread only.
#pragma once

#include <vector>

namespace game {

class ITutorialSteps {
public:
    virtual ~ITutorialSteps() = default;
    virtual void ResetAllSteps() = 0;
    // Marks the steps with these server step numbers done; sends nothing.
    virtual void MarkStepsDone(const std::vector<int>& steps) = 0;
};

// null: nothing registered. The registered object must unregister before it goes.
void SetTutorialSteps(ITutorialSteps* steps);
ITutorialSteps* GetTutorialSteps();

}  // namespace game
