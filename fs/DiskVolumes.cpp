// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/DiskVolumes.h"

#include <unistd.h>
#include "platform/FileSystemProbe.h"

#include <cstring>

#include "fs/FileSystemTable.h"
#include "fs/LogicalDisk.h"
#include "platform/BlockDevice.h"
#include "platform/ByteSize.h"

namespace ornavel {
namespace {

// Turns a disk or image file into a list of volumes, each with its byte range, file system name
// and label. ListDiskVolumes follows the partition table or, without one, takes the whole source
// as a single volume. FindLostVolumes does not consult the table and tries to open a reader at a
// few usual start positions. The overloads that take a path open the source, pass the path on as
// its name and close the descriptor; those that take a descriptor leave it open.
std::string LabelOf(int fd, uint64_t firstByte, uint64_t bytes) {
  return ProbeFileSystemAt(fd, firstByte, bytes).Label;
}

}  // namespace

// Decided by the file system's name alone, without reading the volume again.
bool SDiskVolume::Readable() const {
  return MakeReader(FileSystem) != nullptr;
}

SDiskVolumes ListDiskVolumes(int fd, const std::string& name) {
  SDiskVolumes found;
  uint64_t bytes = 0;
  if (!(IsBlockDevice(fd) ? BlockDeviceSize(fd, bytes) : RegularFileSize(fd, bytes))) return found;
  found.Table = ReadPartitionTable(fd, bytes);
  // A volume's boot sector ends as an MBR does: libblkid takes an exFAT or NTFS volume for a
  // table with no entries. One that lists nothing is no table.
  if (found.Table.Partitions.empty() && found.Table.Problems.empty()) found.Table.Kind.clear();
  // Reached both when no table was found and when an empty one was dropped above. A table with
  // problems but no partitions keeps its Kind and yields no volumes.
  if (found.Table.Kind.empty()) {
    SDiskVolume whole;
    whole.Partition.Bytes = bytes;
    whole.FileSystem = VolumeFileSystemName(fd, name);
    whole.Label = LabelOf(fd, 0, bytes);
    found.Volumes.push_back(std::move(whole));
    return found;
  }
  for (const SPartition& part : found.Table.Partitions) {
    SDiskVolume volume;
    volume.Partition = part;
    volume.FileSystem = VolumeFileSystemName(fd, name, part.FirstByte, part.Bytes);
    volume.Label = LabelOf(fd, part.FirstByte, part.Bytes);
    found.Volumes.push_back(std::move(volume));
  }
  return found;
}

SDiskVolumes ListDiskVolumes(const std::string& path) {
  const int fd = OpenReadOnly(path);
  if (fd < 0) return {};
  SDiskVolumes found = ListDiskVolumes(fd, path);
  close(fd);
  return found;
}

std::vector<SDiskVolume> FindLostVolumes(int fd, const std::string& name) {
  std::vector<SDiskVolume> found;
  uint64_t bytes = 0;
  if (!(IsBlockDevice(fd) ? BlockDeviceSize(fd, bytes) : RegularFileSize(fd, bytes))) return found;
  // In 512-byte sectors: 1 MiB (every tool since 2008), 63 (the old cylinder rule), 32 (small
  // cards of old cameras), 4 and 16 MiB (cards aligned to their erase blocks).
  for (const uint64_t sector : {2048u, 63u, 32u, 8192u, 32768u}) {
    const uint64_t first = sector * 512;
    if (first >= bytes) continue;
    // No table tells where the volume ends, so it is given everything up to the end of the source.
    const SOpenResult opened = OpenVolumeReader(fd, name, first, bytes - first);
    if (!opened.Opened()) continue;
    SDiskVolume volume;
    volume.Partition.FirstByte = first;
    volume.Partition.Bytes = bytes - first;
    volume.FileSystem = opened.FileSystems.front()->Name;
    volume.Label = LabelOf(fd, first, bytes - first);
    const std::string label = volume.Label.empty() ? std::string() : " ('" + volume.Label + "')";
    const std::string article = std::strchr("eEN", volume.FileSystem.front()) ? "an " : "a ";
    if (opened.FromBackup) {
      const CStorageMedia& read = opened.Reader->Volume();
      // The backup's position counts from the volume's start in the volume's own sectors, while
      // the message uses 512-byte sectors of the source. For a start at 1048576 and alternate
      // sector 12 of 4096 bytes, that is sector 2144.
      const uint64_t backup = (first + opened.Reader->AlternateSector * read.BytesPerSector) / 512;
      volume.Found = article + volume.FileSystem + " volume" + label + " lies at sector " +
                     std::to_string(sector) + ", found by its backup boot sector at sector " +
                     std::to_string(backup) + " (" + opened.FileSystems.front()->Backup +
                     "; the first is gone)";
    } else {
      volume.Found = article + volume.FileSystem + " boot sector lies at sector " +
                     std::to_string(sector) + label;
    }
    found.push_back(std::move(volume));
    // The first position that opens wins, so the result holds at most one volume.
    break;
  }
  return found;
}

std::vector<SDiskVolume> FindLostVolumes(const std::string& path) {
  const int fd = OpenReadOnly(path);
  if (fd < 0) return {};
  std::vector<SDiskVolume> found = FindLostVolumes(fd, path);
  close(fd);
  return found;
}

std::string DescribeVolume(const SDiskVolume& volume) {
  // Partition 2 with NTFS and the label CARD starts as "partition 2 (NTFS, 'CARD', " and ends with
  // its size.
  std::string text =
      "partition " + std::to_string(volume.Partition.Number) + " (" +
      (volume.FileSystem.empty() ? std::string("no known file system") : volume.FileSystem);
  if (!volume.Label.empty()) text += ", '" + volume.Label + "'";
  return text + ", " + FormatByteSize(volume.Partition.Bytes) + ")";
}

}  // namespace ornavel
