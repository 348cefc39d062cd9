// The scripted player: it plays the world's application as a person with a mouse and a
// keyboard does. Its hands are window messages at client pixels handed to the GUI root
// (presses, drags, the wheel, keys); its eyes read what is on the screen (windows, widgets,
// texts, scene objects through the scene view transform) to decide where to press. It never
// calls a game operation that a press could not cause.
//
// Its hands move at a person's pace: the pointer comes onto a target over a few frames, a
// press is held 100-250 ms of game time (varied from a seed, MWK_PLAYER_SEED, printed) and
// released; drags and the wheel move a step per 16 ms frame.
//
// The road is a list of steps. Each passed step prints one line; a step that cannot go on
// fails with the step's name, the last frame saved as a PNG picture and the log's tail. A
// press meant to cause something that did not (PressWidgetFor, PressGuiFor) fails the step
// with the widget and the time held; where a person would press again, the retry is counted
// and printed (PressedAgain).
//
//   player_test::Player player(world);
//   player.Step("main menu", [&] { return player.WaitFor([&] { return player.Root<CMainMenuWindow>(); }, 20000); });
#pragma once

#include "account_watch.h"
#include "overlap_check.h"
#include "price_check.h"
#include "player_world.h"
#include "rest_watch.h"
#include "text_check.h"

#include "engine/gui/basewindow.h"
#include "engine/gui/widget.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace player_test {

class Player {
public:
    // Prints the screen size the world plays at and the seed of the hands.
    explicit Player(PlayerWorld& world);
    // Prints how many presses were made and how many were made again, and what the overlap
    // check found: the test fails on any finding.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // ---- hands: client pixels of the window
    // The pointer moved onto the point, the button held 100-250 ms and released. A window that
    // comes up while the hand moves stops it, as it stops a person: false then (no press).
    bool Press(mwk::gui::CPoint2i client);
    // Pressed at `from`, moved to `to` a step per frame at a hand's speed (at least `moves`
    // steps), released there.
    void Drag(mwk::gui::CPoint2i from, mwk::gui::CPoint2i to, int moves = 8);
    // The pointer moved onto the point, then one notch per frame.
    void Wheel(mwk::gui::CPoint2i client, int lines);
    void Key(unsigned virtualKey);
    // A press on the widget's centre; false for null, a hidden or a disabled widget.
    bool PressWidget(mwk::gui::CBaseWidget* widget);
    // A press on a point in GUI coordinates (a widget's or the scene view's point).
    bool PressGui(mwk::misc::CPoint2f gui);
    // A press on a moving target: the hand follows it, `where` giving its GUI point each frame
    // (false once it is gone), and presses where it is when the hand arrives. False when it
    // went first (nothing was pressed).
    bool PressFollowing(const std::function<bool(mwk::misc::CPoint2f&)>& where);
    // A press meant to cause something: the widget pressed, then `gameMs` of game time for
    // `caused`. When it does not come, the press failed: the step fails with the widget's name,
    // what was meant and the time held, and every wait of the step ends. False then, and for
    // an unusable widget (nothing was pressed).
    bool PressWidgetFor(mwk::gui::CBaseWidget* widget, const std::string& meant, const std::function<bool()>& caused,
                        int gameMs = 5000);
    // The same at a GUI point; `target` names what lies there.
    bool PressGuiFor(mwk::misc::CPoint2f gui, const std::string& target, const std::string& meant,
                     const std::function<bool()>& caused, int gameMs = 5000);
    // The step fails with this press failure (the last press's hold is named).
    void FailPress(const std::string& what);
    // Nothing came of the last press where a person presses again (a marker under a map
    // still moving): counted and printed.
    void PressedAgain(const std::string& what);
    int PressesMadeAgain() const { return m_Again; }
    // How a report names the last press: "a press held 173 ms on <target>" (`kind` "tap" for
    // a field tap).
    std::string LastPressOn(const std::string& target, const char* kind = "press") const;
    mwk::gui::CPoint2i PointerAt() const { return m_Pointer; }
    // Runs as a press's button comes up, before its release is sent (the crawl reads the
    // windows then: one that came up under the held press); null: nothing.
    void SetBeforeRelease(std::function<void()> look) { m_BeforeRelease = std::move(look); }
    // Runs as a press's button goes down, before its down is sent; null: nothing.
    void SetBeforeDown(std::function<void()> look) { m_BeforeDown = std::move(look); }
    // Presses go down as soon as the hand is there, in a window's opening frames too (a quick
    // second press); by default the hand waits until the window stands.
    void SetPressAtOnce(bool atOnce) { m_AtOnce = atOnce; }
    // This player's world is one of many a run makes (the crawl): its checks that compared nothing
    // are judged over the whole run, not at this player's end.
    void SetOneWorldOfMany() {
        m_OneOfMany = true;
        m_Accounts.SetOneWorldOfMany();
        m_Rests.SetOneWorldOfMany();
    }
    // A widget's name with its parents', as a reader finds it in the layouts.
    static std::string NameOf(const mwk::gui::CBaseWidget* widget);

