#include "platform/wlroots/sway_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace deskhand::wlroots {
namespace {

using json = nlohmann::json;

// A view: a container with a client's surface.
json view(int id, int pid, const std::string& title, json rect, bool focused = false, bool visible = true) {
  return {{"id", id},          {"type", "con"},   {"pid", pid},     {"name", title},     {"app_id", "org.example.App"},
          {"shell", "xdg_shell"}, {"rect", rect}, {"window_rect", {{"x", 0}, {"y", 0}, {"width", rect["width"]}, {"height", rect["height"]}}},
          {"deco_rect", {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}}},
          {"focused", focused}, {"visible", visible}, {"fullscreen_mode", 0}, {"nodes", json::array()},
          {"floating_nodes", json::array()}, {"focus", json::array()}};
}

json box(int x, int y, int w, int h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// Two outputs; the first shows workspace "1" (two tiled windows, a floating
// one on top, focus last on the floating one), its workspace "2" is not
// shown; the second output shows an X11 dialog with a title bar; one window
// waits in the scratchpad.
json desktopTree() {
  json tiledA = view(11, 101, "Editor", box(0, 0, 960, 1080));
  json tiledB = view(12, 102, "Terminal", box(960, 0, 960, 1080));
  json floating = view(13, 103, "Picker", box(300, 200, 400, 300), true);
  floating["type"] = "floating_con";
  json hidden = view(14, 104, "Elsewhere", box(0, 0, 1920, 1080), false, false);
  json dialog = view(21, 201, "Save as", box(2020, 140, 600, 400));
  dialog.erase("app_id");
  dialog["shell"] = "xwayland";
  dialog["window"] = 4194316;
  dialog["window_properties"] = {{"class", "Gimp"}, {"instance", "gimp"}, {"window_type", "dialog"}};
  dialog["window_rect"] = box(0, 0, 600, 400);
  dialog["deco_rect"] = box(0, -24, 600, 24);
  json stashed = view(31, 301, "Notes", box(0, 0, 500, 500), false, false);
  stashed["type"] = "floating_con";
  return {
      {"id", 1},
      {"type", "root"},
      {"focus", {3, 4, 2}},
      {"nodes",
       {{{"id", 2},
         {"type", "output"},
         {"name", "__i3"},
         {"focus", {5}},
         {"nodes", {{{"id", 5}, {"type", "workspace"}, {"name", "__i3_scratch"}, {"floating_nodes", {stashed}}}}}},
        {{"id", 3},
         {"type", "output"},
         {"name", "DP-1"},
         {"active", true},
         {"rect", box(0, 0, 1920, 1080)},
         {"scale", 1},
         {"current_workspace", "1"},
         {"focus", {6, 7}},
         {"nodes",
          {{{"id", 6},
            {"type", "workspace"},
            {"name", "1"},
            {"focus", {13, 8}},
            {"nodes", {{{"id", 8}, {"type", "con"}, {"focus", {12, 11}}, {"nodes", {tiledA, tiledB}}}}},
            {"floating_nodes", {floating}}},
           {{"id", 7}, {"type", "workspace"}, {"name", "2"}, {"nodes", {hidden}}}}}},
        {{"id", 4},
         {"type", "output"},
         {"name", "HDMI-A-1"},
         {"active", true},
         {"rect", box(1920, 0, 2560, 1440)},
         {"scale", 2},
         {"current_workspace", "3"},
         {"nodes", {{{"id", 9}, {"type", "workspace"}, {"name", "3"}, {"focus", {21}}, {"nodes", {dialog}}}}}}}}};
}

TEST(SwayTree, WindowsFrontToBackWithTheirFramesAndStates) {
  auto state = desktopOfTree(desktopTree());
  std::vector<std::uint32_t> order;
  for (const auto& w : state.windows) order.push_back(w.id);
  // Shown before not shown; floating above tiled; each by focus recency.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{13, 12, 11, 21, 14, 31}));
  EXPECT_EQ(state.active, 13u);

  const auto* picker = state.find(13);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->pid, 103);
  EXPECT_EQ(picker->title, "Picker");
  EXPECT_EQ(picker->toolkitAppId, "org.example.App");
  EXPECT_TRUE(picker->onScreen());
  EXPECT_TRUE(picker->placesWithinWindow);
  EXPECT_EQ(picker->client.x, 300);
  EXPECT_EQ(picker->frame.height, 300);

  // The X11 dialog: its class from the X properties, its title bar in its frame.
  const auto* dialog = state.find(21);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowClass, "Gimp");
  EXPECT_EQ(dialog->kind, freedesktop::TopLevel::Kind::Dialog);
  EXPECT_FALSE(dialog->placesWithinWindow);
  EXPECT_EQ(dialog->client.y, 140);
  EXPECT_EQ(dialog->frame.y, 116);
  EXPECT_EQ(dialog->frame.height, 424);

  // On a workspace not shown: not on screen, not minimized. In the scratchpad: hidden.
  EXPECT_FALSE(state.find(14)->onScreen());
  EXPECT_FALSE(state.find(14)->hidden);
  EXPECT_TRUE(state.find(31)->hidden);
}

TEST(SwayTree, OutputsAreTheTreesOutputsThatAreOn) {
  json tree = desktopTree();
  tree["nodes"].push_back({{"id", 40}, {"type", "output"}, {"name", "DP-9"}, {"active", false}, {"rect", box(0, 0, 800, 600)}});
  auto outputs = outputsOf(tree);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].id, 3u);
  EXPECT_EQ(outputs[0].name, "DP-1");
  EXPECT_EQ(outputs[1].frame.x, 1920);
  EXPECT_EQ(outputs[1].scale, 2);
}

// The compositor's answer is untrusted: odd shapes give fewer windows, never
// a crash or a window made up.
TEST(SwayTree, GarbageGivesNothingMadeUp) {
  json deep = view(50, 5, "deep", box(0, 0, 10, 10));
  for (int i = 0; i < 200; ++i) deep = {{"id", 1000 + i}, {"type", "con"}, {"nodes", {deep}}};
  auto inWorkspace = [](const json& nodes) {
    return json{{"nodes", {{{"type", "output"}, {"nodes", {{{"type", "workspace"}, {"nodes", nodes}}}}}}}};
  };
  const json trees[] = {
      json(nullptr),
      json::array({1, 2}),
      json::parse(R"({"nodes": "no"})"),
      inWorkspace(json::array({deep})),
      inWorkspace(json::parse(R"([{"id": -4, "type": "con", "pid": 1}, {"id": 1099511627776, "type": "con", "pid": 1},
                                  {"id": "7", "type": "con", "pid": 1}, {"id": 8, "type": "con", "pid": "1"}])")),
  };
  for (const auto& t : trees) {
    EXPECT_TRUE(desktopOfTree(t).windows.empty()) << t.dump().substr(0, 200);
    EXPECT_TRUE(outputsOf(t).empty());
  }
  // A view with odd members is still a window, with what could be read.
  json odd = view(60, -3, "odd", box(0, 0, 10, 10));
  odd["name"] = nullptr;
  odd["rect"] = "wide";
  auto state = desktopOfTree(inWorkspace(json::array({odd})));
  ASSERT_EQ(state.windows.size(), 1u);
  EXPECT_EQ(state.windows[0].pid, 0);
  EXPECT_EQ(state.windows[0].title, "");
}

}  // namespace
}  // namespace deskhand::wlroots
