/*
 * Keeps the lock state and the accessibility switch of the login session up to date in two plain
 * values that `locked` and its siblings can read without a D-Bus call. One thread owns the bus
 * connections, a private GLib context and the working state. Name watches and signals arrive there
 * as callbacks, which read or take over a new value and then publish a combined result. The
 * constructor waits until first answers are in or a time limit passes, and the destructor stops
 * the loop and joins the thread before freeing what it runs on.
 */
#include "platform/linux/session_watch.h"

#include "platform/atspi/dbus.h"

#include <unistd.h>

#include <future>
#include <string>
#include <vector>

namespace deskhand::linux_desktop {

namespace {

// Calls block the watching thread, and with it the handling of signals, so a service that does not
// reply holds it for at most half a second per call.
constexpr int kCallTimeoutMs = 500;
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindSession = "org.freedesktop.login1.Session";

// A screen saver service to ask and listen to. The position in `kSavers` is also the index into
// `saverActive` and `saverPresent`, and one less than its slot in `heard`, so the order must match
// across all of them.
struct Saver {
  const char* name;
  const char* path;
  const char* interface;
};
constexpr Saver kSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

// Services are never started by a call, unless it asks to (`start`).
GVariant* callSync(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                   const char* method, GVariant* parameters, const char* replyType, bool start = false) {
  // `g_variant_new` returns a floating reference that the call below would have taken over.
  // Without a bus nobody takes it, so it is sunk and dropped here to avoid a leak.
  if (bus == nullptr) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GError* error = nullptr;
  // A reply of another type than `replyType` counts as an error, so a non-null result can be
  // unpacked without checking its outer type. The caller owns it.
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                                G_VARIANT_TYPE(replyType),
                                                start ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kCallTimeoutMs, nullptr, &error);
  g_clear_error(&error);
  return reply;
}

// Takes ownership of `reply` and turns a failed call (null) into an absent value. `boxed` is for
// Properties.Get, whose "(v)" may hold any type: a variant that is not a boolean also gives
// absent, not false.
std::optional<bool> booleanOf(GVariant* reply, bool boxed) {
  if (reply == nullptr) return std::nullopt;
  std::optional<bool> out;
  if (boxed) {
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    if (inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) out = g_variant_get_boolean(inner);
    if (inner != nullptr) g_variant_unref(inner);
  } else {
    // GLib writes a `gboolean`, which is an int, through this pointer; a C++ `bool` would be too
    // small for it.
    gboolean b = FALSE;
    g_variant_get(reply, "(b)", &b);
    out = b != FALSE;
  }
  g_variant_unref(reply);
  return out;
}

}  // namespace

// Lives on the watching thread's stack and is touched only there, which is why it has no lock.
// Results leave it through the owner's stored values.
struct SessionWatch::State {
  SessionWatch* owner;
  GDBusConnection* session = nullptr;
  GDBusConnection* system = nullptr;
  // Absent until the service has answered, when its read failed, and after its name has vanished.
  std::optional<bool> saverActive[2];
  bool saverPresent[2] = {false, false};
  std::optional<bool> logindLocked;
  std::string sessionPath;  // our logind session's object, when we are in one
  bool a11yPresent = false;
  // Name watches that have not yet said whether their name is there.
  bool heard[3] = {false, false, false};  // the accessibility bus, the two screen savers

  void answered(int watch) { heard[watch] = true; }
  bool allAnswered() const { return heard[0] && heard[1] && heard[2]; }

  // Screen savers that are present and have answered are combined with "or"; logind counts only
  // when none of them has. With one saver saying false, the other missing and logind saying true,
  // the result is 0, unlocked. Stored as 1 locked, 0 unlocked, -1 unknown.
  void publishLock() {
    std::optional<bool> locked;
    for (int i = 0; i < 2; ++i)
      if (saverPresent[i] && saverActive[i]) locked = locked.value_or(false) || *saverActive[i];
    if (!locked && logindLocked) locked = logindLocked;
    owner->locked_.store(locked ? (*locked ? 1 : 0) : -1);
  }

  // A failed read clears the previous answer instead of keeping it, so `publishLock` can fall back
  // to the other saver or to logind.
  void readSaver(int i) {
    saverActive[i] = booleanOf(
        callSync(session, kSavers[i].name, kSavers[i].path, kSavers[i].interface, "GetActive", nullptr, "(b)"), false);
    publishLock();
  }

  // Without the service no call is made and the switch counts as off; a failed read counts as off
  // too.
  void readAccessibility() {
    bool on = false;
    if (a11yPresent) {
      auto enabled = booleanOf(callSync(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                        "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)"),
                               true);
      on = enabled.value_or(false);
    }
    owner->accessibility_.store(on ? 1 : 0);
  }

