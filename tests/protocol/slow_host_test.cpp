// Hosts that read slowly or not at all, and hosts whose pipe to the helper is
// a socket: the helper keeps reading, ends at end of input, and never leaves
// a cut line behind.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_process.h"

namespace deskhand::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Output = SimProcess::Output;

std::string example() { return std::string(DESKHAND_EXAMPLES) + "/desktop.json"; }

std::string pings(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})" "\n";
  return out;
}

// Whole lines of JSON only, each as long as the line protocol's answers; the
// lengths of the lines.
std::vector<std::size_t> wholeLines(const std::string& rest) {
  std::vector<std::size_t> lengths;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    auto nl = rest.find('\n', pos);
    if (nl == std::string::npos) {
      ADD_FAILURE() << "a cut line at the end, " << rest.size() - pos << " bytes";
      break;
    }
    EXPECT_FALSE(json::parse(rest.substr(pos, nl - pos), nullptr, false).is_discarded());
    lengths.push_back(nl + 1 - pos);
    pos = nl + 1;
  }
  return lengths;
}

// A host that writes everything before it reads anything: the lifecycle's
// answers (ping here) are written off the reader, which takes all the input.
TEST(SlowHost, McpTakesAllInputBeforeItsAnswersAreRead) {
  SimProcess sim({"--mcp", example()});
  ASSERT_TRUE(sim.sendWithin(pings(5000), 10s)) << "the helper stopped reading";
  std::set<int> ids;
  for (int i = 0; i < 5000; ++i) {
    auto line = sim.readLine();
    ASSERT_TRUE(line) << "only " << i << " answers";
    json answer = json::parse(*line);
    EXPECT_EQ(answer["result"], json::object());
    ids.insert(answer["id"].get<int>());
  }
  EXPECT_EQ(ids.size(), 5000u);
  EXPECT_EQ(sim.closeAndWait(), 0);
  EXPECT_EQ(sim.stderrText(), "");
  EXPECT_EQ(sim.sanitizerReports(), "");
}

// A host that never reads and closes its end: the helper ends, as it does on
// the line protocol, whatever it could not write.
TEST(SlowHost, EndOfInputEndsTheHelperThatNobodyReads) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  };
  std::string hellos, invalid;
  for (int i = 0; i < 2000; ++i) hellos += R"({"id":)" + std::to_string(i) + R"(,"method":"hello"})" "\n";
  for (int i = 0; i < 2000; ++i) invalid += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"nope"})" "\n";
  const std::vector<Case> cases = {
      {"mcp pings", {"--mcp", example()}, pings(2000)},
      {"mcp errors", {"--mcp", example()}, invalid},
      {"line protocol", {example()}, hellos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim(c.args);
    ASSERT_TRUE(sim.sendWithin(c.input, 10s));
    std::this_thread::sleep_for(300ms);  // until the output is full
    auto closed = std::chrono::steady_clock::now();
    EXPECT_EQ(sim.closeAndWait(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 2s);
    wholeLines(sim.remainingOutput());
    EXPECT_EQ(sim.stderrText(), "");
  }
}

// A hello whose answer line is `size` bytes, line feed included.
std::string helloOfSize(std::size_t size, const std::string& tag) {
  const std::string frame = R"({"id":"","result":{"platform":"darwin","version":"0.1.0","background":true}})" "\n";
  std::string id = tag + std::string(size - frame.size() - tag.size(), 'x');
  return R"({"id":")" + id + R"(","method":"hello"})" "\n";
}

// A host that reads nothing and then closes its end finds whole lines only,
// on a pipe (where lines of 2,049 to 4,096 bytes take a page each) and on a
// socket, for mixes of line lengths.
TEST(SlowHost, LinesLeftUnreadAreWhole) {
  struct Mix {
    const char* name;
    std::vector<std::string> first;  // written first, until their answers are out
    std::string then;
  };
  std::vector<std::string> longHellos, trees;
  for (int i = 0; i < 7; ++i) longHellos.push_back(helloOfSize(2101, "h" + std::to_string(i)));
  for (int i = 0; i < 10; ++i)
    trees.push_back(R"({"id":"t)" + std::to_string(i) + R"(","method":"axTree","params":{"window":4127}})" "\n");
  const std::vector<Mix> mixes = {
      {"7 lines of 2,101 bytes, then 40,001", longHellos, helloOfSize(40001, "long")},
      {"10 trees, then a small screenshot", trees,
       R"({"id":"shot","method":"screenshot","params":{"maxWidth":520}})" "\n"},
      // Beyond what a socket's default send buffer takes (about 219 KB),
      // within what it can be grown to by default (about 300 KB).
      {"one line of 280,000 bytes", {}, helloOfSize(280000, "big")},
  };
  for (Output output : {Output::Pipe, Output::Socket}) {
    for (const auto& mix : mixes) {
      SCOPED_TRACE(std::string(output == Output::Pipe ? "pipe: " : "socket: ") + mix.name);
      SimProcess sim({example()}, DESKHAND_SIM, {}, output);
      for (const auto& line : mix.first) sim.send(line);
      // Until their answers are out (the output stops growing).
      for (std::size_t before = 1, i = 0; i < 100 && !mix.first.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        std::size_t now = sim.pendingOutput();
        if (now == before) break;
        before = now;
      }
      sim.send(mix.then);
      std::this_thread::sleep_for(500ms);  // what can be written is written
      EXPECT_EQ(sim.closeAndWait(5s), 0);
      auto lengths = wholeLines(sim.remainingOutput());
      EXPECT_GE(lengths.size(), mix.first.size());
      EXPECT_EQ(sim.stderrText(), "");
    }
  }
}

// The socket a host gives its child still carries every answer, long ones
// included, to a host that reads.
TEST(SlowHost, SocketOutputCarriesLongLines) {
  SimProcess sim({example()}, DESKHAND_SIM, {}, Output::Socket);
  for (int i = 0; i < 20; ++i) sim.send(helloOfSize(3000, "s" + std::to_string(i)));
  sim.send(R"({"id":"shot","method":"screenshot","params":{"maxWidth":4000}})" "\n");
  std::size_t longest = 0;
  for (int i = 0; i < 21; ++i) {
    auto line = sim.readLine();
    ASSERT_TRUE(line) << "only " << i << " answers";
    EXPECT_FALSE(json::parse(*line, nullptr, false).is_discarded());
    longest = std::max(longest, line->size());
  }
  EXPECT_GT(longest, 200000u);
  EXPECT_EQ(sim.closeAndWait(), 0);
}

// Cancelling one call names it by its id's text: two ids that read as the
// same double are two calls.
TEST(SlowHost, McpCancelsTheCallItsIdTextNames) {
  SimProcess sim({"--mcp", std::string(DESKHAND_FIXTURES) + "/slow_launch.json"});
  const std::string a = "123456789012345678901234567890", b = "123456789012345678901234567891";
  for (const auto& id : {a, b})
    sim.send(R"({"jsonrpc":"2.0","id":)" + id +
             R"(,"method":"tools/call","params":{"name":"open_app","arguments":{"app":"Slow","wait":0}}})" "\n");
  sim.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + a + "}}\n");
  auto line = sim.readLine(10s);
  ASSERT_TRUE(line) << "the call not cancelled was not answered";
  EXPECT_TRUE(line->starts_with(R"({"jsonrpc":"2.0","id":)" + b + ",")) << *line;
  EXPECT_FALSE(sim.readLine(500ms)) << "the cancelled call was answered";
  EXPECT_EQ(sim.closeAndWait(), 0);
}

}  // namespace
}  // namespace deskhand::testing
