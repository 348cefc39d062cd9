#include "price_check.h"

#include "account_check.h"
#include "overlap_check.h"
#include "screen_reading.h"

#include "src/game/level/dropitem.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/house.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/product.h"
#include "src/game/level/questitem.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/level/well.h"
#include "src/game/live/tipviews.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/textconv.h"
#include "engine/graphics/texture.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/graphicsfactory.h"
#include "engine/res/strings.h"

#include "qe/imageobject.h"
#include "qe/scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <utility>

namespace price_check {

namespace {

using mwk::gui::CBaseWidget;
using mwk::gui::CBaseWindow;

// The labels that stand beside their control in a window rather than inside it: the start of
// the label's name (a price in two currencies takes two labels) and the controls it prices, by
// name or by their parent's name and theirs ("aim_tournament/button"). A line that may tell of
// goods as well as of a currency is a price only beside a currency's picture.
struct Beside {
    const char* label;
    std::vector<const char*> controls;
    bool currencyOnly = false;
};
const std::vector<Beside> kBeside = {
    // A house's cell: the price of the next level beside Upgrade (or Open for a house not yet
    // bought), the price of finishing now beside Finish now.
    {"cost_value", {"upgrade", "open"}},
    {"cost_speed_up", {"upgrade_speed_up"}},
    // A pack's confirmation: its price above Yes; the roulette's question: the spin's price.
    {"price", {"yes"}},
    {"return_cost", {"yes"}},
    // A reached tournament goal: "Tap to pay", the goal's picture and what the tap takes, on a
    // line over the goal's button (the money a money goal counted; a product goal's goods).
    {"hand_in_count", {"aim_tournament/button"}, true},
};

bool NamedAs(const CBaseWidget* control, const char* name) {
    const std::string own = control->GetName().Str();
    const char* slash = std::strchr(name, '/');
    if (!slash) return own == name;
    const CBaseWidget* parent = control->GetParent();
    return parent && own == slash + 1 && parent->GetName().Str() == std::string(name, slash);
}

using screen_reading::Box;
using screen_reading::BoxOf;
using screen_reading::Collect;
using screen_reading::Drawn;
using screen_reading::NameOf;

std::string TextOf(const mwk::gui::CLabelWidget* label) {
    std::string text = mwk::core::WideToUtf8(label->GetText());
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t from = 0;
    while (from < text.size() && space(static_cast<unsigned char>(text[from]))) ++from;
    return text.substr(from);
}

std::string PictureOf(const CBaseWidget* w) {
    const auto* image = dynamic_cast<const mwk::gui::CImageWidget*>(w);
    const mwk::graphics::CTexture* texture = image ? image->GetImage().GetTexture() : nullptr;
    return texture && texture->GetDesc() ? std::string(texture->GetDesc()->m_Id.c_str()) : std::string();
}

bool PriceName(const std::string& name) {
    return (name.find("price") != std::string::npos || name.find("cost") != std::string::npos) &&
           name.find("title") == std::string::npos && name.find("type") == std::string::npos &&
           name.find("icon") == std::string::npos;
}

// A money price as the store formats it: a currency's sign or three-letter code beside its
// number ("$ 0.99", "0.99 USD", "120 JPY"). A sign before a number counts with the number's
// cents only: "$562" is a string id the game left unresolved, not a price.
bool HasMoneyMark(const std::string& text) {
    static const std::string sign = "(?:\\$|\xE2\x82\xAC|\xC2\xA3|\xC2\xA5|\xE2\x82\xBD)";
    static const std::string code = "[A-Z]{3}(?![A-Za-z])";
    static const std::string cents = "\\d[\\d ,.]*[.,]\\d\\d(?!\\d)";
    static const std::regex money("(?:^|[^A-Za-z])(?:" + sign + " ?" + cents + "|" + code + " ?" + cents + ")|\\d ?(?:" +
                                  sign + "|" + code + ")");
    return std::regex_search(text, money);
}

// The numbers of a text ("1 299", "0.99", "x5": 1299, 0.99, 5), as written, each with its value
// in hundredths for money and whole for the game's currencies.
std::vector<std::pair<std::string, double>> Numbers(const std::string& text) {
    std::vector<std::pair<std::string, double>> out;
    for (std::size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::string written;
        std::string digits;
        while (i < text.size()) {
            const char c = text[i];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                written += c;
                digits += c;
            } else if ((c == '.' || c == ',' || c == ' ') && i + 1 < text.size() &&
                       std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                written += c;
                if (c != ' ') digits += '.';
            } else {
                break;
            }
            ++i;
        }
        out.emplace_back(written, std::atof(digits.c_str()));
    }
    return out;
}

// The currency pictures drawn among `widgets`.
std::vector<std::pair<const CBaseWidget*, Currency>> CurrencyPictures(const std::vector<const CBaseWidget*>& widgets) {
    std::vector<std::pair<const CBaseWidget*, Currency>> out;
    for (const CBaseWidget* w : widgets)
        if (const std::optional<Currency> c = CurrencyOfPicture(PictureOf(w))) out.emplace_back(w, *c);
    return out;
}

// The currency of a price label: the picture left of it on its line, else the one currency
// picture drawn beside it.
std::optional<Currency> CurrencyBeside(const CBaseWidget* label,
                                       const std::vector<std::pair<const CBaseWidget*, Currency>>& pictures) {
    const Box l = BoxOf(label);
    const std::pair<const CBaseWidget*, Currency>* best = nullptr;
    float nearest = 0;
    for (const auto& p : pictures) {
        const Box b = BoxOf(p.first);
        const bool line = b.top < l.bottom && l.top < b.bottom;
        const float gap = l.left - b.right;
        const float width = b.right - b.left;
        if (!line || b.left > l.left || gap > width * 1.5f) continue;
        if (!best || gap < nearest) best = &p, nearest = gap;
    }
    if (best) return best->second;
    if (pictures.size() == 1) return pictures.front().second;
    return std::nullopt;
}

void Read(Shown& shown, const std::string& text, const std::optional<Currency>& currency) {
    shown.text += (shown.text.empty() ? "" : " ") + text;
    const bool money = HasMoneyMark(text);
    for (const auto& [written, value] : Numbers(text)) {
        if (currency) {
            shown.price[*currency] += std::llround(value);
        } else if (money) {
            shown.price[Currency::kMoney] += std::llround(value * 100);
        } else {
            shown.unpictured.push_back(written);
        }
    }
}

std::string Shows(const Shown& s) {
    std::string out = "\"" + s.text + "\"";
    const std::string read = Describe(s.price);
    if (!s.price.empty()) out += " (" + read + ")";
    return out;
}

std::string MoneyText(long long hundredths) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", hundredths / 100, hundredths % 100);
    return text;
}

