// The core's own cost on the fake desktop: the tree walk, the window listing,
// reference resolution under contention, typing, and what each front end
// spends on a cheap call.
#include <benchmark/benchmark.h>

#include <memory>

#include "axtree/element_refs.h"
#include "harness.h"
#include "mcp/mcp_server.h"
#include "server/server.h"
#include "windows/ax_read.h"

namespace deskhand::testing {
namespace {

// 20,000 elements, few of them shown: 200 unnamed groups of 99 unnamed groups
// each, with a named button every 1,000 elements.
json bigTree() {
  json groups = json::array();
  int n = 0;
  for (int g = 0; g < 200; ++g) {
    json leaves = json::array();
    for (int i = 0; i < 99; ++i) {
      ++n;
      leaves.push_back(n % 1000 == 0 ? json{{"AXRole", "AXButton"}, {"AXTitle", "b" + std::to_string(n)},
                                            {"actions", {"AXPress"}}, {"frame", {1, 2, 3, 4}}}
                                     : json{{"AXRole", "AXGroup"}});
    }
    groups.push_back(json{{"AXRole", "AXGroup"}, {"children", leaves}});
  }
  json f = json::parse(R"({"apps":[{"pid":100,"name":"App"}],"windows":[{"id":10,"pid":100,"frame":[0,0,500,500]}]})");
  f["apps"][0]["windows"] = json::array({json{{"id", "win"}, {"window", 10}, {"children", groups}}});
  return f;
}

void BM_AxTree20kDefaultBudgets(benchmark::State& state) {
  Harness h(bigTree());
  h.desktop.recordEffects(false);
  json params{{"window", "10"}};
  for (auto _ : state) benchmark::DoNotOptimize(h.call("axTree", params));
  state.counters["visits"] = 8000;
  state.counters["per_visit"] = benchmark::Counter(8000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AxTree20kDefaultBudgets)->Unit(benchmark::kMillisecond);

// The same 8,000 visits' platform calls made directly, without the core: what
// the fake itself costs, to subtract from the walk above.
void BM_AxTree20kFakeCallsOnly(benchmark::State& state) {
  Harness h(bigTree());
  h.desktop.recordEffects(false);
  auto& ax = h.desktop.accessibility();
  for (auto _ : state) {
    std::vector<platform::Element> work{h.desktop.handleOf("win")};
    int visits = 0;
    std::size_t next = 0;
    while (next < work.size() && visits < 8000) {
      platform::Element e = work[next++];
      ++visits;
      for (const char* a : {"AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXLabel", "AXHelp", "AXValue"})
        benchmark::DoNotOptimize(ax.copyAttributeValue(e, a));
      benchmark::DoNotOptimize(ax.copyActionNames(e));
      auto children = ax.copyAttributeValue(e, "AXChildren");
      if (children.value)
        for (auto& c : children.value->list) work.push_back(c.element);
    }
  }
}
BENCHMARK(BM_AxTree20kFakeCallsOnly)->Unit(benchmark::kMillisecond);

json manyWindows() {
  json f = json::object();
  f["apps"] = json::array();
  f["windows"] = json::array();
  int id = 1000;
  for (int a = 0; a < 40; ++a) {
    json app{{"pid", 100 + a}, {"name", "App " + std::to_string(a)}, {"bundleId", "com.example.app" + std::to_string(a)}};
    json axWindows = json::array();
    for (int w = 0; w < 5; ++w, ++id) {
      axWindows.push_back(json{{"id", "w" + std::to_string(id)}, {"window", id}, {"AXMinimized", w == 4}});
      f["windows"].push_back(json{{"id", id}, {"pid", 100 + a}, {"frame", {w * 10, w * 10, 800, 600}},
                                  {"title", "Window " + std::to_string(id)}});
    }
    app["windows"] = axWindows;
    app["focusedWindow"] = "w" + std::to_string(id - 5);
    f["apps"].push_back(app);
  }
  return f;
}

void BM_Windows200From40Apps(benchmark::State& state) {
  Harness h(manyWindows());
  h.desktop.recordEffects(false);
  for (auto _ : state) benchmark::DoNotOptimize(h.call("windows"));
}
BENCHMARK(BM_Windows200From40Apps)->Unit(benchmark::kMicrosecond);

json smallWindow() {
  json children = json::array();
  for (int i = 0; i < 50; ++i) children.push_back(json{{"AXRole", "AXButton"}, {"AXTitle", std::to_string(i)}});
  json f = json::parse(R"({"apps":[{"pid":100,"name":"App"}],"windows":[{"id":10,"pid":100,"frame":[0,0,500,500]}]})");
  f["apps"][0]["windows"] = json::array({json{{"id", "win"}, {"window", 10}, {"children", children}}});
  return f;
}

// Resolution of references to one window from many threads. With argument N
// > 0 each thread also snapshots the window once every N operations; with 0
// nobody snapshots, which shows what refLock alone costs.
void BM_Resolve(benchmark::State& state) {
  static std::unique_ptr<Harness> h;
  if (state.thread_index() == 0) {
    h = std::make_unique<Harness>(smallWindow());
    h->desktop.recordEffects(false);
    h->call("axTree", {{"window", "10"}});
  }
  const std::int64_t snapshotEvery = state.range(0);
  std::int64_t i = 0;
  json params{{"window", "10"}};
  for (auto _ : state) {
    ++i;
    if (snapshotEvery > 0 && i % snapshotEvery == 0) {
      benchmark::DoNotOptimize(h->call("axTree", params));
    } else {
      benchmark::DoNotOptimize(elementFor(h->state, "w10." + std::to_string(1 + i % 50)));
    }
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) h.reset();
}
BENCHMARK(BM_Resolve)->ArgName("snapshotEvery")->Arg(100)->Arg(0)->Threads(1)->Threads(16)->UseRealTime();

void BM_Typing1000Characters(benchmark::State& state) {
  Harness h(json::parse(R"({"apps":[{"pid":10,"name":"App"}],"windows":[{"id":5,"pid":10,"frame":[0,0,500,500]}]})"));
  h.desktop.recordEffects(false);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
  json params{{"window", "5"}, {"event", {{"type", "text"}, {"text", text}}}};
  for (auto _ : state) benchmark::DoNotOptimize(h.call("input", params));
  // 63 chunks: 126 events; the fake's pauses cost nothing.
  state.counters["per_event"] =
      benchmark::Counter(126, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Typing1000Characters)->Unit(benchmark::kMicrosecond);

// Drops what is written; counts the lines so nothing is optimised away.
class CountingSink : public LineSink {
 public:
  void write(std::string_view line) override { bytes += line.size(); }
  std::size_t bytes = 0;
};

// One cheap call served on the calling thread, from its line to its
// response, by the line protocol (argument 0) and by the MCP server (1):
// what MCP costs beyond the line protocol, without the thread hand-offs
// both share.
void BM_ServeIdle(benchmark::State& state) {
  Harness h(json::parse(R"({"apps":[],"windows":[]})"));
  CountingSink sink;
  TaskPool pool(1, 1);
  const bool mcp = state.range(0) == 1;
  std::unique_ptr<LineServer> server;
  if (mcp) {
    server = mcp::mcpProtocol(h.context, sink, pool);
    server->serveInline(R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
  } else {
    server = std::make_unique<Server>(h.context, sink, pool);
  }
  const std::string before = mcp ? R"({"jsonrpc":"2.0","id":)" : R"({"id":)";
  const std::string after =
      mcp ? R"(,"method":"tools/call","params":{"name":"idle_time","arguments":{}}})" : R"(,"method":"idle"})";
  std::int64_t i = 0;
  for (auto _ : state) server->serveInline(before + std::to_string(++i) + after);
  benchmark::DoNotOptimize(sink.bytes);
}
BENCHMARK(BM_ServeIdle)->ArgName("mcp")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace deskhand::testing
