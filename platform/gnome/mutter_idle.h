#pragma once
// The seat's idle time from Mutter's idle monitor, which it offers on the
// session bus to any program.
#include <systemd/sd-bus.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/gnome/bus_objects.h"

namespace deskhand::gnome {

class MutterIdle {
 public:
  // Seconds since the person's (or any synthesized) last input; absent when
  // Mutter does not answer.
  std::optional<double> secondsIdle();

 private:
  std::mutex mutex_;
  BusPtr bus_;
};

}  // namespace deskhand::gnome
