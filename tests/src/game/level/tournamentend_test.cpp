// The tournament session end window at the end of the shipped tournament level in a running
// application, signed in to the local game server with its tournament session (data/server:
// the session answer, "tournaments_prizes" and the description's prize pictures): the numbers
// and dot leaders, the three goals with their prizes credited, the refresh once the next
// session has arrived, and the ways out.
#include "level_fixture.h"
#include "level_owner.h"
#include "test_support.h"

#include "src/game/live/tournamentwindows.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/tournamentsessionendwindow.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/labelextwidget.h"

#include "engine/core/keycodes.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "sound/openal/audiomanager.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <list>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using mwk::gui::CFixedString88;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

// The place (counted from 1) a score takes among the shipped sample players of a leaderboard
// (1 the best session, 2 all sessions): after each of them that scored as much or more.
std::wstring SamplePlace(const std::filesystem::path& source, int board, int score) {
    Json::Value file;
    std::ifstream in(source / "data/server/tournament_tables.json");
    if (!(in >> file)) return L"<no tables>";
    int place = 1;
    for (const auto& t : file["tables"])
        if (t["type"].asInt() == board && t["friends"].asInt() == 0)
            for (const auto& r : t["rows"]) place += r["score"].asInt() >= score ? 1 : 0;
    return std::to_wstring(place);
}

class TournamentEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareServer();
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
        std::vector<int> every(300);
        std::iota(every.begin(), every.end(), 0);
        game::CTutorialManager::GetInstance()->MarkStepsDone(every);
        // The player's earlier sessions of the running tournament, as the game reported their
        // ends: the server's best and total are the player's own.
        Json::Value ends(Json::arrayValue);
        const long long now = static_cast<long long>(std::time(nullptr));
        int id = 0;
        for (int score : EarlierSessions()) {
            Json::Value end;
            end["cmd"] = 130;
            end["created"] = Json::Int64(now - 30);
            end["data"]["tournament_id"] = 1;
            end["data"]["session_id"] = std::to_string(++id);
            end["data"]["duration"] = 60 + id;
            end["data"]["score"] = score;
            ends.append(end);
        }
        ASSERT_TRUE(world.Server().AccountStore()->ApplyEvents(world.Profile().GetUserId(), ends));
        game::CTournamentSessionInfo& session = world.Profile().GetTournamentSession();
        ASSERT_TRUE(session.RequestSession());
        ASSERT_TRUE(world.PumpUntil([&] { return session.HasTournament(); })) << "the server's session answer";
    }
    void TearDown() override {
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        world.Stop();
    }
    // The tournament level played to `score` points and ended: the end window over it.
    game::CTournamentSessionEndWindow* PlayTo(int score) {
        // The session starts as the roulette's Play starts it, so its end reports its length.
        world.Profile().GetTournamentSession().StartPlay();
        level = owner->Open(game::CLevelData::kTournamentMission, 1);
        EXPECT_TRUE(level_test::PlayIn(world, *level));
        world.Frame();
        game::CLevelData* data = level->GetLevelView().GetLevelData();
        data->AddSalesMoney(score - data->GetScore());
        EXPECT_EQ(data->GetScore(), score) << "one point per coin";
        level->GetLevelView().CompleteLevel();
        return dynamic_cast<game::CTournamentSessionEndWindow*>(level->GetChild());
    }
    static std::wstring Text(const mwk::gui::CBaseWidget* parent, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(parent, name));
        return label ? label->GetText() : L"<no label>";
    }
    static bool Shown(const mwk::gui::CBaseWidget* parent, const char* name) {
        const mwk::gui::CWidget* w = game::GetChildWidget(parent, name);
        return w && !(w->GetFlags() & WF_HIDDEN);
    }
    // The texture the image child shows, as the texture of the named picture would be.
    static bool ShowsPicture(const mwk::gui::CBaseWidget* parent, const char* name, const char* picture) {
        auto* image = dynamic_cast<mwk::gui::CImageWidget*>(game::GetChildWidget(parent, name));
        if (!image) return false;
        mwk::graphics::CImage expected;
        expected.SetTexture(CFixedString88(picture), true);
        return image->GetImage().GetTexture() == expected.GetTexture();
    }
    const game::Counters& Counters() { return world.Profile().GetCounters(); }

    // Before the world starts: a test may serve its own data.
    virtual void PrepareServer() {}
    // The scores of the player's sessions before this play: best 640, all together 1520.
    virtual std::vector<int> EarlierSessions() const { return {640, 640, 240}; }

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
    game::CGameWindow* level = nullptr;
};

