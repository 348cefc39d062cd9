// The game's small helpers: versions, directions, number and time texts, and random ranges
// drawn from the scripted generator.
#include "src/game/base/helpers.h"

#include "engine/core/random.h"
#include "engine/res/strings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <memory>

namespace {

// Checks the text, geometry and random helpers against small tables of inputs and expected
// results. Duration texts read a process-wide strings factory, so those tests create it, give it a
// source read from the shipped XML and destroy it before they end. The random test first scripts
// the shared generator to pin exact results, then seeds it for long runs. The initialiser here
// sets up the private data folders before the tests run.
[[maybe_unused]] const bool g_helpers_folders = (mwk_test::UsePrivateDataFolders(), true);

// The shipped English strings table, as the strings factory's outside source.
struct ShippedStrings : mwk::res::IExtStringsSource {
    std::map<int, std::wstring> texts;
    ShippedStrings() {
        const std::string xml = mwk_test::readFile(mwk_test::sourceDir() / "content/assets/ui.col/strings#en.xml");
        // Matches an entry whose only attribute is a decimal id and whose text holds no nested
        // tag; an entry of another shape is left out of the map.
        const std::regex entry(R"re(<s id="(\d+)">([^<]*)</s>)re");
        for (std::sregex_iterator it(xml.begin(), xml.end(), entry), end; it != end; ++it) {
            const std::string text = (*it)[2];
            texts[std::stoi((*it)[1])] = std::wstring(text.begin(), text.end());  // the units are ASCII
        }
    }
    const wchar_t* GetString(int id) override {
        auto it = texts.find(id);
        // The pointer is into the map's own string, so it holds while the source lives and the
        // entry is unchanged. An unknown id gives null.
        return it == texts.end() ? nullptr : it->second.c_str();
    }
};

TEST(GameHelpers, VersionsNumbersAndClocks) {
    struct V {
        const char* text;
        int a, b, c, d;
    } versions[] = {{"1.0.10", 1, 0, 10, 0}, {"1..2", 1, 0, 2, 0}, {"7", 7, 0, 0, 0},
                    {"1.2.3.4.5", 1, 2, 3, 4}, {nullptr, 0, 0, 0, 0}};
    for (const auto& v : versions) {
        game::CVersion got(v.text);
        EXPECT_EQ((std::vector<int>{got.major, got.minor, got.build, got.revision}), (std::vector<int>{v.a, v.b, v.c, v.d}))
            << (v.text ? v.text : "null");
    }
    struct N {
        int value;
        const wchar_t* text;
    } numbers[] = {{1234567, L"1 234 567"}, {999, L"999"}, {-123, L"- 123"}, {1000, L"1 000"}, {0, L"0"},
                   {-1234567, L"-1 234 567"}};
    for (const auto& n : numbers) EXPECT_EQ(game::FormatNumber(n.value), n.text) << n.value;

    EXPECT_EQ(game::FormatClock(59, true), L"00:59");
    EXPECT_EQ(game::FormatClock(59, false), L"00:00:59");
    // 4000000 s is 1111 h with 400 s left, hence 06:40: hours do not roll over into days. The flag
    // drops the hours only when they are zero.
    EXPECT_EQ(game::FormatClock(4000000, true), L"1111:06:40");
    EXPECT_EQ(game::FormatClock(3618000, true), L"1005:00:00");
    EXPECT_EQ(game::FormatClock(3661, true), L"01:01:01");
}

TEST(GameHelpers, DurationsReadTheirUnitsFromTheShippedStrings) {
    auto* strings = mwk::res::CStringsFactory::CreateInstance();
    strings->SetExtStringsSource(std::make_shared<ShippedStrings>());
    // The two largest units are shown and the rest is cut off: 90061 s is 1 d 1 h 1 min 1 s and
    // reads 1d 1h. Below a minute the seconds stand alone, and a negative time counts as 0.
    struct Case {
        int seconds;
        const wchar_t* text;
    } cases[] = {{5, L"5s"},          {59, L"59s"},       {60, L"1m 0s"},    {118, L"1m 58s"},  {3599, L"59m 59s"},
                 {3600, L"1h 0m"},    {3661, L"1h 1m"},   {86400, L"1d 0h"}, {90061, L"1d 1h"}, {-5, L"0s"}};
    for (const Case& c : cases) EXPECT_EQ(game::FormatDuration(c.seconds), c.text) << c.seconds << " s";
    mwk::res::CStringsFactory::DestroyInstance();
}

TEST(GameHelpers, DurationsBeforeAnyStringsTableHaveBareNumbersAndNoneLater) {
    // The factory is process-wide, so a test that leaves one behind stops this test here.
    ASSERT_EQ(mwk::res::CStringsFactory::GetInstance(), nullptr);
    EXPECT_EQ(game::FormatDuration(118), L"1 58");
    auto* strings = mwk::res::CStringsFactory::CreateInstance();
    strings->SetExtStringsSource(std::make_shared<ShippedStrings>());
    EXPECT_EQ(game::FormatDuration(118), L"1m 58s") << "the table loaded later is read";
    mwk::res::CStringsFactory::DestroyInstance();
}

TEST(GameHelpers, DirectionsAndDistances) {
    // The differences are 3 and -4, so the length is 3 + 4 = 7, not the Euclidean 5 that
    // GetDistance gives for such a triangle. The normal is (-dy, dx) over that length.
    game::CDirection d(1, 1, 4, -3);
    EXPECT_FLOAT_EQ(d.length, 7.0f) << "the sum of the absolute differences";
    auto n = d.GetNormalized();
    EXPECT_FLOAT_EQ(n.x, 3.0f / 7);
    EXPECT_FLOAT_EQ(n.y, -4.0f / 7);
    EXPECT_FLOAT_EQ(n.w, 1.0f);
    auto normal = d.GetNormal();
    EXPECT_FLOAT_EQ(normal.x, 4.0f / 7);
    EXPECT_FLOAT_EQ(normal.y, 3.0f / 7);
    game::CDirection zero(2, 2, 2, 2);
    for (auto v : {zero.GetNormalized(), zero.GetNormal()}) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.w, 1.0f);
    }
    mwk::misc::CPoint2f out;
    game::ScaleVector2(d, 2, out);
    EXPECT_FLOAT_EQ(out.X, 6);
    EXPECT_FLOAT_EQ(out.Y, -8);
    EXPECT_FLOAT_EQ(game::GetDistance({0, 0}, {3, 4}), 5.0f);
}

