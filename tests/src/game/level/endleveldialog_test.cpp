// The end-level dialog over the level window in a running application, signed in to the
// local game server: the won and lost fills, the result reported (or not, on a first loss),
// the stars, the suggestions and their rotation, and the exits to the owner, the replay and
// the main menu.
#include "../map/drawn_frame.h"
#include "level_fixture.h"
#include "level_owner.h"
#include "person_press.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/buypackdialog.h"
#include "src/game/ui/maprequests.h"
#include "src/game/ui/shortagedialogs.h"
#include "src/game/ui/tableextwidget.h"

#include "engine/core/settings.h"
#include "engine/graphics/image.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/core/textconv.h"
#include "engine/res/resourcemanager.h"
#include "engine/res/strings.h"
#include "src/game/base/gameconstants.h"
#include "sound/openal/audiomanager.h"
#include "sound/openal/openalpool.h"

#include <json/json.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

// A level's data suggesting, when it is lost, the house of `type` up to level `upgrade`.
void SuggestHouse(Json::Value& level, int type, int upgrade) {
    Json::Value house;
    house["type"] = type;
    house["upgrade"] = upgrade;
    level["suggested_house"] = Json::arrayValue;
    level["suggested_house"].append(house);
}

class EndLevelDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::CEndLevelDialog::ResetRotation();
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
    }
    void TearDown() override {
        world.Stop();
        game::CEndLevelDialog::ResetRotation();
    }
    // The shipped dictionaries with a change to every level record, parsed into the profile.
    void ChangeLevels(const std::function<void(Json::Value& level)>& change) {
        Json::Value dicts;
        std::ifstream in(world.SourceDir() / "data/server/dicts.json");
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
        for (Json::Value& level : dicts["missions"]) change(level);
        ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
    }
    // The player's state: levels reached per mission (mission, level), lives and productions
    // ({dict_id, level, completed}).
    void SetPlayer(const std::vector<std::pair<int, int>>& reached, int lives, const std::string& productions = "[]") {
        std::string missions = "[";
        for (const auto& [mission, level] : reached)
            missions += (missions.size() > 1 ? "," : "") + std::string(R"({"mission_id": )") + std::to_string(mission) +
                        R"(, "level": )" + std::to_string(level) + "}";
        missions += "]";
        Json::Value state;
        Json::CharReaderBuilder b;
        std::string errs;
        const std::string text = R"({"cash": {"life": )" + std::to_string(lives) +
                                 R"(, "time_last_life_create": )" + std::to_string(world.Profile().GetServerTime()) +
                                 R"(}, "missions": )" + missions +
                                 R"(, "purchased_items": {"productions": )" + productions + "}}";
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &state, &errs)) << errs;
        world.Profile().ParseUserState(state);
    }
    // A level window of (mission, level) over the owner, its level data current.
    game::CGameWindow* Open(int mission, int level) {
        game::CGameWindow* w = owner->Open(mission, level);
        world.Frame();
        return w;
    }
    static game::CEndLevelDialog* DialogOf(game::CGameWindow* w) {
        return dynamic_cast<game::CEndLevelDialog*>(w->GetChild());
    }
    static std::uint32_t Flags(game::CEndLevelDialog* d, const char* name) {
        mwk::gui::CWidget* child = d->GetChildWidget(name);
        EXPECT_NE(child, nullptr) << name;
        return child ? child->GetFlags() : 0;
    }
    static bool Hidden(game::CEndLevelDialog* d, const char* name) { return Flags(d, name) & WF_HIDDEN; }
    static float CentredX(game::CEndLevelDialog* d, const char* name) {
        return (d->GetSize().width - d->GetChildWidget(name)->GetSize().width) / 2.0f;
    }
    // The level-finished events the server took, in order.
    std::vector<Json::Value> LevelResults() {
        std::vector<Json::Value> out;
        for (const Json::Value& command : world.Server().Commands())
            for (const Json::Value& event : command["data"]["list"])
                if (event["cmd"].asInt() == 110) out.push_back(event["data"]);
        return out;
    }

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
};

TEST_F(EndLevelDialogTest, TheSampleLevelWonReportsToTheServerShowsItsGoalsAndTheMapButtonReturnsToTheOwner) {
    game::CGameWindow* w = owner->Open(1, 1);
    ASSERT_TRUE(level_test::PlayIn(world, *w));
    w->GetLevelView().CompleteLevel();
    world.Frames(2);
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr) << "the won level ends with the end-level dialog over the level window";
    EXPECT_TRUE(d->IsWon());
    const game::CLevelData* data = game::CLevelData::GetCurrent();
    ASSERT_NE(data, nullptr);

    auto* table = dynamic_cast<game::CTableExtWidget*>(d->GetChildWidget("table"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetCellCount(), static_cast<int>(data->GetGoals().size()));
    EXPECT_GE(table->GetCellCount(), 2);
    auto* background = dynamic_cast<mwk::gui::CImageWidget*>(d->FindChild("__mwk_window_background", false).Get());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetImage().GetFlags() & mwk::graphics::CImage::FlagNineSlice, 0u);

    // No social network on this platform: nothing offers sharing, the share mark neither.
    for (const char* name : {"defeat_text", "done_button", "replay_button", "suggestion_widget", "text_play_again",
                             "image_prize", "text_prize", "share_button", "share_button_2", "facebook_button",
                             "facebook_tick"})
        EXPECT_TRUE(Hidden(d, name)) << name;
    EXPECT_FALSE(Hidden(d, "victory_text"));
    EXPECT_FALSE(Hidden(d, "text_without_quest_prize")) << "the level has no quest item";
    EXPECT_FLOAT_EQ(d->GetChildWidget("map_button")->GetPos().X, CentredX(d, "map_button"))
            << "no social log-in on this platform: no share button, the map button centred";
    mwk::gui::CWidget* stars = d->GetChildWidget("stars_clip");
    EXPECT_EQ(stars->GetFlags() & WF_HIDDEN, 0u);
    EXPECT_FLOAT_EQ(stars->GetSize().width, 300.0f) << "half the laid-out size";

    ASSERT_TRUE(world.PumpUntil([&] { return !LevelResults().empty(); })) << "event 110 reaches the server";
    const std::vector<Json::Value> results = LevelResults();
    ASSERT_EQ(results.size(), 1u) << "reported once";
    EXPECT_TRUE(results[0].isMember("stats"));
    EXPECT_EQ(results[0]["mission_id"].asInt(), 1);
    EXPECT_EQ(results[0]["level"].asInt(), 1);
    EXPECT_EQ(results[0]["petcoins"].asInt(), data->GetPetcoinsCollected());
    EXPECT_EQ(d->GetCompletedBefore(), 0);

    d->OnEvent("pressed", d->GetChildWidget("map_button"));
    world.Frames(3);
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"open level (1, 1)", "OnLevelResult (1, 1)"}));
    EXPECT_EQ(owner->GetChild(), nullptr) << "the level window went with the dialog";
    EXPECT_NE(world.Profile().GetUserId(), -1) << "still signed in";
}

