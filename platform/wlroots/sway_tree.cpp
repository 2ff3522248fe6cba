/*
 * Turns sway's layout tree into a sorted window list and an output list. The small readers at the
 * top give a default for a missing or mistyped member, so the rest can read the JSON without
 * checking types. desktopOfTree goes over the tree twice with one Walk: node collects the windows
 * with their flags, then rank numbers them by focus history. The sort needs both results, so it
 * comes last. Nothing is kept between calls.
 */
#include "platform/wlroots/sway_tree.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace deskhand::wlroots {

using freedesktop::DesktopState;
using freedesktop::TopLevel;
using json = nlohmann::json;

namespace {

// A tree nested deeper than any layout is garbage; stop there.
constexpr int kMaxDepth = 64;

// Gives a pointer into the caller's JSON, not a copy, so it is good only while that tree lives.
// Null covers both a missing key and a value that is no object.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text(const json& object, const char* key) {
  const json* v = member(object, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

bool flag(const json& object, const char* key) {
  const json* v = member(object, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

double number(const json& object, const char* key, double otherwise = 0) {
  const json* v = member(object, key);
  return v != nullptr && v->is_number() ? v->get<double>() : otherwise;
}

// 0 stands for "no usable id": anything outside 1 to 4294967295 becomes 0 rather than being cut
// down to 32 bits, where 4294967297 would pass for 1.
std::uint32_t id(const json& node) {
  const json* v = member(node, "id");
  if (v == nullptr || !v->is_number_integer()) return 0;
  auto n = v->get<std::int64_t>();
  return n > 0 && n <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(n) : 0;
}

// A missing rectangle is all zeros, and a missing side is 0 by itself; callers that need an area
// have to test for it.
platform::Rect rect(const json& node, const char* key) {
  const json* r = member(node, key);
  if (r == nullptr) return {};
  return {number(*r, "x"), number(*r, "y"), number(*r, "width"), number(*r, "height")};
}

const json& children(const json& node, const char* key) {
  // The result is a reference, so the fallback must outlive the call: one shared empty array
  // serves every node without the list.
  static const json none = json::array();
  const json* v = member(node, key);
  return v != nullptr && v->is_array() ? *v : none;
}

// A view is a container that holds a client's surface rather than other
// containers: it has the client's process.
bool isView(const json& node) {
  const std::string type = text(node, "type");
  // The type check keeps out an empty workspace, which also has no children. The integer pid
  // required below is what lets Walk::view read it without a null check.
  if (type != "con" && type != "floating_con") return false;
  const json* pid = member(node, "pid");
  return pid != nullptr && pid->is_number_integer() && children(node, "nodes").empty() &&
         children(node, "floating_nodes").empty();
}

TopLevel::Kind kindOf(const json& view) {
  // Only X11 clients say what kind of window they are.
  const json* properties = member(view, "window_properties");
  // Without window_properties the type is empty and falls through to Normal, so a Wayland client's
  // dialog counts as Normal too.
  const std::string type = properties != nullptr ? text(*properties, "window_type") : "";
  if (type == "dialog") return TopLevel::Kind::Dialog;
  if (type == "utility" || type == "toolbar") return TopLevel::Kind::Utility;
  if (type == "splash") return TopLevel::Kind::Other;
  return TopLevel::Kind::Normal;
}

// A window with the two flags that only the sort needs; desktopOfTree drops them when it hands
// over the window.
struct Found {
  TopLevel window;
  bool fullscreen = false;
  bool floating = false;
};

struct Walk {
  std::vector<Found> found;
  // Maps a window id to its rank: 0 for the first leaf rank reaches, then 1, 2 and so on.
  std::unordered_map<std::uint32_t, std::size_t> recency;  // by focus, most recent first
  std::uint32_t focused = 0;

  void view(const json& node, bool shown, bool scratchpad, bool floating) {
    Found f;
    TopLevel& w = f.window;
    w.id = id(node);
    // Without an id the window could be neither ranked nor addressed by a command, so it is left
    // out.
    if (w.id == 0) return;
    // Clamped before the cast: a negative pid becomes 0, and one too large becomes the type's
    // maximum instead of wrapping.
    w.pid = static_cast<platform::Pid>(std::clamp<std::int64_t>(member(node, "pid")->get<std::int64_t>(), 0,
                                                                std::numeric_limits<platform::Pid>::max()));
    w.title = text(node, "name");
    if (const json* properties = member(node, "window_properties"); properties != nullptr) {
      w.instance = text(*properties, "instance");
      w.windowClass = text(*properties, "class");
    } else {
      // A Wayland client's app id is its class, and its toolkit's
      // application id where the toolkit sets one (GTK does).
      w.windowClass = w.instance = w.toolkitAppId = text(node, "app_id");
    }
    w.kind = kindOf(node);
    const platform::Rect outer = rect(node, "rect");
    const platform::Rect inner = rect(node, "window_rect");
    const platform::Rect deco = rect(node, "deco_rect");
    // window_rect is relative to the container. With rect (100, 50, 800, 600), window_rect (2, 0,
    // 796, 598) and a title bar 20 high, the client is (102, 50, 796, 598) and the frame (100, 30,
    // 800, 620).
    w.client = {outer.x + inner.x, outer.y + inner.y, inner.width, inner.height};
    // The title bar is drawn above the container's area.
    w.frame = {outer.x, outer.y - deco.height, outer.width, outer.height + deco.height};
    w.managed = true;
    w.viewable = shown && !scratchpad && flag(node, "visible");
    w.hidden = scratchpad;
    w.placesWithinWindow = text(node, "shell") == "xdg_shell";
    f.fullscreen = number(node, "fullscreen_mode") != 0;
    f.floating = floating;
    // Stays 0 when no window has the focus, and desktopOfTree passes that on as the active id.
    if (flag(node, "focused")) focused = w.id;
    found.push_back(std::move(f));
  }

  void node(const json& n, int depth, bool shown, bool scratchpad, bool floating) {
    if (depth > kMaxDepth || !n.is_object()) return;
    if (isView(n)) return view(n, shown, scratchpad, floating);
    for (const json& c : children(n, "nodes")) node(c, depth + 1, shown, scratchpad, floating);
    // Floating is inherited: a tiled child inside a floating container is floating as well,
    // because the first loop passes the flag on unchanged.
    for (const json& c : children(n, "floating_nodes")) node(c, depth + 1, shown, scratchpad, true);
  }

  // Leaves in the order sway last focused them: each container lists its
  // children most recently focused first.
  void rank(const json& n, int depth) {
    if (depth > kMaxDepth || !n.is_object()) return;
    if (isView(n)) {
      // The size before insertion is the next free rank, and emplace keeps the first rank if an id
      // turns up again.
      recency.emplace(id(n), recency.size());
      return;
    }
    // The focus list holds only ids, so the children of both lists are indexed first. With
    // children 5, 6 and 7, all views, and focus [7, 5], the ranks run 7, 5, 6.
    std::unordered_map<std::uint32_t, const json*> byId;
    for (const char* key : {"nodes", "floating_nodes"})
      for (const json& c : children(n, key)) byId.emplace(id(c), &c);
    for (const json& f : children(n, "focus")) {
      if (!f.is_number_integer()) continue;
      auto it = byId.find(static_cast<std::uint32_t>(f.get<std::int64_t>()));
      if (it == byId.end()) continue;
      rank(*it->second, depth + 1);
      // Erasing makes a repeated id in the focus list count once, and leaves in byId just the
      // children the list did not name.
      byId.erase(it);
    }
    // Children the focus list leaves out still get a rank, after the named ones, in no particular
    // order among themselves.
    for (const auto& [childId, child] : byId) rank(*child, depth + 1);
  }
};

}  // namespace

DesktopState desktopOfTree(const json& tree) {
  Walk walk;
  for (const json& output : children(tree, "nodes")) {
    const bool scratchpadOutput = text(output, "name") == "__i3";
    const std::string current = text(output, "current_workspace");
    for (const json& workspace : children(output, "nodes")) {
      const bool shown = !scratchpadOutput && text(workspace, "name") == current;
      // Depth 2 because the root is 0 and an output 1, which matches the count rank makes from the
      // root.
      walk.node(workspace, 2, shown, scratchpadOutput, false);
    }
  }
  walk.rank(tree, 0);
  auto rankOf = [&](const Found& f) {
    auto it = walk.recency.find(f.window.id);
    // A window without a rank sorts behind all ranked ones, since the size is one more than the
    // highest rank.
    return it == walk.recency.end() ? walk.recency.size() : it->second;
  };
  // Front to back: what is shown before what is not; on a screen, a
  // full-screen window above floating ones above the tiled, each kind by
  // how recently it had the focus (sway raises what it focuses).
  std::stable_sort(walk.found.begin(), walk.found.end(), [&](const Found& a, const Found& b) {
    // Off-screen windows skip the full-screen and floating tests and go by recency alone. On
    // screen, a full-screen window of rank 3 comes before a floating one of rank 0, and that
    // before a tiled one of rank 1. Equal windows keep their tree order.
    if (a.window.onScreen() != b.window.onScreen()) return a.window.onScreen();
    if (a.window.onScreen()) {
      if (a.fullscreen != b.fullscreen) return a.fullscreen;
      if (a.floating != b.floating) return a.floating;
    }
    return rankOf(a) < rankOf(b);
  });
  DesktopState state;
  state.active = walk.focused;
  state.windows.reserve(walk.found.size());
  for (auto& f : walk.found) state.windows.push_back(std::move(f.window));
  return state;
}

std::vector<Output> outputsOf(const json& tree) {
  std::vector<Output> out;
  for (const json& o : children(tree, "nodes")) {
    // The scratchpad's output is sway's own, never on.
    if (text(o, "type") != "output" || text(o, "name") == "__i3") continue;
    // Only an explicit false drops the output; one that does not say is taken to be on.
    if (const json* active = member(o, "active"); active != nullptr && active->is_boolean() && !active->get<bool>())
      continue;
    Output output;
    output.id = id(o);
    output.name = text(o, "name");
    output.frame = rect(o, "rect");
    output.scale = number(o, "scale", 1);
    // The scale falls back to 1 for 0, a negative or anything above 16, so a caller can divide by
    // it. The negated test would catch a NaN as well.
    if (!(output.scale > 0) || output.scale > 16) output.scale = 1;
    if (output.id == 0 || !(output.frame.width > 0) || !(output.frame.height > 0)) continue;
    out.push_back(std::move(output));
  }
  return out;
}

}  // namespace deskhand::wlroots
