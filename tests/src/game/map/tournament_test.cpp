// The tournament roulette and the tournament windows over the running application: the game's
// shipped layouts, amenities, roll parameters and tournament description, the local game server
// with its sample tournament, a signed-in player, and the test clock driving the reels.
#include "src/game/live/liveformat.h"
#include "src/game/live/rouletteamenities.h"
#include "src/game/live/roulettewindow.h"
#include "src/game/live/tournamentbegin.h"
#include "src/game/live/tournamentwindows.h"

#include "engine/core/random.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/guiroot.h"
#include "engine/graphics/texture.h"
#include "engine/core/textconv.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/clipwidget.h"
#include "engine/misc/anim/clip.h"
#include "engine/misc/anim/imageobject.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "drawn_frame.h"
#include "level_fixture.h"
#include "person_press.h"
#include "screen_world.h"
#include "text_boxes.h"
#include "src/game/base/helpers.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/tournamentresults.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/cliphelpers.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/shortagedialogs.h"
#include "src/game/ui/tableinfinitewidget.h"

#include <d3d9/testing.h>
#include <win32/window.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <list>
#include <string>
#include <vector>

namespace tournament_windows_test {

using level_test::LevelWorld;

class TournamentWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.Start()) << world.Error(); }
    void TearDown() override { game::CNetworkProfile::SetLocalTimeSource({}); }

    game::CNetworkProfile& P() { return world.Profile(); }

    // The data of every event (cmd 3) and base command the server received with that number.
    std::vector<Json::Value> Events(int cmd) {
        std::vector<Json::Value> out;
        for (const Json::Value& c : world.Server().Commands())
            if (c["cmd"].asInt() == 3) {
                for (const Json::Value& e : c["data"]["list"])
                    if (e["cmd"].asInt() == cmd) out.push_back(e["data"]);
            }
        return out;
    }
    std::vector<Json::Value> BaseCommands(int cmd) {
        std::vector<Json::Value> out;
        for (const Json::Value& c : world.Server().Commands())
            if (c["cmd"].asInt() == cmd) out.push_back(c["data"]);
        return out;
    }
    void Settle() {
        ASSERT_TRUE(world.PumpUntil([&] { return !P().HasPendingRequests() && !P().HasPendingEvents(); }));
    }

    // One prize row (its JSON) and one finished tournament whose result the player has not yet
    // seen, at the best and total places given (0 is the first).
    void OneResult(const char* prizeRow, int best, int total) {
        game::CTournamentSessionInfo& session = P().GetTournamentSession();
        Json::Value prizes, reply;
        ASSERT_TRUE(Json::Reader().parse(std::string("[") + prizeRow + "]", prizes));
        session.ClearPrizes();
        session.ParsePrizes(prizes);
        ASSERT_TRUE(Json::Reader().parse(R"({"tournaments": [{"have_result": 1, "tournament_id": 1, "th_id": 8,
            "show_result_best": 0, "show_result_total": 0, "positions": [{"type": 1, "position": )" +
                                                 std::to_string(best) + R"(}, {"type": 2, "position": )" +
                                                 std::to_string(total) + "}]}]}",
                                         reply));
        session.ParseResultsReply(reply);
        ASSERT_FALSE(session.GetResults().empty());
    }

    static std::wstring Text(mwk::gui::CBaseWidget* parent, const char* id) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(parent, id));
        return label ? label->GetText() : L"<no label>";
    }
    static bool Hidden(mwk::gui::CBaseWidget* parent, const std::string& id) {
        mwk::gui::CWidget* w = game::GetChildWidget(parent, id);
        EXPECT_NE(w, nullptr) << id;
        return w && (w->GetFlags() & mwk::gui::WF_HIDDEN);
    }
    static bool Disabled(mwk::gui::CBaseWidget* parent, const std::string& id) {
        mwk::gui::CWidget* w = game::GetChildWidget(parent, id);
        EXPECT_NE(w, nullptr) << id;
        return w && (w->GetFlags() & mwk::gui::WF_DISABLED);
    }
    static int Press(game::CWindow* window, const char* id) {
        mwk::gui::CWidget* sender = window->GetChildWidget(id);
        EXPECT_NE(sender, nullptr) << id;
        return sender ? window->OnEvent("pressed", sender) : 0;
    }
    template <class T>
    T* ChildAs(game::CWindow* window) {
        return dynamic_cast<T*>(window->GetChildWindow().Get());
    }
    // Chances in per cent for buff types 0, 1, 2 (no levels added).
    void SetChances(int a, int b, int c) {
        Json::Value list(Json::arrayValue);
        const int chances[] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            Json::Value e;
            e["id"] = i + 1;
            e["chance"] = chances[i];
            e["level"] = 0;
            list.append(e);
        }
        P().ParseBuffs(list);
    }
    bool AnyReelMoving(game::CRouletteWindow* w) {
        for (int k = 0; k < 3; ++k)
            if (w->GetReel(k)->IsMoving()) return true;
        return false;
    }
    void RunReelsToRest(game::CRouletteWindow* w) {
        for (int i = 0; i < 4000 && AnyReelMoving(w); ++i) world.Frame(25);
        ASSERT_FALSE(AnyReelMoving(w)) << "a reel never stopped";
    }
    // A session of `score` points reported to the local server as the level reports it (its
    // start, then its end), and the session answer read: `place` is the player's place in the
    // best leaderboard, counted from 0.
    void PlaySession(int score, int& place) {
        const long long now = world.Server().Now();
        const std::string id = std::to_string(++m_Sessions);
        Json::Value events;
        ASSERT_TRUE(Json::Reader().parse(R"([
            {"cmd": 130, "created": )" + std::to_string(now - 300) + R"(, "data": {"tournament_id": 1,
             "session_id": ")" + id + R"(", "duration": 0, "score": 0}},
            {"cmd": 130, "created": )" + std::to_string(now) + R"(, "data": {"tournament_id": 1,
             "session_id": ")" + id + R"(", "duration": 300, "score": )" + std::to_string(score) + R"(}}])", events));
        ASSERT_TRUE(world.Server().AccountStore()->ApplyEvents(P().GetUserId(), events));
        P().GetTournamentSession().RequestSession();
        Settle();
        ASSERT_GE(P().GetTournamentSession().GetSession().positions.size(), 2u);
        place = P().GetTournamentSession().GetSession().positions[1].position;
    }
    // The places the list shows in full view, in order.
    static std::vector<std::wstring> PlacesInView(game::CTableInfiniteWidget& table) {
        std::vector<std::wstring> out;
        mwk::misc::CPoint2f tableAt;
        table.GetAbsolutePos(tableAt, true);
        for (const mwk::gui::CWidgetRef& cell : table.GetCells()) {
            mwk::misc::CPoint2f at;
            cell->GetAbsolutePos(at, true);
            if (at.Y >= tableAt.Y && at.Y + cell->GetSize().height <= tableAt.Y + table.GetSize().height)
                out.push_back(Text(cell.Get(), "current_pos"));
        }
        return out;
    }

    LevelWorld world;
    level_test::StandInCreators creators;
    int m_Sessions = 0;
};

// ---- roulette ----

TEST_F(TournamentWindowsTest, TheTargetIsDrawnByTheBuffsChances) {
    game::CRouletteWindow* w = game::CRouletteWindow::Show(&world.Root());
    ASSERT_NE(w, nullptr);
    SetChances(10, 30, 30);
    auto& random = mwk::core::CRandom::GetInstance();
    random.Script({5});
    EXPECT_EQ(w->PickTarget({0, 1, 2}), 0) << "t = 5: the smallest chance at or above it";
    random.Script({20, 1});
    EXPECT_EQ(w->PickTarget({0, 1, 2}), 2) << "t = 20: one of the two 30 % buffs";
    random.Script({20, 0});
    EXPECT_EQ(w->PickTarget({0, 1, 2}), 1);
    random.Script({29, 0});
    EXPECT_EQ(w->PickTarget({0, 1, 2}), 1) << "the draw stays below the largest chance";
    EXPECT_EQ(w->PickTarget({}), -1);
}

