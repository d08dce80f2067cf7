// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT: the boot region checks on the raw input, the entry-set parser on the input cut into
// clusters, and both scans of a volume whose sound boot region (sizes from the first bytes) is
// followed by the input as FAT, bitmap, root folder and heap.

#include <vector>

#include "fs/Exfat.h"
#include "fs/ExfatLayout.h"
#include "fuzz/FatVolumeSource.h"

namespace {

using namespace ornavel;

constexpr uint32_t kSector = 512;
constexpr uint32_t kFatOffset = 24;
constexpr uint32_t kHeapOffset = 32;

// A boot region that passes every check, its checksum sector included.
void WriteBootRegion(uint8_t* region, uint32_t clusterShift, uint32_t clusterCount,
                     uint32_t rootCluster, uint64_t volumeSectors) {
  using namespace exfat::boot;
  region[0] = 0xEB;
  region[1] = 0x76;
  region[2] = 0x90;
  for (size_t i = 0; i < 8; ++i)
    region[FileSystemName.Offset + i] = static_cast<uint8_t>(kName[i]);
  PutLe(region + VolumeLength.Offset, volumeSectors, 8);
  PutLe(region + FatOffset.Offset, kFatOffset, 4);
  PutLe(region + FatLength.Offset, kHeapOffset - kFatOffset, 4);
  PutLe(region + ClusterHeapOffset.Offset, kHeapOffset, 4);
  PutLe(region + ClusterCount.Offset, clusterCount, 4);
  PutLe(region + FirstClusterOfRootDirectory.Offset, rootCluster, 4);
  region[BytesPerSectorShift.Offset] = 9;
  region[SectorsPerClusterShift.Offset] = static_cast<uint8_t>(clusterShift);
  region[NumberOfFats.Offset] = 1;
  PutLe(region + BootSignature.Offset, kSignature, 2);
  uint32_t sum = 0;
  for (size_t i = 0; i < exfat::region::kChecksummedSectors * kSector; ++i) {
    if (i == VolumeFlags.Offset || i == VolumeFlags.Offset + 1 || i == PercentInUse.Offset)
      continue;
    sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
  }
  for (size_t at = 0; at < kSector; at += 4)
    PutLe(region + exfat::region::kChecksumSector * kSector + at, sum, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  (void)CheckExfatBootRegion(CByteReader(data, size));

  const size_t piece = 32u << (data[0] & 7);
  CExfatEntryParser parser;
  for (size_t at = 0; at < size; at += piece) {
    parser.Feed(CByteReader(data + at, std::min(piece, size - at)), [](const SExfatEntrySet& set) {
      if (set.Name.empty() || set.Name.size() > 255) __builtin_trap();
    });
    if (data[1] & 1 && parser.Ended()) parser.Restart();
  }

  // The input from sector 24 on: FAT at 24, heap at 32.
  const uint32_t clusterShift = data[2] & 3;
  std::vector<uint8_t> image(kFatOffset * kSector + size);
  std::copy(data, data + size, image.begin() + kFatOffset * kSector);
  const uint64_t sectors = image.size() / kSector;
  if (sectors <= kHeapOffset) return 0;
  const auto clusters = static_cast<uint32_t>((sectors - kHeapOffset) >> clusterShift);
  if (clusters == 0) return 0;
  WriteBootRegion(image.data(), clusterShift, clusters, 2 + data[3] % clusters, sectors);

  CExfat reader;
  if (!fuzz::OpenOnBytes(reader, image.data(), image.size())) return 0;
  if (reader.ReadBootSector() == 1) {
    reader.LoadVolumeLayout();
    fuzz::ScanBoth(reader);
  }
  reader.Close();
  return 0;
}
