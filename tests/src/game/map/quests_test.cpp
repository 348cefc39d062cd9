// Quests on the world map over the running application and the local game server: the quest
// files as shipped and as written, the panel of started quests, the quest windows, the givers'
// conversations and the choice of a quest after a level.
#include "src/game/map/questwindows.h"

#include "engine/graphics/texture.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/imagedesc.h"
#include "level_fixture.h"
#include "person_press.h"
#include "src/game/app/screens.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/questsconfig.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapbonuswindows.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/mapactionwindow.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapwindow.h"
#include "src/game/server/networkprofile.h"
#include "test_support.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using level_test::LevelWorld;

Json::Value ReadJson(const fs::path& path) {
    Json::Value v;
    std::ifstream in(path);
    Json::CharReaderBuilder b;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << path << ": " << errors;
    return v;
}

Json::Value Quest(int id, int kind, int giver, int mission, int level, std::vector<std::string> tasks, int object = 0) {
    Json::Value q;
    q["id"] = id;
    q["kind"] = kind;
    q["giver"] = giver;
    q["mission_id"] = mission;
    q["mission_level"] = level;
    q["object"] = object;
    q["quest_unlock"] = Json::Value(Json::arrayValue);
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        const std::size_t dash = tasks[t].find(':');
        q["task_" + std::to_string(t + 1)]["type"] = tasks[t].substr(0, dash);
        q["task_" + std::to_string(t + 1)]["data"] = tasks[t].substr(dash + 1);
    }
    return q;
}

// The map over the running application on the shipped content; `edit` changes the server's
// quest dictionary (the client reads it from the server at sign-in).
class QuestsTest : public ::testing::Test {
protected:
    void StartWorld(const std::function<void(Json::Value&)>& editQuests = {}) {
        if (editQuests) {
            const fs::path source = fs::path(mwk_test::sourceDir()) / "data" / "server";
            fs::create_directories(data.path() / "server");
            for (const auto& entry : fs::directory_iterator(source))
                if (entry.is_regular_file()) fs::copy_file(entry.path(), data.path() / "server" / entry.path().filename());
            Json::Value dicts = ReadJson(data.path() / "server" / "dicts.json");
            editQuests(dicts["quests"]);
            std::ofstream(data.path() / "server" / "dicts.json") << dicts;
            world.SetServerData(data.path());
        }
        ASSERT_TRUE(world.Start()) << world.Error();
    }
    void TearDown() override {
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
        game::CQuestDialogs::Release();
        game::CQuestsConfig::Release();
    }

    // The player has a star in mission 1 (so the map shows) and every map tip done.
    void ReadyForMap() {
        ASSERT_TRUE(world.Profile().CompleteMissionLevel(1, 1, true, 0, {}));
        ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingEvents(); }));
        for (const char* step : {"finish_first_level", "description1_map", "description2_map", "second_level",
                                 "powder_production_map", "user_close_powder_window", "user_select_third_level",
                                 "user_select_fourth_level", "user_select_fifth_level", "get_stars"})
            game::CTutorialManager::GetInstance()->GetStep(step)->SetDone(true);
    }
    game::CMapWindow* Map() { return dynamic_cast<game::CMapWindow*>(world.App().GetRootWindow().Get()); }
    mwk::gui::CBaseWidget* Child() {
        game::CMapWindow* map = Map();
        return map ? dynamic_cast<mwk::gui::CBaseWidget*>(map->GetChildWindow().Get()) : nullptr;
    }
    // The map idle: requests and events sent, the quest checks done, the windows the map
    // opens by itself closed.
    void CloseSelfOpened() {
        if (auto* w = dynamic_cast<game::CWindow*>(Child());
            w && (dynamic_cast<game::CMapDailyBonusWindow*>(w) || dynamic_cast<game::CMapActionWindow*>(w) ||
                  dynamic_cast<game::CMapDiscountWindow*>(w) || dynamic_cast<game::CMapNotificationWindow*>(w)))
            w->Close();
    }
    game::CMapWindow* OpenMap() {
        game::CScreens::GetInstance().ShowMapWindow(false);
        world.Frames(3);
        game::CNetworkProfile& p = world.Profile();
        EXPECT_TRUE(world.PumpUntil([&] {
            CloseSelfOpened();
            return Map() && !p.HasPendingRequests() && !p.HasPendingEvents() && !p.HasQuestProgress() &&
                   !p.HasQuestListChanged() && !Child();
        })) << "the map did not settle";
        return Map();
    }
    // Events of the base command 3 batches the server accepted, from `from` on.
    std::vector<std::vector<int>> EventBatches(std::size_t from = 0) {
        std::vector<std::vector<int>> out;
        const std::vector<Json::Value> commands = world.Server().Commands();
        for (std::size_t i = from; i < commands.size(); ++i) {
            if (commands[i]["cmd"].asInt() != 3) continue;
            std::vector<int> codes;
            for (const Json::Value& e : commands[i]["data"]["list"]) codes.push_back(e["cmd"].asInt());
            out.push_back(codes);
        }
        return out;
    }
    bool Sent(int code, std::size_t from) {
        for (const auto& batch : EventBatches(from))
            for (int c : batch)
                if (c == code) return true;
        return false;
    }
    static int Press(mwk::gui::CBaseWidget* widget) {
        return widget && widget->GetParent() ? widget->GetParent()->OnEvent("pressed", widget) : -1;
    }
    // The picture an image widget shows ("<none>" when it shows none).
    static std::string ImageOf(const mwk::gui::CBaseWidget* in, const char* name) {
        auto* w = dynamic_cast<mwk::gui::CImageWidget*>(game::FindChildWidget(in, name));
        const mwk::graphics::CTexture* t = w ? w->GetImage().GetTexture() : nullptr;
        return t && t->GetDesc() ? std::string(t->GetDesc()->m_Id.c_str()) : std::string("<none>");
    }
    static bool Hidden(const mwk::gui::CBaseWidget* w) { return !w || (w->GetFlags() & mwk::gui::WF_HIDDEN) != 0; }
    static std::wstring Text(const mwk::gui::CBaseWidget* in, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::FindChildWidget(in, name));
        return label ? label->GetText() : L"<none>";
    }
    // The quest dialog over the map once its line is on screen.
    game::QuestDialog* DialogShown() {
        game::QuestDialog* dialog = nullptr;
        EXPECT_TRUE(world.PumpUntil([&] {
            CloseSelfOpened();
            dialog = dynamic_cast<game::QuestDialog*>(Child());
            return dialog && !dialog->IsLinePending();
        })) << "no conversation over the map";
        return dialog;
    }
    void Tap(game::QuestDialog* dialog) {
        dialog->OnMouseUp({10, 10}, 0, 0, 0);
        world.Frames(2);
    }

    mwk_test::TempDir data;
    LevelWorld world;
    level_test::StandInCreators creators;
};

