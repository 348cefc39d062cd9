/*
 * Runs an upgrade button of the level window: it shows the price of the bound target, colours it
 * by the money at hand and passes a press on as an upgrade request. Load fills the widget from a
 * shared template and then from its own layout element. SetUpgrade binds the target and writes the
 * price once, so it has to be called again after a level change, while Update renews only the
 * colour.
 */
#include "src/game/level/upgradewidget.h"

#include "src/game/level/fieldmoney.h"
#include "src/game/level/upgrade.h"

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/guifactory.h"
#include "sound/openal/audiomanager.h"

#include <cstdio>
#include <cwchar>

namespace game {

namespace {

const char kTemplateAsset[] = "ingame_level_windows";

}  // namespace

CUpgradeWidget::CUpgradeWidget(std::string templateName)
    : mwk::gui::CWidget({}, 0, 0), m_TemplateName(std::move(templateName)) {}

const CUpgradeWidget::ActionSounds& CUpgradeWidget::GetActionSounds() {
    // Users pick a name by index, as with kSoundUpgrade, so the order of this list must stay in
    // step with those constants.
    static const ActionSounds sounds = {"helicopter_flyin", "car_came",         "house_click",      "house_landing",
                                        "house_board_landing", "pet_landing",   "action_well_fish", "fool_action",
                                        "action_well_auto", "action_upgrade"};
    return sounds;
}

void CUpgradeWidget::Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) {
    mwk::core::CSettingsGroupPtr node, nodeTemplates;
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    if (factory &&
        factory->FindTemplate(mwk::res::CFixedString88(kTemplateAsset), node, nodeTemplates,
                              mwk::res::CFixedString88("widget"), m_TemplateName, true) &&
        node && node != mwk::core::CSettingsGroup::Empty()) {
        mwk::gui::CWidget::Load(node, nodeTemplates);
    } else {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "upgrade widget: no template '%s' in '%s'; layout only",
                                                m_TemplateName.c_str(), kTemplateAsset);
    }
    // Applied after the template, so that the element's own settings are loaded on top of the
    // shared ones; without a template this is the only load.
    mwk::gui::CWidget::Load(element, templates);
}

mwk::gui::CWidget* CUpgradeWidget::CostLabel() const {
    return static_cast<mwk::gui::CWidget*>(FindChild(std::string_view("cost_upgrade"), true).Get());
}

void CUpgradeWidget::SetUpgrade(CUpgrade* upgrade) {
    m_Upgrade = upgrade;
    // Null unbinds the target: the label keeps its last text, and Update and presses then do
    // nothing with it.
    if (!m_Upgrade) return;
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(CostLabel());
    if (!label) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "upgrade widget '%s': no label cost_upgrade",
                                                m_TemplateName.c_str());
        return;
    }
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", m_Upgrade->GetUpgradePrice());
    label->SetText(text);
}

void CUpgradeWidget::Update() {
    if (!m_Upgrade) return;
    mwk::gui::CWidget* label = CostLabel();
    if (!label) return;
    const int money = level_money::GetMoney();
    // Money equal to the price is enough: at a price of 500, 499 shows red and 500 white.
    if (money < m_Upgrade->GetUpgradePrice())
        label->SetColor(mwk::misc::CColor(255, 0, 0, 255));
    else
        label->SetColor(mwk::misc::CColor(255, 255, 255, 255));
}

int CUpgradeWidget::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    // The parent hears of the event first, whether or not a target is bound.
    if (mwk::gui::CBaseWidget* parent = GetParent()) parent->OnEvent(name, sender);
    // The name is tested for null before the comparison, because a string_view must not be built
    // from a null pointer.
    if (m_Upgrade && name && std::string_view(name) == "pressed") {
        if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance())
            audio->Play(mwk::res::CFixedString88(GetActionSounds()[kSoundUpgrade]), -2.0f, -2.0f, -2, -2, -2.0f);
        // Payment and level checks are the target's business; the sound above plays even when it
        // refuses.
        m_Upgrade->TryUpgrade();
    }
    return 0;
}

}  // namespace game
