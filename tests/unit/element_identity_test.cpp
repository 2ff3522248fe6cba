// Stable refs of elements their platform makes anew whenever they are read
// (the cells of a view that manages its descendants): the same element by
// where it stands, though its handle is new each time.
#include <gtest/gtest.h>

#include <set>

#include "harness.h"

namespace deskhand::testing {
namespace {

json cell(const std::string& id, const std::string& name) {
  return {{"id", id}, {"AXRole", "AXCell"}, {"AXTitle", name}, {"actions", {"AXPress"}}, {"transient", true}};
}

// Window 10: a button whose press makes `onPress`, a status text, and a
// table of transient rows of transient cells (as Qt 5's item views and
// LibreOffice's sheets give them).
json viewWindow(const json& onPress, int rows = 3) {
  json table = json::array();
  for (int r = 0; r < rows; ++r)
    table.push_back({{"id", "row" + std::to_string(r)}, {"AXRole", "AXRow"}, {"transient", true},
                     {"children", {cell("a" + std::to_string(r), "A" + std::to_string(r)),
                                   cell("b" + std::to_string(r), "B" + std::to_string(r))}}});
  json children = json::array({
      {{"id", "go"}, {"AXRole", "AXButton"}, {"AXTitle", "Go"}, {"actions", {"AXPress"}}, {"onAction", {{"AXPress", onPress}}}},
      {{"id", "status"}, {"AXRole", "AXStaticText"}, {"AXTitle", "Idle"}},
      {{"id", "grid"}, {"AXRole", "AXTable"}, {"AXTitle", "Grid"}, {"children", table}}});
  json f = json::parse(R"({"apps":[{"pid":100,"name":"App"}],
    "windows":[{"id":10,"pid":100,"frame":[0,0,500,500],"title":"View"}]})");
  f["apps"][0]["windows"] = json::array({json{{"id", "win"}, {"window", 10}, {"AXRole", "AXWindow"},
                                              {"AXTitle", "View"}, {"children", children}}});
  return f;
}

std::map<std::string, std::string> refsByName(const json& nodes) {
  std::map<std::string, std::string> out;
  for (const auto& n : nodes)
    if (n.contains("name")) out[n["name"].get<std::string>()] = n["ref"].get<std::string>();
  return out;
}

TEST(ElementIdentity, ACellMadeAnewKeepsItsRefAndActsOnItsNewestHandle) {
  Harness h(viewWindow(json::array()));
  json first = h.call("snapshot", {{"window", "10"}});
  json second = h.call("snapshot", {{"window", "10"}});
  // Two reads in a row, nothing changed: the same refs, each its own.
  EXPECT_EQ(second["nodes"], first["nodes"]);
  auto refs = refsByName(first["nodes"]);
  std::set<std::string> distinct;
  for (const auto& [name, ref] : refs) distinct.insert(ref);
  EXPECT_EQ(distinct.size(), refs.size()) << first.dump();
  // A search shows them under the same refs too.
  json found = h.call("find", {{"window", "10"}, {"name", "B1"}, {"exact", true}});
  ASSERT_EQ(found["matches"].size(), 1u);
  EXPECT_EQ(found["matches"][0]["ref"], refs["B1"]);
  // The ref acts on the cell, through the handle read last (the older
  // ones name nothing now).
  EXPECT_EQ(h.call("axAction", {{"ref", refs["B1"]}, {"action", "press"}}), json::object());
  auto pressed = h.desktop.effectsOf("performAction");
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0]["element"], "b1");
  EXPECT_EQ(pressed[0]["result"], 0);
}

