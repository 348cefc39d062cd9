// The sticker windows over the running application: the shipped layouts, pictures and
// configuration, the album loaded from the shipped catalogue with the player's stickers as
// the game server hands them over, the events the album sends to the local game server,
// and the map window with its read-back on the CPU device.
#include "src/game/live/stickerwindows.h"

#include "engine/core/keycodes.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/imagewidget.h"
#include "idle_map.h"
#include "map_world.h"
#include "src/game/app/screens.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/map/mapwindow.h"
#include "src/game/ui/tweenpulse.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using game::CStickersAlbum;

class StickersWorld : public map_world::MapWorld {
protected:
    // The sticker windows open over the map, whose packs hold their pictures.
    void SetUp() override {
        MapWorld::SetUp();
        map = map_world::OpenIdleMap(world);
        ASSERT_NE(map, nullptr);
    }
    // The GUI as the application draws it, read back from the CPU device.
    compat::d3d9::testing::Image draw() {
        auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
        if (!app) return {};
        mwk::graphics::CRenderer& renderer = app->GetRenderer();
        if (!renderer.BeginFrame()) return {};
        renderer.Clear(mwk::misc::CColor(0, 0, 0, 255));
        gui().RenderOn(renderer);
        renderer.Flush();
        renderer.GetBackend()->Present();
        return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
    }
    game::CMapWindow* map = nullptr;
    CStickersAlbum& album() { return *CStickersAlbum::GetInstance(); }
    // The player's stickers as the user state lists them: (id, count, changed).
    void giveStickers(const std::vector<std::tuple<int, int, int>>& stickers) {
        Json::Value state;
        state["stickers"] = Json::Value(Json::arrayValue);
        for (const auto& [id, count, changed] : stickers) {
            Json::Value s;
            s["sticker_id"] = id;
            s["count"] = count;
            s["changed"] = changed;
            state["stickers"].append(s);
        }
        state["stickers_groups"] = Json::Value(Json::arrayValue);
        album().LoadUserState(state);
    }
    static int alpha(const mwk::gui::CWidget* w) { return w ? w->GetColor().a : -1; }
    static mwk::gui::CWidget* cell(const mwk::gui::CBaseWidget* window, int sticker) {
        return game::GetChildWidget(window, "sticker_" + std::to_string(sticker));
    }
    static mwk::gui::CWidget* part(const mwk::gui::CBaseWidget* window, int sticker, const char* name) {
        return game::GetChildWidget(cell(window, sticker), name);
    }
    // Event 137's lists, in order.
    std::vector<std::vector<int>> seen() {
        std::vector<std::vector<int>> out;
        for (const Json::Value& e : events(137)) {
            out.emplace_back();
            for (const Json::Value& id : e["list"]) out.back().push_back(id.asInt());
        }
        return out;
    }
};

