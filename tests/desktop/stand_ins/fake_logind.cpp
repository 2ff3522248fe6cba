// A stand-in for logind on whatever bus DBUS_SYSTEM_BUS_ADDRESS names: one
// session, whose LockedHint is changed with SetLockedHint(b) as on the real
// service and announced with PropertiesChanged. Prints "ready" once its name
// is owned.
#include <gio/gio.h>

#include <cstdio>

namespace {

constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";
constexpr const char* kInterfaces = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <method name="SetLockedHint"><arg type="b" direction="in"/></method>
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>)";

gboolean locked = FALSE;

void onCall(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "GetSessionByPID") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
    return;
  }
  g_variant_get(parameters, "(b)", &locked);
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "LockedHint", g_variant_new_boolean(locked));
  g_dbus_connection_emit_signal(bus, nullptr, kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, nullptr),
                                nullptr);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
  return g_variant_new_boolean(locked);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaces, &error);
  if (info == nullptr) return 1;
  const GDBusInterfaceVTable vtable{onCall, onGet, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/login1", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_dbus_connection_register_object(bus, kSessionPath, info->interfaces[1], &vtable, nullptr, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (owned == nullptr) return 1;
  g_variant_unref(owned);
  std::printf("ready\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
