// A quest item lying on the field; a tap picks it up. Main thread only.
#pragma once

#include "qe/groupobject.h"

namespace game {

class CQuestItem : public qe::CGroupObject {
public:
    explicit CQuestItem(qe::CScene* scene) : qe::CGroupObject(scene) {}
};

}  // namespace game