void Add(std::vector<Finding>& out, Kind kind, const std::string& widget, const std::string& shown,
         const std::string& found, const std::string& screen) {
    out.push_back(Finding{kind, widget, shown, found, screen});
}

// A place that says in words that the control costs nothing (the string table's word the game
// shows there, as a finish in its free last minute does) shows a price of nothing, which a press
// must keep.
constexpr int kFreeString = 4901;
std::string FreeText() {
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    const wchar_t* text = strings ? strings->GetString(kFreeString) : nullptr;
    return text ? mwk::core::WideToUtf8(text) : std::string();
}

// The price's findings that need no press.
void JudgeShown(const Shown& s, const std::string& screen, std::vector<Finding>& out) {
    if (s.blank) Add(out, Kind::kNoText, s.path, Shows(s), "a price's place without text", screen);
    for (const std::string& n : s.unpictured)
        Add(out, Kind::kNoPicture, s.path, Shows(s), "\"" + n + "\" without its currency's picture", screen);
    for (const auto& [currency, amount] : s.price)
        if (amount == 0) Add(out, Kind::kZero, s.path, Shows(s), std::string("a price of 0 ") + CurrencyName(currency), screen);
    if (s.price.empty() && s.unpictured.empty() && !s.blank && !s.text.empty() && s.text != FreeText())
        Add(out, Kind::kNoText, s.path, Shows(s), "a price's place without a number", screen);
}

// The running level's build plates that are drawn, with their names.
std::vector<std::pair<const game::CUpgradeButton*, std::string>> Plates() {
    std::vector<std::pair<const game::CUpgradeButton*, std::string>> out;
    const game::CLevelView* view = game::CLevelView::GetCurrent();
    if (!view || view->IsLevelEnded()) return out;
    int n = 0;
    for (const game::CHouse* house : view->GetHouses()) {
        ++n;
        const game::CUpgradeButton* plate = house ? house->GetBuildPlate() : nullptr;
        if (!plate || plate->HasAnyFlag(qe::CSceneObject::FlagHidden)) continue;
        out.emplace_back(plate, "field: the build plate of house " + std::to_string(n));
    }
    return out;
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 1099511628211ull; }

}  // namespace

const char* CurrencyName(Currency currency) {
    switch (currency) {
        case Currency::kGems: return "gems";
        case Currency::kKeys: return "keys";
        case Currency::kStars: return "stars";
        case Currency::kCoins: return "coins";
        case Currency::kMoney: return "money";
    }
    return "?";
}

std::string Describe(const Amounts& amounts) {
    std::string out;
    for (const auto& [currency, amount] : amounts) {
        if (amount == 0) continue;
        out += (out.empty() ? "" : ", ") +
               (currency == Currency::kMoney ? MoneyText(amount) + " money"
                                             : std::to_string(amount) + " " + CurrencyName(currency));
    }
    return out.empty() ? "nothing" : out;
}

std::optional<Currency> CurrencyOfPicture(const std::string& picture) {
    static const std::map<std::string, Currency> kPictures = {
        {"resource_crystal", Currency::kGems}, {"resource_key", Currency::kKeys},
        {"petcoin", Currency::kKeys},          {"resource_star", Currency::kStars},
        {"coin", Currency::kCoins},            {"interface_items_big_coin", Currency::kCoins},
        // The money goal's picture: a reached money goal's line shows it beside the coins a tap
        // on the goal pays.
        {"goal_icon_01", Currency::kCoins},
    };
    const auto found = kPictures.find(picture);
    if (found == kPictures.end()) return std::nullopt;
    return found->second;
}

bool HasFormatMarker(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        std::size_t j = i + 1;
        if (j < text.size() && text[j] == '%') {
            i = j;
            continue;
        }
        while (j < text.size() && std::strchr("-+0#", text[j])) ++j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j < text.size() && text[j] == '.') {
            ++j;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        }
        while (j < text.size() && (text[j] == 'l' || text[j] == 'h')) ++j;
        if (j < text.size() && std::strchr("diouxXsScfeEgG", text[j])) return true;
    }
    return false;
}

