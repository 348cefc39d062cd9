// The overlap check on planted faults: shipped dialogs laid out again with a button moved over a
// text, a text too long for its box, two buttons over each other and a text over a picture's
// words, each shown over the main menu of the running game. Each plant is reported, as what it
// is and with the widgets it names; the same dialogs as shipped are reported clean. Then what a
// person found on the game's screens, each item in a small state of its own built from the
// shipped pictures and fonts, beside the same state without the fault: the plant is reported
// as its item, the state without it is clean.
#include "player.h"
#include "map_player.h"
#include "menu_alone.h"
#include "player_world.h"

#include "src/game/app/mainmenuwindow.h"
#include "src/game/map/mapbillingwindow.h"
#include "src/game/map/mapwindow.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/ui/shortagedialogs.h"

#include "Accounts.h"
#include "GameServer.h"
#include "engine/gui/dragboxwidget.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/guifactory.h"
#include "gui_test_kit.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using overlap_check::Finding;
using overlap_check::Kind;
using player_test::PlayerWorld;

// The shipped layout of one window, renamed.
std::string WindowLayout(const std::string& layouts, const std::string& id, const std::string& as) {
    const std::size_t from = layouts.find("<window id=\"" + id + "\"");
    const std::size_t to = layouts.find("</window>", from);
    if (from == std::string::npos || to == std::string::npos) return {};
    std::string window = layouts.substr(from, to + 9 - from);
    window.replace(0, 12 + id.size(), "<window id=\"" + as);
    return window;
}

// `text` with `what` replaced by `with` once; empty when `what` is not there.
std::string Planted(std::string text, const std::string& what, const std::string& with) {
    const std::size_t at = text.find(what);
    if (at == std::string::npos) return {};
    return text.replace(at, what.size(), with);
}

struct Case {
    const char* name;
    std::string layout;  // the window, its id "planted_<name>"
    // What the check must report: the kind and a piece of each widget's path.
    struct Want {
        Kind kind;
        const char* widget;
        const char* other;
    };
    std::vector<Want> wants;
};

class OverlapCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_World.Start()) << m_World.Error();
        m_Menu = player_test::MenuAlone(m_World);
        ASSERT_NE(m_Menu, nullptr) << "the main menu never stood alone";
    }

    mwk::gui::CBaseWindow* Root() { return player_test::RootOf(m_World); }

    // The window shown over the menu, at rest, checked; then closed.
    std::vector<Finding> CheckShown(const std::string& id) {
        game::CWindowRef window = game::CreateTemplateWindow(mwk::gui::CFixedString88(id.c_str()));
        EXPECT_TRUE(window) << id;
        if (!window) return {};
        // The dialogs' code gives their titles a text; the planted one says what a title says.
        if (auto* title = dynamic_cast<mwk::gui::CLabelWidget*>(window->FindChild(std::string_view("title"), true).Get()))
            title->SetText(L"Do you want to leave the game?");
        m_Menu->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
        for (int frame = 0; frame < 20; ++frame) m_World.Frame(16, false);
        std::vector<Finding> found =
                overlap_check::Check(Root(), player_test::EyesOn(m_World), "planted").findings;
        m_Menu->CloseChildWindow();
        for (int frame = 0; frame < 5; ++frame) m_World.Frame(16, false);
        return found;
    }

    PlayerWorld m_World;
    game::CMainMenuWindow* m_Menu = nullptr;
};

