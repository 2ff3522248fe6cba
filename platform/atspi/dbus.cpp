#include "platform/atspi/dbus.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace deskhand::atspi {

std::unique_ptr<Connection> Connection::open(const std::string& address, bool isBus) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  std::unique_ptr<sd_bus, BusDeleter> owned(bus);
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, isBus ? 1 : 0) < 0 ||
      sd_bus_negotiate_fds(bus, 0) < 0 || sd_bus_start(bus) < 0)
    return nullptr;
  return std::unique_ptr<Connection>(new Connection(owned.release(), isBus));
}

std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return {};
  std::string path = std::string(runtime) + "/bus";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  // A path in an address escapes what is not a plain character.
  std::string escaped;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("-_/.\\*", c) != nullptr) {
      escaped += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      escaped += hex;
    }
  }
  return "unix:path=" + escaped;
}

bool Connection::usable() const { return sd_bus_is_open(bus_.get()) > 0; }

CallError classify(const sd_bus_error* error) {
  if (error == nullptr || !sd_bus_error_is_set(error)) return {CallError::Kind::Other};
  const char* name = error->name;
  auto is = [&](const char* n) { return std::strcmp(name, n) == 0; };
  // A vanished object is reported by the accessibility bridges as an unknown
  // object, or as an unknown method on a path that no longer has one.
  if (is("org.freedesktop.DBus.Error.UnknownObject")) return {CallError::Kind::Gone};
  if (is("org.freedesktop.DBus.Error.UnknownMethod") || is("org.freedesktop.DBus.Error.UnknownInterface") ||
      is("org.freedesktop.DBus.Error.UnknownProperty") || is("org.freedesktop.DBus.Error.NotSupported"))
    return {CallError::Kind::Unsupported};
  if (is("org.freedesktop.DBus.Error.NoReply") || is("org.freedesktop.DBus.Error.Timeout") ||
      is("org.freedesktop.DBus.Error.TimedOut"))
    return {CallError::Kind::TimedOut};
  // The application's name has no owner any more: it has gone.
  if (is("org.freedesktop.DBus.Error.ServiceUnknown") || is("org.freedesktop.DBus.Error.NameHasNoOwner"))
    return {CallError::Kind::Gone};
  if (is("org.freedesktop.DBus.Error.Disconnected") || is("org.freedesktop.DBus.Error.NoServer"))
    return {CallError::Kind::Unreachable};
  return {CallError::Kind::Other};
}

namespace {
// Long enough to cover one request's further questions and the next few
// requests of a host that retries.
constexpr auto kSuspectFor = std::chrono::seconds(2);
// How long a call to an application that has just let one time out waits
// for its answer: enough for one that runs again to work off what it was
// asked meanwhile.
constexpr auto kProbeTimeout = std::chrono::milliseconds(500);
// Answers let gather before the reader looks: from how many are to come,
// for how long each, and at most how many at a time.
constexpr std::size_t kGatherFrom = 8;
constexpr auto kGatherPerAnswer = std::chrono::microseconds(4);
constexpr std::size_t kGatherAtMost = 32;
std::int64_t nanosOf(Responsiveness::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

Batch::Batch(Connection& connection, std::chrono::microseconds timeout, Responsiveness* peer)
    : connection_(connection), timeout_(timeout), peer_(peer), begun_(std::chrono::steady_clock::now()) {
  if (peer_ != nullptr && peer_->suspect())
    timeout_ = std::min(timeout_, std::chrono::duration_cast<std::chrono::microseconds>(kProbeTimeout));
}

Batch::~Batch() {
  // Slots still open cancel their calls; their handlers never run.
  pending_.clear();
}

void Batch::call(const std::string& destination, const std::string& path, const char* interface,
                 const char* member, const Appender& append, Handler done) {
  if (closing_ || (peer_ != nullptr && peer_->hungSince(begun_))) {  // given up: what depends on it fails too
    done(nullptr, {CallError::Kind::TimedOut});
    return;
  }
  deadline_ = std::chrono::steady_clock::now() + timeout_;
  sd_bus_message* raw = nullptr;
  sd_bus* bus = connection_.get();
  const char* dest = connection_.isBus() && !destination.empty() ? destination.c_str() : nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, dest, path.c_str(), interface, member) < 0) {
    done(nullptr, {connection_.isBus() ? CallError::Kind::Unreachable : CallError::Kind::Gone});
    return;
  }
  MessagePtr message(raw);
  if (append && append(raw) < 0) {
    done(nullptr, {CallError::Kind::Other});
    return;
  }
  auto p = std::make_unique<Pending>();
  p->batch = this;
  p->done = std::move(done);
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_call_async(bus, &slot, raw, onReply, p.get(), static_cast<std::uint64_t>(timeout_.count()));
  if (r < 0) {
    const bool broken = r == -ENOTCONN || r == -ECONNRESET;
    p->done(nullptr, {!broken ? CallError::Kind::Other
                      : connection_.isBus() ? CallError::Kind::Unreachable
                                            : CallError::Kind::Gone});
    return;
  }
  p->slot.reset(slot);
  ++open_;
  pending_.push_back(std::move(p));
}

