#pragma once
// The session bus connection GNOME's screencasts are asked for on. One connection of their own: Mutter
// ties a screencast session to the connection that made it, so a session
// never outlives it. Not thread-safe: its user serializes every use.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gnome/bus_objects.h"

namespace deskhand::gnome {

// A connection to the bus at that address, every call sd-bus makes by itself
// (a signal's match) bounded by `callWaitUs`; none when it cannot be reached.
inline BusPtr openBus(const std::string& address, std::uint64_t callWaitUs) {
  sd_bus* raw = nullptr;
  if (address.empty() || sd_bus_new(&raw) < 0) return nullptr;
  BusPtr bus(raw);
  if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
      sd_bus_set_method_call_timeout(raw, callWaitUs) < 0 || sd_bus_start(raw) < 0)
    return nullptr;
  return bus;
}

}  // namespace deskhand::gnome
