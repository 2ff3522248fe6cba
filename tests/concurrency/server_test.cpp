#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

#include "capture_sink.h"
#include "harness.h"
#include "mcp/mcp_server.h"
#include "server/reader.h"
#include "server/server.h"

namespace deskhand::testing {
namespace {

// A server on a fake desktop, its responses collected.
class ServerTest : public ::testing::Test {
 protected:
  explicit ServerTest(const json& fixture = json::object()) : h(fixture), server(h.context, sink, pool) {}

  // Serves the lines and gives the responses, parsed, once `expected` came.
  std::vector<json> exchange(const std::vector<std::string>& lines, std::size_t expected) {
    for (const auto& l : lines) server.serveLine(l);
    auto got = sink.waitFor(expected);
    std::vector<json> out;
    for (const auto& l : got) {
      EXPECT_EQ(l.back(), '\n');
      EXPECT_EQ(l.find('\n'), l.size() - 1) << "one line per response";
      out.push_back(json::parse(l));
    }
    return out;
  }

  Harness h;
  CaptureSink sink;
  Server server;
  TaskPool pool{2, 64};  // destroyed first: no task outlives the server
};

const json kHello = json::parse(R"({"platform":"darwin","version":"0.1.0","background":true})");

TEST_F(ServerTest, AnswersHelloAndEchoesIdsOfAnyType) {
  auto r = exchange({R"({"id":7,"method":"hello"})"}, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (json{{"id", 7}, {"result", kHello}}));

  for (const char* id : {"null", R"({"a":[1,{"b":null}]})", "[1,2]", R"("x")", "-1.5", "true"}) {
    CaptureSink one;
    auto own = std::make_unique<TaskPool>(1, 2);
    Server t(h.context, one, *own);
    t.serveLine(std::string(R"({"method":"hello","id":)") + id + "}");
    auto got = one.waitFor(1);
    own.reset();  // its workers end before the server they answer for
    EXPECT_EQ(got.size(), 1u) << id;
    if (!got.empty()) {
      EXPECT_EQ(json::parse(got[0])["id"], json::parse(id));
    }
  }
}

TEST_F(ServerTest, DropsLinesThatAreNotRequests) {
  for (const char* line : {"", "   ", "[{\"id\":1,\"method\":\"hello\"}]", "{\"method\":\"hello\"}", "nul",
                           "{\"id\":1} {\"id\":2}", "{\"id\":1}x", "\"id\"", "5", "null", "{\"id\":1,",
                           "{\"id\":\"\x01\"}"})
    server.serveLine(line);
  server.serveLine(R"({"id":"last","method":"hello"})");
  auto r = exchange({}, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(sink.lines().size(), 1u);
  EXPECT_EQ(r[0]["id"], "last");
}

TEST_F(ServerTest, MethodAndParamsOfOtherTypes) {
  auto r = exchange({R"({"id":"a"})", R"({"id":1,"method":5})", R"({"id":2,"method":"hello","params":[1]})",
                     R"(  {"id":3,"method":"hello","params":{"x":1}}  )"},
                    4);
  std::map<json, json> byId;
  for (auto& x : r) byId[x["id"]] = x;
  json unknown = {{"code", "unsupported"}, {"message", "unknown method "}};
  EXPECT_EQ(byId["a"]["error"], unknown);
  EXPECT_EQ(byId[1]["error"], unknown);
  EXPECT_EQ(byId[2]["result"], kHello);
  EXPECT_EQ(byId[3]["result"], kHello);
}

TEST_F(ServerTest, MethodNamesMatchExactly) {
  auto r = exchange({R"({"id":1,"method":"Hello"})", R"({"id":2,"method":"hello "})",
                     R"({"id":3,"method":"openApp"})"},
                    3);
  std::map<int, std::string> messages;
  for (auto& x : r) messages[x["id"].get<int>()] = x["error"]["message"];
  EXPECT_EQ(messages[1], "unknown method Hello");
  EXPECT_EQ(messages[2], "unknown method hello ");
  EXPECT_EQ(messages[3], "unknown method openApp");
}

TEST_F(ServerTest, InvalidUtf8IsReplacedNotDropped) {
  auto r = exchange({"{\"id\":\"\xff\",\"method\":\"x\xc3\"}"}, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["id"], "\xEF\xBF\xBD");
  EXPECT_EQ(r[0]["error"]["message"], "unknown method x\xEF\xBF\xBD");
}

TEST_F(ServerTest, DeepNestingInIdAndParams) {
  const int depth = 200000;
  std::string deep = std::string(depth, '[') + std::string(depth, ']');
  auto r = exchange({"{\"id\":" + deep + ",\"method\":\"hello\"}",
                     "{\"id\":2,\"method\":\"hello\",\"params\":{\"x\":" + deep + "}}"},
                    2);
  ASSERT_EQ(r.size(), 2u);
  bool sawDeep = false;
  for (auto& x : r) sawDeep = sawDeep || x["id"].is_array();
  EXPECT_TRUE(sawDeep);
}

TEST_F(ServerTest, DuplicateIdsGetOneAnswerEach) {
  auto r = exchange({R"({"id":9,"method":"hello"})", R"({"id":9,"method":"hello"})"}, 2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["id"], 9);
  EXPECT_EQ(r[1]["id"], 9);
}

// Waits run on their own lane: however many are pending, they hold no worker,
// so a quick request on a pool of two workers is answered before any of them
// ends; one wait beyond the lane's bound is refused at once, never queued.
TEST(ServerWaits, PendingWaitsHoldNoWorkerAndTheirNumberIsBounded) {
  Harness h(json::parse(R"({"windows":[{"id":10,"pid":100,"frame":[0,0,64,48]}],
    "apps":[{"pid":100,"name":"App"}]})"));
  CaptureSink sink;
  auto pool = std::make_unique<TaskPool>(1, 2);
  auto server = std::make_unique<Server>(h.context, sink, *pool, 8);
  for (int i = 0; i < 8; ++i)
    server->serveLine(R"({"id":)" + std::to_string(i) +
                      R"(,"method":"waitFor","params":{"until":"window","title":"never","timeout":30}})");
  server->serveLine(R"({"id":"over","method":"waitFor","params":{"until":"window","title":"never","timeout":30}})");
  server->serveLine(R"({"id":"quick","method":"hello"})");
  auto lines = sink.waitFor(2);
  ASSERT_EQ(lines.size(), 2u);
  std::map<json, json> byId;
  for (const auto& l : lines) byId[json::parse(l)["id"]] = json::parse(l);
  EXPECT_TRUE(byId["quick"].contains("result")) << lines[0] << lines[1];
  EXPECT_EQ(byId["over"]["error"],
            (json{{"code", "failed"},
                  {"message", "8 waits are under way, the most there can be: ask again once one has ended"}}));
  // Ending the server ends the waits (as cancelled), each answered once.
  server.reset();
  pool.reset();
  EXPECT_EQ(sink.lines().size(), 10u);
}

std::size_t threadsOfThisProcess() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// A thousand waits under way hold no thread each, on either front end: the
// lane's one thread keeps them in view and their looks are short tasks.
// A quick request is answered at once behind them, and the change they wait
// for (a press that opens a window and adds an element) ends every one.
TEST(ServerWaits, AThousandWaitsHoldNoThreadEachAndAChangeEndsThemAll) {
  struct FrontEnd {
    const char* name;
    std::function<std::unique_ptr<LineServer>(Context, LineSink&, TaskPool&)> start;
    std::function<std::string(int, const char*)> wait;  // the i-th wait's line, for the wait's arguments
    std::string quick;
    std::function<bool(const json&)> answered;  // whether a wait's answer is what it waited for
  };
  const FrontEnd frontEnds[] = {
      {"line protocol",
       [](Context c, LineSink& s, TaskPool& p) { return std::make_unique<Server>(c, s, p); },
       [](int i, const char* args) {
         return R"({"id":)" + std::to_string(i) + R"(,"method":"waitFor","params":)" + args + "}";
       },
       R"({"id":"quick","method":"hello"})",
       [](const json& a) { return a.contains("result") && a["result"].contains("waitedMs"); }},
      {"MCP",
       [](Context c, LineSink& s, TaskPool& p) { return std::make_unique<mcp::McpServer>(c, s, p); },
       [](int i, const char* args) {
         return R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                R"(,"method":"tools/call","params":{"name":"wait_for","arguments":)" + args + "}}";
       },
       R"({"jsonrpc":"2.0","id":"quick","method":"ping"})",
       [](const json& a) { return a.contains("result") && !a["result"].value("isError", false); }},
  };
  for (const auto& frontEnd : frontEnds) {
    SCOPED_TRACE(frontEnd.name);
    Harness h(json::parse(R"({"apps":[{"pid":100,"name":"App","windows":[{"id":"win","window":10,
      "AXRole":"AXWindow","AXTitle":"Form","children":[
        {"id":"go","AXRole":"AXButton","AXTitle":"Go","actions":["AXPress"],"onAction":{"AXPress":[
          {"after":300,"window":{"id":20,"pid":100,"frame":[50,50,200,100],"title":"Saved"}},
          {"after":300,"add":{"parent":"box","element":{"id":"done","AXRole":"AXStaticText","AXTitle":"Done"}}}]}},
        {"id":"box","AXRole":"AXGroup","AXTitle":"Box","children":[]}]}]}],
      "windows":[{"id":10,"pid":100,"frame":[0,0,500,500],"title":"Form"}]})"));
    CaptureSink sink;
    auto pool = std::make_unique<TaskPool>(2, 64);
    auto server = frontEnd.start(h.context, sink, *pool);
    const std::size_t before = threadsOfThisProcess();
    constexpr int kWaits = 1000;
    for (int i = 0; i < kWaits; ++i)
      server->serveLine(frontEnd.wait(i, i % 2 == 0 ? R"({"until":"window","title":"saved","timeout":30})"
                                                    : R"({"until":"element","window":"10","name":"Done","timeout":30})"));
    server->serveLine(frontEnd.quick);
    auto first = sink.waitFor(1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(json::parse(first[0])["id"], "quick");
    // Their first looks done, they wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(threadsOfThisProcess(), before + 40) << "threads before the waits: " << before;
    EXPECT_EQ(sink.lines().size(), 1u);

    json found = h.call("find", {{"window", "10"}, {"name", "Go"}, {"exact", true}});
    h.call("axAction", {{"ref", found["matches"][0]["ref"]}, {"action", "press"}});
    auto lines = sink.waitFor(kWaits + 1);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWaits + 1));
    int ended = 0;
    for (const auto& l : lines) {
      json a = json::parse(l);
      if (a["id"] != "quick") ended += frontEnd.answered(a) ? 1 : 0;
    }
    EXPECT_EQ(ended, kWaits) << lines[1];
    server.reset();
    pool.reset();
  }
}

TEST(Reader, SplitsLinesAndStripsOneCarriageReturn) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string input = "a\r\nb\n\r\n\n\r\r\nlast";
  std::string big(5 << 20, 'x');  // a line much longer than one read
  input = big + "\n" + input;
  std::thread writer([&] {
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
  });
  std::vector<std::string> lines;
  readLines(fds[0], [&](std::string_view l) { lines.emplace_back(l); });
  writer.join();
  close(fds[0]);
  std::vector<std::string> want{big, "a", "b", "", "", "\r", "last"};
  EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace deskhand::testing
