// The options, the mailbox, the sticker album, the level's start dialog and "Level failed" as a
// player meets them at 4:3, 16:9 and 21:9, each judged on the drawn frame by the overlap check and
// by what it leaves out: a text that crosses the edge of a picture or a button of its window (it
// lies wholly on it or wholly off it), a text on a picture's words, a picture with words partly
// under a button (a badge half hidden), a text or a button on the bands that frame a dialog, a
// button's caption that fills its button edge to edge, a level marker's pin on the title, and a
// question whose buttons do not answer it.
#include "drawn_frame.h"
#include "overlap_eyes.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/level/endleveldialog.h"
#include "src/game/level/optionsdialog.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/stickerwindows.h"
#include "src/game/map/mapmailbox.h"
#include "src/game/map/mapwindow.h"
#include "src/game/ui/tableextwidget.h"

#include "engine/core/textconv.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/dragboxwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using text_boxes::Rect;

// The dialogs' background picture is framed by a band along its top and its bottom, 6 of its 200
// rows each; a text or a button keeps this much further from a band, in design units.
constexpr float kBandRows = 6.0f / 200.0f;
constexpr float kClearOfBand = 8.0f;

class DialogLayoutsTest : public level_test::ScreenWorldTest {
protected:
    // The widgets of `dialog` a player sees: shown, and not scrolled out of a table or a page
    // box (those are clipped to their box; a row of pages wider than the box is looked into).
    static void Seen(mwk::gui::CBaseWidget* w, std::vector<mwk::gui::CBaseWidget*>& out) {
        if (!w || !text_boxes::Shown(w)) return;
        bool inView = true;
        for (const mwk::gui::CBaseWidget* up = w->GetParent(); up; up = up->GetParent())
            if ((dynamic_cast<const game::CTableExtWidget*>(up) || dynamic_cast<const mwk::gui::CDragBoxWidget*>(up)) &&
                !text_boxes::BoxOf(w).Within(text_boxes::BoxOf(up)))
                inView = false;
        if (inView) out.push_back(w);
        for (const mwk::gui::CWidgetRef& c : w->GetChildren()) Seen(c.Get(), out);
    }
    static bool IsAncestor(const mwk::gui::CBaseWidget* up, const mwk::gui::CBaseWidget* w) {
        for (; w; w = w->GetParent())
            if (w == up) return true;
        return false;
    }
    static std::string Path(const mwk::gui::CBaseWidget* w) { return screen_test::PathOf(w); }
    static const mwk::gui::CLabelWidget* TextOf(const mwk::gui::CBaseWidget* w) {
        const auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(w);
        return label && !label->GetText().empty() ? label : nullptr;
    }
    static bool Drawn(const mwk::gui::CBaseWidget* w) {
        return dynamic_cast<const mwk::gui::CImageWidget*>(w) || dynamic_cast<const mwk::gui::CButtonWidget*>(w) ||
               dynamic_cast<const mwk::gui::CCheckboxWidget*>(w);
    }

