// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystemProbe.h"

#include <blkid/blkid.h>

#include <vector>

namespace ornavel {
namespace {

std::string ProbeValue(blkid_probe probe, const char* name) {
  const char* value = nullptr;
  if (blkid_probe_lookup_value(probe, name, &value, nullptr) != 0 || !value) return {};
  return value;
}

}  // namespace

SFileSystemId ProbeFileSystemAt(int fd, uint64_t firstByte, uint64_t bytes) {
  // What we read, what a user may be told a volume holds instead, and the containers that mean
  // the volume is behind another layer.
  static constexpr const char* kTried[] = {
      "vfat",    "exfat",       "ntfs",      "ext2",        "ext3",    "ext4",
      "btrfs",   "xfs",         "f2fs",      "hfs",         "hfsplus", "apfs",
      "iso9660", "crypto_LUKS", "BitLocker", "LVM2_member", "swap"};
  std::vector<char*> names;
  // libblkid takes the list as char* but only reads it.
  for (const char* name : kTried)
    names.push_back(const_cast<char*>(name));
  names.push_back(nullptr);
  SFileSystemId id;
  blkid_probe probe = blkid_new_probe();
  if (!probe) return id;
  if (blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(firstByte),
                             static_cast<blkid_loff_t>(bytes)) == 0) {
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(
        probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION | BLKID_SUBLKS_LABEL);
    blkid_probe_filter_superblocks_type(probe, BLKID_FLTR_ONLYIN, names.data());
    if (blkid_do_safeprobe(probe) == 0)
      id = {ProbeValue(probe, "TYPE"), ProbeValue(probe, "VERSION"), ProbeValue(probe, "LABEL")};
  }
  blkid_free_probe(probe);
  return id;
}

}  // namespace ornavel
