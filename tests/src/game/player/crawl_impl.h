// The crawl's state between its parts (crawl.h): the worlds it makes for its seeds and how it
// reaches a state again in them (crawl_worlds.cpp), and the breadth-first pressing and judging of
// states with what it counts (crawl.cpp). Private to the crawl.
#pragma once

#include "crawl.h"
#include "crawl_reading.h"
#include "test_support.h"
#include "window_pairs.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace player_test {

class Crawl::Impl {
    friend class Crawl;  // a part saved and joined

public:
    Impl(std::string screen, int depth, int states, std::vector<CrawlUnreached> unreached)
        : m_Screen(std::move(screen)), m_Depth(depth), m_MaxStates(states), m_Unreached(std::move(unreached)),
          m_Sources(window_pairs::Scan(mwk_test::sourceDir() / "src" / "game")) {}

    ~Impl() { EndWorld(); }

    bool Run(const CrawlSeed& seed);
    std::string Summary() const;
    std::string Details() const {
        return "crawl: " + std::to_string(m_DeepestDepth) + " presses deep at most, " + std::to_string(m_Timed) +
               " presses timed into a window's frames or a countdown's end, " + std::to_string(m_Worlds) +
               " worlds made for the seeds, " + std::to_string(m_NotAgain) + " states not reached again, " + std::to_string(m_NotLanded) +
               " presses that did not land; the checks over " +
               "all worlds: " + std::to_string(m_AccountSteps) + " steps against the server, " +
               std::to_string(m_RestsCompared) + " map rests against a fresh start, " + std::to_string(m_PricesJudged) +
               " presses against their prices, " + std::to_string(m_TextsCompared) +
               " texts against the account and the content, " + std::to_string(m_HintsJudged) +
               " hints against what their press brought";
    }
    std::vector<std::string> Findings() const;
    std::vector<std::string> ListedUnreached() const;

private:
    struct Node {
        std::vector<std::string> path;
        std::string key;
        int depth = 0;
        // Its controls as their layouts know them: a state with one no judged press reached yet
        // is pressed through before those that only repeat controls pressed elsewhere.
        std::vector<std::string> layoutKeys;
        // The account's counters at the seed's state its presses went from.
        std::string seedCounters;
        // A press on its way changed the counters (a purchase: a replay buys again, at a price
        // the server's clock may have moved, from an account that may differ), went through the
        // roulette (whose reels show what a spin drew, which a replay draws anew), or sped up an
        // upgrade under way (which the server's clock may have ended before the replay).
        bool drawsAnew = false;
    };
    // A state not reached again: a finding, but where a replay draws anew (the roulette's reels, a
    // purchase on its way) or its presses started from an account that earlier presses in its
    // world had changed (a reward taken, gems spent): then said and counted.
    void NotReachedAgain(const Node& node, const std::string& what);
    bool Fresh(const Node& node) const {
        for (const std::string& k : node.layoutKeys)
            if (!m_Pressed.count(k)) return true;
        return false;
    }

