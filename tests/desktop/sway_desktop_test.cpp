// The helper in a wlroots session: sway on its headless backend, native
// Wayland clients (scripts/test brings the session up and runs these as its
// user, with DESKHAND_TEST_SWAY set).
#include <cmath>
#include <cstdio>
#include <string>

#include "desktop_support.h"
#include "wayland_support.h"

namespace deskhand::testing {
namespace {

#define REQUIRE_SWAY_SESSION()                                                       \
  do {                                                                              \
    if (std::getenv("DESKHAND_TEST_SWAY") == nullptr)                               \
      GTEST_SKIP() << "needs a sway session (scripts/test brings one up)";          \
  } while (0)

// sway's own description of one of its windows.
json swayView(const std::string& id) {
  json found;
  std::function<void(const json&)> walk = [&](const json& node) {
    if (node.value("id", 0) == std::stoi(id) && node.contains("pid")) found = node;
    for (const char* key : {"nodes", "floating_nodes"})
      if (node.contains(key))
        for (const auto& c : node[key]) walk(c);
  };
  walk(json::parse(run({"swaymsg", "-r", "-t", "get_tree"})));
  return found;
}

// The compositor's picture of an area, as grim takes it (PPM).
Picture grimPicture(const json& frame) {
  std::string geometry = std::to_string(frame["x"].get<int>()) + "," + std::to_string(frame["y"].get<int>()) + " " +
                         std::to_string(frame["w"].get<int>()) + "x" + std::to_string(frame["h"].get<int>());
  std::string ppm = run({"grim", "-t", "ppm", "-g", geometry, "-"});
  Picture p;
  int maxValue = 0, consumed = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxValue, &consumed) != 3 || maxValue != 255)
    throw std::runtime_error("grim gave no picture");
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;  // one blank after the header
  p.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(start), ppm.end());
  if (p.rgb.size() < static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3)
    throw std::runtime_error("grim's picture is short");
  return p;
}

// Where the entry is in its window, from the window's corner.
std::pair<double, double> entryOffset(Helper& helper, const json& window) {
  json nodes = helper.result("axTree", {{"window", window["id"]}})["nodes"];
  json entry = nodeWith(nodes, "textfield", "entry");
  if (entry.is_null()) throw std::runtime_error("no entry in " + nodes.dump().substr(0, 400));
  return {entry["frame"]["x"].get<double>() - window["frame"]["x"].get<double>(),
          entry["frame"]["y"].get<double>() - window["frame"]["y"].get<double>()};
}

TEST(SwaySession, WindowsOutputsAndTreesComeFromTheCompositor) {
  REQUIRE_SWAY_SESSION();
  Helper helper;
  EXPECT_EQ(helper.result("hello")["session"], "wlroots");
  helper.result("requestPermissions");
  json displays = helper.result("displays");
  ASSERT_EQ(displays.size(), 1u) << displays.dump();
  EXPECT_EQ(displays[0]["name"], "HEADLESS-1");
  EXPECT_EQ(displays[0]["frame"], (json{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}));

  Program factory({"gtk3-widget-factory"});
  json window = windowOf(helper, factory.pid());
  const std::string id = window["id"];
  // sway places a new window, then lays its title bar out: the frame is the
  // view's once both have settled, its title bar (drawn above the view's
  // rect) included.
  json view;
  auto viewFrame = [&] {
    const int title = view["deco_rect"]["height"].get<int>();
    return json{{"x", view["rect"]["x"]}, {"y", view["rect"]["y"].get<int>() - title}, {"w", view["rect"]["width"]},
                {"h", view["rect"]["height"].get<int>() + title}};
  };
  EXPECT_TRUE(eventually([&] {
    window = windowOf(helper, factory.pid());
    view = swayView(id);
    return !view.is_null() && window["frame"] == viewFrame();
  }, 5s)) << window.dump() << " " << view.dump().substr(0, 400);
  ASSERT_FALSE(view.is_null());
  EXPECT_EQ(window["appId"], "gtk3-widget-factory");
  ASSERT_TRUE(eventually([&] { return windowOf(helper, factory.pid())["focused"] == true; }));

  // Tiled, the toolkit draws no shadow; floating, its surface is larger than
  // the window by an uneven shadow (26 px at the sides, 23 above, 29 below).
  // Either way an element keeps its place from the window's corner: exactly
  // in height, and within the 2 px GTK's tiled style takes off at the sides.
  auto tiled = entryOffset(helper, window);
  run({"swaymsg", "[con_id=" + id + "] floating enable, move position 200 150"});
  json floating;
  ASSERT_TRUE(eventually([&] {
    floating = windowOf(helper, factory.pid());
    return floating["frame"]["x"] == 200 && floating["frame"]["y"] == 150;
  })) << floating.dump();
  std::pair<double, double> placed;
  ASSERT_TRUE(eventually([&] {
    placed = entryOffset(helper, floating);
    return placed.second == tiled.second && std::abs(placed.first - tiled.first) <= 2;
  })) << "tiled " << tiled.first << "," << tiled.second << "; floating " << placed.first << "," << placed.second;

  // A window's picture is the compositor's own copy of it.
  {
    json frame = floating["frame"];
    json shot = helper.result("screenshot", {{"window", id}, {"maxWidth", frame["w"]}});
    EXPECT_EQ(shot["frame"], frame);
    Picture ours = decodeScreenshot(shot);
    Picture theirs = grimPicture(frame);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    int alike = 0, samples = 0;
    for (int y = 5; y < ours.height; y += ours.height / 20)
      for (int x = 5; x < ours.width; x += ours.width / 20, ++samples) alike += near(ours.at(x, y), theirs.at(x, y)) ? 1 : 0;
    EXPECT_GE(alike * 100, samples * 95) << alike << " of " << samples;
    json display = helper.result("screenshot");
    EXPECT_EQ(display["width"], 1280);
    EXPECT_EQ(display["height"], 720);
  }

  // Actions reach the application through accessibility as on X11.
  json nodes = helper.result("axTree", {{"window", id}})["nodes"];
  json box = nodeWith(nodes, "checkbox", "0");
  ASSERT_FALSE(box.is_null());
  helper.result("axAction", {{"ref", box["ref"]}, {"action", "press"}});
  ASSERT_TRUE(eventually([&] {
    json after = helper.result("axTree", {{"window", id}});
    for (const auto& n : after["nodes"])
      if (n["ref"] == box["ref"]) return n.value("value", json()) == "1";
    return false;
  }));
}