TEST_F(OverlapCheckTest, EachPlantedOverlapIsReportedAndTheShippedDialogsAreClean) {
    const std::string source = mwk_test::sourceDir().string();
    const std::string layouts = mwk_test::readFile(source + "/content/assets/ui.col/layouts.gui");
    const std::string templates = mwk_test::readFile(source + "/content/assets/ui.col/templates.gui");
    const std::string dialog = WindowLayout(layouts, "yes_no_dialog_big", "planted_dialog");
    const std::string lives = WindowLayout(layouts, "full_lives_dialog", "planted_lives");
    ASSERT_FALSE(dialog.empty());
    ASSERT_FALSE(lives.empty());
    auto renamed = [](const std::string& window, const std::string& from, const std::string& to) {
        return Planted(window, "id=\"" + from + "\"", "id=\"" + to + "\"");
    };

    const std::vector<Case> cases = {
            {"clean_dialog", renamed(dialog, "planted_dialog", "planted_clean_dialog"), {}},
            {"clean_lives", renamed(lives, "planted_lives", "planted_clean_lives"), {}},
            // The Quit button moved up over the title's text.
            {"button_over_text",
             renamed(Planted(dialog, "id=\"yes\" x=\"150\" y=\"500\"", "id=\"yes\" x=\"150\" y=\"30\""), "planted_dialog",
                     "planted_button_over_text"),
             {{Kind::kCovered, "/title", "/yes"}}},
            // The title's box made too narrow for its text.
            {"text_past_box",
             renamed(Planted(dialog, "x=\"50\" y=\"40\" width=\"1100\"", "x=\"50\" y=\"40\" width=\"300\""),
                     "planted_dialog", "planted_text_past_box"),
             {{Kind::kPastBox, "/title", ""}}},
            // The Stay button moved left onto the Quit button's right end, clear of its caption.
            {"buttons_over_each_other",
             renamed(Planted(dialog, "id=\"no\" x=\"700\"", "id=\"no\" x=\"450\""), "planted_dialog",
                     "planted_buttons_over_each_other"),
             {{Kind::kPressedUnder, "/yes", "/no"}}},
            // The count of lives moved up over the words of the life picture (in its lower half).
            {"text_over_words",
             renamed(Planted(lives, "id=\"max_count\" label_template=\"text\" text=\"$4609\" justification=\"center\"\n                  x=\"50\" y=\"280\"",
                             "id=\"max_count\" label_template=\"text\" text=\"$4609\" justification=\"center\"\n                  x=\"50\" y=\"180\""),
                     "planted_lives", "planted_text_over_words"),
             {{Kind::kCovered, "/life", "/max_count"}}},
    };
    std::string all;
    for (const Case& c : cases) {
        ASSERT_FALSE(c.layout.empty()) << c.name << ": the plant's place is not in the shipped layout any more";
        all += c.layout + "\n";
    }
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(gui_test::AddGuiAsset(*factory, "planted_overlaps", "<?xml version=\"1.0\"?>\n<GUI>\n" + all +
                                                                          "</GUI>\n",
                                    templates),
              mwk::res::kResultOk);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Finding> found = CheckShown(std::string("planted_") + c.name);
        std::string report;
        for (const Finding& f : found) report += "\n  " + overlap_check::Describe(f);
        // Every planted fault, named by its widgets; nothing else.
        for (const Case::Want& want : c.wants) {
            const bool named = std::any_of(found.begin(), found.end(), [&](const Finding& f) {
                return f.kind == want.kind && f.widget.find(want.widget) != std::string::npos &&
                       f.other.find(want.other) != std::string::npos &&
                       f.widget.find(std::string("planted_") + c.name) != std::string::npos;
            });
            EXPECT_TRUE(named) << "the plant is not reported as " << static_cast<int>(want.kind) << " of " << want.widget
                               << " and " << want.other << "; reported:" << report;
        }
        // A text a plant moved over something also touches it.
        for (const Finding& f : found)
            EXPECT_TRUE(std::any_of(c.wants.begin(), c.wants.end(),
                                    [&](const Case::Want& want) {
                                        return (f.kind == want.kind || f.kind == Kind::kTouches) &&
                                               (f.widget.find(want.widget) != std::string::npos ||
                                                (f.kind == Kind::kTouches && *want.other &&
                                                 f.widget.find(want.other) != std::string::npos));
                                    }))
                    << "reported beyond the plant: " << overlap_check::Describe(f);
    }
}

// ---- What a person found ----

// A dialog of the shipped look, centred on the menu.
std::string Dialog(const std::string& id, int width, int height, const std::string& body) {
    return "<window id=\"" + id + "\" window_template=\"dialog\" x=\"" + std::to_string((2048 - width) / 2) +
           "\" y=\"" + std::to_string((1536 - height) / 2) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\">\n" + body + "</window>\n";
}

// A window over the whole screen, as the level and the map are.
std::string Screen(const std::string& id, const std::string& body) {
    return "<window id=\"" + id +
           "\" window_template=\"screen\" fullscreen=\"true\" moveable=\"false\" width=\"2048\" height=\"1536\">\n" + body +
           "</window>\n";
}

std::string Image(const std::string& id, const std::string& image, int x, int y, int w, int h) {
    return "<image_widget abs_pos=\"true\" id=\"" + id + "\" image=\"" + image + "\" x=\"" + std::to_string(x) +
           "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\"/>\n";
}

std::string Label(const std::string& id, const std::string& text, int x, int y, int w, int h,
                  const char* justification = "center") {
    return "<label_widget abs_pos=\"true\" id=\"" + id + "\" label_template=\"text\" text=\"" + text +
           "\" justification=\"" + justification + "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
           "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"/>\n";
}

