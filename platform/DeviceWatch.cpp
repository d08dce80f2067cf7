// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DeviceWatch.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/DeviceMonitor.h"

namespace ornavel {
namespace {

// The size in bytes that sysfs gives a block device now (sectors of 512 bytes, whatever the
// device's own sector size); false when it has none any more.
bool SysfsBytes(dev_t device, uint64_t& bytes) {
  std::ifstream file("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                     std::to_string(minor(device)) + "/size");
  uint64_t sectors = 0;
  if (!(file >> sectors)) return false;
  bytes = sectors * 512;
  return true;
}

// The whole disk of a partition, from its sysfs parent; 0 for a whole disk.
dev_t ParentDisk(udev* context, dev_t device) {
  udev_device* self = udev_device_new_from_devnum(context, 'b', device);
  if (!self) return 0;
  dev_t disk = 0;
  const char* type = udev_device_get_devtype(self);
  if (type && std::strcmp(type, "partition") == 0)
    if (udev_device* parent = udev_device_get_parent_with_subsystem_devtype(self, "block", "disk"))
      disk = udev_device_get_devnum(parent);
  udev_device_unref(self);
  return disk;
}

}  // namespace

CDeviceWatch::CDeviceWatch(int fd, uint64_t knownBytes) : KnownBytes(knownBytes) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return;
  Device = st.st_rdev;
  Udev = udev_new();
  if (!Udev) return;
  Disk = ParentDisk(Udev, Device);
  Monitor = NewBlockDeviceMonitor(Udev);
}

CDeviceWatch::~CDeviceWatch() {
  if (Monitor) udev_monitor_unref(Monitor);
  if (Udev) udev_unref(Udev);
}

bool CDeviceWatch::Concerns(dev_t device) const {
  return device == Device || (Disk != 0 && device == Disk);
}

bool CDeviceWatch::Gone() {
  if (Removed || !Monitor) return Removed;
  // The monitor's socket does not block: this drains what has arrived and returns.
  while (udev_device* event = udev_monitor_receive_device(Monitor)) {
    const char* action = udev_device_get_action(event);
    if (action && Concerns(udev_device_get_devnum(event))) {
      uint64_t bytes = 0;
      if (std::strcmp(action, "remove") == 0)
        Removed = true;
      else if (std::strcmp(action, "change") == 0 &&
               (!SysfsBytes(Device, bytes) || bytes < KnownBytes))
        Removed = true;
    }
    udev_device_unref(event);
  }
  return Removed;
}

}  // namespace ornavel
