// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DeviceGrant.h"

#include <fcntl.h>
#include <libudev.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/SystemError.h"

extern char** environ;

namespace ornavel {
namespace {

// The exit status pkexec gives when the user dismissed the authentication dialog.
constexpr int kPkexecDismissed = 126;

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// What the helper (or pkexec, which may say it in two lines) wrote on its error output, without
// the blank lines around it.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of("\n ");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of("\n ") - first + 1);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // What a helper says is a line or two; more is not a message.
    if (text.size() < 64 * 1024) text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The descriptor is what was asked for: the block device numbered `device`, open read-only.
bool IsGrantFor(int fd, dev_t device) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode)) return false;
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY && opened.st_rdev == device;
}

namespace fs = std::filesystem;

std::string DeviceId(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Adds to `disks` ("major:minor") the whole disks that hold the block device numbered `device`:
// a partition's disk, and below a device-mapper or md device (its slaves) or a loop device (the
// file behind it) the disks they are built on.
void AddDisksUnder(dev_t device, std::set<std::string>& disks, int depth = 0) {
  std::error_code ec;
  fs::path node = fs::canonical("/sys/dev/block/" + DeviceId(device), ec);
  if (ec || depth > 16) return;
  if (fs::exists(node / "partition", ec)) node = node.parent_path();
  const std::string id = FirstLine(node / "dev");
  if (id.empty() || !disks.insert(id).second) return;
  struct stat st {};
  const std::string backing = FirstLine(node / "loop" / "backing_file");
  if (!backing.empty() && stat(backing.c_str(), &st) == 0)
    AddDisksUnder(st.st_dev, disks, depth + 1);
  for (const fs::directory_entry& slave : fs::directory_iterator(node / "slaves", ec)) {
    unsigned maj = 0, min = 0;
    if (std::sscanf(FirstLine(slave.path() / "dev").c_str(), "%u:%u", &maj, &min) == 2)
      AddDisksUnder(makedev(maj, min), disks, depth + 1);
  }
}

// Where a removable drive is mounted to be looked at, not run from.
bool IsMediaMount(const std::string& mountPoint) {
  for (const char* folder : {"/media/", "/run/media/", "/mnt/"})
    if (mountPoint.rfind(folder, 0) == 0) return true;
  return false;
}

// The whole disks that hold swap, or a file system mounted elsewhere than IsMediaMount.
std::set<std::string> SystemDisks() {
  std::set<std::string> disks;
  struct stat st {};
  // mountinfo: ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE ...
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, mountPoint, word;
    fields >> id >> parent >> numbers >> root >> mountPoint;
    if (IsMediaMount(mountPoint)) continue;
    unsigned maj = 0, min = 0;
    if (std::sscanf(numbers.c_str(), "%u:%u", &maj, &min) == 2)
      AddDisksUnder(makedev(maj, min), disks);
    // A btrfs mount's own number is no device's; its source names the device.
    while (fields >> word && word != "-") {
    }
    std::string type, source;
    fields >> type >> source;
    if (source.rfind("/dev/", 0) == 0 && stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
      AddDisksUnder(st.st_rdev, disks);
  }
  // swaps: a header line, then FILENAME TYPE ...; a swap file counts by the device it lies on.
  std::ifstream swaps("/proc/swaps");
  std::string line;
  std::getline(swaps, line);
  while (std::getline(swaps, line)) {
    std::string file;
    std::istringstream(line) >> file;
    if (stat(file.c_str(), &st) == 0)
      AddDisksUnder(S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev, disks);
  }
  return disks;
}

// What a block device that is attached to no bus is, for the refusal.
std::string VirtualKind(udev_device* disk) {
  const std::string name = udev_device_get_sysname(disk);
  if (name.rfind("loop", 0) == 0) return "a loop device (read its image file instead)";
  if (name.rfind("zram", 0) == 0) return "a compressed RAM disk (zram)";
  if (name.rfind("dm-", 0) == 0) {
    const char* uuid = udev_device_get_sysattr_value(disk, "dm/uuid");
    if (uuid && std::strncmp(uuid, "CRYPT-", 6) == 0)
      return "the decrypted contents of an encrypted drive (dm-crypt)";
    return "a device-mapper device";
  }
  if (name.rfind("md", 0) == 0) return "a software RAID device (md)";
  return "a virtual block device, not a drive";
}

// Removable media: the kernel says so, or the drive hangs off a bus drives are plugged into
// (USB, FireWire), or it is an SD card (an eMMC soldered in says "MMC").
bool IsRemovable(udev_device* disk) {
  const char* removable = udev_device_get_sysattr_value(disk, "removable");
  if (removable && std::strcmp(removable, "1") == 0) return true;
  for (udev_device* up = udev_device_get_parent(disk); up; up = udev_device_get_parent(up)) {
    const char* subsystem = udev_device_get_subsystem(up);
    if (!subsystem) continue;
    if (std::strcmp(subsystem, "usb") == 0 || std::strcmp(subsystem, "firewire") == 0) return true;
    if (std::strcmp(subsystem, "mmc") == 0) {
      const char* type = udev_device_get_sysattr_value(up, "type");
      return type && std::strcmp(type, "SD") == 0;
    }
  }
  return false;
}

SDeviceAccess Classify(udev_device* dev) {
  const char* subsystem = udev_device_get_subsystem(dev);
  const char* type = udev_device_get_devtype(dev);
  if (!subsystem || std::strcmp(subsystem, "block") != 0 || !type ||
      (std::strcmp(type, "disk") != 0 && std::strcmp(type, "partition") != 0))
    return {EDeviceAccess::Refused, "not a disk or partition known to udev"};
  udev_device* disk = std::strcmp(type, "disk") == 0
                          ? dev
                          : udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk");
  if (!disk) return {EDeviceAccess::Refused, "a partition of no disk known to udev"};
  if (!udev_device_get_parent(disk)) return {EDeviceAccess::Refused, VirtualKind(disk)};
  if (SystemDisks().count(DeviceId(udev_device_get_devnum(disk))))
    return {EDeviceAccess::Fixed,
            "a disk that holds the running system (a mounted file system or swap)"};
  if (!IsRemovable(disk)) return {EDeviceAccess::Fixed, "a fixed disk, not removable media"};
  return {EDeviceAccess::Removable, "removable media"};
}

}  // namespace

