// ornavel-open-device: opens one block device read-only as root and hands the open descriptor to
// the program that started it, over the Unix socket that is its standard output. It does nothing
// else. It runs with more rights than its caller (pkexec starts it), so everything it is given
// is checked: the path, what the path names, and what was actually opened.
//
//   ornavel-open-device /dev/DEVICE
//
// Exit status 0 when the descriptor was sent; 1 when the request is refused or fails, with the
// reason on standard error; 2 for a wrong call.

#include <fcntl.h>
#include <libudev.h>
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

int Refuse(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "ornavel-open-device: refused %s: %s\n", path.c_str(), reason.c_str());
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

// Whether udev (from sysfs; udevd need not run) knows the device number as a whole disk or a
// partition of the block subsystem.
bool IsUdevDiskOrPartition(dev_t device) {
  udev* context = udev_new();
  if (!context) return false;
  bool known = false;
  if (udev_device* dev = udev_device_new_from_devnum(context, 'b', device)) {
    const char* subsystem = udev_device_get_subsystem(dev);
    const char* type = udev_device_get_devtype(dev);
    known = subsystem && std::strcmp(subsystem, "block") == 0 && type &&
            (std::strcmp(type, "disk") == 0 || std::strcmp(type, "partition") == 0);
    udev_device_unref(dev);
  }
  udev_unref(context);
  return known;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing from the caller's environment is used (pkexec clears it; a direct call may not).
  clearenv();
  if (argc != 2) {
    std::fprintf(stderr, "usage: ornavel-open-device /dev/DEVICE\n");
    return kUsage;
  }
  const std::string path = argv[1];
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISSOCK(out.st_mode)) {
    std::fprintf(stderr,
                 "ornavel-open-device: standard output must be the Unix socket that receives "
                 "the descriptor\n");
    return kUsage;
  }

  if (path.empty() || path[0] != '/') return Refuse(path, "the path is not absolute");
  if (HasParentComponent(path)) return Refuse(path, "the path contains a \"..\" component");
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) return Refuse(path, std::strerror(errno));
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return Refuse(path, std::strerror(errno));
  struct stat target {};
  if (stat(resolved, &target) != 0) return Refuse(path, std::strerror(errno));
  if (!S_ISBLK(target.st_mode)) return Refuse(path, "not a block device");
  if (!IsUdevDiskOrPartition(target.st_rdev))
    return Refuse(path, "not a disk or partition known to udev");

  // O_NONBLOCK so that a FIFO swapped in after the checks cannot hold the open; the descriptor
  // is then compared with what was checked.
  const int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Refuse(path, std::strerror(errno));
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != target.st_rdev) {
    close(fd);
    return Refuse(path, "the device changed while it was being opened");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!ornavel::SendDescriptor(STDOUT_FILENO, fd)) {
    const int err = errno;
    close(fd);
    return Refuse(path, std::string("cannot send the descriptor: ") + std::strerror(err));
  }
  close(fd);
  return 0;
}
