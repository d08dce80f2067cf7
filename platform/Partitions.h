// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The partitions of a whole disk or of its image, as libblkid reads its table (MBR primaries,
// logical partitions inside extended ones, GPT with its checksums and backup header).

#include <cstdint>
#include <string>
#include <vector>

namespace ornavel {

struct SPartition {
  uint32_t Number = 0;     // as libblkid numbers them: 1-based, logical ones from 5
  uint64_t FirstByte = 0;  // from the disk's first byte
  uint64_t Bytes = 0;      // clamped to the disk's end
  std::string Type;        // the MBR type ("0x0c") or the GPT type GUID
  std::string Name;        // the GPT partition name; empty on MBR
};

struct SPartitionTable {
  std::string Kind;  // "dos", "gpt"; empty when the disk has no table (a superfloppy, a volume)
  std::vector<SPartition> Partitions;  // by first byte; extended containers left out
  std::vector<std::string> Problems;   // what of the table was passed over, and why
};

// Partitions past this many are passed over: no real disk has them, a hostile table may.
inline constexpr size_t kMaxPartitions = 256;

// The table of the disk open on fd (which stays open), diskBytes long. Partitions that start
// past the end are left out and ones running past it cut at it, each with its reason in
// Problems, as is a partition that overlaps another; an unreadable or unsound table reads as none.
SPartitionTable ReadPartitionTable(int fd, uint64_t diskBytes);

}  // namespace ornavel
