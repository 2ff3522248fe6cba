// The helper in a KDE Plasma session: KWin on its virtual backend, native
// Wayland clients (scripts/test brings the session up and runs these as its
// user, with DESKHAND_TEST_KWIN set).
#include <string>

#include "desktop_support.h"
#include "wayland_support.h"

namespace deskhand::testing {
namespace {

#define REQUIRE_KWIN_SESSION()                                              \
  do {                                                                     \
    if (std::getenv("DESKHAND_TEST_KWIN") == nullptr)                      \
      GTEST_SKIP() << "needs a KWin session (scripts/test brings one up)"; \
  } while (0)

// The value of the element with that ref, read afresh.
json valueOf(Helper& helper, const json& window, const json& ref) {
  json tree = helper.result("axTree", {{"window", window["id"]}});
  for (const auto& n : tree["nodes"])
    if (n["ref"] == ref) return n.value("value", json());
  return json();
}

TEST(KwinSession, WindowsDisplaysPicturesAndClicksComeFromTheCompositor) {
  REQUIRE_KWIN_SESSION();
  Helper helper;
  EXPECT_EQ(helper.result("hello")["session"], "kwin");
  helper.result("requestPermissions");
  json displays = helper.result("displays");
  ASSERT_EQ(displays.size(), 1u) << displays.dump();
  EXPECT_EQ(displays[0]["name"], "Virtual-0");
  EXPECT_EQ(displays[0]["frame"], (json{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}));

  Program factory({"gtk3-widget-factory"});
  json window = windowOf(helper, factory.pid());
  EXPECT_EQ(window["appId"], "gtk3-widget-factory");
  ASSERT_TRUE(eventually([&] { return windowOf(helper, factory.pid())["focused"] == true; }));
  window = windowOf(helper, factory.pid());

  // A check box clicked at the centre of its frame in the snapshot: the
  // frames land on the widgets, the toolkit's shadow taken off.
  json box = elementOf(helper, window, "checkbox", "checkbutton");
  const json before = box["value"];
  json at = centreOf(box);
  helper.result("input", foreground({{"type", "click"}, {"x", at["x"]}, {"y", at["y"]}}, window));
  EXPECT_TRUE(eventually([&] { return valueOf(helper, window, box["ref"]) != before; }))
      << "clicked " << box.dump() << " at " << at.dump();

  // A window's picture is the part of the screen it covers.
  json frame = window["frame"];
  json shot = helper.result("screenshot", {{"window", window["id"]}, {"maxWidth", frame["w"]}});
  EXPECT_EQ(shot["frame"], frame);
  Picture ours = decodeScreenshot(shot);
  Picture screen = decodeScreenshot(helper.result("screenshot", {{"maxWidth", 1920}}));
  ASSERT_EQ(ours.width, frame["w"].get<int>());
  int alike = 0, samples = 0;
  for (int y = 5; y < ours.height; y += ours.height / 20)
    for (int x = 5; x < ours.width; x += ours.width / 20, ++samples)
      alike += near(ours.at(x, y), screen.at(frame["x"].get<int>() + x, frame["y"].get<int>() + y)) ? 1 : 0;
  EXPECT_GE(alike * 100, samples * 90) << alike << " of " << samples;
  // The screen at the default width, scaled while KWin writes it: the same
  // picture, smaller.
  Picture small = decodeScreenshot(helper.result("screenshot"));
  ASSERT_EQ(small.width, 1280);
  ASSERT_EQ(small.height, 720);
  alike = samples = 0;
  for (int y = 4; y < 720; y += 31)
    for (int x = 4; x < 1280; x += 53, ++samples)
      alike += near(small.at(x, y), screen.at(x * 3 / 2, y * 3 / 2), 60) ? 1 : 0;
  EXPECT_GE(alike * 100, samples * 90) << alike << " of " << samples;

  // Activation through the compositor.
  Program second({"gtk3-demo"});
  ASSERT_TRUE(eventually([&] { return windowOf(helper, second.pid())["focused"] == true; }));
  helper.result("activate", {{"pid", factory.pid()}});
  EXPECT_TRUE(eventually([&] { return windowOf(helper, factory.pid())["focused"] == true; }));
}

// KWin's fake input types the keys of its own layout: text with a character
// the layout lacks is refused whole, before any of it is typed.
TEST(KwinSession, ForegroundInputTypesTheLayoutsKeys) {
  REQUIRE_KWIN_SESSION();
  Helper helper;
  helper.result("requestPermissions");
  {
    Program entry({"zenity", "--entry", "--title=dh-typing"}, true);
    json w = windowOf(helper, entry.pid());
    json field = elementOf(helper, w, "textfield");
    auto send = [&](const json& event) { return helper.call("input", foreground(event, w)); };
    send({{"type", "click"}, {"x", centreOf(field)["x"]}, {"y", centreOf(field)["y"]}});
    const std::string text = "Hello, World! #$%&*()_+ {}|:\"<>? 12345";
    send({{"type", "text"}, {"text", "throw this away"}});
    send({{"type", "key"}, {"key", "a"}, {"modifiers", {"ctrl"}}});  // select all…
    send({{"type", "text"}, {"text", text}});                           // …and type over it
    // An accent, CJK, an emoji (a pair of UTF-16 units): none of it typed,
    // not even the layout's characters before it.
    for (const char* other : {"and café", "日本", "ok 😀"}) {
      json refused = send({{"type", "text"}, {"text", other}});
      EXPECT_EQ(refused["error"]["code"], "unsupported") << refused.dump();
    }
    send({{"type", "key"}, {"key", "enter"}});
    auto [output, status] = entry.finish();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, text + "\n");
  }
  pointerReachesZenity(helper);
}

TEST(KwinSession, IdleAndTheClipboardComeFromTheCompositor) {
  REQUIRE_KWIN_SESSION();
  Helper helper;
  helper.result("requestPermissions");
  idleAndClipboardOfTheSeat(helper);
}

}  // namespace
}  // namespace deskhand::testing
