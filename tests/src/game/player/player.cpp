#include "player.h"

#include "screen_reading.h"

#include "src/game/level/gameplaywindow.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/map/mapavatarobject.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/live/tutorialtip.h"

#include "engine/core/textconv.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/guienvironment.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace player_test {

namespace {

mwk::gui::CGuiRoot* GuiRoot(PlayerWorld& world) {
    return dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
}

std::uintptr_t PackPoint(mwk::gui::CPoint2i p) {
    return static_cast<std::uintptr_t>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) |
                                       static_cast<std::uint32_t>(p.x & 0xFFFF));
}

// The seed of the hands: MWK_PLAYER_SEED, else a fixed one, so that a run can be repeated.
unsigned HandSeed() {
    const char* seed = std::getenv("MWK_PLAYER_SEED");
    return seed && *seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 156u;
}

constexpr int kFrameMs = 16;
constexpr int kShortestHoldMs = 100, kLongestHoldMs = 250;
// A hand drags about 1200 pixels a second: some 20 pixels a frame.
constexpr double kDragPixelsPerFrame = 20.0;

}  // namespace

namespace {

// The test's name as a file name: "PlayerRoad.ANewPlayer..." -> "PlayerRoad_ANewPlayer...".
std::string TestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "_" + test->name() : std::string("player");
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::string ScreenOf(PlayerWorld& world) {
    const mwk::core::IAppRenderer* renderer = world.App().GetRenderer();
    return std::to_string(renderer ? renderer->GetWidth() : 0) + "x" + std::to_string(renderer ? renderer->GetHeight() : 0);
}

}  // namespace

Player::Player(PlayerWorld& world)
    : m_World(world),
      m_Hand(HandSeed()),
      m_Seed(HandSeed()),
      m_Screen(ScreenOf(world)),
      m_Overlaps(m_Screen, PLAYER_ARTIFACTS_DIR, m_Screen + "_" + TestName()),
      m_Eyes(EyesOn(world)),
      m_Accounts(world, [this](const std::function<bool()>& done, int gameMs) { return WaitFor(done, gameMs); }),
      m_Rests(*this),
      m_Prices(m_Screen, [] { return price_check::Account(); }),
      m_Texts(m_Screen, (mwk_test::sourceDir() / "content" / "pictures.list").string()) {
    m_Prices.SetCoinsPaid(price_check::LevelCoinsPaid);
    m_Prices.SetGoods(price_check::Goods);
    // The check draws frames again on the CPU device: the release build's player runs it
    // (MWK_PLAYER_OVERLAPS=report or fail); under the sanitizers it would take minutes.
    const char* overlaps = std::getenv("MWK_PLAYER_OVERLAPS");
    m_OverlapMode = overlaps ? overlaps : "";
    m_CheckOverlaps = m_OverlapMode == "report" || m_OverlapMode == "fail";
    const char* prices = std::getenv("MWK_PLAYER_PRICES");
    m_PriceMode = prices ? prices : "";
    m_CheckPrices = m_PriceMode == "report" || m_PriceMode == "fail";
    const char* texts = std::getenv("MWK_PLAYER_TEXTS");
    m_TextMode = texts ? texts : "";
    m_CheckTexts = m_TextMode == "report" || m_TextMode == "fail";
    Say("screen " + m_Screen);
    Say("presses held " + std::to_string(kShortestHoldMs) + "-" + std::to_string(kLongestHoldMs) +
        " ms of game time, seed " + std::to_string(m_Seed) + " (MWK_PLAYER_SEED)");
}