// A reel stops only on its target: when no amenity can be one (an amenity table without
// them), the reels do not turn, and the window's buttons stay usable.
TEST_F(TournamentWindowsTest, WithoutATargetTheReelsDoNotSpinAndTheWindowCloses) {
    struct Reload {
        ~Reload() { game::CRouletteAmenities::Release(); }  // the next window reads the shipped table
    } reload;
    EXPECT_FALSE(game::CRouletteAmenities::GetInstance()->Load(L"project/no_such_amenities.xml"));
    game::CRouletteWindow* w = game::CRouletteWindow::Show(&world.Root());
    ASSERT_NE(w, nullptr);
    world.Frame();
    for (int k = 0; k < 3; ++k) ASSERT_EQ(w->GetReelTarget(k), -1) << "reel " << k;
    EXPECT_FALSE(w->CanSpin());
    Press(w, "turn_button");
    world.Frames(3);
    EXPECT_FALSE(AnyReelMoving(w)) << "the reels turn with nothing to stop on";
    EXPECT_FALSE(Disabled(w, "close_button"));
    Press(w, "close_button");
    world.Frames(2);
    EXPECT_EQ(world.Root().GetChildWindow().Get(), nullptr) << "the roulette holds the player";
}

TEST_F(TournamentWindowsTest, ReelsStartWithTheSlotsAmenityAndHoldEveryAmenityOnce) {
    Json::Value slots;
    ASSERT_TRUE(Json::Reader().parse(R"([{"pos": 1, "dict_id": 5, "level": 2}])", slots));
    P().ParseSlots(slots);  // slot 0: buff 4 at level 1
    game::CRouletteWindow* w = game::CRouletteWindow::Show(&world.Root());
    ASSERT_NE(w, nullptr);
    const auto& params = w->GetRollParams();
    ASSERT_EQ(params.size(), 3u) << "the shipped roll parameters";

    // Reel 0 starts with the slot's amenity (id 5), the target after it, count items in all.
    ASSERT_FALSE(w->GetReelList(0).empty());
    EXPECT_EQ(w->GetReelList(0).front(), 5);
    EXPECT_EQ(static_cast<int>(w->GetReelList(0).size()), params[0].count);
    EXPECT_EQ(w->GetReelList(0)[1], w->GetReelTarget(0) + 1);
    EXPECT_NE(w->GetReelTarget(0), 4) << "the slot's own buff is no candidate";
    // An empty slot starts with the empty amenity; the count is not used up by it.
    EXPECT_EQ(w->GetReelList(1).front(), 0);
    EXPECT_EQ(static_cast<int>(w->GetReelList(1).size()), params[1].count + 1);

    for (int k = 0; k < 3; ++k) {
        std::multiset<int> types;
        for (const auto& item : w->GetReel(k)->GetItems()) types.insert(item->GetBuffType());
        for (int t = 0; t < 13; ++t) EXPECT_EQ(types.count(t), 1u) << "reel " << k << " buff " << t;
        EXPECT_EQ(types.count(-1), k == 0 ? 0u : 1u) << "reel " << k;
        EXPECT_EQ(w->GetReel(k)->GetItems().front()->GetPos().Y, 0.0f);
    }
    const game::CRouletteRollItemWidget* head = w->GetReel(0)->GetHead();
    ASSERT_NE(head, nullptr);
    auto* amenity = dynamic_cast<mwk::gui::CImageWidget*>(head->GetChildWidget("amenity_icon"));
    ASSERT_NE(amenity, nullptr);
    EXPECT_TRUE(game::ShowsImage(*amenity, mwk::gui::CFixedString88("amenity_boosters"))) << "the picture ships";
    EXPECT_EQ(head->GetBuffType(), 4);
    EXPECT_EQ(head->GetLevel(), 1) << "the slot's level";
    // Buff 4 at level index 1 has the value 2 in the shipped dictionaries, level 2 the value 3.
    // The next level's value reads as a value, not as a second price beside the upgrade's.
    EXPECT_EQ(Text(w, "current_level_0"), L"Boosters cost 2 less");
    EXPECT_EQ(Text(w, "next_level_0"), L"At level 3: 3");
    EXPECT_EQ(Text(w, "upgrade_label_0"), L"8");

    // With one roll record, reels 1 and 2 get count 0: the empty amenity and the target.
    w->SetRollParams({{100, 200, 10, 50, 4}});
    w->BuildReels();
    EXPECT_EQ(w->GetReelList(0).size(), 4u);
    EXPECT_EQ(w->GetReelList(2).size(), 2u);
    EXPECT_EQ(w->GetReelList(2).front(), 0);
}

TEST_F(TournamentWindowsTest, AReelSlowsToCreepSpeedAndStopsWithItsTargetAtTheTop) {
    game::CRouletteWindow* w = game::CRouletteWindow::Show(&world.Root());
    ASSERT_NE(w, nullptr);
    world.Frame();
    game::CRouletteRollWidgetBase* reel = w->GetReel(0);
    ASSERT_NE(reel, nullptr);
    ASSERT_GE(reel->GetItems().size(), 13u);
    const int target = w->GetReelTarget(0);
    ASSERT_NE(target, -1);
    const float itemHeight = reel->GetItems().front()->GetActualSize().height;
    ASSERT_GT(itemHeight, 0.0f);

    reel->Start(1000.0f, 400, 100.0f, target, w);
    world.Frame(10);
    world.Frame(10);
    EXPECT_EQ(reel->GetItems().front()->GetPos().Y, 0.0f) << "moves under 20 ms apart do nothing";
    EXPECT_FLOAT_EQ(reel->GetSpeed(), 1000.0f);
    world.Frame(30);  // 50 ms since the start
    EXPECT_FLOAT_EQ(reel->GetSpeed(), 980.0f);

    // 2.2 s in: still slowing; 2.3 s in: creeping.
    for (int i = 0; i < 43; ++i) world.Frame(50);
    EXPECT_GT(reel->GetSpeed(), 100.0f);
    // A new layout pass (a change of screen mode) leaves the moving column where it is.
    const float headY = reel->GetHead()->GetPos().Y, secondY = reel->GetItems()[1]->GetPos().Y;
    ASSERT_NE(headY, 0.0f);
    w->Relayout();
    w->UpdateLayout();
    EXPECT_EQ(reel->GetHead()->GetPos().Y, headY);
    EXPECT_EQ(reel->GetItems()[1]->GetPos().Y, secondY);
    world.Frame(50);
    world.Frame(50);
    EXPECT_FLOAT_EQ(reel->GetSpeed(), 100.0f);

    for (int i = 0; i < 4000 && reel->IsMoving(); ++i) {
        world.Frame(50);
        // Recycled items keep the column closed: each item sits below the one before it.
        const auto& items = reel->GetItems();
        for (std::size_t j = 1; j < items.size(); ++j)
            ASSERT_FLOAT_EQ(items[j]->GetPos().Y, items[j - 1]->GetPos().Y + items[j - 1]->GetActualSize().height);
    }
    ASSERT_FALSE(reel->IsMoving());
    EXPECT_EQ(reel->GetHead()->GetBuffType(), target);
    EXPECT_EQ(reel->GetHead()->GetPos().Y, 0.0f);
    EXPECT_FALSE(Hidden(w, "current_level_0")) << "the window refreshed the stopped reel";

    // Taking items out closes the column; two items do not fill the reel, yet it still comes
    // to rest on its target at the top.
    game::CRouletteRollItemWidget* other = nullptr;
    for (const auto& item : reel->GetItems())
        if (item->GetBuffType() != target && item->GetBuffType() != -1) other = item.Get();
    ASSERT_NE(other, nullptr);
    std::vector<game::CRouletteRollItemWidget*> drop;
    for (const auto& item : reel->GetItems())
        if (item.Get() != other && item->GetBuffType() != target) drop.push_back(item.Get());
    for (game::CRouletteRollItemWidget* item : drop) reel->RemoveItem(item);
    ASSERT_EQ(reel->GetItems().size(), 2u);
    EXPECT_EQ(reel->GetHead()->GetPos().Y, 0.0f);
    EXPECT_EQ(reel->GetItems()[1]->GetPos().Y, itemHeight);
    ASSERT_LT(2 * itemHeight, reel->GetActualSize().height);
    reel->Start(1000.0f, 400, 100.0f, target, w);
    for (int i = 0; i < 4000 && reel->IsMoving(); ++i) world.Frame(50);
    EXPECT_FALSE(reel->IsMoving());
    EXPECT_EQ(reel->GetHead()->GetBuffType(), target);
    EXPECT_EQ(reel->GetHead()->GetPos().Y, 0.0f);

    // Items of no size (marked for removal they read as 0 x 0) go round at most once a frame.
    for (const auto& item : reel->GetItems()) item->AddFlags(mwk::gui::WF_REMOVE);
    reel->Start(1000.0f, 400, 100.0f, target, w);
    world.Frame(50);
    world.Frame(50);
    EXPECT_TRUE(reel->IsMoving());
    EXPECT_LE(reel->GetItems().size(), 14u);
}

