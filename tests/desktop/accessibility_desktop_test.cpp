// Accessibility through AT-SPI on real GTK applications: snapshots, actions
// read back, vanished objects, secure fields, background input, and the
// grant missing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "desktop_support.h"

namespace deskhand::testing {
namespace {

using Nodes = std::vector<json>;

class DesktopAccessibility : public HelperTest {
 protected:
  Nodes tree(const json& window, json params = json::object()) {
    params["window"] = window["id"];
    if (!params.contains("maxNodes")) params["maxNodes"] = 1000;
    json result = helper_->result("axTree", params);
    EXPECT_EQ(result["truncated"], false);
    return result["nodes"].get<Nodes>();
  }


  static const json* find(const Nodes& nodes, const std::function<bool(const json&)>& pred) {
    auto it = std::find_if(nodes.begin(), nodes.end(), pred);
    return it == nodes.end() ? nullptr : &*it;
  }
  // A copy of the first node that matches (null when none): snapshots are
  // temporaries.
  static json pick(const Nodes& nodes, const std::function<bool(const json&)>& pred) {
    const json* n = find(nodes, pred);
    return n == nullptr ? json() : *n;
  }
  static std::string valueOf(const json& node) { return node.is_object() ? node.value("value", "") : "<no such node>"; }

  static std::function<bool(const json&)> named(const std::string& role, const std::string& name) {
    return [=](const json& n) { return n["role"] == role && n.value("name", "") == name; };
  }
  // The same node in a later snapshot: refs are numbered anew, frames stay.
  static std::function<bool(const json&)> at(const json& node) {
    return [frame = node["frame"], role = node["role"]](const json& n) { return n["role"] == role && n["frame"] == frame; };
  }

