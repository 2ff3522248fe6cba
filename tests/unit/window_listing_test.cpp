/*
 * Tests which windows the helper lists and which of them counts as visible at a screen point. A
 * fixture text is loaded into a fresh Harness, and the "windows" and "pointVisible" calls are made
 * as a client would make them. The order of entries in a fixture is front to back, and both calls
 * depend on it: the list keeps that order, and the first eligible window at a point wins.
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace deskhand::testing {
namespace {

// Entries 4, 6, 7 and 8 are there to be left out. Window 3 at 40 by 40 just qualifies, while 4
// fails with a height of 39.9. Window 6 is on layer 25, 7 belongs to an application with policy 2,
// and 8 belongs to pid 500, the helper's own process. Window 9 is kept although its sizes are -60,
// so size is judged by magnitude. Id 5 occurs twice to show that the first entry wins.
const char* kDesk = R"({
  "pid": 500, "parentPid": 400,
  "apps":[
    {"pid":10,"name":"Editor","bundleId":"com.example.editor",
     "windows":[{"id":"a","window":1},{"id":"b","window":2,"AXMinimized":true},{"id":"c","window":3,"AXMinimized":1}],
     "focusedWindow":"a"},
    {"pid":20,"executable":"/usr/bin/term","windows":[{"id":"t","window":4}],"focusedWindow":"t"},
    {"pid":30,"name":"Agent","policy":2},
    {"pid":500,"name":"Self"}
  ],
  "windows":[
    {"id":1,"pid":10,"frame":[0,0,400,300],"title":"Doc"},
    {"id":2,"pid":10,"frame":[0,0,400,300],"onScreen":false,"title":""},
    {"id":3,"pid":10,"frame":[10,10,40,40]},
    {"id":4,"pid":20,"frame":[0,0,40,39.9],"owner":"term"},
    {"id":5,"pid":20,"frame":[0,0,500,500],"owner":"term"},
    {"id":5,"pid":20,"frame":[0,0,600,600],"owner":"term"},
    {"id":6,"pid":10,"frame":[0,0,400,300],"layer":25},
    {"id":7,"pid":30,"frame":[0,0,400,300]},
    {"id":8,"pid":500,"frame":[0,0,400,300]},
    {"id":9,"pid":20,"frame":[0,0,-60,-60],"owner":"term"}
  ]})";

std::vector<std::string> ids(const json& list) {
  std::vector<std::string> out;
  // The conversion to std::string throws if an id is a number, so this also checks that ids are
  // text.
  for (const auto& w : list) out.push_back(w["id"]);
  return out;
}

TEST(WindowListing, ListsOrdinaryWindowsFrontToBackWithStates) {
  Harness h(json::parse(kDesk));
  json list = h.call("windows");
  EXPECT_EQ(ids(list), (std::vector<std::string>{"1", "2", "3", "5", "9"}));
  EXPECT_EQ(list[0], json::parse(R"({"id":"1","pid":10,"app":"Editor","appId":"com.example.editor",
      "frame":{"x":0,"y":0,"w":400,"h":300},"minimized":false,"onScreen":true,"focused":true,"title":"Doc"})"));
  EXPECT_TRUE(list[1]["minimized"].get<bool>());
  EXPECT_FALSE(list[1]["onScreen"].get<bool>());
  EXPECT_FALSE(list[1].contains("title")) << "an empty title is left out";
  EXPECT_FALSE(list[2]["minimized"].get<bool>()) << "AXMinimized 1 is a number, not a boolean";
  EXPECT_EQ(list[3]["app"], "term") << "no localized name: the owner name";
  EXPECT_EQ(list[3]["appId"], "term");
  EXPECT_EQ(list[3]["frame"]["w"], 500) << "the first of two entries with one id";
}

TEST(WindowListing, WithoutAccessibilityNothingIsFocusedOrMinimized) {
  Harness h(json::parse(kDesk));
  h.desktop.setTrusted(false);
  json list = h.call("windows");
  // The same five windows remain, as the list itself does not need Accessibility; only the two
  // states read through it fall back to false.
  EXPECT_EQ(list.size(), 5u);
  for (const auto& w : list) {
    EXPECT_FALSE(w["focused"].get<bool>());
    EXPECT_FALSE(w["minimized"].get<bool>());
  }
}

TEST(WindowListing, PidFilter) {
  // A number is cut toward zero, so 20.9 selects pid 20. Text is treated as no filter and lists
  // everything. 4294967316 is 2^32 + 20: wrapping it to 32 bits would wrongly select pid 20, and
  // the empty result shows that it is not wrapped.
  struct Case {
    json pid;
    std::vector<std::string> want;
  } cases[] = {
      {20, {"5", "9"}},
      {20.9, {"5", "9"}},
      {"20", {"1", "2", "3", "5", "9"}},
      {30, {}},
      {1e300, {}},
      {-1e300, {}},
      {4294967316.0, {}},
  };
  for (const auto& c : cases) {
    Harness h(json::parse(kDesk));
    EXPECT_EQ(ids(h.call("windows", {{"pid", c.pid}})), c.want) << c.pid;
  }
}

TEST(PointVisible, FrontmostWindowAtThePointOnly) {
  // Windows 50 and 51 lie in front of 1 but belong to the parent and to the helper itself, so the
  // search looks through them. Window 2 overlaps 1 from (50,50) to (100,100), which makes (60,60)
  // belong to 1 and (120,120) to 2.
  const char* desk = R"({"pid":500,"parentPid":400,"windows":[
      {"id":50,"pid":400,"frame":[0,0,100,100]},
      {"id":51,"pid":500,"frame":[0,0,100,100]},
      {"id":60,"pid":7,"frame":[150,0,50,50],"layer":-1},
      {"id":1,"pid":10,"frame":[0,0,100,100]},
      {"id":2,"pid":11,"frame":[50,50,100,100]},
      {"id":3,"pid":10,"frame":[0,0,300,300],"onScreen":false},
      {"id":4,"pid":12,"frame":[100,0,100,50],"layer":20}]})";
  struct Case {
    // Bad parameters give false, not an error. That covers a numeric window id, a coordinate sent
    // as text and a missing x. The id "4294967297" is 2^32 + 1 and would name window 1 if it were
    // wrapped.
    json params;
    bool visible;
  } cases[] = {
      {{{"window", "1"}, {"x", 10}, {"y", 10}}, true},     // the parent's and our own windows are ignored
      {{{"window", "1"}, {"x", 60}, {"y", 60}}, true},     // 1 is in front of 2
      {{{"window", "2"}, {"x", 60}, {"y", 60}}, false},
      {{{"window", "2"}, {"x", 120}, {"y", 120}}, true},
      {{{"window", "1"}, {"x", 100}, {"y", 10}}, false},   // max edge of 1 is outside; 4 is there
      {{{"window", "4"}, {"x", 100}, {"y", 0}}, true},     // min edges inside
      {{{"window", "3"}, {"x", 250}, {"y", 250}}, false},  // off screen never visible
      {{{"window", "1"}, {"x", 400}, {"y", 400}}, false},  // no window there
      {{{"window", "+1"}, {"x", 10}, {"y", 10}}, true},
      {{{"window", 1}, {"x", 10}, {"y", 10}}, false},
      {{{"window", " 1"}, {"x", 10}, {"y", 10}}, false},
      {{{"window", ""}, {"x", 10}, {"y", 10}}, false},
      {{{"window", "4294967297"}, {"x", 10}, {"y", 10}}, false},
      {{{"window", "1"}, {"x", "10"}, {"y", 10}}, false},
      {{{"window", "1"}, {"y", 10}}, false},
      {{{"window", "50"}, {"x", 10}, {"y", 10}}, false},   // the parent's own window is never found
  };
  for (const auto& c : cases) {
    Harness h(json::parse(desk));
    EXPECT_EQ(h.call("pointVisible", c.params), (json{{"visible", c.visible}})) << c.params.dump();
  }
  Harness zero(json::parse(R"({"windows":[{"id":0,"pid":3,"frame":[0,0,10,10]}]})"));
  // "-00" parses to 0, and 0 is looked up like any other id here, so it must not double as a mark
  // for "no window".
  EXPECT_EQ(zero.call("pointVisible", {{"window", "-00"}, {"x", 1}, {"y", 1}}), (json{{"visible", true}}));
}

}  // namespace
}  // namespace deskhand::testing
