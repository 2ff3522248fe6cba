#pragma once
// What sway's layout tree says: its windows as the desktop's top-level
// windows, front to back, and its outputs. Pure: the tree is the
// compositor's answer, read as untrusted JSON.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/freedesktop/top_levels.h"
#include "platform/types.h"

namespace deskhand::wlroots {

// Every window of the tree (a view: a container with a client's surface)
// front to back, and the focused one. A window is on screen when its
// workspace is the one its output shows and sway says it is visible; one in
// the scratchpad is hidden, the nearest thing to minimized.
freedesktop::DesktopState desktopOfTree(const nlohmann::json& tree);

struct Output {
  std::uint32_t id = 0;  // the output's container id, stable while it is connected
  std::string name;      // "HEADLESS-1", "DP-2"
  platform::Rect frame;  // in the layout's coordinates
  double scale = 1;
};

// The outputs of the tree that are on, in the compositor's order.
std::vector<Output> outputsOf(const nlohmann::json& tree);

}  // namespace deskhand::wlroots