// The shipped server data with the player first in both tables of the session: no sample
// players to rank among.
class TournamentEndFirstPlaceTest : public TournamentEndTest {
protected:
    void PrepareServer() override {
        namespace fs = std::filesystem;
        fs::copy(world.SourceDir() / "data/server", dir / "server", fs::copy_options::recursive);
        std::ofstream(dir / "server/tournament_session.json")
                << R"({"have_tournament": 1, "tournament_id": 1, "start_offset": -600,
                       "positions": [{"type": 2, "position": 0}, {"type": 3, "position": 0}]})";
        std::ofstream(dir / "server/tournament_tables.json") << R"({"tables": []})";
        world.SetServerData(dir.path());
    }
    std::vector<int> EarlierSessions() const override { return {2000, 7}; }
    mwk_test::TempDir dir;
};

TEST_F(TournamentEndTest, AScoreEqualToAGoalReachesItAndItsPrizeIsCreditedOnce) {
    game::CNetworkProfile& profile = world.Profile();
    const int boosters = profile.GetBoosterStock(0), keys = Counters().petcoins, crystals = Counters().real;
    const int plays = profile.GetAccount().awards[12].count;
    game::CTournamentSessionEndWindow* end = PlayTo(500);
    ASSERT_NE(end, nullptr) << "the session end window over the level window";
    EXPECT_EQ(profile.GetAccount().awards[12].count, plays + 1);
    EXPECT_FLOAT_EQ(end->GetPos().X, (level->GetActualSize().width - end->GetActualSize().width) / 2.0f);

    // This play, and the session's best and total of the server's answer (640 and 1520).
    EXPECT_EQ(Text(end, "scores"), L"500");
    EXPECT_EQ(Text(end, "best_scores"), L"640");
    EXPECT_EQ(Text(end, "total_scores"), L"1 520");
    EXPECT_FALSE(Shown(end, "best_place"));
    EXPECT_FALSE(Shown(end, "total_place"));

    // Goal 1 (100: one booster), goal 2 (500: five keys, reached at exactly 500), goal 3 (1000).
    mwk::gui::CWidget* first = end->GetChildWidget("first_prize");
    mwk::gui::CWidget* second = end->GetChildWidget("second_prize");
    mwk::gui::CWidget* third = end->GetChildWidget("third_prize");
    ASSERT_TRUE(first && second && third);
    for (mwk::gui::CWidget* goal : {first, second}) {
        EXPECT_TRUE(Shown(goal, "tick") && Shown(goal, "goal_completed") && Shown(goal, "prize_icon_complete"))
                << goal->GetName().Str();
        EXPECT_FALSE(Shown(goal, "cross") || Shown(goal, "goal_uncompleted") || Shown(goal, "prize_icon_uncomplete"))
                << goal->GetName().Str();
    }
    EXPECT_TRUE(Shown(third, "cross") && Shown(third, "goal_uncompleted") && Shown(third, "prize_icon_uncomplete"));
    EXPECT_FALSE(Shown(third, "tick") || Shown(third, "goal_completed") || Shown(third, "prize_icon_complete"));
    EXPECT_EQ(profile.GetBoosterStock(0), boosters + 1);
    EXPECT_EQ(Counters().petcoins, keys + 5);
    EXPECT_EQ(Counters().real, crystals) << "the goal not reached pays nothing";

    // Each card shows the whole of its goal's prize with its count in place of "%d": one
    // booster, five keys, three gems. No card goes without a count beside cards with one.
    EXPECT_TRUE(Shown(first, "multiplier_label"));
    EXPECT_EQ(Text(first, "multiplier_label"), L"x1");
    EXPECT_TRUE(Shown(second, "multiplier_label"));
    EXPECT_EQ(Text(second, "multiplier_label"), L"x5");
    EXPECT_TRUE(Shown(third, "multiplier_label"));
    EXPECT_EQ(Text(third, "multiplier_label"), L"x3");
    // The icons: the first prize's picture of the description, on both icons.
    EXPECT_TRUE(ShowsPicture(first, "prize_icon_complete", "buff_icon_01"));
    EXPECT_TRUE(ShowsPicture(second, "prize_icon_uncomplete", "resource_key"));
    EXPECT_TRUE(ShowsPicture(third, "prize_icon_complete", "resource_crystal"));

    // The dot leaders: from the end of the caption's text to the start of the number's.
    for (const auto& [caption, dots, number] : {std::tuple{"scores_label", "dot_1", "scores"},
                                                std::tuple{"best_label", "dot_2", "best_scores"},
                                                std::tuple{"total_label", "dot_3", "total_scores"}}) {
        auto* c = dynamic_cast<game::CLabelExtWidget*>(end->GetChildWidget(caption));
        auto* d = dynamic_cast<game::CLabelExtWidget*>(end->GetChildWidget(dots));
        auto* n = dynamic_cast<game::CLabelExtWidget*>(end->GetChildWidget(number));
        ASSERT_TRUE(c && d && n) << caption;
        mwk::gui::CWidgetSize ct, dt, nt;
        c->GetContentSize(ct);
        d->GetContentSize(dt);
        n->GetContentSize(nt);
        EXPECT_FLOAT_EQ(d->GetPos().X, c->GetPos().X + ct.width) << dots;
        EXPECT_EQ(d->GetText().find_first_not_of(L'.'), std::wstring::npos) << dots;
        EXPECT_GE(d->GetText().size(), 2u) << dots;
        const float start = n->GetPos().X + n->GetActualSize().width - nt.width;
        const float dot = dt.width / static_cast<float>(d->GetText().size());
        EXPECT_GE(d->GetPos().X + dt.width + dot * 1.01f, start) << dots << ": the dots reach the number";
        EXPECT_LE(d->GetPos().X + dt.width, start + dot * 1.01f) << dots << ": by at most one dot past it";
    }

    // The level asked for the next session; once it is there the places show, once.
    game::CTournamentSessionInfo& session = profile.GetTournamentSession();
    ASSERT_TRUE(world.PumpUntil([&] { return Shown(end, "best_place"); })) << "the next session arrives";
    EXPECT_TRUE(session.HasTournament());
    EXPECT_FALSE(end->IsRefreshArmed());
    EXPECT_EQ(Text(end, "best_scores"), L"640") << "the session's best stays above this play";
    EXPECT_EQ(Text(end, "total_scores"), L"2 020") << "1520 and this play";
    EXPECT_TRUE(Shown(end, "total_place"));
    // Each oval says what its number is.
    EXPECT_EQ(Text(end, "best_place_text"), L"Place " + SamplePlace(world.SourceDir(), 1, 640)) << "ranked among the sample players";
    EXPECT_EQ(Text(end, "total_place_text"), L"Place " + SamplePlace(world.SourceDir(), 2, 2020));
    end->SetChildText("best_place_text", L"-");
    world.Frames(5);
    EXPECT_EQ(Text(end, "best_place_text"), L"-") << "the refresh runs once";
    EXPECT_EQ(profile.GetBoosterStock(0), boosters + 1) << "prizes are credited when the window is built, only";
    EXPECT_EQ(Counters().petcoins, keys + 5);
}