  json action(const json& node, const std::string& name, const json& value = json()) {
    json params{{"ref", node["ref"]}, {"action", name}};
    if (!value.is_null()) params["value"] = value;
    return helper_->call("axAction", params);
  }
};

TEST_F(DesktopAccessibility, WidgetFactorySnapshotHasItsKeyNodes) {
  Program factory({"gtk3-widget-factory"});
  json w = windowWithTree(factory.pid());
  Nodes nodes = tree(w);
  ASSERT_GT(nodes.size(), 100u);

  const json* close = find(nodes, named("button", "Close"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ((*close)["actions"], json::array({"press"}));
  const json* page1 = find(nodes, named("radiobutton", "Page 1"));
  const json* page2 = find(nodes, named("radiobutton", "Page 2"));
  ASSERT_TRUE(page1 && page2);
  EXPECT_EQ((*page1)["value"], "1");  // a checked state is its value
  EXPECT_EQ((*page2)["value"], "0");
  const json* entry = find(nodes, [](const json& n) { return n["role"] == "textfield" && n.value("value", "") == "entry" && !n.contains("disabled"); });
  const json* disabledEntry = find(nodes, [](const json& n) { return n["role"] == "textfield" && n.value("value", "") == "entry" && n.contains("disabled"); });
  ASSERT_TRUE(entry && disabledEntry);
  EXPECT_EQ((*disabledEntry)["disabled"], true);
  const json* spin = find(nodes, [](const json& n) { return n["role"] == "incrementor" && !n.contains("disabled"); });
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ((*spin)["value"], "50");
  EXPECT_NE(find(nodes, named("checkbox", "checkbutton")), nullptr);
  // A closed combo box's menu is not part of the tree.
  EXPECT_EQ(find(nodes, named("menuitem", "Donald Duck")), nullptr);
  EXPECT_NE(find(nodes, named("statictext", "label")), nullptr);
  EXPECT_NE(find(nodes, named("popupbutton", "Left")), nullptr);
  EXPECT_NE(find(nodes, named("tab", "page 1")), nullptr);

  // Refs count up in order; frames lie within the window.
  const json frame = w["frame"];
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i]["ref"], "w" + w["id"].get<std::string>() + "." + std::to_string(i + 1));
    if (!nodes[i].contains("frame")) continue;
    const json& f = nodes[i]["frame"];
    EXPECT_GE(f["x"].get<double>(), frame["x"].get<double>()) << nodes[i].dump();
    EXPECT_LE(f["x"].get<double>() + f["w"].get<double>(), frame["x"].get<double>() + frame["w"].get<double>()) << nodes[i].dump();
  }
  // Budgets: a shallow walk shows less, a small one stops truncated.
  EXPECT_LT(tree(w, {{"depth", 4}}).size(), nodes.size());
  json small = helper_->result("axTree", {{"window", w["id"]}, {"maxNodes", 10}});
  EXPECT_EQ(small["nodes"].size(), 10u);
  EXPECT_EQ(small["truncated"], true);
}

TEST_F(DesktopAccessibility, ActionsChangeTheApplication) {
  Program factory({"gtk3-widget-factory"});
  json w = windowWithTree(factory.pid());
  Nodes nodes = tree(w);

  // press: a check box flips.
  const json* check = find(nodes, [](const json& n) { return n["role"] == "checkbox" && n.value("name", "") == "checkbutton" && !n.contains("disabled"); });
  ASSERT_NE(check, nullptr);
  const json before = *check;
  EXPECT_TRUE(action(before, "press").contains("result"));
  EXPECT_TRUE(eventually([&] {
    json now = pick(tree(w), at(before));
    return now.is_object() && now["value"] != before["value"];
  }, 3s));

  // setValue: an entry's text replaced.
  nodes = tree(w);
  const json* entry = find(nodes, [](const json& n) { return n["role"] == "textfield" && n.value("value", "") == "entry" && !n.contains("disabled"); });
  ASSERT_NE(entry, nullptr);
  const json entryNode = *entry;
  entry = &entryNode;
  EXPECT_TRUE(action(*entry, "setValue", "set through AT-SPI ✓").contains("result"));
  EXPECT_EQ(valueOf(pick(tree(w), at(*entry))), "set through AT-SPI ✓");

  // setValue on a number: the slider moves there (read back; a number out
  // of its range is kept within it, which is a change too).
  nodes = tree(w);
  const json* slider = find(nodes, [](const json& n) { return n["role"] == "slider" && !n.contains("disabled"); });
  ASSERT_NE(slider, nullptr);
  const json sliderNode = *slider;
  EXPECT_TRUE(action(sliderNode, "setValue", "42").contains("result"));
  EXPECT_EQ(valueOf(pick(tree(w), at(sliderNode))), "42");

  // focus: typing then goes into that entry.
  EXPECT_TRUE(action(*entry, "focus").contains("result"));
  std::this_thread::sleep_for(300ms);
  helper_->result("input", {{"foreground", true}, {"event", {{"type", "key"}, {"key", "end"}}}});
  helper_->result("input", {{"foreground", true}, {"event", {{"type", "text"}, {"text", "!"}}}});
  EXPECT_TRUE(eventually([&] { return valueOf(pick(tree(w), at(*entry))) == "set through AT-SPI ✓!"; }, 3s));

  // expand and collapse: a combo box's list shows and goes.
  nodes = tree(w);
  const json* combo = find(nodes, named("popupbutton", "Left"));
  ASSERT_NE(combo, nullptr);
  // Its list is a window of its own: counted among the mapped ones.
  auto mapped = [] {
    std::string ids = run({"xdotool", "search", "--onlyvisible", "--name", ""});
    return std::count(ids.begin(), ids.end(), '\n');
  };
  const auto closedCount = mapped();
  EXPECT_TRUE(action(*combo, "expand").contains("result"));
  EXPECT_TRUE(eventually([&] { return mapped() > closedCount; }, 3s));
  const auto openCount = mapped();
  EXPECT_TRUE(action(*combo, "expand").contains("result"));  // already open: stays open
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(mapped(), openCount);
  EXPECT_TRUE(action(*combo, "collapse").contains("result"));
  EXPECT_TRUE(eventually([&] { return mapped() == closedCount; }, 3s));

  // What GTK 3 cannot do, and what an element does not offer, say so.
  EXPECT_EQ(action(*combo, "scrollIntoView")["error"]["code"], "unsupported");
  nodes = tree(w);
  const json* label = find(nodes, named("statictext", "label"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(action(*label, "press")["error"]["code"], "unsupported");
}

TEST_F(DesktopAccessibility, AClosedWindowsRefsAreGone) {
  Program dialog({"zenity", "--entry", "--title=dh-gone"});
  json w = windowWithTree(dialog.pid());
  Nodes nodes = tree(w);
  const json* ok = find(nodes, named("button", "OK"));
  ASSERT_NE(ok, nullptr);
  const json* field = find(nodes, [](const json& n) { return n["role"] == "textfield"; });
  ASSERT_NE(field, nullptr);
  kill(dialog.pid(), SIGTERM);
  dialog.finish();
  // Pressing asks first what the element offers; a vanished one is gone all the same.
  for (auto [node, verb] : {std::pair{ok, "focus"}, {field, "focus"}, {ok, "press"}}) {
    json answer = action(*node, verb);
    EXPECT_EQ(answer["error"]["code"], "stale_ref") << answer.dump();
    EXPECT_EQ(answer["error"]["message"], (*node)["ref"].get<std::string>() + " is gone; read the window again");
  }
}

TEST_F(DesktopAccessibility, PasswordsAreSecureAndNeverRead) {
  Program dialog({"zenity", "--password", "--title=dh-password"}, true);
  json w = windowWithTree(dialog.pid());
  Nodes nodes = tree(w);
  const json* field = find(nodes, [](const json& n) { return n.contains("secure"); });
  ASSERT_NE(field, nullptr);
  EXPECT_EQ((*field)["role"], "textfield");
  EXPECT_TRUE(action(*field, "setValue", "hunter2").contains("result"));
  Nodes later = tree(w);
  const json* after = find(later, [](const json& n) { return n.contains("secure"); });
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(after->contains("value")) << after->dump();
  helper_->result("input", {{"window", w["id"]}, {"event", {{"type", "key"}, {"key", "enter"}}}});
  EXPECT_EQ(dialog.finish().first, "hunter2\n");
}

// GTK 4 gives its entry with visibility off, and libadwaita its password
// row, the role of any text: what they show (dots) is what tells. Their text
// is never read, told or matched; a visible entry beside them is.
TEST_F(DesktopAccessibility, Gtk4HiddenTextFieldsAreSecureAndNeverMatched) {
  static const char* kProgram = R"(
import gi
gi.require_version('Gtk', '4.0'); gi.require_version('Adw', '1')
from gi.repository import Gtk, Adw
def named(widget, name, text):
    widget.update_property([Gtk.AccessibleProperty.LABEL], [name]); widget.set_text(text); return widget
def show(app):
    w = Gtk.ApplicationWindow(application=app, title='dh-gtk4-secrets')
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    hidden = named(Gtk.Entry(), 'Hidden', 'hunter2secret'); hidden.set_visibility(False)
    for widget in (named(Gtk.Entry(), 'Plain', 'plainvisible'), hidden, named(Gtk.PasswordEntry(), 'Pass', 'pwentrysecret')):
        box.append(widget)
    rows = Gtk.ListBox(); row = Adw.PasswordEntryRow(); row.set_title('Row'); row.set_text('rowsecret'); rows.append(row)
    box.append(rows); w.set_child(box); w.present()
app = Adw.Application(application_id='org.deskhand.Gtk4Secrets')
app.connect('activate', show); app.run(None)
)";
  Program app({"/usr/bin/python3", "-c", kProgram});
  json w = windowWithTree(app.pid(), "snapshot");
  const std::vector<std::pair<std::string, std::string>> secrets = {
      {"Hidden", "hunter2secret"}, {"Pass", "pwentrysecret"}, {"Row", "rowsecret"}};
  for (const char* method : {"axTree", "snapshot"}) {
    json result = helper_->result(method, {{"window", w["id"]}});
    const Nodes nodes = result["nodes"].get<Nodes>();
    json plain = pick(nodes, named("textfield", "Plain"));
    EXPECT_EQ(valueOf(plain), "plainvisible") << method;
    EXPECT_FALSE(plain.contains("secure")) << method;
    for (const auto& [name, text] : secrets) {
      json field = pick(nodes, named("textfield", name));
      ASSERT_TRUE(field.is_object()) << method << " has no " << name << ": " << result.dump();
      EXPECT_EQ(field["secure"], true) << method << " " << field.dump();
      EXPECT_FALSE(field.contains("value")) << method << " " << field.dump();
      if (std::string(method) == "snapshot") {
        EXPECT_EQ(field["states"].back(), "filled") << field.dump();
      }
      EXPECT_EQ(result.dump().find(text), std::string::npos) << method << " tells " << name << "'s text";
    }
  }
  // No query matches on a secret's text: a guess is never confirmed.
  EXPECT_EQ(helper_->result("find", {{"window", w["id"]}, {"value", "plainvisible"}})["matches"].size(), 1u);
  for (const auto& [name, text] : secrets) {
    for (const char* key : {"value", "text"}) {
      json exact = helper_->result("find", {{"window", w["id"]}, {key, text}, {"exact", true}});
      EXPECT_TRUE(exact["matches"].empty()) << name << " by " << key << ": " << exact.dump();
      json part = helper_->result("find", {{"window", w["id"]}, {key, text.substr(0, 6)}});
      EXPECT_TRUE(part["matches"].empty()) << name << " by a part of its " << key << ": " << part.dump();
    }
    json waited = helper_->call(
        "waitFor", {{"until", "element"}, {"window", w["id"]}, {"value", text}, {"exact", true}, {"timeout", 0.3}});
    EXPECT_EQ(waited["error"]["code"], "timeout") << name << ": " << waited.dump();
  }
}

// What GTK 3 changes between snapshots reads as it is now, though what its
// objects implement is asked once each: an entry hidden since is a password
// (its role is read again), and what it put in a label's place reads by its
// own interfaces (its text, its number).
TEST_F(DesktopAccessibility, Gtk3ObjectsChangedBetweenSnapshotsReadAsTheyAreNow) {
  static const char* kProgram = R"(
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk
w = Gtk.Window(title='dh-gtk3-anew')
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
code = Gtk.Entry(); code.set_text('visible123'); code.get_accessible().set_name('Code')
label = Gtk.Label(label='Before')
def change(button):
    code.set_visibility(False)
    label.destroy()
    fresh = Gtk.Entry(); fresh.set_text('fresh text'); fresh.get_accessible().set_name('Fresh')
    spin = Gtk.SpinButton.new_with_range(0, 10, 1); spin.set_value(7); spin.get_accessible().set_name('Count')
    for widget in (fresh, spin):
        box.pack_start(widget, False, False, 0); widget.show()
button = Gtk.Button(label='Change'); button.connect('clicked', change)
for widget in (code, label, button):
    box.pack_start(widget, False, False, 0)
w.add(box); w.connect('destroy', Gtk.main_quit); w.show_all(); Gtk.main()
)";
  Program app({"/usr/bin/python3", "-c", kProgram});
  json w = windowWithTree(app.pid());
  Nodes before = tree(w);
  json code = pick(before, named("textfield", "Code"));
  EXPECT_EQ(valueOf(code), "visible123");
  EXPECT_FALSE(code.contains("secure"));
  ASSERT_TRUE(find(before, [](const json& n) { return n.value("name", "") == "Before"; })) << json(before).dump();
  ASSERT_TRUE(action(pick(before, named("button", "Change")), "press").contains("result"));
  Nodes after;
  EXPECT_TRUE(eventually(
      [&] {
        after = tree(w);
        return find(after, named("textfield", "Fresh")) != nullptr;
      },
      10s))
      << json(after).dump();
  json hidden = pick(after, named("textfield", "Code"));
  EXPECT_EQ(hidden["secure"], true) << hidden.dump();
  EXPECT_FALSE(hidden.contains("value")) << hidden.dump();
  EXPECT_EQ(json(after).dump().find("visible123"), std::string::npos);
  EXPECT_EQ(valueOf(pick(after, named("textfield", "Fresh"))), "fresh text");
  json count = pick(after, [](const json& n) { return n.value("name", "") == "Count"; });
  ASSERT_TRUE(count.is_object()) << json(after).dump();
  EXPECT_EQ(valueOf(count), "7") << count.dump();
  EXPECT_FALSE(find(after, [](const json& n) { return n.value("name", "") == "Before"; }));
}

TEST_F(DesktopAccessibility, BackgroundClicksAndTextReachAnInactiveWindow) {
  Program other({"xterm", "-T", "dh-foreground", "-geometry", "40x10+1300+700"});
  json front = windowOf(*helper_, other.pid());
  Program entry({"zenity", "--entry", "--title=dh-background"}, true);
  json w = windowWithTree(entry.pid());
  helper_->result("activate", {{"pid", other.pid()}});
  ASSERT_TRUE(eventually([&] { return helper_->result("frontmost")["pid"] == other.pid(); }));
  run({"xdotool", "mousemove", "7", "9"});

  auto background = [&](const json& event) { return helper_->call("input", {{"window", w["id"]}, {"event", event}}); };
  EXPECT_TRUE(background({{"type", "text"}, {"text", "in the background ✓ 😀"}}).contains("result"));
  EXPECT_TRUE(background({{"type", "key"}, {"key", "backspace"}}).contains("result"));
  // Refused before anything happens: no meaning without the real pointer or keyboard.
  for (const json& event : {json{{"type", "scroll"}, {"x", 300}, {"y", 300}, {"dy", 2}},
                            json{{"type", "click"}, {"x", 300}, {"y", 300}, {"button", "right"}},
                            json{{"type", "key"}, {"key", "a"}, {"modifiers", {"ctrl"}}},
                            json{{"type", "key"}, {"key", "tab"}},
                            json{{"type", "click"}, {"x", 5}, {"y", 1070}}}) {
    json answer = background(event);
    EXPECT_EQ(answer["error"]["code"], "needs_foreground") << event.dump() << answer.dump();
    EXPECT_EQ(answer["error"]["message"], "no background route to that window");
  }
  // The person's pointer and active window are untouched.
  EXPECT_NE(run({"xdotool", "getmouselocation"}).find("x:7 y:9"), std::string::npos);
  EXPECT_EQ(helper_->result("frontmost")["pid"], other.pid());
  EXPECT_TRUE(background({{"type", "key"}, {"key", "enter"}}).contains("result"));
  EXPECT_EQ(entry.finish().first, "in the background ✓ \n");

  // A click presses the button under the point.
  Program question({"zenity", "--question", "--title=dh-background-question", "--text=Go?"});
  json q = windowWithTree(question.pid());
  helper_->result("activate", {{"pid", other.pid()}});
  ASSERT_TRUE(eventually([&] { return helper_->result("frontmost")["pid"] == other.pid(); }));
  json f = q["frame"];
  json yes{{"type", "click"}, {"x", f["x"].get<int>() + f["w"].get<int>() * 3 / 4}, {"y", f["y"].get<int>() + f["h"].get<int>() - 22}};
  // A click with modifiers means something else than a press: refused, and nothing pressed.
  for (const char* modifier : {"shift", "ctrl"}) {
    json modified = yes;
    modified["modifiers"] = {modifier};
    json refused = helper_->call("input", {{"window", q["id"]}, {"event", modified}});
    EXPECT_EQ(refused["error"]["code"], "needs_foreground") << refused.dump();
  }
  EXPECT_TRUE(helper_->call("input", {{"window", q["id"]}, {"event", yes}}).contains("result"));
  EXPECT_EQ(question.finish().second, 0);
  EXPECT_NE(run({"xdotool", "getmouselocation"}).find("x:7 y:9"), std::string::npos);

  // A program without accessible objects has no background route at all,
  // and no tree (which is not an empty one).
  json answer = helper_->call("input", {{"window", front["id"]}, {"event", {{"type", "text"}, {"text", "x"}}}});
  EXPECT_EQ(answer["error"]["code"], "needs_foreground");
  json tree = helper_->call("axTree", {{"window", front["id"]}});
  EXPECT_EQ(tree["error"], (json{{"code", "failed"}, {"message", front["app"].get<std::string>() + " has no accessibility tree"}}))
      << tree.dump();
}

// Text after a background click on a field goes to that field, whatever has
// the focus, or is refused: never into another field.
TEST_F(DesktopAccessibility, BackgroundTextGoesToTheFieldClicked) {
  Program form({"zenity", "--forms", "--title=dh-form", "--add-entry=User", "--add-password=Password"}, true);
  json w = windowWithTree(form.pid());
  Nodes nodes = tree(w);
  const json* password = find(nodes, [](const json& n) { return n.contains("secure"); });
  ASSERT_NE(password, nullptr);
  const json& f = (*password)["frame"];
  auto background = [&](const json& event) { return helper_->call("input", {{"window", w["id"]}, {"event", event}}); };
  json clicked = background({{"type", "click"},
                             {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                             {"y", f["y"].get<double>() + f["h"].get<double>() / 2}});
  ASSERT_TRUE(clicked.contains("result")) << clicked.dump();
  json typed = background({{"type", "text"}, {"text", "s3cret"}});
  if (!typed.contains("result")) {
    EXPECT_EQ(typed["error"]["code"], "needs_foreground") << typed.dump();
    return;
  }
  Nodes later = tree(w);
  const json* user = find(later, [](const json& n) { return n["role"] == "textfield" && !n.contains("secure"); });
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->value("value", ""), "") << user->dump();
  const json* ok = find(later, named("button", "OK"));
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(action(*ok, "press").contains("result"));
  EXPECT_EQ(form.finish().first, "|s3cret\n");
}

// A background click puts the caret where it was, as a click does: what is
// typed next goes there, at either end of the text.
TEST_F(DesktopAccessibility, BackgroundTextGoesWhereTheClickWas) {
  Program dialog({"zenity", "--entry", "--title=dh-caret", "--entry-text=page"});
  json w = windowWithTree(dialog.pid());
  auto field = [&] { return *find(tree(w), [](const json& n) { return n["role"] == "textfield"; }); };
  const json f = field()["frame"];
  auto typeAt = [&](double x, const char* text) {
    json clicked = helper_->call("input", {{"window", w["id"]},
                                           {"event", {{"type", "click"}, {"x", x}, {"y", f["y"].get<double>() + f["h"].get<double>() / 2}}}});
    ASSERT_TRUE(clicked.contains("result")) << clicked.dump();
    json typed = helper_->call("input", {{"window", w["id"]}, {"event", {{"type", "text"}, {"text", text}}}});
    ASSERT_TRUE(typed.contains("result")) << typed.dump();
  };
  typeAt(f["x"].get<double>() + 3, "one ");
  EXPECT_EQ(field().value("value", ""), "one page");
  typeAt(f["x"].get<double>() + f["w"].get<double>() - 3, "s");
  EXPECT_EQ(field().value("value", ""), "one pages");
}

TEST_F(DesktopAccessibility, AHungApplicationDoesNotHangTheHelper) {
  Program dialog({"zenity", "--entry", "--title=dh-hung"});
  json w = windowWithTree(dialog.pid());
  kill(dialog.pid(), SIGSTOP);
  struct Resume {
    int pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{dialog.pid()};

  // The snapshot waits for one messaging time-out (3 s), then says the
  // application is not responding (never an empty tree); other requests are
  // answered meanwhile.
  auto start = std::chrono::steady_clock::now();
  helper_->process().send(json{{"id", "tree"}, {"method", "axTree"}, {"params", {{"window", w["id"]}}}}.dump() + "\n");
  helper_->process().send(json{{"id", "hello"}, {"method", "hello"}}.dump() + "\n");
  auto first = helper_->process().readLine(2s);
  ASSERT_TRUE(first);
  EXPECT_EQ(json::parse(*first)["id"], "hello");
  auto second = helper_->process().readLine(15s);
  ASSERT_TRUE(second);
  json tree = json::parse(*second);
  EXPECT_EQ(tree["id"], "tree");
  if (tree.contains("result")) {
    EXPECT_EQ(tree["result"]["truncated"], true) << tree.dump();
  } else {
    EXPECT_EQ(tree["error"]["code"], "failed") << tree.dump();
    EXPECT_TRUE(tree["error"]["message"].get<std::string>().ends_with(" is not responding")) << tree.dump();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);

  // Once it runs again it is asked again at once, not taken as hung for a
  // while longer.
  kill(dialog.pid(), SIGCONT);
  auto resumed = std::chrono::steady_clock::now();
  json again = helper_->call("axTree", {{"window", w["id"]}});
  EXPECT_TRUE(again.contains("result")) << again.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - resumed, 2s);
}

// The accessibility bus's address as its launcher left it on the root window,
// taken away for a while and put back.
class BusAddressOnDisplayRemoved {
 public:
  BusAddressOnDisplayRemoved() {
    auto [text, status] = Program({"xprop", "-root", "AT_SPI_BUS"}, true).finish();
    auto open = text.find('"');
    auto close = text.rfind('"');
    if (status == 0 && open != std::string::npos && close > open) saved_ = text.substr(open + 1, close - open - 1);
    Program({"xprop", "-root", "-remove", "AT_SPI_BUS"}).finish();
  }
  ~BusAddressOnDisplayRemoved() {
    if (!saved_.empty()) Program({"xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", saved_}).finish();
  }
  bool hadOne() const { return !saved_.empty(); }

