// The level window's booster and service-pet slots on the shipped sample levels, signed in to
// the local game server: which buttons the level's offer lays out, their counts and enable
// states, and a use pressed through the GUI root: the clip over the paused level, the
// booster applied by the level controller, the dog dropped in, the profile and the server's
// log-event endpoint told.
#include "level_hud_fixture.h"

#include "src/game/level/boosterflags.h"
#include "src/game/level/pet.h"
#include "src/game/ui/buypackdialog.h"
#include "person_press.h"

#include "engine/core/format.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/clipwidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/res/strings.h"

#include <d3d9/testing.h>

#include <gtest/gtest.h>

namespace {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;

// The slot places of the layout: "button_buf_1" at (20, 100), "button_buf_2" 150 further.
constexpr float kX1 = 20.0f, kY1 = 100.0f, kSpacing = 150.0f;

// The tests set the offer and the stock first, then open a window and compare its slots with the
// widgets on screen. Offer() decides which slots exist and Stock() how many uses they hold; the
// static helpers read back a button's text, state, dimming and visibility. Kinds count from 0 in
// the profile and the slots, but from 1 in the offer.
class LevelSlotsTest : public level_test::LevelHudTest {
protected:
    // The player gets 100 crystals and buys the first pack of each listed booster and service pet.
    void Stock(const std::vector<int>& boosters, const std::vector<int>& pets) {
        // The crystals come first because the packs are paid from them; a purchase the profile
        // refuses fails with the kind in its message.
        Json::Value state;
        state["cash"]["real_game"] = 100;
        world.Profile().ParseUserState(state);
        // The second argument picks the pack, 0 being the first. The kinds here are the profile's
        // own, without the 1 added in Offer().
        for (int kind : boosters) ASSERT_TRUE(world.Profile().BuyBoosterPack(kind, 0)) << kind;
        for (int kind : pets) ASSERT_TRUE(world.Profile().BuyServicePetPack(kind, 0)) << kind;
    }
    // Every level offers these (dictionary values: kind + 1).
    void Offer(std::vector<int> boosters, std::vector<int> pets) {
        // Fresh arrays replace the shipped offer, so what is appended is the whole of it, and an
        // empty list offers nothing. Offer({3, 2}, {1, 2}) gives booster kinds 2 and 1 and pet
        // kinds 0 and 1, in that order.
        ChangeLevels([&](Json::Value& level) {
            level["accelerators"] = Json::arrayValue;
            for (int v : boosters) level["accelerators"].append(v);
            level["animals"] = Json::arrayValue;
            for (int v : pets) level["animals"].append(v);
        });
    }
    static std::wstring Count(mwk::gui::CWidget* button) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(button->FindChild(std::string_view("count"), false).Get());
        return label ? label->GetText() : L"<none>";
    }
    static std::wstring Formatted(int count) {
        wchar_t text[16];
        // The expected count goes through the game's own string 958, so the comparison follows the
        // loaded text and not a format written into the test.
        mwk::core::FormatStringW(text, 16, mwk::res::CStringsFactory::GetInstance()->GetString(958), count);
        return text;
    }
    static bool Disabled(mwk::gui::CWidget* button) {
        auto* b = dynamic_cast<mwk::gui::CButtonWidget*>(button);
        // A widget that is not a button counts as not disabled, so a check for a live button
        // should also rest on something else, such as its count.
        return b && b->GetState() == mwk::gui::CButtonWidget::STATE_DISABLED;
    }
    static int IconAlpha(mwk::gui::CWidget* button) {
        // The dimming is in the icon's own alpha, 255 when bright and 127 when dimmed. It is read
        // apart from the button's state because a slot without stock can be pressed while its icon
        // stays dimmed.
        return button->FindChild(std::string_view("icon"), false)->GetColor().a;
    }
    static bool Shown(game::CGameWindow& w, const char* name) {
        mwk::gui::CWidget* child = w.GetChildWidget(name);
        // A missing widget is reported here as well as returned as not shown; otherwise a misspelt
        // name would pass each check that expects something hidden.
        EXPECT_NE(child, nullptr) << name;
        return child && !(child->GetFlags() & WF_HIDDEN);
    }
};