TEST_F(TournamentWindowsTest, SpinSavesEachReelsSlotAndTheControlsFollowTheReels) {
    game::CRouletteWindow* w = game::CRouletteWindow::Show(&world.Root());
    ASSERT_NE(w, nullptr);
    world.Frame();
    ASSERT_FALSE(P().AreSlotsFull());
    EXPECT_FALSE(Hidden(w, "turn_button"));
    EXPECT_TRUE(Hidden(w, "play_button"));
    EXPECT_TRUE(Disabled(w, "play_button"));
    EXPECT_TRUE(Hidden(w, "return_button"));
    // Hidden, the re-spin button lies on Spin: it must not take Spin's press.
    EXPECT_TRUE(Disabled(w, "return_button"));

    std::vector<int> targets;
    for (int k = 0; k < 3; ++k) targets.push_back(w->GetReelTarget(k));
    EXPECT_EQ(Press(w, "turn_button"), 1);
    EXPECT_TRUE(AnyReelMoving(w));
    for (const char* b : {"close_button", "return_button", "play_button", "upgrade_0"}) EXPECT_TRUE(Disabled(w, b)) << b;
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(Hidden(w, game::Indexed("wait_", k))) << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(P().GetSlot(k).type, targets[static_cast<std::size_t>(k)]);

    RunReelsToRest(w);
    world.Frame();
    EXPECT_TRUE(P().AreSlotsFull());
    EXPECT_TRUE(Hidden(w, "turn_button"));
    EXPECT_FALSE(Hidden(w, "return_button"));
    EXPECT_FALSE(Hidden(w, "play_button"));
    EXPECT_FALSE(Disabled(w, "play_button"));
    EXPECT_FALSE(Disabled(w, "close_button"));
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(Hidden(w, game::Indexed("wait_", k)));
        const game::CNetworkProfile::Buff* buff = P().GetBuff(w->GetReel(k)->GetHead()->GetBuffType());
        ASSERT_NE(buff, nullptr);
        const bool next = buff->levels.size() > 1;  // every slot lands at level 0
        EXPECT_EQ(Hidden(w, game::Indexed("upgrade_", k)), !next) << k;
        EXPECT_EQ(Hidden(w, game::Indexed("award_complete_", k)), next) << k;
    }

    // One event 128 per reel reached the server, and it keeps the slots for the next user state.
    Settle();
    const std::vector<Json::Value> saved = Events(128);
    ASSERT_EQ(saved.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(saved[static_cast<std::size_t>(k)]["pos"].asInt(), k + 1);
        EXPECT_EQ(saved[static_cast<std::size_t>(k)]["dict_id"].asInt(), targets[static_cast<std::size_t>(k)] + 1);
        EXPECT_EQ(saved[static_cast<std::size_t>(k)]["level"].asInt(), 1);
    }
}

TEST_F(TournamentWindowsTest, ReSpinAndUpgradeSpendRealOrAskForWhatIsMissing) {
    game::CRouletteWindow* w = game::CRouletteWindow::Show(&world.Root());
    ASSERT_NE(w, nullptr);
    world.Frame();
    w->Spin();
    RunReelsToRest(w);
    ASSERT_EQ(P().GetCounters().real, 0);
    const int price = P().GetConstants().tournament_roulette_real;
    ASSERT_GT(price, 0);

    // Spin again and its question show the price beside the gem's picture; "no" changes nothing.
    const auto gemBeside = [](mwk::gui::CBaseWidget* parent, const char* id) {
        auto* image = dynamic_cast<mwk::gui::CImageWidget*>(game::GetChildWidget(parent, id));
        const mwk::graphics::CTexture* texture = image ? image->GetImage().GetTexture() : nullptr;
        return texture && texture->GetDesc() && std::string(texture->GetDesc()->m_Id.c_str()) == "resource_crystal" &&
               !(image->GetFlags() & mwk::gui::WF_HIDDEN);
    };
    EXPECT_EQ(Text(w, "return_button_cost"), std::to_wstring(price));
    EXPECT_TRUE(gemBeside(w, "return_button_currency"));
    EXPECT_EQ(Press(w, "return_button"), 1);
    auto* question = ChildAs<game::CReturnYesNoDialog>(w);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(Text(question, "return_cost"), std::to_wstring(price));
    EXPECT_TRUE(gemBeside(question, "return_currency"));
    EXPECT_EQ(Press(question, "no"), 1);
    world.Frames(2);
    EXPECT_EQ(w->GetChildWindow().Get(), nullptr);
    EXPECT_FALSE(AnyReelMoving(w));

    // "yes" without the real: the shop dialog for the missing amount, nothing spent.
    Press(w, "return_button");
    Press(ChildAs<game::CReturnYesNoDialog>(w), "yes");
    world.Frames(2);
    auto* missing = ChildAs<game::CNoMoreResourcesDialog>(w);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetKind(), 3);
    EXPECT_EQ(missing->GetAmount(), price);
    EXPECT_FALSE(AnyReelMoving(w));
    missing->Close();
    world.Frames(2);

    // With the real: event 129, new reels, and they spin.
    P().AddReal(price + 1);
    w->OnReturnConfirmed(1);
    EXPECT_TRUE(AnyReelMoving(w));
    EXPECT_EQ(P().GetCounters().real, 1);
    RunReelsToRest(w);
    Settle();
    EXPECT_EQ(Events(129).size(), 1u);

    // Upgrade: a reel whose head can go up a level, with too little real and then enough.
    int reel = -1;
    for (int k = 0; k < 3 && reel < 0; ++k)
        if (P().GetBuff(w->GetReel(k)->GetHead()->GetBuffType())->levels.size() > 1) reel = k;
    ASSERT_GE(reel, 0) << "no reel landed on an amenity with levels";
    game::CRouletteRollItemWidget* head = w->GetReel(reel)->GetHead();
    const int next = P().GetBuff(head->GetBuffType())->levels[1].real;
    ASSERT_GT(next, 1);
    w->Upgrade(reel);
    missing = ChildAs<game::CNoMoreResourcesDialog>(w);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetAmount(), next - 1);
    EXPECT_EQ(head->GetLevel(), 0);
    missing->Close();
    world.Frames(2);
    P().AddReal(next);
    w->Upgrade(reel);
    EXPECT_EQ(head->GetLevel(), 1);
    EXPECT_EQ(P().GetSlot(reel).level, 1);
    EXPECT_EQ(P().GetCounters().real, 1);

    // The roulette closed under an open question takes the question with it.
    Press(w, "return_button");
    ASSERT_NE(ChildAs<game::CReturnYesNoDialog>(w), nullptr);
    w->Close();
    world.Frames(3);
    EXPECT_EQ(world.Root().GetChildWindow().Get(), nullptr);
}

