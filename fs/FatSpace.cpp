// SPDX-License-Identifier: GPL-3.0-or-later
// The allocation of a FAT12, FAT16 or FAT32 volume: its first sound FAT (a zero entry is a free
// cluster) and the clusters of the live files, found by walking the folders from the root. The
// FAT is read in pieces, never held whole, and each cluster goes to one file or folder at most.

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "fs/FatLayout.h"
#include "fs/FatVolume.h"
#include "fs/VolumeSpace.h"
#include "log/ActivityLog.h"
#include "platform/NameText.h"

namespace ornavel {
namespace {

// A folder may hold at most 65,536 entries.
constexpr uint64_t kMostFolderBytes = 65536 * fat::entry::kSize;

class CFatSpaceReader {
 public:
  CFatSpaceReader(const CStorageMedia& source, SVolumeSpace& space, const SMapWork& work)
      : Source(source), Space(space), Work(work) {}

  // The boot sector's layout; false when it is not a FAT12, FAT16 or FAT32 one.
  bool TakeBoot(const uint8_t* bootSector);
  // The first FAT copy that reads and starts as a FAT does; false with Problem set when none.
  bool ReadTable();
  void WalkLiveFiles();
  // With Owners set, the walk hands out no clusters to the map: it notes which live file or
  // folder holds each cluster Owners asks about.
  struct SOwners {
    std::unordered_set<uint32_t> Asked;
    std::unordered_map<uint32_t, std::string> Found;
  };
  SOwners* Owners = nullptr;

 private:
  // Notes path as the owner of cluster when it is asked about.
  void NoteOwner(uint32_t cluster, const std::string& path) {
    if (Owners && Owners->Asked.contains(cluster)) Owners->Found.emplace(cluster, path);
  }
  uint64_t Byte(uint64_t sector) const { return Space.FirstByte + sector * SectorBytes; }
  bool IsCluster(uint32_t c) const {
    return c >= fat::table::kFirstCluster && c - fat::table::kFirstCluster < Clusters;
  }
  // Walks the chain from first, handing each cluster not taken before to onCluster until it
  // returns false; the chain ends at its end mark, a bad or free entry, or a taken cluster.
  template <typename OnCluster>
  void Chain(uint32_t first, OnCluster&& onCluster);
  // A folder's entries: the fixed FAT12/16 root when cluster is 0.
  bool ReadFolder(uint32_t cluster, const std::string& path, std::vector<uint8_t>& bytes);

