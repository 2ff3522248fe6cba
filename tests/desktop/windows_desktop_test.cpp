// Windows, applications, activation, launching and point visibility on a real
// X11 desktop with a window manager.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop_support.h"
#include "platform/x11/client_windows.h"

namespace deskhand::testing {
namespace {

// Where xwininfo and xprop, independently of the helper, put a window's frame.
json frameByTools(const std::string& id) {
  std::string info = run({"xwininfo", "-id", id});
  auto number = [&](const std::string& label) {
    auto at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
  };
  int x = number("Absolute upper-left X:"), y = number("Absolute upper-left Y:");
  int w = number("Width:"), h = number("Height:");
  std::string extents = run({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
  int left = 0, right = 0, top = 0, bottom = 0;
  if (auto eq = extents.find('='); eq != std::string::npos)
    std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
  return json{{"x", x - left}, {"y", y - top}, {"w", w + left + right}, {"h", h + top + bottom}};
}

json windowById(Helper& helper, const std::string& id) {
  for (const auto& w : helper.result("windows"))
    if (w["id"] == id) return w;
  return json();
}

TEST(DesktopWindows, ListsFramesPidsFocusAndMinimizedState) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  helper.result("requestPermissions", {{"grant", "accessibility"}});
  Program term({"xterm", "-T", "dh-term", "-geometry", "40x10+100+120"});
  json termWindow = windowOf(helper, term.pid());
  Program dialog({"zenity", "--entry", "--title=dh-dialog"});
  json dialogWindow = windowOf(helper, dialog.pid());

  for (const json& w : {termWindow, dialogWindow}) {
    EXPECT_EQ(w["frame"], frameByTools(w["id"].get<std::string>())) << w.dump();
    EXPECT_EQ(w["minimized"], false);
  }
  EXPECT_EQ(termWindow["title"], "dh-term");
  EXPECT_EQ(termWindow["appId"], "debian-xterm");
  EXPECT_EQ(termWindow["app"], "XTerm");
  EXPECT_EQ(dialogWindow["title"], "dh-dialog");

  // The newest window has the focus; activating the terminal moves it.
  EXPECT_TRUE(eventually([&] { return windowById(helper, dialogWindow["id"])["focused"] == true; }));
  helper.result("activate", {{"pid", term.pid()}});
  EXPECT_TRUE(eventually([&] { return windowById(helper, termWindow["id"])["focused"] == true; }));
  json front = helper.result("frontmost");
  EXPECT_EQ(front["pid"], term.pid());
  EXPECT_EQ(front["window"], termWindow["id"]);
  EXPECT_EQ(front["appId"], "debian-xterm");

  // Minimized: listed, not on screen; activating the app restores it.
  run({"xdotool", "windowminimize", "--sync", termWindow["id"].get<std::string>()});
  EXPECT_TRUE(eventually([&] {
    json w = windowById(helper, termWindow["id"]);
    return w["minimized"] == true && w["onScreen"] == false;
  }));
  helper.result("activate", {{"pid", term.pid()}});
  EXPECT_TRUE(eventually([&] {
    json w = windowById(helper, termWindow["id"]);
    return w["minimized"] == false && w["onScreen"] == true && w["focused"] == true;
  }));

  // apps: both regular applications, the active one marked.
  json apps = helper.result("apps");
  int seen = 0;
  for (const auto& a : apps) {
    if (a["pid"] == term.pid()) {
      ++seen;
      EXPECT_EQ(a["id"], "debian-xterm");
      EXPECT_EQ(a["active"], true);
    }
    if (a["pid"] == dialog.pid()) {
      ++seen;
      EXPECT_EQ(a["active"], false);
    }
  }
  EXPECT_EQ(seen, 2) << apps.dump();
}

// Waits for windows wake on what changes on the windows themselves, a title
// among them, not only on the root (the client list, the focus).
TEST(DesktopWindows, TheWindowWatchHearsATitleChange) {
  REQUIRE_TEST_DESKTOP();
  auto x = x11::Connection::open();
  ASSERT_TRUE(x);
  x11::WindowCache cache(*x);
  auto watch = cache.watch();
  ASSERT_TRUE(watch);
  Program dialog({"zenity", "--info", "--title=dh-watch-before", "--text=watched"});
  Helper helper;
  const std::string id = windowOf(helper, dialog.pid())["id"];
  // Once the window is listed and the desktop has settled, nothing is heard…
  std::uint64_t seen = watch->count();
  for (int quiet = 0; quiet < 20; ++quiet) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint64_t now = watch->count();
    if (now == seen) break;
    seen = now;
  }
  // …until the window's own title changes.
  run({"xprop", "-id", id, "-set", "WM_NAME", "dh-watch-after"});
  EXPECT_TRUE(watch->waitPast(seen, std::chrono::steady_clock::now() + std::chrono::seconds(3)));
}

TEST(DesktopWindows, PointVisibleFollowsStacking) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  // Focus is known only with the grant: this test must not rely on one that
  // an earlier test gave.
  helper.result("requestPermissions", {{"grant", "accessibility"}});
  Program below({"xterm", "-T", "dh-below", "-geometry", "40x10+300+300"});
  json lower = windowOf(helper, below.pid());
  Program above({"xterm", "-T", "dh-above", "-geometry", "40x10+400+340"});
  json upper = windowOf(helper, above.pid());
  ASSERT_TRUE(eventually([&] { return windowById(helper, upper["id"])["focused"] == true; }));
  // The window manager may still move a window it has just mapped (placing
  // it, framing it), and raises it a moment apart from focusing it: the
  // overlap is taken from where both are now, and the stacking waited for.
  upper = windowById(helper, upper["id"]);
  lower = windowById(helper, lower["id"]);

