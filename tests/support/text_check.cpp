/*
 * Reads the texts and pictures drawn on the game's screen and reports what contradicts itself or
 * the account: times, counts, plurals, names, bare numbers and booster notices. A Watch first
 * loads the words listed for pictures, then Look walks the window stack and LookAt passes each
 * drawn widget through the checks. They meet in Find, which keeps one finding per kind and widget,
 * and in Counted, which records what was compared. Names seen and strikes outlive a look, so a
 * thing can be compared across windows and a late label gets a second chance; the set of boxes
 * read is cleared at each look.
 */
#include "text_check.h"

#include "screen_reading.h"

#include "src/game/map/maphousebasewidget.h"
#include "src/game/map/maphousewidgets.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/textconv.h"
#include "engine/graphics/texture.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

namespace text_check {

namespace {

using mwk::gui::CBaseWidget;
using mwk::gui::CBaseWindow;
using screen_reading::NameOf;

std::string Trim(std::string text) {
    // std::isspace is undefined for negative values, hence the unsigned char here and in the casts
    // below.
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t from = 0;
    while (from < text.size() && space(static_cast<unsigned char>(text[from]))) ++from;
    return text.substr(from);
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives an empty string for a widget that is no label as well as for a blank label, so callers
// need a single test to skip both.
std::string TextOf(const CBaseWidget* widget) {
    const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(widget);
    return label ? Trim(mwk::core::WideToUtf8(label->GetText())) : std::string();
}

// The texture's id is the key that the picture list and ThingOfPicture work on. Empty means no
// image widget, or an image whose texture or its description is not there yet; Unlabelled tells
// those two cases apart with a cast of its own.
std::string PictureOf(const CBaseWidget* widget) {
    const auto* image = dynamic_cast<const mwk::gui::CImageWidget*>(widget);
    const mwk::graphics::CTexture* texture = image ? image->GetImage().GetTexture() : nullptr;
    return texture && texture->GetDesc() ? std::string(texture->GetDesc()->m_Id.c_str()) : std::string();
}

// A name as compared: upper case, a plural's "S" dropped ("BEARS" is a bear).
std::string Normal(const std::string& name) {
    // The length and double-S tests keep words that merely end in S whole: "BUS" and "GRASS" stay
    // as they are, while "Bears" becomes "BEAR".
    std::string n = Upper(Trim(name));
    if (n.size() > 3 && n.back() == 'S' && n[n.size() - 2] != 'S') n.pop_back();
    return n;
}

// A letter's position here is its index into the two tables below, from the largest unit to the
// smallest; ReadDuration also judges the order of units by it, so the three must change together.
constexpr const char* kUnits = "dhms";
constexpr long long kUnitSeconds[] = {86400, 3600, 60, 1};
// The entry for days is not consulted: days cannot follow another unit without being reported as
// out of order first.
constexpr long long kUnitRange[] = {0, 24, 60, 60};  // what a unit after another may reach

}  // namespace

// The name is also part of the key by which Find drops repeats, so two kinds must not share one.
const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::kDuration: return "duration";
    case Kind::kTimer: return "timer";
    case Kind::kCounter: return "counter";
    case Kind::kPlural: return "plural";
    case Kind::kTwoNames: return "two names";
    case Kind::kBooster: return "booster";
    case Kind::kUnlabelled: return "unlabelled";
    }
    return "?";
}

std::string Describe(const Finding& f) {
    return std::string(KindName(f.kind)) + ": " + f.widget + " shows \"" + f.shown + "\": " + f.found +
           (f.screen.empty() ? std::string() : " (" + f.screen + ")");
}

