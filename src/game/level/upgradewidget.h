// The upgrade button of a building in the level window: shows the price of the building's next
// level in level money (white while the level money covers it, red while it does not) and
// asks the building to upgrade itself when pressed; the building pays or refuses. Its look
// comes from a template of the GUI asset "ingame_level_windows", over which the keys of its
// own layout node apply. Also the table of the level objects' action sounds. Main thread only.
#pragma once

#include "engine/gui/widget.h"

#include <array>
#include <string>

namespace game {

class CUpgrade;

class CUpgradeWidget : public mwk::gui::CWidget {
public:
    // The action sounds, in this order: helicopter flies in, car comes back, house tapped,
    // house lands, house board lands, animal lands, well pumps, refused action, automatic
    // well, upgrade.
    using ActionSounds = std::array<const char*, 10>;
    static constexpr int kSoundUpgrade = 9;

    explicit CUpgradeWidget(std::string templateName);

    // The template (when "ingame_level_windows" has it; else a log line), then `element`.
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // Passes the event to the parent first; a "pressed" with a building bound plays the
    // upgrade sound and asks the building to upgrade.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Colours the price by the level money; nothing while no building is bound.
    void Update() override;

    // Binds the building (not owned; null unbinds) and writes its price into "cost_upgrade".
    void SetUpgrade(CUpgrade* upgrade);
    CUpgrade* GetUpgrade() const { return m_Upgrade; }
    const std::string& GetTemplateName() const { return m_TemplateName; }

    static const ActionSounds& GetActionSounds();

private:
    mwk::gui::CWidget* CostLabel() const;

    std::string m_TemplateName;
    CUpgrade* m_Upgrade = nullptr;  // not owned
};

class CUpgradeWidgetLeft : public CUpgradeWidget {
public:
    CUpgradeWidgetLeft() : CUpgradeWidget("game_upgrade_left") {}
};

class CUpgradeWidgetRight : public CUpgradeWidget {
public:
    CUpgradeWidgetRight() : CUpgradeWidget("game_house_upgrade_right") {}
};

}  // namespace game
