#include "platform/SameDrive.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

namespace ornavel {
namespace fs = std::filesystem;
namespace {

// The whole disk a block device number belongs to, as "major:minor"; the number itself when
// sysfs does not know it (a partition's sysfs folder sits inside its disk's).
std::string WholeDisk(dev_t device) {
  const std::string id = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::error_code ec;
  fs::path node = fs::canonical("/sys/dev/block/" + id, ec);
  if (ec || !fs::exists(node / "partition", ec)) return id;
  std::ifstream parent(node.parent_path() / "dev");
  std::string disk;
  return std::getline(parent, disk) ? disk : id;
}

}  // namespace

bool IsOnSourceDrive(const fs::path& folder, const std::string& sourcePath) {
  struct stat source {};
  struct stat target {};
  if (stat(sourcePath.c_str(), &source) != 0 || !S_ISBLK(source.st_mode)) return false;
  // A folder still to be created will lie on the drive of its nearest existing parent: the check
  // comes before anything is created.
  std::error_code ec;
  fs::path existing = fs::absolute(folder, ec);
  while (stat(existing.c_str(), &target) != 0) {
    if (!existing.has_relative_path()) return false;
    existing = existing.parent_path();
  }
  return WholeDisk(target.st_dev) == WholeDisk(source.st_rdev);
}

fs::path LoopBackingFile(const std::string& devicePath) {
  struct stat device {};
  if (stat(devicePath.c_str(), &device) != 0 || !S_ISBLK(device.st_mode)) return {};
  std::error_code ec;
  fs::path node = fs::canonical("/sys/dev/block/" + std::to_string(major(device.st_rdev)) + ":" +
                                    std::to_string(minor(device.st_rdev)),
                                ec);
  if (ec) return {};
  if (fs::exists(node / "partition", ec)) node = node.parent_path();
  std::ifstream backing(node / "loop" / "backing_file");
  std::string file;
  return std::getline(backing, file) ? fs::path(file) : fs::path();
}

}  // namespace ornavel
