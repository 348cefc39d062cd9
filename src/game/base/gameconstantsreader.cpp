// Fills CGameConstants from the "config" group: keys are attributes of the named elements,
// numbers are decimal (a text that is not leaves 0 and logs), booleans are exactly "true".
#include "src/game/base/gameconstants.h"

#include "engine/core/log.h"
#include "engine/core/settings.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

namespace game {

namespace {

using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;

void LogBad(const CSettingsGroup& g, const char* key, const std::string& text) {
    mwk::core::CLog::Instance()->LogMessage("constants", 3, "config: '%s' of '%s' is not a number: '%s'", key,
                                            g.GetName().c_str(), text.c_str());
}

// "12" gives 12; "12px" and "1.5" leave part of the text unread, so they are logged and read as 0.
// An empty text reads as 0 without a log line.
int Int(const CSettingsGroup& g, const char* key) {
    const std::string& text = g.GetValue(key);
    if (text.empty()) return 0;
    // strtol sets errno on overflow but never clears it, so an old error would make a good number
    // look bad.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || end == text.c_str() || *end || v < INT32_MIN || v > INT32_MAX) {
        LogBad(g, key, text);
        return 0;
    }
    return static_cast<int>(v);
}

// Works like Int, but with the decimal point of the current C locale: under one that uses a comma,
// "0.5" would stop at the point and read as 0.
float Float(const CSettingsGroup& g, const char* key) {
    const std::string& text = g.GetValue(key);
    if (text.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    if (errno || end == text.c_str() || *end) {
        LogBad(g, key, text);
        return 0;
    }
    return v;
}

bool Bool(const CSettingsGroup& g, const char* key) { return g.GetValue(key) == "true"; }
ConfigId Id(const CSettingsGroup& g, const char* key) { return ConfigId(g.GetValue(key).c_str()); }
std::wstring Wide(const CSettingsGroup& g, const char* key) { return g.GetWideString(key); }

// The first child `name` whose "id" is the decimal text of n.
CSettingsGroupPtr Item(const CSettingsGroupPtr& group, const char* name, int n) {
    // A null group gives a null entry, so one test at the caller covers both a missing table and a
    // missing entry. Ids are compared as text: "01" is not found for 1.
    return group ? group->FindChildWithValue(name, "id", std::to_string(n)) : CSettingsGroupPtr();
}

// Visits the children in the group's own order, whatever their names, and passes over null ones.
// Unlike the lookups through Item it depends on no numbering.
template <class F>
void EachChild(const CSettingsGroupPtr& group, F f) {
    if (!group) return;
    for (const auto& child : group->GetChildren())
        if (child) f(*child);
}

// Fills only the shared AnimalConfig part; callers read the derived record's own keys. type is
// left alone, as it does not come from the config.
void ReadAnimal(const CSettingsGroup& g, AnimalConfig& a) {
    a.game_name = Id(g, "game_name");
    a.name = Wide(g, "name");
    a.description = Wide(g, "description");
    a.speed = Float(g, "speed");
    a.falling_speed = Float(g, "falling_speed");
    a.can_be_attacked = Bool(g, "can_be_attacked");
    a.fall_sound = Id(g, "fall_sound");
    a.flyout_sound = Id(g, "flyout_sound");
}

void ReadFallPositions(const CSettingsGroup& g, EnemyConfig& e) {
    // Appends, so it counts on the list being empty, which Read ensures by clearing the table
    // first.
    EachChild(g.FindChild("fall_positions"), [&](const CSettingsGroup& p) { e.fall_positions.push_back({Int(p, "x"), Int(p, "y")}); });
}

void ReadStorage(const CSettingsGroup& g, StorageConfig& s) {
    s.name = Wide(g, "name");
    s.description = Wide(g, "description");
    s.icon_image = Id(g, "icon_image");
    s.upgrade_button_x = Int(g, "upgrade_button_x");
    s.upgrade_button_y = Int(g, "upgrade_button_y");
    s.falling_speed = Float(g, "falling_speed");
}

void ReadBox(const CSettingsGroupPtr& g, ShipmentBox& b) {
    if (!g) return;
    b = {Float(*g, "x"), Float(*g, "y"), Float(*g, "width"), Float(*g, "height"), Float(*g, "to_next_box_x"),
         Float(*g, "to_next_box_y")};
}

void ReadRect(const CSettingsGroupPtr& g, PlateRect& r) {
    if (!g) return;
    r = {Float(*g, "x"), Float(*g, "y"), Float(*g, "width"), Float(*g, "height")};
}

// Glade ids 1..6 go to slots 0..5. A missing glade, or a missing group, leaves (0, 0) in its slot.
void ReadGlades(const CSettingsGroupPtr& group, FloatPoint (&out)[6]) {
    for (int n = 1; n <= 6; ++n)
        if (auto g = Item(group, "glade", n)) out[n - 1] = {Float(*g, "x"), Float(*g, "y")};
}

void ReadPoint(const CSettingsGroupPtr& g, FloatPoint& p) {
    if (g) p = {Float(*g, "x"), Float(*g, "y")};
}

// Goal types in the config start at 1 and 0 means none: type 1 gives index 0, type 37 gives 36,
// and 0 gives 37, which lies past the goals table.
int GoalIndex(int goalType) { return goalType == 0 ? CGameConstants::kGoals : goalType - 1; }

// Each element is optional and read on its own; a missing one leaves its fields at zero. The brace
// lists rely on the member order of the unnamed structs in the header.
void ReadConstants(const CSettingsGroupPtr& c, CGameConstants& k) {
    if (!c) return;
    if (auto g = c->FindChild("product_dist_range")) k.product_dist_range = {Int(*g, "from"), Int(*g, "to")};
    if (auto g = c->FindChild("product_dist_koeff")) k.product_dist_koeff = {Float(*g, "from"), Float(*g, "to")};
    if (auto g = c->FindChild("product_drop_positions_range"))
        k.product_drop_positions_range = {Int(*g, "from_x"), Int(*g, "to_x"), Int(*g, "from_y"), Int(*g, "to_y")};
    if (auto g = c->FindChild("attacked_pet_anim_time")) k.attacked_pet_anim_time = Int(*g, "time");
    if (auto g = c->FindChild("progress_offset")) k.progress_offset = {Int(*g, "left"), Int(*g, "right")};
    if (auto g = c->FindChild("flying_balance_label_circle"))
        k.flying_balance_label_circle = {Float(*g, "center_x"), Float(*g, "center_y"), Int(*g, "radius")};
    if (auto g = c->FindChild("round_progress_bar")) k.round_progress_bar_animation_frames = Int(*g, "animation_frames");
    if (auto g = c->FindChild("tap_settings")) {
        k.tap_settings.product_tap_radius = Int(*g, "product_tap_radius");
        if (g->HasValue("map_tap_offsets")) {
            std::istringstream in(g->GetValue("map_tap_offsets"));
            // Once a read has failed, the stream leaves further targets untouched, so v is zeroed
            // first. "10 20" gives 10, 20, 0, 0, and "10 x 30" gives 10, 0, 0, 0.
            for (int& v : k.tap_settings.map_tap_offsets) {
                v = 0;
                in >> v;
            }
        }
    }
    if (auto g = c->FindChild("wait_auto_close")) k.wait_auto_close_time = Int(*g, "time");
}

}  // namespace

// Clears the table, then reads one group after another; no group depends on another's result.
// Config ids start at 1 and table slots at 0, so entry n goes to slot n - 1. When an id occurs
// twice, tables read through Item take the first entry, while those filled by id from a walk over
// the children, such as the speakers, keep the last.
void CGameConstants::Read(const CSettingsGroup& root, CGameConstants& k) {
    k = CGameConstants();
    // Without the group every record still gets its index and "absent" values.
    CSettingsGroupPtr config = root.FindChild("config");
    // An empty group in place of a missing one lets the code below run without null tests on
    // config; each lookup then finds nothing.
    if (!config) config = CSettingsGroup::Empty();
    auto group = [&](const char* name) { return config->FindChild(name); };

    ReadConstants(group("constants"), k);
    // The child name differs from table to table: "purchase", "gift", "award", "glade" and "p"
    // beside the common "item". An entry under the wrong name is not found, and no log line says
    // so.
    for (int n = 1; n <= kPurchases; ++n)
        if (auto g = Item(group("purchases"), "purchase", n)) k.purchases[n - 1] = Id(*g, "image");
    for (int n = 1; n <= kGifts; ++n)
        if (auto g = Item(group("gifts"), "gift", n)) k.gifts[n - 1] = Id(*g, "image");

    for (int n = 1; n <= kGoals; ++n) {
        GoalConfig& goal = k.goals[n - 1];
        // Set before the lookup, so index is right even for a goal that the config leaves out.
        goal.index = n - 1;
        if (auto g = Item(group("goals"), "item", n)) {
            goal.name = Wide(*g, "name");
            goal.text_id = Int(*g, "text_id");
            goal.icon_image = Id(*g, "icon_image");
        }
    }
    for (int n = 1; n <= kProducts; ++n) {
        ProductConfig& p = k.products[n - 1];
        p.index = n - 1;
        // The default of 0 would mean the first goal, so a product without an entry has to be
        // marked as having none.
        p.goal = kGoals;
        if (auto g = Item(group("products"), "item", n)) {
            p.goal = GoalIndex(Int(*g, "goal_type"));
            p.game_name = Id(*g, "game_name");
            p.name = Wide(*g, "name");
            p.icon_image = Id(*g, "icon_image");
            p.life_time = Int(*g, "life_time");
            p.warning_time = Int(*g, "warning_time");
            p.blink_time = Float(*g, "blink_time");
            p.speed = Float(*g, "speed");
        }
    }
    for (int n = 1; n <= kProductPets; ++n) {
        ProductPetConfig& p = k.product_pets[n - 1];
        // The slot number is the animal type, which lets GetPetConfig index product_pets by type.
        p.type = n - 1;
        p.goal = kGoals;
        p.product = -1;
        if (auto g = Item(group("game_productpet"), "item", n)) {
            p.goal = GoalIndex(Int(*g, "goal_type"));
            ReadAnimal(*g, p);
            // product_type counts from 1 and 0 means none: 5 becomes index 4, and 0 becomes -1,
            // the same as for an absent pet.
            p.product = Int(*g, "product_type") - 1;
            p.icon_image = Id(*g, "icon_image");
            p.bite_size = Int(*g, "bite_size");
            p.voice_sound = Id(*g, "voice_sound");
            p.die_sound = Id(*g, "die_sound");
            p.hungry_sound = Id(*g, "hungry_sound");
        }
    }
    if (auto g = group("game_butterfly")) {
        ReadAnimal(*g, k.butterfly);
        k.butterfly.flowers_generate_period = Int(*g, "flowers_generate_period");
        k.butterfly.icon_image = Id(*g, "icon_image");
    }
    // The type is fixed by the code and set outside the test, so it holds without a config element
    // too. It has to match the case in GetPetConfig; the same goes for the dog, the bear and the
    // ferret.
    k.cat.type = 4;
    if (auto g = group("game_cat")) {
        ReadAnimal(*g, k.cat);
        k.cat.collecting_speed = Float(*g, "collecting_speed");
        k.cat.icon_image = Id(*g, "icon_image");
    }
    k.dog.type = 5;
    if (auto g = group("game_dog")) {
        ReadAnimal(*g, k.dog);
        k.dog.fight_sound = Id(*g, "fight_sound");
        k.dog.bay_sound = Id(*g, "bay_sound");
        k.dog.retrack_time = Float(*g, "retrack_time");
        k.dog.attack_radius = Float(*g, "attack_radius");
        k.dog.fight_speed = Float(*g, "fight_speed");
        k.dog.attack_speed = Float(*g, "attack_speed");
        k.dog.icon_image = Id(*g, "icon_image");
    }
    k.bear.type = 6;
    k.bear.product = -1;
    if (auto g = group("game_bear")) {
        ReadAnimal(*g, k.bear);
        k.bear.product = Int(*g, "product_type") - 1;
        k.bear.runaway_speed = Float(*g, "runaway_speed");
        k.bear.scream_time = Int(*g, "scream_time");
        k.bear.depot_time = Int(*g, "depot_time");
        k.bear.safe_radius = Int(*g, "safe_radius");
        k.bear.scream_sound = Id(*g, "scream_sound");
        ReadFallPositions(*g, k.bear);
    }
    k.ferret.type = 7;
    k.ferret.product = -1;
    if (auto g = group("game_ferret")) {
        ReadAnimal(*g, k.ferret);
        k.ferret.stealing_speed = Float(*g, "stealing_speed");
        k.ferret.product = Int(*g, "product_type") - 1;
        k.ferret.runaway_speed = Float(*g, "runaway_speed");
        k.ferret.scream_time = Int(*g, "scream_time");
        k.ferret.depot_time = Int(*g, "depot_time");
        k.ferret.scream_sound = Id(*g, "scream_sound");
        ReadFallPositions(*g, k.ferret);
    }
    for (int n = 1; n <= 2; ++n) {
        if (auto g = Item(group("game_transport"), "item", n)) {
            TransportConfig& t = k.transports[n - 1];
            t.name = Wide(*g, "name");
            t.description = Wide(*g, "description");
            t.icon_image = Id(*g, "icon_image");
            t.back_image = Id(*g, "back_image");
            t.upgrade_button_x = Int(*g, "upgrade_button_x");
            t.upgrade_button_y = Int(*g, "upgrade_button_y");
            t.falling_speed = Float(*g, "falling_speed");
        }
    }
    // The slots are fixed by the two group names, the well in 1 and the depot in 0, whatever their
    // order in the config.
    if (auto g = group("game_well")) ReadStorage(*g, k.storages[1]);
    if (auto g = group("game_depot")) {
        ReadStorage(*g, k.storages[0]);
        // boxes may be null here; Item accepts that, and all nine centres stay at (0, 0).
        auto boxes = g->FindChild("boxes_center");
        for (int n = 1; n <= 9; ++n)
            if (auto p = Item(boxes, "p", n)) k.storages[0].boxes_center[n - 1] = {Float(*p, "x"), Float(*p, "y")};
    }
    for (int n = 1; n <= 2; ++n) {
        if (auto g = Item(group("game_cages"), "item", n)) {
            CageConfig& c = k.cages[n - 1];
            c.name = Wide(*g, "name");
            c.description = Wide(*g, "description");
            c.icon_image = Id(*g, "icon_image");
            c.build_name = Id(*g, "build_name");
            c.destroy_clip = Id(*g, "destroy_clip");
        }
    }
    for (int n = 1; n <= kHouses; ++n) {
        HouseConfig& h = k.houses[n - 1];
        h.index = n - 1;
        if (auto g = Item(group("game_houses"), "item", n)) {
            h.name = Wide(*g, "name");
            h.description = Wide(*g, "description");
            h.game_name = Id(*g, "game_name");
            h.icon_image = Id(*g, "icon_image");
            h.falling_speed = Float(*g, "falling_speed");
            // House glades are whole numbers, so they are read here and not by ReadGlades, which
            // fills float points.
            auto positions = g->FindChild("positions");
            for (int i = 1; i <= 6; ++i)
                if (auto p = Item(positions, "glade", i)) h.glades[i - 1] = {Int(*p, "x"), Int(*p, "y")};
        }
    }
    for (int n = 1; n <= kMapHouses; ++n) {
        // The key here is "gameName", not "game_name" as in the tables above.
        if (auto g = Item(group("map_houses"), "item", n))
            k.map_houses[n - 1] = {Wide(*g, "name"), Wide(*g, "gameName"), Id(*g, "icon_image")};
    }
    for (int n = 1; n <= kBuffs; ++n) {
        if (auto g = Item(group("buffs"), "item", n))
            k.buffs[n - 1] = {Wide(*g, "name"), Wide(*g, "description"), Id(*g, "icon_image")};
    }
    if (auto g = group("shipment_plane_dialog")) {
        ReadBox(g->FindChild("first_box_depot"), k.shipment_dialog.first_box_depot);
        ReadBox(g->FindChild("first_box_car_plane"), k.shipment_dialog.first_box_car_plane);
    }
    // The city lists have no ids: a position is simply the child's place in the group. Product
    // type 3 is stored as 2; type 0 is stored as -1 and keeps its place.
    EachChild(group("city_products"), [&](const CSettingsGroup& c) { k.city_products.push_back(Int(c, "product_type") - 1); });
    EachChild(group("city_special_products"),
              [&](const CSettingsGroup& c) { k.city_special_products.push_back(Int(c, "product_type") - 1); });
    ReadGlades(group("house_place"), k.house_places);
    ReadGlades(group("house_progress_bar_place"), k.house_progress_bar_places);
    EachChild(group("map_house_progressbar_offset"), [&](const CSettingsGroup& c) {
        // House 1 is stored under key 0. A repeated house overwrites the earlier offset.
        k.map_house_progress_bar_offsets[Int(c, "house") - 1] = {Float(c, "x"), Float(c, "y")};
    });
    ReadPoint(group("car_progress_bar_place"), k.car_progress_bar_place);
    ReadPoint(group("airplane_progress_bar_place"), k.airplane_progress_bar_place);
    if (auto g = group("upgrade_plate")) {
        ReadRect(g->FindChild("product_icon"), k.upgrade_plate.product_icon);
        ReadRect(g->FindChild("product_icon_flip"), k.upgrade_plate.product_icon_flip);
    }
    EachChild(group("speaker"), [&](const CSettingsGroup& c) {
        int id = Int(c, "id");
        // The id comes from the config and would index a fixed array, so anything outside 1..12,
        // including the 0 that a bad number gives, is skipped without a log line of its own. The
        // quest items and quest results below do the same with their own counts.
        if (id < 1 || id > kSpeakers) return;
        SpeakerConfig& s = k.speakers[id - 1];
        s.name = Wide(c, "name");
        s.panel_icon_image = Id(c, "panel_icon_image");
        s.icons = {Id(c, "icon_image"), Id(c, "icon_image_wonder"), Id(c, "icon_image_joy"), Id(c, "icon_image_sad")};
    });
    EachChild(group("quest_items"), [&](const CSettingsGroup& c) {
        int id = Int(c, "id");
        if (id < 1 || id > kQuestItems) return;
        k.quest_items[id - 1] = {Wide(c, "name"), Id(c, "icon_image"), Id(c, "game_icon_image")};
    });
    EachChild(group("quest_results"), [&](const CSettingsGroup& c) {
        int id = Int(c, "id");
        if (id < 1 || id > kQuestResults) return;
        k.quest_results[id - 1] = Id(c, "icon_image");
    });
    // An award missing from the config stays empty; GetAward still answers it without a log line,
    // since its index is in range.
    for (int n = 1; n <= kAwards; ++n) {
        if (auto g = Item(group("awards"), "award", n))
            k.awards[n - 1] = {Wide(*g, "name"), Wide(*g, "desc"), Id(*g, "image")};
    }
}

}  // namespace game
