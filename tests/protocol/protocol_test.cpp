// The line protocol, driven through the deskhand-sim binary as a host drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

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

// A host that stops reading and closes its end: what it finds in the pipe
// afterwards is whole lines, even when a line is far larger than the pipe.
TEST(Protocol, EndOfInputNeverCutsALongLine) {
  SimProcess sim({std::string(DESKHAND_EXAMPLES) + "/desktop.json"});
  std::string requests;
  for (int i = 0; i < 20; ++i) requests += "{\"id\":" + std::to_string(i) + ",\"method\":\"hello\"}\n";
  requests += R"({"id":"shot","method":"screenshot","params":{"maxWidth":4000}})" "\n";
  sim.send(requests);
  // Until the screenshot's line (about 290 KB) has begun to fill the pipe.
  for (int i = 0; i < 3000 && sim.pendingOutput() < 60000; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(sim.pendingOutput(), 60000u);
  EXPECT_EQ(sim.closeAndWait(), 0);
  std::string rest = sim.remainingOutput();
  std::size_t pos = 0, longest = 0;
  while (pos < rest.size()) {
    auto nl = rest.find('\n', pos);
    ASSERT_NE(nl, std::string::npos) << "a cut line at the end, " << rest.size() - pos << " bytes";
    EXPECT_FALSE(json::parse(rest.substr(pos, nl - pos), nullptr, false).is_discarded());
    longest = std::max(longest, nl - pos);
    pos = nl + 1;
  }
  EXPECT_GT(longest, 100000u) << "a screenshot longer than a pipe's usual 64 KiB was among them";
  EXPECT_EQ(sim.stderrText(), "");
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
  for (int i = 0; i < 5005; ++i) {
    auto l = sim.readLine(20s);
    ASSERT_TRUE(l) << "only " << i << " answers";
    if (l->starts_with("{\"id\":1e999999,")) {  // valid JSON, but beyond this reader's doubles
      ids.insert("1e999999");
      continue;
    }
    json r = json::parse(*l);
    ids.insert(r["id"].is_array() ? "deep" : r["id"].dump());
  }
  EXPECT_TRUE(ids.count("deep"));
  EXPECT_TRUE(ids.count("\"p\""));
  EXPECT_TRUE(ids.count("\"big\""));
  EXPECT_TRUE(ids.count("\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""));
  EXPECT_TRUE(ids.count("4999"));
  EXPECT_TRUE(ids.count("1e999999"));
  EXPECT_FALSE(sim.readLine(300ms));
  finish(sim);
}

// Every line that is valid JSON text is answered, and its id comes back as
// the host wrote it, even where no double can hold it.
TEST(Protocol, ValidJsonIsAnsweredAndItsIdEchoedVerbatim) {
  SimProcess sim;
  struct Case {
    std::string line;
    std::string idText;  // as the answer must carry it
  };
  const std::vector<Case> cases = {
      {R"({"id":3,"method":"hello","params":{"x":1e400}})", "3"},
      {R"({"id":4,"method":"screenshot","params":{"maxWidth":1e309}})", "4"},
      {R"({"id":5,"method":"hello","params":{"x":-1E+400,"y":1e-400}})", "5"},
      {R"({"id":123456789012345678901234567890,"method":"hello"})", "123456789012345678901234567890"},
      {R"({"id":-9223372036854775809,"method":"hello"})", "-9223372036854775809"},
      {R"({"id":1e400,"method":"hello"})", "1e400"},
      // Beyond a double without an exponent, and just within one.
      {R"({"id":1)" + std::string(400, '0') + R"(,"method":"hello"})", "1" + std::string(400, '0')},
      {R"({"id":1)" + std::string(299, '0') + R"(,"method":"hello"})", "1" + std::string(299, '0')},
      {R"({"id":0e+999999999,"method":"hello"})", "0e+999999999"},
      {R"({"id":"\ud800","method":"hello"})", R"("\ufffd")"},
      {R"({"id":"x\udc00\ud83d\ude00","method":"hello"})", R"("x\ufffd\ud83d\ude00")"},
      {R"({"id" : [ 1 , {"a" : "b c"} ] ,"method":"hello"})", R"([1,{"a":"b c"}])"},
      {R"({"id":1,"\u0069d":2.50,"method":"hello"})", "2.50"},
      {R"({"params":{"id":9},"id":"outer","method":"hello"})", R"("outer")"},
      // A byte-order mark before the object is blank space to the reader.
      {"\xEF\xBB\xBF" R"({"id":123456789012345678901234567891,"method":"hello"})", "123456789012345678901234567891"},
      {"\xEF\xBB\xBF" R"( {"id" : 1e401,"method":"hello"})", "1e401"},
  };
  for (const auto& c : cases) sim.send(c.line + "\n");
  std::set<std::string> seen;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto l = sim.readLine();
    ASSERT_TRUE(l) << "only " << i << " answers";
    ASSERT_TRUE(l->starts_with("{\"id\":")) << *l;
    // The id is the first member; a result or an error follows it.
    std::size_t end = std::min(l->find(",\"result\":"), l->find(",\"error\":"));
    ASSERT_NE(end, std::string::npos) << *l;
    seen.insert(l->substr(6, end - 6));
  }
  for (const auto& c : cases) EXPECT_TRUE(seen.count(c.idText)) << c.line;

  // Lines that are not JSON text are still dropped.
  for (const char* bad : {R"({"id":01,"method":"hello"})", R"({"id":1.e5,"method":"hello"})",
                          R"({"id":+1,"method":"hello"})", R"({"id":"\ud800,"method":"hello"})",
                          R"({"id":"\uZZZZ","method":"hello"})", R"({"id":1}{"id":2})",
                          " \xEF\xBB\xBF{\"id\":1,\"method\":\"hello\"}"})
    sim.send(std::string(bad) + "\n");
  // A NUL byte ends nothing: what follows it is still on the line.
  using namespace std::string_view_literals;
  for (std::string_view bad : {R"({"id":"nul","method":"clipboardWrite","params":{"text":"x"}})" "\0garbage ]]]"sv,
                               R"({"id":"nul2","method":"hello"})" "\0"sv, "\0" R"({"id":"nul3","method":"hello"})"sv})
    sim.send(std::string(bad) + "\n");
  EXPECT_FALSE(sim.readLine(300ms));

  // A lone surrogate in a text parameter reads as U+FFFD.
  sim.send(R"({"id":"w","method":"clipboardWrite","params":{"text":"a\udc00b"}})" "\n");
  ASSERT_TRUE(sim.readLine());
  sim.send(R"({"id":"r","method":"clipboardRead"})" "\n");
  auto read = sim.readLine();
  ASSERT_TRUE(read);
  EXPECT_EQ(json::parse(*read)["result"]["text"], "a\xEF\xBF\xBD" "b");
  finish(sim);
}

TEST(Protocol, SimulatorRejectsABrokenFixtureBeforeServing) {
  SimProcess sim({fixture("broken.json")});
  EXPECT_EQ(sim.closeAndWait(), 2);
  EXPECT_NE(sim.stderrText().find("unknown fixture key"), std::string::npos);
}

}  // namespace
}  // namespace deskhand::testing
