// The gallery: every window and dialog of the shipped content opened at the screen the world
// plays at, each in the states a player meets, and judged by the overlap check
// (overlap_check.h) once it has come to rest.
//
// The windows are reached as a person reaches them where that is cheap (the player's presses
// on the map's buttons, a marker, a level's menu button, Escape), and otherwise through the
// game's own call that opens them, as the map or the level calls it; each such shortcut says
// why. The account is set up through the local server's account store before Play, so what a
// window shows is a real account's: missions 1 to 10 won, the tutorial done but the
// tournament's steps, a pack of gems bought, the shipped mailbox and stickers new and repeated.
//
// Completeness by construction: every top element of the shipped layout files
// (content/assets/ui.col/layouts.gui and ingame_level_windows.gui) is a window or a piece that
// a window loads by name, and a loaded widget takes its layout's id as its name. At each
// judged state the gallery notes the names of the drawn windows and of their shown widgets;
// a layout that no judged state showed is a finding ("window X: the gallery cannot open it"),
// so a new window cannot be left out. The few layouts that are not windows a player meets are
// listed in kNotWindows, each with why.
//
// A window over a window: the pairs the game's code opens (window_pairs.h, read from the sources)
// are each opened, the window underneath from where the game opens it and the one above as the
// game opens it over that, and judged by the rule there (window_pairs::Judge) besides the overlap
// check. A pair whose opener is not fullscreen and that no judged state showed is a finding
// ("pair ...: the gallery cannot open it"), so a new opening cannot be left out.
//
// Findings fail the test with MWK_PLAYER_OVERLAPS=fail (make player's); with report (or
// unset) they are printed and the run goes on to its end. Played by make player
// (MWK_PLAYER_GALLERY=1) on the release build at each of its screens.
#include "field_player.h"
#include "map_player.h"
#include "player.h"
#include "price_tries.h"

#include "src/game/app/mainmenuwindow.h"
#include "src/game/app/screens.h"
#include "src/game/app/splashwindow.h"
#include "src/game/level/continueleveldialog.h"
#include "src/game/level/depot.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gamemenudialog.h"
#include "src/game/level/optionsdialog.h"
#include "src/game/level/planedialog.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/level/tournamentsessionendwindow.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/roulettewindow.h"
#include "src/game/live/stickerwindows.h"
#include "src/game/live/tournamentbegin.h"
#include "src/game/live/tournamentwindows.h"
#include "src/game/map/mapactionwindow.h"
#include "src/game/map/mapbonuswindows.h"
#include "src/game/map/maphousebasewidget.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/maplevelrequirementswindow.h"
#include "src/game/map/maplevelselectwindow.h"
#include "src/game/map/maplevelwidget.h"
#include "src/game/map/mapmailbox.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapmissionobject.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/map/mapwindowparts.h"
#include "src/game/map/questwindows.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/buycompletedialog.h"
#include "src/game/ui/buypackdialog.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/minibillingwindow.h"
#include "src/game/ui/downloaddialog.h"
#include "src/game/ui/shortagedialogs.h"
#include "src/game/ui/tableinfinitewidget.h"

#include "engine/core/gamedescription.h"
#include "engine/core/settings.h"
#include "engine/core/textconv.h"
#include "engine/gui/labelwidget.h"
#include "qe/groupobject.h"
#include "qe/imageobject.h"
#include "qe/scene.h"

#include "overlap_check.h"
#include "screen_reading.h"
#include "test_support.h"
#include "window_pairs.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <windows.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using player_test::AnswerTipWindow;
using player_test::LevelWindow;
using player_test::MapAnswers;
using player_test::Player;
using player_test::PlayerWorld;
using player_test::PressPlayOnTheMenu;
using player_test::WonMissions;

// The layout files whose top elements are windows and the pieces windows load by name
// (templates.gui holds the shared templates the layouts name, not layouts).
const char* const kLayoutFiles[] = {"layouts.gui", "ingame_level_windows.gui"};

// Layouts of the shipped content that are not windows a player meets, each with why: none
// today (every piece a window loads shows in some judged state, and is judged there).
const std::map<std::string, std::string> kNotWindows = {
    // A tip's overlay, laid over the level or a dialog by a tutorial step as it comes: the road
    // meets the level's tips with the tutorial on and judges them there; this account has the
    // level's steps done.
    {"tutorial_widget", "a tutorial tip's overlay, judged on the road"},
};

// The ids of the top elements (children of the root element) of a layout file, in order.
std::vector<std::string> TopIds(const std::string& xml) {
    std::vector<std::string> ids;
    int depth = 0;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        if (xml.compare(at, 4, "<!--") == 0) {
            at = xml.find("-->", at);
            if (at == std::string::npos) break;
            continue;
        }
        if (xml.compare(at, 2, "<?") == 0) continue;
        // The tag ends at the first '>' outside a quoted value (a label's text may be ">").
        std::size_t end = at;
        for (char quote = 0; end < xml.size() && (quote || xml[end] != '>'); ++end)
            if (xml[end] == '"' || xml[end] == '\'') quote = quote == xml[end] ? 0 : quote ? quote : xml[end];
        if (end >= xml.size()) break;
        const std::string tag = xml.substr(at, end - at + 1);
        if (tag[1] == '/') {
            --depth;
            continue;
        }
        if (depth == 1) {
            const std::size_t id = tag.find(" id=\"");
            if (id != std::string::npos) ids.push_back(tag.substr(id + 5, tag.find('"', id + 5) - id - 5));
        }
        if (tag[tag.size() - 2] != '/') ++depth;
    }
    return ids;
}

std::vector<std::string> ShippedLayouts() {
    std::vector<std::string> all;
    for (const char* file : kLayoutFiles) {
        const std::vector<std::string> ids =
                TopIds(mwk_test::readFile(mwk_test::sourceDir() / "content" / "assets" / "ui.col" / file));
        all.insert(all.end(), ids.begin(), ids.end());
    }
    return all;
}

// The places the leaderboard's list shows in full view, in order, the player's own marked "*".
// Only the list's cells count: the table's pinned copy of the player's row, kept hidden while
// the row itself is in view, is no row of the list.
std::string ShownPlaces(game::CTournamentResultsWindow* board) {
    game::CTableInfiniteWidget* table = board ? board->GetTable() : nullptr;
    std::string places;
    if (!table || !Player::IsShown(table)) return places;
    mwk::misc::CPoint2f top;
    table->GetAbsolutePos(top, true);
    for (const mwk::gui::CWidgetRef& cell : table->GetCells()) {
        mwk::misc::CPoint2f at;
        cell->GetAbsolutePos(at, true);
        mwk::gui::CBaseWidget* label = cell->FindChild(std::string_view("current_pos"), true).Get();
        auto* place = dynamic_cast<mwk::gui::CLabelWidget*>(label);
        if (!Player::IsShown(cell.Get()) || !place || !Player::IsShown(place) || place->GetText().empty() ||
            at.Y < top.Y - 0.5f || at.Y + cell->GetSize().height > top.Y + table->GetSize().height + 0.5f)
            continue;
        places += (places.empty() ? "" : " ") + mwk::core::WideToUtf8(place->GetText());
        if (Player::IsShown(cell->FindChild(std::string_view("back_player"), true).Get())) places += "*";
    }
    return places;
}

// The gallery's mode: MWK_PLAYER_OVERLAPS=fail fails the test on a finding.
std::string OverlapMode() {
    const char* overlaps = std::getenv("MWK_PLAYER_OVERLAPS");
    return overlaps ? overlaps : "";
}
bool FailOnFindings() { return OverlapMode() == "fail"; }

bool GalleryRequested() {
    const char* gallery = std::getenv("MWK_PLAYER_GALLERY");
    return gallery && std::string(gallery) == "1";
}

std::string TestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "_" + test->name() : std::string("gallery");
}

std::string ScreenOf(PlayerWorld& world) {
    const mwk::core::IAppRenderer* renderer = world.App().GetRenderer();
    return std::to_string(renderer ? renderer->GetWidth() : 0) + "x" + std::to_string(renderer ? renderer->GetHeight() : 0);
}

