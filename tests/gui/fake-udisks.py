#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A stand-in udisksd on the bus at DBUS_SYSTEM_BUS_ADDRESS, for what the real one never does: it
# lists one block device (argv[1], a loop device) as an SD card in a SanDisk card reader, and its
# OpenDevice hands back that device open for reading AND writing, whatever was asked. Says
# "ready" once it owns the name and "open MODE" for each OpenDevice; ends when its stdin closes.
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "/org/freedesktop/UDisks2"
BLOCK = "org.freedesktop.UDisks2.Block"
DRIVE = "org.freedesktop.UDisks2.Drive"


def byte_string(text):
    return dbus.Array([dbus.Byte(b) for b in text.encode() + b"\0"], signature="y")


class Block(dbus.service.Object):
    def __init__(self, bus, path, device):
        super().__init__(bus, path)
        self.device = device

    @dbus.service.method(BLOCK, in_signature="sa{sv}", out_signature="h")
    def OpenDevice(self, mode, _options):
        print("open " + str(mode), flush=True)
        fd = os.open(self.device, os.O_RDWR | os.O_CLOEXEC)
        handed = dbus.types.UnixFd(fd)
        os.close(fd)
        return handed


class Manager(dbus.service.Object):
    def __init__(self, bus, device):
        super().__init__(bus, ROOT)
        name = os.path.basename(device)
        self.block_path = ROOT + "/block_devices/" + name
        self.drive_path = ROOT + "/drives/SanDisk_Ultra_1234"
        st = os.stat(device)
        with open("/sys/class/block/%s/size" % name) as size:
            bytes_ = int(size.read()) * 512
        self.objects = {
            dbus.ObjectPath(self.drive_path): {
                DRIVE: {
                    "Vendor": "SanDisk", "Model": "Ultra", "Serial": "1234", "Revision": "1.00",
                    "Media": "flash_sd", "MediaCompatibility": dbus.Array(["flash_sd"], "s"),
                    "ConnectionBus": "usb", "Removable": True, "MediaRemovable": True,
                    "Optical": False, "RotationRate": dbus.Int32(-1),
                    "Size": dbus.UInt64(bytes_)}},
            dbus.ObjectPath(self.block_path): {
                BLOCK: {
                    "Device": byte_string(device), "PreferredDevice": byte_string(device),
                    "DeviceNumber": dbus.UInt64(st.st_rdev), "Size": dbus.UInt64(bytes_),
                    "Drive": dbus.ObjectPath(self.drive_path), "HintSystem": False,
                    "IdType": "", "IdVersion": "", "IdLabel": ""}},
        }
        self.block = Block(bus, self.block_path, device)

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", in_signature="",
                         out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return self.objects


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    manager = Manager(bus, sys.argv[1])
    name = dbus.service.BusName("org.freedesktop.UDisks2", bus)
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      lambda fd, _c: loop.quit() if not os.read(fd, 4096) else True)
    print("ready", flush=True)
    loop.run()
    del name, manager


main()