    // What the player sees of `dialog`, the window on top, judged; `what` names it.
    void Judge(mwk::gui::CBaseWindow* dialog, const std::string& what) {
        ASSERT_NE(dialog, nullptr) << what;
        const std::string where = Size() + " " + what;
        auto* root = dynamic_cast<mwk::gui::CBaseWindow*>(world.App().GetRootWindow().Get());
        const overlap_check::Eyes eyes = map_test::EyesOn(world);
        const overlap_check::Result result = overlap_check::Check(root, eyes, Size());
        std::string found;
        for (const overlap_check::Finding& f : result.findings) found += "  " + overlap_check::Describe(f) + "\n";
        EXPECT_EQ(found, "") << where << ": what stands over what:\n" << found;
        if (const char* folder = std::getenv("MWK_SCREENFIT_FRAMES"); folder && *folder)
            overlap_check::SaveMarked(result.frame, result.findings, std::string(folder) + "/" + Size() + "-" + what + ".png");

        std::vector<mwk::gui::CBaseWidget*> seen;
        for (const mwk::gui::CWidgetRef& c : dialog->GetChildren()) Seen(c.Get(), seen);
        const Rect box = text_boxes::BoxOf(dialog);
        const float band = (box.bottom - box.top) * kBandRows + kClearOfBand;
        const Rect free{box.left, box.top + band, box.right, box.bottom - band};
        for (mwk::gui::CBaseWidget* w : seen) {
            const mwk::gui::CLabelWidget* label = TextOf(w);
            // A text and a button stand off the bands (the background aside: it carries them).
            if (label || dynamic_cast<const mwk::gui::CButtonWidget*>(w)) {
                const Rect r = label ? text_boxes::TextBoxOf(label) : text_boxes::BoxOf(w);
                EXPECT_TRUE(r.top >= free.top && r.bottom <= free.bottom)
                        << where << ": " << Path(w) << " " << r << " stands on a band of the dialog " << box
                        << " (free from " << free.top << " to " << free.bottom << ")";
            }
            // A picture that carries words lies wholly on or wholly off every button: none hides
            // part of it (a badge half under a button).
            if (!eyes.wordsOf(w).empty()) {
                const Rect r = text_boxes::BoxOf(w);
                for (mwk::gui::CBaseWidget* other : seen) {
                    if (IsAncestor(other, w) || IsAncestor(w, other) ||
                        !(dynamic_cast<const mwk::gui::CButtonWidget*>(other) ||
                          dynamic_cast<const mwk::gui::CCheckboxWidget*>(other)))
                        continue;
                    const Rect o = text_boxes::BoxOf(other);
                    EXPECT_TRUE(!r.Overlaps(o) || r.Within(o) || o.Within(r))
                            << where << ": the picture " << Path(w) << " " << r << " lies partly under "
                            << Path(other) << " " << o;
                }
            }
            if (!label) continue;
            const Rect text = text_boxes::TextBoxOf(label);
            // No text lies on the words of a picture (a count written over a NEW badge).
            for (mwk::gui::CBaseWidget* other : seen) {
                if (other == w || IsAncestor(other, w)) continue;
                const Rect at = text_boxes::BoxOf(other);
                for (const overlap_check::Words& words : eyes.wordsOf(other)) {
                    const Rect on{at.left + words.box.left, at.top + words.box.top, at.left + words.box.right,
                                  at.top + words.box.bottom};
                    EXPECT_FALSE(text.Overlaps(on))
                            << where << ": the text \"" << mwk::core::WideToUtf8(label->GetText()) << "\" of " << Path(w)
                            << " " << text << " lies on the words \"" << words.text << "\" of " << Path(other) << " " << on;
                }
            }
            // A text lies wholly on a picture or a button of its window, or wholly off it.
            for (mwk::gui::CBaseWidget* other : seen) {
                if (other == w || IsAncestor(other, w) || !Drawn(other)) continue;
                const Rect o = text_boxes::BoxOf(other);
                EXPECT_TRUE(!text.Overlaps(o) || text.Within(o))
                        << where << ": the text \"" << mwk::core::WideToUtf8(label->GetText()) << "\" of " << Path(w)
                        << " " << text << " crosses the edge of " << Path(other) << " " << o;
            }
            // A button's caption (a centred text) keeps room inside the button's border: a
            // quarter of its height on each side.
            if (!(label->GetAlignment() & mwk::gui::CLabelWidget::ALIGN_HCENTER)) continue;
            for (const mwk::gui::CBaseWidget* up = w->GetParent(); up && up != dialog; up = up->GetParent()) {
                if (!dynamic_cast<const mwk::gui::CButtonWidget*>(up)) continue;
                const Rect b = text_boxes::BoxOf(up);
                const float room = (b.right - b.left) * 4 / 150 + (text.bottom - text.top) / 4;
                EXPECT_TRUE(text.left >= b.left + room && text.right <= b.right - room)
                        << where << ": the caption \"" << mwk::core::WideToUtf8(label->GetText()) << "\" " << text
                        << " fills its button " << Path(up) << " " << b << " (room " << room << " each side)";
                break;
            }
        }
    }