TEST_F(QuestsTest, QuestFilesKeyTheirEntriesAndLinesAsWritten) {
    // The game's file loader lists the run folder when the application starts.
    const fs::path project = world.RunDir() / "project";
    fs::create_directories(project);
    std::ofstream(project / "test_quests.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<quests>
  <q id="7" name="Seven" description="D7" finish="F7" emotion="2x"/>
  <q id="8" name="Eight" emotion="x"/>
  <q id="7" name="Seven again" emotion="3"/>
</quests>)";
    std::ofstream(project / "test_dialogs.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<dialogs>
  <c quest_id="7"><l speaker="1" text="a"/><l speaker="2" text="b" complete="0" emotion="2x"/></c>
  <c quest_id="7" task="3"><l speaker="0" text="t1"/><l speaker="0" text="t2"/><l speaker="0" text="t3"/>
    <l speaker="0" text="t4"/><l speaker="0" text="t5" emotion="x"/></c>
  <c quest_id="9" task="1"><l speaker="0" text="old"/></c>
  <c quest_id="9" task="1"><l speaker="2" text="new"/></c>
</dialogs>)";
    std::ofstream(project / "wrong_root.xml") << "<dialogs/>";
    StartWorld();
    game::CQuestsConfig quests;
    ASSERT_TRUE(quests.Load(L"project/test_quests.xml"));
    ASSERT_NE(quests.Get(7), nullptr);
    EXPECT_EQ(quests.Get(7)->GetName(), "Seven again") << "a later entry of the same id replaces the earlier";
    EXPECT_EQ(quests.Get(7)->GetEmotion(), 3);
    ASSERT_NE(quests.Get(8), nullptr);
    EXPECT_EQ(quests.Get(8)->GetEmotion(), 0) << "\"x\" reads as 0";
    EXPECT_EQ(quests.Get(8)->GetFinish(), "");
    EXPECT_EQ(quests.Get(9), nullptr);

    game::CQuestDialogs dialogs;
    ASSERT_TRUE(dialogs.Load(L"project/test_dialogs.xml"));
    EXPECT_EQ(game::CQuestDialogs::KeyOf(7, 0), "7_");
    EXPECT_EQ(game::CQuestDialogs::KeyOf(7, -1), "7_");
    EXPECT_EQ(game::CQuestDialogs::KeyOf(7, 3), "7_3");
    const game::CDialogLines* start = dialogs.Get(7, 0);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(dialogs.Get(7, -1), start);
    ASSERT_EQ(start->GetCount(), 2);
    EXPECT_FALSE(start->GetLine(0)->IsComplete()) << "no \"complete\"";
    EXPECT_TRUE(start->GetLine(1)->IsComplete()) << "complete=\"0\" is present";
    EXPECT_EQ(start->GetLine(1)->GetEmotion(), 2) << "\"2x\" reads as 2";
    EXPECT_EQ(start->GetLine(1)->GetSpeaker(), 2);
    EXPECT_EQ(start->GetLine(-1), nullptr);
    const game::CDialogLines* task = dialogs.Get(7, 3);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->GetCount(), 5);
    EXPECT_EQ(task->GetLine(4)->GetText(), "t5");
    EXPECT_EQ(task->GetLine(4)->GetEmotion(), 0);
    EXPECT_EQ(task->GetLine(5), nullptr) << "one past the end ends the talk";
    EXPECT_EQ(dialogs.Get(7, 2), nullptr);
    ASSERT_NE(dialogs.Get(9, 1), nullptr);
    EXPECT_EQ(dialogs.Get(9, 1)->GetLine(0)->GetText(), "new");

    EXPECT_FALSE(quests.Load(L"project/no_such_quests.xml"));
    EXPECT_EQ(quests.GetCount(), 0u);
    EXPECT_FALSE(quests.Load(L"project/wrong_root.xml")) << "a file without \"quests\"";
}