const CBaseWidget* ControlOf(const CBaseWidget* widget) {
    for (const CBaseWidget* w = widget; w; w = w->GetParent())
        if (dynamic_cast<const mwk::gui::CButtonWidget*>(w)) return w;
    return widget;
}

namespace {

// The widget below `w` (itself included) that a press at `local`, a point in `w`'s own units,
// reaches, routed as the engine routes it: each child from the topmost down, mapped into the
// child's units and tested against its box there (so a box at a fraction of a unit ends where
// the engine's rounding ends it), disabled and leaving ones passed over, hidden ones not; the
// first that takes presses.
const CBaseWidget* Reach(const CBaseWidget* w, mwk::gui::CPoint2i local) {
    for (const auto& child : w->GetChildren()) {
        const CBaseWidget* c = child.Get();
        if (!c || (c->GetFlags() & (mwk::gui::WF_DISABLED | mwk::gui::WF_REMOVE))) continue;
        mwk::gui::CPoint2i inside;
        c->ParentToLocal(inside, local);
        if (!c->HitTest(inside)) continue;
        if (const CBaseWidget* reached = Reach(c, inside)) return reached;
    }
    return overlap_check::TakesPresses(w) ? w : nullptr;
}

}  // namespace

const CBaseWidget* PressedAt(const CBaseWindow* top, float x, float y) {
    if (!top || !Drawn(top) || (top->GetFlags() & (mwk::gui::WF_DISABLED | mwk::gui::WF_REMOVE))) return nullptr;
    // The root hands a press down its chain of windows, each mapping it into its own units.
    std::vector<const CBaseWindow*> chain;
    for (const CBaseWindow* w = top; w; w = w->GetOwner()) chain.push_back(w);
    mwk::gui::CPoint2i at{static_cast<std::int32_t>(std::trunc(x)), static_cast<std::int32_t>(std::trunc(y))};
    for (auto w = chain.rbegin() + 1; w < chain.rend(); ++w) {
        mwk::gui::CPoint2i inside;
        (*w)->ParentToLocal(inside, at);
        at = inside;
    }
    return Reach(top, at);
}

std::optional<Shown> PriceOf(const CBaseWidget* control) {
    if (!control || !Drawn(control)) return std::nullopt;
    // What a control that sells shows is what the player gets.
    if (control->GetName().Str().find("sell") != std::string::npos) return std::nullopt;
    std::vector<const CBaseWidget*> inside;
    Collect(control, inside);
    const auto pictures = CurrencyPictures(inside);
    // The price's places: its labels named for a price, the label after a currency's picture,
    // and the labels beside it.
    std::vector<const mwk::gui::CLabelWidget*> places;
    std::vector<std::vector<std::pair<const CBaseWidget*, Currency>>> placePictures;
    const auto add = [&](const mwk::gui::CLabelWidget* label, const std::vector<std::pair<const CBaseWidget*, Currency>>& near) {
        if (std::find(places.begin(), places.end(), label) != places.end()) return;
        places.push_back(label);
        placePictures.push_back(near);
    };
    for (const CBaseWidget* w : inside)
        if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w))
            if (PriceName(label->GetName().Str())) add(label, pictures);
    for (const auto& [picture, currency] : pictures) {
        const Box p = BoxOf(picture);
        for (const CBaseWidget* w : inside) {
            const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w);
            if (!label) continue;
            const Box l = BoxOf(label);
            const float width = p.right - p.left;
            // A number after a currency's picture (a "+" after one opens a shop).
            const std::string text = TextOf(label);
            if (l.top < p.bottom && p.top < l.bottom && l.left >= p.right - width * 0.5f && l.left <= p.right + width * 1.5f &&
                std::any_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
                add(label, pictures);
        }
    }
    for (const Beside& b : kBeside) {
        if (std::none_of(b.controls.begin(), b.controls.end(), [&](const char* c) { return NamedAs(control, c); })) continue;
        // The nearest parent that holds the label.
        for (const CBaseWidget* up = control->GetParent(); up; up = up->GetParent()) {
            std::vector<const CBaseWidget*> around;
            Collect(up, around);
            bool found = false;
            for (const CBaseWidget* w : around) {
                const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w);
                if (!label || label->GetName().Str().rfind(b.label, 0) != 0) continue;
                // The pictures beside it: its parent's, as a house's cost and its currency's
                // pictures share a box.
                std::vector<const CBaseWidget*> siblings;
                if (label->GetParent())
                    for (const auto& s : label->GetParent()->GetChildren()) Collect(s.Get(), siblings);
                const auto near = CurrencyPictures(siblings);
                found = true;
                if (b.currencyOnly && near.empty()) continue;
                add(label, near);
            }
            if (found || dynamic_cast<const CBaseWindow*>(up)) break;
        }
    }
    if (places.empty()) {
        // A button with a price's place that shows no text at all: an empty price button.
        bool slot = false, text = false;
        const std::function<void(const CBaseWidget*)> walk = [&](const CBaseWidget* w) {
            if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w)) {
                slot = slot || PriceName(label->GetName().Str());
                text = text || (Drawn(label) && !TextOf(label).empty());
            }
            for (const auto& child : w->GetChildren()) walk(child.Get());
        };
        walk(control);
        if (!slot || text || !dynamic_cast<const mwk::gui::CButtonWidget*>(control)) return std::nullopt;
        Shown empty;
        empty.path = NameOf(control);
        empty.blank = true;
        return empty;
    }
    Shown shown;
    shown.path = NameOf(control);
    shown.places.assign(places.begin(), places.end());
    bool anyText = false;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::string text = TextOf(places[i]);
        if (text.empty()) continue;
        anyText = true;
        Read(shown, text, CurrencyBeside(places[i], placePictures[i]));
    }
    shown.blank = !anyText;
    return shown;
}

