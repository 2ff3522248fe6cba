#include "platform/gnome/mutter_monitors.h"

#include <cmath>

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
  sd_bus_message* m = reply.get();
  const MonitorLookup unreadable{std::nullopt, "Mutter told its monitors in a form this helper cannot read"};
  // (serial, monitors, logical monitors, properties): the logical monitors
  // are (x, y, scale, transform, primary, [(connector, vendor, product,
  // serial)], properties).
  std::uint32_t serial = 0;
  if (sd_bus_message_read(m, "u", &serial) < 0 || sd_bus_message_skip(m, "a((ssss)a(siiddada{sv})a{sv})") < 0 ||
      sd_bus_message_enter_container(m, 'a', "(iiduba(ssss)a{sv})") < 0)
    return unreadable;
  for (;;) {
    int r = sd_bus_message_enter_container(m, 'r', "iiduba(ssss)a{sv}");
    if (r < 0) return unreadable;
    if (r == 0) break;
    std::int32_t left = 0, top = 0;
    double scale = 0;
    std::uint32_t transform = 0;
    int primary = 0;
    if (sd_bus_message_read(m, "iidub", &left, &top, &scale, &transform, &primary) < 0 ||
        sd_bus_message_enter_container(m, 'a', "(ssss)") < 0)
      return unreadable;
    std::optional<std::string> first;
    for (;;) {
      const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serialText = nullptr;
      r = sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serialText);
      if (r < 0) return unreadable;
      if (r == 0) break;
      if (!first && connector != nullptr && *connector != '\0') first = connector;
    }
    if (sd_bus_message_exit_container(m) < 0 || sd_bus_message_skip(m, "a{sv}") < 0 ||
        sd_bus_message_exit_container(m) < 0)
      return unreadable;
    if (first && std::fabs(left - x) < 0.5 && std::fabs(top - y) < 0.5) return {first, {}};
  }
  return {std::nullopt, "Mutter has no monitor at that place"};
}

}  // namespace deskhand::gnome
