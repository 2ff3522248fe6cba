#pragma once
// The seat's idle time from Mutter's idle monitor, which it offers on the
// session bus to any program.
#include <systemd/sd-bus.h>

#include <memory>
#include <mutex>
#include <optional>

namespace deskhand::gnome {

class MutterIdle {
 public:
  // Seconds since the person's (or any synthesized) last input; absent when
  // Mutter does not answer.
  std::optional<double> secondsIdle();

 private:
  struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
  };
  std::mutex mutex_;
  std::unique_ptr<sd_bus, BusUnref> bus_;
};

}  // namespace deskhand::gnome