TEST_F(EndLevelDialogTest, TheFirstLossInMissionOneIsNotReportedAndGoesToTheMainMenu) {
    const int lives = world.Profile().GetCounters().lives;
    ASSERT_GT(lives, 0);
    game::CGameWindow* w = Open(1, 1);
    w->ShowLevelLost(false);
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->IsWon());
    for (const char* name : {"done_button", "suggestion_widget", "victory_text", "map_button", "image_prize"})
        EXPECT_TRUE(Hidden(d, name)) << name;
    EXPECT_FALSE(Hidden(d, "text_play_again"));
    EXPECT_FLOAT_EQ(d->GetChildWidget("replay_button")->GetPos().X, CentredX(d, "replay_button"));
    EXPECT_EQ(d->GetChoice().type, game::CEndLevelDialog::kNone) << "no suggestion";
    world.Frames(20);
    EXPECT_TRUE(LevelResults().empty()) << "a first loss is never reported";
    EXPECT_EQ(world.Profile().GetCounters().lives, lives) << "and costs no life";

    ASSERT_NE(world.Profile().GetUserId(), -1);
    d->Close();
    EXPECT_EQ(world.Profile().GetUserId(), -1) << "logged out";
    EXPECT_TRUE(owner->GetFlags() & WF_REMOVE) << "the main menu took the owner's place";
    EXPECT_TRUE(owner->calls.size() == 1) << "no level result on the way to the main menu";
}

TEST_F(EndLevelDialogTest, LostLevelsAreReportedAndDisableReplayWithoutLives) {
    for (int lives : {3, 0}) {
        SetPlayer({{1, 1}}, lives);
        game::CGameWindow* w = Open(1, 2);
        const std::size_t before = LevelResults().size();
        w->ShowLevelLost(false);
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetCompletedBefore(), 1);
        EXPECT_EQ(Flags(d, "replay_button") & WF_DISABLED, lives ? 0u : WF_DISABLED) << lives;
        EXPECT_TRUE(Hidden(d, "text_play_again"));
        EXPECT_FALSE(Hidden(d, "done_button"));
        ASSERT_TRUE(world.PumpUntil([&] { return LevelResults().size() > before; }));
        EXPECT_EQ(LevelResults().back()["level"].asInt(), 0) << "a lost level reports level 0";
        EXPECT_EQ(LevelResults().back()["mission_id"].asInt(), 1);

        d->OnEvent("pressed", d->GetChildWidget("done_button"));
        world.Frames(3);
        EXPECT_EQ(owner->calls.back(), "OnLevelResult (1, 2)") << "done goes back to the map";
    }
}

TEST_F(EndLevelDialogTest, ReplayStartsTheLevelAgainThroughTheOwner) {
    SetPlayer({{1, 1}}, 3);
    game::CGameWindow* w = Open(1, 2);
    w->ShowLevelLost(false);
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    d->OnEvent("pressed", d->GetChildWidget("replay_button"));
    EXPECT_TRUE(d->GetFlags() & WF_REMOVE);
    EXPECT_EQ(owner->calls.back(), "open level (1, 2)");
}

