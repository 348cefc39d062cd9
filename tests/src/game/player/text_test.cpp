// The text check: how it reads a time, a count and a thing's name, then planted faults in the
// running game beside the same windows without them: an upgrade's time a unit off in the real
// house window, "A booster is ready!" naming a booster no open level offers, one thing shown
// under two names, and a number alone in its box.
#include "menu_alone.h"
#include "map_player.h"
#include "field_player.h"
#include "player.h"
#include "player_world.h"

#include "src/game/map/maphousewindow.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapwindow.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/textconv.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/guifactory.h"
#include "gui_test_kit.h"
#include "test_support.h"
#include "screen_reading.h"
#include "text_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using player_test::Player;
using player_test::PlayerWorld;
using text_check::Finding;
using text_check::Kind;

std::string PictureList() { return (mwk_test::sourceDir() / "content" / "pictures.list").string(); }

std::vector<Finding> FindingsOf(const text_check::Watch& watch, Kind kind) {
    std::vector<Finding> out;
    for (const Finding& f : watch.Findings())
        if (f.kind == kind) out.push_back(f);
    return out;
}

std::string All(const text_check::Watch& watch) {
    std::string all;
    for (const Finding& f : watch.Findings()) all += text_check::Describe(f) + "\n";
    return all;
}

}  // namespace

TEST(TextCheck, ATimeReadsAsTheGameWritesItAndAFalseOneSaysWhy) {
    struct Case {
        const char* text;
        long long seconds;  // -1: no time at all
        long long unit;
        bool fault;
    };
    const Case cases[] = {
            {"5s", 5, 1, false},          {"59s", 59, 1, false},        {"1m 0s", 60, 1, false},
            {"1m 58s", 118, 1, false},    {"59m 59s", 3599, 1, false},  {"1h 0m", 3600, 60, false},
            {"1h 1m", 3660, 60, false},   {"1d 0h", 86400, 3600, false}, {"1d 1h", 90000, 3600, false},
            {"03:05", 185, 1, false},     {"00:32:53", 1973, 1, false},
            // A two-minute upgrade read with the minutes' unit taken for hours.
            {"1h 59s", 3659, 1, true},    {"2h 58s", 7258, 1, true},    {"1m 75s", 135, 1, true},
            {"5s 1m", 65, 60, true},      {"03:75", 255, 1, true},      {"1h 60m", 7200, 60, true},
            {"Buy 30", -1, 0, false},     {"x30", -1, 0, false},        {"5", -1, 0, false},
            {"Full", -1, 0, false},       {"", -1, 0, false},           {"10 keys", -1, 0, false},
    };
    for (const Case& c : cases) {
        const std::optional<text_check::Duration> d = text_check::ReadDuration(c.text);
        if (c.seconds < 0) {
            EXPECT_FALSE(d.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->seconds, c.seconds) << c.text;
        EXPECT_EQ(d->unit, c.unit) << c.text;
        EXPECT_EQ(!d->fault.empty(), c.fault) << c.text << ": " << d->fault;
    }
    EXPECT_EQ(text_check::ReadDuration("1h 59s")->fault, "no m between h and s");
}

TEST(TextCheck, ACountAndItsWordAgree) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
            {"1 LIFE", {}},           {"2 LIVES", {}},          {"1 LIVES", {"1 LIVES"}}, {"5 KEY", {"5 KEY"}},
            {"1 KEY, 5 KEYS", {}},    {"Buy 1 keys", {"1 keys"}}, {"x1 KEYS", {}},          {"0 stars", {}},
            {"Catch 3 bears", {}},    {"1 gem", {}},            {"12 coin", {"12 coin"}},
    };
    for (const auto& [text, faults] : cases) EXPECT_EQ(text_check::PluralFaults(text), faults) << text;
}

