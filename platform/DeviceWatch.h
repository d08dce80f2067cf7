// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Notices that a block device went away while it is being read: a pulled card or USB drive, a
// detached or shrunken loop device. Reads alone cannot always tell: a vanished device often
// answers with the same error as a bad sector.

#include <sys/types.h>

#include <cstdint>

struct udev;
struct udev_monitor;

namespace ornavel {

class CDeviceWatch {
 public:
  // Watches the block device fd refers to (and the disk it is a partition of); knownBytes is its
  // size when it was opened. Watches nothing when fd is not a block device.
  CDeviceWatch(int fd, uint64_t knownBytes);
  ~CDeviceWatch();
  CDeviceWatch(const CDeviceWatch&) = delete;
  CDeviceWatch& operator=(const CDeviceWatch&) = delete;

  // Whether the system has reported the device removed, or changed so that it is now smaller
  // than it was (a shrunken or detached loop device). Does not wait.
  bool Gone();
  // Whether udev events can be had here; without them only the reads and sizes tell.
  bool Listening() const { return Monitor != nullptr; }

 private:
  bool Concerns(dev_t device) const;

  udev* Udev = nullptr;
  udev_monitor* Monitor = nullptr;
  dev_t Device = 0;
  dev_t Disk = 0;  // the whole disk a partition belongs to; 0 for a whole disk
  uint64_t KnownBytes = 0;
  bool Removed = false;
};

}  // namespace ornavel