// A box on the screen.
struct Box {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool Meets(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    std::string Say() const {
        return "(" + std::to_string(static_cast<int>(left)) + "," + std::to_string(static_cast<int>(top)) + ")-(" +
               std::to_string(static_cast<int>(right)) + "," + std::to_string(static_cast<int>(bottom)) + ")";
    }
};

// Where a scene object of the map stands on the screen; none for a hidden or empty one.
std::optional<Box> OnTheScreen(const game::CMapView& view, const qe::CSceneObject* o) {
    if (!o || o->HasAnyFlag(qe::CSceneObject::FlagHidden)) return std::nullopt;
    const mwk::misc::CPoint2f at = o->GetPosition(), size = o->GetSize();
    if (size.X <= 0 || size.Y <= 0) return std::nullopt;
    const mwk::misc::CPoint2f a = view.ToScreen({at.X - size.X / 2, at.Y - size.Y / 2});
    const mwk::misc::CPoint2f b = view.ToScreen({at.X + size.X / 2, at.Y + size.Y / 2});
    return Box{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// A mission's marker as a person reads it: its ring, its stars and its number beside it, with
// the map moved to it as the game moves it to the player's mission. All of it stands on the
// screen and clear of every part of the map's own frame (its bars and buttons): where the map
// cannot scroll further, a marker under a button is one the player never reads.
std::vector<std::string> MarkerUnreadable(game::CMapWindow& map, int mission) {
    std::vector<std::string> out;
    game::CMapView* view = map.GetMapView();
    const game::CMapMissionObject* marker = view ? view->GetMarker(mission) : nullptr;
    if (!marker || marker->HasAnyFlag(qe::CSceneObject::FlagHidden)) return out;
    std::vector<std::pair<std::string, Box>> parts;
    for (const qe::CSceneObject* child : marker->GetChildren())
        if (const auto box = OnTheScreen(*view, child)) parts.emplace_back(child->GetId().Str(), *box);
    qe::CGroupObject* numbers = nullptr;
    qe::CImageObject* number = nullptr;
    const std::string id = "mid_burd_" + std::to_string(mission);
    if (view->GetScene() && view->GetScene()->TryGetGroup(qe::CSceneObject::Id("midle_burb"), numbers) &&
        numbers->FindChildImage(qe::CSceneObject::Id(id.c_str()), number))
        if (const auto box = OnTheScreen(*view, number)) parts.emplace_back("number", *box);
    const auto& screen = map.GetActualSize();
    const Box whole{0, 0, screen.width, screen.height};
    // The frame's parts: every drawn widget of the map but those that span its whole width or
    // height (the map's own surface).
    std::vector<std::pair<std::string, Box>> frame;
    std::function<void(mwk::gui::CBaseWidget*)> walk = [&](mwk::gui::CBaseWidget* w) {
        for (const auto& c : w->GetChildren()) {
            mwk::gui::CBaseWidget* child = c.Get();
            if (!child || !screen_reading::Drawn(child) || dynamic_cast<mwk::gui::CBaseWindow*>(child)) continue;
            mwk::misc::CPoint2f at;
            child->GetAbsolutePos(at, true);
            const auto& size = child->GetActualSize();
            const Box box{at.X, at.Y, at.X + size.width, at.Y + size.height};
            if (size.width > 0 && size.height > 0 && size.width < screen.width * 0.9f && size.height < screen.height * 0.9f)
                frame.emplace_back(Player::NameOf(child), box);
            else
                walk(child);
        }
    };
    walk(&map);
    for (const auto& [name, box] : parts) {
        const std::string what = "mission " + std::to_string(mission) + "'s marker (its " + name + " at " + box.Say() + ")";
        if (box.left < whole.left || box.top < whole.top || box.right > whole.right || box.bottom > whole.bottom)
            out.push_back(what + ", the map moved to it, runs off the screen");
        for (const auto& [other, at] : frame)
            if (box.Meets(at)) out.push_back(what + ", the map moved to it, runs under " + other + " " + at.Say());
    }
    return out;
}

// The gallery's eyes and its records: the states judged, the layouts they showed, and what
// the check and the openings found.
class Gallery {
public:
    Gallery(Player& player, PlayerWorld& world)
        : m_Player(player),
          m_Screen(ScreenOf(world)),
          m_Watch(m_Screen, PLAYER_ARTIFACTS_DIR, m_Screen + "_" + TestName()),
          m_Eyes(player_test::EyesOn(world)),
          m_Sources(window_pairs::Scan(mwk_test::sourceDir() / "src" / "game")) {
        for (const std::string& id : ShippedLayouts()) m_Layouts.insert(id);
    }

    // Pairs (lower layout, upper layout) whose lower window opens the upper without its fader:
    // the planted faults the gallery must find.
    void PlantWithoutFader(std::set<std::pair<std::string, std::string>> pairs) { m_Planted = std::move(pairs); }

    // Before `upper` opens over `lower`: a planted pair's lower window keeps its fader hidden
    // until AfterOpening.
    void BeforeOpening(mwk::gui::CBaseWindow* lower, const std::string& upper) {
        auto* window = dynamic_cast<game::CWindow*>(lower);
        if (!window || !m_Planted.count({lower->GetName().Str(), upper})) return;
        window->LockFader();
        m_Locked.emplace_back(window);
    }
    void AfterOpening() {
        for (const game::CWindowRef& window : m_Locked) window->UnlockFader();
        m_Locked.clear();
    }

    // The state as it stands once it has come to rest (nothing sliding or fading for a few
    // frames; at most 5 s of game time), judged; the layouts it shows are noted.
    void Judge(const std::string& state) {
        SettleFaders();
        const int before = m_Watch.StatesChecked();
        for (int frame = 0; frame < 300 && m_Watch.StatesChecked() == before; ++frame) {
            m_Player.Frames(1);
            m_Watch.Look(m_Player.RootWindow(), m_Eyes);
        }
        if (m_Watch.StatesChecked() == before) m_Watch.CheckNow(m_Player.RootWindow(), m_Eyes);
        std::set<std::string> shown;
        for (mwk::gui::CBaseWindow* w = m_Player.RootWindow(); w; w = w->GetChild()) Note(w, shown);
        JudgePairs();
        std::string names;
        for (const std::string& name : shown) {
            names += " " + name;
            m_Opened.insert(name);
        }
        ++m_States;
        m_Player.Say("gallery: " + state + ":" + names);
        // With MWK_PLAYER_PICTURES=1 every judged state is kept as a picture.
        std::string file = "gallery_" + std::to_string(m_States) + "_" + state;
        for (char& c : file)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        m_Player.KeepPicture(file);
    }

    // Waits for a window of that layout (the window the opening meant), then judges it.
    // A window that does not come is a finding: the gallery could not open it so.
    bool JudgeTop(const std::string& layout, const std::string& state, int gameMs = 10000) {
        const bool came = m_Player.WaitFor([&] { return TopIs(layout); }, gameMs);
        if (!came) {
            mwk::gui::CBaseWindow* top = m_Player.TopWindow();
            m_Failures.push_back("window " + layout + ": " + state + " did not open it (\"" +
                                 (top ? top->GetName().Str() : std::string()) + "\" on top)");
            return false;
        }
        Judge(state);
        return true;
    }

    // A shown window of that layout stands on top, or under a tip's window over it.
    bool TopIs(const std::string& layout) const {
        for (mwk::gui::CBaseWindow* w = m_Player.RootWindow(); w; w = w->GetChild())
            if (w->GetName().Str() == layout && Player::IsShown(w)) return true;
        return false;
    }

    // The top window closed as a person closes it: its close button, a "no", or Escape; its
    // own Close when none of them takes it away (said in the log). True once it is gone.
    bool CloseTop() {
        mwk::gui::CBaseWindow* top = m_Player.TopWindow();
        if (!top || top == m_Player.RootWindow()) return true;
        const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keep(top);
        const auto gone = [&] { return m_Player.TopWindow() != top; };
        for (const char* name : {"close", "button_close", "close_button", "no", "no_button", "ok", "ok_button", "button_ok"})
            if (mwk::gui::CBaseWidget* close = Player::Usable(top, name)) {
                m_Player.PressWidget(close);
                if (m_Player.WaitFor(gone, 3000)) return true;
            }
        m_Player.Key(VK_ESCAPE);
        if (m_Player.WaitFor(gone, 2000)) return true;
        if (auto* window = dynamic_cast<game::CWindow*>(top)) {
            m_Player.Say("gallery: window " + top->GetName().Str() + " has no close a person finds; closed by its own call");
            window->Close();
        }
        return m_Player.WaitFor(gone, 3000);
    }

    // Closes windows until the root's first child is `keep` (or none when null).
    bool CloseDownTo(mwk::gui::CBaseWindow* keep) {
        for (int i = 0; i < 8; ++i) {
            if (m_Player.TopWindow() == keep || m_Player.TopWindow() == m_Player.RootWindow()) return true;
            if (!CloseTop()) return false;
        }
        return false;
    }

    // Every finding: the check's, the openings that failed, and every layout not shown.
    std::vector<std::string> Findings() const {
        std::vector<std::string> out;
        for (const overlap_check::Finding& f : m_Watch.Findings()) out.push_back(overlap_check::Describe(f));
        out.insert(out.end(), m_Failures.begin(), m_Failures.end());
        for (const std::string& layout : m_Layouts)
            if (!m_Opened.count(layout) && !kNotWindows.count(layout))
                out.push_back("window " + layout + ": the gallery cannot open it (" + m_Screen + ")");
        for (const window_pairs::Pair& pair : m_Sources.pairs)
            if (!Shown(pair) && !OverAScreen(pair))
                out.push_back("pair " + pair.Name() + ": the gallery cannot open it (" + m_Screen + ")");
        return out;
    }

    std::string Summary() const {
        int opened = 0;
        for (const std::string& layout : m_Layouts) opened += m_Opened.count(layout) ? 1 : 0;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", m_Watch.Seconds());
        int pairs = 0, overScreens = 0;
        for (const window_pairs::Pair& pair : m_Sources.pairs) {
            pairs += Shown(pair) ? 1 : 0;
            overScreens += !Shown(pair) && OverAScreen(pair) ? 1 : 0;
        }
        return std::to_string(m_States) + " states judged, " + std::to_string(opened) + " of " +
               std::to_string(m_Layouts.size()) + " layouts shown (" + std::to_string(kNotWindows.size()) +
               " not windows), " + std::to_string(pairs) + " of " + std::to_string(m_Sources.pairs.size()) +
               " window pairs of the code shown (" + std::to_string(overScreens) + " more over a screen), " +
               std::to_string(m_Watch.Draws()) + " frames drawn, check " +
               seconds + " s";
    }

    const std::vector<std::string>& Pictures() const { return m_Watch.Pictures(); }
    void Fail(const std::string& what) { m_Failures.push_back(what); }

private:
    // A fader still fading in is no state at rest: frames pass until every shown fader of the
    // chain has kept its alpha for eight frames (at most a second and a half of game time).
    void SettleFaders() {
        const auto alphas = [this] {
            std::vector<int> out;
            for (mwk::gui::CBaseWindow* w = m_Player.RootWindow(); w; w = w->GetChild())
                if (const auto* window = dynamic_cast<const game::CWindow*>(w); window && window->GetFader() &&
                                                                                 Player::IsShown(window->GetFader()))
                    out.push_back(window->GetFader()->GetColor().a);
            return out;
        };
        std::vector<int> last = alphas();
        for (int frame = 0, still = 0; frame < 90 && still < 8; ++frame) {
            m_Player.Frames(1);
            std::vector<int> now = alphas();
            still = now == last ? still + 1 : 0;
            last = std::move(now);
        }
    }

    // Each window over a window of the drawn chain: noted, and judged by the rule when the one
    // underneath is not fullscreen. A tip's window leaves its window bright by design: its balloon
    // points at what lies beneath.
    void JudgePairs() {
        for (mwk::gui::CBaseWindow* w = m_Player.RootWindow(); w; w = w->GetChild()) {
            const auto* lower = dynamic_cast<const game::CWindow*>(w);
            if (!lower) continue;
            const std::string lowerClass = window_pairs::ClassOf(lower);
            (lower->IsFullscreen() ? m_Screens : m_Windows).insert(lowerClass);
            const mwk::gui::CBaseWindow* upper = w->GetChild();
            if (!upper || !Player::IsShown(upper)) continue;
            const std::string upperClass = window_pairs::ClassOf(upper);
            m_Judged.insert({lowerClass, upperClass});
            if (lower->IsFullscreen() || upperClass == "CTipWindow") continue;
            const std::optional<std::string> fault = window_pairs::Judge(lower, upper);
            const std::string key = lower->GetName().Str() + " " + upper->GetName().Str();
            if (fault && m_PairFaults.insert(key).second)
                m_Failures.push_back("window " + upper->GetName().Str() + " (" + upperClass + ") over " +
                                     lower->GetName().Str() + " (" + lowerClass +
                                     ") leaves the window under it bright: " + *fault + " (" + m_Screen + ")");
        }
    }

    // Whether a judged state showed the pair: its opener (or a subclass) with one of the classes it
    // opens (or a subclass) over it.
    bool Shown(const window_pairs::Pair& pair) const {
        for (const auto& [lower, upper] : m_Judged)
            if (m_Sources.IsA(lower, pair.opener))
                for (const std::string& opened : pair.opened)
                    if (m_Sources.IsA(upper, opened)) return true;
        return false;
    }

    // Whether every window of the opener's class the gallery saw was fullscreen (the map, a level):
    // what opens over a screen is judged alone.
    bool OverAScreen(const window_pairs::Pair& pair) const {
        bool screen = false;
        for (const std::string& c : m_Windows)
            if (m_Sources.IsA(c, pair.opener)) return false;
        for (const std::string& c : m_Screens) screen |= m_Sources.IsA(c, pair.opener);
        return screen;
    }

    // The layouts the shown widgets below `widget` were loaded from: a widget takes its
    // layout's id as its name, except the pieces that a window's element loads into a slot of
    // its own name (a house cell, a level cell, a discount's pack, a building's upgrade button,
    // a quest's task row), which say their layout themselves or by their kind, and a quest item, which takes
    // its quest's number ("quest_item_<n>").
    void Note(const mwk::gui::CBaseWidget* widget, std::set<std::string>& shown) const {
        if (!widget || (widget->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_REMOVE))) return;
        std::string name = widget->GetName().Str();
        if (name.rfind("quest_item_", 0) == 0) name = "quest_item_widget";
        if (dynamic_cast<const game::CQuestTaskWidget*>(widget)) name = "quest_task";
        if (const auto* house = dynamic_cast<const game::CMapHouseBaseWidget*>(widget)) name = house->GetLayoutName();
        if (const auto* upgrade = dynamic_cast<const game::CUpgradeWidget*>(widget)) name = upgrade->GetTemplateName();
        if (dynamic_cast<const game::CMapLevelWidget*>(widget)) name = "map_level";
        if (dynamic_cast<const game::CMapDiscountWidget*>(widget)) name = "map_discount";
        if (m_Layouts.count(name)) shown.insert(name);
        for (const auto& child : widget->GetChildren()) Note(child.Get(), shown);
    }

    Player& m_Player;
    std::string m_Screen;
    overlap_check::Watch m_Watch;
    overlap_check::Eyes m_Eyes;
    std::set<std::string> m_Layouts;
    std::set<std::string> m_Opened;
    std::vector<std::string> m_Failures;
    int m_States = 0;
    window_pairs::Sources m_Sources;
    std::set<std::pair<std::string, std::string>> m_Judged;  // (lower class, upper class)
    std::set<std::string> m_Screens, m_Windows;              // classes seen under a window, by fullscreen
    std::set<std::string> m_PairFaults;
    std::set<std::pair<std::string, std::string>> m_Planted;
    std::vector<game::CWindowRef> m_Locked;
};

// The gallery played to its end: every window opened and judged. `planted`: the pairs opened
// without the lower window's fader (Gallery::PlantWithoutFader). The findings go to `findings`.
void PlayGallery(const std::set<std::pair<std::string, std::string>>& planted, std::vector<std::string>& findings) {
    const auto started = std::chrono::steady_clock::now();
    // The gallery judges each state itself: the player's own watch over every state at rest
    // would judge the same windows again on the way.
    mwk_test::ScopedEnv ownChecks("MWK_PLAYER_OVERLAPS", "off");
    PlayerWorld world;
    world.RunServerClockOnGameTime();
    ASSERT_TRUE(world.Start()) << world.Error();
    const int userId = SignInWithMissionsWon(world, 10);
    ASSERT_GE(userId, 0);
    game_server::Accounts* accounts = world.Server().AccountStore();
    // The shop's word on a first visit stays: a tip in a window of its own over the shop.
    accounts->ApplyEvents(userId, player_test::TutorialDone({"billing"}));
    Json::Value pack, answer;
    pack["key"] = "gems-for-the-gallery";
    pack["dict_id"] = 6;
    pack["action"] = 0;
    ASSERT_EQ(accounts->ApplyPurchase(userId, pack, answer), game_server::Accounts::Purchase::kAccepted);
    // Stickers new and repeated, and seen once and repeated (event 136 adds, 137 sees).
    Json::Value stickers, seen;
    for (const auto& [id, count] : {std::pair<int, int>{1, 1}, {2, 2}, {3, 1}, {6, 3}, {7, 1}}) {
        Json::Value s;
        s["sticker_id"] = id;
        s["count"] = count;
        stickers["list"].append(s);
    }
    seen["list"].append(3);
    seen["list"].append(6);
    accounts->ApplyEvents(userId, player_test::GameEvent(136, stickers));
    accounts->ApplyEvents(userId, player_test::GameEvent(137, seen));
    // Offers running, as the game's server starts them: the beginner's and the kit offer, and a
    // discount on the gem packs.
    for (int type : {0, 1, -1}) {
        Json::Value offer;
        offer["type"] = type;
        offer["end_time"] = Json::Int64(world.ServerSeconds() + 86400);
        offer["before_type"] = -2;
        for (int pack = 1; type == -1 && pack <= 4; ++pack) {
            Json::Value p;
            p["real_id"] = pack;
            p["real"] = 15 * pack;
            offer["packs"].append(p);
        }
        ASSERT_TRUE(accounts->StartOffer(userId, offer));
    }
    // A quest under way, its giver's talk heard: its item stands in the map's quest panel.
    Json::Value quest;
    quest["quest_id"] = 3;
    accounts->ApplyEvents(userId, player_test::GameEvent(107, quest));
    accounts->ApplyEvents(userId, player_test::GameEvent(121, quest));

    Player player(world);
    Gallery gallery(player, world);
    gallery.PlantWithoutFader(planted);

    // ---- the start: the splash while the game asks the server, the main menu.
    player.Step("the splash and the main menu", [&] {
        // The splash stands while the game asks the server for its list, time and texts.
        player.WaitFor([&] { return player.Root<game::CSplashWindow>() || player.Root<game::CMainMenuWindow>(); }, 10000);
        if (player.Root<game::CSplashWindow>()) gallery.Judge("the splash");
        // The menu comes once the server's replies came; a busy machine may take a while.
        if (!player.WaitFor([&] { return player.Root<game::CMainMenuWindow>() != nullptr; }, 120000)) return false;
        player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 20000);
        gallery.Judge("the main menu");
        // Escape on the menu asks whether to quit; "no" keeps the game.
        player.Key(VK_ESCAPE);
        if (gallery.JudgeTop("yes_no_dialog_big", "the menu's quit question"))
            player.PressWidget(Player::Usable(player.TopWindow(), "no"));
        player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 5000);
        return PressPlayOnTheMenu(player) &&
               player.WaitFor([&] { return player.Root<game::CMapWindow>() != nullptr; }, 30000,
                              [&] { AnswerTipWindow(player); });
    });