TEST(TextCheck, AThingIsKnownByItsPicturesName) {
    const std::pair<const char*, const char*> cases[] = {
            {"animal_chicken", "animal chicken"},   {"sale_animal_chicken", "animal chicken"},
            {"pet_icon_chicken", "animal chicken"}, {"cage_icon_bear", "animal bear"},
            {"house_icon_mill2", "house mill"},     {"house_icon_pie_house", "house pie"},
            {"product_icon_powder", "product powder"}, {"buff_icon_02", "booster 2"},
            {"resource_key", ""},                   {"button_background", ""},
    };
    for (const auto& [picture, thing] : cases) EXPECT_EQ(text_check::ThingOfPicture(picture), thing) << picture;
    // Every shipped picture of a thing carries its words where the list gives them, and the
    // watch reads the list: the pictures of the animals' buy buttons are things with words.
    std::ifstream in(PictureList());
    ASSERT_TRUE(in.good());
    std::string line;
    int things = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string collection, name;
        if (fields >> collection >> name && !text_check::ThingOfPicture(name).empty() && line.find(" text:") != std::string::npos)
            ++things;
    }
    EXPECT_GT(things, 40);
}

// One thing, the chicken, under the word its pictures carry; then the pictures' list planted with
// another word on one of the chicken's pictures, the content's own kind of fault (a thing drawn
// under two names): found where that picture is drawn beside a label with the chicken's name, and
// where a label reads the planted word beside another picture of the chicken.
TEST(TextCheckWorld, OneThingUnderTwoNamesIsFoundAndUnderOneIsNot) {
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    game::CMainMenuWindow* menu = player_test::MenuAlone(world);
    ASSERT_NE(menu, nullptr) << "the main menu never stood alone";
    // The word the shipped list gives the chicken's sale picture (its last mark).
    std::string chicken;
    {
        std::ifstream in(PictureList());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("ui sale_animal_chicken ", 0) == 0 && line.find(" text:") != std::string::npos)
                chicken = line.substr(line.rfind(',') + 1);
    }
    ASSERT_FALSE(chicken.empty()) << "no words on sale_animal_chicken in the pictures' list";
    mwk_test::TempDir dir;
    // The shipped list with one picture's words changed to "BIRD".
    const auto plant = [&](const std::string& picture) {
        const std::filesystem::path out = dir.path() / (picture + ".list");
        std::ifstream in(PictureList());
        std::ofstream list(out);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("ui " + picture + " ", 0) == 0) line = line.substr(0, line.rfind(',') + 1) + "BIRD";
            list << line << "\n";
        }
        return out.string();
    };
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    // A cell with the chicken's sale picture and a name beside it.
    const auto window = [](const char* id, const std::string& name) {
        return std::string("<window id=\"") + id +
               "\" window_template=\"dialog\" x=\"600\" y=\"500\" width=\"500\" height=\"300\">\n"
               "<widget abs_pos=\"true\" id=\"cell\" x=\"40\" y=\"40\" width=\"300\" height=\"200\">\n"
               "<image_widget abs_pos=\"true\" id=\"picture\" image=\"sale_animal_chicken\" x=\"0\" y=\"0\" width=\"96\" height=\"96\"/>\n"
               "<label_widget abs_pos=\"true\" id=\"name\" label_template=\"text\" text=\"" + name +
               "\" x=\"110\" y=\"0\" width=\"180\" height=\"60\"/>\n</widget>\n</window>\n";
    };
    const std::string templates =
            mwk_test::readFile(mwk_test::sourceDir() / "content" / "assets" / "ui.col" / "templates.gui");
    ASSERT_EQ(gui_test::AddGuiAsset(*factory, "planted_names",
                                    "<?xml version=\"1.0\"?>\n<GUI>\n" + window("names_clean", chicken) +
                                            window("names_bird", "BIRD") + "</GUI>\n",
                                    templates),
              mwk::res::kResultOk);
    const auto show = [&](const char* id, text_check::Watch& watch) {
        game::CWindowRef shown = game::CreateTemplateWindow(mwk::gui::CFixedString88(id));
        ASSERT_TRUE(shown);
        menu->ShowChildWindow(mwk::gui::CBaseWindowRef(shown.Get()));
        // Drawn, as a player sees it: a picture's texture comes with its first drawing.
        for (int i = 0; i < 20; ++i) world.Frame(16, i % 10 == 9);
        watch.Look(player_test::RootOf(world));
        while (menu->GetChild()) {
            menu->CloseChildWindow();
            for (int i = 0; i < 5; ++i) world.Frame(16, false);
        }
    };
    text_check::Watch clean("test", PictureList());
    show("names_clean", clean);
    EXPECT_GT(clean.Compared(), 0);
    EXPECT_TRUE(FindingsOf(clean, Kind::kTwoNames).empty()) << All(clean);

    // The sale picture planted with another word, beside a label with the chicken's name.
    text_check::Watch pictures("test", plant("sale_animal_chicken"));
    show("names_clean", pictures);
    std::vector<Finding> found = FindingsOf(pictures, Kind::kTwoNames);
    ASSERT_EQ(found.size(), 1u) << All(pictures);
    EXPECT_EQ(found[0].widget, "animal chicken");
    EXPECT_NE(found[0].found.find("picture sale_animal_chicken (\"BIRD\")"), std::string::npos) << found[0].found;
    EXPECT_NE(found[0].found.find("names_clean/cell/name (\"" + chicken + "\")"), std::string::npos) << found[0].found;
    // The sticker planted with another word, and a label reading it beside the sale picture.
    text_check::Watch label("test", plant("sticker_chicken"));
    show("names_bird", label);
    found = FindingsOf(label, Kind::kTwoNames);
    ASSERT_EQ(found.size(), 1u) << All(label);
    EXPECT_NE(found[0].found.find("names_bird/cell/name (\"BIRD\")"), std::string::npos) << found[0].found;
}