// Returns nothing when the text is no time at all, and a Duration with a fault when it is shaped
// like one but badly formed. Two forms are read: a clock ("1:30" is 90 s, "1:02:03" is 3723 s) and
// units parted by spaces ("5m 30s" is 330 s).
std::optional<Duration> ReadDuration(const std::string& raw) {
    const std::string text = Trim(raw);
    static const std::regex clock(R"(^(\d{1,3}):(\d{2})(?::(\d{2}))?$)");
    std::smatch m;
    if (std::regex_match(text, m, clock)) {
        Duration d;
        const long long a = std::stoll(m[1]), b = std::stoll(m[2]);
        // -1 marks a clock without a third field, which is then read as minutes and seconds
        // instead of hours, minutes and seconds.
        const long long c = m[3].matched ? std::stoll(m[3]) : -1;
        if (b > 59 || c > 59) d.fault = "a clock's minutes or seconds past 59";
        d.seconds = c >= 0 ? a * 3600 + b * 60 + c : a * 60 + b;
        return d;
    }
    // The whole text must fit before its parts are picked out; otherwise a sentence that merely
    // contains "5m" would be read as a time.
    static const std::regex whole(R"(^\d+[dhms](\s+\d+[dhms])*$)");
    if (!std::regex_match(text, whole)) return std::nullopt;
    static const std::regex part(R"((\d+)([dhms]))");
    Duration d;
    int last = -1;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), part); it != std::sregex_iterator(); ++it) {
        const long long value = std::stoll((*it)[1]);
        const int unit = static_cast<int>(std::string(kUnits).find((*it)[2].str()[0]));
        // The first fault is the one kept, though the sum goes on. With last at -1 the first unit
        // is free of these tests, so "90m" alone passes, while "2h 60m" is past its range and "1d
        // 5m" lacks its hours.
        if (d.fault.empty()) {
            if (last >= 0 && unit <= last)
                d.fault = "its units out of order";
            else if (last >= 0 && unit > last + 1)
                d.fault = std::string("no ") + kUnits[last + 1] + " between " + kUnits[last] + " and " + kUnits[unit];
            else if (last >= 0 && value >= kUnitRange[unit])
                d.fault = std::string(1, kUnits[unit]) + " past its range";
        }
        d.seconds += value * kUnitSeconds[unit];
        // Ends as the length of the last unit written, the smallest when they are in order. Timer
        // takes it as the rounding to allow: 60 for "1h 2m".
        d.unit = kUnitSeconds[unit];
        last = unit;
    }
    return d;
}

std::vector<std::string> PluralFaults(const std::string& text) {
    // The currencies and lives: the counts a player reads most.
    static const std::vector<std::pair<std::string, std::string>> kWords = {
            {"LIFE", "LIVES"}, {"KEY", "KEYS"}, {"STAR", "STARS"}, {"GEM", "GEMS"}, {"COIN", "COINS"}};
    // The number must not follow a letter or digit, so the 2 of "x2 keys" is not taken for a
    // count. The word is captured up to its last letter and compared whole, so "KEYSTONE" is not
    // "KEY".
    static const std::regex pair(R"((^|[^A-Za-z0-9])(\d+)\s+([A-Za-z]+))");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it) {
        const long long n = std::atoll((*it)[2].str().c_str());
        const std::string word = Upper((*it)[3]);
        // Just 1 takes the singular: "0 LIFE" and "2 KEY" are faults, and so is "1 LIVES".
        for (const auto& [one, many] : kWords)
            if ((word == one && n != 1) || (word == many && n == 1)) out.push_back((*it)[2].str() + " " + (*it)[3].str());
    }
    return out;
}

// Turns a picture's id into a key for the thing it shows, so that different pictures of one thing
// meet: "pet_icon_bear" and "animal_bear" both give "animal bear". An id with no known prefix, or
// with nothing after it, gives an empty string.
std::string ThingOfPicture(const std::string& picture) {
    static const std::vector<std::pair<std::string, std::string>> kKinds = {
            {"sale_animal_", "animal"}, {"pet_icon_", "animal"},   {"cage_icon_", "animal"},
            {"sticker_", "animal"},     {"animal_", "animal"},     {"house_icon_", "house"},
            {"product_icon_", "product"}, {"product_", "product"}, {"buff_icon_", "booster"}};
    // The first prefix that fits decides, so a longer one must stand before its own beginning:
    // with "product_" ahead of "product_icon_", the name would keep "icon_".
    for (const auto& [prefix, kind] : kKinds) {
        if (picture.rfind(prefix, 0) != 0) continue;
        std::string name = picture.substr(prefix.size());
        if (kind == "booster") return name.empty() ? std::string() : "booster " + std::to_string(std::atoi(name.c_str()));
        // A house's pictures by level ("mill2") and its "_house" are one house.
        while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
        // Comes after the digits are dropped, so "mill_house2" also ends as "mill". The length
        // test leaves a name that is nothing but "_house" alone.
        if (name.size() > 6 && name.compare(name.size() - 6, 6, "_house") == 0) name.resize(name.size() - 6);
        return name.empty() ? std::string() : kind + " " + name;
    }
    return {};
}

