// The sticker album's news, as a player meets them: stickers that came new in two collections
// (a friend's gift in the first, a prize's epic in the third), the Stickers button's NEW on
// the map, the album opened by that button at the collection of the rarest new sticker. A new
// sticker is revealed on its page (its picture fades in from nothing, then pops) the first time
// the page shows, and is seen from then on; the button's NEW stays while a sticker of another
// collection is still unseen, and goes once the last one was.
//
// Played by make player's first run (MWK_PLAYER_ROAD=full, the release build); under the
// sanitizers its sign-in and windows would add a minute to the unit tests.
#include "field_player.h"
#include "map_player.h"
#include "player.h"

#include "src/game/live/stickersalbum.h"
#include "src/game/live/stickerwindows.h"
#include "src/game/map/mapwindow.h"

#include "GameServer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using player_test::MapAnswers;
using player_test::Player;
using player_test::PlayerWorld;

bool Requested() {
    const char* road = std::getenv("MWK_PLAYER_ROAD");
    return road && std::string(road) == "full";
}

bool StickersNewShown(Player& player) {
    auto* map = player.Root<game::CMapWindow>();
    mwk::gui::CBaseWidget* button = map ? map->FindChild(std::string_view("stickers_button"), true).Get() : nullptr;
    return button && Player::IsShown(button->FindChild(std::string_view("new"), true).Get());
}

// The sticker's picture in its cell on the shown page: its alpha, -1 when hidden or absent.
int PictureAlpha(game::CCollectionsWindow* album, int sticker) {
    mwk::gui::CBaseWidget* cell = album->FindChild(std::string_view("sticker_" + std::to_string(sticker)), true).Get();
    mwk::gui::CBaseWidget* picture = cell ? cell->FindChild(std::string_view("enabled_sticker"), true).Get() : nullptr;
    auto* w = dynamic_cast<mwk::gui::CWidget*>(picture);
    return w && Player::IsShown(w) ? w->GetColor().a : -1;
}

}  // namespace

TEST(PlayerAlbum, NewStickersAreRevealedOnTheirPageAndTheButtonsNewStaysWhileOneIsUnseen) {
    if (!Requested()) GTEST_SKIP() << "played by make player";
    PlayerWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    const int userId = player_test::SignInWithMissionsWon(world, 10);
    ASSERT_GE(userId, 0);
    game_server::Accounts* accounts = world.Server().AccountStore();
    accounts->ApplyEvents(userId, player_test::TutorialDone());
    // Sticker 1 (collection 1, common) and sticker 12 (collection 3, epic) came new.
    Json::Value stickers;
    for (int id : {1, 12}) {
        Json::Value s;
        s["sticker_id"] = id;
        s["count"] = 1;
        stickers["list"].append(s);
    }
    accounts->ApplyEvents(userId, player_test::GameEvent(136, stickers));

    Player player(world);
    player.Rests().SetMode("off");
    MapAnswers answers(player);
    game::CMapWindow* map = nullptr;
    ASSERT_TRUE(player.Step("the player comes to the idle map", [&] {
        return (map = player_test::ComeToTheIdleMap(player, answers)) != nullptr;
    }));
    EXPECT_TRUE(StickersNewShown(player)) << "the Stickers button shows no NEW for two new stickers";

    game::CCollectionsWindow* album = nullptr;
    int firstAlpha = -1, revealed = -1;
    ASSERT_TRUE(player.Step("the Stickers button opens its window, then the album", [&] {
        mwk::gui::CBaseWindow* first = nullptr;
        if (!player.PressWidgetFor(Player::Usable(map, "stickers_button"), "open the stickers' window",
                                   [&] { return (first = player.TopWindow()) != map; }))
            return false;
        player.Frames(30);
        if (!player.PressWidgetFor(Player::Usable(first, "close_button"), "close the stickers' window",
                                   [&] { return player.TopWindow() != first; }))
            return false;
        // The album comes once the friends' stickers are known (a wait dialog meanwhile).
        player.SetWhy("no album after the stickers' window");
        if (!player.WaitFor([&] { return (album = player.Top<game::CCollectionsWindow>()) != nullptr; }, 30000))
            return false;
        firstAlpha = PictureAlpha(album, 12);
        return true;
    }));
    // The album opens at the epic's collection, its sticker revealed from nothing (read as the
    // album comes: the step's end waits out the server's answers meanwhile).
    EXPECT_EQ(album->GetCurrentPage(), 2);
    EXPECT_GE(firstAlpha, 0) << "sticker 12's picture is not shown on its page";
    EXPECT_LT(firstAlpha, 128) << "sticker 12 came new but shows at once, unrevealed";
    int most = firstAlpha;
    player.WaitFor([&] { return (most = std::max(most, PictureAlpha(album, 12))) == 255 && !album->IsAppearing(); }, 5000);
    EXPECT_EQ(most, 255) << "sticker 12's reveal did not end in its full picture";
    player.Frames(60);
    // Sticker 1, in another collection, is still unseen: the button keeps its NEW.
    EXPECT_TRUE(game::CStickersAlbum::GetExisting()->HasNewStickers());
    EXPECT_TRUE(StickersNewShown(player)) << "the Stickers button's NEW went while sticker 1 is still unseen";

    ASSERT_TRUE(player.Step("the album turned to the first collection", [&] {
        for (int turn = 0; turn < 4 && album->GetCurrentPage() != 0; ++turn) {
            const int page = album->GetCurrentPage();
            if (!player.PressWidgetFor(Player::Usable(album, "slide_left"), "turn a page back",
                                       [&] { return album->GetCurrentPage() != page; }))
                return false;
        }
        revealed = PictureAlpha(album, 1);
        return album->GetCurrentPage() == 0;
    }));
    EXPECT_LT(revealed, 128) << "sticker 1 came new but shows at once, unrevealed";
    int peak = revealed;
    player.WaitFor([&] { return (peak = std::max(peak, PictureAlpha(album, 1))) == 255 && !album->IsAppearing(); }, 5000);
    EXPECT_EQ(peak, 255);
    ASSERT_TRUE(player.Step("the album closed", [&] {
        return player.WaitFor([&] { return player.TopWindow() == map; }, 20000, [&] { answers.Act(); });
    }));
    player.Frames(10);
    EXPECT_FALSE(game::CStickersAlbum::GetExisting()->HasNewStickers());
    EXPECT_FALSE(StickersNewShown(player)) << "the Stickers button keeps its NEW with every new sticker seen";
}
