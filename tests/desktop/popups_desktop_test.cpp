// Menus and lists that open in pop-up windows of their own: what they show
// is in their window's tree (snapshots, find, waits, observations) and in its
// picture (screenshots, marks), by the toolkit's and the X server's rules.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "desktop_support.h"

namespace deskhand::testing {
namespace {

const std::array<int, 3> kRed{255, 0, 0};
const std::array<int, 3> kGreen{0, 255, 0};

// tests/desktop/pages/gtk3_popups.py: a menu bar over a green text area, a
// combo box, and a menu button whose menu hangs from a hidden menu bar too.
class DesktopPopUps : public HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    if (IsSkipped()) return;
    app_ = std::make_unique<Program>(
        std::vector<std::string>{"/usr/bin/python3", std::string(DESKHAND_PAGES) + "/gtk3_popups.py", "dh-popups"});
    window_ = windowWithTree(app_->pid(), "snapshot");
  }

  json find(json query) {
    query["window"] = window_["id"];
    return helper_->result("find", query)["matches"];
  }
  json one(json query) {
    json matches = find(query);
    EXPECT_EQ(matches.size(), 1u) << query.dump() << " " << matches.dump();
    return matches.empty() ? json::object() : matches[0];
  }
  json waitFor(json params) {
    params["window"] = window_["id"];
    params["timeout"] = 5;
    return helper_->call("waitFor", params);
  }
  // The names of the menu items an observation saw added.
  static std::set<std::string> addedItems(const json& answer) {
    std::set<std::string> names;
    for (const auto& n : answer["observation"].value("added", json::array()))
      if (n["role"] == "menuitem") names.insert(n.value("name", ""));
    return names;
  }

  std::unique_ptr<Program> app_;
  json window_;
};

// GTK 3's combo box says neither that it can expand nor that it has; its
// selection names the chosen item. Its open menu shows all the same.
TEST_F(DesktopPopUps, AnOpenComboBoxListsItsItems) {
  EXPECT_TRUE(find({{"role", "menuitem"}}).empty()) << "closed, the list is not part of the window";
  json combo = one({{"role", "popupbutton"}, {"value", "Ocelot"}, {"exact", true}});
  json pressed = helper_->result("axAction", {{"ref", combo["ref"]}, {"action", "press"}, {"observe", true}});
  EXPECT_EQ(addedItems(pressed), (std::set<std::string>{"Ocelot", "Margay", "Serval", "Caracal"})) << pressed.dump();

  json serval = waitFor({{"until", "element"}, {"role", "menuitem"}, {"name", "Serval"}, {"exact", true}});
  ASSERT_TRUE(serval.contains("result")) << serval.dump();
  EXPECT_TRUE(serval["result"]["element"].contains("frame"));
  const json nodes = helper_->result("snapshot", {{"window", window_["id"]}})["nodes"];
  int items = 0;
  for (const auto& n : nodes) items += n["role"] == "menuitem" ? 1 : 0;
  EXPECT_EQ(items, 4);

  // Choosing an item closes the list and makes it the combo box's value.
  helper_->result("axAction", {{"ref", serval["result"]["element"]["ref"]}, {"action", "press"}});
  EXPECT_TRUE(waitFor({{"until", "elementGone"}, {"role", "menuitem"}}).contains("result"));
  EXPECT_EQ(find({{"role", "popupbutton"}, {"value", "Serval"}, {"exact", true}}).size(), 1u);
}

// A pressed menu button lists its menu's items; GTK 3 marks them visible and
// not showing when the menu hangs from an item of a menu bar never shown.
TEST_F(DesktopPopUps, APressedMenuButtonListsItsMenu) {
  json button = one({{"role", "checkbox"}, {"name", "Actions"}, {"exact", true}});
  json pressed = helper_->result("axAction", {{"ref", button["ref"]}, {"action", "press"}, {"observe", true}});
  EXPECT_EQ(addedItems(pressed), (std::set<std::string>{"Preferences", "Import", "Export", "About"})) << pressed.dump();
  json item = one({{"role", "menuitem"}, {"name", "Export"}, {"exact", true}});
  ASSERT_TRUE(item.contains("frame"));
  EXPECT_GT(item["frame"]["y"].get<double>(), button["frame"]["y"].get<double>()) << "below its button";

  helper_->result("input", {{"foreground", true}, {"event", {{"type", "key"}, {"key", "escape"}}}});
  EXPECT_TRUE(waitFor({{"until", "elementGone"}, {"role", "menuitem"}}).contains("result"));
  EXPECT_EQ(one({{"role", "checkbox"}, {"name", "Actions"}, {"exact", true}}).value("value", ""), "0");
}