// The shipped files fit the server's shipped quests: every quest has its texts, every
// conversation belongs to a quest of the dictionary and names speakers the game knows.
TEST_F(QuestsTest, TheShippedQuestFilesCoverTheServersQuests) {
    StartWorld();
    const Json::Value dicts = ReadJson(world.SourceDir() / "data" / "server" / "dicts.json");
    ASSERT_GE(dicts["quests"].size(), 1u);
    game::CQuestsConfig* config = game::CQuestsConfig::GetInstance();
    game::CQuestDialogs* dialogs = game::CQuestDialogs::GetInstance();
    ASSERT_GT(dialogs->GetCount(), 0u);
    int kinds[3] = {0, 0, 0};
    for (const Json::Value& q : dicts["quests"]) {
        const int id = q["id"].asInt();
        const game::QuestRecord* record = world.Profile().GetQuest(id);
        ASSERT_NE(record, nullptr) << "quest " << id;
        ASSERT_GE(record->kind, 0);
        ++kinds[record->kind];
        const game::CQuestInfo* info = config->Get(id);
        ASSERT_NE(info, nullptr) << "quest " << id << " has no entry in project/quests.xml";
        EXPECT_FALSE(info->GetName().empty());
        EXPECT_FALSE(info->GetFinish().empty());
        if (record->kind == 1) {
            EXPECT_NE(dialogs->Get(id, 0), nullptr) << "task quest " << id << " has no talk";
        }
        for (int task = 0; task <= 3; ++task)
            if (const game::CDialogLines* lines = dialogs->Get(id, task)) {
                for (int i = 0; i < lines->GetCount(); ++i)
                    EXPECT_FALSE(game::CGameConstants::GetInstance().GetSpeakerConfig(lines->GetLine(i)->GetSpeaker()).name.empty())
                            << "quest " << id << " task " << task << " line " << i;
            }
    }
    EXPECT_GT(kinds[0], 0) << "a building quest ships";
    EXPECT_GT(kinds[1], 0) << "a task quest ships";
}

// Test quests: building 2, 5, 8 (givers 1, 2, 1), task quests 3 (one task), 6 (two tasks),
// 9 (two tasks and a result), 10 (three tasks), hidden 7; none for mission 1, so the first level starts none.
void TestQuests(Json::Value& quests) {
    quests = Json::Value(Json::arrayValue);
    quests.append(Quest(1, 1, 0, 4, 1, {"oc:1"}));
    quests.append(Quest(2, 0, 1, 2, 1, {"gbc:2-1-1"}));
    quests.append(Quest(3, 1, 2, 3, 3, {"oc:1"}));
    quests.append(Quest(4, 1, 0, 5, 1, {}));
    quests.append(Quest(5, 0, 2, 2, 2, {"gbc:2-2-1"}));
    quests.append(Quest(6, 1, 0, 3, 3, {"oc:2", "oc:3"}));
    quests.append(Quest(7, 2, 0, 3, 3, {"oc:1"}));
    quests.append(Quest(8, 0, 1, 3, 1, {"gbc:2-3-1"}));
    quests.append(Quest(9, 1, 2, 3, 3, {"oc:1", "oc:2"}, 2));
    quests.append(Quest(10, 1, 2, 3, 3, {"oc:1", "oc:2", "oc:3"}));
}