    // ---- the map and what its buttons open.
    game::CMapWindow* map = nullptr;
    MapAnswers answers(player);
    // A window over the map, from a press on `button` of `owner` (the map, or a window over it):
    // judged, then closed down to `owner`.
    // A window the map opened by itself meanwhile (a promotion whose reply came late) is judged
    // and closed first, as a person answers it before going on.
    const auto settleMap = [&] {
        for (int i = 0; i < 4 && map && player.TopWindow() != map && Player::IsShown(player.TopWindow()); ++i) {
            gallery.Judge("opened by the map by itself: " + player.TopWindow()->GetName().Str());
            if (!AnswerTipWindow(player)) gallery.CloseDownTo(map);
        }
    };
    const auto pressFor = [&](mwk::gui::CBaseWindow* owner, const char* button, const std::string& layout,
                              const std::string& state, bool close = true) {
        if (owner == map) settleMap();
        gallery.BeforeOpening(owner, layout);
        if (!player.PressWidget(Player::Usable(owner, button))) {
            gallery.Fail("window " + layout + ": \"" + button + "\" of " + (owner ? owner->GetName().Str() : "?") +
                         " could not be pressed (" + state + ")");
            gallery.AfterOpening();
            return false;
        }
        const bool opened = gallery.JudgeTop(layout, state);
        if (close) gallery.CloseDownTo(owner);
        gallery.AfterOpening();
        return opened;
    };
    // The pages after the first of the paged window on top, as its ">" turns them: judged each.
    const auto turnPages = [&](const std::string& state) {
        for (int page = 2; page <= 3; ++page) {
            mwk::gui::CBaseWidget* next = Player::Usable(player.TopWindow(), "slide_right");
            if (!next || !player.PressWidget(next)) return;
            gallery.Judge(state + ", page " + std::to_string(page));
        }
    };
    // Each priced control of a window pressed in turn for the price check (price_tries.h): a
    // window whose tries pressed nothing, or left a control unpressed, is a finding.
    const auto tryPrices = [&](mwk::gui::CBaseWindow* window, const std::string& what) {
        if (!player.ChecksPrices()) return;
        if (!window) return gallery.Fail("price tries: " + what + ": the window is not shown");
        const player_test::PriceTries tries =
                player_test::TryEachPrice(player, window, [&] { gallery.CloseDownTo(window); });
        if (tries.pressed == 0) gallery.Fail("price tries: " + what + ": no priced control was pressed");
        for (const std::string& left : tries.left) gallery.Fail("price tries: " + what + ": " + left + " was left unpressed");
    };
    // A window the game's own call opens over the map: judged, then closed down to the map.
    const auto callFor = [&](const std::string& layout, const std::string& state, const std::function<void()>& open) {
        open();
        const bool opened = gallery.JudgeTop(layout, state);
        gallery.CloseDownTo(map);
        return opened;
    };
    // The shown window of that layout in the chain (a tip's window may stand over it); null when none.
    const auto windowOf = [&](const std::string& layout) -> mwk::gui::CBaseWindow* {
        for (mwk::gui::CBaseWindow* w = player.RootWindow(); w; w = w->GetChild())
            if (w->GetName().Str() == layout && Player::IsShown(w)) return w;
        return nullptr;
    };
    // A window the game's own call opens over `lower` (a window over the map or a level): judged,
    // then closed down to `lower`. The game makes that call on an occasion the gallery does not
    // bring about (a purchase's reply, a shortage, an upgrade finished, a request under way).
    const auto overFor = [&](mwk::gui::CBaseWindow* lower, const std::string& layout, const std::string& state,
                             const std::function<void(game::CWindow*)>& open) {
        auto* window = dynamic_cast<game::CWindow*>(lower);
        // A tip over it (the shop's word on a first visit) is answered first, once its tap guard is over.
        for (int i = 0; i < 30 && player.TopWindow() != lower && AnswerTipWindow(player); ++i) player.Frames(10);
        if (!window || player.TopWindow() != lower) {
            mwk::gui::CBaseWindow* top = player.TopWindow();
            gallery.Fail("window " + layout + ": " + state + ": the window to open it over is not on top (\"" +
                         (top ? top->GetName().Str() : std::string()) + "\" is)");
            return false;
        }
        gallery.BeforeOpening(lower, layout);
        open(window);
        const bool opened = gallery.JudgeTop(layout, state);
        gallery.CloseDownTo(lower);
        gallery.AfterOpening();
        return opened;
    };

