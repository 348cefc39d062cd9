// The layouts a player sees: every window of the shipped GUI assets, loaded from the packages
// the build made through the game's own template loading, must draw each label with a font
// (one with its texture, as fontmaker makes them), and must hold every child id the game's
// code looks up in it. The code's lookups and the layouts it opens are read from src/game,
// so a new window or a new lookup fails here until its layout is shipped and listed in
// kLookups below. The check is also run on planted faults, so it cannot pass by finding
// nothing.
#include "src/game/app/gameapplication.h"
#include "src/game/app/gameservices.h"
#include "src/game/base/screenmode.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/ui/spanninglayers.h"

#include "engine/core/gamedescription.h"
#include "engine/core/settings.h"
#include "engine/graphics/font.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/dragboxwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/graphics/texture.h"
#include "engine/res/guifactory.h"
#include "test_support.h"

#include <win32/debug.h>

#include <gmock/gmock.h>
#include "gui_test_kit.h"
#include "text_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mwk::gui::CFixedString88;

namespace {

using LookupTable = std::map<std::string, std::set<std::string>>;

// Layout -> the ids the game's code looks up in it (and the buttons that close a dialog).
const LookupTable kLookups = {
        {"splash_window", {"background_image"}},
        {"main_menu_window",
         {"background_image", "logo_en", "logo_ru", "debug_info", "play", "version", "version2", "facebook",
          "invite", "hint_fb_login", "hint_fb_login_award"}},
        {"start_window", {}},
        {"bigmap_window",
         {"test_button", "awards_button", "stickers_button", "new", "action_noob_button", "action_vip_button",
          "discount_button", "quest_panel", "messages_count_back", "messages_count", "star_clip", "user_live_time",
          "tournament_button", "timer", "zzz", "soon", "arrow", "action_noob_button_logic", "action_vip_button_logic",
          "quest_scroll_arrow_up", "quest_scroll_arrow_down", "items", "top_back"}},
        {"wait_dialog", {}},
        {"error_dialog", {"error", "ok"}},
        {"yes_no_dialog_big", {"info_description", "title", "subtitle", "yes", "no"}},
        {"client_update_window", {"ok"}},
        {"wifi_dialog", {"ok", "accept"}},
        {"download_dialog", {"progress", "status", "message"}},
        {"underconstruction_dialog", {"ok"}},
        // The purchase windows (UI kit).
        {"yes_no_dialog_billing", {"icon", "count", "price", "yes", "no"}},
        {"buy_pack_with_bufs_service_pets_dialog_new",
         {"name_item", "description_item", "icon1", "icon2", "icon3", "count1", "count2", "count3", "price1", "price2",
          "price3", "buy1", "buy2", "buy3", "close_button"}},
        {"no_more_resources_window",
         {"icon_live", "icon_petcoin", "icon_crystal", "icon_star", "buy", "buy2", "buy3", "buy4", "ask", "search",
          "multiplier", "resource_type", "info", "count3", "count4", "currency3", "currency4", "keys3", "keys3_icon",
          "keys4", "keys4_icon", "stars3", "stars3_icon", "stars4", "stars4_icon", "icon_petcoin_pair", "icon_star_pair",
          "multiplier_petcoin", "multiplier_star"}},
        {"no_more_stars", {"buy", "play", "play_button", "button_close", "description", "info", "cost"}},
        {"full_lives_dialog", {"max_count", "ok"}},
        {"ask_keys_window_ad",
         {"lives_label", "lives_timer", "cell_1", "cell_2", "cell_3", "image", "count", "cost_with_crystal",
          "buy_button", "button_close", "ask_facebook"}},
        {"buy_complete_dialog", {"icon", "count"}},
        // Level play.
        {"main_game_window",
         {"top_gui", "bottom_gui", "stars_clip", "aim_table", "aim_table_tournament", "score_block", "score_label",
          "fly_balance_label", "car_money", "plane_progress_icon", "goals_tutor_fx", "fader", "booster_ef", "pet_ef",
          "quest_item_ef", "panel_animals", "panel_bufs", "button_buf_1", "button_buf_2", "upgrade_well_button",
          "upgrade_depot_button", "upgrade_car_button", "upgrade_airplane_button", "add_money_cheat",
          "complete_level_cheat", "bottom_gui", "button_animals", "button_bafs", "menu_button", "buy_chicken_button",
          "buy_pig_button", "buy_cow_button", "buy_bee_button", "game_time_label", "well_money_icon",
          "well_money_label", "balance_label", "button_buf_3", "button_buf_4", "button_buf_5", "button_buf_6",
          "lock_buf_1", "lock_buf_2", "lock_buf_3", "lock_buf_4", "lock_buf_5", "lock_buf_6",
          "buy_service_pet1_button", "buy_service_pet2_button", "buy_service_pet3_button", "lock_service_pet_1",
          "lock_service_pet_2", "lock_service_pet_3"}},
        {"game_menu_dialog",
         {"continue", "exit", "close", "table", "music_volume_slider", "sound_volume_slider", "music_volume_indicator",
          "sound_volume_indicator"}},
        {"aim_simple",
         {"image", "tick", "cross", "value", "goal_completed", "goal_completed_animation", "goal_more_completed",
          "progress"}},
        {"aim_tournament", {"button", "back_gold", "back_silver", "back_bronze", "back_blue", "image", "tick", "cross",
                            "value", "goal_completed", "goal_completed_animation", "goal_more_completed", "progress",
                            "hand_in", "hand_in_pay", "hand_in_icon", "hand_in_count", "hand_in_new"}},
        {"start_end_level_dialog_cell", {"value", "image", "tick", "cross"}},
        // World map: the shop, the special offer, the daily bonus, the discount and the messages.
        {"map_billing_window", {"table", "slide_left", "slide_right", "free_button", "button_close", "1", "2", "3"}},
        {"billing_cell",
         {"image", "cost_without_crystal", "cost_with_crystal", "diamond", "count_crystals", "count", "image_like",
          "info_button", "info_title", "info_desc", "info_back", "best", "best_title", "buy_button", "green_back_small"}},
        {"action_window", {"title", "discount", "price", "left_time", "button_close", "button_buy"}},
        {"map_action_big_widget", {"image_buf", "count_buf"}},
        {"map_action_small_widget", {"image_buf", "count_buf"}},
        {"map_daily_bonus",
         {"bonus_day1", "bonus_day5", "bonus_image1", "bonus_image5", "bonus_count1", "bonus_count5",
          "bonus_count_back1", "bonus_count_back5", "today_count", "today_image", "bonus_image_current",
          "bonus_count_current"}},
        {"map_discount", {"image", "old_count", "new_count", "discont", "cost", "buy_button"}},
        {"discount_window",
         {"discount_1", "discount_2", "discount_3", "discount_4", "discount_5", "discount_6", "timer_time",
          "button_close"}},
        {"congratulation_window", {"quest_giver_big", "quest_finish_text", "title2", "icon", "ok", "button_close"}},
        {"news_window", {"icon", "icon_back", "info", "button_label"}},
        {"notification_window", {"icon", "info", "share", "ok2", "close"}},
        // Level play: start and continue.
        {"start_level_dialog",
         {"play", "exit", "table", "required_text", "required_desc", "title_earn_star", "arrow",
          "__mwk_window_background", "button_buf_1", "lock_buf_1", "button_buf_2", "lock_buf_2", "button_buf_3",
          "lock_buf_3", "button_buf_4", "lock_buf_4", "button_buf_5", "lock_buf_5", "button_buf_6", "lock_buf_6",
          "buy_service_pet1_button", "lock_service_pet_1", "buy_service_pet2_button", "lock_service_pet_2",
          "buy_service_pet3_button", "lock_service_pet_3", "count", "count_back", "plus", "star_1", "star_lock_1",
          "star_pointer_1", "star_current_1", "star_fx_1", "star_2", "star_lock_2", "star_pointer_2",
          "star_current_2", "star_fx_2", "star_3", "star_lock_3", "star_pointer_3", "star_current_3", "star_fx_3",
          "level2_star_1", "level2_star_lock_1", "level2_star_pointer_1", "level2_star_current_1",
          "level2_star_fx_1", "level2_star_2", "level2_star_lock_2", "level2_star_pointer_2",
          "level2_star_current_2", "level2_star_fx_2"}},
        // Level play: the end-level dialog.
        {"end_level_dialog",
         {"stars_clip", "share_button", "share_button_2", "fb_count", "facebook_button", "facebook_tick",
          "victory_text", "defeat_text", "image_prize", "text_prize", "text_without_quest_prize", "text_play_again",
          "map_button", "map_button2", "replay_button", "done_button", "suggestion_widget", "table",
          "__mwk_window_background", "star_1", "star_lock_1", "star_pointer_1", "star_current_1", "star_fx_1",
          "star_1_clip", "star_2", "star_lock_2", "star_pointer_2", "star_current_2", "star_fx_2", "star_2_clip",
          "star_3", "star_lock_3", "star_pointer_3", "star_current_3", "star_fx_3", "star_3_clip", "level2_star_1",
          "level2_star_lock_1", "level2_star_pointer_1", "level2_star_current_1", "level2_star_fx_1",
          "level2_star_1_clip", "level2_star_2", "level2_star_lock_2", "level2_star_pointer_2",
          "level2_star_current_2", "level2_star_fx_2", "level2_star_2_clip"}},
        {"level_continue_dialog", {"progress", "hint", "label_continue_button", "skip_button", "continue_button"}},
        // World map: level select, level requirements.
        {"map_level_select", {"title", "level_1", "level_2", "level_3", "btn", "button_close"}},
        {"map_level_requirements",
         {"button_play", "button_close", "need_image", "need_count", "need_pad", "need_star", "need_title",
          "star1_on", "star2_on", "star3_on", "star4_on", "star5_on", "star1_off", "star2_off", "star3_off",
          "star4_off", "star5_off"}},
        // Tutorial tips
        {"tutorial_widget",
         {"dialog_balloon_left", "dialog_balloon_right", "dialog_person_left", "dialog_person_right", "title_left",
          "title_right", "dialog_left_text", "dialog_right_text", "tap_hint_left", "tap_hint_right", "arrow", "finger"}},
        {"tutorial_dialog",
         {"dialog_balloon_left", "dialog_balloon_right", "dialog_person_left", "dialog_person_right", "title_left",
          "title_right", "dialog_left_text", "dialog_right_text", "tap_continue_left", "tap_continue_right", "arrow"}},
        // World map: house upgrade windows (the house widgets load their own templates).
        {"map_house_outbuilding_window",
         {"title", "arrow", "button_close", "outbuilding_depot", "outbuilding_well", "normal", "yellow", "red",
          "green", "time_pad", "info", "info_close", "open", "upgrade", "upgrade_speed_up", "icon",
          "product_icon_out", "locked_icon", "info_title", "info_description", "alarm_title", "alarm_description",
          "cost_icon_stars", "cost_icon_petcoins", "cost_icon_money", "cost_value", "cost_icon_stars_also", "cost_value_stars", "full_upgrade", "upgrade_timer",
          "upgrade_progress", "cost_speed_up", "star1_on", "star1_off", "star1_this", "star2_on", "star2_off",
          "star2_this", "star3_on", "star3_off", "star3_this", "star4_on", "star4_off", "star4_this", "star5_on",
          "star5_off", "star5_this"}},
        {"map_house_garage_window", {"title", "arrow", "button_close", "garage_car", "garage_airplane", "normal",
         "yellow", "red", "green", "time_pad", "info", "info_close", "open", "upgrade", "upgrade_speed_up", "icon",
         "product_icon_out", "locked_icon", "info_title", "info_description", "alarm_title", "alarm_description",
         "cost_icon_stars", "cost_icon_petcoins", "cost_icon_money", "cost_value", "cost_icon_stars_also", "cost_value_stars", "full_upgrade", "upgrade_timer",
         "upgrade_progress", "cost_speed_up", "star1_on", "star1_off", "star1_this", "star2_on", "star2_off",
         "star2_this", "star3_on", "star3_off", "star3_this", "star4_on", "star4_off", "star4_this", "star5_on",
         "star5_off", "star5_this"}},
        {"map_house_process_window",
         {"title", "arrow", "button_close", "house_1", "house_2", "house_3", "normal", "yellow", "red", "green",
          "time_pad", "info", "info_close", "open", "upgrade", "upgrade_speed_up", "icon", "product_icon_out",
          "locked_icon", "info_title", "info_description", "alarm_title", "alarm_description", "cost_icon_stars",
          "cost_icon_petcoins", "cost_icon_money", "cost_value", "cost_icon_stars_also", "cost_value_stars", "full_upgrade", "upgrade_timer", "upgrade_progress",
          "cost_speed_up", "star1_on", "star1_off", "star1_this", "star2_on", "star2_off", "star2_this", "star3_on",
          "star3_off", "star3_this", "star4_on", "star4_off", "star4_this", "star5_on", "star5_off", "star5_this",
          "product1", "product2",
          "product_icon_in1_1", "product_icon_out1", "product_icon_in2_1", "product_icon_in2_2", "product_icon_out2",
          "pad_in1_1", "pad_in2_1", "pad_in2_2", "pad_out1", "pad_out2", "in_count1_1", "out_count1", "in_count2_1",
          "in_count2_2", "out_count2"}},
        {"map_house_prodpet_window", {"title", "arrow", "button_close", "table", "table_pets"}},
        {"willbe_maphouse_dialog", {"icon", "title", "button_close"}},
        // Level play: the sale boxes and the shipment and plane dialogs.
        {"sale_box_widget", {"button", "image", "progress", "count", "price", "price_type"}},
        {"city_sale_box_widget", {"button", "image", "price"}},
        {"shipment_dialog",
         {"cost_label", "no_items_to_send", "button_send", "button_close", "button_sell_chicken", "button_sell_pig",
          "button_sell_cow", "button_sell_bee", "count", "icon", "price", "balance_money", "balance_crystalls",
          "depot_star_1", "depot_star_2", "depot_star_3", "depot_star_4", "depot_star_white_1", "depot_star_white_2",
          "depot_star_white_3", "depot_star_white_4",
          "transport_star_1", "transport_star_2", "transport_star_3", "transport_star_4", "transport_star_white_1",
          "transport_star_white_2", "transport_star_white_3", "transport_star_white_4",
          "box_lock_1", "box_lock_2", "box_lock_3", "box_lock_4", "box_lock_5", "box_lock_6", "box_lock_7",
          "box_lock_8", "box_lock_9", "box_lock_10",
          "slot_1", "slot_2", "slot_3", "slot_4", "slot_5", "slot_6", "slot_7", "slot_8", "slot_9", "slot_10",
          "car_lock_1", "car_lock_2", "car_lock_3", "car_lock_4", "car_lock_5"}},
        {"plane_dialog",
         {"cost_label", "no_money", "no_crystals", "button_get", "button_close", "button_buy_special_product_1",
          "button_buy_special_product_2", "button_buy_special_product_3", "button_buy_special_product_4", "image",
          "price", "balance_money", "balance_crystal",
          "transport_star_1", "transport_star_2", "transport_star_3", "transport_star_4", "transport_star_white_1",
          "transport_star_white_2", "transport_star_white_3", "transport_star_white_4",
          "slot_1", "slot_2", "slot_3", "slot_4", "slot_5", "slot_6", "slot_7", "slot_8", "slot_9", "slot_10",
          "car_lock_1", "car_lock_2", "car_lock_3", "car_lock_4", "car_lock_5"}},
        // Live features: the sticker windows (the cells "sticker_<id>" and "disabled_sticker_<id>"
        // are looked up by number).
        {"stickers_collections_window",
         {"table", "window_1", "window_2", "window_3", "sticker_1", "disabled_sticker_1", "enabled_sticker",
          "multiplier_back", "multiplier_text", "facebook_btn", "avatar", "frame_multiple", "disabled_stickers",
          "collect_and_get_award", "collection_complete", "get_award", "award_image", "award_back", "slide_left",
          "slide_right", "page1", "button_close"}},
        {"stickers_popup",
         {"yes_button", "no_button", "ok_button", "multiplier_back", "multiplier_text", "you_dont_have",
          "enabled_sticker", "title", "title2"}},
        {"stickers_window", {"close_button"}},
        // World map: the mailbox and the awards window.
        {"messages_manager_window", {"messages", "checkbox_all", "accept_button", "button_close", "invite"}},
        {"message",
         {"gift", "gift_back", "message_gift_recieve_back", "message_ask_gift_back", "message_news_back",
          "button_get_award", "warning", "image_fb", "checkbox_braun_back", "button_sticker", "count_gift",
          "checkbox_back", "checkbox_select", "title", "text", "image", "count_award_cristalls"}},
        {"map_award_window",
         {"table", "window_1", "window_8", "count_awards", "count_cristals", "slide_left", "slide_right", "page1",
          "page8", "button_close"}},
        {"award_cell",
         {"state_current_1", "state_current_2", "state_current_3", "state_ready_1", "state_ready_2",
          "state_ready_3", "image", "count_process", "diamond_back", "diamond", "prize", "award_complete",
          "award_progress_back", "award_progress_back_overlay", "take_button", "info_desc", "info_title",
          "progress"}},
        {"award_unknown", {}},
        // Quests: the panel's item, a task row, the quest windows and the giver's conversation.
        {"quest_item_widget", {"quest_button", "quest_button_image", "quest_button_new", "progress"}},
        {"quest_task", {"quest_task_icon", "gray_back", "green_back", "step_label", "green_label_back", "gray_label_back"}},
        {"quest_window",
         {"quest_giver_big", "quest_name", "quest_description", "quest_task_1", "quest_task_2", "quest_task_3", "equally",
          "image_result", "back_result", "widget_result", "close", "find_quest_on_worldmap", "dialog", "button_show"}},
        {"quest_window2",
         {"quest_giver_big", "quest_name", "quest_description", "image_result", "close", "find_quest_on_worldmap",
          "dialog", "button_show"}},
        {"quest_building_window",
         {"quest_giver_big", "quest_name", "quest_description", "icon", "close", "find_quest_on_worldmap",
          "quest_begin"}},
        {"quest_dialog",
         {"dialog_balloon_left", "dialog_balloon_right", "dialog_left_text", "dialog_right_text", "dialog_person_left",
          "dialog_person_right", "tap_to_continue_left", "tap_to_continue_right", "speaker_name_left",
          "speaker_name_right", "arrow"}},
        // Live features: the tournament roulette and the tournament windows.
        {"roulette_window",
         {"roll_1", "roll_2", "roll_3", "close_button", "play_button", "turn_button", "return_button", "upgrade_0",
          "upgrade_1", "upgrade_2", "add_real", "upgrade_back_0", "upgrade_back_1", "upgrade_back_2", "wait_0",
          "wait_1", "wait_2", "current_level_0", "current_level_1", "current_level_2", "next_level_0",
          "next_level_1", "next_level_2", "upgrade_label_0", "upgrade_label_1", "upgrade_label_2",
          "award_complete_0", "award_complete_1", "award_complete_2", "return_button_cost", "reel_back_1"}},
        {"roll_item", {"amenity_icon"}},
        {"yes_no_roulette", {"return_cost", "yes", "no"}},
        {"tournament_promo_window", {"close_button", "ok_button"}},
        {"tournament_locked_window", {"close_button", "ok_button"}},
        {"no_tournament_window", {"close_button", "results_button", "time"}},
        {"ask_keys_window", {"close_button", "ok_button"}},
        {"begin_tournament_window",
         {"description_0", "description_1", "description_2", "description_3", "description_4",
          "description_image_0", "description_image_1", "description_image_2", "description_image_3",
          "description_image_4", "simple_condition", "best_condition", "total_condition",
          "simple_condition_button", "best_condition_button", "total_condition_button", "tournament_time_label",
          "play_button", "play_now_button", "play_now_button_back", "replay_title", "replay_time_label",
          "cost_value", "show_result_button", "close_button"}},
        {"tournament_condition_window",
         {"first_prize", "second_prize", "third_prize", "close_button", "title", "description", "prize_icon",
          "multiplier_back", "multiplier_label"}},
        {"tournament_results_window",
         {"results_ad", "best_button", "best_button_selected", "total_button", "total_button_selected",
          "checkbox_friends", "close_button", "invite", "bottom_back", "friends_only", "friends_only_label"}},
        {"tournament_position_item", {"back_player", "back_friend", "current_pos", "nickname", "score", "avatar"}},
        {"endscreen_tournament_window",
         {"reached_top_best", "reached_top_total", "over_best", "over_total", "over_without_place", "prize_0", "prize_1",
          "prize_2", "close_button", "accept_button", "accept_button_label", "prize_icon", "icon_rect"}},
        // Level play: the options dialog over the map; the tournament session end window.
        {"options_dialog",
         {"fullscreen", "mainmenu2", "mainmenu_label", "music_volume_slider", "sound_volume_slider",
          "music_volume_indicator", "sound_volume_indicator", "check_fullscreen", "authid", "ok", "close", "mainmenu",
          "faq", "credits", "help", "vk_net", "fb_net", "ok_net", "tw_net", "ig_net"}},
        {"end_tournament_window",
         {"scores", "best_scores", "total_scores", "scores_label", "best_label", "total_label", "dot_1", "dot_2",
          "dot_3", "best_place", "total_place", "best_place_text", "total_place_text", "first_prize", "second_prize",
          "third_prize", "goal_completed", "goal_uncompleted", "prize_icon_complete", "prize_icon_uncomplete", "tick",
          "cross", "multiplier_label", "button_close", "show_result_button", "replay_button"}},
};

// Ids the code looks up, copes without, and that the shipped layouts leave out on purpose.
const std::map<std::string, std::string> kLeftOut = {
        {"container", "the menu's parts are placed by themselves, not in a box"},
        {"help", "the menu hides it at once"},
        {"play_games", "another platform's game service; the menu hides it where present"},
        {"active", "the paged drag box's page marker: its windows (house upgrades, awards, "
                   "collections) ship their layouts with the map, and without it the marker is not moved"},
        // Level play: the field's upgrade buttons.
        {"upgrade_button", "the button inside the level's upgrade widgets (ingame_level_windows.gui), which "
                           "the level locks while it cannot spend; a widget without it is not locked"},
        // Level play: the well.
        {"well_money_label", "the level window's well price, shipped with the level window; the well writes it "
                             "when it is there"},
        {"fly_balance_label", "the level window's flying price of the automatic well, shipped with the level "
                              "window; without it no label flies"},
        // Level play: the pause menu and the options dialog.
        {"music", "the old music check-box group: the pause menu and the options dialog remove it when present"},
        {"sound", "the old sound check-box group: the pause menu and the options dialog remove it when present"},
        {"notifications", "the options dialog's notification group: hidden at once, this platform has none"},
};

// One literal name found in the sources, with the file it stands in, so that a fault can say where
// to look.
struct Use {
    std::string file;  // relative to the scanned folder
    std::string name;
};

// Repeats are kept: a name used in two files is listed twice and gives a fault for each. A
// default-made scan is empty, which lets the planted test check the layouts without any sources.
struct SourceScan {
    std::vector<Use> layouts;  // names of layouts that code opens
    std::vector<Use> ids;      // child ids that code looks up by a literal name
};

// The source text with its comments blanked out (string and character literals kept).
std::string WithoutComments(const std::string& text) {
    // A single pass over a copy of the same length. At each position it decides between a literal,
    // a line comment and a block comment. Literals are tried first, so two slashes inside a string
    // do not start a comment and the names inside strings survive for the scan.
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '"' || out[i] == '\'') {
            const char quote = out[i];
            // Runs to the closing quote, stepping over an escaped character, so in "a\"b" the
            // middle quote does not end the literal. It also stops at the end of the line: a lone
            // apostrophe, as in the number 1'000, then affects the rest of its own line and
            // nothing after it.
            for (++i; i < out.size() && out[i] != quote && out[i] != '\n'; ++i)
                if (out[i] == '\\') ++i;
        } else if (out.compare(i, 2, "//") == 0) {
            for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            const std::size_t end = std::min(out.find("*/", i + 2), out.size() - 2) + 2;
            // Line breaks are kept, so the text keeps its lines, and code before and after a
            // comment is not joined into one word.
            for (; i < end; ++i)
                if (out[i] != '\n') out[i] = ' ';
            // The loop above stopped one past the comment and the outer loop adds one more, so
            // without this step the character after the comment would be skipped.
            --i;
        }
    }
    return out;
}