TEST_F(QuestsTest, ThePanelListsStartedQuestsNewestBuildingFirstAndScrollsPastThree) {
    StartWorld(TestQuests);
    ReadyForMap();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    auto* panel = dynamic_cast<game::QuestsPanelWidget*>(map->GetQuestPanel());
    ASSERT_NE(panel, nullptr) << "the map's \"quest_panel\" is the quest panel";
    EXPECT_TRUE(panel->GetQuestIds().empty());
    EXPECT_TRUE(Hidden(game::FindChildWidget(panel, "quest_scroll_arrow_up")));

    game::CNetworkProfile& profile = world.Profile();
    long long now = 1'800'000'000;
    game::CNetworkProfile::SetLocalTimeSource([&] { return now; });
    const int base = profile.GetServerTime();
    for (auto [quest, at] : {std::pair{2, 100}, {3, 500}, {5, 300}}) {
        now = 1'800'000'000 + at;
        ASSERT_TRUE(profile.StartQuest(quest));
        ASSERT_EQ(profile.GetQuestState(quest)->created, base + at);
    }
    map->UpdateQuestPanel();
    EXPECT_EQ(panel->GetQuestIds(), (std::vector<int>{5, 3, 2}));
    ASSERT_NE(panel->GetItemContainer(), nullptr);
    EXPECT_EQ(panel->GetItemContainer()->GetChildren().size(), 3u);
    EXPECT_TRUE(Hidden(game::FindChildWidget(panel, "quest_scroll_arrow_up"))) << "three fit";
    game::CQuestPanelItem* first = panel->GetItem(5);
    ASSERT_NE(first, nullptr);
    const float itemHeight = first->GetSize().height;
    ASSERT_GT(itemHeight, 40.0f);
    EXPECT_EQ(panel->GetItem(3)->GetPos().Y, itemHeight) << "items stack in order";

    now = 1'800'000'000 + 50;
    ASSERT_TRUE(profile.StartQuest(8));
    map->UpdateQuestPanel();
    EXPECT_EQ(panel->GetQuestIds(), (std::vector<int>{5, 3, 2, 8}));
    mwk::gui::CWidget* up = game::FindChildWidget(panel, "quest_scroll_arrow_up");
    mwk::gui::CWidget* down = game::FindChildWidget(panel, "quest_scroll_arrow_down");
    EXPECT_FALSE(Hidden(up));
    EXPECT_FALSE(Hidden(down));
    EXPECT_EQ(game::FindChildWidget(panel, "items")->GetSize().height, 3 * itemHeight) << "three in view";
    mwk::gui::CWidget* container = panel->GetItemContainer();
    EXPECT_EQ(Press(up), 1);
    EXPECT_EQ(container->GetPos().Y, -40.0f) << "the up arrow drags the list by 40";
    EXPECT_EQ(Press(down), 1);
    EXPECT_EQ(container->GetPos().Y, 0.0f);
    EXPECT_EQ(Press(down), 1);
    EXPECT_EQ(container->GetPos().Y, 0.0f) << "the list stops at its top";
    for (int i = 0; i < 10; ++i) Press(up);
    EXPECT_EQ(container->GetPos().Y, -itemHeight) << "and at its last item";

    // The icons: a building quest shows its giver, a task quest its item.
    auto image = [&](int quest) { return ImageOf(panel->GetItem(quest), "quest_button_image"); };
    EXPECT_EQ(image(5), "speaker_panel_mayor");
    EXPECT_EQ(image(3), "quest_item_key");
}

