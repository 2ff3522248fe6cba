#include "platform/gnome/mutter_monitors.h"

#include <cmath>

#include "platform/gnome/mutter_displays.h"

namespace deskhand::gnome {

namespace {

struct ErrorFree {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorFree() { sd_bus_error_free(&error); }
};

}  // namespace

MonitorLookup connectorAt(sd_bus* bus, double x, double y, std::chrono::milliseconds wait) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, "org.gnome.Mutter.DisplayConfig",
                                     "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
                                     "GetCurrentState") < 0)
    return {std::nullopt, "could not ask Mutter for its monitors"};
  MessagePtr call(raw);
  ErrorFree error;
  raw = nullptr;
  if (sd_bus_call(bus, call.get(), static_cast<std::uint64_t>(wait.count()) * 1000, &error.error, &raw) < 0)
    return {std::nullopt, std::string("Mutter did not tell its monitors: ") +
                              (error.error.message != nullptr ? error.error.message : "no answer")};
  MessagePtr reply(raw);
  auto names = monitorNamesOf(reply.get());
  if (!names) return {std::nullopt, "Mutter told its monitors in a form this helper cannot read"};
  for (const auto& n : *names)
    if (std::fabs(n.origin.x - x) < 0.5 && std::fabs(n.origin.y - y) < 0.5) return {n.connector, {}};
  return {std::nullopt, "Mutter has no monitor at that place"};
}

}  // namespace deskhand::gnome