// A button of the shipped look: its picture and its caption filling it.
std::string Button(const std::string& id, const std::string& caption, int x, int y, int w, int h) {
    return "<button_widget abs_pos=\"true\" id=\"" + id + "\" x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\">\n" +
           Image(id + "_image", "button_background", 0, 0, w, h) + Label(id + "_label", caption, 0, 0, w, h) +
           "</button_widget>\n";
}

enum class Stage {
    kDialog,     // the window over the menu
    kPaused,     // the window over the menu, a pause dialog over it (its fader shows)
    kFaderLeft,  // as paused, then the dialog closed and the fader left shown
    kScene,      // the window over the menu, its widget "scene_thing" standing in for its scene
    // The window over the menu, its widgets named "field_..." on its field, "side_panel" a
    // side panel over the field and "tip" a tip's balloon, as the level's are.
    kLevelParts,
    // The window over the menu, the words of its pictures read from a list the item writes
    // (Item::pictures) in place of the shipped one.
    kWords,
};

struct Item {
    const char* name;  // the item as the person's list says it
    const char* id;
    Stage stage;
    // The window's layout, planted or not, under the given id.
    std::function<std::string(bool planted, const std::string& id)> layout;
    struct Want {
        std::set<Kind> kinds;
        const char* widget;
        const char* other;
    };
    std::vector<Want> wants;
    // Lays the state out further once the window is shown (null: nothing).
    std::function<void(mwk::gui::CBaseWindow& window, bool planted, const overlap_check::Eyes& eyes)> setup;
    // Stage::kWords: the lines of the picture list, planted or not.
    std::function<std::string(bool planted)> pictures = nullptr;
};

class OverlapItemsTest : public OverlapCheckTest {
protected:
    std::vector<Finding> CheckItem(const Item& item, bool planted) {
        const std::string id = std::string(planted ? "planted_" : "control_") + item.id;
        game::CWindowRef window = game::CreateTemplateWindow(mwk::gui::CFixedString88(id.c_str()));
        EXPECT_TRUE(window) << id;
        if (!window) return {};
        m_Menu->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
        overlap_check::Eyes eyes = player_test::EyesOn(m_World);
        if (item.stage == Stage::kPaused || item.stage == Stage::kFaderLeft) {
            game::CWindowRef pause = game::CreateTemplateWindow(mwk::gui::CFixedString88("planted_pause"));
            EXPECT_TRUE(pause);
            if (pause) window->ShowChildWindow(mwk::gui::CBaseWindowRef(pause.Get()));
        }
        if (item.stage == Stage::kScene) {
            mwk::gui::CBaseWidget* thing = window->FindChild(std::string_view("scene_thing"), true).Get();
            EXPECT_NE(thing, nullptr);
            mwk::gui::CBaseWindow* shown = window.Get();
            eyes.sceneOf = [shown, thing](const mwk::gui::CBaseWindow* w) {
                std::vector<overlap_check::SceneThing> things;
                if (w != shown || !thing) return things;
                things.push_back({"avatar",
                                  [thing](bool hide) {
                                      thing->SetFlags(hide ? thing->GetFlags() | mwk::gui::WF_HIDDEN
                                                           : thing->GetFlags() & ~mwk::gui::WF_HIDDEN);
                                  },
                                  0, thing});
                return things;
            };
        }
        if (item.stage == Stage::kLevelParts) {
            auto named = [](const mwk::gui::CBaseWidget* w, const char* name) {
                return w->GetName().Str().rfind(name, 0) == 0;
            };
            eyes.onField = [named](const mwk::gui::CBaseWidget* w) { return named(w, "field_"); };
            eyes.sidePanel = [named](const mwk::gui::CBaseWidget* w) { return named(w, "side_panel"); };
            eyes.ownLayer = [named](const mwk::gui::CBaseWidget* w) { return named(w, "tip"); };
        }
        if (item.stage == Stage::kWords && item.pictures) {
            const std::filesystem::path list = m_Pictures.path() / (id + ".list");
            std::ofstream(list) << item.pictures(planted);
            eyes.wordsOf = overlap_check::PictureWords(list.string());
            EXPECT_TRUE(eyes.wordsOf) << list;
        }
        for (int frame = 0; frame < 40; ++frame) m_World.Frame(16, false);
        if (item.setup) item.setup(*window, planted, eyes);
        if (item.stage == Stage::kFaderLeft) {
            window->CloseChildWindow();
            for (int frame = 0; frame < 3; ++frame) m_World.Frame(16, false);
            // The fader left shown: the window's update would hide it on the next frame.
            if (planted)
                if (mwk::gui::CBaseWidget* fader = window->FindChild(std::string_view("fader"), false).Get())
                    fader->SetFlags(fader->GetFlags() & ~mwk::gui::WF_HIDDEN);
        }
        overlap_check::Result result = overlap_check::Check(Root(), eyes, item.id);
        // MWK_PLAYER_PICTURES=1: each state as it was judged, beside the player's pictures.
        if (const char* pictures = std::getenv("MWK_PLAYER_PICTURES"); pictures && std::string(pictures) == "1") {
            m_World.Draw();
            m_World.SaveLastFrame(std::filesystem::path(PLAYER_ARTIFACTS_DIR) / (std::string("item_") + id + ".png"));
        }
        std::vector<Finding> found = std::move(result.findings);
        if (window->GetChildWindow()) window->CloseChildWindow();
        m_Menu->CloseChildWindow();
        for (int frame = 0; frame < 5; ++frame) m_World.Frame(16, false);
        return found;
    }
    mwk_test::TempDir m_Pictures;
};