// The level's end pauses every sound playing then (twice: the end and its dialog) and nothing
// resumes them once the level is left: leaving, by the map button as by Replay, stops them, so
// that they give their sources back to the 64 of the output instead of holding them for good.
TEST_F(EndLevelDialogTest, LeavingTheEndedLevelGivesItsPausedSoundsSourcesBack) {
    mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance();
    ASSERT_NE(audio, nullptr);
    auto pausedSources = [] {
        int paused = 0;
        for (int i = 0; i < mwk::sound::CSourcePool::kSourceCount; ++i)
            if (mwk::sound::GetSourcePool()->Source(i).GetState() == mwk::sound::CAlSource::kPaused) ++paused;
        return paused;
    };
    ASSERT_NE(mwk::sound::GetSourcePool(), nullptr) << "the null output runs the real pool";
    struct Exit {
        bool won;
        int level;
        const char* button;
        const char* owner;
    };
    for (const Exit& exit : {Exit{true, 1, "map_button", "OnLevelResult (1, 1)"},
                             Exit{false, 2, "replay_button", "open level (1, 2)"}}) {
        SCOPED_TRACE(exit.button);
        // The new player wins the first level; the one who has it loses the second.
        if (!exit.won) SetPlayer({{1, 1}}, 3);
        game::CGameWindow* w = Open(1, exit.level);
        if (exit.won) {
            ASSERT_TRUE(level_test::PlayIn(world, *w));
        }
        // A sound of the shipped content still playing when the level ends.
        const std::int32_t playing = audio->Play(mwk::core::CFixedString88("game"));
        ASSERT_NE(playing, 0);
        if (exit.won)
            w->GetLevelView().CompleteLevel();
        else
            w->ShowLevelLost(false);
        world.Frames(2);
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(audio->IsPaused(playing)) << "the level's end pauses its sounds";
        ASSERT_GT(pausedSources(), 0);

        d->OnEvent("pressed", d->GetChildWidget(exit.button));
        world.Frames(3);
        audio->Update();  // the program's loop runs the audio manager's frame after the GUI's
        EXPECT_EQ(owner->calls.back(), exit.owner);
        EXPECT_FALSE(audio->IsPlaying(playing)) << "the paused sound of the level that was left is gone";
        EXPECT_EQ(pausedSources(), 0) << "no source stays held by a paused sound";
    }
}

// In every end the dialog can show, no shown button lies over another, and a press on the
// centre of Replay (centred on a first loss) replays the level.
TEST_F(EndLevelDialogTest, NoShownButtonCoversAnotherOrRepeatsItsCaptionAndReplayTakesItsPress) {
    auto overlaps = [](game::CEndLevelDialog* d) {
        std::vector<mwk::gui::CWidget*> shown;
        for (const char* name : {"replay_button", "done_button", "map_button", "map_button2", "share_button",
                                 "share_button_2"}) {
            mwk::gui::CWidget* b = d->GetChildWidget(name);
            if (b && !(b->GetFlags() & WF_HIDDEN)) shown.push_back(b);
        }
        std::vector<std::string> out;
        // Two shown buttons with one caption read as two ways where there is one.
        std::vector<std::wstring> captions;
        for (mwk::gui::CWidget* b : shown)
            for (const auto& child : b->GetChildren()) {
                auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(child.Get());
                if (!label || (label->GetFlags() & WF_HIDDEN) || label->GetText().empty()) continue;
                if (std::find(captions.begin(), captions.end(), label->GetText()) != captions.end())
                    out.push_back(b->GetName().Str() + " repeats its caption");
                captions.push_back(label->GetText());
            }
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const auto a = shown[i]->GetPos(), b = shown[j]->GetPos();
                const auto sa = shown[i]->GetActualSize(), sb = shown[j]->GetActualSize();
                if (a.X < b.X + sb.width && b.X < a.X + sa.width && a.Y < b.Y + sb.height && b.Y < a.Y + sa.height)
                    out.push_back(shown[i]->GetName().Str() + " / " + shown[j]->GetName().Str());
            }
        return out;
    };
    {
        SCOPED_TRACE("won");
        game::CGameWindow* w = owner->Open(1, 1);
        ASSERT_TRUE(level_test::PlayIn(world, *w));
        w->GetLevelView().CompleteLevel();
        world.Frames(2);
        ASSERT_NE(DialogOf(w), nullptr);
        EXPECT_THAT(overlaps(DialogOf(w)), ::testing::IsEmpty());
        DialogOf(w)->Close();
        world.Frames(3);
    }
    {
        SCOPED_TRACE("lost again");
        SetPlayer({{1, 1}}, 3);
        game::CGameWindow* w = Open(1, 2);
        w->ShowLevelLost(false);
        ASSERT_NE(DialogOf(w), nullptr);
        EXPECT_THAT(overlaps(DialogOf(w)), ::testing::IsEmpty());
        DialogOf(w)->OnEvent("pressed", DialogOf(w)->GetChildWidget("done_button"));
        world.Frames(3);
    }
    SCOPED_TRACE("first loss");
    SetPlayer({}, 3);
    game::CGameWindow* w = Open(1, 1);
    w->ShowLevelLost(false);
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    EXPECT_THAT(overlaps(d), ::testing::IsEmpty());
    const std::size_t calls = owner->calls.size();
    ASSERT_TRUE(level_test::PressCentre(world, d->GetChildWidget("replay_button")));
    EXPECT_TRUE(d->GetFlags() & WF_REMOVE);
    ASSERT_GT(owner->calls.size(), calls);
    EXPECT_EQ(owner->calls.back(), "open level (1, 1)") << "the press replays, it does not go to the map";
}

TEST_F(EndLevelDialogTest, SuggestionsAlternateBetweenBoosterAndServicePetWithinAMissionAndSkipBuiltHouses) {
    // Every level offers booster kind 1 and service pet kind 0 and suggests house type 2 up
    // to level 2; the player's house of type 2 is at level 2 already.
    ChangeLevels([](Json::Value& level) {
        level["accelerators"] = Json::arrayValue;
        level["accelerators"].append(2);
        level["animals"] = Json::arrayValue;
        level["animals"].append(1);
        SuggestHouse(level, 2, 2);
    });
    SetPlayer({{1, 1}, {2, 1}}, 5, R"([{"dict_id": 3, "level": 2, "completed": 1}])");
    std::vector<std::pair<int, int>> seen;
    const auto lose = [&](int mission, int level) {
        game::CGameWindow* w = Open(mission, level);
        w->ShowLevelLost(false);
        game::CEndLevelDialog* d = DialogOf(w);
        EXPECT_NE(d, nullptr);
        if (!d) return;
        seen.emplace_back(d->GetChoice().type, d->GetChoice().index);
        w->ExitToMap(mission, level);
        world.Frames(3);
    };
    lose(2, 2);
    lose(2, 2);
    lose(2, 2);
    lose(1, 2);
    const std::vector<std::pair<int, int>> expected = {{game::CEndLevelDialog::kBooster, 1},
                                                       {game::CEndLevelDialog::kServicePet, 0},
                                                       {game::CEndLevelDialog::kBooster, 1},
                                                       {game::CEndLevelDialog::kBooster, 1}};
    EXPECT_EQ(seen, expected) << "one mission alternates; another starts at the first";
}

