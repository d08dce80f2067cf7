// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one check of every path a user names for output (the save's folder, an image, a session,
// the log): it must not be the source, lie on it, or be the file the source is read from.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ornavel {

class CSourceGuard {
 public:
  // The source as the user named it: a block device, or an image file; empty for none.
  explicit CSourceGuard(const std::string& sourcePath);

  // Empty when output may be written; otherwise why not, as a sentence that begins with what
  // (say "The destination folder") and names the path. A path still to be made is judged by
  // its nearest existing parent, so the check comes before anything is created. Refused: any
  // block device; the source itself or the file behind it (a loop device's backing file); a
  // place on the source drive or on another partition of its disk, however it is mounted (a
  // kernel file system, FUSE, a loop device over a file there, a device mapper over it).
  std::string Refusal(const std::filesystem::path& output, const std::string& what) const;

  // True when output lies on the source drive (the place, not the file itself).
  bool IsOnSource(const std::filesystem::path& output) const;

 private:
  // Whether a file system's device is the source disk or is stored on it.
  bool DeviceOnSource(dev_t device, int depth) const;
  // Whether the file is the source image or a file behind the source.
  bool IsSourceFile(const struct ::stat& st) const;

  bool HasDisk = false;
  std::string Disk;                            // the source's whole disk, "major:minor"
  std::vector<std::pair<dev_t, ino_t>> Files;  // the image, or the file behind a loop
};

// The file behind a loop device (or one of its partitions), as the kernel names it; empty for
// any other path.
std::filesystem::path LoopBackingFile(const std::string& devicePath);

}  // namespace ornavel