// Reads one picture per line: a collection, the picture's name, then marks. For a line "ui
// pet_icon_bear text:1,2,3,4,Bear" it stores "Bear" under "pet_icon_bear". Comments, and lines
// without words, are skipped; a name listed again takes the later words. A list that cannot be
// opened leaves the tables empty without an error.
Watch::Watch(std::string screen, const std::string& pictureList) : m_Screen(std::move(screen)) {
    std::ifstream in(pictureList);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string collection, name, mark, words;
        if (line.empty() || line[0] == '#' || !(fields >> collection >> name)) continue;
        // The words follow the fourth comma of a "text:" mark, to the end of the mark.
        const std::size_t at = line.find(" text:");
        if (at == std::string::npos) continue;
        // Steps past the six characters of " text:", then past four commas. Later commas belong to
        // the words themselves; fewer than four leave npos and the line is dropped.
        std::size_t from = at + 6;
        for (int comma = 0; comma < 4 && from != std::string::npos; ++comma) {
            from = line.find(',', from);
            if (from != std::string::npos) ++from;
        }
        if (from == std::string::npos) continue;
        words = line.substr(from);
        // The words may hold spaces, so they end at the next text mark or at the line's end, not
        // at the first blank.
        const std::size_t next = words.find(" text:");
        if (next != std::string::npos) words.resize(next);
        words = Trim(words);
        if (words.empty()) continue;
        m_Words[name] = words;
    }
    // A sticker shows an animal when an animal of that name has pictures of its own; the others
    // (the prize's) show no thing.
    for (const auto& [name, words] : m_Words)
        if (name.rfind("sticker_", 0) != 0 && !ThingOfPicture(name).empty()) m_Things.insert(ThingOfPicture(name));
    // Needs m_Things complete, because Thing() answers empty for a sticker whose animal is not in
    // it. One word may stand for several things, hence a set for each.
    for (const auto& [name, words] : m_Words)
        if (!Thing(name).empty()) m_ThingWords[Normal(words)].insert(Thing(name));
}

// ThingOfPicture judges by the id alone; this adds what the list knows, so a sticker counts as an
// animal only when a picture other than a sticker shows that animal.
std::string Watch::Thing(const std::string& picture) const {
    std::string thing = ThingOfPicture(picture);
    if (picture.rfind("sticker_", 0) == 0 && !m_Things.count(thing)) thing.clear();
    return thing;
}

// Keeps a hash instead of the text. Callers build the string from the widget and what it shows, so
// a changed text is recorded as a new comparison.
void Watch::Counted(const std::string& what) { m_Compared.insert(std::hash<std::string>{}(what)); }

void Watch::Find(Finding finding) {
    finding.screen = m_Screen;
    // The shown text is not in the key, so a timer that is wrong at every tick is reported once,
    // with the first text seen.
    const std::string key = std::string(KindName(finding.kind)) + "|" + finding.widget;
    if (!m_Reported.insert(key).second) return;
    m_Findings.push_back(std::move(finding));
}

void Watch::Look(const CBaseWindow* root) {
    // Names() reads a box once between two clearings; without this a box would be read at its
    // first look and not again.
    m_BoxesRead.clear();
    for (CBaseWindow* window : screen_reading::Stack(const_cast<CBaseWindow*>(root))) {
        // DrawnBelow tests the window and what lies below it, not what the window lies in, so a
        // hidden ancestor has to be caught here.
        if (!screen_reading::Drawn(window)) continue;
        LookAt(window);
    }
}

// Runs the checks on one window. Pictures are named first, then widgets without text drop out and
// the label checks follow. The order within a label does not matter to the findings, as each check
// works from the same text.
void Watch::LookAt(const CBaseWindow* window) {
    Booster(window);
    for (const CBaseWidget* w : screen_reading::DrawnBelow(window)) {
        if (const std::string picture = PictureOf(w); !picture.empty()) {
            const std::string thing = Thing(picture);
            const auto words = m_Words.find(picture);
            if (!thing.empty() && words != m_Words.end()) NameOfThing(thing, words->second, "picture " + picture);
        }
        const std::string text = TextOf(w);
        if (text.empty()) continue;
        if (const std::optional<Duration> d = ReadDuration(text)) {
            Counted(NameOf(w) + "|" + text);
            if (!d->fault.empty()) Find({Kind::kDuration, NameOf(w), text, "does not read as a time: " + d->fault, {}});
            Timer(w, text);
        }
        Counter(w, text);
        for (const std::string& fault : PluralFaults(text)) {
            Find({Kind::kPlural, NameOf(w), text, "\"" + fault + "\": the count and its word disagree", {}});
        }
        // PluralFaults returns just the disagreements; this records counts that agree with their
        // word too, so they show as compared.
        static const std::regex counted(R"(\d+\s+[A-Za-z])");
        if (std::regex_search(text, counted)) Counted(NameOf(w) + "|" + text);
        if (const CBaseWidget* box = w->GetParent()) Names(box);
        Unlabelled(window, w, text);
    }
}

