/*
 * Tests the reduced accessibility tree that axTree returns and the refs that lead from its rows
 * back to elements. A fixture describes one window, Harness runs the call against a fake desktop,
 * and the results are compared as compact row strings or by field. A snapshot also leaves its
 * elements in the harness state, where elementFor looks them up, so the ref tests depend on the
 * order of their snapshots. Other tests bound the walk's nodes, visits and reads, and separate a
 * truncated result from a failed one.
 */
#include <gtest/gtest.h>

#include "axtree/element_refs.h"
#include "axtree/tree_snapshot.h"
#include "harness.h"

namespace deskhand::testing {
namespace {

// A desktop with one window (10) of app 100 whose element has these children.
json withTree(const json& children) {
  json f = json::parse(R"({"apps":[{"pid":100,"name":"App"}],"windows":[{"id":10,"pid":100,"frame":[0,0,500,500]}]})");
  // The window appears twice in the fixture: as entry 10 of the window list and as the element
  // "win" under the application. The "window" value 10 on the element ties the two together, and
  // tests reach the element later by its id "win".
  f["apps"][0]["windows"] = json::array({json{{"id", "win"}, {"window", 10}, {"AXRole", "AXWindow"},
                                              {"AXTitle", "Main"}, {"children", children}}});
  return f;
}

json snapshot(Harness& h, json params = json::object()) {
  // Ids travel as text; the number 10 would be refused, as the Errors test shows. The parameters
  // are taken by value, so setting the window here does not alter the caller's table.
  params["window"] = "10";
  return h.call("axTree", params);
}

// Node rows without refs, as "depth role name=… value=…": the shape of the reduced tree.
std::vector<std::string> rows(const json& result) {
  std::vector<std::string> out;
  for (const auto& n : result["nodes"]) {
    std::string row = std::to_string(n["depth"].get<int>()) + " " + n["role"].get<std::string>();
    if (n.contains("name")) row += " name=" + n["name"].get<std::string>();
    // get<std::string> throws on a number, so a check box value of 1 has to arrive already
    // converted to the text "1".
    if (n.contains("value")) row += " value=" + n["value"].get<std::string>();
    if (n.contains("actions")) row += " actions=" + n["actions"].dump();
    if (n.contains("secure")) row += " secure";
    if (n.contains("disabled")) row += " disabled";
    out.push_back(row);
  }
  return out;
}

TEST(TreeSnapshot, ReductionRules) {
  // Depth example: Panel is shown at 0, the unnamed group below it adds no level, so Deep is at 1
  // and Top is back at 0. Role example: "AXMenuButton" loses "AX" and becomes "menubutton". The
  // two dropped are characters, not bytes: "ÄÖÜberRolle" loses Ä and Ö, which take four bytes in
  // UTF-8. "X" has neither name nor value and yields no row.
  struct Case {
    const char* what;
    const char* children;
    // Rows in the order of the walk, parents before children; an empty list means that nothing is
    // shown. In the actions case AXScrollToVisible and AXShowDefaultUI are filtered out, and a
    // button left with no actions has no "actions" key instead of an empty list.
    std::vector<std::string> want;
  } cases[] = {
      {"an unnamed group is skipped; its children take its place",
       R"([{"AXRole":"AXGroup","children":[{"AXRole":"AXButton","AXTitle":"OK"}]}])", {"0 button name=OK"}},
      {"a group with a value but no name is not shown; other roles with a value are",
       R"([{"AXRole":"AXGroup","AXValue":"v"},{"AXRole":"AXImage","AXValue":"pic"}])", {"0 image value=pic"}},
      {"a button without name or value is shown", R"([{"AXRole":"AXButton"}])", {"0 button"}},
      {"static text is always shown", R"([{"AXRole":"AXStaticText"}])", {"0 statictext"}},
      {"the name is the first of title, description, label, help",
       R"([{"AXRole":"AXImage","AXDescription":"d","AXLabel":"l","AXHelp":"h"},{"AXRole":"AXImage","AXTitle":"","AXHelp":"h"}])",
       {"0 image name=d", "0 image name=h"}},
      {"a value equal to the name is left out",
       R"([{"AXRole":"AXTextField","AXTitle":"same","AXValue":"same"}])", {"0 textfield name=same"}},
      {"a check box's number value reads as text",
       R"([{"AXRole":"AXCheckBox","AXTitle":"Bold","AXValue":1}])", {"0 checkbox name=Bold value=1"}},
      {"secure fields never show a value",
       R"([{"AXRole":"AXTextField","AXSubrole":"AXSecureTextField","AXValue":"hunter2"}])", {"0 textfield secure"}},
      {"disabled only for a false boolean",
       R"([{"AXRole":"AXButton","AXEnabled":false},{"AXRole":"AXButton","AXEnabled":0},{"AXRole":"AXButton","AXEnabled":true}])",
       {"0 button disabled", "0 button", "0 button"}},
      {"filtered actions, order and duplicates kept",
       R"([{"AXRole":"AXButton","actions":["AXScrollToVisible","AXShowMenu","AXPress","AXShowMenu","AXShowDefaultUI"]},
           {"AXRole":"AXButton","actions":["AXScrollToVisible"]}])",
       {R"(0 button actions=["showmenu","press","showmenu"])", "0 button"}},
      {"actions alone do not make an element shown",
       R"([{"AXRole":"AXImage","actions":["AXPress"]}])", {}},
      {"a missing role is unknown and needs a name or value",
       R"([{"AXTitle":"x"},{"actions":["AXPress"]}])", {"0 unknown name=x"}},
      {"depth counts shown ancestors only",
       R"([{"AXRole":"AXGroup","AXTitle":"Panel","children":[{"AXRole":"AXGroup","children":[{"AXRole":"AXButton","AXTitle":"Deep"}]}]},
           {"AXRole":"AXButton","AXTitle":"Top"}])",
       {"0 group name=Panel", "1 button name=Deep", "0 button name=Top"}},
      {"role names drop two characters and lower-case",
       R"([{"AXRole":"AXMenuButton"},{"AXRole":"X"},{"AXRole":"ÄÖÜberRolle","AXTitle":"t"}])",
       {"0 menubutton", "0 \xC3\xBC" "berrolle name=t"}},  // "ÜberRolle" lower-cased
  };
  for (const auto& c : cases) {
    Harness h(withTree(json::parse(c.children)));
    json r = snapshot(h);
    EXPECT_EQ(rows(r), c.want) << c.what;
    // Leaving out elements by the reduction rules does not count as truncation.
    EXPECT_FALSE(r["truncated"].get<bool>()) << c.what;
  }
}