// A player with missions 1 and 2 won whose Mill is being raised to its second level (two
// minutes) on the server, and a booster-ready note over the map.
TEST(TextCheckWorld, AnUpgradesTimeAndABoosterReadyAreReadAgainstTheServerAndTheContent) {
    PlayerWorld world;
    world.RunServerClockOnGameTime();
    ASSERT_TRUE(world.Start()) << world.Error();
    const int user = player_test::SignInWithMissionsWon(world, 2);
    ASSERT_GE(user, 0);
    // The Mill built and its second level started as the game's events report them.
    Json::Value mill;
    mill["building_type"] = 101;
    mill["dict_id"] = 1;
    mill["for_real"] = 1;
    mill["pack_count"] = 0;
    mill["level"] = 1;
    ASSERT_TRUE(world.Server().AccountStore()->ApplyEvents(user, player_test::GameEvent(105, mill)));
    ASSERT_TRUE(world.Server().AccountStore()->ApplyEvents(user, player_test::GameEvent(112, mill)));
    mill["level"] = 2;
    ASSERT_TRUE(world.Server().AccountStore()->ApplyEvents(user, player_test::GameEvent(105, mill)));
    Player player(world);
    ASSERT_TRUE(player.Step("the player comes to the map", [&] {
        if (!player_test::PressPlayOnTheMenu(player)) return false;
        return player.WaitFor([&] { return player.Root<game::CMapWindow>() != nullptr; }, 30000,
                              [&] { player_test::AnswerTipWindow(player); });
    }));
    auto* map = player.Root<game::CMapWindow>();
    ASSERT_NE(map, nullptr);
    // What the map opens by itself on arrival (an offer, a tip) is not what this test reads.
    player.Frames(120);
    for (int i = 0; i < 10 && map->GetChild(); ++i) {
        map->CloseChildWindow();
        player.Frames(30);
    }
    const game::CNetworkProfile* profile = game::CNetworkProfile::GetExisting();
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(profile->GetShopStates().productions[0].target_level, 2) << "the Mill's upgrade did not reach the game";

    // The house window as it stands: its time is the server's.
    game::CMapHouseWindow* house = game::CMapHouseWindow::OpenForHouseType(map, 0, 1);
    ASSERT_NE(house, nullptr);
    player.Frames(30);
    text_check::Watch clean("test", PictureList());
    for (int look = 0; look < 4; ++look) {
        clean.Look(player.RootWindow());
        player.Frames(30);
    }
    // The Mill's cell shows the running upgrade's time; the other houses' cells show none.
    mwk::gui::CLabelWidget* timer = nullptr;
    for (const mwk::gui::CBaseWidget* w : screen_reading::DrawnBelow(house))
        if (const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w);
            label && label->GetName().Str() == "upgrade_timer" && !label->GetText().empty())
            timer = const_cast<mwk::gui::CLabelWidget*>(label);
    ASSERT_NE(timer, nullptr) << "no upgrade time is shown in the Mill's window";
    ASSERT_TRUE(text_check::ReadDuration(mwk::core::WideToUtf8(timer->GetText())).has_value())
            << mwk::core::WideToUtf8(timer->GetText());
    EXPECT_GE(clean.Compared(), 4);
    EXPECT_TRUE(clean.Findings().empty()) << All(clean);

    // Planted: the same minutes and seconds, read a unit up ("1m 50s" written "1h 50m"). The
    // house's refresh writes the time again: the plant is made just before each look.
    text_check::Watch planted("test", PictureList());
    for (int look = 0; look < 2; ++look) {
        const std::optional<text_check::Duration> now = text_check::ReadDuration(mwk::core::WideToUtf8(timer->GetText()));
        ASSERT_TRUE(now.has_value());
        timer->SetText(mwk::core::Utf8ToWide(std::to_string(now->seconds / 60) + "h " + std::to_string(now->seconds % 60) + "m"));
        planted.Look(player.RootWindow());
        // Through the world: the player's own text check would read the plant too.
        world.Frame(16, false);
        world.Frame(16, false);
    }
    const std::vector<Finding> off = FindingsOf(planted, Kind::kTimer);
    ASSERT_EQ(off.size(), 1u) << All(planted);
    EXPECT_NE(off[0].widget.find("upgrade_timer"), std::string::npos) << off[0].widget;
    house->Close();
    for (int i = 0; i < 30; ++i) world.Frame(16, false);

    // "A booster is ready!" for a booster an open level's start offers, and for one no open
    // level offers (the sample's boosters come mission by mission).
    const game::ServerDictionaries& dicts = profile->GetShops();
    int offered = -1, later = -1;
    for (int b = 0; b < game::ServerDictionaries::kBoosters; ++b) {
        const int unlock = dicts.boosters[b].unlock_mission;
        if (unlock >= 1 && unlock <= 2 && offered < 0) offered = b;
        if (unlock > 4 && later < 0) later = b;
    }
    ASSERT_GE(offered, 0) << "no booster of missions 1 and 2 in the sample content";
    ASSERT_GE(later, 0) << "no booster of a mission past 4 in the sample content";
    for (const int booster : {offered, later}) {
        game::NotificationInfo note;
        note.type = 7;
        note.detail = booster;
        game::CMapNotificationWindow* window = game::CMapNotificationWindow::Show(map, &note);
        ASSERT_NE(window, nullptr);
        for (int i = 0; i < 30; ++i) world.Frame(16, i % 10 == 9);
        text_check::Watch ready("test", PictureList());
        ready.Look(player.RootWindow());
        EXPECT_GT(ready.Compared(), 0);
        const std::vector<Finding> named = FindingsOf(ready, Kind::kBooster);
        if (booster == offered)
            EXPECT_TRUE(named.empty()) << All(ready);
        else
            EXPECT_EQ(named.size(), 1u) << "booster " << booster << ": " << All(ready);
        window->Close();
        for (int i = 0; i < 30; ++i) world.Frame(16, false);
    }
}

