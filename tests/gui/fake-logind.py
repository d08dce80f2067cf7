#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A stand-in logind on the bus at DBUS_SYSTEM_BUS_ADDRESS, for the sleep lock's test: Inhibit hands
# back the write end of a pipe, ListInhibitors lists the locks whose holders have not closed them
# yet (a lock ends when every copy of its descriptor is closed). Says "ready" once it owns the
# name and "inhibit WHAT|WHO|WHY|MODE" for each call before answering it; ends on SIGTERM, or
# when its stdin is a pipe, once that closes.
import os
import stat
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")
        self.locks = {}  # read end of the pipe -> (what, who, why, mode)

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        read_end, write_end = os.pipe()
        self.locks[read_end] = (str(what), str(who), str(why), str(mode))
        print("inhibit " + "|".join(self.locks[read_end]), flush=True)
        GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR, self.released)
        lock = dbus.types.UnixFd(write_end)  # a copy: ours goes now, the caller's is the lock
        os.close(write_end)
        return lock

    @dbus.service.method(MANAGER, in_signature="", out_signature="a(ssssuu)")
    def ListInhibitors(self):
        return [(what, who, why, mode, 0, 0) for what, who, why, mode in self.locks.values()]

    def released(self, read_end, _condition):
        del self.locks[read_end]
        os.close(read_end)
        return False


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    manager = Manager(bus)
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    loop = GLib.MainLoop()
    if stat.S_ISFIFO(os.fstat(sys.stdin.fileno()).st_mode):
        GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                          lambda fd, _c: loop.quit() if not os.read(fd, 4096) else True)
    print("ready", flush=True)
    loop.run()
    del name, manager


main()