TEST_F(TournamentWindowsTest, PlayStartsTheSessionAndAsksForBothLeaderboards) {
    game::CRouletteWindow* w = game::CRouletteWindow::Show(&world.Root());
    ASSERT_NE(w, nullptr);
    int closedWith = -1;
    w->AddCloseHandler([&](int result) { closedWith = result; });
    world.Frame();
    w->Spin();
    RunReelsToRest(w);
    EXPECT_EQ(Press(w, "play_button"), 1);
    world.Frames(2);
    EXPECT_EQ(closedWith, 0);
    Settle();
    std::set<int> types;
    for (const Json::Value& c : BaseCommands(8))
        if (c["offset"].asInt() == -1 && c["friends"].asInt() == 0) types.insert(c["type"].asInt());
    EXPECT_EQ(types, (std::set<int>{1, 2}));
    EXPECT_EQ(Events(130).size(), 1u);

    // Closing gives 1.
    game::CRouletteWindow* again = game::CRouletteWindow::Show(&world.Root());
    again->AddCloseHandler([&](int result) { closedWith = result; });
    world.Frame();
    Press(again, "close_button");
    world.Frames(2);
    EXPECT_EQ(closedWith, 1);
}

// ---- begin and condition windows ----

TEST_F(TournamentWindowsTest, TheBeginWindowWaitsForTheSessionThenShowsTheShippedTournament) {
    game::CTournamentSessionInfo& session = P().GetTournamentSession();
    session.Reset();
    session.ParsePrizes(P().GetDictionaries().tournaments_prizes);
    ASSERT_FALSE(session.HasTournament());
    game::CTournamentBeginWindow* begin = game::CTournamentBeginWindow::Create(&world.Root());
    ASSERT_NE(begin, nullptr);
    world.Frames(2);
    EXPECT_TRUE(begin->GetFlags() & mwk::gui::WF_HIDDEN) << "hidden until the session reply";
    EXPECT_NE(begin->GetOwnWaitDialog(), nullptr);
    EXPECT_FALSE(begin->ShowsWaitDialog());

    session.RequestSession();
    ASSERT_TRUE(world.PumpUntil([&] { return session.HasTournament() && begin->GetOwnWaitDialog() == nullptr; }));
    world.Frames(2);
    ASSERT_TRUE(session.IsRunning());
    EXPECT_FALSE(begin->GetFlags() & mwk::gui::WF_HIDDEN);

    // The shipped description: three rows stacked, the last two hidden, the three conditions.
    EXPECT_EQ(Text(begin, "description_0"), L"Collect as many points as you can before the time runs out.");
    for (int i : {3, 4}) EXPECT_TRUE(Hidden(begin, game::Indexed("description_", i)));
    for (int i : {1, 2}) EXPECT_FALSE(Hidden(begin, game::Indexed("description_", i)));
    auto* row0 = dynamic_cast<mwk::gui::CLabelWidget*>(begin->GetChildWidget("description_0"));
    mwk::gui::CWidgetSize content;
    row0->GetContentSize(content);
    EXPECT_FLOAT_EQ(begin->GetChildWidget("description_1")->GetPos().Y, row0->GetPos().Y + content.height);
    EXPECT_EQ(Text(begin, "simple_condition"), L"Reach a target score in one session");
    EXPECT_EQ(Text(begin, "tournament_time_label"), game::FormatClock(session.GetTimeLeft(), true));
    EXPECT_EQ(Text(begin, "cost_value"), std::to_wstring(P().GetConstants().tournament_start_real));

    // No replay wait: "play_button", and the condition buttons 60 units below the layout's 210.
    ASSERT_FALSE(session.IsReplayWaiting());
    EXPECT_FALSE(Hidden(begin, "play_button"));
    EXPECT_TRUE(Hidden(begin, "play_now_button"));
    EXPECT_FLOAT_EQ(begin->GetChildWidget("simple_condition_button")->GetPos().Y, 270.0f);

    // The best condition's prizes: rows 3, 4, 5 of the shipped prize table.
    EXPECT_EQ(Press(begin, "best_condition_button"), 1);
    auto* conditions = ChildAs<game::CTournamentConditionWindow>(begin);
    ASSERT_NE(conditions, nullptr);
    mwk::gui::CWidget* first = conditions->GetChildWidget("first_prize");
    mwk::gui::CWidget* third = conditions->GetChildWidget("third_prize");
    EXPECT_EQ(Text(first, "title"), L"Top 10 with the best session");
    EXPECT_EQ(Text(first, "description"), L"Stickers for your album: top 10");
    auto* thirdCell = dynamic_cast<game::CTournamentConditionWidget*>(third);
    ASSERT_NE(thirdCell, nullptr);
    EXPECT_STREQ(thirdCell->GetPrizeIconId().c_str(), "prize_sticker_unique")
        << "a sticker prize in the third place is looked up under 3";
    auto* icon = dynamic_cast<mwk::gui::CImageWidget*>(game::GetChildWidget(third, "prize_icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(game::ShowsImage(*icon, mwk::gui::CFixedString88("prize_sticker_unique"))) << "the picture ships";
    EXPECT_STREQ(dynamic_cast<game::CTournamentConditionWidget*>(first)->GetPrizeIconId().c_str(), "prize_sticker_common");
    EXPECT_FALSE(Hidden(third, "multiplier_label")) << "its one prize, two stickers, shows its count";
    EXPECT_EQ(Text(third, "multiplier_label"), L"x2");
    Press(conditions, "close_button");
    world.Frames(2);

    Press(begin, "simple_condition_button");
    conditions = ChildAs<game::CTournamentConditionWindow>(begin);
    ASSERT_NE(conditions, nullptr);
    mwk::gui::CWidget* second = conditions->GetChildWidget("second_prize");
    EXPECT_EQ(Text(conditions->GetChildWidget("first_prize"), "title"), L"Score 100 points in one session");
    EXPECT_FALSE(Hidden(conditions->GetChildWidget("first_prize"), "multiplier_label")) << "value 1 shows its count too";
    EXPECT_EQ(Text(conditions->GetChildWidget("first_prize"), "multiplier_label"), L"x1");
    EXPECT_FALSE(Hidden(second, "multiplier_label")) << "value 5";
    EXPECT_EQ(Text(second, "multiplier_label"), L"x5");
    Press(conditions, "close_button");
    world.Frames(2);

    // Playing at once without the real: the shop dialog for what is missing.
    P().AddReal(2);
    begin->OnPlayNowClicked();
    auto* missing = ChildAs<game::CNoMoreResourcesDialog>(begin);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetAmount(), P().GetConstants().tournament_start_real - 2);
    missing->Close();
    world.Frames(2);

    int closedWith = -1;
    begin->AddCloseHandler([&](int result) { closedWith = result; });
    Press(begin, "play_button");
    world.Frames(2);
    EXPECT_EQ(closedWith, 0);
}

TEST_F(TournamentWindowsTest, TheBeginWindowLeavesWithTwoWhenNoTournamentRuns) {
    game::CTournamentSessionInfo& session = P().GetTournamentSession();
    Json::Value none;
    none["have_tournament"] = 0;
    session.ParseSessionReply(none);
    ASSERT_TRUE(session.HasTournament());
    ASSERT_FALSE(session.IsRunning());
    int closedWith = -1;
    game::CTournamentBeginWindow* begin = game::CTournamentBeginWindow::Create(&world.Root());
    begin->AddCloseHandler([&](int result) { closedWith = result; });
    world.Frames(3);
    EXPECT_EQ(closedWith, 2);
}

// ---- the begin window as a player reads it ----

// The begin window over the running game on a 4:3, a 16:9 and a 21:9 screen, with the shipped
// tournament from the local game server.
class TournamentBeginScreenTest : public level_test::ScreenWorldTest {
protected:
    // Every shown text of the window is whole (inside its label) and holds no placeholder; no
    // button lies over a text other than its own; each description picture is clear of the
    // other pictures and of every text.
    void Judge(game::CTournamentBeginWindow& begin, const std::string& where) {
        std::vector<const mwk::gui::CLabelWidget*> labels;
        std::vector<const mwk::gui::CBaseWidget*> buttons, pictures;
        std::function<void(const mwk::gui::CBaseWidget*)> collect = [&](const mwk::gui::CBaseWidget* w) {
            if (w->GetFlags() & mwk::gui::WF_HIDDEN) return;
            if (auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w); label && !label->GetText().empty())
                labels.push_back(label);
            if (dynamic_cast<const mwk::gui::CButtonWidget*>(w)) buttons.push_back(w);
            if (std::string(w->GetName().Str()).rfind("description_image_", 0) == 0) pictures.push_back(w);
            for (const auto& child : w->GetChildren()) collect(child.Get());
        };
        collect(&begin);
        ASSERT_GE(labels.size(), 8u) << where;
        ASSERT_EQ(buttons.size(), 6u) << where << ": three prizes buttons, play or play now, results and close";
        ASSERT_EQ(pictures.size(), 3u) << where << ": one picture for each of the shipped descriptions";
        const auto inside = [](const mwk::gui::CBaseWidget* w, const mwk::gui::CBaseWidget* ancestor) {
            for (; w; w = w->GetParent())
                if (w == ancestor) return true;
            return false;
        };
        for (const mwk::gui::CLabelWidget* label : labels) {
            const std::string name = label->GetName().Str();
            const text_boxes::Rect text = text_boxes::TextBoxOf(label);
            EXPECT_EQ(label->GetText().find(L'%'), std::wstring::npos)
                    << where << ": '" << name << "' shows a placeholder: " << mwk::core::WideToUtf8(label->GetText());
            EXPECT_TRUE(text.Within(text_boxes::BoxOf(label)))
                    << where << ": the text of '" << name << "' " << text << " is cut by its label "
                    << text_boxes::BoxOf(label);
            for (const mwk::gui::CBaseWidget* button : buttons)
                if (!inside(label, button)) {
                    EXPECT_FALSE(text.Overlaps(text_boxes::BoxOf(button)))
                            << where << ": '" << button->GetName().Str() << "' " << text_boxes::BoxOf(button)
                            << " lies over the text of '" << name << "' " << text;
                }
            for (const mwk::gui::CBaseWidget* picture : pictures)
                EXPECT_FALSE(text.Overlaps(text_boxes::BoxOf(picture)))
                        << where << ": '" << picture->GetName().Str() << "' lies over the text of '" << name << "'";
        }
        for (std::size_t i = 0; i < pictures.size(); ++i)
            for (std::size_t j = i + 1; j < pictures.size(); ++j)
                EXPECT_FALSE(text_boxes::BoxOf(pictures[i]).Overlaps(text_boxes::BoxOf(pictures[j])))
                        << where << ": '" << pictures[i]->GetName().Str() << "' " << text_boxes::BoxOf(pictures[i])
                        << " and '" << pictures[j]->GetName().Str() << "' " << text_boxes::BoxOf(pictures[j]);
    }

    // Each prizes button reads as its own condition's: below that text, nearer it than the next
    // condition's text.
    void JudgeGrouping(game::CTournamentBeginWindow& begin, const std::string& where) {
        const char* const kinds[] = {"simple", "best", "total"};
        for (int i = 0; i < 3; ++i) {
            auto* own = dynamic_cast<mwk::gui::CLabelWidget*>(begin.GetChildWidget(std::string(kinds[i]) + "_condition"));
            mwk::gui::CWidget* button = begin.GetChildWidget(std::string(kinds[i]) + "_condition_button");
            ASSERT_TRUE(own && button) << where << ": " << kinds[i];
            const text_boxes::Rect text = text_boxes::TextBoxOf(own), box = text_boxes::BoxOf(button);
            const float above = box.top - text.bottom;
            EXPECT_GE(above, 0.0f) << where << ": the " << kinds[i] << " prizes button stands over its text";
            if (i == 2) continue;
            auto* next = dynamic_cast<mwk::gui::CLabelWidget*>(begin.GetChildWidget(std::string(kinds[i + 1]) + "_condition"));
            ASSERT_NE(next, nullptr);
            EXPECT_LT(above, text_boxes::TextBoxOf(next).top - box.bottom)
                    << where << ": the " << kinds[i] << " prizes button " << box << " stands nearer the next condition "
                    << text_boxes::TextBoxOf(next) << " than its own " << text;
        }
    }

    // With MWK_SCREENFIT_FRAMES naming a folder, the drawn frame is kept there for a person to
    // look at, the window where the map would centre it (the test's root has no size).
    void Keep(game::CTournamentBeginWindow& begin, const std::string& state) {
        const char* folder = std::getenv("MWK_SCREENFIT_FRAMES");
        if (!folder || !*folder) return;
        screen_test::DrawnFrame drawn(world);
        const screen_test::Box screen = drawn.Screen();
        const mwk::misc::CPoint2f was = begin.GetPos();
        begin.SetPosXY((screen.right - begin.GetActualSize().width) / 2,
                       (screen.bottom - begin.GetActualSize().height) / 2);
        drawn.Draw(Size() + "-tournament-begin-" + state);
        begin.SetPosXY(was.X, was.Y);
    }

    level_test::StandInCreators creators;
};

