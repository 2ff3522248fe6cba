/*
 * Checks that JSON values are written as text that parses back to the same value, and that
 * ill-formed UTF-8 is repaired on the way out. The writer tests go through write(), which fails
 * the test when appendJson reports false, and compare exact bytes or the value parsed back. The
 * text tests are tables of input and expected bytes, where EF BF BD, the encoding of U+FFFD, marks
 * one replacement.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "server/json_writer.h"
#include "text/utf8.h"

namespace deskhand {
namespace {

using json = nlohmann::json;

std::string write(const json& v) {
  std::string out;
  EXPECT_TRUE(appendJson(v, out));
  return out;
}

TEST(JsonWriter, RoundTripsValues) {
  // The value of "d" is 2^64-1, so a detour through a signed integer or a double would change it
  // and break the equality.
  json v = json::parse(R"({"a":[1,-2,3.5,true,null,"x\"y\\z\n\u0001"],"b":{},"c":[],"d":18446744073709551615})");
  EXPECT_EQ(json::parse(write(v)), v);
  EXPECT_EQ(write(json::parse(R"("\u0001\t")")), R"("\u0001\t")");
}

TEST(JsonWriter, RefusesNumbersThatAreNotFinite) {
  std::string out;
  EXPECT_FALSE(appendJson(json{{"x", std::nan("")}}, out));
  EXPECT_FALSE(appendJson(json::array({INFINITY}), out));
}

TEST(JsonWriter, ReplacesInvalidUtf8InStringsAndKeys) {
  json v = json::object();
  // C3 needs a continuation byte but meets '(', so it alone is replaced and '(' survives. ED may
  // not be followed by A0, as that would encode a surrogate, so ED, A0 and 80 get one U+FFFD
  // apiece.
  v["k\xff"] = std::string("a\xc3(b\xed\xa0\x80");
  EXPECT_EQ(write(v), "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(JsonWriter, WritesValuesNestedFarBeyondTheStack) {
  const int depth = 300000;
  std::string text(depth, '[');
  text.append(depth, ']');
  json v = json::parse(text);
  // Text is compared with text because == on two json values descends recursively and could itself
  // exhaust the stack at this depth.
  EXPECT_EQ(write(v), text);
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xff", "\xEF\xBF\xBD"},
      {"\xe2\x82", "\xEF\xBF\xBD"},              // truncated three-byte sequence: one replacement
      {"a\xf0\x9f\x98", "a\xEF\xBF\xBD"},       // truncated four-byte sequence
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: two
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},          // a real U+FFFD stays
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(validUtf8(c.in), c.out);
}

}  // namespace
TEST(Utf8, FromUtf16KeepsPairsAndReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"plain \u00e9\u20ac", "plain \xc3\xa9\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},                    // a surrogate pair: one code point
      {std::u16string(1, u'\xD83D') + u"x", "\xEF\xBF\xBDx"},   // high surrogate without its pair
      {u"x" + std::u16string(1, u'\xDE00'), "x\xEF\xBF\xBD"},   // low surrogate alone
      {std::u16string(1, u'\0') + u"a", std::string("\0a", 2)},  // NUL is text like any other
  };
  for (const auto& c : cases) EXPECT_EQ(utf8FromUtf16(c.in), c.out);
}

}  // namespace deskhand