Shown PriceOfPlate(const game::CUpgradeButton& plate, const std::string& name) {
    Shown shown;
    shown.path = name;
    // The pictures the plate draws: its own, its icon's and those of its parts.
    std::optional<Currency> currency;
    const auto see = [&](const mwk::graphics::CTexture* texture) {
        if (!currency && texture && texture->GetDesc())
            currency = CurrencyOfPicture(std::string(texture->GetDesc()->m_Id.c_str()));
    };
    see(plate.GetIcon());
    if (plate.GetCurrencyRect().width > 0.0f) see(plate.GetCurrency());
    if (plate.GetImage()) see(plate.GetImage()->GetImage());
    for (const qe::CSceneObject* part : plate.GetChildren())
        if (const auto* image = dynamic_cast<const qe::CImageObject*>(part);
            image && !image->HasAnyFlag(qe::CSceneObject::FlagHidden))
            see(image->GetImage());
    std::string text = mwk::core::WideToUtf8(plate.GetLabel().GetText());
    if (text.empty()) {
        shown.blank = true;
        return shown;
    }
    Read(shown, text, currency);
    return shown;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kFormatMarker: return "format marker";
        case Kind::kNoText: return "no text";
        case Kind::kNoPicture: return "no picture";
        case Kind::kZero: return "zero";
        case Kind::kCharged: return "charged";
        case Kind::kDead: return "dead";
    }
    return "?";
}

std::string Finding::Key() const { return std::string(KindName(kind)) + "|" + widget + "|" + screen; }

std::string Describe(const Finding& f) {
    std::string out = std::string(KindName(f.kind)) + ": \"" + f.widget + "\"";
    if (f.kind == Kind::kFormatMarker)
        out += " shows \"" + f.shown + "\"";
    else
        out += " shows " + (f.shown.empty() ? std::string("no price") : f.shown) + ", " + f.found;
    return out + " (" + f.screen + ")";
}

std::vector<Finding> Look(const CBaseWindow* root, const std::string& screen) {
    std::vector<Finding> out;
    std::vector<const CBaseWidget*> drawn;
    for (const CBaseWindow* w = root; w; w = w->GetChild()) Collect(w, drawn);
    for (const CBaseWidget* w : drawn) {
        if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w)) {
            const std::string text = TextOf(label);
            if (HasFormatMarker(text)) Add(out, Kind::kFormatMarker, NameOf(w), text, "", screen);
        }
        if (!dynamic_cast<const mwk::gui::CButtonWidget*>(w)) continue;
        if (const std::optional<Shown> shown = PriceOf(w)) JudgeShown(*shown, screen, out);
    }
    for (const auto& [plate, name] : Plates()) {
        const Shown shown = PriceOfPlate(*plate, name);
        if (HasFormatMarker(shown.text)) Add(out, Kind::kFormatMarker, name, shown.text, "", screen);
        JudgeShown(shown, screen, out);
    }
    return out;
}

std::optional<long long> LevelCoinsPaid() {
    const game::CLevelView* view = game::CLevelView::GetCurrent();
    const game::CLevelData* data = game::CLevelData::GetCurrent();
    if (!view || view->IsLevelEnded() || !data) return std::nullopt;
    return data->GetMoneyPaidForChecks();
}

Amounts Account() {
    Amounts out;
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    if (!profile || !profile->IsProfileLoaded()) return out;
    const game::Counters& c = profile->GetCounters();
    out[Currency::kGems] = c.real;
    out[Currency::kKeys] = c.petcoins;
    out[Currency::kStars] = c.stars;
    const game::CLevelView* view = game::CLevelView::GetCurrent();
    if (view && !view->IsLevelEnded()) out[Currency::kCoins] = game::level_money::GetMoney();
    return out;
}

namespace {
bool LevelRuns() {
    const game::CLevelView* view = game::CLevelView::GetCurrent();
    return view && !view->IsLevelEnded();
}
}  // namespace

std::string Goods() {
    std::string out;
    const game::CLevelView* view = game::CLevelView::GetCurrent();
    const bool inLevel = view && !view->IsLevelEnded();
    // The account's goods are the map's: its houses produce on the server's clock while a level
    // runs, and no control of a level buys them, so in a level only the level's own are read.
    if (game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
        !inLevel && profile && profile->IsProfileLoaded()) {
        static const std::vector<std::string> kHeld = {"building_types", "productions", "outbuildings", "pets",
                                                       "transports",     "hunters",     "roulette[",    "stickers["};
        static const std::vector<std::string> kUsedUp = {"boosters[", "service_pets["};
        for (const account_check::Line& l : account_check::OfGame(*profile)) {
            if (l.name.find("time") != std::string::npos || l.name.find("at_level_start") != std::string::npos) continue;
            const auto under = [&](const std::string& p) { return l.name.rfind(p, 0) == 0; };
            if (std::any_of(kHeld.begin(), kHeld.end(), under) || std::any_of(kUsedUp.begin(), kUsedUp.end(), under))
                out += l.name + "=" + l.value + "\n";
        }
    }
    if (inLevel) {
        int n = 0;
        for (const game::CHouse* house : view->GetHouses()) {
            ++n;
            if (house) out += "level.house[" + std::to_string(n) + "]=" + std::to_string(house->GetLevel()) + "\n";
        }
    }
    return out;
}

