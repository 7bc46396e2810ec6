#!/usr/bin/python3
"""Answers org.freedesktop.portal.Settings on the session bus it is given, as xdg-desktop-portal does, for the
namespace org.freedesktop.appearance only.

Usage: desktop_portal.py <ready file> <key=value>... [--later <trigger file> <key=value>...]

The values (unsigned numbers) before --later are there from the start. Those after it are set once the
trigger file exists, each announced with SettingChanged. The ready file is made once the name is owned.
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAMESPACE = "org.freedesktop.appearance"
INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def parse(pairs):
    return {key: int(value) for key, value in (pair.split("=", 1) for pair in pairs)}


ready = sys.argv[1]
rest = sys.argv[2:]
later_at = rest.index("--later") if "--later" in rest else len(rest)
settings = parse(rest[:later_at])
trigger = rest[later_at + 1] if later_at < len(rest) else None
later = parse(rest[later_at + 2:]) if trigger else {}
connection = None


def on_call(conn, sender, path, interface, method, params, invocation):
    if method == "ReadAll":
        values = {key: GLib.Variant("u", value) for key, value in settings.items()}
        invocation.return_value(GLib.Variant("(a{sa{sv}})", ({NAMESPACE: values},)))
        return
    namespace, key = params.unpack()
    if namespace != NAMESPACE or key not in settings:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return
    value = GLib.Variant("u", settings[key])
    # Read wraps the value in one more variant than ReadOne.
    inner = GLib.Variant("v", value) if method == "Read" else value
    invocation.return_value(GLib.Variant("(v)", (inner,)))


def on_property(conn, sender, path, interface, name):
    return GLib.Variant("u", 2)


def watch_trigger():
    if not os.path.exists(trigger):
        return True
    for key, value in later.items():
        settings[key] = value
        connection.emit_signal(None, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                               "SettingChanged", GLib.Variant("(ssv)", (NAMESPACE, key, GLib.Variant("u", value))))
    return False


def on_bus(conn, name):
    global connection
    connection = conn
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    conn.register_object("/org/freedesktop/portal/desktop", info, on_call, on_property, None)


def on_name(conn, name):
    if trigger:
        GLib.timeout_add(20, watch_trigger)
    open(ready, "w").close()


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *args: sys.exit(1))
GLib.MainLoop().run()