TEST(ElementIdentity, AnObservationTellsWhatChangedNotWhatWasMadeAnew) {
  Harness h(viewWindow(json::parse(R"([
    {"set":{"id":"status","AXTitle":"Done"}},
    {"set":{"id":"a1","AXValue":"42"}},
    {"set":{"id":"b2","AXTitle":"Renamed"}}])")));
  auto refs = refsByName(h.call("snapshot", {{"window", "10"}})["nodes"]);
  json r = h.call("axAction", {{"ref", refs["Go"]}, {"action", "press"}, {"observe", true}});
  const json& o = r["observation"];
  // The status and the cell whose value changed, under their refs.
  ASSERT_EQ(o["changed"].size(), 2u) << o.dump();
  EXPECT_EQ(o["changed"][0]["ref"], refs["Idle"]);
  EXPECT_EQ(o["changed"][1]["ref"], refs["A1"]);
  EXPECT_EQ(o["changed"][1]["value"], "42");
  // A cell that is named otherwise is another element where the platform
  // tells elements by where they stand: one went, one came.
  ASSERT_EQ(o["removed"].size(), 1u) << o.dump();
  EXPECT_EQ(o["removed"][0]["ref"], refs["B2"]);
  ASSERT_EQ(o["added"].size(), 1u) << o.dump();
  EXPECT_EQ(o["added"][0]["name"], "Renamed");
  EXPECT_NE(o["added"][0]["ref"], refs["B2"]);
  EXPECT_FALSE(o.contains("recreated"));
}

TEST(ElementIdentity, ManyElementsMadeAnewAreCountedNotListed) {
  // The press replaces every row of a long table with others, and removes the status.
  json changes = json::array({{{"remove", "status"}}});
  for (int r = 0; r < 30; ++r) {
    changes.push_back({{"remove", "row" + std::to_string(r)}});
    changes.push_back({{"add", {{"parent", "grid"}, {"element", {{"AXRole", "AXRow"}, {"transient", true},
                                                                 {"children", {cell("n" + std::to_string(r), "N" + std::to_string(r))}}}}}}});
  }
  Harness h(viewWindow(changes, 30));
  auto refs = refsByName(h.call("snapshot", {{"window", "10"}, {"maxNodes", 1000}})["nodes"]);
  json r = h.call("axAction", {{"ref", refs["Go"]}, {"action", "press"}, {"observe", true}});
  const json& o = r["observation"];
  EXPECT_EQ(o["recreated"], json::parse(R"([{"role":"cell","removed":60,"added":30}])")) << o.dump();
  // What went besides is told one by one.
  ASSERT_EQ(o["removed"].size(), 1u) << o.dump();
  EXPECT_EQ(o["removed"][0]["name"], "Idle");
  EXPECT_FALSE(o.contains("added")) << o.dump();
}

TEST(ElementIdentity, APanelRemadeAlikeIsCountedAFewAreListed) {
  // The press remakes a panel of 12 tools as they were (new elements that
  // look the same), and replaces 3 others by others.
  json changes = json::array();
  json tools = json::array();
  for (int k = 0; k < 15; ++k) {
    const std::string id = "tool" + std::to_string(k), n = std::to_string(k);
    tools.push_back({{"id", id}, {"AXRole", "AXButton"}, {"AXTitle", k < 12 ? "Tool " + n : "Old " + n}, {"actions", {"AXPress"}}});
    changes.push_back({{"remove", id}});
    changes.push_back({{"add", {{"parent", "grid"}, {"element", {{"AXRole", "AXButton"}, {"AXTitle", k < 12 ? "Tool " + n : "New " + n},
                                                                 {"actions", {"AXPress"}}}}}}});
  }
  json f = viewWindow(changes, 0);
  f["apps"][0]["windows"][0]["children"][2]["children"] = tools;
  Harness h(f);
  auto refs = refsByName(h.call("snapshot", {{"window", "10"}})["nodes"]);
  const json o = h.call("axAction", {{"ref", refs["Go"]}, {"action", "press"}, {"observe", true}})["observation"];
  EXPECT_EQ(o["recreated"], json::parse(R"([{"role":"button","removed":12,"added":12}])")) << o.dump();
  EXPECT_EQ(o["removed"].size(), 3u) << o.dump();
  EXPECT_EQ(o["added"].size(), 3u) << o.dump();
}

}  // namespace
}  // namespace deskhand::testing