bool PaidByTheField(Currency currency, long long amount) {
    const game::CLevelView* view = game::CLevelView::GetCurrent();
    const game::CWell* well = view && !view->IsLevelEnded() ? view->GetWell() : nullptr;
    if (currency != Currency::kCoins || !well || amount != well->GetFillPrice()) return false;
    const bool pumping = well->IsAutomatic() && (well->GetAutoState() == game::CWell::kAutoRunning ||
                                                 well->GetAutoState() == game::CWell::kAutoStopRequested);
    return pumping || well->IsRefilling();
}

Amounts Taken(const Amounts& before, const Amounts& after) {
    Amounts out;
    for (const auto& [currency, amount] : before) {
        const auto now = after.find(currency);
        if (now != after.end() && now->second < amount) out[currency] = amount - now->second;
    }
    return out;
}

std::vector<Finding> JudgePress(const std::string& control, const std::optional<Shown>& shown, const Amounts& before,
                                const Amounts& after, bool effect, bool moving, const std::string& screen,
                                bool delivered) {
    std::vector<Finding> out;
    const Amounts taken = Taken(before, after);
    // A money price is paid outside the game; the game's currencies are compared.
    Amounts price;
    if (shown)
        for (const auto& [currency, amount] : shown->price)
            if (currency != Currency::kMoney && before.count(currency)) price[currency] = amount;
    // A number shown without its picture may stand for the one currency taken in that amount
    // (its missing picture is a finding of its own).
    std::vector<long long> unpictured;
    if (shown)
        for (const std::string& n : shown->unpictured)
            for (const auto& [written, value] : Numbers(n)) unpictured.push_back(std::llround(value));
    Amounts differs;
    for (const auto& [currency, amount] : taken) {
        if (price.count(currency) ? price[currency] == amount : amount == 0) continue;
        const auto as = std::find(unpictured.begin(), unpictured.end(), amount);
        if (!price.count(currency) && as != unpictured.end()) {
            unpictured.erase(as);
            continue;
        }
        differs[currency] = amount;
    }
    // What it buys arrived: each currency it showed was taken in full, none left unpaid.
    Amounts unpaid;
    if (delivered)
        for (const auto& [currency, amount] : price)
            if (amount > 0 && !taken.count(currency)) unpaid[currency] = amount;
    // A press that took nothing where a price is shown is no fault by itself (too little
    // money opens the shop, a confirmation asks first); it is when it did nothing at all.
    const std::string what = shown ? Shows(*shown) : std::string();
    if (!differs.empty())
        Add(out, Kind::kCharged, control, what, "a press took " + Describe(taken), screen);
    else if (!unpaid.empty())
        Add(out, Kind::kCharged, control, what,
            "what it buys arrived and a press took " + Describe(taken) + " (" + Describe(unpaid) + " not taken)", screen);
    else if (moving && !taken.empty())
        Add(out, Kind::kCharged, control, what,
            "a press took " + Describe(taken) + " before its price stood to be read (it, its window or a reel of it still moving)",
            screen);
    // Too little in the account to pay is no dead control: the game may say nothing then.
    bool affordable = true;
    if (shown)
        for (const auto& [currency, amount] : shown->price)
            if (before.count(currency) && before.at(currency) < amount) affordable = false;
    if (shown && (!shown->price.empty() || shown->blank || !shown->unpictured.empty()) && taken.empty() && !effect &&
        before == after && affordable)
        Add(out, Kind::kDead, control, what, "a press did nothing (no charge, no window, no request)", screen);
    return out;
}

std::vector<Finding> JudgeChain(const Chain& chain, const std::string& screen) {
    std::vector<Finding> out;
    // What it owes: its price and what was bought on the way; what it took: what it lost
    // besides what the Buys on the way brought.
    Amounts owes = chain.owed;
    for (const auto& [currency, amount] : chain.spent) owes[currency] += amount;
    std::set<Currency> judged;
    for (const auto& [currency, amount] : owes) judged.insert(currency);
    for (const auto& [currency, amount] : chain.gained) judged.insert(currency);
    Amounts took, less, more;
    for (const Currency currency : judged) {
        const auto at = [](const Amounts& a, Currency c) {
            const auto found = a.find(c);
            return found == a.end() ? 0ll : found->second;
        };
        const long long t = at(chain.gained, currency) - at(chain.net, currency);
        took[currency] = t;
        const long long diff = t - at(owes, currency);
        if (diff < 0) less[currency] = -diff;
        if (diff > 0) more[currency] = diff;
    }
    if (less.empty() && more.empty()) return out;
    std::string steps;
    for (const std::string& step : chain.steps) steps += (steps.empty() ? "\"" : " then \"") + step + "\"";
    std::string found = "what it buys arrived after " + (steps.empty() ? std::string("its press") : steps);
    if (!chain.gained.empty())
        found += " (bought on the way: " + Describe(chain.gained) + " for " + Describe(chain.spent) + ")";
    found += "; the whole chain took " + Describe(took) + " where its price and what was bought on the way take " +
             Describe(owes) + " (";
    if (!less.empty()) found += Describe(less) + " not taken";
    if (!more.empty()) found += std::string(less.empty() ? "" : ", ") + Describe(more) + " more";
    Add(out, Kind::kCharged, chain.control, chain.shown, found + ")", screen);
    return out;
}

