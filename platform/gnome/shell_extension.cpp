#include "platform/gnome/shell_extension.h"

#include <cerrno>
#include <cstring>

namespace deskhand::gnome {

namespace {

constexpr const char* kShell = "org.gnome.Shell";
constexpr const char* kPath = "/org/deskhand/Shell";
constexpr const char* kInterface = "org.deskhand.Shell";
// Long enough to serve a request's questions, short enough that enabling
// the extension is seen at once.
constexpr auto kFreshFor = std::chrono::seconds(1);

const std::string kEnable = std::string("enable it with `gnome-extensions enable ") + kExtensionUuid +
                            "` (a GNOME Shell that started before the extension was installed finds it after "
                            "the person logs out and in again)";

bool named(const sd_bus_error& error, const char* name) { return error.name != nullptr && std::strcmp(error.name, name) == 0; }

}  // namespace

sd_bus* ShellExtension::bus() {
  if (bus_ && sd_bus_is_open(bus_.get()) > 0) return bus_.get();
  bus_.reset();
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  bus_.reset(bus);
  return bus;
}

void ShellExtension::noteError(const sd_bus_error& error, int result) {
  if (named(error, "org.freedesktop.DBus.Error.AccessDenied")) {
    why_ = std::string("deskhand's GNOME Shell extension refuses this program: ") +
           (error.message != nullptr ? error.message : "it serves only the installed helper");
  } else if (named(error, "org.freedesktop.DBus.Error.UnknownMethod") ||
             named(error, "org.freedesktop.DBus.Error.UnknownObject") ||
             named(error, "org.freedesktop.DBus.Error.UnknownInterface")) {
    why_ = "deskhand's GNOME Shell extension (" + std::string(kExtensionUuid) + ") is not enabled: " + kEnable;
  } else if (named(error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
             named(error, "org.freedesktop.DBus.Error.NameHasNoOwner")) {
    why_ = "GNOME Shell is not on the session bus (org.gnome.Shell)";
  } else if (result == -ETIMEDOUT) {
    // The Shell may be busy for a moment: no verdict on the extension.
    return;
  } else if (error.name == nullptr) {
    // Not an answer but the connection's own failure.
    why_ = "the session bus cannot be reached (DBUS_SESSION_BUS_ADDRESS)";
  }
}

Reply ShellExtension::call(const char* member, const std::function<int(sd_bus_message*)>& append,
                           std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  sd_bus* b = bus();
  if (b == nullptr) {
    why_ = "the session bus cannot be reached (DBUS_SESSION_BUS_ADDRESS)";
    return nullptr;
  }
  sd_bus_message* message = nullptr;
  if (sd_bus_message_new_method_call(b, &message, kShell, kPath, kInterface, member) < 0) return nullptr;
  Reply request(message);
  if (append && append(message) < 0) return nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result =
      sd_bus_call(b, message, static_cast<std::uint64_t>(timeout.count()) * 1000, &error, &reply);
  timedOut_ = result == -ETIMEDOUT;
  if (result < 0) {
    noteError(error, result);
    sd_bus_error_free(&error);
    return nullptr;
  }
  // Serving: asking again soon would tell nothing new.
  why_.reset();
  asked_ = true;
  askedAt_ = std::chrono::steady_clock::now();
  return Reply(reply);
}

std::optional<std::string> ShellExtension::unavailable() {
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (asked_ && now - askedAt_ < kFreshFor) return why_;
    asked_ = true;
    askedAt_ = now;
  }
  call("TextFocus", nullptr, std::chrono::seconds(1));
  std::lock_guard lock(mutex_);
  return why_;
}

bool ShellExtension::answering() {
  std::lock_guard lock(mutex_);
  return !timedOut_;
}

}  // namespace deskhand::gnome
