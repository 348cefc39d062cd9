// The well: the scene group "well"; a tap waters the field. Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CWell : public qe::CGroupObject {
public:
    explicit CWell(qe::CScene* scene) : qe::CGroupObject(scene) {}
};

}  // namespace game