TEST_F(LevelSlotsTest, TheOfferLaysOutTheSlotsWithLockedOnesInTheFreePlaces) {
    // Offer value 2 is kind 1, so "button_buf_2" takes the first place and the unused
    // "button_buf_1" fills the second as a locked slot. Values 6 and 4 keep their order, with
    // button 6 ahead of button 4. Pet value 2 alone likewise puts the second pet's button first.
    const struct Case {
        std::vector<int> boosters, pets;  // dictionary values
        const char* buttons[2];
        bool available[2];
        const char* locks[2];  // shown lock, or null
        const char* petButtons[2];
        bool petAvailable[2];
    } cases[] = {
            {{2}, {}, {"button_buf_2", "button_buf_1"}, {true, false}, {nullptr, "lock_buf_1"},
             {"buy_service_pet1_button", "buy_service_pet2_button"}, {false, false}},
            {{1}, {2}, {"button_buf_1", "button_buf_2"}, {true, false}, {nullptr, "lock_buf_2"},
             {"buy_service_pet2_button", "buy_service_pet1_button"}, {true, false}},
            {{6, 4}, {1, 2}, {"button_buf_6", "button_buf_4"}, {true, true}, {nullptr, nullptr},
             {"buy_service_pet1_button", "buy_service_pet2_button"}, {true, true}},
            // Kinds from the server beyond the buttons make locked slots.
            {{10}, {9}, {"button_buf_1", "button_buf_2"}, {false, false}, {"lock_buf_1", "lock_buf_2"},
             {"buy_service_pet1_button", "buy_service_pet2_button"}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons[0]);
        Offer(c.boosters, c.pets);
        // The offer is already changed here, since the slots are laid out from it when the window
        // is made.
        game::CGameWindow* w = owner->Open(2, 2);
        world.Frame();
        const auto& slots = w->GetBoosterSlots();
        // There are two places however many boosters are offered; the missing ones are filled with
        // locked slots.
        ASSERT_EQ(slots.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const game::CGameWindow::BoosterSlot& slot = slots[static_cast<std::size_t>(i)];
            ASSERT_EQ(slot.button, w->GetChildWidget(c.buttons[i])) << i;
            EXPECT_EQ(slot.available, c.available[i]) << i;
            // Places follow the slot's index and not the button's number: slot 0 stands at X 20
            // and slot 1 at 170, whichever buttons they hold.
            EXPECT_EQ(slot.button->GetPos().X, kX1 + static_cast<float>(i) * kSpacing) << i;
            EXPECT_EQ(slot.button->GetPos().Y, kY1) << i;
            EXPECT_EQ(slot.button->GetFlags() & WF_HIDDEN, 0u) << i;
            EXPECT_TRUE(Disabled(slot.button)) << "the panel is closed";
            if (c.available[i]) {
                EXPECT_EQ(Count(slot.button), Formatted(0)) << "no stock yet";
            } else {
                // A locked slot has no kind to use or count, so its label shows string 220 in
                // place of a number.
                EXPECT_EQ(slot.kind, game::CGameWindow::kNoBooster);
                EXPECT_EQ(Count(slot.button), mwk::res::CStringsFactory::GetInstance()->GetString(220)) << "\"$220\"";
            }
            if (c.locks[i]) {
                EXPECT_TRUE(Shown(*w, c.locks[i])) << c.locks[i];
            }
        }
        // Buttons that got no place have to be hidden, or they would lie over the slots at their
        // layout positions. The condition spares a button that the case itself uses.
        for (const char* other : {"button_buf_3", "button_buf_5"})
            if (std::string(other) != c.buttons[0] && std::string(other) != c.buttons[1]) {
                EXPECT_FALSE(Shown(*w, other)) << other;
            }
        const auto& pets = w->GetServicePetSlots();
        ASSERT_EQ(pets.size(), 2u);
        for (int j = 0; j < 2; ++j) {
            ASSERT_EQ(pets[static_cast<std::size_t>(j)].button, w->GetChildWidget(c.petButtons[j])) << j;
            // With both booster places always taken, the pets stand at 20 + 150 * 2 = 320 and at
            // 470, even when a booster slot is locked.
            EXPECT_EQ(pets[static_cast<std::size_t>(j)].available, c.petAvailable[j]) << j;
            // The service-pet places follow the two booster places.
            EXPECT_EQ(pets[static_cast<std::size_t>(j)].button->GetPos().X, kX1 + kSpacing * static_cast<float>(2 + j));
        }
        EXPECT_FALSE(Shown(*w, "buy_service_pet3_button"));
        // The window leaves through the map before the next case opens one, so the cases do not
        // share a window.
        w->ExitToMap(2, 2);
        world.Frames(2);
    }
    // (9, 1) has no record on the server: every slot is locked.
    game::CGameWindow* lone = owner->Open(9, 1);
    for (const auto& slot : lone->GetBoosterSlots()) EXPECT_FALSE(slot.available);
    for (const auto& slot : lone->GetServicePetSlots()) EXPECT_FALSE(slot.available);
    for (const char* lock : {"lock_buf_1", "lock_buf_2", "lock_service_pet_1", "lock_service_pet_2"})
        EXPECT_TRUE(Shown(*lone, lock)) << lock;
    lone->ExitToMap(9, 1);
    world.Frames(2);
}

