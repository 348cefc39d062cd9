// The map's mailbox and awards window over the running application: the shipped layouts
// and strings, the local game server's per-account mailbox and the player's awards from
// the shipped dictionaries.
#include "src/game/map/mapawardwindow.h"
#include "src/game/map/mapmailbox.h"

#include "engine/core/gamedescription.h"
#include "engine/core/keycodes.h"
#include "engine/core/textconv.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/graphics/services.h"
#include "engine/graphics/texture.h"
#include "engine/gui/progressbarwidget.h"
#include "idle_map.h"
#include "map_world.h"
#include "person_press.h"
#include "src/game/app/screens.h"
#include "src/game/base/gameconstants.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/stickerwindows.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapwindow.h"
#include "src/game/store/platformservices.h"
#include "src/game/ui/tableextwidget.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <set>
#include <string>
#include <vector>

namespace {

using game::CMapMessage;
using game::MessageInfo;

class MailboxWorld : public map_world::MapWorld {
protected:
    void TearDown() override {
        game::SetUrlOpenerForTests(nullptr);
        MapWorld::TearDown();
    }
    // The profile's list as the next news reply would leave it.
    void setMessages(const std::vector<MessageInfo>& messages) {
        const_cast<std::vector<MessageInfo>&>(profile().GetMessages()) = messages;
    }
    static MessageInfo message(int id, int type, int contentType = 3, int data = 0, const std::string& text = {}) {
        MessageInfo m;
        m.id = id;
        m.type = type;
        m.contentType = contentType;
        m.data = data;
        m.text = text;
        m.senderId = "fake_3";
        m.fake = true;
        return m;
    }
    static std::vector<int> ids(const game::CMapMessagesManagerWindow* mailbox) {
        std::vector<int> out;
        for (const CMapMessage* cell : mailbox->GetCells()) out.push_back(cell->GetId());
        return out;
    }
    // The message cells the frame draws, in drawing order: the tree from the map down as
    // Render walks it (a hidden widget hides its subtree; a window's child window after it).
    static void drawnCells(const mwk::gui::CBaseWidget* w, std::vector<const CMapMessage*>& out) {
        if (!w || (w->GetFlags() & mwk::gui::WF_HIDDEN)) return;
        if (const auto* cell = dynamic_cast<const CMapMessage*>(w)) out.push_back(cell);
        const auto& children = w->GetChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) drawnCells(it->Get(), out);
        if (const auto* window = dynamic_cast<const mwk::gui::CBaseWindow*>(w)) drawnCells(window->GetChild(), out);
    }
    // After the frames that apply a reply: every listed message's cell is drawn, once, as a
    // child of the table and not on its way out, and no other cell is; ticked as given.
    void expectDrawn(const game::CMapMessagesManagerWindow* mailbox, const std::set<int>& ticked) {
        std::vector<const CMapMessage*> drawn;
        drawnCells(root(), drawn);
        std::multiset<int> drawnIds;
        for (const CMapMessage* cell : drawn) drawnIds.insert(cell->GetId());
        const std::vector<int> listed = ids(mailbox);
        EXPECT_EQ(drawnIds, std::multiset<int>(listed.begin(), listed.end()));
        const mwk::gui::CBaseWidget* table = mailbox->FindChild(std::string_view("messages"), true).Get();
        ASSERT_NE(table, nullptr);
        for (const CMapMessage* cell : drawn) {
            SCOPED_TRACE(cell->GetId());
            EXPECT_EQ(cell->GetParent(), table);
            EXPECT_EQ(cell->GetFlags() & mwk::gui::WF_REMOVE, 0u);
            EXPECT_GT(cell->GetActualSize().height, 0.0f);
            EXPECT_EQ(cell->IsSelected(), ticked.count(cell->GetId()) == 1);
        }
    }
    static mwk::gui::CCheckboxWidget* all(game::CMapMessagesManagerWindow* mailbox) {
        return dynamic_cast<mwk::gui::CCheckboxWidget*>(mailbox->GetChildWidget("checkbox_all"));
    }
    std::vector<std::vector<int>> accepted() {
        std::vector<std::vector<int>> out;
        for (const Json::Value& e : events(117)) {
            out.emplace_back();
            for (const Json::Value& id : e["ids"]) out.back().push_back(id.asInt());
        }
        return out;
    }
};

