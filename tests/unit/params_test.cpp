/*
 * Pins down how loosely typed JSON parameters and numeric text become C++ values. The readers
 * answer with an empty optional or a null pointer when the input has the wrong type, so a caller
 * can tell an absent value from a false or zero one. The text parsers accept a whole string or
 * nothing, while the saturating conversions take out-of-range doubles and clamp them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "vocabulary/json_params.h"

namespace deskhand {
namespace {

TEST(Num, ReadsNumbersAndBooleansOnly) {
  json obj = json::parse(R"({"i":3,"f":2.5,"t":true,"f0":false,"s":"12","n":null,"o":{},"a":[1],"u":18446744073709551615})");
  EXPECT_EQ(num(member(obj, "i")), 3.0);
  EXPECT_EQ(num(member(obj, "f")), 2.5);
  EXPECT_EQ(num(member(obj, "t")), 1.0);
  EXPECT_EQ(num(member(obj, "f0")), 0.0);
  // A double cannot hold 2^64-1; both sides round to 2^64, so the comparison is exact although the
  // value has moved by one.
  EXPECT_EQ(num(member(obj, "u")), 18446744073709551615.0);
  for (const char* k : {"s", "n", "o", "a", "missing"}) EXPECT_FALSE(num(member(obj, k))) << k;
}

TEST(ReadBool, AcceptsTrueFalseOneAndZeroOnly) {
  json obj = json::parse(R"({"t":true,"f":false,"one":1,"onef":1.0,"zero":0,"zerof":0.0,"two":2,"s":"true","n":null})");
  EXPECT_EQ(readBool(obj, "t"), true);
  EXPECT_EQ(readBool(obj, "one"), true);
  EXPECT_EQ(readBool(obj, "onef"), true);
  EXPECT_EQ(readBool(obj, "f"), false);
  EXPECT_EQ(readBool(obj, "zero"), false);
  EXPECT_EQ(readBool(obj, "zerof"), false);
  // This asks whether the optional is empty, not whether it holds false. The comparisons with
  // false above need a value to be present, so together they keep "no" apart from "not given".
  for (const char* k : {"two", "s", "n", "missing"}) EXPECT_FALSE(readBool(obj, k)) << k;
}

TEST(ReadText, OnlyStrings) {
  json obj = json::parse(R"({"s":"x","n":5})");
  ASSERT_NE(readText(obj, "s"), nullptr);
  EXPECT_EQ(*readText(obj, "s"), "x");
  EXPECT_EQ(readText(obj, "n"), nullptr);
  // An array has no members to look up; the answer is null, not an exception.
  EXPECT_EQ(readText(json::array(), "s"), nullptr);
}

TEST(RectJSON, KeepsValuesAsGiven) {
  // Negative sizes pass through without being turned into a normalized rectangle.
  EXPECT_EQ(rectJSON({-10, 20, 30.5, -4}), json::parse(R"({"x":-10,"y":20,"w":30.5,"h":-4})"));
}

TEST(ParseUInt32Id, Table) {
  // A minus sign is accepted as long as the result is zero, so "-000" gives 0 and "-1" gives
  // nothing. 4294967295 is 2^32-1, the last value that fits; one more must be refused, not wrapped
  // to 0. Digits outside ASCII do not count as digits.
  struct Case {
    const char* text;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {"4127", 4127u}, {"+42", 42u}, {"-0", 0u}, {"-000", 0u}, {"0", 0u}, {"4294967295", 4294967295u},
      {"4294967296", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1a", std::nullopt}, {"0x10", std::nullopt},
      {"99999999999999999999999999", std::nullopt}, {"++1", std::nullopt}, {"٣", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseUInt32Id(c.text), c.want) << c.text;
}

TEST(ParseInt64, Table) {
  EXPECT_EQ(parseInt64("+3"), 3);
  EXPECT_EQ(parseInt64("-2"), -2);
  EXPECT_EQ(parseInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  // The minimum's magnitude is one more than the maximum, so parsing the digits as a positive
  // int64 and negating afterwards would overflow here.
  EXPECT_EQ(parseInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(parseInt64("9223372036854775808"));
  EXPECT_FALSE(parseInt64("3a"));
  EXPECT_FALSE(parseInt64(""));
  EXPECT_FALSE(parseInt64("-"));
}

TEST(Saturating, CutsTowardZeroAndClamps) {
  EXPECT_EQ(saturatingInt64(2.9), 2);
  EXPECT_EQ(saturatingInt64(-2.9), -2);
  EXPECT_EQ(saturatingInt64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturatingInt64(-1e300), std::numeric_limits<std::int64_t>::min());
  // This is 2^63, one past the maximum. The maximum itself rounds to the same double, so a range
  // check written as "greater than max" would let it through to an undefined cast.
  EXPECT_EQ(saturatingInt64(9223372036854775808.0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturatingInt32(2147483648.0), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturatingInt32(-2147483649.0), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturatingInt32(-2147483648.5), std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace deskhand