 private:
  std::string saved_;
};

// Without a session bus no grant can help: the answer says what is missing
// rather than asking for a permission that would change nothing.
TEST(DesktopAccessibilityGrant, WithoutASessionBusTheBusOnTheDisplayIsUsedOrWhatIsMissingIsSaid) {
  REQUIRE_TEST_DESKTOP();
  Program term({"xterm", "-T", "dh-no-session"});
  {
    // The launcher's record on the display is enough.
    Helper helper({"DBUS_SESSION_BUS_ADDRESS"});
    windowOf(helper, term.pid());
    EXPECT_EQ(helper.result("permissions"), (json{{"accessibility", true}, {"screen", true}}));
  }
  BusAddressOnDisplayRemoved removed;
  ASSERT_TRUE(removed.hadOne()) << "the desktop's accessibility bus launcher left no address on the display";
  struct Case {
    const char* env;
    const char* message;
  } cases[] = {
      {"DBUS_SESSION_BUS_ADDRESS", "no session bus: set DBUS_SESSION_BUS_ADDRESS"},
      {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus", "no session bus: nothing answers at DBUS_SESSION_BUS_ADDRESS"},
  };
  for (const auto& c : cases) {
    Helper helper({c.env});
    json window = windowOf(helper, term.pid());
    EXPECT_EQ(helper.result("permissions"), (json{{"accessibility", false}, {"screen", true}})) << c.env;
    for (const auto& [method, params] :
         {std::pair{"axTree", json{{"window", window["id"]}}},
          std::pair{"input", json{{"foreground", true}, {"event", {{"type", "move"}, {"x", 1}, {"y", 1}}}}},
          std::pair{"requestPermissions", json::object()}}) {
      json answer = helper.call(method, params);
      EXPECT_EQ(answer["error"], (json{{"code", "failed"}, {"message", c.message}})) << c.env << " " << method;
    }
  }
}

}  // namespace
}  // namespace deskhand::testing