TEST_F(StickersWorld, APageRevealsItsNewStickersOnceAndTellsTheServerTheyWereSeen) {
    // Collection 1: none of sticker 1, one new 2, three of 3 (one of them new), one old 4.
    giveStickers({{2, 1, 1}, {3, 3, 1}, {4, 1, 0}});
    game::CCollectionsWindow* window = game::CCollectionsWindow::Show(map, 0);
    ASSERT_NE(window, nullptr);
    const game::CCollectionsWindow::Appearing a = window->GetAppearing();
    EXPECT_GT(a.time, 0.0f) << "the shipped configuration has sticker_appearing";
    EXPECT_GT(a.high, a.low);

    // As filled: the missing sticker's stand-in, the new one held back for its fade, the
    // badge counting the stickers seen before.
    EXPECT_FALSE(hidden(window, "disabled_sticker_1"));
    EXPECT_TRUE(hidden(cell(window, 1), "enabled_sticker"));
    EXPECT_TRUE(hidden(window, "disabled_sticker_2"));
    EXPECT_TRUE(hidden(cell(window, 4), "multiplier_back"));
    EXPECT_EQ(text(cell(window, 3), "multiplier_text"), L"x2");
    EXPECT_FALSE(hidden(cell(window, 3), "multiplier_back"));
    EXPECT_FALSE(hidden(cell(window, 4), "enabled_sticker"));
    EXPECT_FALSE(hidden(window, "disabled_stickers")) << "sticker 1 is missing";
    EXPECT_EQ(dynamic_cast<game::CStickerWidget*>(cell(window, 3))->GetStickerId(), 3);

    // The page came up: sticker 2 starts from the low alpha; 2 and 3 are reported seen, once.
    mwk::gui::CWidget* fading = part(window, 2, "enabled_sticker");
    ASSERT_NE(fading, nullptr);
    EXPECT_FALSE(hidden(cell(window, 2), "enabled_sticker"));
    EXPECT_EQ(alpha(fading), static_cast<int>(a.low * 255.0f * 0.001f));
    ASSERT_EQ(window->GetFadingImages().size(), 1u);
    EXPECT_EQ(window->GetFadingImages()[0].Get(), fading);
    ASSERT_EQ(window->GetBadges().size(), 1u);
    EXPECT_EQ(window->GetBadges()[0].Get(), part(window, 3, "multiplier_back"));
    EXPECT_FALSE(album().GetSticker(2)->changed);

    // Frame by frame the alpha follows the tween (low through the delay, up to high over the
    // time, held there) until delay + 2 x time.
    game::CTweenPulse expected(a.low, a.high, a.delay, a.time);
    int frames = 0;
    while (window->IsAppearing() && frames < 1000) {
        world.Frame(16);
        const float value = expected.Update(0.016f);
        if (window->IsAppearing()) {
            ASSERT_EQ(alpha(fading), static_cast<int>(value * 255.0f)) << "frame " << frames;
        }
        ++frames;
    }
    EXPECT_NEAR(frames * 0.016f, a.delay + 2 * a.time, 0.05f);

    // At the end the picture is replaced by a copy in the page; the copy and the badge pop
    // after 50 ms to 130 % about their centre and back.
    EXPECT_TRUE(fading->GetFlags() & mwk::gui::WF_REMOVE);
    ASSERT_EQ(window->GetPopped().size(), 2u);
    auto* copy = dynamic_cast<mwk::gui::CImageWidget*>(window->GetPopped()[0].Get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), cell(window, 2)->GetParent());
    EXPECT_EQ(window->GetPopped()[1].Get(), part(window, 3, "multiplier_back"));
    const mwk::misc::CPoint2f start = copy->GetPos();
    world.Frames(15);  // 240 ms: 190 ms into the growth
    EXPECT_LT(copy->GetPos().X, start.X) << "growing about its centre moves it up and left";
    EXPECT_LT(copy->GetPos().Y, start.Y);
    world.Frames(40);
    EXPECT_NEAR(copy->GetPos().X, start.X, 0.5f) << "and back";
    EXPECT_EQ(text(cell(window, 3), "multiplier_text"), L"x3") << "no longer new: the whole count";
    EXPECT_FALSE(hidden(window, "disabled_sticker_1"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(seen(), (std::vector<std::vector<int>>{{2, 3}}));

    // A page with nothing new: no report, and the widgets stay as they are.
    window->Close();
    world.Frames(2);
    game::CCollectionsWindow* again = game::CCollectionsWindow::Show(map, 0);
    world.Frames(2);
    EXPECT_TRUE(again->GetFadingImages().empty());
    EXPECT_TRUE(again->GetBadges().empty());
    EXPECT_EQ(alpha(part(again, 2, "enabled_sticker")), 255);
    EXPECT_FALSE(hidden(cell(again, 2), "enabled_sticker"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(StickersWorld, ACompleteCollectionsAwardIsTakenOnceAndTheWidgetsSwitchAtOnce) {
    // Collection 2 (stickers 6 to 9) complete, collection 1 not.
    giveStickers({{6, 1, 0}, {7, 2, 0}, {8, 1, 0}, {9, 1, 0}, {1, 1, 0}});
    game::CCollectionsWindow* window = game::CCollectionsWindow::Show(map, 1);
    ASSERT_NE(window, nullptr);
    world.Frame();
    EXPECT_EQ(window->GetCurrentPage(), 1);
    EXPECT_TRUE(hidden(window, "collect_and_get_award"));
    EXPECT_FALSE(hidden(window, "collection_complete"));
    EXPECT_FALSE(hidden(window, "get_award"));
    EXPECT_TRUE(hidden(window, "award_image"));
    EXPECT_TRUE(hidden(window, "award_back"));
    EXPECT_TRUE(hidden(game::GetChildWidget(window, "window_2"), "disabled_stickers")) << "every sticker shown";

    press(window, "get_award");
    EXPECT_TRUE(hidden(window, "get_award"));
    EXPECT_FALSE(hidden(window, "award_image"));
    EXPECT_FALSE(hidden(window, "award_back"));
    EXPECT_TRUE(album().GetGroup(2)->awardTaken);
    ASSERT_TRUE(settle());
    const std::vector<Json::Value> awards = events(138);
    ASSERT_EQ(awards.size(), 1u);
    EXPECT_EQ(awards[0]["group_id"].asInt(), 2);

    // Collection 1 is not complete: its award is still to be collected.
    press(window, "slide_left");
    world.Frames(2);
    EXPECT_EQ(window->GetCurrentPage(), 0);
    EXPECT_FALSE(hidden(window, "collect_and_get_award"));
    EXPECT_TRUE(hidden(window, "get_award"));
    EXPECT_FALSE(hidden(window, "award_image"));
}

TEST_F(StickersWorld, ThePopupAsksOrTellsByKindAndCountAndAnswersWithItsButton) {
    giveStickers({{5, 1, 0}, {6, 4, 0}});
    const struct {
        int sticker, kind;
        bool yes, ok;
        int note;  // string of "you_dont_have", 0: hidden
        const wchar_t* multiplier;
    } cases[] = {
        {5, game::CStickersPopup::kQuestion, true, false, 963, L"x1"},
        {6, game::CStickersPopup::kQuestion, true, false, 0, L"x4"},
        {7, game::CStickersPopup::kQuestion, false, true, 962, L"x0"},
        {7, game::CStickersPopup::kNotice, false, true, 0, nullptr},
    };
    for (const auto& c : cases) {
        game::CStickersPopup* popup = game::CStickersPopup::Show(map, c.sticker, c.kind, L"Title", L"Second");
        ASSERT_NE(popup, nullptr);
        world.Frame();
        const std::string what = std::to_string(c.sticker) + "/" + std::to_string(c.kind);
        EXPECT_EQ(hidden(popup, "yes_button"), !c.yes) << what;
        EXPECT_EQ(hidden(popup, "no_button"), !c.yes) << what;
        EXPECT_EQ(hidden(popup, "ok_button"), !c.ok) << what;
        EXPECT_EQ(hidden(popup, "you_dont_have"), c.note == 0) << what;
        if (c.note) {
            EXPECT_EQ(text(popup, "you_dont_have"), str(c.note)) << what;
        }
        EXPECT_EQ(hidden(popup, "multiplier_text"), c.multiplier == nullptr) << what;
        if (c.multiplier) {
            EXPECT_EQ(text(popup, "multiplier_text"), c.multiplier) << what;
        }
        EXPECT_EQ(image(popup, "enabled_sticker"), album().GetSticker(c.sticker)->image.c_str()) << what;
        EXPECT_EQ(text(popup, "title2"), L"Second");
        int result = -1;
        popup->AddCloseHandler([&result](int r) { result = r; });
        press(popup, c.yes ? "no_button" : "ok_button");
        world.Frames(2);
        EXPECT_EQ(result, c.yes ? game::CStickersPopup::kNo : game::CStickersPopup::kOk) << what;
        EXPECT_EQ(map->GetChild(), nullptr) << what;
    }
}

TEST_F(StickersWorld, CellsTakeTheirIdFromTheirNameAndDropTheFriendsButton) {
    for (const auto& [name, id] : {std::pair{"sticker_12", 12}, {"sticker_7x", 7}, {"sticker", 0}, {"s_", 0}})
        EXPECT_EQ(game::CStickerWidget::IdFromName(name), id) << name;
    game::CCollectionsWindow* window = game::CCollectionsWindow::Show(map, 2);
    world.Frame();
    auto* twelve = dynamic_cast<game::CStickerWidget*>(cell(window, 12));
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->GetStickerId(), 12);
    EXPECT_EQ(game::GetChildWidget(twelve, "facebook_btn"), nullptr) << "no friends' network on this platform";
    twelve->SetFriend("friend_1", true);
    EXPECT_FALSE(hidden(twelve, "frame_multiple"));
    twelve->SetFriend("friend_2", false);
    EXPECT_TRUE(hidden(twelve, "frame_multiple"));
    EXPECT_EQ(twelve->GetFriendId(), "friend_2");
}

TEST_F(StickersWorld, ACollectionMissingFromTheNumberingLeavesItsPageEmpty) {
    // Collections 1 and 3: the second page has no collection of its own.
    const std::filesystem::path file = world.RunDir() / "gap_stickers.xml";
    std::ofstream(file) << R"(<?xml version="1.0"?>
<stickers>
  <group id="1" title="a"><sticker id="1" image="sticker_chicken" rarity="common"/></group>
  <group id="3" title="c"><sticker id="10" image="sticker_fox" rarity="common"/></group>
</stickers>
)";
    ASSERT_TRUE(album().Load(L"gap_stickers.xml"));
    ASSERT_EQ(album().GetGroups().size(), 2u);
    giveStickers({{1, 1, 1}, {10, 1, 1}});
    game::CCollectionsWindow* window = game::CCollectionsWindow::Show(map, 1);
    ASSERT_NE(window, nullptr);
    world.Frames(2);
    EXPECT_EQ(window->GetPageCount(), 2);
    EXPECT_EQ(window->GetCurrentPage(), 1);
    EXPECT_TRUE(window->GetFadingImages().empty()) << "nothing to reveal on a page without a collection";
    ASSERT_TRUE(settle());
    EXPECT_TRUE(seen().empty());
    press(window, "slide_left");
    world.Frames(2);
    EXPECT_EQ(window->GetCurrentPage(), 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(seen(), (std::vector<std::vector<int>>{{1}}));
    window->Close();
    world.Frames(2);
    EXPECT_TRUE(album().Load(L"project/stickers.xml")) << "the shipped catalogue back";
}

// The map's stickers button: the stickers window (asking for the friends' stickers), then
// on its close the collections, with the map drawn through "screenshot" while they are
// open; the read-back shows the collections over the map.
TEST_F(StickersWorld, FromTheMapsButtonTheCollectionsOpenOverTheMapAndItsScreenshotEffect) {
    ASSERT_EQ(map->GetName().Str(), "bigmap_window");
    giveStickers({{1, 1, 0}, {2, 2, 0}, {3, 1, 0}});
    world.Frames(2);
    const compat::d3d9::testing::Image alone = draw();
    ASSERT_FALSE(alone.pixels.empty());

    const std::size_t asked = world.Server().Commands().size();
    ASSERT_EQ(map->OnEvent("pressed", map->GetChildWidget("stickers_button")), 1);
    auto* stickers = dynamic_cast<game::CStickersWindow*>(map->GetChildWindow().Get());
    ASSERT_NE(stickers, nullptr);
    EXPECT_EQ(map->GetRenderEffect(), nullptr) << "only the collections take the screenshot";
    ASSERT_TRUE(world.PumpUntil([&] { return !album().IsFriendsRequestPending(); }));
    bool command10 = false;
    const std::vector<Json::Value> commands = world.Server().Commands();
    for (std::size_t i = asked; i < commands.size(); ++i) command10 = command10 || commands[i]["cmd"].asInt() == 10;
    EXPECT_TRUE(command10) << "the stickers window asks for the friends' stickers";
    press(stickers, "close_button");
    ASSERT_TRUE(world.PumpUntil([&] { return dynamic_cast<game::CCollectionsWindow*>(map->GetChildWindow().Get()); }));
    auto* collections = dynamic_cast<game::CCollectionsWindow*>(map->GetChildWindow().Get());
    EXPECT_EQ(collections->GetCurrentPage(), 0);
    EXPECT_NE(map->GetRenderEffect(), nullptr) << "the map is drawn through the screenshot effect";
    EXPECT_EQ(collections->GetEffectOwner(), map);
    world.Frames(3);
    const compat::d3d9::testing::Image over = draw();
    ASSERT_EQ(over.pixels.size(), alone.pixels.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < over.pixels.size(); ++i) changed += over.pixels[i] != alone.pixels[i];
    EXPECT_GT(changed, over.pixels.size() / 10) << "the page of collection 1 lies over the map";

    press(collections, "button_close");
    world.Frames(2);
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr);
    EXPECT_EQ(map->GetRenderEffect(), nullptr) << "the effect went with the collections";

    // Over another window: no effect for it.
    game::CCollectionsWindow* plain = game::CCollectionsWindow::Show(map, 0);
    world.Frame();
    EXPECT_NE(map->GetRenderEffect(), nullptr);
    game::CCollectionsWindow* nested = game::CCollectionsWindow::Show(plain, 1);
    world.Frame();
    EXPECT_EQ(nested->GetEffectOwner(), nullptr);
    EXPECT_EQ(plain->GetRenderEffect(), nullptr);
}

}  // namespace