    bool MakeSeed();
    void EndWorld();
    crawl_rules::Shot Read();
    void Note(const crawl_rules::Shot& shot);
    void Settle(int maxMs = 4000);
    // Presses the control of the top window; false when it is not there or the press did not
    // land (a window came up while the hand moved).
    bool PressControl(const std::string& path, crawl_rules::Press& press);
    bool PressOnce(const std::string& path, crawl_rules::Press& press);
    // The windows over the seed's left, as a person leaves them, down to the seed's windows; or
    // down to the map alone (a level left by its map or menu button). False when it did not get there.
    enum class Back { kToTheSeed, kToTheMap };
    bool GoBack(Back to);
    bool Replay(const std::vector<std::string>& path);
    // The node's state, or one of its window stack where `control` stands (the press before may
    // have turned a page or ticked a box: the state's other controls are pressed from there).
    // ("*": any control). `exact`: set to whether it is the node's state itself.
    bool Reach(const Node& node, const std::string& control = "", bool* exact = nullptr);
    void Find(const std::string& what);
    // The same, known apart from other findings by key (a check's own finding met after two paths
    // is one).
    void Find(const std::string& what, const std::string& key);
    // The overlap and text checks' findings since the last call, said with the presses that led
    // to the state their frames showed.
    void FindChecksSince(const std::string& after);
    // Every check of a press, and of a state at rest (crawl.cpp).
    // A press found wanting is said with the presses that led to its state and the game's last
    // log lines (a press the engine dropped says why there).
    void Judge(const Node& node, const crawl_rules::Press& press);
    void JudgeState(const crawl_rules::Shot& shot);
    void PressThrough(const Node& node, std::deque<Node>& queue);
    void PressAgainAtOnce(const Node& node, const std::string& control);
    void PressAsCountdownEnds(const Node& node);
    std::string Where() const { return " (" + m_Seed->name + ", " + m_Screen + ")"; }
    static std::string PathOf(const Node& node) {
        if (node.path.empty()) return "the seed";
        std::string out;
        for (const std::string& c : node.path) out += (out.empty() ? "" : " > ") + c;
        return "the seed's presses " + out;
    }

    // Reads the facts of the listed classes not reached, once, in a world on the map.
    void CheckFacts();
    const CrawlUnreached* Listed(const std::string& cls) const;

    std::string m_Screen;
    int m_Depth, m_MaxStates;
    std::vector<CrawlUnreached> m_Unreached;
    // Each listed class's fact as read: true it holds, false it no longer does.
    std::map<std::string, bool> m_Facts;
    window_pairs::Sources m_Sources;
    const CrawlSeed* m_Seed = nullptr;
    std::unique_ptr<PlayerWorld> m_World;
    std::unique_ptr<Player> m_Player;
    std::string m_SeedKey;
    // The account's counters the last time the seed's state stood.
    std::string m_SeedCounters;
    std::size_t m_SeedWindows = 0;
    int m_States = 0, m_Presses = 0, m_Worlds = 0, m_NotAgain = 0, m_DeepestDepth = 0, m_Timed = 0;
    // Presses whose hand was stopped by a window coming up (said, not found).
    int m_NotLanded = 0;
    std::set<std::string> m_ClassesSeen, m_LayoutControls, m_HiddenControls, m_DimmedControls, m_Pressed, m_PairsAgain;
    std::vector<std::string> m_Findings;
    std::set<std::string> m_FindingKeys;
    // How many of the world's overlap and text findings are said already.
    std::size_t m_OverlapsSaid = 0, m_TextsSaid = 0;
    crawl_rules::WaysOut m_WaysOut;
    // MWK_CRAWL_TRACE=1: why a state was not reached again.
    bool m_Trace = std::getenv("MWK_CRAWL_TRACE") != nullptr;
    // The seed could not be made again: its states left are not reached.
    bool m_SeedLost = false;
    // The last press tapped a tip's window away (Settle waits for the next tip).
    bool m_TipTapped = false;
    // Whether a press is held, and whether the game's wait for a peer stood at its down or, frame
    // by frame from the world's frame hook, while it was held.
    bool m_PressHeld = false, m_WaitAtTheDown = false, m_WaitWhileHeld = false;
    // What the checks compared over all the crawl's worlds: a check that was on and compared
    // nothing in the whole crawl proved nothing of it.
    bool m_AccountsOn = false, m_RestsOn = false, m_PricesOn = false, m_TextsOn = false;
    int m_AccountSteps = 0, m_RestsCompared = 0, m_PricesJudged = 0, m_TextsCompared = 0, m_HintsJudged = 0;
};

// The window stack part of a state's key.
inline std::string ChainKey(const std::string& key) { return key.substr(0, key.find('|')); }

}  // namespace player_test
