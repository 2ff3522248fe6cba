/*
 * Tells whether the desktop session is locked, by asking services on the session and system buses.
 * A caller's question goes through a short-lived cached answer; when that has aged, the services
 * are tried one after another until one replies. A service that fails or times out counts as no
 * answer, which is kept apart from "not locked".
 */
#include "platform/x11/linux_session.h"

namespace deskhand::x11 {

namespace {

// Gated requests ask before every action; the answer is kept this long so a
// burst of clicks pays for one question.
constexpr auto kFreshFor = std::chrono::milliseconds(250);
constexpr int kCallTimeoutMs = 200;

std::optional<bool> booleanReply(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                                 const char* method, GVariant* parameters, const char* type) {
  // A floating argument has no owner yet, so without a bus to consume it, it is sunk and released
  // here.
  if (bus == nullptr) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return std::nullopt;
  }
  GError* error = nullptr;
  // NO_AUTO_START keeps a mere question from launching a screen saver service. A reply of another
  // type than asked for comes back as an error.
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                                G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gboolean value = FALSE;
  if (g_str_equal(type, "(b)")) {
    g_variant_get(reply, "(b)", &value);
  } else {  // "(v)" holding a boolean
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    if (inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) value = g_variant_get_boolean(inner);
    if (inner != nullptr) g_variant_unref(inner);
  }
  g_variant_unref(reply);
  return value != FALSE;
}

GDBusConnection* connect(GBusType type) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(type, nullptr, &error);
  g_clear_error(&error);
  // GIO ends the process by default when a message bus connection closes.
  if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

}  // namespace

SessionLock::SessionLock() : session_(connect(G_BUS_TYPE_SESSION)), system_(connect(G_BUS_TYPE_SYSTEM)) {}

SessionLock::~SessionLock() {
  if (session_ != nullptr) g_object_unref(session_);
  if (system_ != nullptr) g_object_unref(system_);
}

std::optional<bool> SessionLock::ask() {
  // The test is for presence, not value: an answer of false also ends the search.
  if (auto active = booleanReply(session_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                 "org.freedesktop.ScreenSaver", "GetActive", nullptr, "(b)"))
    return active;
  if (auto active = booleanReply(session_, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                                 "org.gnome.ScreenSaver", "GetActive", nullptr, "(b)"))
    return active;
  return booleanReply(system_, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                      "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)");
}

std::optional<bool> SessionLock::locked() {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  // Asked at 1000 ms, the answer serves until 1249 ms; at 1250 ms it is asked again. Holding the
  // mutex during the calls keeps callers from asking at the same time.
  if (now - askedAt_ >= kFreshFor) {
    last_ = ask();
    askedAt_ = now;
  }
  return last_;
}

}  // namespace deskhand::x11
