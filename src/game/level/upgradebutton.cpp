/*
 * Draws a price plate on the field and turns taps on it into upgrade requests. Create clones the
 * scene's prototype and calls Init, which stores the target, fetches the pictures and writes the
 * first price. The price text is a snapshot, so RefreshPrice has to be called when the target's
 * price changes. Render lets the base button draw first and then lays the icon and the coin over
 * it; the coin's place is derived from the label's text and from the side the icon is on.
 */
#include "src/game/level/upgradebutton.h"

#include "src/game/level/gameobject.h"
#include "src/game/level/upgrade.h"
#include "src/game/level/upgradewidget.h"

#include "engine/core/fixedstring.h"
#include "engine/core/gamedescription.h"
#include "engine/core/log.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cstdio>

namespace game {

namespace {

// The game description's "config" child of that name; null when missing.
mwk::core::CSettingsGroupPtr ConfigNode(const std::string& name) {
    mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
    if (!description || !description->m_Root) return nullptr;
    using Key = mwk::core::CSettingsGroup::Key;
    mwk::core::CSettingsGroupPtr config = description->m_Root->FindChild(Key("config"));
    return config ? config->FindChild(Key(name.c_str())) : nullptr;
}

}  // namespace

CUpgradeButton* CUpgradeButton::Create(qe::CScene* scene, CUpgrade* target, const std::string& iconId) {
    if (!scene) return nullptr;
    qe::CSceneObject* made = scene->CreateObject(qe::CScene::Id("upgrade_plate"));
    auto* button = dynamic_cast<CUpgradeButton*>(made);
    if (!button) {
        // The clone has not been added to the scene yet, so it is still this function's to delete;
        // deleting null does nothing.
        delete made;
        mwk::core::CLog::Instance()->LogMessage("game", 3, "upgrade plate: no prototype upgrade_plate");
        return nullptr;
    }
    scene->AddObject(button);
    button->Init("upgrade_plate", target, iconId);
    // The mode starts at 0, in which a tap plays the sound but does not reach the target.
    button->SetMode(1);
    return button;
}

void CUpgradeButton::Init(const std::string& name, CUpgrade* target, const std::string& iconId) {
    CSceneButton::Init(name, ConfigNode(name));
    m_Target = target;
    // Cleared first, so a second Init with an empty icon id does not go on showing the earlier
    // picture.
    m_Icon = nullptr;
    m_Currency = nullptr;
    if (mwk::graphics::IGraphicsFactoryServices* graphics = mwk::graphics::GraphicsFactoryServices())
        m_Currency = graphics->GetImage(mwk::core::CFixedString88("coin"));
    if (!m_Currency) mwk::core::CLog::Instance()->LogMessage("game", 3, "upgrade plate: no picture 'coin'");
    if (!iconId.empty()) {
        const UpgradePlateLayout& layout = CGameConstants::GetInstance().GetUpgradePlateLayout();
        m_IconRect = layout.product_icon;
        m_FlippedIconRect = layout.product_icon_flip;
        if (mwk::graphics::IGraphicsFactoryServices* graphics = mwk::graphics::GraphicsFactoryServices())
            m_Icon = graphics->GetImage(mwk::core::CFixedString88(iconId.c_str()));
        if (!m_Icon)
            mwk::core::CLog::Instance()->LogMessage("game", 3, "upgrade plate: no picture '%s'", iconId.c_str());
    }
    // Last, because it needs the target set above and the label that the base Init may have made.
    RefreshPrice();
}

void CUpgradeButton::RefreshPrice() {
    if (!HasLabel()) return;
    // Sixteen characters hold any 32-bit number: the longest, -2147483648, takes eleven and the
    // terminator.
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", m_Target ? m_Target->GetUpgradePrice() : 0);
    SetText(text);
}

void CUpgradeButton::SetFlipped(bool flipped) {
    // Remembered even without an image, since GetIconRect depends on it. Below, only the
    // horizontal bit changes and the other flip bits survive.
    m_Flipped = flipped;
    if (!GetImage()) return;
    const std::uint8_t flip = GetImage()->GetFlip();
    GetImage()->SetFlip(static_cast<std::uint8_t>(flipped ? flip | qe::CImageObject::FlipHorizontal
                                                          : flip & ~qe::CImageObject::FlipHorizontal));
}

bool CUpgradeButton::OnTap(const qe::CScenePoint& point) {
    (void)point;
    if (IsDisabled()) return false;
    ++m_TapsTakenForChecks;
    PlayFieldSound(CUpgradeWidget::GetActionSounds()[CUpgradeWidget::kSoundUpgrade]);
    // The result is ignored: a refused payment still counts as a taken tap, and the sound has
    // already played.
    if ((m_Mode == 1 || m_Mode == 2) && m_Target) m_Target->TryUpgrade();
    return true;
}

mwk::misc::CRectF CUpgradeButton::GetIconRect() const {
    const mwk::misc::CPoint2f at = GetPosition();
    // Only x comes from the flipped rectangle. With the button at x 100, an icon x of 10 and a
    // flipped x of 50, the icon is drawn at 110 or 150.
    return {at.X + (m_Flipped ? m_FlippedIconRect.x : m_IconRect.x), at.Y + m_IconRect.y, m_IconRect.width,
            m_IconRect.height};
}

mwk::misc::CRectF CUpgradeButton::GetPriceRect() const {
    const qe::CImageObject* image = GetImage();
    if (!image || !HasLabel()) return {0, 0, 0, 0};
    // As the label draws it: from the picture's top left corner.
    const mwk::misc::CPoint2f p = image->GetPosition(), size = image->GetSize();
    const CSceneButtonLabel& label = GetLabel();
    const mwk::misc::CPoint2f offset = label.GetOffset(), at = label.GetDrawPosition(), text = label.GetTextSize();
    // The image's position is its centre, hence the half sizes: a 200 by 100 picture at (400, 300)
    // has its corner at (300, 250), and the label's offset and draw position are added to that.
    return {p.X - size.X / 2.0f + offset.X + at.X, p.Y - size.Y / 2.0f + offset.Y + at.Y, text.X, text.Y};
}

mwk::misc::CRectF CUpgradeButton::GetCurrencyRect() const {
    const mwk::misc::CRectF price = GetPriceRect();
    const qe::CImageObject* image = GetImage();
    if (!image || price.width <= 0.0f || GetLabel().GetText().empty()) return {0, 0, 0, 0};
    // Half the plate's height, at most 48: a plate 80 high gets a coin of 40, one 120 high a coin
    // of 48.
    const float side = std::min(image->GetSize().Y * 0.5f, 48.0f), gap = 6.0f;
    // The icon stands on the left of an unmirrored plate and on the right of a mirrored one.
    const bool left = m_Icon && m_Flipped;
    // For a price at x 100, 40 wide, and a coin of 40, the coin starts at 54 on the left or at 146
    // on the right.
    const float x = left ? price.x - gap - side : price.x + price.width + gap;
    return {x, price.y + price.height / 2.0f - side / 2.0f, side, side};
}

void CUpgradeButton::Render(mwk::graphics::CRenderer& renderer) {
    CSceneButton::Render(renderer);
    // The icon and the coin are drawn directly by this method, so the hidden flag has to be tested
    // here as well.
    if (HasAnyFlag(qe::CSceneObject::FlagHidden)) return;
    if (m_Icon) renderer.DrawTextureFrame(m_Icon, GetIconRect(), 0, mwk::misc::CColor(255, 255, 255, 255));
    const mwk::misc::CRectF coin = GetCurrencyRect();
    if (m_Currency && coin.width > 0.0f)
        renderer.DrawTextureFrame(m_Currency, coin, 0, mwk::misc::CColor(255, 255, 255, 255));
}

}  // namespace game