// Reads every .cpp and .h below `dir` (comments left out) for literal layout names handed to
// the template loaders (directly, after the window, or wrapped in a name type) and literal
// child names handed to the child helpers (first argument, or second after the parent).
SourceScan ScanSources(const fs::path& dir) {
    // Group 1 is the layout's name. The first optional part takes a leading argument, as in
    // ApplyTemplate(window, "cell"), but only a plain identifier; the second takes a wrapping
    // type, as in LoadTemplate(mwk::gui::CFixedString88("level_window")). A name held in a
    // variable is not seen. A new loader function has to be added to this list before its calls
    // are checked.
    static const std::regex layoutCall(
            R"re(\b(?:LoadTemplate|loadLayout|CreateTemplateWindow|CYesNoDialog|ApplyTemplate|LoadTemplateInto|LoadWindowInBackground)\s*\(\s*(?:[A-Za-z_][A-Za-z0-9_]*\s*,\s*)?(?:[A-Za-z_:][A-Za-z0-9_:]*\s*\(\s*)?"([A-Za-z0-9_]+)")re");
    // HideChildWidget(this, "help") gives "help" through the optional parent argument, and
    // SetChildText("planted_score", L"0") gives "planted_score" directly. Unlike the layout
    // pattern, this one allows no wrapping type around the name, so a name built inside another
    // call is not collected.
    static const std::regex idCall(
            R"re(\b(?:GetChildWidget|ShowChildWidget|HideChildWidget|EnableChildWidget|DisableChildWidget|SetChildText|SetChildTextUtf8|SetChildNumber|SetChildImage|RemoveChildWidget)\s*\(\s*(?:[A-Za-z_][A-Za-z0-9_]*\s*,\s*)?"([A-Za-z0-9_]+)")re");
    SourceScan scan;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string text = WithoutComments(mwk_test::readFile(entry.path()));
        // Names relative to the scanned folder keep the fault texts independent of where the
        // source tree lies; the planted test compares them word for word.
        const std::string file = fs::relative(entry.path(), dir).string();
        // The matches point into `text`, which is a named copy for that reason and lives until
        // both loops have copied the names out.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), layoutCall); it != std::sregex_iterator(); ++it)
            scan.layouts.push_back({file, (*it)[1].str()});
        for (auto it = std::sregex_iterator(text.begin(), text.end(), idCall); it != std::sregex_iterator(); ++it)
            scan.ids.push_back({file, (*it)[1].str()});
    }
    return scan;
}