  auto visible = [&](const json& w, int x, int y) {
    return helper.result("pointVisible", {{"window", w["id"]}, {"x", x}, {"y", y}})["visible"];
  };
  int overlapX = upper["frame"]["x"].get<int>() + 10, overlapY = upper["frame"]["y"].get<int>() + 30;
  EXPECT_TRUE(eventually([&] { return visible(upper, overlapX, overlapY) == true; }));
  EXPECT_EQ(visible(lower, overlapX, overlapY), false);
  EXPECT_EQ(visible(lower, lower["frame"]["x"].get<int>() + 10, lower["frame"]["y"].get<int>() + 30), true);
  // Raising the lower window turns the answers round.
  helper.result("activate", {{"pid", below.pid()}});
  EXPECT_TRUE(eventually([&] { return visible(lower, overlapX, overlapY) == true; }));
  EXPECT_EQ(visible(upper, overlapX, overlapY), false);
}

TEST(DesktopWindows, OpensByNameByDesktopIdAndRefusesTheUnknown) {
  REQUIRE_TEST_DESKTOP();
  // A desktop entry with a dotted id, in this desktop's own data directory.
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr);
  std::filesystem::create_directories(std::filesystem::path(data) / "applications");
  std::ofstream(std::filesystem::path(data) / "applications" / "org.deskhand.TestTerm.desktop")
      << "[Desktop Entry]\nType=Application\nName=Deskhand Test Terminal\n"
         "Exec=xterm -T dh-opened-by-id -class DeskhandTestTerm\nStartupWMClass=DeskhandTestTerm\n";

  Helper helper;
  auto titled = [&](const std::string& title) -> json {
    for (const auto& w : helper.result("windows"))
      if (w["title"] == title) return w;
    return json();
  };
  // Each is gone before the next is opened: a window still listed would be
  // taken for the next one's, which then outlived the test.
  auto closeAll = [&](const std::string& title) {
    for (const auto& w : helper.result("windows"))
      if (w["title"] == title) kill(w["pid"].get<int>(), SIGTERM);
    EXPECT_TRUE(eventually([&] { return titled(title).is_null(); })) << title;
  };

  EXPECT_EQ(helper.call("open", {{"app", "org.deskhand.TestTerm"}}), (json{{"id", 1}, {"result", json::object()}}));
  ASSERT_TRUE(eventually([&] { return !titled("dh-opened-by-id").is_null(); }));
  EXPECT_EQ(titled("dh-opened-by-id")["appId"], "org.deskhand.TestTerm");
  closeAll("dh-opened-by-id");

  // By the entry's name, as the person sees it.
  helper.result("open", {{"app", "Deskhand Test Terminal"}});
  ASSERT_TRUE(eventually([&] { return !titled("dh-opened-by-id").is_null(); }));
  closeAll("dh-opened-by-id");

  // By the desktop file's path.
  helper.result("open", {{"app", (std::filesystem::path(data) / "applications" / "org.deskhand.TestTerm.desktop").string()}});
  ASSERT_TRUE(eventually([&] { return !titled("dh-opened-by-id").is_null(); }));
  closeAll("dh-opened-by-id");

  // As a person types it: in any case, or by a word that starts its name
  // when no other entry's name has it.
  for (const char* typed : {"deskhand test TERMINAL", "Deskhand"}) {
    json opened = helper.call("open", {{"app", typed}});
    EXPECT_EQ(opened["result"], json::object()) << typed << ": " << opened.dump();
    ASSERT_TRUE(eventually([&] { return !titled("dh-opened-by-id").is_null(); })) << typed;
    closeAll("dh-opened-by-id");
  }

