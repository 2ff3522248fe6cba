#include "platform/atspi/atspi_effects.h"

#include "platform/atspi/atspi_act.h"

#include <cstring>
#include <system_error>
#include <thread>

namespace deskhand::atspi {

namespace {

// The registry tells every listening application before it answers; under
// load that takes a while.
constexpr auto kRegistryTimeout = std::chrono::milliseconds(3000);
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
// Events remembered for the waits under way: enough for any one action's
// window; a wait that began before the oldest counts as having seen changes.
constexpr std::size_t kKept = 512;
// How long one waiter reads the connection before it lets another check.
constexpr auto kSlice = std::chrono::milliseconds(50);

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
  const char* path = sd_bus_message_get_path(message);
  bool counts = false, ownState = false, visibleData = false, selection = false;
  auto is = [member](const char* name) { return member != nullptr && std::strcmp(member, name) == 0; };
  if (startsWith(interface, "org.freedesktop.DBus")) {
    counts = true;
  } else if (startsWith(interface, "org.a11y.atspi.Event.Object")) {
    // Moving bounds are what animations send all the time.
    counts = !is("BoundsChanged");
    visibleData = is("VisibleDataChanged");
    ownState = true;  // about the object at `path`
    selection = is("SelectionChanged") || is("ActiveDescendantChanged");
    if (is("StateChanged")) {
      const char* which = nullptr;
      selection = sd_bus_message_read(message, "s", &which) > 0 && which != nullptr &&
                  (std::strcmp(which, "selected") == 0 || std::strcmp(which, "focused") == 0);
    }
  } else if (startsWith(interface, "org.a11y.atspi.Event.") || startsWith(interface, "org.a11y.atspi.Cache")) {
    counts = true;
    selection = startsWith(interface, "org.a11y.atspi.Event.Focus");
  }
  if (!counts) return 0;
  {
    std::lock_guard lock(watch->mutex_);
    watch->recent_.push_back(Event{++watch->count_, path != nullptr ? path : "", ownState, visibleData, selection});
    if (watch->recent_.size() > kKept) watch->recent_.pop_front();
    watch->arrived_.notify_all();
  }
  watch->listeners_.tell();
  return 0;
}

EffectWatch::~EffectWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    arrived_.notify_all();
  }
  if (reader_.joinable()) reader_.join();
}

std::unique_ptr<platform::Listening> EffectWatch::listen(std::function<void()> changed) {
  auto listening = listeners_.add(std::move(changed));
  std::unique_lock lock(mutex_);
  if (reading_ || stopping_) return listening;
  // A reader that has just seen the last listener go is let end first.
  if (reader_.joinable()) {
    std::thread ended = std::move(reader_);
    lock.unlock();
    ended.join();
    lock.lock();
    if (reading_ || stopping_) return listening;
  }
  reading_ = true;
  try {
    reader_ = std::thread([this] { readWhileListened(); });
  } catch (const std::system_error&) {
    // Without a thread nobody is told: the listener's waits look on their clock.
    reading_ = false;
    return nullptr;
  }
  return listening;
}

void EffectWatch::readWhileListened() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_ || listeners_.empty()) break;
    if (pumping_) {
      // A waiter in sawChange reads for now; its signals tell the listeners too.
      ++waiting_;
      arrived_.wait_for(lock, kSlice);
      --waiting_;
      continue;
    }
    pumping_ = true;
    lock.unlock();
    pump(std::chrono::steady_clock::now() + kSlice, std::nullopt);
    lock.lock();
    pumping_ = false;
  }
  reading_ = false;
  if (waiting_ > 0) arrived_.notify_one();  // the reading is handed on
}