TEST_F(OverlapItemsTest, EachItemAPersonFoundIsReportedAsThatItemAndTheStateWithoutItIsClean) {
    const std::string pause =
            Dialog("planted_pause", 900, 600, Label("title", "Pause", 100, 80, 700, 100) + Button("resume", "Resume", 250, 380, 400, 140));
    // A level's window: the field's fader, its bars and counters, a building's upgrade button.
    auto level = [](bool planted, const std::string& id) {
        const std::string fader = "<image_widget abs_pos=\"true\" id=\"fader\" image=\"dialog_background\" color=\"#128 0 0 0\" x=\"-1000\" y=\"-1000\" width=\"4048\" height=\"3536\"/>\n";
        const std::string under = Image("field_card", "button_background", 700, 700, 300, 200) + Button("field_button", "Go", 1100, 700, 300, 140);
        const std::string bars = Image("top_bar", "dialog_background", 0, 0, 2048, 140) + Label("score", "1250", 800, 20, 400, 100) +
                                 Button("upgrade", "1", 300, 600, 160, 120);
        return Screen(id, planted ? under + fader + bars : under + bars + fader);
    };
    const std::vector<Item> items = {
            {"above the fader: the bars, the score and a building's upgrade button stay bright over it", "above_fader",
             Stage::kPaused, level,
             {{{Kind::kAboveFader}, "/upgrade", "/fader"}, {{Kind::kAboveFader}, "/top_bar", "/fader"},
              {{Kind::kAboveFader}, "/score", "/fader"}},
             // The game raises a shown fader over the window's other children: the plant keeps
             // the fader where the layout put it, as the game did before.
             [](mwk::gui::CBaseWindow& window, bool planted, const overlap_check::Eyes&) {
                 auto* w = dynamic_cast<game::CWindow*>(&window);
                 if (!w || !planted) return;
                 w->SetRaisesFader(false);
                 // Back under the bars, right over the field's topmost widget.
                 mwk::gui::CWidgetRef fader = window.FindChild(std::string_view("fader"), false);
                 mwk::gui::CWidgetRef field = window.FindChild(std::string_view("field_button"), false);
                 if (fader && field) window.InsertChildBefore(fader, field);
             }},
            {"under the fader: what lies under it takes presses", "under_fader", Stage::kFaderLeft,
             [](bool, const std::string& id) {
                 return Screen(id, Button("field_button", "Go", 1100, 700, 300, 140) +
                                           "<image_widget abs_pos=\"true\" id=\"fader\" image=\"dialog_background\" color=\"#128 0 0 0\" x=\"-1000\" y=\"-1000\" width=\"4048\" height=\"3536\"/>\n");
             },
             {{{Kind::kPressedUnderFader}, "/field_button", "/fader"}},
             nullptr},
            {"the Helpers panel leaves a strip of itself at the screen's left edge", "helpers_strip", Stage::kDialog,
             [](bool, const std::string& id) {
                 std::string slots;
                 for (int i = 0; i < 6; ++i)
                     slots += Image("slot_back_" + std::to_string(i + 1), "dialog_background", i * 220, 0, 220, 380);
                 return Screen(id, "<widget abs_pos=\"true\" id=\"panel_helpers\" x=\"0\" y=\"980\" width=\"1320\" height=\"380\">\n" +
                                           slots + "</widget>\n");
             },
             {{{Kind::kSliver}, "/panel_helpers/", ""}},
             // Closed a dozen pixels short of the screen's left edge, or all the way.
             [](mwk::gui::CBaseWindow& window, bool planted, const overlap_check::Eyes& eyes) {
                 mwk::gui::CBaseWidget* panel = window.FindChild(std::string_view("panel_helpers"), true).Get();
                 ASSERT_NE(panel, nullptr);
                 const float left = static_cast<float>(eyes.pressPoint({0, 0}).x) - window.GetPos().X;
                 const float strip = static_cast<float>(eyes.pressPoint({12, 0}).x - eyes.pressPoint({0, 0}).x);
                 panel->SetPosXY(left - panel->GetActualSize().width + (planted ? strip : -strip), panel->GetPos().Y);
             }},
            {"Options: the VK and FB buttons cut off the descenders of \"Our pages on the networks:\"", "options_networks",
             Stage::kDialog,
             [](bool planted, const std::string& id) {
                 // As shipped: a caption 30 high, the buttons right under it.
                 const int y = planted ? 720 : 800;
                 return Dialog(id, 1400, 1000,
                               Label("networks_caption", "Our pages on the networks:", 100, 690, 1200, planted ? 30 : 80, "left") +
                                       Button("vk_net", "VK", 100, y, 200, 120) + Button("fb_net", "FB", 350, y, 200, 120));
             },
             {{{Kind::kCovered, Kind::kTouches}, "/networks_caption", "/vk_net"}},
             nullptr},
            {"Mailbox: a row's NEW badge half hidden under its \"Get\" button", "mailbox_new_under_get", Stage::kDialog,
             [](bool planted, const std::string& id) {
                 return Dialog(id, 1500, 400,
                               Image("warning", "resource_life", planted ? 1200 : 1420, planted ? 60 : 40, 60, 60) +
                                       Button("button_get_award", "Get", 1030, 100, 340, 130));
             },
             {{{Kind::kTouches, Kind::kCovered}, "/button_get_award", "/warning"}},
             nullptr},
            {"Mailbox: \"+5\" overlaps its picture's frame", "mailbox_plus5", Stage::kDialog,
             [](bool planted, const std::string& id) {
                 return Dialog(id, 1500, 400,
                               Image("gift_back", "check_box", 200, 60, 150, 150) +
                                       Label("count_gift", "+5", 200, planted ? 180 : 240, 150, 60));
             },
             {{{Kind::kTouches}, "/count_gift", "/gift_back"}},
             nullptr},
            {"Sticker album: a sticker's count \"x2\" drawn over its NEW badge", "album_x2", Stage::kDialog,
             [](bool planted, const std::string& id) {
                 return Dialog(id, 1100, 700,
                               Image("enabled_sticker", "sticker_missing", 300, 150, 300, 300) +
                                       Image("multiplier_back", "resource_life", 620, 150, 100, 100) +
                                       Label("multiplier_text", "x2", planted ? 590 : 760, 160, 160, 80));
             },
             {{{Kind::kCovered, Kind::kTouches}, "/multiplier_back", "/multiplier_text"}},
             nullptr},
            {"Map: scrolled, the YOU marker is drawn over the gem and key counters", "map_you", Stage::kScene,
             [](bool planted, const std::string& id) {
                 return Screen(id, Image("scene_thing", "resource_life", 760, planted ? 20 : 500, 160, 160) +
                                           (planted ? std::string() : Image("top_bar", "dialog_background", 0, 0, 2048, 140)) +
                                           Image("icon_user_money", "resource_crystal", 730, 35, 70, 70) +
                                           Label("user_money", "27", 800, 30, 200, 80));
             },
             // The counter's round icon shows the marker only through its corners, which a
             // badge's do by design: the counter's text, no longer on its bar, names the item.
             {{{Kind::kSceneOver}, "/user_money", "scene"}},
             nullptr},
            {"Map: \"zzz\" floats outside the tournament button", "map_zzz", Stage::kScene,
             [](bool planted, const std::string& id) {
                 return Screen(id, Image("scene_thing", "resource_life", 900, 900, 160, 160) +
                                           "<button_widget abs_pos=\"true\" id=\"tournament_button\" x=\"1600\" y=\"300\" width=\"200\" height=\"200\">\n" +
                                           Image("tournament_image", "button_background", 0, 0, 200, 200) +
                                           Label("tournament_label", "Cup", 0, 62, 200, 60) + "</button_widget>\n" +
                                           Label("zzz", "zzz", 1600, planted ? 500 : 420, 200, 70));
             },
             {{{Kind::kFloats}, "/zzz", ""}},
             nullptr},
            {"Level start: the title touches the header band", "start_title", Stage::kDialog,
             [](bool planted, const std::string& id) {
                 return Dialog(id, 1300, 1200, Label("title_earn_star", "Play the level to earn a star", 50, planted ? -12 : 70, 1200, 60));
             },
             {{{Kind::kTouches}, "/title_earn_star", "planted_start_title"}},
             nullptr},
            {"Level start: the level marker's pin crosses the title", "start_pin", Stage::kDialog,
             [](bool planted, const std::string& id) {
                 return Dialog(id, 1300, 1200,
                               Label("title_earn_star", "Play the level to earn a star", 50, 70, 1200, 60) +
                                       Image("star_pointer_2", "end_level_pointer", 620, planted ? 110 : 180, 60, 60));
             },
             {{{Kind::kTouches, Kind::kCovered}, "/title_earn_star", "/star_pointer_2"}},
             nullptr},
            {"Level failed: \"To the map\" fills its button edge to edge", "failed_to_map", Stage::kDialog,
             [](bool planted, const std::string& id) {
                 return Dialog(id, 1300, 1100, Button("map_button2", "To the map", 800, 200, planted ? 190 : 420, 120));
             },
             {{{Kind::kTouches}, "/map_button2_label", "/map_button2_image"}},
             nullptr},
            {"Level failed: the \"To the map\" button touches the dialog's top border", "failed_top_border", Stage::kDialog,
             [](bool planted, const std::string& id) {
                 return Dialog(id, 1300, 1100, Button("map_button2", "To the map", 800, planted ? 4 : 120, 420, 120));
             },
             {{{Kind::kTouches}, "/map_button2", "planted_failed_top_border"}},
             nullptr},
            // The narrowed exceptions: a building's button is judged against every widget but
            // the side panels; a tip's texts against whatever is drawn after the tip.
            {"a building's upgrade button under the level's bar", "field_under_bar", Stage::kLevelParts,
             [](bool planted, const std::string& id) {
                 const std::string over = Image("top_bar", "dialog_background", 500, 560, 700, 60);
                 const std::string panel = "<widget abs_pos=\"true\" id=\"side_panel\" x=\"500\" y=\"560\" width=\"700\" height=\"60\">\n" +
                                           Image("slot_back", "dialog_background", 0, 0, 700, 60) + "</widget>\n";
                 return Screen(id, Image("field", "check_box", 0, 300, 2048, 800) + Button("field_upgrade", "10", 600, 500, 300, 160) +
                                           (planted ? over : panel));
             },
             {{{Kind::kCovered}, "/field_upgrade", "/top_bar"}},
             nullptr},
            // The text rules.
            {"Level: words cut on a product's picture (\"HONEY\" wider than its plate)", "words_past", Stage::kWords,
             [](bool, const std::string& id) { return Screen(id, Image("goal_picture", "button_background", 900, 600, 256, 256)); },
             {{{Kind::kWordsPast}, "/goal_picture", ""}},
             nullptr,
             [](bool planted) {
                 // As the product pictures were: a five-letter word a pixel past each side of its plate.
                 return std::string("ui button_background 64x64 00000000 rect:4,4,56,56,F0B428 ") +
                        (planted ? "text:3,25,2,202020,HONEY\n" : "text:9,25,2,202020,HONE\n");
             }},
            {"the map's \"Tournament\" caption fills its button edge to edge", "caption_edge", Stage::kDialog,
             [](bool planted, const std::string& id) {
                 return Screen(id, Button("tournament_button", "Tournament", 1500, 300, planted ? 190 : 420, 160));
             },
             {{{Kind::kCaptionEdge}, "/tournament_button_label", "/tournament_button"}},
             nullptr},
            {"\"Session over\": the places white on yellow, a build plate's price white on cream", "low_contrast",
             Stage::kDialog,
             [](bool planted, const std::string& id) {
                 return Screen(id, Image("place_back", planted ? "check_box" : "dialog_background", 700, 600, 600, 200) +
                                           Label("place_text", "12", 800, 620, 400, 160));
             },
             {{{Kind::kLowContrast}, "/place_text", ""}},
             nullptr},
            {"a tip's text under a button drawn after the tip", "tip_under_button", Stage::kLevelParts,
             [](bool planted, const std::string& id) {
                 return Screen(id, "<widget abs_pos=\"true\" id=\"tip\" x=\"400\" y=\"400\" width=\"900\" height=\"300\">\n" +
                                           Image("tip_balloon", "dialog_background", 0, 0, 900, 300) +
                                           Label("tip_text", "Tap the well for water", 50, 100, 800, 100) + "</widget>\n" +
                                           Button("bar_button", "Shop", planted ? 700 : 1500, 480, 300, 160));
             },
             {{{Kind::kCovered}, "/tip/tip_text", "/bar_button"}},
             nullptr},
    };
    std::string all = pause;
    for (const Item& item : items)
        for (bool planted : {true, false})
            all += item.layout(planted, std::string(planted ? "planted_" : "control_") + item.id);
    const std::string templates =
            mwk_test::readFile(mwk_test::sourceDir().string() + "/content/assets/ui.col/templates.gui");
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(gui_test::AddGuiAsset(*factory, "planted_items", "<?xml version=\"1.0\"?>\n<GUI>\n" + all + "</GUI>\n", templates),
              mwk::res::kResultOk);

    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        const std::vector<Finding> planted = CheckItem(item, true);
        std::string report;
        for (const Finding& f : planted) report += "\n  " + overlap_check::Describe(f);
        for (const Item::Want& want : item.wants) {
            // A cover names the text first, a touch the widget whose margin it is: either way round.
            const bool named = std::any_of(planted.begin(), planted.end(), [&](const Finding& f) {
                auto in = [](const std::string& path, const char* piece) { return path.find(piece) != std::string::npos; };
                return want.kinds.count(f.kind) && f.widget.find(std::string("planted_") + item.id) != std::string::npos &&
                       ((in(f.widget, want.widget) && in(f.other, want.other)) ||
                        (in(f.widget, want.other) && in(f.other, want.widget)));
            });
            EXPECT_TRUE(named) << "not found: " << item.name << " (" << overlap_check::KindName(*want.kinds.begin())
                               << " of " << want.widget << " and " << want.other << "); reported:" << report;
        }
        for (const Finding& f : CheckItem(item, false))
            ADD_FAILURE() << "reported without the plant of \"" << item.name << "\": " << overlap_check::Describe(f);
    }
}

}  // namespace

