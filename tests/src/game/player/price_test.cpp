// The price check on planted faults: what a person found on the game's screens, each item in a
// small state of its own built from the shipped pictures and fonts and shown over the main menu
// of the running game, beside the same state without the fault. The player's hands press the
// state's control; its window charges a test's account as the item says (or opens a window, or
// does nothing). The plant is reported as its item with the control named; the state without
// it is clean. Then the reading itself: markers, currency pictures and money marks.
#include "player.h"
#include "menu_alone.h"
#include "player_world.h"
#include "price_tries.h"

#include "src/game/app/mainmenuwindow.h"
#include "src/game/server/externalstrings.h"
#include "src/game/ui/gamewindow.h"

#include "engine/gui/buttonwidget.h"
#include "engine/gui/guiroot.h"
#include "engine/res/guifactory.h"
#include "engine/res/strings.h"
#include "gui_test_kit.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using price_check::Amounts;
using price_check::Currency;
using price_check::Finding;
using price_check::Kind;
using player_test::Player;
using player_test::PlayerWorld;

std::string Dialog(const std::string& id, int width, int height, const std::string& body) {
    return "<window id=\"" + id + "\" window_template=\"dialog\" x=\"" + std::to_string((2048 - width) / 2) +
           "\" y=\"" + std::to_string((1536 - height) / 2) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\">\n" + body + "</window>\n";
}

std::string Place(int x, int y, int w, int h) {
    return "x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\"";
}

std::string Image(const std::string& id, const std::string& image, int x, int y, int w, int h) {
    return "<image_widget abs_pos=\"true\" id=\"" + id + "\" image=\"" + image + "\" " + Place(x, y, w, h) + "/>\n";
}

std::string Label(const std::string& id, const std::string& text, int x, int y, int w, int h) {
    return "<label_widget abs_pos=\"true\" id=\"" + id + "\" label_template=\"text\" text=\"" + text +
           "\" justification=\"left center\" " + Place(x, y, w, h) + "/>\n";
}

// A box holding `inside`.
std::string Box(const std::string& id, int x, int y, int w, int h, const std::string& inside) {
    return "<widget abs_pos=\"true\" id=\"" + id + "\" " + Place(x, y, w, h) + ">\n" + inside + "</widget>\n";
}

// A button of the shipped look holding `inside` over its picture.
std::string Button(const std::string& id, int x, int y, int w, int h, const std::string& inside) {
    return "<button_widget abs_pos=\"true\" id=\"" + id + "\" " + Place(x, y, w, h) + ">\n" +
           Image(id + "_image", "button_background", 0, 0, w, h) + inside + "</button_widget>\n";
}

// What a press on the item's control does.
struct Press {
    Amounts takes;          // from the account
    bool opens = false;     // a window (a purchase under way)
    bool delivers = false;  // what it buys arrives
};

struct Item {
    const char* name;  // the item as the person's list says it
    const char* id;
    const char* control;  // the control the hand presses
    std::function<std::string(bool planted)> body;
    int width, height;
    std::function<Press(bool planted)> press;
    // What moves in the window, a step each frame (planted and not): a widget's name or "".
    const char* movingPlanted;
    const char* movingClean;
    // What comes up over the window while the hand holds the control (planted and not).
    const char* coverPlanted;
    const char* coverClean;
    struct Want {
        Kind kind;
        const char* widget;  // a piece of its path
    };
    std::vector<Want> wants;
};

const Amounts kGems5 = {{Currency::kGems, 5}};