// The names of every widget below `widget`; labels without a usable font go to `faults`.
void Walk(const mwk::gui::CBaseWidget& widget, const std::string& window, std::set<std::string>& names,
          std::vector<std::string>& faults) {
    // Goes through the tree depth first and puts all names into one flat set, so an id counts as
    // present at whatever depth it sits. The name of the starting widget itself is not added.
    for (const auto& child : widget.GetChildren()) {
        if (!child) continue;
        const std::string name = child->GetName().Str();
        names.insert(name);
        // The cast also accepts classes derived from the toolkit's label, so the game's extended
        // labels are checked for their font as well.
        if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(child.Get())) {
            const mwk::graphics::CFont* font = label->GetFont();
            // A font object alone is not enough: without a texture it has no glyphs to draw, so
            // both cases give the same fault.
            if (!font || !font->m_Texture)
                faults.push_back("layout '" + window + "': label '" + name + "' has no font");
        }
        Walk(*child, window, names, faults);
    }
}

// Every fault of the GUI assets `assets` (already loaded) against the table and the sources.
std::vector<std::string> LayoutFaults(const std::vector<std::string>& assets, const LookupTable& table,
                                      const SourceScan& scan) {
    // Faults are gathered instead of stopping at the first, so one run shows all there is to
    // correct. The work goes in three steps: load the layouts and note their names, compare them
    // with the table, then compare the table with what the sources use.
    std::vector<std::string> faults;
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    // Returned as a fault, because an empty list means success to the callers.
    if (!factory) return {"no GUI factory"};

    // An entry is made only for a layout that loaded. A listed layout that fails to load is
    // therefore reported twice: once as not loading and once as not shipped.
    std::map<std::string, std::set<std::string>> shipped;  // window -> names below it
    for (const std::string& assetId : assets) {
        const mwk::res::CGuiAsset* asset = factory->FindAsset(CFixedString88(assetId.c_str()));
        const mwk::core::CSettingsGroupPtr gui =
                asset ? asset->root->FindChild(mwk::core::CSettingsGroup::Key("GUI")) : nullptr;
        if (!gui) {
            // This is the place where an asset that did not load is reported; the check of the
            // buttons passes over it silently.
            faults.push_back("GUI asset '" + assetId + "' is not loaded or has no layouts");
            continue;
        }
        for (const mwk::core::CSettingsGroupPtr& element : gui->GetChildren()) {
            // Windows, and the cells that code builds from a widget template.
            if (element->GetName().Str() != "window" && element->GetName().Str() != "widget") continue;
            const std::string id = element->GetValue(mwk::core::CSettingsGroup::Key("id"));
            // Built through the game's own template loading, so what is walked is the finished
            // widget tree with its templates applied, not the text of the layout.
            game::CWindowRef window = game::CreateTemplateWindow(CFixedString88(id.c_str()));
            if (!window) {
                faults.push_back("layout '" + id + "' does not load");
                continue;
            }
            // shipped[id] makes the entry even when the window has no children, so a layout listed
            // with no ids, such as "start_window", still counts as shipped. If two assets hold the
            // same id, their names are merged.
            Walk(*window, id, shipped[id], faults);
        }
    }

    for (const auto& [layout, ids] : table) {
        const auto found = shipped.find(layout);
        if (found == shipped.end()) {
            faults.push_back("layout '" + layout + "' is not shipped");
            // A layout that is not there gives this one fault and not another for each of its ids.
            continue;
        }
        for (const std::string& id : ids)
            if (!found->second.count(id)) faults.push_back("layout '" + layout + "' lacks '" + id + "'");
    }
    // The opposite direction: a layout that code opens has to be in the table, or its ids would
    // never be compared with anything.
    for (const Use& use : scan.layouts)
        if (!table.count(use.name))
            faults.push_back(use.file + " opens layout '" + use.name + "', which kLookups does not list");
    // The scan cannot tell which window a lookup is made in, so the ids of all layouts are thrown
    // together. An id passes when it is listed for some layout; whether it is in the right one
    // depends on the table's entry for that layout.
    std::set<std::string> listed;
    for (const auto& entry : table) listed.insert(entry.second.begin(), entry.second.end());
    // A name found in kLeftOut is accepted without being in a layout, which is how lookups that
    // may come back empty are declared.
    for (const Use& use : scan.ids)
        if (!listed.count(use.name) && !kLeftOut.count(use.name))
            faults.push_back(use.file + " looks up '" + use.name + "', which no layout of kLookups lists");
    return faults;
}

