#include "player.h"

#include "engine/core/textconv.h"
#include "engine/gui/guienvironment.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace player_test {

namespace {

mwk::gui::CGuiRoot* GuiRoot(PlayerWorld& world) {
    return dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
}

std::uintptr_t PackPoint(mwk::gui::CPoint2i p) {
    return static_cast<std::uintptr_t>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) |
                                       static_cast<std::uint32_t>(p.x & 0xFFFF));
}

}  // namespace

Player::Player(PlayerWorld& world) : m_World(world) {}

void Player::Send(unsigned message, std::uintptr_t wParam, mwk::gui::CPoint2i client) {
    if (auto* gui = GuiRoot(m_World))
        gui->OnWindowMessage(nullptr, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(PackPoint(client)));
}

void Player::Press(mwk::gui::CPoint2i client) {
    Send(WM_MOUSEMOVE, 0, client);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, client);
    Frames(1);
    Send(WM_LBUTTONUP, 0, client);
    Frames(1);
}

void Player::Drag(mwk::gui::CPoint2i from, mwk::gui::CPoint2i to, int moves) {
    Send(WM_MOUSEMOVE, 0, from);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, from);
    Frames(1);
    for (int i = 1; i <= moves; ++i) {
        const mwk::gui::CPoint2i at{from.x + (to.x - from.x) * i / moves, from.y + (to.y - from.y) * i / moves};
        Send(WM_MOUSEMOVE, MK_LBUTTON, at);
        Frames(1);
    }
    Send(WM_LBUTTONUP, 0, to);
    Frames(1);
}

void Player::Wheel(mwk::gui::CPoint2i client, int lines) {
    // The wheel message carries screen pixels; the headless window stands at the origin.
    Send(WM_MOUSEWHEEL, static_cast<std::uintptr_t>(static_cast<std::uint16_t>(lines * 120)) << 16, client);
    Frames(1);
}

void Player::Key(unsigned virtualKey) {
    Send(WM_KEYDOWN, virtualKey, {0, 0});
    Send(WM_KEYUP, virtualKey, {0, 0});
    Frames(1);
}

bool Player::IsShown(const mwk::gui::CBaseWidget* widget) {
    for (const mwk::gui::CBaseWidget* w = widget; w; w = w->GetParent())
        if (w->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED | mwk::gui::WF_REMOVE)) return false;
    return widget != nullptr;
}

bool Player::PressWidget(mwk::gui::CBaseWidget* widget) {
    if (!IsShown(widget)) return false;
    mwk::misc::CPoint2f at;
    widget->GetAbsolutePos(at, true);
    const auto& size = widget->GetActualSize();
    PressGui({at.X + size.width / 2, at.Y + size.height / 2});
    return true;
}

void Player::PressGui(mwk::misc::CPoint2f gui) { Press(GuiToClient(gui)); }

mwk::misc::CPoint2f Player::ClientToGui(mwk::gui::CPoint2i client) const {
    auto* gui = GuiRoot(m_World);
    if (!gui) return {static_cast<float>(client.x), static_cast<float>(client.y)};
    const mwk::gui::CPoint2i p = gui->ScreenToGui(client);
    return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

mwk::gui::CPoint2i Player::GuiToClient(mwk::misc::CPoint2f point) const {
    // The screen mapping is a scale and a shift: read it off two client points.
    auto* gui = GuiRoot(m_World);
    if (!gui) return {static_cast<int>(point.X), static_cast<int>(point.Y)};
    const int far = 4096;
    const mwk::gui::CPoint2i o = gui->ScreenToGui({0, 0});
    const mwk::gui::CPoint2i f = gui->ScreenToGui({far, far});
    const double kx = f.x != o.x ? static_cast<double>(far) / (f.x - o.x) : 1.0;
    const double ky = f.y != o.y ? static_cast<double>(far) / (f.y - o.y) : 1.0;
    return {static_cast<int>(std::lround((point.X - o.x) * kx)), static_cast<int>(std::lround((point.Y - o.y) * ky))};
}

mwk::gui::CBaseWindow* Player::RootWindow() const {
    auto* gui = GuiRoot(m_World);
    return gui ? gui->GetRoot() : nullptr;
}

mwk::gui::CBaseWindow* Player::TopWindow() const {
    mwk::core::CAppWindowRef top = mwk::gui::CGuiEnvironment::Get().GetTopWindow();
    return dynamic_cast<mwk::gui::CBaseWindow*>(top.Get());
}

mwk::gui::CBaseWidget* Player::Usable(mwk::gui::CBaseWidget* window, const char* name) {
    if (!window) return nullptr;
    mwk::gui::CBaseWidget* widget = window->FindChild(std::string_view(name), true).Get();
    return IsShown(widget) ? widget : nullptr;
}

std::string Player::Text(mwk::gui::CBaseWindow* window, const char* name) {
    if (!window) return {};
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(window->FindChild(std::string_view(name), true).Get());
    return label ? mwk::core::WideToUtf8(label->GetText()) : std::string();
}

void Player::Frames(int count, int ms) {
    for (int i = 0; i < count; ++i) m_World.Frame(ms, ++m_Frame % 30 == 0);
}

bool Player::WaitFor(const std::function<bool()>& done, int gameMs, const std::function<void()>& act) {
    const std::uint64_t end = m_World.GameMs() + static_cast<std::uint64_t>(gameMs);
    while (!done()) {
        if (m_World.GameMs() > end) return false;
        if (act) {
            act();
            if (done()) return true;
        }
        Frames(1, m_WaitFrameMs);
    }
    return true;
}

bool Player::Step(const std::string& name, const std::function<bool()>& body) {
    if (m_Failed) return false;
    m_Why.clear();
    if (body()) {
        Say("step passed: " + name);
        // MWK_PLAYER_PICTURES=1: the frame after every passed step, for a reader of the road.
        if (const char* pictures = std::getenv("MWK_PLAYER_PICTURES"); pictures && std::string(pictures) == "1") {
            m_World.Draw();
            m_World.SaveLastFrame(std::filesystem::path(PLAYER_ARTIFACTS_DIR) /
                                  ("step_" + std::to_string(++m_Steps) + ".png"));
        }
        return true;
    }
    m_Failed = true;
    m_World.Draw();
    const std::filesystem::path picture =
            std::filesystem::path(PLAYER_ARTIFACTS_DIR) / ("failed_step_" + std::to_string(++m_Pictures) + ".png");
    const bool saved = m_World.SaveLastFrame(picture);
    ADD_FAILURE() << "the player could not go on at step \"" << name << "\"" << (m_Why.empty() ? "" : ": ") << m_Why
                  << "\nlast frame: " << (saved ? picture.string() : std::string("(none drawn)"))
                  << "\nafter " << m_World.GameMs() / 1000 << " s of game time; log tail:\n"
                  << m_World.LogTail();
    return false;
}

void Player::Say(const std::string& line) {
    std::printf("[player] %s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace player_test
