// The price check: what a control that spends shows against what a press on it takes. Reads the
// drawn windows (the root window and the child windows over it) and the running level's build
// plates, and judges:
//
//   format marker  a shown text (a label's, a plate's) holding a format's marker ("x%d", "%s"):
//                  a text the game drew without filling it in;
//   no text        a control with a price's place (a label named for a price or a cost, or the
//                  label after a currency's picture) that shows nothing there;
//   no picture     a price shown without its currency's picture beside it (a money price
//                  without its currency's sign);
//   zero           a price of 0 on a control that spends;
//   charged        a press that took from the account other than the price shown (every
//                  currency; where none is shown, whatever it took), whose goods arrived
//                  while a currency it showed was not taken in full, or took it while its
//                  price could not be read yet: the control or its price still moving or
//                  just shown, or a reel of its window still turning (what a clipped box
//                  holds moving inside it); whatever else moves (a panel sliding elsewhere, a
//                  goal's mark coming up) hides no price;
//   charged        (a chain) a price owed across the windows between a press and its goods:
//                  a press that shows a price and opens a window, taking nothing, owes that
//                  price until its goods arrive or the player leaves without them (presses on
//                  its own window again, closes it, or buys something else). Whatever the
//                  windows between take is weighed with it: a Buy in a window that pictures a
//                  currency the owed price is short of ("Not enough keys") is bought on the
//                  way, spending the price it shows and bringing the shortage, which the owed
//                  price then takes. When the goods arrive, the whole chain took, in each
//                  currency, the price owed plus what was bought on the way, less what that
//                  brought; a currency it took less or more of is a finding on the control
//                  first pressed. The presses between are judged on their own prices only;
//                  the owed currencies are the chain's;
//   dead           a press on a control showing a price that did nothing: no change to the
//                  account, no window opened or closed, no request to a peer. A press that
//                  did not end on the control is none: something came over it under the hand
//                  (a window, a tip of the level, which holds the level's controls while it
//                  stands), or it was dimmed meanwhile.
//
// A price is read where the control shows it: labels inside it named for a price or a cost,
// the label after a currency's picture inside it, and the few labels that stand beside their
// control in a window (kBeside in price_check.cpp: a house's cost beside its Upgrade, a
// confirmation's price above its Yes, the line of a reached tournament goal that says what a
// tap on it pays). Each number takes the currency of the picture left of it on its line or,
// failing that, the one currency picture shown beside the label.
//
// A tap on the field is the build plate's when the level would give it the plate: the plate
// takes the point, and nothing the level serves first (a side panel drawn over it, a product on
// the ground, a quest item, a dropped key) lies there.
//
// The account is counted in gems, keys, stars and, while a level runs, its coins. Lives are not:
// a lost level takes one, and no control takes lives as a price.
//
// Main thread only (it reads the GUI and the game's singletons).
//
//   price_check::Watch watch("1280x800", [] { return price_check::Account(); });
//   watch.Look(root);                       // at every frame at rest
//   watch.Pressing(root, top, x, y);        // as a press lands
//   watch.Releasing(top);                   // as the hand lets go
//   watch.Frame(root, top, awaitingPeers);  // after every frame
//   watch.Settle();                         // the last press judged
#pragma once

#include "engine/gui/basewindow.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace game {
class CUpgradeButton;
}