TEST_F(LevelSlotsTest, TheTournamentLevelOffersAllSixBoostersAndNoServicePet) {
    game::CGameWindow* w = owner->Open(game::CLevelData::kTournamentMission, 1);
    const auto& slots = w->GetBoosterSlots();
    ASSERT_EQ(slots.size(), 6u);
    EXPECT_TRUE(w->GetServicePetSlots().empty());
    // The backgrounds are separate widgets under "back", matched to the slots by index, and have
    // to be moved and shown along with the buttons.
    mwk::gui::CWidgetRef back = w->GetBoostersPanel()->FindChild(std::string_view("back"), false);
    ASSERT_TRUE(back);
    for (int i = 0; i < 6; ++i) {
        const game::CGameWindow::BoosterSlot& slot = slots[static_cast<std::size_t>(i)];
        // All six kinds come in order, so slot i holds kind i and the button numbered i + 1.
        EXPECT_EQ(slot.kind, i);
        EXPECT_TRUE(slot.available);
        EXPECT_EQ(slot.button, w->GetChildWidget(("button_buf_" + std::to_string(i + 1)).c_str()));
        EXPECT_EQ(slot.button->GetPos().X, kX1 + static_cast<float>(i) * kSpacing);
        mwk::gui::CBaseWidget* background = back->GetChildren()[static_cast<std::size_t>(i)].Get();
        EXPECT_EQ(background->GetFlags() & WF_HIDDEN, 0u) << i;
        EXPECT_EQ(background->GetPos().X, kX1 + static_cast<float>(i) * kSpacing) << i;
        EXPECT_EQ(background->GetPos().Y, 0.0f) << i;
    }
    // Six of the nine backgrounds checked here are in use; the remaining three have to be hidden,
    // or empty places would show after the last booster.
    for (std::size_t i = 6; i < 9; ++i) EXPECT_TRUE(back->GetChildren()[i]->GetFlags() & WF_HIDDEN) << i;
    EXPECT_FALSE(Shown(*w, "buy_service_pet1_button"));
}

