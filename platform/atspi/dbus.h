#pragma once
// D-Bus through sd-bus: connections owned by RAII, and batches of calls sent
// together whose replies are handled as they arrive (one round trip for many
// questions instead of one each).
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace deskhand::atspi {

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotDeleter {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// One connection: to a message bus (with a name of its own) or straight to
// one application. sd-bus objects are not thread-safe: hold mutex() while
// using get().
class Connection {
 public:
  // Absent when the address cannot be reached.
  static std::unique_ptr<Connection> open(const std::string& address, bool isBus);
  std::mutex& mutex() { return mutex_; }
  sd_bus* get() const { return bus_.get(); }
  bool isBus() const { return isBus_; }
  bool usable() const;

 private:
  Connection(sd_bus* bus, bool isBus) : bus_(bus), isBus_(isBus) {}
  std::unique_ptr<sd_bus, BusDeleter> bus_;
  bool isBus_;
  std::mutex mutex_;
};

// The session bus's address, found as D-Bus clients find it: the
// DBUS_SESSION_BUS_ADDRESS variable, else the login's own bus in
// XDG_RUNTIME_DIR. Empty when neither is there: no bus is ever started for
// it (a launched bus would outlive this process).
std::string sessionBusAddress();

// How a call ended.
struct CallError {
  enum class Kind : std::uint8_t { None, Gone, Unsupported, TimedOut, Unreachable, Other };
  Kind kind = Kind::None;
  explicit operator bool() const { return kind != Kind::None; }
};

// How an application has been answering. One that let a call time out is
// taken as hung: the calls of every request already under way then fail at
// once, so a request that asks it many things waits for one time-out, not
// for each. A request begun after that asks again, with a short time-out,
// for a while: an application that was only stopped answers again as soon
// as it runs, and one still hung costs little more.
class Responsiveness {
 public:
  using Clock = std::chrono::steady_clock;
  // A call timed out after `begun` (when the asking request began) and
  // nothing has been answered since.
  bool hungSince(Clock::time_point begun) const;
  // A call timed out not long ago and nothing has been answered since.
  bool suspect() const;
  void markHung();
  void markAnswered();

 private:
  std::atomic<std::int64_t> hungAt_{0};  // steady-clock nanoseconds of the last time-out; 0: none
};

// Calls on one connection, sent without waiting for each other; a handler
// may add further calls while the batch runs. The caller holds the
// connection's mutex for the batch's life.
class Batch {
 public:
  // The handler gets the reply, or null and what went wrong.
  using Handler = std::function<void(sd_bus_message* reply, CallError error)>;
  using Appender = std::function<int(sd_bus_message*)>;

  Batch(Connection& connection, std::chrono::microseconds timeout, Responsiveness* peer = nullptr);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void call(const std::string& destination, const std::string& path, const char* interface, const char* member,
            const Appender& append, Handler done);
  // Until every reply (or its error) has been handled, or the time-out has
  // passed since the last call was added: what is left then fails as timed out.
  void run();

 private:
  struct Pending {
    Batch* batch;
    Handler done;
    std::unique_ptr<sd_bus_slot, SlotDeleter> slot;
    bool finished = false;
  };
  static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);

  Connection& connection_;
  std::chrono::microseconds timeout_;
  Responsiveness* peer_;
  std::chrono::steady_clock::time_point begun_;
  std::vector<std::unique_ptr<Pending>> pending_;
  std::size_t open_ = 0;
  bool closing_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

// What an error reply means to a caller.
CallError classify(const sd_bus_error* error);

}  // namespace deskhand::atspi
