/*
 * Turns what the map window shows into a list of named text values, and compares two such lists,
 * one from the running game and one from a fresh start. OfMap reads the scene objects (markers,
 * avatar, houses, stones) and the widgets laid over them; MapIsIdle tells whether the map is at
 * rest enough to be read. Compare pairs the lines by name and drops the fields that Exclusions
 * names or that start with an entry of its leftOut set. MovedOnTheMap builds such a set from two
 * readings of the account, so that what the account itself changed is not reported as a
 * difference.
 */
#include "rest_check.h"

#include "screen_reading.h"

#include "src/game/map/mapavatarobject.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"

#include "engine/core/textconv.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/progressbarwidget.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace rest_check {

namespace {

using qe::CSceneObject;

// Tests the object's own flag, not its parents': a child of a hidden group still counts as shown
// here. Null counts as hidden, so a failed FindChild can be passed straight in.
bool Shown(const CSceneObject* o) { return o && !o->HasAnyFlag(CSceneObject::FlagHidden); }

bool Shown(const mwk::gui::CBaseWidget* w) { return screen_reading::Drawn(w); }

// Which of the marker's looks show: "close", "new", "current", "open", joined by "+".
std::string LookOf(const game::CMapMissionObject& marker) {
    std::string look;
    // The fixed order of the names keeps the text comparable between two dumps: a marker showing
    // both its second and third looks always reads "new+current".
    for (const char* child : {"close", "new", "current", "open"})
        if (Shown(marker.FindChild(CSceneObject::Id(child)))) look += (look.empty() ? "" : "+") + std::string(child);
    return look.empty() ? "nothing" : look;
}

// The stars of the pair row the marker shows: per star "*" earned (its "on" shown), "." still
// to earn (only its "off" shown), "-" neither; rows of other level counts must show nothing.
std::string StarsOf(const game::CMapMissionObject& marker) {
    std::string rows;
    // Row m holds m stars, so the ids run from star_1_1_ to star_3_3_. A three-star marker with
    // two earned reads "3:**.".
    for (int m = 1; m <= 3; ++m) {
        std::string row;
        for (int k = 1; k <= m; ++k) {
            const std::string stem = "star_" + std::to_string(k) + "_" + std::to_string(m) + "_";
            const bool on = Shown(marker.FindChild(CSceneObject::Id((stem + "on").c_str())));
            const bool off = Shown(marker.FindChild(CSceneObject::Id((stem + "off").c_str())));
            row += on ? '*' : off ? '.' : '-';
        }
        // A row with no star drawn is left out, while one stray star is enough to bring its row
        // in. A marker showing two rows at once therefore reads as two entries, such as "2:*.
        // 3:*--".
        if (row.find_first_not_of('-') == std::string::npos) continue;
        rows += (rows.empty() ? "" : " ") + std::to_string(m) + ":" + row;
    }
    return rows.empty() ? "none" : rows;
}

// A missing label and a hidden one get texts of their own, so neither can be mistaken for a label
// that is shown but empty.
std::string LabelText(const game::CMapWindow& map, const char* name) {
    const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(map.GetChildWidget(name));
    if (!label) return "(no label)";
    if (!Shown(label)) return "(hidden)";
    return mwk::core::WideToUtf8(label->GetText());
}

// A clock's digits count down while the game starts again: its shape is what is compared.
std::string ClockShape(std::string text) {
    // "04:59" and "03:12" both become "99:99", while "9:59" and "10:00" still differ, since the
    // length is kept. The cast is needed because isdigit is undefined for negative char values.
    for (char& c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) c = '9';
    return text;
}

bool BadgeShown(const game::CMapWindow& map, const char* button, const char* badge) {
    const mwk::gui::CWidget* parent = map.GetChildWidget(button);
    if (!parent) return false;
    const mwk::gui::CWidgetRef child = parent->FindChild(std::string_view(badge), true);
    return child && Shown(child.Get());
}

}  // namespace