TEST_F(EndLevelDialogTest, AHouseBelowItsNeededLevelIsSuggestedAndThePressOpensThePackDialogForABooster) {
    ChangeLevels([](Json::Value& level) {
        level["accelerators"] = Json::arrayValue;
        level["accelerators"].append(3);
        SuggestHouse(level, 2, 3);
    });
    SetPlayer({{1, 1}}, 5, R"([{"dict_id": 3, "level": 1, "completed": 1}])");
    game::CGameWindow* w = Open(1, 2);
    w->ShowLevelLost(false);
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetChoice().type, game::CEndLevelDialog::kHouse);
    EXPECT_EQ(d->GetChoice().index, 2);
    EXPECT_EQ(d->GetChoice().neededLevel, 3);
    EXPECT_EQ(d->GetChoice().currentLevel, 1);
    const game::CEndLevelDialog::Suggestion s = d->FindSuggestion(d->GetChoice());
    EXPECT_EQ(s.id, 11) << "5 x house type + current level";
    EXPECT_EQ(std::string(s.image.c_str()), "house_icon_dairy");

    // A booster choice opens the pack dialog over the end dialog.
    w->ExitToMap(1, 2);
    world.Frames(3);
    SetPlayer({{1, 1}}, 5, R"([{"dict_id": 3, "level": 3, "completed": 1}])");
    w = Open(1, 2);
    w->ShowLevelLost(false);
    d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetChoice().type, game::CEndLevelDialog::kBooster);
    EXPECT_EQ(d->GetChoice().index, 2);
    d->OnEvent("pressed", d->GetChildWidget("suggestion_widget"));
    EXPECT_NE(dynamic_cast<game::CBuyBufServicePetDialogNew*>(d->GetChild()), nullptr);
}

// The first row of the hint a lost level shows; "<hidden>" when the panel is not shown.
std::wstring HintText(game::CEndLevelDialog* d) {
    mwk::gui::CWidget* panel = d->GetChildWidget("suggestion_widget");
    if (!panel || (panel->GetFlags() & WF_HIDDEN)) return L"<hidden>";
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(panel->FindChild("suggestion_text", true).Get());
    return label ? label->GetText() : L"<no label>";
}

std::string Narrow(const std::wstring& text) { return mwk::core::WideToUtf8(text); }

// Level (4, 1) of the shipped missions suggests the cookie house, whose map house opens with
// mission 4: a player who has not won it yet cannot build the house, and the hint names what
// the level offers instead. Once mission 4 is won the house is the hint again.
TEST_F(EndLevelDialogTest, AHouseWhoseMapHouseIsStillClosedIsNoHint) {
    const int cookie = world.Profile().GetMissionLevel(4, 1)->suggested_houses.at(0).type;
    ASSERT_EQ(game::CGameConstants::GetInstance().GetHouseConfig(cookie).name, L"Cookie house");
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "mission 4 won" : "mission 4 not won");
        game::CEndLevelDialog::ResetRotation();
        std::vector<std::pair<int, int>> reached = {{1, 1}, {2, 1}, {3, 1}};
        if (open) reached.emplace_back(4, 1);
        SetPlayer(reached, 5);
        ASSERT_EQ(world.Profile().IsBuildingTypeUnlocked(4), open);
        game::CGameWindow* w = Open(4, 1);
        w->ShowLevelLost(false);
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        const std::wstring hint = HintText(d);
        EXPECT_EQ(hint.find(L"Cookie house") != std::wstring::npos, open) << Narrow(hint);
        EXPECT_EQ(d->GetChoice().type == game::CEndLevelDialog::kHouse, open);
        if (!open) EXPECT_EQ(d->GetChoice().type, game::CEndLevelDialog::kBooster) << "the level's first offer";
        w->ExitToMap(4, 1);
        world.Frames(3);
    }
}

// A house is a hint only when its house window lets the player build or upgrade it now: not
// while the house before it in its chain is unbuilt ("Build the house before it in the chain
// first"), nor while an upgrade of its chain is under way.
TEST_F(EndLevelDialogTest, AHouseItsWindowWouldRefuseNowIsNoHint) {
    ChangeLevels([](Json::Value& level) {
        level["accelerators"] = Json::arrayValue;
        level["accelerators"].append(2);
        SuggestHouse(level, 1, 1);
    });
    const struct Case {
        const char* what;
        const char* productions;  // dict_id is the house type + 1
        bool hint;
    } cases[] = {
            {"nothing of its chain built", "[]", false},
            {"the house before it built", R"([{"dict_id": 1, "level": 1, "completed": 1}])", true},
            {"the house before it built, its chain's third upgrading",
             R"([{"dict_id": 1, "level": 1, "completed": 1}, {"dict_id": 3, "level": 1, "completed": 0}])", false},
            {"another chain upgrading", R"([{"dict_id": 1, "level": 1, "completed": 1}, {"dict_id": 4, "level": 1, "completed": 0}])",
             true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game::CEndLevelDialog::ResetRotation();
        SetPlayer({{1, 1}}, 5, c.productions);
        ASSERT_TRUE(world.Profile().CanBuildProductionHouse(1));
        game::CGameWindow* w = Open(1, 2);
        w->ShowLevelLost(false);
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetChoice().type == game::CEndLevelDialog::kHouse, c.hint) << Narrow(HintText(d));
        if (!c.hint) EXPECT_EQ(d->GetChoice().type, game::CEndLevelDialog::kBooster) << "the level's offer instead";
        w->ExitToMap(1, 2);
        world.Frames(3);
    }
}