// Looks for whatever explains a bare number and returns at the first thing that does; falling out
// of the loop is the finding. "12", "x3" and "3/5" are bare, "40%" and "+5" are not.
void Watch::Unlabelled(const CBaseWindow* window, const CBaseWidget* label, const std::string& text) {
    // A share ("40%") says what it is; a count says what it counts by what stands with it.
    static const std::regex bare(R"(^[xX]?\s*\d+(\s*/\s*\d+)?$)");
    if (!std::regex_match(text, bare)) return;
    Counted("unlabelled|" + NameOf(label) + "|" + text);
    // What a player reads with it: a word, or a picture of a thing, a currency or an icon, on its
    // row within its box or up to three of its heights to either side (an icon before a count, a
    // word after it), within one height above or below, or over its column (a column's heading:
    // a word above it no more than twice its width, not a window's title).
    const screen_reading::Box own = screen_reading::BoxOf(label);
    // The reach scales with the label's height. For a label 20 high from x 100 to 130, row spans x
    // 40 to 190 at the label's own height, and around spans x 80 to 150 with 20 more above and
    // below.
    const float height = own.bottom - own.top, width = own.right - own.left;
    const screen_reading::Box row{own.left - 3 * height, own.top, own.right + 3 * height, own.bottom},
            around{own.left - height, own.top - height, own.right + height, own.bottom + height};
    const CBaseWidget* parent = label->GetParent();
    // Climbs from the widget, so it also accepts one nested deeper in the label's box. Together
    // with sameRow it lets an icon at the far end of a wide row count, however distant.
    const auto inBox = [&](const CBaseWidget* w) {
        for (const CBaseWidget* p = w->GetParent(); p; p = p->GetParent())
            if (p == parent) return true;
        return false;
    };
    static const char* const kSaying[] = {"icon", "coin", "star", "gem", "key", "life", "heart", "crystal"};
    // The window and the boxes holding the label are among these widgets. A background picture
    // that says nothing does not end the search; it falls through to the next widget.
    for (const CBaseWidget* w : screen_reading::DrawnBelow(window)) {
        if (w == label) continue;
        const screen_reading::Box box = screen_reading::BoxOf(w);
        const bool sameRow = box.top < own.bottom && own.top < box.bottom;
        const bool heading = box.bottom <= own.top + 0.5f && box.left < own.right && own.left < box.right &&
                             box.right - box.left <= 2 * width;
        const bool near = box.Overlaps(row) || box.Overlaps(around) || (sameRow && inBox(w));
        if (!near && !heading) continue;
        const std::string words = TextOf(w);
        if (std::any_of(words.begin(), words.end(), [](unsigned char ch) { return std::isalpha(ch) != 0; })) return;
        // Over its column only a word heads it.
        if (!near) continue;
        const std::string picture = PictureOf(w);
        // A picture whose texture is still to come says what it says at a later look.
        if (picture.empty() && dynamic_cast<const mwk::gui::CImageWidget*>(w)) return;
        if (picture.empty()) continue;
        // A picture also explains the number when the list gives words for it, even if it shows no
        // known thing.
        if (!Thing(picture).empty() || m_Words.count(picture)) return;
        for (const char* part : kSaying)
            if (picture.find(part) != std::string::npos) return;
    }
    Find({Kind::kUnlabelled, NameOf(label), text, "a number with nothing beside it that says what it counts", {}});
}

