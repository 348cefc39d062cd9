// The suggestion panel of the end-level dialog for a lost level ("suggestion_widget"): an icon
// fitted into "icon_rect" with its back plate "prize_back", and two lines of advice, the first
// naming a prize in place of its first "%d". The icon and its plate hide and show with the
// panel, one frame later. Main thread only.
#pragma once

#include "engine/gui/buttonwidget.h"

namespace game {

class CFailLevelWidget : public mwk::gui::CButtonWidget {
public:
    CFailLevelWidget();
    CFailLevelWidget(const CFailLevelWidget& other) : mwk::misc::CRefCountedObj(), mwk::gui::CButtonWidget(other) {}
    ~CFailLevelWidget() override;
    CBaseWidget* Clone() const override { return new CFailLevelWidget(*this); }

    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    void Update() override;

    // The icon, text `textId` with the prize text (narrow, the system code page) in place of
    // its first "%d" into "suggestion_text", and `text2Id` into "suggestion_text2"; a row
    // whose id is 0 is hidden. Nothing without the profile or the strings factory.
    void SetSuggestion(const mwk::gui::CFixedString88& iconId, int textId, int text2Id, const char* prizeText);
    // Fits the picture into "icon_rect" keeping its aspect; a picture with no size gives a
    // 0 x 0 icon, hidden. Nothing without "prize_icon" or "icon_rect".
    void SetPrizeIcon(const mwk::gui::CFixedString88& iconId);
    // "prize_icon" and "prize_back" follow the panel's hidden flag.
    void SyncPrizeIcon();
};

}  // namespace game