CDeviceGrant::CDeviceGrant(CDeviceGrant&& other) noexcept
    : Path(std::move(other.Path)), Fd(other.Fd), Device(other.Device) {
  other.Fd = -1;
}

CDeviceGrant& CDeviceGrant::operator=(CDeviceGrant&& other) noexcept {
  if (this != &other) {
    CloseIfOpen(Fd);
    Path = std::move(other.Path);
    Fd = other.Fd;
    Device = other.Device;
    other.Fd = -1;
  }
  return *this;
}

CDeviceGrant::~CDeviceGrant() {
  CloseIfOpen(Fd);
}

bool CDeviceGrant::Covers(const std::string& path) const {
  struct stat st {};
  return Fd >= 0 && stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == Device;
}

int CDeviceGrant::Duplicate() const {
  const int copy = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) SetLastSystemErrorFromErrno();
  return copy;
}

SDeviceAccess ClassifyDevice(dev_t device) {
  udev* context = udev_new();
  if (!context) return {EDeviceAccess::Refused, "udev cannot be asked about the device"};
  SDeviceAccess access{EDeviceAccess::Refused, "not a disk or partition known to udev"};
  if (udev_device* dev = udev_device_new_from_devnum(context, 'b', device)) {
    access = Classify(dev);
    udev_device_unref(dev);
  }
  udev_unref(context);
  return access;
}

bool SendDescriptor(int socket, int fd) {
  char byte = 'F';
  iovec payload{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  ssize_t sent;
  do {
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == 1;
}

int ReceiveDescriptor(int socket) {
  char byte = 0;
  iovec payload{&byte, 1};
  // Room for more than one, so that extra descriptors are received and closed, not leaked.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)] = {};
  msghdr message{};
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return -1;
  int fd = -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (fd < 0)
        fd = received;
      else
        close(received);
    }
  }
  if (message.msg_flags & MSG_CTRUNC) CloseIfOpen(fd);
  return fd;
}

SHelperCommand DefaultHelperCommand() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path beside = self.parent_path().parent_path() / "libexec/ornavel";
  const auto find = [&](const fs::path& installed) {
    const fs::path helper = beside / installed.filename();
    return (!ec && fs::exists(helper, ec) ? helper : installed).string();
  };
  return {{"pkexec"}, find(ORNAVEL_DEVICE_HELPER), find(ORNAVEL_FIXED_DEVICE_HELPER)};
}

std::optional<CDeviceGrant> RequestDeviceGrant(const std::string& path, std::string& why,
                                               const SHelperCommand& command) {
  // Checked here too, so that no one is asked for a password for a device no helper reads, and
  // so that a fixed disk is asked for under the stronger action.
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    why = "Cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISBLK(named.st_mode)) {
    why = path + " is not a block device.";
    return std::nullopt;
  }
  const SDeviceAccess access = ClassifyDevice(named.st_rdev);
  if (access.Access == EDeviceAccess::Refused) {
    why = "The device helper does not read " + path + ": " + access.Why + ".";
    return std::nullopt;
  }
  int channel[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 ||
      pipe2(errors, O_CLOEXEC) != 0) {
    why = "Cannot start the device helper: " + std::string(std::strerror(errno));
    for (int* fd : {&channel[0], &channel[1], &errors[0], &errors[1]})
      CloseIfOpen(*fd);
    return std::nullopt;
  }
  // The helper answers on its standard output and explains on its standard error: pkexec passes
  // only those three descriptors on to the program it runs.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  std::vector<std::string> words = command.Launcher;
  words.push_back(access.Access == EDeviceAccess::Fixed ? command.FixedHelper : command.Helper);
  words.push_back(path);
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  CloseIfOpen(channel[1]);
  CloseIfOpen(errors[1]);
  if (spawned != 0) {
    why = "Cannot run " + words[0] + ": " + std::strerror(spawned);
    if (spawned == ENOENT && !command.Launcher.empty())
      why += ". Install the package that provides " + command.Launcher[0] + " (pkexec).";
    CloseIfOpen(channel[0]);
    CloseIfOpen(errors[0]);
    return std::nullopt;
  }
  int fd = ReceiveDescriptor(channel[0]);
  CloseIfOpen(channel[0]);
  const std::string said = Trimmed(ReadAll(errors[0]));
  CloseIfOpen(errors[0]);
  const int status = WaitFor(pid);

  if (fd >= 0 && status == 0 && IsGrantFor(fd, named.st_rdev))
    return CDeviceGrant(path, fd, named.st_rdev);
  CloseIfOpen(fd);
  if (status == kPkexecDismissed && !command.Launcher.empty())
    why = "The authentication was dismissed.";
  else if (!said.empty())
    why = said;
  else if (status == 0)
    why = "The device helper did not hand over a read-only descriptor for " + path + ".";
  else
    why = "The device helper ended with status " + std::to_string(status) + ".";
  return std::nullopt;
}

}  // namespace ornavel