// The panel is listed again whenever a server reply or a finished upgrade moves the quests on,
// while the player may be pressing an item: the items of quests still started stay, and so
// does the scroll, so a press held across it opens the quest.
TEST_F(QuestsTest, APressHeldOnAQuestAcrossThePanelsRefreshOpensIt) {
    StartWorld(TestQuests);
    ReadyForMap();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    auto* panel = dynamic_cast<game::QuestsPanelWidget*>(map->GetQuestPanel());
    ASSERT_NE(panel, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    for (int quest : {2, 3, 5, 8}) ASSERT_TRUE(profile.StartQuest(quest));
    map->UpdateQuestPanel();
    ASSERT_EQ(panel->GetQuestIds().size(), 4u);
    ASSERT_EQ(Press(game::FindChildWidget(panel, "quest_scroll_arrow_up")), 1);
    mwk::gui::CWidget* container = panel->GetItemContainer();
    const float scrolled = container->GetPos().Y;
    ASSERT_LT(scrolled, 0.0f);
    const mwk::misc::CRefHandle<game::CQuestPanelItem> item(panel->GetItem(3));
    ASSERT_NE(item.Get(), nullptr);

    const std::size_t before = world.Server().Commands().size();
    ASSERT_TRUE(level_test::HoldPress(world, game::FindChildWidget(item.Get(), "quest_button"), 220,
                                      [&] { map->UpdateQuestPanel(); }));
    EXPECT_EQ(panel->GetItem(3), item.Get()) << "the item under the press was made anew";
    EXPECT_EQ(container->GetPos().Y, scrolled) << "the same list keeps its scroll";
    game::CQuestWindow* window = game::CQuestWindow::GetCurrent();
    ASSERT_NE(window, nullptr) << "the held press opened no quest";
    EXPECT_EQ(window->GetQuest(), 3);
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    EXPECT_TRUE(Sent(121, before));
    window->Close();
    world.Frames(2);

    // A quest that ends leaves the list, which starts again at its top.
    ASSERT_TRUE(profile.CompleteQuest(8));
    map->UpdateQuestPanel();
    EXPECT_EQ(panel->GetItem(8), nullptr);
    world.Frame();
    EXPECT_EQ(panel->GetItemContainer()->GetChildren().size(), 3u);
    EXPECT_EQ(container->GetPos().Y, 0.0f);
}

// An item kept across refreshes shows what a new one would: the "progress" badge while a task
// is open and its talk unseen, and none once the last task is done.
TEST_F(QuestsTest, AKeptItemDropsItsProgressBadgeOnceItsLastTaskIsDone) {
    StartWorld(TestQuests);
    ReadyForMap();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    auto* panel = dynamic_cast<game::QuestsPanelWidget*>(map->GetQuestPanel());
    ASSERT_NE(panel, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    ASSERT_TRUE(profile.StartQuest(3));
    map->UpdateQuestPanel();
    const mwk::misc::CRefHandle<game::CQuestPanelItem> item(panel->GetItem(3));
    ASSERT_NE(item.Get(), nullptr);
    const auto badge = [](const game::CQuestPanelItem* i) { return !Hidden(game::FindChildWidget(i, "progress")); };
    EXPECT_FALSE(badge(item.Get()));

    ASSERT_TRUE(profile.MarkQuestTaskShown(3, 1));
    map->UpdateQuestPanel();
    ASSERT_EQ(panel->GetItem(3), item.Get());
    EXPECT_TRUE(badge(item.Get())) << "an open task with unseen progress";

    profile.AdvanceQuestTasks(1, 1, 0, 0, 0);
    ASSERT_TRUE(profile.GetQuestState(3)->tasks[0].done);
    ASSERT_TRUE(profile.GetQuestState(3)->changed);
    map->UpdateQuestPanel();
    ASSERT_EQ(panel->GetItem(3), item.Get()) << "the item was made anew";
    const mwk::misc::CRefHandle<game::CQuestPanelItem> fresh(game::CreateQuestPanelItem(3));
    EXPECT_FALSE(badge(fresh.Get())) << "a new item for the done quest";
    EXPECT_FALSE(badge(item.Get())) << "the kept item still shows the badge";
}

TEST_F(QuestsTest, QuestWindowsPickTheirLayoutUseTheLastRowsAndToggle) {
    StartWorld(TestQuests);
    ReadyForMap();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    ASSERT_TRUE(profile.StartQuest(6));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));

    game::ShowQuestWindow(map, 3);
    world.Frames(2);
    game::CQuestWindow* window = game::CQuestWindow::GetCurrent();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Child(), window);
    EXPECT_EQ(window->GetLayoutName(), "quest_window2") << "one task, no result";
    EXPECT_EQ(Text(window, "quest_name"), L"Letters for the mayor");
    EXPECT_EQ(ImageOf(window, "image_result"), "quest_item_key") << "the task's item";
    EXPECT_EQ(ImageOf(window, "quest_giver_big"), "speaker_mayor") << "emotion 0 of quest 3";
    // "button_show": the window closes and the arrow points at the player's mission.
    EXPECT_FALSE(map->IsArrowShown());
    EXPECT_EQ(Press(window->GetChildWidget("button_show")), 1);
    EXPECT_EQ(game::CQuestWindow::GetCurrent(), nullptr);
    EXPECT_TRUE(map->IsArrowShown());
    map->HideArrow();
    world.Frames(2);
    game::ShowQuestWindow(map, 3);
    window = game::CQuestWindow::GetCurrent();
    ASSERT_NE(window, nullptr);

    // Another quest refills the open window; the same quest again closes it.
    game::ShowQuestWindow(map, 1);
    EXPECT_EQ(game::CQuestWindow::GetCurrent(), window);
    EXPECT_EQ(window->GetQuest(), 1);
    EXPECT_EQ(Text(window, "quest_name"), L"The lost key");
    game::ShowQuestWindow(map, 1);
    EXPECT_EQ(game::CQuestWindow::GetCurrent(), nullptr);
    world.Frames(2);
    EXPECT_EQ(Child(), nullptr);

    // Two tasks: rows 2 and 3, numbered 1 and 2; the first task done (green), the second not.
    game::ShowQuestWindow(map, 6);
    window = game::CQuestWindow::GetCurrent();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetLayoutName(), "quest_window");
    EXPECT_EQ(Text(window, "quest_name"), L"quest 6") << "a quest the file lacks";
    ASSERT_NE(window->GetTaskRow(1), nullptr);
    EXPECT_TRUE(Hidden(window->GetTaskRow(1)));
    EXPECT_FALSE(Hidden(window->GetTaskRow(2)));
    EXPECT_FALSE(Hidden(window->GetTaskRow(3)));
    EXPECT_EQ(Text(window->GetTaskRow(2), "step_label"), L"Step 1");
    EXPECT_EQ(Text(window->GetTaskRow(3), "step_label"), L"Step 2");
    EXPECT_TRUE(Hidden(window->GetChildWidget("equally"))) << "no result";
    EXPECT_TRUE(Hidden(window->GetChildWidget("image_result")));
    // The used rows sit in the middle of the window.
    const float left = window->GetTaskRow(2)->GetPos().X;
    const float right = window->GetTaskRow(3)->GetPos().X + window->GetTaskRow(3)->GetSize().width;
    EXPECT_NEAR(left, window->GetSize().width - right, 1.0f);
    // "close" closes; a hidden quest never opens.
    EXPECT_EQ(Press(window->GetChildWidget("close")), 1);
    EXPECT_EQ(game::CQuestWindow::GetCurrent(), nullptr);
    world.Frames(2);
    game::ShowQuestWindow(map, 7);
    EXPECT_EQ(game::CQuestWindow::GetCurrent(), nullptr);

    // A result: "equally" and the result picture show.
    game::ShowQuestWindow(map, 9);
    window = game::CQuestWindow::GetCurrent();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(Hidden(window->GetChildWidget("equally")));
    EXPECT_EQ(ImageOf(window, "image_result"), "quest_result_02");
    // Refilled for three tasks, then for two: the rows renumber from the layout's text.
    game::ShowQuestWindow(map, 10);
    ASSERT_EQ(game::CQuestWindow::GetCurrent(), window);
    EXPECT_EQ(Text(window->GetTaskRow(1), "step_label"), L"Step 1");
    EXPECT_EQ(Text(window->GetTaskRow(3), "step_label"), L"Step 3");
    game::ShowQuestWindow(map, 6);
    EXPECT_TRUE(Hidden(window->GetTaskRow(1)));
    EXPECT_EQ(Text(window->GetTaskRow(2), "step_label"), L"Step 1");
    EXPECT_EQ(Text(window->GetTaskRow(3), "step_label"), L"Step 2");
    // "find_quest_on_worldmap" closes it and centres the map on the quest's mission.
    EXPECT_EQ(Press(window->GetChildWidget("find_quest_on_worldmap")), 1);
    EXPECT_EQ(game::CQuestWindow::GetCurrent(), nullptr);
}