// The overlap check alone on the screen given, the player's other checks off.
namespace {

struct OverlapsAlone {
    explicit OverlapsAlone(const char* shape) : screen("MWK_PLAYER_SCREEN", shape) {}
    mwk_test::ScopedEnv screen;
    mwk_test::ScopedEnv overlaps{"MWK_PLAYER_OVERLAPS", "report"}, prices{"MWK_PLAYER_PRICES", "off"},
            texts{"MWK_PLAYER_TEXTS", "off"}, accounts{"MWK_PLAYER_ACCOUNTS", "off"}, rests{"MWK_PLAYER_RESTS", "off"};
};

// A player with missions 1 to 10 won and the tutorial done (the shop's first-open tip is another
// road's), without gems and keys when `poor`; false when the world's server did not take it.
bool ShopPlayer(PlayerWorld& world, bool poor) {
    const int userId = player_test::SignInWithMissionsWon(world, 10);
    if (userId < 0) return false;
    world.Server().AccountStore()->ApplyEvents(userId, player_test::TutorialDone());
    if (!poor) return true;
    Json::Value cash;
    cash["real_money"] = cash["real_game"] = cash["petcoins_money"] = cash["petcoins_game"] = cash["stars"] = 0;
    return world.Server().AccountStore()->SetCash(userId, cash);
}

// From the main menu to the idle map, and its Shop pressed; null when the shop did not open.
game::CMapBillingWindow* OpenTheShop(player_test::Player& player) {
    player_test::MapAnswers answers(player);
    if (!player.Step("the idle map", [&] { return player_test::ComeToTheIdleMap(player, answers) != nullptr; }))
        return nullptr;
    game::CMapBillingWindow* shop = nullptr;
    if (!player.PressWidget(player_test::Player::Usable(player.Root<game::CMapWindow>(), "shop"))) return nullptr;
    player.WaitFor([&] { return (shop = player.Top<game::CMapBillingWindow>()) != nullptr; }, 5000);
    return shop;
}

}  // namespace

