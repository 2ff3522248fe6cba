#pragma once
// What the Wayland sessions' tests share: finding elements once the toolkit
// has laid them out, and the requests they send.
#include <algorithm>
#include <string>
#include <utility>

#include "desktop_support.h"

namespace deskhand::testing {

inline json nodeWith(const json& nodes, const std::string& role, const json& value) {
  for (const auto& n : nodes)
    if (n["role"] == role && n.value("value", json()) == value) return n;
  return json();
}

inline json foreground(const json& event, const json& window) {
  return {{"foreground", true}, {"window", window["id"]}, {"event", event}};
}

inline json centreOf(const json& node) {
  const json& f = node["frame"];
  return {{"x", f["x"].get<int>() + f["w"].get<int>() / 2}, {"y", f["y"].get<int>() + f["h"].get<int>() / 2}};
}

// The first enabled element of the window in that role (and with that name,
// when one is given), once the toolkit has laid it out: a new window is
// drawn at its own size first, then at the size the compositor gives it.
inline json elementOf(Helper& helper, const json& window, const std::string& role, const std::string& name = "") {
  json found, previous;
  eventually([&] {
    json tree = helper.result("axTree", {{"window", window["id"]}});
    previous = std::exchange(found, json());
    for (const auto& n : tree["nodes"])
      if (n["role"] == role && !n.contains("disabled") && (name.empty() || n.value("name", "") == name)) {
        found = n;
        break;
      }
    if (found.is_null() || previous.is_null() || found["frame"] != previous["frame"]) {
      std::this_thread::sleep_for(150ms);
      return false;
    }
    return true;
  });
  if (found.is_null()) throw std::runtime_error("no " + role + " " + name + " in the window");
  return found;
}

// Clicks on what the snapshot shows, the wheel and a drag reach GTK
// dialogs: a button pressed, a scale moved five steps by five notches down,
// and dragged to its end.
inline void pointerReachesZenity(Helper& helper) {
  {
    Program question({"zenity", "--question", "--title=dh-question", "--text=Proceed?"});
    json w = windowOf(helper, question.pid());
    json yes = elementOf(helper, w, "button", "Yes");
    json at = centreOf(yes);
    helper.result("input", foreground({{"type", "click"}, {"x", at["x"]}, {"y", at["y"]}}, w));
    EXPECT_EQ(question.finish().second, 0) << "clicked Yes at " << at.dump();
  }
  for (bool drag : {false, true}) {
    Program scale({"zenity", "--scale", "--title=dh-scale", "--value=50", "--min-value=0", "--max-value=100",
                   "--step=1"},
                  true);
    json w = windowOf(helper, scale.pid());
    json slider = elementOf(helper, w, "slider");
    json at = centreOf(slider);
    if (drag) {
      // From the knob (in the middle at 50) past the right end, or to the
      // display's last column where the slider reaches it (a point on no
      // display is refused).
      const json& f = slider["frame"];
      const json display = helper.result("displays")[0]["frame"];
      const int right = display["x"].get<int>() + display["w"].get<int>() - 1;
      json end = {{"x", std::min(f["x"].get<int>() + f["w"].get<int>() + 40, right)}, {"y", at["y"]}};
      helper.result("input", foreground({{"type", "drag"}, {"from", at}, {"to", end}}, w));
    } else {
      helper.result("input", foreground({{"type", "scroll"}, {"x", at["x"]}, {"y", at["y"]}, {"dy", 5}}, w));
    }
    helper.result("input", foreground({{"type", "key"}, {"key", "enter"}}, w));
    auto [output, status] = scale.finish();
    EXPECT_EQ(status, 0);
    // Five lines down: five steps down; dragged to the end: the maximum.
    EXPECT_EQ(output, drag ? "100\n" : "45\n");
  }
}

// Idle time from the compositor's notifications, and its own clipboard
// (the sessions have no XWayland) both ways against wl-clipboard.
inline void idleAndClipboardOfTheSeat(Helper& helper) {
  helper.result("input", {{"foreground", true}, {"event", {{"type", "move"}, {"x", 5}, {"y", 5}}}});
  EXPECT_LT(helper.result("idle")["ms"].get<std::int64_t>(), 500);
  std::this_thread::sleep_for(600ms);
  EXPECT_GE(helper.result("idle")["ms"].get<std::int64_t>(), 550);

  // The session has no XWayland: this is the compositor's own clipboard.
  const std::string text = "clipboard ✓ ünïcode 日本 — line one\nline two";
  helper.result("clipboardWrite", {{"text", text}});
  EXPECT_EQ(run({"wl-paste", "--no-newline"}), text);
  EXPECT_NE(run({"wl-paste", "--list-types"}).find("text/plain;charset=utf-8"), std::string::npos);
  run({"wl-copy", "from another program ✓"});
  EXPECT_TRUE(eventually([&] { return helper.result("clipboardRead")["text"] == "from another program ✓"; }, 3s));
  helper.result("clipboardWrite", json::object());
  EXPECT_EQ(run({"wl-paste", "--no-newline"}), "");
}

}  // namespace deskhand::testing