Watch::Watch(std::string screen, AccountFn account) : m_Screen(std::move(screen)), m_Account(std::move(account)) {}

void Watch::Note(const std::vector<Finding>& found) {
    for (const Finding& f : found)
        if (m_Keys.insert(f.Key()).second) m_Findings.push_back(f);
}

void Watch::Look(const CBaseWindow* root) {
    if (!root || m_Still < 2) return;
    // A state once: where its widgets stand, their texts and the plates' texts.
    std::uint64_t key = m_Places;
    std::vector<const CBaseWidget*> drawn;
    for (const CBaseWindow* w = root; w; w = w->GetChild()) Collect(w, drawn);
    for (const CBaseWidget* w : drawn)
        if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w))
            key = Mix(key, std::hash<std::wstring>()(label->GetText()));
    for (const auto& [plate, name] : Plates()) key = Mix(key, std::hash<std::wstring>()(plate->GetLabel().GetText()));
    if (!m_Looks.insert(key).second) return;
    ++m_Looked;
    Note(price_check::Look(root, m_Screen));
}

void Watch::See(SeenMap& seen, const SeenMap& before, const void* thing, float x, float y, int frame) {
    Seen now{x, y, frame, frame};
    const auto was = before.find(thing);
    if (was != before.end()) {
        // Less than a unit is no move a person sees (an eased slide's last steps).
        const bool moved = std::fabs(was->second.x - x) >= 1.0f || std::fabs(was->second.y - y) >= 1.0f;
        now.changed = moved ? frame : was->second.changed;
        now.moved = moved ? frame : was->second.moved;
        if (!moved) now.x = was->second.x, now.y = was->second.y;
    }
    seen[thing] = now;
}

bool Watch::Recent(const SeenMap& seen, const void* thing) const {
    const auto found = seen.find(thing);
    return found == seen.end() || found->second.changed >= m_Frame - 1;
}

bool Watch::Unread(const CBaseWidget* control, const std::optional<Shown>& shown) const {
    // The control, the boxes and the window it stands in, and the labels of its price.
    const CBaseWidget* window = control;
    for (const CBaseWidget* w = control; w; w = w->GetParent()) {
        if (Recent(m_Widgets, w)) return true;
        window = w;
    }
    if (shown)
        for (const CBaseWidget* place : shown->places)
            if (Recent(m_Widgets, place)) return true;
    // A reel of its window: what a clipped box that stands still holds, moving inside it.
    std::vector<const CBaseWidget*> drawn;
    Collect(window, drawn);
    for (const CBaseWidget* box : drawn) {
        if (!(box->GetFlags() & mwk::gui::WF_CLIP) || Recent(m_Widgets, box)) continue;
        std::vector<const CBaseWidget*> inside;
        for (const auto& child : box->GetChildren()) Collect(child.Get(), inside);
        for (const CBaseWidget* w : inside) {
            const auto found = m_Widgets.find(w);
            if (found != m_Widgets.end() && found->second.moved >= m_Frame - 1) return true;
        }
    }
    return false;
}

std::optional<std::pair<const game::CUpgradeButton*, std::string>> Watch::PlateAt(float x, float y) {
    game::CLevelView* view = game::CLevelView::GetCurrent();
    if (!view || view->IsLevelEnded() || !view->GetScene()) return std::nullopt;
    // A side panel of the level drawn over the field keeps the taps on it.
    game::ILevelWindow* level = view->GetGameWindow();
    if (const CBaseWidget* window = level ? level->GetWindow() : nullptr)
        for (const char* panel : {"panel_animals", "panel_bufs"}) {
            const CBaseWidget* drawn = window->FindChild(std::string_view(panel), true).Get();
            if (drawn && Drawn(drawn) && BoxOf(drawn).Contains(x, y)) return std::nullopt;
        }
    const qe::CScenePoint at = view->GetViewTransform().ViewToScenePoint({static_cast<int>(x), static_cast<int>(y)});
    // What the level serves before the scene's objects: quest items, products on the ground,
    // dropped keys.
    for (game::CQuestItem* item : view->GetQuestItems())
        if (item->HitTest(at)) return std::nullopt;
    for (game::CProduct* product : view->GetGroundProducts())
        if (product->HitTest(at)) return std::nullopt;
    for (qe::CSceneObject* object : view->GetScene()->GetLiveObjects())
        if (auto* item = dynamic_cast<game::CDropItem*>(object);
            item && !item->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap) && item->HitTest(at))
            return std::nullopt;
    for (const auto& [plate, name] : Plates())
        if (!plate->HasAnyFlag(qe::CSceneObject::FlagNoTap) && !plate->IsDisabled() &&
            const_cast<game::CUpgradeButton*>(plate)->HitTest(at))
            return std::make_pair(plate, name);
    return std::nullopt;
}

