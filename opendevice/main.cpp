// SPDX-License-Identifier: GPL-3.0-or-later
// ornavel-open-device and ornavel-open-fixed-device: open one block device read-only as root and
// hand the open descriptor to the program that started it, over the Unix socket that is its
// standard output. They do nothing else. They run with more rights than their caller (pkexec
// starts them), so everything they are given is checked: the path, what the path names, and what
// was actually opened. Both are built from this file and differ only in what they read: pkexec
// cannot tell a program which polkit action it was started under, so each action names its own
// program. ornavel-open-device (org.ornavel.read-device, kept for the session) reads removable
// media only; ornavel-open-fixed-device (org.ornavel.read-fixed-device, asked every time) reads
// fixed disks and the disks that hold the running system as well. Neither reads loop, zram,
// device-mapper or md devices.
//
//   ornavel-open-device /dev/DEVICE
//
// Exit status 0 when the descriptor was sent; 1 when the request is refused or fails, with the
// reason on standard error; 2 for a wrong call.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/DeviceGrant.h"

namespace {

constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr const char* kName = ORNAVEL_HELPER_NAME;
constexpr bool kReadsFixedDisks = ORNAVEL_HELPER_READS_FIXED_DISKS;

int Refuse(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "%s: refused %s: %s\n", kName, path.c_str(), reason.c_str());
  return kRefused;
}

bool HasParentComponent(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing from the caller's environment is used (pkexec clears it; a direct call may not).
  clearenv();
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s /dev/DEVICE\n", kName);
    return kUsage;
  }
  const std::string path = argv[1];
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISSOCK(out.st_mode)) {
    std::fprintf(stderr,
                 "%s: standard output must be the Unix socket that receives the descriptor\n",
                 kName);
    return kUsage;
  }

  if (path.empty() || path[0] != '/') return Refuse(path, "the path is not absolute");
  if (HasParentComponent(path)) return Refuse(path, "the path contains a \"..\" component");
  // The node is taken once, as a descriptor that opens nothing (O_PATH), and everything below is
  // checked on that descriptor and then opened through it: a path swapped for another after the
  // checks is never opened. A link (/dev/disk/by-id/...) is resolved first; a link put in its
  // place afterwards is refused, not followed.
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return Refuse(path, std::strerror(errno));
  const int node = open(resolved, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (node < 0) return Refuse(path, std::strerror(errno));
  struct stat checked {};
  if (fstat(node, &checked) != 0 || !S_ISBLK(checked.st_mode)) {
    close(node);
    return Refuse(path, "not a block device");
  }
  const ornavel::SDeviceAccess access = ornavel::ClassifyDevice(checked.st_rdev);
  if (access.Access == ornavel::EDeviceAccess::Refused) {
    close(node);
    return Refuse(path, access.Why);
  }
  if (access.Access == ornavel::EDeviceAccess::Fixed && !kReadsFixedDisks) {
    close(node);
    return Refuse(path, access.Why +
                            "; it is read only under the polkit action "
                            "org.ornavel.read-fixed-device (ornavel-open-fixed-device)");
  }

  const std::string reopen = "/proc/self/fd/" + std::to_string(node);
  const int fd = open(reopen.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  close(node);
  if (fd < 0) return Refuse(path, std::strerror(errno));
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != checked.st_rdev) {
    close(fd);
    return Refuse(path, "what was opened is not the device that was checked");
  }
  if (!ornavel::SendDescriptor(STDOUT_FILENO, fd)) {
    const int err = errno;
    close(fd);
    return Refuse(path, std::string("cannot send the descriptor: ") + std::strerror(err));
  }
  close(fd);
  return 0;
}