void EffectWatch::pump(std::chrono::steady_clock::time_point until, std::optional<std::uint64_t> had) {
  std::lock_guard busLock(connection_->mutex());
  sd_bus* bus = connection_->get();
  for (;;) {
    int r = sd_bus_process(bus, nullptr);
    if (r > 0) {
      // A change recorded is looked at at once, not at the slice's end: a
      // press would otherwise be told up to a slice late.
      if (had) {
        std::lock_guard recorded(mutex_);
        if (count_ != *had) break;
      }
      continue;
    }
    if (r < 0) break;
    auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    if (sd_bus_wait(bus, static_cast<std::uint64_t>(
                             std::chrono::duration_cast<std::chrono::microseconds>(left).count())) < 0)
      break;
  }
}

std::uint64_t EffectWatch::count() {
  std::lock_guard lock(mutex_);
  return count_;
}

EffectWatch::Seen EffectWatch::seenSince(std::uint64_t since, const std::string* ownStateOf, bool visibleData,
                                         bool selectionIsNoEffect) {
  if (count_ <= since) return Seen::Nothing;
  if (recent_.empty() || recent_.front().number > since + 1) return Seen::Change;  // more than is remembered
  bool own = false, selection = false;
  for (auto it = recent_.rbegin(); it != recent_.rend() && it->number > since; ++it) {
    if (it->visibleData && !visibleData) continue;
    if (selectionIsNoEffect && it->selection) {
      selection = true;
      continue;
    }
    if (ownStateOf != nullptr && it->ownState && it->path == *ownStateOf) {
      own = true;
      continue;
    }
    return Seen::Change;
  }
  if (own) return Seen::OwnStateOnly;
  return selection ? Seen::SelectionOnly : Seen::Nothing;
}

EffectWatch::Seen EffectWatch::sawChange(std::uint64_t since, std::chrono::steady_clock::time_point deadline,
                                         const std::string* ownStateOf, bool visibleData,
                                         bool selectionIsNoEffect) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Seen seen = seenSince(since, ownStateOf, visibleData, selectionIsNoEffect);
    const auto now = std::chrono::steady_clock::now();
    if (seen == Seen::Change || now >= deadline) {
      // Whoever leaves with nobody reading hands the reading on to one
      // waiter (one woken to take it over may be leaving too).
      if (!pumping_ && waiting_ > 0) arrived_.notify_one();
      return seen;
    }
    if (pumping_) {
      // Woken by each signal recorded, and by a reader leaving: a host's
      // hundreds of waits on one application are not all woken at every
      // slice of the reader's, which kept them waking each other.
      ++waiting_;
      arrived_.wait_until(lock, deadline);
      --waiting_;
      continue;
    }
    // This waiter reads the connection for a while; its signals are
    // recorded (onSignal takes the mutex) for every waiter.
    pumping_ = true;
    const std::uint64_t had = count_;
    lock.unlock();
    pump(std::min(deadline, now + kSlice), had);
    lock.lock();
    pumping_ = false;  // taken again at once by this waiter if it goes on waiting
  }
}

std::shared_ptr<EffectWatch> Watches::watch(const std::string& application) {
  std::lock_guard lock(mutex_);
  // Forget the ended ones.
  std::erase_if(live_, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = live_.find(application); it != live_.end())
    if (auto shared = it->second.lock()) return shared;
  std::shared_ptr<EffectWatch> started = EffectWatch::start(registry_.busAddress(), application);
  if (started) live_[application] = started;
  return started;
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

WatchedAction doWatchedAction(Watches& watches, Application& app, const std::string& path, int index,
                              const WatchRules& rules) {
  WatchedAction done;
  auto watch = watches.watch(app.busName());
  if (!watch) return done;
  done.watched = true;
  // Asked before the action: it may ask the application.
  const bool visibleData = toolkitTraits(app).saysChangesAsVisibleData;
  const std::uint64_t before = watch->count();
  if (rules.first && !rules.first()) {
    done.unprepared = true;
    return done;
  }
  done.outcome = act(app, path, index);
  if (done.outcome != Outcome::Done) return done;
  done.seen = watch->sawChange(before, std::chrono::steady_clock::now() + kEffectWithin,
                               rules.onlyToggles ? &path : nullptr, visibleData, rules.selectable);
  return done;
}

}  // namespace deskhand::atspi