TEST_F(LevelSlotsTest, AUsedBoosterFliesOverThePausedLevelThenTheControllerAppliesItAndTheServerHearsOfIt) {
    // Candy (kind 2) with stock, jerrycan (kind 1) without; the dog with stock, the cat without.
    Offer({3, 2}, {1, 2});
    Stock({game::kBoosterCandy}, {0});
    // The stock is read back after the purchase, so the later checks count from it and do not
    // depend on the size of a pack.
    const int candy = world.Profile().GetBoosterStock(game::kBoosterCandy);
    const int dogs = world.Profile().GetServicePetStock(0);
    ASSERT_GT(candy, 0);
    ASSERT_GT(dogs, 0);
    game::CGameWindow* w = Play(2, 1, {}, 4);
    w->RefreshSlotCounts();
    // These refer to the window's own slots, so later reads of count and running show the current
    // state without asking again.
    const auto& slots = w->GetBoosterSlots();
    const auto& pets = w->GetServicePetSlots();
    ASSERT_EQ(slots[0].count, candy);
    EXPECT_EQ(Count(slots[0].button), Formatted(candy));
    EXPECT_EQ(Count(slots[1].button), Formatted(0));

    // Closed panel: every slot disabled and dimmed; open: those with stock come alive.
    world.Frame();
    // One frame has passed since the counts were refreshed, so the buttons carry the state of the
    // closed panel. Stock makes no difference yet.
    for (mwk::gui::CWidget* b : {slots[0].button, slots[1].button, pets[0].button, pets[1].button}) {
        EXPECT_TRUE(Disabled(b));
        EXPECT_EQ(IconAlpha(b), 127);
    }
    Press(w->GetChildWidget("button_bafs"));
    ASSERT_TRUE(w->IsBoostersPanelOpen());
    // The panel counts as open right after the press, but the buttons are checked after these
    // frames have brought them up to date.
    world.Frames(20);
    EXPECT_FALSE(Disabled(slots[0].button));
    EXPECT_EQ(IconAlpha(slots[0].button), 255);
    EXPECT_FALSE(Disabled(pets[0].button));
    // No stock: the press offers packs (EmptySlotsOfferTheirPacks); the picture stays dimmed.
    EXPECT_FALSE(Disabled(slots[1].button));
    EXPECT_FALSE(Disabled(pets[1].button));
    EXPECT_EQ(IconAlpha(slots[1].button), 127);
    EXPECT_EQ(IconAlpha(pets[1].button), 127);

    game::CLevelView& view = w->GetLevelView();
    // The level has to accept the booster at this moment; if it did not, the press below would
    // fail for a reason unrelated to the slot.
    ASSERT_TRUE(view.CanUseBooster(game::kBoosterCandy));
    Press(slots[0].button);
    EXPECT_TRUE(w->IsEffectPlaying());
    EXPECT_TRUE(view.IsPaused());
    EXPECT_TRUE(Shown(*w, "booster_ef"));
    EXPECT_EQ(slots[0].count, candy - 1);
    // A booster leaves the profile at the press, not at the end of its clip. A service pet
    // differs: its slot count drops at once and the profile follows when the animal arrives.
    EXPECT_EQ(world.Profile().GetBoosterStock(game::kBoosterCandy), candy - 1);
    EXPECT_FALSE(slots[0].running) << "the frame of the press found the flag still clear";
    EXPECT_EQ(Count(slots[0].button), Formatted(candy - 1));
    EXPECT_FALSE(game::IsBoosterActive(game::kBoosterCandy)) << "raised when the clip ends";

    // The picture starts 10 left of and 30 above the button centre and flies to the window's
    // centre, in the effect widget's own coordinates.
    auto* effect = dynamic_cast<mwk::gui::CClipWidget*>(w->GetChildWidget("booster_ef"));
    ASSERT_NE(effect, nullptr);
    mwk::misc::anim::CClipObject* path = effect->GetClip().FindObject("object");
    ASSERT_NE(path, nullptr) << "the shipped clip flies its picture object";
    // The path is a straight flight, with key point 0 at the button and key point 1 at the
    // window's centre.
    ASSERT_EQ(path->GetKeyPointCount(), 2u);
    mwk::misc::CPoint2f start;
    slots[0].button->GetAbsolutePos(start, false);
    start.X += slots[0].button->GetActualSize().width / 2 - 10;
    start.Y += slots[0].button->GetActualSize().height / 2 - 30;
    const mwk::misc::CPoint2f origin = effect->GetPos();
    // With the widget at the clip's reference width, one unit of the clip is one unit of the
    // window. The expected points then need just the widget's origin taken off and no scaling.
    ASSERT_FLOAT_EQ(effect->GetActualSize().width, effect->GetClip().GetReferenceRect().w) << "the clip at its own size";
    EXPECT_FLOAT_EQ(path->GetKeyPoint(0).p.X, start.X - origin.X);
    EXPECT_FLOAT_EQ(path->GetKeyPoint(0).p.Y, start.Y - origin.Y);
    EXPECT_FLOAT_EQ(path->GetKeyPoint(1).p.X, w->GetActualSize().width / 2 - origin.X);
    EXPECT_FLOAT_EQ(path->GetKeyPoint(1).p.Y, w->GetActualSize().height / 2 - origin.Y);

    // The clip draws over the paused level: the CPU device's read-back with the clip and
    // with it hidden differ where the picture is.
    const auto draw = [&] {
        return level_test::ReadBack(world, [&](mwk::graphics::CRenderer& renderer) { w->Render(renderer); });
    };
    // Three frames of 20 ms bring the clip 60 ms along before the picture is taken.
    world.Frames(3, 20);
    const compat::d3d9::testing::Image withClip = draw();
    // Between the two drawings nothing but this flag changes and no frame runs, so every differing
    // pixel belongs to the clip. The flag is then cleared again, as the clip still has to play to
    // its end.
    effect->AddFlags(WF_HIDDEN);
    const compat::d3d9::testing::Image without = draw();
    effect->SetFlags(effect->GetFlags() & ~std::uint32_t(WF_HIDDEN));
    ASSERT_FALSE(withClip.pixels.empty());
    EXPECT_GT(level_test::PixelsChanged(withClip, without), 1000u) << "the flying picture is drawn";

    // A second use of either kind during the clip changes nothing.
    w->UseBooster(0);
    w->UseServicePet(0);
    EXPECT_EQ(slots[0].count, candy - 1);
    EXPECT_EQ(world.Profile().GetBoosterStock(game::kBoosterCandy), candy - 1);
    EXPECT_EQ(pets[0].count, dogs);

    // At 20 ms a frame the cap is 6 s, so a clip that does not end fails the assertion below and
    // the loop does not run on.
    for (int i = 0; i < 300 && w->IsEffectPlaying(); ++i) world.Frame(20);
    ASSERT_FALSE(w->IsEffectPlaying());
    // The flag has to be read before another frame runs: the end of the clip raises it, and the
    // controller applies the booster and clears it in the next frame.
    EXPECT_TRUE(game::IsBoosterActive(game::kBoosterCandy)) << "the clip's end raises the flag";
    EXPECT_FALSE(Shown(*w, "booster_ef"));
    EXPECT_FALSE(view.IsPaused());
    world.Frame();
    EXPECT_FALSE(game::IsBoosterActive(game::kBoosterCandy)) << "the controller applied it";
    EXPECT_FALSE(slots[0].running);
    EXPECT_EQ(Count(slots[0].button), Formatted(candy - 1));

    // The dog: one fewer in the slot at once, in the profile when it drops in.
    const int animals = view.CountAnimalsOfKind(game::CPet::kDog);
    Press(pets[0].button);
    EXPECT_TRUE(w->IsEffectPlaying());
    EXPECT_EQ(pets[0].count, dogs - 1);
    EXPECT_EQ(Count(pets[0].button), Formatted(dogs - 1));
    // The profile still holds the full stock while the clip plays, although the slot already shows
    // one fewer.
    EXPECT_EQ(world.Profile().GetServicePetStock(0), dogs);
    EXPECT_TRUE(Shown(*w, "pet_ef"));
    for (int i = 0; i < 300 && w->IsEffectPlaying(); ++i) world.Frame(20);
    EXPECT_EQ(view.CountAnimalsOfKind(game::CPet::kDog), animals + 1);
    EXPECT_EQ(world.Profile().GetServicePetStock(0), dogs - 1);
    EXPECT_FALSE(Shown(*w, "pet_ef"));
    EXPECT_FALSE(view.IsPaused());

    // Both spendings (the candy and the dog) reach the server's log-event endpoint.
    const auto spendings = [&] {
        // An event counts when both words are among its values, under any key and in any order.
        // Events with just one of them add 0.
        int n = 0;
        for (const auto& event : world.Server().LogEvents()) {
            bool busters = false, spending = false;
            for (const auto& [key, value] : event) {
                busters |= value == "Busters";
                spending |= value == "Spending";
            }
            n += busters && spending;
        }
        return n;
    };
    view.SetPaused(true);  // the field rests while the network works
    // Requests arrive in their own time, so the test pumps until both are in. If the wait runs
    // out, the received events are printed to show what came instead.
    const bool heard = world.PumpUntil([&] { return spendings() >= 2; });
    EXPECT_TRUE(heard) << spendings();
    if (!heard)
        for (const auto& event : world.Server().LogEvents()) {
            std::string line;
            for (const auto& [key, value] : event) line += key + "=" + value + " ";
            ADD_FAILURE() << line;
        }
}

