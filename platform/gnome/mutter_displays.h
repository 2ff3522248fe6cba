#pragma once
// The names Mutter gives its monitors (the connectors, "DP-1", "Meta-0"),
// which its Wayland outputs do not tell before Mutter 44: read from its
// display configuration, open on the session bus to any program.
#include <systemd/sd-bus.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/wayland/compositor_outputs.h"

#include "platform/gnome/bus_objects.h"

namespace deskhand::gnome {

struct MonitorName {
  platform::Point origin;  // the logical monitor's top left, in the layout
  std::string connector;
};

class MutterDisplays {
 public:
  // Gives the outputs that have none the name of Mutter's monitor at their
  // place; Mutter is asked again only when the outputs change.
  void name(std::vector<wayland::Output>& outputs);

 private:
  std::mutex mutex_;
  BusPtr bus_;
  // Empty when Mutter does not answer. Called with mutex_ held.
  std::vector<MonitorName> read();

  std::vector<MonitorName> names_;
  std::vector<platform::Rect> namedFor_;  // the outputs' frames names_ was read for
};

// What one GetCurrentState reply names: each logical monitor's place and
// its first monitor's connector (mirrored ones share the place); none when
// the reply cannot be read.
std::optional<std::vector<MonitorName>> monitorNamesOf(sd_bus_message* reply);

}  // namespace deskhand::gnome
