// The level's scene-object classes that have no behaviour yet: each is its record kind's
// engine object under the game's own class, so scenes create them by class key and the
// level's own work fills them in later. A clone keeps the class. Main thread only.
#pragma once

#include "src/game/level/areaproduce.h"
#include "src/game/level/arrowpointer.h"
#include "src/game/level/cage.h"
#include "src/game/level/dropitem.h"
#include "src/game/level/petfood.h"
#include "src/game/level/productionpet.h"
#include "src/game/ui/houseprogressbar.h"
#include "src/game/ui/progressbar.h"
#include "src/game/ui/roundprogressbar.h"
#include "src/game/ui/wellprogressbar.h"

#include "qe/areaobject.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"

#define GAME_LEVEL_OBJECT(Name, Base)                                                  \
    class Name : public Base {                                                         \
    public:                                                                            \
        explicit Name(qe::CScene* scene) : Base(scene) {}                             \
        qe::CSceneObject* Clone() const override { return new Name(*this); }          \
    };

namespace game {
}  // namespace game

#undef GAME_LEVEL_OBJECT
