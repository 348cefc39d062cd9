#include "crawl_rules.h"

#include <algorithm>
#include <cctype>

namespace crawl_rules {

std::string Shot::Key() const {
    std::string key;
    for (const Window& w : chain) key += w.cls + ":" + w.layout + (w.says.empty() ? "" : "=" + w.says) + ">";
    key += "|";
    for (const std::string& c : controls) key += c + ";";
    return key;
}

std::string Shot::LayoutKeyOf(const std::string& control) const {
    for (std::size_t i = 0; i < controls.size() && i < layoutKeys.size(); ++i)
        if (controls[i] == control) return layoutKeys[i];
    return {};
}

bool Window::Same(const Window& o) const { return id == o.id && cls == o.cls && layout == o.layout; }

bool Shot::Holds(const Window& window) const {
    return std::any_of(chain.begin(), chain.end(), [&](const Window& w) { return w.Same(window); });
}

namespace {

bool Holds(const std::vector<Window>& chain, const Window& window) {
    return std::any_of(chain.begin(), chain.end(), [&](const Window& w) { return w.Same(window); });
}

std::string Names(const std::vector<const Window*>& windows) {
    std::string out;
    for (const Window* w : windows) out += (out.empty() ? "" : ", ") + ("\"" + w->layout + "\" (" + w->cls + ")");
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What a hint's words promise: the window its press brings (a class, or the start of one: every
// house window), and whether that window names the thing the hint names.
struct Hint {
    const char* words;
    const char* brings;
    bool named;
    bool doable;  // the window shows the thing it names without its alarm (the house cannot be built now)
};
constexpr Hint kHints[] = {
        {"Upgrade ", "CMapHouse", true, true},
        {"Buy the booster ", "CBuyBufServicePetDialogNew", true, false},
        {"Buy the helper ", "CBuyBufServicePetDialogNew", true, false},
        // Taken in the start window of the level played anew.
        {"Take the booster ", "CStartLevelDialog", false, false},
        {"Take the helper ", "CStartLevelDialog", false, false},
        {"Get more from the shop", "CMapMiniBillingWindow", false, false},
};

// The first of a control's words ("a / b / c") that is a hint, with the hint it is.
std::pair<std::string, const Hint*> HintIn(const std::string& says) {
    std::size_t from = 0;
    while (from <= says.size()) {
        std::size_t end = says.find(" / ", from);
        if (end == std::string::npos) end = says.size();
        const std::string line = says.substr(from, end - from);
        from = end + 3;
        for (const Hint& hint : kHints)
            if (line.rfind(hint.words, 0) == 0) return {line, &hint};
    }
    return {std::string(), nullptr};
}

// The hint a control's words give and what its press brought against it; empty when the words
// are no hint or the press did what they say.
std::string JudgeHint(const Press& p, const std::string& on) {
    const auto [line, hint] = HintIn(p.says);
    if (!hint) return {};
    const std::string name = line.substr(std::string(hint->words).size());
    std::vector<const Window*> brought;
    const Window* promised = nullptr;
    for (const Window& w : p.after.chain) {
        if (w.tip || p.before.Holds(w)) continue;
        brought.push_back(&w);
        if (w.cls.rfind(hint->brings, 0) == 0) promised = &w;
    }
    if (!promised)
        return on + ": its hint says \"" + line + "\" and the press brought " +
               (brought.empty() ? std::string("no window") : Names(brought));
    if (hint->named && !name.empty() && Upper(p.after.seen).find(Upper(name)) == std::string::npos)
        return on + ": its hint says \"" + line + "\" and \"" + promised->layout + "\" (" + promised->cls +
               ") does not name " + name;
    // A house window's slot that cannot be acted on shows its alarm under the house's name.
    if (hint->doable) {
        const std::string seen = Upper(p.after.seen), named = "=" + Upper(name) + ";";
        for (std::size_t at = seen.find(named); at != std::string::npos; at = seen.find(named, at + 1)) {
            const std::size_t from = seen.rfind(';', at);
            if (seen.compare(from == std::string::npos ? 0 : from + 1, 12, "ALARM_TITLE@") == 0)
                return on + ": its hint says \"" + line + "\" and \"" + promised->layout + "\" (" + promised->cls +
                       ") shows " + name + " with its alarm: it cannot be done now";
        }
    }
    return {};
}

std::string Describe(const Box& b) {
    const auto n = [](float v) { return std::to_string(static_cast<int>(v)); };
    return n(b.left) + "," + n(b.top) + " to " + n(b.right) + "," + n(b.bottom);
}

}  // namespace

bool IsHint(const std::string& says) { return HintIn(says).second != nullptr; }

bool NamedToLeave(const std::string& path) {
    // The control's own name: the last part of its path.
    std::string name = path;
    if (!name.empty() && name.back() == '"') name.pop_back();
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (!name.empty() && name.front() == '"') name.erase(0, 1);
    name = Lower(name);
    // Split into words at '_' and digits.
    std::vector<std::string> words;
    std::string word;
    for (char c : name + "_") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    for (const std::string& w : words)
        for (const char* leave : {"close", "back", "no", "ok", "cancel", "exit", "skip", "later", "quit", "x", "done", "map"})
            if (w == leave) return true;
    return false;
}

std::vector<std::string> JudgePress(const Press& p) {
    std::vector<std::string> out;
    const std::string on = p.how.empty() ? "a press on " + p.control : p.how;
    std::vector<const Window*> opened, closed;
    // A screen the press opened (the map after the menu's Play) opens what it shows on arrival
    // by itself (its offer, its daily bonus): those are the screen's own, not the press's.
    bool screenOpened = false;
    for (const Window& w : p.after.chain) {
        if (w.tip || p.before.Holds(w)) continue;
        if (!screenOpened) opened.push_back(&w);
        screenOpened |= w.fullscreen;
    }
    for (const Window& w : p.before.chain)
        if (!w.tip && !w.fullscreen && !p.after.Holds(w)) closed.push_back(&w);

    // One press, one control: a window that came up while the button was held (not by the press:
    // its release had not come) and that the release then moved on (it closed, or opened a
    // window over itself) took the release.
    const Window* cameUnder = nullptr;
    for (const Window& w : p.atRelease)
        if (!w.tip && !p.before.Holds(w)) cameUnder = &w;
    if (cameUnder) {
        const bool gone = !p.after.Holds(*cameUnder);
        bool over = false, above = false;
        for (const Window& w : p.after.chain) {
            if (w.Same(*cameUnder)) above = true;
            else if (above && !w.tip && !Holds(p.atRelease, w)) over = true;
        }
        if (gone || over)
            out.push_back(on + ": \"" + cameUnder->layout + "\" (" + cameUnder->cls +
                          ") came up under the held press and took its release (it " +
                          (gone ? std::string("closed") : "opened " + Names(opened)) + ")");
    } else if (opened.size() >= 2) {
        // One press opens one window: two at once are a second control reached by the same press.
        out.push_back(on + " opened " + std::to_string(opened.size()) + " windows at once: " + Names(opened));
    }
    // A window still coming up takes no press: the press was meant for what stood there before.
    if (p.onOpening && p.before.Top() && (!opened.empty() || !p.after.Holds(*p.before.Top()))) {
        const Window& top = *p.before.Top();
        out.push_back(on + ": \"" + top.layout + "\" (" + top.cls + ") took it in its opening frames, before it stood (it " +
                      (opened.empty() ? std::string("closed") : "opened " + Names(opened)) + ")");
    }
    if (std::string hint = JudgeHint(p, on); !hint.empty()) out.push_back(std::move(hint));
    // Nothing closes with nothing done and nothing said.
    if (closed.size() >= 2 && opened.empty() && p.before.seen.size() && !p.leaves)
        out.push_back(on + " closed " + std::to_string(closed.size()) + " windows (" + Names(closed) +
                      ") and opened none to say what came of it");
    // A dead button: nothing a player sees changed. On a scene, dragged first, the press is seen
    // by what it brought: a window, a tip, the counters. A tutorial's tip on screen holds the other
    // controls and shows why: what it asks.
    const bool sameChain = p.before.chain.size() == p.after.chain.size() && opened.empty() && closed.empty();
    const auto tipNames = [](const Shot& s) {
        std::string names;
        for (const Tip& t : s.tips) names += t.name + ";";
        return names;
    };
    if (p.onScene) {
        if (sameChain && tipNames(p.before) == tipNames(p.after) && p.before.counters == p.after.counters)
            out.push_back(on + " changed nothing a player can see (no window, no tip, the same counters)");
    } else if (sameChain && p.before.seen == p.after.seen && !p.before.seen.empty() && p.before.tips.empty()) {
        out.push_back(on + " changed nothing a player can see");
    }
    return out;
}

std::vector<std::string> JudgeState(const Shot& s) {
    std::vector<std::string> out;
    for (const Tip& tip : s.tips) {
        if (!tip.box.Within(s.screen))
            out.push_back("the tip " + tip.name + " runs off the screen (" + Describe(tip.box) + " on a screen of " +
                          Describe(s.screen) + ")");
        else if (tip.tapped && !tip.tapHint)
            out.push_back("the tip " + tip.name + " shows no \"Tap to continue\"");
        else if (!tip.tapBox.Within(s.screen))
            out.push_back("the tip " + tip.name + ": its \"Tap to continue\" runs off the screen");
        if (tip.brightUnderWindow)
            out.push_back("the tip " + tip.name + " stays bright over \"" + tip.over + "\" opened over its window");
    }
    return out;
}

std::string NoWayOut(const Window& window, const std::vector<std::string>& controls) {
    std::string names;
    for (const std::string& c : controls) names += (names.empty() ? "" : ", ") + c;
    return "\"" + window.layout + "\" (" + window.cls + ") offers no control that leaves it (pressed: " +
           (names.empty() ? std::string("none shown") : names) + ")";
}

void WaysOut::Pressed(const Window& window, const std::vector<std::string>& controls, bool left, const std::string& where) {
    if (controls.empty()) return;
    for (Class& c : m_Classes)
        if (c.window.cls == window.cls && c.window.layout == window.layout) {
            c.left |= left;
            for (const std::string& control : controls)
                if (std::find(c.controls.begin(), c.controls.end(), control) == c.controls.end()) c.controls.push_back(control);
            return;
        }
    m_Classes.push_back({window, controls, where, left});
}

std::vector<std::string> WaysOut::Findings() const {
    std::vector<std::string> out;
    for (const Class& c : m_Classes)
        if (!c.left) out.push_back(NoWayOut(c.window, c.controls) + c.where);
    return out;
}

}  // namespace crawl_rules
