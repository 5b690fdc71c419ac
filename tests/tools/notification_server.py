#!/usr/bin/python3
"""A stand-in for the desktop's notification service, for walking the window by hand.

It owns org.freedesktop.Notifications on the session bus, writes every call it gets as one
line of JSON to LOG (Notify with the id it gave, the summary, body and actions;
CloseNotification, and whether that notification still showed), and presses a
notification's action when asked, as a person's click does: the signal comes from the
service's own connection, the only one the window listens to.

  notification_server.py serve LOG             serves on the session bus until stopped
  notification_server.py invoke ID [ACTION]    clicks notification ID (ACTION: "default")
  notification_server.py shown                 the notifications that show now

Needs Debian's python3-dbus and python3-gi (scripts/setup.sh installs them). The session bus
is the one DBUS_SESSION_BUS_ADDRESS names, or, without it, $XDG_RUNTIME_DIR/bus.
"""

import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

SERVICE = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "org.dazodoz.test.NotificationServer"
# NotificationClosed reasons: dismissed by the person, closed by CloseNotification.
DISMISSED = 2
CLOSED_BY_CALL = 3


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        self._owned = dbus.service.BusName(SERVICE, bus, do_not_queue=True)
        super().__init__(bus, PATH)
        self._log = log
        self._last = 0
        self._shown = {}

    def _write(self, entry):
        entry = {"time": time.strftime("%H:%M:%S"), **entry}
        with open(self._log, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry, ensure_ascii=False) + "\n")

    @dbus.service.method(SERVICE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        if replaces and replaces in self._shown:
            number = int(replaces)
        else:
            self._last += 1
            number = self._last
        self._shown[number] = {"summary": str(summary), "body": str(body),
                               "actions": [str(a) for a in actions]}
        self._write({"call": "Notify", "id": number, "replaces": int(replaces),
                     "app": str(app), **self._shown[number]})
        return dbus.UInt32(number)

    @dbus.service.method(SERVICE, in_signature="u", out_signature="")
    def CloseNotification(self, number):
        showed = self._shown.pop(int(number), None) is not None
        self._write({"call": "CloseNotification", "id": int(number), "showed": showed})
        if showed:
            self.NotificationClosed(number, CLOSED_BY_CALL)

    @dbus.service.method(SERVICE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(SERVICE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("notification-recorder", "dazodoz-roduvov tests", "1", "1.2")

    @dbus.service.signal(SERVICE, signature="uu")
    def NotificationClosed(self, number, reason):
        pass

    @dbus.service.signal(SERVICE, signature="us")
    def ActionInvoked(self, number, action):
        pass

    @dbus.service.method(CONTROL, in_signature="us", out_signature="b")
    def Invoke(self, number, action):
        number = int(number)
        if number not in self._shown or str(action) not in self._shown[number]["actions"][::2]:
            self._write({"call": "Invoke", "id": number, "action": str(action), "done": False})
            return False
        self._write({"call": "Invoke", "id": number, "action": str(action), "done": True})
        self.ActionInvoked(dbus.UInt32(number), action)
        # A desktop takes a clicked notification away.
        del self._shown[number]
        self.NotificationClosed(dbus.UInt32(number), DISMISSED)
        return True

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Shown(self):
        return json.dumps(self._shown, ensure_ascii=False)


def control():
    try:
        return dbus.Interface(dbus.SessionBus().get_object(SERVICE, PATH), CONTROL)
    except dbus.exceptions.DBusException as error:
        sys.exit("no notification server on the session bus: " + error.get_dbus_message())


def main(argv):
    if len(argv) >= 3 and argv[1] == "serve":
        from gi.repository import GLib

        DBusGMainLoop(set_as_default=True)
        server = Server(dbus.SessionBus(), argv[2])  # owns the name while it lives
        print("serving " + SERVICE, flush=True)
        GLib.MainLoop().run()
        del server
        return 0
    if len(argv) in (3, 4) and argv[1] == "invoke":
        done = control().Invoke(dbus.UInt32(int(argv[2])), argv[3] if len(argv) == 4 else "default")
        print("invoked" if done else "no such notification or action shows")
        return 0 if done else 1
    if len(argv) == 2 and argv[1] == "shown":
        print(control().Shown())
        return 0
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