TEST_P(TournamentBeginScreenTest, EveryTextIsWholeAndClearOfTheButtonsAndPictures) {
    game::CTournamentSessionInfo& session = world.Profile().GetTournamentSession();
    ASSERT_TRUE(session.RequestSession());
    game::CTournamentBeginWindow* begin = game::CTournamentBeginWindow::Create(&world.Root());
    ASSERT_NE(begin, nullptr);
    ASSERT_TRUE(world.PumpUntil([&] {
        return session.HasTournament() && !begin->GetOwnWaitDialog() && !(begin->GetFlags() & mwk::gui::WF_HIDDEN);
    }));
    world.Frames(2);
    ASSERT_TRUE(session.IsRunning());
    ASSERT_FALSE(session.IsReplayWaiting());
    Judge(*begin, Size() + " with the play button");
    JudgeGrouping(*begin, Size() + " with the play button");
    Keep(*begin, "play");

    // Right after a session the replay offer shows and the prizes buttons move up to the
    // layout's places.
    session.StartPlay();
    ASSERT_TRUE(session.IsReplayWaiting());
    begin->OnEvent("pressed", begin);  // any press fills the window again
    world.Frames(2);
    ASSERT_TRUE(begin->GetChildWidget("play_button")->GetFlags() & mwk::gui::WF_HIDDEN);
    Judge(*begin, Size() + " with the replay offer");
    JudgeGrouping(*begin, Size() + " with the replay offer");
    Keep(*begin, "replay");
}