TEST_F(QuestsTest, AGiversTalkSwitchesSidesAndItsEndStartsTheQuestAndOpensItsWindow) {
    StartWorld(TestQuests);
    ReadyForMap();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    const std::size_t before = world.Server().Commands().size();
    // The shipped talk of quest 1: farmer, farmer, granny, farmer.
    ASSERT_TRUE(game::ShowQuestDialog(map, 1, 0));
    game::QuestDialog* dialog = DialogShown();
    ASSERT_NE(dialog, nullptr);
    std::string sides;
    for (int line = 0; line < 4; ++line) {
        ASSERT_EQ(dialog->GetLineIndex(), line);
        sides += dialog->GetSide() == 0 ? "L" : "R";
        const char* text = dialog->GetSide() == 0 ? "dialog_left_text" : "dialog_right_text";
        EXPECT_FALSE(Hidden(dialog->GetChildWidget(text)));
        EXPECT_TRUE(Hidden(dialog->GetChildWidget(dialog->GetSide() == 0 ? "dialog_right_text" : "dialog_left_text")));
        if (line < 3) {
            Tap(dialog);
            dialog = DialogShown();
            ASSERT_NE(dialog, nullptr);
        }
    }
    EXPECT_EQ(sides, "LLRL");
    EXPECT_EQ(dialog->GetSpeaker(0), 0);
    EXPECT_EQ(dialog->GetSpeaker(1), 1);
    EXPECT_EQ(Text(dialog, "speaker_name_left"), L"Farmer");
    EXPECT_FALSE(world.Profile().GetQuestState(1)->started) << "the quest starts at the talk's end";

    Tap(dialog);
    EXPECT_TRUE(world.Profile().GetQuestState(1)->started);
    game::CQuestWindow* window = game::CQuestWindow::GetCurrent();
    ASSERT_NE(window, nullptr) << "a task-0 talk opens the quest window";
    EXPECT_EQ(window->GetQuest(), 1);
    auto* panel = dynamic_cast<game::QuestsPanelWidget*>(map->GetQuestPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetQuestIds(), (std::vector<int>{1})) << "the panel was refreshed";
    ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingEvents(); }));
    EXPECT_TRUE(Sent(107, before));
    EXPECT_FALSE(Sent(106, before));
    window->Close();
    world.Frames(2);

    // The panel item of a started quest with its task undone: event 121 and the window.
    game::CQuestPanelItem* item = panel->GetItem(1);
    ASSERT_NE(item, nullptr);
    const std::size_t beforePress = world.Server().Commands().size();
    EXPECT_EQ(Press(game::FindChildWidget(item, "quest_button")), 1);
    ASSERT_NE(game::CQuestWindow::GetCurrent(), nullptr);
    ASSERT_TRUE(world.PumpUntil([&] { return !world.Profile().HasPendingEvents(); }));
    EXPECT_TRUE(Sent(121, beforePress));
    game::CQuestWindow::GetCurrent()->Close();
    world.Frames(2);

    // A quest without a talk shows none.
    EXPECT_FALSE(game::ShowQuestDialog(map, 6, 0));
    EXPECT_EQ(Child(), nullptr);
}

TEST_F(QuestsTest, AfterALevelABuildingQuestStartsOnlyForAFreeGiverAndTheLevelsOwnQuestsCount) {
    StartWorld(TestQuests);
    ReadyForMap();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    ASSERT_TRUE(profile.IsQuestUnlocked(8)) << "the server opens quests nobody unlocks";

    // Quest 8 is for level (3, 1): another level leaves it.
    EXPECT_FALSE(game::FindQuestToShow(map, 3, 2));
    EXPECT_FALSE(profile.GetQuestState(8)->started);
    // Its giver (1) has building quest 2 going: it waits.
    ASSERT_TRUE(profile.StartQuest(2));
    EXPECT_FALSE(game::FindQuestToShow(map, 3, 1));
    EXPECT_FALSE(profile.GetQuestState(8)->started);
    // Once quest 2 is done, it starts and its window opens.
    ASSERT_TRUE(profile.CompleteQuest(2));
    EXPECT_TRUE(game::FindQuestToShow(map, 3, 1));
    EXPECT_TRUE(profile.GetQuestState(8)->started);
    game::CQuestWindow* window = game::CQuestWindow::GetCurrent();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetLayoutName(), "quest_building_window");
    // "quest_begin": the window closes and the house it names (production house 3) opens.
    EXPECT_EQ(Press(window->GetChildWidget("quest_begin")), 1);
    world.Frames(2);
    EXPECT_EQ(game::CQuestWindow::GetCurrent(), nullptr);
    EXPECT_NE(dynamic_cast<game::CMapHouseWindow*>(Child()), nullptr) << "the house window of the quest";
}