TEST_F(MailboxWorld, CellsShowTheirKindAndLongNewsAreCut) {
    const std::string news81(81, 'n');
    setMessages({message(1, CMapMessage::kNews, 3, 0, news81),
                 message(2, CMapMessage::kNews, 3, 0, std::string(80, 'm')),
                 message(3, CMapMessage::kGift, 2, 5), message(4, CMapMessage::kRequest, 0, 1),
                 message(5, CMapMessage::kStickerRequest, 3, 4), message(6, CMapMessage::kStickerGift, 3, 9)});
    game::CMapMessagesManagerWindow* mailbox = game::CMapMessagesManagerWindow::Show(root());
    ASSERT_NE(mailbox, nullptr);
    world.Frame();
    EXPECT_EQ(ids(mailbox), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(hidden(mailbox, "invite"));
    const std::vector<CMapMessage*> cells = mailbox->GetCells();
    EXPECT_EQ(text(cells[0], "text"), std::wstring(80, L'n') + L"...");
    EXPECT_EQ(text(cells[1], "text"), std::wstring(80, L'm')) << "80 characters stay whole";
    EXPECT_EQ(text(cells[0], "title"), str(179));
    EXPECT_TRUE(hidden(cells[0], "checkbox_select"));
    EXPECT_FALSE(hidden(cells[0], "message_news_back"));
    // A gift of crystals: its picture and count; a request of lives.
    EXPECT_EQ(image(cells[2], "gift"), "billing_cristals_2");
    EXPECT_EQ(text(cells[2], "count_gift"), L"+5");
    EXPECT_EQ(text(cells[2], "title"), str(401));
    EXPECT_FALSE(hidden(cells[2], "message_gift_recieve_back"));
    EXPECT_TRUE(hidden(cells[3], "count_gift"));
    EXPECT_FALSE(hidden(cells[3], "checkbox_braun_back"));
    // A request's row says so in its title as in its text, a gift's row neither.
    EXPECT_NE(text(cells[3], "title").find(L"request"), std::wstring::npos);
    EXPECT_NE(text(cells[3], "text").find(L"asks you for a gift"), std::wstring::npos);
    EXPECT_EQ(text(cells[2], "title").find(L"request"), std::wstring::npos);
    EXPECT_TRUE(cells[2]->IsSelectable());
    EXPECT_TRUE(cells[3]->IsSelectable());
    // Sticker messages: the sticker button, no tick, no count.
    for (CMapMessage* sticker : {cells[4], cells[5]}) {
        EXPECT_FALSE(sticker->IsSelectable());
        EXPECT_FALSE(hidden(sticker, "button_sticker"));
        EXPECT_TRUE(hidden(sticker, "checkbox_select"));
        EXPECT_TRUE(hidden(sticker, "count_gift"));
    }
    EXPECT_EQ(text(cells[4], "title"), str(951));
}

TEST_F(MailboxWorld, EachFriendShowsTheirOwnPictureOrANeutralOneNeverThePlayers) {
    const struct Case {
        const char* sender;
        bool builtIn;
        const char* picture;
    } cases[] = {
            {"fake_1", true, "avatar_cat"},        {"fake_2", true, "avatar_dog"},
            {"fake_3", true, "avatar_squir"},      {"fake_4", true, "avatar_bear"},
            {"fake_5", true, "avatar_beaver"},     {"fake_6", true, "avatar_woodpecker"},
            {"fake_7", true, "avatar_professor"},
            {"fake_9", true, "avatar_friend"},     // a built-in sender without a picture
            {"100234", false, "avatar_friend"},    // a network friend: no pictures on this platform
    };
    std::vector<MessageInfo> messages;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        MessageInfo m = message(static_cast<int>(i) + 1, i % 2 ? CMapMessage::kGift : CMapMessage::kRequest, 0, 1);
        m.senderId = cases[i].sender;
        m.fake = cases[i].builtIn;
        messages.push_back(m);
    }
    setMessages(messages);
    game::CMapMessagesManagerWindow* mailbox = game::CMapMessagesManagerWindow::Show(root());
    ASSERT_NE(mailbox, nullptr);
    world.Frames(2);
    ASSERT_EQ(mailbox->GetCells().size(), std::size(cases));
    std::set<std::string> seen;
    for (const CMapMessage* cell : mailbox->GetCells()) {
        const Case& c = cases[cell->GetId() - 1];
        SCOPED_TRACE(c.sender);
        EXPECT_FALSE(hidden(cell, "image"));
        const std::string picture = image(cell, "image");
        EXPECT_EQ(picture, c.picture);
        EXPECT_NE(picture, "avatar_null") << "the player's own picture";
        // A shipped picture, drawn at a size.
        mwk::graphics::CTexture* texture =
                mwk::graphics::GraphicsFactoryServices()->GetImage(mwk::gui::CFixedString88(picture.c_str()));
        ASSERT_NE(texture, nullptr);
        EXPECT_GT(texture->GetWidth(), 0u);
        seen.insert(picture);
    }
    EXPECT_EQ(seen.size(), 8u) << "seven friends of their own and the neutral one";
}

