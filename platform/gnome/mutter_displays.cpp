#include "platform/gnome/mutter_displays.h"

#include <algorithm>
#include <cstdint>

namespace deskhand::gnome {

namespace {
constexpr std::uint64_t kAnswerWaitMicros = 1'000'000;
constexpr std::size_t kMaxMonitors = 64;
}  // namespace

std::optional<std::vector<MonitorName>> monitorNamesOf(sd_bus_message* reply) {
  std::vector<MonitorName> out;
  std::uint32_t serial = 0;
  if (sd_bus_message_read(reply, "u", &serial) < 0 ||
      sd_bus_message_skip(reply, "a((ssss)a(siiddada{sv})a{sv})") < 0 ||
      sd_bus_message_enter_container(reply, 'a', "(iiduba(ssss)a{sv})") < 0)
    return std::nullopt;
  for (;;) {
    const int entered = sd_bus_message_enter_container(reply, 'r', "iiduba(ssss)a{sv}");
    if (entered < 0) return std::nullopt;
    if (entered == 0) break;
    std::int32_t x = 0, y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    int primary = 0;
    if (sd_bus_message_read(reply, "iidub", &x, &y, &scale, &transform, &primary) < 0 ||
        sd_bus_message_enter_container(reply, 'a', "(ssss)") < 0)
      return std::nullopt;
    // The first monitor of a logical monitor names it (mirrored ones share it).
    for (bool first = true;; first = false) {
      const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serialText = nullptr;
      const int read = sd_bus_message_read(reply, "(ssss)", &connector, &vendor, &product, &serialText);
      if (read < 0) return std::nullopt;
      if (read == 0) break;
      if (first && connector != nullptr && *connector != '\0' && out.size() < kMaxMonitors)
        out.push_back({{static_cast<double>(x), static_cast<double>(y)}, connector});
    }
    if (sd_bus_message_exit_container(reply) < 0 || sd_bus_message_skip(reply, "a{sv}") < 0 ||
        sd_bus_message_exit_container(reply) < 0)
      return std::nullopt;
  }
  return out;
}

void MutterDisplays::name(std::vector<wayland::Output>& outputs) {
  std::lock_guard lock(mutex_);
  std::vector<platform::Rect> frames;
  for (const auto& o : outputs) frames.push_back(o.frame);
  auto same = [](const platform::Rect& a, const platform::Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  const bool changed = names_.empty() || frames.size() != namedFor_.size() ||
                       !std::equal(frames.begin(), frames.end(), namedFor_.begin(), same);
  if (changed) {
    names_ = read();
    namedFor_ = std::move(frames);
  }
  for (auto& o : outputs)
    for (const auto& n : names_)
      if (o.name.empty() && n.origin.x == o.frame.x && n.origin.y == o.frame.y) o.name = n.connector;
}

std::vector<MonitorName> MutterDisplays::read() {
  if (!bus_ || sd_bus_is_open(bus_.get()) <= 0) {
    bus_.reset();
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return {};
    bus_.reset(bus);
  }
  sd_bus_message* request = nullptr;
  if (sd_bus_message_new_method_call(bus_.get(), &request, "org.gnome.Mutter.DisplayConfig",
                                     "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
                                     "GetCurrentState") < 0)
    return {};
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call(bus_.get(), request, kAnswerWaitMicros, &error, &reply);
  sd_bus_message_unref(request);
  sd_bus_error_free(&error);
  if (result < 0) return {};
  auto names = monitorNamesOf(reply);
  sd_bus_message_unref(reply);
  return names.value_or(std::vector<MonitorName>{});
}

}  // namespace deskhand::gnome