TEST(TreeSnapshot, NodesCarryRefsFramesAndCutTexts) {
  std::string longName(250, 'n');
  std::string longValue;
  for (int i = 0; i < 350; ++i) longValue += "e\xcc\x81";  // e + combining acute: one character, three bytes
  json children = json::array({json{{"AXRole", "AXTextField"}, {"AXTitle", longName}, {"AXValue", longValue},
                                    {"frame", {1, 2, 3, 4}}},
                               json{{"AXRole", "AXButton"}, {"AXPosition", {{"$point", {1, 2}}}}}});
  Harness h(withTree(children));
  json r = snapshot(h);
  ASSERT_EQ(r["nodes"].size(), 2u);
  json first = r["nodes"][0];
  EXPECT_EQ(first["ref"], "w10.1");
  // The 250-character name is cut to 200 characters.
  EXPECT_EQ(first["name"].get<std::string>(), std::string(200, 'n'));
  std::string cut;
  // The value is cut from 350 to 300 characters as a reader sees them, which here is 900 bytes.
  // Counting bytes or code points would give a shorter text and could separate an e from its
  // accent.
  for (int i = 0; i < 300; ++i) cut += "e\xcc\x81";
  EXPECT_EQ(first["value"].get<std::string>(), cut);
  EXPECT_EQ(first["frame"], json::parse(R"({"x":1,"y":2,"w":3,"h":4})"));
  EXPECT_EQ(r["nodes"][1]["ref"], "w10.2");
  EXPECT_FALSE(r["nodes"][1].contains("frame"));
  // The three keys are ref, role and depth. A position without a size makes no frame, and absent
  // properties are left out instead of being written as null.
  EXPECT_EQ(r["nodes"][1].size(), 3u) << r["nodes"][1].dump();
}

