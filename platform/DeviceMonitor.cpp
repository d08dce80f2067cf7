// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DeviceMonitor.h"

#include <libudev.h>
#include <unistd.h>

#include <cstring>

namespace ornavel {

// Listens for block device events over netlink, taking udevd's processed events when its control
// socket exists and the kernel's raw ones otherwise. CDeviceMonitor owns the context and the
// monitor; a caller waits on Fd and then calls TakeChange, which consumes one event. If setup
// fails, Monitor stays null, Fd gives -1 and TakeChange gives false.
udev_monitor* NewBlockDeviceMonitor(udev* context) {
  const bool udevd = access("/run/udev/control", F_OK) == 0;
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, udevd ? "udev" : "kernel");
  if (monitor && udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr) == 0 &&
      udev_monitor_enable_receiving(monitor) == 0)
    return monitor;
  if (monitor) udev_monitor_unref(monitor);
  return nullptr;
}

CDeviceMonitor::CDeviceMonitor() : Udev(udev_new()) {
  if (Udev) Monitor = NewBlockDeviceMonitor(Udev);
}

CDeviceMonitor::~CDeviceMonitor() {
  if (Monitor) udev_monitor_unref(Monitor);
  if (Udev) udev_unref(Udev);
}

int CDeviceMonitor::Fd() const {
  return Monitor ? udev_monitor_get_fd(Monitor) : -1;
}

bool CDeviceMonitor::TakeChange() {
  if (!Monitor) return false;
  udev_device* device = udev_monitor_receive_device(Monitor);
  if (!device) return false;
  const char* action = udev_device_get_action(device);
  const bool changed = action && (!std::strcmp(action, "add") || !std::strcmp(action, "remove") ||
                                  !std::strcmp(action, "change"));
  // Released only after the comparisons, because action points into memory the device owns.
  udev_device_unref(device);
  return changed;
}

}  // namespace ornavel
