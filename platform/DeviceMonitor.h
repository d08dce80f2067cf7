// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells when a block device arrives or goes (a card inserted, a USB stick pulled), so the drive
// page can list the drives again.

struct udev;
struct udev_monitor;

namespace ornavel {

// A monitor of block-device events, receiving: udevd's when it runs (the device is set up by
// then), else straight from the kernel (a container, an early boot shell). Null when neither can
// be had.
udev_monitor* NewBlockDeviceMonitor(udev* context);

class CDeviceMonitor {
 public:
  CDeviceMonitor();
  ~CDeviceMonitor();
  CDeviceMonitor(const CDeviceMonitor&) = delete;
  CDeviceMonitor& operator=(const CDeviceMonitor&) = delete;

  // The descriptor that becomes readable when something changed; -1 when udev cannot be watched.
  int Fd() const;
  // Takes the pending event; true when a block device was added or removed.
  bool TakeChange();

 private:
  struct udev* Udev = nullptr;
  struct udev_monitor* Monitor = nullptr;
};

}  // namespace ornavel