TEST_F(MailboxWorld, TheSelectAllTickFollowsTheGiftsAndAcceptSendsTheTickedInTableOrder) {
    // Only news: nothing to tick, so everything is, and "Select all" is not offered.
    setMessages({message(1, CMapMessage::kNews, 3, 0, "NEWS")});
    game::CMapMessagesManagerWindow* mailbox = game::CMapMessagesManagerWindow::Show(root());
    world.Frame();
    ASSERT_NE(all(mailbox), nullptr);
    EXPECT_TRUE(all(mailbox)->IsChecked());
    EXPECT_TRUE(all(mailbox)->GetFlags() & mwk::gui::WF_HIDDEN);
    mailbox->Close();
    world.Frames(2);

    setMessages({message(7, CMapMessage::kGift, 1, 2), message(3, CMapMessage::kNews, 3, 0, "NEWS"),
                 message(5, CMapMessage::kRequest, 0, 1), message(9, CMapMessage::kGift, 2, 4)});
    mailbox = game::CMapMessagesManagerWindow::Show(root());
    world.Frame();
    EXPECT_FALSE(all(mailbox)->IsChecked());
    EXPECT_FALSE(all(mailbox)->GetFlags() & mwk::gui::WF_HIDDEN);
    press(mailbox, "checkbox_all");
    for (const CMapMessage* cell : mailbox->GetCells())
        EXPECT_EQ(cell->IsSelected(), cell->IsSelectable()) << cell->GetId();
    world.Frame();
    EXPECT_TRUE(all(mailbox)->IsChecked());

    // Clearing one gift's tick clears the select-all tick on the next frame.
    CMapMessage* first = mailbox->FindCell(7);
    press(first->GetSelectBox());
    EXPECT_FALSE(first->IsSelected());
    world.Frame();
    EXPECT_FALSE(all(mailbox)->IsChecked());
    // A tap on the cell turns its tick again.
    first->Activate();
    EXPECT_TRUE(first->IsSelected());
    mailbox->FindCell(5)->SetSelected(false);

    const int lives = profile().GetCounters().lives;
    const int crystals = profile().GetCounters().real;
    int closed = 0;
    mailbox->AddCloseHandler([&closed](int) { ++closed; });
    press(mailbox, "accept_button");
    world.Frames(2);
    EXPECT_EQ(closed, 1) << "accepting closes the mailbox";
    ASSERT_TRUE(settle());
    EXPECT_EQ(accepted(), (std::vector<std::vector<int>>{{7, 9}}));
    EXPECT_EQ(profile().GetCounters().real, crystals + 4) << "the crystals of gift 9";
    EXPECT_EQ(profile().GetCounters().lives, lives) << "the keys of gift 7 are not lives";
    ASSERT_EQ(profile().GetMessages().size(), 2u);

    // Nothing ticked: the accept button only closes.
    mailbox = game::CMapMessagesManagerWindow::Show(root());
    world.Frame();
    EXPECT_EQ(ids(mailbox), (std::vector<int>{3, 5}));
    press(mailbox, "accept_button");
    world.Frames(2);
    EXPECT_EQ(root()->GetChild(), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(accepted().size(), 1u);
}

// The news reply comes every two minutes, the mailbox open or not: one that changes the list
// while the player ticks gifts keeps the cells of messages still listed, so the ticks stay (the
// one given by a press held across the reply included) and what was ticked is accepted.
TEST_F(MailboxWorld, ANewsReplyWhileThePlayerTicksGiftsKeepsTheTicks) {
    const MessageInfo gift41 = message(41, CMapMessage::kGift, 1, 2), gift42 = message(42, CMapMessage::kGift, 2, 3);
    const MessageInfo gift44 = message(44, CMapMessage::kGift, 1, 5), gift45 = message(45, CMapMessage::kGift, 2, 1);
    setMessages({gift41, gift42, message(43, CMapMessage::kRequest, 0, 1)});
    game::CMapMessagesManagerWindow* mailbox = game::CMapMessagesManagerWindow::Show(root());
    ASSERT_NE(mailbox, nullptr);
    world.Frame();
    // Held, so that a cell made anew leaves this one to look at.
    const mwk::misc::CRefHandle<CMapMessage> first(mailbox->FindCell(41));
    ASSERT_NE(first.Get(), nullptr);
    ASSERT_NE(mailbox->FindCell(42), nullptr);
    mailbox->FindCell(42)->SetSelected(true);
    ASSERT_TRUE(level_test::HoldPress(world, first->GetSelectBox(), 200, [&] {
        // The request was answered elsewhere; two gifts came.
        setMessages({gift41, gift42, gift44, gift45});
    }));
    EXPECT_EQ(ids(mailbox), (std::vector<int>{41, 42, 44, 45}));
    EXPECT_EQ(mailbox->FindCell(41), first.Get()) << "the cell under the press was made anew";
    EXPECT_TRUE(first->IsSelected());
    ASSERT_NE(mailbox->FindCell(42), nullptr);
    EXPECT_TRUE(mailbox->FindCell(42)->IsSelected());
    ASSERT_NE(mailbox->FindCell(44), nullptr);
    EXPECT_FALSE(mailbox->FindCell(44)->IsSelected());

    world.Frames(2);
    expectDrawn(mailbox, {41, 42});

    // A reply that puts a message before them lays the list out in its order; the ticks stay.
    // Its cells are marked for removal and taken back in one frame: the next frame's update
    // must leave them on the screen.
    setMessages({message(46, CMapMessage::kGift, 1, 1), gift41, gift42, gift44, gift45});
    world.Frames(2);
    EXPECT_EQ(ids(mailbox), (std::vector<int>{46, 41, 42, 44, 45}));
    expectDrawn(mailbox, {41, 42});
    // One that drops a message from the middle.
    setMessages({message(46, CMapMessage::kGift, 1, 1), gift41, gift44, gift45});
    world.Frames(2);
    EXPECT_EQ(ids(mailbox), (std::vector<int>{46, 41, 44, 45}));
    expectDrawn(mailbox, {41});
    mailbox->FindCell(44)->SetSelected(true);
    press(mailbox, "accept_button");
    world.Frames(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(accepted(), (std::vector<std::vector<int>>{{41, 44}}));
}

TEST_F(MailboxWorld, StickerMessagesAskThroughThePopupAndLeaveTheList) {
    game::CStickersAlbum* album = game::CStickersAlbum::GetInstance();
    const int before = album->GetSticker(4)->count;
    setMessages({message(21, CMapMessage::kStickerGift, 3, 4), message(22, CMapMessage::kStickerRequest, 3, 12),
                 message(23, CMapMessage::kGift, 1, 2)});
    game::CMapMessagesManagerWindow* mailbox = game::CMapMessagesManagerWindow::Show(root());
    world.Frame();

    // A gift of sticker 4: the notice; dismissed, the sticker is still added and accepted.
    mailbox->FindCell(21)->Activate();
    world.Frame();
    auto* popup = dynamic_cast<game::CStickersPopup*>(mailbox->GetChild());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetKind(), game::CStickersPopup::kNotice);
    EXPECT_EQ(popup->GetStickerId(), 4);
    EXPECT_EQ(text(popup, "title"), str(401));
    EXPECT_TRUE(popup->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1));
    world.Frames(2);
    EXPECT_EQ(album->GetSticker(4)->count, before + 1);
    EXPECT_EQ(ids(mailbox), (std::vector<int>{22, 23}));

    // A request for sticker 12, which the player lacks: the question ends with "ok" and
    // nothing is given or accepted.
    mailbox->FindCell(22)->Activate();
    world.Frame();
    popup = dynamic_cast<game::CStickersPopup*>(mailbox->GetChild());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetKind(), game::CStickersPopup::kQuestion);
    EXPECT_FALSE(hidden(popup, "ok_button"));
    press(popup, "ok_button");
    world.Frames(2);
    EXPECT_EQ(ids(mailbox), (std::vector<int>{22, 23}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(accepted(), (std::vector<std::vector<int>>{{21}}));
    ASSERT_EQ(events(136).size(), 1u);
    EXPECT_EQ(events(136)[0]["list"][0]["sticker_id"].asInt(), 4);
    EXPECT_TRUE(events(140).empty());
}

// A person's press on a sticker message's own button opens its popup, once: a still press,
// which is a tap on the cell as well, and one whose hand slid on the button (no tap).
TEST_F(MailboxWorld, APressOnAStickerMessagesButtonOpensItsPopupOnce) {
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    ASSERT_NE(gui, nullptr);
    int id = 60;
    for (const float slide : {0.0f, 40.0f}) {
        SCOPED_TRACE("a slide of " + std::to_string(static_cast<int>(slide)) + " units");
        setMessages({message(++id, CMapMessage::kStickerGift, 3, 4)});
        game::CMapMessagesManagerWindow* mailbox = game::CMapMessagesManagerWindow::Show(root());
        world.Frames(2);
        CMapMessage* cell = mailbox->FindCell(id);
        ASSERT_NE(cell, nullptr);
        const mwk::gui::CWidget* button = cell->GetChildWidget("button_sticker");
        ASSERT_NE(button, nullptr);
        mwk::misc::CPoint2f at;
        button->GetAbsolutePos(at, true);
        at.X += button->GetActualSize().width / 2 - slide / 2;
        at.Y += button->GetActualSize().height / 2;
        const auto send = [&](UINT message, WPARAM keys, mwk::misc::CPoint2f p) {
            gui->OnWindowMessage(nullptr, message, keys, level_test::WindowPoint(*gui, p));
        };
        send(WM_MOUSEMOVE, 0, at);
        world.Frame();
        level_test::WaitUntilStanding(world);
        send(WM_LBUTTONDOWN, MK_LBUTTON, at);
        for (int step = 1; step <= 10; ++step) {
            world.Frame();
            send(WM_MOUSEMOVE, MK_LBUTTON, {at.X + slide * static_cast<float>(step) / 10.0f, at.Y});
        }
        send(WM_LBUTTONUP, 0, {at.X + slide, at.Y});
        world.Frames(2);
        std::vector<game::CStickersPopup*> popups;
        for (mwk::gui::CBaseWindow* w = root(); w; w = w->GetChild())
            if (auto* popup = dynamic_cast<game::CStickersPopup*>(w)) popups.push_back(popup);
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0]->GetStickerId(), 4);
        EXPECT_TRUE(popups[0]->OnKeyDown(mwk::gui::kKeyEscape, 0, 0, 1));
        world.Frames(2);
        mailbox->Close();
        world.Frames(2);
    }
}