  const CStorageMedia& Source;
  SVolumeSpace& Space;
  const SMapWork& Work;
  uint32_t SectorBytes = 0;
  uint32_t ClusterSectors = 0;
  uint32_t Reserved = 0;
  uint32_t FatCount = 0;
  uint32_t FatSectors = 0;
  uint32_t RootSectors = 0;
  uint32_t Clusters = 0;  // those the boot sector claims that lie in the source
  uint32_t RootCluster = 0;
  uint8_t Media = 0;
  uint32_t Bits = 0;  // of a FAT entry: 12, 16 or 32
  bool Fat32 = false;
  uint64_t TableByte = 0;                // where the sound FAT copy begins
  std::unique_ptr<CTableEntries> Table;  // entries 0 to Clusters + 1
  std::unique_ptr<CClaimedClusters> Claimed;
};

bool CFatSpaceReader::TakeBoot(const uint8_t* bootSector) {
  using namespace fat;
  if (!PassesCommonBootChecks(bootSector)) return false;
  const CByteReader boot(bootSector, boot::kSize);
  SectorBytes = boot.Get(boot::BytesPerSector);
  ClusterSectors = boot.Get(boot::SectorsPerCluster);
  Reserved = boot.Get(boot::ReservedSectors);
  FatCount = boot.Get(boot::FatCount);
  Media = boot.Get(boot::Media);
  const uint32_t fat16Size = boot.Get(boot::SectorsPerFat16);
  FatSectors = fat16Size ? fat16Size : boot.Get(boot32::SectorsPerFat32);
  const uint16_t small = boot.Get(boot::TotalSectors16);
  const uint64_t total = small ? small : boot.Get(boot::TotalSectors32);
  RootSectors =
      (uint32_t{boot.Get(boot::RootEntries)} * entry::kSize + SectorBytes - 1) / SectorBytes;
  const uint64_t data = uint64_t{Reserved} + uint64_t{FatCount} * FatSectors + RootSectors;
  if (SectorBytes < 512 || Reserved == 0 || FatSectors == 0 || total <= data) return false;
  const uint64_t clusters = (total - data) / ClusterSectors;
  if (clusters == 0 || clusters > table::kFat32Mask) return false;
  // A FAT32 boot sector has no FAT16 size; the cluster count tells FAT12 from FAT16.
  Fat32 = fat16Size == 0;
  Bits = Fat32 ? 32 : clusters < table::kFat12Clusters ? 12 : 16;
  RootCluster = Fat32 ? boot.Get(boot32::RootCluster) : 0;
  Space.FileSystem = Fat32 ? "FAT32" : Bits == 12 ? "FAT12" : "FAT16";
  Space.Bytes = std::min(Space.Bytes, total * SectorBytes);
  Space.ClusterBytes = uint64_t{ClusterSectors} * SectorBytes;
  Space.ClusterArea = Byte(data);
  Space.FirstCluster = table::kFirstCluster;
  if (Bits == 16 && clusters >= table::kFat16Clusters) {
    Space.Problem = "it claims more clusters than FAT16 entries can number";
    return true;
  }
  // The FAT must hold every claimed cluster; only those the source holds are read.
  if (table::TableBytes(Bits, clusters + table::kFirstCluster) >
      uint64_t{FatSectors} * SectorBytes) {
    Space.Problem = "the FAT is too small for the volume's clusters";
    return true;
  }
  Clusters = static_cast<uint32_t>(Space.HeldClusters(clusters));
  if (Clusters == 0) Space.Problem = "its clusters lie past the source's end";
  return true;
}

bool CFatSpaceReader::ReadTable() {
  using namespace fat;
  const uint32_t width = table::EntryReadBytes(Bits);
  const uint64_t entries = uint64_t{Clusters} + table::kFirstCluster;
  const uint64_t tableBytes = table::TableBytes(Bits, entries);
  for (uint32_t copy = 0; copy < FatCount; ++copy) {
    const uint64_t at = Byte(Reserved + uint64_t{copy} * FatSectors);
    std::vector<bool> inUse;
    inUse.reserve(Clusters);
    bool sound = true;
    uint64_t failed = 0;
    const EPieces read = ReadSourcePieces(
        Source, at, tableBytes, Work,
        [&](std::span<const uint8_t> piece, uint64_t offset) {
          // Pieces are whole megabytes: 16- and 32-bit entries never straddle two, and a FAT12
          // (at most 6,129 bytes) is one piece.
          const CByteReader fatBytes(piece);
          for (uint64_t n = offset * 8 / Bits; n < entries; ++n) {
            const uint64_t byte = table::EntryByte(Bits, n) - offset;
            if (byte + width > piece.size()) break;
            const uint32_t value = table::EntryValue(Bits, n, fatBytes, static_cast<size_t>(byte));
            if (n == 0) {
              const uint32_t high = Bits == 32   ? table::kFat32Entry0High
                                    : Bits == 16 ? table::kFat16Entry0High
                                                 : table::kFat12Entry0High;
              sound = (value & high) == high && (value & 0xFF) == Media;
              if (!sound) return false;
            } else if (n >= table::kFirstCluster) {
              inUse.push_back(value != table::kFree);
            }
          }
          return true;
        },
        failed);
    if (read == EPieces::Stopped) {
      Space.Problem = "the run was stopped";
      return false;
    }
    if (read == EPieces::Failed) {
      Space.Problem = FormatText("its FAT cannot be read (a read from sector %llu failed)",
                                 static_cast<unsigned long long>(failed));
      continue;
    }
    if (!sound) {
      Space.Problem = "its FAT is damaged: entry 0 does not repeat the media descriptor";
      continue;
    }
    Space.Problem.clear();
    Space.InUse = std::move(inUse);
    TableByte = at;
    Table = std::make_unique<CTableEntries>(Source, TableByte, Bits, entries);
    Claimed = std::make_unique<CClaimedClusters>(Clusters);
    return true;
  }
  return false;
}

template <typename OnCluster>
void CFatSpaceReader::Chain(uint32_t first, OnCluster&& onCluster) {
  const uint32_t bad = Bits == 32   ? fat::table::kFat32Bad
                       : Bits == 16 ? fat::table::kFat16Bad
                                    : fat::table::kFat12Bad;
  for (uint32_t c = first; IsCluster(c) && Claimed->Take(c - fat::table::kFirstCluster);) {
    if (!onCluster(c)) return;
    const std::optional<uint32_t> next = Table->Get(c);
    if (!next || *next >= bad || *next == fat::table::kFree) return;
    c = *next;
  }
}

bool CFatSpaceReader::ReadFolder(uint32_t cluster, const std::string& path,
                                 std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (cluster == 0)
    return ReadSourceBytes(Source, Byte(Reserved + uint64_t{FatCount} * FatSectors),
                           size_t{RootSectors} * SectorBytes, bytes);
  std::vector<uint8_t> piece;
  Chain(cluster, [&](uint32_t c) {
    if (!path.empty()) NoteOwner(c, path);
    if (!ReadSourceBytes(Source, Space.ClusterArea + (c - 2) * Space.ClusterBytes,
                         Space.ClusterBytes, piece))
      return false;
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes.size() < kMostFolderBytes;
  });
  return !bytes.empty();
}

// The UTF-16 units of one long-name entry, up to the name's end.
std::u16string LongNamePiece(const CByteReader& entry) {
  std::u16string piece;
  for (const SBytesField field : {fat::longname::Name1, fat::longname::Name2, fat::longname::Name3})
    for (size_t at = field.Offset; at < field.Offset + field.Size; at += 2) {
      const uint16_t unit = entry.Le16(at);
      if (unit == 0 || unit == 0xFFFF) return piece;
      piece += static_cast<char16_t>(unit);
    }
  return piece;
}

std::string ShortName(const CByteReader& entry) {
  using namespace fat::entry;
  auto part = [&entry](SBytesField field, bool lower) {
    std::string text;
    for (uint8_t b : entry.Bytes(field))
      text += static_cast<char>(lower && b >= 'A' && b <= 'Z' ? b + 32 : b);
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    return text;
  };
  const uint8_t flags = entry.Get(CaseFlags);
  std::string name = part(BaseName, flags & 0x08);
  if (!name.empty() && static_cast<uint8_t>(name[0]) == kStoredE5)
    name[0] = static_cast<char>(0xE5);
  const std::string extension = part(Extension, flags & 0x10);
  return extension.empty() ? name : name + "." + extension;
}

void CFatSpaceReader::WalkLiveFiles() {
  using namespace fat::entry;
  std::vector<std::pair<uint32_t, std::string>> pending{{RootCluster, ""}};
  std::unordered_set<uint32_t> seen{RootCluster};
  std::vector<uint8_t> bytes;
  while (!pending.empty() && Work.GoOn()) {
    const auto [cluster, path] = pending.back();
    pending.pop_back();
    if (!ReadFolder(cluster, path, bytes)) continue;
    std::u16string longName;
    for (size_t at = 0; at + kSize <= bytes.size(); at += kSize) {
      const CByteReader entry{std::span(bytes).subspan(at, kSize)};
      const uint8_t first = entry.Get(FirstNameByte);
      if (first == kEndOfFolder) break;
      const uint8_t attributes = entry.Get(Attributes);
      if (first == kDeleted) {
        longName.clear();
        continue;
      }
      if (attributes == kLongNamePart) {
        if (first & 0x40) longName.clear();  // the name's last piece comes first
        longName = LongNamePiece(entry) + longName;
        continue;
      }
      std::string name = longName.empty() ? ShortName(entry) : Utf16ToUtf8(longName);
      longName.clear();
      if ((attributes & kVolumeLabel) || name == "." || name == "..") continue;
      const uint32_t start =
          (Fat32 ? uint32_t{entry.Get(FirstClusterHigh)} << 16 : 0) | entry.Get(FirstClusterLow);
      const std::string full = path.empty() ? name : path + "/" + name;
      if (attributes & kDirectory) {
        if (IsCluster(start) && seen.insert(start).second) pending.emplace_back(start, full);
        continue;
      }
      if (!IsCluster(start) || entry.Get(FileSize) == 0) continue;
      if (Owners) {
        Chain(start, [&](uint32_t c) {
          NoteOwner(c, full);
          return true;
        });
        continue;
      }
      const auto file = static_cast<uint32_t>(Space.FilePaths.size());
      Space.FilePaths.push_back(full);
      Chain(start, [&](uint32_t c) {
        Space.AddFileClusters(file, c, 1);
        return true;
      });
    }
  }
}

}  // namespace

std::unordered_map<uint32_t, std::string> FatClusterOwners(const CStorageMedia& volume,
                                                           const uint8_t* boot,
                                                           const std::vector<uint32_t>& clusters,
                                                           const SMapWork& work) {
  SVolumeSpace space;
  space.Bytes = volume.TotalSectors * volume.BytesPerSector;
  CFatSpaceReader reader(volume, space, work);
  CFatSpaceReader::SOwners owners;
  owners.Asked.insert(clusters.begin(), clusters.end());
  reader.Owners = &owners;
  if (!clusters.empty() && reader.TakeBoot(boot) && space.Problem.empty() && reader.ReadTable())
    reader.WalkLiveFiles();
  return std::move(owners.Found);
}

bool ReadFatSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space,
                  const SMapWork& work) {
  CFatSpaceReader reader(source, space, work);
  if (!reader.TakeBoot(boot)) return false;
  if (space.Problem.empty() && reader.ReadTable()) reader.WalkLiveFiles();
  return true;
}

}  // namespace ornavel