const std::vector<Item>& Items() {
    static const std::vector<Item> items = {
        {"a house's upgrade shows KEY 10 and takes 10 keys and 2 stars", "hidden_cost", "upgrade",
         [](bool) {
             return Image("cost_icon_petcoins", "resource_key", 60, 80, 90, 90) + Label("cost_value", "10", 168, 80, 152, 90) +
                    Button("upgrade", 330, 162, 210, 90, Label("upgrade_label", "Upgrade", 20, 0, 190, 90));
         },
         600, 320,
         [](bool planted) {
             return Press{planted ? Amounts{{Currency::kKeys, 10}, {Currency::kStars, 2}} : Amounts{{Currency::kKeys, 10}}};
         },
         "", "", "", "", {{Kind::kCharged, "/upgrade"}}},
        {"Finish now shows GEM 0 and takes nothing", "free_finish", "upgrade_speed_up",
         [](bool planted) {
             // Mended, the free finish says so in words, without the gem.
             return (planted ? Image("speed_up_icon", "resource_crystal", 330, 67, 80, 80) : std::string()) +
                    Label("cost_speed_up", planted ? "0" : "Free", 410, 67, 120, 80) +
                    Button("upgrade_speed_up", 20, 62, 300, 90, Label("upgrade_speed_up_label", "Finish now", 20, 0, 280, 90));
         },
         // Finished, for nothing.
         600, 220, [](bool) { return Press{{}, true}; }, "", "", "", "",
         {{Kind::kZero, "/upgrade_speed_up"}}},
        {"Lives and keys: a gem offer reads x%d, its price button blank and dead", "lives_and_keys_format", "buy_button",
         [](bool planted) {
             return Label("count", planted ? "x%d" : "x5", 40, 30, 300, 70) +
                    Button("buy_button", 15, 120, 350, 140,
                           planted ? Label("cost_with_crystal", "", 0, 0, 350, 140)
                                   : Image("diamond", "resource_crystal", 20, 30, 80, 80) +
                                             Label("cost_with_crystal", "5", 110, 0, 240, 140));
         },
         380, 300, [](bool planted) { return Press{planted ? Amounts{} : kGems5}; }, "", "", "", "",
         {{Kind::kFormatMarker, "/count"}, {Kind::kNoText, "/buy_button"}, {Kind::kDead, "/buy_button"}}},
        {"the shop's second page: a gem pack at 0.00 without a currency, dead", "shop_page_two", "buy_button",
         [](bool planted) {
             return Button("buy_button", 60, 60, 400, 124,
                           Label("cost_without_crystal", planted ? "0.00" : "0.99 USD", 40, 0, 360, 124));
         },
         520, 250, [](bool planted) { return Press{{}, !planted}; }, "", "", "", "",
         {{Kind::kNoPicture, "/buy_button"}, {Kind::kDead, "/buy_button"}}},
        {"the shop's third page: an empty price button, dead", "shop_page_three", "buy_button",
         [](bool planted) {
             return Button("buy_button", 60, 60, 400, 124,
                           planted ? Label("cost_with_crystal", "", 100, 0, 280, 124)
                                   : Image("diamond", "resource_crystal", 20, 22, 80, 80) +
                                             Label("cost_with_crystal", "5", 100, 0, 280, 124));
         },
         520, 250, [](bool planted) { return Press{planted ? Amounts{} : kGems5}; }, "", "", "", "",
         {{Kind::kNoText, "/buy_button"}, {Kind::kDead, "/buy_button"}}},
        {"Lives and keys: a price without its currency's picture", "lives_and_keys_price", "buy_button",
         [](bool planted) {
             return Button("buy_button", 15, 40, 350, 140,
                           (planted ? std::string() : Image("diamond", "resource_crystal", 20, 30, 80, 80)) +
                                   Label("cost_with_crystal", "5", 110, 0, 240, 140));
         },
         380, 220, [](bool) { return Press{kGems5}; }, "", "", "", "", {{Kind::kNoPicture, "/buy_button"}}},
        {"Buy this pack? shows its price without a currency", "buy_pack_price", "yes",
         [](bool planted) {
             return (planted ? std::string() : Image("price_icon", "resource_crystal", 320, 40, 70, 70)) +
                    Label("price", "5", 400, 40, 200, 70) +
                    Button("yes", 120, 140, 340, 130, Label("yes_label", "Yes", 40, 0, 300, 130)) +
                    Button("no", 540, 140, 340, 130, Label("no_label", "No", 40, 0, 300, 130));
         },
         1000, 320, [](bool) { return Press{kGems5}; }, "", "", "", "", {{Kind::kNoPicture, "/yes"}}},
        {"a level's upgrade button shows its price without a coin", "level_upgrade_price", "upgrade_button",
         [](bool planted) {
             return Button("upgrade_button", 40, 40, 200, 80,
                           (planted ? std::string() : Image("coin_icon", "interface_items_big_coin", 10, 20, 40, 40)) +
                                   Label("cost_upgrade", "40", 60, 10, 130, 60));
         },
         280, 160, [](bool) { return Press{{{Currency::kCoins, 40}}}; }, "", "", "", "", {{Kind::kNoPicture, "/upgrade_button"}}},
        {"a level's animal buy button shows its price without a coin", "animal_price", "buy_chicken_button",
         [](bool planted) {
             return Button("buy_chicken_button", 20, 20, 170, 160,
                           Label("chicken_name", "Chicken", 10, 20, 150, 60) +
                                   (planted ? Label("cost", "10", 10, 95, 150, 55)
                                            : Image("cost_icon", "interface_items_big_coin", 24, 98, 50, 50) +
                                                      Label("cost", "10", 80, 95, 80, 55)));
         },
         220, 220, [](bool) { return Press{{{Currency::kCoins, 10}}}; }, "", "", "", "",
         {{Kind::kNoPicture, "/buy_chicken_button"}}},
        {"the airplane's special product shows its gem price beside a picture that is no gem", "plane_special_price",
         "button_buy_special_product_1",
         [](bool planted) {
             return Button("button_buy_special_product_1", 20, 20, 260, 260,
                           Image("crystal", planted ? "dimond" : "resource_crystal", 36, 166, 58, 58) +
                                   Label("price", "24", 104, 160, 140, 70));
         },
         // The order takes the product; the airplane charges it when it starts.
         310, 310, [](bool) { return Press{{}, true}; }, "", "", "", "", {{Kind::kNoPicture, "/button_buy_special_product_1"}}},
        {"an offer with nothing to sell shows a blank, dead price button", "offer_without_price", "button_buy",
         [](bool planted) {
             return Button("button_buy", 50, 40, 400, 160, Label("price", planted ? "" : "0.99 USD", 0, 0, 400, 160));
         },
         500, 240, [](bool planted) { return Press{{}, !planted}; }, "", "", "", "",
         {{Kind::kNoText, "/button_buy"}, {Kind::kDead, "/button_buy"}}},
        {"a booster's third pack place: a price button with its gem and no price, dead", "booster_pack_three", "buy3",
         [](bool planted) {
             return Button("buy3", 20, 20, 350, 140,
                           Label("buy3_label", "Buy", 0, 0, 350, 70) +
                                   Image("price3_currency", "resource_crystal", 100, 76, 58, 58) +
                                   Label("price3", planted ? "" : "20", 170, 70, 160, 70));
         },
         // The confirmation comes first.
         390, 180, [](bool planted) { return Press{{}, !planted}; }, "", "", "", "",
         {{Kind::kNoText, "/buy3"}, {Kind::kDead, "/buy3"}}},
        {"the discount's empty slot: counts read x%d, its price button blank and dead", "discount_slot", "buy_button",
         [](bool planted) {
             return Label("old_count", planted ? "x%d" : "x100", 20, 20, 200, 60) +
                    Label("new_count", planted ? "x%d" : "x150", 240, 20, 200, 60) +
                    Button("buy_button", 30, 110, 400, 110, Label("cost", planted ? "" : "0.99 USD", 0, 0, 400, 110));
         },
         460, 260, [](bool planted) { return Press{{}, !planted}; }, "", "", "", "",
         {{Kind::kFormatMarker, "/old_count"}, {Kind::kFormatMarker, "/new_count"}, {Kind::kNoText, "/buy_button"},
          {Kind::kDead, "/buy_button"}}},
        {"a gem pack of the shop's first page whose press does nothing", "gem_pack_dead", "buy_button",
         [](bool) { return Button("buy_button", 60, 60, 400, 124, Label("cost_without_crystal", "9.99 USD", 40, 0, 360, 124)); },
         // Bought: the store's purchase under way, then what came.
         520, 250, [](bool planted) { return Press{{}, !planted}; }, "", "", "", "", {{Kind::kDead, "/buy_button"}}},
        // Without the fault the reel stands, and what moves elsewhere in the window (a goal's
        // mark coming up) hides no price.
        {"Spin again takes its gems while a reel still turns", "spin_again_moving", "return_button",
         [](bool) {
             return Box("reel", 150, 40, 200, 300, Image("reel_item", "roulette_reel_back", 0, 0, 200, 300)) +
                    Image("goal_mark", "goal_reached", 40, 40, 64, 64) +
                    Button("return_button", 500, 120, 500, 130,
                           Label("return_button_label", "Spin again", 10, 6, 480, 64) +
                                   Image("return_button_currency", "resource_crystal", 188, 64, 54, 54) +
                                   Label("return_button_cost", "5", 250, 62, 120, 56));
         },
         1100, 400, [](bool) { return Press{kGems5}; }, "reel_item", "goal_mark", "", "",
         {{Kind::kCharged, "/return_button"}}},
        // The goal's line says what a tap on it pays: the money goal's picture and its target,
        // beside the goal's button. A product goal's line tells of goods, which no price counts.
        {"a tap on the reached money goal takes the money with nothing saying it will", "tournament_money_goal", "button",
         [](bool planted) {
             const auto cell = [](const std::string& id, int x, const std::string& line) {
                 return Box(id, x, 40, 230, 150,
                            "<button_widget abs_pos=\"true\" id=\"button\" x=\"0\" y=\"0\" width=\"230\" height=\"150\">\n" +
                                    Image("back_blue", "aim_back_blue", 0, 0, 230, 150) + "</button_widget>\n" +
                                    Image("image", "goal_icon_01", 17, 17, 76, 76) + line);
             };
             const auto line = [](const std::string& picture, const std::string& count) {
                 return Box("hand_in", 10, 106, 210, 38,
                            Label("hand_in_pay", "Tap to pay", 8, 3, 112, 32) +
                                    Image("hand_in_icon", picture, 124, 3, 32, 32) +
                                    Label("hand_in_count", count, 160, 3, 44, 32));
             };
             // The money goal's cell last: the topmost, which the hand's lookup finds first.
             return cell("aim_tournament", 300, line("product_icon_meat", "3")) +
                    cell("aim_tournament", 40, planted ? std::string() : line("goal_icon_01", "400"));
         },
         600, 240, [](bool) { return Press{{{Currency::kCoins, 400}}}; }, "", "", "", "",
         {{Kind::kCharged, "aim_tournament/button"}}},
        // What a priced control buys arrives: every currency it shows is taken in full.
        {"a pack shows GEM 10, takes nothing and delivers its goods", "delivered_free", "buy_button",
         [](bool) {
             return Button("buy_button", 15, 40, 350, 140,
                           Image("diamond", "resource_crystal", 20, 30, 80, 80) +
                                   Label("cost_with_crystal", "10", 110, 0, 240, 140));
         },
         380, 220,
         [](bool planted) { return Press{planted ? Amounts{} : Amounts{{Currency::kGems, 10}}, false, true}; }, "", "", "",
         "", {{Kind::kCharged, "/buy_button"}}},
        {"a keys-and-stars price takes only the keys and delivers", "keys_and_stars", "upgrade",
         [](bool) {
             return Button("upgrade", 20, 40, 560, 120,
                           Image("key_icon", "resource_key", 20, 20, 80, 80) + Label("cost_keys", "10", 110, 0, 150, 120) +
                                   Image("star_icon", "resource_star", 290, 20, 80, 80) +
                                   Label("cost_stars", "2", 380, 0, 150, 120));
         },
         600, 220,
         [](bool planted) {
             return Press{planted ? Amounts{{Currency::kKeys, 10}} : Amounts{{Currency::kKeys, 10}, {Currency::kStars, 2}},
                          false, true};
         },
         "", "", "", "", {{Kind::kCharged, "/upgrade"}}},
        // A "$" is money only beside a price's cents: a string id the table lacks, left
        // unresolved, is a bare number.
        {"a pack's price reads $98765, a string id left unresolved", "unresolved_dollar", "button_buy",
         [](bool planted) {
             return Button("button_buy", 50, 40, 400, 160, Label("price", planted ? "$98765" : "$ 5.62", 0, 0, 400, 160));
         },
         500, 240, [](bool) { return Press{{}, true}; }, "", "", "", "", {{Kind::kNoPicture, "/button_buy"}}},
        // Nothing came of the press: a dead control, unless something came over it under the
        // hand (a tip), which took the press.
        {"a press a tip took is no dead control", "press_covered", "buy_button",
         [](bool) {
             return Button("buy_button", 40, 60, 350, 140,
                           Image("diamond", "resource_crystal", 20, 30, 80, 80) +
                                   Label("cost_with_crystal", "5", 110, 0, 240, 140)) +
                    Button("tip_over", 20, 40, 390, 180, Label("tip_text", "A tip", 20, 0, 350, 180)) +
                    Button("tip_aside", 500, 40, 300, 180, Label("tip_aside_text", "A tip", 20, 0, 260, 180));
         },
         860, 280, [](bool) { return Press{}; }, "", "", "tip_aside", "tip_over", {{Kind::kDead, "/buy_button"}}},
    };
    return items;
}

