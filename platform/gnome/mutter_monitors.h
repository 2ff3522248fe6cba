#pragma once
// Which of Mutter's monitors an output is: GNOME Shell 43 announces its
// Wayland outputs without their connectors' names (wl_output version 3), and
// its screencasts record a monitor by connector. Mutter's DisplayConfig
// tells the connectors of each logical monitor and where it is in the
// layout.
#include <chrono>
#include <optional>
#include <string>

#include "platform/gnome/screencast_bus.h"

namespace deskhand::gnome {

struct MonitorLookup {
  std::optional<std::string> connector;
  std::string error;  // why there is none
};

// The connector of the monitor whose top-left corner is at (x, y) in the
// layout's logical coordinates (of mirrored ones, the first); the call
// bounded by `wait`.
MonitorLookup connectorAt(sd_bus* bus, double x, double y, std::chrono::milliseconds wait);

}  // namespace deskhand::gnome
