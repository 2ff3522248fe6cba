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
  v["k\xff"] = std::string("a\xc3(b\xed\xa0\x80");
  EXPECT_EQ(write(v), "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(JsonWriter, WritesValuesNestedFarBeyondTheStack) {
  const int depth = 300000;
  std::string text(depth, '[');
  text.append(depth, ']');
  json v = json::parse(text);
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
}  // namespace deskhand