int Batch::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* p = static_cast<Pending*>(userdata);
  if (p->finished) return 0;
  p->finished = true;
  --p->batch->open_;
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  const CallError outcome = error != nullptr && sd_bus_error_is_set(error) ? classify(error) : CallError{};
  if (outcome.kind != CallError::Kind::TimedOut && p->batch->peer_ != nullptr) p->batch->peer_->markAnswered();
  p->done(outcome ? nullptr : reply, outcome);
  return 0;
}

void Batch::run() {
  sd_bus* bus = connection_.get();
  // Answers still to come when the reader last paused; none: it has not.
  std::size_t beforePause = 0;
  while (open_ > 0) {
    int r = sd_bus_process(bus, nullptr);
    if (r > 0) continue;
    if (r < 0) break;  // the connection broke
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline_) break;
    // Every answer that finds the reader waiting wakes it, and costs the
    // answering application as much again: while many answers are to come
    // and the last pause brought some, a few are let gather first (an
    // application answers a call in some 15 µs). One that answers nothing
    // meanwhile is waited for.
    if (open_ >= kGatherFrom && (beforePause == 0 || open_ < beforePause)) {
      beforePause = open_;
      std::this_thread::sleep_for(kGatherPerAnswer * std::min(open_, kGatherAtMost));
      continue;
    }
    beforePause = 0;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - now);
    if (sd_bus_wait(bus, static_cast<std::uint64_t>(left.count())) < 0) break;
  }
  // Whatever has not been answered fails, once.
  // A connection straight to an application breaks when it ends: its objects
  // are gone. The bus itself breaking is another matter.
  const bool broken = !connection_.usable();
  const CallError::Kind left = !broken ? CallError::Kind::TimedOut
                               : connection_.isBus() ? CallError::Kind::Unreachable
                                                     : CallError::Kind::Gone;
  closing_ = true;
  bool timedOut = false;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    Pending* p = pending_[i].get();
    if (p->finished) continue;
    timedOut = timedOut || left == CallError::Kind::TimedOut;
    p->finished = true;
    p->slot.reset();
    p->done(nullptr, {left});
  }
  open_ = 0;
  closing_ = false;
  if (timedOut && peer_ != nullptr) peer_->markHung();
}

bool Responsiveness::hungSince(Clock::time_point begun) const {
  const std::int64_t at = hungAt_.load();
  return at != 0 && at > nanosOf(begun) && suspect();
}

bool Responsiveness::suspect() const {
  const std::int64_t at = hungAt_.load();
  return at != 0 && nanosOf(Clock::now()) - at < std::chrono::duration_cast<std::chrono::nanoseconds>(kSuspectFor).count();
}

void Responsiveness::markHung() { hungAt_.store(nanosOf(Clock::now())); }

void Responsiveness::markAnswered() { hungAt_.store(0); }

}  // namespace deskhand::atspi