// Level (2, 1) offers the Speed booster alone. Held, the hint says to take it, and its press
// replays the level (whose start window takes it); not held, the hint says to buy it, and
// its press opens the pack dialog. Held without a life to replay, the hint is the shop's.
TEST_F(EndLevelDialogTest, ABoosterHintSaysTakeWhenHeldAndBuyWhenNotAndItsPressDoesThat) {
    ASSERT_EQ(world.Profile().GetMissionLevel(2, 1)->OfferedBoosters(), std::vector<int>{0});
    const struct Case {
        int held, lives;
        std::wstring hint;
        bool buys, replays;
    } cases[] = {{3, 5, L"Take the booster Speed", false, true},
                 {0, 5, L"Buy the booster Speed", true, false},
                 {3, 0, L"Get more from the shop", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.hint));
        game::CEndLevelDialog::ResetRotation();
        SetPlayer({{1, 3}, {2, 0}}, c.lives);
        world.Profile().AddBoosters(0, c.held - world.Profile().GetBoosterStock(0));
        ASSERT_EQ(world.Profile().GetBoosterStock(0), c.held);
        game::CGameWindow* w = Open(2, 1);
        w->ShowLevelLost(false);
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(HintText(d), c.hint) << Narrow(HintText(d));
        owner->calls.clear();
        d->OnEvent("pressed", d->GetChildWidget("suggestion_widget"));
        EXPECT_EQ(dynamic_cast<game::CBuyBufServicePetDialogNew*>(d->GetChild()) != nullptr, c.buys);
        EXPECT_EQ(!owner->calls.empty() && owner->calls.back() == "open level (2, 1)", c.replays);
        if (!c.replays) w->ExitToMap(2, 1);
        world.Frames(3);
    }
}

TEST_F(EndLevelDialogTest, TheDataFileKeepsOnlyTypesInRangeAndFillsNamesFromTheConstants) {
    game::CGameWindow* w = Open(1, 1);
    w->ShowLevelLost(false);
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetSuggestions().size(), 4u) << "the shipped file's four types";

    mwk::core::CSettingsGroup document;
    const char xml[] = R"(<?xml version="1.0" encoding="utf-8"?>
      <end_level_dialog_data><data><suggestion_by_types>
        <t id="0"><s id="1" image="a" description_01="1" description_02="2"/></t>
        <t id="3"><s id="2" image="b" description_01="" description_02="7"/></t>
        <t id="4"><s id="1" image="c" description_01="5" description_02="6"/></t>
      </suggestion_by_types></data></end_level_dialog_data>)";
    ASSERT_TRUE(document.LoadXmlFromMemory(xml, sizeof xml - 1));
    mwk::misc::CRefHandle<game::CEndLevelDialog> ref(new game::CEndLevelDialog(false));
    game::CEndLevelDialog& fresh = *ref;
    fresh.ReadSuggestions(document.FindChild("end_level_dialog_data"));
    ASSERT_EQ(fresh.GetSuggestions().size(), 1u) << "id 0 and an id above the number of types are left out";
    const auto& boosters = fresh.GetSuggestions().at(3);
    ASSERT_EQ(boosters.size(), 1u);
    EXPECT_EQ(boosters[0].description1, 0) << "an empty value gives 0";
    EXPECT_EQ(boosters[0].description2, 7);
    EXPECT_FALSE(boosters[0].name.IsEmpty()) << "the booster's name from the constants";
    EXPECT_EQ(fresh.FindSuggestion({game::CEndLevelDialog::kBooster, 1, 0, 0}).id, 2);
    EXPECT_EQ(fresh.FindSuggestion({game::CEndLevelDialog::kBooster, 4, 0, 0}).id, 0) << "absent: empty";
    EXPECT_EQ(fresh.FindSuggestion({game::CEndLevelDialog::kServicePet, 0, 0, 0}).id, 0);
}

// Text where a number belongs made the settings reader throw out of the dialog (found by
// fuzzing the file): such a value reads as 0 and the rest of the file stands.
TEST_F(EndLevelDialogTest, TheDataFileWithTextForANumberReadsItAsZero) {
    mwk::core::CSettingsGroup document;
    const char xml[] = R"(<?xml version="1.0" encoding="utf-8"?>
      <end_level_dialog_data><data><suggestion_by_types>
        <t id="x"/><t id="2"/><t id="3"><s id="2x" description_01="1e3" description_02="7"/></t>
      </suggestion_by_types></data></end_level_dialog_data>)";
    ASSERT_TRUE(document.LoadXmlFromMemory(xml, sizeof xml - 1));
    mwk::misc::CRefHandle<game::CEndLevelDialog> ref(new game::CEndLevelDialog(false));
    ref->ReadSuggestions(document.FindChild("end_level_dialog_data"));
    ASSERT_EQ(ref->GetSuggestions().size(), 2u) << "types 2 and 3; the type without a number is left out";
    const auto& boosters = ref->GetSuggestions().at(3);
    ASSERT_EQ(boosters.size(), 1u);
    EXPECT_EQ(boosters[0].id, 0);
    EXPECT_EQ(boosters[0].description1, 0);
    EXPECT_EQ(boosters[0].description2, 7);
}