TEST_F(MailboxWorld, ANewsMessageOpensTheNewsWindowWhichTakesItOffTheList) {
    setMessages({message(31, CMapMessage::kNews, 3, 0, "$562"), message(32, CMapMessage::kGift, 1, 2)});
    game::CMapMessagesManagerWindow* mailbox = game::CMapMessagesManagerWindow::Show(root());
    world.Frame();
    mailbox->FindCell(31)->Activate();
    world.Frame();
    auto* news = dynamic_cast<game::CMapNewsWindow*>(mailbox->GetChild());
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->GetMessageId(), 31);
    EXPECT_EQ(text(news, "info"), str(562));
    news->Close();
    world.Frames(2);
    EXPECT_EQ(ids(mailbox), (std::vector<int>{32}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(accepted(), (std::vector<std::vector<int>>{{31}}));
}

TEST_F(MailboxWorld, TheGroupRewardOpensTheGroupPageTakesTheRewardAndLeavesForGood) {
    std::vector<std::string> opened;
    game::SetUrlOpenerForTests([&opened](const std::string& url) { opened.push_back(url); });
    mwk::core::CGameDescription::GetInstance()
            ->m_Root->FindChild(mwk::core::CSettingsGroup::Key("settings"))
            ->SetValue("social_group_url", "https://example.invalid/group");
    ASSERT_FALSE(profile().GetMessages().empty());
    ASSERT_EQ(profile().GetMessages().front().id, -2) << "the local group reward stands first";
    const int crystals = profile().GetCounters().real;
    game::CMapMessagesManagerWindow* mailbox = game::CMapMessagesManagerWindow::Show(root());
    world.Frame();
    CMapMessage* reward = mailbox->FindCell(-2);
    ASSERT_NE(reward, nullptr);
    EXPECT_FALSE(hidden(reward, "button_get_award"));
    EXPECT_EQ(text(reward, "count_award_cristalls"), L"+" + std::to_wstring(profile().GetSocialNetworkAward(1)));
    reward->Activate();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/group"}));
    EXPECT_EQ(profile().GetCounters().real, crystals + profile().GetSocialNetworkAward(1));
    EXPECT_EQ(mailbox->FindCell(-2), nullptr);
    world.Frames(3);
    EXPECT_EQ(mailbox->FindCell(-2), nullptr) << "the list does not bring it back";
    ASSERT_TRUE(settle());
    ASSERT_EQ(events(122).size(), 1u);
    EXPECT_EQ(events(122)[0]["type"].asInt(), 1);

    // A page address that is not a web page is not opened.
    game::OpenUrl("file:///etc/passwd");
    EXPECT_EQ(opened.size(), 1u);
}

// The map's mail button over the server's mailbox: a gift is accepted, and the server's next
// list no longer holds it.
TEST_F(MailboxWorld, AGiftTheServerListsIsAcceptedFromTheMapAndTheServerForgetsIt) {
    game::CMapWindow* map = map_world::OpenIdleMap(world);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(profile().RequestNews());
    ASSERT_TRUE(settle());
    auto has = [&](int id) {
        for (const MessageInfo& m : profile().GetMessages())
            if (m.id == id) return true;
        return false;
    };
    ASSERT_TRUE(has(101)) << "the server's sample mailbox";
    ASSERT_EQ(map->OnEvent("pressed", map->GetChildWidget("messages_manager_button")), 1);
    auto* mailbox = dynamic_cast<game::CMapMessagesManagerWindow*>(map->GetChildWindow().Get());
    ASSERT_NE(mailbox, nullptr);
    world.Frame();
    EXPECT_EQ(mailbox->GetCells().size(), profile().GetMessages().size());
    CMapMessage* gift = mailbox->FindCell(101);
    ASSERT_NE(gift, nullptr);
    // The sample senders are built-in ones the PC social profile cannot name: the texts read
    // whole all the same, with "a friend" where the name would stand.
    EXPECT_EQ(text(gift, "text"), L"A friend sent you a gift.");
    CMapMessage* request = mailbox->FindCell(102);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(text(request, "text"), L"A friend asks you for a gift.");
    gift->SetSelected(true);
    press(mailbox, "accept_button");
    world.Frames(2);
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr);
    EXPECT_FALSE(has(101));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(profile().RequestNews());
    ASSERT_TRUE(settle());
    EXPECT_FALSE(has(101)) << "the server's next list";
    EXPECT_TRUE(has(102)) << "the rest stays";
}