std::optional<std::pair<Currency, long long>> Watch::BoughtOnTheWay(const CBaseWindow* window,
                                                                    const CBaseWidget* control) const {
    if (!m_Chain || !window || !control) return std::nullopt;
    std::vector<const CBaseWidget*> drawn, own;
    Collect(window, drawn);
    Collect(control, own);
    for (const CBaseWidget* w : drawn) {
        if (std::find(own.begin(), own.end(), w) != own.end()) continue;
        const std::optional<Currency> currency = CurrencyOfPicture(PictureOf(w));
        if (!currency) continue;
        const auto owed = m_Chain->owed.find(*currency);
        const auto held = m_Before.find(*currency);
        if (owed != m_Chain->owed.end() && held != m_Before.end() && held->second < owed->second)
            return std::make_pair(*currency, owed->second - held->second);
    }
    return std::nullopt;
}

bool Watch::Owes(bool delivered) const {
    if (!m_Shown || m_Shown->blank || !m_Landed || delivered || !m_Taken.empty()) return false;
    // A window came over its own: a step of the purchase (a confirmation, a shortage).
    if (!m_TopNow || m_TopNow == m_TopAtPress) return false;
    for (const auto& [currency, amount] : m_Shown->price)
        if (currency != Currency::kMoney && amount > 0 && m_Before.count(currency)) return true;
    return false;
}

void Watch::Pressing(const CBaseWindow* root, const CBaseWindow* top, float x, float y) {
    Settle();
    const CBaseWidget* pressed = PressedAt(top, x, y);
    // A tip's window hands a tap beside its balloon to the button under it, in the window it
    // stands over.
    if (const auto* tip = dynamic_cast<const game::CTipWindow*>(top);
        tip && tip->GetOwner() && !ControlOf(pressed) && !screen_reading::BoxOf(tip).Contains(x, y))
        pressed = PressedAt(tip->GetOwner(), x, y);
    const CBaseWidget* control = ControlOf(pressed);
    m_Pending = true;
    m_Effect = false;
    m_Moving = false;
    m_Landed = true;
    m_X = x;
    m_Y = y;
    m_On = nullptr;
    m_PlateTaps = -1;
    m_TopAtPress = top;
    m_Before = m_Account();
    m_Last = m_Before;
    m_LastPaid = m_Paid ? m_Paid() : std::nullopt;
    m_GoodsBefore = m_Goods ? m_Goods() : std::string();
    m_LevelAtPress = LevelRuns();
    m_Taken.clear();
    m_Shown.reset();
    if (control) {
        m_Control = NameOf(control);
        m_Shown = PriceOf(control);
        m_On = control;
        m_Moving = Unread(control, m_Shown);
    } else if (const auto plate = PlateAt(x, y)) {
        // A tap on the field that the build plate there takes.
        m_Control = plate->second;
        m_Shown = PriceOfPlate(*plate->first, plate->second);
        m_On = plate->first;
        m_PlateTaps = plate->first->GetTapsTakenForChecks();
        m_Moving = Recent(m_Plates, plate->first);
    } else {
        m_Control = "field";
    }
    if (m_Shown) ++m_Priced;
    m_Net.clear();
    m_Step = false;
    m_Brings.reset();
    if (!m_Chain) return;
    // The player left the chain: back on the owed control's own window, that window gone, or
    // the level begun or ended.
    bool stands = false;
    for (const CBaseWindow* w = root; w; w = w->GetChild()) stands = stands || w == m_ChainWindow;
    if (!stands || top == m_ChainWindow || m_LevelAtPress != m_ChainLevel) {
        m_Chain.reset();
        return;
    }
    m_Step = true;
    m_Brings = BoughtOnTheWay(top, control);
    if (m_Brings || !m_Shown) return;
    // A price of its own that is no Buy on the way nor the owed price again (its
    // confirmation): something else is bought, and the chain is left.
    for (const auto& [currency, amount] : m_Shown->price) {
        const auto owed = m_Chain->owed.find(currency);
        if (amount != 0 && (owed == m_Chain->owed.end() || owed->second != amount)) {
            m_Chain.reset();
            m_Step = false;
            return;
        }
    }
}

void Watch::Releasing(const CBaseWindow* top) {
    if (!m_Pending || !m_On) return;
    // A tip of the level holds the level's controls and the field while it stands.
    const game::CLevelView* view = game::CLevelView::GetCurrent();
    game::ILevelWindow* level = view && !view->IsLevelEnded() ? view->GetGameWindow() : nullptr;
    if (level && level->IsTipShown()) {
        m_Landed = false;
        return;
    }
    if (top != m_TopAtPress) {
        m_Landed = false;
        return;
    }
    const CBaseWidget* control = ControlOf(PressedAt(top, m_X, m_Y));
    if (control) {
        m_Landed = control == m_On;
        return;
    }
    const auto plate = PlateAt(m_X, m_Y);
    m_Landed = plate && plate->first == m_On;
    // The field serves a tap on its mouse-down, in the scene's order: an object standing over
    // the plate (an animal, a building) may have taken it. A plate built meanwhile is gone from
    // the field, having taken it.
    if (m_Landed && m_PlateTaps >= 0) m_Landed = plate->first->GetTapsTakenForChecks() > m_PlateTaps;
}