// A mission tapped while a won level's quest check is due opens nothing; the check tells quest
// 4's talk over the map, and taps still open nothing while it is up.
TEST_F(QuestsTest, AMissionTapWaitsForTheQuestCheckThatOpensATalk) {
    StartWorld();
    ReadyForMap();
    game::CNetworkProfile& profile = world.Profile();
    ASSERT_TRUE(profile.IsQuestUnlocked(4));
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(profile.CompleteMissionLevel(5, 1, true, 0, {}));
    map->OnLevelResult(5, 1);
    ASSERT_TRUE(profile.HasQuestProgress());
    EXPECT_FALSE(map->CanOpenMission(1)) << "the quest check is due";
    ASSERT_NE(DialogShown(), nullptr) << "quest 4's talk";
    EXPECT_FALSE(map->CanOpenMission(1)) << "the talk is over the map";
}

// The shipped quests end to end: a won level (5, 1) makes the map ask the givers; quest 4 (a
// talk without tasks) is told, and its end sends 107 and 106 in one batch the server keeps.
TEST_F(QuestsTest, TheShippedGreetingIsToldAfterItsLevelAndCompletesOnTheServer) {
    StartWorld();
    ReadyForMap();
    game::CNetworkProfile& profile = world.Profile();
    ASSERT_TRUE(profile.IsQuestUnlocked(4));
    ASSERT_FALSE(profile.IsQuestUnlocked(2)) << "quest 1 unlocks quest 2";
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    const std::size_t before = world.Server().Commands().size();
    // The level window's way back: the result reached the profile, then the map hears of it.
    ASSERT_TRUE(profile.CompleteMissionLevel(5, 1, true, 0, {}));
    map->OnLevelResult(5, 1);
    game::QuestDialog* dialog = DialogShown();
    ASSERT_NE(dialog, nullptr);
    Tap(dialog);
    dialog = DialogShown();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetLineIndex(), 1);
    Tap(dialog);
    EXPECT_EQ(game::CQuestWindow::GetCurrent(), nullptr) << "a quest without tasks ends with its talk";
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    world.Frames(3);
    EXPECT_EQ(Child(), nullptr);
    bool together = false;
    for (const auto& batch : EventBatches(before)) {
        auto at = [&](int code) { return std::find(batch.begin(), batch.end(), code) - batch.begin(); };
        if (at(107) < static_cast<long>(batch.size()) && at(106) < static_cast<long>(batch.size()) && at(107) < at(106))
            together = true;
    }
    EXPECT_TRUE(together) << "107 then 106 in one accepted batch";
    // The server's state: quest 4 done, not running, no longer open.
    ASSERT_TRUE(profile.RequestProfile());
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingRequests(); }));
    EXPECT_FALSE(profile.GetQuestState(4)->started);
    EXPECT_FALSE(profile.IsQuestUnlocked(4));
    EXPECT_TRUE(profile.IsQuestUnlocked(1));
}

}  // namespace

namespace {

// The shipped quests with quest objects 2 and 3 handed over by levels (2, 1) and (2, 2).
void ObjectsOnMissionTwo(Json::Value& dicts) {
    for (Json::Value& m : dicts["missions"])
        if (m["mission_id"].asInt() == 2 && m["level"].asInt() <= 2) m["object_id"] = m["level"].asInt() + 1;
}

class QuestChecksTest : public QuestsTest {
protected:
    void StartWithObjects() {
        const fs::path source = fs::path(mwk_test::sourceDir()) / "data" / "server";
        fs::create_directories(data.path() / "server");
        for (const auto& entry : fs::directory_iterator(source))
            if (entry.is_regular_file()) fs::copy_file(entry.path(), data.path() / "server" / entry.path().filename());
        Json::Value dicts = ReadJson(data.path() / "server" / "dicts.json");
        ObjectsOnMissionTwo(dicts);
        std::ofstream(data.path() / "server" / "dicts.json") << dicts;
        world.SetServerData(data.path());
        ASSERT_TRUE(world.Start()) << world.Error();
    }
    // Frames until a congratulation is over the map; the givers' talks on the way are tapped
    // through. Null when none came.
    game::CMapCongratulationWindow* WaitForCongratulation(int realMs) {
        game::CMapCongratulationWindow* found = nullptr;
        world.PumpUntil(
                [&] {
                    CloseSelfOpened();
                    if (auto* talk = dynamic_cast<game::QuestDialog*>(Child()); talk && !talk->IsLinePending())
                        talk->OnMouseUp({10, 10}, 0, 0, 0);
                    found = dynamic_cast<game::CMapCongratulationWindow*>(Child());
                    return found != nullptr;
                },
                realMs);
        return found;
    }
};

}  // namespace