class AwardsWorld : public MailboxWorld {
protected:
    game::AwardState& state(int award) { return const_cast<game::AwardState&>(*profile().GetAwardState(award)); }
    std::vector<game::CMapAwardCell*> cellsOf(game::CMapAwardWindow* window, int page) {
        std::vector<game::CMapAwardCell*> out;
        mwk::gui::CWidget* p = game::GetChildWidget(window, "window_" + std::to_string(page));
        auto* table = p ? dynamic_cast<game::CTableExtWidget*>(game::GetChildWidget(p, "table")) : nullptr;
        if (table)
            for (const mwk::gui::CWidgetRef& c : table->GetCells())
                if (auto* cell = dynamic_cast<game::CMapAwardCell*>(c.Get())) out.push_back(cell);
        return out;
    }
    int cellCount(game::CMapAwardWindow* window, int page) {
        mwk::gui::CWidget* p = game::GetChildWidget(window, "window_" + std::to_string(page));
        auto* table = p ? dynamic_cast<game::CTableExtWidget*>(game::GetChildWidget(p, "table")) : nullptr;
        return table ? table->GetCellCount() : -1;
    }
};

TEST_F(AwardsWorld, NineteenAwardsLieOnSevenPagesAndTheFirstPageWithARewardOpens) {
    ASSERT_EQ(profile().GetDictionaries().disabled_awards, (std::set<int>{5, 8, 21})) << "the shipped dictionaries";
    game::CMapAwardWindow::SetRememberedPage(2);
    game::CMapAwardWindow* window = game::CMapAwardWindow::Show(root());
    ASSERT_NE(window, nullptr);
    world.Frame();
    EXPECT_EQ(window->GetAwards().size(), 19u);
    EXPECT_EQ(window->GetPageCount(), 7);
    EXPECT_EQ(window->GetCurrentPage(), 2) << "nothing to take: the page viewed last";
    EXPECT_EQ(game::GetChildWidget(window, "window_8"), nullptr) << "the spare page goes";
    EXPECT_EQ(cellCount(window, 7), 3);
    ASSERT_EQ(cellsOf(window, 7).size(), 1u) << "one award and two unknown places";
    EXPECT_EQ(cellsOf(window, 7)[0]->GetAward(), 20);
    // Every listed award has a name of its own and a description with its target, not a numbered
    // placeholder that shows the gaps the disabled awards leave.
    std::set<std::wstring> names;
    for (int page = 1; page <= 7; ++page)
        for (game::CMapAwardCell* cell : cellsOf(window, page)) {
            const std::wstring name = text(cell, "info_title"), desc = text(cell, "info_desc");
            SCOPED_TRACE(mwk::core::WideToUtf8(name + L" / " + desc));
            EXPECT_FALSE(name.empty());
            EXPECT_EQ(name.find_first_of(L"0123456789$"), std::wstring::npos);
            EXPECT_TRUE(names.insert(name).second) << "a name given twice";
            EXPECT_NE(desc.find_first_of(L"0123456789"), std::wstring::npos) << "the target in the description";
            EXPECT_EQ(desc.find_first_of(L"()$%"), std::wstring::npos);
        }
    EXPECT_EQ(names.size(), 19u);
    press(window, "slide_right");
    world.Frames(2);
    EXPECT_EQ(game::CMapAwardWindow::GetRememberedPage(), 3);
    window->Close();
    world.Frames(2);

    // Award 11 is the 10th listed (5 and 8 left out): page 4.
    const int target = profile().GetAward(11)->levels[0].target;
    state(11).count = target;
    window = game::CMapAwardWindow::Show(root());
    world.Frame();
    EXPECT_EQ(window->GetCurrentPage(), 3);
    const std::vector<game::CMapAwardCell*> page4 = cellsOf(window, 4);
    ASSERT_EQ(page4.size(), 3u);
    EXPECT_EQ(page4[0]->GetAward(), 11);
    EXPECT_FALSE(hidden(page4[0], "take_button"));
    EXPECT_TRUE(hidden(page4[0], "award_progress_back"));
    EXPECT_TRUE(hidden(page4[1], "take_button"));
    EXPECT_FALSE(hidden(page4[1], "count_process"));
}

