/*
 * Gives a level button the look of a shared template and passes the press of its inner button up
 * to the parent in the widget's own name. OnEvent answers 0 to everything else, and also when
 * there is no parent to tell.
 */
#include "src/game/map/maplevelwidget.h"

#include "engine/core/log.h"
#include "engine/res/guifactory.h"

#include <cstring>

namespace game {

void CMapLevelWidget::Load(const mwk::core::CSettingsGroupPtr& element,
                           const mwk::core::CSettingsGroupPtr& templates) {
    mwk::core::CSettingsGroupPtr look;
    mwk::core::CSettingsGroupPtr lookTemplates;
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    if (factory &&
        factory->FindTemplate(mwk::gui::CFixedString88("gui"), look, lookTemplates, mwk::gui::CFixedString88("widget"),
                              "map_level", false) &&
        look) {
        CWidget::Load(look, lookTemplates);
    } else {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "map level widget: no template 'map_level'");
    }
    // Runs with or without the template, so a missing template costs the widget its look but not
    // its id, by which the window finds it.
    CWidget::Load(element, templates);
}

int CMapLevelWidget::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    mwk::gui::CBaseWidget* parent = GetParent();
    if (!parent || !name || std::strcmp(name, "pressed") != 0) return 0;
    if (!sender || sender->GetName().Str() != "btn") return 0;
    return parent->OnEvent(name, this);
}

}  // namespace game
