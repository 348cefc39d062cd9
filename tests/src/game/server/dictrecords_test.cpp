// The dictionaries' lists of records ({type, position, upgrade} and the like): an entry of
// another form is skipped with a log line, never read as a record of zeros; and the shipped
// dictionaries hold every such list in the form its reader takes.
#include "src/game/server/serverdicts.h"

#include "../json_fixture.h"
#include "engine_log_capture.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dictrecords_test {

[[maybe_unused]] const bool g_dictrecords_folders = (mwk_test::UsePrivateDataFolders(), true);

std::vector<int> HouseFields(const std::vector<game::LevelRecord::House>& houses) {
    std::vector<int> out;
    for (const auto& h : houses) out.insert(out.end(), {h.type, h.position, h.upgrade});
    return out;
}

TEST(DictionaryRecords, AnEntryThatIsNotARecordIsSkippedWithALogLine) {
    mwk_test::LogCapture log;
    game::ServerDictionaries d;
    ASSERT_TRUE(d.Parse(game_test::Parse(R"({
        "missions": [{"mission_id": 2, "level": 1,
                      "houses": [5, {"type": 4, "position": 2, "upgrade": 1}],
                      "goals": [[1, 3], {"type": 1, "val": 3}],
                      "enemy_times": [7, {"type": 1, "time": 30}]}],
        "tournaments": [{"id": 1, "houses": [0, 3, {"type": 6, "position": 2, "upgrade": 1}, "9"],
                         "scores_products": [12, {"dict_id": 2, "scores": 10}]}, 4],
        "products": [{"id": 1, "price_buy": 2, "price_sell": 3, "box_capacity": 4}, null]
    })")));
    const game::LevelRecord& level = d.missions[1].levels[0];
    EXPECT_EQ(HouseFields(level.houses), (std::vector<int>{4, 2, 1})) << "no house of the first kind on the first place";
    ASSERT_EQ(level.goals.size(), 1u);
    EXPECT_EQ(level.goals[0].type, 1);
    ASSERT_EQ(level.enemy_times.size(), 1u);
    EXPECT_EQ(level.enemy_times[0].type, 0);
    ASSERT_EQ(d.tournaments.size(), 1u) << "the bare 4 is no tournament";
    EXPECT_EQ(HouseFields(d.tournaments[0].houses), (std::vector<int>{6, 2, 1}));
    EXPECT_EQ(d.tournaments[0].scores_products, (std::vector<int>{0, 10}));
    EXPECT_EQ(d.products.size(), 1u);

    EXPECT_EQ(log.count("1 entries of houses are not records, skipped"), 1u);
    EXPECT_EQ(log.count("3 entries of houses are not records, skipped"), 1u);
    for (const char* what : {"goals", "enemy times", "tournaments", "product scores", "products"})
        EXPECT_EQ(log.count(std::string("1 entries of ") + what + " are not records, skipped"), 1u) << what;
}

// The sample tournament lists the first house of each chain (egg, meat, milk, honey), each
// built and on a place of its own, and nothing of the shipped dictionaries is skipped.
TEST(DictionaryRecords, TheShippedDictionariesAreReadWholeAndTheTournamentHasFourHouses) {
    std::ifstream in(mwk_test::sourceDir() / "data/server/dicts.json");
    Json::Value shipped;
    Json::CharReaderBuilder b;
    std::string errs;
    ASSERT_TRUE(Json::parseFromStream(b, in, &shipped, &errs)) << errs;
    mwk_test::LogCapture log;
    game::ServerDictionaries d;
    ASSERT_TRUE(d.Parse(shipped));
    EXPECT_FALSE(log.contains("are not records")) << log.text();

    ASSERT_EQ(d.tournaments.size(), 1u);
    const auto& houses = d.tournaments[0].houses;
    ASSERT_EQ(houses.size(), 4u);
    std::set<int> types, places;
    for (const auto& h : houses) {
        types.insert(h.type);
        places.insert(h.position);
        EXPECT_GE(h.position, 0);
        EXPECT_LT(h.position, 6) << "six places on the field";
        EXPECT_GE(h.upgrade, 1) << "house " << h.type << " stands built";
    }
    EXPECT_EQ(types, (std::set<int>{0, 3, 6, 9}));
    EXPECT_EQ(places.size(), 4u) << "each house on its own place";
}

}  // namespace dictrecords_test