Player::~Player() {
    m_Accounts.Finish();
    m_Rests.Finish();
    if (m_CheckPrices) ReportPrices();
    if (m_CheckTexts) ReportTexts();
    Say(std::to_string(m_Presses) + " presses, held " +
        std::to_string(m_Presses ? m_HeldTotal / m_Presses : 0) + " ms on average; " + std::to_string(m_Again) +
        " pressed again");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", m_Overlaps.Seconds());
    Say("overlap check: " + std::to_string(m_Overlaps.StatesChecked()) + " states at rest checked, " +
        std::to_string(m_Overlaps.Draws()) + " frames drawn, " + seconds + " s; " +
        std::to_string(m_Overlaps.Findings().size()) + " found");
    if (m_Overlaps.Findings().empty()) return;
    std::string report;
    for (const overlap_check::Finding& f : m_Overlaps.Findings()) report += "  " + overlap_check::Describe(f) + "\n";
    std::string pictures;
    for (const std::string& p : m_Overlaps.Pictures()) pictures += "  " + p + "\n";
    std::ostringstream message;
    message << "what stands over what on the player's frames (" << m_Overlaps.Findings().size() << "):\n"
            << report << "marked frames:\n" << pictures;
    // MWK_PLAYER_OVERLAPS=report prints what the check found; fail (make player's) fails the test.
    if (m_OverlapMode == "fail")
        ADD_FAILURE() << message.str();
    else
        Say(message.str());
}

void Player::ReportPrices() {
    m_Prices.Settle();
    Say("price check: " + std::to_string(m_Prices.StatesLooked()) + " states looked at, " +
        std::to_string(m_Prices.PressesJudged()) + " presses judged (" + std::to_string(m_Prices.PricesPressed()) +
        " on a price); " + std::to_string(m_Prices.Findings().size()) + " found");
    // A run that judged no press compared no price with a charge.
    const bool nothing = m_Prices.PressesJudged() == 0 && !m_OneOfMany;
    if (m_Prices.Findings().empty() && !nothing) return;
    std::string report;
    for (const price_check::Finding& f : m_Prices.Findings()) report += "  " + price_check::Describe(f) + "\n";
    if (nothing) report += "  no press was judged: nothing was compared\n";
    const std::string message = "prices shown against prices charged (" + std::to_string(m_Prices.Findings().size()) +
                                "):\n" + report;
    // MWK_PLAYER_PRICES=fail (make player's) fails the test; report prints.
    if (m_PriceMode == "fail")
        ADD_FAILURE() << message;
    else
        Say(message);
}

void Player::ReportTexts() {
    Say("text check: " + std::to_string(m_Texts.Compared()) + " texts compared with the account and the content; " +
        std::to_string(m_Texts.Findings().size()) + " found");
    // A run that played (a road, the gallery) and read no text compared nothing; a test's short
    // world over the menu has few texts to read.
    const bool nothing = m_Texts.Compared() == 0 && !m_OneOfMany && m_Presses >= 100;
    if (m_Texts.Findings().empty() && !nothing) return;
    std::string report;
    for (const text_check::Finding& f : m_Texts.Findings()) report += "  " + text_check::Describe(f) + "\n";
    if (nothing) report += "  no text was compared\n";
    const std::string message =
            "what the windows say against the account and the content (" + std::to_string(m_Texts.Findings().size()) +
            "):\n" + report;
    // MWK_PLAYER_TEXTS=fail (make player's) fails the test; report prints.
    if (m_TextMode == "fail")
        ADD_FAILURE() << message;
    else
        Say(message);
}

