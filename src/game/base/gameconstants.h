// The game's balance and layout table (products, animals, enemies, buildings, vehicles,
// goals, boosters, awards, speakers, quest items, and screen-layout numbers), built once on
// first use from the configuration group "config" ("project/config.xml") of the game
// description, then only read (main thread). Accessors given an index outside their table
// answer a shared empty record and log once; they never read past a table.
#pragma once

#include "engine/core/fixedstring.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mwk::core {
class CSettingsGroup;
}

namespace game {

using ConfigId = mwk::core::CFixedString88;

// text_id is looked up in the strings factory and used as a number format, so the text has to suit
// one int argument.
struct GoalConfig {
    int index = 0;
    std::wstring name;
    int text_id = 0;
    ConfigId icon_image;
};

// index is filled even for a product missing from the config, which then has zero times, empty
// names and goal 37.
struct ProductConfig {
    int index = 0;
    std::wstring name;
    ConfigId icon_image;
    ConfigId game_name;
    int life_time = 0;
    int warning_time = 0;
    float blink_time = 0;
    float speed = 0;
    // 37 equals kGoals and lies outside goals[], so test for it before calling GetGoalConfig,
    // which would log and answer the empty record.
    int goal = 0;  // goal index; 37 (one past the last) when none
};

// The part that production pets, helpers and enemies share, so that GetPetConfig can answer any of
// them through one pointer type. Copying through this type would drop the derived fields.
struct AnimalConfig {
    int type = 0;  // 0..3 production pets, 4 cat, 5 dog, 6 bear, 7 ferret, 8 butterfly
    std::wstring name;
    std::wstring description;
    float speed = 0;
    float falling_speed = 0;
    bool can_be_attacked = false;
    ConfigId game_name;
    ConfigId fall_sound;
    ConfigId flyout_sound;
};

struct ProductPetConfig : AnimalConfig {
    int goal = 0;
    // Stored as the config's product_type minus 1: type 5 becomes 4, and type 0 becomes -1.
    int product = 0;  // product index, -1 when none
    ConfigId icon_image;
    int bite_size = 0;
    ConfigId voice_sound;
    ConfigId die_sound;
    ConfigId hungry_sound;
};

struct ButterflyConfig : AnimalConfig {
    ConfigId icon_image;
    int flowers_generate_period = 0;
};

struct CatConfig : AnimalConfig {
    ConfigId icon_image;
    float collecting_speed = 0;
};

struct DogConfig : AnimalConfig {
    ConfigId icon_image;
    ConfigId fight_sound;
    ConfigId bay_sound;
    float retrack_time = 0;
    float attack_radius = 0;
    float fight_speed = 0;
    float attack_speed = 0;
};

struct IntPoint {
    int x = 0;
    int y = 0;
};

struct FloatPoint {
    float x = 0;
    float y = 0;
};

struct EnemyConfig : AnimalConfig {
    // Numbered as in ProductPetConfig, with -1 for none. Read sets that value; the default here is
    // 0.
    int product = 0;
    float runaway_speed = 0;
    float stealing_speed = 0;  // ferret only
    int scream_time = 0;
    int depot_time = 0;
    int safe_radius = 0;  // bear only
    ConfigId scream_sound;
    // In the order of the config's children, of which there may be none, so check for an empty
    // list before picking one.
    std::vector<IntPoint> fall_positions;
};

struct TransportConfig {
    std::wstring name;
    std::wstring description;
    ConfigId icon_image;
    ConfigId back_image;
    int upgrade_button_x = 0;
    int upgrade_button_y = 0;
    float falling_speed = 0;
};

struct StorageConfig {
    std::wstring name;
    std::wstring description;
    ConfigId icon_image;
    int upgrade_button_x = 0;
    int upgrade_button_y = 0;
    float falling_speed = 0;
    // Box n of the config, 1..9, lands in slot n - 1; a box that is not listed stays at (0, 0).
    FloatPoint boxes_center[9];  // the depot only
};

struct CageConfig {
    std::wstring name;
    std::wstring description;
    ConfigId icon_image;
    // A prefix: GetCageBuildName adds the level number, as GetCageIcon does to icon_image.
    ConfigId build_name;
    ConfigId destroy_clip;
};

struct HouseConfig {
    int index = 0;
    std::wstring name;
    std::wstring description;
    ConfigId game_name;
    ConfigId icon_image;
    float falling_speed = 0;
    IntPoint glades[6];
};

// Read fills this from a brace list, as it does BuffConfig, AwardConfig and QuestItemConfig.
// Swapping two members of the same type would swap their values without a compile error.
struct MapHouseConfig {
    std::wstring name;
    std::wstring gameName;
    ConfigId icon_image;
};

struct BuffConfig {
    std::wstring name;
    std::wstring description;
    ConfigId icon_image;
};

struct AwardConfig {
    std::wstring name;
    std::wstring desc;
    ConfigId image;
};

struct SpeakerConfig {
    std::wstring name;
    ConfigId panel_icon_image;
    // Empty for a speaker missing from the config, otherwise these four in this order, so check
    // the size before indexing.
    std::vector<ConfigId> icons;  // icon_image, icon_image_wonder, icon_image_joy, icon_image_sad
};

struct QuestItemConfig {
    std::wstring name;
    ConfigId icon_image;
    ConfigId game_icon_image;
};

struct ShipmentBox {
    float x = 0, y = 0, width = 0, height = 0, to_next_box_x = 0, to_next_box_y = 0;
};

struct ShipmentDialogLayout {
    ShipmentBox first_box_depot;
    ShipmentBox first_box_car_plane;
};

struct PlateRect {
    float x = 0, y = 0, width = 0, height = 0;
};

struct UpgradePlateLayout {
    PlateRect product_icon;
    PlateRect product_icon_flip;
};

// A plain value that can be assigned whole, which is how Read clears it. GetInstance hands it out
// as a non-const reference, so leaving it unchanged after loading is a rule for callers, not
// something the compiler enforces.
class CGameConstants {
public:
    // These set both the array sizes and the ids that Read accepts, 1 up to the count, so config
    // entries with higher ids are ignored until the count grows. kGoals also serves as the goal
    // index for "none".
    static constexpr int kGoals = 37, kProducts = 29, kProductPets = 4, kHouses = 12, kMapHouses = 10,
                         kBuffs = 6, kAwards = 22, kSpeakers = 12, kQuestItems = 37, kQuestResults = 5,
                         kPurchases = 20, kGifts = 3;