    // ---- eyes
    mwk::gui::CBaseWindow* RootWindow() const;
    // The window on top (the one presses reach first).
    mwk::gui::CBaseWindow* TopWindow() const;
    template <class T>
    T* Root() const {
        return dynamic_cast<T*>(RootWindow());
    }
    template <class T>
    T* Top() const {
        return dynamic_cast<T*>(TopWindow());
    }
    // The child widget of that name (at any depth) when it is shown and enabled (it and every
    // parent) and not a dimmed button; else null.
    static mwk::gui::CBaseWidget* Usable(mwk::gui::CBaseWidget* window, const char* name);
    static bool IsShown(const mwk::gui::CBaseWidget* widget);
    // A button drawn in its disabled state (a person does not press it).
    static bool IsDimmed(const mwk::gui::CBaseWidget* widget);
    // Every shown label's text below the widget, as a reader sees it.
    static std::string ShownText(const mwk::gui::CBaseWidget* widget);
    // The text of a label child ("" when there is none).
    static std::string Text(mwk::gui::CBaseWindow* window, const char* name);
    // The GUI point of a client pixel and back.
    mwk::misc::CPoint2f ClientToGui(mwk::gui::CPoint2i client) const;
    mwk::gui::CPoint2i GuiToClient(mwk::misc::CPoint2f gui) const;

    // ---- time
    // Frames of `ms` each; every 30th is drawn (about twice a second of game time), as the map
    // opens its scene when it is first drawn.
    void Frames(int count, int ms = 16);
    // Frames until `done`; false once `gameMs` of game time passed first. `act` runs before
    // every frame (the player does things while it waits). Frames that start with a request
    // of the game on its way to a peer do not count: the peers answer at the machine's pace,
    // and a frame of the menu costs so little that 30 s of game time pass in a tenth of a
    // second, so a peer held up a moment by a busy machine would fail the wait. The wait
    // fails then once its game time and as much wall time have passed (a game that never
    // stops asking).
    bool WaitFor(const std::function<bool()>& done, int gameMs, const std::function<void()>& act = {});
    // The game time of each frame WaitFor runs (16 ms unless set): longer frames play a long
    // level in fewer frames.
    void SetWaitFrameMs(int ms) { m_WaitFrameMs = ms; }

