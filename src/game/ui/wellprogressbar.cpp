/*
 * Draws a coin, a price and a water icon, with the progress bar over them. The copy constructor
 * does the set-up that matters: it finds the two pictures among the children and loads the label's
 * settings, while a bar made from a scene alone keeps null picture pointers, which the helpers
 * here skip. Hiding goes through the pictures' own flags; the price has no flag here and follows
 * the coin's in Render. GetPriceRect and Render start from the same corner of the coin, so a
 * change to one needs the same change in the other.
 */
#include "src/game/ui/wellprogressbar.h"

#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

namespace game {

namespace {

// The game description's "config"/"well_price"/"label"; null when missing.
mwk::core::CSettingsGroupPtr PriceLabelNode() {
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    if (!description || !description->m_Root) return nullptr;
    using Key = mwk::core::CSettingsGroup::Key;
    mwk::core::CSettingsGroupPtr config = description->m_Root->FindChild(Key("config"));
    mwk::core::CSettingsGroupPtr price = config ? config->FindChild(Key("well_price")) : nullptr;
    return price ? price->FindChild(Key("label")) : nullptr;
}

void DrawUnlessHidden(qe::CImageObject* part, mwk::graphics::CRenderer& renderer) {
    if (part && !part->HasAnyFlag(qe::CSceneObject::FlagHidden)) part->Draw(renderer);
}

void SetHidden(qe::CImageObject* part, bool hidden) {
    if (!part) return;
    const std::uint16_t flags = part->GetFlags();
    // Only the hidden bit changes; the other flags are written back as read. The casts are there
    // because the operators promote to int.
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
    // Dark, as the houses' names: the price stands on the grass.
    m_Price.SetColor(mwk::misc::CColor(40, 28, 16, 255));
    if (mwk::core::CSettingsGroupPtr label = PriceLabelNode())
        m_Price.Load(*label);
    else
        mwk::core::CLog::Instance()->LogMessage("game", 3, "well bar: no config well_price label; the price is not shown");
}

mwk::misc::CRectF CWellProgressBar::GetPriceRect() const {
    if (!m_MoneyBack || m_Price.GetText().empty()) return {0, 0, 0, 0};
    // As the label draws it: from the coin's top left corner.
    const mwk::misc::CPoint2f p = m_MoneyBack->GetPosition(), size = m_MoneyBack->GetSize();
    const mwk::misc::CPoint2f offset = m_Price.GetOffset(), at = m_Price.GetDrawPosition(), text = m_Price.GetTextSize();
    // The coin's position is its centre. A coin at (100, 50) sized 40 by 20 has its corner at (80,
    // 40); an offset of (5, 2) and a draw position of (1, 1) give left 86, top 43.
    return {p.X - size.X / 2.0f + offset.X + at.X, p.Y - size.Y / 2.0f + offset.Y + at.Y, text.X, text.Y};
}

void CWellProgressBar::Render(mwk::graphics::CRenderer& renderer) {
    DrawUnlessHidden(m_MoneyBack, renderer);
    if (m_MoneyBack && !m_MoneyBack->HasAnyFlag(qe::CSceneObject::FlagHidden)) {
        const mwk::misc::CPoint2f p = m_MoneyBack->GetPosition(), size = m_MoneyBack->GetSize();
        m_Price.Draw(renderer, {p.X - size.X / 2.0f, p.Y - size.Y / 2.0f});
    }
    DrawUnlessHidden(m_WaterIcon, renderer);
    CProgressBar::Render(renderer);
}

void CWellProgressBar::SetPrice(int price) { m_Price.SetText(std::to_wstring(price)); }

void CWellProgressBar::SetPartsShown(bool shown) {
    SetHidden(m_MoneyBack, !shown);
    SetHidden(m_WaterIcon, !shown);
}

}  // namespace game
