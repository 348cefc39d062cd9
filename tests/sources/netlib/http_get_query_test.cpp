/*
 * Checks how a query object turns assigned keys and values into the text after the question mark.
 * Values go in through the index operator or AddArrayValue, and ToString is compared with the
 * whole expected text, so order, separators and escaping are pinned together. LogCapture shows
 * which misuse is reported.
 */
#include <gtest/gtest.h>

#include "log_capture.h"
#include "netlib/http_get_query.h"

using netlib::converters::HttpGetQuery;

TEST(HttpGetQuery, KeysInFirstAssignmentOrderWithEscapedValues) {
    kosu_test::LogCapture capture;
    HttpGetQuery q;
    EXPECT_EQ(q.ToString(), "");
    EXPECT_TRUE(q.ToNetworkData().IsEmpty());
    q["action"] = "get-user-score";
    q["appid"] = "42";
    q["name"] = "";
    EXPECT_EQ(q.ToString(), "action=get-user-score&appid=42&name");
    // A second assignment replaces the value but keeps the key in its first place, so action still
    // leads.
    q["action"] = "a b&c=d";
    EXPECT_EQ(q.ToString(), "action=a%20b%26c%3Dd&appid=42&name");
    EXPECT_EQ(q.ToNetworkData().ToString(), q.ToString());
    EXPECT_TRUE(capture.Records(64).empty());

    // Escaping covers values, not keys: the & inside this key reaches the text unchanged.
    q["k&y"] = "v";
    EXPECT_EQ(q.ToString(), "action=a%20b%26c%3Dd&appid=42&name&k&y=v");
    EXPECT_EQ(q.GetValue("appid"), "42");
    // Reading an absent key gives an empty value and type 0 without adding it, so the count below
    // stays at 4.
    EXPECT_EQ(q.GetValue("never"), "");
    EXPECT_EQ(q.GetValueType("never"), 0);
    EXPECT_EQ(q.GetKeys().size(), 4u);
    EXPECT_EQ(q.GetValueType("appid"), HttpGetQuery::VALUE_TYPE);
}

TEST(HttpGetQuery, ListsAreWrittenAsRepeatedPairs) {
    kosu_test::LogCapture capture;
    HttpGetQuery q;
    q["a"] = "1";
    q.AddArrayValue("ids", "7");
    q.AddArrayValue("ids", "x y");
    q["z"] = "";
    EXPECT_EQ(q.ToString(), "a=1&ids[]=7&ids[]=x%20y&z");
    EXPECT_EQ(q.GetValueType("ids"), HttpGetQuery::ARRAY_TYPE);
    // A plain assignment to a list key is refused: one record is logged and both list entries
    // stay.
    q["ids"] = "single";
    auto checks = capture.Records(64);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].text,
              "Key already exists and its type is not VALUE_TYPE (_key = ids) (Expected: (GetValueType(_key)) == "
              "(VALUE_TYPE), actual: 2 vs 1)");
    EXPECT_EQ(q.ToString(), "a=1&ids[]=7&ids[]=x%20y&z");
}

TEST(HttpGetQuery, ZeroBytesAreWrittenLikeAnyOtherByte) {
    // A signature over the value covers every byte, so the query must carry every byte.
    HttpGetQuery q;
    // The explicit length is needed, as a bare literal would end at the zero byte and leave just
    // "ab".
    q["id"] = std::string("ab\0cd", 5);
    q["lead"] = std::string("\0x", 2);
    EXPECT_EQ(q.GetValue("id").size(), 5u);
    EXPECT_EQ(q.ToString(), "id=ab%00cd&lead=%00x");
    EXPECT_EQ(q.ToNetworkData().ToString(), q.ToString());
}
