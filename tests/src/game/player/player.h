// The scripted player: it plays the world's application as a person with a mouse and a
// keyboard does. Its hands are window messages at client pixels handed to the GUI root
// (presses, drags, the wheel, keys); its eyes read what is on the screen (windows, widgets,
// texts, scene objects through the scene view transform) to decide where to press. It never
// calls a game operation that a press could not cause.
//
// The road is a list of steps. Each passed step prints one line; a step that cannot go on
// fails with the step's name, the last frame saved as a PNG picture and the log's tail.
//
//   player_test::Player player(world);
//   player.Step("main menu", [&] { return player.WaitFor([&] { return player.Root<CMainMenuWindow>(); }, 20000); });
#pragma once

#include "player_world.h"

#include "engine/gui/basewindow.h"
#include "engine/gui/widget.h"

#include <functional>
#include <string>
#include <vector>

namespace player_test {

class Player {
public:
    explicit Player(PlayerWorld& world);

    // ---- hands: client pixels of the window
    void Press(mwk::gui::CPoint2i client);
    void Drag(mwk::gui::CPoint2i from, mwk::gui::CPoint2i to, int moves = 8);
    void Wheel(mwk::gui::CPoint2i client, int lines);
    void Key(unsigned virtualKey);
    // A press on the widget's centre; false for null, a hidden or a disabled widget.
    bool PressWidget(mwk::gui::CBaseWidget* widget);
    // A press on a point in GUI coordinates (a widget's or the scene view's point).
    void PressGui(mwk::misc::CPoint2f gui);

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
    // parent); else null.
    static mwk::gui::CBaseWidget* Usable(mwk::gui::CBaseWidget* window, const char* name);
    static bool IsShown(const mwk::gui::CBaseWidget* widget);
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
    // every frame (the player does things while it waits).
    bool WaitFor(const std::function<bool()>& done, int gameMs, const std::function<void()>& act = {});
    // The game time of each frame WaitFor runs (16 ms unless set): longer frames play a long
    // level in fewer frames.
    void SetWaitFrameMs(int ms) { m_WaitFrameMs = ms; }

    // ---- the road
    // Runs the step unless an earlier one failed; prints "step passed: <name>" or fails the
    // test with the name, why (SetWhy), the picture and the log tail. False when it failed.
    bool Step(const std::string& name, const std::function<bool()>& body);
    // What the current step is waiting for, for the failure message.
    void SetWhy(const std::string& why) { m_Why = why; }
    // A line to the test's output (a won level).
    void Say(const std::string& line);
    bool Failed() const { return m_Failed; }
    PlayerWorld& World() { return m_World; }

private:
    void Send(unsigned message, std::uintptr_t wParam, mwk::gui::CPoint2i client);

    PlayerWorld& m_World;
    std::string m_Why;
    bool m_Failed = false;
    int m_Frame = 0;
    int m_WaitFrameMs = 16;
    int m_Pictures = 0;
    int m_Steps = 0;
};

}  // namespace player_test
