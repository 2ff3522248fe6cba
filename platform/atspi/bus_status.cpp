#include "platform/atspi/bus_status.h"

namespace deskhand::atspi {

namespace {

// Requests that need the grant ask before every action; the answer is kept
// this long so a burst of input pays for one question.
constexpr auto kFreshFor = std::chrono::milliseconds(250);
constexpr int kCallTimeoutMs = 500;

GVariant* call(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
               const char* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", interface, method, parameters,
                                                G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, &error);
  g_clear_error(&error);
  return reply;
}

}  // namespace

BusStatus::BusStatus() {
  GError* error = nullptr;
  session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (session_ != nullptr) g_dbus_connection_set_exit_on_close(session_, FALSE);
}

BusStatus::~BusStatus() {
  if (session_ != nullptr) g_object_unref(session_);
}

bool BusStatus::ask() {
  if (session_ == nullptr) return false;
  GVariant* address = call(session_, "org.a11y.Bus", "GetAddress", nullptr, "(s)");
  if (address == nullptr) return false;
  g_variant_unref(address);
  GVariant* enabled = call(session_, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)");
  if (enabled == nullptr) return false;
  GVariant* inner = nullptr;
  g_variant_get(enabled, "(v)", &inner);
  bool on = inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  if (inner != nullptr) g_variant_unref(inner);
  g_variant_unref(enabled);
  return on;
}

bool BusStatus::enabled() {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  if (now - askedAt_ >= kFreshFor) {
    enabled_ = ask();
    askedAt_ = now;
  }
  return enabled_;
}

void BusStatus::enable() {
  std::lock_guard lock(mutex_);
  askedAt_ = {};
  if (session_ == nullptr) return;
  GVariant* reply = call(session_, "org.freedesktop.DBus.Properties", "Set",
                         g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), "()");
  if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace deskhand::atspi
