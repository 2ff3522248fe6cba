#include "platform/x11/focus_placement.h"

#include <string>
#include <thread>
#include <vector>

namespace deskhand::x11 {

namespace {

// Frames and the windows toolkits nest inside clients are a few levels
// deep; a deeper chain, or a frame of many windows, is not walked further.
constexpr int kMaxDepth = 8;
constexpr int kFrameLevels = 3;
constexpr std::size_t kMostFrameWindows = 256;
constexpr auto kPollEvery = std::chrono::milliseconds(5);

// Whether any window within `top`, a few levels down, is a viewable client.
bool showsClient(Connection& x, xcb_window_t top, xcb_atom_t wmState) {
  xcb_connection_t* c = x.get();
  std::vector<xcb_window_t> level{top};
  std::size_t seen = 0;
  for (int depth = 0; depth < kFrameLevels && !level.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (xcb_window_t w : level) trees.push_back(xcb_query_tree(c, w));
    std::vector<xcb_window_t> children;
    for (auto cookie : trees) {
      auto tree = await(c, cookie, xcb_query_tree_reply);
      if (!tree) continue;
      const xcb_window_t* data = xcb_query_tree_children(tree.get());
      children.insert(children.end(), data, data + xcb_query_tree_children_length(tree.get()));
    }
    // Too many to ask about: taken as showing one, so nothing waits.
    seen += children.size();
    if (seen > kMostFrameWindows) return true;
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_property_cookie_t>> asked;
    for (xcb_window_t w : children)
      asked.emplace_back(xcb_get_window_attributes(c, w),
                         xcb_get_property(c, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
    bool shows = false;
    for (auto [attributesCookie, stateCookie] : asked) {
      auto attributes = await(c, attributesCookie, xcb_get_window_attributes_reply);
      auto state = await(c, stateCookie, xcb_get_property_reply);
      if (attributes && state && state->type != XCB_NONE && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        shows = true;
    }
    if (shows) return true;
    level = std::move(children);
  }
  return false;
}

}  // namespace

Focus focusPlace(Connection& x) {
  if (!x.alive()) return {};
  xcb_connection_t* c = x.get();
  const auto atoms = x.atoms({"WM_STATE", "WM_S" + std::to_string(x.screenNumber()), "_NET_SUPPORTING_WM_CHECK"});
  const xcb_atom_t wmState = atoms[0];
  if (wmState == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE) return {};
  auto focusCookie = xcb_get_input_focus(c);
  auto ownerCookie = xcb_get_selection_owner(c, atoms[1]);
  auto checkCookie = requestProperty(x, x.root(), atoms[2], 1);
  auto focus = await(c, focusCookie, xcb_get_input_focus_reply);
  auto owner = await(c, ownerCookie, xcb_get_selection_owner_reply);
  auto check = awaitProperty(x, checkCookie);
  if (!focus || !owner || owner->owner == XCB_NONE) return {};
  const xcb_window_t focused = focus->focus;
  // Where the X server puts the focus of a withdrawn window (by the revert
  // mode it was focused with) or of its unmapped frame: nothing, the
  // pointer's window, the root.
  if (focused == XCB_NONE || focused == XCB_INPUT_FOCUS_POINTER_ROOT || focused == x.root())
    return {FocusPlace::Unplaced, focused};
  if (check && check->type == XCB_ATOM_WINDOW) {
    auto ids = check->cardinals();
    if (!ids.empty() && ids.front() == focused) return {FocusPlace::Unplaced, focused};
  }

  // Up to the top-level window: a client on the way holds the focus.
  xcb_window_t w = focused;
  xcb_window_t top = XCB_NONE;
  for (int depth = 0; depth < kMaxDepth && top == XCB_NONE; ++depth) {
    auto treeCookie = xcb_query_tree(c, w);
    auto stateCookie = xcb_get_property(c, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    auto tree = await(c, treeCookie, xcb_query_tree_reply);
    auto state = await(c, stateCookie, xcb_get_property_reply);
    // A window gone meanwhile: the focus has moved on; it is read again.
    if (!tree || !state || tree->parent == XCB_NONE) return {FocusPlace::Elsewhere, focused};
    if (state->type != XCB_NONE) return {FocusPlace::Client, focused};
    if (tree->parent == x.root()) top = w;
    else w = tree->parent;
  }
  if (top == XCB_NONE) return {FocusPlace::Elsewhere, focused};
  // Pop-ups are no clients, and toolkits may focus them.
  auto attributes = await(c, xcb_get_window_attributes(c, top), xcb_get_window_attributes_reply);
  if (!attributes || attributes->override_redirect != 0) return {FocusPlace::Elsewhere, focused};
  return {showsClient(x, top, wmState) ? FocusPlace::Client : FocusPlace::Unplaced, focused};
}

void FocusPlacement::await(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  Focus focus = focusPlace(x_);
  if (focus.place != FocusPlace::Unplaced) {
    if (focus.place == FocusPlace::Client) gaveUpOn_.reset();
    return;
  }
  if (gaveUpOn_ == focus.window) return;
  // On its way to a client the focus may pass through nothing and the
  // window manager's own window: only a client ends the wait.
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollEvery);
    focus = focusPlace(x_);
    if (focus.place == FocusPlace::Client) {
      gaveUpOn_.reset();
      return;
    }
  }
  gaveUpOn_ = focus.window;
}

}  // namespace deskhand::x11