TEST_F(LevelSlotsTest, AWindowGoneDuringTheClipTakesItsEffectAlongAndNothingCompletesLater) {
    Offer({4}, {});
    Stock({game::kBoosterTambourine}, {});
    const int stock = world.Profile().GetBoosterStock(game::kBoosterTambourine);
    {
        // The reference lives in this block alone, so the window goes at the closing brace while
        // its clip is still playing. Unlike the other tests, this one has no owner that would hold
        // the window longer.
        game::CWindowRef ref(new game::CGameWindow(2, 1));
        auto& w = static_cast<game::CGameWindow&>(*ref);
        ASSERT_EQ(w.GetBoosterSlots()[0].kind, game::kBoosterTambourine);
        ASSERT_EQ(w.GetBoosterSlots()[0].count, stock);
        w.UseBooster(0);
        ASSERT_TRUE(w.IsEffectPlaying());
        // The booster is already spent here, so the window's end must neither give it back nor
        // take a second one.
        EXPECT_EQ(world.Profile().GetBoosterStock(game::kBoosterTambourine), stock - 1);
        w.Update();
    }
    // 100 frames of 20 ms are 2 s for a leftover completion to show itself. The booster flags can
    // be read without the window, so a late one would be seen after the window has gone.
    world.Frames(100, 20);
    EXPECT_FALSE(game::IsBoosterActive(game::kBoosterTambourine)) << "no completion ran";
    EXPECT_EQ(world.Profile().GetBoosterStock(game::kBoosterTambourine), stock - 1) << "used once";
}