    // ---- the road
    // Runs the step unless an earlier one failed; prints "step passed: <name>" (and what it
    // left unchecked) or fails the test with the name, why (SetWhy), the picture and the log
    // tail. False when it failed.
    bool Step(const std::string& name, const std::function<bool()>& body);
    // What the current step is waiting for, for the failure message.
    void SetWhy(const std::string& why) { m_Why = why; }
    const std::string& Why() const { return m_Why; }
    // Part of what the current step's name says was not checked: its passed line says what
    // was left and to where ("step passed: <name> (<what>)"), so that no line claims a check
    // that was not made.
    void LeftUnchecked(const std::string& what) { m_Unchecked = what; }
    // A line to the test's output (a won level).
    void Say(const std::string& line);
    // With MWK_PLAYER_PICTURES=1, the frame as a player sees it, kept beside the failure pictures
    // as <screen>_<what>.png.
    void KeepPicture(const std::string& what);
    bool Failed() const { return m_Failed; }
    PlayerWorld& World() { return m_World; }
    // The account check, run at the end of every passed step (account_watch.h); a restart step
    // calls its BeforeRestart and AfterRestart.
    AccountWatch& Accounts() { return m_Accounts; }
    // The map at rest against a fresh start, at the end of every passed step of a watched road
    // (rest_watch.h).
    RestWatch& Rests() { return m_Rests; }
    // The price check (price_check.h): every state's texts and prices, and every press against
    // the price its control showed; MWK_PLAYER_PRICES=report or fail (off or unset: not run).
    price_check::Watch& Prices() { return m_Prices; }
    // The overlap check's findings so far (MWK_PLAYER_OVERLAPS=report or fail).
    const std::vector<overlap_check::Finding>& OverlapFindings() const { return m_Overlaps.Findings(); }
    const overlap_check::Watch& Overlaps() const { return m_Overlaps; }
    bool ChecksPrices() const { return m_CheckPrices; }
    // The text check (text_check.h): what the windows say against the account and the content;
    // MWK_PLAYER_TEXTS=report or fail (off or unset: not run).
    text_check::Watch& Texts() { return m_Texts; }
    bool ChecksTexts() const { return m_CheckTexts; }

private:
    void Send(unsigned message, std::uintptr_t wParam, mwk::gui::CPoint2i client);
    // Prints what the price check did and found; fails the test under fail.
    void ReportPrices();
    // The same for the text check.
    void ReportTexts();
    // The pointer moved from where it is onto the point over a few frames; false when another
    // window came on top meanwhile.
    bool MoveTo(mwk::gui::CPoint2i client);
    // Down, held, up where the pointer is.
    void PressHere();
    // Frames until the window where presses go has stood its opening time, as a person reads a
    // window before pressing it (not while pressing at once).
    void WaitUntilStanding();
    // A hold of 100-250 ms from the seeded generator.
    int HoldMs();
    // Frames of 16 ms (the last shorter) for `ms` of game time.
    void Hold(int ms);

    PlayerWorld& m_World;
    std::mt19937 m_Hand;
    unsigned m_Seed = 1;
    // The screen played at ("1366x768"), which names the pictures.
    std::string m_Screen;
    mwk::gui::CPoint2i m_Pointer{0, 0};
    int m_HeldMs = 0;
    int m_Presses = 0;
    long long m_HeldTotal = 0;
    int m_Again = 0;
    std::string m_PressFailure;
    std::string m_Why;
    std::string m_Unchecked;
    bool m_Failed = false;
    int m_Frame = 0;
    int m_WaitFrameMs = 16;
    int m_Pictures = 0;
    int m_Steps = 0;
    // Every state the player's frames come to rest in is checked for what stands over what
    // (overlap_check.h); the findings of the whole run, once each, fail the test at the end.
    overlap_check::Watch m_Overlaps;
    overlap_check::Eyes m_Eyes;
    bool m_CheckOverlaps = false;
    // MWK_PLAYER_OVERLAPS: "report" or "fail".
    std::string m_OverlapMode;
    AccountWatch m_Accounts;
    RestWatch m_Rests;
    price_check::Watch m_Prices;
    bool m_CheckPrices = false;
    // MWK_PLAYER_PRICES: "report" or "fail".
    std::string m_PriceMode;
    text_check::Watch m_Texts;
    bool m_CheckTexts = false;
    // MWK_PLAYER_TEXTS: "report" or "fail".
    std::string m_TextMode;
    std::function<void()> m_BeforeRelease, m_BeforeDown;
    bool m_AtOnce = false;
    // A press is down: what the frames show is no state at rest.
    bool m_Holding = false;
    bool m_OneOfMany = false;
};

// The overlap check's eyes on a world: its frames drawn and read back, the GUI root's screen
// mapping, the words of the shipped pictures, a tutorial tip's view as a layer of its own and the
// buildings' upgrade buttons on the level's field.
overlap_check::Eyes EyesOn(PlayerWorld& world);

}  // namespace player_test