// The suggestion panel's two rows as a player reads them: text and whether they show.
struct Rows {
    std::wstring first, second;
    bool firstShown = false, secondShown = false, panelShown = false;
};
Rows ReadRows(game::CEndLevelDialog* d) {
    Rows rows;
    mwk::gui::CWidget* panel = d->GetChildWidget("suggestion_widget");
    EXPECT_NE(panel, nullptr);
    if (!panel) return rows;
    rows.panelShown = !(panel->GetFlags() & WF_HIDDEN) && !(panel->GetFlags() & WF_DISABLED);
    auto* first = dynamic_cast<mwk::gui::CLabelWidget*>(panel->FindChild("suggestion_text", true).Get());
    auto* second = dynamic_cast<mwk::gui::CLabelWidget*>(panel->FindChild("suggestion_text2", true).Get());
    EXPECT_TRUE(first && second) << "the shipped panel's rows";
    if (!first || !second) return rows;
    rows.first = first->GetText();
    rows.second = second->GetText();
    rows.firstShown = !(first->GetFlags() & WF_HIDDEN);
    rows.secondShown = !(second->GetFlags() & WF_HIDDEN);
    return rows;
}

std::wstring Str(int id) {
    const wchar_t* text = mwk::res::CStringsFactory::GetInstance()->GetString(id);
    return text ? text : L"";
}

// Level (3, 1) suggests the mill up to level 2; a player who never built it lost the level.
TEST_F(EndLevelDialogTest, AHouseNotBuiltYetIsOfferedInWordsAndNoRowReadsABareDollar) {
    SetPlayer({{1, 3}, {2, 3}, {3, 1}}, 5);
    game::CGameWindow* w = Open(3, 1);
    w->ShowLevelLost(false);
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetChoice().type, game::CEndLevelDialog::kHouse);
    ASSERT_EQ(d->GetChoice().index, 0);
    ASSERT_EQ(d->GetChoice().currentLevel, 0) << "not built";
    const game::CEndLevelDialog::Suggestion s = d->FindSuggestion(d->GetChoice());
    EXPECT_EQ(std::string(s.image.c_str()), "house_icon_mill") << "the mill's own entry, its first level";
    const Rows rows = ReadRows(d);
    EXPECT_TRUE(rows.panelShown);
    EXPECT_TRUE(rows.firstShown);
    EXPECT_TRUE(rows.secondShown);
    std::wstring offer = Str(3103);
    ASSERT_NE(offer.find(L"%d"), std::wstring::npos);
    offer.replace(offer.find(L"%d"), 2, game::CGameConstants::GetInstance().GetHouseConfig(0).name);
    EXPECT_EQ(rows.first, offer);
    EXPECT_EQ(rows.second, Str(3104));

    // The bakery not built yet is the bakery, not the mill's last level (the house before it in
    // the chain built: only then can it be built).
    w->ExitToMap(3, 1);
    world.Frames(3);
    SetPlayer({{1, 3}, {2, 3}, {3, 1}}, 5, R"([{"dict_id": 1, "level": 1, "completed": 1}])");
    ChangeLevels([](Json::Value& level) {
        SuggestHouse(level, 1, 2);
    });
    w = Open(3, 1);
    w->ShowLevelLost(false);
    d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetChoice().index, 1);
    EXPECT_EQ(std::string(d->FindSuggestion(d->GetChoice()).image.c_str()), "house_icon_bakery");
}

// What the data file lacks is not shown: a suggestion it has no entry for hides the panel,
// an entry without a second text hides that row.
TEST_F(EndLevelDialogTest, ASuggestionMissingFromTheDataHidesThePanelAndAnEmptyTextItsRow) {
    std::ofstream(world.RunDir() / game::CEndLevelDialog::kDataFile) << R"(<?xml version="1.0" encoding="utf-8"?>
<end_level_dialog_data><data><suggestion_by_types>
  <type id="1"><suggestion id="1" image="suggestion_general" description_01="3101" description_02="3102"/></type>
  <type id="2"/>
  <type id="3"/>
  <type id="4"><suggestion id="1" image="pet_icon_dog" description_01="3107" description_02=""/></type>
</suggestion_by_types></data></end_level_dialog_data>)";
    SetPlayer({{1, 1}, {2, 1}}, 5);
    const struct Case {
        const char* what;
        int booster, pet;  // offered by every level; 0: none
        bool panel, second;
    } cases[] = {
            {"a booster the data lacks", 2, 0, false, false},
            {"a helper whose second text is empty", 0, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChangeLevels([&](Json::Value& level) {
            level["suggested_house"] = Json::arrayValue;
            level["accelerators"] = Json::arrayValue;
            level["animals"] = Json::arrayValue;
            if (c.booster) level["accelerators"].append(c.booster);
            if (c.pet) level["animals"].append(c.pet);
        });
        game::CGameWindow* w = Open(2, 2);
        w->ShowLevelLost(false);
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        const Rows rows = ReadRows(d);
        EXPECT_EQ(rows.panelShown, c.panel);
        if (c.panel) {
            EXPECT_TRUE(rows.firstShown);
            EXPECT_NE(rows.first.find(L"Dog"), std::wstring::npos) << mwk::core::WideToUtf8(rows.first);
            EXPECT_EQ(rows.secondShown, c.second);
        }
        for (const std::wstring* text : {&rows.first, &rows.second}) EXPECT_NE(*text, L"$");
        w->ExitToMap(2, 2);
        world.Frames(3);
    }
}

