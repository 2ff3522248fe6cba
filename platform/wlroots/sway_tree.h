#pragma once
// What sway's layout tree says: its windows as the desktop's top-level
// windows, front to back, and its outputs. Pure: the tree is the
// compositor's answer, read as untrusted JSON.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/freedesktop/top_levels.h"
#include "platform/wayland/compositor_outputs.h"
#include "platform/types.h"

namespace deskhand::wlroots {

// Every window of the tree (a view: a container with a client's surface)
// front to back, and the focused one. A window is on screen when its
// workspace is the one its output shows and sway says it is visible; one in
// the scratchpad is hidden, the nearest thing to minimized.
freedesktop::DesktopState desktopOfTree(const nlohmann::json& tree);

// An output's id is its container id.
using Output = wayland::Output;

// The outputs of the tree that are on, in the compositor's order.
std::vector<Output> outputsOf(const nlohmann::json& tree);

}  // namespace deskhand::wlroots
