// What a level tells its owner (a game screen's controller): a save point was reached.
#pragma once

namespace qe {

class CSavableState {
public:
    virtual ~CSavableState() = default;
    // Called when the level's running script commands have all ended; the owner's answer
    // is passed back to whoever asked for the save point.
    virtual bool SaveState() = 0;
};

}  // namespace qe