    player.Step("the map and what it opens by itself", [&] {
        map = player.Root<game::CMapWindow>();
        if (!map) return false;
        // What the idle map opens by itself comes first (the day's bonus, the tournament's
        // promotion, a finished tournament's prizes): each is judged as it comes, then closed.
        for (int i = 0; i < 8; ++i) {
            int idle = 0;
            // Quiet: the map on top with nothing left to send or answer, for two seconds.
            const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
            player.WaitFor([&] {
                idle = player.TopWindow() == map && !profile->HasPendingEvents() && !profile->HasPendingRequests() ? idle + 1
                                                                                                                   : 0;
                return idle > 120 || (player.TopWindow() != map && Player::IsShown(player.TopWindow()));
            }, 30000);
            if (player.TopWindow() == map) break;
            gallery.Judge("opened by the idle map: " + player.TopWindow()->GetName().Str());
            if (!AnswerTipWindow(player)) gallery.CloseDownTo(map);
        }
        gallery.Judge("the map");
        // The map dragged by a hand: down and to the side, and back up past its top.
        const auto& size = map->GetActualSize();
        const mwk::misc::CPoint2f middle(size.width / 2, size.height / 2);
        for (const auto& [dx, dy] : {std::pair<float, float>{size.width / 4, size.height / 3}, {-size.width / 2, -size.height / 2}}) {
            player.Drag(player.GuiToClient(middle), player.GuiToClient({middle.X + dx, middle.Y + dy}));
            gallery.Judge("the map dragged");
        }
        // Each mission's marker with the map moved to it, as the map comes back to the player's
        // mission; then the map as the hand left it.
        if (game::CMapView* view = map->GetMapView()) {
            const mwk::misc::CPoint2f scroll = view->GetScroll();
            for (int mission = 1; mission <= game::CMapView::kMissions; ++mission) {
                view->CenterOnMission(mission);
                player.Frames(2);
                for (const std::string& f : MarkerUnreadable(*map, mission)) gallery.Fail(f);
            }
            view->SetScroll(scroll.X, scroll.Y);
            player.Frames(2);
        }
        return true;
    });

