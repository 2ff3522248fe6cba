#include "platform/atspi/atspi_registry.h"

#include <cstdlib>
#include <set>

namespace deskhand::atspi {

namespace {

// Bounds the lookups made here, including connect()'s first call to an application; the time-outs
// in timeouts_ do not apply to them.
constexpr auto kBusTimeout = std::chrono::milliseconds(1000);
// The list of applications is asked again when a process is not on it, but
// not more often than this.
constexpr auto kRefreshAfter = std::chrono::milliseconds(200);

// The string read belongs to the message, so a copy is returned. A failed call (null message) or a
// reply of another type gives an empty string.
std::string readString(sd_bus_message* m) {
  const char* s = nullptr;
  if (m == nullptr || sd_bus_message_read(m, "s", &s) < 0 || s == nullptr) return {};
  return s;
}

}  // namespace

Registry::Registry(std::function<std::string()> fallbackAddress, bool keepLines)
    : fallbackAddress_(std::move(fallbackAddress)), keepLines_(keepLines) {}

Connection* Registry::bus() {
  if (bus_ && bus_->usable()) return bus_.get();
  bus_.reset();
  pidOfName_.clear();
  byName_.clear();
  std::string address;
  if (auto session = sessionBusAddress(); !session.empty()) {
    if (auto sessionBus = Connection::open(session, true)) {
      std::lock_guard lock(sessionBus->mutex());
      Batch batch(*sessionBus, kBusTimeout);
      batch.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                 [&](sd_bus_message* reply, CallError) { address = readString(reply); });
      batch.run();
    }
  }
  // The bus launcher also records the address on the display, which is
  // all there is to go by in a process started without the session's
  // environment.
  if (address.empty() && fallbackAddress_) address = fallbackAddress_();
  if (address.empty()) return nullptr;
  bus_ = std::shared_ptr<Connection>(Connection::open(address, true));
  if (bus_) address_ = address;
  if (bus_ && keepLines_ && !keeper_) keeper_ = std::make_shared<LineKeeper>(address);
  return bus_.get();
}

bool Registry::reachable() {
  std::lock_guard lock(mutex_);
  return bus() != nullptr;
}

std::string Registry::busAddress() {
  std::lock_guard lock(mutex_);
  return bus() != nullptr ? address_ : std::string();
}

void Registry::refresh() {
  Connection* b = bus();
  if (b == nullptr) return;
  // Set before asking, so a list that fails to arrive also counts towards kRefreshAfter; an
  // unreachable bus does not.
  refreshedAt_ = std::chrono::steady_clock::now();
  std::vector<std::string> names;
  std::lock_guard lock(b->mutex());
  {
    Batch batch(*b, kBusTimeout);
    batch.call("org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Accessible", "GetChildren", nullptr,
               [&](sd_bus_message* reply, CallError) {
                 if (reply == nullptr || sd_bus_message_enter_container(reply, 'a', "(so)") < 0) return;
                 const char* name = nullptr;
                 const char* path = nullptr;
                 while (sd_bus_message_read(reply, "(so)", &name, &path) > 0) names.emplace_back(name);
               });
    batch.run();
  }
  std::set<std::string> live(names.begin(), names.end());
  // With a and b known and b and c listed, a is dropped, b keeps its entries and only c is asked
  // for its process id below.
  std::erase_if(pidOfName_, [&](const auto& entry) { return live.count(entry.first) == 0; });
  std::erase_if(byName_, [&](const auto& entry) { return live.count(entry.first) == 0; });
  Batch batch(*b, kBusTimeout);
  for (const auto& name : names) {
    if (pidOfName_.count(name) != 0) continue;
    batch.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
               [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name.c_str()); },
               [this, name](sd_bus_message* reply, CallError) {
                 std::uint32_t pid = 0;
                 if (reply != nullptr && sd_bus_message_read(reply, "u", &pid) > 0)
                   pidOfName_[name] = static_cast<platform::Pid>(pid);
               });
  }
  // The reply handlers fill pidOfName_. A name whose process id did not come stays out of it and
  // is asked for again at the next refresh.
  batch.run();
}

std::shared_ptr<Application> Registry::connect(platform::Pid pid, const std::string& name) {
  auto found = byName_.find(name);
  if (found != byName_.end()) return found->second;
  Connection* b = bus();
  if (b == nullptr) return nullptr;
  // The toolkit's bridge offers a connection of its own: calls then skip the
  // bus daemon. Asking for it is also what wakes some bridges' caches.
  std::string address;
  {
    std::lock_guard lock(b->mutex());
    Batch batch(*b, kBusTimeout);
    batch.call(name, kRootPath, "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr,
               [&](sd_bus_message* reply, CallError) { address = readString(reply); });
    batch.run();
  }
  std::unique_ptr<Connection> peer = address.empty() ? nullptr : Connection::open(address, false);
  auto app = std::make_shared<Application>(pid, name, address, std::move(peer), bus_, keeper_);
  if (auto t = timeouts_.find(pid); t != timeouts_.end()) app->setTimeout(t->second);
  byName_[name] = app;
  return app;
}

std::shared_ptr<Application> Registry::application(platform::Pid pid) {
  std::lock_guard lock(mutex_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const auto& [name, owner] : pidOfName_)
      if (owner == pid) return connect(pid, name);
    // At most one refresh per call, then a second look. For an unknown process, a list asked for
    // 50 ms ago gives null at once; one 250 ms old is asked for again.
    if (attempt == 0 && std::chrono::steady_clock::now() - refreshedAt_ >= kRefreshAfter) {
      refresh();
    } else {
      break;
    }
  }
  return nullptr;
}

void Registry::setTimeout(platform::Pid pid, std::chrono::microseconds timeout) {
  std::lock_guard lock(mutex_);
  // Kept even when no application matches yet, for connect() to apply later.
  timeouts_[pid] = timeout;
  for (auto& [name, app] : byName_)
    if (app->pid() == pid) app->setTimeout(timeout);
}

std::shared_ptr<Application> Registry::byBusName(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = pidOfName_.find(name);
  if (found == pidOfName_.end()) {
    refresh();
    found = pidOfName_.find(name);
    if (found == pidOfName_.end()) return nullptr;
  }
  return connect(found->second, name);
}

}  // namespace deskhand::atspi
