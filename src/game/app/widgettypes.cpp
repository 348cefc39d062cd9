/*
 * Ties the type names used in GUI templates to functions that build the matching widget classes.
 * Registration walks kGameWidgetTypeNames in order, asks creatorOf for each name's creator and
 * hands both to the toolkit's factory. The name list alone decides what is registered and in what
 * order; the table in creatorOf only decides which class a name makes. A new type therefore needs
 * an entry in both.
 */
#include "src/game/app/widgettypes.h"

#include "engine/core/log.h"
#include "engine/gui/widgetfactory.h"
#include "src/game/map/mapbonuswindows.h"
#include "src/game/level/listboxwidget.h"
#include "src/game/level/tournamentsessionendwindow.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/maplevelwidget.h"
#include "src/game/map/questwindows.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/live/stickerwindows.h"
#include "src/game/live/roulettewindow.h"
#include "src/game/live/tournamentbegin.h"
#include "src/game/live/tournamentwindows.h"
#include "src/game/ui/buttonextwidget.h"
#include "src/game/ui/dynamiccounterwidget.h"
#include "src/game/ui/faillevelwidget.h"
#include "src/game/ui/gamewidgets.h"
#include "src/game/ui/imageextwidget.h"
#include "src/game/ui/labelextwidget.h"
#include "src/game/ui/minibillingwindow.h"
#include "src/game/ui/tableextwidget.h"
#include "src/game/ui/tableinfinitewidget.h"

#include <string_view>

namespace game {

// The length is written here and in the header, so both change with the list. Too few names would
// leave null pointers at the end, and a null cannot become the string_view that creatorOf takes.
const std::array<const char*, 27> kGameWidgetTypeNames = {
    "label_ext_widget",
    "button_ext_widget",
    "image_ext_widget",
    "progress_widget",
    "listbox_widget",
    "table_ext_widget",
    "table_infinite_widget",
    "tournament_position_item_widget",
    "roll_widget",
    "condition_widget",
    "tournament_end_prize_widget",
    "end_widget",
    "widget",
    "sticker_widget",
    "dynamic_counter_widget",
    "suggestion_widget",
    "mini_billing_cell_widget",
    "map_house_process_widget",
    "map_house_outbuilding_widget",
    "map_house_garage_widget",
    "map_discount_widget",
    "map_level_widget",
    "quest_task_widget",
    "quest_panel_widget",
    "game_upgrade_left_button_widget",
    "game_upgrade_right_button_widget",
    "slider",
};

namespace {

// Each class gets its own instance with the same signature, which lets kBuilt hold them all as
// plain function pointers. T needs a default constructor and must convert to mwk::gui::CWidget*.
template <class T>
mwk::gui::CWidget* make() {
    return new T();
}

using Creator = mwk::gui::CWidgetFactory::Creator;

// Searches by text, so the order of kBuilt is free and need not follow the name list; were a name
// listed twice, the first entry would win.
Creator creatorOf(std::string_view name) {
    struct Entry {
        std::string_view name;
        mwk::gui::CWidget* (*make)();
    };
    static const Entry kBuilt[] = {
        {"label_ext_widget", &make<CLabelExtWidget>},
        {"button_ext_widget", &make<CButtonExtWidget>},
        {"image_ext_widget", &make<CImageExtWidget>},
        {"progress_widget", &make<CProgressWidget>},
        {"listbox_widget", &make<CListBoxWidget>},
        {"table_ext_widget", &make<CTableExtWidget>},
        {"table_infinite_widget", &make<CTableInfiniteWidget>},
        {"end_widget", &make<CTournamentSessionEndWidget>},
        {"widget", &make<mwk::gui::CWidget>},
        {"sticker_widget", &make<CStickerWidget>},
        {"dynamic_counter_widget", &make<CDynamicCounterWidget>},
        {"suggestion_widget", &make<CFailLevelWidget>},
        {"mini_billing_cell_widget", &make<CMapMiniBillingCell>},
        {"map_level_widget", &make<CMapLevelWidget>},
        {"map_discount_widget", &make<CMapDiscountWidget>},
        {"map_house_process_widget", &make<CMapHouseProcessWidget>},
        {"map_house_outbuilding_widget", &make<CMapHouseOutbuildingWidget>},
        {"map_house_garage_widget", &make<CMapHouseTransportWidget>},
        {"game_upgrade_left_button_widget", &make<CUpgradeWidgetLeft>},
        {"game_upgrade_right_button_widget", &make<CUpgradeWidgetRight>},
        {"slider", &make<CSliderWidget>},
        {"quest_task_widget", &make<CQuestTaskWidget>},
        {"quest_panel_widget", &make<QuestsPanelWidget>},
        {"roll_widget", &make<CRouletteRollWidgetBase>},
        {"tournament_position_item_widget", &make<CTournamentResultsRow>},
        {"condition_widget", &make<CTournamentConditionWidget>},
        {"tournament_end_prize_widget", &make<CTournamentEndWidget>},
    };
    for (const Entry& e : kBuilt)
        if (e.name == name) return Creator(e.make);
    // A name without an entry above still gets a creator, one for a plain widget, and nothing is
    // logged. A spelling difference between the two lists thus shows up only as a widget without
    // its special behaviour.
    return Creator(&make<CWidget>);
}

}  // namespace

int RegisterGameWidgetTypes() {
    mwk::gui::CWidgetFactory* factory = mwk::gui::CWidgetFactory::Instance();
    int added = 0;
    for (const char* name : kGameWidgetTypeNames)
        if (factory->Register(mwk::gui::CFixedString88(name), creatorOf(name))) ++added;
    // A count below 27 means that the registry already knew some of the names. The cast matches
    // %u, since size_t may be wider than unsigned.
    mwk::core::CLog::Instance()->LogMessage("game", 1, "RegisterGameWidgetTypes: %i of %u game widget types", added,
                                            static_cast<unsigned>(kGameWidgetTypeNames.size()));
    return added;
}

}  // namespace game
