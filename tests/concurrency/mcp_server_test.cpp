#include <gtest/gtest.h>

#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture_sink.h"
#include "harness.h"
#include "mcp/mcp_server.h"

namespace deskhand::testing {
namespace {

// Tool calls answered by workers while the reader thread serves pings and
// cancels calls in flight: every call that was not cancelled is answered
// once, a cancelled one at most once (it may have finished first), a ping
// is never held up, and every answer is one line of JSON.
TEST(McpServer, CallsPingsAndCancellationsMeet) {
  Harness h(json::parse(R"({"latencyMs":{"windowList":5},
    "windows":[{"id":10,"pid":100,"frame":[0,0,64,48]}],
    "apps":[{"pid":100,"name":"App"}]})"));
  CaptureSink sink;
  auto pool = std::make_unique<TaskPool>(2, 64);
  mcp::McpServer server(h.context, sink, *pool);
  const int calls = 60;
  for (int i = 0; i < calls; ++i) {
    server.serveLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                     R"(,"method":"tools/call","params":{"name":"list_windows","arguments":{}}})");
    server.serveLine(R"({"jsonrpc":"2.0","id":"p)" + std::to_string(i) + R"(","method":"ping"})");
    if (i % 2 == 1)
      server.serveLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
                       std::to_string(i) + "}}");
  }
  auto lines = sink.waitFor(calls + calls / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // late answers of cancelled calls, if any
  pool.reset();  // every worker has ended before the server goes
  std::map<std::string, int> answered;
  for (const auto& line : sink.lines()) {
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    json answer = json::parse(line);
    EXPECT_EQ(answer["jsonrpc"], "2.0");
    ++answered[answer["id"].dump()];
    if (answer["id"].is_number()) {
      EXPECT_FALSE(answer["result"].value("isError", false)) << line;
    }
  }
  int cancelledButAnswered = 0;
  for (int i = 0; i < calls; ++i) {
    EXPECT_EQ(answered["\"p" + std::to_string(i) + "\""], 1) << i;
    if (i % 2 == 1) cancelledButAnswered += answered[std::to_string(i)];
    if (i % 2 == 0) {
      EXPECT_EQ(answered[std::to_string(i)], 1) << i;
    } else {
      EXPECT_LE(answered[std::to_string(i)], 1) << i;
    }
  }
  // The calls take 5 ms each on two workers: most cancellations come first.
  EXPECT_LT(cancelledButAnswered, calls / 2);
}

// A ping is answered by the reader's side at once, even when every worker
// is held up by a slow call; wait_for calls take no worker, and one beyond
// the waits' bound is a failed call at once.
TEST(McpServer, PingsAndWaitsNeverQueueBehindWorkers) {
  Harness h(json::parse(R"({"latencyMs":{"windowList":500},
    "windows":[{"id":10,"pid":100,"frame":[0,0,64,48]}],
    "apps":[{"pid":100,"name":"App"}]})"));
  CaptureSink sink;
  auto pool = std::make_unique<TaskPool>(1, 1);
  auto server = std::make_unique<mcp::McpServer>(h.context, sink, *pool, 2);
  server->serveLine(R"({"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"list_windows"}})");
  for (int i = 0; i < 3; ++i)
    server->serveLine(R"({"jsonrpc":"2.0","id":"w)" + std::to_string(i) +
                      R"(","method":"tools/call","params":{"name":"wait_for","arguments":{"until":"window","title":"never","timeout":30}}})");
  server->serveLine(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})");
  auto lines = sink.waitFor(2);
  ASSERT_GE(lines.size(), 2u);
  std::map<std::string, json> byId;
  for (std::size_t i = 0; i < 2; ++i) {
    json a = json::parse(lines[i]);
    byId[a["id"].get<std::string>()] = a;
  }
  EXPECT_EQ(byId["ping"]["result"], json::object()) << lines[0] << lines[1];
  ASSERT_TRUE(byId.count("w2")) << lines[0] << lines[1];
  EXPECT_TRUE(byId["w2"]["result"]["isError"].get<bool>());
  EXPECT_EQ(byId["w2"]["result"]["content"][0]["text"],
            "failed: 2 waits are under way, the most there can be: ask again once one has ended");
  EXPECT_EQ(sink.waitFor(3).size(), 3u);  // the slow call
  server.reset();  // the waits end, answered as cancelled
  pool.reset();
  EXPECT_EQ(sink.lines().size(), 5u);
}