// An item's window: a press on its control does what the item says to the test's account.
// Its widget `moving` moves a step each frame; its widget `cover` comes up while the hand holds
// the control.
class PlantedWindow : public game::CWindow {
public:
    PlantedWindow(const std::string& id, std::function<void(PlantedWindow&, const std::string&)> onPress,
                  std::string control, std::string moving, std::string cover)
        : m_OnPress(std::move(onPress)), m_ControlName(std::move(control)), m_MovingName(std::move(moving)),
          m_CoverName(std::move(cover)) {
        LoadTemplate(mwk::gui::CFixedString88(id.c_str()));
        // A reel shows what it holds inside its box only.
        if (mwk::gui::CBaseWidget* reel = FindChild(std::string_view("reel"), true).Get()) reel->AddFlags(mwk::gui::WF_CLIP);
        // A tip not yet come takes no presses.
        for (const char* tip : {"tip_over", "tip_aside"})
            if (mwk::gui::CBaseWidget* w = FindChild(std::string_view(tip), true).Get())
                w->AddFlags(mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED);
    }
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override {
        if (!name || std::strcmp(name, "pressed") != 0 || !sender) return 0;
        m_OnPress(*this, sender->GetName().Str());
        return 1;
    }
    void Update() override {
        game::CWindow::Update();
        // It slides down and back, a step each frame.
        if (mwk::gui::CBaseWidget* moving = m_MovingName.empty() ? nullptr : FindChild(std::string_view(m_MovingName), true).Get()) {
            if (m_Step == 0) m_From = moving->GetPos();
            m_Step = (m_Step + 1) % 20;
            moving->SetPosXY(m_From.X, m_From.Y + static_cast<float>(m_Step * 4));
        }
        auto* control = dynamic_cast<mwk::gui::CButtonWidget*>(FindChild(std::string_view(m_ControlName), true).Get());
        mwk::gui::CBaseWidget* cover = m_CoverName.empty() ? nullptr : FindChild(std::string_view(m_CoverName), true).Get();
        if (control && cover && control->GetState() == mwk::gui::CButtonWidget::STATE_PRESSED)
            cover->SetFlags(cover->GetFlags() & ~(mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED));
    }

private:
    std::function<void(PlantedWindow&, const std::string&)> m_OnPress;
    std::string m_ControlName, m_MovingName, m_CoverName;
    int m_Step = 0;
    mwk::misc::CPoint2f m_From;
};

class PriceItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_World.Start()) << m_World.Error();
        m_Menu = player_test::MenuAlone(m_World);
        ASSERT_NE(m_Menu, nullptr) << "the main menu never stood alone";
    }


    // The item's window over the menu, its control pressed by the player's hand, the press
    // judged: what the check found in that window.
    std::vector<Finding> PressItem(Player& player, const Item& item, bool planted, Amounts& account, int& goods) {
        const std::string id = std::string(planted ? "planted_" : "control_") + item.id;
        const Press press = item.press(planted);
        auto onPress = [&account, &goods, press, control = std::string(item.control)](PlantedWindow& window,
                                                                                       const std::string& from) {
            if (from != control) return;
            for (const auto& [currency, amount] : press.takes) account[currency] -= amount;
            if (press.delivers) ++goods;
            if (press.opens) {
                game::CWindowRef opened = game::CreateTemplateWindow(mwk::gui::CFixedString88("price_purchase_under_way"));
                if (opened) window.ShowChildWindow(mwk::gui::CBaseWindowRef(opened.Get()));
            }
        };
        mwk::misc::CRefHandle<PlantedWindow> window(new PlantedWindow(id, onPress, item.control,
                                                                      planted ? item.movingPlanted : item.movingClean,
                                                                      planted ? item.coverPlanted : item.coverClean));
        m_Menu->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
        player.Frames(20);
        const std::size_t before = player.Prices().Findings().size();
        EXPECT_TRUE(player.PressWidget(window->FindChild(std::string_view(item.control), true).Get()))
                << id << ": the control could not be pressed";
        player.Frames(20);
        player.Prices().Settle();
        std::vector<Finding> found(player.Prices().Findings().begin() + static_cast<std::ptrdiff_t>(before),
                                   player.Prices().Findings().end());
        // What the window showed before the press was looked at then.
        for (const Finding& f : player.Prices().Findings())
            if (f.widget.find(id + "/") != std::string::npos &&
                std::none_of(found.begin(), found.end(), [&](const Finding& g) { return g.Key() == f.Key(); }))
                found.push_back(f);
        while (m_Menu->GetChild()) {
            m_Menu->CloseChildWindow();
            player.Frames(5);
        }
        return found;
    }

    static void AddLayouts(const std::string& windows) {
        mwk::res::CGuiFactory* factory = mwk::res::CGuiFactory::GetInstance();
        ASSERT_NE(factory, nullptr);
        const std::string templates = mwk_test::readFile(mwk_test::sourceDir() / "content" / "assets" / "ui.col" / "templates.gui");
        ASSERT_EQ(gui_test::AddGuiAsset(*factory, "planted_prices", "<?xml version=\"1.0\"?>\n<GUI>\n" + windows + "</GUI>\n",
                                        templates),
                  mwk::res::kResultOk);
    }

    PlayerWorld m_World;
    game::CMainMenuWindow* m_Menu = nullptr;
};

