// The line protocol, driven through the deskhand-sim binary as a host drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "sim_process.h"

namespace deskhand::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::string fixture(const char* name) { return std::string(DESKHAND_FIXTURES) + "/" + name; }

// Ends the child and checks the things every session must satisfy.
void finish(SimProcess& sim) {
  EXPECT_EQ(sim.closeAndWait(), 0);
  EXPECT_EQ(sim.stderrText(), "");
  EXPECT_EQ(sim.sanitizerReports(), "");
}

TEST(Protocol, AnswersEachRequestLineAndDropsTheRest) {
  SimProcess sim;
  sim.send("{\"id\":7,\"method\":\"hello\"}\n");
  auto first = sim.readLine();
  ASSERT_TRUE(first);
  EXPECT_EQ(json::parse(*first),
            json::parse(R"({"id":7,"result":{"platform":"darwin","version":"0.1.0","background":true}})"));

  sim.send("\n\r\n   \n[{\"id\":1,\"method\":\"hello\"}]\n{\"method\":\"hello\"}\nnot json\n");
  sim.send("{\"id\":\"a\"}\r\n");
  sim.send("  {\"id\":null,\"method\":\"hello\",\"params\":[1]}  \n");
  auto a = sim.readLine();
  auto b = sim.readLine();
  ASSERT_TRUE(a && b);
  std::map<std::string, json> byId;
  for (auto* l : {&*a, &*b}) {
    json r = json::parse(*l);
    byId[r["id"].dump()] = r;
  }
  EXPECT_EQ(byId["\"a\""]["error"], json::parse(R"({"code":"unsupported","message":"unknown method "})"));
  EXPECT_EQ(byId["null"]["result"]["version"], "0.1.0");
  EXPECT_FALSE(sim.readLine(200ms)) << "dropped lines got an answer";
  finish(sim);
}

TEST(Protocol, StaysAliveWithStdinOpenAndSilent) {
  SimProcess sim;
  EXPECT_FALSE(sim.readLine(300ms));
  sim.send("{\"id\":1,\"method\":\"hello\"}\n");
  EXPECT_TRUE(sim.readLine());
  finish(sim);
}

TEST(Protocol, EndOfInputExitsAtOnceWithoutPartialLines) {
  SimProcess sim;
  std::string burst;
  for (int i = 0; i < 2000; ++i) burst += "{\"id\":" + std::to_string(i) + ",\"method\":\"hello\"}\n";
  burst += "{\"id\":\"last\",\"method\":\"hello\"}";  // no line feed: served at end of input
  sim.send(burst);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sim.closeAndWait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  std::string rest = sim.remainingOutput();
  // Whatever was answered before the end is whole lines only.
  std::size_t pos = 0, lines = 0;
  while (pos < rest.size()) {
    auto nl = rest.find('\n', pos);
    ASSERT_NE(nl, std::string::npos) << "a partial line at the end";
    EXPECT_FALSE(json::parse(rest.substr(pos, nl - pos), nullptr, false).is_discarded());
    pos = nl + 1;
    ++lines;
  }
  EXPECT_LE(lines, 2001u);
  EXPECT_EQ(sim.stderrText(), "");
  EXPECT_EQ(sim.sanitizerReports(), "");
}

TEST(Protocol, HostileInputNeverStopsTheServer) {
  SimProcess sim;
  const int depth = 200000;
  std::string deep = std::string(depth, '[') + std::string(depth, ']');
  std::string deepObject;
  for (int i = 0; i < depth; ++i) deepObject += "{\"a\":";
  deepObject += "1" + std::string(depth, '}');
  std::vector<std::string> lines = {
      deep,                                                         // dropped: not an object
      "{\"id\":" + deep + ",\"method\":\"hello\"}",                 // echoed whole
      "{\"id\":\"p\",\"method\":\"hello\",\"params\":" + deepObject + "}",
      "{\"id\":\"unterminated\"," + std::string(depth, '['),        // dropped
      "{\"id\":\"big\",\"method\":\"hello\",\"pad\":\"" + std::string(30 << 20, 'x') + "\"}",
      "{\"id\":\"\xff\xfe\xc0\",\"method\":\"\xed\xa0\x80\"}",
      std::string("\0\0\0{\"id\":1}", 11),
      "{\"id\":1e999999}",
  };
  for (auto& l : lines) sim.send(l + "\n");
  for (int i = 0; i < 5000; ++i) sim.send("{\"id\":" + std::to_string(i) + ",\"method\":\"hello\"}\n");

  std::set<std::string> ids;
  for (int i = 0; i < 5004; ++i) {
    auto l = sim.readLine(20s);
    ASSERT_TRUE(l) << "only " << i << " answers";
    json r = json::parse(*l);
    ids.insert(r["id"].is_array() ? "deep" : r["id"].dump());
  }
  EXPECT_TRUE(ids.count("deep"));
  EXPECT_TRUE(ids.count("\"p\""));
  EXPECT_TRUE(ids.count("\"big\""));
  EXPECT_TRUE(ids.count("\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""));
  EXPECT_TRUE(ids.count("4999"));
  EXPECT_FALSE(sim.readLine(300ms));
  finish(sim);
}

TEST(Protocol, SimulatorRejectsABrokenFixtureBeforeServing) {
  SimProcess sim({fixture("broken.json")});
  EXPECT_EQ(sim.closeAndWait(), 2);
  EXPECT_NE(sim.stderrText().find("unknown fixture key"), std::string::npos);
}

}  // namespace
}  // namespace deskhand::testing