TEST_F(AwardsWorld, TheMapsAwardsButtonOpensTheAwardsOverTheMap) {
    game::CMapWindow* map = map_world::OpenIdleMap(world);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->OnEvent("pressed", map->GetChildWidget("awards_button")), 1);
    auto* awards = dynamic_cast<game::CMapAwardWindow*>(map->GetChildWindow().Get());
    ASSERT_NE(awards, nullptr);
    world.Frames(2);
    EXPECT_EQ(text(awards, "count_awards"), L"0/57");
    const int page = awards->GetCurrentPage();
    const std::vector<game::CMapAwardCell*> cells = cellsOf(awards, page + 1);
    ASSERT_FALSE(cells.empty());
    const std::string picture = game::CGameConstants::GetInstance().GetAward(cells[0]->GetAward()).image.c_str();
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(image(cells[0], "image"), picture) << "the award's picture, in the map's packs";
    press(awards, "button_close");
    world.Frames(2);
    EXPECT_EQ(map->GetChildWindow().Get(), nullptr);
}

TEST_F(AwardsWorld, TakingARewardCountsAtOnceAndAllLevelsTakenShowTheCompletedMark) {
    for (bool& taken : state(0).taken) taken = true;
    state(1).count = profile().GetAward(1)->levels[0].target;
    state(2).count = 0;
    game::CMapAwardWindow* window = game::CMapAwardWindow::Show(root());
    world.Frame();
    EXPECT_EQ(window->GetCurrentPage(), 0);
    const std::vector<game::CMapAwardCell*> cells = cellsOf(window, 1);
    ASSERT_EQ(cells.size(), 3u);

    // Award 0 complete: the mark, no prize, no button.
    EXPECT_FALSE(hidden(cells[0], "award_complete"));
    for (const char* gone : {"prize", "take_button", "diamond", "award_progress_back", "info_desc"})
        EXPECT_TRUE(hidden(cells[0], gone)) << gone;
    for (int k = 1; k <= 3; ++k) EXPECT_FALSE(hidden(cells[0], ("state_ready_" + std::to_string(k)).c_str()));
    // Its bar full with its count, not an empty bar that reads as not begun.
    const int top = profile().GetAward(0)->levels[2].target;
    EXPECT_FALSE(hidden(cells[0], "count_process"));
    EXPECT_EQ(text(cells[0], "count_process"), std::to_wstring(top) + L"/" + std::to_wstring(top));
    auto* full = dynamic_cast<mwk::gui::CProgressBarWidget*>(game::GetChildWidget(cells[0], "progress"));
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(full->GetFlags() & mwk::gui::WF_HIDDEN);
    EXPECT_EQ(full->GetProgress(), 1.0f);
    EXPECT_TRUE(hidden(cells[0], "award_progress_back_overlay"));

    // Award 2 under way: "count / target" and its prize.
    const game::AwardRecord& two = *profile().GetAward(2);
    EXPECT_EQ(text(cells[2], "count_process"), L"0/" + std::to_wstring(two.levels[0].target));
    EXPECT_EQ(text(cells[2], "prize"), L"+" + std::to_wstring(two.levels[0].real));

    const auto counters = [&] {
        return std::pair{text(window, "count_awards"), text(window, "count_cristals")};
    };
    const std::wstring levels = L"/" + std::to_wstring(3 * 19);
    EXPECT_EQ(counters().first, L"3" + levels);
    const int crystals = profile().GetCounters().real;
    const game::AwardRecord& one = *profile().GetAward(1);
    ASSERT_FALSE(hidden(cells[1], "take_button"));
    press(cells[1], "take_button");
    EXPECT_EQ(counters().first, L"4" + levels) << "at once";
    EXPECT_EQ(counters().second, std::to_wstring(profile().GetTakenAwardRewards()) + L"/" +
                                         std::to_wstring(profile().GetAllAwardRewards()));
    EXPECT_EQ(profile().GetCounters().real, crystals + one.levels[0].real);
    EXPECT_EQ(cells[1]->GetCurrentLevel(), 1) << "the next level";
    EXPECT_FALSE(hidden(cells[1], "state_ready_1"));
    EXPECT_FALSE(hidden(cells[1], "state_current_2"));
    EXPECT_EQ(text(cells[1], "prize"), L"+" + std::to_wstring(one.levels[1].real));
    ASSERT_TRUE(settle());
    ASSERT_EQ(events(126).size(), 1u);
    EXPECT_EQ(events(126)[0]["award_id"].asInt(), one.id);

    // A level without a target shows no progress rather than dividing by 0.
    game::AwardRecord& zero = const_cast<game::AwardRecord&>(two);
    zero.levels[0].target = 0;
    state(2).count = -1;
    cells[2]->SetAward(2);
    auto* bar = dynamic_cast<mwk::gui::CProgressBarWidget*>(game::GetChildWidget(cells[2], "progress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetProgress(), 0.0f);
}

}  // namespace
