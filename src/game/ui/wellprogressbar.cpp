#include "src/game/ui/wellprogressbar.h"

#include "qe/imageobject.h"
#include "qe/scene.h"

namespace game {

namespace {

void DrawUnlessHidden(qe::CImageObject* part, mwk::graphics::CRenderer& renderer) {
    if (part && !part->HasAnyFlag(qe::CSceneObject::FlagHidden)) part->Draw(renderer);
}

void SetHidden(qe::CImageObject* part, bool hidden) {
    if (!part) return;
    const std::uint16_t flags = part->GetFlags();
    part->SetFlags(hidden ? static_cast<std::uint16_t>(flags | qe::CSceneObject::FlagHidden)
                          : static_cast<std::uint16_t>(flags & ~qe::CSceneObject::FlagHidden));
}

}  // namespace

CWellProgressBar::CWellProgressBar(qe::CScene* scene) : CProgressBar(scene) { SetDirection(kFromBottom); }

CWellProgressBar::CWellProgressBar(const CWellProgressBar& other)
    : CProgressBar(other),
      m_MoneyBack(GetChildImage(qe::CScene::Id("money_back"))),
      m_WaterIcon(GetChildImage(qe::CScene::Id("gamescreen_icons_water"))) {
    SetDirection(kFromBottom);
}

void CWellProgressBar::Render(mwk::graphics::CRenderer& renderer) {
    DrawUnlessHidden(m_MoneyBack, renderer);
    DrawUnlessHidden(m_WaterIcon, renderer);
    CProgressBar::Render(renderer);
}

void CWellProgressBar::SetPartsShown(bool shown) {
    SetHidden(m_MoneyBack, !shown);
    SetHidden(m_WaterIcon, !shown);
}

}  // namespace game