INSTANTIATE_TEST_SUITE_P(Screens, TournamentBeginScreenTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

// ---- simple, results and end windows ----

TEST_F(TournamentWindowsTest, SimpleWindowsCloseAndTheNoTournamentOneCountsDown) {
    // The promotion marks itself seen when it closes.
    game::CTournamentSimpleWindow* promo = game::CTournamentSimpleWindow::Show(&world.Root(), 0);
    world.Frame();
    Press(promo, "close_button");
    world.Frames(2);
    Settle();
    EXPECT_EQ(Events(134).size(), 1u);

    int closedWith = -1;
    game::CTournamentSimpleWindow* locked = game::CTournamentSimpleWindow::Show(&world.Root(), 1);
    locked->AddCloseHandler([&](int result) { closedWith = result; });
    world.Frame();
    Press(locked, "ok_button");
    world.Frames(2);
    EXPECT_EQ(closedWith, 0);
    EXPECT_EQ(Events(134).size(), 1u) << "only the promotion is marked seen";

    // Kind 2: the time to the next tournament, and a new session request when it runs out.
    game::CTournamentSessionInfo& session = P().GetTournamentSession();
    session.RequestSession();
    ASSERT_TRUE(world.PumpUntil([&] { return session.HasTournament(); }));
    Settle();
    long long now = game::CNetworkProfile::LocalTime();
    game::CNetworkProfile::SetLocalTimeSource([&now] { return now; });
    const game::TournamentSessionData& d = session.GetSessionData();
    const int left = d.start_time + d.duration + d.replay_delay + 20 - P().GetServerTime();
    ASSERT_GT(left, 10);
    game::CTournamentSimpleWindow* none = game::CTournamentSimpleWindow::Show(&world.Root(), 2);
    none->AddCloseHandler([&](int result) { closedWith = result; });
    world.Frame();
    EXPECT_EQ(Text(none, "time"), game::FormatClock(left, false));
    now += left - 10;
    world.Frame();
    EXPECT_EQ(Text(none, "time"), L"00:00:10");
    const std::size_t asked = BaseCommands(7).size();
    now += 10;
    world.Frames(2);
    EXPECT_EQ(closedWith, 0);
    Settle();
    EXPECT_EQ(BaseCommands(7).size(), asked + 1);
    game::CNetworkProfile::SetLocalTimeSource({});

    // Its results button answers 1 (the map then opens the results).
    game::CTournamentSimpleWindow* again = game::CTournamentSimpleWindow::Show(&world.Root(), 3);
    again->AddCloseHandler([&](int result) { closedWith = result; });
    world.Frame();
    Press(again, "ok_button");
    world.Frames(2);
    EXPECT_EQ(closedWith, 0);
}

TEST_F(TournamentWindowsTest, ResultsWindowPagesThroughTheLeaderboardAndSwitchesTables) {
    game::CTournamentResultsWindow* results = game::CTournamentResultsWindow::Show(&world.Root());
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->GetTableIndex(), 0);
    EXPECT_NE(results->GetOwnWaitDialog(), nullptr);
    for (const char* gone : {"bottom_back", "friends_only", "friends_only_label", "invite"}) {
        world.Frame();
        EXPECT_EQ(results->GetChildWidget(gone), nullptr) << gone;
    }
    game::CTournamentResultsRepository& repository = P().GetTournamentResults();
    ASSERT_TRUE(world.PumpUntil([&] { return repository.GetTable(0)->loaded && !results->GetOwnWaitDialog(); }));
    world.Frames(2);

    // A row of the shipped leaderboard: position 0 shows 1, the score with a spaced group.
    const game::TournamentResultsTable* shipped = repository.GetTable(0);
    ASSERT_FALSE(shipped->rows.empty());
    const game::TournamentRankEntry top = shipped->rows.front();
    mwk::gui::CWidget* cell = results->GetTable()->GetCells().front().Get();
    auto* row = dynamic_cast<game::CTournamentResultsRow*>(cell);
    ASSERT_NE(row, nullptr);
    results->FillCell(cell, shipped->offset);
    EXPECT_EQ(Text(row, "current_pos"), std::to_wstring(top.position + 1));
    EXPECT_EQ(Text(row, "score"), game::FormatNumber(top.score));
    EXPECT_EQ(Text(row, "nickname"), std::to_wstring(top.user_id)) << "no social login: the user id, its digits ungrouped";
    EXPECT_EQ(Hidden(row, "back_player"), top.user_id != P().GetUserId());

    // Paging on a table at offset 0 with 100 rows of 1000.
    Settle();
    Json::Value page;
    page["type"] = 1;
    page["friends"] = 0;
    page["count"] = 1000;
    page["offset"] = 0;
    for (int i = 0; i < 100; ++i) {
        Json::Value r;
        r["position"] = i;
        r["score"] = 5000 - i;
        r["user_id"] = 20000 + i;
        page["list"].append(r);
    }
    repository.ParseResults(page);
    const game::TournamentResultsTable* table = repository.GetTable(0);
    const std::size_t before = BaseCommands(8).size();
    results->FillCell(cell, 5);
    EXPECT_TRUE(table->loaded) << "item 5 asks for nothing";
    EXPECT_EQ(Text(row, "current_pos"), L"6");
    results->FillCell(cell, 95);
    EXPECT_FALSE(table->loaded) << "item 95 asks for the page before";
    EXPECT_EQ(Text(row, "current_pos"), L"96");
    EXPECT_EQ(Text(row, "score"), L"4 905");
    results->FillCell(cell, 95);
    EXPECT_EQ(results->GetOwnWaitDialog(), nullptr) << "a page near the edge is fetched without waiting";
    Settle();
    std::vector<Json::Value> asked = BaseCommands(8);
    ASSERT_GT(asked.size(), before);
    EXPECT_EQ(asked[before]["offset"].asInt(), 45);
    EXPECT_EQ(std::count_if(asked.begin() + static_cast<long>(before), asked.end(),
                            [](const Json::Value& c) { return c["offset"].asInt() == 45; }),
              1)
        << "asked once";

    repository.ParseResults(page);
    const std::size_t before2 = BaseCommands(8).size();
    results->FillCell(cell, 150);
    EXPECT_NE(results->GetOwnWaitDialog(), nullptr);
    Settle();
    asked = BaseCommands(8);
    ASSERT_GT(asked.size(), before2);
    EXPECT_EQ(asked[before2]["offset"].asInt(), 100);
    ASSERT_TRUE(world.PumpUntil([&] { return !results->GetOwnWaitDialog(); }));

    // The total tab with friends only: table 3 from the player's part.
    Press(results, "total_button");
    EXPECT_FALSE(Hidden(results, "total_button_selected"));
    EXPECT_TRUE(Hidden(results, "total_button"));
    // The tab shown and the other differ in look, not only in their words.
    auto picture = [&](const char* name) {
        auto* widget = dynamic_cast<mwk::gui::CImageWidget*>(game::GetChildWidget(results, name));
        std::list<mwk::res::CFixedString88> ids;
        if (widget) widget->GetImage().GetAssetDependencies(ids, mwk::res::CFixedString88());
        return ids.empty() ? std::string("<none>") : std::string(ids.front().c_str());
    };
    EXPECT_NE(picture("total_button_selected_image"), picture("best_button_image"));
    EXPECT_EQ(picture("best_button_selected_image"), picture("total_button_selected_image"));
    EXPECT_EQ(picture("best_button_image"), picture("total_button_image"));
    // The tab shown is a look, not a control: a press on it reaches no button.
    for (const char* look : {"best_button_selected", "total_button_selected"})
        EXPECT_EQ(dynamic_cast<mwk::gui::CButtonWidget*>(game::GetChildWidget(results, look)), nullptr) << look;
    ASSERT_TRUE(world.PumpUntil([&] { return !results->GetOwnWaitDialog(); }));
    auto* box = dynamic_cast<mwk::gui::CCheckboxWidget*>(results->GetChildWidget("checkbox_friends"));
    ASSERT_NE(box, nullptr);
    box->SetChecked(true, false);
    results->OnEvent("check_changed", box);
    EXPECT_EQ(results->GetTableIndex(), 3);
    Settle();
    asked = BaseCommands(8);
    EXPECT_EQ(asked.back()["type"].asInt(), 2);
    EXPECT_EQ(asked.back()["friends"].asInt(), 1);
    EXPECT_EQ(asked.back()["offset"].asInt(), -1);

    // Closed while it waits: the wait dialog goes with it.
    ASSERT_TRUE(world.PumpUntil([&] { return !results->GetOwnWaitDialog(); }));
    Press(results, "best_button");
    ASSERT_NE(results->GetOwnWaitDialog(), nullptr);
    int closedWith = -1;
    results->AddCloseHandler([&](int result) { closedWith = result; });
    results->Close();
    world.Frames(3);
    EXPECT_EQ(closedWith, 1);
    EXPECT_EQ(world.Root().GetChildWindow().Get(), nullptr);
}