namespace price_check {

enum class Currency { kGems, kKeys, kStars, kCoins, kMoney };
// "gems", "keys", "stars", "coins", "money".
const char* CurrencyName(Currency currency);

// Amounts by currency; a currency absent is not counted (no level: no coins).
using Amounts = std::map<Currency, long long>;
// "10 keys, 2 stars"; "nothing" when every amount is 0.
std::string Describe(const Amounts& amounts);

// The currency a picture of the shipped content stands for ("resource_key": keys), if any.
std::optional<Currency> CurrencyOfPicture(const std::string& picture);
// Whether a text holds a format's marker: '%' then flags, width and a conversion ("%d", "%5s",
// "%ls"); "50%" and "%%" are none.
bool HasFormatMarker(const std::string& text);

// What a control shows as its price.
struct Shown {
    // The control's widget path ("ask_keys_window_ad/cell_1/buy_button"), or "field: <plate>"
    // for a build plate.
    std::string path;
    // The price's texts as shown, joined ("" when every place is empty).
    std::string text;
    // Each number shown, in the currency of its picture.
    Amounts price;
    // A price's place shows nothing.
    bool blank = false;
    // The numbers shown without their currency's picture, as texts.
    std::vector<std::string> unpictured;
    // The labels it was read from.
    std::vector<const mwk::gui::CBaseWidget*> places;
};

// The price the control shows, or none when it shows no price and has no place for one.
std::optional<Shown> PriceOf(const mwk::gui::CBaseWidget* control);
// The price a build plate on the field shows: its label, and the pictures it draws.
Shown PriceOfPlate(const game::CUpgradeButton& plate, const std::string& name);
// The control a press on `widget` works (the widget itself or the button it lies in).
const mwk::gui::CBaseWidget* ControlOf(const mwk::gui::CBaseWidget* widget);
// The widget that a press at this point of the root window's units reaches in the top window
// (the engine's routing: the point mapped down the chain of windows, then children topmost
// first, each tested against its own box in its own units, disabled ones passed over, hidden
// ones not: a hidden control that takes a press shows no price); null when none takes it.
const mwk::gui::CBaseWidget* PressedAt(const mwk::gui::CBaseWindow* top, float x, float y);

enum class Kind { kFormatMarker, kNoText, kNoPicture, kZero, kCharged, kDead };
const char* KindName(Kind kind);

struct Finding {
    Kind kind = Kind::kCharged;
    std::string widget;
    // What the control shows (its price's texts, read) and what came of it (the account's
    // change; the marker's text).
    std::string shown, found;
    std::string screen;
    // The kind, the widget and the screen: a finding is kept once (with the first values).
    std::string Key() const;
};
// "charged: \"ask_keys_window_ad/cell_1/buy_button\" shows \"5\" (5 gems), a press took 10 gems (1280x800)".
std::string Describe(const Finding& finding);

// The texts and prices of the drawn windows below `root` and of the running level's build
// plates, judged: format markers, places with no text, prices without their picture, zeros.
std::vector<Finding> Look(const mwk::gui::CBaseWindow* root, const std::string& screen);

// The running game's account: gems, keys and stars of the signed-in profile, and the running
// level's coins. Empty before a profile is loaded.
Amounts Account();
// The coins the running level has paid out so far; null with no level running.
std::optional<long long> LevelCoinsPaid();

// What the account and the running level hold beyond their currencies, as text: the
// boosters, the houses' and transports' levels and upgrades, the roulette's slots, the
// stickers, and the running level's houses. Two readings differ when something a price buys
// has arrived; the clocks, the lives a clock brings and what a level uses up are left out.
std::string Goods();

// Whether a fall of `amount` in the account is what the level's field pays by itself: the well's
// water, pumped by itself or filling after a tap on the well.
bool PaidByTheField(Currency currency, long long amount);

// What a press took: for each currency counted both before and after, how much less it holds
// (gains are the goods bought, not a price).
Amounts Taken(const Amounts& before, const Amounts& after);

// Judges one press: `shown` the control's price at the press (none: no price shown), the
// account before and after, whether anything came of it (a window, a request), whether the
// windows moved while the hand pressed. When what it buys arrived (`delivered`), every currency
// it showed is taken in full: a purchase delivered for less, or for nothing, is charged wrong.
std::vector<Finding> JudgePress(const std::string& control, const std::optional<Shown>& shown, const Amounts& before,
                                const Amounts& after, bool effect, bool moving, const std::string& screen,
                                bool delivered = false);

// A price owed across the windows between its press and its goods (see the file's comment).
struct Chain {
    std::string control;  // the control first pressed
    std::string shown;    // its price, as read
    Amounts owed;         // its price in the game's currencies
    Amounts net;          // what the account gained (+) and lost (-) since its press
    Amounts spent;        // the prices of what was bought on the way
    Amounts gained;       // what was bought on the way: the shortages
    std::vector<std::string> steps;  // the presses between, in order
};
// Judges a chain whose goods arrived: what it took against what it owed.
std::vector<Finding> JudgeChain(const Chain& chain, const std::string& screen);

// Watches a played game: looks at the drawn windows (a state once), notes each press and judges
// it once the next press comes or the step ends. Findings are kept once each (by Finding::Key).
class Watch {
public:
    using AccountFn = std::function<Amounts()>;
    Watch(std::string screen, AccountFn account);
    // The account the presses are judged against (a test's own).
    void SetAccount(AccountFn account) { m_Account = std::move(account); }
    // The coins the account has paid out so far, whatever came in (null while not counted):
    // what a press took in coins then, though a sale's coins came in the same frame.
    using PaidFn = std::function<std::optional<long long>()>;
    void SetCoinsPaid(PaidFn paid) { m_Paid = std::move(paid); }
    // What the account holds beyond its currencies (Goods(); a test's own): a press after
    // which it changed delivered what it bought.
    using GoodsFn = std::function<std::string()>;
    void SetGoods(GoodsFn goods) { m_Goods = std::move(goods); }