// Every button below `widget` whose rectangle leaves the window's: "layout 'id' at WxH: 'button' ...".
void ButtonsOutside(const mwk::gui::CBaseWidget& widget, const mwk::gui::CBaseWidget& window, const std::string& where,
                    std::vector<std::string>& faults) {
    for (const auto& child : widget.GetChildren()) {
        if (!child) continue;
        if (dynamic_cast<const mwk::gui::CButtonWidget*>(child.Get())) {
            // Both positions are absolute, and their difference is the button's place inside the
            // window, however deep it is nested and wherever the window itself stands.
            mwk::misc::CPoint2f at, origin;
            child->GetAbsolutePos(at, true);
            window.GetAbsolutePos(origin, true);
            const float x = at.X - origin.X, y = at.Y - origin.Y;
            const mwk::gui::CWidgetSize& size = child->GetActualSize();
            const mwk::gui::CWidgetSize& bounds = window.GetActualSize();
            // The right and bottom edges get half a unit of slack for rounding; the left and top
            // edges get none. In a window 300 wide, a button at 250 may be 50 wide (300), while
            // one 51 wide ends at 301, past 300.5, and is a fault.
            if (x < 0 || y < 0 || x + size.width > bounds.width + 0.5f || y + size.height > bounds.height + 0.5f) {
                // A stream prints whole floats without decimals, so the text reads "(2000, 25)",
                // the form the planted check looks for; std::to_string would add six decimals.
                std::ostringstream out;
                out << where << ": button '" << child->GetName().Str() << "' at (" << x << ", " << y << ") size "
                    << size.width << " x " << size.height << " leaves the window of " << bounds.width << " x "
                    << bounds.height;
                faults.push_back(out.str());
            }
        }
        // A drag box's pages scroll through it: only the box itself must be inside.
        if (!dynamic_cast<const mwk::gui::CDragBoxWidget*>(child.Get())) ButtonsOutside(*child, window, where, faults);
    }
}

// The level window's layout at `design`, its spanning layers found and fitted as the level
// window does it.
void FitAsTheLevelWindow(mwk::gui::CBaseWindow& window, game::ScreenSize design) {
    // The size is taken before the window is changed, because a layer is recognised as spanning by
    // comparing it with the layout's own width and height. The order below follows from that: find
    // the layers, resize the window, fit the layers to the new size, then lay out again.
    const mwk::gui::CWidgetSize layout = window.GetActualSize();
    game::CSpanningLayers layers;
    layers.Find(window, layout.width, layout.height);
    // An expectation, not an assertion: the sizing goes on, so the buttons are still checked even
    // when no layer was found.
    EXPECT_FALSE(layers.Empty()) << "the level window's layout spans nothing across it";
    window.SetSize(static_cast<float>(design.width), static_cast<float>(design.height));
    layers.Fit();
    // Brings the children's positions and actual sizes up to date, which the button check reads
    // right afterwards.
    window.UpdateLayoutEx(true);
}

// The game switched to a full screen of `screen` pixels, as it switches: the layouts read the
// design size it picks for that screen. Returns that size.
game::ScreenSize UseScreen(game::ScreenSize screen) {
    // The switcher is needed only for its choice of design size, so it may go at the end of this
    // function; the size lives on in the source installed below.
    game::CResolutionSwitcher switcher;
    switcher.OnChangeScreenMode(false, true, screen.width, screen.height);
    const game::ScreenSize design = switcher.GetDesignSize();
    // `design` is captured by value, since the source is asked long after this function has
    // returned. It stays installed until the caller sets a null source.
    game::SetScreenSizeSource([design] {
        game::ScreenSizes sizes;
        sizes.screenWidth = design.width;
        sizes.screenHeight = design.height;
        return sizes;
    });
    return design;
}

// Every layout of the loaded GUI assets laid out for a screen of `screen` pixels, as the game
// lays it out: full-screen windows and the level window take the design size, dialogs keep
// theirs and must fit in it. Each fault names the layout, the screen and the button.
std::vector<std::string> ButtonsOffScreen(const std::vector<std::string>& assets, game::ScreenSize screen) {
    std::vector<std::string> faults;
    // Comes before any window is built, because the layouts read this size while they are created
    // and laid out.
    const game::ScreenSize design = UseScreen(screen);
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    const std::string screenName = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    for (const std::string& assetId : assets) {
        const mwk::res::CGuiAsset* asset = factory ? factory->FindAsset(CFixedString88(assetId.c_str())) : nullptr;
        const mwk::core::CSettingsGroupPtr gui =
                asset ? asset->root->FindChild(mwk::core::CSettingsGroup::Key("GUI")) : nullptr;
        if (!gui) continue;  // reported by LayoutFaults
        for (const mwk::core::CSettingsGroupPtr& element : gui->GetChildren()) {
            if (element->GetName().Str() != "window" && element->GetName().Str() != "widget") continue;
            const std::string id = element->GetValue(mwk::core::CSettingsGroup::Key("id"));
            // Built anew on every call, so nothing that an earlier screen size did to a window
            // carries over.
            game::CWindowRef window = game::CreateTemplateWindow(CFixedString88(id.c_str()));
            // Not reported here: LayoutFaults() already names a layout that does not load.
            if (!window) continue;
            const std::string where = "layout '" + id + "' on " + screenName;
            // Three ways of getting a size: full-screen windows take it from the source when they
            // lay themselves out, the level window is stretched by hand, and the rest keep their
            // own size and have to fit.
            if (window->IsFullscreen()) {
                window->Relayout();
            } else if (id == "main_game_window") {
                // Sized by the level window itself, which stretches the layers across it.
                FitAsTheLevelWindow(*window, design);
            } else {
                window->UpdateLayoutEx(true);
                const mwk::gui::CWidgetSize& size = window->GetActualSize();
                // Compared in design units, not in pixels of the screen, and without any slack. A
                // dialog exactly as wide as the design size still passes.
                if (size.width > static_cast<float>(design.width) || size.height > static_cast<float>(design.height))
                    faults.push_back(where + ": the window of " + std::to_string(size.width) + " x " +
                                     std::to_string(size.height) + " is larger than the screen");
            }
            // The window is passed twice: as the place to start looking and as the frame to
            // measure against. The second stays the same through the recursion, so buttons deep
            // inside are still measured against the whole window.
            ButtonsOutside(*window, *window, where, faults);
        }
    }
    // Put back once all windows have been measured, so later layouts in the process do not inherit
    // this screen.
    game::SetScreenSizeSource(nullptr);
    return faults;
}