// Gives an empty dump while the scene is not open. Two empty dumps compare as equal, so an empty
// result says nothing about the map.
Dump OfMap(const game::CMapWindow& map) {
    Dump out;
    const game::CMapView* view = map.GetMapView();
    if (!view || !view->IsSceneOpen()) return out;
    auto put = [&](const std::string& name, const std::string& value) { out.push_back({name, value}); };

    // Stays null when there is no scene, and the markers then get no "number" line.
    qe::CGroupObject* numbers = nullptr;
    if (qe::CScene* scene = view->GetScene()) scene->TryGetGroup(CSceneObject::Id("midle_burb"), numbers);
    for (int mission = 1; mission <= game::CMapView::kMissions; ++mission) {
        const game::CMapMissionObject* marker = view->GetMarker(mission);
        // A hidden marker writes no lines at all. If the other dump shows it, Compare reports each
        // of its fields against "(none)".
        if (!marker || !Shown(marker)) continue;
        const std::string p = "marker[" + std::to_string(mission) + "].";
        put(p + "look", LookOf(*marker));
        put(p + "stars", StarsOf(*marker));
        qe::CImageObject* number = nullptr;
        const std::string id = "mid_burd_" + std::to_string(mission);
        if (numbers && numbers->FindChildImage(CSceneObject::Id(id.c_str()), number))
            put(p + "number", Shown(number) ? "shown" : "hidden");
    }

    // YOU: shown, and the marker it stands on (where the map places it: above the marker's
    // middle by three quarters of its own height).
    const game::CMapAvatarObject* you = view->GetPlayerAvatar();
    put("you.shown", Shown(you) ? "1" : "0");
    if (Shown(you)) {
        const mwk::misc::CPoint2f at = you->GetPosition();
        std::string on = "none";
        for (int mission = 1; mission <= game::CMapView::kMissions; ++mission) {
            const game::CMapMissionObject* marker = view->GetMarker(mission);
            if (!marker || !Shown(marker)) continue;
            const mwk::misc::CPoint2f m = marker->GetPosition();
            // Y grows downwards, so standing above the marker means a smaller Y. With an avatar 80
            // high and a marker at Y 300, it is expected at 300 - 60 = 240, give or take 2 units.
            // The first marker that fits wins.
            if (std::fabs(m.X - at.X) < 2.0f && std::fabs(m.Y - 0.75f * you->GetSize().Y - at.Y) < 2.0f) {
                on = std::to_string(mission);
                break;
            }
        }
        // Kept apart from you.mission because that field is excluded from the comparison; this one
        // still catches an avatar left between markers.
        put("you.stands_on_a_marker", on == "none" ? "0" : "1");
        put("you.mission", on);
    }

    // The houses: which state shows (closed or open), and over a house being upgraded its bar
    // with its clock's shape and how far it stands (none, part, all: the seconds a start takes
    // move it on).
    for (int house = 1; house <= game::CMapView::kHouses; ++house) {
        const game::CMapHouseObject* object = view->GetHouse(house);
        if (!object) continue;
        const std::string p = "house[" + std::to_string(house) + "].";
        put(p + "shown", Shown(object) ? "1" : "0");
        // States other than 0 and 1 read "none", so they differ from both a closed and an open
        // house.
        put(p + "level", object->GetState() == 1 ? "open" : object->GetState() == 0 ? "closed" : "none");
        // Gathers the shown children whose id starts with "level_". This is read apart from the
        // state above, so a state and a picture that disagree both appear in the dump.
        std::string look;
        for (const CSceneObject* child : object->GetChildren())
            if (Shown(child) && std::string(child->GetId().c_str()).rfind("level_", 0) == 0)
                look += (look.empty() ? "" : "+") + std::string(child->GetId().c_str());
        put(p + "look", look.empty() ? "nothing" : look);
        const std::string barName = "progressbar_house_" + std::to_string(house);
        const mwk::gui::CWidget* bar = map.GetChildWidget(barName.c_str());
        const bool barShown = bar && Shown(bar);
        put(p + "bar", barShown ? "1" : "0");
        // Without a shown bar the time and progress lines are not written, so a bar present in one
        // dump alone gives up to three differences.
        if (!barShown) continue;
        const mwk::gui::CWidgetRef time = bar->FindChild(std::string_view("time"), true);
        const auto* clock = dynamic_cast<const mwk::gui::CLabelWidget*>(time.Get());
        put(p + "bar.time", clock && Shown(clock) ? ClockShape(mwk::core::WideToUtf8(clock->GetText())) : "(hidden)");
        const mwk::gui::CWidgetRef fill = bar->FindChild(std::string_view("progress"), true);
        const auto* progress = dynamic_cast<const mwk::gui::CProgressBarWidget*>(fill.Get());
        // -1 stands for a bar with no progress widget, which the next line must test before 0 to
        // tell it from an empty one. A progress of 0.4 reads "part".
        const float f = progress ? progress->GetProgress() : -1.0f;
        put(p + "bar.progress", f < 0 ? "(none)" : f <= 0.0f ? "none" : f >= 1.0f ? "all" : "part");
    }
    // The stones on the way: shown, and which of their parts show.
    for (int stone = 1; stone <= game::CMapView::kStones; ++stone) {
        const game::CMapStoneObject* object = view->GetStone(stone);
        if (!object) continue;
        std::string look;
        for (const CSceneObject* child : object->GetChildren())
            if (Shown(child)) look += (look.empty() ? "" : "+") + std::string(child->GetId().c_str());
        // A hidden stone reads "hidden" whatever its parts' flags say; a shown one lists its
        // parts, or reads "shown" when none of them shows.
        put("stone[" + std::to_string(stone) + "]", Shown(object) ? look.empty() ? "shown" : look : "hidden");
    }

    // The offers the server keeps: each offer button, and its clock's shape.
    for (const char* button : {"action_noob_button", "action_vip_button", "action_vip_button_logic",
                               "action_noob_button_logic", "discount_button"}) {
        const mwk::gui::CWidget* w = map.GetChildWidget(button);
        const bool shown = w && Shown(w);
        put(std::string("offers.") + button, shown ? "1" : "0");
        if (!shown) continue;
        const mwk::gui::CWidgetRef timer = w->FindChild(std::string_view("timer"), true);
        const auto* clock = dynamic_cast<const mwk::gui::CLabelWidget*>(timer.Get());
        put(std::string("offers.") + button + ".timer",
            clock && Shown(clock) ? ClockShape(mwk::core::WideToUtf8(clock->GetText())) : "(hidden)");
    }

    for (const char* counter : {"user_lives", "user_stars", "user_money", "user_petcoins"})
        put(std::string("counters.") + counter, LabelText(map, counter));
    // Goes through ClockShape as the other clocks do; the "(hidden)" and "(no label)" texts hold
    // no digits and pass unchanged.
    put("counters.user_live_time", ClockShape(LabelText(map, "user_live_time")));

    for (const char* button : {"awards_button", "stickers_button", "tournament_button"})
        put(std::string("badges.") + button + ".new", BadgeShown(map, button, "new") ? "1" : "0");
    put("badges.tournament_button.timer", BadgeShown(map, "tournament_button", "timer") ? "1" : "0");
    for (const char* sign : {"zzz", "soon"}) {
        const mwk::gui::CWidget* w = map.GetChildWidget(sign);
        put(std::string("badges.tournament.") + sign, w && Shown(w) ? "1" : "0");
    }
    const mwk::gui::CWidget* mail = map.GetChildWidget("messages_count_back");
    // The count is read only while its backing shows, so a stale number in the label behind a
    // hidden backing does not count.
    put("badges.mail", mail && Shown(mail) ? LabelText(map, "messages_count") : "none");
    return out;
}

