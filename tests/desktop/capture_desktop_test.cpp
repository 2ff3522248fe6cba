// Screenshots of displays, windows and regions, decoded and checked pixel by
// pixel; the host's own windows left out; displays with two monitors.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "desktop_support.h"

namespace deskhand::testing {
namespace {

const std::array<int, 3> kRed{255, 0, 0};
const std::array<int, 3> kGreen{0, 255, 0};

// A window of this test process: it is the helper's parent, the host, whose
// windows a display capture leaves out. Override-redirect, so that it lands
// exactly where it is put.
class HostWindow {
 public:
  HostWindow(int x, int y, int w, int h, std::uint32_t colour) : c_(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    id_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {colour, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    auto cookie = xcb_intern_atom(c_, 0, 11, "_NET_WM_PID");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c_, cookie, nullptr);
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(atom);
    xcb_map_window(c_, id_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~HostWindow() { xcb_disconnect(c_); }
  std::string id() const { return std::to_string(id_); }

 private:
  xcb_connection_t* c_;
  xcb_window_t id_ = 0;
};

json frameOf(const json& w) { return w["frame"]; }

TEST(DesktopCapture, DisplayWindowAndRegionShowTheRightPixels) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  Program red({"xterm", "-T", "dh-red", "-bg", "red", "-geometry", "40x10+200+150"});
  json w = windowOf(helper, red.pid());
  json f = frameOf(w);
  const int fx = f["x"], fy = f["y"], fw = f["w"], fh = f["h"];
  std::this_thread::sleep_for(300ms);  // painted

  // The display, full size: the terminal's inside is red, the frame where it says.
  json display = helper.result("screenshot", {{"maxWidth", 1920}});
  Picture screen = decodeScreenshot(display);
  EXPECT_EQ(screen.width, 1920);
  EXPECT_EQ(screen.height, 1080);
  EXPECT_EQ(display["frame"], (json{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}));
  EXPECT_TRUE(near(screen.at(fx + fw / 2, fy + fh / 2), kRed));
  // Default width: 1280, the height in proportion.
  Picture small = decodeScreenshot(helper.result("screenshot"));
  EXPECT_EQ(small.width, 1280);
  EXPECT_EQ(small.height, 720);

  // The window alone: exactly its frame, decorations included.
  json shot = helper.result("screenshot", {{"window", w["id"]}});
  Picture window = decodeScreenshot(shot);
  EXPECT_EQ(shot["frame"], f);
  EXPECT_EQ(window.width, fw);
  EXPECT_EQ(window.height, fh);
  EXPECT_TRUE(near(window.at(fw / 2, fh / 2), kRed));
  EXPECT_FALSE(near(window.at(fw / 2, 5), kRed)) << "the title bar is part of the frame";

  // A region across the window's left edge: half screen, half terminal.
  json region = helper.result("screenshot", {{"region", {{"x", fx - 40}, {"y", fy + 60}, {"w", 80}, {"h", 20}}}});
  Picture cut = decodeScreenshot(region);
  EXPECT_EQ(region["frame"], (json{{"x", fx - 40}, {"y", fy + 60}, {"w", 80}, {"h", 20}}));
  EXPECT_EQ(cut.width, 80);
  EXPECT_TRUE(near(cut.at(70, 10), kRed));
  EXPECT_FALSE(near(cut.at(10, 10), kRed));

  // A window covered by another still shows its own pixels.
  Program cover({"xterm", "-T", "dh-cover", "-bg", "blue", "-geometry", "40x10+220+170"});
  windowOf(helper, cover.pid());
  std::this_thread::sleep_for(300ms);
  Picture covered = decodeScreenshot(helper.result("screenshot", {{"window", w["id"]}}));
  EXPECT_TRUE(near(covered.at(fw / 2, fh / 2), kRed));

  json gone = helper.call("screenshot", {{"window", "4000000000"}});
  EXPECT_EQ(gone["error"]["code"], "not_found");
}

TEST(DesktopCapture, TheHostsWindowsAreLeftOutOfDisplayCaptures) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  Program red({"xterm", "-T", "dh-under", "-bg", "red", "-geometry", "40x10+600+400"});
  json f = frameOf(windowOf(helper, red.pid()));
  const int cx = f["x"].get<int>() + f["w"].get<int>() / 2, cy = f["y"].get<int>() + f["h"].get<int>() / 2;
  HostWindow host(cx - 50, cy - 30, 100, 60, 0x00ff00);
  std::this_thread::sleep_for(300ms);

  // Captured alone, the host's window is there, green…
  EXPECT_TRUE(near(decodeScreenshot(helper.result("screenshot", {{"window", host.id()}})).at(50, 30), kGreen));
  // …but a display capture shows what lies beneath it.
  Picture screen = decodeScreenshot(helper.result("screenshot", {{"maxWidth", 1920}}));
  EXPECT_TRUE(near(screen.at(cx, cy), kRed)) << screen.at(cx, cy)[0] << "," << screen.at(cx, cy)[1];
}

TEST(DesktopCapture, TwoMonitorsAreTwoDisplays) {
  REQUIRE_TEST_DESKTOP();
  run({"xrandr", "--setmonitor", "dh-left", "960/254x1080/286+0+0", "screen"});
  run({"xrandr", "--setmonitor", "dh-right", "960/254x1080/286+960+0", "none"});
  struct Restore {
    ~Restore() {
      run({"xrandr", "--delmonitor", "dh-right"});
      run({"xrandr", "--delmonitor", "dh-left"});
    }
  } restore;

  Helper helper;
  Program red({"xterm", "-T", "dh-right-red", "-bg", "red", "-geometry", "40x10+1200+300"});
  json f = frameOf(windowOf(helper, red.pid()));
  std::this_thread::sleep_for(300ms);

  json displays = helper.result("displays");
  ASSERT_EQ(displays.size(), 2u) << displays.dump();
  EXPECT_EQ(displays[0]["primary"], true);
  json right;
  for (const auto& d : displays)
    if (d["name"] == "dh-right") right = d;
  ASSERT_FALSE(right.is_null()) << displays.dump();
  EXPECT_EQ(right["frame"], (json{{"x", 960}, {"y", 0}, {"w", 960}, {"h", 1080}}));
  EXPECT_EQ(right["scale"], 1);

  json shot = helper.result("screenshot", {{"display", right["id"]}, {"maxWidth", 960}});
  Picture picture = decodeScreenshot(shot);
  EXPECT_EQ(shot["frame"], right["frame"]);
  EXPECT_EQ(picture.width, 960);
  const int cx = f["x"].get<int>() + f["w"].get<int>() / 2 - 960, cy = f["y"].get<int>() + f["h"].get<int>() / 2;
  EXPECT_TRUE(near(picture.at(cx, cy), kRed));
}

}  // namespace
}  // namespace deskhand::testing