// A menu bar's menu is a window of its own over the window: the window's
// marked screenshot shows it where it outlines its items, as the screen does.
TEST_F(DesktopPopUps, AMarkedScreenshotShowsTheOpenMenuItMarks) {
  json file = one({{"role", "menu"}, {"name", "File"}, {"exact", true}});
  helper_->result("axAction", {{"ref", file["ref"]}, {"action", "press"}});
  ASSERT_TRUE(waitFor({{"until", "element"}, {"role", "menuitem"}, {"name", "Quit"}, {"exact", true}}).contains("result"));
  std::this_thread::sleep_for(300ms);  // painted

  json shot = helper_->result("markedScreenshot", {{"window", window_["id"]}, {"maxWidth", 1920}});
  Picture picture = decodeScreenshot(shot);
  Picture screen = decodeScreenshot(helper_->result("screenshot", {{"maxWidth", 1920}}));
  const int left = shot["frame"]["x"].get<int>(), top = shot["frame"]["y"].get<int>();
  ASSERT_EQ(picture.width, shot["frame"]["w"].get<int>());
  int items = 0;
  for (const auto& mark : shot["marks"]) {
    if (mark["role"] != "menuitem") continue;
    ++items;
    const json& f = mark["frame"];
    // Inside the item, clear of its label (at a corner) and of its text.
    const int x = static_cast<int>(f["x"].get<double>() + f["w"].get<double>() * 0.8);
    const int y = static_cast<int>(f["y"].get<double>() + f["h"].get<double>() / 2);
    const auto seen = picture.at(x - left, y - top);
    EXPECT_FALSE(near(seen, kGreen)) << mark.dump() << ": the text area where the menu is";
    EXPECT_TRUE(near(seen, screen.at(x, y))) << mark.dump();
  }
  EXPECT_EQ(items, 6) << shot["marks"].dump();
  // Beside the menu, the window's own text area.
  const json text = one({{"role", "textarea"}})["frame"];
  const int tx = static_cast<int>(text["x"].get<double>() + text["w"].get<double>()) - 20;
  const int ty = static_cast<int>(text["y"].get<double>() + text["h"].get<double>()) - 20;
  EXPECT_TRUE(near(picture.at(tx - left, ty - top), kGreen));
  helper_->result("input", {{"foreground", true}, {"event", {{"type", "key"}, {"key", "escape"}}}});
}

// One X client's windows: a managed one, and unmanaged pop-ups.
class XClient {
 public:
  XClient() : c_(xcb_connect(nullptr, nullptr)), screen_(xcb_setup_roots_iterator(xcb_get_setup(c_)).data) {}
  ~XClient() { xcb_disconnect(c_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // With `translucent`, of depth 32, its colour ARGB with the alpha
  // premultiplied (false when the server has no such visual).
  bool window(int x, int y, int w, int h, std::uint32_t colour, bool popUp, bool translucent = false) {
    const std::uint32_t id = xcb_generate_id(c_);
    std::uint8_t depth = XCB_COPY_FROM_PARENT;
    xcb_visualid_t visual = screen_->root_visual;
    std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
    std::vector<std::uint32_t> values = {colour, popUp ? 1u : 0u};
    if (translucent) {
      visual = argbVisual();
      if (visual == 0) return false;
      depth = 32;
      const xcb_colormap_t colormap = xcb_generate_id(c_);
      xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, visual);
      mask |= XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP;
      values = {colour, 0, popUp ? 1u : 0u, colormap};
    }
    xcb_create_window(c_, depth, id, screen_->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual, mask, values.data());
    auto cookie = xcb_intern_atom(c_, 0, 11, "_NET_WM_PID");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c_, cookie, nullptr);
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    if (atom != nullptr) xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(atom);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 9, "dh-popups");
    xcb_map_window(c_, id);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return true;
  }

 private:
  xcb_visualid_t argbVisual() const {
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem != 0; xcb_depth_next(&d)) {
      if (d.data->depth != 32) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v))
        if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
    }
    return 0;
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