  // The session this process belongs to: signals come from its own object
  // path (the "auto" alias answers calls but sends no signals).
  void findSession() {
    GVariant* reply = callSync(system, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(::getpid())), "(o)");
    if (reply == nullptr) return;
    const gchar* path = nullptr;
    // "&o" borrows the path from the reply, so it must be copied into `sessionPath` before the
    // reply is released.
    g_variant_get(reply, "(&o)", &path);
    if (path != nullptr) sessionPath = path;
    g_variant_unref(reply);
  }

  void readLogind() {
    // The path stays empty when logind does not answer or this process is in no session;
    // `logindLocked` then remains absent.
    if (sessionPath.empty()) return;
    logindLocked = booleanOf(callSync(system, kLogind, sessionPath.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new("(ss)", kLogindSession, "LockedHint"), "(v)"),
                             true);
    publishLock();
  }

  // A PropertiesChanged of our session: the new LockedHint, or a fresh read
  // when it is only said to have changed.
  void logindChanged(GVariant* parameters) {
    // The check comes first because `g_variant_get` needs a value that matches its format string.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* interface = nullptr;
    GVariant* changed = nullptr;
    const gchar** invalidated = nullptr;
    // The interface name and the strings in `invalidated` are borrowed from `parameters`, while
    // `changed` is a new reference. Hence only the array itself is freed below, not its strings,
    // and `changed` is unreferenced.
    g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
    if (g_strcmp0(interface, kLogindSession) == 0) {
      GVariant* hint = g_variant_lookup_value(changed, "LockedHint", G_VARIANT_TYPE_BOOLEAN);
      if (hint != nullptr) {
        logindLocked = g_variant_get_boolean(hint) != FALSE;
        g_variant_unref(hint);
        publishLock();
      } else if (invalidated != nullptr && g_strv_contains(invalidated, "LockedHint")) {
        readLogind();
      }
    }
    g_free(invalidated);
    g_variant_unref(changed);
  }
};

namespace {

using State = SessionWatch::State;

void onSaverAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data, int i) {
  auto* s = static_cast<State*>(data);
  // Set before the read, because `publishLock` passes over a saver that is not marked present.
  // `answered` comes last, so start-up does not end before the value is published.
  s->saverPresent[i] = true;
  s->readSaver(i);
  s->answered(1 + i);
}
void onSaverVanished(GDBusConnection*, const gchar*, gpointer data, int i) {
  auto* s = static_cast<State*>(data);
  s->saverPresent[i] = false;
  // Forgotten so that a saver that comes back is not counted with its old answer; `publishLock`
  // then decides from what is left.
  s->saverActive[i].reset();
  s->publishLock();
  s->answered(1 + i);
}
// The watch callbacks carry only the `State` pointer, not which name they are for, so each saver
// has its own pair that adds the index.
void onSaver0Appeared(GDBusConnection* c, const gchar* n, const gchar* o, gpointer d) { onSaverAppeared(c, n, o, d, 0); }
void onSaver1Appeared(GDBusConnection* c, const gchar* n, const gchar* o, gpointer d) { onSaverAppeared(c, n, o, d, 1); }
void onSaver0Vanished(GDBusConnection* c, const gchar* n, gpointer d) { onSaverVanished(c, n, d, 0); }
void onSaver1Vanished(GDBusConnection* c, const gchar* n, gpointer d) { onSaverVanished(c, n, d, 1); }

// The signal carries the new value, so no call is needed. The saver is found by interface name,
// and its value counts only while that saver is marked present.
void onActiveChanged(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar*,
                     GVariant* parameters, gpointer data) {
  auto* s = static_cast<State*>(data);
  gboolean active = FALSE;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  g_variant_get(parameters, "(b)", &active);
  for (int i = 0; i < 2; ++i)
    if (g_str_equal(interface, kSavers[i].interface)) s->saverActive[i] = active != FALSE;
  s->publishLock();
}

void onA11yAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* s = static_cast<State*>(data);
  s->a11yPresent = true;
  s->readAccessibility();
  s->answered(0);
}
void onA11yVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* s = static_cast<State*>(data);
  s->a11yPresent = false;
  s->readAccessibility();
  s->answered(0);
}
// The signal's contents are ignored and the value is read again, so it does not matter which
// property changed or whether its new value was included.
void onStatusChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     gpointer data) {
  static_cast<State*>(data)->readAccessibility();
}

void onLogindChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                     gpointer data) {
  static_cast<State*>(data)->logindChanged(parameters);
}

// `g_bus_get_sync` hands out a connection shared within the process, and by default such a
// connection ends the process when the bus closes it. That is switched off, so losing the bus
// costs only its reports.
GDBusConnection* connect(GBusType type) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(type, nullptr, &error);
  g_clear_error(&error);
  if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// The session bus at the address its other clients use. GLib's own lookup
// would launch a bus when it finds none, and that bus would outlive us.
GDBusConnection* connectSession() {
  std::string address = atspi::sessionBusAddress();
  if (address.empty()) return nullptr;
  GError* error = nullptr;
  // The message bus flag makes GLib register with the bus as a client, which name watches and
  // calls to named services depend on. This connection is private, so teardown may close it.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

}  // namespace

