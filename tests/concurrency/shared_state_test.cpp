// Requests meeting in the process-wide state: snapshots installing references
// while others resolve them and act, responses written from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <memory>
#include <thread>

#include "axtree/element_refs.h"
#include "capture_sink.h"
#include "harness.h"
#include "server/server.h"

namespace deskhand::testing {
namespace {

// Fifty buttons, so a maxNodes from 1 to 50 is always filled and the number of nodes returned
// equals it.
json treeFixture() {
  json children = json::array();
  for (int i = 0; i < 50; ++i)
    children.push_back(json{{"AXRole", "AXButton"}, {"AXTitle", "b" + std::to_string(i)}, {"actions", {"AXPress"}}});
  json f = json::parse(R"({"apps":[{"pid":100,"name":"App"}],"windows":[{"id":10,"pid":100,"frame":[0,0,500,500]}]})");
  // The 10 here is the id in the window list above, which ties the tree to that window.
  f["apps"][0]["windows"] = json::array({json{{"id", "win"}, {"window", 10}, {"children", children}}});
  return f;
}

TEST(SharedState, SnapshotsAndActionsOnOneWindowFromManyThreads) {
  Harness h(treeFixture());
  // Taken before any thread starts, so refs of w10 exist even if an acting thread runs first.
  h.call("axTree", {{"window", "10"}});
  std::atomic<int> answered{0}, stale{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop goes on changing it; the rest is shared by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (t % 2 == 0) {
          json r = h.call("axTree", {{"window", "10"}, {"maxNodes", 1 + (i % 50)}});
          EXPECT_EQ(r["nodes"].size(), static_cast<std::size_t>(1 + (i % 50)));
        } else {
          try {
            // i = 10 asks for w10.11, which is stale if the list installed last came from i = 9
            // and holds 10 nodes.
            h.call("axAction", {{"ref", "w10." + std::to_string(1 + i % 50)}, {"action", "press"}});
            ++answered;
          } catch (const HelperError& e) {
            EXPECT_EQ(e.code(), "stale_ref");  // a shorter list was installed meanwhile
            ++stale;
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four odd threads with 50 actions each make 200.
  EXPECT_EQ(answered + stale, 200);
  // An answered action reached the desktop exactly once, a stale one not at all.
  EXPECT_EQ(static_cast<int>(h.desktop.effectsOf("performAction").size()), answered.load());
}

// Element waits on one window share their readings of its tree: a host's
// many waits cost the application about what one wait costs, each wait still
// seeing a reading begun after the change it was told of.
TEST(SharedState, ElementWaitsOnOneWindowShareTheirReadings) {
  json f = treeFixture();
  f["apps"][0]["windows"][0]["children"][0]["onAction"] = json::parse(
      R"({"AXPress":[{"after":100,"add":{"parent":"win","element":{"AXRole":"AXStaticText","AXTitle":"Done"}}}]})");
  Harness h(f);
  const std::string go = h.call("find", {{"window", "10"}, {"name", "b0"}, {"exact", true}})["matches"][0]["ref"];
  const std::uint64_t before = h.desktop.accessibilityCalls();
  h.call("find", {{"window", "10"}, {"name", "nothing"}});
  const std::uint64_t oneLook = h.desktop.accessibilityCalls() - before;
  const int waits = 16;
  std::atomic<int> found{0};
  const std::uint64_t start = h.desktop.accessibilityCalls();
  std::vector<std::thread> threads;
  for (int t = 0; t < waits; ++t)
    threads.emplace_back([&] {
      json r = h.call("waitFor", {{"until", "element"}, {"window", "10"}, {"name", "Done"}, {"exact", true}, {"timeout", 10}});
      if (r["element"]["name"] == "Done") ++found;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  h.call("axAction", {{"ref", go}, {"action", "press"}});
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, waits);
  // Alone, each would have read the tree at least twice: before the change
  // and after it (2 x waits looks). Shared, how many looks it takes depends
  // on how the waits' starts spread (a wait takes no reading begun before it
  // began): a slow or loaded machine spreads them wide, so the bound is three
  // quarters of that least, which only sharing keeps under.
  const std::uint64_t read = h.desktop.accessibilityCalls() - start;
  EXPECT_LT(read, oneLook * waits * 3 / 2) << read << " calls; one look is " << oneLook;
}

// Window waits share their listings of the windows: every one of a host's
// many waits is woken by each change, and listing the windows for each of
// them kept the helper's threads busy (and the quick calls behind the heap
// they all allocate from) for as long as the desktop kept changing.
TEST(SharedState, WindowWaitsShareTheirListings) {
  json f = treeFixture();
  f["apps"][0]["windows"][0]["children"][0]["onAction"] = json::parse(
      R"({"AXPress":[{"after":100,"window":{"id":20,"pid":100,"frame":[50,50,200,100],"title":"Saved Report"}}]})");
  Harness h(f);
  const std::string go = h.call("find", {{"window", "10"}, {"name", "b0"}, {"exact", true}})["matches"][0]["ref"];
  const std::uint64_t before = h.desktop.windowListCalls();
  h.call("windows", json::object());
  const std::uint64_t oneLook = h.desktop.windowListCalls() - before;
  ASSERT_GT(oneLook, 0u);
  const int waits = 16;
  std::atomic<int> found{0}, gone{0};
  const std::uint64_t start = h.desktop.windowListCalls();
  std::vector<std::thread> threads;
  for (int t = 0; t < waits; ++t)
    threads.emplace_back([&, t] {
      if (t % 4 == 3) {  // some wait for a window to go, on the same listings
        json r = h.call("waitFor", {{"until", "windowGone"}, {"title", "report"}, {"timeout", 10}});
        if (r.contains("waitedMs")) ++gone;
        return;
      }
      json r = h.call("waitFor", {{"until", "window"}, {"title", "saved"}, {"timeout", 10}});
      if (r["window"]["id"] == "20") ++found;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  h.call("axAction", {{"ref", go}, {"action", "press"}});
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, waits - waits / 4);
  EXPECT_EQ(gone, waits / 4);  // there was none to begin with
  // Alone, each window wait lists at least twice (before the window and
  // after it): the bound is three quarters of that least, as for trees.
  const std::uint64_t listed = h.desktop.windowListCalls() - start;
  EXPECT_LT(listed, oneLook * (waits - waits / 4) * 3 / 2) << listed << " reads; one listing is " << oneLook;
}

// Waits on a window that says nothing still look again every second, in
// case it changed without saying so. Begun at scattered moments, each of a
// host's many waits took a reading of its own for each such look: the
// application answered and the waits' threads woke each other for as long as
// they waited. Such looks share readings a little older than themselves.
TEST(SharedState, LooksNothingAskedForShareReadings) {
  Harness h(treeFixture());
  const std::uint64_t before = h.desktop.accessibilityCalls();
  h.call("find", {{"window", "10"}, {"name", "nothing"}});
  const std::uint64_t oneLook = h.desktop.accessibilityCalls() - before;
  const int waits = 16;
  const std::uint64_t start = h.desktop.accessibilityCalls();
  std::vector<std::thread> threads;
  std::atomic<int> timedOut{0};
  for (int t = 0; t < waits; ++t) {
    threads.emplace_back([&] {
      ErrorSeen e = h.error("waitFor", {{"until", "element"}, {"window", "10"}, {"name", "never"}, {"timeout", 2.5}});
      if (e.code == "timeout") ++timedOut;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the waits' looks fall 50 ms apart
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(timedOut, waits);
  // Each wait's first look takes a reading begun after it began (one each);
  // its two later looks took one each too, and now share about two a second.
  const std::uint64_t read = h.desktop.accessibilityCalls() - start;
  EXPECT_LT(read, oneLook * waits * 2) << read << " calls; one look is " << oneLook;
}

TEST(SharedState, ResponsesFromManyWorkersAreWholeLines) {
  Harness h(treeFixture());
  CaptureSink sink;
  auto pool = std::make_unique<TaskPool>(2, 64);  // ends first: no task outlives its server
  Server server(h.context, sink, *pool);
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    const char* method = i % 3 == 0 ? "windows" : i % 3 == 1 ? "axTree" : "hello";
    server.serveLine("{\"id\":" + std::to_string(i) + ",\"method\":\"" + method + "\",\"params\":{\"window\":\"10\"}}");
  }
  auto lines = sink.waitFor(n);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(n));
  std::set<int> ids;
  for (const auto& l : lines) {
    // Parsing throws on a line that two writers mixed, which fails the test.
    json r = json::parse(l);
    EXPECT_FALSE(r.contains("error")) << l;
    ids.insert(r["id"].get<int>());
  }
  // Answers may come in any order; 2000 lines with 2000 different ids mean that no request was
  // answered twice or missed.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(n));
  pool.reset();
}

TEST(SharedState, ScreenshotsWaitForCallbacksFromAnotherThread) {
  Harness h(json::parse(R"({"displays":[{"id":1,"frame":[0,0,320,200]}],
      "windows":[{"id":5,"pid":10,"frame":[10,10,100,80]}]})"));
  h.desktop.recordEffects(false);
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Odd threads capture the window, even ones a region that stays on the 320x200 display: at
        // i = 9 it ends at 59, 49.
        json params = t % 2 ? json{{"window", "5"}} : json{{"region", {{"x", i}, {"y", i}, {"w", 50}, {"h", 40}}}};
        json shot = h.call("screenshot", params);
        EXPECT_GT(shot["data"].get<std::string>().size(), 100u);
        ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(done, 80);
}

}  // namespace
}  // namespace deskhand::testing
