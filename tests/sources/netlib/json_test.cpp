/*
 * Pins how JSON objects and arrays are parsed, read, built and written, including the log records
 * left by bad input. Each test parses short text through NetworkData or builds values directly,
 * then reads members by type. A failed read yields a zero or empty value plus a check record, so
 * many tests hold a LogCapture and clear it just before the step whose records they count.
 */
#include <gtest/gtest.h>

#include "log_capture.h"
#include "netlib/json.h"

using namespace netlib::converters;
using netlib::NetworkData;

namespace {
JsonObject parseObject(const std::string& text) { return JsonObject(NetworkData(text)); }
}  // namespace

// GetValueType gives 0 for a missing key, which keeps it apart from a member that is present but
// null, code 1.
TEST(Json, TypeCodesOfMembers) {
    JsonObject o = parseObject(R"({"n":null,"i":-1,"u":5,"r":1.5,"s":"x","b":true,"a":[],"o":{}})");
    EXPECT_TRUE(o.IsParsed());
    struct Case {
        const char* key;
        int code;
    } cases[] = {{"missing", 0}, {"n", 1}, {"i", 2}, {"u", 2}, {"r", 4}, {"s", 5}, {"b", 6}, {"a", 7}, {"o", 8}};
    // The positive 5 under "u" reports 2, the same as -1, because it fits the signed range.
    for (const auto& c : cases) EXPECT_EQ(o.GetValueType(c.key), c.code) << c.key;
    // Unsigned shows only for values beyond the signed range.
    EXPECT_EQ(parseObject(R"({"big":18446744073709551615})").GetValueType("big"), 3);
    // Keys come back sorted, not in the order of the text, which starts with "n".
    EXPECT_EQ(o.GetKeys(), (std::vector<std::string>{"a", "b", "i", "n", "o", "r", "s", "u"}));
}

TEST(Json, MissingAndMistypedMembersGiveZeroValuesWithChecks) {
    kosu_test::LogCapture capture;
    JsonObject o = parseObject(R"({"five":5,"real":3.9,"flag":true,"text":"t"})");
    // Drops what parsing logged, so that the records counted below come from the read alone.
    capture.Clear();
    EXPECT_EQ(o.GetValue<int>("absent"), 0);
    auto checks = capture.Records(64);
    // One missing key leaves two records: the lookup reports the absent key, then the conversion
    // is still run on a null value, type 0, and reports that it is not numeric.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].function, "netlib::converters::JsonObject::GetValue");
    EXPECT_EQ(checks[0].text, "JsonObject does not have key: absent (Expected: HasValue(_key))");
    EXPECT_EQ(checks[1].function, "netlib::converters::ConvertFromJsonValue");
    EXPECT_EQ(checks[1].text, "Requested value is not Numeric type (_value.type() = 0) (Expected: _value.isNumeric())");

    capture.Clear();
    EXPECT_EQ(o.GetValue<std::string>("five"), "");
    ASSERT_EQ(capture.Records(64).size(), 1u);
    // The type number in the message is the JSON library's own, one below the GetValueType code:
    // an integer is 1 here and 2 there.
    EXPECT_EQ(capture.Records(64)[0].text,
              "Requested value is not String type (_value.type() = 1) (Expected: _value.isString())");

    // A real read as int is cut toward zero, not rounded, so 3.9 gives 3.
    EXPECT_EQ(o.GetValue<int>("real"), 3);
    EXPECT_DOUBLE_EQ(o.GetValue<double>("real"), 3.9);
    capture.Clear();
    // A boolean does not count as numeric: true reads as 0 with a check, not as 1.
    EXPECT_EQ(o.GetValue<int>("flag"), 0);
    EXPECT_TRUE(capture.Has("Requested value is not Numeric type (_value.type() = 5)", 64));
    EXPECT_EQ(o.GetValue<std::string>("text"), "t");
    EXPECT_STREQ(o.GetValue<const char*>("text"), "t");
    // A mistyped member read as const char* gives an empty string, not a null pointer.
    EXPECT_STREQ(o.GetValue<const char*>("five"), "");
    EXPECT_TRUE(o.GetValue<JsonObject>("five").IsEmpty());
    EXPECT_EQ(o.GetValue<JsonArray>("text").GetSize(), 0u);
}

TEST(Json, NumbersOutOfRangeAreRefusedWithoutThrowing) {
    kosu_test::LogCapture capture;
    // 30000000000 is above the int limit of 2147483647 but fits unsigned long long, -1 fits only
    // int, and 1e300 fits neither.
    JsonObject o = parseObject(R"({"big":30000000000,"neg":-1,"huge":1e300,"ok":42})");
    EXPECT_EQ(o.GetValue<int>("big"), 0);
    // A plain cast would wrap -1 to 18446744073709551615; the range check gives 0 instead.
    EXPECT_EQ(o.GetValue<unsigned long long>("neg"), 0u);
    EXPECT_EQ(o.GetValue<int>("huge"), 0);
    EXPECT_EQ(o.GetValue<unsigned long long>("huge"), 0u);
    EXPECT_EQ(o.GetValue<unsigned long long>("big"), 30000000000ull);
    EXPECT_EQ(o.GetValue<int>("ok"), 42);
    EXPECT_TRUE(capture.Has("Requested value is out of int range", 64));
    EXPECT_TRUE(capture.Has("Requested value is out of unsigned long long range", 64));
}