void Watch::Frame(const CBaseWindow* root, const CBaseWindow* top, bool awaiting) {
    ++m_Frame;
    std::uint64_t places = 1469598103934665603ull;
    // Where each drawn widget stands, and each drawn build plate on the screen.
    std::vector<const CBaseWidget*> all;
    for (const CBaseWindow* w = root; w; w = w->GetChild()) Collect(w, all);
    SeenMap widgets;
    widgets.reserve(all.size());
    for (const CBaseWidget* w : all) {
        const Box b = BoxOf(w);
        See(widgets, m_Widgets, w, b.left, b.top, m_Frame);
    }
    m_Widgets = std::move(widgets);
    SeenMap plates;
    if (const game::CLevelView* view = game::CLevelView::GetCurrent())
        for (const auto& [plate, name] : Plates()) {
            const mwk::misc::CPoint2f at = view->GetViewTransform().SceneToView(plate->GetPosition());
            See(plates, m_Plates, plate, at.X, at.Y, m_Frame);
        }
    m_Plates = std::move(plates);
    // The windows over the root window, which is the hand's own only while nothing stands over
    // it: a menu or a map moving behind a dialog moves nothing the dialog prices.
    std::vector<const CBaseWidget*> drawn;
    for (const CBaseWindow* w = root && root->GetChild() ? root->GetChild() : root; w; w = w->GetChild())
        Collect(w, drawn);
    for (const CBaseWidget* w : drawn) {
        const Box b = BoxOf(w);
        places = Mix(places, reinterpret_cast<std::uintptr_t>(w));
        places = Mix(places, static_cast<std::uint64_t>(std::lround(b.left * 2)) << 32 ^
                                     static_cast<std::uint64_t>(std::lround(b.top * 2)));
    }
    m_Still = places == m_Places ? m_Still + 1 : 0;
    m_Places = places;
    m_TopNow = top;
    if (!m_Pending) return;
    if (top != m_TopAtPress || awaiting) m_Effect = true;
    // What each frame took, so that what came in meanwhile (coins of a sale) hides no charge;
    // the well pays for its water by itself.
    const Amounts now = m_Account();
    Amounts took = Taken(m_Last, now);
    // Coins by what they paid out: a sale landing in the frame of a purchase hides none of
    // its price.
    const std::optional<long long> paid = m_Paid ? m_Paid() : std::nullopt;
    if (paid && m_LastPaid) {
        took.erase(Currency::kCoins);
        if (*paid > *m_LastPaid) took[Currency::kCoins] = *paid - *m_LastPaid;
    }
    for (const auto& [currency, amount] : took)
        if (!PaidByTheField(currency, amount)) m_Taken[currency] += amount;
    // What each frame changed, gains too (a Buy on the way brings a currency the chain then
    // takes).
    for (const auto& [currency, amount] : now) {
        const auto was = m_Last.find(currency);
        if (was == m_Last.end()) continue;
        long long change = amount - was->second;
        if (currency == Currency::kCoins && paid && m_LastPaid) change = -(*paid - *m_LastPaid);
        if (change < 0 && PaidByTheField(currency, -change)) continue;
        m_Net[currency] += change;
    }
    m_Last = now;
    m_LastPaid = paid;
}

void Watch::Settle() {
    if (!m_Pending) return;
    m_Pending = false;
    ++m_Judged;
    // The account after: as it was before, less what the frames since took.
    Amounts after = m_Before;
    for (const auto& [currency, amount] : m_Taken) after[currency] -= amount;
    // A press that did not end on its control did nothing there.
    // A press that ended its level (its last goal bought) leaves the level's coins and goods
    // unread after it: nothing is judged delivered then.
    const bool delivered = m_Landed && m_Goods && LevelRuns() == m_LevelAtPress && m_Goods() != m_GoodsBefore;
    const bool effect = m_Effect || !m_Landed || m_Account() != m_Before || delivered;
    const bool step = m_Step && m_Chain;
    // A step of a chain is judged on its own price: the owed currencies are the chain's.
    Amounts before = m_Before;
    if (step)
        for (const auto& [currency, amount] : m_Chain->owed)
            if (!(m_Shown && m_Shown->price.count(currency))) {
                before.erase(currency);
                after.erase(currency);
            }
    Note(JudgePress(m_Control, m_Shown, before, after, effect, m_Moving, m_Screen, delivered));
    if (step) {
        for (const auto& [currency, amount] : m_Net) m_Chain->net[currency] += amount;
        m_Chain->steps.push_back(m_Control);
        // A Buy on the way: it showed a price or took something.
        const bool priced = m_Shown && std::any_of(m_Shown->price.begin(), m_Shown->price.end(),
                                                   [](const auto& p) { return p.first != Currency::kMoney; });
        if (m_Brings && (priced || !m_Taken.empty())) {
            // What it shows in the chain's own currencies is the chain's price taken from what is
            // held (a shortage dialog's keys and stars beside its gems), not a second price.
            if (m_Shown)
                for (const auto& [currency, amount] : m_Shown->price)
                    if (currency != Currency::kMoney && m_Before.count(currency) && !m_Chain->owed.count(currency))
                        m_Chain->spent[currency] += amount;
            m_Chain->gained[m_Brings->first] += m_Brings->second;
        }
        if (delivered) {
            ++m_ChainsJudged;
            Note(JudgeChain(*m_Chain, m_Screen));
            m_Chain.reset();
        }
        return;
    }
    if (!Owes(delivered)) return;
    Chain chain;
    chain.control = m_Control;
    chain.shown = Shows(*m_Shown);
    for (const auto& [currency, amount] : m_Shown->price)
        if (currency != Currency::kMoney && amount > 0 && m_Before.count(currency)) chain.owed[currency] = amount;
    chain.net = m_Net;
    m_Chain = std::move(chain);
    m_ChainWindow = m_TopAtPress;
    m_ChainLevel = m_LevelAtPress;
}

}  // namespace price_check
