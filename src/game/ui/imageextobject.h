// The scene's image object under the game's own class, so scenes can name it apart from
// the engine's image object; a clone keeps the class. Main thread only.
#pragma once

#include "qe/imageobject.h"

namespace game {

class CImageExtObject : public qe::CImageObject {
public:
    explicit CImageExtObject(qe::CScene* scene);
    CImageExtObject(const CImageExtObject& other) = default;

    qe::CSceneObject* Clone() const override { return new CImageExtObject(*this); }
};

}  // namespace game