TEST(SwaySession, ActivatesByTheCompositorAndRefusesWhatItCannotDo) {
  REQUIRE_SWAY_SESSION();
  Helper helper;
  helper.result("requestPermissions");
  Program first({"gtk3-widget-factory"});
  json a = windowOf(helper, first.pid());
  Program second({"gtk3-demo"});
  json b = windowOf(helper, second.pid());
  ASSERT_TRUE(eventually([&] { return windowOf(helper, second.pid())["focused"] == true; }));
  helper.result("activate", {{"pid", first.pid()}});
  EXPECT_TRUE(eventually([&] { return windowOf(helper, first.pid())["focused"] == true; }));
  EXPECT_EQ(windowOf(helper, second.pid())["focused"], false);

  // A window another one covers cannot be copied alone.
  run({"swaymsg", "[con_id=" + b["id"].get<std::string>() + "] floating enable, move position 100 100"});
  ASSERT_TRUE(eventually([&] { return windowOf(helper, second.pid())["frame"]["x"] == 100; }));
  json covered = helper.call("screenshot", {{"window", a["id"]}});
  EXPECT_EQ(covered["error"]["code"], "failed") << covered.dump();

  // The compositor tells no client where the pointer is.
  EXPECT_EQ(helper.call("cursor")["error"]["code"], "unsupported");
  // A Wayland client's objects cannot be found under a point of the screen,
  // and without XWayland no event can be made: a background click is
  // refused, never answered as done.
  const json click = {{"type", "click"}, {"x", 10}, {"y", 10}};
  json answer = helper.call("input", {{"window", b["id"]}, {"event", click}});
  EXPECT_TRUE(answer.contains("error")) << answer.dump();
}

// The compositor's virtual pointer and keyboard reach native clients as a
// person's devices would: text exact in every script, shortcuts, clicks on
// what the snapshot shows, wheel and drag.
TEST(SwaySession, ForegroundInputReachesNativeClients) {
  REQUIRE_SWAY_SESSION();
  Helper helper;
  helper.result("requestPermissions");
  {
    Program entry({"zenity", "--entry", "--title=dh-typing"}, true);
    json w = windowOf(helper, entry.pid());
    json field = elementOf(helper, w, "textfield");
    auto send = [&](const json& event) { helper.result("input", foreground(event, w)); };
    send({{"type", "click"}, {"x", centreOf(field)["x"]}, {"y", centreOf(field)["y"]}});
    const std::string text = "Hello, wörld! Ça va? 日本語のテキスト 😀 #$%&*()_+ ñandu";
    send({{"type", "text"}, {"text", "throw this away"}});
    send({{"type", "key"}, {"key", "a"}, {"modifiers", {"ctrl"}}});  // select all…
    send({{"type", "text"}, {"text", text}});                           // …and type over it
    send({{"type", "key"}, {"key", "arrowleft"}, {"modifiers", {"shift"}}});
    send({{"type", "text"}, {"text", "ú"}});  // replaces the selected last letter
    send({{"type", "key"}, {"key", "enter"}});
    auto [output, status] = entry.finish();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, text.substr(0, text.size() - 1) + "ú\n");
  }
  pointerReachesZenity(helper);
}

TEST(SwaySession, IdleAndTheClipboardComeFromTheCompositor) {
  REQUIRE_SWAY_SESSION();
  Helper helper;
  helper.result("requestPermissions");
  idleAndClipboardOfTheSeat(helper);
}

}  // namespace
}  // namespace deskhand::testing