overlap_check::Eyes EyesOn(PlayerWorld& world) {
    overlap_check::Eyes eyes;
    PlayerWorld* w = &world;
    eyes.draw = [w] { return w->DrawnFrame(); };
    overlap_check::MapThroughGuiRoot(eyes, [w]() -> mwk::core::CApplication* { return &w->App(); });
    eyes.wordsOf = overlap_check::PictureWords((mwk_test::sourceDir() / "content" / "pictures.list").string());
    // A building's upgrade button follows its building on the field, beneath the level's panels.
    // The map's arrow and its houses' progress bars follow the map's scene in the same way.
    eyes.onField = [](const mwk::gui::CBaseWidget* widget) {
        if (dynamic_cast<const game::CUpgradeWidget*>(widget)) return true;
        if (!dynamic_cast<const game::CMapWindow*>(widget->GetParent())) return false;
        const std::string name = widget->GetName().Str();
        return name == "arrow" || name.rfind("progressbar_house_", 0) == 0;
    };
    // The level's side panels slide in over the field and its buttons.
    eyes.sidePanel = [](const mwk::gui::CBaseWidget* widget) {
        const auto* level = dynamic_cast<const game::CGameWindow*>(widget->GetParent());
        return level && (widget == level->GetAnimalsPanel() || widget == level->GetBoostersPanel());
    };
    // The map's markers and avatars move with the map under its widgets; while a level runs the
    // level covers the map.
    eyes.sceneOf = [](const mwk::gui::CBaseWindow* window) {
        std::vector<overlap_check::SceneThing> things;
        game::CMapView* view = game::CMapView::GetCurrent();
        if (!dynamic_cast<const game::CMapWindow*>(window) || !view || !view->IsSceneOpen() ||
            view->GetWindow() != window || dynamic_cast<const game::CGameWindow*>(window->GetChild()))
            return things;
        const mwk::misc::CPoint2f scroll = view->GetScroll();
        const std::uint64_t at = (static_cast<std::uint64_t>(std::lround(scroll.X / 16)) << 32) ^
                                 static_cast<std::uint64_t>(std::lround(scroll.Y / 16)) ^
                                 (static_cast<std::uint64_t>(std::lround(view->GetZoom() * 64)) << 48);
        auto add = [&](qe::CSceneObject* object, std::string name) {
            if (!object || object->HasAnyFlag(qe::CSceneObject::FlagHidden)) return;
            const mwk::misc::CPoint2f p = object->GetPosition();
            const std::uint64_t place = at ^ (static_cast<std::uint64_t>(std::lround(p.X / 8)) << 16) ^
                                        (static_cast<std::uint64_t>(std::lround(p.Y / 8)) << 40);
            things.push_back({std::move(name),
                              [object](bool hide) {
                                  const auto hidden = static_cast<std::uint16_t>(qe::CSceneObject::FlagHidden);
                                  object->SetFlags(hide ? static_cast<std::uint16_t>(object->GetFlags() | hidden)
                                                        : static_cast<std::uint16_t>(object->GetFlags() & ~hidden));
                              },
                              place, nullptr});
        };
        for (int mission = 1; mission <= game::CMapView::kMissions; ++mission)
            add(view->GetMarker(mission), "marker " + std::to_string(mission));
        add(view->GetPlayerAvatar(), "avatar");
        for (const auto& f : view->GetFriendAvatars()) add(f.avatar, "avatar of " + f.id);
        return things;
    };
    // A tip's balloon speaks over the game going on beneath it.
    eyes.ownLayer = [](const mwk::gui::CBaseWidget* widget) {
        return dynamic_cast<const game::CTutorialTipView*>(widget) != nullptr;
    };
    return eyes;
}

void Player::Send(unsigned message, std::uintptr_t wParam, mwk::gui::CPoint2i client) {
    if (auto* gui = GuiRoot(m_World))
        gui->OnWindowMessage(nullptr, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(PackPoint(client)));
}

void Player::WaitUntilStanding() {
    // A person reads a window before pressing it: nothing goes down in its opening frames.
    auto* gui = GuiRoot(m_World);
    if (m_AtOnce || !gui) return;
    for (int frame = 0; frame < 120 && !gui->TargetSettled(); ++frame) Frames(1, kFrameMs);
}

bool Player::MoveTo(mwk::gui::CPoint2i client) {
    WaitUntilStanding();
    const mwk::gui::CPoint2i from = m_Pointer;
    const mwk::gui::CBaseWindow* top = TopWindow();
    const int dx = client.x - from.x, dy = client.y - from.y;
    // Onto a point beside it in one move; else over three to six frames.
    const int moves = dx * dx + dy * dy <= 16 ? 1 : std::uniform_int_distribution<int>(3, 6)(m_Hand);
    for (int i = 1; i <= moves; ++i) {
        m_Pointer = {from.x + dx * i / moves, from.y + dy * i / moves};
        Send(WM_MOUSEMOVE, 0, m_Pointer);
        Frames(1, kFrameMs);
        if (TopWindow() != top) return false;
    }
    return true;
}

int Player::HoldMs() { return std::uniform_int_distribution<int>(kShortestHoldMs, kLongestHoldMs)(m_Hand); }

void Player::Hold(int ms) {
    for (int left = ms; left > 0; left -= kFrameMs) Frames(1, std::min(left, kFrameMs));
}

