#pragma once
// Whether an application did something after it was asked to act. A toolkit
// may answer yes to a press and do nothing (a web page still settling), so a
// press counts only once the application is seen to change: any event it
// sends about its objects, windows or focus, but for the bounds that move
// on their own (animations).
//
// Toolkits send events only while somebody listens for them, so a watch has
// a connection of its own on which it listens for the watched application
// alone. Every action on one application at a time shares one watch (a
// burst of presses sets up one, not hundreds); when the last action ends,
// its connection closes and the registry forgets what it listened for.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/atspi/atspi_nodes.h"
#include "platform/atspi/atspi_registry.h"
#include "platform/atspi/dbus.h"
#include "platform/change_listeners.h"

namespace deskhand::atspi {

class EffectWatch {
 public:
  // Listening to that application (its unique bus name); absent when the
  // accessibility bus cannot be reached or the registry refuses.
  static std::unique_ptr<EffectWatch> start(const std::string& busAddress, const std::string& application);
  ~EffectWatch();
  EffectWatch(const EffectWatch&) = delete;
  EffectWatch& operator=(const EffectWatch&) = delete;

  // How many changes have been seen so far: a later wait counts from it.
  std::uint64_t count();

  enum class Seen : std::uint8_t { Nothing, Change, OwnStateOnly, SelectionOnly };
  // Whether the application has signalled a change since `since`, waiting
  // for one until `deadline`. With `ownStateOf`, the state changes of that
  // object itself are not taken for the application acting (OwnStateOnly
  // when they are all there was). Safe to call from many threads at once.
  // With `visibleData`, an object saying that what it shows changed counts
  // (for a toolkit that says nothing else); otherwise it does not (it is
  // what animations send all the time). With `selectionIsNoEffect`, what
  // tells of a changed selection or focus (objects selected or unselected,
  // focused, a container's selection or active descendant) is not taken for
  // the application acting either (SelectionOnly when it is all there was,
  // but for a change of the object's own other states).
  Seen sawChange(std::uint64_t since, std::chrono::steady_clock::time_point deadline,
                 const std::string* ownStateOf = nullptr, bool visibleData = false, bool selectionIsNoEffect = false);

  // Tells `changed` of each change counted while the result lives. Nobody
  // may be waiting in sawChange to read the connection, so while anyone
  // listens a thread of the watch's reads it.
  std::unique_ptr<platform::Listening> listen(std::function<void()> changed);

 private:
  explicit EffectWatch(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
  static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error* error);
  Seen seenSince(std::uint64_t since, const std::string* ownStateOf, bool visibleData,
                 bool selectionIsNoEffect);  // under mutex_
  // Reads the connection for up to `until`, or, given the count `had`,
  // until a change past it is recorded; with pumping_ taken by the caller.
  void pump(std::chrono::steady_clock::time_point until, std::optional<std::uint64_t> had);
  void readWhileListened();  // the reader's thread

  std::unique_ptr<Connection> connection_;  // first: the slots below go before it
  std::unique_ptr<sd_bus_slot, SlotDeleter> match_;
  std::unique_ptr<sd_bus_slot, SlotDeleter> ended_;

  struct Event {
    std::uint64_t number;
    std::string path;  // the object it is about
    bool ownState;     // about that object itself (its states, name, value…)
    bool visibleData;  // only that what it shows changed
    bool selection;    // that a selection or the focus changed
  };
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool pumping_ = false;  // one waiter at a time reads the connection
  std::size_t waiting_ = 0;  // waiters waiting while another reads
  std::uint64_t count_ = 0;
  std::deque<Event> recent_;  // the last kKept events
  platform::ChangeListeners listeners_;
  bool stopping_ = false;
  bool reading_ = false;  // the reader's thread runs (joined before another starts)
  std::thread reader_;
};

// The watches in use, one for each application acted on.
class Watches {
 public:
  explicit Watches(Registry& registry) : registry_(registry) {}
  // The application's watch, started when none is in use; null when none
  // can be had.
  std::shared_ptr<EffectWatch> watch(const std::string& application);

 private:
  Registry& registry_;
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<EffectWatch>> live_;
};

// Asks `check` again, waiting a little longer before each new try (step,
// 2 × step, …), until it answers true: a toolkit may apply a write a moment
// after it answered. False when every try answers false, or at once when
// one cannot tell (nullopt: the object could not be read).
bool becomesTrue(int tries, std::chrono::milliseconds step, const std::function<std::optional<bool>()>& check);

// How long an application is given to show that a press did something,
// from its answer to the press.
inline constexpr std::chrono::milliseconds kEffectWithin{1500};

// An object's action (by index) done while its application is watched.
struct WatchedAction {
  // False when the application could not be watched: then nothing was sent,
  // for what cannot be confirmed is not done.
  bool watched = false;
  // The step before the action failed: the action was not sent.
  bool unprepared = false;
  Outcome outcome = Outcome::Refused;  // what the application answered
  EffectWatch::Seen seen = EffectWatch::Seen::Nothing;  // what followed
};
struct WatchRules {
  // The action changes the object's state without clicking it: its own
  // state changing does not count.
  bool onlyToggles = false;
  // The object is an item that can be selected: a changed selection or
  // focus alone is no sign that the application acted on it.
  bool selectable = false;
  // Done first, while watched (what it changes counts as the action's own):
  // false when it failed, and the action is then not sent.
  std::function<bool()> first;
};
WatchedAction doWatchedAction(Watches& watches, Application& app, const std::string& path, int index,
                              const WatchRules& rules = {});

}  // namespace deskhand::atspi