    player.Step("the map's buttons", [&] {
        if (pressFor(map, "add_user_money", "map_billing_window", "the shop (the gems' plus)", false)) {
            mwk::gui::CBaseWindow* shop = nullptr;
            for (mwk::gui::CBaseWindow* w = player.RootWindow(); w; w = w->GetChild())
                if (w->GetName().Str() == "map_billing_window") shop = w;
            turnPages("the shop");
            // What the shop opens over itself: a pack's question, a purchase's reply, a shortage.
            const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keepShop(shop);
            overFor(shop, "yes_no_dialog_billing", "a pack's question over the shop",
                    [](game::CWindow* w) { game::ShowPackYesNoDialog(w, 6); });
            overFor(shop, "no_more_resources_window", "gems short, over the shop",
                    [](game::CWindow* w) { game::CNoMoreResourcesDialog::Show(w, 3, 0, 50, nullptr); });
            overFor(shop, "buy_complete_dialog", "Purchase complete! over the shop",
                    [](game::CWindow* w) { game::CBuyCompleteDialog::Show(w, 6, false); });
            overFor(shop, "full_lives_dialog", "the lives full, over the shop",
                    [](game::CWindow* w) { game::CEnoughLivesDialog::Show(w); });
            // Each page's packs, turned to by its > (it wraps around).
            for (int page = 1; page <= 3 && player.ChecksPrices(); ++page) {
                gallery.CloseDownTo(shop);
                if (page > 1 && !player.PressWidget(Player::Usable(shop, "slide_right"))) break;
                player.Frames(30);
                tryPrices(shop, "the shop's page " + std::to_string(page));
            }
            gallery.CloseDownTo(map);
        }
        if (pressFor(map, "add_user_petcoins", "ask_keys_window_ad", "the keys' shop (the keys' plus)", false)) {
            mwk::gui::CBaseWindow* keys = windowOf("ask_keys_window_ad");
            const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keepKeys(keys);
            // A pack of lives or keys (the window's cells of kind 0 and 1) asks before it is bought.
            mwk::gui::CBaseWidget* buy = nullptr;
            std::vector<mwk::gui::CBaseWidget*> todo = {keys};
            while (!todo.empty() && !buy) {
                mwk::gui::CBaseWidget* w = todo.back();
                todo.pop_back();
                if (const auto* cell = dynamic_cast<const game::CMapMiniBillingCell*>(w)) {
                    const game::ShopListEntry* entry = game::CNetworkProfile::GetInstance()->GetShopItem(cell->GetShopIndex());
                    if (entry && entry->kind <= 1) buy = Player::Usable(w, "buy_button");
                    continue;
                }
                for (const auto& child : w->GetChildren()) todo.push_back(child.Get());
            }
            gallery.BeforeOpening(keys, "yes_no_dialog_billing");
            if (!player.PressWidget(buy))
                gallery.Fail("window yes_no_dialog_billing: Lives and keys shows no pack of lives or keys to buy");
            else
                gallery.JudgeTop("yes_no_dialog_billing", "Buy this pack? over Lives and keys");
            gallery.CloseDownTo(keys);
            gallery.AfterOpening();
            overFor(keys, "no_more_resources_window", "gems short, over Lives and keys",
                    [](game::CWindow* w) { game::CNoMoreResourcesDialog::Show(w, 3, 0, 50, nullptr); });
            gallery.CloseDownTo(keys);
            tryPrices(keys, "Lives and keys");
        }
        gallery.CloseDownTo(map);
        pressFor(map, "add_user_live", "full_lives_dialog", "the lives' plus with the lives full");
        pressFor(map, "add_user_stars", "no_more_stars", "the stars' plus");
        if (pressFor(map, "awards_button", "map_award_window", "the awards", false)) {
            turnPages("the awards");
            gallery.CloseDownTo(map);
        }
        pressFor(map, "action_noob_button", "action_window", "the beginner's offer");
        // The sample dictionaries hold no kit offer: its running timer shows no button, whose
        // window would sell nothing (MapButtonsTest shows that); pressed once they hold one.
        if (game::CMapActionWindow::IsOnSale(1, -2)) pressFor(map, "action_vip_button", "action_window", "the kit offer");
        pressFor(map, "discount_button", "discount_window", "the discount on gem packs");
        // The quest under way: its item in the map's quest panel opens its window.
        if (mwk::gui::CBaseWidget* item = map->FindChild(std::string_view("quest_item_3"), true).Get())
            if (player.PressWidget(Player::Usable(item, "quest_button"))) {
                gallery.JudgeTop("quest_window", "the quest panel's item");
                gallery.CloseDownTo(map);
            } else {
                gallery.Fail("window quest_window: the quest panel's item could not be pressed");
            }
        else
            gallery.Fail("window quest_item_widget: the map's quest panel shows no item of the quest under way");
        // The album: the stickers window while the friends' stickers are asked, then the
        // rarest new collection.
        if (pressFor(map, "stickers_button", "stickers_window", "the album's first window", false)) {
            gallery.CloseTop();
            if (gallery.JudgeTop("stickers_collections_window", "the album with new and repeated stickers"))
                turnPages("the album");
            gallery.CloseDownTo(map);
        }
        // The mailbox with the messages a new account starts with: gifts, requests, news, the
        // social rewards and a sticker asked.
        if (pressFor(map, "messages_manager_button", "messages_manager_window", "the mailbox", false)) {
            auto* mailbox = player.Top<game::CMapMessagesManagerWindow>();
            // A news row opens the news; a sticker row asks about the sticker.
            for (const auto& [kind, layout] : {std::pair<int, const char*>{3, "news_window"}, {7, "stickers_popup"}}) {
                game::CMapMessage* row = nullptr;
                for (game::CMapMessage* cell : mailbox ? mailbox->GetCells() : std::vector<game::CMapMessage*>())
                    if (cell->GetMessage().type == kind && Player::IsShown(cell)) row = cell;
                // A tap on the row beside its tick box opens it.
                mwk::gui::CBaseWidget* open = row ? row->FindChild(std::string_view("title"), true).Get() : nullptr;
                if (!open || !player.PressWidget(open))
                    gallery.Fail(std::string("window ") + layout + ": the mailbox shows no row that opens it");
                else
                    gallery.JudgeTop(layout, std::string("a mailbox row's ") + layout);
                gallery.CloseDownTo(mailbox);
            }
            gallery.CloseDownTo(map);
        }
        // Escape on the map asks for the options, as the map's Close does; its quit asks.
        player.Key(VK_ESCAPE);
        if (gallery.JudgeTop("options_dialog", "the options (Escape on the map)"))
            pressFor(player.TopWindow(), "mainmenu", "yes_no_dialog_big", "the options' quit question");
        gallery.CloseDownTo(map);
        // A page of the options that no browser took says so over them, with its address: the
        // gallery makes the options' call, as whether a browser answers is the machine's.
        player.Key(VK_ESCAPE);
        if (gallery.JudgeTop("options_dialog", "the options again"))
            overFor(player.TopWindow(), "error_dialog", "a page no browser took, over the options", [](game::CWindow* w) {
                game::CErrorDialog::Show(w, game::COptionsDialog::PageNotOpenedText("https://help.example.com/pasturo/faq"));
            });
        gallery.CloseDownTo(map);
        // The developers' key (left of "1") opens the game description's test window. The game
        // hears it before the GUI, where the player's hands do not reach: the gallery hands the
        // key to the game's screens as the program's window does.
        // The shipped game.xml names the window; the run folder's, written for the local peers,
        // does not, so the description is given that one key of the shipped one.
        if (mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance())
            if (mwk::core::CSettingsGroupPtr settings =
                        description->m_Root->FindChild(mwk::core::CSettingsGroup::Key("settings")))
                settings->SetValue("test_window", "test_window");
        game::CScreens::GetInstance().OnWindowMessage(WM_KEYDOWN, 0xC0);
        gallery.JudgeTop("test_window", "the test window (the developers' key)");
        gallery.CloseDownTo(map);
        return true;
    });