    // A level's marker (the pin over the level's star and the ring around it) stands under the
    // title, clear of its text.
    void ExpectMarkerUnderTitle(game::CWindow* dialog, const char* title, const std::string& what) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(dialog->GetChildWidget(title));
        ASSERT_NE(label, nullptr) << what;
        const Rect text = text_boxes::TextBoxOf(label);
        int markers = 0;
        for (const mwk::gui::CWidgetRef& c : dialog->GetChildren()) {
            const std::string name = c->GetName().Str();
            if (!text_boxes::Shown(c.Get()) ||
                (name.find("star_pointer_") == std::string::npos && name.find("star_current_") == std::string::npos))
                continue;
            ++markers;
            const Rect r = text_boxes::BoxOf(c.Get());
            EXPECT_GE(r.top, text.bottom) << Size() << " " << what << ": " << name << " " << r << " reaches up into the title "
                                          << text;
        }
        EXPECT_GT(markers, 0) << Size() << " " << what << ": no level marker shows";
    }

    game::CMapWindow* Map() {
        game::CMapWindow* map = level_test::ShowQuietMap(world, 4);
        EXPECT_NE(map, nullptr) << Size();
        return map;
    }
    void Settle(int frames = 90) { world.Frames(frames); }
};

TEST_P(DialogLayoutsTest, TheMapsOptionsMailboxAndAlbumAsAPlayerMeetsThem) {
    game::CMapWindow* map = Map();
    ASSERT_NE(map, nullptr);

    // The player's stickers: of collection 1 a missing one, a new one, one repeated and new, one
    // repeated and seen, one seen once.
    Json::Value state;
    state["stickers"] = Json::Value(Json::arrayValue);
    for (const auto& [id, count, changed] : {std::tuple{2, 1, 1}, std::tuple{3, 3, 1}, std::tuple{4, 2, 0},
                                             std::tuple{5, 1, 0}}) {
        Json::Value s;
        s["sticker_id"] = id;
        s["count"] = count;
        s["changed"] = changed;
        state["stickers"].append(s);
    }
    state["stickers_groups"] = Json::Value(Json::arrayValue);
    game::CStickersAlbum::GetInstance()->LoadUserState(state);

    // Options, from the map's button.
    map->ShowOptionsDialog();
    Settle();
    ASSERT_NE(dynamic_cast<game::COptionsDialog*>(Innermost()), nullptr) << Size();
    Judge(Innermost(), "options");
    dynamic_cast<game::CWindow*>(Innermost())->Close();
    Settle(30);

    // The mailbox: the new account's messages from the game server (gifts with their counts, a
    // request, news, sticker messages), new on top the award for logging in to a network with
    // its Get button, and a friend's request for a sticker the player has three of.
    game::CNetworkProfile& profile = world.Profile();
    ASSERT_TRUE(world.PumpUntil([&] { return !profile.GetMessages().empty(); })) << Size() << ": no mail came";
    std::vector<game::MessageInfo> messages = profile.GetMessages();
    game::MessageInfo award;
    award.id = 900;
    award.type = game::CMapMessage::kLoginReward;
    award.contentType = 3;
    award.senderId = "fake_1";
    award.fake = true;
    messages.insert(messages.begin(), award);
    // And a friend's request for a sticker the player has three of.
    game::MessageInfo request;
    request.id = 901;
    request.type = game::CMapMessage::kStickerRequest;
    request.contentType = 3;
    request.data = 3;
    request.senderId = "fake_4";
    request.fake = true;
    messages.push_back(request);
    // As the next reply of the mailbox would leave the list.
    const_cast<std::vector<game::MessageInfo>&>(profile.GetMessages()) = messages;
    game::CMapMessagesManagerWindow* mailbox = game::CMapMessagesManagerWindow::Show(map);
    ASSERT_NE(mailbox, nullptr) << Size();
    Settle();
    ASSERT_GE(mailbox->GetCells().size(), 3u) << Size();
    Judge(mailbox, "mailbox");
    // The request's question, as its row's button opens it.
    ASSERT_NE(mailbox->FindCell(901), nullptr) << Size();
    mailbox->FindCell(901)->Activate();
    world.Frame();
    auto* popup = dynamic_cast<game::CStickersPopup*>(mailbox->GetChild());
    ASSERT_NE(popup, nullptr) << Size();
    Settle();
    Judge(popup, "sticker-question");
    // It asks whether to give one away: its buttons answer yes and no.
    for (const auto& [label, answer] : {std::pair{"yes_button_label", L"Yes"}, std::pair{"no_button_label", L"No"}}) {
        auto* caption = dynamic_cast<mwk::gui::CLabelWidget*>(popup->GetChildWidget(label));
        ASSERT_NE(caption, nullptr) << label;
        EXPECT_EQ(caption->GetText(), std::wstring(answer)) << Size() << ": " << label;
    }
    popup->Close();
    Settle(30);
    mailbox->Close();
    Settle(30);

    // The album at collection 1.
    game::CCollectionsWindow* album = game::CCollectionsWindow::Show(map, 0);
    ASSERT_NE(album, nullptr) << Size();
    ASSERT_TRUE(world.PumpUntil([&] { return !album->IsAppearing(); })) << Size();
    Settle(60);
    Judge(album, "album");
}