SessionWatch::SessionWatch() {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] {
    // GLib delivers watch and signal callbacks to the context that is the thread's default when
    // they are registered, so this must come before any of the registrations below.
    g_main_context_push_thread_default(context_);
    State state{this};
    state_ = &state;
    state.session = connectSession();
    sessionBus_.store(state.session != nullptr);
    state.system = connect(G_BUS_TYPE_SYSTEM);
    std::vector<guint> watches, subscriptions;
    if (state.session != nullptr) {
      // Watching a name reports whether it is there at once (from this loop).
      watches.push_back(g_bus_watch_name_on_connection(state.session, "org.a11y.Bus", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       onA11yAppeared, onA11yVanished, &state, nullptr));
      watches.push_back(g_bus_watch_name_on_connection(state.session, kSavers[0].name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       onSaver0Appeared, onSaver0Vanished, &state, nullptr));
      watches.push_back(g_bus_watch_name_on_connection(state.session, kSavers[1].name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       onSaver1Appeared, onSaver1Vanished, &state, nullptr));
      subscriptions.push_back(g_dbus_connection_signal_subscribe(state.session, "org.a11y.Bus",
                                                                 "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                                                 "/org/a11y/bus", "org.a11y.Status",
                                                                 G_DBUS_SIGNAL_FLAGS_NONE, onStatusChanged, &state, nullptr));
      for (const auto& saver : kSavers)
        subscriptions.push_back(g_dbus_connection_signal_subscribe(state.session, saver.name, saver.interface,
                                                                   "ActiveChanged", saver.path, nullptr,
                                                                   G_DBUS_SIGNAL_FLAGS_NONE, onActiveChanged, &state,
                                                                   nullptr));
    }
    // Kept apart from `subscriptions` because an id is valid only on the connection that issued
    // it, and this one belongs to the system bus.
    guint logindSubscription = 0;
    if (state.system != nullptr) {
      // Subscribed before the first read, so no change falls between the two.
      state.findSession();
      if (!state.sessionPath.empty()) {
        logindSubscription = g_dbus_connection_signal_subscribe(
            state.system, kLogind, "org.freedesktop.DBus.Properties", "PropertiesChanged", state.sessionPath.c_str(),
            kLogindSession, G_DBUS_SIGNAL_FLAGS_NONE, onLogindChanged, &state, nullptr);
        state.readLogind();
      }
    }
    // The watches' first answers arrive through the loop: run it until they
    // have (a bus that does not answer at all is given a second).
    if (state.session != nullptr) {
      // The loop below blocks in each iteration, so a timer is needed to wake it if no answer
      // comes. Answers that arrive after the limit are still handled by the main loop later.
      bool late = false;
      GSource* limit = g_timeout_source_new(1000);
      g_source_set_callback(
          limit, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &late,
          nullptr);
      g_source_attach(limit, context_);
      while (!state.allAnswered() && !late) g_main_context_iteration(context_, TRUE);
      g_source_destroy(limit);
      g_source_unref(limit);
    }
    // Releases the constructor. `ready` lives on its stack and must not be used after this.
    ready.set_value();
    g_main_loop_run(loop_);
    for (guint w : watches) g_bus_unwatch_name(w);
    for (guint s : subscriptions) g_dbus_connection_signal_unsubscribe(state.session, s);
    if (logindSubscription != 0) g_dbus_connection_signal_unsubscribe(state.system, logindSubscription);
    // Runs what was already queued on the context while `state` still exists, since those sources
    // may hold its address.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    if (state.session != nullptr) {
      g_dbus_connection_close_sync(state.session, nullptr, nullptr);
      g_object_unref(state.session);
    }
    // Only the reference is dropped: the connection is shared, and closing it would cut off other
    // users in this process.
    if (state.system != nullptr) g_object_unref(state.system);
    state_ = nullptr;
    g_main_context_pop_thread_default(context_);
  });
  started.wait();
}

SessionWatch::~SessionWatch() {
  // The loop and its context are released only after the join, because the thread still uses both
  // during its teardown.
  g_main_loop_quit(loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::optional<bool> SessionWatch::locked() const {
  int v = locked_.load();
  if (v < 0) return std::nullopt;
  return v == 1;
}

// Blocks until the request has been carried out, so the stored accessibility value is already
// refreshed when this returns. If the request fails, the value is still read again and shows what
// is really set.
void SessionWatch::enableAccessibility() {
  // Done on the watching thread, which owns the connection.
  std::promise<void> done;
  auto finished = done.get_future();
  // Can live on this stack frame because `finished.wait()` keeps the frame alive until the job is
  // done with it.
  struct Job {
    SessionWatch* self;
    std::promise<void>* done;
  } job{this, &done};
  g_main_context_invoke(
      context_,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        if (State* s = j->self->state_; s != nullptr && s->session != nullptr) {
          // Switching accessibility on starts its bus where the session
          // starts it on demand (a session without a desktop's autostart).
          GVariant* reply = callSync(s->session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                     "Set", g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                     "()", true);
          if (reply != nullptr) {
            g_variant_unref(reply);
            // Without this, `readAccessibility` would skip its call and store 0 although the
            // switch was just turned on.
            s->a11yPresent = true;  // its name watch may tell so only later
          }
          s->readAccessibility();
        }
        // Reached without a session bus as well; otherwise the caller would wait forever.
        j->done->set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  finished.wait();
}

}  // namespace deskhand::linux_desktop
