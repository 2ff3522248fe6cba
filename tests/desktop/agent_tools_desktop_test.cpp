// The agent extensions on real applications: a GTK form whose fields no
// label is linked to, waits on a window that opens and closes, observations
// of actions, and the window manager asked to move, size and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "desktop_support.h"

namespace deskhand::testing {
namespace {

class DesktopAgentTools : public HelperTest {
 protected:
  json findOne(const json& w, json query) {
    query["window"] = w["id"];
    json r = helper_->result("find", query);
    EXPECT_EQ(r["matches"].size(), 1u) << query.dump() << " " << r.dump();
    return r["matches"].empty() ? json::object() : r["matches"][0];
  }
};

// zenity's form lists each field before its label and links none: each field
// takes the name of the label on its row, so the name goes into the name
// field and the password into the password field.
TEST_F(DesktopAgentTools, FormFieldsAreNamedByTheirLabelsAndFilledByName) {
  Program form({"zenity", "--forms", "--title=dh-agent-form", "--add-entry=Name", "--add-password=Password"}, true);
  json w = windowWithTree(form.pid(), "snapshot");
  json name = findOne(w, {{"role", "textfield"}, {"name", "Name"}, {"exact", true}});
  json password = findOne(w, {{"role", "textfield"}, {"name", "Password"}, {"exact", true}});
  EXPECT_FALSE(name.contains("secure"));
  EXPECT_EQ(password["secure"], true);
  EXPECT_EQ(password["states"], json({"empty"}));
  // A marked screenshot labels the same fields with the same refs, inside its picture.
  json shot = helper_->result("markedScreenshot", {{"window", w["id"]}});
  ASSERT_FALSE(shot["data"].get<std::string>().empty());
  std::set<std::string> marked;
  for (const auto& mark : shot["marks"]) {
    marked.insert(mark["ref"].get<std::string>());
    EXPECT_GT(mark["frame"]["x"].get<double>() + mark["frame"]["w"].get<double>(), shot["frame"]["x"].get<double>());
    EXPECT_LT(mark["frame"]["x"].get<double>(), shot["frame"]["x"].get<double>() + shot["frame"]["w"].get<double>());
  }
  EXPECT_TRUE(marked.count(name["ref"]) && marked.count(password["ref"])) << shot["marks"].dump();
  ASSERT_TRUE(helper_->call("axAction", {{"ref", name["ref"]}, {"action", "setValue"}, {"value", "Alice"}}).contains("result"));
  ASSERT_TRUE(helper_->call("axAction", {{"ref", password["ref"]}, {"action", "setValue"}, {"value", "pw1"}}).contains("result"));
  EXPECT_EQ(findOne(w, {{"role", "textfield"}, {"name", "Password"}})["states"], json({"filled"}));
  // The OK button's press is observed: the window closes.
  json ok = findOne(w, {{"role", "button"}, {"name", "OK"}, {"exact", true}});
  json pressed = helper_->result("axAction", {{"ref", ok["ref"]}, {"action", "press"}, {"observe", true}});
  EXPECT_EQ(pressed["observation"]["closed"], true) << pressed.dump();
  EXPECT_EQ(form.finish().first, "Alice|pw1\n");
}

// Each field's name and value in a snapshot, by role.
std::vector<std::string> fieldsOf(const json& nodes, const std::set<std::string>& roles) {
  std::vector<std::string> out;
  for (const auto& n : nodes)
    if (roles.count(n["role"].get<std::string>()) != 0)
      out.push_back(n["role"].get<std::string>() + " " + n.value("name", "-") + " =" + n.value("value", ""));
  return out;
}

// Qt names every field of a titled group box after the box (and says the box
// labels it), and a combo box after its current text: in a snapshot each
// takes the label on its row, the choice is the combo box's value, and a
// checkable group box keeps its own title. The seed's axTree says what Qt
// says.
TEST_F(DesktopAgentTools, QtFieldsInGroupBoxesAreNamedByTheirRows) {
  Program form({"env", "QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "/usr/bin/python3",
                DESKHAND_PAGES "/labelled_form_qt.py", "dh-labelled-qt"});
  json w = windowWithTree(form.pid(), "snapshot");
  json snap = helper_->result("snapshot", {{"window", w["id"]}});
  EXPECT_EQ(fieldsOf(snap["nodes"], {"incrementor", "textfield", "popupbutton", "checkbox"}),
            (std::vector<std::string>{"incrementor Global maximum number of connections: =500",
                                      "incrementor Maximum number of upload slots per torrent: =4",
                                      "checkbox Log file =1", "textfield Save path: =/tmp/logs",
                                      "popupbutton Keep for: =days"}))
      << snap.dump();
  json found = helper_->result("find", {{"window", w["id"]}, {"role", "popupbutton"}, {"name", "Keep for:"}, {"exact", true}});
  ASSERT_EQ(found["matches"].size(), 1u) << found.dump();
  EXPECT_EQ(found["matches"][0]["value"], "days");
  json seed = helper_->result("axTree", {{"window", w["id"]}});
  EXPECT_EQ(fieldsOf(seed["nodes"], {"incrementor"}),
            (std::vector<std::string>{"incrementor Connections Limits =500", "incrementor Connections Limits =4"}));
}

// GTK 3 names a combo box after its active item, whether a label is linked
// to it (a mnemonic) or only beside it: in a snapshot the item is its value
// and the label its name. The seed's axTree names it as GTK does.
TEST_F(DesktopAgentTools, GtkComboBoxesAreNamedByTheirLabels) {
  Program form({"/usr/bin/python3", DESKHAND_PAGES "/labelled_form_gtk3.py", "dh-labelled-gtk3"});
  json w = windowWithTree(form.pid(), "snapshot");
  json snap = helper_->result("snapshot", {{"window", w["id"]}});
  auto combos = fieldsOf(snap["nodes"], {"popupbutton"});
  std::sort(combos.begin(), combos.end());
  EXPECT_EQ(combos, (std::vector<std::string>{"popupbutton Canvas =Default", "popupbutton File type: =ODF Spreadsheet (.ods)",
                                              "popupbutton Units: =Inches"}))
      << snap.dump();
  auto seed = fieldsOf(helper_->result("axTree", {{"window", w["id"]}})["nodes"], {"popupbutton"});
  std::sort(seed.begin(), seed.end());
  EXPECT_EQ(seed, (std::vector<std::string>{"popupbutton Default =", "popupbutton Inches =",
                                            "popupbutton ODF Spreadsheet (.ods) ="}));
}

TEST_F(DesktopAgentTools, WaitsForWindowsAndElementsAndObservesTyping) {
  json waiting = helper_->call("waitFor", {{"until", "window"}, {"title", "dh-agent-wait"}, {"timeout", 0.3}});
  EXPECT_EQ(waiting["error"]["code"], "timeout") << waiting.dump();
  Program dialog({"zenity", "--entry", "--title=dh-agent-wait", "--text=Your city"});
  json appeared = helper_->result("waitFor", {{"until", "window"}, {"title", "DH-AGENT-WAIT"}, {"timeout", 20}});
  const json w = appeared["window"];
  EXPECT_EQ(w["pid"], dialog.pid());
  json field = helper_->result("waitFor", {{"until", "element"}, {"window", w["id"]}, {"role", "textfield"}, {"timeout", 20}})["element"];
  json focused = helper_->result("axAction", {{"ref", field["ref"]}, {"action", "focus"}});
  (void)focused;
  // Typing in the foreground tells the field's new value, under the same ref.
  json typed = helper_->result("input", {{"window", w["id"]}, {"foreground", true}, {"observe", true},
                                         {"event", {{"type", "text"}, {"text", "Oslo"}}}});
  const json& o = typed["observation"];
  ASSERT_TRUE(o.contains("changed")) << o.dump();
  bool seen = false;
  for (const auto& n : o["changed"]) seen = seen || (n["ref"] == field["ref"] && n.value("value", "") == "Oslo");
  EXPECT_TRUE(seen) << o.dump();
  helper_->result("waitFor", {{"until", "quiet"}, {"window", w["id"]}, {"settle", 200}});
  // The window manager closes it as its close button would.
  json closed = helper_->result("windowAction", {{"window", w["id"]}, {"action", "close"}});
  EXPECT_EQ(closed["closed"], true) << closed.dump();
  helper_->result("waitFor", {{"until", "windowGone"}, {"window", w["id"]}, {"timeout", 5}});
}

// A GTK entry that takes each key 400 ms after it comes, as an application
// busy for a moment does.
const char* kLateEntry = R"(
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, GLib
w = Gtk.Window(title='dh-late-entry')
e = Gtk.Entry()
w.add(e)
def late(widget, event):
    if not event.string:
        return False
    def put(text=event.string):
        widget.insert_text(text, -1)
        widget.set_position(-1)
        return False
    GLib.timeout_add(400, put)
    return True
e.connect('key-press-event', late)
w.connect('destroy', Gtk.main_quit)
w.show_all()
Gtk.main()
)";

// Typing is observed once the typed text has reached the field, not while
// its keys are still on their way: a report of half the text, or of no
// change, would have the host type it again.
TEST_F(DesktopAgentTools, TypingIsObservedOnceTheTextHasArrived) {
  Program app({"/usr/bin/python3", "-c", kLateEntry});
  json w = windowWithTree(app.pid(), "snapshot");
  json field = helper_->result("find", {{"window", w["id"]}, {"role", "textfield"}})["matches"][0];
  helper_->result("axAction", {{"ref", field["ref"]}, {"action", "focus"}});
  json typed = helper_->result("input", {{"window", w["id"]}, {"foreground", true}, {"observe", true},
                                         {"event", {{"type", "text"}, {"text", "Ri"}}}});
  const json& o = typed["observation"];
  bool seen = false;
  for (const auto& n : o.value("changed", json::array())) seen = seen || (n["ref"] == field["ref"] && n.value("value", "") == "Ri");
  EXPECT_TRUE(seen) << o.dump();
}

TEST_F(DesktopAgentTools, TheWindowManagerMovesSizesMinimizesAndRestores) {
  // A list dialog can be sized (a message box cannot: the window manager
  // keeps it as it is, and the answer says it did not resize it).
  Program dialog({"zenity", "--list", "--title=dh-agent-move", "--column=Item", "one", "two"});
  json w = windowOf(*helper_, dialog.pid());
  json moved = helper_->result("windowAction", {{"window", w["id"]}, {"action", "move"}, {"x", 120}, {"y", 90}});
  EXPECT_EQ(moved["window"]["frame"]["x"], 120) << moved.dump();
  EXPECT_EQ(moved["window"]["frame"]["y"], 90) << moved.dump();
  json sized = helper_->result("windowAction", {{"window", w["id"]}, {"action", "resize"}, {"w", 500}, {"h", 300}});
  EXPECT_EQ(sized["window"]["frame"]["w"], 500) << sized.dump();
  EXPECT_EQ(sized["window"]["frame"]["h"], 300) << sized.dump();
  EXPECT_EQ(helper_->result("windowAction", {{"window", w["id"]}, {"action", "minimize"}})["window"]["minimized"], true);
  EXPECT_EQ(helper_->result("windowAction", {{"window", w["id"]}, {"action", "restore"}})["window"]["minimized"], false);
  json raised = helper_->result("windowAction", {{"window", w["id"]}, {"action", "raise"}});
  EXPECT_EQ(raised["window"]["focused"], true);
}

// A size beyond the displays (30000 x 30000 made Xvfb hold 6.6 GB and stop
// answering every client for a minute) and a place off them are refused
// before the window manager is asked; the largest size there is is not.
TEST_F(DesktopAgentTools, SizesAndPlacesBeyondTheDisplaysAreRefused) {
  Program dialog({"zenity", "--list", "--title=dh-agent-huge", "--column=Item", "one"});
  json w = windowOf(*helper_, dialog.pid());
  json display = helper_->result("displays")[0]["frame"];
  ASSERT_EQ(helper_->result("displays").size(), 1u);
  const double dw = display["w"].get<double>(), dh = display["h"].get<double>();
  const std::string sizes = "\"w\" and \"h\" must be at most " + std::to_string(int(dw)) + " and " +
                            std::to_string(int(dh)) + " (the displays' extent)";
  const std::string places = "\"x\" and \"y\" must be a point of the displays' extent (0,0 to " +
                             std::to_string(int(dw)) + "," + std::to_string(int(dh)) + ")";
  struct Case {
    json params;
    std::string message;
  } cases[] = {
      {{{"action", "resize"}, {"w", 30000}, {"h", 30000}}, sizes},
      {{{"action", "resize"}, {"w", dw + 1}, {"h", 200}}, sizes},
      {{{"action", "move"}, {"x", 99999}, {"y", 10}}, places},
      {{{"action", "move"}, {"x", 10}, {"y", -40000}}, places},
  };
  const json before = windowOf(*helper_, dialog.pid())["frame"];
  for (auto& c : cases) {
    c.params["window"] = w["id"];
    json answer = helper_->call("windowAction", c.params);
    EXPECT_EQ(answer["error"]["code"], "failed") << answer.dump();
    EXPECT_EQ(answer["error"]["message"], c.message) << answer.dump();
  }
  EXPECT_EQ(windowOf(*helper_, dialog.pid())["frame"], before);
  // The whole display is a size there is: the window manager gives it, or
  // as near as it keeps windows.
  json whole = helper_->result("windowAction", {{"window", w["id"]}, {"action", "resize"}, {"w", dw}, {"h", dh}});
  EXPECT_LE(whole["window"]["frame"]["w"].get<double>(), dw) << whole.dump();
  EXPECT_GT(whole["window"]["frame"]["w"].get<double>(), before["w"].get<double>()) << whole.dump();
}

}  // namespace
}  // namespace deskhand::testing
