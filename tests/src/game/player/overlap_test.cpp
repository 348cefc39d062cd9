// The overlap check on planted faults: shipped dialogs laid out again with a button moved over a
// text, a text too long for its box, two buttons over each other and a text over a picture's
// words, each shown over the main menu of the running game. Each plant is reported, as what it
// is and with the widgets it names; the same dialogs as shipped are reported clean.
#include "player.h"
#include "player_world.h"

#include "src/game/app/mainmenuwindow.h"
#include "src/game/ui/gamewindow.h"

#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/guifactory.h"
#include "gui_test_kit.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        // The main menu standing alone (the start-up requests' wait dialog gone).
        int alone = 0;
        for (int frame = 0; frame < 4000 && alone < 30; ++frame) {
            m_World.Frame(16, frame % 30 == 0);
            m_Menu = dynamic_cast<game::CMainMenuWindow*>(Root());
            alone = m_Menu && !m_Menu->GetChild() ? alone + 1 : 0;
        }
        ASSERT_NE(m_Menu, nullptr) << "no main menu";
        ASSERT_EQ(m_Menu->GetChild(), nullptr) << "the main menu never stood alone";
    }

    mwk::gui::CBaseWindow* Root() {
        auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(m_World.App().GetGuiRoot());
        return gui ? gui->GetRoot() : nullptr;
    }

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
            // The count of lives moved up over the words of the life picture.
            {"text_over_words",
             renamed(Planted(lives, "id=\"max_count\" label_template=\"text\" text=\"$4609\" justification=\"center\"\n                  x=\"50\" y=\"280\"",
                             "id=\"max_count\" label_template=\"text\" text=\"$4609\" justification=\"center\"\n                  x=\"50\" y=\"110\""),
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
        for (const Finding& f : found)
            EXPECT_TRUE(std::any_of(c.wants.begin(), c.wants.end(),
                                    [&](const Case::Want& want) {
                                        return f.kind == want.kind && f.widget.find(want.widget) != std::string::npos;
                                    }))
                    << "reported beyond the plant: " << overlap_check::Describe(f);
    }
}

}  // namespace
