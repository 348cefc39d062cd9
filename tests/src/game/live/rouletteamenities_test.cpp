// The roulette amenities from the shipped file and from files the test writes, with their
// texts from the strings factory over the external strings.
#include "src/game/live/rouletteamenities.h"
#include "src/game/server/externalstrings.h"

#include "engine/res/strings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace amenities_test {

// These tests load the table of amenities from XML and check its records, its bounds and the texts
// it resolves. Folder prepares a temporary working directory and releases the singleton, so the
// next GetInstance() reads the file found there. A file must therefore be in place before the
// first GetInstance(), and later changes need an explicit Load(). Records hold only text ids,
// which become words through the strings factory and its external source.
[[maybe_unused]] const bool g_amenities_folders = (mwk_test::UsePrivateDataFolders(), true);

// A working folder whose project/roulette_amenities.xml is the text given (none: absent).
struct Folder {
    mwk_test::TempDir dir;
    explicit Folder(const char* xml) {
        // Created even when no file is written, because copy_file() in the first test needs an
        // existing target folder.
        std::filesystem::create_directories(dir / "project");
        if (xml) dir.write("project/roulette_amenities.xml", xml);
        // The table is loaded by a relative path, so the working directory decides which file it
        // finds.
        std::filesystem::current_path(dir.path());
        game::CRouletteAmenities::Release();
    }
    ~Folder() { game::CRouletteAmenities::Release(); }
};

TEST(RouletteAmenities, TheShippedTableAndItsTexts) {
    Folder folder(nullptr);
    std::filesystem::copy_file(mwk_test::sourceDir() / "data/project/roulette_amenities.xml",
                               folder.dir / "project/roulette_amenities.xml");
    game::CRouletteAmenities* table = game::CRouletteAmenities::GetInstance();
    // Ids 0 to 13 make 14 records. The buff type is one below the id, so it runs from -1 for id 0
    // to 12 for id 13.
    ASSERT_EQ(table->GetCount(), 14u);
    for (int id = 0; id <= 13; ++id) {
        ASSERT_NE(table->Get(id), nullptr) << id;
        EXPECT_EQ(table->Get(id)->buff_type, id - 1);
        EXPECT_FALSE(table->Get(id)->image.empty()) << id;
    }
    EXPECT_EQ(table->GetInstance(), table) << "loaded once";

    auto* strings = mwk::res::CStringsFactory::CreateInstance();
    auto texts = std::make_shared<game::CExternalStringsManager>();
    const char reply[] = R"({"ids":[4517,4531],"text":["Cheaper extra time","Level 3"]})";
    // One is taken off the size to leave out the terminating zero of the literal.
    texts->AddStrings(reply, sizeof reply - 1);
    strings->SetExtStringsSource(texts);
    const game::RouletteAmenity& eight = *table->Get(8);
    // The two arrays of the reply belong together by position. Amenity 8 resolves its current
    // level to the first text and its second upgrade, index 1, to the other. Its first upgrade has
    // an id that the reply does not contain, so the result is empty.
    EXPECT_EQ(game::CRouletteAmenities::GetCurrentLevelText(eight), L"Cheaper extra time");
    EXPECT_EQ(game::CRouletteAmenities::GetUpgradeText(eight, 1), L"Level 3");
    EXPECT_EQ(game::CRouletteAmenities::GetUpgradeText(eight, 0), L"") << "no such string";
    EXPECT_EQ(game::CRouletteAmenities::GetUpgradeText(eight, 3), L"") << "past the upgrades";
    EXPECT_EQ(game::CRouletteAmenities::GetUpgradeText(eight, -1), L"");
    mwk::res::CStringsFactory::DestroyInstance();
    EXPECT_EQ(game::CRouletteAmenities::GetCurrentLevelText(eight), L"") << "no strings service";
}

TEST(RouletteAmenities, RecordsByTheirIdText) {
    Folder folder(R"(<?xml version="1.0"?>
<roulette_amenities><amenities_data>
  <a id="0" image="none"/>
  <b id="7" current_level="12x" image="seven">
    <upgrades><u level="2" next_level="22"/><u level="1" next_level="11"/><u level="3" next_level="33"/></upgrades>
  </b>
  <c id="3" image="three"><upgrades><u level="1" next_level="5"/><u level="5" next_level="9"/><u level="x"/></upgrades></c>
  <d id="14" image="too far"/>
  <e id="-1" image="below"/>
  <f id="3" image="three again"/>
</amenities_data></roulette_amenities>)");
    game::CRouletteAmenities* table = game::CRouletteAmenities::GetInstance();
    // Of the six elements, 14 and -1 are out of range and id 3 occurs twice, which leaves 0, 3 and
    // 7. The element names differ and play no part.
    EXPECT_EQ(table->GetCount(), 3u) << "ids outside 0 to 13 are skipped";
    EXPECT_EQ(table->Get(14), nullptr);
    ASSERT_NE(table->Get(0), nullptr);
    EXPECT_EQ(table->Get(0)->buff_type, -1) << "the empty amenity";
    const game::RouletteAmenity* seven = table->Get(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->current_level_text, 12) << "leading digits";
    // The file lists levels 2, 1 and 3. Each text is stored at its level minus one, whatever the
    // order in the file.
    EXPECT_EQ(seven->upgrade_texts, (std::vector<int>{11, 22, 33})) << "by level";
    EXPECT_EQ(table->Get(3)->image, "three again") << "a later element replaces the earlier";
    // The later record for id 3 has no upgrades, and none are carried over from the earlier one.
    EXPECT_TRUE(table->Get(3)->upgrade_texts.empty());

    // The record with the odd levels was replaced above, so it is loaded again on its own to be
    // seen.
    folder.dir.write("project/roulette_amenities.xml",
                     R"(<?xml version="1.0"?><roulette_amenities><amenities_data><a id="3" image="t"><upgrades>)"
                     R"(<u level="1" next_level="5"/><u level="5" next_level="9"/><u level="x"/></upgrades></a>)"
                     R"(</amenities_data></roulette_amenities>)");
    EXPECT_TRUE(table->Load(L"project/roulette_amenities.xml"));
    // Three children make three places. Level 1 fills the first with 5, level 5 lies beyond the
    // third, and "x" is no usable level, so the other two stay 0.
    EXPECT_EQ(table->Get(3)->upgrade_texts, (std::vector<int>{5, 0, 0})) << "a level-5 child among three is ignored";

    // The first text has the wrong root element, the second lacks the amenities_data level. Both
    // loads fail and also clear the records of the load before.
    for (const char* broken : {"<?xml version=\"1.0\"?><other><amenities_data><a id=\"1\"/></amenities_data></other>",
                               "<?xml version=\"1.0\"?><roulette_amenities><a id=\"1\"/></roulette_amenities>"}) {
        folder.dir.write("project/roulette_amenities.xml", broken);
        EXPECT_FALSE(table->Load(L"project/roulette_amenities.xml")) << broken;
        EXPECT_EQ(table->GetCount(), 0u) << broken;
        EXPECT_EQ(table->Get(1), nullptr);
    }
}

TEST(RouletteAmenities, AMissingFileLeavesAnEmptyTable) {
    Folder folder(nullptr);
    // GetInstance() still returns a table when the file is absent, so callers get null from Get()
    // and not from here.
    game::CRouletteAmenities* table = game::CRouletteAmenities::GetInstance();
    EXPECT_EQ(table->GetCount(), 0u);
    EXPECT_EQ(table->Get(0), nullptr);
    EXPECT_EQ(table->Get(7), nullptr);
}

}  // namespace amenities_test