TEST_P(DialogLayoutsTest, TheLevelsStartDialogAndLevelFailed) {
    // Level (4, 2) of a player who has won the missions before it: its start dialog, the marker
    // on the second of three stars.
    game::CMapWindow* map = Map();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(world.Profile().CompleteMissionLevel(4, 1, true, 0, {})) << Size();
    map->StartLevel(4, 2);
    auto* level = dynamic_cast<game::CGameWindow*>(map->GetChildWindow().Get());
    ASSERT_NE(level, nullptr) << Size();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    ASSERT_TRUE(world.PumpUntil([&] {
        if (const game::CTutorialTip::Handle& tip = tutorial->GetShownTip()) tip->CompleteAndHide();
        return dynamic_cast<game::CStartLevelDialog*>(Innermost()) != nullptr && !tutorial->HasShownTip();
    })) << Size() << ": no start dialog";
    auto* start = dynamic_cast<game::CWindow*>(Innermost());
    ASSERT_NE(start, nullptr) << Size();
    Settle();
    Judge(start, "level-start");
    ExpectMarkerUnderTitle(start, "title_earn_star", "level start");

    // Played, and lost when the time is up.
    ASSERT_TRUE(level_test::HoldPress(world, start->GetChildWidget("play"), 130)) << Size();
    ASSERT_TRUE(world.PumpUntil([&] {
        if (const game::CTutorialTip::Handle& tip = tutorial->GetShownTip()) tip->CompleteAndHide();
        return Innermost() == level && level->GetLevelView().AreStartingObjectsShown();
    })) << Size() << ": the level did not come to play";
    level->GetLevelView().RequestLevelEnd();
    ASSERT_TRUE(world.PumpUntil([&] { return dynamic_cast<game::CEndLevelDialog*>(Innermost()) != nullptr; }))
            << Size() << ": no end of the level";
    auto* failed = dynamic_cast<game::CWindow*>(Innermost());
    ASSERT_NE(failed, nullptr) << Size();
    Settle();
    ASSERT_TRUE(text_boxes::Shown(failed->GetChildWidget("defeat_text"))) << Size();
    Judge(failed, "level-failed");
    ExpectMarkerUnderTitle(failed, "defeat_text", "level failed");
}

INSTANTIATE_TEST_SUITE_P(Screens, DialogLayoutsTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