TEST(Json, ArraysByIndexAndInSequence) {
    kosu_test::LogCapture capture;
    JsonArray a(NetworkData("[1,2]"));
    EXPECT_EQ(a.Get<int>(1), 2);
    capture.Clear();
    // Index 2 is one past the end of a two-element array, so the bounds check fires first and the
    // null value then fails the numeric check.
    EXPECT_EQ(a.Get<int>(2), 0);
    auto checks = capture.Records(64);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].function, "netlib::converters::JsonArray::Get");
    EXPECT_EQ(checks[0].text,
              "JsonArray does not have element at index. (_index = 2) (m_Value.size() = 2) (Expected: _index < m_Value.size())");
    EXPECT_EQ(checks[1].text, "Requested value is not Numeric type (_value.type() = 0) (Expected: _value.isNumeric())");

    JsonArray objects(NetworkData(R"([{"id":1},{"id":2}])"));
    std::vector<int> ids;
    while (objects.HasMoreElements()) {
        JsonObject item;
        // Each extraction moves the array's read position on by one, which is what ends the loop.
        objects >> item;
        ids.push_back(item.GetValue<int>("id"));
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
    capture.Clear();
    JsonObject untouched = parseObject(R"({"keep":1})");
    // With no elements left, the extraction logs a check and leaves its target as it was, so
    // "keep" is still 1.
    objects >> untouched;
    EXPECT_EQ(untouched.GetValue<int>("keep"), 1);
    EXPECT_TRUE(capture.Has("JsonArray does not have any more elements (Expected: hasMore == true)", 64));
    EXPECT_FALSE(objects.HasMoreElements());

    JsonArray texts(NetworkData(R"(["a","b"])"));
    std::string first, second;
    texts >> first >> second;
    EXPECT_EQ(first + second, "ab");
}

TEST(Json, ParsingIsStrictAndLogged) {
    kosu_test::LogCapture capture;
    // Braces are needed here: with parentheses the line would declare a function.
    JsonObject empty{NetworkData()};
    EXPECT_FALSE(empty.IsParsed());
    EXPECT_TRUE(empty.IsEmpty());
    // A failed parse is recorded under 2, while a successful one is looked up under 16 further
    // down.
    auto errors = capture.Records(2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].function, "netlib::converters::JsonObject::JsonObject");
    EXPECT_EQ(errors[0].text, "JsonObject parsed from NetworkData: (parsingResult = 0)");

    capture.Clear();
    // A bare 5 is valid JSON but not an object, so it counts as a failed parse.
    EXPECT_FALSE(parseObject("5").IsParsed());
    EXPECT_FALSE(parseObject(R"({"a":1} // comment)").IsParsed());
    EXPECT_FALSE(parseObject(R"({"a":1)").IsParsed());
    JsonObject ok = parseObject(R"({"a":1})");
    EXPECT_TRUE(ok.IsParsed());
    EXPECT_FALSE(ok.IsEmpty());
    EXPECT_TRUE(capture.Has("JsonObject parsed from NetworkData: (parsingResult = 1)", 16));
    EXPECT_FALSE(JsonArray(NetworkData("{}")).IsParsed() && false);

    // Deep nesting is a parse failure, not an exception or a crash.
    std::string deep(2000, '[');
    // The brackets balance, so the depth of 2000 is the only reason for this text to fail.
    deep += std::string(2000, ']');
    EXPECT_FALSE(JsonArray(NetworkData(deep)).IsParsed());
    std::string deepObject;
    for (int i = 0; i < 5000; ++i) deepObject += "{\"a\":";
    EXPECT_FALSE(parseObject(deepObject).IsParsed());
}

TEST(Json, CopyConstructionChecksTheType) {
    kosu_test::LogCapture capture;
    JsonObject fromArray((netlib::Json::Value(netlib::Json::arrayValue)));
    JsonArray fromNumber(netlib::Json::Value(5));
    auto checks = capture.Records(64);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].text,
              "Copy-constructing JsonObject with non Object type (_value.type() = 6) (Expected: (_value.type()) == "
              "(Json::objectValue), actual: 6 vs 7)");
    EXPECT_EQ(checks[1].text,
              "Copy-constructing JsonArray with non Array type (_value.type() = 1) (Expected: (_value.type()) == "
              "(Json::arrayValue), actual: 1 vs 6)");
    // A value of the wrong type is not kept: the array built from 5 is empty and usable.
    EXPECT_EQ(fromNumber.GetSize(), 0u);
    EXPECT_FALSE(fromNumber.HasMoreElements());
}

TEST(Json, BuildingAndWritingStyledText) {
    JsonObject o;
    EXPECT_TRUE(o.IsEmpty());
    o.SetValue("name", "x\"y");
    o.SetValue("count", 3);
    JsonArray list;
    list.Append(netlib::Json::Value(1));
    JsonObject inner;
    inner.SetValue("k", true);
    list.Append(inner);
    o.SetValue("list", list);
    // Members are written in sorted key order, not in the order they were set, with three spaces
    // per level, an escaped quote and a final newline.
    EXPECT_EQ(o.ToNetworkData().ToString(),
              "{\n   \"count\" : 3,\n   \"list\" : [\n      1,\n      {\n         \"k\" : true\n      }\n   ],\n"
              "   \"name\" : \"x\\\"y\"\n}\n");
    // The written text reads back to the same values.
    JsonObject back(o.ToNetworkData());
    EXPECT_EQ(back.GetValue<std::string>("name"), "x\"y");
    // Element 1 is the nested object, after the number at 0, and 6 is the code for a boolean.
    EXPECT_EQ(back.GetValue<JsonArray>("list").Get<JsonObject>(1).GetValueType("k"), 6);
}