// The map's quest checks on the shipped quests: quest 3 has two tasks; it is finished once both
// are done (its missing third does not hold it), congratulated with its texts and result picture,
// and completed on the server.
TEST_F(QuestChecksTest, AQuestWithItsTwoTasksDoneIsCongratulatedAndCompleted) {
    StartWithObjects();
    ReadyForMap();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile& profile = world.Profile();
    // Quests 1 and 2 done open quest 3.
    ASSERT_TRUE(profile.StartQuest(1) && profile.CompleteQuest(1));
    ASSERT_TRUE(profile.StartQuest(2) && profile.CompleteQuest(2));
    ASSERT_TRUE(profile.IsQuestUnlocked(3));
    ASSERT_TRUE(profile.StartQuest(3));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    const game::QuestRecord* record = profile.GetQuest(3);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->tasks[0].valid && record->tasks[1].valid && !record->tasks[2].valid);

    // One task done: no congratulation; its talk ("3_1") is told and marked shown.
    ASSERT_TRUE(profile.CompleteMissionLevel(2, 1, true, 0, {}));
    map->OnLevelResult(2, 1);
    EXPECT_EQ(WaitForCongratulation(1500), nullptr);
    EXPECT_TRUE(profile.GetQuestState(3)->tasks[0].done);
    EXPECT_TRUE(profile.GetQuestState(3)->tasks[0].shown) << "the task's talk was told";
    EXPECT_TRUE(profile.GetQuestState(3)->started);

    // Both done: congratulated with the quest file's texts and the result picture, completed.
    const std::size_t before = world.Server().Commands().size();
    ASSERT_TRUE(profile.CompleteMissionLevel(2, 2, true, 0, {}));
    map->OnLevelResult(2, 2);
    game::CMapCongratulationWindow* window = WaitForCongratulation(10000);
    ASSERT_NE(window, nullptr) << "no congratulation for quest 3";
    EXPECT_EQ(window->GetQuest(), 3);
    EXPECT_EQ(Text(window, "title2"), L"Letters for the mayor");
    EXPECT_EQ(Text(window, "quest_finish_text"), L"The mayor is pleased with you.");
    EXPECT_EQ(ImageOf(window, "icon"), "quest_result_01");
    EXPECT_EQ(ImageOf(window, "quest_giver_big"), "speaker_mayor");
    EXPECT_FALSE(profile.GetQuestState(3)->started);
    Press(window->GetChildWidget("ok"));
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingEvents(); }));
    EXPECT_TRUE(Sent(106, before));
    ASSERT_TRUE(profile.RequestProfile());
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.HasPendingRequests(); }));
    EXPECT_FALSE(profile.GetQuestState(3)->started) << "the server no longer runs quest 3";
}

TEST_F(QuestChecksTest, QuestChecksWaitForTheirCauseAndAnIdleMap) {
    StartWorld();
    ReadyForMap();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    game::CNetworkProfile& profile = world.Profile();

    // Quest progress with no level a giver waits for: nothing opens and the progress is settled.
    profile.SetQuestProgress();
    EXPECT_FALSE(map->CheckQuestProgress());
    EXPECT_FALSE(profile.HasQuestProgress());
    // Without a cause nothing runs: the quest a won level (5, 1) is waiting for stays untold.
    ASSERT_TRUE(profile.CompleteMissionLevel(5, 1, true, 0, {}));
    ASSERT_TRUE(world.PumpUntil([&] {
        CloseSelfOpened();
        return !profile.HasPendingEvents() && !Child();
    }));
    world.Frames(3);
    EXPECT_FALSE(map->CheckQuestProgress()) << "neither a new user state nor quest progress";
    EXPECT_EQ(dynamic_cast<game::QuestDialog*>(Child()), nullptr);
    // Quest progress, but a window over the map: it waits.
    game::ShowQuestWindow(map, 1);
    profile.SetQuestProgress();
    EXPECT_FALSE(map->CheckQuestProgress());
    EXPECT_TRUE(profile.HasQuestProgress());
    game::CQuestWindow::GetCurrent()->Close();
    // Idle again: the map's own check lets the level's giver speak.
    EXPECT_NE(DialogShown(), nullptr);
}

// The congratulation fill for each kind of shipped quest.
TEST_F(QuestChecksTest, CongratulationsShowTheBuildingOrTheLastTasksItem) {
    StartWorld();
    ReadyForMap();
    game::CMapWindow* map = OpenMap();
    ASSERT_NE(map, nullptr);
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    // Quest 2 builds production house 1 up to level 1: that house's picture, no name line.
    game::CMapCongratulationWindow* window = game::CMapCongratulationWindow::Show(map, 2);
    world.Frames(2);
    // The house pictures come with the house windows; the layout's placeholder is replaced.
    ASSERT_FALSE(constants.GetHouseIcon(0, 1).IsEmpty());
    EXPECT_NE(ImageOf(window, "icon"), "resource_star");
    EXPECT_EQ(Text(window, "title2"), L"");
    EXPECT_EQ(Text(window, "quest_finish_text"), L"Fresh bread for everyone!");
    EXPECT_EQ(ImageOf(window, "quest_giver_big"), "speaker_granny");
    Press(window->GetChildWidget("button_close"));
    world.Frames(2);
    EXPECT_EQ(Child(), nullptr);
    // Quest 1 has no result: its last task's item.
    window = game::CMapCongratulationWindow::Show(map, 1);
    world.Frames(2);
    EXPECT_EQ(ImageOf(window, "icon"), "quest_item_key");
    EXPECT_EQ(Text(window, "title2"), L"The lost key");
    Press(window->GetChildWidget("ok"));
    world.Frames(2);
}
