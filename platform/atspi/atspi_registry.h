#pragma once
// The applications on the accessibility bus: found by process id, each
// reached straight (peer to peer, as the toolkits offer) or through the bus.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/atspi/atspi_action_lines.h"
#include "platform/atspi/atspi_interface_cache.h"
#include "platform/atspi/dbus.h"
#include "platform/types.h"

namespace deskhand::atspi {

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

// An object of an application: its bus name (unique, on the accessibility
// bus) and object path; D-Bus signature (so).
struct ObjectRef {
  std::string name;
  std::string path;
};

class Application {
 public:
  // peerAddress: where it takes connections of its own (empty: nowhere).
  // keeper: where its kept action connections are shared (may be null).
  Application(platform::Pid pid, std::string busName, std::string peerAddress, std::unique_ptr<Connection> peer,
              std::shared_ptr<Connection> bus, std::shared_ptr<LineKeeper> keeper = nullptr)
      : pid_(pid), busName_(std::move(busName)), peer_(std::move(peer)), bus_(std::move(bus)),
        actionLines_(std::move(peerAddress), std::move(keeper), pid) {}
  platform::Pid pid() const { return pid_; }
  const std::string& busName() const { return busName_; }
  // Where calls to it go: its own connection when it offered one. Actions
  // go on connections of their own (actionLines).
  Connection& connection() { return peer_ && peer_->usable() ? *peer_ : *bus_; }
  std::chrono::microseconds timeout() const { return std::chrono::microseconds(timeoutMicros_.load()); }
  void setTimeout(std::chrono::microseconds t) { timeoutMicros_.store(t.count()); }
  Responsiveness& responsiveness() { return responsiveness_; }
  ActionLines& actionLines() { return actionLines_; }
  // What its toolkit is known to do differently (toolkitTraits): -1 until
  // asked, else a mask of ToolkitTraits' flags.
  std::atomic<int> traits{-1};
  // What its objects implement, as far as they were asked, where its
  // toolkit keeps them (ToolkitTraits::keepsObjectPaths).
  InterfaceCache interfaces;

 private:
  platform::Pid pid_;
  std::string busName_;
  std::unique_ptr<Connection> peer_;
  std::shared_ptr<Connection> bus_;
  std::atomic<std::int64_t> timeoutMicros_{5'000'000};
  Responsiveness responsiveness_;
  ActionLines actionLines_;  // last: its connections close before the others
};

class Registry {
 public:
  // fallbackAddress: where the accessibility bus is when the session bus is
  // missing or does not say (the display's record of it); may be empty.
  // keepLines: whether the connections actions are kept on are shared with
  // a keeper process, to outlive this one (the helper's registry; not the
  // keeper's own).
  explicit Registry(std::function<std::string()> fallbackAddress = {}, bool keepLines = false);
  // Whether the accessibility bus can be reached now.
  bool reachable();
  // The accessibility bus's address, for connections of one's own; empty
  // when it cannot be reached.
  std::string busAddress();
  // The application of that process; null when it has none on the bus.
  std::shared_ptr<Application> application(platform::Pid pid);
  // The application owning that bus name (objects may name another
  // application's, as embedded ones do); null when unknown.
  std::shared_ptr<Application> byBusName(const std::string& name);
  // The time-out for calls to that process's application, now or once found;
  // asks nothing of the bus.
  void setTimeout(platform::Pid pid, std::chrono::microseconds timeout);

 private:
  Connection* bus();  // under mutex_
  void refresh();     // under mutex_: asks the registry for the applications
  std::shared_ptr<Application> connect(platform::Pid pid, const std::string& name);  // under mutex_

  std::function<std::string()> fallbackAddress_;
  bool keepLines_;
  std::shared_ptr<LineKeeper> keeper_;  // once the bus's address is known
  std::mutex mutex_;
  std::shared_ptr<Connection> bus_;
  std::string address_;
  std::map<std::string, platform::Pid> pidOfName_;
  std::map<std::string, std::shared_ptr<Application>> byName_;
  std::chrono::steady_clock::time_point refreshedAt_{};
  std::map<platform::Pid, std::chrono::microseconds> timeouts_;
};

}  // namespace deskhand::atspi
