// The balance table read from a full configuration fixture: counts, derived indexes,
// booleans, lists and maps, non-numbers, and accessors at and past their tables' ends.
#include "src/game/base/gameconstants.h"

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/res/strings.h"
#include "test_support.h"
#include "win32/text.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

namespace {

// Builds one XML configuration in memory, has CGameConstants read it, and compares the resulting
// tables and accessors with values that can be recognised by their item number. Further tests read
// an empty configuration, step past the ends of tables and format goal texts. Messages are checked
// through the engine's log file, where LogSince returns what was added since a mark. The strings
// factory is process-wide, so the test that creates it also destroys it. The initializer here
// selects private data folders before a test runs.
[[maybe_unused]] const bool g_gameconstants_folders = (mwk_test::UsePrivateDataFolders(), true);

// Writes count elements with ids from 1. The keys must end inside an open attribute value, since
// the number and the closing quote are appended to it: Items("gift", 3, "image=\"gift") starts
// with an element whose id is 1 and whose image is gift1.
std::string Items(const char* name, int count, const std::string& keys) {
    std::ostringstream out;
    for (int n = 1; n <= count; ++n) out << "<" << name << " id=\"" << n << "\" " << keys << n << "\"/>";
    return out.str();
}

// A configuration with every group; item n of each list is recognisable by n.
std::string FullConfig() {
    // Ids in this text mostly count from 1 while the tables count from 0, so product id 29 is
    // expected at index 28. Some entries are odd on purpose: "oops" as a time, "yes" as a boolean,
    // a speaker 13 past the last one, two offsets for house 4, and attributes left out. Changing
    // them changes what the tests below prove.
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?><config>"
      << "<constants><product_dist_range from=\"3\" to=\"9\"/><product_dist_koeff from=\"0.5\" to=\"1.5\"/>"
      << "<product_drop_positions_range from_x=\"1\" to_x=\"2\" from_y=\"3\" to_y=\"4\"/>"
      << "<attacked_pet_anim_time time=\"250\"/><progress_offset left=\"-4\" right=\"6\"/>"
      << "<flying_balance_label_circle center_x=\"1.25\" center_y=\"2.5\" radius=\"30\"/>"
      << "<round_progress_bar animation_frames=\"12\"/>"
      << "<tap_settings product_tap_radius=\"40\" map_tap_offsets=\"5 7\"/><wait_auto_close time=\"oops\"/></constants>"
      << "<purchases>" << Items("purchase", 20, "image=\"buy") << "</purchases>"
      << "<gifts>" << Items("gift", 3, "image=\"gift") << "</gifts>"
      << "<goals>" << Items("item", 37, "name=\"Goal\" text_id=\"500\" icon_image=\"goal") << "</goals>"
      << "<products><item id=\"1\" goal_type=\"3\" game_name=\"egg\" name=\"Egg\" life_time=\"10\" speed=\"1.5\"/>"
      << "<item id=\"2\" game_name=\"milk\"/><item id=\"29\" goal_type=\"37\" game_name=\"last\"/></products>"
      << "<game_productpet><item id=\"1\" goal_type=\"1\" product_type=\"2\" name=\"Hen\" can_be_attacked=\"true\"/>"
      << "<item id=\"4\" can_be_attacked=\"yes\"/></game_productpet>"
      << "<game_butterfly game_name=\"fly\" flowers_generate_period=\"7\"/>"
      << "<game_cat game_name=\"cat\" falling_speed=\"2.5\" collecting_speed=\"3\"/>"
      << "<game_dog game_name=\"dog\" attack_radius=\"55\"/>"
      << "<game_bear game_name=\"bear\" safe_radius=\"80\"><fall_positions><p x=\"1\" y=\"2\"/><p x=\"3\" y=\"4\"/>"
      << "</fall_positions></game_bear>"
      << "<game_ferret game_name=\"ferret\" product_type=\"5\" stealing_speed=\"0.25\"/>"
      << "<game_transport>" << Items("item", 2, "icon_image=\"car") << "</game_transport>"
      << "<game_well icon_image=\"well\" upgrade_button_x=\"11\"/>"
      << "<game_depot icon_image=\"depot\"><boxes_center><p id=\"9\" x=\"9.5\" y=\"19\"/></boxes_center></game_depot>"
      << "<game_cages>" << Items("item", 2, "build_name=\"cage") << "</game_cages>"
      << "<game_houses><item id=\"1\" icon_image=\"house_a\"><positions><glade id=\"6\" x=\"60\" y=\"61\"/></positions></item>"
      << Items("item", 12, "icon_image=\"house").substr(0, 0) << "<item id=\"12\" icon_image=\"house_l\"/></game_houses>"
      << "<map_houses>" << Items("item", 10, "gameName=\"Map") << "</map_houses>"
      << "<buffs>" << Items("item", 6, "icon_image=\"buff") << "</buffs>"
      << "<shipment_plane_dialog><first_box_depot x=\"1\" width=\"20\"/><first_box_car_plane to_next_box_y=\"4\"/>"
      << "</shipment_plane_dialog>"
      << "<city_products><a product_type=\"3\"/><b product_type=\"1\"/></city_products>"
      << "<city_special_products><a/></city_special_products>"
      << "<house_place><glade id=\"2\" x=\"20\" y=\"21\"/></house_place>"
      << "<map_house_progressbar_offset><o house=\"4\" x=\"1\" y=\"2\"/><o house=\"4\" x=\"5\" y=\"6\"/>"
      << "</map_house_progressbar_offset>"
      << "<car_progress_bar_place x=\"7\" y=\"8\"/>"
      << "<upgrade_plate><product_icon_flip x=\"1\" y=\"2\" width=\"3\" height=\"4\"/></upgrade_plate>"
      << "<speaker><s id=\"1\" name=\"Granny\" icon_image=\"g\" icon_image_sad=\"g_sad\"/><s id=\"13\" name=\"Nobody\"/>"
      << "<s id=\"12\" name=\"Last\"/></speaker>"
      << "<quest_items><q id=\"37\" icon_image=\"qi37\"/><q id=\"0\" icon_image=\"none\"/></quest_items>"
      << "<quest_results><r id=\"5\" icon_image=\"r5\"/></quest_results>"
      << "<awards>" << Items("award", 22, "image=\"award") << "</awards>"
      << "</config>";
    return x.str();
}

// Read expects a group that has "config" as a child. Depending on whether loading makes the group
// itself the document's root element or puts that element below it, the loaded group is wrapped in
// a parent or returned as it is.
mwk::core::CSettingsGroupPtr Root(const std::string& xml) {
    auto root = mwk::core::CSettingsGroup::Create();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed load is reported
    // and the test goes on.
    EXPECT_TRUE(root->LoadXmlFromMemory(xml.data(), static_cast<std::uint32_t>(xml.size())));
    if (root->FindChild("config")) return root;
    auto parent = mwk::core::CSettingsGroup::Create();
    parent->AddChild(root);
    return parent;
}

std::string Str(const game::ConfigId& id) { return std::string(id.View()); }

// Returns the log text added after mark and moves mark to the end. A first call with mark 0
// returns the whole log; the tests drop that result to set their starting point.
std::string LogSince(std::size_t& mark) {
    // Messages may still be buffered, and the file is read directly, so they have to be written
    // out first.
    mwk::core::CLog::Instance()->Flush();
    std::string all = mwk_test::readFile(compat::WideToUtf8(mwk::core::CLog::Instance()->GetPath()));
    std::string since = mark < all.size() ? all.substr(mark) : std::string();
    mark = all.size();
    return since;
}

TEST(GameConstants, AFullConfigurationFillsEveryTable) {
    std::size_t mark = 0;
    LogSince(mark);
    game::CGameConstants k;
    game::CGameConstants::Read(*Root(FullConfig()), k);

    EXPECT_EQ(k.product_dist_range.to, 9);
    EXPECT_FLOAT_EQ(k.product_dist_koeff.to, 1.5f);
    EXPECT_EQ(k.product_drop_positions_range.to_y, 4);
    EXPECT_EQ(k.progress_offset.left, -4);
    EXPECT_EQ(k.flying_balance_label_circle.radius, 30);
    EXPECT_EQ(k.round_progress_bar_animation_frames, 12);
    // Two numbers for four places: "5 7" fills the first two and the rest stay 0.
    EXPECT_EQ((std::vector<int>(k.tap_settings.map_tap_offsets, k.tap_settings.map_tap_offsets + 4)),
              (std::vector<int>{5, 7, 0, 0}));
    EXPECT_EQ(k.wait_auto_close_time, 0) << "a non-number leaves 0";
    std::string log = LogSince(mark);
    EXPECT_NE(log.find("'time' of 'wait_auto_close' is not a number: 'oops'"), std::string::npos) << log;

    // Item 20 sits at index 19, which also shows that the last place of the table is filled.
    EXPECT_EQ(Str(k.purchases[19]), "buy20");
    EXPECT_EQ(Str(k.gifts[2]), "gift3");
    EXPECT_EQ(Str(k.goals[36].icon_image), "goal37");
    EXPECT_EQ(k.goals[36].index, 36);
    EXPECT_EQ(k.goals[36].name, L"Goal");
    // The stored goal is goal_type less one, so 3 becomes 2.
    EXPECT_EQ(k.GetProductConfig(0).goal, 2) << "goal_type 3";
    EXPECT_FLOAT_EQ(k.GetProductConfig(0).speed, 1.5f);
    // Without a goal_type the goal is 37, one past the last goal index 36, and not -1 as for a
    // missing product_type.
    EXPECT_EQ(k.GetProductConfig(1).goal, 37) << "no goal_type";
    EXPECT_EQ(Str(k.GetProductConfig(28).game_name), "last");
    EXPECT_EQ(k.GetProductConfig(28).index, 28);
    EXPECT_EQ(k.GetProductPetConfig(0).product, 1);
    EXPECT_TRUE(k.GetProductPetConfig(0).can_be_attacked);
    EXPECT_FALSE(k.GetProductPetConfig(3).can_be_attacked) << "\"yes\" is not true";
    // Item 4 names no type; the value comes from its place in the table, 4 - 1 = 3.
    EXPECT_EQ(k.GetProductPetConfig(3).type, 3);
    EXPECT_EQ(k.butterfly.flowers_generate_period, 7);
    EXPECT_FLOAT_EQ(k.cat.falling_speed, 2.5f);
    EXPECT_EQ(k.cat.type, 4);
    EXPECT_FLOAT_EQ(k.dog.attack_radius, 55);
    // A missing product_type counts as 0, and 0 - 1 gives -1; the ferret's 5 gives 4 below.
    EXPECT_EQ(k.GetEnemyConfig(0)->product, -1) << "a bear without product_type";
    EXPECT_EQ(k.GetEnemyConfig(0)->fall_positions.size(), 2u);
    EXPECT_EQ(k.GetEnemyConfig(0)->fall_positions[1].y, 4);
    EXPECT_EQ(k.GetEnemyConfig(1)->product, 4);
    EXPECT_FLOAT_EQ(k.GetEnemyConfig(1)->stealing_speed, 0.25f);
    // Enemy 0 is the bear and 1 the ferret; an index past them answers a null pointer, unlike the
    // accessors that return a record.
    EXPECT_EQ(k.GetEnemyConfig(2), nullptr);
    EXPECT_EQ(k.GetPetConfig(9), nullptr);
    // These compare addresses: the pet list shares its records with the enemy and helper lists, so
    // pet 6 is the bear itself and not a copy.
    EXPECT_EQ(k.GetPetConfig(6), k.GetEnemyConfig(0));
    EXPECT_EQ(k.GetHelperPetConfig(2), k.GetPetConfig(8));
    // The icon is the item's name followed by the second argument: "car2" and 4 make "car24".
    // Cages and houses work alike, so "cage2" and 0 make "cage20".
    EXPECT_EQ(Str(k.GetTransportIcon(1, 4)), "car24");
    // Storage 0 is the depot and 1 the well, as the two groups they are read from show.
    EXPECT_EQ(k.GetStorageConfig(1).upgrade_button_x, 11);
    // The one point in the list has id 9, so it lands at index 8: the id decides the place, not
    // the order in the file.
    EXPECT_FLOAT_EQ(k.GetStorageConfig(0).boxes_center[8].y, 19);
    EXPECT_EQ(Str(k.GetCageBuildName(1, 0)), "cage20");
    EXPECT_EQ(Str(k.GetHouseIcon(0, 3)), "house_a3");
    EXPECT_EQ(Str(k.GetHouseIcon(0, 12)), "house_a12");
    EXPECT_EQ(k.GetHouseConfig(0).glades[5].y, 61);
    EXPECT_EQ(Str(k.GetHouseConfig(11).icon_image), "house_l");
    EXPECT_EQ(k.GetMapHouseConfig(9).gameName, L"Map10");
    EXPECT_EQ(Str(k.GetBuff(5).icon_image), "buff6");
    EXPECT_FLOAT_EQ(k.GetShipmentDialogLayout().first_box_depot.width, 20);
    EXPECT_FLOAT_EQ(k.GetShipmentDialogLayout().first_box_car_plane.to_next_box_y, 4);
    EXPECT_EQ(k.GetCityProductCount(), 2);
    // City products are listed by their order in the file, whatever the elements are called. The
    // first has product_type 3, stored as 2.
    EXPECT_EQ(k.GetCityProduct(0), 2);
    EXPECT_EQ(k.GetCitySpecialProduct(0), -1);
    EXPECT_FLOAT_EQ(k.house_places[1].y, 21);
    // Both entries for house 4 go to index 3, and the later one replaces x 1 with 5.
    EXPECT_FLOAT_EQ(k.GetMapHouseProgressBarOffset(3).x, 5) << "the second offset for house 4 wins";
    EXPECT_FLOAT_EQ(k.GetMapHouseProgressBarOffset(0).x, 0);
    EXPECT_FLOAT_EQ(k.car_progress_bar_place.y, 8);
    EXPECT_FLOAT_EQ(k.GetUpgradePlateLayout().product_icon_flip.height, 4);
    // The fixture sets two of the four icons; the sad one belongs at index 3.
    EXPECT_EQ(k.GetSpeakerConfig(0).icons.size(), 4u);
    EXPECT_EQ(Str(k.GetSpeakerConfig(0).icons[3]), "g_sad");
    // Speaker 13 stands before speaker 12 in the file and must neither take this place nor shift
    // it.
    EXPECT_EQ(k.GetSpeakerConfig(11).name, L"Last");
    // Quest items and quest results are looked up by the id itself, without taking one off: id 37
    // is index 37.
    EXPECT_EQ(Str(k.GetQuestItemConfig(37).icon_image), "qi37");
    EXPECT_EQ(Str(k.GetQuestResultImage(5)), "r5");
    EXPECT_EQ(Str(k.GetAward(21).image), "award22");
}

TEST(GameConstants, WithoutTheConfigurationEverythingIsZeroAndAbsentSilently) {
    std::size_t mark = 0;
    LogSince(mark);
    game::CGameConstants k;
    // A value left from before, so that the 0 expected after Read shows that old contents are
    // cleared.
    k.product_dist_range.to = 5;
    game::CGameConstants::Read(*mwk::core::CSettingsGroup::Create(), k);
    EXPECT_EQ(k.product_dist_range.to, 0);
    // The derived fields keep their "absent" values even with no items at all: goal 37, product
    // -1, and each index equal to its place.
    EXPECT_EQ(k.GetProductConfig(5).goal, 37);
    EXPECT_EQ(k.GetProductPetConfig(2).product, -1);
    EXPECT_EQ(k.GetEnemyConfig(0)->product, -1);
    EXPECT_EQ(k.GetGoalConfig(4).index, 4);
    EXPECT_TRUE(k.GetHouseConfig(3).icon_image.View().empty());
    EXPECT_EQ(LogSince(mark), "") << "a missing configuration is not an error";
}

TEST(GameConstants, IndexesPastATableAnswerAnEmptyRecordAndLogOnce) {
    game::CGameConstants k;
    game::CGameConstants::Read(*Root(FullConfig()), k);
    std::size_t mark = 0;
    // The mark is set after Read, so the message about "oops" stays out of the text examined
    // below.
    LogSince(mark);
    EXPECT_TRUE(k.GetGoalConfig(37).icon_image.View().empty());
    EXPECT_TRUE(k.GetGoalConfig(-1).icon_image.View().empty());
    EXPECT_EQ(k.GetProductConfig(1000).game_name.View(), "");
    // The fixture lists two city products, so 2 is the first index past the end. The answer there
    // is 0, not the -1 of an entry without a product_type.
    EXPECT_EQ(k.GetCityProduct(2), 0);
    EXPECT_TRUE(k.GetQuestItemConfig(0).name.empty());
    std::string log = LogSince(mark);
    EXPECT_NE(log.find("GetGoalConfig: index 37 outside 0..36"), std::string::npos) << log;
    // Index 37 was reported first; the second bad index given to the same accessor adds no
    // message.
    EXPECT_EQ(log.find("GetGoalConfig: index -1"), std::string::npos) << "logged once";
}

TEST(GameConstants, GoalTextsComeFromTheStrings) {
    struct Texts : mwk::res::IExtStringsSource {
        // 500 is the text_id of the fixture's goals; other ids get a null pointer.
        const wchar_t* GetString(int id) override { return id == 500 ? L"Collect %d eggs" : nullptr; }
    };
    game::CGameConstants k;
    game::CGameConstants::Read(*Root(FullConfig()), k);
    // This has to come before the factory is created, as it checks the empty text given without
    // one.
    EXPECT_EQ(k.FormatGoalProgress(0, 1, 5), L"") << "no strings factory";
    auto* strings = mwk::res::CStringsFactory::CreateInstance();
    strings->SetExtStringsSource(std::make_shared<Texts>());
    EXPECT_EQ(k.FormatGoalText(0, 12), L"Collect 12 eggs");
    // The current count 3 goes into the text's %d, and the target 12 follows after a slash.
    EXPECT_EQ(k.FormatGoalProgress(0, 3, 12), L"Collect 3 eggs/12");
    // Left alive, the factory would break the check for its absence if this test ran again in the
    // same process.
    mwk::res::CStringsFactory::DestroyInstance();
}

}  // namespace