  // A path whose file name has dots is a path, never a desktop id.
  const auto script = std::filesystem::path(data) / "bin.d" / "dh.term.sh";
  std::filesystem::create_directories(script.parent_path());
  std::ofstream(script) << "#!/bin/sh\nexec xterm -T dh-opened-by-path\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  json byPath = helper.call("open", {{"app", script.string()}});
  EXPECT_EQ(byPath["result"], json::object()) << byPath.dump();
  ASSERT_TRUE(eventually([&] { return !titled("dh-opened-by-path").is_null(); }));
  closeAll("dh-opened-by-path");

  json unknown = helper.call("open", {{"app", "no-such-application-here"}});
  EXPECT_EQ(unknown["error"]["code"], "not_found") << unknown.dump();
  json unknownId = helper.call("open", {{"app", "org.example.Nothing"}});
  EXPECT_EQ(unknownId["error"]["code"], "not_found") << unknownId.dump();
}

TEST(DesktopHelper, SaysLinuxAndExplainsAMissingDisplay) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  EXPECT_EQ(helper.result("hello")["platform"], "linux");

  Helper lost({"DISPLAY=:99"});
  EXPECT_EQ(lost.result("hello")["platform"], "linux");
  for (const char* method : {"windows", "screenshot", "input", "displays", "clipboardRead"}) {
    json answer = lost.call(method, {{"event", {{"type", "click"}, {"x", 1}, {"y", 1}}}});
    EXPECT_EQ(answer["error"]["code"], "failed") << method << answer.dump();
    EXPECT_EQ(answer["error"]["message"], "cannot reach the X display :99") << method;
  }
  Helper none({"DISPLAY"});
  EXPECT_EQ(none.call("apps")["error"]["message"], "no X display: DISPLAY is not set");
  EXPECT_EQ(lost.process().stderrText(), "");
}

// Started inside a Wayland session whose compositor it cannot drive, the
// helper says which session it is in and refuses what X11 would do only for
// XWayland's windows, instead of reporting input or images that were not.
TEST(DesktopHelper, InAWaylandSessionItCannotDriveItRefusesWhatWouldReachOnlySomeWindows) {
  REQUIRE_TEST_DESKTOP();
  Helper x11;
  EXPECT_EQ(x11.result("hello")["session"], "x11");

  Helper wayland({"WAYLAND_DISPLAY=wayland-9", "XDG_CURRENT_DESKTOP=Hyprland", "SWAYSOCK"});
  EXPECT_EQ(wayland.result("hello")["session"], "wayland");
  const json click = {{"type", "click"}, {"x", 5}, {"y", 5}};
  for (const auto& [method, params] : std::vector<std::pair<std::string, json>>{
           {"screenshot", json::object()},
           {"input", {{"foreground", true}, {"event", click}}},
           {"idle", json::object()}}) {
    json answer = wayland.call(method, params);
    EXPECT_EQ(answer["error"]["code"], "unsupported") << method << answer.dump();
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("(session \"wayland\")"), std::string::npos)
        << answer.dump();
  }
  // What XWayland's display does serve goes on.
  EXPECT_TRUE(wayland.result("windows").is_array());
  EXPECT_TRUE(wayland.result("displays").is_array());
  Helper kde({"WAYLAND_DISPLAY=wayland-9", "XDG_CURRENT_DESKTOP=KDE", "DISPLAY"});
  EXPECT_EQ(kde.result("hello")["session"], "kwin");
  EXPECT_NE(kde.call("windows")["error"]["message"].get<std::string>().find("session \"kwin\""), std::string::npos);
  // GNOME is served by its Shell only (its extension): none here, and no
  // XWayland window stands in for the Shell's.
  Helper gnome({"WAYLAND_DISPLAY=wayland-9", "XDG_CURRENT_DESKTOP=ubuntu:GNOME", "SWAYSOCK"});
  EXPECT_EQ(gnome.result("hello")["session"], "gnome");
  for (const char* method : {"windows", "displays", "clipboardRead"}) {
    json answer = gnome.call(method);
    EXPECT_EQ(answer["error"]["code"], "unsupported") << method << answer.dump();
    EXPECT_NE(answer["error"].value("message", "").find("GNOME Shell"), std::string::npos) << answer.dump();
  }
  EXPECT_EQ(wayland.process().stderrText(), "");
}

}  // namespace
}  // namespace deskhand::testing
