// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Partitions.h"

#include <blkid/blkid.h>

#include <algorithm>

namespace ornavel {
namespace {

// libblkid's partition numbers and lengths are in 512-byte units whatever the disk's sectors.
constexpr uint64_t kBlkidSector = 512;

std::string Text(const char* value) {
  return value ? std::string(value) : std::string();
}

}  // namespace

// Turns each table entry from sectors into bytes, drops or cuts the ones that don't fit the disk,
// then sorts the rest and looks for overlaps. When no probe can be set up, the result is an empty
// table with no Problems.
SPartitionTable ReadPartitionTable(int fd, uint64_t diskBytes) {
  SPartitionTable table;
  blkid_probe probe = blkid_new_probe();
  if (!probe) return table;
  if (blkid_probe_set_device(probe, fd, 0, static_cast<blkid_loff_t>(diskBytes)) != 0) {
    blkid_free_probe(probe);
    return table;
  }
  blkid_probe_enable_superblocks(probe, 0);
  blkid_probe_enable_partitions(probe, 1);
  blkid_probe_set_partitions_flags(probe, BLKID_PARTS_ENTRY_DETAILS);
  blkid_partlist list = blkid_probe_get_partitions(probe);
  if (list) {
    if (blkid_parttable root = blkid_partlist_get_table(list))
      table.Kind = Text(blkid_parttable_get_type(root));
    const int count = blkid_partlist_numof_partitions(list);
    for (int i = 0; i < count; ++i) {
      blkid_partition entry = blkid_partlist_get_partition(list, i);
      // An extended partition encloses its logical ones, which the list holds as entries of their
      // own; kept, it would be reported below as overlapping them.
      if (!entry || blkid_partition_is_extended(entry)) continue;
      SPartition part;
      // A negative number becomes 0 here, as the cast alone would wrap it to a huge one.
      part.Number = static_cast<uint32_t>(std::max(0, blkid_partition_get_partno(entry)));
      const auto start = blkid_partition_get_start(entry);
      const auto size = blkid_partition_get_size(entry);
      const std::string which = "partition " + std::to_string(part.Number);
      if (start <= 0 || size <= 0) {
        table.Problems.push_back(which + " has no sectors");
        continue;
      }
      // Both values are above zero here, so the casts lose no sign: start 2048 gives byte 1048576.
      part.FirstByte = static_cast<uint64_t>(start) * kBlkidSector;
      part.Bytes = static_cast<uint64_t>(size) * kBlkidSector;
      if (part.FirstByte >= diskBytes) {
        table.Problems.push_back(which + " starts past the disk's end");
        continue;
      }
      // Compared by subtraction, which cannot wrap since FirstByte is below diskBytes by now. On a
      // 2097152-byte disk, 4096 sectors from sector 2048 are cut from 2097152 bytes to 1048576.
      if (part.Bytes > diskBytes - part.FirstByte) {
        table.Problems.push_back(which + " runs past the disk's end and is cut at it");
        part.Bytes = diskBytes - part.FirstByte;
      }
      // Tested after the skips above, so only entries that would be kept count towards the limit.
      if (table.Partitions.size() == kMaxPartitions) {
        table.Problems.push_back("partitions past the first " + std::to_string(kMaxPartitions) +
                                 " are passed over");
        break;
      }
      // Without a type string, the type number is written as two hex digits: 12 gives "0x0c".
      if (const char* type = blkid_partition_get_type_string(entry))
        part.Type = type;
      else
        part.Type = "0x" + [](int t) {
          const char* hex = "0123456789abcdef";
          return std::string{hex[(t >> 4) & 15], hex[t & 15]};
        }(blkid_partition_get_type(entry));
      part.Name = Text(blkid_partition_get_name(entry));
      table.Partitions.push_back(std::move(part));
    }
  }
  // The list and its entries belong to the probe, so all that is kept from them has been copied by
  // now.
  blkid_free_probe(probe);
  // The overlap check below compares neighbours, so it needs this order.
  std::sort(table.Partitions.begin(), table.Partitions.end(),
            [](const SPartition& a, const SPartition& b) { return a.FirstByte < b.FirstByte; });
  for (size_t i = 1; i < table.Partitions.size(); ++i) {
    const SPartition& before = table.Partitions[i - 1];
    // Partitions that merely touch don't count, and overlapping ones stay in the list.
    if (before.FirstByte + before.Bytes > table.Partitions[i].FirstByte)
      table.Problems.push_back("partitions " + std::to_string(before.Number) + " and " +
                               std::to_string(table.Partitions[i].Number) + " overlap");
  }
  return table;
}

}  // namespace ornavel
