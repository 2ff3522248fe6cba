// Qt 5's item views: a tree and a table that make their cells and header
// sections anew with every read, hide a section each, and have more rows
// than fit. Their elements keep their refs, only what is on screen is read,
// and an observation tells what an action changed, not what was made anew.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <set>

#include "desktop_support.h"

namespace deskhand::testing {
namespace {

class DesktopItemViews : public HelperTest, public ::testing::WithParamInterface<int> {
 protected:
  json snapshot(const json& w) { return helper_->result("snapshot", {{"window", w["id"]}, {"maxNodes", 2000}})["nodes"]; }

  static const json* named(const json& nodes, const std::string& name) {
    for (const auto& n : nodes)
      if (n.value("name", "") == name) return &n;
    return nullptr;
  }
};

// 40 rows are listed by index (the views have fewer than 256 children);
// 200 are found on screen through the tables' rows.
TEST_P(DesktopItemViews, CellsKeepTheirRefsAndOnlyWhatIsOnScreenIsRead) {
  const int rows = GetParam();
  Program app({"env", "QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "/usr/bin/python3",
               std::string(DESKHAND_PAGES) + "/qt_views.py", "dh-item-views", std::to_string(rows)});
  json w = windowOf(*helper_, app.pid(), 20s);
  json first;
  ASSERT_TRUE(eventually([&] {
    first = snapshot(w);
    return named(first, "item 0 Name") != nullptr && named(first, "row 0 Key") != nullptr;
  }, 20s)) << first.dump();

  // Read again, nothing changed: the same elements under the same refs.
  json second = snapshot(w);
  EXPECT_EQ(second, first);

  // Hidden sections and what is scrolled out are not there; every element
  // shown lies within the window.
  for (const char* hidden : {"Secret", "Hidden", "item 0 Secret", "item 30 Name", "row 30 Key", "30"})
    EXPECT_EQ(named(first, hidden), nullptr) << hidden << " in " << first.dump();
  for (const char* shown : {"Name", "Size", "Key", "Value", "1", "item 5 Size", "row 3 Value"})
    EXPECT_NE(named(first, shown), nullptr) << shown << " not in " << first.dump();
  const json& frame = w["frame"];
  for (const auto& n : first) {
    ASSERT_TRUE(n.contains("frame")) << n.dump();
    EXPECT_LT(n["frame"]["y"].get<double>(), frame["y"].get<double>() + frame["h"].get<double>()) << n.dump();
    EXPECT_GT(n["frame"]["h"].get<double>(), 0) << n.dump();
  }
  EXPECT_LT(first.size(), 80u) << first.dump();

  // A press that renames one label changes that label, and nothing else.
  json pressed = helper_->result("axAction", {{"ref", named(first, "Count")->at("ref")}, {"action", "press"},
                                              {"observe", true}});
  const json& o = pressed["observation"];
  ASSERT_EQ(o.value("changed", json::array()).size(), 1u) << o.dump();
  EXPECT_EQ(o["changed"][0]["name"], "Pressed 1");
  EXPECT_EQ(o["changed"][0]["ref"], named(first, "Pressed 0")->at("ref"));
  EXPECT_FALSE(o.contains("added") || o.contains("removed") || o.contains("recreated")) << o.dump();

  // A cell's ref from the first read still acts on it: its row is selected,
  // which is all a press on a cell does (answered as only that, not as done).
  const std::string cell = named(first, "item 2 Name")->at("ref");
  json selected = helper_->call("axAction", {{"ref", cell}, {"action", "press"}});
  ASSERT_TRUE(selected.contains("error")) << selected.dump();
  EXPECT_NE(selected["error"]["message"].get<std::string>().find("only the selection changed"), std::string::npos)
      << selected.dump();
  json after = snapshot(w);
  const json* now = named(after, "item 2 Name");
  ASSERT_NE(now, nullptr) << after.dump();
  EXPECT_EQ(now->at("ref"), cell);
  const json states = now->value("states", json::array());
  EXPECT_NE(std::find(states.begin(), states.end(), "selected"), states.end()) << now->dump();
  EXPECT_EQ(kill(app.pid(), 0), 0) << "the application died";
}

INSTANTIATE_TEST_SUITE_P(Rows, DesktopItemViews, ::testing::Values(40, 200));

// Qt's items offer only "Toggle", which unselects an item that is selected
// and, in a list where several rows can be selected, adds one that is not to
// the others. A press on an item selected already is not sent: in such a
// list Qt would leave it unselected; in an open combo box's list (one
// selected row at most) it would do nothing. The item stays selected and the
// answer names the step that opens or chooses it. A press on another item
// makes it the only one selected, as a person's click does.
class DesktopSelectedItems : public HelperTest {};

TEST_F(DesktopSelectedItems, APressOnAQtItemSelectsItAloneAndIsNotSentOnceItIs) {
  Program app({"env", "QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "/usr/bin/python3",
               std::string(DESKHAND_PAGES) + "/qt_lists.py"},
              true);
  json w = windowOf(*helper_, app.pid(), 20s);
  auto nodeOf = [&](const std::string& role, const std::string& name) {
    const json nodes = helper_->result("snapshot", {{"window", w["id"]}})["nodes"];
    for (const auto& n : nodes)
      if (n["role"] == role && n.value("name", "") == name) return n;
    return json();
  };
  auto selected = [](const json& node) {
    const json states = node.value("states", json::array());
    return std::find(states.begin(), states.end(), "selected") != states.end();
  };
  auto press = [&](const json& node) {
    json answer = helper_->call("axAction", {{"ref", node["ref"]}, {"action", "press"}});
    return answer.contains("error") ? answer["error"]["message"].get<std::string>() : answer["result"].dump();
  };
  const std::string notSent = "was not sent: the item is selected already, and the only action it offers would "
                              "unselect it (an item of an open combo box's list is chosen by a click with the mouse "
                              "on its frame";
  json notes;
  ASSERT_TRUE(eventually([&] { return (notes = nodeOf("row", "notes.txt")).is_object(); }, 20s));

  EXPECT_NE(press(notes).find("only the selection changed"), std::string::npos);
  ASSERT_TRUE(selected(notes = nodeOf("row", "notes.txt"))) << notes.dump();
  const std::string again = press(notes);
  EXPECT_NE(again.find(notSent), std::string::npos) << again;
  EXPECT_NE(again.find("(-25297)"), std::string::npos) << again;
  EXPECT_TRUE(selected(nodeOf("row", "notes.txt"))) << "the press unselected it";
  EXPECT_NE(press(nodeOf("row", "todo.txt")).find("only the selection changed"), std::string::npos);
  EXPECT_TRUE(selected(nodeOf("row", "todo.txt")));
  EXPECT_FALSE(selected(nodeOf("row", "notes.txt"))) << "two rows selected";

  // The open combo box's list has its choice selected.
  ASSERT_EQ(press(nodeOf("popupbutton", "")), "{}");
  json portrait;
  ASSERT_TRUE(eventually([&] { return selected(portrait = nodeOf("row", "Portrait")); })) << portrait.dump();
  const std::string chosen = press(portrait);
  EXPECT_NE(chosen.find(notSent), std::string::npos) << chosen;
  EXPECT_TRUE(selected(nodeOf("row", "Portrait")));

  // The list's selection: the first row, then the second alone, never both
  // and never none in between but for the second taking the first's place.
  kill(app.pid(), SIGTERM);
  auto [out, status] = app.finish(5s);
  EXPECT_EQ(out, "selected in Files: notes.txt\nselected in Files: \nselected in Files: todo.txt\n");
}

}  // namespace
}  // namespace deskhand::testing