bool Player::Press(mwk::gui::CPoint2i client) {
    if (!MoveTo(client)) return false;
    PressHere();
    return true;
}

void Player::PressHere() {
    m_HeldMs = HoldMs();
    ++m_Presses;
    m_HeldTotal += m_HeldMs;
    // A press that goes down in a window's opening frames is dropped whole by the GUI root: it
    // buys nothing, and the price check has nothing of it to judge.
    auto* gui = GuiRoot(m_World);
    const bool judged = m_CheckPrices && (!gui || gui->TargetSettled());
    if (judged) {
        const mwk::misc::CPoint2f at = ClientToGui(m_Pointer);
        m_Prices.Pressing(RootWindow(), TopWindow(), at.X, at.Y);
    }
    if (m_BeforeDown) m_BeforeDown();
    Send(WM_LBUTTONDOWN, MK_LBUTTON, m_Pointer);
    // A finger held on a list stops it where it is: no state at rest for the overlap check.
    m_Holding = true;
    Hold(m_HeldMs);
    m_Holding = false;
    if (judged) m_Prices.Releasing(TopWindow());
    if (m_BeforeRelease) m_BeforeRelease();
    Send(WM_LBUTTONUP, 0, m_Pointer);
    Frames(1, kFrameMs);
}

bool Player::PressFollowing(const std::function<bool(mwk::misc::CPoint2f&)>& where) {
    WaitUntilStanding();
    const mwk::gui::CPoint2i from = m_Pointer;
    const mwk::gui::CBaseWindow* top = TopWindow();
    const int moves = std::uniform_int_distribution<int>(3, 6)(m_Hand);
    mwk::misc::CPoint2f at;
    for (int i = 1; i <= moves; ++i) {
        if (!where(at) || TopWindow() != top) return false;
        const mwk::gui::CPoint2i target = GuiToClient(at);
        m_Pointer = {from.x + (target.x - from.x) * i / moves, from.y + (target.y - from.y) * i / moves};
        Send(WM_MOUSEMOVE, 0, m_Pointer);
        Frames(1, kFrameMs);
    }
    if (!where(at) || TopWindow() != top) return false;
    const mwk::gui::CPoint2i target = GuiToClient(at);
    if (target.x != m_Pointer.x || target.y != m_Pointer.y) {
        m_Pointer = target;
        Send(WM_MOUSEMOVE, 0, m_Pointer);
    }
    PressHere();
    return true;
}

void Player::Drag(mwk::gui::CPoint2i from, mwk::gui::CPoint2i to, int moves) {
    MoveTo(from);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, from);
    Frames(2, kFrameMs);
    const double distance = std::hypot(to.x - from.x, to.y - from.y);
    moves = std::max(moves, static_cast<int>(std::ceil(distance / kDragPixelsPerFrame)));
    for (int i = 1; i <= moves; ++i) {
        m_Pointer = {from.x + (to.x - from.x) * i / moves, from.y + (to.y - from.y) * i / moves};
        Send(WM_MOUSEMOVE, MK_LBUTTON, m_Pointer);
        Frames(1, kFrameMs);
    }
    // The hand stops before it lets go.
    Frames(2, kFrameMs);
    Send(WM_LBUTTONUP, 0, to);
    Frames(1, kFrameMs);
}

void Player::Wheel(mwk::gui::CPoint2i client, int lines) {
    MoveTo(client);
    // The wheel message carries screen pixels; the headless window stands at the origin.
    for (int notch = 0; notch < std::abs(lines); ++notch) {
        const int delta = lines > 0 ? 120 : -120;
        Send(WM_MOUSEWHEEL, static_cast<std::uintptr_t>(static_cast<std::uint16_t>(delta)) << 16, client);
        Frames(1, kFrameMs);
    }
}

void Player::Key(unsigned virtualKey) {
    Send(WM_KEYDOWN, virtualKey, {0, 0});
    Hold(HoldMs());
    Send(WM_KEYUP, virtualKey, {0, 0});
    Frames(1, kFrameMs);
}