TEST_F(EndLevelDialogTest, TheStarsOfAThreeLevelMissionShowWhatTheResultChanged) {
    const struct Case {
        int level;
        bool won;
        std::vector<const char*> shown, hidden;
    } cases[] = {
        // Won level 2 after level 1: the second star's clip plays in place of the star.
        {2, true, {"star_pointer_2", "star_current_2", "star_2_clip", "star_1"},
         {"star_2", "star_fx_2", "star_3", "star_pointer_1", "star_current_1", "star_pointer_3", "star_1_clip",
          "star_3_clip", "level2_star_1", "level2_star_2"}},
        // Lost level 2: the pointer and the current mark stay on the second star, no clip.
        {2, false, {"star_pointer_2", "star_current_2", "star_fx_2", "star_1"},
         {"star_2", "star_3", "star_2_clip", "star_pointer_1", "level2_star_pointer_1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + (c.won ? " won" : " lost"));
        SetPlayer({{1, 1}}, 5);
        game::CGameWindow* w = Open(1, c.level);
        if (c.won)
            w->OnLevelCompleted();
        else
            w->ShowLevelLost(false);
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetCompletedBefore(), 1);
        for (const char* name : c.shown) EXPECT_FALSE(Hidden(d, name)) << name;
        for (const char* name : c.hidden) EXPECT_TRUE(Hidden(d, name)) << name;
        for (const char* clip : {"star_1_clip", "star_2_clip", "star_3_clip", "level2_star_1_clip"}) {
            EXPECT_FLOAT_EQ(d->GetChildWidget(clip)->GetSize().width, game::CEndLevelDialog::kStarClipWidth) << clip;
            EXPECT_FLOAT_EQ(d->GetChildWidget(clip)->GetSize().height, game::CEndLevelDialog::kStarClipHeight) << clip;
        }
        w->ExitToMap(1, c.level);
        world.Frames(3);
    }
}

// On the drawn dialog: the star a first win earns stands gold over its empty place once its
// clip has played, and the stars still to earn stay empty (grey).
TEST_F(EndLevelDialogTest, TheStarAWinEarnsIsDrawnGoldAndTheOthersStayEmpty) {
    SetPlayer({}, 5);
    game::CGameWindow* w = Open(1, 1);
    w->OnLevelCompleted();
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    world.Frames(60);
    screen_test::DrawnFrame drawn(world);
    const screen_test::Frame frame = drawn.Draw("end-level-stars");
    ASSERT_GT(frame.width, 0u);
    auto colourAt = [&](const char* place) {
        const screen_test::Box box = screen_test::BoxOf(d->GetChildWidget(place));
        return screen_test::PixelAt(frame, drawn.PixelX(frame, (box.left + box.right) / 2),
                                    drawn.PixelY(frame, (box.top + box.bottom) / 2));
    };
    const screen_test::Rgb earned = colourAt("star_lock_1");
    EXPECT_TRUE(earned.r > 200 && earned.g > 160 && earned.b < 120)
        << "the first star is drawn " << screen_test::Describe(earned) << ", not gold";
    for (const char* empty : {"star_lock_2", "star_lock_3"}) {
        const screen_test::Rgb c = colourAt(empty);
        EXPECT_TRUE(std::abs(c.r - c.g) < 12 && std::abs(c.g - c.b) < 12)
            << empty << " is drawn " << screen_test::Describe(c) << ", not grey";
    }
}

// A completed mission's marker starts its last level again: lost, the three stars won before
// stay gold, as the marker's dots do; the marks stand on the last level.
TEST_F(EndLevelDialogTest, ALossOnAReplayKeepsTheStarsTheMapShows) {
    // The gold star's picture comes with the map's package, loaded where a level is started
    // from the map; the fixture's level window stands on a bare root.
    game::CGameApplication::PackageList packs = std::make_shared<mwk::res::CPackagePrefetchCtx>();
    world.App().LoadResourcePack(game::CGameApplication::PackId("game"), packs);
    for (const auto& weak : packs->m_Packages)
        if (auto package = weak.lock()) package->Update();
    SetPlayer({{1, 3}}, 5);
    game::CGameWindow* w = Open(1, 3);
    w->ShowLevelLost(false);
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCompletedBefore(), 3);
    for (const char* name : {"star_1", "star_2", "star_3", "star_current_3"}) EXPECT_FALSE(Hidden(d, name)) << name;
    for (const char* name : {"star_3_clip", "star_pointer_1", "star_pointer_2", "star_pointer_3", "star_current_1",
                             "star_current_2"})
        EXPECT_TRUE(Hidden(d, name)) << name;
    world.Frames(60);
    screen_test::DrawnFrame drawn(world);
    const screen_test::Frame frame = drawn.Draw("end-level-lost-replay");
    ASSERT_GT(frame.width, 0u);
    auto colourAt = [&](const char* place) {
        const screen_test::Box box = screen_test::BoxOf(d->GetChildWidget(place));
        return screen_test::PixelAt(frame, drawn.PixelX(frame, (box.left + box.right) / 2),
                                    drawn.PixelY(frame, (box.top + box.bottom) / 2));
    };
    for (const char* place : {"star_lock_1", "star_lock_2", "star_lock_3"}) {
        const screen_test::Rgb kept = colourAt(place);
        EXPECT_TRUE(kept.r > 200 && kept.g > 160 && kept.b < 120)
            << place << " is drawn " << screen_test::Describe(kept) << ", not gold";
    }
}