// The hand's own timing cannot press a control that moved a frame ago (the player waits for a
// control to stand), so the watch is driven here frame by frame: a press that takes the price a
// control shows is judged by whether that control, its window or its price had stood for two
// frames when the hand came down.
TEST_F(PriceItemsTest, APriceIsReadOnlyOnceItsControlAndItsWindowStand) {
    ASSERT_NO_FATAL_FAILURE(AddLayouts(Dialog(
            "sliding_buy", 600, 300,
            Image("goal_mark", "goal_reached", 400, 40, 64, 64) +
                    Button("buy_button", 40, 140, 300, 120,
                           Image("diamond", "resource_crystal", 20, 20, 80, 80) + Label("cost_with_crystal", "5", 110, 0, 180, 120)))));
    game::CWindowRef window = game::CreateTemplateWindow(mwk::gui::CFixedString88("sliding_buy"));
    ASSERT_TRUE(window);
    m_Menu->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    mwk::gui::CBaseWidget* button = window->FindChild(std::string_view("buy_button"), true).Get();
    mwk::gui::CBaseWidget* price = window->FindChild(std::string_view("cost_with_crystal"), true).Get();
    mwk::gui::CBaseWidget* mark = window->FindChild(std::string_view("goal_mark"), true).Get();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(price, nullptr);
    ASSERT_NE(mark, nullptr);

    Amounts account = {{Currency::kGems, 100}};
    std::optional<price_check::Watch> watch;
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) watch->Frame(m_Menu, window.Get(), false);
    };
    // The hand presses the control's middle and the press takes its 5 gems.
    const auto press = [&] {
        mwk::misc::CPoint2f at;
        button->GetAbsolutePos(at, true);
        watch->Pressing(m_Menu, window.Get(), at.X + button->GetActualSize().width / 2, at.Y + button->GetActualSize().height / 2);
        watch->Releasing(window.Get());
        account[Currency::kGems] -= 5;
        frames(1);
        watch->Settle();
        return watch->Findings();
    };
    const auto nudge = [](mwk::gui::CBaseWidget* w, float dx) { w->SetPosXY(w->GetPos().X + dx, w->GetPos().Y); };
    struct Case {
        const char* name;
        std::function<void()> before;  // what happens in the frames before the press
        bool unread;
    };
    const auto showAgain = [&](mwk::gui::CBaseWidget* w) {
        w->AddFlags(mwk::gui::WF_HIDDEN);
        frames(2);
        w->SetFlags(w->GetFlags() & ~mwk::gui::WF_HIDDEN);
    };
    const std::vector<Case> cases = {
        {"standing", [&] {}, false},
        {"the control just shown", [&] { showAgain(button); frames(1); }, true},
        {"the control shown, then drawn still twice", [&] { showAgain(button); frames(3); }, false},
        {"the control slid a frame ago", [&] { nudge(button, 10); frames(1); }, true},
        {"the control slid, then stood twice", [&] { nudge(button, 10); frames(3); }, false},
        {"the control moved by less than a unit", [&] { nudge(button, 0.4f); frames(1); }, false},
        {"its price moved a frame ago", [&] { nudge(price, 10); frames(1); }, true},
        {"a goal's mark came up elsewhere a frame ago", [&] { showAgain(mark); nudge(mark, 10); frames(1); }, false},
        {"the window slid a frame ago", [&] { nudge(window.Get(), 10); frames(1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A finding is kept once per control: each case has a watch of its own, which has seen
        // the window stand.
        watch.emplace("test", [&account] { return account; });
        frames(3);
        c.before();
        const std::vector<Finding> found = press();
        ASSERT_EQ(found.size(), c.unread ? 1u : 0u) << (found.empty() ? "" : price_check::Describe(found.back()));
        if (c.unread) {
            EXPECT_EQ(found.back().kind, Kind::kCharged);
            EXPECT_NE(found.back().found.find("before its price stood"), std::string::npos) << price_check::Describe(found.back());
            EXPECT_NE(found.back().widget.find("sliding_buy/buy_button"), std::string::npos);
        }
    }
}

// Coins are judged by what they paid out where the account counts that, as a level does: a
// sale whose coins land in the frame of a purchase hides none of its price. By the balance
// alone, a purchase of 40 beside a sale of 22 reads as 18 taken.
TEST_F(PriceItemsTest, ASaleLandingInAPurchasesFrameHidesNoneOfItsPrice) {
    ASSERT_NO_FATAL_FAILURE(AddLayouts(Dialog(
            "coin_buy", 600, 300,
            Button("buy_bee_button", 40, 140, 300, 120,
                   Image("coin", "interface_items_big_coin", 20, 20, 80, 80) + Label("cost_bee", "40", 110, 0, 180, 120)))));
    game::CWindowRef window = game::CreateTemplateWindow(mwk::gui::CFixedString88("coin_buy"));
    ASSERT_TRUE(window);
    m_Menu->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    for (int i = 0; i < 20; ++i) m_World.Frame(16, false);
    mwk::gui::CBaseWidget* button = window->FindChild(std::string_view("buy_bee_button"), true).Get();
    ASSERT_NE(button, nullptr);
    mwk::misc::CPoint2f at;
    button->GetAbsolutePos(at, true);

    Amounts account = {{Currency::kCoins, 500}};
    long long paid = 0;
    for (const bool counted : {true, false}) {
        SCOPED_TRACE(counted ? "paid out counted" : "the balance alone");
        price_check::Watch watch("test", [&account] { return account; });
        if (counted) watch.SetCoinsPaid([&paid] { return std::optional<long long>(paid); });
        for (int i = 0; i < 3; ++i) watch.Frame(m_Menu, window.Get(), false);
        watch.Pressing(m_Menu, window.Get(), at.X + button->GetActualSize().width / 2, at.Y + button->GetActualSize().height / 2);
        watch.Releasing(window.Get());
        // One frame: the bee's 40 paid, a sale's 22 in.
        account[Currency::kCoins] += 22 - 40;
        paid += 40;
        watch.Frame(m_Menu, window.Get(), false);
        watch.Settle();
        if (counted) {
            EXPECT_TRUE(watch.Findings().empty()) << price_check::Describe(watch.Findings().front());
            continue;
        }
        ASSERT_EQ(watch.Findings().size(), 1u);
        EXPECT_EQ(watch.Findings().front().kind, Kind::kCharged);
        EXPECT_NE(price_check::Describe(watch.Findings().front()).find("took 18 coins"), std::string::npos)
                << price_check::Describe(watch.Findings().front());
    }
    m_Menu->CloseChildWindow();
}

// A press is judged on the control the engine gives it to, to the last unit: a plate standing at
// half a unit (as the field's upgrade plates stand on a wide screen) holding a button of its own
// size, pressed at each point across its four edges by the engine's own input.
TEST_F(PriceItemsTest, APressIsJudgedOnTheControlTheEngineGivesItTo) {
    ASSERT_NO_FATAL_FAILURE(AddLayouts(Dialog(
            "half_unit_plate", 600, 300,
            Box("plate", 100, 100, 200, 80,
                Button("upgrade_button", 0, 0, 200, 80, Label("cost_upgrade", "5", 10, 10, 130, 60))))));
    int worked = 0;
    mwk::misc::CRefHandle<PlantedWindow> window(new PlantedWindow(
            "half_unit_plate", [&worked](PlantedWindow&, const std::string& from) { worked += from == "upgrade_button"; },
            "upgrade_button", "", ""));
    m_Menu->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    for (int i = 0; i < 20; ++i) m_World.Frame(16, false);
    mwk::gui::CBaseWidget* plate = window->FindChild(std::string_view("plate"), true).Get();
    mwk::gui::CBaseWidget* button = window->FindChild(std::string_view("upgrade_button"), true).Get();
    ASSERT_NE(plate, nullptr);
    ASSERT_NE(button, nullptr);
    plate->SetPosXY(std::floor(plate->GetPos().X) + 0.5f, std::floor(plate->GetPos().Y) + 0.5f);
    m_World.Frame(16, false);
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(m_World.App().GetGuiRoot());
    ASSERT_NE(gui, nullptr);
    ASSERT_EQ(gui->GetRoot(), m_Menu);

    mwk::misc::CPoint2f at;
    button->GetAbsolutePos(at, true);
    const auto& size = button->GetActualSize();
    const int left = static_cast<int>(std::floor(at.X)), right = static_cast<int>(std::floor(at.X + size.width));
    const int top = static_cast<int>(std::floor(at.Y)), bottom = static_cast<int>(std::floor(at.Y + size.height));
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    std::vector<mwk::gui::CPoint2i> points;
    for (int d = -2; d <= 2; ++d)
        for (const mwk::gui::CPoint2i p : {mwk::gui::CPoint2i{left + d, midY}, mwk::gui::CPoint2i{right + d, midY},
                                           mwk::gui::CPoint2i{midX, top + d}, mwk::gui::CPoint2i{midX, bottom + d}})
            points.push_back(p);
    int taken = 0;
    for (const mwk::gui::CPoint2i p : points) {
        const mwk::gui::CBaseWidget* judged =
                price_check::ControlOf(price_check::PressedAt(window.Get(), static_cast<float>(p.x), static_cast<float>(p.y)));
        const int before = worked;
        gui->MouseDown(p, 0, 0);
        gui->MouseUp(p, 0, 0);
        m_World.Frame(16, false);
        const bool works = worked > before;
        taken += works;
        EXPECT_EQ(judged == button, works)
                << "a press at " << p.x << "," << p.y << " (the button spans " << at.X << " to " << at.X + size.width
                << " across, " << at.Y << " to " << at.Y + size.height << " down) "
                << (works ? "works the button" : "does not work it") << "; the check judged it on "
                << (judged ? judged->GetName().Str() : std::string("nothing"));
    }
    // Both sides of each edge were pressed.
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, static_cast<int>(points.size()));
}

TEST_F(PriceItemsTest, EachItemAPersonFoundIsReportedWithItsControlAndTheStateWithoutItIsClean) {
    std::string all = Dialog("price_purchase_under_way", 800, 300, Label("title", "A purchase under way", 50, 40, 700, 80));
    for (const Item& item : Items())
        for (const bool planted : {true, false})
            all += Dialog(std::string(planted ? "planted_" : "control_") + item.id, item.width, item.height,
                          item.body(planted));
    ASSERT_NO_FATAL_FAILURE(AddLayouts(all));

    mwk_test::ScopedEnv prices("MWK_PLAYER_PRICES", "report");
    // The planted windows stand over a menu alone and hold no account: only their prices are judged.
    mwk_test::ScopedEnv overlaps("MWK_PLAYER_OVERLAPS", "off");
    mwk_test::ScopedEnv texts("MWK_PLAYER_TEXTS", "off");
    mwk_test::ScopedEnv accounts("MWK_PLAYER_ACCOUNTS", "off");
    mwk_test::ScopedEnv rests("MWK_PLAYER_RESTS", "off");
    Player player(m_World);
    ASSERT_TRUE(player.ChecksPrices());
    Amounts account = {{Currency::kGems, 100}, {Currency::kKeys, 30}, {Currency::kStars, 10}, {Currency::kCoins, 500}};
    player.Prices().SetAccount([&account] { return account; });
    // What the account holds besides its currencies: a count of the goods delivered.
    int goods = 0;
    player.Prices().SetGoods([&goods] { return std::to_string(goods); });

    for (const Item& item : Items()) {
        SCOPED_TRACE(item.name);
        for (const bool planted : {true, false}) {
            const std::vector<Finding> found = PressItem(player, item, planted, account, goods);
            std::string report;
            for (const Finding& f : found) report += "\n  " + price_check::Describe(f);
            const std::string id = std::string(planted ? "planted_" : "control_") + item.id;
            if (!planted) {
                EXPECT_TRUE(found.empty()) << "the state without the fault is reported:" << report;
                continue;
            }
            for (const Item::Want& want : item.wants)
                EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                        [&](const Finding& f) {
                                            return f.kind == want.kind && f.widget.find(id + "/") != std::string::npos &&
                                                   f.widget.find(want.widget) != std::string::npos;
                                        }))
                        << "the plant is not reported as " << price_check::KindName(want.kind) << " of " << want.widget
                        << "; reported:" << report;
            for (const Finding& f : found)
                EXPECT_TRUE(std::any_of(item.wants.begin(), item.wants.end(),
                                        [&](const Item::Want& want) { return f.kind == want.kind; }))
                        << "reported beyond the plant: " << price_check::Describe(f);
        }
    }
}

