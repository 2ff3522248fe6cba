#include "platform/atspi/atspi_effects.h"

#include <cstring>
#include <thread>

namespace deskhand::atspi {

namespace {

constexpr auto kRegistryTimeout = std::chrono::milliseconds(1000);
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";

bool startsWith(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

std::unique_ptr<EffectWatch> EffectWatch::start(const std::string& busAddress, const std::string& application) {
  if (busAddress.empty() || application.empty() || application.find('\'') != std::string::npos) return nullptr;
  auto connection = Connection::open(busAddress, true);
  if (!connection) return nullptr;
  std::unique_ptr<EffectWatch> watch(new EffectWatch(std::move(connection)));
  sd_bus* bus = watch->connection_->get();
  // Only what that application sends reaches this connection.
  const std::string rule = "type='signal',sender='" + application + "'";
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_match(bus, &slot, rule.c_str(), onSignal, watch.get()) < 0) return nullptr;
  watch->match_.reset(slot);
  // An application that ends (a dialog whose button closed it) sends
  // nothing more: its name leaving the bus is the change.
  const std::string gone = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='" + application + "'";
  slot = nullptr;
  if (sd_bus_add_match(bus, &slot, gone.c_str(), onSignal, watch.get()) < 0) return nullptr;
  watch->ended_.reset(slot);
  // The registry tells the applications what is listened for before it
  // answers, so the application knows before it is asked to act.
  bool registered = true;
  {
    Batch batch(*watch->connection_, kRegistryTimeout);
    for (const char* event : {"object:", "window:", "focus:"}) {
      batch.call(kRegistry, kRegistryPath, kRegistry, "RegisterEvent",
                 // The event, no properties, from the watched application
                 // only: the others are not told that somebody listens.
                 [event, &application](sd_bus_message* m) {
                   return sd_bus_message_append(m, "sass", event, 0, application.c_str());
                 },
                 [&registered](sd_bus_message*, CallError error) { registered = registered && !error; });
    }
    batch.run();
  }
  if (!registered) return nullptr;
  return watch;
}

int EffectWatch::onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* watch = static_cast<EffectWatch*>(userdata);
  const char* interface = sd_bus_message_get_interface(message);
  const char* member = sd_bus_message_get_member(message);
  if (startsWith(interface, "org.freedesktop.DBus")) {
    watch->seen_ = true;
  } else if (startsWith(interface, "org.a11y.atspi.Event.Object")) {
    // Moving bounds are what animations send all the time.
    if (member != nullptr && std::strcmp(member, "BoundsChanged") != 0 && std::strcmp(member, "VisibleDataChanged") != 0)
      watch->seen_ = true;
  } else if (startsWith(interface, "org.a11y.atspi.Event.") || startsWith(interface, "org.a11y.atspi.Cache")) {
    watch->seen_ = true;
  }
  return 0;
}

bool becomesTrue(int tries, std::chrono::milliseconds step, const std::function<std::optional<bool>()>& check) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(step * attempt);
    auto now = check();
    if (!now) return false;
    if (*now) return true;
  }
  return false;
}

WatchedAction doWatchedAction(Registry& registry, Application& app, const std::string& path, int index) {
  auto watch = EffectWatch::start(registry.busAddress(), app.busName());
  WatchedAction done;
  done.outcome = invoke(app, path, "org.a11y.atspi.Action", "DoAction",
                        [index](sd_bus_message* m) { return sd_bus_message_append(m, "i", index); }, "b");
  // Without a watch nothing can be confirmed: the action counts as unseen.
  done.changed = done.outcome == Outcome::Done && watch && watch->sawChange(kEffectWithin);
  return done;
}

bool EffectWatch::sawChange(std::chrono::milliseconds within) {
  sd_bus* bus = connection_->get();
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!seen_) {
    int r = sd_bus_process(bus, nullptr);
    if (r > 0) continue;
    if (r < 0) break;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    if (sd_bus_wait(bus, static_cast<std::uint64_t>(left.count())) < 0) break;
  }
  return seen_;
}

}  // namespace deskhand::atspi