TEST_F(EndLevelDialogTest, ClosingAWinCompletesTheTutorialStepsOfTheMission) {
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    ASSERT_NE(tutorial, nullptr);
    for (int mission : {1, 2}) {
        SCOPED_TRACE(mission);
        for (const char* step : {"user_press_ok_in_end_dialog", "second_level"}) {
            ASSERT_NE(tutorial->GetStep(step), nullptr) << step;
            tutorial->GetStep(step)->Reset();
        }
        SetPlayer({{1, 3}}, 5);
        game::CGameWindow* w = Open(mission, 1);
        w->OnLevelCompleted();
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(tutorial->GetStep("user_press_ok_in_end_dialog")->IsDone()) << "only once closed";
        d->Close();
        EXPECT_TRUE(tutorial->GetStep("user_press_ok_in_end_dialog")->IsDone());
        EXPECT_EQ(tutorial->GetStep("second_level")->IsDone(), mission == 2);
        world.Frames(3);
        EXPECT_EQ(owner->calls.back(), "OnLevelResult (" + std::to_string(mission) + ", 1)");
    }
}

TEST_F(EndLevelDialogTest, TheStarsOfOneAndTwoLevelMissionsWonForTheFirstTime) {
    // Mission 3 keeps one level, mission 4 two.
    Json::Value dicts;
    std::ifstream in(world.SourceDir() / "data/server/dicts.json");
    Json::CharReaderBuilder b;
    std::string errs;
    ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
    Json::Value kept = Json::arrayValue;
    for (const Json::Value& level : dicts["missions"]) {
        const int mission = level["mission_id"].asInt(), number = level["level"].asInt();
        if ((mission == 3 && number > 1) || (mission == 4 && number > 2)) continue;
        kept.append(level);
    }
    dicts["missions"] = kept;
    ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
    const struct Case {
        int mission;
        std::vector<const char*> shown, hidden;
    } cases[] = {
        {3, {"star_2_clip", "star_pointer_2"}, {"star_2", "star_fx_2", "star_1", "star_3", "level2_star_1"}},
        {4, {"level2_star_1_clip", "level2_star_pointer_1", "level2_star_current_1"},
         {"level2_star_1", "level2_star_fx_1", "level2_star_2", "level2_star_pointer_2", "level2_star_current_2",
          "star_2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        SetPlayer({{1, 3}, {2, 3}, {3, c.mission == 4 ? 1 : 0}}, 5);
        game::CGameWindow* w = Open(c.mission, 1);
        w->OnLevelCompleted();
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetCompletedBefore(), 0);
        for (const char* name : c.shown) EXPECT_FALSE(Hidden(d, name)) << name;
        for (const char* name : c.hidden) EXPECT_TRUE(Hidden(d, name)) << name;
        w->ExitToMap(c.mission, 1);
        world.Frames(3);
    }
}

TEST_F(EndLevelDialogTest, TheGeneralAndHouseSuggestionsOpenTheShopAndTheHouseWindowOverTheDialog) {
    const struct Case {
        bool house;
        int type;
    } cases[] = {{false, game::CEndLevelDialog::kGeneral}, {true, game::CEndLevelDialog::kHouse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ChangeLevels([&](Json::Value& level) {
            level["accelerators"] = Json::arrayValue;
            level["animals"] = Json::arrayValue;
            level["suggested_house"] = Json::arrayValue;
            if (c.house) SuggestHouse(level, 4, 2);
        });
        // House type 4's map house opens with mission 2; type 3 before it in the chain stands.
        SetPlayer({{1, 1}, {2, 1}}, 5, R"([{"dict_id": 4, "level": 1, "completed": 1}])");
        game::CGameWindow* w = Open(1, 2);
        w->ShowLevelLost(false);
        game::CEndLevelDialog* d = DialogOf(w);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->GetChoice().type, c.type);
        EXPECT_EQ(d->GetChild(), nullptr);
        d->OnEvent("pressed", d->GetChildWidget("suggestion_widget"));
        EXPECT_NE(d->GetChild(), nullptr) << "a window over the dialog";
        w->ExitToMap(1, 2);
        world.Frames(3);
    }
}

// "Not enough stars" over the lost level's end (the house it suggests leads there, the house
// window under it): Play leaves the level for the map, which opens the mission for stars.
TEST_F(EndLevelDialogTest, PlayForStarsOverALostLevelsEndLeavesTheLevelForTheMap) {
    ChangeLevels([&](Json::Value& level) {
        level["accelerators"] = Json::arrayValue;
        level["animals"] = Json::arrayValue;
        SuggestHouse(level, 4, 2);
    });
    // House type 4's map house opens with mission 2: only an open house is suggested, once type 3
    // before it in the chain stands.
    SetPlayer({{1, 1}, {2, 1}}, 5, R"([{"dict_id": 4, "level": 1, "completed": 1}])");
    game::CGameWindow* w = Open(1, 2);
    w->ShowLevelLost(false);
    game::CEndLevelDialog* d = DialogOf(w);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetChoice().type, game::CEndLevelDialog::kHouse);
    world.Frames(3);
    ASSERT_TRUE(level_test::HoldPress(world, d->GetChildWidget("suggestion_widget"), 150));
    auto* house = dynamic_cast<game::CWindow*>(d->GetChild());
    ASSERT_NE(house, nullptr) << "the suggested house's window over the dialog";
    // Its build short of stars opens this window over it.
    game::CNoMoreStarsWindow* stars = game::CNoMoreStarsWindow::Show(house, 3);
    ASSERT_NE(stars, nullptr);
    world.Frames(3);
    ASSERT_TRUE(level_test::HoldPress(world, stars->GetChildWidget("play"), 150));
    world.Frames(3);
    EXPECT_EQ(owner->calls.back(), "OnLevelResult (1, 2)") << "the lost level's end stayed, saying nothing";
    EXPECT_EQ(owner->GetChild(), nullptr);
    EXPECT_EQ(game::GetMapWindowRequests().count(0), 1u) << "the map is left the mission to open";
    game::GetMapWindowRequests().clear();
}

}  // namespace