TEST(TreeSnapshot, Budgets) {
  // Call the buttons A, its child B, and C; they are visited in the order A, B, C. With depth 1
  // the result is A and C and is not truncated, because a depth limit is the caller's choice of
  // shape. With maxNodes 2 it is A and B, and C still waiting makes it truncated. A negative
  // maxNodes acts as 0, and 2.9 is cut to 2.
  json three = json::parse(R"([{"AXRole":"AXButton","children":[{"AXRole":"AXButton"}]},{"AXRole":"AXButton"}])");
  struct Case {
    json params;
    std::size_t nodes;
    bool truncated;
  } cases[] = {
      {{{"depth", 0}}, 0, false},
      {{{"depth", 1}}, 2, false},
      {{{"maxNodes", 0}}, 0, true},
      {{{"maxNodes", -5}}, 0, true},
      {{{"maxNodes", 3}}, 3, false},  // exactly maxNodes with nothing left to visit
      {{{"maxNodes", 2}}, 2, true},
      {{{"maxNodes", 2.9}}, 2, true},
      {{{"depth", "1"}, {"maxNodes", "1"}}, 3, false},  // text counts as absent
      {{{"depth", 1e300}, {"maxNodes", 1e300}}, 3, false},
  };
  for (const auto& c : cases) {
    Harness h(withTree(three));
    json r = snapshot(h, c.params);
    EXPECT_EQ(r["nodes"].size(), c.nodes) << c.params.dump();
    EXPECT_EQ(r["truncated"].get<bool>(), c.truncated) << c.params.dump();
  }
  // depth 1: only the window's own children, all at depth 0
  Harness h(withTree(three));
  json shallow = snapshot(h, {{"depth", 1}});
  for (const auto& n : shallow["nodes"]) EXPECT_EQ(n["depth"], 0);
}

TEST(TreeSnapshot, VisitBudgetEndsAWideUnshownTree) {
  json children = json::array();
  for (int i = 0; i < 100; ++i) children.push_back(json{{"AXRole", "AXGroup"}});
  // The only element that would be shown is the 101st child, beyond the 40 visits. The result is
  // therefore empty with the node budget untouched, and the truncated flag is what tells the
  // caller that more was there.
  children.push_back(json{{"AXRole", "AXButton"}});
  Harness h(withTree(children));
  json r = snapshot(h, {{"maxNodes", 2}});  // 40 visits: the window and 39 groups
  EXPECT_TRUE(r["truncated"].get<bool>());
  EXPECT_TRUE(r["nodes"].empty());
}

TEST(TreeSnapshot, CyclesAndEndlessChainsEndTruncated) {
  // The window lists itself as its own child: with huge budgets the walk still ends.
  Harness cyclic(withTree(json::parse(R"([{"AXRole":"AXButton","AXTitle":"b"},{"$ref":"win"}])")));
  json r = snapshot(cyclic, {{"depth", 1e18}, {"maxNodes", 1e18}});
  EXPECT_TRUE(r["truncated"].get<bool>());
  // Reaching the ceiling exactly shows that it, and not the requested 1e18, ended the walk.
  EXPECT_EQ(static_cast<std::int64_t>(r["nodes"].size()), kWalkNodeCeiling);

  // A chain a million deep, built directly on the fake.
  Harness chain(withTree(json::array()));
  {
    // The loop holds addresses of earlier elements while it adds a million more, so the fake's
    // storage must not move an element when another is created. A walk that called itself for each
    // level would need a million stack frames on this chain.
    fake::FakeElement* parent = &chain.desktop.element("win");
    parent->hasChildrenList = true;
    for (int i = 0; i < 1000000; ++i) {
      std::string id = "c" + std::to_string(i);
      auto& node = chain.desktop.element(id);
      node.attributes.emplace_back("AXRole", platform::CopyResult{0, platform::Value::string("AXGroup")});
      node.hasChildrenList = true;
      parent->childIds.push_back(id);
      parent->childNodes.push_back(&node);
      parent = &node;
    }
  }
  json deep = snapshot(chain, {{"depth", 1e18}, {"maxNodes", 1e18}});
  EXPECT_FALSE(deep["truncated"].get<bool>()) << "the chain ends within the visit ceiling";
  // The groups have no name, so none is shown: an empty list together with truncated false means
  // that the whole chain was walked.
  EXPECT_TRUE(deep["nodes"].empty());
  json limited = snapshot(chain);  // default depth 25
  EXPECT_FALSE(limited["truncated"].get<bool>());
}

