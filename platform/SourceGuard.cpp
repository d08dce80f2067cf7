// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SourceGuard.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace ornavel {
namespace fs = std::filesystem;
namespace {

std::string DeviceId(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The block device's folder in sysfs; empty when it has none.
fs::path SysfsNode(dev_t device) {
  std::error_code ec;
  fs::path node = fs::canonical("/sys/dev/block/" + DeviceId(device), ec);
  return ec ? fs::path() : node;
}

// The whole disk a block device number belongs to, as "major:minor"; the number itself when
// sysfs does not know it (a partition's sysfs folder sits inside its disk's).
std::string WholeDisk(dev_t device) {
  const fs::path node = SysfsNode(device);
  std::error_code ec;
  if (node.empty() || !fs::exists(node / "partition", ec)) return DeviceId(device);
  std::ifstream parent(node.parent_path() / "dev");
  std::string disk;
  return std::getline(parent, disk) ? disk : DeviceId(device);
}

std::string ReadLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The kernel writes spaces and the like in mountinfo as \ooo.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string digits = text.substr(i + 1, 3);
    if (text[i] == '\\' && digits.size() == 3 &&
        digits.find_first_not_of("01234567") == std::string::npos) {
      out += static_cast<char>(std::stoi(digits, nullptr, 8));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct SMount {
  std::string Point, Type, Source;
};

// The mounts of that device number, from the mount table.
std::vector<SMount> MountsOf(dev_t device) {
  std::vector<SMount> mounts;
  std::ifstream table("/proc/self/mountinfo");
  const std::string id = DeviceId(device);
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string mountId, parentId, majorMinor, root, point;
    fields >> mountId >> parentId >> majorMinor >> root >> point;
    if (majorMinor != id) continue;
    // The optional fields end at "-"; then come the type and the source.
    std::string field;
    while (fields >> field && field != "-") {
    }
    SMount mount{Unescaped(point), "", ""};
    fields >> mount.Type >> mount.Source;
    mount.Source = Unescaped(mount.Source);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

// What the processes serving a FUSE mount have open: the daemon names its mount point on its
// command line, and reads its volume through a descriptor (the table often names only the
// program, as "fusefat" does).
std::vector<fs::path> FuseDaemonFiles(const std::string& mountPoint) {
  std::vector<fs::path> files;
  std::error_code ec;
  const fs::path point = fs::weakly_canonical(mountPoint, ec);
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(process.path() / "cmdline");
    bool serves = false;
    for (std::string argument; std::getline(cmdline, argument, '\0') && !serves;) {
      std::error_code bad;
      serves =
          !argument.empty() && argument[0] == '/' && fs::weakly_canonical(argument, bad) == point;
    }
    if (!serves) continue;
    std::error_code noFds;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", noFds))
      files.push_back(fd.path());
  }
  return files;
}

}  // namespace

fs::path LoopBackingFile(const std::string& devicePath) {
  struct stat device {};
  if (stat(devicePath.c_str(), &device) != 0 || !S_ISBLK(device.st_mode)) return {};
  fs::path node = SysfsNode(device.st_rdev);
  std::error_code ec;
  if (node.empty()) return {};
  if (fs::exists(node / "partition", ec)) node = node.parent_path();
  const std::string file = ReadLine(node / "loop" / "backing_file");
  return file.empty() ? fs::path() : fs::path(file);
}

CSourceGuard::CSourceGuard(const std::string& sourcePath) {
  struct stat st {};
  if (sourcePath.empty() || stat(sourcePath.c_str(), &st) != 0) return;
  if (S_ISBLK(st.st_mode)) {
    HasDisk = true;
    Disk = WholeDisk(st.st_rdev);
    const fs::path backing = LoopBackingFile(sourcePath);
    struct stat file {};
    if (!backing.empty() && stat(backing.c_str(), &file) == 0)
      Files.emplace_back(file.st_dev, file.st_ino);
  } else if (S_ISREG(st.st_mode)) {
    Files.emplace_back(st.st_dev, st.st_ino);
  }
}

bool CSourceGuard::IsSourceFile(const struct stat& st) const {
  for (const auto& [device, inode] : Files)
    if (st.st_dev == device && st.st_ino == inode) return true;
  return false;
}

bool CSourceGuard::DeviceOnSource(dev_t device, int depth) const {
  // Stacks of loops, mappers and FUSE mounts are short; a cycle would only come from a broken
  // sysfs.
  if (depth > 8) return false;
  if (HasDisk && WholeDisk(device) == Disk) return true;
  const fs::path node = SysfsNode(device);
  if (!node.empty()) {
    fs::path disk = node;
    std::error_code ec;
    if (fs::exists(node / "partition", ec)) disk = node.parent_path();
    // A loop device is stored where its file is, and that file may be the source image.
    const std::string backing = ReadLine(disk / "loop" / "backing_file");
    struct stat file {};
    if (!backing.empty() && stat(backing.c_str(), &file) == 0 &&
        (IsSourceFile(file) || DeviceOnSource(file.st_dev, depth + 1)))
      return true;
    // A device mapper or RAID device is stored on its parts.
    for (const auto& slave : fs::directory_iterator(disk / "slaves", ec)) {
      unsigned ma = 0, mi = 0;
      const std::string id = ReadLine(slave.path() / "dev");
      if (std::sscanf(id.c_str(), "%u:%u", &ma, &mi) == 2 &&
          DeviceOnSource(makedev(ma, mi), depth + 1))
        return true;
    }
  }
  // A file system without a block device of its own (FUSE) names what it reads in the mount
  // table, or its daemon holds it open.
  for (const SMount& mount : MountsOf(device)) {
    std::vector<fs::path> read = {mount.Source};
    if (mount.Type.starts_with("fuse")) {
      const std::vector<fs::path> daemon = FuseDaemonFiles(mount.Point);
      read.insert(read.end(), daemon.begin(), daemon.end());
    }
    for (const fs::path& path : read) {
      struct stat st {};
      if (!path.is_absolute() || stat(path.c_str(), &st) != 0) continue;
      if (S_ISBLK(st.st_mode) && DeviceOnSource(st.st_rdev, depth + 1)) return true;
      if (S_ISREG(st.st_mode) &&
          (IsSourceFile(st) || (st.st_dev != device && DeviceOnSource(st.st_dev, depth + 1))))
        return true;
    }
  }
  return false;
}

bool CSourceGuard::IsOnSource(const fs::path& output) const {
  std::error_code ec;
  fs::path existing = fs::absolute(output, ec);
  struct stat st {};
  while (stat(existing.c_str(), &st) != 0) {
    if (!existing.has_relative_path()) return false;
    existing = existing.parent_path();
  }
  return DeviceOnSource(st.st_dev, 0);
}

std::string CSourceGuard::Refusal(const fs::path& output, const std::string& what) const {
  const std::string named = what + " " + output.string();
  struct stat st {};
  if (stat(output.c_str(), &st) == 0) {
    if (S_ISBLK(st.st_mode)) return named + " is a drive; choose a file on a mounted drive.";
    if (IsSourceFile(st)) return named + " is the source being read; choose another file.";
  }
  if (IsOnSource(output))
    return named + " lies on the drive being read; choose a place on another drive.";
  return {};
}

}  // namespace ornavel
