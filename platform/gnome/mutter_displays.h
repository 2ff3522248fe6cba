#pragma once
// The names Mutter gives its monitors (the connectors, "DP-1", "Meta-0"),
// which its Wayland outputs do not tell before Mutter 44: read from its
// display configuration, open on the session bus to any program, at most
// once in a short while.
#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"

namespace deskhand::gnome {

struct MonitorName {
  platform::Point origin;  // the logical monitor's top left, in the layout
  std::string connector;
};

class MutterDisplays {
 public:
  // Empty when Mutter does not answer.
  std::vector<MonitorName> names();

 private:
  struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
  };
  std::mutex mutex_;
  std::unique_ptr<sd_bus, BusUnref> bus_;
  std::vector<MonitorName> names_;
  std::chrono::steady_clock::time_point readAt_{};
};

// What one GetCurrentState reply names (empty when it cannot be read).
std::vector<MonitorName> monitorNamesOf(sd_bus_message* reply);

}  // namespace deskhand::gnome