// The avatar must stand still because OfMap looks for the marker under its position, and halfway
// along a walk it may match none.
bool MapIsIdle(const game::CMapWindow& map) {
    const game::CMapView* view = map.GetMapView();
    return view && view->IsSceneOpen() && !map.GetChildWindow() && !view->IsAvatarMoving();
}

const std::vector<Exclusion>& Exclusions() {
    static const std::vector<Exclusion> list = {
        {"you.mission",
         "a load stands YOU on the current mission, which it sets to the highest open one; a running game keeps "
         "YOU on the mission the player last played (that it stands on a marker is compared)"},
    };
    return list;
}

namespace {

// An entry ending in "." or "]" covers every field that starts with it, so "house[3]." would drop
// all of that house's lines. Any other entry must match the whole name, as "you.mission" does.
bool Excluded(const std::string& field) {
    for (const Exclusion& e : Exclusions()) {
        const std::string f = e.field;
        const bool prefix = !f.empty() && (f.back() == '.' || f.back() == ']');
        if (prefix ? field.rfind(f, 0) == 0 : field == f) return true;
    }
    return false;
}

}  // namespace

namespace {

// What the map shows of an account field: the starts of the names of the map's fields it moves.
std::vector<std::string> ShownOnTheMap(const std::string& field) {
    // Both sides are starts of names: a change in "mailbox[2]" gives "badges.mail". The starts are
    // broad on purpose of matching: "house[" leaves out the lines of all houses, not just the one
    // that changed.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> kShows = {
        {"counters.lives", {"counters.user_lives", "counters.user_live_time"}},
        {"counters.last_life_time", {"counters.user_live_time"}},
        {"counters.stars", {"counters.user_stars"}},
        {"counters.real", {"counters.user_money"}},
        {"counters.petcoins", {"counters.user_petcoins"}},
        {"awards[", {"badges.awards_button."}},
        {"social_awards[", {"badges.awards_button."}},
        {"stickers[", {"badges.stickers_button."}},
        {"sticker_groups[", {"badges.stickers_button."}},
        {"mailbox[", {"badges.mail"}},
        {"tournament", {"badges.tournament"}},
        {"offers[", {"offers."}},
        {"adv_show", {"offers."}},
        {"building_types", {"house["}},
        {"productions", {"house["}},
    };
    std::vector<std::string> out;
    // There is no stop at the first match: a field that fits several entries collects what each of
    // them shows.
    for (const auto& [prefix, shown] : kShows)
        if (field.rfind(prefix, 0) == 0) out.insert(out.end(), shown.begin(), shown.end());
    return out;
}

}  // namespace