    // The table, built from the game description's "config" group on the first call.
    static CGameConstants& GetInstance();
    // Test seam: the next GetInstance builds the table again from the description then.
    static void ResetForTests();
    // Fills a table from a settings root that holds "config"; a missing group leaves zeros.
    static void Read(const mwk::core::CSettingsGroup& root, CGameConstants& out);

    // Indexes start at 0, except for the quest ids of GetQuestItemConfig and GetQuestResultImage,
    // which start at 1. References and pointers lead into the table or to a shared empty record
    // and are not the caller's to delete.
    const GoalConfig& GetGoalConfig(int goal) const;
    std::wstring FormatGoalText(int goal, int number) const;
    std::wstring FormatGoalProgress(int goal, int current, int target) const;
    const ProductConfig& GetProductConfig(int product) const;
    const ProductPetConfig& GetProductPetConfig(int pet) const;
    ConfigId GetProductPetIcon(int pet) const;
    const AnimalConfig* GetPetConfig(int animalType) const;
    const AnimalConfig* GetHelperPetConfig(int helper) const;
    const EnemyConfig* GetEnemyConfig(int enemy) const;
    const HouseConfig& GetHouseConfig(int house) const;
    ConfigId GetHouseIcon(int house, int level) const;
    const StorageConfig& GetStorageConfig(int storage) const;
    ConfigId GetStorageIcon(int storage, int level) const;
    const TransportConfig& GetTransportConfig(int transport) const;
    ConfigId GetTransportIcon(int transport, int level) const;
    const CageConfig& GetCageConfig(int cage) const;
    ConfigId GetCageBuildName(int cage, int level) const;
    ConfigId GetCageIcon(int cage, int level) const;
    const MapHouseConfig& GetMapHouseConfig(int house) const;
    FloatPoint GetMapHouseProgressBarOffset(int house) const;
    const BuffConfig& GetBuff(int buff) const;
    const AwardConfig& GetAward(int award) const;
    const SpeakerConfig& GetSpeakerConfig(int speaker) const;
    const QuestItemConfig& GetQuestItemConfig(int id) const;
    ConfigId GetQuestResultImage(int id) const;
    const ShipmentDialogLayout& GetShipmentDialogLayout() const { return shipment_dialog; }
    const UpgradePlateLayout& GetUpgradePlateLayout() const { return upgrade_plate; }
    int GetCityProductCount() const { return static_cast<int>(city_products.size()); }
    int GetCitySpecialProductCount() const { return static_cast<int>(city_special_products.size()); }
    int GetCityProduct(int position) const;
    int GetCitySpecialProduct(int position) const;

    // Scalar constants.
    struct {
        int from = 0, to = 0;
    } product_dist_range;
    struct {
        float from = 0, to = 0;
    } product_dist_koeff;
    struct {
        int from_x = 0, to_x = 0, from_y = 0, to_y = 0;
    } product_drop_positions_range;
    int attacked_pet_anim_time = 0;
    struct {
        int left = 0, right = 0;
    } progress_offset;
    struct {
        float center_x = 0, center_y = 0;
        int radius = 0;
    } flying_balance_label_circle;
    int round_progress_bar_animation_frames = 0;
    struct {
        int product_tap_radius = 0;
        // Read from one attribute holding up to four whole numbers separated by blanks; those left
        // out are 0.
        int map_tap_offsets[4] = {0, 0, 0, 0};
    } tap_settings;
    int wait_auto_close_time = 0;

    ConfigId purchases[kPurchases];
    ConfigId gifts[kGifts];
    GoalConfig goals[kGoals];
    ProductConfig products[kProducts];
    ProductPetConfig product_pets[kProductPets];
    ButterflyConfig butterfly;
    CatConfig cat;
    DogConfig dog;
    EnemyConfig bear;
    EnemyConfig ferret;
    TransportConfig transports[2];
    StorageConfig storages[2];  // 0 depot, 1 well
    CageConfig cages[2];
    HouseConfig houses[kHouses];
    MapHouseConfig map_houses[kMapHouses];
    BuffConfig buffs[kBuffs];
    AwardConfig awards[kAwards];
    SpeakerConfig speakers[kSpeakers];
    QuestItemConfig quest_items[kQuestItems];
    ConfigId quest_results[kQuestResults];
    ShipmentDialogLayout shipment_dialog;
    // Product indexes from 0, in config order; an entry with product type 0 is kept as -1, so
    // positions match the config's.
    std::vector<int> city_products;
    std::vector<int> city_special_products;
    FloatPoint house_places[6];
    FloatPoint house_progress_bar_places[6];
    // Keyed by the house number from 0; a house without an entry has no key.
    std::map<int, FloatPoint> map_house_progress_bar_offsets;
    FloatPoint car_progress_bar_place;
    FloatPoint airplane_progress_bar_place;
    UpgradePlateLayout upgrade_plate;
};

}  // namespace game