// The ids of the GUI assets below content/ (descriptors whose root is "Gui").
std::vector<std::string> ShippedGuiAssets(const fs::path& content) {
    // Matches a descriptor only where "id" is the first attribute of its root tag; group 1 is the
    // id.
    static const std::regex root(R"re(<Gui\s+id="([^"]+)")re");
    std::vector<std::string> ids;
    for (const auto& entry : fs::recursive_directory_iterator(content / "assets")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
        const std::string text = mwk_test::readFile(entry.path());
        std::smatch m;
        // Takes the first match in a file, so one descriptor gives at most one asset. The ids come
        // in the order of the directory listing, which is not fixed.
        if (std::regex_search(text, m, root)) ids.push_back(m[1].str());
    }
    return ids;
}

// Taken while the process starts, in case an earlier test of the process left a removed folder
// as the current one.
const fs::path& SourceTree() {
    // Worked out once, at the first call, and against the folder that is current at that moment.
    // Later calls give the same path wherever the process has moved to in the meantime.
    static const fs::path source = fs::absolute(mwk_test::sourceDir());
    return source;
}
// Exists for its side effect: its initialiser makes the first call of SourceTree() before main()
// runs. The path is a static inside the function, so this does not depend on the order in which
// other globals are set up.
[[maybe_unused]] const bool g_sourceTreeKnown = !SourceTree().empty();

// The game application initialised in a program folder holding the packages the build made,
// so the shipped GUI assets and fonts are loaded as the game loads them.
class ShippedLayoutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "runtime" is the folder that MWK_RUNTIME_DIR names below; it has to be there before the
        // application starts.
        for (const char* sub : {"user", "common", "tmp", "runtime"}) fs::create_directories(m_Dir.path() / sub);
        // A small description in place of the shipped one: a single "hd" profile in English, not
        // live. It lies beside the packages because the application is started with this folder as
        // the current one.
        m_Dir.write("program/game.xml",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<settings company=\"Vemira Moonwick\" product=\"Pasturo\" version=\"100\" "
                    "network_profile_url_ad=\"127.0.0.1:9\" network_profile_sig_key=\"k\">\n"
                    "  <resources_profiles default=\"hd\" live=\"false\"><profile id=\"hd\" lang=\"en\"/>"
                    "</resources_profiles>\n</settings>\n");
        // A full copy, so that anything written next to the packages during a test lands in the
        // scratch folder and not in the build's output.
        fs::copy(fs::path(PASTURO_PROGRAM_DIR) / "packages", m_Dir.path() / "program" / "packages",
                 fs::copy_options::recursive);
        m_Source = SourceTree();
        std::error_code error;
        // The form with an error code does not throw when the current folder has been removed. It
        // then gives an empty path, for which TearDown uses the source tree instead.
        m_OldCwd = fs::current_path(error);
        // Has to come before the description is asked for, so that the game.xml and the packages
        // written above are the ones found.
        fs::current_path(m_Dir.path() / "program");
        compat::SetDebugOutputHook([](const char*) {});
        // Set before the application is made, so the game's services are in place during its
        // construction and Init().
        mwk::core::SetEngineServices(&m_Services);
        mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
        m_App = std::make_unique<game::CGameApplication>(description->GetResourcesProfile(), description->IsLive());
        // TearDown still runs after a fatal failure here, so an application that started only
        // halfway is shut down all the same.
        ASSERT_TRUE(m_App->Init());
    }
    void TearDown() override {
        // Null when SetUp stopped before making the application. The order mirrors SetUp: shut
        // down, destroy, and only then take away the services the application was given.
        if (m_App) m_App->Shutdown();
        m_App.reset();
        mwk::core::SetEngineServices(nullptr);
        compat::SetDebugOutputHook(nullptr);
        std::error_code error;
        // The form with an error code keeps a folder that cannot be entered from throwing out of
        // TearDown.
        fs::current_path(m_OldCwd.empty() ? SourceTree() : m_OldCwd, error);
    }

    // The shipped table, plus the layout that the shipped game description names for the
    // test hot key.
    LookupTable ShippedTable() const {
        LookupTable table = kLookups;
        const std::string xml = mwk_test::readFile(m_Source / "data" / "game.xml");
        std::smatch m;
        // table[...] adds the layout with an empty set, so it has to be shipped but no ids are
        // asked of it; if it is already listed, its ids stay as they are. When the description
        // names no test window nothing is added, and the first test asserts on that.
        if (std::regex_search(xml, m, std::regex(R"re(\btest_window="([^"]+)")re"))) table[m[1].str()];
        return table;
    }

    // Must stay above m_Runtime, whose initialiser uses its path: members are initialised in the
    // order in which they are declared.
    mwk_test::TempDir m_Dir;
    mwk_test::ScopedEnv m_Headless{"MWK_HEADLESS", "1"};
    // SDL's dummy video driver and OpenAL Soft's null output let the application start on a
    // machine with no display and no sound device. As members, these settings are in force before
    // SetUp runs.
    mwk_test::ScopedEnv m_Driver{"SDL_VIDEODRIVER", "dummy"};
    mwk_test::ScopedEnv m_Boxes{"MWK_MESSAGE_BOX", "stderr"};
    mwk_test::ScopedEnv m_Audio{"ALSOFT_DRIVERS", "null"};
    mwk_test::ScopedEnv m_Runtime{"MWK_RUNTIME_DIR", (m_Dir.path() / "runtime").string()};
    fs::path m_OldCwd;
    fs::path m_Source;
    // Declared before m_App, so it is destroyed after it: the application never outlives the
    // services it was given.
    game::CPasturoServices m_Services;
    std::unique_ptr<game::CGameApplication> m_App;
};

// Windows of the shipped layouts that are left without a control of their own, and why.
// Full-screen windows are the screens the game moves between, never left by a control.
const std::map<std::string, std::string> kLeftWithoutAControl = {
        {"main_game_window", "the level itself, left through its menu and its end"},
        {"download_dialog", "stands while content downloads: it goes when the download ends, and an error dialog with OK takes its place when it fails"},
        {"wait_dialog", "stands while a server request is on its way and goes with the answer; the network's "
                        "error dialog with its OK takes its place when none comes"},
        {"buy_complete_dialog", "closes itself after a while or on a click anywhere"},
        {"quest_dialog", "a click anywhere goes on with the conversation"},
        {"tutorial_dialog", "a tip: a tap goes on"},
        {"tutorial_widget", "a tip: a tap goes on"},
        // Parts that the code puts into windows, written as windows so that the checks load them.
        {"billing_cell", "a shop cell"},
        {"map_action_big_widget", "a part of the special offer"},
        {"map_action_small_widget", "a part of the special offer"},
        {"map_discount", "the discount's pack, a part of its window"},
        {"message", "a mailbox row"},
        {"award_cell", "an award row"},
        {"award_unknown", "an award row"},
        {"quest_item_widget", "a part of the quest windows"},
        {"quest_task", "a part of the quest windows"},
        {"roll_item", "a part of the roulette"},
        {"tournament_position_item", "a row of the tournament's results"},
};

// A button that leaves its window: close, back, no, OK, cancel, exit, done, skip, resume.
bool IsWayOut(const std::string& id) {
    // The whole id has to match, with "button_" in front, "_button" behind, both or neither.
    // "button_close", "done_button" and "ok2" pass; "continue_button" and "mainmenu" do not.
    static const std::regex wayOut(R"(^(button_)?(close|back|no|ok|ok2|cancel|exit|done|skip|resume)(_button)?$)");
    return std::regex_match(id, wayOut);
}

// Searches the asset's settings tree, not built widgets, so no window has to be created for it.
bool HasWayOut(const mwk::core::CSettingsGroupPtr& element) {
    for (const mwk::core::CSettingsGroupPtr& child : element->GetChildren()) {
        // The tag has to contain "button", as "button_widget" and "button_ext_widget" do. A label
        // or a picture with the id "close" is therefore no way out.
        if (child->GetName().Str().find("button") != std::string::npos &&
            IsWayOut(child->GetValue(mwk::core::CSettingsGroup::Key("id"))))
            return true;
        // Goes down into nested elements, so a button inside a row or a panel counts for the
        // window around it.
        if (HasWayOut(child)) return true;
    }
    return false;
}

// Each window of the assets that a player can meet with no control of its own to leave it.
std::vector<std::string> WindowsWithoutAWayOut(const std::vector<std::string>& assets,
                                               const std::map<std::string, std::string>& leftWithout) {
    std::vector<std::string> faults;
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    for (const std::string& assetId : assets) {
        const mwk::res::CGuiAsset* asset = factory ? factory->FindAsset(CFixedString88(assetId.c_str())) : nullptr;
        const mwk::core::CSettingsGroupPtr gui =
                asset ? asset->root->FindChild(mwk::core::CSettingsGroup::Key("GUI")) : nullptr;
        if (!gui) continue;
        for (const mwk::core::CSettingsGroupPtr& element : gui->GetChildren()) {
            // Cells written as "widget" are left out: they are parts of windows. Cells written as
            // "window" have to be named in the exemptions.
            if (element->GetName().Str() != "window") continue;
            const auto value = [&](const char* key) { return element->GetValue(mwk::core::CSettingsGroup::Key(key)); };
            const std::string id = value("id");
            // Three reasons to pass over a window: it is one of the full-screen ones, a tap closes
            // it, or it is named as an exception. Only the exact text "true" counts for the two
            // attributes.
            if (value("fullscreen") == "true" || value("close_on_tap") == "true" || leftWithout.count(id)) continue;
            if (!HasWayOut(element)) faults.push_back("window '" + id + "' has no close, back, no or OK of its own");
        }
    }
    return faults;
}

// Gives an empty string for an empty list, so a comparison with "" passes when there are no faults
// and otherwise prints them one to a line.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST_F(ShippedLayoutsTest, EveryLabelHasAFontAndEveryIdTheCodeLooksUpIsThere) {
    const SourceScan scan = ScanSources(m_Source / "src" / "game");
    // The scan sees the lookups it must see, so a regex that finds nothing cannot pass.
    auto names = [](const std::vector<Use>& uses) {
        // A set, since the scan lists a name once per use and only its presence matters here.
        std::set<std::string> out;
        for (const Use& u : uses) out.insert(u.name);
        return out;
    };
    // A superset and not an exact list: new windows may be added freely, but a pattern that stops
    // matching loses these well-used names and fails here.
    EXPECT_THAT(names(scan.layouts), ::testing::IsSupersetOf({"main_menu_window", "error_dialog", "yes_no_dialog_big",
                                                              "client_update_window", "wifi_dialog", "download_dialog"}));
    EXPECT_THAT(names(scan.ids), ::testing::IsSupersetOf({"error", "info_description", "title", "subtitle", "version"}));

    const std::vector<std::string> assets = ShippedGuiAssets(m_Source / "content");
    ASSERT_FALSE(assets.empty());
    const LookupTable table = ShippedTable();
    // Holds only when the shipped description was read and names a window called exactly
    // "test_window"; kLookups itself has no such entry.
    ASSERT_TRUE(table.count("test_window")) << "data/game.xml names no test window";
    const std::vector<std::string> faults = LayoutFaults(assets, table, scan);
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// On each screen size a player has (4:3, 16:10 and the two 16:9 ones), every button of every
// shipped layout is inside its window, and every dialog inside the screen.
TEST_F(ShippedLayoutsTest, EveryButtonLiesInsideItsWindowOnEveryScreen) {
    const std::vector<std::string> assets = ShippedGuiAssets(m_Source / "content");
    // Without assets the loop below would have nothing to measure and would pass.
    ASSERT_FALSE(assets.empty());
    // Design sizes depend on the shape of the screen, so all layouts are built and measured again
    // for each of these.
    for (const game::ScreenSize screen : {game::ScreenSize{1024, 768}, game::ScreenSize{1280, 800},
                                          game::ScreenSize{1366, 768}, game::ScreenSize{1920, 1080}}) {
        const std::vector<std::string> faults = ButtonsOffScreen(assets, screen);
        EXPECT_TRUE(faults.empty()) << Joined(faults);
    }
    // The check sees a button that leaves its window: the level window's menu button, moved
    // past the right edge of the narrowest screen.
    game::CWindowRef planted = game::CreateTemplateWindow(CFixedString88("main_game_window"));
    ASSERT_TRUE(planted);
    // Sized by hand, because ButtonsOffScreen() has already removed the screen source it used.
    FitAsTheLevelWindow(*planted, {2048, 1536});
    mwk::gui::CWidget* menu = game::GetChildWidget(planted.Get(), "menu_button");
    ASSERT_NE(menu, nullptr);
    // In a window 2048 wide, a button at 2000 is a fault as soon as it is more than 48.5 wide,
    // counting the half unit of slack.
    menu->SetPosXY(2000, 25);
    std::vector<std::string> faults;
    ButtonsOutside(*planted, *planted, "planted", faults);
    // Exactly one fault: the moved button is found, and no other button of the level window is
    // reported at this size.
    EXPECT_THAT(faults, ::testing::ElementsAre(::testing::HasSubstr("button 'menu_button' at (2000, 25)")));
}

// The map's top counters each stand after the picture of what they count.
TEST_F(ShippedLayoutsTest, TheMapCountersShowThePictureOfWhatTheyCount) {
    game::CWindowRef map = game::CreateTemplateWindow(CFixedString88("bigmap_window"));
    ASSERT_TRUE(map);
    const std::pair<const char*, const char*> counters[] = {{"user_lives", "resource_life"},
                                                            {"user_stars", "resource_star"},
                                                            {"user_money", "resource_crystal"},
                                                            {"user_petcoins", "resource_key"}};
    for (const auto& [counter, picture] : counters) {
        SCOPED_TRACE(counter);
        const mwk::gui::CWidget* label = game::GetChildWidget(map.Get(), counter);
        ASSERT_NE(label, nullptr);
        // The picture is found by name, "icon_" in front of the counter's id, so "user_lives" is
        // looked for as "icon_user_lives". The cast also fails when the widget exists but is not
        // an image.
        const auto* icon = dynamic_cast<const mwk::gui::CImageWidget*>(
                game::GetChildWidget(map.Get(), std::string("icon_") + counter));
        ASSERT_NE(icon, nullptr) << "no picture before the counter";
        const mwk::graphics::CTexture* texture = icon->GetImage().GetTexture();
        // The picture's id is read from the texture's description, so both have to be there before
        // the next line.
        ASSERT_TRUE(texture && texture->GetDesc());
        EXPECT_EQ(texture->GetDesc()->m_Id.Str(), picture);
        // The picture's right edge has to lie between 40 units before the counter and half a unit
        // past its start. For a counter at 100 that is the range from 60 to 100.5, so a picture
        // elsewhere on the bar does not pass as this counter's.
        const float right = icon->GetPos().X + icon->GetActualSize().width;
        EXPECT_LE(right, label->GetPos().X + 0.5f);
        EXPECT_GE(right, label->GetPos().X - 40.0f) << "right before its counter";
        // Together with the next check this says that the two overlap in height: the picture
        // starts above the counter's bottom edge and ends below its top edge.
        EXPECT_LT(icon->GetPos().Y, label->GetPos().Y + label->GetActualSize().height);
        EXPECT_GT(icon->GetPos().Y + icon->GetActualSize().height, label->GetPos().Y);
    }
}

// The shop's and the daily bonus's items are pictures that name what they are: a booster's
// picture carries the booster's name from the game's configuration, and no item picture
// carries a serial number in place of a name.
TEST_F(ShippedLayoutsTest, TheShopAndBonusPicturesNameWhatTheyAre) {
    const std::string pictures = mwk_test::readFile(m_Source / "content/pictures.list");
    const std::string config = mwk_test::readFile(m_Source / "data/project/config.xml");
    auto lineOf = [&](const std::string& picture) {
        // The space after the name keeps "buff_icon_1" from also finding "buff_icon_10". A picture
        // that is not listed gives an empty line, which has no words and so fails the comparison
        // that follows.
        std::smatch line;
        return std::regex_search(pictures, line, std::regex("\\n[a-z]+ " + picture + " [^\\n]*")) ? line[0].str()
                                                                                            : std::string();
    };
    auto texts = [](const std::string& line) {
        std::string out;
        // Group 1 is the last field of a "text:" entry and runs up to the next space.
        static const std::regex mark(R"re(text:-?\d+,-?\d+,\d+,[0-9A-Fa-f]+,([^ ]+))re");
        // A line may hold several texts, and all of them are joined with single spaces. Two
        // entries ending in ",GOOD" and ",FEED" give "GOOD FEED", which is what makes names of
        // more than one word comparable.
        for (auto it = std::sregex_iterator(line.begin(), line.end(), mark); it != std::sregex_iterator(); ++it)
            out += (out.empty() ? "" : " ") + (*it)[1].str();
        return out;
    };
    // [^>]* keeps the search inside one tag, so a name is never paired with the icon of a later
    // item.
    const std::regex buff(R"re(<item id="\d+" name="([^"]+)"[^>]*icon_image="(buff_icon_\d+)")re");
    int boosters = 0;
    for (auto it = std::sregex_iterator(config.begin(), config.end(), buff); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1].str();
        // The cast to unsigned char is required: toupper() is undefined for the negative values
        // that a plain char can hold.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(texts(lineOf((*it)[2].str())), name) << (*it)[2].str();
        ++boosters;
    }
    // The checks sit inside a loop over matches, so a pattern that no longer fits the
    // configuration would pass with none. The count prevents that, and has to be changed when a
    // booster is added or removed.
    EXPECT_EQ(boosters, 6);
    // Group 1 is the whole picture name, whichever alternative matched. The match ends at the
    // space after it and leaves the line's own end alone, so the next line can still begin its
    // match with that line break.
    const std::regex item(R"re(\n[a-z]+ ((purchase_\d+|[a-z_]*billing_icon|billing_cristals_\d+|x_sector)) )re");
    int items = 0;
    for (auto it = std::sregex_iterator(pictures.begin(), pictures.end(), item); it != std::sregex_iterator(); ++it) {
        // Looked up again by name, because the match holds only the beginning of the line and not
        // its texts.
        const std::string words = texts(lineOf((*it)[1].str()));
        EXPECT_FALSE(words.empty()) << (*it)[1].str() << " names nothing";
        // No digit may appear anywhere in the words, so a picture marked with a number fails even
        // when it has a proper word beside it.
        EXPECT_EQ(words.find_first_of("0123456789"), std::string::npos) << (*it)[1].str() << ": " << words;
        ++items;
    }
    // A lower bound, so new items can be added without touching the test, while a pattern that
    // stops matching still fails.
    EXPECT_GE(items, 20);
}

// A production house is called alike wherever a player meets it: its picture on the field,
// its icon and the title of its first tip name the house of the game's configuration.
TEST_F(ShippedLayoutsTest, EachHouseIsNamedAlikeOnTheFieldInItsIconAndItsTip) {
    const std::string pictures = mwk_test::readFile(m_Source / "content/pictures.list");
    const std::string config = mwk_test::readFile(m_Source / "data/project/config.xml");
    const std::string tutorial = mwk_test::readFile(m_Source / "data/project/tutorial.xml");
    // The words a picture of the list is drawn with.
    auto textOf = [&](const std::string& picture) {
        std::smatch line;
        if (!std::regex_search(pictures, line, std::regex("\\n[a-z]+ " + picture + " [^\\n]*"))) return std::string();
        std::smatch text;
        // A named copy, because the match made from it keeps pointers into the string and the
        // standard library refuses a temporary here. Only the first text of the line is returned.
        const std::string found = line[0].str();
        return std::regex_search(found, text, std::regex(R"re(text:-?\d+,-?\d+,\d+,[0-9A-Fa-f]+,([^ ]+))re"))
                       ? text[1].str()
                       : std::string();
    };
    // The attributes have to stand in exactly this order. The three groups are the shown name, the
    // id used in file and tag names, and the icon's picture.
    const std::regex house(
            R"re(<item id="\d+" name="([^"]+)" description="[^"]*" game_name="([a-z_]+)" icon_image="(house_icon_[a-z_]+)")re");
    int houses = 0;
    for (auto it = std::sregex_iterator(config.begin(), config.end(), house); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str(), id = (*it)[2].str();
        SCOPED_TRACE(id);
        std::string upper;
        // Spaces are dropped as well as the case changed, because a picture's text runs only up to
        // the first space: "Big Mill" is compared as "BIGMILL".
        for (char c : name)
            if (c != ' ') upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The icon holds as many letters as fit: it shows the start of the name.
        const std::string icon = (*it)[3].str();
        const std::string text = textOf(icon);
        EXPECT_FALSE(text.empty()) << icon << " shows no name";
        // rfind() from position 0 is a test for a common start: "BIGM" passes for "BIGMILL",
        // "MILL" does not. An empty text would pass too, which is why it is ruled out just before.
        EXPECT_EQ(upper.rfind(text, 0), 0u) << icon << " shows \"" << text << "\" for " << name;
        // The field's picture is mirrored on some glades: it has no words, and the house
        // draws the record's name over it.
        EXPECT_EQ(textOf("house_" + id), "") << "words on house_" << id << " would be mirrored";
        std::smatch tip;
        // The house's id is the name of the tag, and the search stops at the first one in the
        // file. Fatal, because the captured title is read next.
        ASSERT_TRUE(std::regex_search(tutorial, tip, std::regex("<" + id + R"re( title="([^"]*)")re"))) << "no tip";
        EXPECT_EQ(tip[1].str(), name);
        ++houses;
    }
    // Guards against a pattern that matches fewer houses, or none, and would let the loop pass
    // without checking them.
    EXPECT_EQ(houses, 12);
}

// A tip's words are readable on its balloon: every label of the two tip layouts draws (white
// text tinted by its "color") with a contrast of at least 4.5 to the balloon's fill.
TEST_F(ShippedLayoutsTest, TheTipsTextsAreReadableOnTheirBalloon) {
    const std::string pictures = mwk_test::readFile(m_Source / "content/pictures.list");
    const std::string layouts = mwk_test::readFile(m_Source / "content/assets/ui.col/layouts.gui");
    std::smatch line;
    // Groups 1 and 2 are the picture's width and height, from which the middle is taken; the whole
    // match is the line with its shapes.
    ASSERT_TRUE(std::regex_search(pictures, line, std::regex(R"re(\nui tutorial_balloon (\d+)x(\d+) [^\n]*)re")));
    // The balloon's fill: the colour of the last shape drawn over its middle.
    const int middleX = std::stoi(line[1].str()) / 2, middleY = std::stoi(line[2].str()) / 2;
    const std::string shapes = line[0].str();
    // The groups are left, top, width, height and a colour of six hex digits.
    const std::regex shape(R"re((?:rect|ellipse):(\d+),(\d+),(\d+),(\d+),([0-9A-Fa-f]{6}))re");
    std::smatch balloon;
    // Shapes are listed in drawing order, so each later one that covers the middle replaces the
    // earlier. In a 400 x 200 picture the middle is (200, 100): "rect:0,0,400,200" covers it,
    // "rect:250,0,50,50" does not. An ellipse is judged by the box around it. The kept match
    // points into `shapes`, which therefore has to outlive it.
    for (auto it = std::sregex_iterator(shapes.begin(), shapes.end(), shape); it != std::sregex_iterator(); ++it) {
        const int x = std::stoi((*it)[1].str()), y = std::stoi((*it)[2].str());
        if (x <= middleX && middleX < x + std::stoi((*it)[3].str()) && y <= middleY &&
            middleY < y + std::stoi((*it)[4].str()))
            balloon = *it;
    }
    // A match that was never assigned is empty, so this fails when no shape covers the middle.
    ASSERT_FALSE(balloon.empty()) << "nothing drawn over the balloon's middle";
    // Relative luminance as the WCAG contrast rules use it: each channel is first turned from sRGB
    // to linear light and then weighted. The result runs from 0 for black to 1 for white.
    auto luminance = [](int r, int g, int b) {
        auto linear = [](int c) {
            const double v = c / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    const int fill = std::stoi(balloon[5].str(), nullptr, 16);
    // Shifts bind tighter than the mask, so FFF0C0 is split into 255, 240 and 192.
    const double back = luminance(fill >> 16 & 255, fill >> 8 & 255, fill & 255);
    int labels = 0;
    for (const char* layout : {"tutorial_widget", "tutorial_dialog"}) {
        SCOPED_TRACE(layout);
        const std::size_t from = layouts.find(std::string("<window id=\"") + layout + "\"");
        ASSERT_NE(from, std::string::npos);
        // Cuts out this one window, from its opening tag to the first closing tag after it, so
        // labels of other layouts are not counted.
        const std::string window = layouts.substr(from, layouts.find("</window>", from) - from);
        const std::regex label(R"re(<label_widget [^>]*id="([a-z_]+)"[^>]*>)re");
        for (auto it = std::sregex_iterator(window.begin(), window.end(), label); it != std::sregex_iterator(); ++it) {
            const std::string tag = (*it)[0].str();
            // Opaque white is the starting point: a label without a "color" draws its text
            // untinted.
            int a = 255, r = 255, g = 255, b = 255;
            std::smatch color;
            // The four numbers are alpha, red, green and blue, in that order.
            if (std::regex_search(tag, color, std::regex(R"re(color="#(\d+) (\d+) (\d+) (\d+)")re")))
                a = std::stoi(color[1].str()), r = std::stoi(color[2].str()), g = std::stoi(color[3].str()),
                b = std::stoi(color[4].str());
            // The contrast is worked out from the full colour. A label that lets the balloon
            // through would look paler than the figure says, so it has to be opaque.
            EXPECT_EQ(a, 255) << (*it)[1].str();
            const double text = luminance(r, g, b);
            // The lighter of the two goes on top, so the ratio is the same for dark text on a
            // light fill and the reverse. It runs from 1 for equal colours to (1 + 0.05) / (0 +
            // 0.05) = 21 for black and white.
            const double contrast = (std::max(text, back) + 0.05) / (std::min(text, back) + 0.05);
            EXPECT_GE(contrast, 4.5) << (*it)[1].str() << " on the balloon " << balloon[5].str();
            ++labels;
        }
    }
    // Counted over both layouts together, so a label pattern that stops matching cannot pass by
    // finding nothing.
    EXPECT_EQ(labels, 12);
}

// The map's tournament button as a new tournament shows it (its NEW badge and its clock), on
// 4:3, 5:4 and 21:9 screens: the button's name is whole, beside the badge rather than under
// it, and clear of the clock.
TEST_F(ShippedLayoutsTest, TheTournamentButtonsNameIsWholeBesideItsBadge) {
    for (const game::ScreenSize screen :
         {game::ScreenSize{1024, 768}, game::ScreenSize{1280, 1024}, game::ScreenSize{2560, 1080}}) {
        const std::string where = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        // Set before the map is built, so the template and the layout below both see this screen's
        // design size.
        UseScreen(screen);
        game::CWindowRef map = game::CreateTemplateWindow(CFixedString88("bigmap_window"));
        ASSERT_TRUE(map) << where;
        mwk::gui::CWidget* button = game::GetChildWidget(map.Get(), "tournament_button");
        ASSERT_NE(button, nullptr) << where;
        // The cast gives null both when there is no such child and when it is not a label; the
        // check below covers either case.
        auto* name = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(button, "tournament_label"));
        auto* clock = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(button, "timer"));
        mwk::gui::CWidget* badge = game::GetChildWidget(button, "new");
        ASSERT_TRUE(name && clock && badge) << where;
        // Badge and clock are shown on purpose: the crowded state, with both beside the name, is
        // the one being measured.
        game::ShowChildWidget(button, "new");
        game::ShowChildWidget(button, "timer");
        clock->SetText(L"00:49:57");
        // Comes after the children are shown and the clock has its text, so the boxes read below
        // belong to what would be drawn.
        map->Relayout();
        // The layout is finished, and the boxes are read from the widgets, so the source can go
        // now, ahead of the checks that may end the test early.
        game::SetScreenSizeSource(nullptr);

        // Two kinds of box: the rectangle of the widget, and the rectangle its text takes up. Text
        // that is too long shows as the second reaching out of the first.
        const text_boxes::Rect label = text_boxes::BoxOf(name), text = text_boxes::TextBoxOf(name);
        const text_boxes::Rect badgeBox = text_boxes::BoxOf(badge), clockText = text_boxes::TextBoxOf(clock);
        // An empty text overlaps nothing, so without this check a button with no name would pass
        // the tests below.
        ASSERT_GT(text.right - text.left, 0.0f) << where << ": the name has no text";
        EXPECT_TRUE(text.Within(label)) << where << ": the name " << text << " is cut by its label " << label;
        EXPECT_TRUE(text.Within(text_boxes::BoxOf(button))) << where << ": the name leaves the button";
        EXPECT_FALSE(text.Overlaps(badgeBox)) << where << ": the name " << text << " lies under the badge " << badgeBox;
        EXPECT_FALSE(text.Overlaps(clockText)) << where << ": the name " << text << " and the clock " << clockText;
        EXPECT_TRUE(clockText.Within(text_boxes::BoxOf(clock))) << where << ": the clock is cut";
    }
}

// The splash and the menu show the game's name (the description's "product"): the pictures
// their layouts show are drawn with it.
TEST_F(ShippedLayoutsTest, TheSplashAndTheMenuShowTheGamesName) {
    std::smatch m;
    // The name comes from the shipped description in the source tree, not from the small one that
    // SetUp writes for the application.
    const std::string xml = mwk_test::readFile(m_Source / "data" / "game.xml");
    ASSERT_TRUE(std::regex_search(xml, m, std::regex(R"re(\bproduct="([^"]+)")re")));
    std::string name = m[1].str();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string layouts = mwk_test::readFile(m_Source / "content/assets/ui.col/layouts.gui");
    const std::string pictures = mwk_test::readFile(m_Source / "content/pictures.list");
    // Each pattern wants "image" right behind "id" and takes the first such widget in the file.
    // Group 1 is the picture's name, which is then looked up in the list.
    for (const char* widget : {R"re(id="background_image" image="([a-z_]+)")re", R"re(id="logo_en" image="([a-z_]+)")re",
                               R"re(id="logo_ru" image="([a-z_]+)")re"}) {
        SCOPED_TRACE(widget);
        std::smatch used;
        ASSERT_TRUE(std::regex_search(layouts, used, std::regex(widget)));
        std::smatch line;
        ASSERT_TRUE(std::regex_search(pictures, line, std::regex("\n[a-z]+ " + used[1].str() + " [^\n]*")))
                << used[1].str() << " is not made by the picture list";
        // The comma belongs to the search: it marks the start of the text field, so the name has
        // to stand at the beginning of a text and not somewhere inside a word.
        EXPECT_NE(line[0].str().find("," + name), std::string::npos) << line[0].str();
    }
}

// The shipped layouts with every window renamed "planted_<id>", the version line's label
// without its template and the error dialog's label renamed: exactly those two faults come
// back. A planted source file that opens an unlisted layout and looks up an unlisted id is
// caught too.
TEST_F(ShippedLayoutsTest, PlantedFaultsAreFound) {
    std::string layouts = mwk_test::readFile(m_Source / "content/assets/ui.col/layouts.gui");
    const std::string templates = mwk_test::readFile(m_Source / "content/assets/ui.col/templates.gui");
    ASSERT_FALSE(layouts.empty());
    ASSERT_FALSE(templates.empty());
    // Replaces the first occurrence only. When the layouts have changed and the text is no longer
    // there, this fails by name, where a silent miss would plant nothing.
    auto plant = [&](const std::string& from, const std::string& to) {
        const std::size_t at = layouts.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        layouts.replace(at, from.size(), to);
    };
    // The shipped layouts are already loaded under their own ids. The prefix keeps the changed
    // copies apart from them, so the check builds the copies.
    layouts = std::regex_replace(layouts, std::regex(R"(<(window|widget) id=")"), "<$1 id=\"planted_");
    // Without its template the label is given no font, which is the first of the two expected
    // faults.
    plant(R"(id="version" label_template="text")", R"(id="version")");
    // The label keeps its font under the new name, so the only fault here is the id "error" that
    // is no longer found.
    plant(R"(id="error" label_template="text")", R"(id="message" label_template="text")");

    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    // The templates go in together with the layouts, so the labels that still name one get their
    // font and add no faults of their own.
    ASSERT_EQ(gui_test::AddGuiAsset(*factory, "planted", layouts, templates), mwk::res::kResultOk);

    LookupTable planted;
    // The table gets the same prefix, so every entry is compared with its changed copy and not
    // with the shipped layout.
    for (const auto& [layout, ids] : kLookups) planted["planted_" + layout] = ids;
    // With an empty scan only the layouts are judged, which shows that the two faults come from
    // them alone.
    EXPECT_THAT(LayoutFaults({"planted"}, planted, SourceScan{}),
                ::testing::UnorderedElementsAre("layout 'planted_main_menu_window': label 'version' has no font",
                                                "layout 'planted_error_dialog' lacks 'error'"));

    // Lookups in comments do not count; "help" is left out on purpose.
    m_Dir.write("src/level/levelwindow.cpp",
                "// LoadTemplate(CFixedString88(\"commented_window\"));\n"
                "void CLevelWindow::Init() {\n    LoadTemplate(mwk::gui::CFixedString88(\"level_window\"));\n"
                "    SetChildText(\"planted_score\", L\"0\"); /* SetChildText(\"commented\", L\"\"); */\n"
                "    game::HideChildWidget(this, \"help\");\n}\n");
    // The same two faults return, together with one for the opened layout and one for the unlisted
    // id. The exact list also proves that the two commented calls and "help" were not reported.
    EXPECT_THAT(LayoutFaults({"planted"}, planted, ScanSources(m_Dir.path() / "src")),
                ::testing::UnorderedElementsAre(
                        "level/levelwindow.cpp opens layout 'level_window', which kLookups does not list",
                        "level/levelwindow.cpp looks up 'planted_score', which no layout of kLookups lists",
                        "layout 'planted_main_menu_window': label 'version' has no font",
                        "layout 'planted_error_dialog' lacks 'error'"));
}

// Every dialog the game opens can be left by a control of its own, not by Escape alone; a
// window without one is found.
TEST_F(ShippedLayoutsTest, EveryWindowCanBeLeftByAControlOfItsOwn) {
    const std::vector<std::string> assets = ShippedGuiAssets(m_Source / "content");
    ASSERT_FALSE(assets.empty());
    // Compared as text instead of by count, so a failure prints the windows concerned.
    EXPECT_EQ(Joined(WindowsWithoutAWayOut(assets, kLeftWithoutAControl)), "");
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    // Three cases: "only_buy" has buttons but no way out among them, "with_x" uses the form with
    // "button_" in front, and "with_no" hides its button inside a row, so it passes only if nested
    // elements are searched.
    ASSERT_EQ(gui_test::AddGuiAsset(*factory, "planted_exits",
                                    "<?xml version=\"1.0\"?>\n<GUI>\n"
                                    "<window id=\"only_buy\"><button_widget id=\"buy\"/><button_widget id=\"ask\"/></window>\n"
                                    "<window id=\"with_x\"><button_widget id=\"button_close\"/></window>\n"
                                    "<window id=\"with_no\"><widget id=\"row\"><button_widget id=\"no\"/></widget></window>\n"
                                    "</GUI>\n"),
              mwk::res::kResultOk);
    // No exceptions are passed, so the result depends on the controls alone.
    EXPECT_THAT(WindowsWithoutAWayOut({"planted_exits"}, {}),
                ::testing::ElementsAre("window 'only_buy' has no close, back, no or OK of its own"));
}

}  // namespace
