#include "platform/gnome/mutter_idle.h"

#include <cstdint>

namespace deskhand::gnome {

namespace {
constexpr std::uint64_t kAnswerWaitMicros = 1'000'000;
}  // namespace

std::optional<double> MutterIdle::secondsIdle() {
  std::lock_guard lock(mutex_);
  if (!bus_ || sd_bus_is_open(bus_.get()) <= 0) {
    bus_.reset();
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return std::nullopt;
    bus_.reset(bus);
  }
  sd_bus_message* request = nullptr;
  if (sd_bus_message_new_method_call(bus_.get(), &request, "org.gnome.Mutter.IdleMonitor",
                                     "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
                                     "GetIdletime") < 0)
    return std::nullopt;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call(bus_.get(), request, kAnswerWaitMicros, &error, &reply);
  sd_bus_message_unref(request);
  sd_bus_error_free(&error);
  if (result < 0) return std::nullopt;
  std::uint64_t ms = 0;
  const int read = sd_bus_message_read(reply, "t", &ms);
  sd_bus_message_unref(reply);
  if (read < 0) return std::nullopt;
  return static_cast<double>(ms) / 1000.0;
}

}  // namespace deskhand::gnome