    player.Step("the map's windows the game opens by itself", [&] {
        // The windows below open on the map's own occasions (a request under way, a server
        // error, a new version, a stone tapped, a purchase done, an offer running, a house
        // finished while away, a quest's turn): the gallery makes the call the map makes then,
        // since bringing each occasion about for real would take a session of its own.
        callFor("wait_dialog", "the wait dialog", [&] { game::CWaitDialog::Show(map); });
        callFor("error_dialog", "the error dialog", [&] { game::CErrorDialog::Show(map, L"$5"); });
        callFor("client_update_window", "the update question", [&] { game::CUpdateDialog::Show(map); });
        callFor("wifi_dialog", "the Wi-Fi warning", [&] { game::CWiFiDialog::Show(map); });
        game::CDownloadContentDialog::Show(map);
        if (gallery.JudgeTop("download_dialog", "the content download"))
            overFor(windowOf("download_dialog"), "error_dialog", "a download's error over the download",
                    [](game::CWindow* w) { game::CErrorDialog::Show(w, L"$5"); });
        gallery.CloseDownTo(map);
        callFor("underconstruction_dialog", "a stone tapped", [&] { game::CUnderconstructionDialog::Show(map); });
        callFor("buy_complete_dialog", "a gem pack bought", [&] { game::ShowBuyComplete(map, 0, false); });
        callFor("map_daily_bonus", "the day's bonus", [&] { game::ShowDailyBonusWindow(map); });
        callFor("yes_no_dialog_billing", "a pack's confirmation", [&] { game::ShowPackYesNoDialog(map, 0); });
        callFor("no_more_resources_window", "gems short", [&] { game::CNoMoreResourcesDialog::Show(map, 3, 0, 50, nullptr); });
        callFor("notification_window", "a house finished while away", [&] {
            auto* notes = game::CNotificationManager::GetInstance();
            notes->AddProductionUpgrade(0, 2);
            game::ShowNotificationWindow(map, notes->GetAt(notes->GetCount() - 1));
        });
        // The houses: the powder house pressed on the map, the other kinds as the map's house
        // taps open them (their houses lie elsewhere on the map).
        if (player_test::PressHouse(player, 1) && gallery.JudgeTop("map_house_process_window", "the powder house")) {
            // What a house window opens over itself: its counters' pluses, a shortage, and the
            // word of an upgrade finished, which it shows as the notification comes.
            mwk::gui::CBaseWindow* house = windowOf("map_house_process_window");
            const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keepHouse(house);
            pressFor(house, "add_stars", "no_more_stars", "the stars' plus over a house window");
            pressFor(house, "add_petcoins", "ask_keys_window_ad", "the keys' plus over a house window");
            pressFor(house, "add_real", "map_billing_window", "the gems' plus over a house window");
            overFor(house, "no_more_resources_window", "keys short, over a house window",
                    [](game::CWindow* w) { game::CNoMoreResourcesDialog::Show(w, 2, 0, 5, "Dokupka"); });
            overFor(house, "no_more_resources_window", "keys and stars short, some held", [](game::CWindow* w) {
                game::CNetworkProfile::ResourceBill bill;
                bill.petcoins = 2;
                bill.stars = 1;
                bill.missingPetcoins = 28;
                bill.missingStars = 5;
                bill.real = 38;
                game::CNoMoreResourcesDialog::Show(w, bill, "Dokupka");
            });
            overFor(house, "notification_window", "Upgrade finished! over a house window", [](game::CWindow*) {
                game::CNotificationManager::GetInstance()->AddProductionUpgrade(0, 2);
            });
            gallery.CloseDownTo(house);
            tryPrices(house, "a house window");
        }
        gallery.CloseDownTo(map);
        callFor("map_house_outbuilding_window", "the depot and the well", [&] { game::OpenHouseWindow(map, 2, -1); });
        callFor("map_house_garage_window", "the car and the airplane", [&] { game::OpenHouseWindow(map, 4, -1); });
        callFor("map_house_prodpet_window", "the production pets", [&] { game::OpenHouseWindow(map, 5, -1); });
        callFor("willbe_maphouse_dialog", "a house to come", [&] { game::OpenHouseWillBeWindow(map, 9); });
        // The level windows of a marker: the level select (a developer's account) and a
        // level's requirements.
        callFor("map_level_select", "a mission's levels", [&] { game::CMapLevelSelectWindow::Open(map, 2); });
        callFor("map_level_requirements", "a level's requirements", [&] { game::CMapLevelRequirementsWindow::Open(map, 3, 1); });
        // The quests: each layout of a quest's window, the giver's talk and the congratulation.
        const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        std::set<std::string> questLayouts;
        for (int quest = 0; profile && quest < profile->GetQuestCount(); ++quest) {
            const game::QuestRecord* record = profile->GetQuest(quest);
            if (!record) continue;
            game::ShowQuestWindow(map, quest);
            mwk::gui::CBaseWindow* top = nullptr;
            if (!player.WaitFor([&] { return (top = player.TopWindow()) != map && Player::IsShown(top); }, 5000)) continue;
            if (questLayouts.insert(top->GetName().Str()).second) gallery.Judge("quest " + std::to_string(quest));
            gallery.CloseDownTo(map);
        }
        callFor("quest_dialog", "a quest giver's talk", [&] { game::ShowQuestDialog(map, 1, 0); });
        callFor("congratulation_window", "a quest done", [&] { game::ShowCongratulationWindow(map, 1); });
        return true;
    });

