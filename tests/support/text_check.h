// The text check: what a window says, weighed against where it comes from. Reads every drawn label
// of the drawn windows (the root window and the child windows over it) and the words of the shipped
// pictures they show, and judges:
//
//   duration   a time that does not read as one: its units out of order, a unit skipped between
//              two ("1h 59s"), a lower unit past its range ("75m"), or a clock whose minutes or
//              seconds pass 59;
//   timer      a house's upgrade time against its end on the server's clock (the account's start
//              of the upgrade and the level's build time), or the next life's time against the
//              last life's time and the life time of the dictionaries: off by more than the
//              smallest unit it shows;
//   counter    a top bar's count (gems, lives, stars, keys) other than the account's;
//   plural     a count and its word that disagree ("1 LIVES", "5 KEY");
//   two names  a thing of the content (an animal, a product, a house, a booster) shown under two
//              names over the run: the words drawn in its pictures and the labels that stand with
//              its picture alone in their box;
//   booster    "A booster is ready!" naming a booster that no open level's start window offers;
//   unlabelled a bare number ("9", "x3", "2/5") with no word and no picture of a thing, a
//              currency or an icon beside it (on its row, just above or below, or a heading over
//              its column) to say what it counts.
//
// A thing is known by its picture's name ("pet_icon_chicken", "sale_animal_chicken": the chicken;
// "buff_icon_02": booster 2; a sticker's only when the animal has pictures of its own); a label
// names it when it shares its box with that thing's pictures only and its text, less the word
// "booster", is a word that one of the thing's pictures carries.
//
// Main thread only (it reads the GUI and the game's singletons).
//
//   text_check::Watch texts("1366x768", pictureList);
//   texts.Look(root);      // at frames at rest
//   texts.Compared();      // texts weighed so far; 0 at the end: nothing was checked
#pragma once

#include "engine/gui/basewindow.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace text_check {

enum class Kind { kDuration, kTimer, kCounter, kPlural, kTwoNames, kBooster, kUnlabelled };
// "duration", "timer", "counter", "plural", "two names", "booster", "unlabelled".
const char* KindName(Kind kind);

struct Finding {
    Kind kind = Kind::kDuration;
    std::string widget;  // the label's path, or the thing's pictures
    std::string shown;   // what the player reads
    std::string found;   // what it should have read, or why it is false
    std::string screen;
};
std::string Describe(const Finding& finding);

// A duration as the game writes it: "<n><unit>" parts of the units d, h, m and s ("2m 5s",
// "1d 3h", "45s"), or a clock "mm:ss" / "hh:mm:ss". Seconds, with the smallest unit shown in
// seconds; none when the text is no duration. `fault` tells why a text that reads as a duration
// is not a true one (empty when it is).
struct Duration {
    long long seconds = 0;
    long long unit = 1;
    std::string fault;
};
std::optional<Duration> ReadDuration(const std::string& text);

// The count-and-word pairs of a text that disagree ("1 LIVES"), as written.
std::vector<std::string> PluralFaults(const std::string& text);

// The thing a picture shows ("animal_chicken_left": "chicken"; "buff_icon_02": "booster 2"), or
// empty for a picture of no thing.
std::string ThingOfPicture(const std::string& picture);

class Watch {
public:
    // `pictureList`: the pictures' list (the shipped one, or a test's), whose "text:" marks give a
    // picture's words.
    Watch(std::string screen, const std::string& pictureList);

    // Reads the drawn windows from `root` up and judges what they say.
    void Look(const mwk::gui::CBaseWindow* root);

    // Texts weighed against the account or the content so far: each shown text of each widget
    // once (a time that ticks is a new text each second).
    int Compared() const { return static_cast<int>(m_Compared.size()); }
    const std::vector<Finding>& Findings() const { return m_Findings; }

private:
    void LookAt(const mwk::gui::CBaseWindow* window);
    void Timer(const mwk::gui::CBaseWidget* label, const std::string& text);
    void Counter(const mwk::gui::CBaseWidget* label, const std::string& text);
    void Names(const mwk::gui::CBaseWidget* box);
    void Booster(const mwk::gui::CBaseWindow* window);
    void Unlabelled(const mwk::gui::CBaseWindow* window, const mwk::gui::CBaseWidget* label, const std::string& text);
    void NameOfThing(const std::string& thing, const std::string& name, const std::string& where);
    void Find(Finding finding);
    void Counted(const std::string& what);
    // The thing a shipped picture shows (ThingOfPicture, a sticker only of a known animal).
    std::string Thing(const std::string& picture) const;

    std::string m_Screen;
    // Every word a picture carries, by picture name ("animal_chicken": "HEN").
    std::map<std::string, std::string> m_Words;
    // The things with pictures of their own (not only a sticker).
    std::set<std::string> m_Things;
    // The things whose pictures carry each word (as compared: Normal).
    std::map<std::string, std::set<std::string>> m_ThingWords;
    // The names each thing was shown under, with where the first was seen.
    std::map<std::string, std::map<std::string, std::string>> m_Names;
    std::set<std::string> m_Reported;
    // Looks in a row a timer or a counter read off, by label.
    std::map<std::string, int> m_Strikes;
    // The boxes whose labels this look has read.
    std::set<const mwk::gui::CBaseWidget*> m_BoxesRead;
    std::vector<Finding> m_Findings;
    std::unordered_set<std::size_t> m_Compared;
};

}  // namespace text_check
