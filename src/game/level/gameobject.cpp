#include "src/game/level/gameobject.h"

#include "qe/scene.h"
#include "sound/openal/audiomanager.h"

#include <algorithm>

namespace game {

int PlayFieldSound(const char* id) {
    if (!id || !*id) return 0;
    mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance();
    return audio ? audio->Play(mwk::core::CFixedString88(id)) : 0;
}

void CGameObject::StartDrop() {
    SetAutoDepth(false);
    m_DropState = kFalling;
    std::int32_t width = 0, height = 0;
    if (qe::CScene* scene = GetScene()) scene->GetSize(width, height);
    SetZ(GetDepthOffset() + static_cast<float>(height));
}

void CGameObject::OnLanded() {
    m_DropState = kLanded;
    SetAutoDepth(true);
    PlayFieldSound(m_LandingSound.c_str());
}

void CGameObject::LandQuietly() {
    const mwk::core::CFixedString88 sound = m_LandingSound;
    m_LandingSound.Assign("");
    OnLanded();
    m_LandingSound = sound;
}

void CGameObject::RemoveFromScene() {
    qe::CScene* scene = GetScene();
    if (!scene) return;
    const auto& live = scene->GetLiveObjects();
    const bool queued = std::find(live.begin(), live.end(), this) == live.end();
    scene->RemoveObject(this);
    // An insert still queued is only cancelled, and nobody would delete the object: the
    // second removal hands it to the scene to delete like any removed object.
    if (queued) scene->RemoveObject(this);
}

}  // namespace game
