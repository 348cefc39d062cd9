// What the screen-mode switch asks of a game window after a mode change: lay itself out for
// the new design size. Game windows (one layer up) implement it; the switch relays out any
// other window as a plain widget. Main thread only.
#pragma once

namespace game {

class IRelayoutable {
public:
    virtual ~IRelayoutable() = default;
    // Fit to the screen, lay out every child (absolute ones too) and centre on the owner.
    virtual void Relayout() = 0;
};

}  // namespace game
