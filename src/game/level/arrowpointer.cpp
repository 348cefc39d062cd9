/*
 * Shows and hides an arrow image, with an optional fade run as one sequence of a delay and an
 * alpha change. Show and Hide both cancel a running sequence, and its end clears m_Blink, so a set
 * handle means a fade in progress.
 */
#include "src/game/level/arrowpointer.h"

#include "src/game/level/levelview.h"

#include "engine/graphics/texture.h"
#include "qe/actions.h"

namespace game {

void CArrowPointer::CancelBlink() {
    if (m_Blink) m_Blink->Cancel();
    m_Blink = nullptr;
}

void CArrowPointer::Show(bool fade) {
    CancelBlink();
    SetFlags(static_cast<std::uint16_t>(GetFlags() & ~FlagHidden));
    SetAlpha(-1.0f);
    if (!fade) return;
    CLevelView* view = CLevelView::GetCurrent();
    auto* hold = new qe::actions::CDelayAction(kHoldMs, view ? view->GetLevelTimer() : nullptr);
    auto* out = new qe::actions::CAlphaAction(this, 1.0f, 0.0f, kFadeMs, 0);
    m_Blink = RunAction(qe::actions::ActionHandle(new qe::actions::CSequenceAction(hold, out)), &OnBlinkFinished);
}

// Dropping the handle here makes IsFading false once the fade has run out.
void CArrowPointer::OnBlinkFinished(CActionClient* client) { static_cast<CArrowPointer*>(client)->m_Blink = nullptr; }

void CArrowPointer::Hide() {
    SetFlags(static_cast<std::uint16_t>(GetFlags() | FlagHidden));
    CancelBlink();
}

bool CArrowPointer::LoadResources() {
    const bool done = qe::CImageObject::LoadResources();
    if (GetId() == Id("enemy_arrow")) {
        if (mwk::graphics::CTexture* image = GetImage()) {
            const mwk::misc::CPoint2f size = image->GetInitialSize();
            // An empty image size is ignored, leaving the object's own size in place.
            if (size.X > 0 && size.Y > 0) SetSize(size.X, size.Y);
        }
    }
    return done;
}

}  // namespace game