// A bare number in a box that says nothing of what it counts is found; the same number beside a
// word, or beside a picture of a thing or an icon, is not.
TEST(TextCheckWorld, ANumberAloneInItsBoxIsFoundAndOneWithItsLabelIsNot) {
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    game::CMainMenuWindow* menu = player_test::MenuAlone(world);
    ASSERT_NE(menu, nullptr) << "the main menu never stood alone";
    mwk::gui::CFixedString88 names[] = {"count_alone", "count_with_word", "count_with_thing", "count_on_a_plate",
                                        "count_under_its_thing"};
    const char* beside[] = {
            "",
            "<label_widget abs_pos=\"true\" id=\"what\" label_template=\"text\" text=\"EGGS\" x=\"110\" y=\"0\" width=\"180\" height=\"60\"/>\n",
            "<image_widget abs_pos=\"true\" id=\"picture\" image=\"sale_animal_chicken\" x=\"110\" y=\"0\" width=\"96\" height=\"96\"/>\n",
            // A plate is no label: a shape behind the number says nothing of what it counts.
            "<image_widget abs_pos=\"true\" id=\"plate\" image=\"buy_plate\" x=\"0\" y=\"0\" width=\"150\" height=\"60\"/>\n",
            // A booster's count under its picture, as the level's start shows it.
            "<image_widget abs_pos=\"true\" id=\"picture\" image=\"sale_animal_chicken\" x=\"0\" y=\"0\" width=\"96\" height=\"96\"/>\n",
    };
    std::string windows;
    for (int i = 0; i < 5; ++i)
        windows += std::string("<window id=\"") + names[i].c_str() +
                   "\" window_template=\"dialog\" x=\"600\" y=\"500\" width=\"500\" height=\"300\">\n"
                   "<widget abs_pos=\"true\" id=\"cell\" x=\"40\" y=\"40\" width=\"300\" height=\"200\">\n" +
                   beside[i] +
                   "<label_widget abs_pos=\"true\" id=\"count\" label_template=\"text\" text=\"9\" x=\"10\" y=\"100\" "
                   "width=\"80\" height=\"60\"/>\n</widget>\n</window>\n";
    mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    const std::string templates =
            mwk_test::readFile(mwk_test::sourceDir() / "content" / "assets" / "ui.col" / "templates.gui");
    ASSERT_EQ(gui_test::AddGuiAsset(*factory, "planted_numbers", "<?xml version=\"1.0\"?>\n<GUI>\n" + windows + "</GUI>\n", templates),
              mwk::res::kResultOk);
    const bool found[] = {true, false, false, true, false};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i].c_str());
        game::CWindowRef shown = game::CreateTemplateWindow(names[i]);
        ASSERT_TRUE(shown);
        menu->ShowChildWindow(mwk::gui::CBaseWindowRef(shown.Get()));
        // Drawn, as a player sees it: a picture's texture comes with its first drawing.
        for (int f = 0; f < 20; ++f) world.Frame(16, f % 10 == 9);
        text_check::Watch watch("test", PictureList());
        watch.Look(player_test::RootOf(world));
        EXPECT_GT(watch.Compared(), 0);
        const std::vector<Finding> alone = FindingsOf(watch, Kind::kUnlabelled);
        std::vector<Finding> ours;
        for (const Finding& f : alone)
            if (f.widget.find(std::string(names[i].c_str()) + "/cell/count") != std::string::npos) ours.push_back(f);
        EXPECT_EQ(ours.size(), found[i] ? 1u : 0u) << All(watch);
        while (menu->GetChild()) {
            menu->CloseChildWindow();
            for (int f = 0; f < 5; ++f) world.Frame(16, false);
        }
    }
}
