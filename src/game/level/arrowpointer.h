// The pointing arrow of the field ("enemy_arrow", the well's and the transports' arrows): shown
// for good, or shown and faded out after two seconds. Main thread only.
#pragma once

#include "src/game/ui/actionclient.h"

#include "qe/action.h"
#include "qe/imageobject.h"

namespace game {

class CArrowPointer : public qe::CImageObject, public CActionClient {
public:
    static constexpr std::uint32_t kHoldMs = 2000, kFadeMs = 2000;

    explicit CArrowPointer(qe::CScene* scene) : qe::CImageObject(scene) {}
    // The image's copy; no fade runs in it.
    CArrowPointer(const CArrowPointer& other) : qe::CImageObject(other), CActionClient() {}
    qe::CSceneObject* Clone() const override { return new CArrowPointer(*this); }

    // Shown at full alpha; with `fade` it holds for 2 s on the level timer, then fades out in
    // 2 s and stays, invisible. A fade still running is cancelled.
    void Show(bool fade);
    void Hide();
    bool IsShown() const { return !HasAnyFlag(FlagHidden); }
    bool IsFading() const { return static_cast<bool>(m_Blink); }
    // The image's loading; "enemy_arrow" then takes the size of its image's first frame.
    bool LoadResources() override;

private:
    static void OnBlinkFinished(CActionClient* client);
    void CancelBlink();

    qe::actions::ActionHandle m_Blink;
};

}  // namespace game
