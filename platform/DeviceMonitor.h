#pragma once
// Tells when a block device arrives or goes (a card inserted, a USB stick pulled), so the drive
// page can list the drives again.

struct udev;
struct udev_monitor;

namespace ornavel {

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