    player.Step("the tournament's windows", [&] {
        // The simple windows: the map opens them for a player before mission 10 (locked), when
        // no tournament runs, and when a replay wants keys; this account has the tournament
        // open and running, so the gallery makes the map's call.
        for (const auto& [kind, layout] : {std::pair<int, const char*>{0, "tournament_promo_window"},
                                           {1, "tournament_locked_window"},
                                           {2, "no_tournament_window"},
                                           {3, "ask_keys_window"}})
            callFor(layout, std::string("the tournament's ") + layout, [&, kind = kind] { game::OpenTournamentSimpleWindow(map, kind); });
        // The begin window from the map's button, once the session's reply shows its Play.
        if (!pressFor(map, "tournament_button", "begin_tournament_window", "the tournament's begin window", false))
            return true;
        auto* begin = player.Top<game::CTournamentBeginWindow>();
        player.WaitFor([&] { return Player::Usable(begin, "play_button") != nullptr; }, 10000, [&] { AnswerTipWindow(player); });
        gallery.Judge("the begin window with the session's reply");
        pressFor(begin, "simple_condition_button", "tournament_condition_window", "a goal's prizes");
        overFor(begin, "no_more_resources_window", "keys short for a session",
                [](game::CWindow* w) { game::CNoMoreResourcesDialog::Show(w, 2, 0, 5, nullptr); });
        overFor(begin, "wait_dialog", "a request under way over the begin window",
                [](game::CWindow* w) { game::CWaitDialog::Show(w); });
        if (!pressFor(begin, "play_button", "roulette_window", "the roulette before a spin", false)) return true;
        auto* roulette = player.Top<game::CRouletteWindow>();
        if (!player.PressWidget(Player::Usable(roulette, "turn_button")) ||
            !player.WaitFor([&] { return Player::Usable(roulette, "play_button") != nullptr; }, 20000)) {
            gallery.Fail("window roulette_window: its spin did not come to a stop");
            return true;
        }
        gallery.Judge("the roulette after a spin");
        for (int k = 0; k < 3; ++k)
            if (mwk::gui::CBaseWidget* upgrade = Player::Usable(roulette, ("upgrade_" + std::to_string(k)).c_str())) {
                player.PressWidget(upgrade);
                player.Frames(10);
                gallery.Judge("the roulette after an upgrade");
                break;
            }
        pressFor(roulette, "return_button", "yes_no_roulette", "the spin-again question");
        pressFor(roulette, "add_real", "map_billing_window", "the gems' plus over the roulette");
        overFor(roulette, "no_more_resources_window", "gems short for a spin again",
                [](game::CWindow* w) { game::CNoMoreResourcesDialog::Show(w, 3, 0, 5, nullptr); });
        // For the price check, Spin again answered Yes, then pressed again as soon as it takes a
        // press while a reel still turns (its wait sign shows), as a hurried hand does: what each
        // took is judged against its price and the reels.
        if (player.ChecksPrices()) {
            const auto spinAgain = [&] {
                if (!player.PressWidget(Player::Usable(roulette, "return_button")) ||
                    !player.WaitFor([&] { return gallery.TopIs("yes_no_roulette"); }, 1000))
                    return;
                player.PressWidget(Player::Usable(player.TopWindow(), "yes"));
            };
            const auto turning = [&] {
                for (const char* wait : {"wait_0", "wait_1", "wait_2"})
                    if (Player::IsShown(roulette->FindChild(std::string_view(wait), true).Get())) return true;
                return false;
            };
            spinAgain();
            player.WaitFor([&] { return !turning(); }, 20000, [&] {
                if (turning() && Player::Usable(roulette, "return_button")) spinAgain();
            });
        }
        player.WaitFor([&] { return Player::Usable(roulette, "play_button") != nullptr; }, 20000);
        // The tournament level from the roulette's Play.
        if (!player.PressWidget(Player::Usable(roulette, "play_button")) ||
            !player.WaitFor([&] {
                game::CGameWindow* level = LevelWindow(player);
                return level && level->GetLevelView().GetStartStage() >= 2;
            }, 60000, [&] { AnswerTipWindow(player); })) {
            gallery.Fail("window end_tournament_window: the roulette's Play led to no tournament level");
            return true;
        }
        game::CGameWindow* session = LevelWindow(player);
        player.WaitFor([&] { return session->GetLevelView().AreStartingObjectsShown(); }, 20000, [&] { AnswerTipWindow(player); });
        player.Frames(60);
        gallery.Judge("a tournament session at play");
        // The airplane's shop, as its tap on the field opens it.
        if (game::CAirplane* airplane = session->GetLevelView().GetAirplane()) {
            game::CPlaneDialog::Open(airplane);
            if (gallery.JudgeTop("plane_dialog", "the airplane's shop in a session")) gallery.CloseDownTo(session);
        }
        // The session's time is up: the level's clock ends it so (the minutes of a session
        // would cost CI's time), and the session end shows.
        LevelWindow(player)->GetLevelView().EndByTimeOut();
        if (gallery.JudgeTop("end_tournament_window", "the session over", 20000)) {
            auto* end = player.Top<game::CTournamentSessionEndWindow>();
            player.WaitFor([&] { return Player::IsShown(end->FindChild(std::string_view("best_place"), true).Get()); }, 10000);
            gallery.Judge("the session over with its places");
            pressFor(end, "show_result_button", "tournament_results_window", "the results from the session's end");
            player.PressWidget(Player::Usable(end, "button_close"));
        }
        player.WaitFor([&] { return (map = player.Root<game::CMapWindow>()) != nullptr && !LevelWindow(player); }, 30000);
        // The map's mail count stays on its button under the tournament's windows.
        const auto mailBadge = [&](const std::string& window) {
            const std::size_t held = game::CNetworkProfile::GetInstance()->GetMessages().size();
            mwk::gui::CBaseWidget* badge = map ? map->FindChild(std::string_view("messages_count_back"), true).Get() : nullptr;
            if (held > 0 && !Player::IsShown(badge))
                gallery.Fail("window " + window + ": the map's mail count is gone under it while the mailbox holds " +
                             std::to_string(held) + " messages");
        };
        // The results, with the session's row among them, from the begin window.
        if (map && pressFor(map, "tournament_button", "begin_tournament_window", "the begin window after a session", false)) {
            auto* again = player.Top<game::CTournamentBeginWindow>();
            player.WaitFor([&] { return Player::Usable(again, "show_result_button") != nullptr; }, 10000);
            if (pressFor(again, "show_result_button", "tournament_results_window", "the results", false)) {
                // Its rows come with the leaderboard's reply, under the window's own wait dialog
                // until then; the list opens at the player's row.
                std::string places;
                if (player.WaitFor([&] {
                        auto* results = player.Top<game::CTournamentResultsWindow>();
                        places = ShownPlaces(results);
                        return results && places.find('*') != std::string::npos;
                    }, 20000))
                {
                    gallery.Judge("the results with rows");
                    mailBadge("tournament_results_window");
                    overFor(windowOf("tournament_results_window"), "wait_dialog", "a request under way over the results",
                            [](game::CWindow* w) { game::CWaitDialog::Show(w); });
                } else
                    gallery.Fail("window tournament_results_window: opened from the begin window after a session, its list "
                                 "showed no row of the player's in 20 s (\"" +
                                 (player.TopWindow() ? player.TopWindow()->GetName().Str() : std::string()) +
                                 "\" on top; places in view: " + (places.empty() ? "none" : places) + "; requests " +
                                 (game::CNetworkProfile::GetInstance()->HasPendingRequests() ? "pending" : "none pending") +
                                 ")");
            }
            gallery.CloseDownTo(map);
        }
        // The tournament ends: its prizes show on the map as the results come.
        mwk::gui::CBaseWidget* button = map ? Player::Usable(map, "tournament_button") : nullptr;
        const game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        world.PassTime(profile->GetConstants().tournament_time + 10);
        (void)button;
        if (gallery.JudgeTop("endscreen_tournament_window", "a finished tournament's prizes", 60000)) {
            mailBadge("endscreen_tournament_window");
            gallery.CloseDownTo(map);
        }
        return true;
    });

