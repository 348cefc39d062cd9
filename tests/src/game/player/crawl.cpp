#include "crawl_impl.h"

#include "engine/gui/progressbarwidget.h"

#include "screen_reading.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <sstream>
#include <functional>
#include <regex>

namespace player_test {

namespace {

using mwk::gui::CBaseWidget;
using mwk::gui::CBaseWindow;
using namespace crawl_reading;

constexpr int kFrameMs = 16;

// A finding's text with its hold time left out: the same fault found by two holds is one.
std::string Plain(const std::string& finding) {
    static const std::regex held("held [0-9]+ ms");
    return std::regex_replace(finding, held, "held");
}

}  // namespace


void Crawl::Impl::Find(const std::string& what) {
    // The same fault met from two seeds is one finding, named with the first.
    const std::string plain = Plain(what);
    Find(what, plain.substr(0, plain.rfind(" (")));
}

void Crawl::Impl::Find(const std::string& what, const std::string& key) {
    if (m_FindingKeys.insert(key).second) {
        m_Findings.push_back(what);
        if (m_Player) m_Player->Say("crawl found: " + what);
    }
}

void Crawl::Impl::FindChecksSince(const std::string& after) {
    if (!m_Player) return;
    const std::string at = after.empty() ? std::string() : " in the frames up to " + after;
    const std::vector<overlap_check::Finding>& overlaps = m_Player->OverlapFindings();
    for (; m_OverlapsSaid < overlaps.size(); ++m_OverlapsSaid) {
        const std::string what = "overlap: " + overlap_check::Describe(overlaps[m_OverlapsSaid]);
        Find(what + at + Where(), what);
    }
    if (!m_Player->ChecksTexts()) return;
    const std::vector<text_check::Finding>& texts = m_Player->Texts().Findings();
    for (; m_TextsSaid < texts.size(); ++m_TextsSaid) {
        const std::string what = "text: " + text_check::Describe(texts[m_TextsSaid]);
        Find(what + at + Where(), what);
    }
}

// The checks the crawl itself calls: each check of a press or of a state is one line here (the
// player's own checks, prices, overlaps, the account and the rests, run in its worlds and join at
// EndWorld).
void Crawl::Impl::Judge(const Node& node, const crawl_rules::Press& press) {
    // Pressed is what a judged press reached, as its window's layout knows it: the presses that
    // replay a path to a state count not.
    if (const std::string key = press.before.LayoutKeyOf(press.control); !key.empty()) m_Pressed.insert(key);
    FindChecksSince(PathOf(node) + " and a press on " + press.control);
    const std::vector<std::string> found = crawl_rules::JudgePress(press);
    for (const std::string& f : found) Find(f + " after " + PathOf(node) + Where());
    if (!found.empty()) m_Player->Say("crawl: the game's log as that press was judged:\n" + m_World->LogTail(30));
    if (crawl_rules::IsHint(press.says)) ++m_HintsJudged;
}

void Crawl::Impl::JudgeState(const crawl_rules::Shot& shot) {
    for (const std::string& f : crawl_rules::JudgeState(shot)) Find(f + Where());
}

void Crawl::Impl::NotReachedAgain(const Node& node, const std::string& what) {
    ++m_NotAgain;
    if (ChainKey(node.key).find("CRouletteWindow") != std::string::npos || node.drawsAnew) {
        std::printf("[player] crawl: %s: a purchase, an upgrade's speed-up or the roulette's reels on its way, which a "
                    "replay draws anew\n",
                    what.c_str());
    } else if (!node.seedCounters.empty() && node.seedCounters != m_SeedCounters) {
        std::printf("[player] crawl: %s: its presses went from an account of %s, which earlier presses in that world had "
                    "made, and a new world's seed holds %s\n",
                    what.c_str(), node.seedCounters.c_str(), m_SeedCounters.c_str());
    } else {
        Find(what);
    }
}

void Crawl::Impl::PressThrough(const Node& node, std::deque<Node>& queue) {
    const crawl_rules::Shot first = Read();
    const crawl_rules::Window* top = first.Top();
    const bool leavable = top && !top->fullscreen && !top->tip;
    bool left = false;
    // The presses made in the state since it was last the node's own: a state a press brings
    // from there is reached again by them too.
    std::vector<std::string> since;
    for (const std::string& control : first.controls) {
        bool exact = false;
        if (!Reach(node, control, &exact)) {
            NotReachedAgain(node, "the state after " + PathOf(node) + " was not reached again to press " + control + Where());
            continue;
        }
        if (exact) since.clear();
        crawl_rules::Press press;
        bool pressed = false;
        // Whether the press took its window away: it is on its way out or out of the stack as the
        // press ends (held that long, so that the next window made does not take its address).
        bool tookItsWindow = false;
        m_Player->Step("crawl press: " + control, [&] {
            CBaseWindow* window = m_Player->TopWindow();
            mwk::misc::CRefHandle<CBaseWidget> hold(window);
            pressed = PressControl(control, press);
            if (window) {
                bool inStack = false;
                for (CBaseWindow* w = m_Player->RootWindow(); w; w = w->GetChild()) inStack |= w == window;
                tookItsWindow = (window->GetFlags() & mwk::gui::WF_REMOVE) || !inStack;
            }
            hold = mwk::misc::CRefHandle<CBaseWidget>();
            if (pressed) {
                Settle();
                press.after = Read();
            }
            return true;
        });
        if (!pressed) {
            // Said and counted, not failed: the shop's buy buttons of the rich seeds are met so
            // now and then while a window comes up under the moving hand, and what comes is not
            // yet known.
            ++m_NotLanded;
            m_Player->Say("crawl: a press on " + control + " after " + PathOf(node) +
                          " did not land (a window came up as the hand moved, or it was gone)" + Where());
            continue;
        }
        if (m_Trace) m_Player->Say("crawl trace: " + press.how + ": " + ChainKey(press.before.Key()) + " -> " +
                                   ChainKey(press.after.Key()));
        Judge(node, press);
        // Left by a control of its own that says so (close, back, no, OK): another control that
        // takes the window away (a purchase, "Ask friends") is no way out a player reads.
        if (top && (tookItsWindow || !press.after.Holds(*top)) && crawl_rules::NamedToLeave(control)) left = true;
        const std::string key = press.after.Key();
        const bool changedChain = press.after.chain.size() != press.before.chain.size() ||
                                  (press.after.Top() && press.before.Top() && press.after.Top()->id != press.before.Top()->id);
        if (node.depth + 1 <= (m_Seed->most >= 0 ? m_Seed->most : m_Depth + m_Seed->deeper)) {
            Node next{node.path, key, node.depth + 1, press.after.layoutKeys, m_SeedCounters,
                      node.drawsAnew || press.after.counters != press.before.counters ||
                              control.find("roulette_window/") != std::string::npos ||
                              control.find("speed_up") != std::string::npos};
            next.path.insert(next.path.end(), since.begin(), since.end());
            next.path.push_back(control);
            queue.push_back(std::move(next));
        }
        since.push_back(control);
        // The same control pressed twice at once: the second press lands in the frames of the window
        // the first opened or closed. Then the node's own state is reached again for the next.
        if (changedChain && m_PairsAgain.insert(m_Seed->name + (top ? top->layout : "") + control).second) {
            PressAgainAtOnce(node, control);
            if (Reach(node)) since.clear();
        }
    }
    if (leavable) m_WaysOut.Pressed(*top, first.controls, left, Where());
    PressAsCountdownEnds(node);
}

void Crawl::Impl::PressAgainAtOnce(const Node& node, const std::string& control) {
    if (!Reach(node, control)) return;
    crawl_rules::Press press;
    if (!PressControl(control, press)) return;
    // The hand presses again where it is as soon as it can, while the window opens or closes.
    crawl_rules::Press again;
    again.control = control + " (pressed again at once)";
    again.before = Read();
    const mwk::gui::CPoint2i here = m_Player->PointerAt();
    bool pressed = false;
    m_Player->SetBeforeRelease([&] { again.atRelease = ChainShot(*m_Player); });
    m_Player->SetPressAtOnce(true);
    for (int tries = 0; tries < 4 && !pressed; ++tries) pressed = m_Player->Press(here);
    m_Player->SetPressAtOnce(false);
    m_Player->SetBeforeRelease({});
    if (!pressed) return;
    ++m_Presses;
    ++m_Timed;
    again.how = m_Player->LastPressOn(control + " pressed again at once");
    Settle();
    again.after = Read();
    if (m_Trace)
        m_Player->Say("crawl trace: " + again.how + ": " + ChainKey(again.before.Key()) + " -> " + ChainKey(again.after.Key()));
    // The second press is a press of its own: the rules that need its state at rest judge it.
    again.before.seen.clear();
    // It went down on a window that came up as the first press closed its own: a press meant for
    // the closing window.
    const crawl_rules::Window* closing = press.before.Top();
    again.onOpening = closing && !again.before.Holds(*closing) && again.before.Top() && !again.before.Top()->tip &&
                      !press.before.Holds(*again.before.Top());
    Judge(node, again);
}

void Crawl::Impl::PressAsCountdownEnds(const Node& node) {
    // A countdown: a shown progress bar of the top window that moves by itself.
    const auto bar = [&]() -> mwk::gui::CProgressBarWidget* {
        CBaseWindow* top = m_Player->TopWindow();
        std::vector<CBaseWidget*> all;
        std::function<void(CBaseWidget*)> walk = [&](CBaseWidget* w) {
            if (!w || !screen_reading::Drawn(w)) return;
            if (dynamic_cast<mwk::gui::CProgressBarWidget*>(w)) all.push_back(w);
            for (const auto& c : w->GetChildren()) walk(c.Get());
        };
        walk(top);
        for (CBaseWidget* w : all) {
            auto* b = static_cast<mwk::gui::CProgressBarWidget*>(w);
            const float before = b->GetProgress();
            m_Player->Frames(2, kFrameMs);
            if (std::fabs(b->GetProgress() - before) > 1e-4f) return b;
        }
        return nullptr;
    };
    if (!Reach(node, "*") || !bar()) return;
    const std::vector<std::string> controls = Read().controls;
    for (const std::string& control : controls) {
        // The hand sets off so that the button goes down in the countdown's last tenth of a second.
        bool landed = false;
        for (int leadMs : {120, 200, 320}) {
            if (!Reach(node, control)) return;
            mwk::gui::CProgressBarWidget* b = bar();
            if (!b) return;
            const mwk::misc::CRefHandle<CBaseWidget> keep(b);
            float last = b->GetProgress();
            bool ready = false;
            for (int frame = 0; frame < 2000 && !ready && screen_reading::Drawn(b) && b->GetParent(); ++frame) {
                m_Player->Frames(1, kFrameMs);
                const float now = b->GetProgress(), step = std::fabs(now - last);
                const float left = now < last ? now : 1.0f - now;
                ready = step > 1e-5f && left / step * kFrameMs <= static_cast<float>(leadMs);
                last = now;
            }
            if (!ready) return;
            crawl_rules::Press press;
            if (!PressControl(control, press)) continue;
            landed = true;
            ++m_Timed;
            press.how += " as the countdown ran out";
            Settle();
            press.after = Read();
            if (m_Trace)
                m_Player->Say("crawl trace: " + press.how + ": " + ChainKey(press.before.Key()) + " / at its release " +
                              std::to_string(press.atRelease.size()) + " windows, top " +
                              (press.atRelease.empty() ? std::string() : press.atRelease.back().layout) + " -> " +
                              ChainKey(press.after.Key()));
            Judge(node, press);
            break;
        }
        if (!landed)
            Find("a press on " + control + " as the countdown of the state after " + PathOf(node) +
                 " ran out gave up: none of its three tries landed" + Where());
    }
}

bool Crawl::Impl::Run(const CrawlSeed& seed) {
    m_Seed = &seed;
    m_SeedLost = false;
    if (!MakeSeed()) {
        EndWorld();
        return false;
    }
    std::set<std::string> done;
    std::deque<Node> queue;
    queue.push_back({{}, m_SeedKey, 0, {}, m_SeedCounters, false});
    int states = 0;
    while (!queue.empty()) {
        // Breadth first, a state with a control not yet pressed before the others: the states a
        // seed can afford go to what no press has reached yet.
        if (states >= m_MaxStates) break;
        auto next = std::find_if(queue.begin(), queue.end(), [&](const Node& n) { return !done.count(n.key) && Fresh(n); });
        if (next == queue.end()) next = queue.begin();
        Node node = std::move(*next);
        queue.erase(next);
        if (!done.insert(node.key).second) continue;
        if (!Reach(node, "*")) {
            NotReachedAgain(node, "the state after " + PathOf(node) + " was not reached again" + Where());
            continue;
        }
        if (m_Trace) m_Player->Say("crawl trace: state " + node.key);
        ++states;
        ++m_States;
        m_DeepestDepth = std::max(m_DeepestDepth, node.depth);
        PressThrough(node, queue);
    }
    int left = 0;
    for (const Node& n : queue) left += done.count(n.key) ? 0 : 1;
    if (m_Player)
        m_Player->Say("crawl: seed " + seed.name + ": " + std::to_string(states) + " states pressed through, " +
                      std::to_string(left) + " reached and left for a deeper run (PLAYER_CRAWL_DEPTH)");
    EndWorld();
    return true;
}

std::string Crawl::Impl::Summary() const {
    std::set<std::string> classes;
    int reached = 0;
    for (const window_pairs::Pair& p : m_Sources.pairs) {
        classes.insert(p.opener);
        classes.insert(p.opened.begin(), p.opened.end());
    }
    for (const std::string& c : classes)
        for (const std::string& seen : m_ClassesSeen)
            if (m_Sources.IsA(seen, c)) {
                ++reached;
                break;
            }
    int pressed = 0, hidden = 0;
    for (const std::string& c : m_LayoutControls) pressed += m_Pressed.count(c) ? 1 : 0;
    int dimmed = 0;
    for (const std::string& c : m_DimmedControls) dimmed += m_LayoutControls.count(c) ? 0 : 1;
    for (const std::string& c : m_HiddenControls) hidden += m_LayoutControls.count(c) || m_DimmedControls.count(c) ? 0 : 1;
    return "crawl: " + std::to_string(m_States) + " states, " + std::to_string(m_Presses) + " presses, " +
           std::to_string(reached) + " of " + std::to_string(classes.size()) + " window classes reached, " +
           std::to_string(pressed) + " of " + std::to_string(m_LayoutControls.size()) + " controls pressed (" +
           std::to_string(hidden) + " more never shown, " + std::to_string(dimmed) + " shown only dimmed); " +
           std::to_string(Findings().size()) + " found";
}

std::vector<std::string> Crawl::Impl::Findings() const {
    std::vector<std::string> out = m_Findings;
    for (const std::string& f : m_WaysOut.Findings()) out.push_back(f);
    std::set<std::string> classes;
    for (const window_pairs::Pair& p : m_Sources.pairs) {
        classes.insert(p.opener);
        classes.insert(p.opened.begin(), p.opened.end());
    }
    for (const std::string& c : classes) {
        bool reached = false;
        for (const std::string& seen : m_ClassesSeen) reached |= m_Sources.IsA(seen, c);
        const CrawlUnreached* listed = Listed(c);
        if (!reached && !listed) out.push_back("window class " + c + " was not reached (" + m_Screen + ")");
        // A reason is a fact the crawl read, not a word: one it could not read, or that no
        // longer holds, is no reason.
        if (!reached && listed && listed->holds && !m_Facts.count(c))
            out.push_back("window class " + c + " was not reached, and the fact of its reason was never read (" +
                          listed->why + ") (" + m_Screen + ")");
        if (!reached && listed && m_Facts.count(c) && !m_Facts.at(c))
            out.push_back("window class " + c + " was not reached, and its reason no longer holds (" + listed->why + ") (" +
                          m_Screen + ")");
        if (reached && listed)
            out.push_back("window class " + c + " was reached, but is listed as out of reach (" + listed->why + ") (" +
                          m_Screen + ")");
    }
    const auto nothing = [&](bool on, int compared, const std::string& what) {
        if (on && compared == 0) out.push_back("the " + what + " compared nothing in the whole crawl (" + m_Screen + ")");
    };
    nothing(m_AccountsOn, m_AccountSteps, "account check");
    nothing(m_RestsOn, m_RestsCompared, "rest check");
    nothing(m_PricesOn, m_PricesJudged, "price check");
    nothing(m_TextsOn, m_TextsCompared, "text check");
    return out;
}

std::vector<std::string> Crawl::Impl::ListedUnreached() const {
    std::vector<std::string> out;
    for (const CrawlUnreached& u : m_Unreached) {
        bool reached = false;
        for (const std::string& seen : m_ClassesSeen) reached |= m_Sources.IsA(seen, u.cls);
        const auto fact = m_Facts.find(u.cls);
        if (!reached)
            out.push_back(u.cls + ": " + u.why +
                          (!u.holds ? std::string(" (the peers')")
                                    : fact == m_Facts.end() ? " (its fact not read)"
                                                            : fact->second ? " (its fact read: it holds)" : " (its fact does not hold)"));
    }
    return out;
}

Crawl::Crawl(std::string screen, int depth, int states, std::vector<CrawlUnreached> unreached)
    : m_Impl(std::make_unique<Impl>(std::move(screen), depth, states, std::move(unreached))) {}
Crawl::~Crawl() = default;
bool Crawl::Run(const CrawlSeed& seed) { return m_Impl->Run(seed); }
std::string Crawl::Summary() const { return m_Impl->Summary(); }
std::string Crawl::Details() const { return m_Impl->Details(); }
std::vector<std::string> Crawl::Findings() const { return m_Impl->Findings(); }
std::vector<std::string> Crawl::ListedUnreached() const { return m_Impl->ListedUnreached(); }
std::vector<std::string> Crawl::ControlsNotPressed() const {
    std::vector<std::string> out;
    for (const std::string& c : m_Impl->m_LayoutControls)
        if (!m_Impl->m_Pressed.count(c)) out.push_back(c);
    return out;
}


// A part's file: a line a record, its fields apart by tabs ("count\tstates\t12", "class\tCMapWindow",
// "wayout\tCLS\tLAYOUT\t1\tWHERE\tCONTROL\tCONTROL...").
namespace {

std::string Field(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n') c = ' ';
    return s;
}

}  // namespace

bool Crawl::SavePart(const std::string& path) const {
    const Impl& i = *m_Impl;
    std::ofstream out(path, std::ios::trunc);
    const auto count = [&](const char* name, long long v) { out << "count\t" << name << "\t" << v << "\n"; };
    count("states", i.m_States);
    count("presses", i.m_Presses);
    count("worlds", i.m_Worlds);
    count("notagain", i.m_NotAgain);
    count("notlanded", i.m_NotLanded);
    count("deepest", i.m_DeepestDepth);
    count("timed", i.m_Timed);
    count("accountsteps", i.m_AccountSteps);
    count("restscompared", i.m_RestsCompared);
    count("pricesjudged", i.m_PricesJudged);
    count("textscompared", i.m_TextsCompared);
    count("hintsjudged", i.m_HintsJudged);
    count("accountson", i.m_AccountsOn);
    count("restson", i.m_RestsOn);
    count("priceson", i.m_PricesOn);
    count("textson", i.m_TextsOn);
    const auto set = [&](const char* kind, const std::set<std::string>& all) {
        for (const std::string& s : all) out << kind << "\t" << Field(s) << "\n";
    };
    set("class", i.m_ClassesSeen);
    set("control", i.m_LayoutControls);
    set("hidden", i.m_HiddenControls);
    set("dimmed", i.m_DimmedControls);
    set("pressed", i.m_Pressed);
    for (const auto& [cls, holds] : i.m_Facts) out << "fact\t" << cls << "\t" << (holds ? 1 : 0) << "\n";
    for (const std::string& f : i.m_Findings) out << "finding\t" << Field(f) << "\n";
    for (const crawl_rules::WaysOut::Class& c : i.m_WaysOut.Classes()) {
        out << "wayout\t" << c.window.cls << "\t" << Field(c.window.layout) << "\t" << (c.left ? 1 : 0) << "\t" << Field(c.where);
        for (const std::string& control : c.controls) out << "\t" << Field(control);
        out << "\n";
    }
    out << "end\n";
    return static_cast<bool>(out.flush());
}

bool Crawl::LoadPart(const std::string& path) {
    Impl& i = *m_Impl;
    std::ifstream in(path);
    bool whole = false;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
        if (f.empty()) continue;
        const std::string& kind = f[0];
        if (kind == "end") whole = true;
        if (kind == "count" && f.size() == 3) {
            const int v = std::atoi(f[2].c_str());
            const std::map<std::string, int*> counts = {
                    {"states", &i.m_States},        {"presses", &i.m_Presses},          {"worlds", &i.m_Worlds},
                    {"notagain", &i.m_NotAgain}, {"notlanded", &i.m_NotLanded},    {"timed", &i.m_Timed},              {"accountsteps", &i.m_AccountSteps},
                    {"restscompared", &i.m_RestsCompared}, {"pricesjudged", &i.m_PricesJudged},
                    {"textscompared", &i.m_TextsCompared}, {"hintsjudged", &i.m_HintsJudged}};
            if (const auto it = counts.find(f[1]); it != counts.end()) *it->second += v;
            if (f[1] == "deepest") i.m_DeepestDepth = std::max(i.m_DeepestDepth, v);
            if (f[1] == "accountson") i.m_AccountsOn |= v != 0;
            if (f[1] == "restson") i.m_RestsOn |= v != 0;
            if (f[1] == "priceson") i.m_PricesOn |= v != 0;
            if (f[1] == "textson") i.m_TextsOn |= v != 0;
        } else if (f.size() == 2 && kind == "class") {
            i.m_ClassesSeen.insert(f[1]);
        } else if (f.size() == 2 && kind == "control") {
            i.m_LayoutControls.insert(f[1]);
        } else if (f.size() == 2 && kind == "hidden") {
            i.m_HiddenControls.insert(f[1]);
        } else if (f.size() == 2 && kind == "dimmed") {
            i.m_DimmedControls.insert(f[1]);
        } else if (f.size() == 2 && kind == "pressed") {
            i.m_Pressed.insert(f[1]);
        } else if (f.size() == 3 && kind == "fact") {
            // A fact that failed in one part does not hold.
            const bool holds = f[2] == "1";
            const auto it = i.m_Facts.find(f[1]);
            i.m_Facts[f[1]] = it == i.m_Facts.end() ? holds : it->second && holds;
        } else if (f.size() == 2 && kind == "finding") {
            i.Find(f[1]);
        } else if (f.size() >= 5 && kind == "wayout") {
            crawl_rules::Window window;
            window.cls = f[1];
            window.layout = f[2];
            i.m_WaysOut.Pressed(window, std::vector<std::string>(f.begin() + 5, f.end()), f[3] == "1", f[4]);
        }
    }
    return whole;
}

}  // namespace player_test