// The results window as a player meets it after a session of 3,116 points: it opens at the
// player's row, marked as the player's, with the place the session answer gave; a person's drag
// up the list through the GUI root scrolls the list and leaves the window where it was, and a
// drag on the window's face away from the list moves the window.
TEST_F(TournamentWindowsTest, TheResultsOpenAtThePlayersRowAndADragOnTheListScrollsIt) {
    int place = -1;
    ASSERT_NO_FATAL_FAILURE(PlaySession(3116, place));

    game::CTournamentResultsWindow* results = game::CTournamentResultsWindow::Show(&world.Root());
    ASSERT_NE(results, nullptr);
    game::CTournamentResultsRepository& repository = P().GetTournamentResults();
    ASSERT_TRUE(world.PumpUntil([&] { return repository.GetTable(0)->loaded && !results->GetOwnWaitDialog(); }));
    world.Frames(3);
    game::CTableInfiniteWidget* table = results->GetTable();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->IsScrollable());
    // The player's row is in view: a cell showing the player's place on the player's background.
    auto shownPlaces = [&] { return PlacesInView(*table); };
    const std::wstring mine = std::to_wstring(place + 1);
    int marked = 0;
    for (const mwk::gui::CWidgetRef& cell : table->GetCells())
        if (Text(cell.Get(), "current_pos") == mine) {
            EXPECT_FALSE(Hidden(cell.Get(), "back_player")) << "the player's row is marked as the player's";
            EXPECT_EQ(Text(cell.Get(), "nickname"), std::to_wstring(P().GetUserId()));
            ++marked;
        }
    EXPECT_EQ(marked, 1);
    const std::vector<std::wstring> before = shownPlaces();
    EXPECT_NE(std::find(before.begin(), before.end(), mine), before.end()) << "opened at the player's row";

    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    ASSERT_NE(gui, nullptr);
    // A person's drag: pressed, moved in steps a frame apart, let go.
    auto drag = [&](mwk::misc::CPoint2f from, float dy) {
        auto send = [&](UINT message, WPARAM keys, mwk::misc::CPoint2f p) {
            gui->OnWindowMessage(nullptr, message, keys, level_test::WindowPoint(*gui, p));
        };
        send(WM_MOUSEMOVE, 0, from);
        world.Frame();
        send(WM_LBUTTONDOWN, MK_LBUTTON, from);
        world.Frame();
        for (int step = 1; step <= 10; ++step) {
            send(WM_MOUSEMOVE, MK_LBUTTON, {from.X, from.Y + dy * static_cast<float>(step) / 10.0f});
            world.Frame();
        }
        send(WM_LBUTTONUP, 0, {from.X, from.Y + dy});
        world.Frames(2);
    };
    mwk::misc::CPoint2f tableAt;
    table->GetAbsolutePos(tableAt, true);
    const mwk::misc::CPoint2f windowAt = results->GetPos();
    const float offset = table->GetOffset();
    drag({tableAt.X + table->GetSize().width / 2, tableAt.Y + table->GetSize().height * 0.7f}, -250.0f);
    EXPECT_EQ(results->GetPos().X, windowAt.X) << "the window stays";
    EXPECT_EQ(results->GetPos().Y, windowAt.Y) << "the window stays";
    EXPECT_LT(table->GetOffset(), offset - 150.0f) << "the list scrolled with the drag";
    EXPECT_NE(shownPlaces(), before) << "later places came into view";

    // The face between the list and the window's bottom edge (the top may lie above a small screen).
    mwk::misc::CPoint2f face;
    results->GetAbsolutePos(face, true);
    const float listEnd = tableAt.Y + table->GetSize().height, windowEnd = face.Y + results->GetSize().height;
    drag({face.X + results->GetSize().width / 2, (listEnd + windowEnd) / 2}, 60.0f);
    EXPECT_GT(results->GetPos().Y, windowAt.Y + 30.0f) << "dragged by its face, the window moves";
}

// The results as a player opens them after a session from the map's tournament button: the
// begin window over the map asks for the session again, its results button opens the board
// over it. A session of no points puts the player's row last, with the list at its end; one of
// many points puts it amid the list. Either way the wait goes, nothing stays over the board,
// and the list shows the player's row marked as the player's (the table's pinned copy of that
// row stays hidden while the row itself is in view).
TEST_F(TournamentWindowsTest, FromTheBeginWindowAfterASessionTheResultsShowThePlayersRow) {
    for (const int score : {0, 3116}) {
        SCOPED_TRACE("a session of " + std::to_string(score) + " points");
        int place = -1;
        ASSERT_NO_FATAL_FAILURE(PlaySession(score, place));
        game::CTournamentSessionInfo& session = P().GetTournamentSession();
        session.RequestSession();
        game::CTournamentBeginWindow* begin = game::CTournamentBeginWindow::Create(&world.Root());
        ASSERT_NE(begin, nullptr);
        ASSERT_TRUE(world.PumpUntil([&] {
            return session.HasTournament() && !begin->GetOwnWaitDialog() && !(begin->GetFlags() & mwk::gui::WF_HIDDEN);
        })) << "the begin window never showed";
        EXPECT_EQ(Press(begin, "show_result_button"), 1);
        auto* results = ChildAs<game::CTournamentResultsWindow>(begin);
        ASSERT_NE(results, nullptr);
        ASSERT_TRUE(world.PumpUntil([&] { return !results->GetOwnWaitDialog() && !P().HasPendingRequests(); }));
        world.Frames(3);
        EXPECT_EQ(begin->GetChildWindow().Get(), results);
        EXPECT_EQ(results->GetChildWindow().Get(), nullptr) << "a dialog stays over the board";
        ASSERT_NE(results->GetTable(), nullptr);
        const std::vector<std::wstring> places = PlacesInView(*results->GetTable());
        const std::wstring mine = std::to_wstring(place + 1);
        std::wstring seen;
        for (const std::wstring& p : places) seen += L" " + p;
        EXPECT_NE(std::find(places.begin(), places.end(), mine), places.end())
            << "place " << place + 1 << " not in view:" << mwk::core::WideToUtf8(seen);
        for (const mwk::gui::CWidgetRef& cell : results->GetTable()->GetCells())
            if (Text(cell.Get(), "current_pos") == mine) EXPECT_FALSE(Hidden(cell.Get(), "back_player"));
        mwk::gui::CWidget* pinned = results->GetTable()->GetPinnedCell();
        ASSERT_NE(pinned, nullptr);
        EXPECT_TRUE(pinned->GetFlags() & mwk::gui::WF_HIDDEN) << "the pinned copy shows beside the row itself";
        results->Close();
        begin->Close();
        world.Frames(3);
        ASSERT_EQ(world.Root().GetChildWindow().Get(), nullptr);
    }
}

TEST_F(TournamentWindowsTest, TheEndWindowCollectsItsPrizesOnceAndLaysOutTheirIcons) {
    game::CTournamentSessionInfo& session = P().GetTournamentSession();
    // A finished tournament whose best result is place 2 (row 5: stickers of rarity 1, twice).
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(R"({"tournaments": [{"have_result": 1, "tournament_id": 1, "th_id": 7,
        "show_result_best": 0, "show_result_total": 0,
        "positions": [{"type": 1, "position": 1}, {"type": 2, "position": 0}]}]})", reply));
    session.ParseResultsReply(reply);
    ASSERT_FALSE(session.GetResults().empty());
    game::TournamentPrizeRow won;
    ASSERT_TRUE(session.FindWonPrizeRow(session.GetResults().front(), 1, won));

    game::CTournamentEndWindow* end = game::CTournamentEndWindow::Show(&world.Root(), 1, session.GetResults().front());
    ASSERT_NE(end, nullptr);
    session.MarkBestShown();
    const std::vector<std::string> stickers = session.GetResults().front().best_stickers;
    EXPECT_EQ(Text(end, "reached_top_best"), L"The tournament is over! Your best session reached the top " +
                                                 std::to_wstring(won.position_to) + L".");
    EXPECT_TRUE(Hidden(end, "reached_top_total"));
    for (const char* over : {"over_best", "over_total", "over_without_place"}) EXPECT_TRUE(Hidden(end, over)) << over;
    EXPECT_EQ(Text(end, "accept_button_label"), L"Collect");
    ASSERT_FALSE(stickers.empty()) << "the album granted no stickers";
    EXPECT_EQ(end->GetIconCount(), static_cast<int>(stickers.size()));
    const int n = std::min(end->GetIconCount(), 3);
    auto* cell = dynamic_cast<game::CTournamentEndWidget*>(end->GetChildWidget("prize_0"));
    ASSERT_NE(cell, nullptr);
    const float w = cell->GetMeasuredWidth();
    const float width = end->GetActualSize().width;
    for (int i = 0; i < 3; ++i) {
        const std::string id = game::Indexed("prize_", i);
        EXPECT_EQ(Hidden(end, id), i >= n) << id;
        if (i < n) {
            EXPECT_FLOAT_EQ(end->GetChildWidget(id)->GetPos().X,
                            i * w + (width * 0.5f - ((n - 1) * 50.0f + n * w) * 0.5f) + i * 50.0f);
        }
    }
    Press(end, "accept_button");
    world.Frames(2);

    // Opened again for the same result: nothing is granted a second time.
    game::CTournamentEndWindow::Show(&world.Root(), 1, session.GetResults().front());
    EXPECT_EQ(session.GetResults().front().best_stickers, stickers);
}