// The sample prizes give what their windows show: a goal's card shows one prize (its picture
// and, for one prize, its count), a result window the stickers and the boosters, keys and gems
// it has pictures for, never an award step.
TEST(TournamentPrizes, TheSamplePrizesGiveWhatTheirCardsShow) {
    std::ifstream in(std::filesystem::path(mwk_test::sourceDir()) / "data/server/dicts.json");
    Json::Value dicts;
    Json::CharReaderBuilder reader;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(reader, in, &dicts, &errors)) << errors;
    int goals = 0, results = 0;
    for (const Json::Value& row : dicts["tournaments_prizes"]) {
        const std::string which = "prize row " + row["id"].asString();
        const Json::Value& prizes = row["prizes"];
        ASSERT_TRUE(prizes.isArray() && !prizes.empty()) << which;
        if (row["type"].asInt() == 1) {
            ++goals;
            EXPECT_EQ(prizes.size(), 1u) << which << ": a goal's card shows its first prize only";
        } else {
            ++results;
            for (const Json::Value& prize : prizes)
                EXPECT_NE(prize["type"].asInt(), 1) << which << ": the result window shows no award step";
        }
    }
    EXPECT_EQ(goals, 3);
    EXPECT_GT(results, 0);
}

TEST_F(TournamentEndTest, ABestBelowThisPlayIsReplacedAndTheButtonsLeaveTheLevel) {
    game::CNetworkProfile& profile = world.Profile();
    const int boosters = profile.GetBoosterStock(1), crystals = Counters().real;
    game::CTournamentSessionEndWindow* end = PlayTo(1000);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(Counters().real, crystals + 3) << "all three goals: the gems of the third";
    EXPECT_EQ(profile.GetBoosterStock(1), boosters) << "and nothing its card does not show";
    ASSERT_TRUE(world.PumpUntil([&] { return Shown(end, "best_place"); }));
    EXPECT_EQ(Text(end, "best_scores"), L"1 000") << "this play beats the session's best of 640";
    EXPECT_EQ(Text(end, "total_scores"), L"2 520");

    // The results button: the tournament's results over this window.
    end->OnEvent("pressed", end->GetChildWidget("show_result_button"));
    world.Frames(2);
    auto* results = dynamic_cast<game::CTournamentResultsWindow*>(end->GetChildWindow().Get());
    ASSERT_NE(results, nullptr) << "no results window over the end window";
    results->Close();
    world.Frames(2);

    // Escape: to the map with the level's mission and level, sounds paused.
    mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance();
    const std::int32_t music = level->GetMusicHandle();
    end->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1);
    EXPECT_TRUE(end->GetFlags() & WF_REMOVE);
    EXPECT_TRUE(level->GetFlags() & WF_REMOVE);
    ASSERT_EQ(owner->calls.size(), 2u);
    EXPECT_EQ(owner->calls[1], "OnLevelResult (1000, 1)");
    if (music != game::CWindow::kNoMusic) {
        EXPECT_TRUE(audio->IsPaused(music));
    }
    world.Frames(2);
    EXPECT_EQ(owner->GetChild(), nullptr);

    // Replay: the tournament begin window on the map.
    game::CTournamentSessionInfo& session = profile.GetTournamentSession();
    ASSERT_TRUE(world.PumpUntil([&] { return session.HasTournament(); }));
    end = PlayTo(100);
    ASSERT_NE(end, nullptr);
    end->OnEvent("pressed", end->GetChildWidget("replay_button"));
    EXPECT_TRUE(end->GetFlags() & WF_REMOVE);
    EXPECT_EQ(owner->calls.back(), "ShowTournamentBegin");
    world.Frames(2);
    EXPECT_EQ(owner->GetChild(), nullptr);
}