// A toggle button that stands for a hidden combo box beside it (as
// LibreOffice draws its combo boxes in its GTK 3 dialogs) is that combo
// box's pop-up button: named by its label, its choice its value, and
// expanded while it is pressed; a toggle button of its own stays a check box.
TEST(DesktopComboButtons, AToggleForAHiddenComboBoxIsItsPopUpButton) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  Program app({"/usr/bin/python3", std::string(DESKHAND_PAGES) + "/combo_button_gtk3.py", "dh-combo-button"});
  json w = windowOf(helper, app.pid());
  json nodes;
  auto snapshot = [&] { nodes = helper.result("snapshot", {{"window", w["id"]}})["nodes"]; };
  auto named = [&](const char* role, const char* name) {
    for (const auto& n : nodes)
      if (n["role"] == role && n.value("name", "") == name) return n;
    return json::object();
  };
  // Its open or closed state (it may have the focus besides).
  auto states = [](const json& n) {
    json out = json::array();
    for (const auto& s : n.value("states", json::array()))
      if (s == "expanded" || s == "collapsed" || s == "checked" || s == "unchecked") out.push_back(s);
    return out;
  };
  ASSERT_TRUE(eventually([&] {
    snapshot();
    return !named("popupbutton", "Character set:").empty();
  })) << nodes.dump();
  json button = named("popupbutton", "Character set:");
  EXPECT_EQ(button.value("value", ""), "Unicode (UTF-8)") << button.dump();
  EXPECT_EQ(states(button), json::array({"collapsed"})) << button.dump();
  EXPECT_EQ(named("checkbox", "Bold").value("value", ""), "0") << nodes.dump();

  for (const auto& [action, state] : {std::pair{"expand", "expanded"}, std::pair{"expand", "expanded"},
                                      std::pair{"collapse", "collapsed"}, std::pair{"collapse", "collapsed"}}) {
    json done = helper.call("axAction", {{"ref", button["ref"]}, {"action", action}});
    EXPECT_TRUE(done.contains("result")) << action << ": " << done.dump();
    snapshot();
    EXPECT_EQ(states(named("popupbutton", "Character set:")), json::array({state})) << action << ": " << nodes.dump();
  }
  json pressed = helper.call("axAction", {{"ref", button["ref"]}, {"action", "press"}});
  EXPECT_TRUE(pressed.contains("result")) << pressed.dump();
  snapshot();
  EXPECT_EQ(states(named("popupbutton", "Character set:")), json::array({"expanded"})) << nodes.dump();
}

// The X server's rule, whatever the toolkit: a window's picture holds the
// unmanaged windows its own client maps over it, and no other client's.
TEST(DesktopPopUpPictures, AWindowsPictureHoldsItsClientsPopUpsOnly) {
  REQUIRE_TEST_DESKTOP();
  Helper helper;
  XClient own, other;
  own.window(300, 200, 400, 300, 0xff0000, false);
  std::this_thread::sleep_for(300ms);  // placed by the window manager
  json w = windowOf(helper, getpid());
  const int x = w["frame"]["x"], y = w["frame"]["y"], width = w["frame"]["w"], height = w["frame"]["h"];
  // Over its lower half: its own client's green pop-up on the left,
  // another client's blue one on the right; over its upper half, its own
  // client's half-transparent green one (a composited menu's shadow).
  own.window(x + 20, y + height / 2, 100, 60, 0x00ff00, true);
  other.window(x + width - 120, y + height / 2, 100, 60, 0x0000ff, true);
  const bool translucent = own.window(x + 20, y + 40, 100, 60, 0x80008000, true, true);
  std::this_thread::sleep_for(300ms);  // painted

  Picture picture = decodeScreenshot(helper.result("screenshot", {{"window", w["id"]}, {"maxWidth", 1920}}));
  EXPECT_TRUE(near(picture.at(70, height / 2 + 30), kGreen)) << "its own pop-up";
  EXPECT_TRUE(near(picture.at(width - 70, height / 2 + 30), kRed)) << "not another client's";
  EXPECT_TRUE(near(picture.at(width / 2, height / 4 + 10), kRed));
  if (translucent) {
    EXPECT_TRUE(near(picture.at(70, 70), {127, 128, 0})) << "laid over the window, not black";
  }
}

}  // namespace
}  // namespace deskhand::testing