// A price is owed from its press until its goods arrive, whatever windows come between: a
// house's KEY 30 + STAR 6 pressed with no keys and no stars opens "Not enough keys", whose Buy
// turns 30 gems into the 30 keys short; the upgrade made, the whole chain took 30 gems and 6
// stars (the keys bought went to the house). The plant takes only the 30 gems, as a person
// met; each press alone took what it showed (the upgrade nothing, the Buy its 30 gems), so only
// the chain shows it. The keys bought as keys, the upgrade pressed again, is no chain.
TEST_F(PriceItemsTest, APriceIsOwedAcrossTheWindowsBetweenItsPressAndItsGoods) {
    const std::string upgrade =
            Button("upgrade", 20, 40, 560, 120,
                   Image("key_icon", "resource_key", 20, 20, 80, 80) + Label("cost_keys", "30", 110, 0, 150, 120) +
                           Image("star_icon", "resource_star", 290, 20, 80, 80) + Label("cost_stars", "6", 380, 0, 150, 120));
    const std::string notEnough =
            Label("resource_type", "Not enough keys", 50, 20, 700, 70) + Image("icon_petcoin", "resource_key", 330, 100, 140, 140) +
            Label("multiplier", "x30", 300, 250, 200, 60) +
            Button("buy", 200, 330, 400, 130,
                   Image("buy_currency", "resource_crystal", 30, 25, 80, 80) + Label("cost", "30", 130, 0, 240, 130)) +
            Button("button_close", 680, 10, 100, 90, Label("button_close_label", "X", 0, 0, 100, 90));
    // The game's own dialog with a key held: its Buy shows what it takes of the price (the key and
    // the stars held) beside the gems for the keys short.
    const std::string notEnoughHeld =
            Label("resource_type", "Not enough keys", 50, 20, 700, 70) + Image("icon_petcoin", "resource_key", 330, 100, 140, 140) +
            Label("multiplier", "x29", 300, 250, 200, 60) +
            Button("buy", 20, 330, 760, 130,
                   Image("held_key", "resource_key", 10, 25, 80, 80) + Label("held_keys", "1", 100, 0, 100, 130) +
                           Image("held_star", "resource_star", 230, 25, 80, 80) + Label("held_stars", "6", 320, 0, 100, 130) +
                           Image("buy_currency", "resource_crystal", 450, 25, 80, 80) + Label("cost", "29", 540, 0, 200, 130)) +
            Button("button_close", 680, 10, 100, 90, Label("button_close_label", "X", 0, 0, 100, 90));
    // A house of its own for it: a finding is kept once a control.
    ASSERT_NO_FATAL_FAILURE(AddLayouts(Dialog("owed_house", 600, 220, upgrade) + Dialog("owed_house_held", 600, 220, upgrade) +
                                       Dialog("owed_not_enough_keys", 800, 500, notEnough) +
                                       Dialog("owed_not_enough_held", 800, 500, notEnoughHeld)));

    mwk_test::ScopedEnv prices("MWK_PLAYER_PRICES", "report");
    mwk_test::ScopedEnv overlaps("MWK_PLAYER_OVERLAPS", "off");
    mwk_test::ScopedEnv texts("MWK_PLAYER_TEXTS", "off");
    mwk_test::ScopedEnv accounts("MWK_PLAYER_ACCOUNTS", "off");
    mwk_test::ScopedEnv rests("MWK_PLAYER_RESTS", "off");
    Player player(m_World);
    ASSERT_TRUE(player.ChecksPrices());
    Amounts account;
    player.Prices().SetAccount([&account] { return account; });
    int goods = 0;
    player.Prices().SetGoods([&goods] { return std::to_string(goods); });

    enum class Buy { kOnlyTheGems, kTheGemsAndTheStars, kTheKeysAsKeys, kTheHeldAndTheGems };
    struct Case {
        const char* name;
        Buy buy;
        bool found;
    };
    for (const Case& c : {Case{"the Buy takes only the gems (planted)", Buy::kOnlyTheGems, true},
                          Case{"the Buy takes the gems, the house the stars", Buy::kTheGemsAndTheStars, false},
                          Case{"the keys bought as keys, the upgrade pressed again", Buy::kTheKeysAsKeys, false},
                          // Its Buy's key and stars are the house's price taken, not a second price.
                          Case{"a key held: the Buy takes it and the stars with the gems", Buy::kTheHeldAndTheGems, false}}) {
        SCOPED_TRACE(c.name);
        const bool held = c.buy == Buy::kTheHeldAndTheGems;
        account = {{Currency::kGems, 100}, {Currency::kKeys, held ? 1 : 0}, {Currency::kStars, held ? 6 : 0}};
        const auto upgradeMade = [&] { ++goods; };
        mwk::misc::CRefHandle<PlantedWindow> shortage;
        mwk::misc::CRefHandle<PlantedWindow> house(new PlantedWindow(
                held ? "owed_house_held" : "owed_house",
                [&](PlantedWindow& window, const std::string& from) {
                    if (from != "upgrade") return;
                    if (account[Currency::kKeys] >= 30 && account[Currency::kStars] >= 6) {
                        account[Currency::kKeys] -= 30;
                        account[Currency::kStars] -= 6;
                        upgradeMade();
                        return;
                    }
                    shortage = mwk::misc::CRefHandle<PlantedWindow>(new PlantedWindow(
                            held ? "owed_not_enough_held" : "owed_not_enough_keys",
                            [&](PlantedWindow& over, const std::string& pressed) {
                                if (pressed == "buy" && held) {
                                    account[Currency::kGems] -= 29;
                                    account[Currency::kKeys] -= 1;
                                    account[Currency::kStars] -= 6;
                                    upgradeMade();
                                } else if (pressed == "buy") {
                                    account[Currency::kGems] -= 30;
                                    // The keys bought, then taken by the house with its stars.
                                    account[Currency::kKeys] += 30;
                                    if (c.buy != Buy::kTheKeysAsKeys) account[Currency::kKeys] -= 30;
                                    if (c.buy == Buy::kTheGemsAndTheStars) account[Currency::kStars] -= 6;
                                    if (c.buy != Buy::kTheKeysAsKeys) upgradeMade();
                                }
                                over.AddFlags(mwk::gui::WF_REMOVE);
                            },
                            "buy", "", ""));
                    window.ShowChildWindow(mwk::gui::CBaseWindowRef(shortage.Get()));
                },
                "upgrade", "", ""));
        m_Menu->ShowChildWindow(mwk::gui::CBaseWindowRef(house.Get()));
        player.Frames(20);
        const std::size_t before = player.Prices().Findings().size();
        const int chains = player.Prices().ChainsJudged();
        ASSERT_TRUE(player.PressWidget(house->FindChild(std::string_view("upgrade"), true).Get()));
        ASSERT_TRUE(player.WaitFor([&] { return player.TopWindow() == shortage.Get(); }, 2000)) << "no shortage window";
        player.Frames(20);
        ASSERT_TRUE(player.PressWidget(shortage->FindChild(std::string_view("buy"), true).Get()));
        ASSERT_TRUE(player.WaitFor([&] { return player.TopWindow() == house.Get(); }, 2000));
        player.Frames(20);
        if (c.buy == Buy::kTheKeysAsKeys) {
            // The account holds the keys; the stars come from elsewhere (a level won).
            account[Currency::kStars] += 6;
            ASSERT_TRUE(player.PressWidget(house->FindChild(std::string_view("upgrade"), true).Get()));
            player.Frames(20);
        }
        player.Prices().Settle();
        EXPECT_GT(goods, 0) << "the upgrade was made";
        std::vector<Finding> found(player.Prices().Findings().begin() + static_cast<std::ptrdiff_t>(before),
                                   player.Prices().Findings().end());
        std::string report;
        for (const Finding& f : found) report += "\n  " + price_check::Describe(f);
        EXPECT_EQ(player.Prices().ChainsJudged() - chains, c.buy == Buy::kTheKeysAsKeys ? 0 : 1);
        if (c.found) {
            ASSERT_EQ(found.size(), 1u) << report;
            EXPECT_EQ(found[0].kind, Kind::kCharged);
            EXPECT_NE(found[0].widget.find("owed_house/upgrade"), std::string::npos) << report;
            EXPECT_NE(found[0].found.find("6 stars not taken"), std::string::npos) << report;
            EXPECT_NE(found[0].found.find("owed_not_enough_keys/buy"), std::string::npos) << report;
        } else {
            EXPECT_TRUE(found.empty()) << report;
        }
        while (m_Menu->GetChild()) {
            m_Menu->CloseChildWindow();
            player.Frames(5);
        }
        goods = 0;
    }
}

