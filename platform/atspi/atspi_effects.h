#pragma once
// Whether an application did something after it was asked to act. A toolkit
// may answer yes to a press and do nothing (a web page still settling), so a
// press counts only once the application is seen to change: any event it
// sends about its objects, windows or focus, but for the bounds that move
// on their own (animations).
//
// Toolkits send events only while somebody listens for them, so a watch has
// a connection of its own on which it listens for the watched application
// alone, started before the press; when the watch ends its connection closes
// and the registry forgets what it listened for.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/atspi/atspi_nodes.h"
#include "platform/atspi/atspi_registry.h"
#include "platform/atspi/dbus.h"

namespace deskhand::atspi {

class EffectWatch {
 public:
  // Listening to that application (its unique bus name); absent when the
  // accessibility bus cannot be reached or the registry refuses.
  static std::unique_ptr<EffectWatch> start(const std::string& busAddress, const std::string& application);
  EffectWatch(const EffectWatch&) = delete;
  EffectWatch& operator=(const EffectWatch&) = delete;

  // Whether the application has signalled a change since the watch started,
  // waiting for one at most `within`.
  bool sawChange(std::chrono::milliseconds within);

 private:
  explicit EffectWatch(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
  static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error* error);

  std::unique_ptr<Connection> connection_;  // first: the slots below go before it
  std::unique_ptr<sd_bus_slot, SlotDeleter> match_;
  std::unique_ptr<sd_bus_slot, SlotDeleter> ended_;
  bool seen_ = false;
};

// Asks `check` again, waiting a little longer before each new try (step,
// 2 × step, …), until it answers true: a toolkit may apply a write a moment
// after it answered. False when every try answers false, or at once when
// one cannot tell (nullopt: the object could not be read).
bool becomesTrue(int tries, std::chrono::milliseconds step, const std::function<std::optional<bool>()>& check);

// How long an application is given to show that a press did something.
inline constexpr std::chrono::milliseconds kEffectWithin{1500};

// An object's action (by index) done while its application is watched.
struct WatchedAction {
  Outcome outcome = Outcome::Refused;  // what the application answered
  bool changed = false;                // whether it was then seen to change
};
WatchedAction doWatchedAction(Registry& registry, Application& app, const std::string& path, int index);

}  // namespace deskhand::atspi
