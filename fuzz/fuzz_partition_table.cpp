// SPDX-License-Identifier: GPL-3.0-or-later
// A whole disk's volumes: its partition table through libblkid, each partition's file system,
// the search for a volume whose table is gone, and a reader opened on each volume found. The
// input is read as a disk of its own size and as the start of a 1 GiB one; no volume may reach
// past the disk's end.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "fs/DiskVolumes.h"
#include "fs/LogicalDisk.h"
#include "fuzz/MemorySource.h"

namespace {

using namespace ornavel;

void OpenEach(int fd, const std::string& name, const std::vector<SDiskVolume>& volumes,
              uint64_t diskBytes) {
  for (const SDiskVolume& volume : volumes) {
    if (volume.Partition.FirstByte + volume.Partition.Bytes > diskBytes) __builtin_trap();
    std::unique_ptr<CLogicalDisk> reader = MakeReader(volume.FileSystem);
    if (!reader) continue;
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (reader->AdoptVolume(copy, name, volume.Partition.FirstByte, volume.Partition.Bytes) == 1 &&
        reader->Volume().TotalSectors * reader->Volume().BytesPerSector > volume.Partition.Bytes)
      __builtin_trap();
    if (reader->ReadBootSector() == 1) reader->LoadVolumeLayout();
    reader->Close();
  }
}

void ReadDisk(const uint8_t* data, size_t size, uint64_t diskBytes) {
  const int fd = fuzz::MemoryFile(data, size, diskBytes);
  if (fd < 0) return;
  const uint64_t bytes = std::max<uint64_t>(size, diskBytes);
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  const SDiskVolumes disk = ListDiskVolumes(fd, name);
  if (disk.Table.Partitions.size() > kMaxPartitions) __builtin_trap();
  OpenEach(fd, name, disk.Volumes, bytes);
  OpenEach(fd, name, FindLostVolumes(fd, name), bytes);
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadDisk(data, size, 0);
  ReadDisk(data, size, uint64_t{1} << 30);
  return 0;
}
