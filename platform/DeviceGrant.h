#pragma once
// Reading a device the user may not open: the privileged helper ornavel-open-device, started by
// pkexec, opens one block device read-only and passes the open descriptor back over a Unix
// socket. The wizard keeps running as the user; only that one open runs as root.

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

// Sends fd over the Unix socket (SCM_RIGHTS) with one byte of payload; false on failure.
bool SendDescriptor(int socket, int fd);
// Waits for one descriptor on the socket; -1 when the other end closed or sent none.
int ReceiveDescriptor(int socket);

// How the helper is started: the launcher's words before the helper's path (pkexec), and the
// helper itself.
struct SHelperCommand {
  std::vector<std::string> Launcher;
  std::string Helper;
};
// pkexec with the installed helper: the one beside this program's installation
// (../libexec/ornavel/), else the one at the configured install path.
SHelperCommand DefaultHelperCommand();

// Asks the helper to open path. On success the grant; otherwise why it failed, in words a user
// can act on (authentication refused, the helper's own refusal, pkexec missing).
std::optional<CDeviceGrant> RequestDeviceGrant(
    const std::string& path, std::string& why,
    const SHelperCommand& command = DefaultHelperCommand());

}  // namespace ornavel