// The budgets bound what a walk reads, however long a list it meets.
TEST(TreeSnapshot, ReadsFollowTheBudgetNotTheLengthOfAList) {
  // Inside this test the local name hides the rows() helper above.
  json rows = json::array();
  for (int i = 0; i < 300; ++i) rows.push_back(json{{"AXRole", "AXRow"}, {"AXTitle", "row " + std::to_string(i)}});
  Harness h(withTree(json::array({json{{"AXRole", "AXList"}, {"children", rows}}})));
  // The difference between two readings of the counter leaves out any calls made before the
  // snapshot.
  auto before = h.desktop.accessibilityCalls();
  json r = snapshot(h, {{"maxNodes", 1}});  // 20 visits
  EXPECT_EQ(r["nodes"].size(), 1u);
  EXPECT_TRUE(r["truncated"].get<bool>());
  // Ten reads an element (nine attributes and the actions): at most the 20
  // elements the visits can reach, read ahead or as the walk goes.
  EXPECT_LE(h.desktop.accessibilityCalls() - before, 2u * 20 * 10 + 10);

  // A cycle asked for 100,000 nodes walks them all, but reads in batches.
  Harness cyclic(withTree(json::parse(R"([{"AXRole":"AXButton","AXTitle":"b"},{"AXRole":"AXGroup","children":[{"$ref":"win"}]}])")));
  // Going round the cycle leads deeper each time, so the depth limit must be lifted for the node
  // budget to be what stops the walk.
  json many = snapshot(cyclic, {{"maxNodes", 100000}, {"depth", 1e18}});
  EXPECT_EQ(many["nodes"].size(), 100000u);
  // However large the node budget is, the size of one batch stays bounded, so a walk that ends
  // early has not asked for everything at once.
  EXPECT_LE(cyclic.desktop.largestReadBatch(), 256u);
}