// On 2025-03-26 a batch's calls run on the workers as any others; the batch
// is answered by one line, once each call has finished or was cancelled,
// and the pings outside it are never held up by it.
TEST(McpServer, BatchAnsweredOnceWhenItsCallsAreDone) {
  Harness h(json::parse(R"({"latencyMs":{"windowList":20},
    "windows":[{"id":10,"pid":100,"frame":[0,0,64,48]}],
    "apps":[{"pid":100,"name":"App"}]})"));
  CaptureSink sink;
  auto pool = std::make_unique<TaskPool>(2, 64);
  mcp::McpServer server(h.context, sink, *pool);
  server.serveLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  ASSERT_EQ(sink.waitFor(1).size(), 1u);
  const int batches = 20;
  for (int b = 0; b < batches; ++b) {
    std::string batch = "[";
    for (int i = 0; i < 4; ++i)
      batch += R"({"jsonrpc":"2.0","id":"c)" + std::to_string(b * 4 + i) +
               R"(","method":"tools/call","params":{"name":"list_windows","arguments":{}}},)";
    batch += R"({"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":"p)" +
             std::to_string(b) + R"(","method":"ping"}])";
    server.serveLine(batch);
    server.serveLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c)" +
                     std::to_string(b * 4 + 3) + R"("}})");
  }
  sink.waitFor(1 + batches);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing more may come
  pool.reset();
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(1 + batches));
  std::map<std::string, int> answered;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    json answers = json::parse(lines[l]);
    ASSERT_TRUE(answers.is_array()) << lines[l];
    for (const auto& a : answers) ++answered[a["id"].get<std::string>()];
  }
  for (int b = 0; b < batches; ++b) {
    EXPECT_EQ(answered["p" + std::to_string(b)], 1) << b;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(answered["c" + std::to_string(b * 4 + i)], 1) << b;
    EXPECT_LE(answered["c" + std::to_string(b * 4 + 3)], 1) << b;
  }
}

// Exchanges as the HTTP transport's connection threads make them, many at
// once: every exchange gets its answer once and only its own (a call's, a
// ping's, a parse error's; none for a notification or a cancelled call),
// and nothing is written to the line output.
TEST(McpServer, ExchangesFromManyThreadsAreEachAnsweredOnce) {
  Harness h(json::parse(R"({"latencyMs":{"windowList":2},
    "windows":[{"id":10,"pid":100,"frame":[0,0,64,48]}],
    "apps":[{"pid":100,"name":"App"}]})"));
  CaptureSink sink;
  auto pool = std::make_unique<TaskPool>(2, 64);
  auto server = std::make_unique<mcp::McpServer>(h.context, sink, *pool);
  struct Seen {
    std::mutex mutex;
    std::map<std::string, std::vector<std::optional<std::string>>> answers;
  } seen;
  auto exchange = [&](const std::string& key, const std::string& body) {
    server->serveExchange(body, [&seen, key](std::optional<std::string> answer, int) {
      std::lock_guard lock(seen.mutex);
      seen.answers[key].push_back(std::move(answer));
    });
  };
  constexpr int kThreads = 6, kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = std::to_string(t * 1000 + i);
        exchange("call" + id, R"({"jsonrpc":"2.0","id":)" + id +
                                  R"(,"method":"tools/call","params":{"name":"list_windows","arguments":{}}})");
        exchange("ping" + id, R"({"jsonrpc":"2.0","id":"p)" + id + R"(","method":"ping"})");
        exchange("note" + id, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        exchange("junk" + id, "{not json");
      }
    });
  for (auto& t : threads) t.join();
  for (int spin = 0; spin < 500; ++spin) {
    {
      std::lock_guard lock(seen.mutex);
      if (seen.answers.size() == std::size_t{kThreads * kEach * 4}) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pool.reset();
  server.reset();
  ASSERT_EQ(seen.answers.size(), std::size_t{kThreads * kEach * 4});
  for (const auto& [key, answers] : seen.answers) {
    ASSERT_EQ(answers.size(), 1u) << key;
    const auto& a = answers.front();
    const std::string kind = key.substr(0, 4), id = key.substr(4);
    if (kind == "note") {
      EXPECT_FALSE(a.has_value()) << key;
      continue;
    }
    ASSERT_TRUE(a.has_value()) << key;
    json answer = json::parse(*a);
    if (kind == "call") {
      EXPECT_EQ(answer["id"].dump(), id) << *a;
    } else if (kind == "ping") {
      EXPECT_EQ(answer["id"], "p" + id) << *a;
    } else {
      EXPECT_EQ(answer["error"]["code"], -32700) << *a;
    }
  }
  EXPECT_TRUE(sink.lines().empty());
}

// A call cancelled by a later exchange: its own exchange ends with no answer.
TEST(McpServer, ACancelledCallsExchangeEndsWithoutAnAnswer) {
  Harness h(json::parse(R"({"latencyMs":{"windowList":300},
    "windows":[{"id":10,"pid":100,"frame":[0,0,64,48]}],
    "apps":[{"pid":100,"name":"App"}]})"));
  CaptureSink sink;
  auto pool = std::make_unique<TaskPool>(2, 64);
  auto server = std::make_unique<mcp::McpServer>(h.context, sink, *pool);
  std::promise<std::optional<std::string>> answered;
  server->serveExchange(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_windows"}})",
                        [&](std::optional<std::string> a, int) { answered.set_value(std::move(a)); });
  std::optional<std::string> noteAnswer = "unset";
  server->serveExchange(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})",
                        [&](std::optional<std::string> a, int) { noteAnswer = std::move(a); });
  EXPECT_FALSE(noteAnswer.has_value());
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(future.get().has_value());
  pool.reset();
}

}  // namespace
}  // namespace deskhand::testing