// Works out from the account how many seconds remain and compares that with the text. Labels are
// recognised by widget name; others return unjudged, as does a house whose item or state gives no
// running upgrade to measure against.
void Watch::Timer(const CBaseWidget* label, const std::string& text) {
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    const std::optional<Duration> shown = ReadDuration(text);
    if (!profile || !shown) return;
    const std::string name = label->GetName().Str();
    long long left = -1;
    if (name == "upgrade_timer") {
        // The label does not know its house, so the nearest house widget above it supplies the
        // item number.
        const game::CMapHouseBaseWidget* house = nullptr;
        for (const CBaseWidget* up = label->GetParent(); up && !house; up = up->GetParent())
            house = dynamic_cast<const game::CMapHouseBaseWidget*>(up);
        if (!house || house->GetItem() < 0) return;
        const int item = house->GetItem();
        const game::AccountState& states = profile->GetShopStates();
        const game::ServerDictionaries& shops = profile->GetShops();
        const game::ShopState* state = nullptr;
        const game::ShopItem* record = nullptr;
        // The widget's class picks the table, and the bound on item guards the indexing. An item
        // past its bound leaves state null and the timer is skipped.
        if (dynamic_cast<const game::CMapHouseProcessWidget*>(house) && item < 12) {
            state = &states.productions[item];
            record = &shops.productions[item];
        } else if (dynamic_cast<const game::CMapHouseOutbuildingWidget*>(house) && item < 2) {
            state = &states.outbuildings[item];
            record = &shops.outbuildings[item];
        } else if (dynamic_cast<const game::CMapHouseTransportWidget*>(house) && item < 2) {
            state = &states.transports[item];
            record = &shops.transports[item];
        } else if (dynamic_cast<const game::CMapHouseProductionPetWidget*>(house) && item < 4) {
            state = &states.pets[item];
            record = &shops.pets[item];
        }
        if (!state || !record || state->level == state->target_level || state->target_level < 1 ||
            state->target_level > 6)
            return;
        // Levels count from 1 and the array from 0, which is why target_level was held to 1 to 6
        // above. With a start at 1000, a create_time of 300 and the server at 1100, 200 s are
        // left.
        left = static_cast<long long>(state->start_time) + record->levels[state->target_level - 1].create_time -
               profile->GetServerTime();
    } else if (name == "user_live_time") {
        const game::Counters& counters = profile->GetCounters();
        const game::DictConstants& constants = profile->GetConstants();
        // With lives full no next life is being waited for, so there is no time to compare.
        if (counters.lives >= constants.life_max) return;
        left = static_cast<long long>(constants.life_time) + counters.last_life_time - profile->GetServerTime();
    } else {
        return;
    }
    // A time already past counts as zero, so a label resting at "0s" agrees until the account
    // catches up.
    left = std::max(0LL, left);
    Counted("timer|" + NameOf(label) + "|" + text);
    // The label is written every tenth of a second and cut to its smallest unit: a second's
    // slack besides that unit.
    const long long off = shown->seconds - left;
    // The text may run 1 s ahead, or lag by its smallest unit plus 1 s. With 3725 s left, "1h 2m"
    // reads 3720 and passes, being 5 s behind with 61 allowed; "1h 1m" reads 3660, 65 s behind,
    // and is a strike.
    if (off > 1 || off < -(shown->unit + 1)) {
        // Written before the last second ticked: seen off twice in a row, it is.
        if (++m_Strikes[NameOf(label)] < 2) return;
        Find({Kind::kTimer, NameOf(label), text,
              "the server's clock leaves " + std::to_string(left) + " s, the text reads " +
                      std::to_string(shown->seconds) + " s",
              {}});
    } else {
        // One agreeing look clears the strikes, so two isolated misses do not add up to a finding.
        m_Strikes[NameOf(label)] = 0;
    }
}

// Compares a currency or lives label with the account. The widget's name chooses the counter, and
// labels of other names are left alone.
void Watch::Counter(const CBaseWidget* label, const std::string& text) {
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    if (!profile) return;
    const std::string name = label->GetName().Str();
    const game::Counters& c = profile->GetCounters();
    long long want = 0;
    if (name == "user_money")
        want = c.real;
    else if (name == "user_lives")
        want = c.lives;
    else if (name == "user_stars")
        want = c.stars;
    else if (name == "user_petcoins")
        want = c.petcoins;
    else
        return;
    // Drops separators and signs around the number, so "1,250" reads as 1250. A minus is taken
    // only ahead of the first digit.
    std::string digits;
    for (char ch : text)
        if (std::isdigit(static_cast<unsigned char>(ch)) || (ch == '-' && digits.empty())) digits += ch;
    // Reported at once, without the second look a wrong number gets: a late update explains an old
    // count, not a text with no count in it.
    if (digits.empty() || digits == "-") {
        Find({Kind::kCounter, NameOf(label), text, "no count where the account holds " + std::to_string(want), {}});
        return;
    }
    Counted("counter|" + NameOf(label) + "|" + text);
    if (std::atoll(digits.c_str()) == want) {
        m_Strikes[NameOf(label)] = 0;
        return;
    }
    // Counters are written at the window's update: a change made since shows at the next.
    if (++m_Strikes[NameOf(label)] < 2) return;
    Find({Kind::kCounter, NameOf(label), text, "the account holds " + std::to_string(want), {}});
}