// "Free" is read as the string table has it, not as the English word: with the table's word
// another language's, a finish that says it is free in that word shows no fault, and the English
// word there reads as a price's place without a number.
TEST_F(PriceItemsTest, AFreePriceIsReadByItsStringNotByTheEnglishWord) {
    struct Gratis : mwk::res::IExtStringsSource {
        const wchar_t* GetString(int id) override {
            if (id == 4901) return L"Gratis";
            return game::CStringsProxy::GetShared()->GetString(id);
        }
    };
    const auto finish = [](const std::string& word) {
        return Label("cost_speed_up", word, 410, 67, 120, 80) +
               Button("upgrade_speed_up", 20, 62, 300, 90, Label("upgrade_speed_up_label", "Finish now", 20, 0, 280, 90));
    };
    ASSERT_NO_FATAL_FAILURE(AddLayouts(Dialog("free_in_the_table", 600, 220, finish("Gratis")) +
                                       Dialog("free_in_english", 600, 220, finish("Free"))));
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    ASSERT_NE(strings, nullptr);
    strings->SetExtStringsSource(std::make_shared<Gratis>());
    for (const auto& [id, faulty] : {std::pair<const char*, bool>{"free_in_the_table", false}, {"free_in_english", true}}) {
        SCOPED_TRACE(id);
        game::CWindowRef window = game::CreateTemplateWindow(mwk::gui::CFixedString88(id));
        ASSERT_TRUE(window);
        m_Menu->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
        for (int i = 0; i < 5; ++i) m_World.Frame(16, false);
        std::string report;
        bool found = false;
        for (const Finding& f : price_check::Look(m_Menu, "test")) {
            report += "\n  " + price_check::Describe(f);
            found |= f.kind == Kind::kNoText && f.widget.find(std::string(id) + "/upgrade_speed_up") != std::string::npos;
        }
        EXPECT_EQ(found, faulty) << report;
        m_Menu->CloseChildWindow();
        for (int i = 0; i < 5; ++i) m_World.Frame(16, false);
    }
    strings->SetExtStringsSource(game::CStringsProxy::GetShared());
}

// The price tries reach every priced control a window shows, past any count of them, and say
// what they left: a window of 18 packs (more than the tries once stopped at) is pressed 18 times; a window with nothing priced
// presses nothing, which its caller reports.
TEST_F(PriceItemsTest, ThePriceTriesReachEveryControlAndSayWhatTheyLeft) {
    std::string cells;
    for (int i = 0; i < 18; ++i)
        cells += Button("buy_" + std::to_string(i), 20 + (i % 5) * 190, 20 + (i / 5) * 120, 170, 100,
                        Image("diamond", "resource_crystal", 10, 20, 60, 60) + Label("cost_with_crystal", "5", 80, 0, 80, 100));
    ASSERT_NO_FATAL_FAILURE(AddLayouts(Dialog("many_packs", 1000, 520, cells) +
                                       Dialog("no_packs", 600, 300, Label("title", "Nothing to buy", 40, 40, 500, 80))));
    mwk_test::ScopedEnv prices("MWK_PLAYER_PRICES", "report");
    mwk_test::ScopedEnv overlaps("MWK_PLAYER_OVERLAPS", "off");
    mwk_test::ScopedEnv texts("MWK_PLAYER_TEXTS", "off");
    mwk_test::ScopedEnv accounts("MWK_PLAYER_ACCOUNTS", "off");
    mwk_test::ScopedEnv rests("MWK_PLAYER_RESTS", "off");
    Player player(m_World);
    Amounts account = {{Currency::kGems, 1000}};
    player.Prices().SetAccount([&account] { return account; });
    for (const auto& [id, want] : {std::pair<const char*, int>{"many_packs", 18}, {"no_packs", 0}}) {
        SCOPED_TRACE(id);
        std::set<std::string> pressed;
        mwk::misc::CRefHandle<PlantedWindow> window(new PlantedWindow(
                id, [&](PlantedWindow&, const std::string& from) {
                    pressed.insert(from);
                    account[Currency::kGems] -= 5;
                },
                "", "", ""));
        m_Menu->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
        player.Frames(20);
        const player_test::PriceTries tries = player_test::TryEachPrice(player, window.Get(), [] {});
        EXPECT_EQ(tries.pressed, want);
        EXPECT_EQ(static_cast<int>(pressed.size()), want);
        EXPECT_TRUE(tries.left.empty()) << tries.left.front();
        m_Menu->CloseChildWindow();
        player.Frames(5);
    }
}

TEST(PriceCheck, FormatMarkersAreTheFormatsConversionsOnly) {
    for (const char* text : {"x%d", "%s", "GEM %5d", "%ls left", "%.2f", "%i", "%u"})
        EXPECT_TRUE(price_check::HasFormatMarker(text)) << text;
    for (const char* text : {"50%", "100 %", "%%d", "x5", "", "% off"})
        EXPECT_FALSE(price_check::HasFormatMarker(text)) << text;
}