std::set<std::string> MovedOnTheMap(const AccountFields& before, const AccountFields& after) {
    std::set<std::string> out;
    const auto note = [&](const std::string& field) {
        for (const std::string& shown : ShownOnTheMap(field)) out.insert(shown);
    };
    // This pass finds fields changed or gone; the next one finds fields that are new in the second
    // reading. A field with no entry in kShows adds nothing to the set.
    for (const auto& [name, value] : before)
        if (const auto it = after.find(name); it == after.end() || it->second != value) note(name);
    for (const auto& [name, value] : after)
        if (!before.count(name)) note(name);
    return out;
}

// Differences come in the order of the live dump, followed by the lines found in the fresh dump
// alone, in that dump's order.
std::vector<Difference> Compare(const Dump& live, const Dump& fresh, const std::set<std::string>& leftOut) {
    const auto left = [&](const std::string& field) {
        if (Excluded(field)) return true;
        for (const std::string& start : leftOut)
            if (field.rfind(start, 0) == 0) return true;
        return false;
    };
    std::map<std::string, std::string> freshByName;
    for (const Line& l : fresh) freshByName[l.name] = l.value;
    std::vector<Difference> out;
    for (const Line& l : live) {
        auto it = freshByName.find(l.name);
        // Must be a copy: the entry it comes from is erased on the next line.
        const std::string other = it == freshByName.end() ? "(none)" : it->second;
        // Erased even when the values agree or the field is left out, so that what remains in the
        // map is exactly what the live dump lacks.
        if (it != freshByName.end()) freshByName.erase(it);
        if (other != l.value && !left(l.name)) out.push_back({l.name, l.value, other});
    }
    // Walks the dump instead of the remaining map entries, which would come out sorted by name
    // ("marker[10]" before "marker[2]").
    for (const Line& l : fresh)
        if (freshByName.count(l.name) && !left(l.name)) out.push_back({l.name, "(none)", l.value});
    return out;
}

std::string Describe(const Difference& d) {
    return d.field + ": the running game shows \"" + d.live + "\", a fresh start \"" + d.fresh + "\"";
}

}  // namespace rest_check