TEST(TreeSnapshot, ASecureFieldIsNeverAskedForItsValue) {
  json rows = json::array();
  for (int i = 0; i < 2000; ++i) rows.push_back(json{{"AXRole", "AXStaticText"}, {"AXValue", "line"}});
  // One secure field read ahead of the walk, one read as the walk goes.
  rows.insert(rows.begin() + 1, json{{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", "hunter2"}});
  rows.push_back(json{{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXValue", "hunter3"}});
  Harness h(withTree(json::array({json{{"AXRole", "AXGroup"}, {"children", rows}}})));
  json r = snapshot(h, {{"maxNodes", 5000}});
  // The counter sits on the fake's side, so this proves that the secret was not even requested.
  // Checking the output alone would also pass if the value were read and then dropped.
  EXPECT_EQ(h.desktop.secureValueReads(), 0u);
  // The enclosing group has no name and is not shown, so node indexes match positions in the list:
  // 0 is text, 1 the inserted field, 2 text again.
  EXPECT_EQ(r["nodes"][1]["secure"], true);
  EXPECT_EQ(r["nodes"].back()["secure"], true);
  EXPECT_FALSE(r["nodes"].back().contains("value"));
  EXPECT_EQ(r["nodes"][2]["value"], "line");
}

TEST(TreeSnapshot, Errors) {
  Harness h(withTree(json::array()));
  // Window 10 exists, yet the number 10 is refused just like malformed text, because an id has to
  // be a string.
  for (json window : {json(10), json(""), json("abc"), json("-1"), json(nullptr)}) {
    EXPECT_EQ(h.error("axTree", {{"window", window}}), (ErrorSeen{"not_found", "name a window", {}})) << window;
  }
  EXPECT_EQ(h.error("axTree", {{"window", "11"}}), (ErrorSeen{"not_found", "no window 11", {}}));
  h.desktop.setTrusted(false);
  // The window exists here, so the missing permission is what fails the call. The third part of
  // ErrorSeen names that permission and is empty for the not_found errors above.
  EXPECT_EQ(h.error("axTree", {{"window", "10"}}),
            (ErrorSeen{"permission", "Accessibility is not allowed for Vantrell", "accessibility"}));
}

// A tree that could not be read is never an empty success: the window's own
// element unreadable fails; reads failing inside the tree truncate it.
TEST(TreeSnapshot, WhatCouldNotBeReadIsNeverAnEmptySuccess) {
  auto windowChildren = [](const json& children) {
    json f = withTree(json::array());
    // withTree fills "children", which has to go so that the AXChildren attribute, possibly an
    // injected error, is what the walk reads.
    f["apps"][0]["windows"][0].erase("children");
    f["apps"][0]["windows"][0]["AXChildren"] = children;
    return f;
  };
  // The same failure counts differently by place. Code -25200 on the window's own children fails
  // the call, since there is nothing to return; on a group inside, the group stays and the result
  // is marked truncated. Code -25202, for an element that has gone away, does neither, because an
  // element that no longer exists is not missing from the tree.
  struct Case {
    const char* what;
    json fixture;
    std::optional<ErrorSeen> error;
    bool truncated = false;
    std::vector<std::string> rows = {};
  } cases[] = {
      {"a window whose application does not answer", windowChildren(json{{"$error", -25204}}),
       ErrorSeen{"failed", "App is not responding", {}}},
      {"a window whose application has no accessible objects", windowChildren(json{{"$error", -25208}}),
       ErrorSeen{"failed", "App has no accessibility tree", {}}},
      {"a window whose children fail to read", windowChildren(json{{"$error", -25200}}),
       ErrorSeen{"failed", "the accessibility tree of App could not be read (-25200)", {}}},
      {"an element inside that does not answer truncates",
       withTree(json::parse(R"([{"AXRole":"AXButton","AXTitle":"OK"},{"AXRole":{"$error":-25204}}])")), {}, true,
       {"0 button name=OK"}},
      {"an element whose children fail to read truncates",
       withTree(json::parse(R"([{"AXRole":"AXGroup","AXTitle":"G","AXChildren":{"$error":-25200}}])")), {}, true,
       {"0 group name=G"}},
      {"an element that went away meanwhile does not",
       withTree(json::parse(R"([{"AXRole":{"$error":-25202}},{"AXRole":"AXButton","AXTitle":"OK"}])")), {}, false,
       {"0 button name=OK"}},
      {"a window that really is empty is an empty success", withTree(json::array()), {}, false, {}},
  };
  for (const auto& c : cases) {
    Harness h(c.fixture);
    if (c.error) {
      EXPECT_EQ(h.error("axTree", {{"window", "10"}}), *c.error) << c.what;
      // A failed call has no result, so the truncated and rows fields of such a case are not
      // looked at.
      continue;
    }
    json r = snapshot(h);
    EXPECT_EQ(r["truncated"], c.truncated) << c.what;
    EXPECT_EQ(rows(r), c.rows) << c.what;
  }
}

TEST(ElementRefs, ResolveAgainstTheLatestSnapshot) {
  json three = json::parse(R"([{"id":"b1","AXRole":"AXButton"},{"id":"b2","AXRole":"AXButton"},{"id":"b3","AXRole":"AXButton"}])");
  Harness h(withTree(three));
  // The result is dropped on purpose: what matters is that the call fills the table in h.state
  // that elementFor reads.
  snapshot(h);
  auto third = elementFor(h.state, "w10.3");
  EXPECT_EQ(third, elementFor(h.state, "w10.+3"));
  EXPECT_TRUE(third);

  // Gives back the error's message after checking its code, or "resolved" if nothing was thrown,
  // so a ref that wrongly resolves shows up as a text mismatch.
  auto err = [&](const std::string& ref) {
    try {
      elementFor(h.state, ref);
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), "stale_ref");
      return e.message();
    }
    return std::string("resolved");
  };
  for (const char* bad : {"w10", "w10.", "x10.3", "W10.3", "w10.3a", "w10.3 ", "w10.99999999999999999999", "", "w"})
    EXPECT_EQ(err(bad), std::string("not a ref: ") + bad);
  // These have the form of a ref but lead nowhere. Indexes start at 1, so 0 and -2 are out of
  // range, and 4 is past the three buttons. The window part is compared as text up to the last
  // dot: "010" is not "10", and "w1.0.3" asks for window "1.0".
  for (const char* stale : {"w10.0", "w10.-2", "w10.4", "w.1", "w010.3", "w1.0.3", "w11.1"})
    EXPECT_EQ(err(stale), std::string("ref ") + stale + " is stale; read the window again");
  // Ten mebibytes of text must be refused without a stack overflow, which rules out matching that
  // recurses per character.
  EXPECT_EQ(err(std::string(10 << 20, 'w')), "not a ref: " + std::string(10 << 20, 'w'));

  // A second snapshot with fewer elements replaces the list.
  h.desktop.element("win").childIds.resize(1);
  snapshot(h);
  EXPECT_EQ(err("w10.2"), "ref w10.2 is stale; read the window again");
  EXPECT_TRUE(elementFor(h.state, "w10.1"));
  // A snapshot that shows nothing leaves an empty list.
  snapshot(h, {{"depth", 0}});
  EXPECT_EQ(err("w10.1"), "ref w10.1 is stale; read the window again");
  // A failed snapshot leaves the entry alone.
  h.state.refTable["10"].push_back(third);
  h.error("axTree", {{"window", "99"}});
  EXPECT_TRUE(elementFor(h.state, "w10.1"));
}

}  // namespace
}  // namespace deskhand::testing