TEST(PriceCheck, APressIsJudgedByWhatItTookInEachCurrency) {
    price_check::Shown keys;
    keys.path = "w/upgrade";
    keys.text = "10";
    keys.price = {{Currency::kKeys, 10}};
    const Amounts before = {{Currency::kGems, 50}, {Currency::kKeys, 30}, {Currency::kStars, 5}};
    const auto judge = [&](const std::optional<price_check::Shown>& shown, const Amounts& after, bool effect = false,
                           bool moving = false) {
        return price_check::JudgePress("w/upgrade", shown, before, after, effect, moving, "test");
    };
    // As shown; gains (the goods) are no price.
    EXPECT_TRUE(judge(keys, {{Currency::kGems, 60}, {Currency::kKeys, 20}, {Currency::kStars, 5}}).empty());
    // More than shown, in another currency, or anything where nothing is shown.
    for (const Amounts& after : {Amounts{{Currency::kGems, 50}, {Currency::kKeys, 20}, {Currency::kStars, 3}},
                                 Amounts{{Currency::kGems, 50}, {Currency::kKeys, 15}, {Currency::kStars, 5}},
                                 Amounts{{Currency::kGems, 45}, {Currency::kKeys, 30}, {Currency::kStars, 5}}}) {
        const auto found = judge(keys, after);
        ASSERT_EQ(found.size(), 1u) << price_check::Describe(after);
        EXPECT_EQ(found[0].kind, Kind::kCharged);
        EXPECT_NE(price_check::Describe(found[0]).find("w/upgrade"), std::string::npos);
    }
    const auto unpriced = judge(std::nullopt, {{Currency::kGems, 45}, {Currency::kKeys, 30}, {Currency::kStars, 5}});
    ASSERT_EQ(unpriced.size(), 1u);
    EXPECT_EQ(unpriced[0].kind, Kind::kCharged);
    // Nothing taken: a window or a request that came is a step of the purchase; nothing at all
    // is a dead control.
    EXPECT_TRUE(judge(keys, before, true).empty());
    const auto dead = judge(keys, before);
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0].kind, Kind::kDead);
    EXPECT_TRUE(judge(std::nullopt, before).empty());
    // The price taken while the windows moved.
    const auto moving = judge(keys, {{Currency::kGems, 50}, {Currency::kKeys, 20}, {Currency::kStars, 5}}, false, true);
    ASSERT_EQ(moving.size(), 1u);
    EXPECT_EQ(moving[0].kind, Kind::kCharged);
    // What it buys arrived: each currency shown is taken in full, and a press that took
    // nothing did something.
    price_check::Shown both = keys;
    both.price[Currency::kStars] = 2;
    const Amounts paidBoth = {{Currency::kGems, 50}, {Currency::kKeys, 20}, {Currency::kStars, 3}};
    const Amounts keysOnly = {{Currency::kGems, 50}, {Currency::kKeys, 20}, {Currency::kStars, 5}};
    EXPECT_TRUE(price_check::JudgePress("w/upgrade", both, before, paidBoth, false, false, "test", true).empty());
    EXPECT_TRUE(judge(both, keysOnly).empty()) << "nothing arrived: a step of the purchase";
    for (const Amounts& after : {keysOnly, before}) {
        const auto found = price_check::JudgePress("w/upgrade", both, before, after, true, false, "test", true);
        ASSERT_EQ(found.size(), 1u) << price_check::Describe(after);
        EXPECT_EQ(found[0].kind, Kind::kCharged);
        EXPECT_NE(found[0].found.find("not taken"), std::string::npos) << price_check::Describe(found[0]);
    }
    // A currency counted on one side only (coins of a level that ended) is not compared.
    EXPECT_TRUE(price_check::Taken({{Currency::kCoins, 300}}, {}).empty());
}

// A chain's goods arrived: it took, in each currency, its price and what was bought on the way,
// less what that brought (30 keys bought for 30 gems, then taken by the house with its stars).
TEST(PriceCheck, AChainIsJudgedByWhatItTookWhenItsGoodsArrived) {
    price_check::Chain chain;
    chain.control = "w/upgrade";
    chain.shown = "\"30 6\" (30 keys, 6 stars)";
    chain.owed = {{Currency::kKeys, 30}, {Currency::kStars, 6}};
    chain.spent = {{Currency::kGems, 30}};
    chain.gained = {{Currency::kKeys, 30}};
    chain.steps = {"w/not_enough/buy"};
    struct Case {
        const char* name;
        Amounts net;
        const char* found;  // "" for none
    };
    for (const Case& c : {Case{"as owed", {{Currency::kGems, -30}, {Currency::kKeys, 0}, {Currency::kStars, -6}}, ""},
                          Case{"the stars never taken", {{Currency::kGems, -30}, {Currency::kKeys, 0}}, "(6 stars not taken)"},
                          Case{"the keys bought kept, the stars taken", {{Currency::kGems, -30}, {Currency::kKeys, 30}, {Currency::kStars, -6}},
                               "(30 keys not taken)"},
                          Case{"the Buy took more gems", {{Currency::kGems, -40}, {Currency::kStars, -6}}, "(10 gems more)"}}) {
        SCOPED_TRACE(c.name);
        chain.net = c.net;
        const std::vector<Finding> found = price_check::JudgeChain(chain, "test");
        if (!*c.found) {
            EXPECT_TRUE(found.empty()) << price_check::Describe(found.front());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, Kind::kCharged);
        EXPECT_EQ(found[0].widget, "w/upgrade");
        EXPECT_NE(found[0].found.find(c.found), std::string::npos) << price_check::Describe(found[0]);
        EXPECT_NE(found[0].found.find("\"w/not_enough/buy\""), std::string::npos) << price_check::Describe(found[0]);
    }
}

TEST(PriceCheck, CurrencyPicturesAreTheShippedOnes) {
    EXPECT_EQ(price_check::CurrencyOfPicture("resource_crystal"), Currency::kGems);
    EXPECT_EQ(price_check::CurrencyOfPicture("resource_key"), Currency::kKeys);
    EXPECT_EQ(price_check::CurrencyOfPicture("resource_star"), Currency::kStars);
    EXPECT_EQ(price_check::CurrencyOfPicture("interface_items_big_coin"), Currency::kCoins);
    EXPECT_EQ(price_check::CurrencyOfPicture("goal_icon_01"), Currency::kCoins);
    // What is bought is no currency of a price.
    EXPECT_FALSE(price_check::CurrencyOfPicture("purchase_05"));
    EXPECT_FALSE(price_check::CurrencyOfPicture("button_background"));
    // Each of them is a picture the content draws.
    const std::string list = mwk_test::readFile(mwk_test::sourceDir() / "content" / "pictures.list");
    for (const char* picture : {"resource_crystal", "resource_key", "resource_star", "interface_items_big_coin", "petcoin", "coin",
                                "goal_icon_01"})
        EXPECT_NE(list.find(std::string(" ") + picture + " "), std::string::npos) << picture;
}

}  // namespace