    // The map back from the level, lost and then won, after the purchases above, against a fresh
    // start of the account (MWK_PLAYER_RESTS): only from here on, as the steps before hold the
    // game's windows from one to the next, which a start in between would take away.
    player.Rests().Watch();
    player.Step("the level's windows", [&] {
        game::CMapWindow* onMap = player.Root<game::CMapWindow>();
        // A press while the map still moves (it scrolls after the tournament's end) may miss the
        // marker: a person presses again.
        bool pressed = false;
        for (int press = 0; onMap && press < 3 && !player.Top<game::CStartLevelDialog>(); ++press) {
            if (press > 0)
                player.PressedAgain(player.LastPressOn("mission 10's marker") + " opened no start-level dialog");
            player.WaitFor([&] { return player.TopWindow() == player.RootWindow(); }, 30000);
            if (!player_test::PressMissionMarker(player, 10)) break;
            pressed = true;
            player.WaitFor([&] { return player.Top<game::CStartLevelDialog>() != nullptr; }, 5000);
        }
        if (!pressed) {
            gallery.Fail("window start_level_dialog: mission 10's marker could not be pressed");
            return true;
        }
        if (!gallery.JudgeTop("start_level_dialog", "a level's start", 30000)) return true;
        auto* start = player.Top<game::CStartLevelDialog>();
        pressFor(start, "button_buf_1", "buy_pack_with_bufs_service_pets_dialog_new", "a booster's pack");
        player.PressWidget(Player::Usable(start, "play"));
        game::CGameWindow* level = nullptr;
        if (!player.WaitFor([&] {
                level = LevelWindow(player);
                return level && level->GetLevelView().GetStartStage() >= 2 && player.TopWindow() == level;
            }, 30000)) {
            gallery.Fail("window main_game_window: the start's Play led to no level at play");
            return true;
        }
        player.Frames(200);
        gallery.Judge("a level at play");
        game::CLevelView& view = level->GetLevelView();
        // The level's two panels, open and closed again by their buttons.
        for (const auto& [button, panel] : {std::pair<const char*, const char*>{"button_bafs", "the Helpers panel"},
                                            {"button_animals", "the Animals panel"}}) {
            const auto open = [&, button = button] {
                return std::string(button) == "button_bafs" ? level->IsBoostersPanelOpen() : level->IsAnimalsPanelOpen();
            };
            for (const bool opening : {true, false}) {
                if (!player.PressWidget(Player::Usable(level, button)) ||
                    !player.WaitFor([&] { return open() == opening; }, 3000)) {
                    gallery.Fail(std::string("window main_game_window: \"") + button + "\" did not " +
                                 (opening ? "open " : "close ") + panel);
                    break;
                }
                gallery.Judge(std::string(panel) + (opening ? " open" : " closed again"));
            }
        }
        // The car's and the airplane's dialogs, as their taps on the field open them, with
        // products in the depot (stored as a collected product stores them: collecting them
        // would take a minute of play).
        for (int product = 1; product <= 3; ++product) view.GetDepot()->AddProduct(product, 2);
        game::CShipmentDialog::Open(view.GetDepot(), view.GetCar());
        if (gallery.JudgeTop("shipment_dialog", "the car's load")) gallery.CloseDownTo(level);
        if (view.GetAirplane()) game::CPlaneDialog::Open(view.GetAirplane());
        if (gallery.JudgeTop("plane_dialog", "the airplane's load")) gallery.CloseDownTo(level);
        // A slot with none in stock offers its packs over the level: the level's own call, as a
        // press on such a slot makes it (the gallery's account holds boosters).
        overFor(level, "buy_pack_with_bufs_service_pets_dialog_new", "an empty slot's packs over the level",
                [](game::CWindow* w) {
                    if (auto* game = dynamic_cast<game::CGameWindow*>(w)) game->OfferPacks(0, 0);
                });
        pressFor(level, "menu_button", "game_menu_dialog", "the pause menu");
        // The level's time is up: the level's clock calls it so (the level's minutes would
        // cost CI's time); the continue offer, declined, leaves the level failed.
        view.OnTimeUp();
        if (gallery.JudgeTop("level_continue_dialog", "the continue offer")) {
            overFor(windowOf("level_continue_dialog"), "no_more_resources_window", "keys short to continue",
                    [](game::CWindow* w) { game::CNoMoreResourcesDialog::Show(w, 2, 0, 5, "Dokupka_Time"); });
            player.PressWidget(Player::Usable(player.TopWindow(), "skip_button"));
            if (gallery.JudgeTop("end_level_dialog", "Level failed", 20000)) {
                auto* end = player.Top<game::CEndLevelDialog>();
                const mwk::misc::CRefHandle<mwk::gui::CBaseWidget> keepEnd(end);
                // What "Level failed" offers over itself, by the level's suggestion: a house to
                // upgrade, a booster's pack, lives and keys.
                overFor(end, "map_house_process_window", "a house to upgrade over Level failed",
                        [](game::CWindow* w) { game::CMapHouseWindow::OpenForHouseType(w, 0, 1); });
                overFor(end, "buy_pack_with_bufs_service_pets_dialog_new", "a booster's pack over Level failed",
                        [](game::CWindow* w) { game::CBuyBufServicePetDialogNew::Show(w, 0, 1); });
                overFor(end, "ask_keys_window_ad", "Lives and keys over Level failed",
                        [](game::CWindow* w) { game::CMapMiniBillingWindow::Show(w, 4); });
                player.PressWidget(Player::Usable(end, "replay_button"));
            }
        }
        // Played again and won: the level's goals reached end it as the level calls it.
        if (gallery.JudgeTop("start_level_dialog", "the level's start again", 30000)) {
            player.PressWidget(Player::Usable(player.TopWindow(), "play"));
            if (player.WaitFor([&] {
                    level = LevelWindow(player);
                    return level && level->GetLevelView().GetStartStage() >= 2 && player.TopWindow() == level;
                }, 30000)) {
                level->GetLevelView().CompleteLevel();
                if (gallery.JudgeTop("end_level_dialog", "the level won", 20000)) {
                    player.Frames(200);
                    gallery.Judge("the level won, its counts done");
                    player.PressWidget(Player::Usable(player.TopWindow(), "map_button"));
                }
            }
        }
        player.WaitFor([&] { return (map = player.Root<game::CMapWindow>()) != nullptr && !LevelWindow(player); }, 30000,
                       [&] { AnswerTipWindow(player); });
        return true;
    });

    player.Step("the intro", [&] {
        // A returning player does not meet the intro: the gallery makes the call Play makes
        // for a new player.
        game::CScreens::GetInstance().ShowStartWindow();
        if (player.WaitFor([&] { return player.Root<game::CStartWindow>() != nullptr; }, 10000))
            gallery.Judge("the intro");
        else
            gallery.Fail("window start_window: the intro did not start");
        return true;
    });

    findings = gallery.Findings();
    std::ostringstream report;
    for (const std::string& f : findings) report << "  " << f << "\n";
    for (const std::string& p : gallery.Pictures()) report << "  marked frame: " << p << "\n";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.0f", seconds);
    player.Say("gallery: " + gallery.Summary() + "; " + std::to_string(findings.size()) + " found; " + took +
               " s in all");
    if (!findings.empty()) player.Say("the gallery found (" + std::to_string(findings.size()) + "):\n" + report.str());
    EXPECT_FALSE(player.Failed());
}

}  // namespace

TEST(PlayerGallery, EveryWindowOfTheShippedContentOpensAndIsJudged) {
    if (!GalleryRequested()) GTEST_SKIP() << "the gallery is run by make player";
    std::vector<std::string> findings;
    PlayGallery({}, findings);
    if (FailOnFindings() && !findings.empty()) {
        std::ostringstream report;
        for (const std::string& f : findings) report << "  " << f << "\n";
        ADD_FAILURE() << "the gallery found (" << findings.size() << "):\n" << report.str();
    }
}

// Each window over a window that a player found bright, opened again without the fader of the
// window underneath: the gallery names each. Played once, at one screen (make player's
// MWK_PLAYER_GALLERY_PLANTED=1).
TEST(PlayerGallery, AWindowOverAWindowWithoutItsFaderIsFound) {
    const char* planted = std::getenv("MWK_PLAYER_GALLERY_PLANTED");
    if (!planted || std::string(planted) != "1") GTEST_SKIP() << "played by make player at one screen";
    // (window underneath, window over it): the items a person met.
    const std::vector<std::pair<std::string, std::string>> items = {
            {"map_house_process_window", "notification_window"},    // "Upgrade finished!" over a house window
            {"ask_keys_window_ad", "yes_no_dialog_billing"},        // "Buy this pack?" over "Lives and keys"
            {"roulette_window", "yes_no_roulette"},                 // the spin-again question over the roulette
            {"map_billing_window", "buy_complete_dialog"},          // "Purchase complete!" over the shop
            {"map_house_process_window", "no_more_stars"},          // the stars' "+" over a house window
            {"end_level_dialog", "map_house_process_window"},       // "Upgrade Mill" over "Level failed"
    };
    std::vector<std::string> findings;
    PlayGallery(std::set<std::pair<std::string, std::string>>(items.begin(), items.end()), findings);
    for (const auto& [lower, upper] : items) {
        bool found = false;
        for (const std::string& f : findings)
            found |= f.find("window " + upper + " (") == 0 && f.find(") over " + lower + " (") != std::string::npos &&
                     f.find("leaves the window under it bright") != std::string::npos;
        EXPECT_TRUE(found) << "window " << upper << " over " << lower << " without its fader was not found";
    }
}