std::string Player::NameOf(const mwk::gui::CBaseWidget* widget) {
    return "\"" + screen_reading::NameOf(widget) + "\"";
}

bool Player::PressWidgetFor(mwk::gui::CBaseWidget* widget, const std::string& meant,
                            const std::function<bool()>& caused, int gameMs) {
    const std::string name = NameOf(widget);
    // Held, and its window too: the press may close the window, and a window opened after it
    // must not take its address while the player compares windows.
    const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keep(widget);
    mwk::gui::CBaseWidget* window = widget;
    while (window && window->GetParent()) window = window->GetParent();
    const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keepWindow(window);
    if (!PressWidget(widget)) return false;
    if (WaitFor(caused, gameMs)) return true;
    FailPress(LastPressOn(name) + " did not " + meant + " within " + std::to_string(gameMs / 1000) + " s" +
              (IsDimmed(widget) ? " (the button is dimmed now)" : ""));
    return false;
}

bool Player::PressGuiFor(mwk::misc::CPoint2f gui, const std::string& target, const std::string& meant,
                         const std::function<bool()>& caused, int gameMs) {
    if (!PressGui(gui)) {
        PressedAgain("a window came up before the press on " + target + ": the player presses later");
        return false;
    }
    if (WaitFor(caused, gameMs)) return true;
    FailPress(LastPressOn(target) + " did not " + meant + " within " + std::to_string(gameMs / 1000) + " s");
    return false;
}

std::string Player::LastPressOn(const std::string& target, const char* kind) const {
    return std::string("a ") + kind + " held " + std::to_string(m_HeldMs) + " ms on " + target;
}

void Player::FailPress(const std::string& what) {
    if (m_PressFailure.empty()) m_PressFailure = what;
}

void Player::PressedAgain(const std::string& what) {
    ++m_Again;
    Say("pressed again (" + std::to_string(m_Again) + "): " + what);
    // The frame a person saw before pressing again.
    KeepPicture("again_" + std::to_string(m_Again));
}

void Player::KeepPicture(const std::string& what) {
    const char* pictures = std::getenv("MWK_PLAYER_PICTURES");
    if (!pictures || std::string(pictures) != "1") return;
    m_World.Draw();
    m_World.SaveLastFrame(std::filesystem::path(PLAYER_ARTIFACTS_DIR) / (m_Screen + "_" + what + ".png"));
}

bool Player::IsShown(const mwk::gui::CBaseWidget* widget) { return screen_reading::Usable(widget); }

namespace {

mwk::misc::CPoint2f CentreOf(const mwk::gui::CBaseWidget* widget) {
    const screen_reading::Box box = screen_reading::BoxOf(widget);
    return {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
}

}  // namespace

bool Player::PressWidget(mwk::gui::CBaseWidget* widget) {
    if (!IsShown(widget) || IsDimmed(widget)) return false;
    // Held, so that a window closing while the hand moves leaves nothing dangling.
    const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keep(widget);
    WaitUntilStanding();
    const mwk::gui::CBaseWindow* top = TopWindow();
    const auto usable = [&] { return IsShown(widget) && !IsDimmed(widget) && widget->GetParent() && TopWindow() == top; };
    // The hand follows the button while it slides (a panel coming in) and presses once it has
    // stood still for two frames: a person does not press a moving button.
    const mwk::gui::CPoint2i from = m_Pointer;
    const int moves = std::uniform_int_distribution<int>(3, 6)(m_Hand);
    for (int i = 1; i <= moves && usable(); ++i) {
        const mwk::gui::CPoint2i target = GuiToClient(CentreOf(widget));
        m_Pointer = {from.x + (target.x - from.x) * i / moves, from.y + (target.y - from.y) * i / moves};
        Send(WM_MOUSEMOVE, 0, m_Pointer);
        Frames(1, kFrameMs);
    }
    mwk::misc::CPoint2f at = CentreOf(widget);
    for (int still = 0, frame = 0; still < 2 && frame < 120 && usable(); ++frame) {
        Frames(1, kFrameMs);
        const mwk::misc::CPoint2f now = CentreOf(widget);
        still = std::fabs(now.X - at.X) < 0.5f && std::fabs(now.Y - at.Y) < 0.5f ? still + 1 : 0;
        at = now;
    }
    if (!usable()) return false;
    return PressGui(at);
}

bool Player::PressGui(mwk::misc::CPoint2f gui) { return Press(GuiToClient(gui)); }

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

bool Player::IsDimmed(const mwk::gui::CBaseWidget* widget) {
    const auto* button = dynamic_cast<const mwk::gui::CButtonWidget*>(widget);
    return button && button->IsButtonDisabled();
}

mwk::gui::CBaseWidget* Player::Usable(mwk::gui::CBaseWidget* window, const char* name) {
    if (!window) return nullptr;
    mwk::gui::CBaseWidget* widget = window->FindChild(std::string_view(name), true).Get();
    return IsShown(widget) && !IsDimmed(widget) ? widget : nullptr;
}

std::string Player::ShownText(const mwk::gui::CBaseWidget* widget) {
    std::string text;
    for (const auto& child : widget->GetChildren()) {
        const mwk::gui::CBaseWidget* c = child.Get();
        if (!IsShown(c)) continue;
        if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(c))
            text += mwk::core::WideToUtf8(label->GetText()) + "\n";
        text += ShownText(c);
    }
    return text;
}