void Watch::Names(const CBaseWidget* box) {
    // Once a frame per box: the box's labels are read with its first.
    if (!m_BoxesRead.insert(box).second) return;
    std::set<std::string> things;
    std::vector<const CBaseWidget*> labels;
    for (const CBaseWidget* w : screen_reading::DrawnBelow(box)) {
        if (const std::string thing = Thing(PictureOf(w)); !thing.empty()) things.insert(thing);
        if (dynamic_cast<const mwk::gui::CLabelWidget*>(w)) labels.push_back(w);
    }
    // With no thing there is nothing to name, and with two or more the box does not tell which
    // label belongs to which.
    if (things.size() != 1) return;
    for (const CBaseWidget* label : labels) {
        // A trailing "BOOSTER" or "BOOSTERS" is cut so that a title matches the bare name the list
        // gives. The length test keeps a label made up of that word alone from becoming empty.
        std::string text = Upper(TextOf(label));
        for (const char* word : {" BOOSTER", " BOOSTERS"})
            if (text.size() > std::string(word).size() && text.compare(text.size() - std::string(word).size(), std::string::npos, word) == 0)
                text.resize(text.size() - std::string(word).size());
        // A word of the thing's own pictures; a word of another thing's names that thing (a
        // house's cell titled with its own name beside the house it waits for).
        const auto word = m_ThingWords.find(Normal(text));
        // A text not listed for any picture is skipped as well, so a button's caption or a
        // sentence in the box is not mistaken for a name.
        if (word == m_ThingWords.end() || !word->second.count(*things.begin())) continue;
        NameOfThing(*things.begin(), text, NameOf(label));
    }
}

// Collects the names a thing goes by, over the life of the Watch. "Bears" and "BEAR" are one name
// after Normal; a second, different one makes a finding that quotes where each was first seen.
void Watch::NameOfThing(const std::string& thing, const std::string& name, const std::string& where) {
    std::map<std::string, std::string>& names = m_Names[thing];
    const std::string normal = Normal(name);
    Counted("name|" + thing + "|" + where);
    // Leaving here for a known name keeps the first place it was seen and avoids rebuilding the
    // report at each look.
    if (names.count(normal)) return;
    names.emplace(normal, where + " (\"" + name + "\")");
    if (names.size() < 2) return;
    std::string all;
    for (const auto& [n, seen] : names) all += (all.empty() ? "" : ", ") + seen;
    Find({Kind::kTwoNames, thing, name, "one thing under " + std::to_string(names.size()) + " names: " + all, {}});
}

void Watch::Booster(const CBaseWindow* window) {
    const auto* note = dynamic_cast<const game::CMapNotificationWindow*>(window);
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    if (!note || !profile) return;
    const std::string thing = ThingOfPicture(note->GetPicture().c_str());
    if (thing.rfind("booster ", 0) != 0) return;
    // Skips the eight characters of "booster ". Pictures count from 1 and the accelerators
    // compared below from 0, so "buff_icon_3" looks for 2.
    const int booster = std::atoi(thing.c_str() + 8) - 1;
    Counted("booster|" + NameOf(window) + "|" + thing);
    const game::ServerDictionaries& dicts = profile->GetShops();
    // Missions are numbered from 1, and one without a record or a state is passed over. A single
    // open level that offers the booster settles the matter.
    for (int mission = 1; mission <= dicts.mission_count; ++mission) {
        const game::MissionRecord* record = profile->GetMission(mission);
        const game::MissionState* state = profile->GetMissionState(mission);
        if (!record || !state) continue;
        // Caps the levels read at three, even when the record states a higher level_count.
        for (int level = 0; level < std::min(record->level_count, 3); ++level) {
            const std::vector<int>& offered = record->levels[level].accelerators;
            if (state->levels[level].open && std::find(offered.begin(), offered.end(), booster) != offered.end()) return;
        }
    }
    const auto words = m_Words.find(note->GetPicture().c_str());
    Find({Kind::kBooster, NameOf(window), words != m_Words.end() ? words->second : std::string(note->GetPicture().c_str()),
          "\"A booster is ready!\" names a booster that no open level's start window offers", {}});
}

}  // namespace text_check