// TIME (the jerrycan, kind 1) and the cat with none in stock: "x0" in the open helpers panel.
// A person's press offers the packs of that booster or helper over the standing level; once
// the dialog goes the level runs on.
TEST_F(LevelSlotsTest, EmptySlotsOfferTheirPacks) {
    Offer({3, 2}, {1, 2});
    Stock({game::kBoosterCandy}, {0});
    // The dialog is offered for an empty slot, so both stocks have to be 0 before anything is
    // pressed; otherwise the press would use the item.
    ASSERT_EQ(world.Profile().GetBoosterStock(1), 0);
    ASSERT_EQ(world.Profile().GetServicePetStock(1), 0);
    game::CGameWindow* w = Play(2, 1, {}, 4);
    const auto& slots = w->GetBoosterSlots();
    const auto& pets = w->GetServicePetSlots();
    ASSERT_EQ(slots[1].kind, 1);
    ASSERT_EQ(pets[1].kind, 1);
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("button_bafs"), 150));
    // Waiting for the panel's action to finish puts the buttons at their final places. A press
    // aimed while the panel still moves could miss them.
    ASSERT_TRUE(world.PumpUntil([&] { return w->IsBoostersPanelOpen() && w->GetBoostersPanelAction()->IsFinished(); }));
    world.Frames(2);
    EXPECT_EQ(Count(slots[1].button), Formatted(0));

    // packKind tells the two sorts of pack apart, 0 for boosters and 1 for service pets, and item
    // is the kind within that sort. Both cases use item 1, so packKind alone separates the
    // jerrycan from the cat.
    struct Case {
        mwk::gui::CWidget* button;
        int packKind, item;
    };
    for (const Case& c : {Case{slots[1].button, 0, 1}, Case{pets[1].button, 1, 1}}) {
        SCOPED_TRACE(c.packKind);
        ASSERT_TRUE(level_test::HoldPress(world, c.button, 150));
        world.Frames(2);
        // The dialog hangs under the level window as its child. A press that opened nothing, or
        // another window, gives null here.
        auto* packs = dynamic_cast<game::CBuyBufServicePetDialogNew*>(w->GetChild());
        ASSERT_NE(packs, nullptr) << "the x0 press offered nothing";
        EXPECT_EQ(packs->GetKind(), c.packKind);
        EXPECT_EQ(packs->GetItem(), c.item);
        EXPECT_TRUE(w->GetLevelView().IsPaused()) << "the level stands while the player shops";
        static_cast<game::CWindow*>(packs)->Close();
        // The dialog needs a few frames to go after Close. It has to be gone before the next case,
        // which looks for its own dialog in the same place.
        world.Frames(3);
        EXPECT_EQ(w->GetChild(), nullptr);
        // Closing the dialog without buying has to release the pause too, or the level would stand
        // still for good.
        EXPECT_FALSE(w->GetLevelView().IsPaused());
    }
}

}  // namespace