std::string Player::Text(mwk::gui::CBaseWindow* window, const char* name) {
    if (!window) return {};
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(window->FindChild(std::string_view(name), true).Get());
    return label ? mwk::core::WideToUtf8(label->GetText()) : std::string();
}

void Player::Frames(int count, int ms) {
    for (int i = 0; i < count; ++i) {
        m_World.Frame(ms, ++m_Frame % 30 == 0);
        // Every other frame is enough to see a state stand still.
        if (m_Frame % 2 == 0 && m_CheckOverlaps && !m_Holding) m_Overlaps.Look(RootWindow(), m_Eyes);
        if (m_CheckPrices) {
            m_Prices.Frame(RootWindow(), TopWindow(), m_World.AwaitingPeers());
            m_Prices.Look(RootWindow());
        }
        // Every eighth frame: a time read at each ticks by far less than its unit meanwhile.
        if (m_CheckTexts && m_Frame % 8 == 0) m_Texts.Look(RootWindow());
    }
}

bool Player::WaitFor(const std::function<bool()>& done, int gameMs, const std::function<void()>& act) {
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max(gameMs, 0));
    const std::uint64_t start = m_World.GameMs();
    const auto wallStart = std::chrono::steady_clock::now();
    std::uint64_t counted = 0;  // game time of the frames that started with nothing on its way
    while (!done()) {
        // A failed press ends the step: nothing waits on after it.
        if (counted > limit || !m_PressFailure.empty()) return false;
        if (m_World.GameMs() - start > limit &&
            std::chrono::steady_clock::now() - wallStart > std::chrono::milliseconds(limit))
            return false;
        if (act) {
            act();
            if (done()) return true;
        }
        const bool awaiting = m_World.AwaitingPeers();
        const std::uint64_t before = m_World.GameMs();
        Frames(1, m_WaitFrameMs);
        if (!awaiting) counted += m_World.GameMs() - before;
    }
    return m_PressFailure.empty();
}

bool Player::Step(const std::string& name, const std::function<bool()>& body) {
    if (m_Failed) return false;
    m_Why.clear();
    m_Unchecked.clear();
    const bool passed = body();
    if (!m_PressFailure.empty()) m_Why = m_PressFailure;
    if (m_CheckPrices) m_Prices.Settle();
    if (passed && m_PressFailure.empty()) {
        Say("step passed: " + name + (m_Unchecked.empty() ? std::string() : " (" + m_Unchecked + ")"));
        m_Accounts.AtStepEnd(name);
        m_Rests.AtStepEnd(name);
        // The frame after every passed step, for a reader of the road.
        KeepPicture("step_" + std::to_string(++m_Steps));
        return true;
    }
    m_Failed = true;
    m_World.Draw();
    const std::filesystem::path picture =
            std::filesystem::path(PLAYER_ARTIFACTS_DIR) / (m_Screen + "_failed_step_" + std::to_string(++m_Pictures) + ".png");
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