    // Judges the texts and prices of a state not judged before.
    void Look(const mwk::gui::CBaseWindow* root);
    // A press about to land at a point of the root window's units: the press before it is
    // judged first, then what the control there shows and the account are noted.
    void Pressing(const mwk::gui::CBaseWindow* root, const mwk::gui::CBaseWindow* top, float x, float y);
    // The hand about to let go of the press: whether it still ends on the control.
    void Releasing(const mwk::gui::CBaseWindow* top);
    // After every frame: whether the windows moved, and whether the press under way caused
    // something (the top window changed, a request is on its way).
    void Frame(const mwk::gui::CBaseWindow* root, const mwk::gui::CBaseWindow* top, bool awaiting);
    // Judges the press under way, if any.
    void Settle();

    const std::vector<Finding>& Findings() const { return m_Findings; }
    int PressesJudged() const { return m_Judged; }
    // The chains whose goods arrived and were judged.
    int ChainsJudged() const { return m_ChainsJudged; }
    int PricesPressed() const { return m_Priced; }
    int StatesLooked() const { return m_Looked; }

private:
    // Where a drawn thing stood at the last frame, and the last frames it came up or moved.
    struct Seen {
        float x = 0, y = 0;
        int changed = 0;  // came up or moved
        int moved = 0;    // moved
    };
    using SeenMap = std::unordered_map<const void*, Seen>;
    void Note(const std::vector<Finding>& found);
    static void See(SeenMap& seen, const SeenMap& before, const void* thing, float x, float y, int frame);
    // Whether it came up or moved in the last two frames (unknown: it did).
    bool Recent(const SeenMap& seen, const void* thing) const;
    // Whether the price of `control` could not be read yet (see the file's comment).
    bool Unread(const mwk::gui::CBaseWidget* control, const std::optional<Shown>& shown) const;
    // The build plate a tap at this point of the field reaches, with its name.
    static std::optional<std::pair<const game::CUpgradeButton*, std::string>> PlateAt(float x, float y);

    std::string m_Screen;
    AccountFn m_Account;
    // The press under way.
    bool m_Pending = false;
    std::string m_Control;
    std::optional<Shown> m_Shown;
    Amounts m_Before, m_Last, m_Taken;
    // The running level's coins paid out so far, when the account's coins are a level's.
    PaidFn m_Paid;
    std::optional<long long> m_LastPaid;
    GoodsFn m_Goods;
    std::string m_GoodsBefore;
    // Whether a level ran at the press: goods read in a level and on the map are no pair.
    bool m_LevelAtPress = false;
    const void* m_TopAtPress = nullptr;
    bool m_Effect = false;
    bool m_Moving = false;
    // Where the press landed, what it landed on, and whether it ended there.
    float m_X = 0, m_Y = 0;
    const void* m_On = nullptr;
    // The build plate pressed and the taps it had taken before (-1: no plate).
    int m_PlateTaps = -1;
    bool m_Landed = true;
    // The drawn widgets and build plates (by their place on the screen) at the last frame.
    int m_Frame = 0;
    SeenMap m_Widgets, m_Plates;
    // Where the drawn widgets stood at the last frame, and whether they stood there the frame
    // before too.
    std::uint64_t m_Places = 0;
    int m_Still = 0;
    // What the press under way changed in the account, each frame's change summed (coins by
    // what they paid out where counted; the well's water left out).
    Amounts m_Net;
    // The top window at the last frame.
    const void* m_TopNow = nullptr;
    // The price owed across windows, with the window its control stands in and whether a
    // level ran at its press.
    std::optional<Chain> m_Chain;
    const void* m_ChainWindow = nullptr;
    bool m_ChainLevel = false;
    // The press under way is a step of the chain; a Buy of it brings this currency, this many
    // (the shortage at its press).
    bool m_Step = false;
    std::optional<std::pair<Currency, long long>> m_Brings;
    // Whether the press under way, its goods not arrived and nothing taken, leaves its price owed.
    bool Owes(bool delivered) const;
    // The currency a press in `window` on `control` would buy on the way for the chain, with the
    // shortage, if any: a currency pictured in the window outside the control, owed and short.
    std::optional<std::pair<Currency, long long>> BoughtOnTheWay(const mwk::gui::CBaseWindow* window,
                                                                const mwk::gui::CBaseWidget* control) const;
    int m_ChainsJudged = 0;
    std::set<std::uint64_t> m_Looks;
    std::set<std::string> m_Keys;
    std::vector<Finding> m_Findings;
    int m_Judged = 0, m_Priced = 0, m_Looked = 0;
};

}  // namespace price_check
