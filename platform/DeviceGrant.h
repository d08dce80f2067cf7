// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a device the user may not open: a privileged helper, started by pkexec, opens one block
// device read-only and passes the open descriptor back over a Unix socket. The wizard keeps
// running as the user; only that one open runs as root. There are two helpers, one per polkit
// action: ornavel-open-device (org.ornavel.read-device, whose answer is kept for the session)
// reads removable media only; ornavel-open-fixed-device (org.ornavel.read-fixed-device, asked
// every time) reads fixed disks and the disks that hold the running system as well.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ornavel {

// A read-only descriptor on one block device, opened by the helper. Owns the descriptor.
class CDeviceGrant {
 public:
  CDeviceGrant(std::string path, int fd, dev_t device)
      : Path(std::move(path)), Fd(fd), Device(device) {}
  CDeviceGrant(CDeviceGrant&& other) noexcept;
  CDeviceGrant& operator=(CDeviceGrant&& other) noexcept;
  CDeviceGrant(const CDeviceGrant&) = delete;
  CDeviceGrant& operator=(const CDeviceGrant&) = delete;
  ~CDeviceGrant();

  // Whether path names the granted device (by its device number, so /dev/disk/by-id links count).
  bool Covers(const std::string& path) const;
  // A new descriptor on the same open device for a source to own; -1 with the last error set.
  int Duplicate() const;
  const std::string& DevicePath() const { return Path; }

 private:
  std::string Path;
  int Fd = -1;
  dev_t Device = 0;
};

// How strongly a user must authenticate to read a device through a helper.
enum class EDeviceAccess {
  Removable,  // removable media holding no part of the running system: either helper
  Fixed,      // a fixed disk, or one that holds the running system: the fixed-device helper only
  Refused,    // never through a helper: loop, zram, device-mapper, md, anything that is no drive
};
struct SDeviceAccess {
  EDeviceAccess Access = EDeviceAccess::Refused;
  std::string Why;  // what the device is, in words for a message ("a loop device ...")
};
// What the block device numbered `device` is, from sysfs through libudev (udevd need not run).
// Only a whole disk or a partition of a drive attached to a bus counts; a disk with swap on it or
// a file system mounted anywhere but under /media, /run/media or /mnt (also through a loop or
// device-mapper device built on it) holds the running system.
SDeviceAccess ClassifyDevice(dev_t device);

// Sends fd over the Unix socket (SCM_RIGHTS) with one byte of payload; false on failure.
bool SendDescriptor(int socket, int fd);
// Waits for one descriptor on the socket; -1 when the other end closed or sent none.
int ReceiveDescriptor(int socket);

// How the helpers are started: the launcher's words before the helper's path (pkexec), and the
// helper for removable media and the one for fixed disks.
struct SHelperCommand {
  std::vector<std::string> Launcher;
  std::string Helper;
  std::string FixedHelper;
};
// pkexec with the installed helpers: those beside this program's installation
// (../libexec/ornavel/), else those at the configured install path.
SHelperCommand DefaultHelperCommand();

// Asks a helper to open path: the fixed-device one when ClassifyDevice says Fixed, none when it
// says Refused. On success the grant; otherwise why it failed, in words a user can act on
// (authentication refused, a refusal, pkexec missing).
std::optional<CDeviceGrant> RequestDeviceGrant(
    const std::string& path, std::string& why,
    const SHelperCommand& command = DefaultHelperCommand());

}  // namespace ornavel
