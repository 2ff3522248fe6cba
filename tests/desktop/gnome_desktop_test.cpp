// The helper in a GNOME session: GNOME Shell headless with deskhand's Shell
// extension, native Wayland clients (scripts/test brings the session up with
// scripts/gnome-up and runs these with DESKHAND_TEST_GNOME set, the helper
// being the copy the extension serves, DESKHAND_HELPER_COPY).
#include <signal.h>

#include <string>

#include "desktop_support.h"
#include "wayland_support.h"

namespace deskhand::testing {
namespace {

#define REQUIRE_GNOME_SESSION()                                               \
  do {                                                                       \
    if (std::getenv("DESKHAND_TEST_GNOME") == nullptr)                       \
      GTEST_SKIP() << "needs a GNOME session (scripts/test brings one up)";  \
  } while (0)

json valueOf(Helper& helper, const json& window, const json& ref) {
  json tree = helper.result("axTree", {{"window", window["id"]}});
  for (const auto& n : tree["nodes"])
    if (n["ref"] == ref) return n.value("value", json());
  return json();
}

TEST(GnomeSession, WindowsDisplaysClicksAndActivationComeFromTheShell) {
  REQUIRE_GNOME_SESSION();
  Helper helper;
  EXPECT_EQ(helper.result("hello")["session"], "gnome");
  helper.result("requestPermissions");
  json displays = helper.result("displays");
  ASSERT_EQ(displays.size(), 1u) << displays.dump();
  EXPECT_EQ(displays[0]["frame"], (json{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}));
  EXPECT_EQ(displays[0]["name"], "Meta-0");  // the virtual monitor's connector

  Program factory({"gtk3-widget-factory"});
  json window = windowOf(helper, factory.pid());
  EXPECT_EQ(window["appId"], "gtk3-widget-factory");
  helper.result("activate", {{"pid", factory.pid()}});
  ASSERT_TRUE(eventually([&] { return windowOf(helper, factory.pid())["focused"] == true; }));
  window = windowOf(helper, factory.pid());
  // The frame the Shell draws, on the display, the shadow not in it.
  const json& f = window["frame"];
  EXPECT_GE(f["x"].get<int>(), 0);
  EXPECT_GE(f["y"].get<int>(), 0);
  EXPECT_LE(f["x"].get<int>() + f["w"].get<int>(), 1920);
  EXPECT_LE(f["y"].get<int>() + f["h"].get<int>(), 1080);

  // Pictures of the monitor and of the window, from Mutter's screencast.
  json shot = helper.result("screenshot", {{"maxWidth", 1280}});
  EXPECT_EQ(shot["width"], 1280);
  EXPECT_EQ(shot["height"], 720);
  EXPECT_FALSE(shot.value("data", "").empty());
  json ofWindow = helper.result("screenshot", {{"window", window["id"]}});
  EXPECT_EQ(ofWindow["frame"], f) << ofWindow.dump().substr(0, 300);

  // A check box clicked at the centre of its frame in the snapshot: the
  // frames land on the widgets (the window's buffer, shadow included, is
  // where the toolkit's coordinates start).
  json box = elementOf(helper, window, "checkbox", "checkbutton");
  const json before = box["value"];
  json at = centreOf(box);
  helper.result("input", foreground({{"type", "click"}, {"x", at["x"]}, {"y", at["y"]}}, window));
  EXPECT_TRUE(eventually([&] { return valueOf(helper, window, box["ref"]) != before; }))
      << "clicked " << box.dump() << " at " << at.dump();

  // Activation through the Shell, and minimizing.
  Program second({"gtk3-demo"});
  windowOf(helper, second.pid());
  helper.result("activate", {{"pid", second.pid()}});
  ASSERT_TRUE(eventually([&] { return windowOf(helper, second.pid())["focused"] == true; }));
  helper.result("activate", {{"pid", factory.pid()}});
  EXPECT_TRUE(eventually([&] { return windowOf(helper, factory.pid())["focused"] == true; }));
  const json centre = {{"x", f["x"].get<int>() + f["w"].get<int>() / 2}, {"y", f["y"].get<int>() + f["h"].get<int>() / 2}};
  EXPECT_EQ(helper.result("pointVisible", {{"window", window["id"]}, {"x", centre["x"]}, {"y", centre["y"]}})["visible"],
            true);

  // A minimized window is restored when its application is activated.
  json minimized = helper.result("windowAction", {{"window", window["id"]}, {"action", "minimize"}});
  EXPECT_EQ(minimized["window"]["minimized"], true) << minimized.dump();
  helper.result("activate", {{"pid", factory.pid()}});
  EXPECT_TRUE(eventually([&] {
    for (const auto& w : helper.result("windows"))
      if (w["id"] == window["id"]) return w["minimized"] == false && w["focused"] == true;
    return false;
  }));
  json moved = helper.result("windowAction", {{"window", window["id"]}, {"action", "move"}, {"x", 300}, {"y", 200}});
  EXPECT_EQ(moved["window"]["frame"]["x"], 300) << moved.dump();
  EXPECT_EQ(moved["window"]["frame"]["y"], 200) << moved.dump();
}

// Text goes through the Shell's input method into the focused field, every
// character as it is; keys and their modifiers through its virtual keyboard.
TEST(GnomeSession, ForegroundInputTypesAnyText) {
  REQUIRE_GNOME_SESSION();
  Helper helper;
  helper.result("requestPermissions");
  {
    Program entry({"zenity", "--entry", "--title=dh-typing"}, true);
    json w = windowOf(helper, entry.pid());
    helper.result("activate", {{"pid", entry.pid()}});
    ASSERT_TRUE(eventually([&] { return windowOf(helper, entry.pid())["focused"] == true; }));
    json field = elementOf(helper, w, "textfield");
    auto send = [&](const json& event) { return helper.result("input", foreground(event, w)); };
    send({{"type", "click"}, {"x", centreOf(field)["x"]}, {"y", centreOf(field)["y"]}});
    const std::string text = "Hello, World! #$%&*()_+ {}|:\"<>? 12345 Grüße, café — 日本語 ✓ 👍🏽 naïve";
    send({{"type", "text"}, {"text", "throw this away"}});
    send({{"type", "key"}, {"key", "a"}, {"modifiers", {"ctrl"}}});  // select all…
    send({{"type", "text"}, {"text", text}});                           // …and type over it
    // A control character would be cut off or dropped on its way: refused.
    for (const std::string& bad : {std::string("a\x1b b"), std::string("a\0b", 3)}) {
      json refused = helper.call("input", foreground({{"type", "text"}, {"text", bad}}, w));
      EXPECT_EQ(refused["error"]["code"], "unsupported") << refused.dump();
    }
    send({{"type", "key"}, {"key", "enter"}});
    auto [output, status] = entry.finish();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, text + "\n");
  }
  {
    // No text field has the focus (a dialog's button has): the layout's
    // keys alone, and what they cannot type is refused before anything goes.
    Program question({"zenity", "--question", "--title=dh-no-field", "--text=Proceed?"});
    json w = windowOf(helper, question.pid());
    helper.result("activate", {{"pid", question.pid()}});
    ASSERT_TRUE(eventually([&] { return windowOf(helper, question.pid())["focused"] == true; }));
    elementOf(helper, w, "button", "Yes");
    json refused = helper.call("input", foreground({{"type", "text"}, {"text", "a café"}}, w));
    EXPECT_EQ(refused["error"]["code"], "unsupported") << refused.dump();
    EXPECT_NE(refused["error"].value("message", "").find("\"é\" is not on the Shell's keyboard layout"),
              std::string::npos)
        << refused.dump();
    EXPECT_TRUE(windowOf(helper, question.pid()).is_object());  // still there: nothing was typed
  }
  pointerReachesZenity(helper);
}

TEST(GnomeSession, IdleAndTheClipboardComeFromTheShell) {
  REQUIRE_GNOME_SESSION();
  Helper helper;
  helper.result("requestPermissions");
  idleAndClipboardOfTheSeat(helper);
}

// The extension serves the helper's own file alone: another program on the
// session bus, and the same helper built elsewhere, are refused; and without
// the extension the helper says what enables it.
TEST(GnomeSession, TheExtensionServesOnlyTheHelper) {
  REQUIRE_GNOME_SESSION();
  const std::string call = run({"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                                "/org/deskhand/Shell", "--method", "org.deskhand.Shell.Windows"});
  EXPECT_EQ(call, "") << "another program was answered: " << call;
  if (std::string(DESKHAND_HELPER) != helperPath()) {
    Helper elsewhere(DESKHAND_HELPER, {});
    EXPECT_EQ(elsewhere.result("hello")["session"], "gnome");
    for (const auto& [method, params] : std::vector<std::pair<std::string, json>>{
             {"windows", json::object()},
             {"input", {{"foreground", true}, {"event", {{"type", "move"}, {"x", 5}, {"y", 5}}}}},
             {"clipboardRead", json::object()}}) {
      json refused = elsewhere.call(method, params);
      EXPECT_EQ(refused["error"]["code"], "unsupported") << refused.dump();
      EXPECT_NE(refused["error"].value("message", "").find("refuses this program"), std::string::npos)
          << refused.dump();
    }
  }

  Helper helper;
  ASSERT_TRUE(helper.result("windows").is_array());
  run({"gnome-extensions", "disable", "deskhand@deskhand"});
  json refused;
  EXPECT_TRUE(eventually([&] {
    refused = helper.call("windows");
    return refused.contains("error");
  }, 5s));
  EXPECT_EQ(refused["error"]["code"], "unsupported") << refused.dump();
  EXPECT_NE(refused["error"].value("message", "").find("gnome-extensions enable deskhand@deskhand"),
            std::string::npos)
      << refused.dump();
  EXPECT_EQ(helper.call("clipboardRead")["error"]["code"], "unsupported");
  EXPECT_EQ(helper.result("hello")["session"], "gnome");
  run({"gnome-extensions", "enable", "deskhand@deskhand"});
  EXPECT_TRUE(eventually([&] { return helper.call("windows").contains("result"); }, 5s));
}

// A Shell that does not answer is no Shell with no windows: once a call has
// timed out, the window list fails while the Shell is stopped (the request
// under way when it stopped may still see none), and comes back when it
// runs again.
TEST(GnomeSession, AShellThatDoesNotAnswerListsNoMadeUpWindows) {
  REQUIRE_GNOME_SESSION();
  const std::string owner = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                 "/org/freedesktop/DBus", "--method",
                                 "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.gnome.Shell"});
  // "(uint32 1234,)"
  const auto number = owner.find("uint32 ");
  ASSERT_NE(number, std::string::npos) << owner;
  const pid_t shell = std::stoi(owner.substr(number + 7));
  ASSERT_GT(shell, 1) << owner;
  Helper helper;
  Program info({"zenity", "--info", "--title=dh-stopped", "--text=x"});
  windowOf(helper, info.pid());
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{shell};
  ASSERT_EQ(::kill(shell, SIGSTOP), 0);
  json stopped;
  EXPECT_TRUE(eventually([&] {
    stopped = helper.call("windows");
    return stopped.contains("error");
  }, 10s));
  EXPECT_EQ(stopped["error"]["code"], "failed") << stopped.dump();
  ::kill(shell, SIGCONT);
  EXPECT_TRUE(eventually([&] { return helper.call("windows").contains("result"); }, 5s));
  windowOf(helper, info.pid());
}

}  // namespace
}  // namespace deskhand::testing