// A finger held on a list stops it where it is, as a person expects; that is no state at rest. The
// shop turning to its gems' page from "Not enough gems" (Buy), pressed again at once where Buy
// was: the press comes down on the pages under way and holds them between two. The check judges
// no frame while the press is down; the pages go on to the gems' page once it lifts.
TEST(OverlapCheckRest, APressHeldOnTheTurningShopIsNoStateAtRest) {
    OverlapsAlone checks("1366x768");
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    // No gems: "Not enough gems" comes at the first buy.
    ASSERT_TRUE(ShopPlayer(world, true));
    player_test::Player player(world);
    game::CMapBillingWindow* shop = OpenTheShop(player);
    ASSERT_NE(shop, nullptr);
    ASSERT_TRUE(player.PressWidget(player_test::Player::Usable(shop, "slide_right")));
    ASSERT_TRUE(player.WaitFor([&] { return shop->GetCurrentPage() == 1; }, 2000));
    auto* table = dynamic_cast<mwk::gui::CDragBoxWidget*>(shop->GetChildWidget("table"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(player.WaitFor([&] { return table->GetDragState() == mwk::gui::CDragBoxWidget::DRAG_IDLE; }, 3000));
    std::vector<mwk::gui::CBaseWidget*> buys;
    std::function<void(mwk::gui::CBaseWidget*)> walk = [&](mwk::gui::CBaseWidget* w) {
        if (w->GetName().Str() == "buy_button") buys.push_back(w);
        for (const auto& c : w->GetChildren()) walk(c.Get());
    };
    walk(table->FindChild(std::string_view("2"), true).Get());
    ASSERT_FALSE(buys.empty());
    ASSERT_TRUE(player.PressWidget(buys.front()));
    game::CNoMoreResourcesDialog* shortage = nullptr;
    ASSERT_TRUE(player.WaitFor([&] { return (shortage = player.Top<game::CNoMoreResourcesDialog>()) != nullptr; }, 5000));
    ASSERT_TRUE(player.PressWidget(player_test::Player::Usable(shortage, "buy2")));

    int stateAtRelease = -1;
    player.SetBeforeRelease([&] { stateAtRelease = table->GetDragState(); });
    player.SetPressAtOnce(true);
    const mwk::gui::CPoint2i here = player.PointerAt();
    bool pressed = false;
    for (int tries = 0; tries < 4 && !pressed; ++tries) pressed = player.Press(here);
    player.SetPressAtOnce(false);
    player.SetBeforeRelease({});
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(stateAtRelease == mwk::gui::CDragBoxWidget::DRAG_TOUCHED ||
                stateAtRelease == mwk::gui::CDragBoxWidget::DRAG_PRESSED)
            << "the second press held the pages (drag state " << stateAtRelease << ")";

    mwk::gui::CWidgetRef gems = table->FindChild(std::string_view("1"), true);
    ASSERT_TRUE(gems);
    EXPECT_TRUE(player.WaitFor([&] {
        return table->GetDragState() == mwk::gui::CDragBoxWidget::DRAG_IDLE &&
               std::fabs(table->GetInnerBox()->GetPos().X + gems->GetPos().X) < 1.0f;
    }, 3000)) << "the pages rest between two";
    player.WaitFor([] { return false; }, 500);
    EXPECT_GT(player.Overlaps().StatesChecked(), 0);
    std::string found;
    for (const overlap_check::Finding& f : player.OverlapFindings()) found += overlap_check::Describe(f) + "\n";
    EXPECT_TRUE(found.empty()) << found;
}

// The shop on a 21:9 screen, turned through its pages with its slide buttons: each page rests
// whole in the table, its neighbours cut away at the table's edge (half a pixel there is no
// sliver of them), and the boosters' tiles keep their borders clear of their buttons.
TEST(OverlapCheckRest, TheShopsPagesRestCleanOnAWideScreen) {
    OverlapsAlone checks("2560x1080");
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    ASSERT_TRUE(ShopPlayer(world, false));
    player_test::Player player(world);
    game::CMapBillingWindow* shop = OpenTheShop(player);
    ASSERT_NE(shop, nullptr);
    auto* table = dynamic_cast<mwk::gui::CDragBoxWidget*>(shop->GetChildWidget("table"));
    ASSERT_NE(table, nullptr);
    const int first = shop->GetCurrentPage();
    for (const char* button : {"slide_right", "slide_right", "slide_left", "slide_left", "slide_left"}) {
        ASSERT_TRUE(player.PressWidget(player_test::Player::Usable(shop, button))) << button;
        ASSERT_TRUE(player.WaitFor([&] { return table->GetDragState() == mwk::gui::CDragBoxWidget::DRAG_IDLE; }, 3000));
        player.WaitFor([] { return false; }, 300);
    }
    EXPECT_EQ(shop->GetCurrentPage(), (first + 2) % game::CMapBillingWindow::kPageCount) << "three pages each way";
    EXPECT_GE(player.Overlaps().StatesChecked(), 5);
    std::string found;
    for (const overlap_check::Finding& f : player.OverlapFindings()) found += overlap_check::Describe(f) + "\n";
    EXPECT_TRUE(found.empty()) << found;
}