TEST(GameHelpers, RandomRangesNeverReachTheirEndAndRunBackwardsAboveIt) {
    auto& random = mwk::core::CRandom::GetInstance();
    // Each result is the start plus the draw modulo the span: with span 10, draws 0, 9 and 10 give
    // 5, 14 and 5. The empty range must leave the fourth value for the reversed range, which gives
    // 10 + 1 = 11.
    random.Script({0, 9, 10, 0x7FFFFFFF});
    EXPECT_EQ(game::RandomInRange(5, 15), 5);
    EXPECT_EQ(game::RandomInRange(5, 15), 14);
    EXPECT_EQ(game::RandomInRange(5, 15), 5);
    EXPECT_EQ(game::RandomInRange(7, 7), 7) << "no draw for an empty range";
    EXPECT_EQ(game::RandomInRange(10, 4), 10 + 0x7FFFFFFF % 6) << "a above b counts up from a";

    random.Seed(42);
    for (int i = 0; i < 2000; ++i) {
        int v = game::RandomInRange(-3, 3);
        EXPECT_TRUE(v >= -3 && v < 3) << v;
        int w = game::RandomInRange(10, 4);
        EXPECT_TRUE(w >= 10 && w <= 15) << w;
    }
    // The span here is 2^32 - 1, too large for a signed 32-bit difference.
    EXPECT_NE(game::RandomInRange(INT32_MIN, INT32_MAX), INT32_MAX) << "the span does not overflow";
    random.Seed(7);
    std::vector<std::uint32_t> first, second;
    for (int i = 0; i < 5; ++i) first.push_back(random.Rand());
    random.Seed(7);
    for (int i = 0; i < 5; ++i) second.push_back(random.Rand());
    EXPECT_EQ(first, second) << "a seed repeats its sequence";
}

}  // namespace
