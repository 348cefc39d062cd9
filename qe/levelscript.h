// What a level asks of its script: the script runtime implements it, and the compiled
// level builds one per level that has a script record. Main thread only.
#pragma once

namespace qe::scripts {

class CLevelScript {
public:
    virtual ~CLevelScript() = default;
    virtual void Start() = 0;
    // Once per frame.
    virtual void Update() = 0;
    // True while commands of the script are running.
    virtual bool IsBusy() const = 0;
};

}  // namespace qe::scripts