TEST_F(TournamentEndTest, TheGoalWidgetEmptiesItsIconsWhenItGoesAndUnknownPrizesShowNone) {
    game::CTournamentSessionEndWindow* end = PlayTo(100);
    ASSERT_NE(end, nullptr);
    auto* goal = dynamic_cast<game::CTournamentSessionEndWidget*>(end->GetChildWidget("first_prize"));
    ASSERT_NE(goal, nullptr);
    mwk::gui::CWidgetRef icon(goal->GetChildWidget("prize_icon_complete"));
    ASSERT_TRUE(ShowsPicture(goal, "prize_icon_complete", "buff_icon_01"));
    // A type beyond 4, and a value without a picture: both icons empty.
    for (const auto& [type, data] : {std::pair{5, 0}, std::pair{0, 9}}) {
        goal->SetPrizeIcons(3, 0);
        ASSERT_TRUE(ShowsPicture(goal, "prize_icon_complete", "resource_key"));
        goal->SetPrizeIcons(type, data);
        EXPECT_EQ(dynamic_cast<mwk::gui::CImageWidget*>(icon.Get())->GetImage().GetTexture(), nullptr) << type;
    }
    EXPECT_TRUE(game::CWidget::GetTournamentPrizeImage(5, 0).IsEmpty());
    EXPECT_EQ(std::string(game::CWidget::GetTournamentPrizeImage(3, 0).c_str()), "resource_key");

    goal->SetPrizeIcons(0, 0);
    ASSERT_TRUE(ShowsPicture(goal, "prize_icon_complete", "buff_icon_01"));
    goal->AddFlags(WF_REMOVE);
    world.Frames(2);
    ASSERT_EQ(end->GetChildWidget("first_prize"), nullptr) << "the goal widget is gone";
    EXPECT_EQ(dynamic_cast<mwk::gui::CImageWidget*>(icon.Get())->GetImage().GetTexture(), nullptr)
            << "the widget's destructor emptied the icon";

    // A goal child of another class is skipped: filled again, nothing is credited for it.
    const int boosters = world.Profile().GetBoosterStock(0);
    end->AddChild(mwk::gui::CWidgetRef(new mwk::gui::CWidget("first_prize")));
    end->Fill();
    EXPECT_EQ(world.Profile().GetBoosterStock(0), boosters);
}

TEST_F(TournamentEndFirstPlaceTest, PlaceZeroShowsAsFirstAndTheCloseButtonLeavesForTheMap) {
    game::CTournamentSessionEndWindow* end = PlayTo(120);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(Text(end, "best_scores"), L"2 000");
    EXPECT_EQ(Text(end, "total_scores"), L"2 007");
    ASSERT_TRUE(world.PumpUntil([&] { return Shown(end, "best_place"); }));
    EXPECT_EQ(Text(end, "best_place_text"), L"Place 1");
    EXPECT_EQ(Text(end, "total_place_text"), L"Place 1");
    EXPECT_EQ(Text(end, "best_scores"), L"2 000");
    EXPECT_EQ(Text(end, "total_scores"), L"2 127");

    end->OnEvent("pressed", end->GetChildWidget("button_close"));
    EXPECT_TRUE(end->GetFlags() & WF_REMOVE);
    EXPECT_EQ(owner->calls.back(), "OnLevelResult (1000, 1)");
    world.Frames(2);
    EXPECT_EQ(owner->GetChild(), nullptr);
}

}  // namespace