// A best place whose prize is keys (prize type 3): the cell's icon clip shows the keys'
// picture fitted into "icon_rect", its key points scaled with it (the shared clip data keeps
// its own), and the cell's width in the row is the clip's measuring quad, not the widget's.
TEST_F(TournamentWindowsTest, AKeysPrizeShowsItsPictureFittedInTheCellsIconClip) {
    game::CTournamentSessionInfo& session = P().GetTournamentSession();
    ASSERT_NO_FATAL_FAILURE(OneResult(R"({"id": 6, "tournament_id": 1, "type": 2, "score": 0, "position_from": 1,
        "position_to": 1, "prizes": [{"type": 3, "data": 0, "val": 5}]})", 0, 0));
    // The session reply brings the prize pictures, as it does on the map before any result.
    session.RequestSession();
    ASSERT_TRUE(world.PumpUntil([&] { return session.HasTournament(); }));
    const game::TournamentPrizeInfo* keys = session.GetPrizeInfo(3, 0);
    ASSERT_NE(keys, nullptr);

    game::CTournamentEndWindow* end = game::CTournamentEndWindow::Show(&world.Root(), 1, session.GetResults().front());
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end->GetIconCount(), 1);
    auto* cell = dynamic_cast<game::CTournamentEndWidget*>(end->GetChildWidget("prize_0"));
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(Hidden(end, "prize_0"));
    auto* icon = dynamic_cast<mwk::gui::CClipWidget*>(cell->GetChildWidget("prize_icon"));
    ASSERT_NE(icon, nullptr) << "the prize icon is a clip";
    mwk::misc::anim::CImageObject* picture = game::FindNestedClipImage(icon->GetClip(), "object", "object copy 1");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(std::string(picture->GetResourceId().c_str()), keys->image);
    const mwk::misc::CPoint2f own = game::ClipPictureSize(*picture);
    ASSERT_GT(own.X, 0.0f);
    const auto& box = cell->GetChildWidget("icon_rect")->GetActualSize();
    const float s = std::min(box.width / own.X, box.height / own.Y);
    EXPECT_NEAR(game::ClipQuadSize(*picture).X, own.X * s, 0.5f);
    EXPECT_NEAR(game::ClipQuadSize(*picture).Y, own.Y * s, 0.5f);
    ASSERT_GT(picture->GetKeyPointCount(), 0u);
    const mwk::misc::anim::CKeyValues first = picture->GetKeyPoint(0);
    EXPECT_NEAR(first.py[1].X - first.py[0].X, own.X * s, 0.5f) << "the key points follow the picture";
    mwk::misc::anim::CClip shared;
    ASSERT_TRUE(shared.Load(mwk::misc::anim::CFixedString88("clip_icon_picture")));
    const mwk::misc::anim::CClipObject* untouched = shared.FindObject("object copy 1");
    ASSERT_NE(untouched, nullptr);
    EXPECT_FLOAT_EQ(untouched->GetKeyPoint(0).py[1].X - untouched->GetKeyPoint(0).py[0].X, 256.0f)
            << "another clip of the same id keeps its own size";

    const mwk::misc::anim::CClipObject* measure = icon->GetClip().FindObject("image for_need_more 1 copy 1");
    ASSERT_NE(measure, nullptr);
    EXPECT_FLOAT_EQ(cell->GetMeasuredWidth(), game::ClipQuadSize(*measure).X);
    EXPECT_NE(cell->GetMeasuredWidth(), cell->GetActualSize().width);
    const float w = cell->GetMeasuredWidth();
    EXPECT_FLOAT_EQ(cell->GetPos().X, end->GetActualSize().width * 0.5f - w * 0.5f) << "one prize: centred";

    // The CPU device's read-backs with and without the icon differ where the picture is drawn
    // (the test's root has no size, so the window is moved onto the screen first).
    end->SetPosXY(300, 100);
    world.Frames(2);
    const compat::d3d9::testing::Image with = level_test::ReadBackGui(world);
    icon->AddFlags(mwk::gui::WF_HIDDEN);
    const compat::d3d9::testing::Image without = level_test::ReadBackGui(world);
    icon->SetFlags(icon->GetFlags() & ~std::uint32_t(mwk::gui::WF_HIDDEN));
    ASSERT_FALSE(with.pixels.empty());
    EXPECT_GT(level_test::PixelsChanged(with, without), 1000u) << "the prize's picture is drawn";
    Press(end, "accept_button");
    world.Frames(2);
}

// A place past every prize row: the window says the tournament is over and the place taken
// (its own for each kind), its button offers nothing to collect; the layout's two "reached the
// top %d" texts, which stand one over the other, stay hidden.
TEST_F(TournamentWindowsTest, APlaceWithoutAPrizeSaysTheTournamentIsOverAndThePlace) {
    game::CTournamentSessionInfo& session = P().GetTournamentSession();
    ASSERT_NO_FATAL_FAILURE(OneResult(R"({"id": 6, "tournament_id": 1, "type": 1, "score": 0, "position_from": 1,
        "position_to": 3, "prizes": [{"type": 3, "data": 0, "val": 5}]})", 40, 52));
    game::TournamentPrizeRow won;
    ASSERT_FALSE(session.FindWonPrizeRow(session.GetResults().front(), 1, won));

    const std::wstring said[] = {L"The tournament is over. Your best session finished in place 41: no prize this time.",
                                 L"The tournament is over. All your sessions together finished in place 53: no prize this time."};
    for (int kind : {1, 2}) {
        game::CTournamentEndWindow* end = game::CTournamentEndWindow::Show(&world.Root(), kind, session.GetResults().front());
        ASSERT_NE(end, nullptr);
        EXPECT_TRUE(Hidden(end, "reached_top_best")) << "kind " << kind;
        EXPECT_TRUE(Hidden(end, "reached_top_total")) << "kind " << kind;
        EXPECT_FALSE(Hidden(end, "title")) << "kind " << kind;
        const char* own = kind == 1 ? "over_best" : "over_total";
        EXPECT_FALSE(Hidden(end, own)) << "kind " << kind;
        EXPECT_EQ(Text(end, own), said[kind - 1]);
        EXPECT_TRUE(Hidden(end, kind == 1 ? "over_total" : "over_best")) << "kind " << kind;
        EXPECT_TRUE(Hidden(end, "over_without_place")) << "kind " << kind;
        EXPECT_EQ(Text(end, "accept_button_label"), L"OK") << "nothing to collect";
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(Hidden(end, game::Indexed("prize_", i))) << "kind " << kind;
        EXPECT_EQ(end->GetIconCount(), 0);
        end->Close();
        world.Frames(2);
    }
}

}  // namespace tournament_windows_test
